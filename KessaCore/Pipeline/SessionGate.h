// The single live dictation session: at most one at a time, its phase only moves forward, and its
// output can be claimed once. Calls naming a session that is no longer current change nothing.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace kessa {

struct SessionID {
    std::string raw;  // canonical upper-case UUID
    const std::string& description() const { return raw; }
    bool operator==(const SessionID&) const = default;
};

enum class SessionPhase { idle, recording, transcribing, rewriting, outputting };

class SessionGate {
public:
    SessionGate() = default;
    SessionGate(const SessionGate&) = delete;
    SessionGate& operator=(const SessionGate&) = delete;

    std::optional<SessionID> begin();
    bool advance(const SessionID& session, SessionPhase phase);
    bool claimOutput(const SessionID& session);
    void end(const SessionID& session);
    std::optional<SessionID> cancel();

    SessionPhase phase() const;
    std::optional<SessionID> active() const;

private:
    bool isCurrent(const SessionID& session) const { return current_ && *current_ == session; }

    mutable std::mutex lock_;
    std::optional<SessionID> current_;
    SessionPhase currentPhase_ = SessionPhase::idle;
    bool outputClaimed_ = false;
};

}  // namespace kessa

template <>
struct std::hash<kessa::SessionID> {
    size_t operator()(const kessa::SessionID& id) const noexcept { return std::hash<std::string>()(id.raw); }
};
