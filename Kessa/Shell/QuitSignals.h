// SIGTERM, SIGINT and SIGHUP end the program like its Quit item: the handler only writes a byte to a
// pipe, and the main loop reads it and quits, so everything hooked to aboutToQuit still runs. The X
// server going away, which leaves no loop to quit, ends it at once after a few last words.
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
    // still running: destroying globals under them can crash, and nothing is put back. From this call
    // until `runEnded()`, Qt's word that the X connection broke runs `lastWords` (on the main thread)
    // and leaves at once with code 1; any other exit() leaves at once too, running no destructor. A
    // meeting being recorded is left to the next start's recovery.
    static void guardDisplayLoss(std::function<void()> lastWords);
    static void runEnded();
};

}  // namespace kessa
