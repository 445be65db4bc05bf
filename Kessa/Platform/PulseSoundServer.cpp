#include "Kessa/Platform/PulseSoundServer.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "Kessa/Platform/PulseAudio.h"
#include "Kessa/Platform/PulseAudioCapture.h"

namespace kessa {

namespace {

using Step = SoundServer::Refusal::Step;

SoundServer::Refusal refusal(Step step, int code) {
    if (code == 0) code = PA_ERR_UNKNOWN;
    return SoundServer::Refusal(step, code, std::string("PulseAudio: ") + pa_strerror(code));
}

std::uint64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::map<std::string, std::string> properties(const pa_proplist* list) {
    std::map<std::string, std::string> values;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(list, &state)) {
        if (const char* value = pa_proplist_gets(list, key)) values[key] = value;
    }
    return values;
}

struct StreamListing {
    pulse::Connection* connection;
    std::vector<SoundServer::ClientStream> streams;
};

void sinkInputListed(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* listing = static_cast<StreamListing*>(userdata);
    if (eol != 0) return listing->connection->signal();
    listing->streams.push_back({SoundServer::ClientStream::Kind::sinkInput, info->index, info->corked != 0,
                                properties(info->proplist)});
}

void sourceOutputListed(pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
    auto* listing = static_cast<StreamListing*>(userdata);
    if (eol != 0) return listing->connection->signal();
    listing->streams.push_back({SoundServer::ClientStream::Kind::sourceOutput, info->index, info->corked != 0,
                                properties(info->proplist)});
}

// One answer of the server to a lookup: a name or an index, found or not.
struct Lookup {
    pulse::Connection* connection;
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
};

void sinkInputFound(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* lookup = static_cast<Lookup*>(userdata);
    if (eol != 0) return lookup->connection->signal();
    lookup->index = info->sink;
}

void sinkFound(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* lookup = static_cast<Lookup*>(userdata);
    if (eol != 0) return lookup->connection->signal();
    if (info->monitor_source_name != nullptr) lookup->name = info->monitor_source_name;
}

void defaultSinkFound(pa_context*, const pa_server_info* info, void* userdata) {
    auto* lookup = static_cast<Lookup*>(userdata);
    if (info != nullptr && info->default_sink_name != nullptr) lookup->name = info->default_sink_name;
    lookup->connection->signal();
}

class PulseRecording final : public SoundServer::Recording {
  public:
    PulseRecording(std::unique_ptr<pulse::Connection> connection, SoundServer::Block block,
                   SoundServer::Ended ended)
        : connection_(std::move(connection)), block_(std::move(block)), ended_(std::move(ended)) {}

    ~PulseRecording() override {
        {
            pulse::Connection::Lock lock(*connection_);
            pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
            if (stream_ != nullptr) {
                pa_stream_set_read_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_set_moved_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
        }
        connection_.reset();
    }

    // Throws Refusal; the lock is released before a failed recording is destroyed.
    void start(const SoundServer::Target& target) {
        pulse::Connection& connection = *connection_;
        pulse::Connection::Lock lock(connection);
        const std::string source = monitoredSource(target);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(SoundServer::kSampleRate),
                                  1};
        stream_ = pa_stream_new(connection.context(), PulseSoundServer::kStreamName, &spec, nullptr);
        if (stream_ == nullptr) {
            const int code = connection.lastError();
            throw refusal(code == PA_ERR_INVALID || code == PA_ERR_NOTSUPPORTED || code == 0 ? Step::format
                                                                                             : Step::reader,
                          code == 0 ? PA_ERR_NOTSUPPORTED : code);
        }
        if (target.kind == SoundServer::Target::Kind::sinkInput) {
            watched_ = target.sinkInput;
            if (pa_stream_set_monitor_stream(stream_, target.sinkInput) < 0)
                throw refusal(Step::monitor, connection.lastError());
        }
        pa_stream_set_state_callback(stream_, stateChanged, this);
        pa_stream_set_read_callback(stream_, readable, this);
        pa_stream_set_moved_callback(stream_, moved, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize =
            static_cast<std::uint32_t>(pa_usec_to_bytes(SoundServer::kFragmentMs * PA_USEC_PER_MSEC, &spec));
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                           PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0)
            throw refusal(Step::reader, connection.lastError());
        pa_stream* stream = stream_;
        const bool settled =
            connection.waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
        if (!settled || pa_stream_get_state(stream) != PA_STREAM_READY)
            throw refusal(Step::start, connection.lastError());
        ready_ = true;
        // A removed source or watched stream ends the recording at once, before the stream's own failure.
        pa_context_set_subscribe_callback(connection.context(), changed, this);
        pa_operation* subscription =
            pa_context_subscribe(connection.context(),
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                     PA_SUBSCRIPTION_MASK_SINK_INPUT),
                                 nullptr, nullptr);
        if (subscription != nullptr) pa_operation_unref(subscription);
    }

  private:
    std::string monitoredSource(const SoundServer::Target& target) {
        using Kind = SoundServer::Target::Kind;
        if (target.kind == Kind::source) return target.name;
        pulse::Connection& connection = *connection_;
        pa_context* context = connection.context();
        Lookup sink{&connection, PA_INVALID_INDEX, {}};
        if (target.kind == Kind::sinkInput) {
            Lookup input{&connection, PA_INVALID_INDEX, {}};
            connection.await(
                pa_context_get_sink_input_info(context, target.sinkInput, sinkInputFound, &input));
            if (input.index == PA_INVALID_INDEX) throw refusal(Step::device, PA_ERR_NOENTITY);
            connection.await(pa_context_get_sink_info_by_index(context, input.index, sinkFound, &sink));
        } else {
            std::string name = target.name;
            if (name.empty()) {
                Lookup server{&connection, PA_INVALID_INDEX, {}};
                connection.await(pa_context_get_server_info(context, defaultSinkFound, &server));
                name = server.name;
            }
            if (!name.empty())
                connection.await(pa_context_get_sink_info_by_name(context, name.c_str(), sinkFound, &sink));
        }
        if (sink.name.empty()) throw refusal(Step::device, PA_ERR_NOENTITY);
        return sink.name;
    }

    // On the loop's thread with the lock held, from here on.
    void end(int code) {
        if (!ready_ || !ended_) return;
        SoundServer::Ended call = std::move(ended_);
        ended_ = nullptr;
        call(code);
    }

    static void stateChanged(pa_stream* stream, void* userdata) {
        auto* recording = static_cast<PulseRecording*>(userdata);
        recording->connection_->signal();
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            recording->end(pa_context_errno(pa_stream_get_context(stream)));
    }

    static void moved(pa_stream*, void* userdata) { static_cast<PulseRecording*>(userdata)->end(0); }

    static void changed(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
        auto* recording = static_cast<PulseRecording*>(userdata);
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE) return;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const bool sourceGone = facility == PA_SUBSCRIPTION_EVENT_SOURCE &&
                                index == pa_stream_get_device_index(recording->stream_);
        const bool watchedGone = facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && index == recording->watched_;
        if (sourceGone || watchedGone) recording->end(PA_ERR_KILLED);
    }

    static void readable(pa_stream* stream, std::size_t, void* userdata) {
        auto* recording = static_cast<PulseRecording*>(userdata);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            pa_usec_t latency = 0;
            int negative = 0;
            if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative != 0) latency = 0;
            const std::uint64_t hostTime = monotonicNow() - latency * 1000u;
            recording->samples_.resize(bytes / sizeof(float));
            // A hole keeps its length as silence, so the channel's clock stays continuous.
            if (data == nullptr)
                std::fill(recording->samples_.begin(), recording->samples_.end(), 0.0f);
            else
                std::memcpy(recording->samples_.data(), data, recording->samples_.size() * sizeof(float));
            if (recording->block_ && !recording->samples_.empty())
                recording->block_(recording->samples_, hostTime);
            pa_stream_drop(stream);
        }
    }

    std::unique_ptr<pulse::Connection> connection_;
    SoundServer::Block block_;
    SoundServer::Ended ended_;
    pa_stream* stream_ = nullptr;
    std::uint32_t watched_ = PA_INVALID_INDEX;
    bool ready_ = false;
    std::vector<float> samples_;
};

// A connection subscribed to the server's sink-input events.
class PulseWatch final : public SoundServer::Watch {
  public:
    PulseWatch(std::unique_ptr<pulse::Connection> connection, SoundServer::Added added)
        : connection_(std::move(connection)), added_(std::move(added)) {
        pulse::Connection::Lock lock(*connection_);
        pa_context_set_subscribe_callback(connection_->context(), changed, this);
        pa_operation* subscription =
            pa_context_subscribe(connection_->context(), PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
        if (subscription != nullptr) pa_operation_unref(subscription);
    }

    ~PulseWatch() override {
        {
            pulse::Connection::Lock lock(*connection_);
            pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
        }
        connection_.reset();
    }

  private:
    static void changed(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW ||
            (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            return;
        static_cast<PulseWatch*>(userdata)->added_(index);
    }

    std::unique_ptr<pulse::Connection> connection_;
    SoundServer::Added added_;
};

// A connection subscribed to the server's source-output events, which also tells when it breaks.
class PulseCaptureWatch final : public SoundServer::Watch {
  public:
    PulseCaptureWatch(std::unique_ptr<pulse::Connection> connection, SoundServer::CaptureChanged changed,
                      SoundServer::Lost lost)
        : connection_(std::move(connection)), changed_(std::move(changed)), lost_(std::move(lost)) {
        pulse::Connection::Lock lock(*connection_);
        pa_context* context = connection_->context();
        pa_context_set_state_callback(context, stateChanged, this);
        pa_context_set_subscribe_callback(context, streamChanged, this);
        pa_operation* subscription =
            pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT, nullptr, nullptr);
        if (subscription != nullptr) pa_operation_unref(subscription);
    }

    ~PulseCaptureWatch() override {
        {
            pulse::Connection::Lock lock(*connection_);
            pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
            pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
        }
        connection_.reset();
    }

  private:
    static void stateChanged(pa_context* context, void* userdata) {
        auto* watch = static_cast<PulseCaptureWatch*>(userdata);
        watch->connection_->signal();
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || !watch->lost_) return;
        SoundServer::Lost lost = std::move(watch->lost_);
        watch->lost_ = nullptr;
        lost();
    }

    static void streamChanged(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* userdata) {
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) return;
        auto* watch = static_cast<PulseCaptureWatch*>(userdata);
        if (watch->changed_) watch->changed_();
    }

    std::unique_ptr<pulse::Connection> connection_;
    SoundServer::CaptureChanged changed_;
    SoundServer::Lost lost_;
};

}  // namespace

AudioCapture::Listing PulseSoundServer::sources() {
    PulseAudioCapture capture;
    return capture.list();
}

std::vector<SoundServer::ClientStream> PulseSoundServer::streams() {
    std::unique_ptr<pulse::Connection> connection;
    try {
        connection = std::make_unique<pulse::Connection>("Kessa");
    } catch (const pulse::ServerError&) {
        return {};
    }
    StreamListing listing{connection.get(), {}};
    pulse::Connection::Lock lock(*connection);
    pa_context* context = connection->context();
    if (!connection->await(pa_context_get_sink_input_info_list(context, sinkInputListed, &listing)) ||
        !connection->await(pa_context_get_source_output_info_list(context, sourceOutputListed, &listing)))
        return {};
    return listing.streams;
}

std::unique_ptr<SoundServer::Recording> PulseSoundServer::record(const Target& target, Block block,
                                                                 Ended ended) {
    std::unique_ptr<pulse::Connection> connection;
    try {
        connection = std::make_unique<pulse::Connection>("Kessa");
    } catch (const pulse::ServerError& error) {
        throw refusal(error.code == PA_ERR_ACCESS ? Step::denied : Step::server, error.code);
    }
    auto recording =
        std::make_unique<PulseRecording>(std::move(connection), std::move(block), std::move(ended));
    recording->start(target);
    return recording;
}

std::unique_ptr<SoundServer::Watch> PulseSoundServer::watchStreams(Added added) {
    try {
        return std::make_unique<PulseWatch>(std::make_unique<pulse::Connection>("Kessa"), std::move(added));
    } catch (const pulse::ServerError&) {
        return nullptr;
    }
}

std::unique_ptr<SoundServer::Watch> PulseSoundServer::watchCapture(CaptureChanged changed, Lost lost) {
    try {
        return std::make_unique<PulseCaptureWatch>(std::make_unique<pulse::Connection>("Kessa"),
                                                   std::move(changed), std::move(lost));
    } catch (const pulse::ServerError&) {
        return nullptr;
    }
}

SoundServer& SoundServer::system() {
    static PulseSoundServer server;
    return server;
}

}  // namespace kessa
