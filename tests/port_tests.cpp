#include "C166Firmware.h"

#include "C166Instructions.h"
#include "HexText.h"
#include "PatchPort.h"
#include "PortFlow.h"
#include "VkpApply.h"
#include "VkpCheck.h"
#include "VkpParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace dravik::vkp;
using dravik::appendAddress;
using dravik::formatAddress;
using namespace dravik::test::c166fw;

namespace {

using dravik::test::c166fw::Firmware; // not vkp::Firmware, a patch header's
using Rec = PatchBytes;

Patch patchOf(const std::vector<Rec>& records)
{
    Patch patch;
    std::uint32_t line = 1;
    for (const Rec& r : records)
        patch.addRecord(static_cast<std::uint32_t>(r.address), r.oldBytes, true, r.newBytes, {}, line++);
    return patch;
}

std::vector<Rec> recordsOf(const Patch& patch)
{
    std::vector<Rec> records;
    for (const PatchRecord& r : patch.records()) {
        const auto o = patch.oldBytes(r);
        const auto n = patch.newBytes(r);
        records.push_back({r.address, Bytes(o.begin(), o.end()), Bytes(n.begin(), n.end())});
    }
    return records;
}

std::string text(const std::vector<Rec>& records)
{
    std::string out;
    for (const Rec& r : records) {
        appendAddress(out, static_cast<std::uint32_t>(r.address));
        out += ": ";
        appendHexBytes(out, r.oldBytes);
        out += ' ';
        appendHexBytes(out, r.newBytes);
        out += '\n';
    }
    return out;
}

std::string address(std::size_t at) { return formatAddress(static_cast<std::uint32_t>(at)); }

const Firmware& first()
{
    static const Firmware fw = firstFirmware();
    return fw;
}
const Firmware& second()
{
    static const Firmware fw = secondFirmware();
    return fw;
}

// The hook and its cave, made for fw with the cave at cave.
std::vector<Rec> hookAndCave(const Firmware& fw, std::size_t cave)
{
    return dravik::test::c166fw::hookAndCave(fw, first(), cave);
}

// MOV R4, #data16 at a function's start, given a new constant.
std::vector<Rec> constantChange(const Firmware& fw, int function)
{
    const std::size_t at = fw.at[static_cast<std::size_t>(function)];
    return {{at + 2, slice(fw.image, at + 2, 2), {0x34, 0x12}}};
}

// The table's bytes 20..23 changed.
std::vector<Rec> tableChange(const Firmware& fw)
{
    return {{kTable + 0x20, slice(fw.image, kTable + 0x20, 4), {0x01, 0x02, 0x03, 0x04}}};
}

// A function's first two instructions replaced by EXTS #0F3h, #1 and MOV R4, 0010h: the table's word at 10.
std::vector<Rec> dataRead(const Firmware& fw, int function)
{
    const std::size_t at = fw.at[static_cast<std::size_t>(function)];
    return {{at, slice(fw.image, at, 8), {0xD7, 0x00, 0xF3, 0x00, 0xF2, 0xF4, 0x10, 0x00}}};
}

// JMPR cc_UC over one word and a NOP, written over function's second instruction: the jump's target is in the
// same function, and moves with it.
std::vector<Rec> shortJump(const Firmware& fw, int function)
{
    const std::size_t at = fw.at[static_cast<std::size_t>(function)] + 4;
    return {{at, slice(fw.image, at, 4), {0x0D, 0x01, 0xCC, 0x00}}};
}

// A CALLS in a function of region B that moves, turned to call function 31 instead: the record covers the
// target's address bytes only, the segment byte before it stays as it is.
std::vector<Rec> callRedirected(const Firmware& fw)
{
    for (const CallSite& site : fw.calls) {
        if (site.caller > 26 && site.callee >= kFirstOfB && site.callee != 31 && fw.image[site.at] == 0xDA) {
            const std::uint32_t target = fw.base() + static_cast<std::uint32_t>(fw.at[31]);
            return {{site.at + 2,
                     slice(fw.image, site.at + 2, 2),
                     {static_cast<std::uint8_t>(target), static_cast<std::uint8_t>(target >> 8)}}};
        }
    }
    return {};
}

// Copies count bytes around at to to: the same code twice.
Firmware withCopy(Firmware fw, std::size_t at, std::size_t to, std::size_t count)
{
    const Bytes code = slice(fw.image, at - count / 2, count);
    std::copy(code.begin(), code.end(), fw.image.begin() + static_cast<std::ptrdiff_t>(to));
    return fw;
}

PortReport port(const std::vector<Rec>& records, const Bytes& from, const Bytes& image, bool withFrom = true)
{
    return portPatch(patchOf(records), withFrom ? from.data() : nullptr, from.size(), image.data(), image.size());
}

std::string reasons(const PortReport& report)
{
    std::string all;
    for (const RecordPort& r : report.records) {
        for (const std::string& reason : r.reasons)
            all += reason + "\n";
    }
    return all;
}

// Each patch of the collection's shapes, made for the first firmware, ported to the second: exactly the patch
// made for the second by construction.
TEST(PortPatch, PortsToTheTruth)
{
    const Firmware& a = first();
    const Firmware& b = second();
    const Firmware big = secondFirmware(0x200000); // another size: another base
    struct Row {
        const char* name;
        std::vector<Rec> patch;
        const Firmware* image;
        std::vector<Rec> truth;
        std::vector<Placement> placements;
    } rows[] = {
        {"a constant in a function that stays", constantChange(a, 2), &b, constantChange(b, 2), {Placement::InPlace}},
        {"a constant in a function that moves", constantChange(a, 30), &b, constantChange(b, 30), {Placement::Moved}},
        {"a table change", tableChange(a), &b, tableChange(b), {Placement::InPlace}},
        {"a hook into a cave that calls two functions and jumps back",
         hookAndCave(a, kCave),
         &b,
         hookAndCave(b, kCave),
         {Placement::Moved, Placement::FreeArea}},
        {"a relative jump that moves with its target",
         shortJump(a, kHooked),
         &b,
         shortJump(b, kHooked),
         {Placement::Moved}},
        {"a data address that stays", dataRead(a, 33), &b, dataRead(b, 33), {Placement::Moved}},
        {"a call's target changed, its segment byte outside the record",
         callRedirected(a),
         &b,
         callRedirected(b),
         {Placement::Moved}},
        {"an image of another size",
         hookAndCave(a, kCave),
         &big,
         hookAndCave(big, kCave),
         {Placement::Moved, Placement::FreeArea}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.patch.empty());
        const PortReport report = port(row.patch, a.image, row.image->image);
        ASSERT_EQ(report.verdict, PortVerdict::Ported) << reasons(report);
        EXPECT_EQ(text(recordsOf(report.ported)), text(row.truth));
        for (std::size_t i = 0; i < row.placements.size(); ++i)
            EXPECT_EQ(report.records[i].placement, row.placements[i]) << i;
        EXPECT_EQ(checkPatch(report.ported, row.image->image.data(), row.image->image.size()).verdict(),
                  Verdict::Applies);
    }
}

// Where the port cannot be sure, it refuses and says why; it never ports wrongly.
TEST(PortPatch, RefusesWithTheReason)
{
    const Firmware& a = first();
    const Firmware& b = second();

    Firmware dataMoved = b;
    dataMoved.image[kTable + 0x10] ^= 0x5A;
    const std::size_t copyAt = kRegionB + 0x8000;
    const Firmware twiceContext = withCopy(b, b.at[30] + 2, copyAt, 0x400);
    const Firmware twiceTarget = withCopy(b, b.at[31], copyAt, 0x400);
    const std::size_t jumpAt = a.at[4] + 4;
    const std::size_t jumpTarget = a.at[6];
    ASSERT_LT((jumpTarget - (jumpAt + 2)) / 2, 128u);
    const std::vector<Rec> jumpOut = {{jumpAt,
                                       slice(a.image, jumpAt, 4),
                                       {0x0D, static_cast<std::uint8_t>((jumpTarget - (jumpAt + 2)) / 2), 0xCC, 0x00}}};
    const std::uint32_t f31 = a.base() + static_cast<std::uint32_t>(a.at[31]);

    struct Row {
        const char* name;
        std::vector<Rec> patch;
        const Firmware* image;
        std::string reason;
    } rows[] = {
        {"code that is gone", constantChange(a, kRemovedFunction), &b, "not found\n"},
        {"a context that occurs twice", constantChange(a, 30), &twiceContext,
         "found in 2 places: " + address(b.at[30] + 2) + " " + address(copyAt + 0x200) + "\n"},
        {"a target that exists twice", hookAndCave(a, kCave), &twiceTarget,
         "calls " + dravik::vkp::c166::cpuAddressText(f31) + " (offset " + address(a.at[31]) +
             "): that code is found in 2 places: " + address(b.at[31]) + " " + address(copyAt + 0x200) + "\n"},
        {"a data address that moved", dataRead(a, 33), &dataMoved,
         "a data address 00F3:0010 that moved: port it by hand\n"},
        {"a relative jump whose target moves away", jumpOut, &b,
         "JMPR to " + address(jumpTarget) + ": its target does not move with it: port it by hand\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PortReport report = port(row.patch, a.image, row.image->image);
        EXPECT_EQ(report.verdict, PortVerdict::NotPorted);
        EXPECT_TRUE(report.ported.empty());
        EXPECT_EQ(reasons(report), row.reason);
    }
}

// A cave whose own address is taken in IMAGE goes to the nearest free run, and the hook follows it.
TEST(PortPatch, MovesACaveWhoseAddressIsTaken)
{
    const Firmware& a = first();
    Firmware b = second();
    std::fill(b.image.begin() + kCave, b.image.begin() + kCave + 0x40, 0x11);
    const PortReport report = port(hookAndCave(a, kCave), a.image, b.image);
    ASSERT_EQ(report.verdict, PortVerdict::Ported) << reasons(report);
    const std::size_t size = hookAndCave(a, kCave)[1].newBytes.size();
    const std::size_t moved = (kCave - size) & ~std::size_t{1}; // the run before the taken bytes ends there
    EXPECT_EQ(text(recordsOf(report.ported)), text(hookAndCave(b, moved)));
    EXPECT_EQ(report.records[1].freeArea, moved);
}

// FROM may hold the patch applied already; IMAGE holding it ends the port with nothing to do; a patch that FROM
// neither holds nor takes is refused with check's first conflict.
TEST(PortPatch, ReadsFromAndImageAsTheyHoldThePatch)
{
    const Firmware& a = first();
    const Firmware& b = second();
    const Patch patch = patchOf(hookAndCave(a, kCave));

    Bytes applied = a.image;
    applyPatch(patch, applied.data(), applied.size());
    const PortReport fromApplied = portPatch(patch, applied.data(), applied.size(), b.image.data(), b.image.size());
    ASSERT_EQ(fromApplied.verdict, PortVerdict::Ported) << reasons(fromApplied);
    EXPECT_EQ(text(recordsOf(fromApplied.ported)), text(hookAndCave(b, kCave)));

    Bytes imageApplied = b.image;
    applyPatch(patchOf(hookAndCave(b, kCave)), imageApplied.data(), imageApplied.size());
    EXPECT_EQ(portPatch(patch, a.image.data(), a.image.size(), imageApplied.data(), imageApplied.size()).verdict,
              PortVerdict::AppliedAlready);
    Bytes sameApplied = a.image;
    applyPatch(patch, sameApplied.data(), sameApplied.size());
    EXPECT_EQ(portPatch(patch, nullptr, 0, sameApplied.data(), sameApplied.size()).verdict,
              PortVerdict::AppliedAlready);

    std::vector<Rec> wrong = constantChange(a, 2);
    wrong[0].oldBytes = {0x00, 0x00};
    const PortReport misfit = port(wrong, a.image, b.image);
    EXPECT_EQ(misfit.verdict, PortVerdict::DoesNotFitFrom);
    EXPECT_EQ(misfit.fromConflict.rfind(address(a.at[2] + 2), 0), 0u) << misfit.fromConflict;
}

// Without FROM only OLD is known: a record whose OLD stands once moves there; new code and absolute targets
// are refused.
TEST(PortPatch, PortsWithoutFromOnlyWhatOldAlonePlaces)
{
    const Firmware& a = first();
    const Firmware& b = second();
    const auto wholeConstant = [](const Firmware& fw, int function) {
        const std::size_t at = fw.at[static_cast<std::size_t>(function)];
        Bytes changed = slice(fw.image, at, 8);
        changed[2] = 0x34;
        changed[3] = 0x12;
        return std::vector<Rec>{{at, slice(fw.image, at, 8), changed}};
    };
    for (int function : {2, 30}) {
        const PortReport report = port(wholeConstant(a, function), a.image, b.image, false);
        ASSERT_EQ(report.verdict, PortVerdict::Ported) << reasons(report);
        EXPECT_EQ(text(recordsOf(report.ported)), text(wholeConstant(b, function)));
    }
    const PortReport shortOld = port(constantChange(a, 30), a.image, b.image, false);
    EXPECT_EQ(reasons(shortOld),
              "its OLD is found once elsewhere, but 2 bytes are too few to be sure without "
              "--from FROM\n");
    const PortReport cave = port(hookAndCave(a, kCave), a.image, b.image, false);
    EXPECT_EQ(cave.verdict, PortVerdict::NotPorted);
    EXPECT_EQ(reasons(cave),
              "holds JMPS 0F8h,0100h, an absolute code target: it cannot be ported without --from "
              "FROM\nnew code in a free area: it cannot be ported without --from FROM\n");
}

// The report names each record's move and relocations; the ported text keeps the header byte for byte.
TEST(PortPatch, WritesTheReportAndThePortedText)
{
    const Firmware& a = first();
    const Firmware& b = second();
    const std::vector<Rec> records = hookAndCave(a, kCave);
    std::string patchText =
        ";C55v24\r\n;\xCF\xE0\xF2\xF7 (Windows-1251)\r\n/* a description\r\n+ not an offset */\r\n"
        "#pragma enable old_equal_ff\r\n+0\r\n";
    for (const Rec& r : records) {
        appendAddress(patchText, static_cast<std::uint32_t>(r.address));
        patchText += ": ";
        appendHexBytes(patchText, r.oldBytes);
        patchText += ' ';
        appendHexBytes(patchText, r.newBytes);
        patchText += "\r\n";
    }
    patchText += "#pragma disable old_equal_ff\r\n";
    const ParseResult parsed = parsePatch(patchText);
    ASSERT_TRUE(parsed.ok());
    const PortReport report = portPatch(parsed.patch, a.image.data(), a.image.size(), b.image.data(), b.image.size());
    ASSERT_EQ(report.verdict, PortVerdict::Ported) << reasons(report);

    const std::string reportText = portReportText(parsed.patch, report);
    const std::string delta = "+40";
    EXPECT_NE(
        reportText.find(address(hookAt(a)) + " → " + address(hookAt(b)) + ": moved by " + delta + " (context of "),
        std::string::npos)
        << reportText;
    EXPECT_NE(reportText.find("    JMPS 0F8h,0100h → 0F8h,0100h\n"), std::string::npos) << reportText;
    EXPECT_NE(reportText.find(address(kCave) + " → " + address(kCave) + ": free area at " + address(kCave) + "\n"),
              std::string::npos)
        << reportText;
    const std::uint32_t f31a = a.base() + static_cast<std::uint32_t>(a.at[31]);
    const std::uint32_t f31b = b.base() + static_cast<std::uint32_t>(b.at[31]);
    EXPECT_NE(reportText.find("    CALLS 0F2h," + c166::wordText(f31a) + " → 0F2h," + c166::wordText(f31b) + "\n"),
              std::string::npos)
        << reportText;
    EXPECT_TRUE(reportText.ends_with("2 records ported\n")) << reportText;

    const std::string ported = portedPatchText(patchText, parsed.patch, report, ";(p) ported");
    std::string expected =
        ";C55v24\r\n;\xCF\xE0\xF2\xF7 (Windows-1251)\r\n/* a description\r\n+ not an offset */\r\n"
        ";(p) ported\r\n";
    for (const Rec& r : hookAndCave(b, kCave)) {
        appendAddress(expected, static_cast<std::uint32_t>(r.address));
        expected += ": ";
        appendHexBytes(expected, r.oldBytes);
        expected += ' ';
        appendHexBytes(expected, r.newBytes);
        expected += "\r\n";
    }
    EXPECT_EQ(ported, expected);
    const ParseResult again = parsePatch(ported);
    EXPECT_TRUE(again.ok());
    EXPECT_TRUE(again.warnings.empty());
}

// The control: progress counts the records located, of all; a cancel flag set stops the port with nothing made,
// and an image over 16 MiB is refused before anything is looked at.
TEST(PortPatch, ReportsProgressStopsWhenCancelledAndRefusesAnImageTooLarge)
{
    const Firmware& a = first();
    const Firmware& b = second();
    const Patch patch = patchOf(hookAndCave(a, kCave));
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    std::atomic<bool> cancel{false};
    PortControl control{[&](std::size_t done, std::size_t total) { steps.emplace_back(done, total); }, &cancel};
    const PortReport whole = portPatch(patch, a.image.data(), a.image.size(), b.image.data(), b.image.size(), control);
    EXPECT_EQ(whole.verdict, PortVerdict::Ported) << reasons(whole);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), std::make_pair(std::size_t{2}, std::size_t{2}));

    // Cancelled from the first progress call on.
    control.progress = [&](std::size_t, std::size_t) { cancel = true; };
    const PortReport stopped =
        portPatch(patch, a.image.data(), a.image.size(), b.image.data(), b.image.size(), control);
    EXPECT_EQ(stopped.verdict, PortVerdict::Cancelled);
    EXPECT_TRUE(stopped.ported.empty());
    EXPECT_EQ(portReportText(patch, stopped), "the port was cancelled: nothing made\n");

    const Bytes large(kMaxPortImageSize + 2, 0xFF);
    for (const bool largeFrom : {false, true}) {
        SCOPED_TRACE(largeFrom ? "FROM too large" : "IMAGE too large");
        const Bytes& from = largeFrom ? large : a.image;
        const Bytes& image = largeFrom ? b.image : large;
        EXPECT_EQ(portPatch(patch, from.data(), from.size(), image.data(), image.size()).verdict,
                  PortVerdict::ImageTooLarge);
    }
}

// The flow that the command line and the windows run, on files: each outcome as a row, from the files it reads.
TEST(PortFlow, ReadsTheFilesAndSaysWhatCameOfThePort)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "dravik-port-flow";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    };
    const Firmware& a = first();
    const Firmware& b = second();
    const auto bytesOf = [](const Bytes& image) { return std::string(image.begin(), image.end()); };
    std::string hook = ";C55v24\r\n;hook\r\n";
    for (const Rec& r : hookAndCave(a, kCave)) {
        appendAddress(hook, static_cast<std::uint32_t>(r.address));
        hook += ": ";
        appendHexBytes(hook, r.oldBytes);
        hook += ' ';
        appendHexBytes(hook, r.newBytes);
        hook += "\r\n";
    }
    const fs::path hookFile = write("hook.vkp", hook);
    const fs::path fromFile = write("from.bin", bytesOf(a.image));
    const fs::path imageFile = write("image.bin", bytesOf(b.image));
    Bytes patchedImage = a.image;
    applyPatch(patchOf(hookAndCave(a, kCave)), patchedImage.data(), patchedImage.size());
    const fs::path appliedFile = write("applied.bin", bytesOf(patchedImage));
    const fs::path emptyFile = write("empty.vkp", ";C55v24\r\n; no records\r\n");
    const fs::path brokenFile = write("broken.vkp", "12345: zz\r\n");
    const fs::path largeFile = write("large.bin", std::string(kMaxPortImageSize + 1, '\xFF'));
    std::atomic<bool> cancelled{true};

    const struct {
        const char* name;
        PortFiles files;
        const std::atomic<bool>* cancel;
        PortOutcome outcome;
        std::string says; // in the field that outcome fills
    } rows[] = {
        {"ported from FROM", {hookFile, imageFile, fromFile}, nullptr, PortOutcome::Ported, "2 records ported\n"},
        {"without FROM, a cave",
         {hookFile, imageFile, std::nullopt},
         nullptr,
         PortOutcome::NotPorted,
         "new code in a free area"},
        {"applied already", {hookFile, appliedFile, std::nullopt}, nullptr, PortOutcome::AppliedAlready, ""},
        {"FROM that the patch does not fit",
         {hookFile, imageFile, imageFile},
         nullptr,
         PortOutcome::DoesNotFitFrom,
         ""},
        {"a patch without records",
         {emptyFile, imageFile, fromFile},
         nullptr,
         PortOutcome::Refused,
         "the patch holds no records"},
        {"a patch with errors", {brokenFile, imageFile, fromFile}, nullptr, PortOutcome::Refused, "error"},
        {"a missing patch",
         {folder / "missing.vkp", imageFile, fromFile},
         nullptr,
         PortOutcome::Unreadable,
         "missing.vkp"},
        {"a missing FROM",
         {hookFile, imageFile, folder / "missing.bin"},
         nullptr,
         PortOutcome::Unreadable,
         "missing.bin"},
        {"IMAGE too large", {hookFile, largeFile, fromFile}, nullptr, PortOutcome::ImageTooLarge, "large.bin"},
        {"cancelled", {hookFile, imageFile, fromFile}, &cancelled, PortOutcome::Cancelled, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PortFlowResult result = runPortFlow(row.files, {{}, row.cancel});
        EXPECT_EQ(result.outcome, row.outcome);
        std::string said;
        switch (row.outcome) {
        case PortOutcome::Unreadable:
            said = result.unreadable;
            break;
        case PortOutcome::Refused:
            for (const std::string& line : result.refusal)
                said += line + "\n";
            EXPECT_TRUE(said.ends_with("is refused\n")) << said;
            break;
        case PortOutcome::ImageTooLarge:
            said = result.tooLarge.string();
            break;
        default:
            said = result.reportText;
            break;
        }
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        EXPECT_EQ(result.portedText.empty(), row.outcome != PortOutcome::Ported);
    }
    const PortFlowResult ported = runPortFlow({hookFile, imageFile, fromFile});
    EXPECT_NE(
        ported.portedText.find(";(p) ported by dravik-patch from from.bin (C55, v24) to image.bin (C55, v25)\r\n"),
        std::string::npos)
        << ported.portedText;
    fs::remove_all(folder);
}

} // namespace
