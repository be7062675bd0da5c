#pragma once

#include "MemoStore.h"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dravik {

// The width in pixels of each UTF-16 code unit in the memo's font, as the memo draws it.
class CharWidths {
public:
    virtual ~CharWidths() = default;
    virtual int width(char16_t c) = 0;
};

// Widths measured once each in the view's font. Control characters are drawn as blanks of the average width; a
// character outside the Basic Multilingual Plane, measured by halves, counts twice the average width.
class MeasuredCharWidths : public CharWidths {
public:
    int width(char16_t c) final;
    // Forgets every width: the font changed.
    void reset(int averageWidth);
    int averageWidth() const { return m_averageWidth; }

protected:
    // The width of a character of the font.
    virtual int measure(char16_t c) = 0;

private:
    std::vector<int> m_widths = std::vector<int>(65536, -1);
    int m_averageWidth = 7;
};

// One row on the screen: the characters from start to end (exclusive). The last row of a line ends before the
// line's CR LF.
struct MemoRow {
    int start = 0;
    int end = 0;
};

// A row by its line and its index among the line's rows.
struct MemoRowPlace {
    int line = 0;
    int row = 0;
    auto operator<=>(const MemoRowPlace&) const = default;
};

// The memo's text as it lies on the screen: the rows each line wraps into at a width, where a character is in
// pixels and which character is at a pixel, and the positions a caret may take. Built from the text and the
// widths of the font; it owns neither.
//
// Rows are laid out a line at a time, when asked for, and the lines laid out lately are remembered until the text,
// the width or the font changes (forget()): a long text costs only the lines that are looked at.
//
// Positions count UTF-16 code units of the text with CR LF line breaks; no position this layout gives lies between
// a CR and its LF nor between the halves of a surrogate pair.
class MemoLayout {
public:
    MemoLayout(const MemoStore& store, CharWidths& widths) : m_store(store), m_widths(widths) {}

    // The width available to a row and the distance of the tab stops, each at least 1.
    void setWidths(int wrapWidth, int tabWidth);
    // The rows laid out so far no longer hold: the text or the font changed.
    void forget() { m_rows.clear(); }

    // How far the character moves the pen when drawn x pixels from the row's start (a tab goes to the next stop).
    int advance(char16_t c, int x) const;

    std::vector<MemoRow> rowsOfLine(int line) const;
    int rowCountOfLine(int line) const;
    // The row that holds position; at the start of a wrapped row, the row before it when atRowEnd.
    MemoRowPlace rowOf(int position, bool atRowEnd = false) const;
    MemoRow row(MemoRowPlace place) const;
    bool isLastRowOfLine(MemoRowPlace place) const;
    // The text's last row.
    MemoRowPlace lastRow() const;
    // The row count rows after place (before it, for a negative count), kept within the text.
    MemoRowPlace rowsAfter(MemoRowPlace place, int count) const;
    // The pixel of position from the left edge of the row at place (position kept within the row).
    int xOf(MemoRowPlace place, int position) const;
    // The position nearest x pixels from the row's left edge; past the row's text, its end.
    int positionAt(MemoRowPlace place, int x) const;
    // Whether position, at the row at place, is the end of a wrapped row, where the caret shows on that row and not
    // at the start of the next.
    bool isWrappedRowEnd(MemoRowPlace place, int position) const;

    // Positions: the nearest one within 0..length() that is not between a CR and its LF nor between the halves of
    // a surrogate pair; one character on or back; the start of the next word and of this one or the one before (a
    // word is a run of characters other than blanks, tabs and line breaks); the word at position, for a double
    // click.
    int clampPosition(int position) const;
    int nextPosition(int position) const;
    int previousPosition(int position) const;
    int nextWordStart(int position) const;
    int previousWordStart(int position) const;
    std::pair<int, int> wordAt(int position) const;

private:
    using Rows = std::shared_ptr<const std::vector<MemoRow>>;
    Rows rowsOf(int line) const;
    int length() const { return m_store.length(); }

    const MemoStore& m_store;
    CharWidths& m_widths;
    int m_wrapWidth = 1;
    int m_tabWidth = 8;
    // The rows of the lines laid out lately.
    mutable std::unordered_map<int, Rows> m_rows;
};

} // namespace dravik
