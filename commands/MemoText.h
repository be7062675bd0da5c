#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravik {

// The width in pixels of each UTF-16 code unit in the memo's font, as the memo draws it.
class CharWidths {
public:
    virtual ~CharWidths() = default;
    virtual int width(char16_t c) = 0;
};

// One row on the screen: the characters from start to end (exclusive). The last row of a line ends before the
// line's CR LF.
struct MemoRow {
    int start = 0;
    int end = 0;
};

// The memo's text and its layout: the lines (separated by CR LF) and the rows they wrap into at a width.
//
// Every line break in the text is CR LF: whatever comes in (typed, pasted, appended) has its lone CR and lone LF
// turned into CR LF, and no position lies between a CR and its LF. A text that ends with CR LF has an empty last
// line after it; the empty text is one empty line.
//
// A change costs what it touches: the lines it changes, and the rows and lines after it, which shift. Appending at
// the end therefore costs only the appended text, however long the text already is, and the screen needs only
// the rows it shows.
class MemoText {
public:
    explicit MemoText(CharWidths& widths);

    // The width available to a row, and the distance of the tab stops; both relayout everything.
    void setLayout(int wrapWidth, int tabWidth);

    const std::u16string& text() const { return m_text; }
    int length() const { return static_cast<int>(m_text.size()); }

    // Replaces the text from start to end (clamped, either order) with replacement, its line breaks made CR LF.
    // Returns the position right after the inserted text.
    int replace(int start, int end, std::u16string_view replacement);
    void clear();

    int lineCount() const { return static_cast<int>(m_lineFirstRow.size()); }
    int lineStart(int line) const { return m_rows[m_lineFirstRow[line]].start; }
    int lineEnd(int line) const { return m_rows[lastRowOfLine(line)].end; }
    int lineOf(int position) const;

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const MemoRow& row(int index) const { return m_rows[index]; }
    // The row that shows position. A position where a wrapped row ends is also where the next row starts: it is
    // shown on the next row unless atRowEnd asks for the end of the row before.
    int rowOf(int position, bool atRowEnd = false) const;
    bool isLastRowOfLine(int rowIndex) const;
    // Pixels from the row's start to position, and the position nearest to x on the row.
    int xOf(int rowIndex, int position) const;
    int positionAt(int rowIndex, int x) const;

    // How far the character moves the pen when drawn x pixels from the row's start (a tab goes to the next stop).
    int advance(char16_t c, int x) const;

    // The nearest position that is not between a CR and its LF nor between the halves of a surrogate pair,
    // within 0..length().
    int clampPosition(int position) const;
    // One character on or back: CR LF and surrogate pairs count as one.
    int nextPosition(int position) const;
    int previousPosition(int position) const;
    // Word moves: the start of the next word, and the start of this word or the one before (a word is a run of
    // characters other than blanks, tabs and line breaks).
    int nextWordStart(int position) const;
    int previousWordStart(int position) const;
    // The word at position, for a double click: [start, end).
    std::pair<int, int> wordAt(int position) const;

    // The text with every line break CR LF.
    static std::u16string normalizedLineBreaks(std::u16string_view text);

private:
    int lastRowOfLine(int line) const { return line + 1 < lineCount() ? m_lineFirstRow[line + 1] - 1 : rowCount() - 1; }
    // Appends the rows of the line [start, end) to rows.
    void wrapLine(int start, int end, std::vector<MemoRow>& rows) const;
    // Lays out the text from start to end, which are the start of a line and the end of a line, into rows and
    // the first row index of each line (relative to the first row).
    void layoutSpan(int start, int end, std::vector<MemoRow>& rows, std::vector<int>& lineFirstRow) const;

    CharWidths& m_widths;
    int m_wrapWidth = 1;
    int m_tabWidth = 8;
    std::u16string m_text;
    std::vector<MemoRow> m_rows;     // every row of every line, in order
    std::vector<int> m_lineFirstRow; // for each line, the index of its first row
};

} // namespace dravik
