#include "PlatformError.h"

namespace dravik {

namespace {

std::string englishOf(const std::string& message)
{
    if (message == messages::kOutOfMemory)
        return messages::kOutOfMemoryInEnglish;
    if (message == messages::kReadError)
        return "read error";
    if (message == messages::kWriteError)
        return "write error";
    return message;
}

} // namespace

PlatformError::PlatformError(const std::string& message)
    : std::runtime_error(message), m_english(std::make_shared<const std::string>(englishOf(message)))
{
}

PlatformError::PlatformError(const std::string& message, std::string english)
    : std::runtime_error(message), m_english(std::make_shared<const std::string>(std::move(english)))
{
}

const char* PlatformError::english() const noexcept { return m_english->c_str(); }

namespace messages {
std::string cannotOpenInEnglish(const std::filesystem::path& path, std::string_view cause)
{
    return "cannot open " + pathText(path) + ": " + std::string(cause);
}

std::string cannotCreateInEnglish(const std::filesystem::path& path, std::string_view cause)
{
    return "cannot create " + pathText(path) + ": " + std::string(cause);
}

std::string cannotReadInEnglish(const std::filesystem::path& path, std::string_view cause)
{
    return "cannot read " + pathText(path) + ": " + std::string(cause);
}

std::string cannotWriteInEnglish(std::string_view name, std::string_view cause)
{
    return "cannot write " + std::string(name) + ": " + std::string(cause);
}

std::string tooLargeInEnglish(const std::filesystem::path& path)
{
    return "cannot read " + pathText(path) + ": the file is larger than 2 GiB";
}

std::string withPath(const char* message, const std::string& path)
{
    std::string text(message);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, path);
    return text;
}

std::string withPath(const char* message, const std::filesystem::path& path)
{
    return withPath(message, pathText(path));
}
} // namespace messages

std::string pathText(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path pathFromText(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace dravik
