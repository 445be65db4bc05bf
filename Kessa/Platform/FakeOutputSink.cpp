#include "Kessa/Platform/FakeOutputSink.h"

namespace kessa {

std::optional<std::vector<std::uint32_t>> FakeOutputSink::volumes(const std::string& sink) {
    const auto found = sinks.find(sink);
    return found == sinks.end() ? std::nullopt : found->second.volumes;
}

std::optional<bool> FakeOutputSink::muted(const std::string& sink) {
    const auto found = sinks.find(sink);
    return found == sinks.end() ? std::nullopt : found->second.muted;
}

bool FakeOutputSink::setVolumes(const std::string& sink, const std::vector<std::uint32_t>& volumes) {
    writes.push_back({sink, volumes, std::nullopt});
    if (onWrite) onWrite(writes.back());
    const auto found = sinks.find(sink);
    if (found == sinks.end() || !found->second.volumes) return false;
    found->second.volumes = volumes;
    return true;
}

bool FakeOutputSink::setMuted(const std::string& sink, bool muted) {
    writes.push_back({sink, std::nullopt, muted});
    if (onWrite) onWrite(writes.back());
    const auto found = sinks.find(sink);
    if (found == sinks.end() || !found->second.muted) return false;
    found->second.muted = muted;
    return true;
}

}  // namespace kessa
