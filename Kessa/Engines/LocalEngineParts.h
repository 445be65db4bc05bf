// The real engines for the life cycle: the PocketSphinx recogniser, our language-model runtime and
// the model installer, scheduled by the given scheduler.
#pragma once

#include <memory>

#include "Kessa/Engines/Engines.h"

namespace kessa {

Engines::Parts localEngineParts(std::shared_ptr<EngineScheduler> scheduler);

}  // namespace kessa
