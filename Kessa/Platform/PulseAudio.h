// One connection to the sound server with its own threaded main loop. Constructing it connects,
// bounded by kConnectTimeoutMs; every call into libpulse is made with the loop locked (Lock).
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace kessa::pulse {

constexpr long kConnectTimeoutMs = 5000;

class ServerError : public std::runtime_error {
  public:
    ServerError(int code, const std::string& what) : std::runtime_error(what), code(code) {}
    int code;  // a PA_ERR_* value
};

class Connection {
  public:
    // Throws ServerError (PA_ERR_TIMEOUT when the server does not answer in time).
    explicit Connection(const char* name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    class Lock {
      public:
        explicit Lock(Connection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* loop_;
    };

    pa_context* context() { return context_; }
    bool isReady();  // with the lock held

    // With the lock held: waits until the operation has run (its callback calls signal()); false
    // when there was none or the connection broke.
    bool await(pa_operation* operation);
    // With the lock held: waits until done() is true; false when the connection broke first.
    bool waitUntil(const std::function<bool()>& done);
    void signal();

    int lastError();  // with the lock held

  private:
    void close();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool timedOut_ = false;
};

}  // namespace kessa::pulse
