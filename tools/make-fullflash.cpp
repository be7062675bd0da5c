// make-fullflash: writes a synthetic fullflash image for trying Dravik out, for its tests and its benchmarks.
// Nothing in it comes from a real phone: the fill is generated, the signature and the patterns are planted.

#include "Synthetic.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

namespace synthetic = dravik::synthetic;

const char* kUsage =
    "Usage: make-fullflash OUT [options]\n"
    "  --size N           image size in bytes (suffix K or M for KiB, MiB); default 4M\n"
    "  --fill KIND        random | firmware | ff | zero; default firmware\n"
    "  --seed N           seed of the fill; default 1\n"
    "  --model NAME       plant the signature with this model name (at most 16 bytes)\n"
    "  --version N        firmware version byte of the signature; default 0\n"
    "  --block N          block whose signature area gets the signature; default 0\n"
    "  --plant P@OFFSET   plant pattern A, B, C or D at OFFSET (decimal or 0x hex); repeatable\n"
    "  --repeat P         fill the whole image with pattern P back to back (B, C or D)\n";

// Reads an unsigned number in the base strtoull takes from its prefix (0x hex, a leading 0 octal,
// else decimal), shifted left 10 for a K suffix or 20 for M: "4M" gives 4194304, "0x10K" gives
// 16384. Any other character after the digits ends the program with 64; --seed, --version, --block
// and plant offsets all go through it.
std::size_t parseSize(const char* text)
{
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (end && (*end == 'K' || *end == 'k'))
        value <<= 10;
    else if (end && (*end == 'M' || *end == 'm'))
        value <<= 20;
    else if (end && *end != '\0') {
        std::fprintf(stderr, "make-fullflash: bad number %s\n", text);
        std::exit(64);
    }
    return static_cast<std::size_t>(value);
}

// Never returns on an unknown name but exits with 64, so its callers always get bytes.
std::vector<std::uint8_t> pattern(char name)
{
    std::optional<std::vector<std::uint8_t>> bytes = synthetic::patternBytes(name);
    if (!bytes) {
        std::fprintf(stderr, "make-fullflash: unknown pattern %c\n", name);
        std::exit(64);
    }
    return *bytes;
}

} // namespace

int main(int argc, char** argv)
{
    // --help counts only as the first argument, where OUT otherwise stands; no arguments at all is
    // a usage error, with the usage on stderr.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 64 : 0;
    }
    const char* out = argv[1];
    std::size_t size = 4 << 20;
    std::string fill = "firmware";
    std::uint64_t seed = 1;
    bool haveModel = false;
    std::string model;
    unsigned version = 0;
    std::size_t block = 0;
    std::vector<std::pair<char, std::size_t>> plants;
    char repeat = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // Every option takes the following argument as its value; an option given last is refused
        // before argv is read past its end.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "make-fullflash: %s needs a value\n%s", option.c_str(), kUsage);
            return 64;
        }
        const char* value = argv[++i];
        // --repeat keeps only the value's first character; --plant needs "P@OFFSET" with at least
        // one offset character, and any other form falls through to the unknown-option error.
        if (option == "--size")
            size = parseSize(value);
        else if (option == "--fill")
            fill = value;
        else if (option == "--seed")
            seed = parseSize(value);
        else if (option == "--model")
            model = value, haveModel = true;
        else if (option == "--version")
            version = static_cast<unsigned>(parseSize(value));
        else if (option == "--block")
            block = parseSize(value);
        else if (option == "--repeat")
            repeat = value[0];
        else if (option == "--plant" && std::strlen(value) > 2 && value[1] == '@')
            plants.emplace_back(value[0], parseSize(value + 2));
        else {
            std::fprintf(stderr, "make-fullflash: unknown option %s\n%s", option.c_str(), kUsage);
            return 64;
        }
    }

    // Value-initialised to zeros, so the zero fill needs no step of its own.
    std::vector<std::uint8_t> image(size);
    std::mt19937_64 random(seed);
    // --repeat wins over --fill; the generator, seeded either way, is drawn from only by the
    // random and firmware fills.
    if (repeat) {
        synthetic::fillWithPattern(image, pattern(repeat));
    } else if (fill == "random") {
        synthetic::fillRandom(image, random);
    } else if (fill == "firmware") {
        synthetic::fillFirmware(image, random);
    } else if (fill == "ff") {
        std::memset(image.data(), 0xFF, size);
    } else if (fill != "zero") {
        std::fprintf(stderr, "make-fullflash: unknown fill %s\n", fill.c_str());
        return 64;
    }

    // The signature goes on after the fill, then the patterns in command-line order, so where they
    // overlap a later plant overwrites the signature or an earlier plant. Any failure returns
    // before the output file is opened.
    if (haveModel) {
        if (!synthetic::plantSignature(image, block, model, static_cast<std::uint8_t>(version))) {
            std::fprintf(stderr, "make-fullflash: the signature does not fit\n");
            return 64;
        }
    }
    for (const auto& [name, offset] : plants) {
        if (!synthetic::plantBytes(image, offset, pattern(name))) {
            std::fprintf(stderr, "make-fullflash: pattern %c at %zu does not fit\n", name, offset);
            return 64;
        }
    }

    std::FILE* file = std::fopen(out, "wb");
    // fclose is checked because buffered bytes can fail to reach the file only when it is closed;
    // a write failure exits with 1, apart from the 64 of usage errors.
    if (!file || std::fwrite(image.data(), 1, size, file) != size || std::fclose(file) != 0) {
        std::fprintf(stderr, "make-fullflash: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
