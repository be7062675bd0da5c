#pragma once

#include "MemoLines.h"

#include <QPlainTextEdit>

#include <string>
#include <string_view>

namespace dravik::qt {

// A multi-line text box: editable, word-wrapped, vertical scroll bar only, Tab moves the focus on, and the
// selection hidden while it has no focus. Its lines (lines()) gather the appended ones and hand them over together
// at flush(); reading the text flushes first.
class Memo : public QPlainTextEdit, public MemoControl {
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

    // MemoControl
    int textLineCount() const override;
    bool lastLineOpen() const override;
    void appendWindows1252(std::string_view text) override;
    void removeLine(int index) override;
    void clearText() override;

private:
    MemoLines m_lines;
};

} // namespace dravik::qt
