#pragma once

namespace dravik::os {

// Whether the computer has an Internet or intranet connection, as the operating system sees it.
//
// Windows: InternetGetConnectedState of WININET, bound at run time on each call (the program does not import
// WININET, so it starts on a system without it); a missing library or function yields false.
// Elsewhere: true when some network interface other than the loopback is up and running and has an IPv4 or IPv6
// address.
//
// False on every error. Shows nothing, touches no window, keeps no state between calls, never throws; blocks the
// calling thread for the duration of the system's answer.
bool isConnected() noexcept;

} // namespace dravik::os
