// The real kessa with the full-size random neural model records a meeting of a window, from the tray,
// while a voice plays into the virtual microphone and the window's frames are being read. Each
// utterance it keeps must hold the text the runtime gives for the same cut of the channel file the
// meeting kept, word for word, and the frames must have been read while it recorded.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include "Kessa/Engines/Speech/ParakeetTranscriber.h"
#include "KessaCore/Base/Unicode.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "KessaCore/Meetings/Timeline/ChannelClock.h"
#include "KessaCore/Meetings/Timeline/UtteranceCutter.h"
#include "platform/PasteTargetProcess.h"
#include "program/speech/NeuralProgram.h"

namespace kessa::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 16000;

struct StoredSpeech {
    std::string channel;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;
};

struct StoredMeeting {
    std::string id;
    std::string state;
    std::vector<StoredSpeech> speech;
    std::vector<std::pair<std::int64_t, std::int64_t>> frames;  // start and end, ms
    std::vector<std::string> lines;                             // the text read on them
};

// The one meeting in the database as the program left it, read through a read-only connection of our
// own; none while there is none.
std::optional<StoredMeeting> storedMeeting(const fs::path& database) {
    if (!fs::exists(database)) return std::nullopt;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_busy_timeout(db, 5000);
    const auto rows = [&](const char* sql, const std::string& meeting, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
        if (!meeting.empty()) sqlite3_bind_text(statement, 1, meeting.c_str(), -1, SQLITE_TRANSIENT);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
        sqlite3_finalize(statement);
        return step == SQLITE_DONE;
    };
    const auto text = [](sqlite3_stmt* statement, int column) {
        const auto* value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    StoredMeeting meeting;
    int meetings = 0;
    bool read = rows("SELECT id, state FROM meeting", {}, [&](sqlite3_stmt* statement) {
        ++meetings;
        meeting.id = text(statement, 0);
        meeting.state = text(statement, 1);
    });
    read = read && meetings == 1 &&
           rows("SELECT channel, start_ms, end_ms, text FROM speech_segment WHERE meeting_id = ? ORDER BY start_ms",
                meeting.id,
                [&](sqlite3_stmt* statement) {
                    meeting.speech.push_back({text(statement, 0), sqlite3_column_int64(statement, 1),
                                              sqlite3_column_int64(statement, 2), text(statement, 3)});
                }) &&
           rows("SELECT start_ms, end_ms FROM frame WHERE meeting_id = ? ORDER BY start_ms", meeting.id,
                [&](sqlite3_stmt* statement) {
                    meeting.frames.emplace_back(sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1));
                }) &&
           rows("SELECT DISTINCT screen_line.text FROM line_span JOIN screen_line ON screen_line.id = line_span.line_id "
                "WHERE line_span.meeting_id = ?",
                meeting.id, [&](sqlite3_stmt* statement) { meeting.lines.push_back(text(statement, 0)); });
    sqlite3_close(db);
    if (!read) return std::nullopt;
    return meeting;
}

// The channel file as a reader of it gets its samples.
std::vector<float> channelSamples(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) {
        ADD_FAILURE() << "cannot open " << file << ": " << sf_strerror(nullptr);
        return {};
    }
    EXPECT_EQ(info.samplerate, kRate);
    EXPECT_EQ(info.channels, 1);
    std::vector<float> samples(static_cast<size_t>(info.frames));
    samples.resize(static_cast<size_t>(sf_readf_float(sound, samples.data(), info.frames)));
    sf_close(sound);
    return samples;
}

// The window boundary of the channel's stream (utterances begin and end on one) whose meeting time by
// the marks lies nearest the stored moment; with how far off that is, in ms.
std::pair<std::int64_t, double> sampleAt(std::int64_t ms, const std::vector<ChannelClock::Mark>& marks,
                                         std::int64_t frames) {
    std::pair<std::int64_t, double> best{0, std::numeric_limits<double>::infinity()};
    for (std::int64_t sample = 0; sample <= frames; sample += UtteranceCutter::kWindowSamples) {
        const double at = ChannelClock::time(static_cast<double>(sample) / kRate, marks, kRate) * 1000.0;
        if (std::abs(at - static_cast<double>(ms)) < best.second) best = {sample, std::abs(at - static_cast<double>(ms))};
    }
    return best;
}

class NeuralMeetingTest : public NeuralProgramTest {
  protected:
    void SetUp() override {
        NeuralProgramTest::SetUp();
        if (HasFatalFailure()) return;
        Settings settings;
        settings.meetingLanguage = "auto";
        saveSettings(settings);
    }

    fs::path database() const { return MeetingStore::folder(home) / MeetingStore::kDatabaseName; }

    // Records the paste target's window from the tray and opens its meeting window; the scene with it.
    std::optional<Scene> recordTheTarget(const DesktopUser& user) {
        if (!user.chooseTrayItem("Record a Meeting\u2026")) return std::nullopt;
        const QString pickerTitle = "Record a Meeting Window";
        const std::optional<Scene> picker =
            user.waitFor([&](const Scene& scene) { return scene.titled(pickerTitle) != nullptr; });
        const SceneWindow* dialog = picker ? picker->titled(pickerTitle) : nullptr;
        const SceneWidget* list =
            dialog ? dialog->find([](const SceneWidget& widget) { return widget.className == "QListWidget"; })
                   : nullptr;
        if (!list) {
            ADD_FAILURE() << "the window picker is not shown";
            return std::nullopt;
        }
        std::optional<QRect> row;
        for (const QJsonValue& item : list->items)
            if (item["text"].toString().contains("Kessa paste target")) row = boxOf(item["rect"]);
        if (!row) {
            ADD_FAILURE() << "the picker does not offer the paste target";
            return std::nullopt;
        }
        user.click(row->center());
        const std::optional<Scene> chosen = user.waitFor([&](const Scene& scene) {
            const SceneWindow* window = scene.titled(pickerTitle);
            const SceneWidget* record = window ? window->withText("Record") : nullptr;
            return record && record->enabled;
        });
        if (!chosen) {
            ADD_FAILURE() << "Record stays disabled in the picker";
            return std::nullopt;
        }
        user.click(*chosen->titled(pickerTitle)->withText("Record"));
        if (!user.waitFor([&](const Scene& scene) { return !scene.titled(pickerTitle); })) return std::nullopt;
        if (!user.chooseTrayItem("Show the Meeting")) return std::nullopt;
        return user.waitFor([](const Scene& scene) { return meetingWindow(scene) != nullptr; });
    }

    static const SceneWindow* meetingWindow(const Scene& scene) {
        return scene.window([](const SceneWindow& window) { return window.className == "kessa::MeetingWindow"; });
    }
};

TEST_F(NeuralMeetingTest, EachKeptUtteranceIsTheRuntimesTextForItsCutOfTheChannelFile) {
    TrayHost tray;
    ASSERT_TRUE(tray.started()) << "the tray host did not start";
    Feeder feeder("vmic", kRate);
    PasteTargetProcess target;
    target.command("set Quarterly roadmap review");
    std::optional<StoredMeeting> meeting;
    {
        Program kessa({}, environment(), folder / "kessa.log");
        ASSERT_GT(kessa.pid(), 0);
        bool ended = false;
        const DesktopUser user(probeSocket(), [&] {
            if (!ended && kessa.wait(0ms)) ended = true;
            return !ended;
        });
        ASSERT_TRUE(waitForProbe()) << log();
        ASSERT_TRUE(recordTheTarget(user)) << log();

        feeder.queue(joined({silence(0.5), speak("good morning everyone thank you for joining"), silence(1.6),
                             speak("let us start with the quarterly roadmap"), silence(1.6)}));
        EXPECT_TRUE(waitFor([&] { return feeder.queueEmpty(); }, 120s));
        // The first utterance loads 1.2 GB and runs 24 full-size layers: long on a busy machine. It is
        // recognised while the meeting still records and its window is read.
        const bool heard = waitFor(
            [&] {
                meeting = storedMeeting(database());
                return ended || (meeting && !meeting->speech.empty());
            },
            1500s);
        EXPECT_TRUE(heard && !ended) << "the recording meeting kept no utterance\n" << log();
        ASSERT_TRUE(meeting) << log();
        EXPECT_EQ(meeting->state, "recording");
        const auto frames = meeting->frames;
        // The meeting window with its transcript, while it records.
        std::this_thread::sleep_for(2s);
        if (const std::optional<Scene> now = user.scene(); now && meetingWindow(*now))
            user.picture(meetingWindow(*now)->rect, "neural-meeting");
        else
            ADD_FAILURE() << "the meeting window went away";

        // The channel files as recorded: once the meeting is done they are compressed and the PCM goes.
        // Every utterance is in them by now; the writer brings the header up to date after each write.
        const fs::path recorded = MeetingStore::folder(home) / meeting->id / "audio";
        fs::create_directories(folder / "channels");
        for (const char* name : {"you.caf", "you.marks.json", "others.caf", "others.marks.json"})
            if (fs::exists(recorded / name)) fs::copy_file(recorded / name, folder / "channels" / name);
        ASSERT_TRUE(user.chooseTrayItem("Stop Recording the Meeting"));
        ASSERT_TRUE(waitFor(
            [&] {
                meeting = storedMeeting(database());
                return ended || (meeting && meeting->state == "done");
            },
            600s))
            << "the meeting did not end: " << (meeting ? meeting->state : "no meeting") << "\n"
            << log();
        ASSERT_FALSE(ended) << "kessa ended\n" << log();
        ASSERT_TRUE(meeting);
        // Frames were read beside recognition: rows stored while it recorded, with the window's words.
        EXPECT_FALSE(frames.empty()) << "no frame was stored while the meeting recorded";
        bool read = false;
        for (const std::string& line : meeting->lines)
            read = read || QString::fromStdString(line).contains("roadmap", Qt::CaseInsensitive);
        EXPECT_TRUE(read) << meeting->lines.size() << " lines read, none of the window's title";
    }

    ASSERT_FALSE(meeting->speech.empty());
    ParakeetTranscriber runtime(models);
    const fs::path audio = folder / "channels";
    for (const StoredSpeech& said : meeting->speech) {
        SCOPED_TRACE(said.channel + " " + std::to_string(said.startMs) + "-" + std::to_string(said.endMs) + " ms");
        const fs::path file = audio / (said.channel + ".caf");
        const std::vector<float> samples = channelSamples(file);
        const auto marks = ChannelClock::decodeMarks(readAll(fs::path(file).replace_extension("marks.json")));
        ASSERT_TRUE(marks && !marks->empty()) << "the channel has no marks";
        const auto frames = static_cast<std::int64_t>(samples.size());
        const auto [first, startOff] = sampleAt(said.startMs, *marks, frames);
        const auto [last, endOff] = sampleAt(said.endMs, *marks, frames);
        // The stored times are the live clock's, the marks keep it within their tolerance.
        ASSERT_LT(startOff, 1000 * ChannelClock::kMarkToleranceSeconds + 1);
        ASSERT_LT(endOff, 1000 * ChannelClock::kMarkToleranceSeconds + 1);
        ASSERT_LT(first, last);
        const std::vector<float> cut(samples.begin() + first, samples.begin() + last);
        const std::string again = unicode::trimmed(runtime.transcribe(cut, std::nullopt, {}).text);
        EXPECT_EQ(said.text, again);
        std::printf("%s %lld-%lld ms: \"%s\"\n", said.channel.c_str(), static_cast<long long>(said.startMs),
                    static_cast<long long>(said.endMs), said.text.c_str());
    }
}

}  // namespace
}  // namespace kessa::test
