#include "Memo.h"

#include "Windows1252.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace dravik::qt {

namespace {

void appendDecoded(QString& out, std::string_view bytes)
{
    if (bytes.empty())
        return;
    const qsizetype start = out.size();
    out.resize(start + static_cast<qsizetype>(bytes.size()));
    decodeWindows1252(bytes, reinterpret_cast<char16_t*>(out.data() + start));
}

// The document's text as the user typed it: raw, so that no-break spaces stay what they are, with paragraph
// separators as CR LF.
QString crlfOf(const QTextDocument& document)
{
    const QString raw = document.toRawText();
    QString text;
    text.reserve(raw.size() + raw.size() / 16);
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n')
            text += u"\r\n";
        else
            text += c;
    }
    return text;
}

// Programmatic changes keep no undo history: millions of inserted lines must not be recorded.
class UndoPause {
public:
    explicit UndoPause(QTextDocument& document) : m_document(document) { m_document.setUndoRedoEnabled(false); }
    ~UndoPause() { m_document.setUndoRedoEnabled(true); }
    UndoPause(const UndoPause&) = delete;
    UndoPause& operator=(const UndoPause&) = delete;

private:
    QTextDocument& m_document;
};

} // namespace

int Memo::textLineCount() const { return document()->blockCount(); }

bool Memo::lastLineOpen() const { return !document()->lastBlock().text().isEmpty(); }

void Memo::appendWindows1252(std::string_view bytes)
{
    QTextDocument& memoDocument = *document();
    QString text;
    appendDecoded(text, bytes);
    UndoPause pause(memoDocument);
    QTextCursor cursor(&memoDocument);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    // Appending leaves the memo showing the end of its text.
    setTextCursor(cursor);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void Memo::removeLine(int index)
{
    QTextDocument& memoDocument = *document();
    const QTextBlock block = memoDocument.findBlockByNumber(index);
    QTextCursor cursor(&memoDocument);
    const QTextBlock next = block.next();
    if (next.isValid()) {
        cursor.setPosition(block.position());
        cursor.setPosition(next.position(), QTextCursor::KeepAnchor);
    } else if (block.previous().isValid()) {
        // The last line has no line break after it: take the one before it.
        cursor.setPosition(block.previous().position() + block.previous().length() - 1);
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    } else {
        cursor.select(QTextCursor::Document);
    }
    UndoPause pause(memoDocument);
    cursor.removeSelectedText();
}

void Memo::clearText()
{
    UndoPause pause(*document());
    document()->clear();
}

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent), m_lines(*this)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setColours(palette().color(QPalette::Active, QPalette::Base), palette().color(QPalette::Active, QPalette::Text));
}

void Memo::setColours(const QColor& background, const QColor& text)
{
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, background);
        colours.setColor(group, QPalette::Text, text);
    }
    // Without the focus the selection is drawn in the text's own colours, that is, not at all.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, background);
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    setPalette(colours);
}

QString Memo::crlfText()
{
    m_lines.flush();
    return crlfOf(*document());
}

std::string Memo::windows1252Text()
{
    const QString text = crlfText();
    return toWindows1252(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

void Memo::setSelection(int start, int length)
{
    m_lines.flush();
    // Map a position of the CR LF text to one of the document, where a line break is one character.
    const auto documentPosition = [this](int textPosition) {
        int passed = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            const int lineLength = block.length() - 1;
            if (textPosition <= passed + lineLength)
                return block.position() + (textPosition - passed);
            if (!block.next().isValid())
                return block.position() + lineLength;
            passed += lineLength + 2;
            if (textPosition < passed) // inside the CR LF: at the line's end
                return block.position() + lineLength;
        }
        return 0;
    };
    QTextCursor cursor(document());
    cursor.setPosition(documentPosition(start));
    cursor.setPosition(documentPosition(start + length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void Memo::copyTextToClipboard() { QGuiApplication::clipboard()->setText(crlfText()); }

} // namespace dravik::qt
