#pragma once

#include "LineList.h"

#include <QPlainTextEdit>

#include <string>
#include <string_view>

namespace dravik::qt {

class Memo;

// The memo's lines, as the commands use them. The text is Windows-1252 on the outside; as one text every line
// is followed by CR LF, the last one included, unless the user removed that final line break.
//
// Appended lines are gathered and handed to the widget together by flush(): a listing of millions of lines then
// costs a few large inserts instead of millions of small ones. Reading or deleting flushes first, so the order of
// the lines is always the order of the calls. The owner of a long command flushes before it lets the window paint.
class MemoLines final : public LineList {
public:
    explicit MemoLines(Memo& memo) : m_memo(memo) {}

    void clear() override;
    // Appends the line at the end of the text, followed by a line break; a text that does not end in a line
    // break gets one first, so the line is always a line of its own.
    void add(std::string_view windows1252Line) override;
    // Removes the line with the index counted from 0, together with its line break.
    void deleteAt(int index) override;
    int count() const override;
    // Hands the gathered lines to the widget.
    void flush();

private:
    Memo& m_memo;
    std::string m_pending; // gathered lines, each followed by '\n'; empty when none is gathered
};

// A multi-line text box: editable, word-wrapped, vertical scroll bar only, Tab moves the focus on, and the
// selection hidden while it has no focus.
class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr);

    MemoLines& lines() { return m_lines; }

    // The background and text colours, in every state; the selection stays hidden while the memo has no focus.
    void setColours(const QColor& background, const QColor& text);

    // The whole text with CR LF line ends, as the user sees it, and as Windows-1252 bytes.
    QString crlfText();
    std::string windows1252Text();

    // Selects length characters from start, counted in the CR LF text (a line break counts two), and scrolls the
    // caret into view.
    void setSelection(int start, int length);

    // Puts the whole text on the clipboard with CR LF line ends; the selection stays as it is.
    void copyTextToClipboard();

private:
    MemoLines m_lines;
};

} // namespace dravik::qt
