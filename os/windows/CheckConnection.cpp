#include "CheckConnection.h"

#include <windows.h>

namespace dravik::os {

bool isConnected() noexcept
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

} // namespace dravik::os
