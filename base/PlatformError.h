#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dravik {

// A failure of the platform inside a command (a file that cannot be opened or created, memory that runs out, a
// short read or write). It carries the exact message that the user is shown, in UTF-8; each front end catches it
// at one place. The windows and the listing show what(); the patch commands of the command line show english(),
// the same failure in English with its cause.
class PlatformError : public std::runtime_error {
public:
    // english() for the messages below that name no path (out of memory, a read or write error) is their English
    // form; for any other message, the message itself.
    explicit PlatformError(const std::string& message);
    PlatformError(const std::string& message, std::string english);

    // "cannot open a.vkp: No such file or directory", "cannot write out.bin: File too large", "out of memory".
    const char* english() const noexcept;

private:
    std::shared_ptr<const std::string> m_english; // shared: copying the exception never throws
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

// Their English forms with the failure's cause (the system's words: "No such file or directory"), for english().
std::string cannotOpenInEnglish(const std::filesystem::path& path, std::string_view cause);
std::string cannotCreateInEnglish(const std::filesystem::path& path, std::string_view cause);
std::string cannotReadInEnglish(const std::filesystem::path& path, std::string_view cause);
// "cannot write NAME: CAUSE", NAME a file's path or a stream's name ("standard output").
std::string cannotWriteInEnglish(std::string_view name, std::string_view cause);
std::string tooLargeInEnglish(const std::filesystem::path& path);
inline constexpr const char* kOutOfMemoryInEnglish = "out of memory";

// The message with the path (UTF-8) in place of its "%s".
std::string withPath(const char* message, const std::string& path);
std::string withPath(const char* message, const std::filesystem::path& path);
} // namespace messages

// A path as UTF-8 text, for messages: on Windows converted from UTF-16, elsewhere the name's bytes as they are.
std::string pathText(const std::filesystem::path& path);
// The inverse: a path from UTF-8 text (elsewhere than on Windows, from the name's bytes as they are).
std::filesystem::path pathFromText(std::string_view text);

} // namespace dravik
