// The behaviour of the windows against a fake window system: the main window's handlers and the run state of the
// open command, the connection-check form, the Patch check window's survey, bundle and port, the error display's
// text, the dialogs' name rule, the gauge's rules and the centring rule. Files are real (made here); the window,
// its dialogs, boxes, clipboard and browser are the fake's.

#include "C166Firmware.h"
#include "FullflashFixture.h"
#include "contracts/GaugeContract.h"

#include "Centring.h"
#include "ConnectionCheckCommands.h"
#include "ErrorDisplay.h"
#include "FileDialogs.h"
#include "GaugeRange.h"
#include "HelpText.h"
#include "MainWindowCommands.h"
#include "PatchCheckCommands.h"
#include "PatchPortCommands.h"
#include "PlatformError.h"
#include "Settings.h"
#include "StartupText.h"
#include "StringLineList.h"
#include "WebAddress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace dravik;
using namespace dravik::test;
namespace fs = std::filesystem;

namespace {

// A ProgressGauge that forwards each call to a GaugeRange, so a test reads the maximum, progress
// and percentage the commands set through `gauge.range`. GaugeRange's setters also report whether
// the percentage changed; the overrides return void, so that report is dropped here and is tested
// on GaugeRange directly below.
class RangeGauge final : public ProgressGauge {
public:
    void setMaxValue(std::int32_t value) override { range.setMaxValue(value); }
    void setProgress(std::int32_t value) override { range.setProgress(value); }
    GaugeRange range;
};

// A window system that records what the commands ask of it. Input sent while it is held is dropped, as the real
// window systems drop it.
class FakeView final : public MainWindowView, public ConnectionCheckView {
public:
    // ---- what a test sets
    std::deque<std::function<std::optional<fs::path>()>> dialogAnswers; // one per dialog shown
    // Called from every dispatchWaitingMessages, after `dispatches` is raised. A test can
    // therefore act partway through a running command, as a user would between two messages, and
    // choose the moment by the count it reads.
    std::function<void()> onDispatch;

    // ---- what a test reads
    StringLineList memo;
    // Every selection asked for, as (start, length), in the order asked. memoSelectAll records (0,
    // size of the whole text), so a copy can be checked against the clipboard's length.
    std::vector<std::pair<int, int>> selections;
    // Set only by memoCopyToClipboard. It stays empty until a copy, which lets effectOf tell a
    // copy apart from other effects even though the startup text fills the memo.
    std::string clipboard;
    RangeGauge gauge;
    // Each message box requested, kept whole so a test can compare caption, text, icon and the
    // first flag in one go.
    std::vector<MessageBoxRequest> boxes;
    std::vector<std::string> browsed;
    // One entry per link style change: `Underline` when the pointer enters and 0 when it leaves,
    // as LinksHoverAndOpenTheBuildTimeAddresses expects.
    std::vector<unsigned> linkStyles;
    // Counts calls to dispatchWaitingMessages. A long open calls it many times, and tests time
    // their input from this count.
    int dispatches = 0;
    // Set only through setInputHeld and read by userInput. While it is true, simulated clicks and
    // keys never reach their handlers.
    bool inputHeld = false;
    // Raised by closeMainWindow. A close asked for during a run must show up here only after the
    // run ends.
    int closes = 0;
    // With these two sizes centredTopLeft gives (253, 301): 1024/2 - 518/2 = 512 - 259 and 768/2 -
    // 166/2 = 384 - 83. CreateCentresLeftFirstThenTop expects exactly that.
    ScreenSize screen{1024, 768};
    ScreenSize outer{518, 166};
    // The connection-check form's calls as text ("left N", "top N", "hide"), in call order, so one
    // comparison checks both the values and the order.
    std::vector<std::string> form2Calls;
    // Lets effectOf report which dialog an event opened even though no answer is queued and the
    // dialog counts as cancelled.
    std::vector<std::string> dialogs; // "open" or "save", one per dialog shown

    // A click or key from the user: dropped while input is held.
    void userInput(const std::function<void()>& handler)
    {
        // Only a handler run while input is free has any effect; a dropped one leaves no trace. An
        // answer it would have queued is therefore never queued either.
        if (!inputHeld)
            handler();
    }

    // The commands write their listing straight into `memo`, so tests read lines and text there
    // without a flush.
    LineList& memoLines() override { return memo; }
    void memoFlushLines() override {}
    // A saved file's bytes are exactly memo.text(). SaveWritesTheExactBytes compares the file with
    // crlfText of the expected lines, so the line ends come from StringLineList's text.
    void writeMemoText(ByteSink& sink) override { sink.write(memo.text()); }
    void memoSetSelection(int start, int length) override { selections.emplace_back(start, length); }
    void memoSelectAll() override { selections.emplace_back(0, static_cast<int>(memo.text().size())); }
    void memoCopyToClipboard() override { clipboard = memo.text(); }
    ProgressGauge& progressGauge() override { return gauge; }
    // Records "open" before answering, so a dialog shows up in `dialogs` even when it is
    // cancelled.
    std::optional<fs::path> runOpenDialog() override
    {
        dialogs.emplace_back("open");
        return nextAnswer();
    }
    std::optional<fs::path> runSaveDialog() override
    {
        dialogs.emplace_back("save");
        return nextAnswer();
    }
    void showMessageBox(const MessageBoxRequest& request) override { boxes.push_back(request); }
    void openInBrowser(const std::string& address) override { browsed.push_back(address); }
    void setLinkFontStyle(unsigned styles) override { linkStyles.push_back(styles); }
    // The count is raised before the hook runs, so a hook that tests `dispatches == 5` acts during
    // the fifth dispatch.
    void dispatchWaitingMessages() override
    {
        ++dispatches;
        if (onDispatch)
            onDispatch();
    }
    void setInputHeld(bool held) override { inputHeld = held; }
    void closeMainWindow() override { ++closes; }

    // The next two answers feed centredTopLeft; tests change `screen` and `outer` to move the
    // result.
    ScreenSize screenSize() override { return screen; }
    ScreenSize outerSize() override { return outer; }
    // setLeft and setTop are logged as text in order, so "left first, then top" can be checked as
    // well as the values.
    void setLeft(int left) override { form2Calls.push_back("left " + std::to_string(left)); }
    void setTop(int top) override { form2Calls.push_back("top " + std::to_string(top)); }
    void hideConnectionCheckForm() override { form2Calls.push_back("hide"); }

private:
    // Takes the front answer function, pops it, and only then calls it, so an answer that throws
    // is still used up. With no answer queued the dialog counts as cancelled (nullopt).
    std::optional<fs::path> nextAnswer()
    {
        if (dialogAnswers.empty())
            return std::nullopt;
        auto answer = std::move(dialogAnswers.front());
        dialogAnswers.pop_front();
        return answer();
    }
};

// Each test gets a fresh FakeView, MainWindowCommands on it, and a temporary folder of its own.
// SetUp has already shown the startup text when the test body begins.
class MainWindowCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named after the test so that tests never share files. It is removed before
        // it is created, so files left by an earlier run cannot change a result.
        m_dir = fs::temp_directory_path() /
                ("dravik_commands_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // Every test of this fixture and its subclasses starts from the startup memo, with one
        // selection (0, 0) already in `view.selections`.
        commands.showStartupText();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path path(const std::string& name) const { return m_dir / name; }

    // Queues one dialog answer: a path, or nullopt for Cancel. Each open or save dialog takes the
    // oldest answer.
    void answer(std::optional<fs::path> path)
    {
        view.dialogAnswers.push_back([path] { return path; });
    }
    // Opens an image through the dialog path, as the Open button does, so the run state, gauge and
    // messages are the same as for a user.
    void open(const fs::path& image)
    {
        answer(image);
        commands.openImage();
    }
    // Saves through the save dialog path, so the confirmation or error box lands in `view.boxes`.
    void save(const fs::path& file)
    {
        answer(file);
        commands.saveListing();
    }

    // Members are built in declaration order, so `view` exists before `commands` takes a reference
    // to it. Moving this line below `commands` would hand it an unbuilt object.
    FakeView view;
    MainWindowCommands commands{view};
    fs::path m_dir;
};

} // namespace

// ---- start-up, open

TEST_F(MainWindowCommandsTest, StartupTextShowsTheBuildTimeHostsFromItsTop)
{
    // The startup memo has kStartupLineCount lines, and its first line is empty.
    EXPECT_EQ(view.memo.count(), kStartupLineCount);
    EXPECT_EQ(view.memo.lines().front(), "");
    // Both host names come from settings, so the text follows the values built in rather than
    // fixed strings here.
    EXPECT_NE(view.memo.text().find(settings::kMakerHost), std::string::npos);
    EXPECT_NE(view.memo.text().find(settings::kSponsorHost), std::string::npos);
    // The single selection (0, 0) puts the caret at the very top, so the memo opens scrolled to
    // its first line.
    EXPECT_EQ(view.selections, (std::vector<std::pair<int, int>>{{0, 0}}));
    // A fresh gauge reads 0% of a maximum of 100; the empty-image case below relies on that
    // maximum.
    EXPECT_EQ(view.gauge.range.percentDone(), 0);
    EXPECT_EQ(view.gauge.range.maxValue(), 100);
}

TEST_F(MainWindowCommandsTest, OpenBuildsTheListingAndMovesTheGauge)
{
    // 2 MiB filled with 0xFF, with a model signature and a known pattern planted. The listing then
    // names the model and version and has one line at 000300.
    Bytes identified(2 * kMiB, 0xFF);
    plantSignature(identified, 1, bytesOf("C55"), 38);
    plant(identified, 0x300, kPatternD);
    const std::string error = ";ERROR: unknown Fullflash File. Please use an *.bin Fullflash File.";
    // Each case gives the listing's lines after the header, and the gauge's maximum and progress
    // after the run. For the 2 MiB image both are 2 * 1048576 = 2097152: the whole file was read.
    const struct {
        const char* name;
        Bytes image;
        std::vector<std::string> tail;
        int maxValue;
        int progress;
    } cases[] = {
        {"identified", identified, {"; C55, v38", "", "000300: 0D0848C12D06 0D0848C10D06"}, 2 * 1048576, 2 * 1048576},
        {"unusable", Bytes(524166, 0x00), {error}, 524166, 0},
        {"empty keeps the maximum", Bytes(), {error}, 100, 0},
    };
    // Each case uses a view and commands of its own, so memo, gauge and run state cannot carry
    // over from one case to the next.
    for (const auto& c : cases) {
        FakeView fresh;
        MainWindowCommands freshCommands(fresh);
        writeFile(path("image.bin"), c.image);
        // `[&]` captures the fixture, so path() resolves inside the test's own folder when the
        // dialog is answered.
        fresh.dialogAnswers.push_back([&] { return path("image.bin"); });
        freshCommands.openImage();
        EXPECT_EQ(fresh.memo.lines(), withHeader(c.tail)) << c.name;
        // An unusable 524166-byte image still sets the maximum to its size but shows no progress.
        // An empty file leaves the maximum at 100, so the gauge never gets a zero maximum.
        EXPECT_EQ(fresh.gauge.range.maxValue(), c.maxValue) << c.name;
        EXPECT_EQ(fresh.gauge.range.progress(), c.progress) << c.name;
        // An image that cannot be used is reported in the listing, not in a box.
        EXPECT_TRUE(fresh.boxes.empty()) << c.name;
        // Input is free again and the open command no longer counts as running after every case,
        // whether or not the image was usable.
        EXPECT_FALSE(fresh.inputHeld) << c.name;
        EXPECT_FALSE(freshCommands.openRunning()) << c.name;
    }
}

TEST_F(MainWindowCommandsTest, FailedLoadShowsTheErrorAndLeavesTheNotice)
{
    // A path that does not exist: the load fails before any byte is read.
    open(path("none.bin"));
    ASSERT_EQ(view.boxes.size(), 1u);
    // "\xC3\xB6" is split from "ffnet" because a \x escape swallows every hex digit after it, and
    // 'f' is one. The split keeps the escape to two digits. "dr\xFC" "cke" further down is split
    // for the same reason.
    EXPECT_EQ(view.boxes[0], (MessageBoxRequest{false,
                                                "Datei " + path("none.bin").string() +
                                                    " kann nicht ge\xC3\xB6"
                                                    "ffnet werden.",
                                                "Dravik", MessageIcon::Stop}));
    // The three blank lines and the wait notice written before the load stay in the memo after the
    // failure; no listing replaces them.
    EXPECT_EQ(view.memo.lines(),
              withHeader({"", "", "", "please wait while Fubu is loaded. This may take some time..."}));
    // The gauge is left at 0% and input is released, so the window can take the next command.
    EXPECT_EQ(view.gauge.range.percentDone(), 0);
    EXPECT_FALSE(view.inputHeld);
}

TEST_F(MainWindowCommandsTest, CancelChangesNothing)
{
    // 2 MiB of zeros carrying the A50 signature; the first open fills the memo and moves the gauge
    // to 2097152.
    Bytes image(2 * kMiB, 0x00);
    plantSignature(image, 0, bytesOf("A50"), 1);
    writeFile(path("image.bin"), image);
    open(path("image.bin"));
    const std::string before = view.memo.text();
    // Cancel in the open dialog: the listing and the gauge keep what the previous open left.
    answer(std::nullopt);
    commands.openImage();
    EXPECT_EQ(view.memo.text(), before);
    EXPECT_EQ(view.gauge.range.progress(), int(2 * kMiB));
    // Cancel in the save dialog: no file and no box, neither an error nor a confirmation.
    answer(std::nullopt);
    commands.saveListing();
    EXPECT_TRUE(view.boxes.empty());
}

// ---- save, copy, help

TEST_F(MainWindowCommandsTest, SaveWritesTheExactBytes)
{
    // saveSample gives an image and the listing it should produce, so the saved bytes can be
    // compared exactly.
    const SaveSample sample = saveSample();
    writeFile(path("image.bin"), sample.image);
    open(path("image.bin"));
    const std::vector<std::string>& expected = sample.listing;

    // The extension chosen does not change what is written: both files hold the listing with CR LF
    // line ends.
    for (const char* name : {"patch.vkp", "patch.txt"}) {
        view.boxes.clear();
        save(path(name));
        EXPECT_EQ(readFile(path(name)), crlfText(expected)) << name;
        // One box per save, and no more; `boxes` is cleared before each save so the count holds
        // for both files.
        ASSERT_EQ(view.boxes.size(), 1u) << name;
        EXPECT_EQ(view.boxes[0],
                  (MessageBoxRequest{true, path(name).string() + " saved.", "Dravik", MessageIcon::Information}));
    }

    // Help text: 42 lines, with ü ä ß as single bytes; it replaces the existing file whole.
    commands.showHelp();
    // The help replaced the listing in the memo, so this save writes the help into the same file
    // name. The count below shows the old contents did not survive.
    save(path("patch.vkp"));
    const std::string help = readFile(path("patch.vkp"));
    // 42 lines, each ending in CR LF, the last one included, give exactly 42 newlines.
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 42L);
    // ü and ä are written as single bytes (\xFC, \xE4), not as the two-byte forms the error boxes
    // use.
    EXPECT_NE(help.find("dr\xFC"
                        "cke \"Open Fubu\" und w\xE4hle das Fullbackup\r\n"),
              std::string::npos);
    EXPECT_NE(help.find("Viel Spa\xDF mit"), std::string::npos);

    // An emptied memo makes an empty file, confirmed as usual.
    view.memo.clear();
    view.boxes.clear();
    save(path("empty.vkp"));
    EXPECT_EQ(readFile(path("empty.vkp")), "");
    EXPECT_EQ(view.boxes.size(), 1u);
}

TEST_F(MainWindowCommandsTest, FailedSaveShowsTheErrorAndNoConfirmation)
{
    // A file that must survive the failed saves unchanged.
    writeFile(path("old.vkp"), bytesOf("old\r\n"));
    // Two folders that do not exist: the file cannot be created, and the box names the full path.
    const fs::path missingFolder = path("no") / "such" / "patch.vkp";
    save(missingFolder);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0],
              (MessageBoxRequest{false, "Datei " + missingFolder.string() + " kann nicht erstellt werden.", "Dravik",
                                 MessageIcon::Stop}));
    // A folder chosen as the file: refused the same way, the folder stays.
    view.boxes.clear();
    // A folder given as the file name is refused with a Stop box, and the folder is neither
    // removed nor replaced.
    fs::create_directories(path("folder.vkp"));
    save(path("folder.vkp"));
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(fs::is_directory(path("folder.vkp")));
    EXPECT_EQ(readFile(path("old.vkp")), "old\r\n");
}

TEST_F(MainWindowCommandsTest, CopySelectsAllAndPutsTheWholeTextOnTheClipboard)
{
    // 9 MiB of zeros is not a known model, so the listing is the warning and an empty line after
    // the header.
    writeFile(path("image.bin"), Bytes(9 * kMiB, 0x00));
    open(path("image.bin"));
    commands.copyListing();
    EXPECT_EQ(view.clipboard, crlfText(withHeader({"; WARNING: Unknown/Unsupported Modell", ""})));
    // The last selection covers the whole text, the same length as the clipboard, so what is shown
    // selected is what was copied.
    EXPECT_EQ(view.selections.back(), std::make_pair(0, static_cast<int>(view.clipboard.size())));
}

TEST_F(MainWindowCommandsTest, HelpShowsTheTextOnceAndSelectsFromTheSecondCharacter)
{
    // Run twice: the help replaces the memo instead of adding to it, so the count stays 42 and not
    // 84.
    for (int click = 0; click < 2; ++click) {
        commands.showHelp();
        ASSERT_EQ(view.memo.count(), 42);
        EXPECT_EQ(view.memo.lines().front(), "#### English Help on bottom ####");
        EXPECT_EQ(view.memo.lines().back(), "Enjoy your invers display!!!");
        // The selection starts at the second character and is 5 long: "### E" in the help's first
        // line "#### English…".
        EXPECT_EQ(view.selections.back(), std::make_pair(1, 5));
        EXPECT_EQ(view.memo.text().substr(1, 5), "### E");
    }
}

// ---- links

TEST_F(MainWindowCommandsTest, LinksHoverAndOpenTheBuildTimeAddresses)
{
    // Two rounds of enter and leave give Underline, 0, Underline, 0: every hover change is passed
    // on, even a repeated one.
    for (int round = 0; round < 2; ++round) {
        commands.underlineMakerLink();
        commands.plainMakerLink();
    }
    EXPECT_EQ(view.linkStyles, (std::vector<unsigned>{Underline, 0, Underline, 0}));
    commands.openMakerSite();
    commands.openSponsorShop();
    EXPECT_EQ(view.browsed,
              (std::vector<std::string>{std::string("http://") + settings::kMakerHost, settings::kSponsorShopUrl}));
    EXPECT_TRUE(view.boxes.empty());
}

// ---- the controls' events

TEST(MainWindowCommands, EachControlsEventRunsItsHandlerAndNoOther)
{
    using main_window::Control;
    // Builds the text that effectOf returns for a link style change, so table rows and results are
    // written the same way.
    const auto linkStyle = [](unsigned styles) {
        std::string text = "link style ";
        text += std::to_string(styles);
        return text;
    };
    // What one event left in a fresh view; empty when nothing changed.
    const auto effectOf = [&linkStyle](Control control, ControlEvent event) -> std::string {
        FakeView view;
        MainWindowCommands commands(view);
        commands.showStartupText();
        // Startup line and selection counts are taken before the event, so only what the event
        // itself changed counts.
        const int startupLines = view.memo.count();
        const std::size_t startupSelections = view.selections.size();
        commands.handle(control, event);
        // No answers are queued, so an open or save dialog comes back cancelled. The dialog is
        // seen here all the same, through `dialogs`.
        if (!view.dialogs.empty())
            return view.dialogs.front() + " dialog";
        if (!view.clipboard.empty())
            return "clipboard";
        if (!view.browsed.empty())
            return view.browsed.front();
        if (!view.linkStyles.empty())
            return linkStyle(view.linkStyles.front());
        // Only the help changes the memo's length; the number of lines tells which text was shown
        // (42 for the help).
        if (view.memo.count() != startupLines)
            return std::to_string(view.memo.count()) + " memo lines";
        // Any box or extra selection without the effects above is "something else", which no table
        // row expects. An event with no effect at all yields "".
        return view.boxes.empty() && view.selections.size() == startupSelections ? "" : "something else";
    };
    const std::string makerSite = std::string("http://") + settings::kMakerHost;
    struct Row {
        Control control;
        ControlEvent event;
        std::string effect;
    };
    // The eight handled (control, event) pairs and their effects. Every pair not listed must leave
    // the window as it was.
    const std::vector<Row> handled = {
        {Control::OpenButton, ControlEvent::Click, "open dialog"},
        {Control::CopyButton, ControlEvent::Click, "clipboard"},
        {Control::SaveButton, ControlEvent::Click, "save dialog"},
        {Control::HelpButton, ControlEvent::Click, "42 memo lines"},
        {Control::MakerLink, ControlEvent::Click, makerSite},
        {Control::MakerLink, ControlEvent::MouseEnter, linkStyle(Underline)},
        {Control::MakerLink, ControlEvent::MouseLeave, linkStyle(0)},
        {Control::SponsorBanner, ControlEvent::Click, settings::kSponsorShopUrl},
    };
    // Every control from 0 to kControlCount - 1 is tried with all three events, so a handler bound
    // to the wrong control or event fails here.
    for (int c = 0; c < main_window::kControlCount; ++c) {
        for (const ControlEvent event : {ControlEvent::Click, ControlEvent::MouseEnter, ControlEvent::MouseLeave}) {
            const auto control = static_cast<Control>(c);
            std::string expected;
            // If no row matches, `expected` stays "", meaning no effect. If two rows matched, the
            // later one would be used.
            for (const Row& row : handled)
                if (row.control == control && row.event == event)
                    expected = row.effect;
            EXPECT_EQ(effectOf(control, event), expected) << "control " << c << ", event " << static_cast<int>(event);
        }
    }
}

// Fresh form and commands for each pair: only a click on the hide button logs "hide"; every other
// pair logs nothing.
TEST(ConnectionCheckCommands, OnlyAClickOnTheHideButtonChangesTheForm)
{
    using connection_check_form::Control;
    for (int c = 0; c < connection_check_form::kControlCount; ++c) {
        for (const ControlEvent event : {ControlEvent::Click, ControlEvent::MouseEnter, ControlEvent::MouseLeave}) {
            FakeView view;
            ConnectionCheckCommands commands(view);
            const auto control = static_cast<Control>(c);
            commands.handle(control, event);
            const bool hides = control == Control::HideButton && event == ControlEvent::Click;
            EXPECT_EQ(view.form2Calls, hides ? std::vector<std::string>{"hide"} : std::vector<std::string>{})
                << "control " << c << ", event " << static_cast<int>(event);
        }
    }
}

TEST(WebAddress, OnlyHttpAndHttpsAddressesGoToTheShell)
{
    // Allowed: http or https in any letter case, followed by a host. Refused: a scheme with no
    // host or an empty host, other schemes, no scheme, whitespace or a line break in the address,
    // and the empty string.
    const std::pair<const char*, bool> cases[] = {
        {"http://www.tolmera.example", true},
        {"https://www.gsm-stuff.example/shop/", true},
        {"HTTP://WWW.EXAMPLE", true},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"www.example", false},
        {"http://a b", false},
        {"http://a\nb", false},
        {"", false},
    };
    // Structured bindings name each case's address and expected result; the address is printed
    // when a case fails.
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(isWebAddress(address), allowed) << address;
}

// ---- the guard and the error display

TEST_F(MainWindowCommandsTest, AnExceptionInAHandlerIsShownAndTheWindowGoesOn)
{
    // The dialog's answer throws. The exception leaves openImage through the handler's guard
    // rather than reaching the test.
    view.dialogAnswers.push_back([]() -> std::optional<fs::path> { throw std::runtime_error("kaputt"); });
    commands.openImage();
    ASSERT_EQ(view.boxes.size(), 1u);
    // The box shows the exception's message with a full stop added ("kaputt" becomes "kaputt."),
    // with the Stop icon and no first flag.
    EXPECT_EQ(view.boxes[0], (MessageBoxRequest{false, "kaputt.", "Dravik", MessageIcon::Stop}));
    // After the error the commands still work: the help shows its 42 lines.
    commands.showHelp();
    EXPECT_EQ(view.memo.count(), 42);
}

TEST(ErrorDisplay, ForeignExceptionsShowAnEmptyBoxAndMemoryItsOwnMessage)
{
    // A bare MessageBoxes that only records requests, so runShowingErrors is tested apart from any
    // window.
    struct Boxes final : MessageBoxes {
        void showMessageBox(const MessageBoxRequest& request) override { shown.push_back(request); }
        std::vector<MessageBoxRequest> shown;
    } boxes;
    // runShowingErrors returns false whenever the action throws. It returns true only for an
    // action that finishes, and that one shows no box, which is why exactly three boxes follow.
    EXPECT_FALSE(runShowingErrors(boxes, [] { throw 42; }));
    EXPECT_FALSE(runShowingErrors(boxes, [] { throw std::bad_alloc(); }));
    EXPECT_FALSE(runShowingErrors(boxes, [] { throw PlatformError("Stream-Lesefehler"); }));
    EXPECT_TRUE(runShowingErrors(boxes, [] {}));
    ASSERT_EQ(boxes.shown.size(), 3u);
    // An exception of no standard type, such as an int, gives a Stop box with empty text.
    EXPECT_EQ(boxes.shown[0], (MessageBoxRequest{false, "", "Dravik", MessageIcon::Stop}));
    // std::bad_alloc has a fixed German text of its own instead of the library's message.
    EXPECT_EQ(boxes.shown[1].text, "Zu wenig Arbeitsspeicher.");
    // A PlatformError's message is shown with a full stop added, like any other message.
    EXPECT_EQ(boxes.shown[2].text, "Stream-Lesefehler.");
}

TEST(ErrorDisplay, AFullStopFollowsALastCharacterAboveIt)
{
    // The cases sit on both sides of '.' in ASCII. '-' (just below) and ',', '!' and ')' get
    // nothing; '/' (just above), '?', digits and letters get a full stop. A last 'ö' ends in a
    // UTF-8 byte above 0x7F and also gets one. An empty message stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"kaputt", "kaputt."},
        {"Fehler 5", "Fehler 5."},
        {"wirklich?", "wirklich?."},
        {"Achtung!", "Achtung!"},
        {"(so)", "(so)"},
        {"Ende.", "Ende."},
        {"", ""},
        {"geöffnet", "geöffnet."},
        {"Größe: ö", "Größe: ö."},
        {"Komma,", "Komma,"},
        {"a-", "a-"},
        {"a/", "a/."},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(errorDisplayText(message), shown) << message;
}

// ---- the run of the open command

TEST_F(MainWindowCommandsTest, InputDuringARunIsDroppedAndACloseWaitsForTheEnd)
{
    // 9 MiB of zeros, an unknown model. The pattern sits at 2 MiB + 100 = 0x200000 + 0x64 =
    // 0x200064, the address of the listing's only record line.
    Bytes image(9 * kMiB, 0x00);
    plant(image, 2 * kMiB + 100, kPatternB);
    writeFile(path("image.bin"), image);
    bool closedDuringTheRun = false;
    // The hook runs on every dispatch, but acts only on the fifth, when the open command is surely
    // still running.
    view.onDispatch = [&] {
        if (view.dispatches == 5) {
            // Both simulated inputs are dropped because input is held. The help never replaces the
            // memo, and the second open never queues its answer or opens a dialog.
            view.userInput([&] { commands.showHelp(); });
            view.userInput([&] {
                answer(path("second.bin"));
                commands.openImage();
            });
            // A close asked for during a run is not carried out at once; requestClose says so by
            // returning false.
            EXPECT_FALSE(commands.requestClose());
        }
        // Checked on every dispatch: closeMainWindow must not be called while the run still
        // dispatches messages.
        closedDuringTheRun |= view.closes > 0;
    };
    open(path("image.bin"));
    // More than 100 dispatches: the 9 MiB load gives the window system many chances to run, and
    // the hook saw dispatch 5.
    EXPECT_GT(view.dispatches, 100);
    EXPECT_FALSE(closedDuringTheRun);
    EXPECT_EQ(view.memo.lines(),
              withHeader({"; WARNING: Unknown/Unsupported Modell", "", "200064: DC4D484A3D0A DC4D484ACC00"}));
    EXPECT_TRUE(view.boxes.empty());
    // The deferred close is carried out exactly once, after the run ended.
    EXPECT_EQ(view.closes, 1); // the close took effect when the run ended
    EXPECT_FALSE(view.inputHeld);
    // Once idle, a close goes through at once and returns true.
    EXPECT_TRUE(commands.requestClose()); // idle: a close goes through at once
}

TEST_F(MainWindowCommandsTest, ACloseDuringAFailingLoadWaitsForTheErrorBox)
{
    // A close is asked for on every dispatch during the failing load. The error box must still be
    // shown, and only then is the window closed, once.
    view.onDispatch = [&] { commands.requestClose(); };
    open(path("none.bin"));
    EXPECT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.closes, 1);
}

// ---- the dialogs' name rule

TEST(FileDialogs, ATypedNameThatExistsIsTakenAsItStands)
{
    // A scratch folder of its own holding a subfolder named like a file with an extension, a name
    // with no extension, the same name with ".bin", and one file with another extension.
    const fs::path dir = fs::temp_directory_path() / "dravik_dialog_names";
    fs::remove_all(dir);
    fs::create_directories(dir / "dumps.d");
    writeFile(dir / "noext", Bytes(4));
    writeFile(dir / "noext.bin", Bytes(4));
    writeFile(dir / "image.fls", Bytes(4));
    // ".bin" is added only to a name that has no extension and does not exist, even when its
    // folder is missing. A name that exists, a name with an extension and a folder are each kept
    // as typed.
    const std::pair<fs::path, fs::path> cases[] = {
        {dir / "noext", dir / "noext"},                   // exists without an extension
        {dir / "new", dir / "new.bin"},                   // neither exists nor has an extension
        {dir / "image.fls", dir / "image.fls"},           // has an extension and exists
        {dir / "other.fls", dir / "other.fls"},           // has an extension
        {dir / "dumps.d", dir / "dumps.d"},               // a folder
        {dir / "no" / "where", dir / "no" / "where.bin"}, // in a missing folder
    };
    for (const auto& [typed, taken] : cases)
        EXPECT_EQ(completeDialogName(typed, "bin"), taken) << typed;
    fs::remove_all(dir);
    // The open dialog adds "bin" and the save dialog "vkp". The third filter of the open dialog
    // matches every file.
    EXPECT_EQ(kOpenImageDialogSettings.defaultExtension, "bin");
    EXPECT_EQ(kSaveListingDialogSettings.defaultExtension, "vkp");
    EXPECT_EQ(kOpenImageDialogSettings.filters[2].pattern, "*.*");
}

// ---- the connection-check form

TEST(ConnectionCheckCommands, CreateCentresLeftFirstThenTop)
{
    // Centring with the view's defaults gives left 253 and top 301, and setLeft comes before
    // setTop.
    FakeView view;
    ConnectionCheckCommands commands(view);
    commands.centreOnScreen();
    EXPECT_EQ(view.form2Calls, (std::vector<std::string>{"left 253", "top 301"}));
    commands.checkConnection();
    // checkConnection asks nothing of the form, so only the two centring calls are logged.
    EXPECT_EQ(view.form2Calls.size(), 2u); // nothing visible changes
    commands.hideForm();
    EXPECT_EQ(view.form2Calls.back(), "hide");
}

TEST(ConnectionCheckCommands, CentringHalvesEachTermTowardZero)
{
    // Each half is taken apart and rounded toward zero: 1025x769 and 519x167 give 512 - 259 = 253
    // and 384 - 83 = 301. A window larger than the screen gives negative values: 400x100 and
    // 519x167 give 200 - 259 = -59 and 50 - 83 = -33.
    const struct {
        ScreenSize screen, window;
        ScreenPoint at;
    } cases[] = {
        {{1024, 768}, {519, 166}, {253, 301}},
        {{1024, 768}, {518, 166}, {253, 301}},
        {{1025, 769}, {519, 167}, {253, 301}},
        {{400, 100}, {519, 167}, {-59, -33}},
        {{0, 0}, {1, 1}, {0, 0}},
        {{1920, 1080}, {520, 170}, {700, 455}},
        {{1023, 767}, {518, 166}, {252, 300}},
        {{800, 600}, {800, 600}, {0, 0}},
        {{800, 600}, {1001, 701}, {-100, -50}},
        {{640, 480}, {700, 166}, {-30, 157}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(centredTopLeft(c.screen, c.window), c.at) << c.screen.width << "x" << c.screen.height;
}

// ---- the gauge's rules

TEST(GaugeRange, FollowsTheGaugeRules)
{
    // gaugeRuleFailures runs the gauge contract on fresh GaugeRange objects made by the factory.
    // An empty list means every rule held.
    EXPECT_EQ(gaugeRuleFailures([] { return std::make_unique<GaugeRange>(); }), std::vector<std::string>{});
}

TEST(GaugeRange, TellsWhenThePercentageChanges)
{
    // Each setter returns true only when percentDone changed.
    GaugeRange range;
    // A maximum of 100000 with progress 0 is still 0%, so nothing changed.
    EXPECT_FALSE(range.setMaxValue(100'000));
    for (std::int32_t progress = 0; progress < 1000; progress += 10)
        EXPECT_FALSE(range.setProgress(progress));
    EXPECT_FALSE(range.setMaxValue(0));
    EXPECT_FALSE(range.setMinValue(200'000));
    // Only from here does the percentage change; after setMaxValue(2000) it is 1000 * 100 / 2000 =
    // 50.
    EXPECT_TRUE(range.setProgress(1000));
    EXPECT_TRUE(range.setMaxValue(2000));
    EXPECT_EQ(range.percentDone(), 50);
}

TEST(HelpText, FortyTwoLinesWithTheUmlautsAsSingleBytes)
{
    EXPECT_EQ(kHelpText.size(), 42u);
    EXPECT_EQ(kHelpText[8],
              "- dr\xFC"
              "cke \"Open Fubu\" und w\xE4hle das Fullbackup");
    // The startup text has exactly the kStartupLineCount lines that the first test counts in the
    // memo.
    EXPECT_EQ(startupText().size(), static_cast<std::size_t>(kStartupLineCount));
}

// ---- the Patch check: an image by argument or drop, patches dropped or chosen, the report and its copy

namespace {

// The answers a fake view gives, in turn: a dialog's (none left: cancelled) and a question's (none left: No).
std::optional<fs::path> nextAnswer(std::deque<std::optional<fs::path>>& answers)
{
    // Dialog answers in turn; when none are left the dialog counts as cancelled.
    if (answers.empty())
        return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}
// Question answers in turn; when none are left the answer is No, so a test that queues nothing
// always declines.
QuestionAnswer nextAnswer(std::deque<QuestionAnswer>& answers)
{
    if (answers.empty())
        return QuestionAnswer::No;
    const QuestionAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

// Records everything the Patch check commands ask of their window: dialogs and their answers,
// reports shown, refreshed or re-ticked, questions, record checks, clipboard, boxes, and the
// survey's polling and progress lines.
class FakePatchCheckView final : public PatchCheckView {
public:
    // Each element answers one patch dialog: a list of files, or nullopt for Cancel.
    std::deque<std::optional<std::vector<fs::path>>> dialogAnswers; // one per dialog shown
    int dialogs = 0;
    std::vector<PatchCheckReport> shown;
    std::vector<std::pair<std::string, std::string>> recordChecks; // caption, text
    std::string clipboard;
    std::vector<MessageBoxRequest> boxes;

    // Both the patches dialog and the folder dialog log here the folder they open in, so one list
    // shows where all of them opened.
    std::vector<fs::path> dialogFolders; // the folder each open dialog opened in
    std::deque<std::optional<fs::path>> folderAnswers;
    // `dialogs` counts this dialog even when it is cancelled; a test that expects 0 therefore
    // proves no dialog was shown at all.
    std::optional<std::vector<fs::path>> runCheckPatchesDialog(const fs::path& folder) override
    {
        dialogFolders.push_back(folder);
        ++dialogs;
        if (dialogAnswers.empty())
            return std::nullopt;
        auto answer = std::move(dialogAnswers.front());
        dialogAnswers.pop_front();
        return answer;
    }
    std::optional<fs::path> runCheckFolderDialog(const fs::path& folder) override
    {
        dialogFolders.push_back(folder);
        ++dialogs;
        return nextAnswer(folderAnswers);
    }
    // `shown` grows only when a report is brought to the front. refreshPatchCheck and
    // showPatchCheckTicks log to other lists, so counts of `shown` tell which path was taken.
    void showPatchCheck(const PatchCheckReport& report) override { shown.push_back(report); }
    void showPatchCheckTicks(const PatchCheckReport& report) override { ticks.push_back(report); }
    // Shown again without coming to the front: kept apart from those that came to the front.
    void refreshPatchCheck(const PatchCheckReport& report) override { refreshed.push_back(report); }
    std::vector<PatchCheckReport> refreshed;
    std::vector<PatchCheckReport> ticks;
    // The questions asked, and an answer per question (none left: No).
    std::vector<QuestionRequest> questions;
    std::deque<QuestionAnswer> questionAnswers;
    // Every question is logged before it is answered, so a test can count questions and read their
    // text even when the answer is No.
    QuestionAnswer askQuestion(const QuestionRequest& request) override
    {
        questions.push_back(request);
        return nextAnswer(questionAnswers);
    }
    void showRecordChecks(const std::string& caption, const std::string& text) override
    {
        recordChecks.emplace_back(caption, text);
    }
    void putTextOnClipboard(const std::string& text) override { clipboard = text; }
    void showMessageBox(const MessageBoxRequest& request) override { boxes.push_back(request); }
    // `polling` is true from the start of a survey until it stops; tests read it to tell that a
    // survey runs off the window's thread.
    void startSurveyPolling() override { polling = true; }
    void stopSurveyPolling() override { polling = false; }
    // Each progress line is kept with whether Cancel could be pressed at that moment; running
    // lines allow it and final lines do not.
    void showSurveyProgress(const std::string& text, bool cancellable) override
    {
        progress.emplace_back(text, cancellable);
    }

    bool polling = false;
    std::vector<std::pair<std::string, bool>> progress; // each line shown, and whether cancel could be pressed

    // The save dialogs: the name suggested to each, and one answer per dialog shown.
    std::vector<fs::path> suggested;
    std::deque<std::optional<fs::path>> saveAnswers;
    // Bundle and copy dialogs share answerSave, so `suggested` and `saveAnswers` cover both in
    // call order.
    std::optional<fs::path> runSaveBundleDialog(const fs::path& name) override { return answerSave(name); }
    std::vector<std::string> copyTitles;
    std::optional<fs::path> runPatchedCopyDialog(const fs::path& name, const std::string& title) override
    {
        copyTitles.push_back(title);
        return answerSave(name);
    }
    // Logs the suggested name, then takes the next answer; with none left the save counts as
    // cancelled.
    std::optional<fs::path> answerSave(const fs::path& name)
    {
        suggested.push_back(name);
        if (saveAnswers.empty())
            return std::nullopt;
        auto answer = std::move(saveAnswers.front());
        saveAnswers.pop_front();
        return answer;
    }
};

// Writes the text's bytes unchanged, so the line ends in each patch are exactly those in its
// string.
void writeText(const fs::path& path, const std::string& text) { writeFile(path, Bytes(text.begin(), text.end())); }

// Patch check tests on top of the main window fixture: the same FakeView and commands, plus a
// Patch check view and PatchCheckCommands joined to those commands.
class PatchCheckTest : public MainWindowCommandsTest {
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        // A 2 MiB C55 v38 image of zeros with 11 22 at 0x100 and 33 44 at 0x200, the only bytes
        // the patches below read.
        Bytes image(2 * kMiB, 0x00);
        plantSignature(image, 0, bytesOf("C55"), 38);
        plant(image, 0x100, {0x11, 0x22});
        plant(image, 0x200, {0x33, 0x44});
        writeFile(path("c55.bin"), image);
        fs::create_directories(path("patches") / "sub");
        // "100: 1122 AABB": the first group matches the image at 0x100, so it applies.
        // applied.VKP's second group 3344 is already at 0x200, so it counts as applied.
        writeText(path("patches") / "applies.vkp", "; sets two bytes\n100: 1122 AABB\n");
        writeText(path("patches") / "applied.VKP", "200: 5566 3344\n");
        // In a subfolder, so a dropped folder is searched below its top level. One record applies
        // and one is applied already: partly-applied.
        writeText(path("patches") / "sub" / "partly.vkp", "100: 1122 AABB\n200: 5566 3344\n");
        // The first group 9999 matches nothing at 0x100: conflict. "11G2" holds a letter that is
        // not hex: refused.
        writeText(path("patches") / "conflict.vkp", "100: 9999 AABB\n");
        writeText(path("patches") / "refused.vkp", "100: 11G2 AABB\n");
        // Also applies at 0x100 but writes CC DD, so it clashes with applies.vkp. notes.txt is not
        // a patch, and the survey of the folder leaves it out: it has no row.
        writeText(path("patches") / "clash.vkp", "100: 1122 CCDD\n");
        writeText(path("patches") / "notes.txt", "not a patch\n");
    }

    // The row name of a path relative to the test folder, built the way the report builds it.
    std::string name(const fs::path& relative) const { return pathText(relative); }

    // Declared before `checks`, so the view exists when PatchCheckCommands takes it. `commands`
    // comes from the base fixture and is built earlier still.
    FakePatchCheckView checkView;
    PatchCheckCommands checks{commands, checkView};
};

} // namespace

TEST_F(PatchCheckTest, DroppedPatchesAreSurveyedAgainstTheOpenImage)
{
    // A drop of one image opens it, as the Open button would; waitForSurvey returns at once when
    // no survey runs.
    checks.dropFiles({path("c55.bin")});
    checks.waitForSurvey();
    ASSERT_EQ(commands.openImagePath(), path("c55.bin"));
    // A folder and a missing file in one drop: the folder's patches and the missing name each get
    // a row, and the survey is shown once.
    checks.dropFiles({path("patches"), path("missing.vkp")});
    checks.waitForSurvey();
    ASSERT_EQ(checkView.shown.size(), 1u);
    const PatchCheckReport& report = checkView.shown[0];
    const fs::path patches("patches");
    // Rows in the order the report gives them: the folder's patches, with the subfolder's after
    // "refused", then the missing file.
    const struct {
        std::string name, verdict, records;
        std::uint32_t rgb;
        bool detail;
    } expected[] = {
        {name(patches / "applied.VKP"), "applied", "1", 0x0000C0, false},
        {name(patches / "applies.vkp"), "applies", "1", 0x008000, true}, // clashes with clash.vkp
        {name(patches / "clash.vkp"), "applies", "1", 0x008000, true},
        {name(patches / "conflict.vkp"), "conflict", "1", 0xC00000, true},
        {name(patches / "refused.vkp"), "refused", "-", 0x808080, true},
        {name(patches / "sub" / "partly.vkp"), "partly-applied", "2", 0xE07000, false},
        {"missing.vkp", "unreadable", "-", 0x808080, true},
    };
    ASSERT_EQ(report.rows.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const PatchCheckRow& row = report.rows[i];
        EXPECT_EQ(row.name, expected[i].name) << i;
        EXPECT_EQ(row.verdict, expected[i].verdict) << row.name;
        EXPECT_EQ(row.records, expected[i].records) << row.name;
        EXPECT_EQ(row.verdictRgb, expected[i].rgb) << row.name;
        EXPECT_EQ(!row.detail.empty(), expected[i].detail) << row.name;
    }
    EXPECT_EQ(report.rows[4].detail.rfind("1:", 0), 0u) << report.rows[4].detail; // LINE:COLUMN: message
    // The rows of the clashing pair say with which, and are marked; only the first of them is ticked.
    EXPECT_EQ(report.rows[1].detail, "clashes with " + name(patches / "clash.vkp"));
    EXPECT_EQ(report.rows[2].detail, "clashes with " + name(patches / "applies.vkp"));
    EXPECT_TRUE(report.rows[1].clashing && report.rows[2].clashing && !report.rows[0].clashing);
    EXPECT_TRUE(report.rows[1].chosen);
    EXPECT_FALSE(report.rows[2].chosen);
    // The window names the image the patches were checked against, and counts them.
    EXPECT_EQ(patchCheckCaption(report), "Patch check: c55.bin");
    // The image line names the file with its model and version; what follows "in " is not fixed
    // and is not checked.
    EXPECT_EQ(report.imageLine.rfind("Checked against c55.bin (C55, v38), in ", 0), 0u) << report.imageLine;
    // 7 patches in all: applies.vkp and clash.vkp apply; ticked 2 are applies.vkp and partly.vkp.
    // clash.vkp is left out as the second of a pair, applied.VKP has nothing to write, and the
    // rest do not apply.
    EXPECT_EQ(report.totalsLine,
              "patches: 7, applies: 2, applied: 1, partly-applied: 1, conflict: 1, refused: 1, "
              "unreadable: 1, clashes: 1, ticked: 2");
    EXPECT_EQ(report.tickedClashes, std::vector<std::string>{"none among the ticked patches (1 clash in all: the rows "
                                                             "marked \"clashes with\")"});
    // Both patches write two bytes, 0x100 and 0x101, so the clash line gives the first address and
    // "1 more address".
    EXPECT_EQ(report.clashes, std::vector<std::string>{"000100 (and 1 more address): " + name(patches / "applies.vkp") +
                                                       " and " + name(patches / "clash.vkp")});
    // The table on the clipboard: the survey's own, with the full paths, CR LF line ends and nothing else.
    checks.copyReport();
    EXPECT_EQ(checkView.clipboard, report.tableText);
    EXPECT_EQ(report.tableText.rfind("verdict", 0), 0u);
    EXPECT_NE(report.tableText.find(pathText(path("patches") / "conflict.vkp")), std::string::npos);
    EXPECT_NE(report.tableText.find("clashes: 1\r\n"), std::string::npos);
    // Every '\n' must follow a '\r'. at - 1 is valid because the table starts with "verdict", so
    // no '\n' is at index 0.
    for (std::size_t at = report.tableText.find('\n'); at != std::string::npos;
         at = report.tableText.find('\n', at + 1))
        ASSERT_EQ(report.tableText[at - 1], '\r') << at;
    EXPECT_TRUE(checkView.boxes.empty());
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(PatchCheckTest, ADoubleClickShowsWhatCheckSaysOfThatPatch)
{
    // Opened through the dialog this time; the record checks do not depend on how the image was
    // opened.
    open(path("c55.bin"));
    // Rows 0 to 2 in drop order: a partly applied patch, a refused one and a missing file.
    checks.dropFiles({path("patches") / "sub" / "partly.vkp", path("patches") / "refused.vkp", path("gone.vkp")});
    checks.waitForSurvey();
    ASSERT_EQ(checkView.shown.size(), 1u);
    const struct {
        std::size_t row;
        std::string caption;
        std::vector<std::string> contains;
    } cases[] = {
        {0,
         "Patch check: " + name(fs::path("patches") / "sub" / "partly.vkp"),
         {"000100 (line 1): applies\n000200 (line 2): already applied\nrecords: 2, apply: 1, already applied: 1"}},
        {1, "Patch check: " + name(fs::path("patches") / "refused.vkp"), {"refused.vkp:1:", "error:", "is refused"}},
        {2, "Patch check: gone.vkp", {"kann nicht ge\xC3\xB6"}},
    };
    // Each double click opens one record-check window, captioned with the row's name. Its text
    // holds the check of each record, the parser's error, or the error of opening the file.
    for (const auto& c : cases) {
        checkView.recordChecks.clear();
        checks.showRecordChecks(c.row);
        ASSERT_EQ(checkView.recordChecks.size(), 1u) << c.caption;
        EXPECT_EQ(checkView.recordChecks[0].first, c.caption);
        for (const std::string& part : c.contains)
            EXPECT_NE(checkView.recordChecks[0].second.find(part), std::string::npos)
                << c.caption << ": " << part << " in\n"
                << checkView.recordChecks[0].second;
    }
    checkView.recordChecks.clear();
    // Row 3 is past the three rows: nothing opens and no box appears.
    checks.showRecordChecks(3); // past the rows: nothing
    EXPECT_TRUE(checkView.recordChecks.empty());
    EXPECT_TRUE(checkView.boxes.empty());
}

TEST_F(PatchCheckTest, WithoutAnOpenImageTheDropAndTheMenuSaySoInABox)
{
    // The box shown when there is no open image; the first flag is true, as in the save
    // confirmations.
    const MessageBoxRequest openFirst{true, std::string(kOpenImageFirstText), "Patch check", MessageIcon::Information};
    checks.dropFiles({path("patches")});
    checks.waitForSurvey();
    checks.checkPatchesFromDialog();
    checks.waitForSurvey();
    EXPECT_EQ(checkView.boxes, (std::vector<MessageBoxRequest>{openFirst, openFirst}));
    // Zero dialogs: the menu entry shows the box before it opens any dialog.
    EXPECT_EQ(checkView.dialogs, 0); // no dialog before the box
    // A failed open leaves no image open, even after a good one.
    open(path("c55.bin"));
    open(path("none.bin"));
    EXPECT_EQ(view.boxes.size(), 1u);
    checkView.boxes.clear();
    checks.dropFiles({path("patches") / "applies.vkp"});
    checks.waitForSurvey();
    EXPECT_EQ(checkView.boxes, std::vector<MessageBoxRequest>{openFirst});
    EXPECT_TRUE(checkView.shown.empty());
}

TEST_F(PatchCheckTest, TheMenuEntrySurveysTheChosenFiles)
{
    open(path("c55.bin"));
    // The first dialog is cancelled and the second returns two files; each call to
    // checkPatchesFromDialog takes one answer.
    checkView.dialogAnswers.push_back(std::nullopt);
    checkView.dialogAnswers.push_back(
        std::vector<fs::path>{path("patches") / "applies.vkp", path("patches") / "clash.vkp"});
    checks.checkPatchesFromDialog(); // cancelled
    checks.waitForSurvey();
    EXPECT_TRUE(checkView.shown.empty());
    checks.checkPatchesFromDialog();
    checks.waitForSurvey();
    ASSERT_EQ(checkView.shown.size(), 1u);
    ASSERT_EQ(checkView.shown[0].rows.size(), 2u);
    // Files chosen in the dialog are named by file name alone, where a dropped folder gives names
    // relative to the test folder.
    EXPECT_EQ(checkView.shown[0].rows[0].name, "applies.vkp");
    EXPECT_EQ(checkView.shown[0].rows[1].name, "clash.vkp");
    // The pair clashes at 0x100 and 0x101 here too.
    EXPECT_EQ(checkView.shown[0].clashes,
              std::vector<std::string>{"000100 (and 1 more address): applies.vkp and clash.vkp"});
    EXPECT_EQ(checkView.dialogs, 2);
    // The image is read again for each survey: one gone since it was opened is the error display's.
    fs::remove(path("c55.bin"));
    checkView.dialogAnswers.push_back(std::vector<fs::path>{path("patches") / "applies.vkp"});
    checks.checkPatchesFromDialog();
    checks.waitForSurvey();
    EXPECT_EQ(checkView.shown.size(), 1u);
    ASSERT_EQ(checkView.boxes.size(), 1u);
    EXPECT_EQ(checkView.boxes[0], errorDisplayRequest(messages::withPath(messages::kCannotOpen, path("c55.bin"))));
}

TEST_F(PatchCheckTest, AnImageByArgumentOrDropOpensAsTheOpenButtonDoes)
{
    // The listing made through the dialog is what the other two ways must also produce.
    open(path("c55.bin"));
    const std::vector<std::string> byDialog = view.memo.lines();
    const struct {
        const char* name;
        std::function<void(MainWindowCommands&, PatchCheckCommands&)> run;
    } cases[] = {
        {"argument", [&](MainWindowCommands& c, PatchCheckCommands&) { c.openImageFile(path("c55.bin")); }},
        {"drop", [&](MainWindowCommands&, PatchCheckCommands& p) { p.dropFiles({path("c55.bin")}); }},
    };
    // Each way runs in a fresh view and commands of its own: the same listing, the gauge at 2 MiB,
    // messages dispatched during the load, input free at the end, and the image path taken over.
    for (const auto& c : cases) {
        FakeView fresh;
        MainWindowCommands freshCommands(fresh);
        PatchCheckCommands freshChecks(freshCommands, checkView);
        c.run(freshCommands, freshChecks);
        EXPECT_EQ(fresh.memo.lines(), byDialog) << c.name;
        EXPECT_EQ(fresh.gauge.range.progress(), int(2 * kMiB)) << c.name;
        EXPECT_GT(fresh.dispatches, 0) << c.name;
        EXPECT_FALSE(fresh.inputHeld) << c.name;
        EXPECT_EQ(freshCommands.openImagePath(), path("c55.bin")) << c.name;
        // A file that cannot be read: the same box as after the dialog.
        if (std::string(c.name) == "argument")
            freshCommands.openImageFile(path("none.bin"));
        else
            freshChecks.dropFiles({path("none.bin")});
        ASSERT_EQ(fresh.boxes.size(), 1u) << c.name;
        EXPECT_EQ(fresh.boxes[0], errorDisplayRequest(messages::withPath(messages::kCannotOpen, path("none.bin"))));
    }
}

TEST_F(PatchCheckTest, DropsThatAreNeitherOneImageNorPatchesAndDropsDuringARunAreIgnored)
{
    // These drops are neither one image alone nor patches alone: nothing at all, an image with a
    // text file, and a folder with an image. Each is ignored without a box.
    open(path("c55.bin"));
    const std::string listing = view.memo.text();
    checks.dropFiles({});
    checks.waitForSurvey();
    checks.dropFiles({path("c55.bin"), path("patches") / "notes.txt"});
    checks.waitForSurvey();
    checks.dropFiles({path("patches"), path("c55.bin")});
    checks.waitForSurvey();
    EXPECT_EQ(view.memo.text(), listing);
    EXPECT_TRUE(checkView.shown.empty());
    EXPECT_TRUE(checkView.boxes.empty());

    // During a run input is held: a drop of an image or of patches does nothing.
    view.onDispatch = [&] {
        if (view.dispatches == 3) {
            checks.dropFiles({path("c55.bin")});
            checks.waitForSurvey();
            checks.dropFiles({path("patches")});
            checks.waitForSurvey();
        }
    };
    open(path("c55.bin"));
    EXPECT_EQ(view.memo.text(), listing);
    EXPECT_TRUE(checkView.shown.empty());
    EXPECT_TRUE(view.boxes.empty());
}

// The survey runs on a thread of its own: the handler returns at once, the view polls and shows how far it is,
// and the cancel button stops it without replacing the report shown.
TEST_F(PatchCheckTest, TheSurveyRunsOffTheWindowsThreadWithProgressAndCancel)
{
    // The image is opened by dropping it, and no box appears.
    checks.dropFiles({path("c55.bin")});
    ASSERT_TRUE(checkView.boxes.empty());
    fs::create_directories(path("many"));
    // 1200 patches, each writing a different pair of bytes at 0x100 over 11 22; every one applies
    // and every pair clashes.
    for (int i = 0; i < 1200; ++i) {
        char name[16], text[32];
        // The largest name, "p01199.vkp", is 10 characters plus the terminator in 16 bytes; "100:
        // 1122 2199\n" is 15 plus the terminator in 32.
        std::snprintf(name, sizeof name, "p%05d.vkp", i);
        std::snprintf(text, sizeof text, "100: 1122 %04d\n", 1000 + i);
        writeText(path("many") / name, text);
    }

    // dropFiles returns with the survey still running: polling has started and the last line shown
    // allows Cancel.
    checks.dropFiles({path("many")});
    EXPECT_TRUE(checkView.polling);
    ASSERT_FALSE(checkView.progress.empty());
    EXPECT_TRUE(checkView.progress.back().second);
    EXPECT_EQ(checkView.progress.back().first.rfind("checking patches: ", 0), 0u);
    // The test stands in for the window's timer: it polls every 5 ms until the survey ends.
    // pollSurvey brings the results and progress to the view.
    while (checks.surveyRunning()) {
        checks.pollSurvey();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(checkView.polling);
    // The final line gives the count and no longer allows Cancel.
    EXPECT_EQ(checkView.progress.back(), (std::pair<std::string, bool>{"1200 patches checked", false}));
    ASSERT_EQ(checkView.shown.size(), 1u);
    const PatchCheckReport& report = checkView.shown[0];
    EXPECT_EQ(report.rows.size(), 1200u);
    // 1200 patches that all write one address: 1000 clash lines and the rest counted.
    ASSERT_EQ(report.clashes.size(), 1001u);
    EXPECT_EQ(report.clashes.back(), "and " + std::to_string(1200 * 1199 / 2 - 1000) + " more clashes");

    // Cancelled at once: the report shown stays, the line says so.
    checks.dropFiles({path("many")});
    checks.cancelSurvey();
    checks.waitForSurvey();
    EXPECT_FALSE(checkView.polling);
    EXPECT_EQ(checkView.progress.back().first.rfind("cancelled after ", 0), 0u) << checkView.progress.back().first;
    EXPECT_FALSE(checkView.progress.back().second);
    EXPECT_EQ(checkView.shown.size(), 1u);
    checks.showRecordChecks(0);
    EXPECT_EQ(checkView.recordChecks.size(), 1u);
}

// The window belongs to the open image: opening another clears what it showed at once and surveys the same patches
// against the new one; the dialogs open beside it, and what the window writes is made from it.
TEST_F(PatchCheckTest, OpeningAnotherImageSurveysTheSamePatchesAgainstIt)
{
    // The first image with all seven rows surveyed; row 1, applies.vkp, applies.
    open(path("c55.bin"));
    checks.dropFiles({path("patches"), path("missing.vkp")});
    checks.waitForSurvey();
    ASSERT_EQ(checkView.shown.size(), 1u);
    EXPECT_EQ(checks.report().rows[1].verdict, "applies");
    // A second image, C55 v39, holding AA BB at 0x100 and 55 66 at 0x200. applies.vkp is now
    // applied, and applied.VKP now applies, since its first group 5566 matches.
    Bytes other(2 * kMiB, 0x00);
    plantSignature(other, 0, bytesOf("C55"), 39);
    plant(other, 0x100, {0xAA, 0xBB});
    plant(other, 0x200, {0x55, 0x66});
    fs::create_directories(path("other"));
    writeFile(path("other") / "second.bin", other);

    open(path("other") / "second.bin");
    // The open brings an empty report to the front at once: no row and no image from before stay
    // in the window while the new survey runs.
    ASSERT_EQ(checkView.shown.size(), 2u);
    EXPECT_TRUE(checkView.shown[1].rows.empty()); // nothing of the image before stays
    EXPECT_TRUE(checkView.shown[1].image.empty());
    EXPECT_TRUE(checks.surveyRunning());
    // Saving while the survey runs is refused with kReportNotCurrentText, so nothing is written
    // from a report of either image.
    checks.saveBundle(); // while the new survey runs: nothing written from either image
    ASSERT_EQ(checkView.boxes.size(), 1u);
    EXPECT_EQ(checkView.boxes[0].text, std::string(kReportNotCurrentText));
    checks.waitForSurvey();
    ASSERT_EQ(checkView.shown.size(), 3u);
    const PatchCheckReport& report = checks.report();
    EXPECT_EQ(report.image, path("other") / "second.bin");
    EXPECT_EQ(patchCheckCaption(report), "Patch check: second.bin");
    EXPECT_EQ(report.imageLine.rfind("Checked against second.bin (C55, v39)", 0), 0u) << report.imageLine;
    ASSERT_EQ(report.rows.size(), 7u);
    EXPECT_EQ(report.rows[1].verdict, "applied");
    EXPECT_EQ(report.rows[0].verdict, "applies");
    // The ticks come from the new verdicts: applied.VKP now applies and is ticked.
    EXPECT_TRUE(report.rows[0].chosen); // ticked by the new verdicts
    // The copy dialog is cancelled; only the suggested name matters here, "second-patched.bin"
    // next to the new image.
    checkView.saveAnswers = {std::nullopt};
    checks.applyToCopy();
    EXPECT_EQ(checkView.suggested, std::vector<fs::path>{path("other") / "second-patched.bin"});
    checkView.folderAnswers = {std::nullopt};
    checkView.dialogAnswers = {std::nullopt};
    checks.checkPatchesFromDialog();
    checks.checkFolderFromDialog();
    // Both dialogs open in the new image's folder.
    EXPECT_EQ(checkView.dialogFolders, std::vector<fs::path>(2, path("other")));

    // An image that fails to open leaves the window empty and nothing surveyed.
    open(path("none.bin"));
    EXPECT_FALSE(checks.surveyRunning());
    EXPECT_TRUE(checks.report().rows.empty());
}

// Sorting by a column, the filter by verdict or text, tick all and tick none (of the rows shown), and the totals.
TEST_F(PatchCheckTest, TheRowsAreSortedFilteredAndTickedAsShown)
{
    open(path("c55.bin"));
    checks.dropFiles({path("patches"), path("missing.vkp")});
    checks.waitForSurvey();
    // The file names of the rows shown, in the order shown; `shown` holds indexes into `rows`.
    const auto names = [&] {
        std::vector<std::string> shown;
        for (const std::size_t row : checks.report().shown)
            shown.push_back(fs::path(checks.report().rows[row].name).filename().string());
        return shown;
    };
    using Names = std::vector<std::string>;
    // Before any sort, the order is the one the survey gave.
    EXPECT_EQ(names(), (Names{"applied.VKP", "applies.vkp", "clash.vkp", "conflict.vkp", "refused.vkp", "partly.vkp",
                              "missing.vkp"}));
    // Steps applied one after another, each on top of the last: sorting by a column twice reverses
    // it, and the filters narrow what is shown.
    const struct {
        const char* name;
        std::function<void()> act;
        Names shown;
    } rows[] = {
        {"by verdict", [&] { checks.sortBy(1); },
         Names{"applied.VKP", "applies.vkp", "clash.vkp", "conflict.vkp", "partly.vkp", "refused.vkp", "missing.vkp"}},
        {"by verdict, descending", [&] { checks.sortBy(1); },
         Names{"missing.vkp", "refused.vkp", "partly.vkp", "conflict.vkp", "applies.vkp", "clash.vkp", "applied.VKP"}},
        {"by records, numbers first", [&] { checks.sortBy(2); },
         Names{"applied.VKP", "applies.vkp", "clash.vkp", "conflict.vkp", "partly.vkp", "refused.vkp", "missing.vkp"}},
        {"only those that apply", [&] { checks.setFilter(1, ""); }, Names{"applies.vkp", "clash.vkp"}},
        {"a text in any case", [&] { checks.setFilter(0, "CLASH"); }, Names{"applies.vkp", "clash.vkp"}},
    };
    // SCOPED_TRACE prints the step's name with any failure inside it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        EXPECT_EQ(names(), row.shown);
    }
    // Only the two rows shown are ticked. partly.vkp, row 5, is not shown and keeps the tick it
    // had from the survey.
    checks.chooseAllShown(true);
    EXPECT_TRUE(checks.report().rows[1].chosen && checks.report().rows[2].chosen);
    EXPECT_TRUE(checks.report().rows[5].chosen); // not shown: as it was
    EXPECT_EQ(checks.report().tickedClashes.size(), 1u);
    // Ticked 3 (applies, clash, partly) and shown 2; with both of the pair ticked, the ticked
    // clashes list one clash.
    EXPECT_EQ(checks.report().totalsLine.substr(checks.report().totalsLine.find(", ticked")), ", ticked: 3, shown: 2");
    // With the filter cleared, every row is shown, so unticking all shown unticks every row. The
    // window was told of the tick changes.
    checks.setFilter(0, "");
    checks.chooseAllShown(false);
    for (const PatchCheckRow& row : checks.report().rows)
        EXPECT_FALSE(row.chosen) << row.name;
    EXPECT_FALSE(checkView.ticks.empty());
}

// The window's command line: the image is the first argument whatever it looks like, or the one after "--".
TEST(StartupArguments, TheImageIsTheFirstArgumentOrTheOneAfterTwoDashes)
{
    // The first argument is the image whatever it looks like, even one that starts with '-'. "--"
    // alone gives none, and after "--" the next argument is taken, even another "--".
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::size_t> image;
    } rows[] = {
        {{}, std::nullopt},    {{"c55.bin"}, 0},  {{"-reverse"}, 0},         {{"--"}, std::nullopt},
        {{"--", "-x.bin"}, 1}, {{"--", "--"}, 1}, {{"-style", "fusion"}, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(imageArgument(row.arguments), row.image) << testing::PrintToString(row.arguments);
    // The same rule holds for wide arguments, including a name outside ASCII.
    EXPECT_EQ(imageArgument(std::vector<std::wstring>{L"--", L"\u20AC.bin"}), 1u);
}

// A patch without any record is refused in the window too, in its row and in its record checks.
TEST_F(PatchCheckTest, APatchWithoutRecordsIsRefused)
{
    // The image is opened by a drop, then a file that holds only a comment is dropped.
    checks.dropFiles({path("c55.bin")});
    writeText(path("empty.vkp"), "; only a comment\n");
    checks.dropFiles({path("empty.vkp")});
    checks.waitForSurvey();
    ASSERT_EQ(checkView.shown.size(), 1u);
    ASSERT_EQ(checkView.shown[0].rows.size(), 1u);
    // A patch with no record is refused. Its detail says why, and its record checks show the same
    // as an error.
    EXPECT_EQ(checkView.shown[0].rows[0].verdict, "refused");
    EXPECT_EQ(checkView.shown[0].rows[0].detail, "the patch holds no records");
    checks.showRecordChecks(0);
    ASSERT_EQ(checkView.recordChecks.size(), 1u);
    EXPECT_NE(checkView.recordChecks[0].second.find(": error: the patch holds no records\n"), std::string::npos);
}

// The rows' titles, firmware and check boxes; "save as one patch…" and "apply to a copy…" with the ticked ones,
// and their refusals.
TEST_F(PatchCheckTest, TheTickedPatchesAreJoinedSavedOrAppliedToACopy)
{
    // "Заголовок" in Windows-1251, and in UTF-8.
    writeText(path("patches") / "titled.vkp",
              ";C60v27\r\n;\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA\r\n;Title\r\n;(c) x\r\n300: 00 01\r\n");
    // titled.vkp sits in the folder as well: it carries a firmware line ";C60v27", comment lines
    // and one record writing 01 at 0x300, whose 00 the image holds.
    checks.dropFiles({path("c55.bin")});
    checks.dropFiles({path("patches")});
    checks.waitForSurvey();
    ASSERT_EQ(checkView.shown.size(), 1u);
    std::vector<std::tuple<std::string, std::string, bool>> rows; // title, firmware, chosen
    for (const PatchCheckRow& row : checks.report().rows)
        rows.emplace_back(row.title, row.firmware, row.chosen);
    // A row's title is its file name unless the patch gives one; titled.vkp shows "Title". Only
    // titled.vkp names a firmware, and it is not ticked at first.
    EXPECT_EQ(rows, (std::vector<std::tuple<std::string, std::string, bool>>{{"applied.VKP", "", false},
                                                                             {"applies.vkp", "", true},
                                                                             {"clash.vkp", "", false},
                                                                             {"conflict.vkp", "", false},
                                                                             {"refused.vkp", "", false},
                                                                             {"partly.vkp", "", true},
                                                                             {"Title", "made for C60v27", false}}));
    // Not ticked at first, but can be: the second of a clashing pair, and a patch made for another firmware.
    EXPECT_TRUE(checks.report().rows[6].otherFirmware);
    // The second of the clashing pair and a patch for another firmware can still be ticked by
    // hand. The tick change goes out through showPatchCheckTicks with the clash among the ticked
    // ones.
    checks.setChosen(2, true);
    checks.setChosen(6, true);
    EXPECT_TRUE(checks.report().rows[2].chosen && checks.report().rows[6].chosen);
    ASSERT_FALSE(checkView.ticks.empty());
    EXPECT_EQ(checkView.ticks.back().tickedClashes,
              std::vector<std::string>{"000100 (and 1 more address): " + name(fs::path("patches") / "applies.vkp") +
                                       " and " + name(fs::path("patches") / "clash.vkp")});

    // applies.vkp and clash.vkp write different bytes at 100: a box that says to untick one, no dialog, nothing
    // written.
    checks.saveBundle();
    // With the clashing pair ticked, both the bundle and the copy are refused with a Stop box
    // before any dialog; `suggested` stays empty.
    checks.applyToCopy();
    ASSERT_EQ(checkView.boxes.size(), 2u);
    for (const MessageBoxRequest& box : checkView.boxes) {
        EXPECT_EQ(box.icon, MessageIcon::Stop);
        EXPECT_EQ(box.caption, "Patch check");
        EXPECT_NE(box.text.find("clash at 000100: " + name(fs::path("patches") / "applies.vkp") + " and " +
                                name(fs::path("patches") / "clash.vkp") + " (untick one of them)"),
                  std::string::npos)
            << box.text;
    }
    EXPECT_TRUE(checkView.suggested.empty());
    checkView.boxes.clear();

    // Without clash.vkp, and the applied one cannot be ticked: saved under the name confirmed.
    checks.setChosen(2, false);
    // applied.VKP has nothing to write, so ticking it is ignored and the row stays unticked.
    checks.setChosen(0, true);
    EXPECT_FALSE(checks.report().rows[0].chosen);
    // Three saves: cancelled, then the open image given as the output (refused with
    // kOutputIsAnInputText), then bundle.vkp.
    checkView.saveAnswers = {std::nullopt, path("c55.bin"), path("bundle.vkp")};
    checks.saveBundle(); // cancelled
    checks.saveBundle(); // the image: refused
    checks.saveBundle();
    // Each save suggests the model and version of the image followed by "-bundle.vkp", next to the
    // test folder's files.
    EXPECT_EQ(checkView.suggested, std::vector<fs::path>(3, path("C55v38-bundle.vkp")));
    ASSERT_EQ(checkView.boxes.size(), 2u);
    EXPECT_EQ(checkView.boxes[0].text, std::string(kOutputIsAnInputText));
    EXPECT_EQ(checkView.boxes[1].text,
              "Wrote " + pathText(path("bundle.vkp")) + ": 3 patches (4 records) joined into one, for c55.bin.");
    EXPECT_EQ(readFile(path("c55.bin")).size(), 2 * kMiB);
    const std::string bundle = readFile(path("bundle.vkp"));
    // The bundle starts with the image's firmware line and a count line. Each patch's comment
    // lines are kept with a space after ';', and its records are written with six-digit addresses.
    EXPECT_EQ(bundle.rfind(";C55v38\r\n; Bundle of 3 patches, 4 records\r\n", 0), 0u) << bundle;
    EXPECT_NE(bundle.find("; Patch 3 of 3: " + pathText(path("patches") / "titled.vkp") +
                          "\r\n; \xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA\r\n; Title\r\n; (c) x\r\n000300: 00 01\r\n"),
              std::string::npos)
        << bundle;
    checkView.boxes.clear();
    checkView.suggested.clear();

    // Applied to a copy: never the open image itself; the copy and its undo beside it, and a box says so.
    checkView.saveAnswers = {path("c55.bin"), path("copy.bin")};
    // First the open image as the copy (refused with kCopyIsTheImageText), then copy.bin.
    checks.applyToCopy();
    checks.applyToCopy();
    EXPECT_EQ(checkView.suggested, std::vector<fs::path>(2, path("c55-patched.bin")));
    ASSERT_EQ(checkView.boxes.size(), 2u);
    EXPECT_EQ(checkView.boxes[0].text, std::string(kCopyIsTheImageText));
    EXPECT_EQ(checkView.boxes[1].icon, MessageIcon::Information);
    EXPECT_EQ(checkView.boxes[1].text, "Wrote " + pathText(path("copy.bin")) +
                                           ": the image c55.bin with 3 patches (4 records) applied, and its undo "
                                           "patch " +
                                           pathText(path("copy-undo.vkp")) + ".");
    // The copy dialog's title names the image and says an undo patch is written beside the copy.
    ASSERT_EQ(checkView.copyTitles.size(), 2u);
    EXPECT_NE(checkView.copyTitles[0].find("c55.bin"), std::string::npos) << checkView.copyTitles[0];
    EXPECT_NE(checkView.copyTitles[0].find("undo patch"), std::string::npos) << checkView.copyTitles[0];
    EXPECT_TRUE(checkView.questions.empty()); // no undo patch there before
    // The copy must equal the image with the ticked patches applied: AA BB at 0x100 from
    // applies.vkp and partly.vkp, 01 at 0x300 from titled.vkp. partly.vkp's record at 0x200 is
    // already in place.
    const std::string image = readFile(path("c55.bin"));
    std::string expected = image;
    expected[0x100] = '\xAA';
    expected[0x101] = '\xBB';
    expected[0x300] = '\x01';
    EXPECT_TRUE(readFile(path("copy.bin")) == expected);
    // The undo patch swaps each record's groups, so applying it brings the copy back to the image.
    const std::string undo = readFile(path("copy-undo.vkp"));
    EXPECT_NE(undo.find("000300: 01 00\r\n"), std::string::npos) << undo;
    EXPECT_NE(undo.find("000100: AABB 1122\r\n"), std::string::npos) << undo;

    // An undo patch there already is the only way back from an earlier flash: replaced only when the user says so.
    writeText(path("copy-undo.vkp"), "earlier undo\r\n");
    // An earlier copy and an earlier undo patch now sit where the copy goes.
    writeText(path("copy.bin"), "earlier copy");
    checkView.boxes.clear();
    checkView.saveAnswers = {path("copy.bin"), path("copy.bin")};
    // The first apply is answered No: nothing is written and no box appears. The second is
    // answered Yes: both files are replaced.
    checkView.questionAnswers = {QuestionAnswer::No, QuestionAnswer::Yes};
    checks.applyToCopy();
    ASSERT_EQ(checkView.questions.size(), 1u);
    EXPECT_NE(checkView.questions[0].text.find(pathText(path("copy-undo.vkp"))), std::string::npos)
        << checkView.questions[0].text;
    EXPECT_EQ(readFile(path("copy-undo.vkp")), "earlier undo\r\n");
    EXPECT_EQ(readFile(path("copy.bin")), "earlier copy");
    EXPECT_TRUE(checkView.boxes.empty());
    // The second question was answered Yes; the copy and its undo match what the first apply
    // wrote, and one box confirms.
    checks.applyToCopy();
    EXPECT_EQ(checkView.questions.size(), 2u);
    EXPECT_EQ(readFile(path("copy-undo.vkp")), undo);
    EXPECT_TRUE(readFile(path("copy.bin")) == expected);
    ASSERT_EQ(checkView.boxes.size(), 1u);

    // Nothing ticked: a box says what to do.
    checkView.boxes.clear();
    // Unticking every row leaves nothing to join, so saveBundle shows kNothingChosenText instead
    // of a dialog.
    for (std::size_t row = 0; row < checks.report().rows.size(); ++row)
        checks.setChosen(row, false);
    checks.saveBundle();
    ASSERT_EQ(checkView.boxes.size(), 1u);
    EXPECT_EQ(checkView.boxes[0].text, std::string(kNothingChosenText));
}

// ---- porting a patch in conflict from the Patch check window

namespace {

namespace fw = dravik::test::c166fw;

// Records what the port commands ask of their window: the FROM question and dialogs, the save
// dialogs, the reports, boxes, progress lines, and the dialogs of port all and of saving ported
// patches.
class FakePatchPortView final : public PatchPortView {
public:
    // Answered in turn; with none left the answer is No, which ports without a FROM file.
    std::deque<QuestionAnswer> fromQuestionAnswers;  // one per question; none left: No (without FROM)
    std::deque<std::optional<fs::path>> fromAnswers; // one per FROM dialog; none left: cancel
    std::deque<std::optional<fs::path>> saveAnswers;
    int fromDialogs = 0;
    int saveDialogs = 0;
    std::vector<QuestionRequest> questions;
    std::vector<std::pair<std::string, fs::path>> fromDialogsRun; // title, folder
    std::vector<fs::path> saveSuggestions;
    std::vector<std::pair<std::string, std::string>> reports; // caption, text
    std::vector<MessageBoxRequest> boxes;
    std::vector<std::pair<std::string, bool>> progress;
    bool polling = false;

    // Every question is logged before its answer is taken from `fromQuestionAnswers`.
    QuestionAnswer askQuestion(const QuestionRequest& request) override
    {
        questions.push_back(request);
        return nextAnswer(fromQuestionAnswers);
    }
    // Logs the dialog's title and folder; with no answer left the dialog counts as cancelled.
    std::optional<fs::path> runPortFromDialog(const std::string& title, const fs::path& folder) override
    {
        ++fromDialogs;
        fromDialogsRun.emplace_back(title, folder);
        return nextAnswer(fromAnswers);
    }
    // Logs the suggested name; with no answer left the save is cancelled and nothing is written.
    std::optional<fs::path> runPortSaveDialog(const fs::path& suggested) override
    {
        ++saveDialogs;
        saveSuggestions.push_back(suggested);
        return nextAnswer(saveAnswers);
    }
    void showPortReport(const std::string& caption, const std::string& text) override
    {
        reports.emplace_back(caption, text);
    }
    void showMessageBox(const MessageBoxRequest& request) override { boxes.push_back(request); }
    void startPortPolling() override { polling = true; }
    void stopPortPolling() override { polling = false; }
    void showPortProgress(const std::string& text, bool cancellable) override
    {
        progress.emplace_back(text, cancellable);
    }
    std::deque<std::optional<std::vector<fs::path>>> allFromAnswers; // none left: cancel
    std::deque<std::optional<fs::path>> folderAnswers;
    std::vector<fs::path> folderDialogsRun;
    // Port all's FROM dialog also counts in `fromDialogs`, so that count covers both kinds of FROM
    // dialog.
    std::optional<std::vector<fs::path>> runPortAllFromDialog(const fs::path&) override
    {
        ++fromDialogs;
        if (allFromAnswers.empty())
            return std::nullopt;
        auto answer = allFromAnswers.front();
        allFromAnswers.pop_front();
        return answer;
    }
    // The folder dialog of "save ported…": the folder it opened in is logged, and its answer names
    // the folder written into.
    std::optional<fs::path> runSavePortedFolderDialog(const fs::path& folder) override
    {
        folderDialogsRun.push_back(folder);
        return nextAnswer(folderAnswers);
    }
};

// The second generated firmware open, and in "patches" a hook into a cave made for the first (a conflict here)
// and one that applies.
class PatchPortTest : public MainWindowCommandsTest {
protected:
    // from.bin holds the first firmware and image.bin the second. The second is opened, and the
    // patches folder is surveyed against it.
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        writeFile(path("from.bin"), first.image);
        writeFile(path("image.bin"), second.image);
        fs::create_directories(path("patches"));
        // A hook and its cave made on the first firmware for the first firmware: surveyed against
        // the second it is a conflict, row 0.
        writeText(path("patches") / "hook.vkp", ";C55v24\r\n;hook\r\n" + fw::vkpLines(fw::hookAndCave(first, first)));
        // Two bytes of the second firmware's table replaced by 01 02: it applies, row 1.
        writeText(path("patches") / "plain.vkp",
                  fw::vkpLines({{fw::kTable, fw::slice(second.image, fw::kTable, 2), {0x01, 0x02}}}));
        open(path("image.bin"));
        checks.dropFiles({path("patches")});
        checks.waitForSurvey();
    }

    // Built before SetUp runs, so SetUp can write both images.
    const fw::Firmware first = fw::firstFirmware();
    const fw::Firmware second = fw::secondFirmware();
    // Declared in the order of need: checkView before checks, portView before ports, and checks
    // before ports, which takes it by reference.
    FakePatchCheckView checkView;
    PatchCheckCommands checks{commands, checkView};
    FakePatchPortView portView;
    PatchPortCommands ports{checks, portView};
};

} // namespace

TEST_F(PatchPortTest, APatchInConflictIsPortedFromTheFirmwareItWasMadeFor)
{
    // Row 0 is the hook in conflict; only such a row can be ported.
    ASSERT_EQ(checks.report().rows.at(0).verdict, "conflict");
    portView.fromQuestionAnswers.push_back(QuestionAnswer::Yes);
    portView.fromAnswers.push_back(path("from.bin"));
    portView.saveAnswers.push_back(path("ported.vkp"));
    ports.portRow(0);
    // The question names the firmware the patch was made for; so does the FROM dialog, opening beside the image.
    ASSERT_EQ(portView.questions.size(), 1u);
    // The question can be cancelled, and names the firmware the patch was made for.
    EXPECT_TRUE(portView.questions[0].withCancel);
    EXPECT_NE(portView.questions[0].text.find("C55v24"), std::string::npos) << portView.questions[0].text;
    ASSERT_EQ(portView.fromDialogsRun.size(), 1u);
    EXPECT_EQ(portView.fromDialogsRun[0].first, "FROM: the fullflash of C55v24, which the patch was made for");
    // The FROM dialog opens in the open image's folder.
    EXPECT_EQ(portView.fromDialogsRun[0].second, path("image.bin").parent_path());
    // The port runs off the window's thread: the handler returns with it running, the view polls.
    EXPECT_TRUE(ports.portRunning());
    EXPECT_TRUE(portView.polling);
    ASSERT_FALSE(portView.progress.empty());
    // portRow returns with the port still running, on a thread of its own. The first line counts
    // no located records yet and allows Cancel.
    EXPECT_EQ(portView.progress.front(), (std::pair<std::string, bool>{"porting: 0 of 0 records located", true}));
    ports.waitForPort();
    EXPECT_FALSE(portView.polling);
    EXPECT_EQ(portView.progress.back(), (std::pair<std::string, bool>{"port done", false}));
    EXPECT_EQ(portView.saveDialogs, 1);
    // The suggested name is the patch's name with "-for-" and the open image's model and version:
    // hook-for-C55v25.vkp.
    EXPECT_EQ(portView.saveSuggestions, std::vector<fs::path>{path("hook-for-C55v25.vkp")});
    // First the report, then the same report with where it was written and kPortCheckAndBackupText
    // added at the end.
    ASSERT_EQ(portView.reports.size(), 2u); // the report, then the report with where it was written
    EXPECT_EQ(portView.reports[0].first, "Port: " + pathText(fs::path("patches") / "hook.vkp"));
    const std::string& report = portView.reports[0].second;
    EXPECT_EQ(report.rfind("FROM: " + pathText(path("from.bin")) + "\n", 0), 0u) << report;
    EXPECT_NE(report.find("2 records ported\n"), std::string::npos) << report;
    EXPECT_EQ(portView.reports[1].second, report + "written to " + pathText(path("ported.vkp")) + "\n" +
                                              std::string(kPortCheckAndBackupText) + "\n");

    // The ported file: the image's firmware line, the patch's own comment, a line naming both
    // images, and the hook and cave rebuilt for the second firmware.
    const std::string expected =
        ";C55v25\r\n;hook\r\n"
        ";(p) ported by dravik-patch from from.bin (C55, v24) to image.bin (C55, v25)\r\n" +
        fw::vkpLines(fw::hookAndCave(second, first));
    EXPECT_EQ(readFile(path("ported.vkp")), expected);
    EXPECT_TRUE(portView.boxes.empty());
    EXPECT_TRUE(view.boxes.empty());
    // The ported patch joins the table, checked against the image; the ticks there were stay, and the window stays
    // below the port's report.
    const std::size_t shownBefore = checkView.shown.size();
    // The ported patch joins the table through a new survey. The window is refreshed without
    // coming to the front, so the port's report stays above it.
    checks.waitForSurvey();
    EXPECT_EQ(checkView.shown.size(), shownBefore);
    EXPECT_EQ(checkView.refreshed.size(), 1u);
    const std::vector<PatchCheckRow>& rows = checks.report().rows;
    // Three rows: the two patches and the ported one, which applies. plain.vkp keeps its tick.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].name, "ported.vkp");
    EXPECT_EQ(rows[2].verdict, "applies");
    EXPECT_TRUE(rows[1].chosen);
}

TEST_F(PatchPortTest, ReportsWhyAPatchCannotBePortedAndAsksForNoFile)
{
    // Without FROM, its own choice: the cave is refused.
    portView.fromQuestionAnswers.push_back(QuestionAnswer::No);
    // Answered No: the port runs without FROM. No dialog is opened, and the report says the code
    // in a free area cannot be ported that way.
    ports.portRow(0);
    ports.waitForPort();
    EXPECT_EQ(portView.fromDialogs, 0);
    EXPECT_EQ(portView.saveDialogs, 0);
    ASSERT_EQ(portView.reports.size(), 1u);
    const std::string& report = portView.reports[0].second;
    EXPECT_EQ(report.rfind("without FROM", 0), 0u) << report;
    EXPECT_NE(report.find("new code in a free area: it cannot be ported without --from FROM"), std::string::npos)
        << report;
    EXPECT_NE(report.find("not ported: 2 of 2 records cannot be ported\n"), std::string::npos) << report;

    // FROM that the patch does not fit: the image itself.
    portView.fromQuestionAnswers.push_back(QuestionAnswer::Yes);
    // The open image given as FROM: the patch does not fit it, and the report says so.
    portView.fromAnswers.push_back(path("image.bin"));
    ports.portRow(0);
    ports.waitForPort();
    ASSERT_EQ(portView.reports.size(), 2u);
    EXPECT_NE(portView.reports[1].second.find("the patch does not fit FROM: "), std::string::npos)
        << portView.reports[1].second;

    // Cancel in the question, and Cancel in the FROM dialog: no port at all.
    portView.fromQuestionAnswers.push_back(QuestionAnswer::Cancel);
    // Cancel in the question: no port starts. Then Yes, but no FROM answer is left, so the dialog
    // is cancelled: no port either.
    ports.portRow(0);
    portView.fromQuestionAnswers.push_back(QuestionAnswer::Yes);
    ports.portRow(0);
    EXPECT_FALSE(ports.portRunning());
    // Two FROM dialogs in this test: the one answered with image.bin and the one cancelled. No
    // save dialog, and no file written.
    EXPECT_EQ(portView.fromDialogs, 2);
    EXPECT_EQ(portView.reports.size(), 2u);
    EXPECT_EQ(portView.saveDialogs, 0);
    EXPECT_FALSE(fs::exists(path("ported.vkp")));
    EXPECT_TRUE(view.boxes.empty());
}

// A port started for one image and done after another was opened writes nothing; a cancelled port makes nothing.
TEST_F(PatchPortTest, APortOfAnImageNoLongerOpenOrCancelledSavesNothing)
{
    // Two full sets of answers: the first port is overtaken by an open, and the second set is used
    // after image.bin is opened again.
    portView.fromQuestionAnswers = {QuestionAnswer::Yes, QuestionAnswer::Yes};
    portView.fromAnswers = {path("from.bin"), path("from.bin")};
    portView.saveAnswers = {path("ported.vkp"), path("ported.vkp")};
    ports.portRow(0);
    // Another image is opened while the port runs. When it ends, the report says the image
    // changed, and no save dialog follows.
    open(path("from.bin")); // another image: the table is surveyed again against it
    ports.waitForPort();
    EXPECT_EQ(portView.saveDialogs, 0);
    ASSERT_EQ(portView.reports.size(), 1u);
    EXPECT_NE(portView.reports[0].second.find(kPortImageChangedText), std::string::npos) << portView.reports[0].second;
    EXPECT_FALSE(fs::exists(path("ported.vkp")));

    open(path("image.bin"));
    checks.waitForSurvey();
    ports.portRow(0);
    // Cancelled at once: the last line says so and allows no Cancel; nothing is written.
    ports.cancelPort();
    ports.waitForPort();
    EXPECT_EQ(portView.progress.back(), (std::pair<std::string, bool>{"port cancelled", false}));
    EXPECT_EQ(portView.saveDialogs, 0);
    EXPECT_FALSE(fs::exists(path("ported.vkp")));
}

TEST_F(PatchPortTest, OnlyAChosenPatchInConflictIsPortedAndNeverOverItsInputs)
{
    // No row, a row past the three, or a row that is not in conflict: each gets an information
    // box, and no question or dialog is shown.
    const struct {
        std::optional<std::size_t> row;
        std::string box;
    } cases[] = {
        {std::nullopt, std::string(kChoosePatchToPortText)},
        {7, std::string(kChoosePatchToPortText)},
        {1, std::string(kOnlyConflictsPortText) + "applies."},
    };
    for (const auto& c : cases) {
        portView.boxes.clear();
        ports.portRow(c.row);
        ASSERT_EQ(portView.boxes.size(), 1u);
        EXPECT_EQ(portView.boxes[0], (MessageBoxRequest{true, c.box, "Patch check", MessageIcon::Information}));
    }
    EXPECT_EQ(portView.fromDialogs, 0);
    EXPECT_TRUE(portView.questions.empty());

    // The open image's bytes, to prove the refused save left it untouched.
    const std::string image = readFile(path("image.bin"));
    portView.boxes.clear();
    portView.fromQuestionAnswers.push_back(QuestionAnswer::Yes);
    portView.fromAnswers.push_back(path("from.bin"));
    // The port is saved over image.bin, its own input: refused with a Stop box naming the file.
    portView.saveAnswers.push_back(path("image.bin"));
    ports.portRow(0);
    ports.waitForPort();
    ASSERT_EQ(portView.boxes.size(), 1u);
    EXPECT_EQ(portView.boxes[0].icon, MessageIcon::Stop);
    EXPECT_EQ(portView.boxes[0].text, pathText(path("image.bin")) + std::string(kPortWouldReplaceInputText));
    EXPECT_EQ(readFile(path("image.bin")), image);
}

// The window runs the command line's port flow: a patch without records is refused, never "applied already", and
// an unreadable FROM is said in the report.
TEST_F(PatchPortTest, TheWindowsPortSaysWhatTheCommandLinesSays)
{
    // A patch for C55v24 that holds only comments.
    writeText(path("empty.vkp"), ";C55v24\r\n; nothing here\r\n");
    const struct {
        const char* name;
        fs::path patch;
        std::optional<fs::path> from;
        std::string says;
    } rows[] = {
        {"no records", path("empty.vkp"), path("from.bin"), "the patch holds no records\n"},
        {"FROM missing", path("patches") / "hook.vkp", path("missing.bin"), "missing.bin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // portForWindow runs the port directly, with no view. Neither case may claim anything was
        // applied, and neither yields ported text.
        const WindowPort port = portForWindow(row.patch, path("image.bin"), row.from);
        EXPECT_NE(port.report.find(row.says), std::string::npos) << port.report;
        EXPECT_EQ(port.report.find("applied"), std::string::npos) << port.report;
        EXPECT_FALSE(port.portedText);
    }
}

// Two patches of one name from two folders, each ported: each held in a place of its own, neither lost; ported
// again, each replaces its own.
TEST_F(PatchPortTest, PortAllKeepsTwoPortedPatchesOfOneNameApart)
{
    // In letter case only: one file on Windows.
    fs::create_directories(path("other"));
    // A copy of hook.vkp whose name differs only in letter case, in another folder. Both are
    // dropped, so both are rows in conflict.
    fs::copy_file(path("patches") / "hook.vkp", path("other") / "HOOK.vkp");
    checks.dropFiles({path("patches") / "hook.vkp", path("other") / "HOOK.vkp"});
    checks.waitForSurvey();
    // Two rounds. In the second, each ported patch replaces its own held entry, so there are still
    // two.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        portView.fromQuestionAnswers.push_back(QuestionAnswer::Yes);
        portView.allFromAnswers.push_back(std::vector<fs::path>{path("from.bin")});
        ports.portAll();
        ports.waitForPort();
        checks.waitForSurvey();
        const std::vector<flows::ManyPortEntry>& held = checks.heldPorts();
        // The first keeps its name and the second gets "-2" added, so neither replaces the other.
        // The held entry keeps the path of its source.
        ASSERT_EQ(held.size(), 2u);
        EXPECT_EQ(held[0].relative, fs::path("hook.vkp"));
        EXPECT_EQ(held[1].relative, fs::path("HOOK-2.vkp"));
        EXPECT_EQ(held[1].path, path("other") / "HOOK.vkp");
        ASSERT_EQ(checks.report().rows.size(), 4u);
        // Rows 2 and 3 are the two held ports. The source row's detail starts by naming its ported
        // row.
        EXPECT_EQ(checks.report().rows[3].name, "HOOK-2.vkp (ported)");
        EXPECT_EQ(checks.report().rows[1].detail.rfind("ported: see HOOK-2.vkp (ported); ", 0), 0u)
            << checks.report().rows[1].detail;
    }
    // Saving writes both held patches into "ported" under their kept names.
    portView.folderAnswers.push_back(path("ported"));
    ports.savePorted();
    EXPECT_TRUE(fs::exists(path("ported") / "hook.vkp"));
    EXPECT_TRUE(fs::exists(path("ported") / "HOOK-2.vkp"));
}

// Port all: every patch in conflict ported in one run with the FROM files chosen, off the window's thread; the
// ported patches join the table as rows held there, ready to be joined, and "save ported…" writes them into a
// folder as `port --into` writes them.
TEST_F(PatchPortTest, PortAllHoldsThePortedPatchesInTheTableAndSavePortedWritesThem)
{
    // Bytes that neither firmware holds there: in conflict, and not ported.
    fw::Bytes strange = fw::slice(second.image, fw::kTable, 8);
    // XOR with 0xA5 changes every byte, giving bytes the table holds in neither firmware. The port
    // can find no place for them.
    for (auto& byte : strange)
        byte = static_cast<std::uint8_t>(byte ^ 0xA5);
    writeText(path("patches") / "lost.vkp",
              ";C55v24\r\n;lost\r\n" + fw::vkpLines({{fw::kTable, strange, fw::Bytes(8, 0x01)}}));
    checks.dropFiles({path("patches")});
    checks.waitForSurvey();
    // One question for all the patches in conflict, then one FROM file.
    portView.fromQuestionAnswers.push_back(QuestionAnswer::Yes);
    portView.allFromAnswers.push_back(std::vector<fs::path>{path("from.bin")});
    ports.portAll();
    ASSERT_EQ(portView.questions.size(), 1u);
    EXPECT_EQ(portView.questions[0].text.rfind("Port the 2 patches in conflict", 0), 0u) << portView.questions[0].text;
    EXPECT_TRUE(ports.portRunning());
    EXPECT_TRUE(portView.polling);
    EXPECT_EQ(portView.progress.front(), (std::pair<std::string, bool>{"ported 0 of 2", true}));
    ports.waitForPort();
    EXPECT_FALSE(portView.polling);
    // Of the 2 in conflict, the hook is ported and lost.vkp is not.
    EXPECT_EQ(portView.progress.back(), (std::pair<std::string, bool>{"port all done: 1 of 2 ported", false}));
    ASSERT_EQ(portView.reports.size(), 1u);
    const std::string& report = portView.reports[0].second;
    EXPECT_NE(report.find("hook.vkp: ported\n"), std::string::npos) << report;
    EXPECT_NE(report.find("lost.vkp: not-ported: "), std::string::npos) << report; // and why
    // The report gives each patch's outcome, the reason for the one not ported, and how many
    // ported patches join the table.
    EXPECT_NE(report.find("1 ported patch joins the table"), std::string::npos) << report;
    // Nothing is written before "save ported…".
    EXPECT_TRUE(portView.folderDialogsRun.empty());
    EXPECT_TRUE(portView.boxes.empty());
    EXPECT_FALSE(fs::exists(path("ported")));
    checks.waitForSurvey();
    {
        // Rows: hook.vkp, lost.vkp, plain.vkp, then the held port at row 3.
        const std::vector<PatchCheckRow>& rows = checks.report().rows;
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].detail.rfind("ported: see hook.vkp (ported); ", 0), 0u) << rows[0].detail;
        EXPECT_EQ(rows[1].detail.rfind("not ported: ", 0), 0u) << rows[1].detail; // and why
        // A held row has no file yet: its path text says where it came from and that it is not
        // saved. It is made for the open image, so it is ticked, and it cannot be ported again.
        const PatchCheckRow& held = rows[3];
        EXPECT_TRUE(held.held);
        EXPECT_EQ(held.name, "hook.vkp (ported)");
        EXPECT_EQ(held.verdict, "applies");
        EXPECT_EQ(held.title, "(p) hook");
        EXPECT_EQ(held.detail, "not saved yet: ported from FROM from.bin");
        EXPECT_EQ(held.path,
                  "ported from " + pathText(path("patches") / "hook.vkp") + " from FROM from.bin; not saved yet");
        // Made for the image now: ticked, ready to be joined; not a file, so not ported again.
        EXPECT_FALSE(held.otherFirmware);
        EXPECT_TRUE(held.chosen);
        EXPECT_FALSE(held.portable);
    }
    // Its record checks, and the bundle of it, from the text held.
    checks.showRecordChecks(3);
    // The held row's record checks are run on the held text.
    ASSERT_EQ(checkView.recordChecks.size(), 1u);
    EXPECT_NE(checkView.recordChecks[0].second.find("applies"), std::string::npos) << checkView.recordChecks[0].second;
    // The bundle holds the two ticked patches, plain.vkp and the held port, and names the held
    // one.
    checkView.saveAnswers.push_back(path("bundle.vkp"));
    checks.saveBundle();
    ASSERT_EQ(checkView.boxes.size(), 1u);
    EXPECT_EQ(checkView.boxes[0].text.rfind("Wrote " + pathText(path("bundle.vkp")) + ": 2 patches", 0), 0u)
        << checkView.boxes[0].text;
    EXPECT_NE(readFile(path("bundle.vkp")).find("hook.vkp (ported)"), std::string::npos);

    // "save ported…": the held patch written where port all found it; its row is that file now, unticked as it was.
    checks.setChosen(3, false);
    // Unticked before saving, to show that the saved row keeps the tick it had.
    portView.folderAnswers.push_back(path("ported"));
    ports.savePorted();
    // The folder dialog opens in the open image's folder.
    EXPECT_EQ(portView.folderDialogsRun, std::vector<fs::path>{path("image.bin").parent_path()});
    ASSERT_EQ(portView.boxes.size(), 1u);
    EXPECT_EQ(portView.boxes[0].text.rfind("1 ported patch written to " + pathText(path("ported")) + ".", 0), 0u)
        << portView.boxes[0].text;
    const std::string expected =
        ";C55v25\r\n;hook\r\n"
        ";(p) ported by dravik-patch from from.bin (C55, v24) to image.bin (C55, v25)\r\n" +
        fw::vkpLines(fw::hookAndCave(second, first));
    EXPECT_EQ(readFile(path("ported") / "hook.vkp"), expected);
    checks.waitForSurvey();
    {
        const std::vector<PatchCheckRow>& rows = checks.report().rows;
        ASSERT_EQ(rows.size(), 4u);
        // After the save, row 3 is the file written and no longer held; its verdict and tick stay.
        // The source row's detail now names the saved file, and nothing is held.
        EXPECT_FALSE(rows[3].held);
        EXPECT_EQ(pathFromText(rows[3].path), path("ported") / "hook.vkp");
        EXPECT_EQ(rows[3].verdict, "applies");
        EXPECT_FALSE(rows[3].chosen);
        EXPECT_EQ(rows[0].detail.rfind("ported: saved as " + pathText(path("ported") / "hook.vkp") + "; ", 0), 0u)
            << rows[0].detail;
        EXPECT_TRUE(checks.heldPorts().empty());
    }
    portView.boxes.clear();
    // With nothing held, "save ported…" shows kNothingPortedToSaveText.
    ports.savePorted();
    ASSERT_EQ(portView.boxes.size(), 1u);
    EXPECT_EQ(portView.boxes[0].text, kNothingPortedToSaveText);
    EXPECT_TRUE(view.boxes.empty());

    // Ported again and saved into the same folder: one question before the file there is replaced; No writes
    // nothing. Into the patches' own folder: refused, the patch is not written over itself.
    const struct {
        const char* name;
        fs::path folder;
        std::size_t questions;
        MessageIcon icon;
    } again[] = {
        {"replace refused", path("ported"), 2, MessageIcon::Information},
        {"over its input", path("patches"), 1, MessageIcon::Stop},
    };
    // The source patch, to prove neither case writes over it.
    const std::string hook = readFile(path("patches") / "hook.vkp");
    // Each case ports again and saves. Into "ported", where hook.vkp exists, a second question
    // comes, answered No: nothing replaced and no box. Into "patches", the source's own folder,
    // the save is refused with a Stop box before any question.
    for (const auto& c : again) {
        SCOPED_TRACE(c.name);
        portView.questions.clear();
        portView.boxes.clear();
        portView.fromQuestionAnswers = {QuestionAnswer::Yes, QuestionAnswer::No};
        portView.allFromAnswers.push_back(std::vector<fs::path>{path("from.bin")});
        portView.folderAnswers.push_back(c.folder);
        // Rewritten before each case, so a replacement would show as a change.
        writeText(path("ported") / "hook.vkp", "kept");
        ports.portAll();
        ports.waitForPort();
        checks.waitForSurvey();
        ports.savePorted();
        EXPECT_EQ(portView.questions.size(), c.questions);
        EXPECT_EQ(portView.boxes.size(), c.icon == MessageIcon::Stop ? 1u : 0u);
        if (!portView.boxes.empty()) {
            EXPECT_EQ(portView.boxes[0].icon, c.icon);
        }
        EXPECT_EQ(readFile(path("ported") / "hook.vkp"), "kept");
        EXPECT_EQ(readFile(path("patches") / "hook.vkp"), hook);
        // After a declined or refused save the ported patch stays held, so nothing is lost.
        EXPECT_EQ(checks.heldPorts().size(), 1u); // still held, not lost
    }

    // Saved into a folder the table's survey walks: the patch written is one row, not two.
    portView.boxes.clear();
    // A folder inside the dropped "patches" folder, so the survey that follows finds the saved
    // file as well.
    portView.folderAnswers.push_back(path("patches") / "out");
    ports.savePorted();
    checks.waitForSurvey();
    ASSERT_EQ(portView.boxes.size(), 1u);
    EXPECT_EQ(portView.boxes[0].text.rfind("1 ported patch written to ", 0), 0u) << portView.boxes[0].text;
    const std::vector<fs::path>& saved = checks.report().patchPaths;
    // hook.vkp, lost.vkp, plain.vkp, ported/hook.vkp and patches/out/hook.vkp. The saved file
    // appears once, not also as a held row.
    EXPECT_EQ(saved.size(), 5u); // with the one saved into "ported" before
    const fs::path out = path("patches") / "out" / "hook.vkp";
    // fs::equivalent with an error_code does not throw; a path it cannot compare counts as not
    // equal.
    EXPECT_EQ(std::count_if(saved.begin(), saved.end(),
                            [&](const fs::path& row) {
                                std::error_code error;
                                return fs::equivalent(row, out, error);
                            }),
              1);
    EXPECT_TRUE(checks.heldPorts().empty());
    // Ported once more, so one patch is held for the drops that follow.
    portView.fromQuestionAnswers = {QuestionAnswer::Yes};
    portView.allFromAnswers.push_back(std::vector<fs::path>{path("from.bin")});
    ports.portAll();
    ports.waitForPort();
    checks.waitForSurvey();

    // Other patches checked while one is held: a question first; No keeps the table, Yes drops what is held.
    checkView.questions.clear();
    // Dropping other patches while one is held asks first. No keeps the table and starts no
    // survey; Yes surveys and drops what was held.
    checkView.questionAnswers = {QuestionAnswer::No, QuestionAnswer::Yes};
    checks.dropFiles({path("patches")});
    EXPECT_FALSE(checks.surveyRunning());
    EXPECT_EQ(checks.heldPorts().size(), 1u);
    checks.dropFiles({path("patches")});
    checks.waitForSurvey();
    ASSERT_EQ(checkView.questions.size(), 2u);
    EXPECT_EQ(checkView.questions[0].text.rfind("1 ported patches in the table are not saved yet", 0), 0u)
        << checkView.questions[0].text;
    EXPECT_TRUE(checks.heldPorts().empty());

    // Cancel in the question, in the FROM dialog, or while it runs: nothing held.
    portView.fromQuestionAnswers = {QuestionAnswer::Cancel, QuestionAnswer::Yes, QuestionAnswer::No};
    // Cancel in the question, then Yes with no FROM answer, which cancels the dialog: neither
    // starts a port. The third is answered No, starts, and is cancelled at once.
    ports.portAll();
    ports.portAll();
    EXPECT_FALSE(ports.portRunning());
    ports.portAll();
    ports.cancelPort();
    ports.waitForPort();
    EXPECT_EQ(portView.progress.back().first.rfind("port all cancelled after ", 0), 0u)
        << portView.progress.back().first;
    checks.waitForSurvey();
    EXPECT_TRUE(checks.heldPorts().empty());

    // Another image opened: what was ported for the one before goes.
    portView.fromQuestionAnswers = {QuestionAnswer::Yes};
    // One patch held for the open image.
    portView.allFromAnswers.push_back(std::vector<fs::path>{path("from.bin")});
    ports.portAll();
    ports.waitForPort();
    checks.waitForSurvey();
    ASSERT_EQ(checks.heldPorts().size(), 1u);
    // Opening another image drops every held port; no row of the new table is held.
    open(path("from.bin"));
    checks.waitForSurvey();
    EXPECT_TRUE(checks.heldPorts().empty());
    for (const PatchCheckRow& row : checks.report().rows)
        EXPECT_FALSE(row.held);
}
