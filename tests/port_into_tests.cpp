// dravik-patch port --into on a collection made here: a generated firmware pair (the patches' C55v24, the image's
// C55v25) and a third firmware (C55v26), patches of every outcome in folders named after their firmware, FROMs in
// a folder. The CLI's logic runs in-process; the table, the files in DIR, the report, the exit status, and what a
// hostile command line cannot make it do.

#include "CliFixtures.h"
#include "PortFixtures.h"

#include "HexText.h"
#include "PortMany.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace dravik;
using namespace dravik::test;
using namespace dravik::test::c166fw;
namespace fs = std::filesystem;

namespace {

// Every file under the folder with its bytes, by its path below it.
std::map<std::string, std::string> filesUnder(const fs::path& folder)
{
    // An empty map when the folder does not exist, so a test can expect nothing written.
    std::map<std::string, std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Directories and links to them are skipped. A link to a file, dangling or not, is
        // recorded as "link" and not read, so the dangling lost.vkp can be compared without
        // opening it.
        if (!entry.is_directory())
            files[entry.path().lexically_relative(folder).generic_string()] =
                entry.is_symlink() ? "link" : readBytes(entry.path());
    }
    return files;
}

// Each test builds a fresh folder and runs the CLI on paths into it. The folder holds FROMs for
// C55v24 and C55v26, a second copy of the C55v24 FROM, one FROM that matches no model, the image,
// the collection, and a dangling link posing as a patch.
class PortIntoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeBytes(at("froms/v24.bin"), byteString(firmwareV24().image));
        // Placed one level down, so FROMs are found below the --from folder.
        writeBytes(at("froms/more/v26.bin"), byteString(v26().image));
        // Same bytes as v24.bin under a name that sorts after it, so it is reported as matching
        // the first and is not used.
        writeBytes(at("froms/zz-copy-of-v24.FLS"), byteString(firmwareV24().image));
        // 600,000 zero bytes identify no model and are reported as not used.
        writeBytes(at("froms/unknown.bin"), std::string(600000, '\0'));
        writeBytes(at("image.bin"), byteString(firmwareV25().image));
        for (const auto& [name, text] : collection())
            writeBytes(at("patches/" + name), text);
        // A link whose target is never created; the CLI must report it as unreadable rather than
        // skip it.
        fs::create_symlink(at("nowhere.vkp"), at("patches/C55v24/lost.vkp"));
    }
    // A third firmware, with other code inserted than the image's.
    static const Firmware& v26()
    {
        // Built once, on the first call, and shared by every test after that.
        static const Firmware fw = [] {
            Layout layout;
            layout.insertASize = 0x20;
            layout.insertBSize = 0x30;
            return makeFirmware(layout, 26);
        }();
        return fw;
    }

    // The patches by their path below patches/, with their bytes.
    static std::map<std::string, std::string> collection()
    {
        const auto header = [](const char* firmware, const char* title) {
            return std::string(";") + firmware + "\r\n;" + title + "\r\n;(c) someone\r\n";
        };
        // The two bytes the image holds at at[1] + 2 become the patch's new bytes. The old bytes
        // differ in the first byte, so only the image's present contents match, and the verdict is
        // applied.
        Bytes appliedNew = slice(firmwareV25().image, firmwareV25().at[1] + 2, 2);
        Bytes appliedOld = {static_cast<std::uint8_t>(appliedNew[0] ^ 0xFF), appliedNew[1]};
        // Under C55v24 the collection holds applied, fits (constant-3, no header), not-ported
        // (gone-12), ported with a cave (hook), ported without a header (no-header-31) and refused
        // (template, whose NN is no hex byte). The other folders hold one patch for C55v26 and one
        // for a firmware that no FROM has.
        return {
            {"C55v24/applied.vkp",
             header("C55v24", "Applied") + vkpLines({{firmwareV25().at[1] + 2, appliedOld, appliedNew}})},
            {"C55v24/constant-3.vkp", vkpLines(constantChange(firmwareV24(), 3))},
            {"C55v24/gone-12.vkp",
             header("C55v24", "Gone") + vkpLines(constantChange(firmwareV24(), kRemovedFunction))},
            {"C55v24/hook.vkp",
             header("C55v24", "Hook into a cave") + vkpLines(hookAndCave(firmwareV24(), firmwareV24()))},
            {"C55v24/no-header-31.vkp", vkpLines(constantChange(firmwareV24(), 31))},
            {"C55v24/template.vkp", header("C55v24", "Template") + "030000: NN 00\r\n"},
            {"C55v26/constant-30.vkp", header("C55v26", "Constant") + vkpLines(constantChange(v26(), 30))},
            {"C60v27/far.vkp", header("C60v27", "Far constant") + vkpLines(longConstantChange(firmwareV24(), 30))},
        };
    }

    // Path below the test folder; text gives the same path as a command-line word.
    fs::path at(const std::string& name) const { return m_folder.at(name); }
    std::string text(const std::string& name) const { return at(name).string(); }

    // The single port of one patch, as the reference for what --into writes.
    std::string portedAlone(const std::string& patch, const std::string& from) const
    {
        // Runs the plain port of one patch with -o and returns what it wrote; an empty from leaves
        // --from out.
        std::vector<std::string> words = {"port", text(patch), text("image.bin"), "-o", text("alone.vkp")};
        if (!from.empty())
            words.insert(words.end(), {"--from", text(from)});
        const CliRun alone = runCliWords(words);
        EXPECT_EQ(alone.status, 0) << patch << ": " << alone.err;
        std::string bytes = readBytes(at("alone.vkp"));
        // Removed so each call starts without an earlier output and the file does not linger in
        // the test folder.
        fs::remove(at("alone.vkp"));
        return bytes;
    }

    // A folder of its own for this fixture, reached through at and text.
    TestFolder m_folder{"dravik_port_into"};
};

TEST_F(PortIntoTest, MakesTheFolderTheCollectionForTheImage)
{
    const CliRun result = runCliWords({"port", "--into", text("out"), text("patches"), text("image.bin"), "--from",
                                       text("froms"), "--tsv", "--report", text("report.txt")});
    // A refused or unreadable patch gives 1 even though gone-12's not-ported verdict alone would
    // give 4.
    EXPECT_EQ(result.status, 1) << "a refused and an unreadable patch";
    // Each FROM read and identified; those not used say why.
    EXPECT_EQ(result.err, "dravik-patch: FROM " + text("froms/unknown.bin") + ": the model is unknown: not used\n" +
                              "dravik-patch: FROM " + text("froms/zz-copy-of-v24.FLS") + ": C55v24 as " +
                              text("froms/v24.bin") + ", which is used\n");

    // Rows come in path order below patches/. Each row of C55v24 and C55v26 that needs a FROM
    // names its own, and the output column is empty for everything not written.
    const std::string p = text("patches") + "/";
    const std::string o = text("out") + "/";
    // TSV columns in order: verdict, records, patch path, detail, firmware, title, FROM, output
    // path. A patch without a header has no firmware, and its file name serves as title.
    const struct {
        std::string verdict, records, path, detail, firmware, title, from, out;
    } expected[] = {
        {"applied", "1", p + "C55v24/applied.vkp", "", "C55v24", "Applied", "", ""},
        {"fits", "1", p + "C55v24/constant-3.vkp", "", "", "constant-3.vkp", "", o + "C55v24/constant-3.vkp"},
        {"not-ported", "1", p + "C55v24/gone-12.vkp",
         formatAddress(static_cast<std::uint32_t>(firmwareV24().at[kRemovedFunction] + 2)) + " (line 4): not ported: ",
         "C55v24", "Gone", text("froms/v24.bin"), ""},
        {"ported", "2", p + "C55v24/hook.vkp", "", "C55v24", "Hook into a cave", text("froms/v24.bin"),
         o + "C55v24/hook.vkp"},
        {"unreadable", "-", p + "C55v24/lost.vkp", messages::withPath(messages::kCannotOpen, p + "C55v24/lost.vkp"), "",
         "lost.vkp", "", ""},
        {"ported", "1", p + "C55v24/no-header-31.vkp", "", "", "no-header-31.vkp", text("froms/v24.bin"),
         o + "C55v24/no-header-31.vkp"},
        {"refused", "-", p + "C55v24/template.vkp", "4:9: ", "C55v24", "Template", "", ""},
        {"ported", "1", p + "C55v26/constant-30.vkp", "", "C55v26", "Constant", text("froms/more/v26.bin"),
         o + "C55v26/constant-30.vkp"},
        {"ported", "1", p + "C60v27/far.vkp", "", "C60v27", "Far constant", "", o + "C60v27/far.vkp"},
    };
    const auto rows = tsvRows(result.out);
    ASSERT_EQ(rows.size(), std::size(expected)) << result.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        // Eight columns on every row, empty ones included.
        ASSERT_EQ(rows[i].size(), 8u);
        EXPECT_EQ(rows[i][0], expected[i].verdict);
        EXPECT_EQ(rows[i][1], expected[i].records);
        EXPECT_EQ(rows[i][2], expected[i].path);
        if (expected[i].detail.empty() || expected[i].verdict == "unreadable")
            EXPECT_EQ(rows[i][3], expected[i].detail);
        else
            EXPECT_TRUE(rows[i][3].starts_with(expected[i].detail)) << rows[i][3];
        EXPECT_EQ(rows[i][4], expected[i].firmware);
        EXPECT_EQ(rows[i][5], expected[i].title);
        EXPECT_EQ(rows[i][6], expected[i].from);
        EXPECT_EQ(rows[i][7], expected[i].out);
    }

    // DIR holds what fits as it is, byte for byte, and what ports as the single port makes it; nothing else.
    const std::map<std::string, std::string> written = filesUnder(at("out"));
    // The fits patch is copied unchanged. Each ported one must equal what the single port writes
    // with the same FROM, and far.vkp what it writes without one.
    const std::map<std::string, std::string> wanted = {
        {"C55v24/constant-3.vkp", readBytes(at("patches/C55v24/constant-3.vkp"))},
        {"C55v24/hook.vkp", portedAlone("patches/C55v24/hook.vkp", "froms/v24.bin")},
        {"C55v24/no-header-31.vkp", portedAlone("patches/C55v24/no-header-31.vkp", "froms/v24.bin")},
        {"C55v26/constant-30.vkp", portedAlone("patches/C55v26/constant-30.vkp", "froms/more/v26.bin")},
        {"C60v27/far.vkp", portedAlone("patches/C60v27/far.vkp", "")},
    };
    // Comparing whole maps also catches extra files, such as applied or refused patches being
    // written.
    EXPECT_EQ(written, wanted);
    // Every ported patch applies to the image.
    for (const char* name : {"C55v24/hook.vkp", "C55v26/constant-30.vkp", "C60v27/far.vkp"}) {
        const CliRun check = runCliWords({"check", text("out/" + std::string(name)), text("image.bin")});
        EXPECT_EQ(check.status, 0) << name << ": " << check.out;
    }

    // The report: every patch's outcome and the porter's lines.
    const std::string report = readBytes(at("report.txt"));
    // Each line is searched for on its own, so the report's order and any further lines are left
    // free.
    for (const std::string& line :
         {p + "C55v24/hook.vkp: ported, from " + text("froms/v24.bin") + ", written to " + o + "C55v24/hook.vkp\n",
          std::string("2 records ported\n"), p + "C55v24/gone-12.vkp: not-ported, from " + text("froms/v24.bin") + "\n",
          p + "C60v27/far.vkp: ported, without FROM: no FROM is C60v27, written to " + o + "C60v27/far.vkp\n",
          p + "C55v24/template.vkp: refused\n", p + "C55v24/applied.vkp: applied\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\nin\n" << report;
}

TEST_F(PortIntoTest, TheTableForPeopleAndTheExitStatus)
{
    // Three files named one by one, not a folder, with a single FROM.
    const std::string p = text("patches") + "/";
    const CliRun table = runCliWords({"port", "--into", text("out"), p + "C55v24/hook.vkp", p + "C55v24/constant-3.vkp",
                                      p + "C60v27/far.vkp", text("image.bin"), "--from", text("froms/v24.bin")});
    // Status 0: only ported and fits outcomes.
    EXPECT_EQ(table.status, 0) << table.err;
    // Columns line up under the header. A patch's title and FROM note go on indented lines below
    // it, a patch without a header gets none, and a blank line comes before the totals.
    EXPECT_EQ(table.out,
              "verdict  records  patch\n"
              "ported         2  " +
                  p + "C55v24/hook.vkp\n" + "                  Hook into a cave\n" + "                  from " +
                  text("froms/v24.bin") + "\n" + "fits           1  " + p + "C55v24/constant-3.vkp\n" +
                  "ported         1  " + p + "C60v27/far.vkp\n" + "                  Far constant\n" +
                  "                  without FROM: no FROM is C60v27\n" + "\n" +
                  "patches: 3, ported: 2, fits: 1, applied: 0, not-ported: 0, refused: 0, unreadable: 0\n");
    // A file named PATCH goes to DIR under its own name.
    EXPECT_EQ(filesUnder(at("out")).size(), 3u);
    EXPECT_TRUE(fs::exists(at("out/hook.vkp")));

    // Exit status by outcome: 0 when all are written or applied, 4 when some could not be ported,
    // and 1 once a patch is refused or unreadable, even beside a not-ported one.
    const struct {
        const char* name;
        std::vector<std::string> patches;
        int status;
    } rows[] = {
        {"written, or applied already", {"C55v24/applied.vkp", "C55v24/constant-3.vkp"}, 0},
        {"some cannot be ported", {"C55v24/hook.vkp", "C55v24/gone-12.vkp"}, 4},
        {"refused", {"C55v24/gone-12.vkp", "C55v24/template.vkp"}, 1},
        {"unreadable", {"C55v24/lost.vkp", "C55v24/hook.vkp"}, 1},
        {"without FROM, a cave cannot be ported", {"C55v24/hook.vkp"}, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> words = {"port", "--into", text("rows")};
        for (const std::string& patch : row.patches)
            words.push_back(p + patch);
        words.push_back(text("image.bin"));
        // Every row but the last gets the C55v24 FROM; without it the hook's cave cannot be
        // ported, which gives 4.
        if (std::string(row.name).find("without FROM") == std::string::npos)
            words.insert(words.end(), {"--from", text("froms/v24.bin")});
        const CliRun result = runCliWords(words);
        EXPECT_EQ(result.status, row.status) << result.out << result.err;
        // Cleared so the next row writes into an empty folder.
        fs::remove_all(at("rows"));
    }

    // A FROM larger than any fullflash is told by its size, never read, and not used.
    writeBytes(at("huge.bin"), "");
    // 16 MiB plus one byte; the file is grown to that size without content, and the CLI must
    // reject it by its size.
    fs::resize_file(at("huge.bin"), (std::size_t{16} << 20) + 1);
    const CliRun huge = runCliWords(
        {"port", "--into", text("rows"), p + "C55v24/hook.vkp", text("image.bin"), "--from", text("huge.bin")});
    // With the FROM unused the hook has none, hence 4, as in the row above.
    EXPECT_EQ(huge.status, 4);
    EXPECT_EQ(huge.err,
              "dravik-patch: FROM " + text("huge.bin") + ": larger than 16 MiB, which no fullflash is: not used\n");
}

TEST_F(PortIntoTest, TsvEscapesAsTheSurveyDoes)
{
    // A name with a tab and a backslash. In the TSV the tab becomes \t and the backslash \\, while
    // the file written keeps the raw name.
    writeBytes(at("odd/a\tb\\c.vkp"), vkpLines(constantChange(firmwareV24(), 3)));
    const CliRun result = runCliWords({"port", "--into", text("out"), text("odd"), text("image.bin"), "--tsv"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Empty detail, firmware and FROM columns appear as adjacent tabs; the title is the escaped
    // file name.
    EXPECT_EQ(result.out, "fits\t1\t" + text("odd") + "/a\\tb\\\\c.vkp\t\t\ta\\tb\\\\c.vkp\t\t" + text("out") +
                              "/a\\tb\\\\c.vkp\n");
    EXPECT_TRUE(fs::exists(at("out/a\tb\\c.vkp")));
}

// What a hostile command line tries: an input replaced, the output read as input, two patches on one file, a
// full disk. Each row: the command line, the status, a part of standard error, and the files it leaves.
TEST_F(PortIntoTest, NeverReplacesAnInputNorReadsItsOwnOutput)
{
    // A snapshot of the collection, compared after each attempt to show nothing in it changed.
    const std::map<std::string, std::string> inputs = filesUnder(at("patches"));
    const std::string p = text("patches");
    const std::string image = text("image.bin");
    const std::string from = text("froms/v24.bin");
    // A first run into a folder inside the collection, then the same again: the ported patches are no input.
    const std::vector<std::string> inside = {"port",   "--into", p + "/C55v24/ported", p + "/C55v24", image,
                                             "--from", from};
    // The second run finds the first run's ported folder inside C55v24. Identical output with no
    // '/ported/' path shows those files were not read as patches.
    const CliRun first = runCliWords(inside);
    const CliRun again = runCliWords(inside);
    // 1 comes from the refused template and the unreadable link in C55v24.
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.out.find("/ported/"), std::string::npos) << again.out;
    EXPECT_TRUE(fs::exists(p + "/C55v24/ported/hook.vkp"));
    // Removing the output restores the collection exactly, so nothing else in it was touched.
    fs::remove_all(p + "/C55v24/ported");
    EXPECT_EQ(filesUnder(at("patches")), inputs);

    fs::create_directories(at("linked"));
    // A link in DIR to the hook patch: writing hook.vkp there would go through the link into the
    // input.
    fs::create_symlink(at("patches/C55v24/hook.vkp"), at("linked/hook.vkp"));
    fs::create_directories(at("hard"));
    // A hard link under another name: the output hard/hook.vkp is IMAGE.
    fs::create_hard_link(at("image.bin"), at("hard/hook.vkp"));
    fs::create_directories(at("full"));
    // /dev/full fails every write as if the disk were full.
    fs::create_symlink("/dev/full", at("full/hook.vkp"));
    writeBytes(at("a-file"), "not a folder");
    // A second FROM identical to v24.bin, so a note about it is printed before the write fails.
    fs::copy_file(from, at("from-copy.bin"));
    writeBytes(at("other/hook.vkp"), readBytes(at("patches/C55v24/constant-3.vkp")));
    // Both names meet hook.vkp in DIR, one exactly and the other differing only in letter case.
    writeBytes(at("other/HOOK.vkp"), readBytes(at("patches/C55v24/constant-3.vkp")));
    const std::string hook = p + "/C55v24/hook.vkp";
    const struct {
        const char* name;
        // The command line; text("") is the test folder itself, so IMAGE named as a patch would
        // land on image.bin.
        std::vector<std::string> words;
        // 64 where the command line itself is refused, 1 where reading or writing a file fails.
        int status;
        // Text expected somewhere in standard error. The letter-case row expects the clash
        // wherever the test runs, so names differing only in case count as one output.
        std::string message;
    } rows[] = {
        {"DIR is the collection", {"port", "--into", p, p, image}, 64, "is the input"},
        {"DIR holds a link to an input", {"port", "--into", text("linked"), hook, image}, 64, "is the input"},
        {"DIR holds a hard link to IMAGE", {"port", "--into", text("hard"), hook, image}, 64, "is the input"},
        {"IMAGE named as a patch that lands on it", {"port", "--into", text(""), image, image}, 64, "is the input"},
        {"two patches on one file",
         {"port", "--into", text("out"), hook, text("other/hook.vkp"), image},
         64,
         "would both be written to"},
        {"two patches on one file on Windows, their names differing in letter case",
         {"port", "--into", text("out"), hook, text("other/HOOK.vkp"), image},
         64,
         "would both be written to"},
        {"the report is an input", {"port", "--into", text("out"), hook, image, "--report", image}, 64, "is the input"},
        {"the report is an output",
         {"port", "--into", text("out"), hook, image, "--report", text("out/hook.vkp")},
         64,
         "is the output"},
        {"DIR is a file", {"port", "--into", text("a-file"), hook, image}, 1, "kann nicht erstellt werden"},
        {"a full disk", {"port", "--into", text("full"), hook, image, "--from", from}, 1, "Stream-Schreibfehler"},
        {"a full disk, after the FROMs' notes",
         {"port", "--into", text("full"), hook, image, "--from", from, "--from", text("from-copy.bin")},
         1,
         "which is used"},
        {"a missing IMAGE", {"port", "--into", text("out"), hook, text("missing.bin")}, 1, "missing.bin"},
        {"a missing FROM",
         {"port", "--into", text("out"), hook, image, "--from", text("missing.bin")},
         1,
         "missing.bin"},
        {"no IMAGE", {"port", "--into", text("out"), hook}, 64, "at least one PATCH and the IMAGE"},
        {"-o with --into", {"port", "--into", text("out"), hook, image, "-o", text("x.vkp")}, 64, "unknown option -o"},
        {"--into twice", {"port", "--into", text("out"), "--into", text("out2"), hook, image}, 64, "given twice"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun result = runCliWords(row.words);
        EXPECT_EQ(result.status, row.status) << result.out << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        // None of these runs may print a table, create out, write the -o file, or change the
        // patches or the image.
        EXPECT_EQ(result.out, "") << "no table for a run that did not finish";
        EXPECT_FALSE(fs::exists(at("out"))) << "nothing written";
        EXPECT_FALSE(fs::exists(at("x.vkp")));
        EXPECT_EQ(filesUnder(at("patches")), inputs);
        // The image is compared with the bytes it was written from, which also catches a write
        // through the hard link.
        EXPECT_EQ(readBytes(at("image.bin")), byteString(firmwareV25().image));
    }

    // A patch named twice, by two routes, is ported once, where it is first named.
    const CliRun twice = runCliWords({"port", "--into", text("out"), hook, p + "/C55v24/../C55v24/hook.vkp",
                                      text("linked"), image, "--from", from, "--tsv"});
    // The direct path, the one through .. and the linked folder's link all reach hook.vkp, so one
    // row and one file result.
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(tsvRows(twice.out).size(), 1u) << twice.out;
    EXPECT_EQ(filesUnder(at("out")).size(), 1u);
}

// The port of many for a caller that shows it as it goes (a window): each entry in turn, and a stop.
TEST_F(PortIntoTest, EachEntryInTurnUntilTheCallerStops)
{
    // C55v24 holds seven entries, the dangling lost.vkp among them, with hook.vkp fourth in name
    // order after applied, constant-3 and gone-12.
    const std::vector<flows::PortTarget> targets = flows::findPortTargets({at("patches/C55v24")}, std::nullopt);
    ASSERT_EQ(targets.size(), 7u);
    EXPECT_EQ(targets[3].relative, fs::path("hook.vkp"));
    const FullflashImage image = FullflashImage::fromBytes(firmwareV25().image.data(), firmwareV25().image.size());
    std::vector<std::string> seen;
    // The callback sees each entry as it is finished and returns whether to go on: after the
    // fourth push seen.size() is 4, so it returns false and no fifth entry is reported.
    flows::portMany(targets, image, at("image.bin"), {at("froms/v24.bin")}, [&](flows::ManyPortEntry& entry) {
        seen.push_back(std::string(flows::manyPortVerdictName(entry.verdict)));
        return seen.size() < 4;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"applied", "fits", "not-ported", "ported"}));
}

} // namespace
