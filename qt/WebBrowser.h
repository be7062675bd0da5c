#pragma once

#include <string>

namespace dravik::qt {

// Opens a web address in the user's default browser without waiting for it. Nothing is reported when no browser
// is there or it fails to start.
void openInBrowser(const std::string& address);

} // namespace dravik::qt
