#pragma once

#include "MemoLines.h"
#include "MemoText.h"
#include "WindowSupport.h"

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::win32 {

// listingMemo: a multi-line text box drawn by the program. Editable, word-wrapped, a vertical scroll bar and no
// horizontal one, Enter inserts a line break and Tab moves the focus on, the selection hidden while it has no
// focus, no length limit; the keys, mouse actions, clipboard commands, context menu and single undo of the
// system's edit control.
//
// It answers WM_GETTEXT, WM_GETTEXTLENGTH, WM_SETTEXT, EM_GETSEL, EM_SETSEL, EM_REPLACESEL, WM_COPY, WM_CUT,
// WM_PASTE, WM_CLEAR and WM_UNDO like an edit control, so that tools that speak to edit controls work with it.
//
// Drawn by the program because the system's edit control lays out its text again from the top for changes and
// repaints, so that filling it with a long listing takes time that grows with the square of its length; here
// appending and painting cost only what they touch (see MemoText). The commands reach its lines through a
// MemoLines over it, which gathers the appended lines and hands them over together.
class Memo final : public DrawnControl, public MemoControl, private CharWidths {
public:
    static constexpr const wchar_t* kClassName = L"DravikMemo";

    Memo() : m_text(*this) {}
    Memo(const Memo&) = delete;
    Memo& operator=(const Memo&) = delete;
    ~Memo() override;

    void create(HWND parent, int id, const RECT& bounds, HFONT font);

    void setColours(COLORREF background, COLORREF text);

    const std::u16string& text() const { return m_text.text(); }
    // Replaces the whole text; the caret goes to its start.
    void setText(std::u16string_view text);
    // Appends text at the end, the caret goes after it and the end is scrolled into view.
    void append(std::u16string_view text);
    int lineCount() const { return m_text.lineCount(); }

    // MemoControl
    int textLineCount() const override { return m_text.lineCount(); }
    bool lastLineOpen() const override { return !text().empty() && text().back() != u'\n'; }
    // Each '\n' becomes CR LF.
    void appendWindows1252(std::string_view text) override;
    // Removes line index (counted from 0) with its line break; the last line takes the line break before it.
    void removeLine(int index) override;
    void clearText() override { setText(u""); }

    // The selection from anchor to caret (positions in text()); the caret is scrolled into view.
    void setSelection(int anchor, int caret);
    int selectionStart() const { return m_anchor < m_caret ? m_anchor : m_caret; }
    int selectionEnd() const { return m_anchor < m_caret ? m_caret : m_anchor; }
    int caret() const { return m_caret; }
    int topRow() const { return m_topRow; }
    int rowCount() const { return m_text.rowCount(); }
    const MemoText& layout() const { return m_text; }

    // The rows fully visible.
    int visibleRows() const;

    // An entry after the context menu's own, below a separator, when its caption is not empty.
    std::wstring extraMenuCaption;
    std::function<void()> extraMenuCommand;
    static constexpr UINT kExtraMenuCommand = 100;
    // Picks the context menu's entry in place of the user: given the menu as it would be shown, returns the
    // command of the entry chosen (0 for none); the menu is not shown then. An empty function: the user picks.
    static void setMenuChooserForTesting(std::function<UINT(HMENU menu)> chooser);

private:
    LRESULT handleEvent(UINT message, WPARAM wParam, LPARAM lParam) override;
    void draw(HDC dc, const RECT& client) override;
    int width(char16_t c) override;
    void setFont(HFONT font);
    void relayout();

    void invalidate();
    // After the caret moved or the text changed: the caret in view and in place, the memo repainted.
    void showCaretMove();
    void paintRow(HDC dc, int rowIndex, int y, const RECT& client);
    void updateScrollBar();
    void scrollTo(int topRow);
    void scrollCaretIntoView();
    void placeCaret();
    void moveCaret(int position, bool extend, bool atRowEnd = false);

    // User edits: replace the selection, recorded for undo.
    void replaceSelection(std::u16string_view text, bool typing = false);
    void undo();
    void copySelection();
    void cutSelection();
    void paste();
    void showContextMenu(int x, int y);

    int positionFromPoint(int x, int y, bool& atRowEnd) const;
    int rowY(int rowIndex) const { return (rowIndex - m_topRow) * m_rowHeight; }
    void onKeyDown(WPARAM key);
    void onChar(wchar_t c);
    void onVerticalScroll(int request);
    void selectTo(int x, int y);

    HFONT m_font = nullptr;
    HDC m_measure = nullptr; // a screen DC with the font selected, for character widths
    std::vector<int> m_charWidth = std::vector<int>(65536, -1);
    int m_rowHeight = 13;
    int m_averageWidth = 7;
    int m_margin = 1;
    COLORREF m_background = RGB(255, 255, 255);
    COLORREF m_foreground = RGB(0, 0, 0);
    Brush m_backgroundBrush;

    MemoText m_text;
    int m_anchor = 0;
    int m_caret = 0;
    bool m_caretAtRowEnd = false; // the caret shows at the end of a wrapped row, not at the next row's start
    int m_desiredX = -1;          // kept by up and down moves
    int m_topRow = 0;
    bool m_focused = false;
    bool m_selecting = false;
    int m_wheelRest = 0;
    wchar_t m_highSurrogate = 0;

    struct Undo {
        bool valid = false;
        int start = 0;
        std::u16string removed;
        std::u16string inserted;
        bool typing = false;
    } m_undo;
};

} // namespace dravik::win32
