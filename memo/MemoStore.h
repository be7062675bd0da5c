#pragma once

#include "ByteSink.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

// The memo's text, held compactly: in pieces of up to kPieceSize code units, each stored as Windows-1252 bytes
// (one byte a character) while every character in it has a byte there, else as UTF-16, with the places of its
// line breaks beside it. A listing of millions of lines thus costs about its own bytes and four more a line, and
// no object a line.
//
// Every line break is CR LF: whatever comes in has its lone CR and lone LF made CR LF. Positions count UTF-16 code
// units, a line break two; no position that the store is given lies between a CR and its LF. The empty text is
// one empty line, and a text that ends with CR LF has an empty last line after it.
//
// The store holds at most its budget of bytes (storedBytes()). A change that would pass the budget throws
// PlatformError with the out-of-memory message and changes nothing; so does one whose memory cannot be had.
class MemoStore {
public:
    static constexpr int kPieceSize = 32 * 1024;

    explicit MemoStore(std::size_t budget);

    std::size_t budget() const { return m_budget; }
    void setBudget(std::size_t budget) { m_budget = budget; }
    std::size_t storedBytes() const { return m_storedBytes; }

    int length() const { return m_pieceStart.back(); }
    int lineCount() const { return m_pieceBreaks.back() + 1; }
    // The first position of the line, and the position of its CR LF (the text's end for the last line).
    int lineStart(int line) const;
    int lineEnd(int line) const;
    // The line that holds position (0 <= position <= length()).
    int lineOf(int position) const;

    char16_t at(int position) const;
    std::u16string text(int start, int end) const;
    std::u16string text() const { return text(0, length()); }
    // The text from start to end as Windows-1252 bytes, '?' for a character without a byte: returned, or written
    // to sink a piece at a time (a save takes no copy of the whole text).
    std::string windows1252(int start, int end) const;
    void writeWindows1252(int start, int end, ByteSink& sink) const;

    // Replaces start..end (start <= end) with replacement, its line breaks made CR LF.
    void replace(int start, int end, std::u16string_view replacement);
    void clear();
    // Appends Windows-1252 text whose lines end with '\n', whole lines as far as the budget allows, and returns how
    // many bytes of it were taken: all of them, or the lines before the first that would pass the budget.
    std::size_t appendWindows1252(std::string_view text);

    // The text with every line break CR LF.
    static std::u16string normalizedLineBreaks(std::u16string_view text);

private:
    // What the store counts for a piece besides its units and breaks, and for its two index entries.
    static constexpr std::size_t kPieceOverhead = 96;

    struct Piece {
        bool wide = false;
        std::string narrow;      // Windows-1252 bytes, while !wide
        std::u16string units;    // while wide
        std::vector<int> breaks; // the offset of the CR of each CR LF

        int size() const { return static_cast<int>(wide ? units.size() : narrow.size()); }
        char16_t at(int offset) const;
        void appendTo(std::u16string& out, int from, int to) const;
        std::size_t bytes() const;
    };

    // Calls part(piece, from, to) for each piece that start..end touches, with the offsets in it.
    template <typename Part>
    void forEachPart(int start, int end, Part&& part) const;
    // The piece that holds position: the last whose start is at or before it.
    std::size_t pieceOf(int position) const;
    // Pieces of at most kPieceSize units for the text; no piece ends between a CR and its LF.
    static std::vector<Piece> piecesOf(std::u16string_view text);
    // Room for count pieces in the lists, so that adding them allocates nothing.
    void reservePieces(std::size_t count);
    // m_pieceStart and m_pieceBreaks from piece `from` on.
    void recount(std::size_t from);
    [[noreturn]] static void throwOutOfMemory();

    // The steps of appendWindows1252. Where the next appended bytes go: the last piece while it is narrow and has
    // room (none of its overhead to count again), else a new piece.
    struct AppendSpot {
        bool intoLast = false;
        int room = kPieceSize;
        std::size_t overhead = kPieceOverhead;
    };
    // The part of the text from some position on that one piece takes: up to end, with its line breaks.
    struct AppendedSpan {
        AppendSpot spot;
        std::size_t end = 0;
        std::size_t breaks = 0;
    };
    // The whole lines from some position on that fit a spot's room and the budget; budgetFull when the budget
    // stopped them.
    struct WholeLines {
        std::size_t end = 0;
        std::size_t breaks = 0;
        bool budgetFull = false;
    };
    AppendSpot lastPieceSpot() const;
    static AppendSpot freshPieceSpot() { return {}; }
    WholeLines wholeLinesThatFit(std::string_view text, std::size_t from, AppendSpot spot) const;
    // The span the text from `from` on goes to next; none when the budget is full.
    std::optional<AppendedSpan> nextAppendedSpan(std::string_view text, std::size_t from) const;
    // As much of a line longer than a piece as a fresh piece holds, if the budget allows a full piece.
    std::optional<AppendedSpan> longLinePart(std::string_view text, std::size_t from, AppendSpot spot) const;
    // Copies text from..end to the piece's narrow bytes, each line end as CR LF; allocates nothing when the piece
    // has room for the bytes and the breaks.
    static void copyWithCrLf(Piece& piece, std::string_view text, std::size_t from, std::size_t end);
    static void reserveBreaks(Piece& piece, std::size_t more);
    void appendSpan(std::string_view text, std::size_t from, const AppendedSpan& span);

    std::size_t m_budget;
    std::size_t m_storedBytes = 0;
    std::vector<Piece> m_pieces;
    // For each piece, and once more for the end: the position of its first unit, and the line breaks before it.
    std::vector<int> m_pieceStart{0};
    std::vector<int> m_pieceBreaks{0};
};

} // namespace dravik
