/*
 * Keeps a memo's UTF-16 text together with its wrapped layout: m_rows holds every screen row as a
 * [start, end) range, and m_lineFirstRow holds the index of each line's first row. Both vectors
 * are always non-empty, and each line's rows are contiguous. Lines are found by scanning for CR,
 * which works because every line break is stored as CR LF. replace lays out only the lines an edit
 * touches, splices those rows in and shifts the rows and lines after them. The position helpers
 * never stop between a CR and its LF or inside a surrogate pair, and pixel widths come from the
 * CharWidths given to the constructor.
 */
#include "MemoText.h"

#include <algorithm>

namespace dravik {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool isLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
// Everything that is not a blank or a line break counts, so punctuation and each half of a
// surrogate pair are word characters too.
bool isWordCharacter(char16_t c) { return !isBlank(c) && !isLineBreak(c); }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

MemoText::MemoText(CharWidths& widths) : m_widths(widths)
{
    // The empty text is one empty line with one empty row; lineOf and rowOf index both vectors
    // without checking for emptiness.
    m_rows.push_back({0, 0});
    m_lineFirstRow.push_back(0);
}

// Each lone CR, each lone LF and each CR LF becomes one CR LF, while LF CR becomes two breaks:
// "a\rb\n\r\nc" gives "a\r\nb\r\n\r\nc". The reserve adds 1/32 as room for the extra characters.
std::u16string MemoText::normalizedLineBreaks(std::u16string_view text)
{
    std::u16string result;
    result.reserve(text.size() + text.size() / 32);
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

void MemoText::setLayout(int wrapWidth, int tabWidth)
{
    // Both are held at 1 or more: advance divides by m_tabWidth, and a wrap width of 1 still lets
    // each row take one character.
    m_wrapWidth = std::max(wrapWidth, 1);
    m_tabWidth = std::max(tabWidth, 1);
    m_rows.clear();
    m_lineFirstRow.clear();
    // With both vectors empty, layoutSpan's relative first-row indices are already absolute.
    layoutSpan(0, length(), m_rows, m_lineFirstRow);
}

void MemoText::clear()
{
    m_text.clear();
    // Back to the constructor's state: one empty line of one empty row.
    m_rows.assign(1, {0, 0});
    m_lineFirstRow.assign(1, 0);
}

int MemoText::advance(char16_t c, int x) const
{
    // The tab reaches the next multiple of m_tabWidth, in the same units as x: with a tab width of
    // 8 and x at 13, it advances 3 and lands on 16.
    if (c == u'\t')
        return m_tabWidth - x % m_tabWidth;
    return m_widths.width(c);
}

void MemoText::wrapLine(int start, int end, std::vector<MemoRow>& rows) const
{
    // Rows break after a run of blanks when the next word does not fit; a word wider than the row breaks where
    // it overflows. Blanks at a row's end may run past its right edge: they are not drawn.
    int rowStart = start;
    // x is measured from the current row's start, so tab advances depend on where the row begins.
    int x = 0;
    int lastBreak = -1; // the start of the last word on this row, after blanks
    for (int i = start; i < end; ++i) {
        const char16_t c = m_text[i];
        // Blanks only move x and never trigger a break, which is how trailing blanks come to
        // overflow the row.
        if (isBlank(c)) {
            x += advance(c, x);
            continue;
        }
        // A non-blank after a blank starts a word, which is where a row may break.
        if (i > rowStart && isBlank(m_text[i - 1]))
            lastBreak = i;
        int w = advance(c, x);
        // At most twice: the word moves to a row of its own, and if it still does not fit it breaks here.
        while (x + w > m_wrapWidth && i > rowStart && !isLowSurrogate(c)) {
            // With no word start after the row's start, the row is a single word that overflows,
            // so it breaks at this character. Example: width 10, each character 3 wide, "ab cd":
            // 'c' at x 9 overflows, so the row [0,3) is pushed and "cd" starts a new row at x 0.
            const int breakAt = lastBreak > rowStart ? lastBreak : i;
            rows.push_back({rowStart, breakAt});
            rowStart = breakAt;
            lastBreak = -1;
            x = 0;
            // The characters already passed now begin the new row, so x is summed again from 0;
            // tabs among them may measure differently at their new offsets.
            for (int k = rowStart; k < i; ++k)
                x += advance(m_text[k], x);
            w = advance(c, x);
        }
        x += w;
    }
    // The last row is always pushed, so an empty line still gets one empty row [start, start).
    rows.push_back({rowStart, end});
}

void MemoText::layoutSpan(int start, int end, std::vector<MemoRow>& rows, std::vector<int>& lineFirstRow) const
{
    // The line indices written are relative to the rows that were already present, so a span can
    // be laid out into fresh vectors and spliced in later.
    const int firstRow = static_cast<int>(rows.size());
    int lineStartAt = start;
    for (int i = start; i < end; ++i) {
        // Normalized text has CR only as the first half of CR LF, so each CR ends a line and the
        // next line starts two characters on.
        if (m_text[i] != u'\r')
            continue;
        lineFirstRow.push_back(static_cast<int>(rows.size()) - firstRow);
        wrapLine(lineStartAt, i, rows);
        lineStartAt = i + 2; // past CR LF
        ++i;
    }
    // The text after the last CR LF, possibly empty, is a line of its own, so a span ending in CR
    // LF yields an empty last line.
    lineFirstRow.push_back(static_cast<int>(rows.size()) - firstRow);
    wrapLine(lineStartAt, end, rows);
}

int MemoText::replace(int start, int end, std::u16string_view replacement)
{
    start = clampPosition(start);
    end = clampPosition(end);
    if (start > end)
        std::swap(start, end);
    const std::u16string inserted = normalizedLineBreaks(replacement);

    // The lines that the change touches are laid out again; everything after them only shifts.
    const int firstLine = lineOf(start);
    const int lastLine = lineOf(end);
    const int spanStart = lineStart(firstLine);
    const int oldSpanEnd = lineEnd(lastLine);
    const int firstRow = m_lineFirstRow[firstLine];
    const int oldRowEnd = lastRowOfLine(lastLine) + 1;

    m_text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), inserted);
    // delta is how far every later position moves: inserting 3 characters over a 1-character range
    // gives delta 2.
    const int delta = static_cast<int>(inserted.size()) - (end - start);

    std::vector<MemoRow> rows;
    std::vector<int> lineFirstRow;
    // The old span's end moved by delta; line breaks in the inserted text may make the span more
    // or fewer lines.
    layoutSpan(spanStart, oldSpanEnd + delta, rows, lineFirstRow);

    const int rowDelta = static_cast<int>(rows.size()) - (oldRowEnd - firstRow);
    // The later rows are shifted while they still sit at their old indices, before the splice
    // below moves them.
    for (int r = oldRowEnd; r < rowCount(); ++r) {
        m_rows[r].start += delta;
        m_rows[r].end += delta;
    }
    m_rows.erase(m_rows.begin() + firstRow, m_rows.begin() + oldRowEnd);
    m_rows.insert(m_rows.begin() + firstRow, rows.begin(), rows.end());

    // lineCount still counts the old lines here, so lastLine + 1 onward are exactly the lines
    // after the edit.
    for (int l = lastLine + 1; l < lineCount(); ++l)
        m_lineFirstRow[l] += rowDelta;
    // Turns the span's relative first-row indices into absolute ones before they are spliced in.
    for (int& first : lineFirstRow)
        first += firstRow;
    m_lineFirstRow.erase(m_lineFirstRow.begin() + firstLine, m_lineFirstRow.begin() + lastLine + 1);
    m_lineFirstRow.insert(m_lineFirstRow.begin() + firstLine, lineFirstRow.begin(), lineFirstRow.end());
    // The caret goes after the normalized text, so a lone LF inserted advances it by 2.
    return start + static_cast<int>(inserted.size());
}

int MemoText::lineOf(int position) const
{
    // The last line whose start is at or before position.
    const auto after = std::upper_bound(m_lineFirstRow.begin(), m_lineFirstRow.end(), position,
                                        [this](int p, int firstRow) { return p < m_rows[firstRow].start; });
    return std::max(0, static_cast<int>(after - m_lineFirstRow.begin()) - 1);
}

int MemoText::rowOf(int position, bool atRowEnd) const
{
    // Only the rows of the position's line are searched, which keeps the step-back below inside
    // that line.
    const int line = lineOf(position);
    const int first = m_lineFirstRow[line];
    const int last = lastRowOfLine(line);
    const auto begin = m_rows.begin() + first;
    const auto end = m_rows.begin() + last + 1;
    const auto after = std::upper_bound(begin, end, position, [](int p, const MemoRow& row) { return p < row.start; });
    int index = static_cast<int>(after - m_rows.begin()) - 1;
    // A wrapped row's end equals the next row's start. With rows [0,3) and [3,5), position 3 gives
    // row 1, or row 0 when atRowEnd is set. The index > first guard keeps a line's start from
    // falling back into the line before.
    if (atRowEnd && index > first && m_rows[index].start == position)
        --index;
    return std::max(index, first);
}

bool MemoText::isLastRowOfLine(int rowIndex) const
{
    // Rows of one line touch end to start, while the next line's first row begins two characters
    // later, past the CR LF.
    return rowIndex + 1 >= rowCount() || m_rows[rowIndex + 1].start != m_rows[rowIndex].end;
}

int MemoText::xOf(int rowIndex, int position) const
{
    const MemoRow& r = m_rows[rowIndex];
    // A position outside the row is clamped to it, so the result ranges from 0 to the row's full
    // width.
    const int stop = std::clamp(position, r.start, r.end);
    int x = 0;
    for (int i = r.start; i < stop; ++i)
        x += advance(m_text[i], x);
    return x;
}

int MemoText::positionAt(int rowIndex, int x) const
{
    const MemoRow& r = m_rows[rowIndex];
    int left = 0;
    for (int i = r.start; i < r.end; ++i) {
        const int w = advance(m_text[i], left);
        // A character is chosen while x is left of its midpoint, with the half-width rounded up:
        // for w = 7 at left 0, any x below 4 picks i. clampPosition then moves a low surrogate
        // back to its pair's start.
        if (x < left + (w + 1) / 2)
            return clampPosition(i);
        left += w;
    }
    // Past the row's text: its end, which for a wrapped row is before the next row's first character.
    return r.end;
}

int MemoText::clampPosition(int position) const
{
    position = std::clamp(position, 0, length());
    // Both ends are valid positions. An interior position inside CR LF or a surrogate pair is
    // moved back by one, onto the pair's first unit.
    if (position > 0 && position < length()) {
        const char16_t before = m_text[position - 1];
        const char16_t at = m_text[position];
        if ((before == u'\r' && at == u'\n') || (isHighSurrogate(before) && isLowSurrogate(at)))
            --position;
    }
    return position;
}

int MemoText::nextPosition(int position) const
{
    position = clampPosition(position);
    if (position >= length())
        return length();
    // CR and a high surrogate each begin a two-unit pair, so the step is 2. The clamp keeps a step
    // from the last unit within length().
    return clampPosition(position + (m_text[position] == u'\r' || isHighSurrogate(m_text[position]) ? 2 : 1));
}

int MemoText::previousPosition(int position) const
{
    position = clampPosition(position);
    if (position <= 0)
        return 0;
    // Stepping back one unit can land inside CR LF or a pair; the clamp then moves it to the
    // pair's start.
    return clampPosition(position - 1);
}

int MemoText::nextWordStart(int position) const
{
    int p = clampPosition(position);
    const int n = length();
    // A line break is a word move of its own, so a word move never crosses two lines at once.
    if (p < n && isLineBreak(m_text[p]))
        return nextPosition(p);
    // The rest of the current word is skipped, then the blanks after it. From 0 in "ab  cd" the
    // result is 4.
    while (p < n && isWordCharacter(m_text[p]))
        ++p;
    while (p < n && isBlank(m_text[p]))
        ++p;
    return clampPosition(p);
}

int MemoText::previousWordStart(int position) const
{
    int p = clampPosition(position);
    // Directly after a line break, one step back crosses the CR LF.
    if (p > 0 && isLineBreak(m_text[p - 1]))
        return previousPosition(p);
    // Blanks are skipped first, so a position inside a word stops at that word's start and a
    // position after blanks stops at the word before.
    while (p > 0 && isBlank(m_text[p - 1]))
        --p;
    while (p > 0 && isWordCharacter(m_text[p - 1]))
        --p;
    return clampPosition(p);
}

std::pair<int, int> MemoText::wordAt(int position) const
{
    int start = clampPosition(position);
    int end = start;
    const int n = length();
    // Characters join the run while they are of the same kind as the one at position, or as the
    // last character when position is at the end: a run of word characters or a run of blanks. In
    // "ab  cd", position 3 gives {2, 4} and position 2 of "ab" gives {0, 2}.
    const auto same = [this, position](int i) {
        return isWordCharacter(m_text[i]) == isWordCharacter(m_text[std::min(position, length() - 1)]);
    };
    if (n == 0)
        return {0, 0};
    // A double click on a line break selects nothing.
    if (end < n && isLineBreak(m_text[end]))
        return {start, start};
    while (start > 0 && !isLineBreak(m_text[start - 1]) && same(start - 1))
        --start;
    while (end < n && !isLineBreak(m_text[end]) && same(end))
        ++end;
    return {clampPosition(start), clampPosition(end)};
}

} // namespace dravik
