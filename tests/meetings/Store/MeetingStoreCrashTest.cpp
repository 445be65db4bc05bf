// A writer process killed with SIGKILL in the middle of writing a meeting: everything it had
// committed must be there after recovery, with an intact full-text index and database.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "KessaCore/Meetings/Store/MeetingStore.h"
#include "support/TestSupport.h"

namespace kessa {
namespace {

constexpr std::int64_t kReportsBeforeKill = 150;

// The child: writes frames, lines and speech without end, reporting each committed step on the pipe.
[[noreturn]] void writeUntilKilled(const KessaHome& home, int report) {
    try {
        MeetingStore store(home, false, true);
        const std::string id =
            store.createMeeting("us.zoom.xos", "Crash test", std::chrono::system_clock::now());
        if (::write(report, id.data(), id.size()) != static_cast<ssize_t>(id.size())) ::_exit(3);
        SpanTable spans;
        for (std::int64_t step = 0;; ++step) {
            const std::int64_t at = step * 2000;
            const std::int64_t frame = store.openFrame(at, 1920, 1080, id);
            std::vector<LineEvent> events;
            if (step > 0) events.push_back(LineEvent::ended(step - 1, at));
            for (int line = 0; line < 4; ++line) {
                events.push_back(
                    LineEvent::opened(step * 10 + line + 1000000,
                                      "slide " + std::to_string(step) + " line " + std::to_string(line),
                                      "slide " + std::to_string(step) + " " + std::to_string(line), at,
                                      LineBox{0.1, 0.1 * line, 0.5, 0.05}));
            }
            events.push_back(LineEvent::opened(step, "caption " + std::to_string(step),
                                               "caption " + std::to_string(step), at,
                                               LineBox{0.1, 0.9, 0.5, 0.05}));
            store.apply(events, frame, id, spans);
            store.addSpeech(step % 2 ? MeetingChannel::others : MeetingChannel::you, std::nullopt, at,
                            at + 1500, "spoken word" + std::to_string(step), id);
            store.extend({spans.at(step)}, frame, at + 1999);
            if (::write(report, &step, sizeof step) != sizeof step) ::_exit(3);
        }
    } catch (...) {
        ::_exit(2);
    }
}

TEST(MeetingStoreCrash, EverythingCommittedSurvivesASigkillMidWrite) {
    test::TempFolder temp;
    const KessaHome home(temp.path());
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        writeUntilKilled(home, pipeEnds[1]);
    }
    ::close(pipeEnds[1]);

    std::string received;
    auto readSome = [&] {
        char buffer[4096];
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<size_t>(n));
        return n;
    };
    const size_t idSize = 36;
    while (received.size() < idSize + kReportsBeforeKill * sizeof(std::int64_t)) {
        if (readSome() <= 0) break;
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    while (readSome() > 0) {
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped by itself: " << status;

    ASSERT_GE(received.size(), idSize + sizeof(std::int64_t));
    const std::string id = received.substr(0, idSize);
    const size_t reports = (received.size() - idSize) / sizeof(std::int64_t);
    std::int64_t lastCommitted;
    std::memcpy(&lastCommitted, received.data() + idSize + (reports - 1) * sizeof lastCommitted,
                sizeof lastCommitted);
    ASSERT_EQ(lastCommitted + 1, static_cast<std::int64_t>(reports));

    MeetingStore store(home, false, true);
    EXPECT_EQ(store.recover(), std::vector<std::string>{id});
    const auto& db = store.database();
    auto number = [&](const std::string& sql) {
        return db.query(sql, {id}, [](const MeetingDatabase::Row& row) { return row.int64(0); }).front();
    };
    // Every reported step is there; the step being written when killed may or may not be.
    const std::int64_t steps = lastCommitted + 1;
    EXPECT_GE(number("SELECT COUNT(*) FROM speech_segment WHERE meeting_id = ?"), steps);
    EXPECT_GE(number("SELECT COUNT(*) FROM frame WHERE meeting_id = ? AND end_ms > start_ms"), steps);
    EXPECT_GE(number("SELECT COUNT(*) FROM line_span WHERE meeting_id = ?"), steps * 5);
    auto found = [&](const std::string& query, const std::string& text) {
        for (const SearchHit& hit : store.search(query, id, 1000)) {
            if (hit.text == text) return true;
        }
        return false;
    };
    for (std::int64_t step : {std::int64_t{0}, steps / 2, lastCommitted}) {
        EXPECT_TRUE(found("word" + std::to_string(step), "spoken word" + std::to_string(step))) << step;
        EXPECT_TRUE(found("caption " + std::to_string(step), "caption " + std::to_string(step))) << step;
    }
    store.checkIntegrity();
    EXPECT_EQ(
        db.query("PRAGMA integrity_check", {}, [](const MeetingDatabase::Row& row) { return row.text(0); }),
        std::vector<std::string>{"ok"});

    const MeetingRow row = store.meetings().front();
    EXPECT_EQ(row.state, MeetingState::processing);
    EXPECT_GE(*row.durationMs, lastCommitted * 2000 + 1999);
    EXPECT_EQ(store.timeline(id).gaps.back().reason, GapReason::crashed);
}

}  // namespace
}  // namespace kessa
