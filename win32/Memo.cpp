#include "Memo.h"

#include "Windows1252.h"

#include <windowsx.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

namespace dravik::win32 {

namespace {

constexpr UINT_PTR kSelectScrollTimer = 1;

enum ContextCommand : UINT { kUndo = 1, kCut, kCopy, kPaste, kDelete, kSelectAll };

std::u16string_view utf16(const wchar_t* text, std::size_t length)
{
    return {reinterpret_cast<const char16_t*>(text), length};
}

bool keyDown(int key) { return GetKeyState(key) < 0; }

} // namespace

Memo::~Memo()
{
    if (m_measure != nullptr)
        DeleteDC(m_measure);
}

void Memo::create(HWND parent, int id, const RECT& bounds, HFONT font)
{
    registerWindowClass({kClassName, CS_DBLCLKS, LoadCursorW(nullptr, IDC_IBEAM)});
    m_measure = CreateCompatibleDC(nullptr);
    createWindow(WS_EX_CLIENTEDGE, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL, bounds, parent,
                 id);
    setFont(font);
}

void Memo::setColours(COLORREF background, COLORREF text)
{
    m_background = background;
    m_foreground = text;
    m_backgroundBrush.reset(CreateSolidBrush(background));
    invalidate();
}

int Memo::width(char16_t c)
{
    int& cached = m_charWidth[c];
    if (cached >= 0)
        return cached;
    if (c >= 0xDC00 && c <= 0xDFFF)
        cached = 0; // the second half of a pair: its first half carries the character's width
    else if (c >= 0xD800 && c <= 0xDBFF)
        cached = 2 * m_averageWidth;
    else if (c < 0x20)
        cached = m_averageWidth;
    else {
        SIZE size{};
        const wchar_t unit = static_cast<wchar_t>(c);
        cached = GetTextExtentPoint32W(m_measure, &unit, 1, &size) ? static_cast<int>(size.cx) : m_averageWidth;
    }
    return cached;
}

void Memo::setFont(HFONT font)
{
    m_font = font;
    SelectObject(m_measure, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(m_measure, &metrics);
    m_rowHeight = std::max<int>(metrics.tmHeight, 1);
    m_averageWidth = std::max<int>(metrics.tmAveCharWidth, 1);
    std::fill(m_charWidth.begin(), m_charWidth.end(), -1);
    relayout();
}

void Memo::relayout()
{
    RECT client{};
    GetClientRect(handle(), &client);
    m_text.setLayout(client.right - 2 * m_margin, 8 * m_averageWidth);
    m_anchor = m_text.clampPosition(m_anchor);
    m_caret = m_text.clampPosition(m_caret);
    scrollTo(m_topRow);
    placeCaret();
    invalidate();
}

void Memo::showCaretMove()
{
    scrollCaretIntoView();
    placeCaret();
    invalidate();
}

void Memo::invalidate()
{
    if (handle() != nullptr)
        InvalidateRect(handle(), nullptr, FALSE);
}

int Memo::visibleRows() const
{
    RECT client{};
    GetClientRect(handle(), &client);
    return std::max(1, static_cast<int>(client.bottom) / m_rowHeight);
}

void Memo::setText(std::u16string_view text)
{
    m_text.clear();
    m_text.replace(0, 0, text);
    m_undo = {};
    m_anchor = m_caret = 0;
    m_caretAtRowEnd = false;
    m_topRow = 0;
    updateScrollBar();
    placeCaret();
    invalidate();
}

void Memo::append(std::u16string_view text)
{
    const int end = m_text.replace(m_text.length(), m_text.length(), text);
    m_undo = {};
    m_anchor = m_caret = end;
    m_caretAtRowEnd = false;
    showCaretMove();
}

void Memo::appendWindows1252(std::string_view bytes)
{
    std::u16string appended;
    appended.reserve(bytes.size());
    dravik::appendWindows1252(appended, bytes);
    append(appended);
}

void Memo::removeLine(int index)
{
    const int lines = m_text.lineCount();
    if (index < 0 || index >= lines)
        throw std::out_of_range("memo line index out of range");
    int start = 0;
    int end = 0;
    if (index + 1 < lines) {
        start = m_text.lineStart(index);
        end = m_text.lineStart(index + 1);
    } else if (index > 0) {
        start = m_text.lineEnd(index - 1);
        end = m_text.lineEnd(index);
    } else {
        end = m_text.length();
    }
    m_text.replace(start, end, u"");
    m_undo = {};
    m_anchor = m_caret = start;
    m_caretAtRowEnd = false;
    showCaretMove();
}

void Memo::setSelection(int anchor, int caret)
{
    m_anchor = m_text.clampPosition(anchor);
    m_caret = m_text.clampPosition(caret);
    m_caretAtRowEnd = false;
    m_desiredX = -1;
    showCaretMove();
}

void Memo::updateScrollBar()
{
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = m_text.rowCount() - 1;
    info.nPage = static_cast<UINT>(visibleRows());
    info.nPos = m_topRow;
    SetScrollInfo(handle(), SB_VERT, &info, TRUE);
}

void Memo::scrollTo(int topRow)
{
    const int highest = std::max(0, m_text.rowCount() - visibleRows());
    topRow = std::clamp(topRow, 0, highest);
    if (topRow != m_topRow) {
        m_topRow = topRow;
        invalidate();
    }
    updateScrollBar();
    placeCaret();
}

void Memo::scrollCaretIntoView()
{
    const int row = m_text.rowOf(m_caret, m_caretAtRowEnd);
    const int rows = visibleRows();
    if (row < m_topRow)
        scrollTo(row);
    else if (row >= m_topRow + rows)
        scrollTo(row - rows + 1);
    else
        scrollTo(m_topRow);
}

void Memo::placeCaret()
{
    if (!m_focused)
        return;
    const int row = m_text.rowOf(m_caret, m_caretAtRowEnd);
    SetCaretPos(m_margin + m_text.xOf(row, m_caret), rowY(row));
}

void Memo::moveCaret(int position, bool extend, bool atRowEnd)
{
    m_caret = m_text.clampPosition(position);
    if (!extend)
        m_anchor = m_caret;
    m_caretAtRowEnd = atRowEnd;
    showCaretMove();
}

void Memo::replaceSelection(std::u16string_view text, bool typing)
{
    const int start = selectionStart();
    const int end = selectionEnd();
    if (start == end && text.empty())
        return;
    const std::u16string removed =
        m_text.text().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    const int after = m_text.replace(start, end, text);
    const std::u16string inserted =
        m_text.text().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(after - start));
    // Typing goes on the undo of the typing before it, as in the system's edit control.
    if (typing && removed.empty() && m_undo.valid && m_undo.typing &&
        m_undo.start + static_cast<int>(m_undo.inserted.size()) == start) {
        m_undo.inserted += inserted;
    } else {
        m_undo = {true, start, removed, inserted, typing};
    }
    m_anchor = m_caret = after;
    m_caretAtRowEnd = false;
    m_desiredX = -1;
    showCaretMove();
}

void Memo::undo()
{
    if (!m_undo.valid)
        return;
    // Undoing twice brings the change back.
    const int end = m_undo.start + static_cast<int>(m_undo.inserted.size());
    const int after = m_text.replace(m_undo.start, end, m_undo.removed);
    std::swap(m_undo.removed, m_undo.inserted);
    m_undo.typing = false;
    m_anchor = m_undo.start;
    m_caret = after;
    m_caretAtRowEnd = false;
    showCaretMove();
}

void Memo::copySelection()
{
    const int start = selectionStart();
    const int end = selectionEnd();
    if (start != end)
        putTextOnClipboard(handle(), std::u16string_view(m_text.text()).substr(start, end - start));
}

void Memo::cutSelection()
{
    copySelection();
    replaceSelection(u"");
}

void Memo::paste()
{
    if (const std::optional<std::u16string> text = textOnClipboard(handle()))
        replaceSelection(*text);
}

namespace {
std::function<UINT(HMENU)> g_menuChooserForTesting;
} // namespace

void Memo::setMenuChooserForTesting(std::function<UINT(HMENU menu)> chooser)
{
    g_menuChooserForTesting = std::move(chooser);
}

void Memo::showContextMenu(int x, int y)
{
    if (x == -1 && y == -1) {
        // From the keyboard: at the caret.
        POINT caret{};
        GetCaretPos(&caret);
        ClientToScreen(handle(), &caret);
        x = caret.x;
        y = caret.y + m_rowHeight;
    }
    HMENU menu = CreatePopupMenu();
    const bool selection = selectionStart() != selectionEnd();
    const bool pasteable = IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
    AppendMenuW(menu, MF_STRING | (m_undo.valid ? 0 : MF_GRAYED), kUndo, L"&Undo");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (selection ? 0 : MF_GRAYED), kCut, L"Cu&t");
    AppendMenuW(menu, MF_STRING | (selection ? 0 : MF_GRAYED), kCopy, L"&Copy");
    AppendMenuW(menu, MF_STRING | (pasteable ? 0 : MF_GRAYED), kPaste, L"&Paste");
    AppendMenuW(menu, MF_STRING | (selection ? 0 : MF_GRAYED), kDelete, L"&Delete");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (m_text.length() > 0 ? 0 : MF_GRAYED), kSelectAll, L"Select &All");
    if (!extraMenuCaption.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, kExtraMenuCommand, extraMenuCaption.c_str());
    }
    const UINT command = g_menuChooserForTesting
                             ? g_menuChooserForTesting(menu)
                             : static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x,
                                                                y, 0, handle(), nullptr));
    DestroyMenu(menu);
    switch (command) {
    case kExtraMenuCommand:
        if (extraMenuCommand)
            extraMenuCommand();
        break;
    case kUndo:
        undo();
        break;
    case kCut:
        cutSelection();
        break;
    case kCopy:
        copySelection();
        break;
    case kPaste:
        paste();
        break;
    case kDelete:
        replaceSelection(u"");
        break;
    case kSelectAll:
        setSelection(0, m_text.length());
        break;
    default:
        break;
    }
}

int Memo::positionFromPoint(int x, int y, bool& atRowEnd) const
{
    const int rowIndex = std::clamp(m_topRow + (y >= 0 ? y / m_rowHeight : -1), 0, m_text.rowCount() - 1);
    const int position = m_text.positionAt(rowIndex, x - m_margin);
    const MemoRow& row = m_text.row(rowIndex);
    atRowEnd = position == row.end && !m_text.isLastRowOfLine(rowIndex) && row.end > row.start;
    return position;
}

void Memo::selectTo(int x, int y)
{
    bool atRowEnd = false;
    const int position = positionFromPoint(x, y, atRowEnd);
    if (position != m_caret || atRowEnd != m_caretAtRowEnd)
        moveCaret(position, true, atRowEnd);
}

void Memo::onKeyDown(WPARAM key)
{
    const bool shift = keyDown(VK_SHIFT);
    const bool control = keyDown(VK_CONTROL);
    const bool selection = selectionStart() != selectionEnd();
    const int row = m_text.rowOf(m_caret, m_caretAtRowEnd);
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
        // A selection collapses to its end in the key's direction; otherwise the caret steps a character (with
        // Ctrl a word) that way.
        const bool forward = key == VK_RIGHT;
        m_desiredX = -1;
        if (selection && !shift)
            moveCaret(forward ? selectionEnd() : selectionStart(), false);
        else if (control)
            moveCaret(forward ? m_text.nextWordStart(m_caret) : m_text.previousWordStart(m_caret), shift);
        else
            moveCaret(forward ? m_text.nextPosition(m_caret) : m_text.previousPosition(m_caret), shift);
        break;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        if (m_desiredX < 0)
            m_desiredX = m_text.xOf(row, m_caret);
        const int step = key == VK_UP || key == VK_DOWN ? 1 : std::max(1, visibleRows() - 1);
        const int target = std::clamp(row + (key == VK_UP || key == VK_PRIOR ? -step : step), 0, m_text.rowCount() - 1);
        if (key == VK_PRIOR || key == VK_NEXT)
            scrollTo(m_topRow + (target - row));
        const int position = m_text.positionAt(target, m_desiredX);
        const MemoRow& to = m_text.row(target);
        const bool atEnd = position == to.end && !m_text.isLastRowOfLine(target) && to.end > to.start;
        const int keepX = m_desiredX;
        moveCaret(position, shift, atEnd);
        m_desiredX = keepX;
        break;
    }
    case VK_HOME:
        m_desiredX = -1;
        moveCaret(control ? 0 : m_text.row(row).start, shift);
        break;
    case VK_END: {
        m_desiredX = -1;
        if (control) {
            moveCaret(m_text.length(), shift);
        } else {
            const MemoRow& r = m_text.row(row);
            moveCaret(r.end, shift, !m_text.isLastRowOfLine(row) && r.end > r.start);
        }
        break;
    }
    case VK_DELETE:
        if (shift) {
            cutSelection();
        } else {
            if (!selection)
                m_caret = control ? m_text.nextWordStart(m_caret) : m_text.nextPosition(m_caret);
            replaceSelection(u"");
        }
        break;
    case VK_BACK:
        if (!selection)
            m_caret = control ? m_text.previousWordStart(m_caret) : m_text.previousPosition(m_caret);
        replaceSelection(u"");
        break;
    case VK_INSERT:
        if (control && !shift)
            copySelection();
        else if (shift && !control)
            paste();
        break;
    default:
        break;
    }
}

void Memo::onChar(wchar_t c)
{
    // The edit keys arrive as control characters: Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+Z; Ctrl+A selects all, and
    // Enter inserts a line break.
    using Edit = void (Memo::*)();
    static constexpr std::pair<wchar_t, Edit> kEdits[] = {
        {0x03, &Memo::copySelection}, {0x16, &Memo::paste}, {0x18, &Memo::cutSelection}, {0x1A, &Memo::undo}};
    for (const auto& [key, edit] : kEdits) {
        if (c == key) {
            (this->*edit)();
            return;
        }
    }
    if (c == 0x01) {
        setSelection(0, m_text.length());
        return;
    }
    if (c == L'\r') {
        replaceSelection(u"\r\n");
        return;
    }
    if (c < 0x20 || c == 0x7F)
        return; // backspace, tab and the other control keys are handled as keys, or not at all
    if (c >= 0xD800 && c <= 0xDBFF) {
        m_highSurrogate = c;
        return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (m_highSurrogate == 0)
            return;
        const char16_t pair[2] = {static_cast<char16_t>(m_highSurrogate), static_cast<char16_t>(c)};
        m_highSurrogate = 0;
        replaceSelection(std::u16string_view(pair, 2), true);
        return;
    }
    m_highSurrogate = 0;
    const char16_t unit = static_cast<char16_t>(c);
    replaceSelection(std::u16string_view(&unit, 1), true);
}

void Memo::onVerticalScroll(int request)
{
    const int page = std::max(1, visibleRows() - 1);
    switch (request) {
    case SB_LINEUP:
        scrollTo(m_topRow - 1);
        break;
    case SB_LINEDOWN:
        scrollTo(m_topRow + 1);
        break;
    case SB_PAGEUP:
        scrollTo(m_topRow - page);
        break;
    case SB_PAGEDOWN:
        scrollTo(m_topRow + page);
        break;
    case SB_TOP:
        scrollTo(0);
        break;
    case SB_BOTTOM:
        scrollTo(m_text.rowCount());
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The 32-bit track position: the message carries only 16 bits.
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        GetScrollInfo(handle(), SB_VERT, &info);
        scrollTo(info.nTrackPos);
        break;
    }
    default:
        break;
    }
}

void Memo::paintRow(HDC dc, int rowIndex, int y, const RECT& client)
{
    const MemoRow& row = m_text.row(rowIndex);
    const std::u16string& text = m_text.text();
    const int count = row.end - row.start;
    // Tabs are drawn as blanks as wide as the tab; every character at the place the layout gave it.
    std::vector<wchar_t> chars(static_cast<std::size_t>(count));
    std::vector<int> advances(static_cast<std::size_t>(count));
    int x = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[static_cast<std::size_t>(row.start + i)];
        const int w = m_text.advance(c, x);
        chars[static_cast<std::size_t>(i)] = c == u'\t' || c < 0x20 ? L' ' : static_cast<wchar_t>(c);
        advances[static_cast<std::size_t>(i)] = w;
        x += w;
    }
    const int selectionFrom = m_focused ? std::clamp(selectionStart(), row.start, row.end) : row.end;
    const int selectionTo = m_focused ? std::clamp(selectionEnd(), row.start, row.end) : row.end;
    // Three runs: before, inside and after the selection.
    const int bounds[4] = {row.start, selectionFrom, selectionTo, row.end};
    int left = m_margin;
    for (int part = 0; part < 3; ++part) {
        const int from = bounds[part] - row.start;
        const int to = bounds[part + 1] - row.start;
        if (to <= from)
            continue;
        int runWidth = 0;
        for (int i = from; i < to; ++i)
            runWidth += advances[static_cast<std::size_t>(i)];
        const bool selected = part == 1;
        SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : m_foreground);
        SetBkColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHT) : m_background);
        RECT run{left, y, std::min<LONG>(left + runWidth, client.right), y + m_rowHeight};
        ExtTextOutW(dc, left, y, ETO_OPAQUE | ETO_CLIPPED, &run, chars.data() + from, static_cast<UINT>(to - from),
                    advances.data() + from);
        left += runWidth;
    }
    // A selection that goes on past the row's end shows as one blank's width of highlight, as the edit control
    // marks a selected line break.
    if (m_focused && selectionStart() <= row.end && selectionEnd() > row.end && m_text.isLastRowOfLine(rowIndex)) {
        const RECT mark{left, y, left + m_averageWidth, y + m_rowHeight};
        SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &mark, nullptr, 0, nullptr);
    }
}

void Memo::draw(HDC dc, const RECT& client)
{
    FillRect(dc, &client, m_backgroundBrush.get());
    const HGDIOBJ oldFont = SelectObject(dc, m_font);
    const int rows = client.bottom / m_rowHeight + 1;
    for (int i = 0; i < rows && m_topRow + i < m_text.rowCount(); ++i)
        paintRow(dc, m_topRow + i, i * m_rowHeight, client);
    SelectObject(dc, oldFont);
}

LRESULT Memo::handleEvent(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        if (m_font != nullptr)
            relayout();
        return 0;
    case WM_SETFONT:
        setFont(reinterpret_cast<HFONT>(wParam));
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(m_font);
    case WM_GETDLGCODE: {
        // Characters, arrows and Enter; Tab goes to the dialog manager, which moves the focus on. Tabbing in
        // does not select everything (no DLGC_HASSETSEL): the memo keeps its selection.
        LRESULT code = DLGC_WANTCHARS | DLGC_WANTARROWS;
        const auto* pending = reinterpret_cast<const MSG*>(lParam);
        if (pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_SETFOCUS:
        m_focused = true;
        CreateCaret(handle(), nullptr, 1, m_rowHeight);
        placeCaret();
        ShowCaret(handle());
        invalidate();
        return 0;
    case WM_KILLFOCUS:
        m_focused = false;
        m_highSurrogate = 0;
        DestroyCaret();
        invalidate();
        return 0;
    case WM_KEYDOWN:
        onKeyDown(wParam);
        return 0;
    case WM_CHAR:
        onChar(static_cast<wchar_t>(wParam));
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != handle())
            SetFocus(handle());
        bool atRowEnd = false;
        const int position = positionFromPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), atRowEnd);
        m_desiredX = -1;
        moveCaret(position, (wParam & MK_SHIFT) != 0, atRowEnd);
        m_selecting = true;
        SetCapture(handle());
        SetTimer(handle(), kSelectScrollTimer, 50, nullptr);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        bool atRowEnd = false;
        const auto word = m_text.wordAt(positionFromPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), atRowEnd));
        setSelection(word.first, word.second);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (m_selecting)
            selectTo(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_TIMER:
        if (wParam == kSelectScrollTimer && m_selecting) {
            // Dragging a selection above or below the memo scrolls it.
            POINT cursor{};
            GetCursorPos(&cursor);
            ScreenToClient(handle(), &cursor);
            RECT client{};
            GetClientRect(handle(), &client);
            if (cursor.y < 0)
                scrollTo(m_topRow - 1);
            else if (cursor.y >= client.bottom)
                scrollTo(m_topRow + 1);
            selectTo(cursor.x, std::clamp<int>(cursor.y, 0, client.bottom - 1));
        }
        return 0;
    case WM_LBUTTONUP:
        if (m_selecting)
            ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        m_selecting = false;
        KillTimer(handle(), kSelectScrollTimer);
        return 0;
    case WM_MOUSEWHEEL: {
        UINT linesPerNotch = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &linesPerNotch, 0);
        m_wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
        const int notches = m_wheelRest / WHEEL_DELTA;
        m_wheelRest -= notches * WHEEL_DELTA;
        if (linesPerNotch == WHEEL_PAGESCROLL)
            scrollTo(m_topRow - notches * std::max(1, visibleRows() - 1));
        else
            scrollTo(m_topRow - notches * static_cast<int>(linesPerNotch));
        return 0;
    }
    case WM_VSCROLL:
        onVerticalScroll(LOWORD(wParam));
        return 0;
    case WM_CONTEXTMENU:
        if (GetFocus() != handle())
            SetFocus(handle());
        showContextMenu(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_GETTEXTLENGTH:
        return m_text.length();
    case WM_GETTEXT: {
        if (wParam == 0)
            return 0;
        auto* target = reinterpret_cast<char16_t*>(lParam);
        const std::size_t count = std::min<std::size_t>(wParam - 1, m_text.text().size());
        m_text.text().copy(target, count);
        target[count] = 0;
        return static_cast<LRESULT>(count);
    }
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        setText(text != nullptr ? utf16(text, wcslen(text)) : std::u16string_view());
        return TRUE;
    }
    case EM_GETSEL:
        if (wParam != 0)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(selectionStart());
        if (lParam != 0)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(selectionEnd());
        return MAKELRESULT(std::min(selectionStart(), 0xFFFF), std::min(selectionEnd(), 0xFFFF));
    case EM_SETSEL: {
        const int from = static_cast<int>(wParam);
        const int to = static_cast<int>(lParam);
        if (from == -1)
            setSelection(m_caret, m_caret);
        else if (to == -1)
            setSelection(from, m_text.length());
        else
            setSelection(from, to);
        return 0;
    }
    case EM_REPLACESEL: {
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        replaceSelection(text != nullptr ? utf16(text, wcslen(text)) : std::u16string_view());
        return 0;
    }
    case WM_COPY:
        copySelection();
        return 0;
    case WM_CUT:
        cutSelection();
        return 0;
    case WM_PASTE:
        paste();
        return 0;
    case WM_CLEAR:
        replaceSelection(u"");
        return 0;
    case WM_UNDO:
    case EM_UNDO:
        undo();
        return TRUE;
    case EM_CANUNDO:
        return m_undo.valid;
    default:
        break;
    }
    return defaultHandling(message, wParam, lParam);
}

} // namespace dravik::win32
