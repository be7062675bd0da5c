#include "platform/WebBrowser.h"

#include <QDesktopServices>
#include <QUrl>

namespace dravik::platform {

void openInBrowser(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    // Only web addresses go to the shell; the result is not examined.
    if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https"))
        QDesktopServices::openUrl(url);
}

} // namespace dravik::platform
