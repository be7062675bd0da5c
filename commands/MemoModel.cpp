/*
 * Holds the state of an editable text memo apart from any window system: the text in m_store, the
 * selection as anchor and caret, one step of undo, and the scroll position as a top row. rowsOf
 * wraps a line into rows on demand and caches the rows per line in m_rows; any change to the text,
 * the wrap width, the tab width or the font drops that cache. Keys, mouse presses, the wheel and
 * the context menu arrive as calls that move the caret or edit through replaceSelection, then
 * scroll the caret into view and call changed. Positions from callers pass through clampPosition,
 * which keeps them off the middle of a CR LF pair or a surrogate pair.
 */
#include "MemoModel.h"

#include "UnicodeText.h"
#include "Windows1252.h"

#include <algorithm>
#include <stdexcept>

namespace dravik {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool isLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
// Anything but a space, tab, CR or LF counts as part of a word, punctuation included.
bool isWordCharacter(char16_t c) { return !isBlank(c) && !isLineBreak(c); }

// Lines laid out lately that the model keeps; past that it starts afresh.
constexpr std::size_t kRememberedLines = 1024;

} // namespace

MemoModel::MemoModel(CharWidths& widths, MemoClipboard& clipboard, std::size_t budget)
    : m_widths(widths), m_clipboard(clipboard), m_store(budget)
{
}

void MemoModel::notify()
{
    // With no listener set, a change is not reported.
    if (changed)
        changed();
}

void MemoModel::setViewport(int wrapWidth, int tabWidth, int visibleRows)
{
    // Sizes below 1 are raised to 1, so the modulo in advance and the row counts never see zero.
    wrapWidth = std::max(wrapWidth, 1);
    tabWidth = std::max(tabWidth, 1);
    visibleRows = std::max(visibleRows, 1);
    // Only the wrap width and the tab width change the layout; a new height keeps the cached rows.
    if (wrapWidth != m_wrapWidth || tabWidth != m_tabWidth)
        m_rows.clear();
    m_wrapWidth = wrapWidth;
    m_tabWidth = tabWidth;
    m_visibleRows = visibleRows;
    // The top snaps to the first row of its line, and scrollTo pulls it back if the last page
    // would not be full.
    m_top.row = 0;
    scrollTo(m_top);
    notify();
}

void MemoModel::fontChanged()
{
    // Row layouts depend on character widths, so every cached row is stale.
    m_rows.clear();
    m_top.row = 0;
    scrollTo(m_top);
    notify();
}

// ---- the layout

int MeasuredCharWidths::width(char16_t c)
{
    // A width of -1 means not yet known (reset fills the table with -1), so each UTF-16 unit is
    // measured at most once until the next reset.
    int& known = m_widths[c];
    if (known >= 0)
        return known;
    // With an average width of 7, a surrogate pair takes 14 + 0 = 14, and a control character
    // takes 7.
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
    // Averages below 1 are raised to 1, and every width is measured again on its next use.
    std::fill(m_widths.begin(), m_widths.end(), -1);
    m_averageWidth = std::max(averageWidth, 1);
}

int MemoModel::advance(char16_t c, int x) const
{
    // A tab reaches the next multiple of the tab width. For example, with a tab width of 32, a tab
    // at x 10 advances 22 and one at x 32 advances a full 32.
    if (c == u'\t')
        return m_tabWidth - x % m_tabWidth;
    return m_widths.width(c);
}

MemoModel::Rows MemoModel::rowsOf(int line) const
{
    // Rows is a shared pointer, so a caller keeps its rows alive even when a later rowsOf call
    // clears the cache.
    if (const auto known = m_rows.find(line); known != m_rows.end())
        return known->second;
    // Rows break after a run of blanks when the next word does not fit; a word wider than the row breaks where
    // it overflows. Blanks at a row's end may run past its right edge: they are not drawn.
    const int start = m_store.lineStart(line);
    const int end = m_store.lineEnd(line);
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
        // lastBreak is set only at the first character after blanks, so it marks where a word
        // begins.
        if (i > rowStart && isBlank(at(i - 1)))
            lastBreak = i;
        int w = advance(c, x);
        // At most twice: the word moves to a row of its own, and if it still does not fit it breaks here.
        while (x + w > m_wrapWidth && i > rowStart && !isLowSurrogate(c)) {
            // Example: wrap width 50, all widths 10, line "abc defgh" starting at 0. At 'e', x + w
            // is 60; lastBreak is 4, so row {0, 4} is pushed and "defgh" continues from 4.
            const int breakAt = lastBreak > rowStart ? lastBreak : i;
            rows->push_back({rowStart, breakAt});
            rowStart = breakAt;
            lastBreak = -1;
            x = 0;
            // x is measured again from the new row's start, because a tab's advance depends on
            // where it stands.
            for (int k = rowStart; k < i; ++k)
                x += advance(at(k), x);
            w = advance(c, x);
        }
        x += w;
    }
    // The last row is always pushed, so every line has at least one row, and an empty line has one
    // row whose start equals its end.
    rows->push_back({rowStart, end});
    // When 1024 lines are cached, the whole cache is emptied rather than one entry.
    if (m_rows.size() >= kRememberedLines)
        m_rows.clear();
    m_rows.emplace(line, rows);
    return rows;
}

std::vector<MemoRow> MemoModel::rowsOfLine(int line) const { return *rowsOf(line); }

MemoRowPlace MemoModel::rowOf(int position, bool atRowEnd) const
{
    position = clampPosition(position);
    const int line = m_store.lineOf(position);
    const Rows rows = rowsOf(line);
    // upper_bound finds the first row that starts after position; the row before it holds the
    // position.
    const auto after =
        std::upper_bound(rows->begin(), rows->end(), position, [](int p, const MemoRow& r) { return p < r.start; });
    int index = std::max(static_cast<int>(after - rows->begin()) - 1, 0);
    // A position that starts a row also ends the row before it. With atRowEnd it stays on that
    // earlier row: rows {0,4},{4,9} at position 4 give row 1, or row 0 with atRowEnd.
    if (atRowEnd && index > 0 && (*rows)[static_cast<std::size_t>(index)].start == position)
        --index;
    return {line, index};
}

MemoRow MemoModel::row(MemoRowPlace place) const { return (*rowsOf(place.line))[static_cast<std::size_t>(place.row)]; }

bool MemoModel::isLastRowOfLine(MemoRowPlace place) const
{
    return place.row + 1 >= static_cast<int>(rowsOf(place.line)->size());
}

MemoRowPlace MemoModel::lastRow() const
{
    const int line = m_store.lineCount() - 1;
    return {line, static_cast<int>(rowsOf(line)->size()) - 1};
}

// Moves count rows forward or back across lines and stops at the text's first or last row instead
// of failing.
MemoRowPlace MemoModel::rowsAfter(MemoRowPlace place, int count) const
{
    while (count > 0) {
        const int rowsInLine = static_cast<int>(rowsOf(place.line)->size());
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
        count += place.row + 1;
        place.line -= 1;
        place.row = static_cast<int>(rowsOf(place.line)->size()) - 1;
    }
    return place;
}

int MemoModel::xOf(MemoRowPlace place, int position) const
{
    const MemoRow r = row(place);
    // A position outside the row is clamped to the row, giving the x of the row's start or end;
    // tabs are measured from the row's start.
    const int stop = std::clamp(position, r.start, r.end);
    const std::u16string text = m_store.text(r.start, stop);
    int x = 0;
    for (const char16_t c : text)
        x += advance(c, x);
    return x;
}

int MemoModel::positionAt(MemoRowPlace place, int x) const
{
    const MemoRow r = row(place);
    const std::u16string text = m_store.text(r.start, r.end);
    int left = 0;
    for (int i = r.start; i < r.end; ++i) {
        const int w = advance(text[static_cast<std::size_t>(i - r.start)], left);
        // A point picks the position before a character while it lies left of that character's
        // middle. With width 10, x 4 returns i and x 5 moves on.
        if (x < left + (w + 1) / 2)
            return clampPosition(i);
        left += w;
    }
    // Past the row's text: its end, which for a wrapped row is before the next row's first character.
    return r.end;
}

// ---- positions

int MemoModel::clampPosition(int position) const
{
    position = std::clamp(position, 0, length());
    if (position > 0 && position < length()) {
        const char16_t before = m_store.at(position - 1);
        const char16_t at = m_store.at(position);
        // Example: in "a\r\nb", position 2 lies between CR and LF and becomes 1.
        if ((before == u'\r' && at == u'\n') || (isHighSurrogate(before) && isLowSurrogate(at)))
            --position;
    }
    return position;
}

int MemoModel::nextPosition(int position) const
{
    position = clampPosition(position);
    if (position >= length())
        return length();
    const char16_t c = m_store.at(position);
    // A CR or a high surrogate is taken as the first of two units and stepped over with its
    // partner; the result is clamped again.
    return clampPosition(position + (c == u'\r' || isHighSurrogate(c) ? 2 : 1));
}

int MemoModel::previousPosition(int position) const
{
    position = clampPosition(position);
    return position <= 0 ? 0 : clampPosition(position - 1);
}

// At a line break this steps over the break only. Otherwise it skips the rest of the word and then
// the blanks: in "ab  cd", 0 gives 4.
int MemoModel::nextWordStart(int position) const
{
    int p = clampPosition(position);
    const int n = length();
    if (p < n && isLineBreak(m_store.at(p)))
        return nextPosition(p);
    while (p < n && isWordCharacter(m_store.at(p)))
        ++p;
    while (p < n && isBlank(m_store.at(p)))
        ++p;
    return clampPosition(p);
}

// The mirror of nextWordStart: it skips blanks back, then the word. In "ab  cd", 4 gives 0.
int MemoModel::previousWordStart(int position) const
{
    int p = clampPosition(position);
    if (p > 0 && isLineBreak(m_store.at(p - 1)))
        return previousPosition(p);
    while (p > 0 && isBlank(m_store.at(p - 1)))
        --p;
    while (p > 0 && isWordCharacter(m_store.at(p - 1)))
        --p;
    return clampPosition(p);
}

// Takes the run of the same kind, word characters or blanks, around position, bounded by line
// breaks. In "ab  cd", position 3 gives {2,4}; a position on a line break gives an empty range.
std::pair<int, int> MemoModel::wordAt(int position) const
{
    const int n = length();
    if (n == 0)
        return {0, 0};
    int start = clampPosition(position);
    int end = start;
    if (end < n && isLineBreak(m_store.at(end)))
        return {start, start};
    // At the text's end, the kind is taken from the last unit, so the word before the end is
    // selected.
    const bool word = isWordCharacter(m_store.at(std::min(start, n - 1)));
    const auto same = [&](int i) { return isWordCharacter(m_store.at(i)) == word; };
    while (start > 0 && !isLineBreak(m_store.at(start - 1)) && same(start - 1))
        --start;
    while (end < n && !isLineBreak(m_store.at(end)) && same(end))
        ++end;
    return {clampPosition(start), clampPosition(end)};
}

// ---- the text

void MemoModel::textChanged() { m_rows.clear(); }

bool MemoModel::lastLineOpen() const
{
    const int n = length();
    // Text ending in a lone CR, without LF, still counts as open.
    return n > 0 && m_store.at(n - 1) != u'\n';
}

void MemoModel::setText(std::u16string_view text)
{
    // The old state is cleared before the new text goes in. If replace throws, listeners still
    // learn of the emptied memo, and the error passes on.
    m_store.clear();
    textChanged();
    m_undo = {};
    m_anchor = m_caret = 0;
    m_caretAtRowEnd = false;
    m_desiredX = -1;
    m_top = {};
    try {
        m_store.replace(0, 0, text);
    } catch (...) {
        notify();
        throw;
    }
    textChanged();
    notify();
}

// An append discards undo and puts the caret, with no selection, at the end, scrolling so that the
// newest lines show.
void MemoModel::appended()
{
    textChanged();
    m_undo = {};
    m_anchor = m_caret = length();
    m_caretAtRowEnd = false;
    m_desiredX = -1;
    scrollCaretIntoView();
    notify();
}

void MemoModel::append(std::u16string_view text)
{
    m_store.replace(length(), length(), text);
    appended();
}

std::size_t MemoModel::appendWindows1252(std::string_view text)
{
    // The count is the store's own, returned unchanged.
    const std::size_t taken = m_store.appendWindows1252(text);
    appended();
    return taken;
}

void MemoModel::removeLine(int index)
{
    const int lines = m_store.lineCount();
    if (index < 0 || index >= lines)
        throw std::out_of_range("memo line index out of range");
    int start = 0;
    int end = 0;
    // A middle line goes with the break after it, and the last line with the break before it. In
    // "a\nb\nc", index 1 removes 2..4 ("b\n") and index 2 removes 3..5 ("\nc").
    if (index + 1 < lines) {
        start = m_store.lineStart(index);
        end = m_store.lineStart(index + 1);
    } else if (index > 0) {
        start = m_store.lineEnd(index - 1);
        end = m_store.lineEnd(index);
    } else {
        // The only line: the whole text is removed.
        end = length();
    }
    m_store.replace(start, end, u"");
    textChanged();
    m_undo = {};
    // moveCaret also scrolls and calls notify for the removal.
    moveCaret(start, false);
}

// ---- the view

MemoRowPlace MemoModel::lastTop() const { return rowsAfter(lastRow(), -(m_visibleRows - 1)); }

void MemoModel::scrollTo(MemoRowPlace top)
{
    // Line and row are clamped into the text, and the top never goes past lastTop, so no blank
    // space shows after the text's end.
    top.line = std::clamp(top.line, 0, m_store.lineCount() - 1);
    top.row = std::clamp(top.row, 0, static_cast<int>(rowsOf(top.line)->size()) - 1);
    m_top = std::min(top, lastTop());
}

void MemoModel::scrollRows(int rows)
{
    scrollTo(rowsAfter(m_top, rows));
    notify();
}

void MemoModel::wheel(int delta, int rowsPerNotch)
{
    constexpr int kNotch = 120;
    // Deltas come in units of 120 per notch, and the remainder carries to the next call. Two
    // deltas of 60 with 3 rows per notch scroll up 3 rows on the second call; -200 gives one notch
    // down and keeps -80.
    m_wheelRest += delta;
    const int notches = m_wheelRest / kNotch;
    m_wheelRest -= notches * kNotch;
    if (notches != 0)
        scrollRows(-notches * (rowsPerNotch < 0 ? std::max(1, m_visibleRows - 1) : rowsPerNotch));
}

void MemoModel::scrollToLine(int line)
{
    // The scroll bar's last value shows the text's end, whatever row of its line that starts on.
    const MemoRowPlace last = lastTop();
    // Any other line puts its first row at the top.
    scrollTo(line >= last.line ? last : MemoRowPlace{line, 0});
    notify();
}

void MemoModel::scrollCaretIntoView()
{
    const MemoRowPlace caretRow = rowOf(m_caret, m_caretAtRowEnd);
    // The view scrolls only as far as needed: the caret's row goes to the top when above, or to
    // the bottom when below. Otherwise the top is only clamped again.
    if (caretRow < m_top)
        scrollTo(caretRow);
    else if (rowsAfter(m_top, m_visibleRows - 1) < caretRow)
        scrollTo(rowsAfter(caretRow, -(m_visibleRows - 1)));
    else
        scrollTo(m_top);
}

MemoRowPlace MemoModel::placeInView(int rowOffset) const { return rowsAfter(m_top, rowOffset); }

std::vector<MemoPaintRow> MemoModel::rowsInView(int count, bool showSelection) const
{
    std::vector<MemoPaintRow> rows;
    MemoRowPlace place = m_top;
    const MemoRowPlace last = lastRow();
    for (int i = 0; i < count; ++i) {
        MemoPaintRow paint;
        paint.row = row(place);
        // Without a selection, start and end both sit at the row's end, so nothing is painted
        // selected.
        paint.selectionStart = paint.selectionEnd = paint.row.end;
        if (showSelection && hasSelection()) {
            paint.selectionStart = std::clamp(selectionStart(), paint.row.start, paint.row.end);
            paint.selectionEnd = std::clamp(selectionEnd(), paint.row.start, paint.row.end);
            // Marks the line break after a line's last row as selected, so it can be painted.
            paint.lineBreakSelected =
                isLastRowOfLine(place) && selectionStart() <= paint.row.end && selectionEnd() > paint.row.end;
        }
        rows.push_back(paint);
        // Stops at the text's last row, so near the end fewer than count rows are returned.
        if (!(place < last))
            break;
        place = rowsAfter(place, 1);
    }
    return rows;
}

std::pair<int, int> MemoModel::caretInView() const
{
    const MemoRowPlace caretRow = rowOf(m_caret, m_caretAtRowEnd);
    int offset = 0;
    if (caretRow < m_top) {
        // -1 means above the view; an offset above the visible rows means below it.
        offset = -1;
    } else {
        // Counted no further than just past the screen.
        MemoRowPlace place = m_top;
        while (place < caretRow && offset <= m_visibleRows) {
            place = rowsAfter(place, 1);
            ++offset;
        }
    }
    return {offset, xOf(caretRow, m_caret)};
}

// ---- the user

void MemoModel::setSelection(int anchor, int caret)
{
    m_anchor = clampPosition(anchor);
    m_caret = clampPosition(caret);
    m_caretAtRowEnd = false;
    // A new selection forgets the column kept for moving up and down.
    m_desiredX = -1;
    scrollCaretIntoView();
    notify();
}

void MemoModel::moveCaret(int position, bool extend, bool atRowEnd)
{
    m_caret = clampPosition(position);
    // Without extend the anchor follows the caret, so the selection collapses; with it the anchor
    // stays and the selection grows. m_desiredX is left for callers to set.
    if (!extend)
        m_anchor = m_caret;
    m_caretAtRowEnd = atRowEnd;
    scrollCaretIntoView();
    notify();
}

void MemoModel::replaceSelection(std::u16string_view text, bool typing)
{
    const int start = selectionStart();
    const int end = selectionEnd();
    if (start == end && text.empty())
        return;
    std::u16string removed = m_store.text(start, end);
    const int lengthBefore = length();
    m_store.replace(start, end, text);
    textChanged();
    // The end after the change comes from the change in length, and inserted is read back from the
    // store.
    const int after = end + (length() - lengthBefore);
    std::u16string inserted = m_store.text(start, after);
    // Typing goes on the undo of the typing before it, as in the system's edit control.
    if (typing && removed.empty() && m_undo.valid && m_undo.typing &&
        m_undo.start + static_cast<int>(m_undo.inserted.size()) == start) {
        m_undo.inserted += inserted;
    } else {
        m_undo = {true, start, std::move(removed), std::move(inserted), typing};
    }
    m_desiredX = -1;
    moveCaret(after, false);
}

void MemoModel::undo()
{
    if (!m_undo.valid)
        return;
    // Undoing twice brings the change back.
    const int end = m_undo.start + static_cast<int>(m_undo.inserted.size());
    m_store.replace(m_undo.start, end, m_undo.removed);
    textChanged();
    // The swap makes the record describe the reverse change, and clearing typing keeps later
    // typing from merging into it. The restored text ends up selected.
    std::swap(m_undo.removed, m_undo.inserted);
    m_undo.typing = false;
    m_anchor = m_undo.start;
    m_caret = m_undo.start + static_cast<int>(m_undo.inserted.size());
    m_caretAtRowEnd = false;
    m_desiredX = -1;
    scrollCaretIntoView();
    notify();
}

void MemoModel::copySelection()
{
    if (hasSelection())
        m_clipboard.setText(selectedText());
}

void MemoModel::cutSelection()
{
    if (!hasSelection())
        return;
    // Copies, then deletes the selection through replaceSelection, so the cut can be undone.
    copySelection();
    replaceSelection(u"");
}

void MemoModel::paste()
{
    // When the clipboard has no text, nothing happens.
    if (const std::optional<std::u16string> text = m_clipboard.text())
        replaceSelection(*text);
}

void MemoModel::run(MemoCommand command)
{
    switch (command) {
    case MemoCommand::Undo:
        undo();
        break;
    case MemoCommand::Cut:
        cutSelection();
        break;
    case MemoCommand::Copy:
        copySelection();
        break;
    case MemoCommand::Paste:
        paste();
        break;
    case MemoCommand::Delete:
        replaceSelection(u"");
        break;
    case MemoCommand::SelectAll:
        setSelection(0, length());
        break;
    }
}

std::vector<MemoMenuEntry> MemoModel::contextMenu()
{
    const bool selection = hasSelection();
    // Entries without a command are separators; each entry is enabled from the current state.
    return {
        {MemoCommand::Undo, "&Undo", canUndo()},
        {std::nullopt, "", false},
        {MemoCommand::Cut, "Cu&t", selection},
        {MemoCommand::Copy, "&Copy", selection},
        {MemoCommand::Paste, "&Paste", m_clipboard.hasText()},
        {MemoCommand::Delete, "&Delete", selection},
        {std::nullopt, "", false},
        {MemoCommand::SelectAll, "Select &All", length() > 0},
    };
}

void MemoModel::type(std::u16string_view text)
{
    std::u16string typed;
    typed.reserve(text.size());
    for (const char16_t c : text) {
        // Control characters other than CR and LF are dropped, tab and DEL included: "\tx" types
        // "x".
        if ((c >= 0x20 && c != 0x7F) || c == u'\r' || c == u'\n')
            typed += c;
    }
    if (typed.empty())
        return;
    // Enter on its own is a line break of its own, not part of the typing before it.
    const bool lineBreak = typed == u"\r" || typed == u"\n" || typed == u"\r\n";
    replaceSelection(typed, !lineBreak);
}

void MemoModel::pressKey(MemoKey key, bool shift, bool control)
{
    const bool selection = hasSelection();
    // Taken before the switch, from the caret's place before the key.
    const MemoRowPlace caretRow = rowOf(m_caret, m_caretAtRowEnd);
    switch (key) {
    case MemoKey::Left:
    case MemoKey::Right: {
        // A selection collapses to its end in the key's direction; otherwise the caret steps a character (with
        // Ctrl a word) that way.
        const bool forward = key == MemoKey::Right;
        m_desiredX = -1;
        if (selection && !shift)
            moveCaret(forward ? selectionEnd() : selectionStart(), false);
        else if (control)
            moveCaret(forward ? nextWordStart(m_caret) : previousWordStart(m_caret), shift);
        else
            moveCaret(forward ? nextPosition(m_caret) : previousPosition(m_caret), shift);
        break;
    }
    case MemoKey::Up:
    case MemoKey::Down:
    case MemoKey::PageUp:
    case MemoKey::PageDown: {
        // The column is kept across vertical moves, so passing a short row does not lose it; keepX
        // restores it after moveCaret.
        if (m_desiredX < 0)
            m_desiredX = xOf(caretRow, m_caret);
        const bool byRow = key == MemoKey::Up || key == MemoKey::Down;
        const int step = byRow ? 1 : std::max(1, m_visibleRows - 1);
        const bool up = key == MemoKey::Up || key == MemoKey::PageUp;
        const MemoRowPlace target = rowsAfter(caretRow, up ? -step : step);
        // Page keys scroll the view by the same step before placing the caret.
        if (!byRow)
            scrollTo(rowsAfter(m_top, up ? -step : step));
        const int position = positionAt(target, m_desiredX);
        const MemoRow to = row(target);
        // A position at the end of a wrapped row is marked atRowEnd, so the caret stays on that
        // row instead of the next.
        const bool atEnd = position == to.end && !isLastRowOfLine(target) && to.end > to.start;
        const int keepX = m_desiredX;
        moveCaret(position, shift, atEnd);
        m_desiredX = keepX;
        break;
    }
    case MemoKey::Home:
        m_desiredX = -1;
        // Without Ctrl, Home goes to the row's start, not the line's.
        moveCaret(control ? 0 : row(caretRow).start, shift);
        break;
    case MemoKey::End: {
        m_desiredX = -1;
        if (control) {
            moveCaret(length(), shift);
        } else {
            const MemoRow r = row(caretRow);
            moveCaret(r.end, shift, !isLastRowOfLine(caretRow) && r.end > r.start);
        }
        break;
    }
    case MemoKey::Delete:
        if (shift) {
            cutSelection();
        } else {
            // With no selection the caret moves forward while the anchor stays, so
            // replaceSelection deletes the span between them as one undoable change.
            if (!selection)
                m_caret = control ? nextWordStart(m_caret) : nextPosition(m_caret);
            replaceSelection(u"");
        }
        break;
    case MemoKey::Backspace:
        if (!selection)
            m_caret = control ? previousWordStart(m_caret) : previousPosition(m_caret);
        replaceSelection(u"");
        break;
    case MemoKey::Insert:
        // Ctrl+Insert copies and Shift+Insert pastes; other combinations do nothing.
        if (control && !shift)
            copySelection();
        else if (shift && !control)
            paste();
        break;
    }
}

void MemoModel::positionAtPoint(int rowOffset, int x, int& position, bool& atRowEnd) const
{
    // rowOffset counts rows from the top of the view.
    const MemoRowPlace place = placeInView(rowOffset);
    position = positionAt(place, x);
    const MemoRow r = row(place);
    atRowEnd = position == r.end && !isLastRowOfLine(place) && r.end > r.start;
}

void MemoModel::press(int rowOffset, int x, bool shift)
{
    int position = 0;
    bool atRowEnd = false;
    positionAtPoint(rowOffset, x, position, atRowEnd);
    m_desiredX = -1;
    moveCaret(position, shift, atRowEnd);
}

void MemoModel::dragTo(int rowOffset, int x)
{
    int position = 0;
    bool atRowEnd = false;
    positionAtPoint(rowOffset, x, position, atRowEnd);
    // Only a real change moves the caret, so mouse moves within a character cause no repaint.
    if (position != m_caret || atRowEnd != m_caretAtRowEnd)
        moveCaret(position, true, atRowEnd);
}

void MemoModel::holdDrag(int rowOffset, int x)
{
    // Outside the view, each call scrolls one row and extends the selection to the first or last
    // visible row.
    if (rowOffset >= 0 && rowOffset < m_visibleRows)
        return; // within the rows the mouse's moves do it
    const bool above = rowOffset < 0;
    scrollTo(rowsAfter(m_top, above ? -1 : 1));
    notify();
    dragTo(above ? 0 : m_visibleRows - 1, x);
}

void MemoModel::selectWordAt(int rowOffset, int x)
{
    int position = 0;
    bool atRowEnd = false;
    positionAtPoint(rowOffset, x, position, atRowEnd);
    // A double click on blanks selects the run of blanks, by wordAt's rule.
    const auto word = wordAt(position);
    setSelection(word.first, word.second);
}

} // namespace dravik
