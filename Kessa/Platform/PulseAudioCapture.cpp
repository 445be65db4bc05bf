#include "Kessa/Platform/PulseAudioCapture.h"

#include <cstring>
#include <vector>

#include "Kessa/Platform/PulseAudio.h"

namespace kessa {

namespace {

AudioCapture::Refusal refusal(int code, const std::string& what) {
    using Kind = AudioCapture::Refusal::Kind;
    const Kind kind = code == PA_ERR_ACCESS                                   ? Kind::accessDenied
                      : code == PA_ERR_NOTSUPPORTED || code == PA_ERR_INVALID ? Kind::formatRefused
                                                                              : Kind::failed;
    return AudioCapture::Refusal(kind, code, what);
}

std::unique_ptr<pulse::Connection> connect() {
    try {
        return std::make_unique<pulse::Connection>("Kessa");
    } catch (const pulse::ServerError& error) {
        throw refusal(error.code, error.what());
    }
}

struct ListingRequest {
    pulse::Connection* connection;
    AudioCapture::Listing listing;
};

void sourceListed(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* request = static_cast<ListingRequest*>(userdata);
    if (eol != 0) {
        request->connection->signal();
        return;
    }
    request->listing.sources.push_back({info->index, info->name,
                                        info->description != nullptr ? info->description : "",
                                        info->monitor_of_sink != PA_INVALID_INDEX});
}

void serverDescribed(pa_context*, const pa_server_info* info, void* userdata) {
    auto* request = static_cast<ListingRequest*>(userdata);
    if (info != nullptr && info->default_source_name != nullptr && *info->default_source_name != '\0')
        request->listing.defaultSource = info->default_source_name;
    request->connection->signal();
}

}  // namespace

struct PulseAudioCapture::Recording {
    std::unique_ptr<pulse::Connection> connection;
    pa_stream* stream = nullptr;
    Chunk chunk;
    std::vector<float> aligned;

    static void stateChanged(pa_stream*, void* userdata) {
        static_cast<Recording*>(userdata)->connection->signal();
    }

    // The tap: runs on the loop's thread with the loop locked.
    static void readable(pa_stream* stream, std::size_t, void* userdata) {
        auto* recording = static_cast<Recording*>(userdata);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            // A hole (no data) is dropped like a fragment that arrived.
            if (data != nullptr) {
                recording->aligned.resize(bytes / sizeof(float));
                std::memcpy(recording->aligned.data(), data, recording->aligned.size() * sizeof(float));
                recording->chunk(recording->aligned);
            }
            pa_stream_drop(stream);
        }
    }

    ~Recording() {
        if (stream == nullptr) return;
        pulse::Connection::Lock lock(*connection);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

PulseAudioCapture::PulseAudioCapture() = default;
PulseAudioCapture::~PulseAudioCapture() {
    stop();
    listing_.reset();
}

AudioCapture::Listing PulseAudioCapture::list() {
    // A server that went away and came back is met on a new connection.
    bool ready = false;
    if (listing_) {
        pulse::Connection::Lock lock(*listing_);
        ready = listing_->isReady();
    }
    if (!ready) listing_ = connect();
    pulse::Connection& connection = *listing_;
    ListingRequest request{&connection, {}};
    int failure = 0;
    {
        pulse::Connection::Lock lock(connection);
        if (!connection.await(pa_context_get_source_info_list(connection.context(), sourceListed, &request)) ||
            !connection.await(pa_context_get_server_info(connection.context(), serverDescribed, &request)))
            failure = connection.lastError();
    }
    if (failure != 0) {
        listing_.reset();
        throw refusal(failure, std::string("PulseAudio: ") + pa_strerror(failure));
    }
    return request.listing;
}

void PulseAudioCapture::start(const std::string& source, Chunk chunk) {
    stop();
    auto recording = std::make_unique<Recording>();
    recording->connection = connect();
    recording->chunk = std::move(chunk);
    pulse::Connection& connection = *recording->connection;

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(kSampleRate), 1};
    pulse::Connection::Lock lock(connection);
    recording->stream = pa_stream_new(connection.context(), "Dictation", &spec, nullptr);
    if (recording->stream == nullptr) {
        const int code = connection.lastError();
        throw refusal(code == 0 ? PA_ERR_NOTSUPPORTED : code, "PulseAudio refused the recording format");
    }
    pa_stream_set_state_callback(recording->stream, Recording::stateChanged, recording.get());
    pa_stream_set_read_callback(recording->stream, Recording::readable, recording.get());
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMs * PA_USEC_PER_MSEC, &spec));
    if (pa_stream_connect_record(recording->stream, source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) <
        0) {
        const int code = connection.lastError();
        throw refusal(code, std::string("PulseAudio: ") + pa_strerror(code));
    }
    pa_stream* stream = recording->stream;
    const bool ready =
        connection.waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
    if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) {
        int code = connection.lastError();
        if (code == 0) code = PA_ERR_UNKNOWN;
        throw refusal(code, std::string("PulseAudio: ") + pa_strerror(code));
    }
    recording_ = std::move(recording);
}

void PulseAudioCapture::stop() {
    recording_.reset();
}

}  // namespace kessa
