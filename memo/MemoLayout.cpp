/*
 * Wraps the stored text into rows that fit a pixel width and maps between positions, rows and
 * pixel offsets. MeasuredCharWidths keeps one width per UTF-16 unit. MemoLayout keeps each line's
 * row breaks in m_rows, and setWidths calls forget when either width changes. Most position-taking
 * methods go through clampPosition, which never leaves a position between the units of a CR LF
 * pair or a surrogate pair. Word moves sort units into blanks, line breaks and word characters.
 */
#include "MemoLayout.h"

#include "UnicodeText.h"

#include <algorithm>

namespace dravik {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool isLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool isWordCharacter(char16_t c) { return !isBlank(c) && !isLineBreak(c); }

// Lines laid out lately that the layout keeps; past that it starts afresh.
constexpr std::size_t kRememberedLines = 1024;

} // namespace

int MeasuredCharWidths::width(char16_t c)
{
    // known refers into the table, so the assignments below store the width for later calls. The
    // value -1, set by reset, marks a unit not yet measured.
    int& known = m_widths[c];
    if (known >= 0)
        return known;
    if (isLowSurrogate(c))
        known = 0; // the second half of a pair: its first half carries the character's width
    else if (isHighSurrogate(c))
        known = 2 * m_averageWidth;
    else if (c < 0x20)
        known = m_averageWidth;
    else
        known = measure(c);
    return known;
}

void MeasuredCharWidths::reset(int averageWidth)
{
    std::fill(m_widths.begin(), m_widths.end(), -1);
    // The floor of 1 keeps fallback widths positive.
    m_averageWidth = std::max(averageWidth, 1);
}

// ---- rows

void MemoLayout::setWidths(int wrapWidth, int tabWidth)
{
    // The floor of 1 keeps the tab modulus and the wrap test from ever seeing 0.
    wrapWidth = std::max(wrapWidth, 1);
    tabWidth = std::max(tabWidth, 1);
    if (wrapWidth != m_wrapWidth || tabWidth != m_tabWidth)
        forget();
    m_wrapWidth = wrapWidth;
    m_tabWidth = tabWidth;
}

int MemoLayout::advance(char16_t c, int x) const
{
    // A tab advances to the next multiple of tabWidth. With tabWidth 32 and x 40 it advances 24,
    // ending at 64.
    if (c == u'\t')
        return m_tabWidth - x % m_tabWidth;
    return m_widths.width(c);
}

MemoLayout::Rows MemoLayout::rowsOf(int line) const
{
    if (const auto known = m_rows.find(line); known != m_rows.end())
        return known->second;
    // Rows break after a run of blanks when the next word does not fit; a word wider than the row breaks where
    // it overflows. Blanks at a row's end may run past its right edge: they are not drawn.
    const int start = m_store.lineStart(line);
    const int end = m_store.lineEnd(line);
    // The line is copied once; at() maps an absolute position into this copy.
    const std::u16string text = m_store.text(start, end);
    auto rows = std::make_shared<std::vector<MemoRow>>();
    const auto at = [&](int i) { return text[static_cast<std::size_t>(i - start)]; };
    int rowStart = start;
    int x = 0;
    int lastBreak = -1; // the start of the last word on this row, after blanks
    for (int i = start; i < end; ++i) {
        const char16_t c = at(i);
        if (isBlank(c)) {
            x += advance(c, x);
            continue;
        }
        if (i > rowStart && isBlank(at(i - 1)))
            lastBreak = i;
        int w = advance(c, x);
        // At most twice: the word moves to a row of its own, and if it still does not fit it breaks here.
        while (x + w > m_wrapWidth && i > rowStart && !isLowSurrogate(c)) {
            // Example with wrap width 100, 20 per unit and "aaa bbb": the second b reaches 120,
            // lastBreak is 4, so the row {0,4} is emitted and x restarts at 20.
            const int breakAt = lastBreak > rowStart ? lastBreak : i;
            rows->push_back({rowStart, breakAt});
            rowStart = breakAt;
            lastBreak = -1;
            x = 0;
            // x is rebuilt from the new row start because tab advances depend on x.
            for (int k = rowStart; k < i; ++k)
                x += advance(at(k), x);
            w = advance(c, x);
        }
        x += w;
    }
    // The last row is always pushed, so an empty line has one row whose start equals its end.
    rows->push_back({rowStart, end});
    // Once the cache is full it is emptied at once rather than trimmed.
    if (m_rows.size() >= kRememberedLines)
        m_rows.clear();
    m_rows.emplace(line, rows);
    return rows;
}

std::vector<MemoRow> MemoLayout::rowsOfLine(int line) const { return *rowsOf(line); }

int MemoLayout::rowCountOfLine(int line) const { return static_cast<int>(rowsOf(line)->size()); }

MemoRowPlace MemoLayout::rowOf(int position, bool atRowEnd) const
{
    position = clampPosition(position);
    const int line = m_store.lineOf(position);
    const Rows rows = rowsOf(line);
    // The result is the first row starting after position; the row before it holds the position.
    const auto after =
        std::upper_bound(rows->begin(), rows->end(), position, [](int p, const MemoRow& r) { return p < r.start; });
    int index = std::max(static_cast<int>(after - rows->begin()) - 1, 0);
    // A position at a wrapped row's start can be shown as the end of the row above.
    if (atRowEnd && index > 0 && (*rows)[static_cast<std::size_t>(index)].start == position)
        --index;
    return {line, index};
}

MemoRow MemoLayout::row(MemoRowPlace place) const { return (*rowsOf(place.line))[static_cast<std::size_t>(place.row)]; }

bool MemoLayout::isLastRowOfLine(MemoRowPlace place) const { return place.row + 1 >= rowCountOfLine(place.line); }

MemoRowPlace MemoLayout::lastRow() const
{
    const int line = m_store.lineCount() - 1;
    return {line, rowCountOfLine(line) - 1};
}

MemoRowPlace MemoLayout::rowsAfter(MemoRowPlace place, int count) const
{
    // Example: at row 1 of a 3-row line, count 4 subtracts 2 and moves to row 0 of the next line.
    // If that line has 5 rows, the place ends on row 2. On the last line the move stops at its
    // last row.
    while (count > 0) {
        const int rowsInLine = rowCountOfLine(place.line);
        if (place.row + count < rowsInLine) {
            place.row += count;
            break;
        }
        if (place.line + 1 >= m_store.lineCount()) {
            place.row = rowsInLine - 1;
            break;
        }
        count -= rowsInLine - place.row;
        place = {place.line + 1, 0};
    }
    while (count < 0) {
        if (place.row + count >= 0) {
            place.row += count;
            break;
        }
        if (place.line == 0) {
            place.row = 0;
            break;
        }
        // Moving to the previous line's last row uses up place.row + 1 rows.
        count += place.row + 1;
        place.line -= 1;
        place.row = rowCountOfLine(place.line) - 1;
    }
    return place;
}

// ---- pixels

int MemoLayout::xOf(MemoRowPlace place, int position) const
{
    const MemoRow r = row(place);
    // Clamping keeps the offset within this row; x counts from the row's left edge.
    const int stop = std::clamp(position, r.start, r.end);
    const std::u16string text = m_store.text(r.start, stop);
    int x = 0;
    for (const char16_t c : text)
        x += advance(c, x);
    return x;
}

int MemoLayout::positionAt(MemoRowPlace place, int x) const
{
    const MemoRow r = row(place);
    const std::u16string text = m_store.text(r.start, r.end);
    int left = 0;
    for (int i = r.start; i < r.end; ++i) {
        const int w = advance(text[static_cast<std::size_t>(i - r.start)], left);
        // A click in a character's left half, rounded up (4 of a width of 7), lands before it;
        // otherwise the scan moves on.
        if (x < left + (w + 1) / 2)
            return clampPosition(i);
        left += w;
    }
    // Past the row's text: its end, which for a wrapped row is before the next row's first character.
    return r.end;
}

bool MemoLayout::isWrappedRowEnd(MemoRowPlace place, int position) const
{
    const MemoRow r = row(place);
    // Empty rows never count as a wrapped end.
    return position == r.end && !isLastRowOfLine(place) && r.end > r.start;
}

// ---- positions

int MemoLayout::clampPosition(int position) const
{
    position = std::clamp(position, 0, length());
    if (position > 0 && position < length()) {
        const char16_t before = m_store.at(position - 1);
        const char16_t at = m_store.at(position);
        // This moves back onto the first unit of the pair.
        if ((before == u'\r' && at == u'\n') || (isHighSurrogate(before) && isLowSurrogate(at)))
            --position;
    }
    return position;
}

int MemoLayout::nextPosition(int position) const
{
    position = clampPosition(position);
    if (position >= length())
        return length();
    const char16_t c = m_store.at(position);
    // A CR or a high surrogate steps two units, the length of a CR LF or surrogate pair; the
    // result is clamped again.
    return clampPosition(position + (c == u'\r' || isHighSurrogate(c) ? 2 : 1));
}

int MemoLayout::previousPosition(int position) const
{
    position = clampPosition(position);
    return position <= 0 ? 0 : clampPosition(position - 1);
}

int MemoLayout::nextWordStart(int position) const
{
    int p = clampPosition(position);
    const int n = length();
    // At a line break the move stops just past it, so word moves halt at every line end.
    if (p < n && isLineBreak(m_store.at(p)))
        return nextPosition(p);
    while (p < n && isWordCharacter(m_store.at(p)))
        ++p;
    while (p < n && isBlank(m_store.at(p)))
        ++p;
    return clampPosition(p);
}

int MemoLayout::previousWordStart(int position) const
{
    int p = clampPosition(position);
    // The backward move mirrors nextWordStart: it skips blanks, then the word before them.
    if (p > 0 && isLineBreak(m_store.at(p - 1)))
        return previousPosition(p);
    while (p > 0 && isBlank(m_store.at(p - 1)))
        --p;
    while (p > 0 && isWordCharacter(m_store.at(p - 1)))
        --p;
    return clampPosition(p);
}

std::pair<int, int> MemoLayout::wordAt(int position) const
{
    const int n = length();
    if (n == 0)
        return {0, 0};
    int start = clampPosition(position);
    int end = start;
    // A line break yields an empty word.
    if (end < n && isLineBreak(m_store.at(end)))
        return {start, start};
    // At the text's end, the class is taken from the last unit. The run that follows gathers units
    // of that class, blanks or word characters, and never crosses a line break.
    const bool word = isWordCharacter(m_store.at(std::min(start, n - 1)));
    const auto same = [&](int i) { return isWordCharacter(m_store.at(i)) == word; };
    while (start > 0 && !isLineBreak(m_store.at(start - 1)) && same(start - 1))
        --start;
    while (end < n && !isLineBreak(m_store.at(end)) && same(end))
        ++end;
    return {clampPosition(start), clampPosition(end)};
}

} // namespace dravik
