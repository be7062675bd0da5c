#pragma once

#include "MemoModel.h"
#include "WindowSupport.h"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::win32 {

// Shows a context menu at a point of the screen and returns the command of the entry picked, 0 for none:
// systemMenuChooser() lets the user pick (TrackPopupMenu); a test picks in the user's place, given the menu as it
// would be shown.
class MenuChooser {
public:
    virtual ~MenuChooser() = default;
    virtual UINT choose(HMENU menu, HWND owner, POINT at) = 0;
};
MenuChooser& systemMenuChooser();

// listingMemo: a multi-line text box drawn by the program, a view of a MemoModel. Editable, word-wrapped, a
// vertical scroll bar and no horizontal one, Enter inserts a line break and Tab moves the focus on, the selection
// hidden while it has no focus, no length limit but the model's memory budget; the keys, mouse actions, clipboard
// commands, context menu and single undo of the system's edit control, as the model makes them.
//
// It answers WM_GETTEXT, WM_GETTEXTLENGTH, WM_SETTEXT, EM_GETSEL, EM_SETSEL, EM_REPLACESEL, WM_COPY, WM_CUT,
// WM_PASTE, WM_CLEAR, WM_UNDO, EM_UNDO and EM_CANUNDO like an edit control, so that tools that speak to edit
// controls work with it.
//
// Drawn by the program because the system's edit control lays out its text again from the top for changes and
// repaints, so that filling it with a long listing takes time that grows with the square of its length; the
// model lays out only the rows in view. The view maps the window's messages to the model, measures the
// characters of its font, lends the model the clipboard and paints the rows the model names. The commands reach
// its lines through a MemoLines over model().
class Memo final : public DrawnControl, private MeasuredCharWidths {
public:
    static constexpr const wchar_t* kClassName = L"DravikMemo";

    // The model holds at most budget bytes of text (see MemoStore and listingMemoBudget()); the context menu's
    // entry is picked through menus.
    explicit Memo(std::size_t budget = kUnlimitedMemo, MenuChooser& menus = systemMenuChooser());
    Memo(const Memo&) = delete;
    Memo& operator=(const Memo&) = delete;
    ~Memo() override;

    void create(HWND parent, int id, const RECT& bounds, HFONT font);

    void setColours(COLORREF background, COLORREF text);

    MemoModel& model() { return m_model; }
    const MemoModel& model() const { return m_model; }

    std::u16string text() const { return m_model.text(); }
    // Replaces the whole text; the caret goes to its start.
    void setText(std::u16string_view text) { m_model.setText(text); }
    // Appends text at the end, the caret goes after it and the end is scrolled into view.
    void append(std::u16string_view text) { m_model.append(text); }
    int lineCount() const { return m_model.lineCount(); }

    // The selection from anchor to caret (positions in text()); the caret is scrolled into view.
    void setSelection(int anchor, int caret) { m_model.setSelection(anchor, caret); }
    int selectionStart() const { return m_model.selectionStart(); }
    int selectionEnd() const { return m_model.selectionEnd(); }
    int caret() const { return m_model.caret(); }
    // The line whose row is at the top of the memo: the scroll bar's position.
    int topLine() const { return m_model.topLine(); }

    // The rows fully visible.
    int visibleRows() const { return m_model.visibleRows(); }

    // Entries after the context menu's own, below a separator, in this order (none: no separator either).
    struct ExtraMenuEntry {
        std::wstring caption;
        std::function<void()> command;
    };
    std::vector<ExtraMenuEntry> extraMenuEntries;
    // The menu command of the first extra entry; the next ones follow it.
    static constexpr UINT kExtraMenuCommand = 100;

private:
    LRESULT handleEvent(UINT message, WPARAM wParam, LPARAM lParam) override;
    void draw(HDC dc, const RECT& client) override;
    // MeasuredCharWidths
    int measure(char16_t c) override;

    // The system's clipboard, owned by the memo's window while it holds the memo's text.
    class Clipboard final : public MemoClipboard {
    public:
        explicit Clipboard(const Memo& memo) : m_memo(memo) {}
        std::optional<std::u16string> text() override;
        bool hasText() override;
        void setText(std::u16string_view text) override;

    private:
        const Memo& m_memo;
    };

    void setFont(HFONT font);
    void relayout();
    // After every change of the model: the scroll bar, the caret and the picture follow it.
    void modelChanged();
    void invalidate();
    void updateScrollBar();
    void redrawScrollBar();
    void placeCaret();
    void paintRow(HDC dc, const MemoPaintRow& row, int y, const RECT& client);
    void showContextMenu(int x, int y);

    // The row under y, counted from the top row in view (negative above the memo).
    int rowOffsetAt(int y) const { return MemoModel::rowOffsetAt(y, m_rowHeight); }
    void onKeyDown(WPARAM key);
    void onChar(wchar_t c);
    void onVerticalScroll(int request);

    MenuChooser& m_menus;
    HFONT m_font = nullptr;
    HDC m_measure = nullptr; // a screen DC with the font selected, for character widths
    int m_rowHeight = 13;
    int m_margin = 1;
    COLORREF m_background = RGB(255, 255, 255);
    COLORREF m_foreground = RGB(0, 0, 0);
    Brush m_backgroundBrush;

    Clipboard m_clipboard{*this};
    MemoModel m_model;
    SCROLLINFO m_scrollBar{0, 0, 0, -1, 0, -1, 0}; // as last set: nMax, nPage and nPos
    DWORD m_scrollBarRedrawn = 0;                  // GetTickCount() at the scroll bar's last redraw
    bool m_scrollBarRedrawPending = false;         // kScrollBarTimer runs
    bool m_focused = false;
    bool m_selecting = false;
    wchar_t m_highSurrogate = 0;
};

} // namespace dravik::win32
