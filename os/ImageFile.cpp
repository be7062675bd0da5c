#include "ImageFile.h"

#include "PlatformError.h"
#include "ReadInHalves.h"
#include "RegularFile.h"
#include "SystemCause.h"

#include <new>

namespace dravik::os {

FullflashImage readImageFile(const std::filesystem::path& path)
{
    try {
        const RegularFile file(path);
        if (file.size() > kMaxImageSize)
            throw PlatformError(messages::kOutOfMemory);
        // The size is the one the file had when it was opened: a file that grows meanwhile is read to that size,
        // one that shrinks gives the read error (on Windows the read sharing keeps other programs from doing
        // either).
        const auto size = static_cast<std::int32_t>(file.size());
        FullflashImage image = allocateImage(size);
        std::uint8_t* const buffer = image.data();
        const auto readRangeOfFile = [&](std::size_t begin, std::size_t end) { return file.read(buffer, begin, end); };
        if (!readInHalves(static_cast<std::size_t>(size), imagePageSize(), readRangeOfFile))
            throw PlatformError(messages::kReadError, messages::cannotReadInEnglish(path, lastSystemCause()));
        return image;
    } catch (const std::bad_alloc&) {
        // The message texts and the path conversion allocate too.
        throw PlatformError(messages::kOutOfMemory);
    }
}

std::string_view readTextFile(const std::filesystem::path& path, std::string& buffer)
{
    try {
        const RegularFile file(path);
        if (file.size() > kMaxTextFileSize)
            throw PlatformError(messages::withPath(messages::kTooLarge, path), messages::tooLargeInEnglish(path));
        const auto size = static_cast<std::size_t>(file.size());
        buffer.resize(size);
        if (!file.read(reinterpret_cast<std::uint8_t*>(buffer.data()), 0, size))
            throw PlatformError(messages::kReadError, messages::cannotReadInEnglish(path, lastSystemCause()));
        return {buffer.data(), size};
    } catch (const std::bad_alloc&) {
        throw PlatformError(messages::kOutOfMemory);
    }
}

} // namespace dravik::os
