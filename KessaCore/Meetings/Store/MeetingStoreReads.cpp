// The reads of the meeting store: list, speakers, what is on screen and said around a moment,
// the timeline, and full-text search.
#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "KessaCore/Base/Unicode.h"
#include "KessaCore/Meetings/Store/MeetingStore.h"

namespace kessa {

using Row = MeetingDatabase::Row;

SpeechRow MeetingStore::speechRow(const Row& row) {
    return SpeechRow{
        row.int64(0),       kMeetingChannelTexts.parse(row.text(1)).value_or(MeetingChannel::others),
        row.optionalInt(2), row.int64(3),
        row.int64(4),       row.text(5)};
}

FrameRow MeetingStore::frameRow(const Row& row) {
    return FrameRow{row.int64(0), row.int64(1), row.int64(2), row.int64(3), row.int64(4)};
}

std::vector<MeetingRow> MeetingStore::meetings() const {
    return db_->query(
        "SELECT id, title, app, started_at, duration_ms, state FROM meeting ORDER BY started_at DESC", {},
        [](const Row& row) {
            return MeetingRow{
                row.text(0),        row.optionalText(1),
                row.text(2),        parseDate(row.text(3)).value_or(MeetingRow::distantPast()),
                row.optionalInt(4), kMeetingStateTexts.parse(row.text(5)).value_or(MeetingState::failed)};
        });
}

std::vector<SpeakerRow> MeetingStore::speakers(const std::string& meeting) const {
    return db_->query("SELECT idx, name FROM speaker WHERE meeting_id = ? ORDER BY idx", {meeting},
                      [](const Row& row) {
                          return SpeakerRow{row.int64(0), row.optionalText(1)};
                      });
}

std::vector<SeenLine> MeetingStore::seenLines(std::int64_t at, const std::string& meeting) const {
    return db_->query(
        "SELECT l.text, s.x, s.y, s.w, s.h FROM line_span s JOIN screen_line l ON l.id = s.line_id\n"
        "WHERE s.meeting_id = ? AND s.start_ms <= ? AND s.end_ms > ? ORDER BY s.y, s.x",
        {meeting, at, at}, [](const Row& row) {
            return SeenLine{row.text(0), LineBox{row.real(1), row.real(2), row.real(3), row.real(4)}};
        });
}

std::vector<std::string> MeetingStore::lines(std::int64_t at, const std::string& meeting) const {
    std::vector<std::string> texts;
    for (SeenLine& line : seenLines(at, meeting)) texts.push_back(std::move(line.text));
    return texts;
}

std::optional<FrameRow> MeetingStore::frame(std::int64_t at, const std::string& meeting) const {
    const auto frames = db_->query(
        "SELECT id, start_ms, end_ms, width, height FROM frame WHERE meeting_id = ? AND start_ms <= ? AND "
        "end_ms > ? "
        "ORDER BY start_ms DESC LIMIT 1",
        {meeting, at, at}, frameRow);
    if (frames.empty()) return std::nullopt;
    return frames.front();
}

std::vector<SpeechRow> MeetingStore::speech(std::int64_t near, std::int64_t within,
                                            const std::string& meeting) const {
    // An utterance may start up to 20 s before the window and still reach into it.
    return db_->query(
        "SELECT id, channel, speaker, start_ms, end_ms, text FROM speech_segment\n"
        "WHERE meeting_id = ? AND start_ms BETWEEN ? AND ? AND end_ms > ? ORDER BY start_ms",
        {meeting, near - within - 20000, near + within, near - within}, speechRow);
}

MeetingTimeline MeetingStore::timeline(const std::string& meeting) const {
    MeetingTimeline timeline;
    const auto stored = db_->query("SELECT duration_ms FROM meeting WHERE id = ?", {meeting},
                                   [](const Row& row) { return row.optionalInt(0); });
    timeline.frames = db_->query(
        "SELECT id, start_ms, end_ms, width, height FROM frame WHERE meeting_id = ? ORDER BY start_ms",
        {meeting}, frameRow);
    timeline.speech = db_->query(
        "SELECT id, channel, speaker, start_ms, end_ms, text FROM speech_segment WHERE meeting_id = ? "
        "ORDER BY start_ms",
        {meeting}, speechRow);
    timeline.gaps =
        db_->query("SELECT start_ms, end_ms, reason FROM gap WHERE meeting_id = ? ORDER BY start_ms",
                   {meeting}, [](const Row& row) {
                       return GapRow{row.int64(0), row.int64(1),
                                     kGapReasonTexts.parse(row.text(2)).value_or(GapReason::notFound)};
                   });
    if (!stored.empty() && stored.front()) {
        timeline.durationMs = *stored.front();
    } else {
        // Still recording: as far as anything stored reaches.
        std::int64_t end = 0;
        for (const auto& frame : timeline.frames) end = std::max(end, frame.endMs);
        for (const auto& speech : timeline.speech) end = std::max(end, speech.endMs);
        for (const auto& gap : timeline.gaps) end = std::max(end, gap.endMs);
        timeline.durationMs = end;
    }
    return timeline;
}

std::vector<std::string> MeetingStore::searchTokens(std::string_view query) {
    const icu::UnicodeString text = unicode::toUnicode(query);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::vector<std::string> tokens;
    if (U_FAILURE(status)) return tokens;
    characters->setText(text);
    icu::UnicodeString token;
    auto finish = [&] {
        if (!token.isEmpty()) tokens.push_back(unicode::toUtf8(token));
        token.remove();
    };
    // Whole characters: a letter with its combining marks stays one piece of a token.
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        const UChar32 first = text.char32At(start);
        if (U_GET_GC_MASK(first) & (U_GC_L_MASK | U_GC_N_MASK)) {
            token.append(text, start, end - start);
        } else {
            finish();
        }
    }
    finish();
    return tokens;
}

std::optional<std::string> MeetingStore::matchExpression(std::string_view query) {
    const auto tokens = searchTokens(query);
    if (tokens.empty()) return std::nullopt;
    // Quoted strings only: FTS5 sees no operator, column or syntax of the query's own.
    std::string expression;
    for (const std::string& token : tokens) {
        if (!expression.empty()) expression += ' ';
        expression += '"' + token + "\"*";
    }
    return expression;
}

std::vector<SearchHit> MeetingStore::search(std::string_view query, const std::optional<std::string>& meeting,
                                            std::int64_t limit) const {
    const auto expression = matchExpression(query);
    if (!expression) return {};
    const MeetingDatabase::Values values{*expression, meeting, limit};
    auto hits = db_->query(
        "SELECT s.meeting_id, s.start_ms, s.text FROM said JOIN speech_segment s ON s.id = said.rowid\n"
        "JOIN meeting m ON m.id = s.meeting_id WHERE said MATCH ? AND (?2 IS NULL OR m.id = ?2)\n"
        "ORDER BY m.started_at DESC, s.start_ms LIMIT ?3",
        values, [](const Row& row) {
            return SearchHit{SearchHit::Kind::said, row.text(0), row.int64(1), row.text(2)};
        });
    const auto seen = db_->query(
        "SELECT p.meeting_id, MIN(p.start_ms) AS first, l.text FROM seen JOIN screen_line l ON l.id = "
        "seen.rowid\n"
        "JOIN line_span p ON p.line_id = l.id JOIN meeting m ON m.id = p.meeting_id WHERE seen MATCH ?\n"
        "AND (?2 IS NULL OR m.id = ?2) GROUP BY p.meeting_id, l.id ORDER BY m.started_at DESC, first LIMIT "
        "?3",
        values, [](const Row& row) {
            return SearchHit{SearchHit::Kind::seen, row.text(0), row.int64(1), row.text(2)};
        });
    hits.insert(hits.end(), seen.begin(), seen.end());
    return hits;
}

}  // namespace kessa
