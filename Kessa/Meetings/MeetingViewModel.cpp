#include "Kessa/Meetings/MeetingViewModel.h"

#include <libheif/heif.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "KessaCore/Base/SerialQueue.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Meetings/View/MeetingViewRules.h"

namespace kessa {

namespace {

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Runs `then` on the main thread unless the model went away meanwhile.
template <typename Then>
void onMainThread(QPointer<MeetingViewModel> model, Then then) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model, then = std::move(then)]() mutable {
            if (model) then(*model);
        },
        Qt::QueuedConnection);
}

}  // namespace

MeetingViewModel::MeetingViewModel(std::string meeting, std::unique_ptr<MeetingStore> store,
                                   AbstractMeetingRecorder& recorder, Search search, QObject* parent)
    : QObject(parent),
      meeting_(std::move(meeting)),
      store_(std::move(store)),
      recorder_(recorder),
      search_(std::move(search)),
      decoders_(std::make_unique<QThreadPool>()),
      searcher_(std::make_unique<SerialQueue>("meeting search")) {
    decoders_->setMaxThreadCount(kDecodeThreads);
    load();
    following_ = isLive();
    if (following_) {
        setPlayhead(duration());
    } else if (!timeline_.frames.empty()) {
        // A past meeting opens on what was seen first, not on the moment before its first frame.
        setPlayhead(timeline_.frames.front().startMs);
    }
    span_ = MeetingViewRules::span(timeline_.durationMs);
    images_.setMaxCost(kImageLimit);
    thumbnails_.setMaxCost(kThumbnailLimit);

    // The subscription's first delivery is the queued call below, as if the current revision arrived.
    observation_ = connect(&recorder_, &AbstractMeetingRecorder::revisionChanged, this,
                           &MeetingViewModel::reloadIfDue, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &MeetingViewModel::reloadIfDue, Qt::QueuedConnection);
    // What the header reads from the recorder shows as soon as it changes.
    for (auto signal : {&AbstractMeetingRecorder::stateChanged, &AbstractMeetingRecorder::problemChanged,
                        &AbstractMeetingRecorder::windowLostChanged}) {
        connect(&recorder_, signal, this, &MeetingViewModel::changed);
    }

    deferredReload_.setSingleShot(true);
    connect(&deferredReload_, &QTimer::timeout, this, [this] {
        reloadPending_ = false;
        load();
    });
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        if (!isLive()) return;
        emit changed();
        if (following_) setPlayhead(duration());
    });
    ticker_.start();
}

MeetingViewModel::~MeetingViewModel() {
    close();
    // Running decodes finish into a model that is gone; their answers are dropped.
    decoders_->clear();
    decoders_->waitForDone();
}

MeetingViewModel::Search MeetingViewModel::storeSearch(KessaHome home, std::string meeting) {
    struct Reader {
        KessaHome home;
        std::string meeting;
        std::unique_ptr<MeetingStore> store;
    };
    auto reader = std::make_shared<Reader>(Reader{std::move(home), std::move(meeting), nullptr});
    return [reader](const std::string& query) -> std::vector<SearchHit> {
        if (!reader->store) reader->store = std::make_unique<MeetingStore>(reader->home, true, true);
        return reader->store->search(query, reader->meeting, kHitLimit);
    };
}

std::vector<std::string> MeetingViewModel::words(std::string_view text) {
    return MeetingViewRules::words(text);
}

QImage MeetingViewModel::decode(const std::filesystem::path& file, std::optional<int> maxPixels) {
    heif_context* context = heif_context_alloc();
    if (!context) return {};
    QImage picture;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    if (heif_context_read_from_file(context, file.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
            heif_error_Ok) {
        int stride = 0;
        const uint8_t* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image, heif_channel_interleaved);
        const int height = heif_image_get_height(image, heif_channel_interleaved);
        if (pixels && width > 0 && height > 0) {
            picture = QImage(width, height, QImage::Format_RGBA8888);
            for (int y = 0; y < height; ++y) {
                std::memcpy(picture.scanLine(y), pixels + static_cast<size_t>(y) * stride,
                            static_cast<size_t>(width) * 4);
            }
        }
    }
    if (image) heif_image_release(image);
    if (handle) heif_image_handle_release(handle);
    heif_context_free(context);
    if (!picture.isNull() && maxPixels && std::max(picture.width(), picture.height()) > *maxPixels) {
        picture = picture.scaled(*maxPixels, *maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return picture;
}

void MeetingViewModel::setSpan(std::int64_t span) {
    span = std::max<std::int64_t>(span, 1);
    if (span == span_) return;
    span_ = span;
    emit changed();
}

void MeetingViewModel::setFollowing(bool following) {
    if (following == following_) return;
    following_ = following;
    emit changed();
}

void MeetingViewModel::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    search();
    emit changed();
}

void MeetingViewModel::setTranscriptShown(bool shown) {
    if (shown == transcriptShown_) return;
    transcriptShown_ = shown;
    emit changed();
}

QString MeetingViewModel::title() const {
    return row_ ? fromStd(recorder_.displayTitle(*row_)) : QStringLiteral("Meeting");
}

MeetingRow::Date MeetingViewModel::startedAt() const {
    return row_ ? row_->startedAt : std::chrono::system_clock::now();
}

bool MeetingViewModel::isLive() const {
    const auto state = recorder_.state();
    return state.kind == AbstractMeetingRecorder::State::Kind::recording && state.meeting == meeting_;
}

std::int64_t MeetingViewModel::duration() const {
    if (isLive()) {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now() - recorder_.state().started)
                               .count();
        return std::max<std::int64_t>(timeline_.durationMs, since);
    }
    return std::max<std::int64_t>(timeline_.durationMs, 1);
}

bool MeetingViewModel::findingSpeakers() const {
    return row_ && row_->state == MeetingState::processing;
}

bool MeetingViewModel::searching() const {
    return MeetingViewRules::searching(query_.toStdString());
}

std::optional<GapRow> MeetingViewModel::gap() const {
    for (const auto& gap : timeline_.gaps) {
        if (gap.startMs <= playhead_ && playhead_ < gap.endMs) return gap;
    }
    return std::nullopt;
}

std::optional<SpeechRow> MeetingViewModel::currentLine() const {
    for (auto line = timeline_.speech.rbegin(); line != timeline_.speech.rend(); ++line) {
        if (line->startMs <= playhead_) return *line;
    }
    return std::nullopt;
}

std::optional<FrameRow> MeetingViewModel::frame() const {
    if (isLive() && !windowLost()) return timeline_.liveFrame(playhead_);
    return timeline_.frame(playhead_);
}

std::optional<QString> MeetingViewModel::problem() const {
    if (!recorder_.problem()) return std::nullopt;
    return fromStd(*recorder_.problem());
}

bool MeetingViewModel::windowLost() const {
    return recorder_.windowLost();
}

bool MeetingViewModel::awaitingFirstFrame() const {
    return timeline_.frames.empty() && isLive() && !windowLost();
}

void MeetingViewModel::setPlayhead(std::int64_t ms) {
    if (ms == playhead_) return;
    playhead_ = ms;
    // A burst of moves (a drag) reads the lines seen once per event-loop turn.
    if (!refreshQueued_) {
        refreshQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                refreshQueued_ = false;
                refreshScreenLines();
            },
            Qt::QueuedConnection);
    }
    emit playheadChanged();
    emit changed();
}

void MeetingViewModel::seek(std::int64_t ms) {
    const auto end = duration();
    setPlayhead(std::clamp<std::int64_t>(ms, 0, end));
    if (isLive()) setFollowing(playhead_ >= end - MeetingViewRules::kFollowWithinMs);
}

void MeetingViewModel::nextHit() {
    if (hits_.empty()) return;
    size_t next = 0;
    if (visitedHit_ && *visitedHit_ < hits_.size() && hits_[*visitedHit_].ms == playhead_) {
        // Still where the last step left it: hits close together (said and seen at once) each get a turn.
        next = (*visitedHit_ + 1) % hits_.size();
    } else {
        const auto later = std::find_if(hits_.begin(), hits_.end(), [&](const SearchHit& hit) {
            return hit.ms > playhead_ + kNextHitAfterMs;
        });
        next = later == hits_.end() ? 0 : static_cast<size_t>(later - hits_.begin());
    }
    setFollowing(false);
    seek(hits_[next].ms);
    visitedHit_ = hits_[next].ms == playhead_ ? std::optional<size_t>(next) : std::nullopt;
}

void MeetingViewModel::backToLive() {
    setFollowing(true);
    setPlayhead(duration());
}

bool MeetingViewModel::matches(const QString& text) const {
    return MeetingViewRules::matches(query_.toStdString(), text.toStdString());
}

QString MeetingViewModel::name(const SpeechRow& line) const {
    if (line.channel == MeetingChannel::you) return QStringLiteral("You");
    if (!line.speaker) return QStringLiteral("Others");
    auto named = speakerNames_.find(*line.speaker);
    if (named != speakerNames_.end()) return fromStd(named->second);
    return QStringLiteral("Speaker %1").arg(*line.speaker + 1);
}

QString MeetingViewModel::clock(std::int64_t ms, bool wall) const {
    if (wall) return fromStd(MeetingViewRules::shortTime(startedAt() + std::chrono::milliseconds(ms)));
    return fromStd(MeetingViewRules::elapsed(static_cast<double>(ms) / 1000.0));
}

void MeetingViewModel::rename(const QString& title) {
    if (title == this->title()) return;
    recorder_.rename(meeting_, title.toStdString());
    load();
}

void MeetingViewModel::renameSpeaker(std::int64_t index, const QString& name) {
    recorder_.renameSpeaker(index, name.toStdString(), meeting_);
    load();
}

void MeetingViewModel::dismissProblem() {
    recorder_.setProblem(std::nullopt);
    emit changed();
}

void MeetingViewModel::pickAgain() {
    recorder_.pickAgain();
}

void MeetingViewModel::stop() {
    recorder_.stop();
}

void MeetingViewModel::close() {
    closed_ = true;
    ticker_.stop();
    disconnect(observation_);
    deferredReload_.stop();
    reloadPending_ = false;
    for (const auto& job : waitingDecodes_) decoding_.erase(job.key);
    waitingDecodes_.clear();
    ++searchRequest_;
}

void MeetingViewModel::load() {
    ++loads_;
    lastLoad_ = std::chrono::steady_clock::now();
    row_.reset();
    try {
        for (auto& row : store_->meetings()) {
            if (row.id == meeting_) {
                row_ = std::move(row);
                break;
            }
        }
    } catch (const std::exception&) {
        // No row: the window reads "Meeting".
    }
    try {
        speakerNames_ = MeetingViewRules::speakerNames(store_->speakers(meeting_));
    } catch (const std::exception&) {
        speakerNames_.clear();
    }
    try {
        timeline_ = store_->timeline(meeting_);
    } catch (const std::exception&) {
        // The previous timeline stays.
    }
    if (onTitle) onTitle(title());
    if (isLive() && !timeline_.frames.empty()) {
        // The newest frame's picture may still be growing; decode it again on its next request.
        images_.remove(timeline_.frames.back().id);
        thumbnails_.remove(timeline_.frames.back().id);
    }
    refreshScreenLines();
    emit timelineChanged();
    emit changed();
}

void MeetingViewModel::reloadIfDue() {
    if (closed_) return;
    const auto since = std::chrono::steady_clock::now() - lastLoad_;
    const auto wait = std::chrono::milliseconds(kReloadEveryMs) -
                      std::chrono::duration_cast<std::chrono::milliseconds>(since);
    if (lastLoad_ == std::chrono::steady_clock::time_point::min() || wait.count() <= 0) {
        load();
    } else if (!reloadPending_) {
        reloadPending_ = true;
        deferredReload_.start(static_cast<int>(wait.count()));
    }
}

void MeetingViewModel::refreshScreenLines() {
    try {
        // Past the newest frame's stored end the live frame is shown, and its spans' stored ends trail
        // the live end just as its own does: its lines are the ones still open.
        const std::optional<FrameRow> shown = frame();
        if (shown && playhead_ >= shown->endMs)
            screenLines_ = store_->openLines(shown->id);
        else
            screenLines_ = store_->seenLines(playhead_, meeting_);
    } catch (const std::exception&) {
        screenLines_.clear();
    }
    emit changed();
}

void MeetingViewModel::search() {
    const auto request = ++searchRequest_;
    if (!searching()) {
        if (!hits_.empty()) {
            hits_.clear();
            visitedHit_.reset();
            emit hitsChanged();
        }
        return;
    }
    // The newest query's answer wins; until it comes, the previous hits stay.
    searcher_->async(
        [search = search_, query = query_.toStdString(), request, model = QPointer<MeetingViewModel>(this)] {
            std::vector<SearchHit> hits;
            try {
                hits = search(query);
            } catch (const std::exception&) {
                hits.clear();
            }
            MeetingViewRules::orderHits(hits);
            onMainThread(model, [request, hits = std::move(hits)](MeetingViewModel& self) mutable {
                self.searched(request, std::move(hits));
            });
        });
}

void MeetingViewModel::searched(std::uint64_t request, std::vector<SearchHit> hits) {
    if (request != searchRequest_ || closed_) return;
    hits_ = std::move(hits);
    visitedHit_.reset();
    emit hitsChanged();
    emit changed();
}

std::optional<QImage> MeetingViewModel::picture(const FrameRow& frame, bool small) {
    auto& cache = small ? thumbnails_ : images_;
    if (const QImage* cached = cache.object(frame.id)) return *cached;
    std::string job = (small ? "s" : "l") + std::to_string(frame.id);
    if (closed_ || decoding_.contains(job)) return std::nullopt;
    decoding_.insert(job);
    DecodeJob decode{job, frame.id, small, store_->picture(frame.id, meeting_)};
    if (decodesRunning_ < kDecodeThreads) {
        startDecode(std::move(decode));
    } else {
        // The newest request goes first; the oldest waiting one gives way.
        waitingDecodes_.push_front(std::move(decode));
        if (waitingDecodes_.size() > kMostWaitingDecodes) {
            decoding_.erase(waitingDecodes_.back().key);
            waitingDecodes_.pop_back();
        }
    }
    return std::nullopt;
}

void MeetingViewModel::startDecode(DecodeJob job) {
    ++decodesRunning_;
    ++decodesStarted_;
    decoders_->start([job = std::move(job), model = QPointer<MeetingViewModel>(this)] {
        QImage image = decode(job.file, job.small ? std::optional<int>(kThumbnailPixels) : std::nullopt);
        onMainThread(model, [job, image = std::move(image)](MeetingViewModel& self) mutable {
            self.decoded(std::move(image), job.key, job.frame, job.small);
        });
    });
}

void MeetingViewModel::decoded(QImage image, const std::string& job, std::int64_t key, bool small) {
    decoding_.erase(job);
    --decodesRunning_;
    if (closed_) return;
    if (!image.isNull()) {
        (small ? thumbnails_ : images_).insert(key, new QImage(std::move(image)), 1);
        ++picturesRevision_;
        emit picturesChanged();
    }
    if (!waitingDecodes_.empty() && decodesRunning_ < kDecodeThreads) {
        DecodeJob next = std::move(waitingDecodes_.front());
        waitingDecodes_.pop_front();
        startDecode(std::move(next));
    }
}

}  // namespace kessa
