/*
 * Tests the flows that the front ends call: reading a patch file into one standing, naming the
 * image's firmware, surveying patches against an image, applying and reverting a patch, joining
 * patches into a bundle, and searching an image for byte patterns. Each test builds its images and
 * patch files in a private folder that the fixture creates in SetUp and removes in TearDown. The
 * patch "10: 00 01" fits the zero-filled images because the byte at 0x10 holds 00, and the written
 * output then holds 01 there. The patch "10: 05 01" conflicts with them.
 */
#include "BundleFlow.h"
#include "FindFlow.h"
#include "FullflashFixture.h"
#include "ImageFile.h"
#include "ImageFirmware.h"
#include "PatchFlows.h"
#include "PatchReading.h"
#include "PlatformError.h"
#include "SurveyFlow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

using namespace dravik;
using namespace dravik::test;

namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed with the fixture.
class FlowsTest : public ::testing::Test {
protected:
    // Gives each test a folder named after the test, so tests never see each other's files.
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::temp_directory_path() / ("dravik-flows-" + std::string(test->name()));
        // Clears whatever a run that ended early left behind, so no stale file is counted as this
        // test's output.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    fs::path plant(const std::string& name, const Bytes& bytes) const
    {
        // Creates the parent folders first, so names with a folder part, such as
        // "C55v24/mine.vkp", can be planted.
        fs::create_directories((m_root / name).parent_path());
        writeFile(m_root / name, bytes);
        return m_root / name;
    }
    // A 1 MiB image of zeros, identified as C55 v24 when signed.
    fs::path image(const std::string& name, bool signed_) const
    {
        Bytes bytes(kMiB, 0x00);
        // The signature goes into block 0, which a 1 MiB image is large enough to probe.
        if (signed_)
            plantSignature(bytes, 0, bytesOf("C55"), 24);
        return plant(name, bytes);
    }

    fs::path m_root;
};

TEST_F(FlowsTest, EachPatchFileHasOneStanding)
{
    // One row per standing. The missing file is the only row whose text is empty, and no file is
    // written for it.
    const struct {
        const char* name;
        std::optional<std::string> text; // none: the file is not there
        flows::PatchStanding standing;
    } rows[] = {
        {"usable", "10: 00 01\r\n", flows::PatchStanding::Usable},
        {"without records", ";an entry-point list\r\n", flows::PatchStanding::WithoutRecords},
        {"with an error", "10: 0\r\n", flows::PatchStanding::Refused},
        {"with an error and no record left", ";t\r\nzz\r\n", flows::PatchStanding::Refused},
        {"missing", std::nullopt, flows::PatchStanding::Unreadable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = m_root / (std::string(row.name) + ".vkp");
        // The file is written only for rows with text, so the "missing" row reads a path that does
        // not exist.
        if (row.text)
            writeFile(path, bytesOf(*row.text));
        const flows::ReadPatch read = flows::readPatchForFlow(path);
        EXPECT_EQ(read.standing, row.standing);
        EXPECT_EQ(read.name, dravik::pathText(path));
        // The English reason for an unreadable file is filled in exactly when the file could not
        // be read, and stays empty for every file that was there.
        EXPECT_EQ(read.file.unreadableInEnglish.empty(), row.text.has_value());
    }
}

// The image's firmware in each form the front ends use, worked out in one place.
TEST_F(FlowsTest, TheImageFirmwareComesInEachForm)
{
    const FullflashImage known = os::readImageFile(image("known.bin", true));
    const flows::ImageFirmware identified = flows::identifyImageFirmware(known);
    ASSERT_TRUE(identified.firmware);
    EXPECT_EQ(identified.firmware->model, "C55");
    EXPECT_EQ(identified.firmware->version, 24u);
    EXPECT_EQ(identified.displayName, "C55, v24");
    EXPECT_EQ(identified.listingLine, "; C55, v24");

    // The same bytes without a signature give no firmware, only the fallback display name and the
    // warning line.
    const FullflashImage unknown = os::readImageFile(image("unknown.bin", false));
    const flows::ImageFirmware unidentified = flows::identifyImageFirmware(unknown);
    EXPECT_FALSE(unidentified.firmware);
    EXPECT_EQ(unidentified.displayName, "model unknown");
    EXPECT_EQ(unidentified.listingLine, "; WARNING: Unknown/Unsupported Modell");
}

TEST_F(FlowsTest, SurveyForTheImageNeedsTheImagesModel)
{
    const fs::path patch = plant("a.vkp", bytesOf("10: 00 01\r\n"));
    flows::SurveyRequest request;
    request.image = image("unknown.bin", false);
    request.paths = {patch};
    // Limiting the survey to the image's own model needs that model, so an unknown image stops the
    // survey with its own verdict before any patch is checked.
    request.onlyForImage = true;
    EXPECT_EQ(flows::surveyForImage(request).verdict, flows::SurveyVerdict::ImageModelUnknown);
    // Without the limit, the same unknown image is surveyed, and the zero byte at 0x10 makes the
    // patch apply.
    request.onlyForImage = false;
    const flows::SurveyRun run = flows::surveyForImage(request);
    EXPECT_EQ(run.verdict, flows::SurveyVerdict::Surveyed);
    ASSERT_EQ(run.result.entries.size(), 1u);
    EXPECT_EQ(run.result.entries[0].verdict, vkp::Verdict::Applies);
}

// Refused: nothing is written; forced or fitting: the output and the undo patch, which gives the image back.
TEST_F(FlowsTest, ApplyWritesOnlyWhatTheCheckAllowsOrTheCallerForces)
{
    const fs::path imagePath = image("image.bin", false);
    const flows::ReadPatch fits = flows::readPatchForFlow(plant("fits.vkp", bytesOf("10: 00 01\r\n")));
    const flows::ReadPatch misfit = flows::readPatchForFlow(plant("misfit.vkp", bytesOf("10: 05 01\r\n")));
    const fs::path output = m_root / "out.bin";
    const fs::path repair = m_root / "undo.vkp";

    // The misfit is tried first, so the two existence checks show that a refusal writes neither
    // the output nor the undo patch.
    const flows::ApplyRun refused = flows::applyPatchToImage(misfit, {"misfit.vkp", imagePath, output, repair, false});
    EXPECT_EQ(refused.verdict, flows::ApplyVerdict::DoesNotFit);
    EXPECT_EQ(refused.checked, vkp::CheckVerdict::Conflict);
    EXPECT_NE(refused.checkText.find("conflict"), std::string::npos);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(repair));

    const flows::ApplyRun written = flows::applyPatchToImage(fits, {"fits.vkp", imagePath, output, repair, false});
    EXPECT_EQ(written.verdict, flows::ApplyVerdict::Written);
    EXPECT_EQ(written.applied.written, 1u);
    // 0x10 is the address of the patch's one record, and 01 is its new byte.
    EXPECT_EQ(readFile(output)[0x10], '\x01');

    // The patched output already holds the new byte, so a second apply reports AppliedAlready and
    // writes nothing. An empty undo path asks for no undo patch.
    const flows::ApplyRun again = flows::applyPatchToImage(fits, {"fits.vkp", output, m_root / "b.bin", {}, false});
    EXPECT_EQ(again.verdict, flows::ApplyVerdict::AppliedAlready);
    EXPECT_FALSE(fs::exists(m_root / "b.bin"));

    const flows::ReadPatch undo = flows::readPatchForFlow(repair);
    ASSERT_EQ(undo.standing, flows::PatchStanding::Usable);
    // Reverting the same patch in the patched output has to restore every byte, so back.bin
    // compares equal to the untouched image.
    const flows::RevertRun reverted = flows::revertPatchInImage(fits, {output, m_root / "back.bin", false});
    EXPECT_EQ(reverted.verdict, flows::RevertVerdict::Written);
    EXPECT_EQ(readFile(m_root / "back.bin"), readFile(imagePath));
}

TEST_F(FlowsTest, RevertRefusesRecordsWithoutOldAndImagesWithoutNew)
{
    const fs::path imagePath = image("image.bin", false);
    // "10: 01" gives only one byte, so the record has no old value to restore.
    const flows::ReadPatch withoutOld = flows::readPatchForFlow(plant("new-only.vkp", bytesOf("10: 01\r\n")));
    const flows::ReadPatch notApplied = flows::readPatchForFlow(plant("p.vkp", bytesOf("10: 00 01\r\n")));
    const fs::path output = m_root / "out.bin";
    // The record without an old value is refused as not undoable, even with the last field of the
    // request set to true.
    EXPECT_EQ(flows::revertPatchInImage(withoutOld, {imagePath, output, true}).verdict,
              flows::RevertVerdict::NotUndoable);
    // The image still holds 00 at 0x10, not the patch's new byte 01, so there is nothing to
    // revert. The verdict explains why and no output is written.
    const flows::RevertRun misfit = flows::revertPatchInImage(notApplied, {imagePath, output, false});
    EXPECT_EQ(misfit.verdict, flows::RevertVerdict::DoesNotFit);
    EXPECT_FALSE(misfit.revertText.empty());
    EXPECT_FALSE(fs::exists(output));
}

// An output never replaces an input, by whatever name it is given.
TEST_F(FlowsTest, AnOutputThatNamesAnInputIsFoundByAnyRoute)
{
    const fs::path input = plant("in.bin", {0x01});
    const fs::path other = plant("other.bin", {0x02});
    std::error_code noLinks; // a system without symbolic links for this user: the other routes still count
    // Symlink creation may fail on this system, so the error_code form is used and the link case
    // is checked only when the link exists.
    fs::create_symlink(input, m_root / "link.bin", noLinks);
    if (!noLinks) {
        EXPECT_EQ(flows::inputNamedBy(m_root / "link.bin", {other, input}), input);
    }
    // A path through "." names the same file, so it is still matched to the input.
    EXPECT_EQ(flows::inputNamedBy(m_root / "." / "in.bin", {input}), input);
    // A path that names no input gives nullopt, even when other inputs are listed.
    EXPECT_EQ(flows::inputNamedBy(m_root / "new.bin", {other, input}), std::nullopt);
}

// What stands in the bundle's way is found before anything is written, and nothing is written then.
TEST_F(FlowsTest, BundleRefusesBeforeItJoins)
{
    const fs::path known = image("known.bin", true);
    const fs::path unknown = image("unknown.bin", false);
    const fs::path patch = plant("a.vkp", bytesOf("10: 00 01\r\n"));
    const fs::path output = m_root / "bundle.vkp";
    // Each row breaks one precondition of the bundle. The fifth request field is false in every
    // row, and the sixth limits the bundle to the image's model.
    const struct {
        const char* name;
        flows::BundleRequest request;
        flows::BundleVerdict verdict;
    } rows[] = {
        {"only for an image of unknown model",
         {unknown, {patch}, output, {}, false, true},
         flows::BundleVerdict::ImageModelUnknown},
        {"the undo patch is the output",
         {known, {patch}, output, output, false, false},
         flows::BundleVerdict::RepairIsOutput},
        {"the output is a patch", {known, {patch}, patch, {}, false, false}, flows::BundleVerdict::OutputIsAnInput},
        {"the undo patch is the image",
         {known, {patch}, output, known, false, false},
         flows::BundleVerdict::OutputIsAnInput},
        {"a patch that does not fit",
         {known, {plant("b.vkp", bytesOf("10: 05 01\r\n"))}, output, {}, false, false},
         flows::BundleVerdict::Refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(flows::prepareBundle(row.request).verdict, row.verdict);
        // Every refusal leaves the output unwritten.
        EXPECT_FALSE(fs::exists(output));
    }
    // Besides the verdict, the run reports which output path clashed and with which input, here
    // the patch itself on both sides.
    const flows::BundleRun patchNamed = flows::prepareBundle({known, {patch}, patch, {}, false, false});
    EXPECT_EQ(patchNamed.outputNamed, patch);
    EXPECT_EQ(patchNamed.inputNamed, patch);
}

TEST_F(FlowsTest, BundleJoinsThenWritesBothFilesAndNotesFirmwares)
{
    const fs::path known = image("known.bin", true);
    // mine sits under a folder named for the image's firmware and draws no note. other's first
    // line names a different firmware.
    const fs::path mine = plant("C55v24/mine.vkp", bytesOf("10: 00 01\r\n"));
    const fs::path other = plant("other.vkp", bytesOf(";C60v27\r\n20: 00 02\r\n"));
    const flows::BundleRequest request{known, {mine, other}, m_root / "out.vkp", m_root / "undo.vkp", false, false};
    const flows::BundleRun run = flows::prepareBundle(request);
    ASSERT_EQ(run.verdict, flows::BundleVerdict::Joinable);
    // Only the patch aimed at another firmware is noted. Without the image limit it is kept in the
    // bundle, so leftOut is false.
    ASSERT_EQ(run.firmwareNotes.size(), 1u);
    EXPECT_EQ(run.firmwareNotes[0].path, other);
    EXPECT_FALSE(run.firmwareNotes[0].leftOut);
    // prepareBundle only checks and joins. Nothing reaches the disk until writeBundle runs.
    EXPECT_FALSE(fs::exists(request.output));
    flows::writeBundle(run, request);
    EXPECT_EQ(readFile(request.output), run.bundle.text);
    // The undo patch written next to the bundle has to read back as usable.
    EXPECT_EQ(flows::readPatchForFlow(*request.repair).standing, flows::PatchStanding::Usable);

    const flows::BundleRun forImage =
        flows::prepareBundle({known, {mine, other}, m_root / "b.vkp", {}, false, /*onlyForImage=*/true});
    ASSERT_EQ(forImage.verdict, flows::BundleVerdict::Joinable);
    // With the limit, the patch for another model is dropped from the sources, and its note says
    // it was left out and which model it was made for.
    ASSERT_EQ(forImage.sources.size(), 1u);
    EXPECT_EQ(forImage.sources[0].path, mine);
    ASSERT_EQ(forImage.firmwareNotes.size(), 1u);
    EXPECT_TRUE(forImage.firmwareNotes[0].leftOut);
    EXPECT_EQ(forImage.firmwareNotes[0].madeFor->model, "C60");
}

// A wrong pattern is found before the image is read: a missing image is no error then.
TEST_F(FlowsTest, FindParsesThePatternsBeforeItReadsTheImage)
{
    // "0" is not a whole byte, so the second pattern, index 1, is reported. The image path does
    // not exist, and the verdict is still PatternsWrong, so the patterns are parsed before the
    // image is read.
    const flows::FindRun wrong = flows::findInImage({m_root / "missing.bin", {"00 01", "0"}, 0, false});
    EXPECT_EQ(wrong.verdict, flows::FindVerdict::PatternsWrong);
    ASSERT_EQ(wrong.wrongPatterns.size(), 1u);
    EXPECT_EQ(wrong.wrongPatterns[0].pattern, 1u);

    Bytes bytes(kMiB, 0x00);
    test::plant(bytes, 0x20, {0xDA, 0x92});
    const fs::path path = plant("image.bin", bytes);
    // Both patterns get a match entry even though "FF FF" has no address, which is why
    // everyPatternMatched is false.
    const flows::FindRun found = flows::findInImage({path, {"DA 92", "FF FF"}, 0, true});
    ASSERT_EQ(found.verdict, flows::FindVerdict::Searched);
    ASSERT_EQ(found.matches.size(), 2u);
    EXPECT_EQ(found.matches[0].addresses, std::vector<std::uint32_t>{0x20});
    EXPECT_FALSE(found.everyPatternMatched);
    // A 1 MiB image is placed so that it ends at the end of the CPU address space.
    EXPECT_EQ(found.cpuBase, flows::kCpuAddressSpaceEnd - kMiB);

    // At 17 MiB the image does not fit below the end of the CPU address space, so the search stops
    // with its own verdict.
    const fs::path large = plant("large.bin", Bytes(17 * kMiB, 0x00));
    EXPECT_EQ(flows::findInImage({large, {"00"}, 1, true}).verdict, flows::FindVerdict::ImageOutsideCpuSpace);
}

} // namespace
