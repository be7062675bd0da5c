/*
 * Implements the listing memo as a scroll area that draws and edits text held by a MemoModel,
 * which keeps the text, layout, selection and scroll position. The widget turns Qt's keys, mouse,
 * wheel, input method and menu events into model calls and paints the rows and caret the model
 * reports. In return it measures characters and serves the clipboard for the model. The model's
 * changed callback resyncs the scroll bar and repaints. Most entry points flush m_lines first, so
 * lines queued by a command reach the model before text is read, selected or edited.
 */
#include "Memo.h"

#include "Windows1252.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>

namespace dravik::qt {

namespace {

// Blank pixels left of the text: model x positions are shifted right by it when painting, and it
// is subtracted from mouse positions.
constexpr int kMargin = 2;
// A selection dragged outside the memo keeps scrolling about twenty times a second.
constexpr int kDragScrollMilliseconds = 50;

// QChar and char16_t are both UTF-16 units. qstring copies into a new QString; the view that utf16
// returns is valid only while its QString lives.
QString qstring(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string_view utf16(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

struct KeyMove {
    Qt::Key key;
    MemoKey memoKey;
};
// Keys passed to the model by key code alone; Shift and Control go with them separately.
constexpr KeyMove kMoves[] = {
    {Qt::Key_Left, MemoKey::Left},     {Qt::Key_Right, MemoKey::Right},   {Qt::Key_Up, MemoKey::Up},
    {Qt::Key_Down, MemoKey::Down},     {Qt::Key_PageUp, MemoKey::PageUp}, {Qt::Key_PageDown, MemoKey::PageDown},
    {Qt::Key_Home, MemoKey::Home},     {Qt::Key_End, MemoKey::End},       {Qt::Key_Backspace, MemoKey::Backspace},
    {Qt::Key_Delete, MemoKey::Delete}, {Qt::Key_Insert, MemoKey::Insert},
};

struct StandardEdit {
    QKeySequence::StandardKey key;
    MemoCommand command;
};
// Matched against the platform's standard sequences, so Copy follows the desktop's own binding.
constexpr StandardEdit kStandardEdits[] = {
    {QKeySequence::Undo, MemoCommand::Undo},           {QKeySequence::Cut, MemoCommand::Cut},
    {QKeySequence::Copy, MemoCommand::Copy},           {QKeySequence::Paste, MemoCommand::Paste},
    {QKeySequence::SelectAll, MemoCommand::SelectAll},
};

// Copy and SelectAll leave the text as it is, so they stay usable when read-only; every other
// command counts as an edit.
bool isEdit(MemoCommand command) { return command != MemoCommand::Copy && command != MemoCommand::SelectAll; }

// What assistive tools read of the memo: an editable text, with its text, caret and selection from the model.
class AccessibleMemo final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleMemo(Memo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !memo().isReadOnly();
        state.multiLine = true;
        return state;
    }

    // Only selection 0 exists; another index, or no selection, reports the empty range 0..0.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && model().hasSelection()) {
            *start = model().selectionStart();
            *end = model().selectionEnd();
        }
    }
    int selectionCount() const override { return model().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { memo().setSelection(model().caret(), 0); }
    // Qt gives an end position and the memo takes a length, hence end - start.
    void setSelection(int, int start, int end) override { memo().setSelection(start, end - start); }
    int cursorPosition() const override { return model().caret(); }
    void setCursorPosition(int position) override { memo().setSelection(position, 0); }
    QString text(int start, int end) const override
    {
        // The range is clamped to the text: start -2 and end 1000 on a 50-character text read
        // 0..50.
        const std::u16string part = model().text(std::max(start, 0), std::min(end, model().length()));
        return QString(reinterpret_cast<const QChar*>(part.data()), static_cast<qsizetype>(part.size()));
    }
    QString text(QAccessible::Text kind) const override { return QAccessibleWidget::text(kind); }
    int characterCount() const override { return model().length(); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int start, int end) override { memo().setSelection(start, end - start); }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    Memo& memo() const { return *static_cast<Memo*>(widget()); }
    const MemoModel& model() const { return memo().model(); }
};

// Qt offers each object's class name to installed factories; only a widget named as Memo gets the
// text interface.
QAccessibleInterface* accessibleMemoFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("dravik::qt::Memo") && object != nullptr && object->isWidgetType())
        return new AccessibleMemo(static_cast<Memo*>(object));
    return nullptr;
}

} // namespace

// m_lines is built on m_model, so m_model must already exist when m_lines is constructed.
Memo::Memo(QWidget* parent, std::size_t budget)
    : QAbstractScrollArea(parent), m_model(*this, *this, budget), m_lines(m_model)
{
    // The bar always shows, so the width left for text does not jump once the text outgrows a
    // page.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setColours(palette().color(QPalette::Active, QPalette::Base), palette().color(QPalette::Active, QPalette::Text));
    reset(QFontMetrics(font()).averageCharWidth());
    // The callback is set before relayout, so any change relayout makes reaches modelChanged.
    m_model.changed = [this] { modelChanged(); };
    relayout();
    // A function-local static installs the factory once, however many memos are built; the comma
    // expression yields the true that initialises it.
    static const bool accessibleOnce = (QAccessible::installFactory(accessibleMemoFactory), true);
    (void)accessibleOnce;
}

// ---- what the commands and the window use

void Memo::setColours(const QColor& background, const QColor& text)
{
    QPalette colours = palette();
    // The same pair in every group, so the memo keeps its colours when the window is inactive or
    // disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, background);
        colours.setColor(group, QPalette::Text, text);
    }
    setPalette(colours);
}

QString Memo::crlfText()
{
    m_lines.flush();
    return qstring(m_model.text());
}

std::string Memo::windows1252Text()
{
    m_lines.flush();
    return m_model.windows1252Text();
}

void Memo::writeWindows1252Text(ByteSink& sink)
{
    m_lines.flush();
    m_model.writeWindows1252Text(sink);
}

void Memo::setPlainText(const QString& text)
{
    // Pending lines are cleared rather than flushed, since the whole text is replaced.
    m_lines.clear();
    m_model.setText(utf16(text));
}

void Memo::insertPlainText(const QString& text)
{
    m_lines.flush();
    m_model.replaceSelection(utf16(text));
}

void Memo::setSelection(int start, int length)
{
    m_lines.flush();
    // The model takes start and end: start 10 with length 5 selects 10..15.
    m_model.setSelection(start, start + length);
}

void Memo::selectAll()
{
    m_lines.flush();
    m_model.run(MemoCommand::SelectAll);
}

QString Memo::selectedText() const { return qstring(m_model.selectedText()); }

void Memo::copyTextToClipboard() { QGuiApplication::clipboard()->setText(crlfText()); }

QMenu* Memo::createStandardContextMenu(QWidget* parent)
{
    m_lines.flush();
    // WA_DeleteOnClose is off, so the caller deletes the menu, as contextMenuEvent does.
    auto* menu = new QMenu(parent != nullptr ? parent : this);
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    for (const MemoMenuEntry& entry : m_model.contextMenu()) {
        if (!entry.command) {
            menu->addSeparator();
            continue;
        }
        const MemoCommand command = *entry.command;
        QString caption = QString::fromUtf8(entry.caption);
        // Commands that have a standard key show it after a tab, in the platform's own notation.
        for (const StandardEdit& edit : kStandardEdits) {
            if (edit.command == command)
                caption += u'\t' + QKeySequence(edit.key).toString(QKeySequence::NativeText);
        }
        QAction* action = menu->addAction(caption);
        // Disabled where the model says so, and for edits while read-only.
        action->setEnabled(entry.enabled && !(m_readOnly && isEdit(command)));
        connect(action, &QAction::triggered, this, [this, command] { m_model.run(command); });
    }
    return menu;
}

// ---- the model's needs

int Memo::measure(char16_t c) { return QFontMetrics(font()).horizontalAdvance(QChar(c)); }

std::optional<std::u16string> Memo::text()
{
    const QString text = QGuiApplication::clipboard()->text();
    // A null QString means no text on the clipboard; empty but non-null text is returned as an
    // empty string.
    if (text.isNull())
        return std::nullopt;
    return std::u16string(utf16(text));
}

bool Memo::hasText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasText();
}

void Memo::setText(std::u16string_view text) { QGuiApplication::clipboard()->setText(qstring(text)); }

// ---- layout, scroll bar, painting

int Memo::rowHeight() const { return std::max(1, QFontMetrics(font()).lineSpacing()); }

int Memo::rowOffsetAt(int y) const { return MemoModel::rowOffsetAt(y, rowHeight()); }

void Memo::relayout()
{
    // Rows in view are at least 1, even in a viewport shorter than a row: 60 px high at 15 px per
    // row gives 4.
    const int width = viewport()->width() - 2 * kMargin;
    m_model.setViewport(width, 8 * averageWidth(), std::max(1, viewport()->height() / rowHeight()));
}

void Memo::modelChanged()
{
    QScrollBar* bar = verticalScrollBar();
    // The flag keeps the setValue below from coming back through scrollContentsBy as a user
    // scroll.
    m_syncingScrollBar = true;
    bar->setRange(0, m_model.scrollBarMaximum());
    bar->setPageStep(m_model.visibleRows());
    bar->setSingleStep(1);
    bar->setValue(m_model.scrollBarValue());
    m_syncingScrollBar = false;
    // Any change restarts the blink, so the caret shows at once after a move or edit.
    restartCaretBlink();
    viewport()->update();
}

void Memo::scrollContentsBy(int, int)
{
    // Only scrolls made by the user through the bar move the model; the rows are painted afresh,
    // not shifted.
    if (!m_syncingScrollBar)
        m_model.scrollToLine(verticalScrollBar()->value());
}

void Memo::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void Memo::changeEvent(QEvent* event)
{
    // A new font changes every width and the row height, so the model is told and the viewport is
    // laid out again.
    if (event->type() == QEvent::FontChange) {
        reset(QFontMetrics(font()).averageCharWidth());
        m_model.fontChanged();
        relayout();
    }
    QAbstractScrollArea::changeEvent(event);
}

void Memo::paintRow(QPainter& painter, const MemoPaintRow& paint, int y)
{
    const MemoRow& row = paint.row;
    const std::u16string text = m_model.text(row.start, row.end);
    // The model names a selection only while the memo has the focus.
    const QColor foreground = palette().color(QPalette::Active, QPalette::Text);
    const QColor highlight = palette().color(QPalette::Active, QPalette::Highlight);
    const QColor highlightedText = palette().color(QPalette::Active, QPalette::HighlightedText);
    const int height = rowHeight();
    const int ascent = QFontMetrics(font()).ascent();
    // Every character at the place the layout gives it; runs without tabs are drawn whole.
    int x = 0;
    // A run is a stretch drawn by one drawText; it ends at a tab and where the selection starts or
    // stops.
    std::size_t runStart = 0;
    int runX = 0;
    bool runSelected = false;
    // Draws text from runStart up to end at the x where the run began, then starts the next run
    // there at the current x.
    const auto flush = [&](std::size_t end) {
        if (end > runStart) {
            QString run = qstring(std::u16string_view(text).substr(runStart, end - runStart));
            for (QChar& c : run) {
                // Characters below 0x20, tabs included, show as blanks.
                if (c.unicode() < 0x20)
                    c = u' ';
            }
            painter.setPen(runSelected ? highlightedText : foreground);
            painter.drawText(kMargin + runX, y + ascent, run);
        }
        runStart = end;
        runX = x;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int position = row.start + static_cast<int>(i);
        // Half-open: a selection from 3 to 6 highlights positions 3, 4 and 5.
        const bool selected = position >= paint.selectionStart && position < paint.selectionEnd;
        const char16_t c = text[i];
        // Ending the run at a tab lets text after it start at the layout's tab stop, not where
        // drawText would put it.
        if (selected != runSelected || c == u'\t') {
            flush(i);
            runSelected = selected;
        }
        // The advance depends on x, as a tab's width depends on where it starts.
        const int w = m_model.layout().advance(c, x);
        // Highlight is filled per character, before the run's text is drawn over it at the next
        // flush.
        if (selected)
            painter.fillRect(kMargin + x, y, w, height, highlight);
        x += w;
        if (c == u'\t')
            flush(i + 1); // a tab is a blank as wide as the tab
    }
    flush(text.size());
    // A selection that goes on past the row's end shows as one blank's width of highlight.
    if (paint.lineBreakSelected)
        painter.fillRect(kMargin + x, y, averageWidth(), height, highlight);
}

void Memo::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    QFont paintFont = font();
    paintFont.setKerning(false); // each character as wide as the layout counts it
    painter.setFont(paintFont);
    const int height = rowHeight();
    // One row more than fits, so a partly visible last row is painted: 100 px at 15 px per row
    // asks for 7.
    const int count = viewport()->height() / height + 1;
    int y = 0;
    for (const MemoPaintRow& row : m_model.rowsInView(count, hasFocus())) {
        paintRow(painter, row, y);
        y += height;
    }
    if (hasFocus() && m_caretShown) {
        const auto [rowOffset, x] = m_model.caretInView();
        // A caret whose row offset lies outside 0..count-1 is not drawn.
        if (rowOffset >= 0 && rowOffset < count)
            painter.fillRect(kMargin + x, rowOffset * height, 1, height, palette().color(QPalette::Text));
    }
}

void Memo::restartCaretBlink()
{
    m_caretShown = true;
    // The flash time is a whole on-off cycle, so each phase lasts half of it (1000 ms gives 500);
    // a time of 0 or less leaves the caret steadily shown.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_caretBlink.start(flash / 2, this);
    else
        m_caretBlink.stop();
}

void Memo::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_caretBlink.timerId()) {
        m_caretShown = !m_caretShown;
        viewport()->update();
        return;
    }
    if (event->timerId() == m_dragScroll.timerId()) {
        // Dragging a selection above or below the memo scrolls it.
        const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
        // The pointer is read afresh each tick, so holding it still outside the viewport keeps
        // scrolling.
        m_model.holdDrag(rowOffsetAt(at.y()), at.x() - kMargin);
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

// ---- input

bool Memo::isMemoKey(const QKeyEvent& event)
{
    for (const StandardEdit& edit : kStandardEdits) {
        if (event.matches(edit.key))
            return true;
    }
    for (const KeyMove& move : kMoves) {
        if (event.key() == move.key)
            return true;
    }
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

bool Memo::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The memo's own keys are not the window's shortcuts while it has the focus.
        auto* key = static_cast<QKeyEvent*>(event);
        // Printable text without Control or Alt is claimed too; accepting ShortcutOverride makes
        // Qt deliver the key as a KeyPress instead.
        if (isMemoKey(*key) || (!key->text().isEmpty() && key->text().at(0).isPrint() &&
                                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && m_tabChangesFocus) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Plain Tab moves forward, Shift+Tab or Backtab backward.
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void Memo::keyPressEvent(QKeyEvent* event)
{
    m_lines.flush();
    for (const StandardEdit& edit : kStandardEdits) {
        if (event->matches(edit.key)) {
            // A matched standard edit is consumed even when read-only blocks it, so it never falls
            // through to typing.
            if (!(m_readOnly && isEdit(edit.command)))
                m_model.run(edit.command);
            return;
        }
    }
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    for (const KeyMove& move : kMoves) {
        if (event->key() != move.key)
            continue;
        // Among the moves only Backspace, Delete and Shift+Insert change the text; the rest still
        // move the caret when read-only.
        const bool edits = move.memoKey == MemoKey::Backspace || move.memoKey == MemoKey::Delete ||
                           (move.memoKey == MemoKey::Insert && shift);
        if (!(m_readOnly && edits))
            m_model.pressKey(move.memoKey, shift, control);
        return;
    }
    // Anything else is ignored when read-only, so it goes on to the parent.
    if (m_readOnly) {
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return and Enter both type a CR.
        m_model.type(u"\r");
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        m_model.type(utf16(text));
        return;
    }
    event->ignore();
}

void Memo::inputMethodEvent(QInputMethodEvent* event)
{
    // Only committed text is typed; the event is accepted either way.
    if (!m_readOnly && !event->commitString().isEmpty()) {
        m_lines.flush();
        m_model.type(utf16(event->commitString()));
    }
    event->accept();
}

QVariant Memo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorRectangle: {
        const auto [rowOffset, x] = m_model.caretInView();
        // Where the input method places its window: at the caret, one pixel wide and one row high.
        return QRect(kMargin + x, rowOffset * rowHeight(), 1, rowHeight());
    }
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void Memo::mousePressEvent(QMouseEvent* event)
{
    m_lines.flush();
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // Shift extends the selection; the drag-scroll timer runs until release or focus loss.
        m_model.press(rowOffsetAt(at.y()), at.x() - kMargin, (event->modifiers() & Qt::ShiftModifier) != 0);
        m_selecting = true;
        m_dragScroll.start(kDragScrollMilliseconds, this);
    } else if (event->button() == Qt::MiddleButton && !m_readOnly) {
        // X11: the middle button pastes the primary selection where it is pressed.
        const QClipboard* clipboard = QGuiApplication::clipboard();
        // The caret moves to the press point even when the primary selection is empty.
        if (clipboard->supportsSelection()) {
            const QString selection = clipboard->text(QClipboard::Selection);
            m_model.press(rowOffsetAt(at.y()), at.x() - kMargin, false);
            if (!selection.isEmpty())
                m_model.replaceSelection(utf16(selection));
        }
    }
}

void Memo::mouseMoveEvent(QMouseEvent* event)
{
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        const QPoint at = event->position().toPoint();
        m_model.dragTo(rowOffsetAt(at.y()), at.x() - kMargin);
    }
}

void Memo::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        m_dragScroll.stop();
        copyToPrimarySelection();
    }
}

void Memo::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_lines.flush();
    const QPoint at = event->position().toPoint();
    m_model.selectWordAt(rowOffsetAt(at.y()), at.x() - kMargin);
    copyToPrimarySelection();
}

void Memo::copyToPrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_model.hasSelection() && clipboard->supportsSelection())
        clipboard->setText(qstring(m_model.selectedText()), QClipboard::Selection);
}

void Memo::wheelEvent(QWheelEvent* event)
{
    // The raw angle delta goes to the model with the system's lines per notch; accepting it keeps
    // a parent from scrolling too.
    m_model.wheel(event->angleDelta().y(), QApplication::wheelScrollLines());
    event->accept();
}

void Memo::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    menu->exec(event->globalPos());
    delete menu;
}

void Memo::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartCaretBlink();
    viewport()->update();
}

void Memo::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Losing focus also ends any drag, so a release delivered elsewhere cannot leave the
    // drag-scroll timer running.
    m_caretBlink.stop();
    m_selecting = false;
    m_dragScroll.stop();
    viewport()->update();
}

} // namespace dravik::qt
