#include "WebBrowser.h"

#include <QDesktopServices>
#include <QUrl>

namespace dravik::qt {

void openInBrowser(const std::string& address)
{
    const QUrl url(QString::fromUtf8(address), QUrl::StrictMode);
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

} // namespace dravik::qt
