#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace dravik::qt {

namespace {
std::function<void(const MessageBoxRequest&)>& answerer()
{
    static std::function<void(const MessageBoxRequest&)> instance;
    return instance;
}
} // namespace

void setMessageBoxAnswererForTesting(std::function<void(const MessageBoxRequest&)> answer)
{
    answerer() = std::move(answer);
}

void showMessageBox(const MessageBoxRequest& request, QWidget* owner)
{
    if (answerer()) {
        answerer()(request);
        return;
    }
    QMessageBox box(request.icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::Information,
                    QString::fromUtf8(request.caption), QString::fromUtf8(request.text), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void setApplicationTitle() { QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle)); }

} // namespace dravik::qt
