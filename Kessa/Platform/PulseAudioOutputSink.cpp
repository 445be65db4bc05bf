#include "Kessa/Platform/PulseAudioOutputSink.h"

#include <algorithm>

#include "Kessa/Platform/PulseAudio.h"
#include "KessaCore/Base/Log.h"

namespace kessa {

namespace {

struct Request {
    pulse::Connection* connection;
    bool answered = false;
    bool succeeded = false;
    std::string text;
    std::vector<std::uint32_t> volumes;
    bool muted = false;
};

void serverDescribed(pa_context*, const pa_server_info* info, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0') {
        request->text = info->default_sink_name;
        request->succeeded = true;
    }
    request->connection->signal();
}

void sinkDescribed(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    if (eol != 0) {
        request->connection->signal();
        return;
    }
    request->volumes.assign(info->volume.values, info->volume.values + info->volume.channels);
    request->muted = info->mute != 0;
    request->succeeded = true;
}

void written(pa_context*, int success, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    request->succeeded = success != 0;
    request->connection->signal();
}

}  // namespace

PulseAudioOutputSink::PulseAudioOutputSink() = default;
PulseAudioOutputSink::~PulseAudioOutputSink() = default;

pulse::Connection* PulseAudioOutputSink::connection() {
    if (connection_) {
        pulse::Connection::Lock lock(*connection_);
        if (connection_->isReady()) return connection_.get();
    }
    connection_.reset();
    try {
        connection_ = std::make_unique<pulse::Connection>("Kessa");
    } catch (const pulse::ServerError& error) {
        log(std::string("The output volume cannot be reached: ") + error.what());
    }
    return connection_.get();
}

std::optional<std::string> PulseAudioOutputSink::defaultSink() {
    pulse::Connection* server = connection();
    if (server == nullptr) return std::nullopt;
    Request request{server, false, false, {}, {}, false};
    pulse::Connection::Lock lock(*server);
    if (!server->await(pa_context_get_server_info(server->context(), serverDescribed, &request)) ||
        !request.succeeded)
        return std::nullopt;
    return request.text;
}

std::optional<PulseAudioOutputSink::SinkState> PulseAudioOutputSink::state(const std::string& sink) {
    pulse::Connection* server = connection();
    if (server == nullptr) return std::nullopt;
    Request request{server, false, false, {}, {}, false};
    pulse::Connection::Lock lock(*server);
    if (!server->await(
            pa_context_get_sink_info_by_name(server->context(), sink.c_str(), sinkDescribed, &request)) ||
        !request.succeeded)
        return std::nullopt;
    return SinkState{request.volumes, request.muted};
}

std::optional<std::vector<std::uint32_t>> PulseAudioOutputSink::volumes(const std::string& sink) {
    const auto found = state(sink);
    if (!found) return std::nullopt;
    return found->volumes;
}

std::optional<bool> PulseAudioOutputSink::muted(const std::string& sink) {
    const auto found = state(sink);
    if (!found) return std::nullopt;
    return found->muted;
}

bool PulseAudioOutputSink::setVolumes(const std::string& sink, const std::vector<std::uint32_t>& volumes) {
    if (volumes.empty() || volumes.size() > PA_CHANNELS_MAX) return false;
    pa_cvolume volume{};
    volume.channels = static_cast<std::uint8_t>(volumes.size());
    for (std::size_t channel = 0; channel < volumes.size(); ++channel)
        volume.values[channel] = std::min<std::uint32_t>(volumes[channel], PA_VOLUME_MAX);
    pulse::Connection* server = connection();
    if (server == nullptr) return false;
    Request request{server, false, false, {}, {}, false};
    pulse::Connection::Lock lock(*server);
    return server->await(pa_context_set_sink_volume_by_name(server->context(), sink.c_str(), &volume, written,
                                                            &request)) &&
           request.succeeded;
}

bool PulseAudioOutputSink::setMuted(const std::string& sink, bool muted) {
    pulse::Connection* server = connection();
    if (server == nullptr) return false;
    Request request{server, false, false, {}, {}, false};
    pulse::Connection::Lock lock(*server);
    return server->await(pa_context_set_sink_mute_by_name(server->context(), sink.c_str(), muted ? 1 : 0,
                                                          written, &request)) &&
           request.succeeded;
}

}  // namespace kessa
