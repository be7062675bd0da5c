#pragma once

#include <QString>

namespace dravik::platform {

// Opens an absolute web address in the user's default browser without waiting for it. Nothing is reported when
// no browser is there or it fails to start.
void openInBrowser(const QString& address);

} // namespace dravik::platform
