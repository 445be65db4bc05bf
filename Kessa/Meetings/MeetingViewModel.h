// The state behind one meeting window: the meeting's row, timeline and speaker names as its own
// read-only store last read them, the playhead and what is seen there, the visible span, following
// the live end, the search, and the decoded frame pictures. Main thread only; pictures decode and
// searches run on workers of its own whose answers a closed window drops.
#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kessa/Meetings/AbstractMeetingRecorder.h"
#include "KessaCore/Meetings/Store/MeetingRows.h"
#include "KessaCore/Model/KessaHome.h"

class QThreadPool;

namespace kessa {

class MeetingStore;
class SerialQueue;

class MeetingViewModel : public QObject {
    Q_OBJECT

  public:
    // Runs on the search worker: the hits of a query in this meeting, in the store's order.
    using Search = std::function<std::vector<SearchHit>(const std::string& query)>;

    static constexpr std::int64_t kInitialSpanMs = 600000;
    static constexpr std::int64_t kMinSpanMs = 60000;
    static constexpr std::int64_t kReloadEveryMs = 800;
    static constexpr std::int64_t kHitLimit = 500;
    static constexpr std::int64_t kNextHitAfterMs = 500;
    static constexpr int kImageLimit = 8;
    static constexpr int kThumbnailLimit = 300;
    static constexpr int kThumbnailPixels = 300;
    static constexpr int kDecodeThreads = 2;
    static constexpr size_t kMostWaitingDecodes = 8;

    // Loads at once; a queued reload follows as the revision subscription's first delivery.
    MeetingViewModel(std::string meeting, std::unique_ptr<MeetingStore> store,
                     AbstractMeetingRecorder& recorder, Search search, QObject* parent = nullptr);
    ~MeetingViewModel() override;

    // A search on a read-only store of its own, opened on the worker at its first query.
    static Search storeSearch(KessaHome home, std::string meeting);

    // Pure services.
    static std::vector<std::string> words(std::string_view text);
    // The picture's primary image, or a thumbnail of at most `maxPixels` on its long side scaled
    // from the full decode; a null image when the file cannot be read or decoded.
    static QImage decode(const std::filesystem::path& file, std::optional<int> maxPixels);

    const std::string& meeting() const { return meeting_; }
    const MeetingStore& store() const { return *store_; }
    AbstractMeetingRecorder& recorder() { return recorder_; }

    const std::optional<MeetingRow>& row() const { return row_; }
    const MeetingTimeline& timeline() const { return timeline_; }
    std::int64_t playhead() const { return playhead_; }
    std::int64_t span() const { return span_; }
    void setSpan(std::int64_t span);
    bool following() const { return following_; }
    void setFollowing(bool following);
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    const std::vector<SearchHit>& hits() const { return hits_; }
    const std::vector<SeenLine>& screenLines() const { return screenLines_; }
    bool transcriptShown() const { return transcriptShown_; }
    void setTranscriptShown(bool shown);
    long long picturesRevision() const { return picturesRevision_; }
    const std::set<std::string>& decoding() const { return decoding_; }
    const std::map<std::int64_t, std::string>& speakerNames() const { return speakerNames_; }
    // Told the title after every load.
    std::function<void(const QString&)> onTitle;
    // The full picture the frame stage showed last (the stage's own).
    QImage shownImage;

    QString title() const;
    MeetingRow::Date startedAt() const;
    bool isLive() const;
    std::int64_t duration() const;
    bool findingSpeakers() const;
    bool searching() const;
    std::optional<GapRow> gap() const;
    std::optional<SpeechRow> currentLine() const;
    std::optional<FrameRow> frame() const;
    std::optional<QString> problem() const;
    bool windowLost() const;
    // Live with a window picked whose first frame has not been stored yet.
    bool awaitingFirstFrame() const;

    void seek(std::int64_t ms);
    void nextHit();
    void backToLive();
    bool matches(const QString& text) const;
    QString name(const SpeechRow& line) const;
    // The wall-clock time of the moment (short time in the user's locale), or its elapsed time.
    QString clock(std::int64_t ms, bool wall) const;
    std::optional<QImage> image(const FrameRow& frame) { return picture(frame, false); }
    std::optional<QImage> thumbnail(const FrameRow& frame) { return picture(frame, true); }
    void rename(const QString& title);
    void renameSpeaker(std::int64_t index, const QString& name);
    void dismissProblem();
    void pickAgain();
    void stop();
    // Ends the ticker, the revision subscription and any deferred reload; nothing loads afterwards.
    void close();

    // For tests: how many loads ran, and the decodes started.
    int loads() const { return loads_; }
    int decodesStarted() const { return decodesStarted_; }
    bool closed() const { return closed_; }

  signals:
    void changed();
    void playheadChanged();
    void timelineChanged();
    void picturesChanged();
    void hitsChanged();

  private:
    struct DecodeJob {
        std::string key;
        std::int64_t frame = 0;
        bool small = false;
        std::filesystem::path file;
    };

    void load();
    void reloadIfDue();
    void refreshScreenLines();
    void search();
    void setPlayhead(std::int64_t ms);
    std::optional<QImage> picture(const FrameRow& frame, bool small);
    void startDecode(DecodeJob job);
    void decoded(QImage image, const std::string& job, std::int64_t key, bool small);
    void searched(std::uint64_t request, std::vector<SearchHit> hits);

    std::string meeting_;
    std::unique_ptr<MeetingStore> store_;
    AbstractMeetingRecorder& recorder_;
    Search search_;
    QMetaObject::Connection observation_;
    QTimer ticker_;
    QTimer deferredReload_;
    std::chrono::steady_clock::time_point lastLoad_ = std::chrono::steady_clock::time_point::min();
    bool reloadPending_ = false;
    bool closed_ = false;

    std::optional<MeetingRow> row_;
    MeetingTimeline timeline_;
    std::int64_t playhead_ = 0;
    std::int64_t span_ = kInitialSpanMs;
    bool following_ = false;
    QString query_;
    std::vector<SearchHit> hits_;
    std::optional<size_t> visitedHit_;  // the hit the last nextHit() moved to
    std::vector<SeenLine> screenLines_;
    bool transcriptShown_ = true;
    long long picturesRevision_ = 0;
    QCache<std::int64_t, QImage> images_;
    QCache<std::int64_t, QImage> thumbnails_;
    std::set<std::string> decoding_;
    std::map<std::int64_t, std::string> speakerNames_;

    std::unique_ptr<QThreadPool> decoders_;
    int decodesRunning_ = 0;
    std::deque<DecodeJob> waitingDecodes_;  // newest first
    std::unique_ptr<SerialQueue> searcher_;
    std::uint64_t searchRequest_ = 0;
    bool refreshQueued_ = false;

    int loads_ = 0;
    int decodesStarted_ = 0;
};

}  // namespace kessa
