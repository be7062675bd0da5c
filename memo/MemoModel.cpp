/*
 * Ties a MemoStore and the MemoLayout over it to the caret, the selection, one undo record and the
 * top row in view. Each change of the text is followed by textChanged(), which makes the layout
 * forget its rows, and then notify() tells the view. Scrolling goes through scrollTo(), which
 * clamps the top to an existing row and to lastTop(), the top that puts the text's last row at the
 * screen's bottom. Keys, typing, commands and the mouse move the caret mostly through moveCaret()
 * or setSelection(), which scroll it into view.
 */
#include "MemoModel.h"

#include <algorithm>
#include <stdexcept>

namespace dravik {

MemoModel::MemoModel(CharWidths& widths, MemoClipboard& clipboard, std::size_t budget)
    : m_clipboard(clipboard), m_store(budget), m_layout(m_store, widths)
{
}

void MemoModel::notify()
{
    if (changed)
        changed();
}

void MemoModel::setViewport(int wrapWidth, int tabWidth, int visibleRows)
{
    m_layout.setWidths(wrapWidth, tabWidth);
    m_visibleRows = std::max(visibleRows, 1);
    // Rows within a line change with the wrap width, so the top goes to its line's start before
    // scrollTo() clamps it.
    m_top.row = 0;
    scrollTo(m_top);
    notify();
}

void MemoModel::fontChanged()
{
    m_layout.forget();
    m_top.row = 0;
    scrollTo(m_top);
    notify();
}

// ---- the text

void MemoModel::textChanged() { m_layout.forget(); }

bool MemoModel::lastLineOpen() const
{
    const int n = length();
    return n > 0 && m_store.at(n - 1) != u'\n';
}

void MemoModel::setText(std::u16string_view text)
{
    // The old text is cleared and forgotten first, so a replace that throws leaves an empty memo
    // with a layout that matches it, and the view is told before the error goes on.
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
    // appended() runs even when part of the text was not taken, so the lines that fitted show with
    // the caret after them.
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
    if (index + 1 < lines) {
        start = m_store.lineStart(index);
        end = m_store.lineStart(index + 1);
    } else if (index > 0) {
        start = m_store.lineEnd(index - 1);
        end = m_store.lineEnd(index);
    } else {
        end = length();
    }
    m_store.replace(start, end, u"");
    textChanged();
    m_undo = {};
    moveCaret(start, false);
}

// ---- the view

MemoRowPlace MemoModel::lastTop() const { return m_layout.rowsAfter(m_layout.lastRow(), -(m_visibleRows - 1)); }

void MemoModel::scrollTo(MemoRowPlace top)
{
    // The top is clamped to an existing line and row, then kept no lower than lastTop(), so a text
    // that fills the screen leaves no empty rows below its end.
    top.line = std::clamp(top.line, 0, m_store.lineCount() - 1);
    top.row = std::clamp(top.row, 0, m_layout.rowCountOfLine(top.line) - 1);
    m_top = std::min(top, lastTop());
}

void MemoModel::scrollRows(int rows)
{
    scrollTo(m_layout.rowsAfter(m_top, rows));
    notify();
}

void MemoModel::wheel(int delta, int rowsPerNotch)
{
    // Parts of a notch add up in m_wheelRest, and integer division keeps their sign. Example:
    // events of 40 with 3 rows a notch scroll nothing twice, then 3 rows up on the third.
    constexpr int kNotch = 120;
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
    scrollTo(line >= last.line ? last : MemoRowPlace{line, 0});
    notify();
}

void MemoModel::scrollCaretIntoView()
{
    // A caret above the view becomes the top; one below the last visible row brings its row to the
    // bottom; otherwise the top is only clamped again, as the text under it may have changed.
    const MemoRowPlace caretRow = m_layout.rowOf(m_caret, m_caretAtRowEnd);
    if (caretRow < m_top)
        scrollTo(caretRow);
    else if (m_layout.rowsAfter(m_top, m_visibleRows - 1) < caretRow)
        scrollTo(m_layout.rowsAfter(caretRow, -(m_visibleRows - 1)));
    else
        scrollTo(m_top);
}

MemoRowPlace MemoModel::placeInView(int rowOffset) const { return m_layout.rowsAfter(m_top, rowOffset); }

std::vector<MemoPaintRow> MemoModel::rowsInView(int count, bool showSelection) const
{
    std::vector<MemoPaintRow> rows;
    MemoRowPlace place = m_top;
    const MemoRowPlace last = m_layout.lastRow();
    // Each row starts with an empty selection at its end. A selection is clamped to the row, and
    // on a line's last row the break counts as selected when the selection starts at or before the
    // row's end and runs past it. Example: row 10..15 and selection 12..20 give 12..15 with the
    // break selected.
    for (int i = 0; i < count; ++i) {
        MemoPaintRow paint;
        paint.row = m_layout.row(place);
        paint.selectionStart = paint.selectionEnd = paint.row.end;
        if (showSelection && hasSelection()) {
            paint.selectionStart = std::clamp(selectionStart(), paint.row.start, paint.row.end);
            paint.selectionEnd = std::clamp(selectionEnd(), paint.row.start, paint.row.end);
            paint.lineBreakSelected =
                m_layout.isLastRowOfLine(place) && selectionStart() <= paint.row.end && selectionEnd() > paint.row.end;
        }
        rows.push_back(paint);
        if (!(place < last))
            break;
        place = m_layout.rowsAfter(place, 1);
    }
    return rows;
}

std::pair<int, int> MemoModel::caretInView() const
{
    const MemoRowPlace caretRow = m_layout.rowOf(m_caret, m_caretAtRowEnd);
    int offset = 0;
    if (caretRow < m_top) {
        offset = -1;
    } else {
        // Counted no further than just past the screen.
        MemoRowPlace place = m_top;
        while (place < caretRow && offset <= m_visibleRows) {
            place = m_layout.rowsAfter(place, 1);
            ++offset;
        }
    }
    return {offset, m_layout.xOf(caretRow, m_caret)};
}

// ---- the user

void MemoModel::setSelection(int anchor, int caret)
{
    m_anchor = m_layout.clampPosition(anchor);
    m_caret = m_layout.clampPosition(caret);
    m_caretAtRowEnd = false;
    m_desiredX = -1;
    scrollCaretIntoView();
    notify();
}

void MemoModel::moveCaret(int position, bool extend, bool atRowEnd)
{
    // m_desiredX is left as it is, so each caller decides whether a following Up or Down keeps its
    // column.
    m_caret = m_layout.clampPosition(position);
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
    // replace() makes line breaks CR LF, so the inserted text's end comes from the change in
    // length. Example: 2..5 replaced with "x\n" stores "x\r\n", and after is 5.
    const int after = end + (length() - lengthBefore);
    std::u16string inserted = m_store.text(start, after);
    // Typing goes on the undo of the typing before it, as in the system's edit control.
    if (typing && removed.empty() && m_undo.valid && m_undo.typing &&
        m_undo.start + static_cast<int>(m_undo.inserted.size()) == start) {
        // Only pure insertions that start where the last typing ended join it: "a" typed at 10 and
        // then "b" at 11 leave one record, start 10, inserted "ab".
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
    std::swap(m_undo.removed, m_undo.inserted);
    // The restored text is no typing, so typing after an undo starts a record of its own; the
    // restored text ends up selected.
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
    copySelection();
    replaceSelection(u"");
}

void MemoModel::paste()
{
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
        // Units from space up other than DEL pass, and CR and LF; a tab is dropped too.
        if ((c >= 0x20 && c != 0x7F) || c == u'\r' || c == u'\n')
            typed += c;
    }
    if (typed.empty())
        return;
    // Enter on its own is a line break of its own, not part of the typing before it.
    const bool lineBreak = typed == u"\r" || typed == u"\n" || typed == u"\r\n";
    // The line break's record has typing false, so the typing after it starts a new record as
    // well.
    replaceSelection(typed, !lineBreak);
}

void MemoModel::pressKey(MemoKey key, bool shift, bool control)
{
    const bool selection = hasSelection();
    const MemoRowPlace caretRow = m_layout.rowOf(m_caret, m_caretAtRowEnd);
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
            moveCaret(forward ? m_layout.nextWordStart(m_caret) : m_layout.previousWordStart(m_caret), shift);
        else
            moveCaret(forward ? m_layout.nextPosition(m_caret) : m_layout.previousPosition(m_caret), shift);
        break;
    }
    case MemoKey::Up:
    case MemoKey::Down:
    case MemoKey::PageUp:
    case MemoKey::PageDown: {
        // The desired x is taken only at the first of a run of vertical moves, so a short row
        // passed on the way does not lose the column: from x 80 over a row 30 pixels wide, the
        // next long row brings the caret back to x 80.
        if (m_desiredX < 0)
            m_desiredX = m_layout.xOf(caretRow, m_caret);
        const bool byRow = key == MemoKey::Up || key == MemoKey::Down;
        const int step = byRow ? 1 : std::max(1, m_visibleRows - 1);
        const bool up = key == MemoKey::Up || key == MemoKey::PageUp;
        const MemoRowPlace target = m_layout.rowsAfter(caretRow, up ? -step : step);
        // Page keys scroll the view by the same step as the caret moves, so the caret stays about
        // where it was on the screen.
        if (!byRow)
            scrollTo(m_layout.rowsAfter(m_top, up ? -step : step));
        const int position = m_layout.positionAt(target, m_desiredX);
        // A position at a wrapped row's end is also the next row's start; atEnd keeps the caret on
        // the target row.
        const bool atEnd = m_layout.isWrappedRowEnd(target, position);
        const int keepX = m_desiredX;
        moveCaret(position, shift, atEnd);
        m_desiredX = keepX;
        break;
    }
    case MemoKey::Home:
        m_desiredX = -1;
        moveCaret(control ? 0 : m_layout.row(caretRow).start, shift);
        break;
    case MemoKey::End: {
        m_desiredX = -1;
        if (control) {
            moveCaret(length(), shift);
        } else {
            const MemoRow r = m_layout.row(caretRow);
            moveCaret(r.end, shift, m_layout.isWrappedRowEnd(caretRow, r.end));
        }
        break;
    }
    case MemoKey::Delete:
        if (shift) {
            cutSelection();
        } else {
            // Without a selection the caret alone moves over the next character or word, leaving
            // the anchor, so the replacement below deletes what lies between them; Backspace does
            // the same backward.
            if (!selection)
                m_caret = control ? m_layout.nextWordStart(m_caret) : m_layout.nextPosition(m_caret);
            replaceSelection(u"");
        }
        break;
    case MemoKey::Backspace:
        if (!selection)
            m_caret = control ? m_layout.previousWordStart(m_caret) : m_layout.previousPosition(m_caret);
        replaceSelection(u"");
        break;
    case MemoKey::Insert:
        if (control && !shift)
            copySelection();
        else if (shift && !control)
            paste();
        break;
    }
}

void MemoModel::positionAtPoint(int rowOffset, int x, int& position, bool& atRowEnd) const
{
    const MemoRowPlace place = placeInView(rowOffset);
    position = m_layout.positionAt(place, x);
    atRowEnd = m_layout.isWrappedRowEnd(place, position);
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
    // A move that keeps the position and the row side does nothing, so the view is not told of
    // mouse moves within one character.
    if (position != m_caret || atRowEnd != m_caretAtRowEnd)
        moveCaret(position, true, atRowEnd);
}

void MemoModel::holdDrag(int rowOffset, int x)
{
    if (rowOffset >= 0 && rowOffset < m_visibleRows)
        return; // within the rows the mouse's moves do it
    const bool above = rowOffset < 0;
    // One row a tick, then the selection's end goes to the row at the edge the mouse is past, at
    // its x.
    scrollTo(m_layout.rowsAfter(m_top, above ? -1 : 1));
    notify();
    dragTo(above ? 0 : m_visibleRows - 1, x);
}

void MemoModel::selectWordAt(int rowOffset, int x)
{
    int position = 0;
    bool atRowEnd = false;
    positionAtPoint(rowOffset, x, position, atRowEnd);
    const auto word = m_layout.wordAt(position);
    setSelection(word.first, word.second);
}

} // namespace dravik
