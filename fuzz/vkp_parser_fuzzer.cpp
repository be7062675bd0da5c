// libFuzzer harness for the .vkp library: parses the input as a patch and, when it is valid, holds the
// operations to what they promise on a small fixed image:
//   - the show text parses again, without errors, to the same records;
//   - check, apply, revert, the repair patch and the diff run on it, and where the patch fits the image:
//     applied, it checks as applied; reverted, it gives the image back byte for byte;
//   - the repair patch always undoes applyPatch, and the diff of the image before and after always redoes it;
//   - the header is read without fault from any text; a patch that fits the image, bundled alone (with itself
//     behind it), parses again without errors or warnings and leaves the bytes that applying it leaves.
// A broken promise aborts with a message, which libFuzzer reports as a crash with its input.
//
//   build/fuzz/fuzz/vkp_parser_fuzzer -max_total_time=60 tests/fuzz-corpus/vkp

#define FUZZ_HARNESS "vkp_parser_fuzzer"
#include "FuzzExpect.h"

#include "Bundle.h"
#include "PatchHeader.h"
#include "VkpApply.h"
#include "VkpCheck.h"
#include "VkpDiff.h"
#include "VkpParser.h"
#include "VkpRevert.h"
#include "VkpShow.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace dravik::vkp;

namespace {

constexpr std::size_t kImageSize = 4096;

const std::vector<std::uint8_t>& fixedImage()
{
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> bytes(kImageSize);
        std::uint32_t state = 0x12345678;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Runs of the counting pattern, of FF and of 00, so that records written for either can fit.
            state = state * 1664525 + 1013904223;
            bytes[i] = i < 1024 ? static_cast<std::uint8_t>(i) : i < 2048 ? 0xFF : i < 3072 ? 0x00 : state >> 24;
        }
        return bytes;
    }();
    return image;
}

bool sameRecords(const Patch& a, const Patch& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const PatchRecord& x = a.records()[i];
        const PatchRecord& y = b.records()[i];
        if (x.address != y.address || x.hasOld() != y.hasOld())
            return false;
        const auto xOld = a.oldBytes(x), yOld = b.oldBytes(y), xNew = a.newBytes(x), yNew = b.newBytes(y);
        if (!std::equal(xOld.begin(), xOld.end(), yOld.begin(), yOld.end()) ||
            !std::equal(xNew.begin(), xNew.end(), yNew.begin(), yNew.end()))
            return false;
    }
    return true;
}

void checkDiagnostics(const ParseResult& result, std::size_t textSize)
{
    for (const auto* list : {&result.errors, &result.warnings})
        for (const Diagnostic& d : *list) {
            FUZZ_EXPECT(d.line >= 1 && d.column >= 1);
            FUZZ_EXPECT(d.line <= textSize + 1 && d.column <= textSize + 1);
            FUZZ_EXPECT(!d.message.empty());
        }
    FUZZ_EXPECT(result.errors.size() <= kMaxErrors + 1);
    FUZZ_EXPECT(result.warnings.size() <= kMaxWarnings);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const PatchHeader header = readPatchHeader(text);
    for (const std::string& title : header.titles) // 512 bytes of a line, each at most 3 in UTF-8
        FUZZ_EXPECT(!title.empty() && title.size() <= 3 * 512 && title.find('\n') == std::string::npos);
    const ParseResult parsed = parsePatch(text, "fuzz.vkp");
    checkDiagnostics(parsed, size);
    if (!parsed.ok())
        return 0;
    const Patch& patch = parsed.patch;

    // The show text is a patch of the same records.
    const ParseResult shown = parsePatch(showText(patch));
    FUZZ_EXPECT(shown.ok());
    FUZZ_EXPECT(sameRecords(shown.patch, patch));

    const std::vector<std::uint8_t>& original = fixedImage();
    const CheckReport before = checkPatch(patch, original.data(), original.size());
    FUZZ_EXPECT(before.records.size() == patch.size());
    FUZZ_EXPECT(before.applies + before.applied + before.conflicts == patch.size());
    (void)checkText(patch, before);

    std::vector<std::uint8_t> image = original;
    const ApplyResult applied = applyPatch(patch, image.data(), image.size());
    FUZZ_EXPECT(applied.written + applied.skipped == patch.size());

    // The repair patch undoes the apply, whether or not the patch fitted.
    const ParseResult repair = parsePatch(repairText(patch, original.data(), original.size(), {"fuzz.vkp", "image"}));
    FUZZ_EXPECT(repair.ok());
    std::vector<std::uint8_t> repaired = image;
    applyPatch(repair.patch, repaired.data(), repaired.size());
    FUZZ_EXPECT(repaired == original);

    // The diff redoes it.
    const DiffResult diff = diffText(original.data(), original.size(), image.data(), image.size(), "a", "b");
    const ParseResult redo = parsePatch(diff.text);
    FUZZ_EXPECT(redo.ok());
    std::vector<std::uint8_t> redone = original;
    applyPatch(redo.patch, redone.data(), redone.size());
    FUZZ_EXPECT(redone == image);

    // Bundled alone: the same bytes as applying it, read back cleanly.
    const Bundle bundle = makeBundle({BundleSource{"fuzz.vkp", header, parsed, {}, {}, false}}, original.data(),
                                     original.size(), {false, "image", "; C55, v24", Firmware{"C55", 24}});
    if (bundle.written()) {
        const ParseResult joined = parsePatch(bundle.text);
        FUZZ_EXPECT(joined.ok() && joined.warnings.empty());
        FUZZ_EXPECT(joined.patch.size() == patch.size());
        std::vector<std::uint8_t> flashed = original;
        applyPatch(joined.patch, flashed.data(), flashed.size());
        FUZZ_EXPECT(flashed == image && bundle.patched == image);
    }

    const bool allOld =
        std::all_of(patch.records().begin(), patch.records().end(), [](const PatchRecord& r) { return r.hasOld(); });
    const bool allFound =
        std::all_of(before.records.begin(), before.records.end(), [](const RecordCheck& r) { return r.oldFound; });
    const CheckReport after = checkPatch(patch, image.data(), image.size());
    (void)checkText(patch, after);
    const RevertReport revertCheck = checkRevert(patch, image.data(), image.size());
    (void)revertText(patch, revertCheck);
    if (allOld && allFound) {
        // Every record found OLD and can be put back: the applied image checks as applied, and reverting gives
        // the original, except under records kept by '#pragma disable undo'.
        FUZZ_EXPECT(after.verdict() == CheckVerdict::Applied);
        const bool allUndo = std::all_of(patch.records().begin(), patch.records().end(),
                                         [](const PatchRecord& r) { return r.pragmas.undo; });
        FUZZ_EXPECT(revertCheck.fits() || !allUndo);
        std::vector<std::uint8_t> reverted = image;
        const RevertResult result = revertPatch(patch, reverted.data(), reverted.size());
        FUZZ_EXPECT(!result.refused);
        if (allUndo) {
            FUZZ_EXPECT(result.reverted == patch.size());
            FUZZ_EXPECT(reverted == original);
        }
    } else {
        std::vector<std::uint8_t> reverted = image;
        const RevertResult result = revertPatch(patch, reverted.data(), reverted.size());
        FUZZ_EXPECT(result.refused == !revertCheck.possible());
    }
    return 0;
}
