// The engines' scheduler on the Qt main loop: continuations are queued to the main thread, long work
// runs on the global thread pool, timers are single-shot QTimers. Main thread only.
#pragma once

#include <memory>

#include "Kessa/Engines/EngineScheduler.h"

namespace kessa {

std::unique_ptr<EngineScheduler> makeQtEngineScheduler();

}  // namespace kessa
