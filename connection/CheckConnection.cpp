#include "connection/CheckConnection.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#endif

namespace dravik {

#ifdef _WIN32

bool CheckConnection() noexcept
{
    HMODULE library = LoadLibraryA("WININET.DLL");
    if (library == nullptr)
        return false;

    // BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved)
    using InternetGetConnectedStateFunction = BOOL(WINAPI*)(LPDWORD, DWORD);
    const FARPROC address = GetProcAddress(library, "InternetGetConnectedState");
    if (address == nullptr) {
        FreeLibrary(library);
        return false;
    }
    // Through a generic function pointer type: converting FARPROC straight to the real signature draws
    // -Wcast-function-type.
    const auto internetGetConnectedState =
        reinterpret_cast<InternetGetConnectedStateFunction>(reinterpret_cast<void (*)()>(address));

    // What kind of connection it is does not matter; only the answer counts.
    DWORD flags = 0;
    const bool connected = internetGetConnectedState(&flags, 0) != FALSE;
    FreeLibrary(library);
    return connected;
}

#else

bool CheckConnection() noexcept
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

#endif

} // namespace dravik
