#include "SystemCause.h"

#include <cerrno>
#include <system_error>

namespace dravik::os {

std::string lastSystemCause()
{
    const int number = errno;
    // A short read or write sets none: the file ended or the disk took no more.
    return number == 0 ? std::string("the file ended early") : std::generic_category().message(number);
}

} // namespace dravik::os
