#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dravik {

// A failure of the platform inside a command (a file that cannot be opened or created, memory that runs out, a
// short read or write). It carries the exact message that the user is shown, in UTF-8; each front end catches it
// at one place.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace messages {
// "%s" stands for the path.
inline constexpr const char* kCannotOpen =
    "Datei %s kann nicht ge\xC3\xB6"
    "ffnet werden";
inline constexpr const char* kCannotCreate = "Datei %s kann nicht erstellt werden";
inline constexpr const char* kOutOfMemory = "Expandieren des Speicher-Stream wegen Speichermangel nicht m\xC3\xB6glich";
// A file that the reader refuses by its size before reading it, "%s" the path.
inline constexpr const char* kTooLarge = "Datei %s ist zu gro\xC3\x9F (mehr als 2 GiB)";
inline constexpr const char* kReadError = "Stream-Lesefehler";
inline constexpr const char* kWriteError = "Stream-Schreibfehler";

// The message with the path (UTF-8) in place of its "%s".
std::string withPath(const char* message, const std::string& path);
std::string withPath(const char* message, const std::filesystem::path& path);
} // namespace messages

// A path as UTF-8 text, for messages: on Windows converted from UTF-16, elsewhere the name's bytes as they are.
std::string pathText(const std::filesystem::path& path);
// The inverse: a path from UTF-8 text (elsewhere than on Windows, from the name's bytes as they are).
std::filesystem::path pathFromText(std::string_view text);

} // namespace dravik
