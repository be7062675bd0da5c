#pragma once

// The pieces of text that the listing's lines and the patches' lines share: the address form, and text kept on the
// comment line it stands in.

#include <cstdint>
#include <string>
#include <string_view>

namespace dravik {

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The longest address: eight digits.
inline constexpr int kMaxAddressDigits = 8;

// Writes the address in upper-case hexadecimal, at least six digits, more when it needs them, to out (room for
// kMaxAddressDigits); returns the number of digits. No allocation: the scan writes millions of addresses.
int writeAddress(char* out, std::uint32_t address);

// The same, appended to out or as a string of its own.
void appendAddress(std::string& out, std::uint32_t address);
std::string formatAddress(std::uint32_t address);

// text with CR and LF each turned into a blank, so that it cannot end the comment line it stands in; every other
// byte stays as it is.
void appendCommentText(std::string& out, std::string_view text);

} // namespace dravik
