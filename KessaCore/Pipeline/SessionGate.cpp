#include "KessaCore/Pipeline/SessionGate.h"

#include "KessaCore/Base/UUID.h"

namespace kessa {

std::optional<SessionID> SessionGate::begin() {
    std::lock_guard guard(lock_);
    if (current_) return std::nullopt;
    current_ = SessionID{newUUID()};
    currentPhase_ = SessionPhase::recording;
    outputClaimed_ = false;
    return current_;
}

bool SessionGate::advance(const SessionID& session, SessionPhase phase) {
    std::lock_guard guard(lock_);
    if (!isCurrent(session) || phase <= currentPhase_) return false;
    currentPhase_ = phase;
    return true;
}

bool SessionGate::claimOutput(const SessionID& session) {
    std::lock_guard guard(lock_);
    if (!isCurrent(session) || outputClaimed_) return false;
    outputClaimed_ = true;
    currentPhase_ = SessionPhase::outputting;
    return true;
}

void SessionGate::end(const SessionID& session) {
    std::lock_guard guard(lock_);
    if (!isCurrent(session)) return;
    current_.reset();
    currentPhase_ = SessionPhase::idle;
}

std::optional<SessionID> SessionGate::cancel() {
    std::lock_guard guard(lock_);
    auto cancelled = current_;
    current_.reset();
    currentPhase_ = SessionPhase::idle;
    return cancelled;
}

SessionPhase SessionGate::phase() const {
    std::lock_guard guard(lock_);
    return currentPhase_;
}

std::optional<SessionID> SessionGate::active() const {
    std::lock_guard guard(lock_);
    return current_;
}

}  // namespace kessa
