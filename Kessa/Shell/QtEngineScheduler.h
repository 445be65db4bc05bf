// The engines' scheduler in the application: continuations are queued calls on the Qt main thread,
// long work runs on threads of its own, and timers count on the boot-time clock (a timerfd watched by
// the main loop), so a delay keeps counting while the computer sleeps.
#pragma once

#include <memory>

#include "Kessa/Engines/EngineScheduler.h"

namespace kessa {

// Needs the application object; its work runs on the thread that made it.
std::unique_ptr<EngineScheduler> makeQtEngineScheduler();

}  // namespace kessa
