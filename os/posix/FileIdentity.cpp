#include "FileIdentity.h"

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace dravik::os {

namespace fs = std::filesystem;

bool isSameFile(const fs::path& a, const fs::path& b)
{
    // The device and the inode number: together they name one file, whatever the path that leads to it.
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::optional<int> streamNumberOf(const fs::path& path)
{
    const std::string& name = path.native();
    if (name == "/dev/stdin")
        return 0;
    if (name == "/dev/stdout")
        return 1;
    if (name == "/dev/stderr")
        return 2;
    for (const std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0)
            continue;
        int number = -1;
        const char* first = name.data() + folder.size();
        const char* last = name.data() + name.size();
        const auto [end, error] = std::from_chars(first, last, number);
        if (error == std::errc() && end == last && number >= 0 && *first != '+')
            return number;
    }
    return std::nullopt;
}

std::optional<fs::path> finalTarget(const fs::path& path)
{
    constexpr int kMaxHops = 40; // as many links as Linux follows in one path
    fs::path at = path;
    for (int hops = 0; hops <= kMaxHops; ++hops) {
        if (streamNumberOf(at))
            return at;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(at, error);
        if (!fs::is_symlink(status))
            return at;
        const fs::path next = fs::read_symlink(at, error);
        if (error)
            return std::nullopt;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return std::nullopt;
}

bool namesSameTarget(const fs::path& a, const fs::path& b)
{
    if (isSameFile(a, b))
        return true;
    const std::optional<fs::path> first = finalTarget(a);
    const std::optional<fs::path> second = finalTarget(b);
    if (!first || !second)
        return false;
    const auto streamA = streamNumberOf(*first);
    const auto streamB = streamNumberOf(*second);
    if (streamA || streamB)
        return streamA == streamB;
    if (isSameFile(*first, *second))
        return true;
    std::error_code errorA, errorB;
    const fs::path wholeA = fs::weakly_canonical(fs::absolute(*first, errorA), errorA);
    const fs::path wholeB = fs::weakly_canonical(fs::absolute(*second, errorB), errorB);
    return !errorA && !errorB && wholeA == wholeB;
}

} // namespace dravik::os
