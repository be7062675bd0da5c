#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace dravik::qt {

namespace {

class SystemMessageBoxes final : public MessageBoxDisplay {
public:
    void show(const MessageBoxRequest& request, QWidget* owner) override
    {
        QMessageBox box(request.icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::Information,
                        QString::fromUtf8(request.caption), QString::fromUtf8(request.text), QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
};

} // namespace

MessageBoxDisplay& systemMessageBoxes()
{
    static SystemMessageBoxes instance;
    return instance;
}

void setApplicationTitle() { QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle)); }

} // namespace dravik::qt
