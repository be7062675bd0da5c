#include "CheckConnection.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace dravik::os {

bool isConnected() noexcept
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return false;

    // getifaddrs lists one entry per address of each interface (and, on Linux, one AF_PACKET entry per interface
    // for its link-layer statistics); the flags are the interface's.
    bool connected = false;
    for (const ifaddrs* entry = interfaces; entry != nullptr && !connected; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        const unsigned flags = entry->ifa_flags;
        connected = (flags & IFF_LOOPBACK) == 0 && (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
    }
    freeifaddrs(interfaces);
    return connected;
}

} // namespace dravik::os
