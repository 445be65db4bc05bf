#include "Kessa/Platform/PulseAudio.h"

namespace kessa::pulse {

namespace {

void stateChanged(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

struct Timeout {
    pa_threaded_mainloop* loop;
    bool* timedOut;
};

void timeoutReached(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* timeout = static_cast<Timeout*>(userdata);
    *timeout->timedOut = true;
    pa_threaded_mainloop_signal(timeout->loop, 0);
}

std::string describe(int code) {
    return std::string("PulseAudio: ") + pa_strerror(code);
}

}  // namespace

Connection::Connection(const char* name) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) throw ServerError(PA_ERR_INTERNAL, describe(PA_ERR_INTERNAL));
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name);
    if (context_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
        if (context_ != nullptr) pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
        throw ServerError(PA_ERR_INTERNAL, describe(PA_ERR_INTERNAL));
    }
    int error = 0;
    {
        Lock lock(*this);
        pa_context_set_state_callback(context_, stateChanged, loop_);
        Timeout timeout{loop_, &timedOut_};
        pa_time_event* timer = nullptr;
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            error = pa_context_errno(context_);
        } else {
            timer = pa_context_rttime_new(context_, pa_rtclock_now() + kConnectTimeoutMs * PA_USEC_PER_MSEC,
                                          timeoutReached, &timeout);
            for (;;) {
                const pa_context_state_t state = pa_context_get_state(context_);
                if (state == PA_CONTEXT_READY) break;
                if (!PA_CONTEXT_IS_GOOD(state)) {
                    error = pa_context_errno(context_);
                    if (error == 0) error = PA_ERR_CONNECTIONREFUSED;
                    break;
                }
                if (timedOut_) {
                    error = PA_ERR_TIMEOUT;
                    break;
                }
                pa_threaded_mainloop_wait(loop_);
            }
        }
        if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    }
    if (error != 0) {
        close();
        throw ServerError(error, describe(error));
    }
}

Connection::~Connection() {
    close();
}

void Connection::close() {
    if (loop_ == nullptr) return;
    {
        Lock lock(*this);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

bool Connection::isReady() {
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool Connection::await(pa_operation* operation) {
    if (operation == nullptr) return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && isReady())
        pa_threaded_mainloop_wait(loop_);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

bool Connection::waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        if (!isReady()) return false;
        pa_threaded_mainloop_wait(loop_);
    }
    return true;
}

void Connection::signal() {
    pa_threaded_mainloop_signal(loop_, 0);
}

int Connection::lastError() {
    return pa_context_errno(context_);
}

}  // namespace kessa::pulse
