#include "platform/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

#include <new>
#include <stdexcept>
#include <utility>

namespace dravik::platform {

namespace {
std::function<void(const MessageBoxRequest&)>& answerer()
{
    static std::function<void(const MessageBoxRequest&)> instance;
    return instance;
}

QString& title()
{
    static QString instance;
    return instance;
}

constexpr const char* kOutOfMemory = "Zu wenig Arbeitsspeicher";
} // namespace

void setMessageBoxAnswererForTesting(std::function<void(const MessageBoxRequest&)> answer)
{
    answerer() = std::move(answer);
}

void showMessageBox(const MessageBoxRequest& request)
{
    if (answerer()) {
        answerer()(request);
        return;
    }
    QMessageBox box(request.icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::Information,
                    request.caption, request.text, QMessageBox::Ok, request.owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString applicationTitle() { return title(); }

void setApplicationTitle(const QString& newTitle)
{
    title() = newTitle;
    QApplication::setApplicationDisplayName(newTitle);
}

QString errorDisplayText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void showErrorDisplay(const QString& message)
{
    showMessageBox({nullptr, errorDisplayText(message), applicationTitle(), MessageIcon::Stop});
}

void showException(std::exception_ptr error)
{
    QString message;
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::bad_alloc&) {
        message = QString::fromUtf8(kOutOfMemory);
    } catch (const std::exception& exception) {
        message = QString::fromUtf8(exception.what());
    } catch (...) {
        // Not one of ours: an error box without text.
    }
    showErrorDisplay(message);
}

} // namespace dravik::platform
