// libFuzzer harness for the open command on arbitrary bytes. The input is taken twice: as a whole image, and
// written over the signature area of block 0 of an otherwise erased image of the smallest usable size, so that
// the identification meets every kind of name and version byte. For each it holds the command to its promises:
//   - the listing opens with the eight header lines, then the model line (and an empty line), the warning line
//     (and an empty line) or the error line alone, as the identification found;
//   - every patch line is "ADDRESS: OLD NEW" of one of the four patterns, its OLD bytes are the image's bytes at
//     that address, and the addresses rise;
//   - the listing is a valid patch: it parses without errors to exactly the patch lines.
// A broken promise aborts with a message, which libFuzzer reports as a crash with its input.
//
//   build/fuzz/fuzz/open_command_fuzzer -max_total_time=60 tests/fuzz-corpus/open

#define FUZZ_HARNESS "open_command_fuzzer"
#include "FuzzExpect.h"

#include "DisplayPatchScan.h"
#include "FullflashImage.h"
#include "Identification.h"
#include "Listing.h"
#include "OpenCommand.h"
#include "StringLineList.h"
#include "VkpParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of a run of upper-case hex pairs.
std::vector<std::uint8_t> hexBytes(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        FUZZ_EXPECT(high >= 0 && low >= 0);
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

void checkOpen(const std::vector<std::uint8_t>& bytes)
{
    dravik::StringLineList lines;
    dravik::NullGauge gauge;
    const auto outcome = dravik::listing::runOpenCommand(
        [&] { return dravik::FullflashImage::fromBytes(bytes.data(), bytes.size()); }, lines, gauge, nullptr);
    const std::vector<std::string>& listing = lines.lines();
    FUZZ_EXPECT(listing.size() >= 9);
    FUZZ_EXPECT(listing[0] == "; ## Tolmera ##");
    FUZZ_EXPECT(listing[7] == "; ");

    const dravik::listing::Identification identification =
        dravik::listing::identifyModel(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    FUZZ_EXPECT(identification.outcome == outcome);
    std::size_t first = 8;
    switch (outcome) {
    case dravik::listing::Identification::Finding::UnusableImage:
        FUZZ_EXPECT(listing.size() == 9);
        FUZZ_EXPECT(listing[8] == dravik::listing::kErrorLine);
        return;
    case dravik::listing::Identification::Finding::NotIdentified:
        FUZZ_EXPECT(listing[8] == dravik::listing::kWarningLine);
        break;
    case dravik::listing::Identification::Finding::Identified:
        FUZZ_EXPECT(listing[8] == dravik::listing::modelLine(identification.modelName, identification.version));
        FUZZ_EXPECT(listing[8].find_first_of("\r\n") == std::string::npos);
        break;
    }
    FUZZ_EXPECT(listing.size() >= 10 && listing[9].empty());
    first = 10;

    std::int64_t previous = -1;
    for (std::size_t i = first; i < listing.size(); ++i) {
        const std::string& line = listing[i];
        const std::size_t colon = line.find(": ");
        FUZZ_EXPECT(colon >= 6 && colon <= 8);
        const std::int64_t address = std::stoll(line.substr(0, colon), nullptr, 16);
        FUZZ_EXPECT(address > previous || (address == previous && false));
        previous = address;
        const std::string text = line.substr(colon);
        FUZZ_EXPECT(text == dravik::listing::kPatternALine || text == dravik::listing::kPatternBLine ||
                    text == dravik::listing::kPatternCLine || text == dravik::listing::kPatternDLine);
        const std::string oldHex = text.substr(2, text.find(' ', 2) - 2);
        const std::vector<std::uint8_t> oldBytes = hexBytes(oldHex);
        FUZZ_EXPECT(static_cast<std::size_t>(address) + oldBytes.size() <= bytes.size());
        FUZZ_EXPECT(std::memcmp(bytes.data() + address, oldBytes.data(), oldBytes.size()) == 0);
    }

    const dravik::vkp::ParseResult parsed = dravik::vkp::parsePatch(lines.text(), "listing");
    FUZZ_EXPECT(parsed.ok());
    FUZZ_EXPECT(parsed.patch.size() == listing.size() - first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> whole(data, data + size);
    checkOpen(whole);

    // The input over the signature area (from the version byte on) of a usable image.
    std::vector<std::uint8_t> image(dravik::listing::kProbeEnd + 64, 0xFF);
    const std::size_t room = image.size() - dravik::listing::kVersionOffset;
    std::memcpy(image.data() + dravik::listing::kVersionOffset, data, size < room ? size : room);
    checkOpen(image);
    return 0;
}
