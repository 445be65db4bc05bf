// SIGTERM, SIGINT and SIGHUP end the program like its Quit item: the handler only writes a byte to a
// pipe, and the main loop reads it and quits, so everything hooked to aboutToQuit still runs.
#pragma once

#include <functional>

namespace kessa {

class QuitSignals {
  public:
    // Needs the application object; a second call does nothing. False when the pipe or the handlers
    // cannot be set up (the signals then keep their default action).
    // `onQuit` runs instead of leaving the loop when given (the shell asks the delegate first).
    static bool install(std::function<void()> onQuit = {});
};

}  // namespace kessa
