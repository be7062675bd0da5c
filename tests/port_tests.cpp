#include "C166FirmwarePairs.h"
#include "PortFixtures.h"

#include "C166CodeReading.h"

#include "C166Instructions.h"
#include "FullflashImage.h"
#include "HexText.h"
#include "PatchPort.h"
#include "PlatformError.h"
#include "PortFlow.h"
#include "VkpApply.h"
#include "VkpCheck.h"
#include "VkpParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace dravik::vkp;
using namespace dravik::flows;
using dravik::formatAddress;
using namespace dravik::test;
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

std::string address(std::size_t at) { return formatAddress(static_cast<std::uint32_t>(at)); }

// The hook and its cave, made for fw with the cave at cave.
std::vector<Rec> hookAndCave(const Firmware& fw, std::size_t cave)
{
    return dravik::test::c166fw::hookAndCave(fw, firmwareV24(), cave);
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
        for (const PortReason& reason : r.reasons)
            all += portReasonText(reason) + "\n";
    }
    return all;
}

// Each patch of the collection's shapes, made for the first firmware, ported to the second: exactly the patch
// made for the second by construction.
TEST(PortPatch, PortsToTheTruth)
{
    const Firmware& a = firmwareV24();
    const Firmware& b = firmwareV25();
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
        EXPECT_EQ(vkpLines(recordsOf(report.ported)), vkpLines(row.truth));
        for (std::size_t i = 0; i < row.placements.size(); ++i)
            EXPECT_EQ(report.records[i].placement, row.placements[i]) << i;
        EXPECT_EQ(checkPatch(report.ported, row.image->image.data(), row.image->image.size()).verdict(),
                  CheckVerdict::Applies);
    }
}

// Where the port cannot be sure, it refuses and says why; it never ports wrongly.
TEST(PortPatch, RefusesWithTheReason)
{
    const Firmware& a = firmwareV24();
    const Firmware& b = firmwareV25();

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
    const Firmware& a = firmwareV24();
    Firmware b = firmwareV25();
    std::fill(b.image.begin() + kCave, b.image.begin() + kCave + 0x40, 0x11);
    const PortReport report = port(hookAndCave(a, kCave), a.image, b.image);
    ASSERT_EQ(report.verdict, PortVerdict::Ported) << reasons(report);
    const std::size_t size = hookAndCave(a, kCave)[1].newBytes.size();
    const std::size_t moved = (kCave - size) & ~std::size_t{1}; // the run before the taken bytes ends there
    EXPECT_EQ(vkpLines(recordsOf(report.ported)), vkpLines(hookAndCave(b, moved)));
    EXPECT_EQ(report.records[1].freeArea, moved);
}

// FROM may hold the patch applied already; IMAGE holding it ends the port with nothing to do; a patch that FROM
// neither holds nor takes is refused with check's first conflict.
TEST(PortPatch, ReadsFromAndImageAsTheyHoldThePatch)
{
    const Firmware& a = firmwareV24();
    const Firmware& b = firmwareV25();
    const Patch patch = patchOf(hookAndCave(a, kCave));

    Bytes applied = a.image;
    applyPatch(patch, applied.data(), applied.size());
    const PortReport fromApplied = portPatch(patch, applied.data(), applied.size(), b.image.data(), b.image.size());
    ASSERT_EQ(fromApplied.verdict, PortVerdict::Ported) << reasons(fromApplied);
    EXPECT_EQ(vkpLines(recordsOf(fromApplied.ported)), vkpLines(hookAndCave(b, kCave)));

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
    const Firmware& a = firmwareV24();
    const Firmware& b = firmwareV25();
    for (int function : {2, 30}) {
        const PortReport report = port(longConstantChange(a, function), a.image, b.image, false);
        ASSERT_EQ(report.verdict, PortVerdict::Ported) << reasons(report);
        EXPECT_EQ(vkpLines(recordsOf(report.ported)), vkpLines(longConstantChange(b, function)));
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
    const Firmware& a = firmwareV24();
    const Firmware& b = firmwareV25();
    const std::vector<Rec> records = hookAndCave(a, kCave);
    std::string patchText =
        ";C55v24\r\n;\xCF\xE0\xF2\xF7 (Windows-1251)\r\n/* a description\r\n+ not an offset */\r\n"
        "#pragma enable old_equal_ff\r\n+0\r\n" +
        vkpLines(records) + "#pragma disable old_equal_ff\r\n";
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

    const std::string ported = portedPatchText(patchText, parsed, report, ";(p) ported");
    std::string expected =
        ";C55v24\r\n;\xCF\xE0\xF2\xF7 (Windows-1251)\r\n/* a description\r\n+ not an offset */\r\n"
        ";(p) ported\r\n" +
        vkpLines(hookAndCave(b, kCave));
    EXPECT_EQ(ported, expected);
    const ParseResult again = parsePatch(ported);
    EXPECT_TRUE(again.ok());
    EXPECT_TRUE(again.warnings.empty());

    // Lines that end in LF CR are split as the parser splits them: the same header, the same pragmas left out.
    std::string lfCr;
    for (std::size_t at = 0; at < patchText.size(); ++at)
        lfCr += patchText.compare(at, 2, "\r\n") == 0 ? (++at, std::string("\n\r")) : std::string(1, patchText[at]);
    const ParseResult lfCrParsed = parsePatch(lfCr);
    ASSERT_TRUE(lfCrParsed.ok());
    EXPECT_EQ(portedPatchText(lfCr, lfCrParsed, report, ";(p) ported"), expected);

    // Made for IMAGE's firmware: the first line that names a firmware names IMAGE's, a UTF-8 mark kept before it;
    // a header that opens otherwise is kept as it is.
    const dravik::vkp::Firmware imageFirmware{"C55", 25};
    EXPECT_EQ(portedPatchText(patchText, parsed, report, ";(p) ported", imageFirmware), ";C55v25" + expected.substr(7));
    const std::string marked = "\xEF\xBB\xBF ;C55v24 \r\n" + patchText.substr(9);
    const ParseResult markedParsed = parsePatch(marked);
    ASSERT_TRUE(markedParsed.ok());
    EXPECT_EQ(portedPatchText(marked, markedParsed, report, ";(p) ported", imageFirmware),
              "\xEF\xBB\xBF;C55v25" + expected.substr(7));
    const std::string untagged = "; a title first\r\n" + patchText;
    const ParseResult untaggedParsed = parsePatch(untagged);
    ASSERT_TRUE(untaggedParsed.ok());
    EXPECT_EQ(portedPatchText(untagged, untaggedParsed, report, ";(p) ported", imageFirmware),
              "; a title first\r\n" + expected);
}

// The names in the credit line may hold any bytes: a line end or another control character is a blank there, and a
// '\' at a name's end stays inside the comment, so that the ported patch reads back with the records it was written
// with and one credit line. A name without such bytes is written as it stands.
TEST(PortPatch, HostileNamesStayInsideTheCreditLine)
{
    const Firmware& a = firmwareV24();
    const Firmware& b = firmwareV25();
    const std::string patchText = ";C55v24\r\n;hook\r\n" + vkpLines(hookAndCave(a, kCave));
    const ParseResult parsed = parsePatch(patchText);
    ASSERT_TRUE(parsed.ok());
    const PortReport report = port(hookAndCave(a, kCave), a.image, b.image);
    ASSERT_EQ(report.verdict, PortVerdict::Ported) << reasons(report);
    const std::string portedRecords = vkpLines(recordsOf(report.ported));

    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string fileName;
        std::string written;
    } rows[] = {
        {"CR", "a\rb.bin", "a b.bin"},
        {"LF", "a\nb.bin", "a b.bin"},
        {"CR LF at the end", "a.bin\r\n", "a.bin  "},
        {"a tab", "a\tb.bin", "a b.bin"},
        {"NUL", "a\0b.bin"s, "a b.bin"},
        {"ESC and DEL", "a\x1B\x7F.bin", "a  .bin"},
        {"a trailing backslash", "a.bin\\", "a.bin\\"},
        {"a plain name", "C55 v24 (backup).bin", "C55 v24 (backup).bin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string credit = portCreditLine(row.fileName, "C55, v24", row.fileName, "C55, v25");
        EXPECT_EQ(credit,
                  ";(p) ported by dravik-patch from " + row.written + " (C55, v24) to " + row.written + " (C55, v25)");
        const std::string ported = portedPatchText(patchText, parsed, report, credit);
        const ParseResult again = parsePatch(ported);
        ASSERT_TRUE(again.ok());
        EXPECT_TRUE(again.warnings.empty());
        EXPECT_EQ(vkpLines(recordsOf(again.patch)), portedRecords);
        std::vector<std::string> lines;
        for (std::string_view rest = ported; !rest.empty();)
            lines.emplace_back(takeLine(rest));
        ASSERT_EQ(lines.size(), 3 + report.ported.size()) << ported;
        EXPECT_EQ(lines[2], credit);
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with(";(p)"); }),
            1);
    }
}

// The flow that the command line and the windows run, on files: each outcome as a row, from the files it reads.
TEST(PortFlow, ReadsTheFilesAndSaysWhatCameOfThePort)
{
    const TestFolder folder("dravik_port_flow");
    const Firmware& a = firmwareV24();
    const auto [hookFile, imageFile, fromFile] =
        writePortFiles(folder, "hook.vkp", ";C55v24\r\n;hook\r\n" + vkpLines(hookAndCave(a, kCave)));
    Bytes patchedImage = a.image;
    applyPatch(patchOf(hookAndCave(a, kCave)), patchedImage.data(), patchedImage.size());
    const std::filesystem::path appliedFile = folder.write("applied.bin", byteString(patchedImage));
    const std::filesystem::path emptyFile = folder.write("empty.vkp", ";C55v24\r\n; no records\r\n");
    const std::filesystem::path brokenFile = folder.write("broken.vkp", "12345: zz\r\n");
    const std::filesystem::path largeFile = folder.write("large.bin", std::string(kLargestImage + 1, '\xFF'));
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
         {folder.at("missing.vkp"), imageFile, fromFile},
         nullptr,
         PortOutcome::Unreadable,
         "missing.vkp"},
        {"a missing FROM",
         {hookFile, imageFile, folder.at("missing.bin")},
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

    // Images read and identified already, as the port of many hands them in: the identifications given name the
    // firmwares in the ported patch; without them the flow identifies the images as the port of the files does.
    std::string buffer;
    const PatchFile patch = readPatchFile(hookFile, buffer, dravik::pathText(hookFile));
    const dravik::FullflashImage image =
        dravik::FullflashImage::fromBytes(firmwareV25().image.data(), firmwareV25().image.size());
    const dravik::FullflashImage from = dravik::FullflashImage::fromBytes(a.image.data(), a.image.size());
    const ImageFirmware imageIdentified{dravik::vkp::Firmware{"C55", 99}, "C55, v99", "; C55, v99"};
    const ImageFirmware fromIdentified{dravik::vkp::Firmware{"C55", 98}, "C55, v98", "; C55, v98"};
    const PortFlowResult handed =
        runPortFlow(patch, dravik::pathText(hookFile),
                    {&image, imageFile, &from, fromFile, nullptr, &imageIdentified, &fromIdentified});
    ASSERT_EQ(handed.outcome, PortOutcome::Ported);
    EXPECT_EQ(handed.portedText.find(";C55v99\r\n"), 0u) << handed.portedText;
    EXPECT_NE(
        handed.portedText.find(";(p) ported by dravik-patch from from.bin (C55, v98) to image.bin (C55, v99)\r\n"),
        std::string::npos)
        << handed.portedText;
    EXPECT_EQ(runPortFlow(patch, dravik::pathText(hookFile), {&image, imageFile, &from, fromFile}).portedText,
              ported.portedText);
}

} // namespace

namespace {

// Generated firmware pairs of every shape (tests/C166FirmwarePairs.h): a port is the truth where one is known,
// and refused where none is, with the reason that says why. Each shape holds one of the ways a port went wrong
// or was refused needlessly: a cave's instruction cut by its 16-byte lines, a hook over a function's first
// instructions, a table entry whose bytes look like a CALLA, an immediate 0FFFFh, a MOV R12 constant, a decoy
// at the record's old address, NEW standing at the old address by chance, a far pointer in a cave.
TEST(PortPatch, GeneratedPairsPortToTheTruthOrAreRefused)
{
    struct Row {
        PairShape shape;
        const char* reasonWhereNoneIsRight; // empty: the verdict says it
    } rows[] = {
        {PairShape::HookAtFunctionStart, ""},
        {PairShape::CallHookInFunction, ""},
        {PairShape::FarPointerInCave, "that moved: port it by hand"},
        {PairShape::ConstantInCode, ""},
        {PairShape::ImmediateFfff, ""},
        {PairShape::RegisterConstant, "a constant that differs between the firmwares cannot be ported"},
        {PairShape::CallRedirected, ""},
        {PairShape::RelativeInside, ""},
        {PairShape::RelativeOut, "its target does not move with it"},
        {PairShape::TableEntry, ""},
        {PairShape::Decoy, ""},
        {PairShape::Duplicate, "found in 2 places"},
        {PairShape::AppliedByChance, ""},
        {PairShape::ImageOver16MiB, ""},
    };
    for (const Row& row : rows) {
        for (std::uint32_t seed : {1u, 2u}) {
            const FirmwarePair pair = makeFirmwarePair(seed, row.shape);
            SCOPED_TRACE(pair.name);
            const PortReport report = port(pair.patch, pair.from, pair.image);
            // A decoy as long as half the code that goes on matching is refused (the two cannot be told apart), and so
            // is a table entry that reads as a call from one word and as something else from the next.
            const bool mayRefuse = row.shape == PairShape::Decoy || row.shape == PairShape::TableEntry;
            if (pair.truth && (report.verdict != PortVerdict::NotPorted || !mayRefuse)) {
                ASSERT_EQ(report.verdict, PortVerdict::Ported) << portReportText(patchOf(pair.patch), report);
                EXPECT_EQ(vkpLines(recordsOf(report.ported)), vkpLines(*pair.truth));
                continue;
            }
            if (pair.truth)
                continue;
            EXPECT_TRUE(report.ported.empty());
            if (row.shape == PairShape::ImageOver16MiB) {
                EXPECT_EQ(report.verdict, PortVerdict::ImageTooLarge);
                EXPECT_FALSE(report.fromTooLarge);
            } else {
                EXPECT_EQ(report.verdict, PortVerdict::NotPorted);
                EXPECT_NE(reasons(report).find(row.reasonWhereNoneIsRight), std::string::npos) << reasons(report);
            }
        }
    }
}

// One image pair prepared for many patches ports each as portPatch ports it alone, from two threads at once (the
// first ports make IMAGE's index and FROM's reading while the other thread waits for them): the pair's patch, its
// first records alone, and the patch turned round, which FROM holds applied, so that the port reads FROM with it
// put back and not the prepared reading. Without FROM the same.
TEST(PortPair, PortsManyPatchesAsEachPortsAlone)
{
    const auto summary = [](const Patch& patch, const PortReport& report) {
        return std::to_string(static_cast<int>(report.verdict)) + "\n" + portReportText(patch, report) +
               vkpLines(recordsOf(report.ported));
    };
    for (const PairShape shape : {PairShape::HookAtFunctionStart, PairShape::AppliedByChance}) {
        const FirmwarePair pair = makeFirmwarePair(1, shape);
        SCOPED_TRACE(pair.name);
        std::vector<Patch> patches{patchOf(pair.patch)};
        std::vector<Rec> turned;
        for (const Rec& r : pair.patch) {
            if (patches.size() < 4)
                patches.push_back(patchOf({r}));
            turned.push_back({r.address, r.newBytes, r.oldBytes});
        }
        patches.push_back(patchOf(turned));
        for (const bool withFrom : {true, false}) {
            const std::uint8_t* from = withFrom ? pair.from.data() : nullptr;
            std::vector<std::string> alone;
            for (const Patch& patch : patches)
                alone.push_back(
                    summary(patch, portPatch(patch, from, pair.from.size(), pair.image.data(), pair.image.size())));
            const PortPair prepared(from, pair.from.size(), pair.image.data(), pair.image.size());
            std::vector<std::string> forward(patches.size()), backward(patches.size());
            std::thread other([&] {
                for (std::size_t i = patches.size(); i-- > 0;)
                    backward[i] = summary(patches[i], prepared.port(patches[i]));
            });
            for (std::size_t i = 0; i < patches.size(); ++i)
                forward[i] = summary(patches[i], prepared.port(patches[i]));
            other.join();
            EXPECT_EQ(forward, alone) << "with FROM: " << withFrom;
            EXPECT_EQ(backward, alone) << "with FROM: " << withFrom;
        }
    }
}

// Where FROM's code cannot be read one way only (a table with an undefined opcode, bytes that read as a CALLS
// into the image from one word and as something else from the next), the port refuses rather than guess.
TEST(PortPatch, RefusesCodeThatCannotBeReadWithCertainty)
{
    Firmware a = firmwareV24();
    Firmware b = firmwareV25();
    const std::size_t at = kTable + 0x40;
    for (Firmware* fw : {&a, &b}) {
        const Bytes data = {0x3B, 0x00, 0x3B, 0x00, 0xDA, 0xF3, 0x00, 0x10, 0x20, 0x44};
        std::copy(data.begin(), data.end(), fw->image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const std::vector<Rec> record = {{at + 6, slice(a.image, at + 6, 2), {0x30, 0x00}}};
    const PortReport report = port(record, a.image, b.image);
    EXPECT_EQ(report.verdict, PortVerdict::NotPorted);
    EXPECT_EQ(reasons(report),
              "the code around " + address(at + 6) + " cannot be read with certainty: port it by hand\n");
}

// Proven places only. Without FROM, an OLD that stands four times in IMAGE is not taken at its own address; with
// FROM, records that share bytes are refused as such, and a context standing in many places says so.
TEST(PortPatch, PlacesOnlyWhatIsFoundOnce)
{
    const Firmware& a = firmwareV24();
    Firmware copies = firmwareV25();
    const std::size_t at = a.at[2];
    const Bytes old = slice(a.image, at, 8);
    for (std::size_t k = 1; k <= 3; ++k)
        std::copy(old.begin(), old.end(), copies.image.begin() + static_cast<std::ptrdiff_t>(kFreeArea + 0x1000 * k));
    Bytes changed = old;
    changed[2] ^= 0x11;
    const PortReport withoutFrom = port({{at, old, changed}}, a.image, copies.image, false);
    EXPECT_EQ(withoutFrom.verdict, PortVerdict::NotPorted);
    EXPECT_EQ(reasons(withoutFrom).rfind("found in 4 places: ", 0), 0u) << reasons(withoutFrom);

    const PortReport overlapping =
        port({{at, slice(a.image, at, 4), {0xE6, 0xF4, 0x34, 0x12}}, {at + 2, {0x34, 0x12}, {0x56, 0x78}}}, a.image,
             firmwareV25().image);
    EXPECT_EQ(overlapping.verdict, PortVerdict::NotPorted);
    EXPECT_EQ(reasons(overlapping), "it overlaps the record at " + address(at) + " (line 1) from " + address(at + 2) +
                                        " on: records that share bytes cannot be ported\n");
}

// An image or FROM over 16 MiB has no place in the address space; a long port reports its progress and stops
// when it is cancelled.
TEST(PortPatch, RefusesLargeImagesAndReportsProgress)
{
    const Firmware& a = firmwareV24();
    const Bytes large(0x1000001, 0xFF);
    const Patch patch = patchOf(hookAndCave(a, kCave));
    PortReport report = portPatch(patch, large.data(), large.size(), a.image.data(), a.image.size());
    EXPECT_EQ(report.verdict, PortVerdict::ImageTooLarge);
    EXPECT_TRUE(report.fromTooLarge);
    EXPECT_EQ(portReportText(patch, report), "FROM is larger than 16 MiB and has no place in the C166 address space\n");

    std::vector<std::pair<std::size_t, std::size_t>> steps;
    PortControl control;
    control.progress = [&](std::size_t done, std::size_t total) { steps.emplace_back(done, total); };
    report = portPatch(patch, a.image.data(), a.image.size(), firmwareV25().image.data(), firmwareV25().image.size(),
                       control);
    EXPECT_EQ(report.verdict, PortVerdict::Ported);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), std::make_pair(std::size_t{2}, std::size_t{2}));

    // Cancelled before it starts, and from the first progress call on: nothing is made either way.
    std::atomic<bool> cancel{true};
    control.cancel = &cancel;
    report = portPatch(patch, a.image.data(), a.image.size(), firmwareV25().image.data(), firmwareV25().image.size(),
                       control);
    EXPECT_EQ(report.verdict, PortVerdict::Cancelled);
    EXPECT_TRUE(report.ported.empty());
    cancel = false;
    control.progress = [&](std::size_t, std::size_t) { cancel = true; };
    report = portPatch(patch, a.image.data(), a.image.size(), firmwareV25().image.data(), firmwareV25().image.size(),
                       control);
    EXPECT_EQ(report.verdict, PortVerdict::Cancelled);
    EXPECT_TRUE(report.ported.empty());
    EXPECT_EQ(portReportText(patch, report), "the port was cancelled\n");

    // IMAGE too large, as FROM above.
    report = portPatch(patch, a.image.data(), a.image.size(), large.data(), large.size());
    EXPECT_EQ(report.verdict, PortVerdict::ImageTooLarge);
    EXPECT_FALSE(report.fromTooLarge);
}

} // namespace

namespace {

// The first step on its own: which bytes of FROM are read with certainty, which of them are address fields, and
// a cave read as the processor runs it.
TEST(PortCodeReading, KnowsInstructionBoundariesOnlyWhereTheyAreCertain)
{
    Bytes image(0x10000, 0x00);                  // ADD R0, R0 everywhere; the image begins at CPU address FF0000
    const Bytes call = {0xDA, 0xFF, 0x00, 0x20}; // CALLS 0FFh,2000h: code starts at 2000
    std::copy(call.begin(), call.end(), image.begin() + 0x100);
    const Bytes table = {0x3B, 0x00, 0x9D, 0x4F, 0xCA, 0xD2, 0x6C, 0x6C, 0x66, 0xFC, 0x3B, 0x00};
    std::copy(table.begin(), table.end(), image.begin() + 0x1FF0);
    const Bytes function = {0xE6, 0xF4, 0x12, 0x34, 0xDA, 0xFF, 0x00, 0x30, 0xDB, 0x00};
    std::copy(function.begin(), function.end(), image.begin() + 0x2000);
    const c166::FirmwareReading reading(image.data(), image.size());

    EXPECT_FALSE(reading.certain(0x1FF4)) << "a table";
    EXPECT_FALSE(reading.variable(0x1FF6)) << "a table entry that looks like a CALLA";
    EXPECT_TRUE(reading.knownEntry(0x2000));
    EXPECT_TRUE(reading.certain(0x2000)) << "a called function right after the table";
    EXPECT_EQ(reading.instructionAt(0x2006), std::optional<std::size_t>(0x2004));
    EXPECT_FALSE(reading.variable(0x2002)) << "MOV R4, #data16 holds no address";
    EXPECT_TRUE(reading.variable(0x2005) && reading.variable(0x2006) && reading.variable(0x2007));
    EXPECT_TRUE(reading.certain(0x8000));

    // A cave: JMPR over a MOV, a CALLS cut by a 16-byte line (the reader sees one stream), RETS.
    Bytes cave(0x20, 0xFF);
    const Bytes code = {0x2D, 0x01, 0xE0, 0x14, 0xDA, 0xFF, 0x00, 0x20, 0xDB, 0x00};
    std::copy(code.begin(), code.end(), cave.begin() + 0x0C);
    const auto read = c166::readFromEntries(cave.data(), 0x0C, 0x16, {0x0C});
    ASSERT_TRUE(read);
    std::vector<std::size_t> starts;
    for (const c166::Instruction& ins : *read)
        starts.push_back(ins.at);
    EXPECT_EQ(starts, (std::vector<std::size_t>{0x0C, 0x0E, 0x10, 0x14}));
    EXPECT_FALSE(c166::readFromEntries(cave.data(), 0x0C, 0x16, {0x0C, 0x12})) << "an entry inside the CALLS";
    EXPECT_FALSE(c166::readFromEntries(cave.data(), 0x0C, 0x12, {0x0C})) << "the CALLS runs past the cave";
}

} // namespace
