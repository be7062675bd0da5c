// make-patch-collection: writes a folder of .vkp patches for an image, shaped like a collection that people
// gather over the years, for measuring `dravik-patch survey` (bench/survey-bench.sh runs it).
//
//   make-patch-collection IMAGE OUT [COUNT] [SEED]      COUNT defaults to 10000, SEED to 1
//
// Sizes are log-normal around a median of 750 bytes: nine in ten under 8 KiB, about one in a hundred over 60 KiB,
// the largest capped at 900 KiB; about 40 MB for 10,000. Each patch has a comment header and records of 1 to 16
// bytes near one place of the image, OLD taken from the image. Many use #pragma lines, offset lines, strings
// touching hex bytes and 0x numbers. Of the patches, most apply, and some are applied already (NEW is what the
// image holds), partly applied, in conflict, or refused (a placeholder); one in ten also writes at one of a few
// hundred addresses that others write too, so that there are clashes. 100 folders of model and firmware, names
// in mixed letter case.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kMedianBytes = 750;
constexpr double kSigma = 1.87; // ln(8192 / 750) / 1.2816: the 90th percentile at 8 KiB
constexpr std::size_t kLargest = 900 << 10;
constexpr std::size_t kHotSpots = 300;

enum class Kind { Applies, Applied, Partly, Conflict, Refused };

const char kHex[] = "0123456789ABCDEF";

void appendHex(std::string& out, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
}

void appendAddress(std::string& out, std::uint64_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06llX: ", static_cast<unsigned long long>(address));
    out += text;
}

class Generator {
public:
    Generator(const std::vector<std::uint8_t>& image, std::uint64_t seed) : m_image(image), m_random(seed)
    {
        for (std::size_t i = 0; i < kHotSpots; ++i)
            m_hotSpots.push_back(16 + m_random() % (m_image.size() - 64));
    }

    std::string patch(std::size_t target, Kind kind, bool hot)
    {
        std::string text = "; " + word() + " patch for " + word() + "\r\n; made by " + word() + "\r\n;\r\n";
        const bool pragmas = m_random() % 2 == 0;
        if (pragmas)
            text += "#pragma disable warn_no_old_on_apply\r\n";
        std::size_t records = 0;
        if (hot) // before any offset line: the hot spot is an absolute address
            record(text, m_hotSpots[m_random() % kHotSpots], 0, kind == Kind::Applied, records);
        // One region of the image, room enough for the records not to wrap around.
        const std::uint64_t span = std::min<std::uint64_t>((1 << 20) + 2 * target, m_image.size() - 32);
        const std::uint64_t base = m_random() % (m_image.size() - span);
        std::uint64_t offset = 0;
        if (m_random() % 3 == 0) {
            offset = base & ~std::uint64_t{0xFFFFF};
            char line[32];
            std::snprintf(line, sizeof line, "+%llX\r\n", static_cast<unsigned long long>(offset));
            text += line;
        }
        std::uint64_t address = base;
        bool conflictWritten = false;
        while (text.size() < target || records == 0) {
            if (address + 20 >= base + span)
                break;
            bool applied = kind == Kind::Applied || (kind == Kind::Partly && records % 2 == 1);
            if (kind == Kind::Conflict && !conflictWritten && text.size() * 2 >= target) {
                conflictWritten = true;
                text += "; the next record's OLD is not in this image\r\n";
                appendAddress(text, address - offset);
                text += "00112233 44556677\r\n";
                ++records;
                address += 4 + m_random() % 48;
                continue;
            }
            address += record(text, address, offset, applied, records) + m_random() % 48;
            if (kind == Kind::Refused && records == 3)
                text += "; fill in the bytes of your firmware\r\n000000: NN NN\r\n";
        }
        if (offset != 0)
            text += "+0\r\n";
        if (pragmas)
            text += "#pragma enable warn_no_old_on_apply\r\n";
        return text;
    }

private:
    std::string word()
    {
        static const char* const words[] = {"SL45", "S45",       "ME45",    "C55",  "A55",      "M50",   "MT50", "C35",
                                            "S35",  "big clock", "no beep", "menu", "inverted", "games", "fonts"};
        return words[m_random() % std::size(words)];
    }

    // One record at address: OLD from the image and a NEW that differs, or the other way round when applied
    // (the image holds NEW). The forms vary: hex pairs, a string touching hex bytes, 0x numbers. Returns the
    // record's length.
    std::size_t record(std::string& text, std::uint64_t address, std::uint64_t offset, bool applied,
                       std::size_t& records)
    {
        const std::size_t length = 1 + m_random() % 16;
        const std::uint8_t* here = m_image.data() + address;
        std::vector<std::uint8_t> other(here, here + length);
        for (auto& byte : other)
            byte ^= static_cast<std::uint8_t>(1 + m_random() % 255);
        const std::uint8_t* old = applied ? other.data() : here;
        const std::uint8_t* fresh = applied ? here : other.data();
        appendAddress(text, address - offset);
        appendHex(text, old, length);
        text += ' ';
        const unsigned form = m_random() % 10;
        bool printable = true;
        for (std::size_t i = 0; i + 1 < length; ++i)
            printable = printable && fresh[i] >= 'a' && fresh[i] <= 'z';
        if (form == 0 && length == 4) {
            char number[16];
            std::snprintf(number, sizeof number, "0x%02X%02X%02X%02X", fresh[3], fresh[2], fresh[1], fresh[0]);
            text += number;
        } else if (form == 1 && !applied && length >= 3) {
            // A string touching a terminating 00: NEW is the string's bytes and a zero.
            const std::size_t letters = length - 1;
            std::string string;
            for (std::size_t i = 0; i < letters; ++i)
                string += static_cast<char>('a' + m_random() % 26);
            text += '"' + string + "\"00";
            std::vector<std::uint8_t> written(string.begin(), string.end());
            written.push_back(0);
            std::copy(written.begin(), written.end(), other.begin());
        } else if (printable && length > 1) {
            text += '"';
            text.append(reinterpret_cast<const char*>(fresh), length - 1);
            text += '"';
            appendHex(text, fresh + length - 1, 1);
        } else {
            appendHex(text, fresh, length);
        }
        text += m_random() % 8 == 0 ? " ; changed\r\n" : "\r\n";
        ++records;
        return length;
    }

    const std::vector<std::uint8_t>& m_image;
    std::mt19937_64 m_random;
    std::vector<std::uint64_t> m_hotSpots;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fputs("Usage: make-patch-collection IMAGE OUT [COUNT] [SEED]\n", stderr);
        return 64;
    }
    const std::size_t count = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10000;
    const std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < (std::size_t(2) << 20)) {
        std::fprintf(stderr, "make-patch-collection: %s is not an image of 2 MiB or more\n", argv[1]);
        return 1;
    }
    Generator generator(image, seed);
    std::mt19937_64 random(seed + 1);
    std::lognormal_distribution<double> sizes(std::log(kMedianBytes), kSigma);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto target = std::min(kLargest, static_cast<std::size_t>(sizes(random)));
        const unsigned roll = random() % 100;
        const Kind kind = roll < 70   ? Kind::Applies
                          : roll < 82 ? Kind::Applied
                          : roll < 88 ? Kind::Partly
                          : roll < 96 ? Kind::Conflict
                                      : Kind::Refused;
        const bool hot = random() % 10 == 0 && (kind == Kind::Applies || kind == Kind::Applied);
        const std::string text = generator.patch(target, kind, hot);
        char name[96];
        std::snprintf(name, sizeof name, "model-%02zu/firmware-%zu/patch-%05zu.%s", i % 20, (i / 20) % 5, i,
                      i % 7 == 0 ? "VKP" : "vkp");
        const fs::path path = fs::path(argv[2]) / name;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << text;
        if (!out) {
            std::fprintf(stderr, "make-patch-collection: cannot write %s\n", path.string().c_str());
            return 1;
        }
        total += text.size();
    }
    std::printf("%zu patches, %llu bytes\n", count, static_cast<unsigned long long>(total));
    return 0;
}
