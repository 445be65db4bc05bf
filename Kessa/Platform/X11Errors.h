// Small helpers for the Xlib users in this folder: a connection that closes itself, and a trap that
// turns X protocol errors into a flag instead of Xlib's default of ending the process.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace kessa::x11 {

struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A new connection to the named display (else $DISPLAY); empty when the server cannot be reached.
DisplayPtr openDisplay(const std::string& name = {});

// While alive, X errors on `display` are counted instead of ending the process. Synchronises on
// destruction so late errors are caught. Each thread may hold traps of its own; once a trap was
// made, errors outside traps are ignored too.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether an error came in so far (waits for the server's answers first).
    bool failed();
    // The code of the first error of this thread's requests while the trap was alive (for example 10
    // for BadAccess), 0 when none came; waits for the server's answers first.
    int firstError();

  private:
    friend int recordError(Display*, XErrorEvent*);

    Display* display_;
    unsigned long errorsBefore_;
    int firstError_ = 0;
    ErrorTrap* outer_;
};

}  // namespace kessa::x11
