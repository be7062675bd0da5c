/*
 * A custom-drawn multi-line text control. Memo is the Windows view of m_model, which holds the
 * text, selection, row layout, scrolling and undo. Memo measures characters, paints rows, owns the
 * caret and the scroll bar, and turns window messages into model calls. The model's changed
 * callback leads to modelChanged, which updates the scroll bar, moves the caret and repaints.
 * create must run before use: it registers the class, makes the measuring DC, creates the window
 * and sets the font, which fixes the row height and the viewport. The standard text and edit
 * messages are answered too, so code written for an edit control can drive it.
 */
#include "Memo.h"

#include "UnicodeText.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>

namespace dravik::win32 {

namespace {

// Two timer ids, kept distinct because both arrive through WM_TIMER and are told apart by wParam.
constexpr UINT_PTR kSelectScrollTimer = 1;
constexpr UINT_PTR kScrollBarTimer = 2;

// Drawing the scroll bar costs some milliseconds on some systems, far more than the rest of an append: while the
// text keeps changing (a listing being filled), the scroll bar is drawn again at most this often, in
// milliseconds. Its values are always up to date.
constexpr DWORD kScrollBarRedrawInterval = 100;

// The context menu's commands: 1 + the model's command, so that 0 stays "none chosen".
UINT menuIdOf(MemoCommand command) { return 1 + static_cast<UINT>(command); }

// wchar_t and char16_t are both 16-bit units on Windows, so the text is viewed in place; null
// gives an empty view.
std::u16string_view utf16(const wchar_t* text)
{
    return text != nullptr ? std::u16string_view(reinterpret_cast<const char16_t*>(text), wcslen(text))
                           : std::u16string_view();
}

// GetKeyState sets the high bit, making the value negative, while the key is down.
bool keyDown(int key) { return GetKeyState(key) < 0; }

// Keys missing from this table give no value, and onKeyDown then ignores them.
std::optional<MemoKey> memoKeyOf(WPARAM key)
{
    static constexpr std::pair<WPARAM, MemoKey> kKeys[] = {
        {VK_LEFT, MemoKey::Left},     {VK_RIGHT, MemoKey::Right},   {VK_UP, MemoKey::Up},
        {VK_DOWN, MemoKey::Down},     {VK_PRIOR, MemoKey::PageUp},  {VK_NEXT, MemoKey::PageDown},
        {VK_HOME, MemoKey::Home},     {VK_END, MemoKey::End},       {VK_BACK, MemoKey::Backspace},
        {VK_DELETE, MemoKey::Delete}, {VK_INSERT, MemoKey::Insert},
    };
    for (const auto& [virtualKey, memoKey] : kKeys) {
        if (virtualKey == key)
            return memoKey;
    }
    return std::nullopt;
}

class SystemMenuChooser final : public MenuChooser {
public:
    // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND, and 0 when
    // the menu is dismissed; TPM_NONOTIFY keeps the menu's notifications away from the owner.
    UINT choose(HMENU menu, HWND owner, POINT at) override
    {
        return static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
    }
};

} // namespace

MenuChooser& systemMenuChooser()
{
    // One chooser shared by every memo for the whole run of the program.
    static SystemMenuChooser instance;
    return instance;
}

Memo::Memo(std::size_t budget, MenuChooser& menus) : m_menus(menus), m_model(*this, m_clipboard, budget)
{
    // Any model change comes back to this view through modelChanged.
    m_model.changed = [this] { modelChanged(); };
}

Memo::~Memo()
{
    // The measuring DC exists only once create has run.
    if (m_measure != nullptr)
        DeleteDC(m_measure);
}

void Memo::create(HWND parent, int id, const RECT& bounds, HFONT font)
{
    // CS_DBLCLKS is needed for the window to receive WM_LBUTTONDBLCLK at all.
    registerWindowClass({kClassName, CS_DBLCLKS, LoadCursorW(nullptr, IDC_IBEAM)});
    // A memory DC compatible with the screen; setFont selects the font into it, so measure works
    // without a window DC.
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

// ---- what the model asks of the view

int Memo::measure(char16_t c)
{
    SIZE size{};
    const wchar_t unit = static_cast<wchar_t>(c);
    // If measuring fails, the average character width stands in for the real width.
    return GetTextExtentPoint32W(m_measure, &unit, 1, &size) ? static_cast<int>(size.cx) : averageWidth();
}

// Clipboard adapts the system clipboard for the model, opening it on behalf of the memo's window.
std::optional<std::u16string> Memo::Clipboard::text() { return textOnClipboard(m_memo.handle()); }

bool Memo::Clipboard::hasText() { return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE; }

void Memo::Clipboard::setText(std::u16string_view text) { putTextOnClipboard(m_memo.handle(), text); }

// ---- the layout and the picture

void Memo::setFont(HFONT font)
{
    m_font = font;
    SelectObject(m_measure, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(m_measure, &metrics);
    // At least 1 pixel, because relayout, draw and rowOffsetAt-style arithmetic divide by the row
    // height.
    m_rowHeight = std::max<int>(metrics.tmHeight, 1);
    reset(metrics.tmAveCharWidth);
    m_model.fontChanged();
    relayout();
}

void Memo::relayout()
{
    RECT client{};
    GetClientRect(handle(), &client);
    // The text width is the client width minus a margin on each side, the second argument is eight
    // average character widths, and the rows are whole rows that fit, at least 1: a 300-pixel
    // client with 15-pixel rows gives 20.
    m_model.setViewport(client.right - 2 * m_margin, 8 * averageWidth(),
                        std::max(1, static_cast<int>(client.bottom) / m_rowHeight));
}

void Memo::modelChanged()
{
    // Changes made before create, such as text set early, only update the model; nothing is drawn.
    if (handle() == nullptr)
        return;
    updateScrollBar();
    placeCaret();
    invalidate();
}

void Memo::invalidate()
{
    if (handle() != nullptr)
        InvalidateRect(handle(), nullptr, FALSE);
}

void Memo::updateScrollBar()
{
    // The scroll bar counts lines: its last position is the top line that shows the text's end.
    const int page = m_model.visibleRows();
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // Windows' highest position is nMax - nPage + 1, so adding page - 1 lets the thumb reach
    // exactly scrollBarMaximum: a maximum of 100 with a page of 20 gives nMax 119.
    info.nMax = m_model.scrollBarMaximum() + page - 1;
    info.nPage = static_cast<UINT>(page);
    info.nPos = m_model.scrollBarValue();
    // Unchanged values skip SetScrollInfo entirely, which keeps appends cheap.
    if (info.nMax == m_scrollBar.nMax && info.nPage == m_scrollBar.nPage && info.nPos == m_scrollBar.nPos)
        return;
    m_scrollBar = info;
    // FALSE stores the values without drawing; the drawing is throttled below.
    SetScrollInfo(handle(), SB_VERT, &info, FALSE);
    // A redraw already waiting on the timer will show the newest values, so no second timer is
    // started.
    if (m_scrollBarRedrawPending)
        return;
    // Unsigned DWORD subtraction still gives the right interval when the tick count wraps around.
    const DWORD sinceRedraw = GetTickCount() - m_scrollBarRedrawn;
    if (sinceRedraw >= kScrollBarRedrawInterval) {
        redrawScrollBar();
    } else {
        m_scrollBarRedrawPending = true;
        // Waits only the rest of the interval: 30 ms after the last redraw, the timer is set for
        // 70 ms.
        SetTimer(handle(), kScrollBarTimer, kScrollBarRedrawInterval - sinceRedraw, nullptr);
    }
}

void Memo::redrawScrollBar()
{
    m_scrollBarRedrawn = GetTickCount();
    // RDW_FRAME invalidates the non-client area, where the scroll bar lives.
    RedrawWindow(handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void Memo::placeCaret()
{
    // The caret exists only while the memo has the focus; it is created in WM_SETFOCUS.
    if (!m_focused)
        return;
    const auto [rowOffset, x] = m_model.caretInView();
    SetCaretPos(m_margin + x, rowOffset * m_rowHeight);
}

// Each character gets its advance from the model's layout at its own x, so a tab's width depends
// on where it stands. Tabs and other control characters are drawn as blanks, and each run is drawn
// with these explicit advances, so the picture matches the layout exactly.
void Memo::paintRow(HDC dc, const MemoPaintRow& paint, int y, const RECT& client)
{
    const MemoRow& row = paint.row;
    const std::u16string text = m_model.text(row.start, row.end);
    const int count = row.end - row.start;
    // Tabs are drawn as blanks as wide as the tab; every character at the place the layout gave it.
    std::vector<wchar_t> chars(static_cast<std::size_t>(count));
    std::vector<int> advances(static_cast<std::size_t>(count));
    int x = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[static_cast<std::size_t>(i)];
        const int w = m_model.layout().advance(c, x);
        chars[static_cast<std::size_t>(i)] = c == u'\t' || c < 0x20 ? L' ' : static_cast<wchar_t>(c);
        advances[static_cast<std::size_t>(i)] = w;
        x += w;
    }
    // Three runs: before, inside and after the selection.
    const int bounds[4] = {row.start, paint.selectionStart, paint.selectionEnd, row.end};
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
        // The opaque background of a run stops at the client's right edge.
        RECT run{left, y, std::min<LONG>(left + runWidth, client.right), y + m_rowHeight};
        ExtTextOutW(dc, left, y, ETO_OPAQUE | ETO_CLIPPED, &run, chars.data() + from, static_cast<UINT>(to - from),
                    advances.data() + from);
        left += runWidth;
    }
    // A selected line break shows as one blank's width of highlight, as the edit control marks it.
    if (paint.lineBreakSelected) {
        const RECT mark{left, y, left + averageWidth(), y + m_rowHeight};
        SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        // With no text and ETO_OPAQUE, ExtTextOutW only fills the rectangle with the background
        // colour.
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &mark, nullptr, 0, nullptr);
    }
}

void Memo::draw(HDC dc, const RECT& client)
{
    // The whole client is filled first, so the area below the last row shows blank.
    FillRect(dc, &client, m_backgroundBrush.get());
    const HGDIOBJ oldFont = SelectObject(dc, m_font);
    // The selection shows only while the memo has the focus.
    const std::vector<MemoPaintRow> rows = m_model.rowsInView(client.bottom / m_rowHeight + 1, m_focused);
    for (std::size_t i = 0; i < rows.size(); ++i)
        paintRow(dc, rows[i], static_cast<int>(i) * m_rowHeight, client);
    SelectObject(dc, oldFont);
}

// ---- the user

void Memo::showContextMenu(int x, int y)
{
    // WM_CONTEXTMENU gives -1, -1 when the menu key or Shift+F10 opened it.
    if (x == -1 && y == -1) {
        // From the keyboard: at the caret.
        POINT caret{};
        GetCaretPos(&caret);
        ClientToScreen(handle(), &caret);
        x = caret.x;
        y = caret.y + m_rowHeight;
    }
    HMENU menu = CreatePopupMenu();
    for (const MemoMenuEntry& entry : m_model.contextMenu()) {
        // An entry without a command is a separator; a disabled entry is shown greyed.
        if (!entry.command)
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING | (entry.enabled ? 0 : MF_GRAYED), menuIdOf(*entry.command),
                        captionOf(entry.caption).c_str());
    }
    if (!extraMenuEntries.empty())
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (std::size_t i = 0; i < extraMenuEntries.size(); ++i)
        AppendMenuW(menu, MF_STRING, kExtraMenuCommand + i, extraMenuEntries[i].caption.c_str());
    const UINT chosen = m_menus.choose(menu, handle(), POINT{x, y});
    DestroyMenu(menu);
    if (chosen >= kExtraMenuCommand && chosen - kExtraMenuCommand < extraMenuEntries.size()) {
        // A copy: the command may change the entries.
        const std::function<void()> command = extraMenuEntries[chosen - kExtraMenuCommand].command;
        if (command)
            command();
        return;
    }
    // Ids from Undo's to SelectAll's are turned back into model commands; 0 from a dismissed menu
    // is below menuIdOf(Undo), which is at least 1, and so does nothing.
    if (chosen >= menuIdOf(MemoCommand::Undo) && chosen <= menuIdOf(MemoCommand::SelectAll))
        m_model.run(static_cast<MemoCommand>(chosen - menuIdOf(MemoCommand::Undo)));
}

void Memo::onKeyDown(WPARAM key)
{
    // Shift and Ctrl are read as they stood when this key message was queued.
    if (const std::optional<MemoKey> memoKey = memoKeyOf(key))
        m_model.pressKey(*memoKey, keyDown(VK_SHIFT), keyDown(VK_CONTROL));
}

// Ctrl+letter arrives as that letter's position in the alphabet, so Ctrl+C comes as 0x03.
void Memo::onChar(wchar_t c)
{
    // The edit keys arrive as control characters: Ctrl+A, Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+Z.
    static constexpr std::pair<wchar_t, MemoCommand> kEdits[] = {{0x01, MemoCommand::SelectAll},
                                                                 {0x03, MemoCommand::Copy},
                                                                 {0x16, MemoCommand::Paste},
                                                                 {0x18, MemoCommand::Cut},
                                                                 {0x1A, MemoCommand::Undo}};
    for (const auto& [key, command] : kEdits) {
        if (c == key) {
            m_model.run(command);
            return;
        }
    }
    // Enter is a line break; backspace, tab, Ctrl+Enter and the other control keys are handled as keys, or not at
    // all.
    if (c != L'\r' && (c < 0x20 || c == 0x7F))
        return;
    // A high surrogate waits until its low half arrives, and the pair is then typed as one; a lone
    // low half is dropped, and any other character drops a waiting high half.
    if (isHighSurrogate(c)) {
        m_highSurrogate = c;
        return;
    }
    if (isLowSurrogate(c)) {
        if (m_highSurrogate == 0)
            return;
        const char16_t pair[2] = {static_cast<char16_t>(m_highSurrogate), static_cast<char16_t>(c)};
        m_highSurrogate = 0;
        m_model.type(std::u16string_view(pair, 2));
        return;
    }
    m_highSurrogate = 0;
    const char16_t unit = static_cast<char16_t>(c);
    m_model.type(std::u16string_view(&unit, 1));
}

void Memo::onVerticalScroll(int request)
{
    // A page is the visible rows less one, so one line stays in view, and always at least 1 row.
    const int page = std::max(1, m_model.visibleRows() - 1);
    switch (request) {
    case SB_LINEUP:
        m_model.scrollRows(-1);
        break;
    case SB_LINEDOWN:
        m_model.scrollRows(1);
        break;
    case SB_PAGEUP:
        m_model.scrollRows(-page);
        break;
    case SB_PAGEDOWN:
        m_model.scrollRows(page);
        break;
    case SB_TOP:
        m_model.scrollToLine(0);
        break;
    case SB_BOTTOM:
        m_model.scrollToLine(m_model.lineCount());
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The 32-bit track position: the message carries only 16 bits.
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        GetScrollInfo(handle(), SB_VERT, &info);
        m_model.scrollToLine(info.nTrackPos);
        break;
    }
    default:
        break;
    }
}

LRESULT Memo::handleEvent(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // Before a font is set the row height is unknown, so there is no layout to do yet.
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
        // Asking for a pending Enter keeps the dialog manager from treating it as a press of the
        // default button.
        if (pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_SETFOCUS:
        m_focused = true;
        // Windows has one caret per message queue, so it is made on gaining the focus and
        // destroyed on losing it; it is 1 pixel wide and one row tall.
        CreateCaret(handle(), nullptr, 1, m_rowHeight);
        placeCaret();
        ShowCaret(handle());
        invalidate();
        return 0;
    case WM_KILLFOCUS:
        m_focused = false;
        // A high surrogate waiting for its low half is dropped when the focus leaves.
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
    case WM_LBUTTONDOWN:
        if (GetFocus() != handle())
            SetFocus(handle());
        // Shift+click extends the selection; the mouse is captured and a 50 ms timer runs, so
        // dragging outside the memo keeps selecting and scrolling.
        m_model.press(rowOffsetAt(GET_Y_LPARAM(lParam)), GET_X_LPARAM(lParam) - m_margin, (wParam & MK_SHIFT) != 0);
        m_selecting = true;
        SetCapture(handle());
        SetTimer(handle(), kSelectScrollTimer, 50, nullptr);
        return 0;
    case WM_LBUTTONDBLCLK:
        m_model.selectWordAt(rowOffsetAt(GET_Y_LPARAM(lParam)), GET_X_LPARAM(lParam) - m_margin);
        return 0;
    case WM_MOUSEMOVE:
        if (m_selecting)
            m_model.dragTo(rowOffsetAt(GET_Y_LPARAM(lParam)), GET_X_LPARAM(lParam) - m_margin);
        return 0;
    case WM_TIMER:
        if (wParam == kScrollBarTimer) {
            // The redraw timer fires once: it is killed before the redraw, and updateScrollBar may
            // start it again.
            KillTimer(handle(), kScrollBarTimer);
            m_scrollBarRedrawPending = false;
            redrawScrollBar();
        }
        if (wParam == kSelectScrollTimer && m_selecting) {
            // Dragging a selection above or below the memo scrolls it.
            POINT cursor{};
            GetCursorPos(&cursor);
            ScreenToClient(handle(), &cursor);
            m_model.holdDrag(rowOffsetAt(cursor.y), cursor.x - m_margin);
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
        // 3 lines per notch stays if the query fails; the page-scroll setting is passed on as -1.
        UINT linesPerNotch = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &linesPerNotch, 0);
        m_model.wheel(GET_WHEEL_DELTA_WPARAM(wParam),
                      linesPerNotch == WHEEL_PAGESCROLL ? -1 : static_cast<int>(linesPerNotch));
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
        // The length is counted in UTF-16 units, without a terminator.
        return m_model.length();
    case WM_GETTEXT: {
        if (wParam == 0)
            return 0;
        auto* target = reinterpret_cast<char16_t*>(lParam);
        // wParam counts the buffer including the terminator: with 5 units of room and 10 of text,
        // 4 are copied, a zero follows, and 4 is returned.
        const int count =
            static_cast<int>(std::min<std::size_t>(wParam - 1, static_cast<std::size_t>(m_model.length())));
        const std::u16string text = m_model.text(0, count);
        text.copy(target, text.size());
        target[text.size()] = 0;
        return static_cast<LRESULT>(text.size());
    }
    case WM_SETTEXT:
        // A null text pointer sets empty text.
        m_model.setText(utf16(reinterpret_cast<const wchar_t*>(lParam)));
        return TRUE;
    case EM_GETSEL:
        if (wParam != 0)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(m_model.selectionStart());
        if (lParam != 0)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(m_model.selectionEnd());
        // The pointers receive the full positions, while the packed result clamps each to 16 bits:
        // a position of 70000 comes back as 0xFFFF.
        return MAKELRESULT(std::min(m_model.selectionStart(), 0xFFFF), std::min(m_model.selectionEnd(), 0xFFFF));
    case EM_SETSEL: {
        const int from = static_cast<int>(wParam);
        const int to = static_cast<int>(lParam);
        // A start of -1 collapses the selection to the caret; an end of -1 selects up to the end
        // of the text.
        if (from == -1)
            m_model.setSelection(m_model.caret(), m_model.caret());
        else if (to == -1)
            m_model.setSelection(from, m_model.length());
        else
            m_model.setSelection(from, to);
        return 0;
    }
    case EM_REPLACESEL:
        m_model.replaceSelection(utf16(reinterpret_cast<const wchar_t*>(lParam)));
        return 0;
    case WM_COPY:
        m_model.run(MemoCommand::Copy);
        return 0;
    case WM_CUT:
        m_model.run(MemoCommand::Cut);
        return 0;
    case WM_PASTE:
        m_model.run(MemoCommand::Paste);
        return 0;
    case WM_CLEAR:
        m_model.run(MemoCommand::Delete);
        return 0;
    case WM_UNDO:
    case EM_UNDO:
        m_model.run(MemoCommand::Undo);
        return TRUE;
    case EM_CANUNDO:
        // canUndo is returned as 0 or 1.
        return m_model.canUndo();
    default:
        break;
    }
    return defaultHandling(message, wParam, lParam);
}

} // namespace dravik::win32
