#include "PlatformError.h"

namespace dravik {

namespace messages {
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
