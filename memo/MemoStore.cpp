/*
 * Holds the text as a list of pieces cut by kPieceSize, each stored as Windows-1252 bytes or, when
 * a unit has no such byte, as UTF-16, together with the offsets of its CRs. m_pieceStart and
 * m_pieceBreaks hold the units and line breaks before each piece plus a closing sentinel, so
 * positions and lines find their piece by binary search, and recount() rebuilds them from a
 * changed piece on. replace() remakes only the pieces an edit touches; appendWindows1252() fills
 * the last narrow piece and then fresh ones with whole lines where they fit. Both weigh the
 * pieces' bytes() against the budget before storing.
 */
#include "MemoStore.h"

#include "PlatformError.h"
#include "UnicodeText.h"
#include "Windows1252.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace dravik {

MemoStore::MemoStore(std::size_t budget) : m_budget(budget) {}

void MemoStore::throwOutOfMemory() { throw PlatformError(messages::kOutOfMemory); }

char16_t MemoStore::Piece::at(int offset) const
{
    return wide ? units[static_cast<std::size_t>(offset)]
                : windows1252Character(static_cast<unsigned char>(narrow[static_cast<std::size_t>(offset)]));
}

void MemoStore::Piece::appendTo(std::u16string& out, int from, int to) const
{
    if (to <= from)
        return;
    if (wide) {
        out.append(units, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    } else {
        dravik::appendWindows1252(
            out, std::string_view(narrow).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    }
}

std::size_t MemoStore::Piece::bytes() const
{
    // Budget bytes: one per narrow byte or two per UTF-16 unit, one int per line break, plus
    // kPieceOverhead. Example: narrow "ab\r\n" counts 4 + sizeof(int) + kPieceOverhead.
    return (wide ? 2 * units.size() : narrow.size()) + sizeof(int) * breaks.size() + kPieceOverhead;
}

std::u16string MemoStore::normalizedLineBreaks(std::u16string_view text)
{
    std::u16string result;
    result.reserve(text.size() + text.size() / 32);
    // CR, LF and CR LF each become one CR LF: "a\rb\nc\r\nd" gives "a\r\nb\r\nc\r\nd". The reserve
    // allows about one added unit in 32.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r') {
            result += u"\r\n";
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            result += u"\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

std::size_t MemoStore::pieceOf(int position) const
{
    if (m_pieces.empty())
        return 0;
    // The sentinel is left out of the search, so the text's end maps to the last piece and a
    // piece's start to that piece. Example: starts 0, 100, 200 and sentinel 250: 100 gives piece
    // 1, 250 gives piece 2.
    const auto after = std::upper_bound(m_pieceStart.begin(), m_pieceStart.end() - 1, position);
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - m_pieceStart.begin() - 1, 0));
}

int MemoStore::lineStart(int line) const
{
    if (line <= 0)
        return 0;
    const int breakIndex = line - 1;
    // The last piece with at most breakIndex breaks before it holds that break.
    const auto after = std::upper_bound(m_pieceBreaks.begin(), m_pieceBreaks.end() - 1, breakIndex);
    const std::size_t piece = static_cast<std::size_t>(after - m_pieceBreaks.begin() - 1);
    return m_pieceStart[piece] + m_pieces[piece].breaks[static_cast<std::size_t>(breakIndex - m_pieceBreaks[piece])] +
           2;
}

int MemoStore::lineEnd(int line) const
{
    if (line + 1 >= lineCount())
        return length();
    return lineStart(line + 1) - 2;
}

int MemoStore::lineOf(int position) const
{
    if (m_pieces.empty())
        return 0;
    const std::size_t piece = pieceOf(position);
    const std::vector<int>& breaks = m_pieces[piece].breaks;
    const auto before = std::lower_bound(breaks.begin(), breaks.end(), position - m_pieceStart[piece]);
    return m_pieceBreaks[piece] + static_cast<int>(before - breaks.begin());
}

char16_t MemoStore::at(int position) const
{
    const std::size_t piece = pieceOf(position);
    return m_pieces[piece].at(position - m_pieceStart[piece]);
}

template <typename Part>
void MemoStore::forEachPart(int start, int end, Part&& part) const
{
    // Each piece overlapping start..end gets its part in range as offsets within it. Example:
    // pieces starting 0, 100, 200, 300 and the range 150..260 give piece 1 50..100 and piece 2
    // 0..60.
    for (std::size_t piece = pieceOf(start); piece < m_pieces.size() && m_pieceStart[piece] < end; ++piece) {
        const int base = m_pieceStart[piece];
        part(m_pieces[piece], std::max(start - base, 0), std::min(end, m_pieceStart[piece + 1]) - base);
    }
}

std::u16string MemoStore::text(int start, int end) const
{
    std::u16string out;
    if (end <= start)
        return out;
    out.reserve(static_cast<std::size_t>(end - start));
    forEachPart(start, end, [&](const Piece& piece, int from, int to) { piece.appendTo(out, from, to); });
    return out;
}

std::string MemoStore::windows1252(int start, int end) const
{
    StringSink out;
    if (end > start)
        out.text.reserve(static_cast<std::size_t>(end - start));
    writeWindows1252(start, end, out);
    return std::move(out.text);
}

void MemoStore::writeWindows1252(int start, int end, ByteSink& sink) const
{
    if (end <= start)
        return;
    forEachPart(start, end, [&](const Piece& piece, int from, int to) {
        const auto offset = static_cast<std::size_t>(from);
        const auto count = static_cast<std::size_t>(to - from);
        if (piece.wide)
            sink.write(toWindows1252(std::u16string_view(piece.units).substr(offset, count)));
        else
            sink.write(std::string_view(piece.narrow).substr(offset, count));
    });
}

std::vector<MemoStore::Piece> MemoStore::piecesOf(std::u16string_view text)
{
    std::vector<Piece> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        // Example: a text whose unit at kPieceSize - 1 is a CR gets a first piece one unit short,
        // and its CR LF opens the second. The end > start + 1 test keeps every piece at least one
        // unit long.
        std::size_t end = std::min(text.size(), start + static_cast<std::size_t>(kPieceSize));
        // Neither a CR LF nor a surrogate pair is split between two pieces.
        if (end < text.size() && end > start + 1 && (text[end - 1] == u'\r' || isHighSurrogate(text[end - 1])))
            --end;
        Piece piece;
        const std::u16string_view part = text.substr(start, end - start);
        std::string narrow(part.size(), '\0');
        bool fits = true;
        // The piece stays narrow only if every unit has a Windows-1252 byte; one unit without
        // makes the whole piece UTF-16.
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (part[i] == u'\r')
                piece.breaks.push_back(static_cast<int>(i));
            if (fits && !windows1252Byte(part[i], narrow[i]))
                fits = false;
        }
        if (fits) {
            piece.narrow = std::move(narrow);
        } else {
            piece.wide = true;
            piece.units.assign(part);
        }
        pieces.push_back(std::move(piece));
        start = end;
    }
    return pieces;
}

void MemoStore::reservePieces(std::size_t count)
{
    // Room grows by doubling, so that adding pieces one by one costs as little as adding them at once.
    const auto grow = [](auto& list, std::size_t needed) {
        if (list.capacity() < needed)
            list.reserve(std::max(needed, 2 * list.capacity()));
    };
    grow(m_pieces, count);
    grow(m_pieceStart, count + 1);
    grow(m_pieceBreaks, count + 1);
}

void MemoStore::recount(std::size_t from)
{
    // Entries up to from must already be right; each later one adds the piece's units or breaks.
    // Example: starts 0 and 100 with pieces of 100 and 60 units give the sentinel 160.
    m_pieceStart.resize(m_pieces.size() + 1);
    m_pieceBreaks.resize(m_pieces.size() + 1);
    for (std::size_t piece = from; piece < m_pieces.size(); ++piece) {
        m_pieceStart[piece + 1] = m_pieceStart[piece] + m_pieces[piece].size();
        m_pieceBreaks[piece + 1] = m_pieceBreaks[piece] + static_cast<int>(m_pieces[piece].breaks.size());
    }
}

void MemoStore::replace(int start, int end, std::u16string_view replacement)
{
    if (start == end && replacement.empty())
        return;
    try {
        const std::u16string inserted = normalizedLineBreaks(replacement);
        // The pieces that the change touches are made anew from their remaining text and the inserted one.
        const std::size_t first = pieceOf(start);
        // last is one past the piece that holds end, so that piece's tail past end is kept; on an
        // empty store both are 0 and the new text alone is split.
        const std::size_t last = m_pieces.empty() ? 0 : pieceOf(end) + 1;
        std::u16string joined;
        if (!m_pieces.empty()) {
            m_pieces[first].appendTo(joined, 0, start - m_pieceStart[first]);
            joined += inserted;
            m_pieces[last - 1].appendTo(joined, end - m_pieceStart[last - 1], m_pieces[last - 1].size());
        } else {
            joined = inserted;
        }
        std::vector<Piece> made = piecesOf(joined);

        std::size_t removedBytes = 0;
        for (std::size_t piece = first; piece < last; ++piece)
            removedBytes += m_pieces[piece].bytes();
        std::size_t addedBytes = 0;
        for (const Piece& piece : made)
            addedBytes += piece.bytes();
        // Only a change that adds bytes is checked, so one that does not goes through even over a
        // budget lowered below the text.
        if (addedBytes > removedBytes && m_storedBytes - removedBytes + addedBytes > m_budget)
            throwOutOfMemory();

        // Nothing below allocates once the room is there.
        const std::size_t count = m_pieces.size() - (last - first) + made.size();
        reservePieces(count);
        m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(first),
                       m_pieces.begin() + static_cast<std::ptrdiff_t>(last));
        m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(made.begin()),
                        std::make_move_iterator(made.end()));
        m_storedBytes = m_storedBytes - removedBytes + addedBytes;
        recount(first);
    } catch (const std::bad_alloc&) {
        throwOutOfMemory();
    }
}

void MemoStore::clear()
{
    m_pieces.clear();
    m_pieces.shrink_to_fit();
    m_pieceStart.assign(1, 0);
    m_pieceBreaks.assign(1, 0);
    m_storedBytes = 0;
}

namespace {

// A line of appended text from its start: where its content ends, and where the next line starts (past its '\n',
// '\r' or "\r\n"); both are the text's end for a last line without a line end.
struct AppendedLine {
    std::size_t contentEnd;
    std::size_t next;
    bool hasBreak() const { return next > contentEnd; }
};

AppendedLine appendedLine(std::string_view text, std::size_t from)
{
    const char* const begin = text.data();
    const std::size_t rest = text.size() - from;
    // The first '\n' bounds the search for a '\r', so a CR before it ends the line, taking a
    // following LF too. Examples from 0: "ab\r\ncd" gives 2 and 4, "ab\rcd\n" gives 2 and 3, "ab"
    // gives 2 and 2.
    const void* lineFeed = std::memchr(begin + from, '\n', rest);
    const std::size_t lineFeedAt =
        lineFeed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - begin) : text.size();
    const void* carriageReturn = std::memchr(begin + from, '\r', lineFeedAt - from);
    if (carriageReturn != nullptr) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(carriageReturn) - begin);
        return {at, at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1};
    }
    return {lineFeedAt, lineFeed != nullptr ? lineFeedAt + 1 : text.size()};
}

} // namespace

// Appending goes a piece at a time: find the piece the next bytes go to and how much of the text it takes, then
// copy that much in with its line breaks made CR LF. Whole lines go together; only a line longer than a piece is
// cut, and then at a piece's size within its content.
std::size_t MemoStore::appendWindows1252(std::string_view text)
{
    std::size_t taken = 0;
    try {
        while (taken < text.size()) {
            const std::optional<AppendedSpan> span = nextAppendedSpan(text, taken);
            if (!span)
                break; // the budget is full
            appendSpan(text, taken, *span);
            taken = span->end;
        }
    } catch (const std::bad_alloc&) {
        // The lines taken so far stay; the caller learns from the count that the rest did not fit.
    }
    return taken;
}

MemoStore::AppendSpot MemoStore::lastPieceSpot() const
{
    // Only a narrow last piece with room takes more bytes, with no overhead since its own is
    // already counted; otherwise a fresh piece is started.
    if (m_pieces.empty() || m_pieces.back().wide || m_pieces.back().size() >= kPieceSize)
        return freshPieceSpot();
    return {true, kPieceSize - m_pieces.back().size(), 0};
}

MemoStore::WholeLines MemoStore::wholeLinesThatFit(std::string_view text, std::size_t from, AppendSpot spot) const
{
    WholeLines lines{from, 0, false};
    std::size_t units = 0;
    while (lines.end < text.size()) {
        const AppendedLine line = appendedLine(text, lines.end);
        // A line counts its content plus two units for the CR LF it will get, whatever its break
        // was, and its narrow bytes count one each. Example: room 10, "abc\n" takes 5 units and
        // "defg\n" would make 11, so the span ends after the first.
        const std::size_t lineUnits = line.contentEnd - lines.end + (line.hasBreak() ? 2 : 0);
        if (units + lineUnits > static_cast<std::size_t>(spot.room))
            break;
        const std::size_t bytes = spot.overhead + units + lineUnits + sizeof(int) * (lines.breaks + line.hasBreak());
        if (m_storedBytes + bytes > m_budget) {
            // This tells the caller the budget stopped the span, not the room, so no fresh piece
            // is tried.
            lines.budgetFull = true;
            break;
        }
        units += lineUnits;
        lines.breaks += line.hasBreak();
        lines.end = line.next;
    }
    return lines;
}

std::optional<MemoStore::AppendedSpan> MemoStore::nextAppendedSpan(std::string_view text, std::size_t from) const
{
    const AppendSpot last = lastPieceSpot();
    if (last.intoLast) {
        const WholeLines lines = wholeLinesThatFit(text, from, last);
        if (lines.end > from)
            return AppendedSpan{last, lines.end, lines.breaks};
        if (lines.budgetFull)
            return std::nullopt;
        // The line goes to a piece of its own rather than split at the last piece's end.
    }
    const AppendSpot fresh = freshPieceSpot();
    const WholeLines lines = wholeLinesThatFit(text, from, fresh);
    if (lines.end > from)
        return AppendedSpan{fresh, lines.end, lines.breaks};
    if (lines.budgetFull)
        return std::nullopt;
    // The next line fits no fresh piece whole and the budget did not stop it, so it is cut.
    return longLinePart(text, from, fresh);
}

std::optional<MemoStore::AppendedSpan> MemoStore::longLinePart(std::string_view text, std::size_t from,
                                                               AppendSpot spot) const
{
    // The budget must hold a whole fresh piece. Example: with a room of R, a line of 2.5R bytes
    // goes as R, R, then its last 0.5R with its break as a whole line.
    if (m_storedBytes + spot.overhead + static_cast<std::size_t>(spot.room) > m_budget)
        return std::nullopt;
    // Its content only, never a part of its line end.
    const std::size_t content = appendedLine(text, from).contentEnd - from;
    return AppendedSpan{spot, from + std::min(static_cast<std::size_t>(spot.room), content), 0};
}

void MemoStore::copyWithCrLf(Piece& piece, std::string_view text, std::size_t from, std::size_t end)
{
    for (std::size_t at = from; at < end;) {
        const AppendedLine line = appendedLine(text, at);
        // A break inside the span is stored as CR LF with its offset recorded; a span ending
        // within a line's content adds none. Example: "ab\ncd" into an empty piece gives
        // "ab\r\ncd" with a break at 2.
        const std::size_t contentEnd = std::min(line.contentEnd, end);
        piece.narrow.append(text.data() + at, contentEnd - at);
        if (contentEnd < end) {
            piece.breaks.push_back(static_cast<int>(piece.narrow.size()));
            piece.narrow += "\r\n";
        }
        at = contentEnd < end ? line.next : end;
    }
}

void MemoStore::reserveBreaks(Piece& piece, std::size_t more)
{
    if (piece.breaks.capacity() < piece.breaks.size() + more)
        piece.breaks.reserve(std::max(piece.breaks.size() + more, 2 * piece.breaks.size()));
}

void MemoStore::appendSpan(std::string_view text, std::size_t from, const AppendedSpan& span)
{
    // Every allocation comes before the first change, so that one that fails leaves the store as it was.
    if (span.spot.intoLast) {
        Piece& last = m_pieces.back();
        // The difference of bytes() before and after counts only the units and breaks added.
        const std::size_t before = last.bytes();
        reserveBreaks(last, span.breaks);
        copyWithCrLf(last, text, from, span.end);
        m_storedBytes += last.bytes() - before;
    } else {
        reservePieces(m_pieces.size() + 1);
        Piece fresh;
        fresh.narrow.reserve(static_cast<std::size_t>(kPieceSize));
        reserveBreaks(fresh, span.breaks);
        copyWithCrLf(fresh, text, from, span.end);
        m_storedBytes += fresh.bytes();
        m_pieces.push_back(std::move(fresh));
        m_pieceStart.push_back(0);
        m_pieceBreaks.push_back(0);
    }
    // The last sentinel is set in place; for a fresh piece the old sentinel became its start.
    // Example: starts 0, 100, 160 and a fresh piece of 40 units give 0, 100, 160, 200.
    m_pieceStart.back() = m_pieceStart[m_pieces.size() - 1] + m_pieces.back().size();
    m_pieceBreaks.back() = m_pieceBreaks[m_pieces.size() - 1] + static_cast<int>(m_pieces.back().breaks.size());
}

} // namespace dravik
