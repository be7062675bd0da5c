#include "VkpDiff.h"

#include "HexText.h"

#include <bit>
#include <cstring>
#include <utility>

namespace dravik::vkp {

namespace {

constexpr std::uint64_t kAddressable = std::uint64_t{1} << 32;

std::uint64_t load(const std::uint8_t* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The index of the first byte in the word pair's XOR that is not zero (x != 0), in memory order.
std::size_t firstSetByte(std::uint64_t x)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(x)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(x)) / 8;
}

// The first index from `from` on where a and b differ, or size.
std::size_t nextDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t from, std::size_t size)
{
    std::size_t i = from;
    // Whole blocks through memcmp, which the C library runs as wide as the processor allows.
    constexpr std::size_t kBlock = 4096;
    while (size - i >= kBlock && std::memcmp(a + i, b + i, kBlock) == 0)
        i += kBlock;
    // Then 32 bytes a round up to the difference, or to the end.
    while (size - i >= 32) {
        const std::uint64_t x0 = load(a + i) ^ load(b + i);
        const std::uint64_t x1 = load(a + i + 8) ^ load(b + i + 8);
        const std::uint64_t x2 = load(a + i + 16) ^ load(b + i + 16);
        const std::uint64_t x3 = load(a + i + 24) ^ load(b + i + 24);
        if ((x0 | x1 | x2 | x3) != 0) {
            if (x0 != 0)
                return i + firstSetByte(x0);
            if (x1 != 0)
                return i + 8 + firstSetByte(x1);
            if (x2 != 0)
                return i + 16 + firstSetByte(x2);
            return i + 24 + firstSetByte(x3);
        }
        i += 32;
    }
    while (i < size && a[i] == b[i])
        ++i;
    return i;
}

std::string sizeText(std::size_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

} // namespace

DiffResult diffText(const std::uint8_t* original, std::size_t originalSize, const std::uint8_t* changed,
                    std::size_t changedSize, std::string_view originalName, std::string_view changedName)
{
    StringSink whole;
    DiffResult result = diffText(original, originalSize, changed, changedSize, originalName, changedName, whole);
    result.text = std::move(whole.text);
    return result;
}

DiffResult diffText(const std::uint8_t* original, std::size_t originalSize, const std::uint8_t* changed,
                    std::size_t changedSize, std::string_view originalName, std::string_view changedName, ByteSink& out)
{
    constexpr std::size_t kBlock = std::size_t(64) << 10;
    DiffResult result;
    std::size_t common = originalSize < changedSize ? originalSize : changedSize;
    if (original == nullptr || changed == nullptr)
        common = 0;

    std::string text;
    appendCommentLine(text, "Differences between " + std::string(originalName) + " (" + sizeText(originalSize) +
                                ") and " + std::string(changedName) + " (" + sizeText(changedSize) + ")");
    if (originalSize != changedSize) {
        text += "; Only the first " + sizeText(common) + ", the common length, are compared.\r\n";
        std::string warning(originalName);
        warning += " is " + sizeText(originalSize) + " and ";
        warning += changedName;
        warning += " is " + sizeText(changedSize) + ": only the first " + sizeText(common) + " are compared";
        result.warnings.push_back(std::move(warning));
    }
    if (common > kAddressable) {
        common = static_cast<std::size_t>(kAddressable);
        text += "; Only the first 4 GiB are compared: a patch addresses no further.\r\n";
        result.warnings.push_back("only the first 4 GiB are compared: a patch addresses no further than FFFFFFFF");
    }
    text += ";\r\n";

    std::size_t at = nextDifference(original, changed, 0, common);
    while (at < common) {
        std::size_t end = at + 1;
        while (end < common && original[end] != changed[end])
            ++end;
        result.differingBytes += end - at;
        for (std::size_t begin = at; begin < end; begin += kDiffRecordBytes) {
            const std::size_t count = end - begin < kDiffRecordBytes ? end - begin : kDiffRecordBytes;
            appendPlainRecord(text, static_cast<std::uint32_t>(begin), {original + begin, count},
                              {changed + begin, count});
            ++result.records;
            if (text.size() >= kBlock) {
                out.write(text);
                text.clear();
            }
        }
        at = end < common ? nextDifference(original, changed, end, common) : common;
    }
    out.write(text);
    return result;
}

} // namespace dravik::vkp
