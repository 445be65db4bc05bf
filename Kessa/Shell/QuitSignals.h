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

    // Qt and Xlib end the process with exit(1) when the X server goes away, with the program's threads
    // still running: destroying globals under them can crash. From this call until `runEnded()`, an
    // exit() on the main thread first runs the quit handlers (aboutToQuit: the output's volume is put
    // back), and any exit() then leaves at once with its code 1, running no destructor. Call it just
    // before the main loop; a meeting being recorded is left for the next start's recovery.
    static void guardExit();
    static void runEnded();
};

}  // namespace kessa
