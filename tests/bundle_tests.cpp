#include "Bundle.h"
#include "VkpApply.h"
#include "VkpParser.h"
#include "Windows1251.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace dravik;
using namespace dravik::vkp;

namespace {

using Bytes = std::vector<std::uint8_t>;

// 00 07 0E ... at 0x000-0x0FF, FF bytes from 0x100 on: every byte tells its offset, and the old_equal_ff records
// find their OLD.
Bytes testImage()
{
    Bytes image(0x400, 0xFF);
    for (std::size_t i = 0; i < 0x100; ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    return image;
}

BundleSource source(const std::string& name, const std::string& text)
{
    return BundleSource{name, readPatchHeader(text), parsePatch(text, name), {}, {}, true};
}

Bytes appliedInTurn(Bytes image, const std::vector<BundleSource>& sources)
{
    for (const BundleSource& s : sources)
        applyPatch(s.parsed.patch, image.data(), image.size());
    return image;
}

struct Record {
    std::uint32_t address;
    std::string old;
    std::string fresh;
    friend bool operator==(const Record&, const Record&) = default;
};

std::vector<Record> recordsOf(const Patch& patch)
{
    std::vector<Record> records;
    const auto hex = [](std::span<const std::uint8_t> bytes) {
        std::string text;
        for (std::uint8_t b : bytes)
            text += "0123456789ABCDEF"[b >> 4], text += "0123456789ABCDEF"[b & 0xF];
        return text;
    };
    for (const PatchRecord& r : patch.records())
        records.push_back({r.address, hex(patch.oldBytes(r)), hex(patch.newBytes(r))});
    return records;
}

const BundleOptions kOptions{false, "c55.bin", "; C55, v24", Firmware{"C55", 24}};

// A patch that leaves old_equal_ff, an offset and disabled undo on at its end: glued as text, they would change
// every record of the next patch. The bundle holds each record as its own patch meant it.
TEST(Bundle, NothingOfOnePatchReachesTheNext)
{
    const Bytes image = testImage();
    const std::vector<BundleSource> sources = {
        source("leaky.vkp",
               ";C55v24\r\n;\xD0\xE0\xF1\xF8\r\n;Leaky\r\n;(c) Hans\r\n#pragma enable old_equal_ff\r\n"
               "#pragma disable undo\r\n+100\r\n10: 0102\r\n"),
        source("plain.vkp", "10: 70 AA\r\n20: E0,E7 BBCC\r\n"),
    };
    const std::string glued = "10: 0102\r\n#pragma enable old_equal_ff\r\n+100\r\n10: 70 AA\r\n";
    ASSERT_NE(recordsOf(parsePatch(glued).patch)[1].address, 0x10u); // what gluing by hand does

    const Bundle bundle = makeBundle(sources, image.data(), image.size(), kOptions);
    ASSERT_TRUE(bundle.written());
    EXPECT_TRUE(bundle.misfits.empty());
    EXPECT_TRUE(bundle.clashes.empty());
    const ParseResult reread = parsePatch(bundle.text);
    EXPECT_TRUE(reread.ok());
    EXPECT_TRUE(reread.warnings.empty()) << reread.warnings.front().message;
    const std::vector<Record> expected = {{0x110, "FFFF", "0102"}, {0x10, "70", "AA"}, {0x20, "E0E7", "BBCC"}};
    EXPECT_EQ(recordsOf(reread.patch), expected);
    EXPECT_FALSE(reread.patch.records()[0].pragmas.undo); // the leaky patch's own record keeps its pragma
    EXPECT_TRUE(reread.patch.records()[1].pragmas.undo);  // and the next patch's records are free of it
    EXPECT_FALSE(reread.patch.records()[1].pragmas.oldEqualFf);

    Bytes flashed = image;
    applyPatch(reread.patch, flashed.data(), flashed.size());
    EXPECT_EQ(flashed, appliedInTurn(image, sources));
    EXPECT_EQ(bundle.patched, flashed);

    // The repair patch of the bundle gives the image back byte for byte.
    const ParseResult undo = parsePatch(repairText(reread.patch, image.data(), image.size(), {"out.vkp", "c55.bin"}));
    ASSERT_TRUE(undo.ok());
    applyPatch(undo.patch, flashed.data(), flashed.size());
    EXPECT_EQ(flashed, image);

    // Windows-1251 text with CR LF, a header in the collection's form, each patch's name, titles and author.
    EXPECT_EQ(bundle.text.find('\n'), bundle.text.find("\r\n") + 1);
    for (std::size_t at = 0; (at = bundle.text.find('\n', at)) != std::string::npos; ++at)
        ASSERT_EQ(bundle.text[at - 1], '\r') << at;
    EXPECT_EQ(bundle.text.rfind(";C55v24\r\n; Bundle of 2 patches, 3 records\r\n; (c) dravik-patch bundle\r\n"
                                "; Image: c55.bin\r\n; Model line: ; C55, v24\r\n",
                                0),
              0u);
    EXPECT_NE(bundle.text.find("; Patch 1 of 2: leaky.vkp\r\n; \xD0\xE0\xF1\xF8\r\n; Leaky\r\n; (c) Hans\r\n"),
              std::string::npos);
    EXPECT_NE(bundle.text.find("; Patch 2 of 2: plain.vkp\r\n000010: 70 AA\r\n"), std::string::npos);
    const PatchHeader header = readPatchHeader(bundle.text);
    EXPECT_EQ(std::string(header.title()), "Bundle of 2 patches, 3 records");
}

TEST(Bundle, WhatDoesNotFitRefusesItUnlessSkipped)
{
    const Bytes image = testImage();
    const std::vector<BundleSource> sources = {
        source("partly.vkp", "01: 07 11\r\n02: 11 0E\r\n"), // 02 is applied already: kept, OLD as the image holds
        source("applied.vkp", "03: 33 15\r\n"),
        source("conflict.vkp", "04: 00 44\r\n"),
        source("refused.vkp", "05: 0x\r\n"),
        source("empty.vkp", "; nothing\r\n"),
        source("good.vkp", "06: 2A 66\r\n"),
    };
    const struct {
        const char* name;
        bool skip;
    } rows[] = {{"refused", false}, {"skipped", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BundleOptions options = kOptions;
        options.skipMisfits = row.skip;
        const Bundle bundle = makeBundle(sources, image.data(), image.size(), options);
        ASSERT_EQ(bundle.misfits.size(), 4u);
        EXPECT_EQ(misfitText(bundle.misfits[0]), "applied already");
        EXPECT_EQ(misfitText(bundle.misfits[1]),
                  "conflict: 000004 (line 1): conflict at 000004: the image holds 1C, OLD has 00");
        EXPECT_EQ(misfitText(bundle.misfits[2]),
                  "refused: 1:7: unexpected the line's end: expected hex digits after "
                  "'0x'");
        EXPECT_EQ(misfitText(bundle.misfits[3]), "refused: the patch holds no records");
        EXPECT_EQ(bundle.included, (std::vector<std::size_t>{0, 5}));
        EXPECT_EQ(bundle.written(), row.skip);
        if (!row.skip)
            continue;
        const std::vector<Record> expected = {{0x01, "07", "11"}, {0x02, "0E", "0E"}, {0x06, "2A", "66"}};
        EXPECT_EQ(recordsOf(parsePatch(bundle.text).patch), expected);
        EXPECT_EQ(bundle.patched, appliedInTurn(image, {sources[0], sources[5]}));
    }
    // A file that cannot be read refuses it, skipped or not.
    BundleOptions skipping = kOptions;
    skipping.skipMisfits = true;
    const Bundle unreadable =
        makeBundle({sources[5], BundleSource{"gone.vkp", {}, {}, "cannot open gone.vkp", "cannot open gone.vkp", true}},
                   image.data(), image.size(), skipping);
    EXPECT_FALSE(unreadable.written());
    EXPECT_TRUE(unreadable.hasUnreadable());
}

TEST(Bundle, TwoPatchesThatWriteDifferentBytesAtOneAddressClashAlways)
{
    const Bytes image = testImage();
    const std::vector<BundleSource> sources = {
        source("a.vkp", "10: 70 AA\r\n11: 77 BB\r\n"),
        source("same.vkp", "10: 70 AA\r\n"),                // the same byte at the same place: no clash
        source("b.vkp", "0F: 69,70,77 69,AA,CC\r\n"),       // differs from a at 11
        source("c.vkp", "30: 50 00\r\n10: 70 DD\r\n"),      // differs from a (and b) at 10
        source("inside.vkp", "40: C0 01\r\n40: 01 02\r\n"), // its own records overlap: never a clash
    };
    BundleOptions options = kOptions;
    options.skipMisfits = true;
    const Bundle bundle = makeBundle(sources, image.data(), image.size(), options);
    EXPECT_FALSE(bundle.written());
    EXPECT_TRUE(bundle.misfits.empty());
    std::vector<std::string> clashes;
    for (const BundleClash& clash : bundle.clashes)
        clashes.push_back(std::to_string(clash.address) + " " + std::to_string(clash.first) + "-" +
                          std::to_string(clash.second));
    // c clashes with all three that wrote AA at 10 before it.
    EXPECT_EQ(clashes, (std::vector<std::string>{"17 0-2", "16 0-3", "16 1-3", "16 2-3"}));

    const Bundle agreeing = makeBundle({sources[0], sources[1], sources[4]}, image.data(), image.size(), options);
    EXPECT_TRUE(agreeing.written());
    EXPECT_TRUE(agreeing.clashes.empty());
}

} // namespace
