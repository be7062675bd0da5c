/*
 * Shows the windows' message boxes and questions as modal QMessageBox dialogs and sets the
 * application's display name. SystemMessageBoxes is the MessageBoxDisplay that
 * systemMessageBoxes() hands out, and every caller shares its single instance.
 */
#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace dravik::qt {

namespace {

class SystemMessageBoxes final : public MessageBoxDisplay {
public:
    void show(const MessageBoxRequest& request, QWidget* owner) override
    {
        // A Stop icon maps to Critical and every other icon to Information; plain text format
        // shows any markup in the texts literally.
        QMessageBox box(request.icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::Information,
                        QString::fromUtf8(request.caption), QString::fromUtf8(request.text), QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    QuestionAnswer ask(const QuestionRequest& request, QWidget* owner) override
    {
        const QMessageBox::StandardButtons buttons =
            QMessageBox::Yes | QMessageBox::No | (request.withCancel ? QMessageBox::Cancel : QMessageBox::NoButton);
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(request.caption), QString::fromUtf8(request.text),
                        buttons, owner);
        box.setTextFormat(Qt::PlainText);
        // Esc answers Cancel when Cancel is offered and No otherwise.
        box.setEscapeButton(request.withCancel ? QMessageBox::Cancel : QMessageBox::No);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return QuestionAnswer::Yes;
        case QMessageBox::Cancel:
            return QuestionAnswer::Cancel;
        default:
            // Any result other than Yes or Cancel counts as No, except that a box with Cancel
            // closed without any button clicked counts as Cancel.
            return request.withCancel && box.clickedButton() == nullptr ? QuestionAnswer::Cancel : QuestionAnswer::No;
        }
    }
};

} // namespace

MessageBoxDisplay& systemMessageBoxes()
{
    // Built on the first call and kept for the rest of the program.
    static SystemMessageBoxes instance;
    return instance;
}

void setApplicationTitle() { QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle)); }

} // namespace dravik::qt
