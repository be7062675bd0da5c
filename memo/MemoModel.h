#pragma once

#include "MemoLayout.h"
#include "MemoLines.h"
#include "MemoStore.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik {

// The clipboard as the memo uses it, text only.
class MemoClipboard {
public:
    virtual std::optional<std::u16string> text() = 0;
    virtual bool hasText() = 0;
    virtual void setText(std::u16string_view text) = 0;

protected:
    ~MemoClipboard() = default;
};

// A row as the view paints it: its characters, the part of them selected, and whether the selection goes on
// past the row's end over a line break.
struct MemoPaintRow {
    MemoRow row;
    int selectionStart = 0; // within row.start .. row.end; equal to selectionEnd when nothing of the row is selected
    int selectionEnd = 0;
    bool lineBreakSelected = false;
};

enum class MemoKey { Left, Right, Up, Down, PageUp, PageDown, Home, End, Backspace, Delete, Insert };
// Undo first and SelectAll last: a view may number them in this order.
enum class MemoCommand { Undo, Cut, Copy, Paste, Delete, SelectAll };
// A budget that never runs out.
inline constexpr std::size_t kUnlimitedMemo = static_cast<std::size_t>(-1);

// An entry of the memo's context menu; an entry without a command is a separator.
struct MemoMenuEntry {
    std::optional<MemoCommand> command;
    const char* caption = ""; // with '&' before the access key
    bool enabled = false;
};

// The memo: its text (MemoStore) and its layout (MemoLayout), the caret and the selection, the rows in view, and
// every edit the user makes, as the system's edit control makes them (one undo that takes back the last edit,
// typing that goes on the typing before it). A window system's memo is a view of it: it hands in the keys,
// characters, mouse actions, the width and the height, and paints the rows the model names.
//
// Rows are laid out only for the lines on the screen and those the caret passes, never for the whole text: the
// scroll bar counts lines, and a long wrapped line scrolls row by row within its line. Appending and painting cost
// only what they touch, whatever the length of the text.
//
// Positions count UTF-16 code units of the text with CR LF line breaks; no position lies between a CR and its LF
// nor between the halves of a surrogate pair.
class MemoModel final : public AppendableMemoText {
public:
    MemoModel(CharWidths& widths, MemoClipboard& clipboard, std::size_t budget);

    // Called after every change of the text, the selection or the rows in view: the view repaints and updates its
    // scroll bar and caret.
    std::function<void()> changed;

    // The width available to a row, the distance of the tab stops, and the rows that fit fully on the screen.
    void setViewport(int wrapWidth, int tabWidth, int visibleRows);
    // Forget every width measured: the font changed.
    void fontChanged();
    int visibleRows() const { return m_visibleRows; }

    // The text.
    const MemoStore& store() const { return m_store; }
    // The most bytes the text may take (see MemoStore).
    void setBudget(std::size_t budget) { m_store.setBudget(budget); }
    int length() const { return m_store.length(); }
    std::u16string text() const { return m_store.text(); }
    std::u16string text(int start, int end) const { return m_store.text(start, end); }
    std::string windows1252Text() const { return m_store.windows1252(0, m_store.length()); }
    void writeWindows1252Text(ByteSink& sink) const { m_store.writeWindows1252(0, m_store.length(), sink); }
    int lineCount() const { return m_store.lineCount(); }
    // Replaces the whole text; the caret goes to its start, the undo is forgotten.
    void setText(std::u16string_view text);
    // Appends text at the end; the caret goes after it and the end shows.
    void append(std::u16string_view text);

    // AppendableMemoText, for the lines that the commands write. appendWindows1252 turns each '\n' into CR LF.
    int textLineCount() const override { return m_store.lineCount(); }
    bool lastLineOpen() const override;
    std::size_t appendWindows1252(std::string_view text) override;
    void removeLine(int index) override;
    void clearText() override { setText(u""); }

    // The selection, from the anchor to the caret.
    int anchor() const { return m_anchor; }
    int caret() const { return m_caret; }
    int selectionStart() const { return std::min(m_anchor, m_caret); }
    int selectionEnd() const { return std::max(m_anchor, m_caret); }
    bool hasSelection() const { return m_anchor != m_caret; }
    std::u16string selectedText() const { return m_store.text(selectionStart(), selectionEnd()); }
    // Selects from anchor to caret (clamped) and scrolls the caret into view.
    void setSelection(int anchor, int caret);
    bool canUndo() const { return m_undo.valid; }

    // What the user does.
    void pressKey(MemoKey key, bool shift, bool control);
    // Typed text replaces the selection; "\r" is Enter, a line break. Control characters other than CR and LF are
    // dropped, as the edit control drops them.
    void type(std::u16string_view text);
    void run(MemoCommand command);
    // An edit of the user: replaces the selection with text as it is (its line breaks made CR LF), recorded for
    // undo; typing goes on the undo of the typing before it. What an edit control's EM_REPLACESEL does.
    void replaceSelection(std::u16string_view text, bool typing = false);
    std::vector<MemoMenuEntry> contextMenu();
    // The mouse, at x pixels from the rows' left edge on the row `rowOffset` rows below the top row in view
    // (negative above it).
    void press(int rowOffset, int x, bool shift);
    void dragTo(int rowOffset, int x);
    // A drag held above (rowOffset < 0) or below (rowOffset >= visibleRows()) the rows in view, at each tick of
    // the view's timer: the memo scrolls a row that way and the selection follows to the row at that edge.
    void holdDrag(int rowOffset, int x);
    // The row under y pixels from the top of the rows, counted from the top row in view (negative above it).
    static int rowOffsetAt(int y, int rowHeight) { return y >= 0 ? y / rowHeight : -1; }
    void selectWordAt(int rowOffset, int x);
    // The wheel and the scroll bar: rows up (negative) or down, or the top line that the scroll bar's thumb names.
    void scrollRows(int rows);
    // The wheel turned by delta (120 a notch, forward positive), rowsPerNotch rows a notch, or a page a notch when
    // rowsPerNotch is negative; parts of a notch add up.
    void wheel(int delta, int rowsPerNotch);
    void scrollToLine(int line);
    int scrollBarValue() const { return m_top.line; }
    int scrollBarMaximum() const { return lastTop().line; }
    int topLine() const { return m_top.line; }
    MemoRowPlace top() const { return m_top; }

    // For painting: the rows from the top of the view on, at most count of them; the selection shows only when
    // showSelection.
    std::vector<MemoPaintRow> rowsInView(int count, bool showSelection) const;
    // The caret's row, counted from the top row in view (outside 0 .. visibleRows() - 1 when it is not in view),
    // and its x.
    std::pair<int, int> caretInView() const;

    // The rows of the text at the view's width, the pixels of its characters and the positions a caret may take.
    const MemoLayout& layout() const { return m_layout; }

private:
    MemoRowPlace lastTop() const;
    MemoRowPlace placeInView(int rowOffset) const;
    void positionAtPoint(int rowOffset, int x, int& position, bool& atRowEnd) const;

    void textChanged();
    // After text came at the end: the caret after it, the end in view, no undo.
    void appended();
    void notify();
    void scrollTo(MemoRowPlace top);
    void scrollCaretIntoView();
    void moveCaret(int position, bool extend, bool atRowEnd = false);
    void undo();
    void copySelection();
    void cutSelection();
    void paste();

    MemoClipboard& m_clipboard;
    MemoStore m_store;
    MemoLayout m_layout; // forgotten at every change of the text, the width or the font
    int m_visibleRows = 1;

    int m_anchor = 0;
    int m_caret = 0;
    bool m_caretAtRowEnd = false; // the caret shows at the end of a wrapped row, not at the next row's start
    int m_desiredX = -1;          // kept by up and down moves
    int m_wheelRest = 0;          // the part of a notch turned so far
    MemoRowPlace m_top;

    struct Undo {
        bool valid = false;
        int start = 0;
        std::u16string removed;
        std::u16string inserted;
        bool typing = false;
    } m_undo;
};

} // namespace dravik
