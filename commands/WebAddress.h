#pragma once

#include <string_view>

namespace dravik {

// Whether the text is an absolute http or https address that may go to the shell: the scheme (either case)
// followed by "://", a host, and no blank or control character anywhere. Anything else is never opened.
bool isWebAddress(std::string_view address);

} // namespace dravik
