// The reads of the meeting store: list, speakers, what is on screen and said around a moment,
// the timeline, and full-text search.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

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
    // Only the spans of the moment's bins are looked at (the span_moment index); the bins decide nothing
    // on their own, so the answer is the same on a file that lacks the index.
    static const std::string sql = [] {
        std::string bins;
        for (size_t i = 0; i < spanBins(0).size(); ++i) bins += i == 0 ? "?" : ", ?";
        return "SELECT l.text, s.x, s.y, s.w, s.h FROM line_span s JOIN screen_line l ON l.id = s.line_id\n"
               "WHERE meeting_id = ? AND " +
               spanBin() + " IN (" + bins + ") AND start_ms <= ? AND end_ms > ? ORDER BY s.y, s.x";
    }();
    MeetingDatabase::Values values{meeting};
    for (auto& bin : spanBins(at)) values.push_back(std::move(bin));
    values.emplace_back(static_cast<long long>(at));
    values.emplace_back(static_cast<long long>(at));
    return db_->query(sql, values, [](const Row& row) {
        return SeenLine{row.text(0), LineBox{row.real(1), row.real(2), row.real(3), row.real(4)}};
    });
}

std::vector<SeenLine> MeetingStore::openLines(std::int64_t frame) const {
    return db_->query(
        "SELECT l.text, s.x, s.y, s.w, s.h FROM line_span s JOIN screen_line l ON l.id = s.line_id\n"
        "JOIN frame f ON f.id = s.frame_id WHERE s.frame_id = ? AND\n"
        "(s.end_ms = f.end_ms OR (s.end_ms = s.start_ms AND s.start_ms >= f.end_ms)) ORDER BY s.y, s.x",
        {frame}, [](const Row& row) {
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

namespace {

// The tokens as pieces of the query. Code point by code point: only letters and numbers start or carry a
// token, and a combining mark stays with the letter before it (a whole grapheme cluster could bring
// along any code point, a quote among them).
std::vector<std::string_view> tokenPieces(std::string_view query) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(query.data());
    const auto length = static_cast<int32_t>(query.size());
    std::vector<std::string_view> tokens;
    int32_t begin = -1;  // where the current token starts, if one has
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        const uint32_t category = c < 0 ? 0 : U_GET_GC_MASK(c);  // an ill-formed byte separates
        if ((category & (U_GC_L_MASK | U_GC_N_MASK)) || ((category & U_GC_M_MASK) && begin >= 0)) {
            if (begin < 0) begin = start;
        } else if (begin >= 0) {
            tokens.push_back(query.substr(size_t(begin), size_t(start - begin)));
            begin = -1;
        }
    }
    if (begin >= 0) tokens.push_back(query.substr(size_t(begin)));
    return tokens;
}

}  // namespace

std::vector<std::string> MeetingStore::searchTokens(std::string_view query) {
    const auto pieces = tokenPieces(query);
    return std::vector<std::string>(pieces.begin(), pieces.end());
}

std::vector<std::string> MeetingStore::searchTerms(std::string_view query) {
    // Under AND a token that another one begins with adds nothing (that also covers repeats), so a long
    // paste of repeated words costs one term each. In sorted order a token begins the one that follows.
    std::vector<std::string_view> tokens;
    std::unordered_set<std::string_view> kept;
    for (std::string_view token : tokenPieces(query))
        if (kept.insert(token).second) tokens.push_back(token);
    std::vector<std::string_view> sorted = tokens;
    std::sort(sorted.begin(), sorted.end());
    std::unordered_set<std::string_view> covered;
    for (size_t i = 0; i + 1 < sorted.size(); ++i)
        if (sorted[i + 1].starts_with(sorted[i])) covered.insert(sorted[i]);
    std::vector<std::string> terms;
    for (std::string_view token : tokens) {
        if (terms.size() == kMaxSearchTerms) break;
        if (!covered.contains(token)) terms.emplace_back(token);
    }
    return terms;
}

std::optional<std::string> MeetingStore::matchExpression(std::string_view query) {
    const auto terms = searchTerms(query);
    if (terms.empty()) return std::nullopt;
    // Quoted strings only: FTS5 sees no operator, column or syntax of the query's own. Tokens hold no
    // quote, but one would be doubled, as FTS5 reads it inside a string.
    std::string expression;
    for (const std::string& term : terms) {
        if (!expression.empty()) expression += ' ';
        expression += '"';
        for (char c : term) {
            if (c == '"') expression += '"';
            expression += c;
        }
        expression += "\"*";
    }
    return expression;
}

std::vector<SearchHit> MeetingStore::search(std::string_view query, const std::optional<std::string>& meeting,
                                            std::int64_t limit) const {
    const auto expression = matchExpression(query);
    if (!expression) return {};
    if (meeting) return searchMeeting(*expression, *meeting, limit);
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

// The same hits as the search over all meetings restricted to one, without joining the meeting row to
// every hit. CROSS JOIN keeps the full-text index the outer loop: left to itself SQLite would walk the
// meeting's rows in time order and ask the index about each one.
std::vector<SearchHit> MeetingStore::searchMeeting(const std::string& expression, const std::string& meeting,
                                                   std::int64_t limit) const {
    auto hits = db_->query(
        "SELECT s.start_ms, s.text FROM said CROSS JOIN speech_segment s ON s.id = said.rowid\n"
        "WHERE said MATCH ?1 AND s.meeting_id = ?2 ORDER BY s.start_ms LIMIT ?3",
        {expression, meeting, limit}, [&](const Row& row) {
            return SearchHit{SearchHit::Kind::said, meeting, row.int64(0), row.text(1)};
        });
    auto lines = db_->query("SELECT rowid FROM seen WHERE seen MATCH ?", {expression},
                            [](const Row& row) { return row.int64(0); });
    if (lines.size() <= kFewSeenLines) {
        // Few lines: each one's first showing in the meeting is one step in the span index.
        const auto seen = db_->query(
            "SELECT MIN(p.start_ms) AS first, l.text FROM seen CROSS JOIN line_span p ON p.line_id = "
            "seen.rowid\n"
            "JOIN screen_line l ON l.id = seen.rowid WHERE seen MATCH ?1 AND p.meeting_id = ?2\n"
            "GROUP BY seen.rowid ORDER BY first LIMIT ?3",
            {expression, meeting, limit}, [&](const Row& row) {
                return SearchHit{SearchHit::Kind::seen, meeting, row.int64(0), row.text(1)};
            });
        hits.insert(hits.end(), seen.begin(), seen.end());
        return hits;
    }
    // A word on many lines: the meeting's spans in time order give each line at its first showing, and
    // the walk stops once the limit is reached. A negative limit is none, as in SQL.
    // The index gives row ids in ascending order; sorted to be sure, for the binary search below.
    if (!std::is_sorted(lines.begin(), lines.end())) std::sort(lines.begin(), lines.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> found;  // line, first showing
    std::unordered_set<std::int64_t> taken;
    auto full = [&] { return limit >= 0 && std::int64_t(found.size()) >= limit; };
    if (!full()) {
        db_->stepWhile("SELECT line_id, start_ms FROM line_span WHERE meeting_id = ? ORDER BY start_ms",
                       {meeting}, [&](const Row& row) {
                           const std::int64_t line = row.int64(0);
                           if (std::binary_search(lines.begin(), lines.end(), line) &&
                               taken.insert(line).second)
                               found.emplace_back(line, row.int64(1));
                           return !full();
                       });
    }
    std::string ids = "[";
    for (const auto& [line, first] : found) ids += (ids.size() > 1 ? "," : "") + std::to_string(line);
    ids += "]";
    std::unordered_map<std::int64_t, std::string> texts;
    db_->step("SELECT id, text FROM screen_line WHERE id IN (SELECT value FROM json_each(?))", {ids},
              [&](const Row& row) { texts.emplace(row.int64(0), row.text(1)); });
    for (const auto& [line, first] : found) {
        auto text = texts.find(line);
        if (text != texts.end())
            hits.push_back({SearchHit::Kind::seen, meeting, first, std::move(text->second)});
    }
    return hits;
}

}  // namespace kessa
