#include "windows/WideText.h"

#include <windows.h>

#include <stdexcept>

namespace dravik::os {

namespace {
// The conversion functions count in int; longer texts go in pieces. A piece of UTF-8 must not end inside a
// sequence, nor a piece of UTF-16 between the two halves of a surrogate pair.
constexpr std::size_t kPiece = std::size_t(1) << 28;

std::size_t utf8PieceLength(std::string_view text)
{
    if (text.size() <= kPiece)
        return text.size();
    std::size_t length = kPiece;
    // Step back over continuation bytes (10xxxxxx) to the start of a sequence.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80; ++back)
        --length;
    return length;
}

std::size_t utf16PieceLength(std::wstring_view text)
{
    if (text.size() <= kPiece)
        return text.size();
    const wchar_t last = text[kPiece - 1];
    return last >= 0xD800 && last <= 0xDBFF ? kPiece - 1 : kPiece;
}
} // namespace

std::wstring wideFromUtf8(std::string_view utf8)
{
    std::wstring wide;
    while (!utf8.empty()) {
        const std::size_t piece = utf8PieceLength(utf8);
        const int inLength = static_cast<int>(piece);
        const int outLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, nullptr, 0);
        if (outLength <= 0)
            throw std::runtime_error("text conversion failed");
        const std::size_t at = wide.size();
        wide.resize(at + static_cast<std::size_t>(outLength));
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, wide.data() + at, outLength);
        utf8.remove_prefix(piece);
    }
    return wide;
}

std::string utf8FromWide(std::wstring_view wide)
{
    std::string utf8;
    while (!wide.empty()) {
        const std::size_t piece = utf16PieceLength(wide);
        const int inLength = static_cast<int>(piece);
        const int outLength = WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
        if (outLength <= 0)
            throw std::runtime_error("text conversion failed");
        const std::size_t at = utf8.size();
        utf8.resize(at + static_cast<std::size_t>(outLength));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, utf8.data() + at, outLength, nullptr, nullptr);
        wide.remove_prefix(piece);
    }
    return utf8;
}

} // namespace dravik::os
