#pragma once

#include "MemoLines.h"
#include "MemoModel.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QString>

#include <string>
#include <vector>

class QMenu;

namespace dravik::qt {

// A multi-line text box drawn from the memo model: editable, word-wrapped, a vertical scroll bar and no
// horizontal one, Tab moves the focus on, the selection hidden while it has no focus; the keys, mouse actions,
// clipboard commands, context menu and single undo of the system's edit control, and the X11 primary selection
// for a selection made with the mouse. Its lines (lines()) gather the appended ones and hand them over together at
// flush(); reading the text flushes first.
//
// The view paints only the rows in view and maps keys, mouse, wheel and menu to the model; what the memo does is
// the model's (MemoModel), the same in every window system.
class Memo : public QAbstractScrollArea, private MeasuredCharWidths, private MemoClipboard {
    Q_OBJECT
public:
    // The budget of the model's text (see listingMemoBudget()).
    explicit Memo(QWidget* parent = nullptr, std::size_t budget = kUnlimitedMemo);

    MemoLines& lines() { return m_lines; }
    MemoModel& model() { return m_model; }
    const MemoModel& model() const { return m_model; }

    // The background and text colours, in every state; the selection stays hidden while the memo has no focus.
    void setColours(const QColor& background, const QColor& text);

    // The whole text with CR LF line ends, as the user sees it, and as Windows-1252 bytes.
    QString crlfText();
    std::string windows1252Text();
    void writeWindows1252Text(ByteSink& sink);
    // Replaces the whole text; the caret goes to its start.
    void setPlainText(const QString& text);
    void clear() { setPlainText(QString()); }
    // Inserts text at the caret, in place of the selection, as a paste does.
    void insertPlainText(const QString& text);

    // Selects length characters from start, counted in the CR LF text (a line break counts two), and scrolls the
    // caret into view.
    void setSelection(int start, int length);
    void selectAll();
    QString selectedText() const;
    int selectionStart() const { return m_model.selectionStart(); }
    int selectionEnd() const { return m_model.selectionEnd(); }

    // Puts the whole text on the clipboard with CR LF line ends; the selection stays as it is.
    void copyTextToClipboard();

    // The memo's context menu: its edit entries, enabled as they apply now.
    QMenu* createStandardContextMenu(QWidget* parent = nullptr);

    bool tabChangesFocus() const { return m_tabChangesFocus; }
    void setTabChangesFocus(bool changes) { m_tabChangesFocus = changes; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // The rows that fit fully in view.
    int visibleRows() const { return m_model.visibleRows(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // MeasuredCharWidths
    int measure(char16_t c) override;
    // MemoClipboard: the system's clipboard.
    std::optional<std::u16string> text() override;
    bool hasText() override;
    void setText(std::u16string_view text) override;

    void relayout();
    void modelChanged();
    void restartCaretBlink();
    int rowHeight() const;
    int rowOffsetAt(int y) const;
    void paintRow(QPainter& painter, const MemoPaintRow& row, int y);
    // Whether the key is one of the memo's edit or move keys, which window shortcuts must not take.
    static bool isMemoKey(const QKeyEvent& event);
    void copyToPrimarySelection();

    MemoModel m_model;
    MemoLines m_lines;
    bool m_tabChangesFocus = true;
    bool m_readOnly = false;
    bool m_caretShown = true;
    bool m_selecting = false;
    bool m_syncingScrollBar = false;
    QBasicTimer m_caretBlink;
    QBasicTimer m_dragScroll;
};

} // namespace dravik::qt
