#include "KessaCore/Pipeline/PipelineContracts.h"

namespace kessa {
namespace {

// A read that failed (the provider threw, or its thread could not start) is an empty context.
DictationContext valueOrEmpty(const Task<DictationContext>& task) {
    try {
        return task.value();
    } catch (...) {
        return DictationContext::now();
    }
}

}  // namespace

DictationContext ContextReading::context() {
    std::unique_lock guard(lock_);
    if (reading_) {
        auto task = *reading_;
        guard.unlock();
        return valueOrEmpty(task);
    }
    const auto start = std::chrono::steady_clock::now();
    // The task shares the provider, so a read nobody waits for any more can run to its end safely.
    auto task = Task<DictationContext>::run(
        [provider = provider_, mode = mode_](std::stop_token) { return provider->context(mode); });
    reading_ = task;
    guard.unlock();
    DictationContext value = valueOrEmpty(task);
    guard.lock();
    milliseconds_ = millisecondsSince(start);
    return value;
}

std::optional<int64_t> ContextReading::milliseconds() const {
    std::lock_guard guard(lock_);
    return milliseconds_;
}

}  // namespace kessa
