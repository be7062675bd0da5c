#pragma once

// What the windows do for the user (the main window, the Patch check window, the hidden form), held against both
// window systems: the Qt windows offscreen (tests/qt_tests.cpp) and the Win32 windows under Wine
// (tests/windows/window_tests.cpp). A scenario drives the real window through its controls and reads what it shows
// through its view interface (MainWindowView, the memo's MemoModel) and through a WindowDriver that does what only
// each system can do: answer its dialogs, click and hover, read its clipboard and its boxes. Include this header in
// exactly one source file of each test program and define there a WindowDriver over that system's windows, made
// fresh for each scenario; each row of windowScenarios() is one test case there. The failures come back as text, so
// that QtTest and GoogleTest report them alike. What one system alone has (its dialogs, fonts, focus, pixels, drops)
// is tested beside the contract in that view's own program.

#include "C166Firmware.h"
#include "FullflashFixture.h"

#include "ByteSink.h"
#include "FormLayout.h"
#include "HelpText.h"
#include "MainWindowView.h"
#include "MemoModel.h"
#include "PatchCheckCommands.h"
#include "PatchPortCommands.h"
#include "Settings.h"
#include "StartupText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace dravik::test::windowcontract {

// ---- the hooks each window system defines

// A message box as the window showed it.
struct ShownBox {
    std::string text;    // UTF-8
    std::string caption; // UTF-8
    bool ownedByMainWindow = false;
};

// The hidden connection-check form as its window system holds it, read through that system's own calls.
struct HiddenFormState {
    bool visible = true;
    std::string caption; // UTF-8
    std::string checkButtonText;
    std::string hideButtonText;
    // The outer frame's top-left corner and size, frame and title bar included, and the inner size.
    int left = 0;
    int top = 0;
    int outerWidth = 0;
    int outerHeight = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    // The check button within the form's inner area: another program clicks it where it finds it.
    LayoutRect checkButton;
    // The primary display's whole size.
    int screenWidth = 0;
    int screenHeight = 0;
};

// A window that shows a text (a port's report, a patch's record checks) as its window system holds it: whether it
// is shown, its caption and its text (UTF-8, with the line ends the system's control holds); not shown and empty
// while it is not made.
struct TextWindowState {
    bool shown = false;
    std::string caption;
    std::string text;
};

// The buttons of the Patch check window, numbered from 0 in this order.
enum class PatchCheckButton { Copy, Cancel, SaveBundle, ApplyToCopy, Port, TickAll, TickNone, PortAll, SavePorted };

// The windows of the Patch check whose picture a scenario leaves in the build folder.
enum class PictureOf { PatchCheck, PortReport };

class WindowDriver {
public:
    virtual ~WindowDriver() = default;

    // The window as the commands see it, and its memo's text, selection and scroll position.
    virtual MainWindowView& view() = 0;
    virtual const MemoModel& memo() = 0;
    // A folder of the scenario's own, empty at its start.
    virtual std::filesystem::path scenarioFolder() = 0;

    // The answers to the window's modal dialogs and boxes are taken in the order they were given.
    // The next file dialog the window runs: this name is typed into it and confirmed.
    virtual void answerFileDialog(const std::filesystem::path& name) = 0;
    // The next file dialog is cancelled.
    virtual void cancelFileDialog() = 0;
    // The next folder dialog the window runs: this folder is chosen in it and confirmed.
    virtual void answerFolderDialog(const std::filesystem::path& folder) = 0;
    // The next message box is read and closed (by its OK button where the system shows it).
    virtual void expectMessageBox() = 0;
    // The next question is read (it is among boxes() then) and answered.
    virtual void answerQuestion(QuestionAnswer answer) = 0;
    // How many file dialogs the window has run.
    virtual int fileDialogsRun() = 0;
    // The boxes shown so far, oldest first.
    virtual std::vector<ShownBox> boxes() = 0;

    // A press and a release of the left button over the control, as the mouse makes them.
    virtual void click(main_window::Control control) = 0;
    // A press over the control whose release is outside it.
    virtual void pressAndReleaseOutside(main_window::Control control) = 0;
    // The pointer moves onto the control, or off it; returns when the control has seen it.
    virtual void movePointerOnto(main_window::Control control) = 0;
    virtual void movePointerOff(main_window::Control control) = 0;
    // The scan gauge's maximum and progress.
    virtual std::int32_t gaugeMaxValue() = 0;
    virtual std::int32_t gaugeProgress() = 0;
    // The maker link's font style as drawn now (FontStyle bits).
    virtual unsigned linkFontStyle() = 0;

    // Files dropped on the main window, as the system delivers a drop; and whether the Patch check window has been
    // made.
    virtual void dropFiles(const std::vector<std::filesystem::path>& paths) = 0;
    virtual bool patchCheckWindowMade() = 0;

    // The Patch check window. Its survey runs off the window's thread: this returns once the window's own poll
    // took its report.
    virtual void finishSurvey() = 0;
    virtual bool surveyRunning() = 0;
    // How many patches make a survey that runs for a while, not for minutes: Wine reads each file far slower.
    virtual int largeSurveyPatchCount() = 0;
    // Whether a timer of the window's thread fires soon: the thread is free.
    virtual bool aTimerFires() = 0;
    // The progress line, and whether the cancel button can be pressed.
    virtual std::string surveyProgress() = 0;
    virtual bool cancelEnabled() = 0;
    // Whether the window is shown, and its caption (UTF-8); the line naming the image, and the totals line.
    virtual bool patchCheckWindowShown() = 0;
    virtual std::string patchCheckCaption() = 0;
    virtual std::string patchCheckImageLine() = 0;
    virtual std::string patchCheckTotals() = 0;
    // Files dropped on the Patch check window itself.
    virtual void dropFilesOnPatchCheck(const std::vector<std::filesystem::path>& paths) = 0;
    // The window's client area made width by height (in the units of FormLayout.h) as the user drags its frame,
    // and the table's size then, in the same units.
    virtual void resizePatchCheck(int width, int height) = 0;
    virtual LayoutRect patchCheckTableBounds() = 0;
    // A click on a column's heading; the filter's verdict choice and text set as the user sets them.
    virtual void clickPatchCheckHeading(int column) = 0;
    virtual void setPatchCheckFilter(int verdictChoice, const std::string& text) = 0;
    // A port runs off the window's thread: this returns once the window's own poll took its result (and ran the
    // dialogs and boxes that follow it).
    virtual void finishPort() = 0;
    // The window's picture, as it is on the screen, left in the build folder under the name given (a PNG).
    virtual void savePicture(PictureOf window, const std::string& fileName) = 0;
    // The table as shown: a row each, its cells of patch, verdict, records, detail, title and firmware (UTF-8); and
    // whether the verdict of row is drawn in the colour rgb (0xRRGGBB).
    virtual std::vector<std::vector<std::string>> patchCheckTable() = 0;
    // Each row's check box: 0 none, 1 cleared, 2 ticked. A click on a row's box as the user makes it, where the row
    // has one.
    virtual std::vector<int> rowBoxes() = 0;
    virtual void tickRow(int row, bool ticked) = 0;
    // What the Patch check's commands hold of the report shown.
    virtual const PatchCheckReport& patchCheckReport() = 0;
    // A button's caption (UTF-8), and the name offered by the file dialog the button runs, as it last ran.
    virtual std::string patchCheckButtonCaption(PatchCheckButton button) = 0;
    virtual std::filesystem::path dialogSuggestion(PatchCheckButton button) = 0;
    virtual bool verdictDrawnIn(int row, std::uint32_t rgb) = 0;
    // The clashes' text, UTF-8.
    virtual std::string patchCheckClashes() = 0;
    // A click on one of its buttons; a double click on a row of its table.
    virtual void clickPatchCheckButton(PatchCheckButton button) = 0;
    virtual void doubleClickPatchCheckRow(int row) = 0;
    // A row of its table selected, as a click on it selects it.
    virtual void selectPatchCheckRow(int row) = 0;
    // The window of a port's report, and that of one patch's record checks.
    virtual TextWindowState portReport() = 0;
    virtual TextWindowState recordChecks() = 0;

    // The system clipboard's text, and a text put there.
    virtual std::u16string clipboardText() = 0;
    virtual void setClipboardText(const std::u16string& text) = 0;
    // The addresses handed to the browser, oldest first, UTF-8.
    virtual std::vector<std::string> browsed() = 0;

    // The hidden connection-check form, made beside the main window as start-up makes it. Nothing shows it, so no
    // mouse reaches its buttons: a click is the one another program sends to a button it found by its text.
    virtual HiddenFormState hiddenForm() = 0;
    virtual void clickHiddenFormButton(connection_check_form::Control button) = 0;
};

// ---- what a scenario reports

class Failures {
public:
    void check(bool passed, const std::string& what)
    {
        if (!passed)
            m_failures.push_back(what);
    }
    template <typename Value>
    void equal(const Value& got, const Value& expected, const std::string& what)
    {
        if (!(got == expected)) {
            std::ostringstream text;
            text << what << ": got " << shown(got) << ", expected " << shown(expected);
            m_failures.push_back(text.str());
        }
    }
    const std::vector<std::string>& list() const { return m_failures; }

private:
    template <typename Value>
    static std::string shown(const Value& value)
    {
        if constexpr (std::is_same_v<Value, std::string>) {
            return '"' + (value.size() > 200 ? value.substr(0, 200) + "..." : value) + '"';
        } else if constexpr (std::is_same_v<Value, std::u16string>) {
            std::string ascii;
            for (const char16_t c : value)
                ascii += c < 0x80 ? static_cast<char>(c) : '?';
            return shown(ascii);
        } else if constexpr (std::is_arithmetic_v<Value>) {
            return std::to_string(value);
        } else {
            // A list: its items, one after the other.
            std::ostringstream text;
            text << '{';
            for (const auto& item : value)
                text << ' ' << shown(item);
            text << " }";
            return text.str();
        }
    }

    std::vector<std::string> m_failures;
};

using Scenario = void (*)(WindowDriver&, Failures&);

// ---- helpers of the contract

// The memo's whole text, as a save writes it (Windows-1252, CR LF).
inline std::string memoText(WindowDriver& window)
{
    StringSink text;
    window.view().writeMemoText(text);
    return std::move(text.text);
}

// An image opened through the open dialog, as the user opens it.
inline void openImage(WindowDriver& window, const std::filesystem::path& path)
{
    window.answerFileDialog(path);
    window.click(main_window::Control::OpenButton);
}

// The Patch check's fixture, in folder: c55.bin, a C55 image with two bytes planted at 0x100 and two at 0x200, and
// in the folder "patches" a patch of every verdict and one that clashes with another. Returns the image's path.
inline std::filesystem::path writePatchCheckFixture(const std::filesystem::path& folder)
{
    Bytes image(2 * kMiB, 0x00);
    plantSignature(image, 0, bytesOf("C55"), 38);
    plant(image, 0x100, {0x11, 0x22});
    plant(image, 0x200, {0x33, 0x44});
    writeFile(folder / "c55.bin", image);
    std::filesystem::create_directories(folder / "patches");
    const std::pair<const char*, const char*> patches[] = {
        {"applies.vkp", "100: 1122 AABB\n"},
        {"applied.vkp", "200: 5566 3344\n"},
        {"partly.vkp", "100: 1122 AABB\n200: 5566 3344\n"},
        {"conflict.vkp", "100: 9999 AABB\n"},
        {"refused.vkp", "100: 11G2 AABB\n"},
        {"clash.vkp", "100: 1122 CCDD\n"},
    };
    for (const auto& [name, text] : patches)
        writeFile(folder / "patches" / name, bytesOf(text));
    return folder / "c55.bin";
}

// A C55 v1 image of size bytes with pattern D every 6 bytes from 0x1000 to before patternsEnd: a listing of
// (patternsEnd - 0x1000) / 6 patch lines, longer than the memo shows.
inline Bytes patternedImage(std::size_t size, std::size_t patternsEnd)
{
    Bytes image(size, 0x00);
    plantSignature(image, 0, bytesOf("C55"), 1);
    for (std::size_t at = 0x1000; at + 6 < patternsEnd; at += 6)
        plant(image, at, kPatternD);
    return image;
}

inline std::string helpText()
{
    std::string text;
    for (std::string_view line : kHelpText)
        text += std::string(line) + "\r\n";
    return text;
}

// ---- the scenarios: open, save, copy, help and the links

// An image chosen in the open dialog is listed in the memo, and the gauge ends at its size (an empty file keeps
// the maximum it had: 100 in a new window); no box is shown.
inline void openShowsTheListingAndMovesTheGauge(WindowDriver& window, Failures& failures)
{
    const std::string unknown = ";ERROR: unknown Fullflash File. Please use an *.bin Fullflash File.";
    const struct {
        const char* name;
        std::size_t size;
        bool identified;
        std::vector<std::string> tail;
        std::int32_t maxValue;
        std::int32_t progress;
    } cases[] = {
        {"empty keeps the maximum", 0, false, {unknown}, 100, 0},
        {"identified", 2 * kMiB, true, {"; C55, v38", "", "000300: 0D0848C12D06 0D0848C10D06"}, 2 * kMiB, 2 * kMiB},
        {"unusable", 524166, false, {unknown}, 524166, 0},
    };
    for (const auto& c : cases) {
        Bytes image(c.size, 0xFF);
        if (c.identified) {
            plantSignature(image, 1, bytesOf("C55"), 38);
            plant(image, 0x300, kPatternD);
        }
        const std::filesystem::path path = window.scenarioFolder() / (std::string(c.name) + ".bin");
        writeFile(path, image);
        openImage(window, path);
        failures.equal(memoText(window), crlfText(withHeader(c.tail)), std::string(c.name) + ": the listing");
        failures.equal(window.gaugeMaxValue(), c.maxValue, std::string(c.name) + ": the gauge's maximum");
        failures.equal(window.gaugeProgress(), c.progress, std::string(c.name) + ": the gauge's progress");
    }
    failures.equal(window.boxes().size(), std::size_t(0), "boxes shown");
}

// A cancelled open dialog changes nothing: the start-up text stays, the gauge at its start.
inline void cancellingTheDialogChangesNothing(WindowDriver& window, Failures& failures)
{
    window.cancelFileDialog();
    window.click(main_window::Control::OpenButton);
    failures.equal(memoText(window), crlfText(startupText()), "the memo");
    failures.equal(window.gaugeMaxValue(), std::int32_t(100), "the gauge's maximum");
    failures.equal(window.gaugeProgress(), std::int32_t(0), "the gauge's progress");
    failures.equal(window.boxes().size(), std::size_t(0), "boxes shown");
}

// A file that cannot be opened is reported in the application's box; the loading notice stays (the header, three
// empty lines and the waiting line) and the window goes on.
inline void aFileThatCannotBeOpenedIsReportedAndTheWindowStaysUsable(WindowDriver& window, Failures& failures)
{
    const std::filesystem::path missing = window.scenarioFolder() / std::filesystem::path(u8"missing-\u20AC.bin");
    window.answerFileDialog(missing);
    window.expectMessageBox();
    window.click(main_window::Control::OpenButton);
    const std::vector<ShownBox> boxes = window.boxes();
    failures.equal(boxes.size(), std::size_t(1), "boxes shown");
    if (boxes.size() == 1) {
        const std::u8string name = missing.u8string();
        failures.equal(boxes[0].text,
                       "Datei " + std::string(name.begin(), name.end()) +
                           " kann nicht ge\xC3\xB6"
                           "ffnet werden.",
                       "the box's text");
        failures.equal(boxes[0].caption, std::string("Dravik"), "the box's caption");
        failures.check(!boxes[0].ownedByMainWindow, "the application's box");
    }
    failures.equal(window.view().memoLines().count(), 12, "the loading notice's lines");
    window.click(main_window::Control::HelpButton);
    failures.equal(memoText(window), helpText(), "help after the failure");
}

// The save button writes the memo's bytes to the chosen file and confirms it in the main window's box: a new file
// with a name beyond ASCII, an existing file replaced whole, the same bytes under .txt, ".vkp" added to a name
// without extension; the help text likewise, 42 lines each ended by CR LF.
inline void saveWritesTheMemosBytesAndConfirms(WindowDriver& window, Failures& failures)
{
    const SaveSample sample = saveSample();
    const std::filesystem::path image = window.scenarioFolder() / "image.bin";
    writeFile(image, sample.image);
    openImage(window, image);
    const std::string listing = crlfText(sample.listing);

    const std::filesystem::path vkp =
        window.scenarioFolder() / std::filesystem::path(u8"\u041F\u0430\u0442\u0447 \u20AC.vkp");
    const std::filesystem::path txt = window.scenarioFolder() / "patch.txt";
    writeFile(txt, Bytes(100000, 'o'));
    const auto save = [&](const std::filesystem::path& typed, const std::filesystem::path& saved,
                          const std::string& expected) {
        const std::size_t before = window.boxes().size();
        window.answerFileDialog(typed);
        window.expectMessageBox();
        window.click(main_window::Control::SaveButton);
        const std::u8string name = saved.u8string();
        failures.equal(readFile(saved), expected, "the bytes of " + std::string(name.begin(), name.end()));
        const std::vector<ShownBox> boxes = window.boxes();
        failures.equal(boxes.size(), before + 1, "boxes after saving " + std::string(name.begin(), name.end()));
        if (boxes.size() == before + 1) {
            failures.equal(boxes.back().text, std::string(name.begin(), name.end()) + " saved.", "the box's text");
            failures.equal(boxes.back().caption, std::string("Dravik"), "the box's caption");
            failures.check(boxes.back().ownedByMainWindow, "the main window's box");
        }
    };
    save(vkp, vkp, listing);
    save(txt, txt, listing);
    save(window.scenarioFolder() / "bare", window.scenarioFolder() / "bare.vkp", listing);

    window.click(main_window::Control::HelpButton);
    save(vkp, vkp, helpText());
}

// The copy button puts the memo's whole text on the clipboard, whatever was there, and selects it all: the start-up
// text, then an image's listing.
inline void copyPutsTheWholeTextOnTheClipboardAndSelectsIt(WindowDriver& window, Failures& failures)
{
    window.setClipboardText(u"before");
    window.click(main_window::Control::CopyButton);
    failures.equal(window.clipboardText(), window.memo().text(), "the start-up text on the clipboard");
    failures.equal(memoText(window), crlfText(startupText()), "the start-up text in the memo");
    failures.equal(window.memo().selectionStart(), 0, "the selection's start");
    failures.equal(window.memo().selectionEnd(), window.memo().length(), "the selection's end");

    const std::filesystem::path image = window.scenarioFolder() / "image.bin";
    writeFile(image, Bytes(9 * kMiB, 0x00));
    openImage(window, image);
    window.click(main_window::Control::CopyButton);
    const std::string expected = crlfText(withHeader({"; WARNING: Unknown/Unsupported Modell", ""}));
    failures.equal(window.clipboardText(), std::u16string(expected.begin(), expected.end()),
                   "the listing on the clipboard");
    failures.equal(window.memo().selectionStart(), 0, "the listing's selection start");
    failures.equal(window.memo().selectionEnd(), window.memo().length(), "the listing's selection end");
    failures.equal(window.boxes().size(), std::size_t(0), "boxes shown");
}

// Help text: 42 lines, with ü ä ß as single bytes, shown from its top with "### E" selected, however often it is
// asked for, after a listing longer than the memo that was scrolled to its end.
inline void helpShowsTheFortyTwoLinesFromTheTopWithItsSelection(WindowDriver& window, Failures& failures)
{
    const std::filesystem::path path = window.scenarioFolder() / "image.bin";
    writeFile(path, patternedImage(2 * kMiB, 0x4000));
    openImage(window, path);
    failures.check(window.memo().topLine() > 0, "a listing longer than the memo, scrolled to its end");

    for (int click = 0; click < 2; ++click) {
        const std::string round = click == 0 ? "first help: " : "second help: ";
        window.click(main_window::Control::HelpButton);
        failures.equal(memoText(window), helpText(), round + "the help text, shown once");
        failures.equal(window.view().memoLines().count(), kHelpLineCount, round + "its lines");
        failures.equal(window.memo().topLine(), 0, round + "the first line in view");
        failures.equal(window.memo().selectionStart(), 1, round + "the selection's start");
        failures.equal(window.memo().selectionEnd(), 6, round + "the selection's end");
    }
    const std::string bytes = memoText(window);
    failures.check(bytes.find("dr\xFC"
                              "cke \"Open Fubu\" und w\xE4hle das Fullbackup\r\n") != std::string::npos,
                   "ü and ä as single bytes");
    failures.check(bytes.find("Viel Spa\xDF mit") != std::string::npos, "ß as a single byte");
    failures.equal(window.boxes().size(), std::size_t(0), "boxes shown");
}

// The maker link is underlined while the pointer is over it, and only then; a click on it and on the banner hands
// their addresses to the browser, a press that ends outside is no click, and the memo keeps its text.
inline void theLinkUnderlinesWhileHoveredAndBothLinksOpenTheirAddresses(WindowDriver& window, Failures& failures)
{
    using main_window::Control;
    for (int round = 0; round < 2; ++round) {
        window.movePointerOnto(Control::MakerLink);
        failures.equal(window.linkFontStyle(), static_cast<unsigned>(Underline), "hovered: underlined alone");
        window.movePointerOff(Control::MakerLink);
        failures.equal(window.linkFontStyle(), 0u, "left: plain");
    }
    window.movePointerOnto(Control::MakerLink);
    window.click(Control::MakerLink);
    failures.equal(window.linkFontStyle(), static_cast<unsigned>(Underline), "underlined until the pointer leaves");
    window.pressAndReleaseOutside(Control::SponsorBanner);
    window.click(Control::SponsorBanner);
    failures.equal(window.browsed(),
                   std::vector<std::string>{std::string("http://") + settings::kMakerHost, settings::kSponsorShopUrl},
                   "the addresses browsed");
    failures.equal(memoText(window), crlfText(startupText()), "the memo's text");
}

// ---- the scenario of the hidden form

// The connection-check form is made hidden, centred on the whole screen by its outer size, with the caption and
// button text other programs find it by; neither of its buttons shows it or moves it.
inline void theHiddenFormIsMadeCentredAndNeitherButtonShowsIt(WindowDriver& window, Failures& failures)
{
    namespace layout = connection_check_form;
    const HiddenFormState made = window.hiddenForm();
    failures.check(!made.visible, "the form is shown when made");
    failures.equal(made.caption, std::string(layout::kFrame.caption), "the form's caption");
    failures.equal(made.checkButtonText, std::string(layout::kCheckButton.caption), "the check button's text");
    failures.equal(made.hideButtonText, std::string(layout::kHideButton.caption), "the hide button's text");
    failures.equal(made.clientWidth, layout::kFrame.clientWidth, "the form's inner width");
    failures.equal(made.clientHeight, layout::kFrame.clientHeight, "the form's inner height");
    const LayoutRect& button = made.checkButton;
    failures.equal(std::vector<int>{button.left, button.top, button.width, button.height},
                   std::vector<int>{layout::kCheckButton.bounds.left, layout::kCheckButton.bounds.top,
                                    layout::kCheckButton.bounds.width, layout::kCheckButton.bounds.height},
                   "the check button's bounds");
    failures.check(made.screenWidth > 0 && made.screenHeight > 0, "the screen has a size");
    failures.equal(made.left, made.screenWidth / 2 - made.outerWidth / 2, "the form's left edge");
    failures.equal(made.top, made.screenHeight / 2 - made.outerHeight / 2, "the form's top edge");

    for (const auto button : {layout::Control::CheckButton, layout::Control::HideButton}) {
        window.clickHiddenFormButton(button);
        const HiddenFormState after = window.hiddenForm();
        const std::string which = button == layout::Control::CheckButton ? "check" : "hide";
        failures.check(!after.visible, "the " + which + " button shows the form");
        failures.check(after.left == made.left && after.top == made.top, "the " + which + " button moves the form");
    }
    failures.check(window.boxes().empty(), "a box is shown");
}

// ---- the scenarios: the Patch check

// Patches dropped while no image is open: a box of the main window asks for one, and no Patch check window is made.
inline void aDropWithoutAnOpenImageAsksForOne(WindowDriver& window, Failures& failures)
{
    writePatchCheckFixture(window.scenarioFolder());
    window.expectMessageBox();
    window.dropFiles({window.scenarioFolder() / "patches"});
    const std::vector<ShownBox> boxes = window.boxes();
    failures.equal(boxes.size(), std::size_t(1), "boxes shown");
    if (boxes.size() == 1) {
        failures.equal(boxes[0].text, std::string(kOpenImageFirstText), "the box's text");
        failures.equal(boxes[0].caption, std::string("Patch check"), "the box's caption");
        failures.check(boxes[0].ownedByMainWindow, "the main window's box");
    }
    failures.check(!window.patchCheckWindowMade(), "no Patch check window");
}

// The name of a patch of the fixture as the Patch check window shows it: relative to the folder dropped, with the
// system's separator.
inline std::string fixtureName(const char* name) { return (std::filesystem::path("patches") / name).string(); }

// The text without its carriage returns: the lines as both systems hold them, whatever their line ends.
inline std::string withoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// Patches dropped while an image is open: the Patch check window shows a row per patch (its name, its verdict in
// the verdict's colour, its records and what refused it or conflicts) and the pair that clashes; its copy button
// puts the survey's table, with the full paths, on the clipboard; a double click on a row shows that patch's record
// checks in a window of their own.
inline void droppedPatchesShowTheTableTheClashesAndARowsRecordChecks(WindowDriver& window, Failures& failures)
{
    openImage(window, writePatchCheckFixture(window.scenarioFolder()));
    window.dropFiles({window.scenarioFolder() / "patches"});
    window.finishSurvey();
    failures.check(window.patchCheckWindowShown(), "the Patch check window shown");
    failures.equal(window.patchCheckCaption(), std::string("Patch check: c55.bin"), "its caption: the image's name");
    failures.equal(window.patchCheckImageLine().substr(0, 34), std::string("Checked against c55.bin (C55, v38)"),
                   "the line naming the image and its model");
    failures.equal(window.patchCheckTotals(),
                   std::string("patches: 6, applies: 2, applied: 1, partly-applied: 1, conflict: 1, refused: 1, "
                               "unreadable: 0, clashes: 1, ticked: 2"),
                   "the totals line");
    const struct {
        const char* name;
        const char* verdict;
        const char* records;
        std::uint32_t rgb;
    } rows[] = {
        {"applied.vkp", "applied", "1", 0x0000C0},       {"applies.vkp", "applies", "1", 0x008000},
        {"clash.vkp", "applies", "1", 0x008000},         {"conflict.vkp", "conflict", "1", 0xC00000},
        {"partly.vkp", "partly-applied", "2", 0xE07000}, {"refused.vkp", "refused", "-", 0x808080},
    };
    const std::vector<std::vector<std::string>> table = window.patchCheckTable();
    failures.equal(table.size(), std::size(rows), "the table's rows");
    for (std::size_t r = 0; r < std::size(rows) && r < table.size(); ++r) {
        const std::string row = std::string("row of ") + rows[r].name;
        const std::vector<std::string> cells(table[r].begin(),
                                             table[r].begin() + std::min<std::size_t>(3, table[r].size()));
        failures.equal(cells, std::vector<std::string>{fixtureName(rows[r].name), rows[r].verdict, rows[r].records},
                       row + ": patch, verdict and records");
        failures.check(window.verdictDrawnIn(static_cast<int>(r), rows[r].rgb), row + ": the verdict in its colour");
    }
    if (table.size() == std::size(rows) && table[3].size() == 4 && table[5].size() == 4) {
        failures.check(table[3][3].find("conflict at") != std::string::npos, "the conflict's detail");
        failures.equal(table[5][3].substr(0, 2), std::string("1:"), "the refusal's detail");
    }
    // Of the clashing pair only the first is ticked: the clash list, of the ticked, has none until both are.
    failures.equal(withoutCarriageReturns(window.patchCheckClashes()),
                   std::string("none among the ticked patches (1 clash in all: the rows marked \"clashes with\")"),
                   "no clash among the ticked");
    if (table.size() == std::size(rows) && table[2].size() == 6)
        failures.equal(table[2][3], "clashes with " + fixtureName("applies.vkp"), "the clashing row says with which");
    window.tickRow(2, true);
    failures.equal(window.patchCheckClashes(),
                   "000100 (and 1 more address): " + fixtureName("applies.vkp") + " and " + fixtureName("clash.vkp"),
                   "the clashes among the ticked");
    window.savePicture(PictureOf::PatchCheck, "patch-check-clashes.png");

    window.setClipboardText(u"before");
    window.clickPatchCheckButton(PatchCheckButton::Copy);
    const std::u16string copied = window.clipboardText();
    failures.equal(copied.substr(0, 7), std::u16string(u"verdict"), "the copied table's start");
    failures.check(copied.find((window.scenarioFolder() / "patches" / "refused.vkp").u16string()) !=
                       std::u16string::npos,
                   "the copied table's full paths");
    failures.check(copied.find(u"clashes: 1\r\n") != std::u16string::npos, "the copied table's count of clashes");

    window.doubleClickPatchCheckRow(4);
    const TextWindowState checks = window.recordChecks();
    failures.check(checks.shown, "the record checks shown");
    failures.equal(checks.caption, "Patch check: " + fixtureName("partly.vkp"), "their caption");
    failures.equal(withoutCarriageReturns(checks.text),
                   std::string("000100 (line 1): applies\n000200 (line 2): already applied\nrecords: 2, apply: 1, "
                               "already applied: 1, conflicts: 0 - the patch does not fit this image\n"),
                   "their text");
    failures.equal(window.boxes().size(), std::size_t(0), "boxes shown");
}

// Many patches that all clash: the drop returns at once, the window answers while the survey runs and shows how far
// it is, and the cancel button stops it; the first survey finishes with the clashes capped, and a cancelled one
// leaves the report shown.
inline void aLargeSurveyRunsOffTheWindowsThreadAndCanBeCancelled(WindowDriver& window, Failures& failures)
{
    const std::filesystem::path image = writePatchCheckFixture(window.scenarioFolder());
    const std::filesystem::path many = window.scenarioFolder() / "many";
    std::filesystem::create_directories(many);
    const int count = window.largeSurveyPatchCount();
    for (int i = 0; i < count; ++i) {
        char name[32], text[32];
        std::snprintf(name, sizeof name, "p%05d.vkp", i);
        std::snprintf(text, sizeof text, "100: 1122 %04d\n", 1000 + i);
        writeFile(many / name, bytesOf(text));
    }
    openImage(window, image);
    window.dropFiles({many});
    failures.check(window.patchCheckWindowShown(), "the Patch check window shown");
    failures.check(window.surveyRunning(), "the drop returns while the survey runs");
    if (window.surveyRunning()) {
        failures.check(window.cancelEnabled(), "cancel while it runs");
        failures.equal(window.surveyProgress().substr(0, 18), std::string("checking patches: "),
                       "the progress while it runs");
        failures.check(window.aTimerFires(), "a timer of the window's thread fires while it runs");
    }
    window.finishSurvey();
    failures.equal(window.surveyProgress(), std::to_string(count) + " patches checked", "the progress at its end");
    failures.check(!window.cancelEnabled(), "no cancel after it");
    failures.equal(window.patchCheckTable().size(), std::size_t(count), "the table's rows");
    // All of them ticked: the clashes among them, capped.
    window.clickPatchCheckButton(PatchCheckButton::TickAll);
    const std::string clashes = withoutCarriageReturns(window.patchCheckClashes());
    // Of the pairs listed, those of two rows that apply (p00122 writes what is there: applied, with no box).
    const std::ptrdiff_t listed = count > 122 ? 999 : 1000;
    failures.equal(std::count(clashes.begin(), clashes.end(), '\n'), listed, "the clashes listed");
    failures.equal(clashes.substr(clashes.rfind('\n') + 1),
                   "and up to " + std::to_string(count * (count - 1) / 2 - 1000) + " more clashes not listed",
                   "the clashes' last line");

    window.dropFiles({many});
    failures.check(window.cancelEnabled(), "cancel in the second survey");
    window.clickPatchCheckButton(PatchCheckButton::Cancel);
    window.finishSurvey();
    failures.equal(window.surveyProgress().substr(0, 16), std::string("cancelled after "), "the progress cancelled");
    failures.equal(window.patchCheckTable().size(), std::size_t(count), "the report shown stays");
    failures.equal(window.boxes().size(), std::size_t(0), "boxes shown");
}

// The ticked patches joined: the table shows each patch's title in its own letters (else its file's name) and
// firmware; ticked at first are the rows that apply, and only rows that can be joined have a box. A clash among
// the ticked says so in a box, before any dialog; else the bundle is saved under the name chosen (the dialog
// offers MODELvN-bundle.vkp beside the image), or applied to a copy: never the open image itself, and the undo
// patch beside the copy, which a box names.
inline void theTickedPatchesAreJoinedSavedOrAppliedToACopy(WindowDriver& window, Failures& failures)
{
    const std::filesystem::path folder = window.scenarioFolder();
    const std::filesystem::path image = writePatchCheckFixture(folder);
    // "Заголовок" in Windows-1251: a title in Cyrillic.
    writeFile(folder / "patches" / "titled.vkp",
              bytesOf(";C55v38\r\n;\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA\r\n;(c) x\r\n300: 00 01\r\n"));
    openImage(window, image);
    window.dropFiles({folder / "patches"});
    window.finishSurvey();
    const int dialogsBefore = window.fileDialogsRun();
    const std::vector<std::vector<std::string>> table = window.patchCheckTable();
    failures.equal(table.size(), std::size_t(7), "the table's rows");
    if (table.size() == 7 && table[1].size() == 6 && table[6].size() == 6) {
        failures.equal(table[6][4],
                       std::string("\xD0\x97\xD0\xB0\xD0\xB3\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA"),
                       "a title in Cyrillic");
        failures.equal(table[6][5], std::string("C55v38"), "its firmware");
        failures.equal(table[1][4], std::string("applies.vkp"), "no title: the file's name");
    }
    failures.equal(window.rowBoxes(), std::vector<int>{0, 2, 1, 0, 2, 0, 2},
                   "ticked at first the rows that apply (applies, partly, titled) but the second of the clashing "
                   "pair; no box on the others");
    window.tickRow(2, true);
    failures.equal(window.patchCheckButtonCaption(PatchCheckButton::SaveBundle),
                   std::string("save as one patch\xE2\x80\xA6"), "the save button's caption");
    failures.equal(window.patchCheckButtonCaption(PatchCheckButton::ApplyToCopy),
                   std::string("apply to a copy\xE2\x80\xA6"), "the copy button's caption");

    window.expectMessageBox();
    window.clickPatchCheckButton(PatchCheckButton::SaveBundle);
    std::vector<ShownBox> boxes = window.boxes();
    failures.equal(boxes.size(), std::size_t(1), "a box for the clash");
    if (boxes.size() == 1) {
        const std::string clash = "clash at 000100: " + fixtureName("applies.vkp") + " and " + fixtureName("clash.vkp");
        failures.check(boxes[0].text.find(clash) != std::string::npos, "the clash in the box: " + boxes[0].text);
        failures.equal(boxes[0].caption, std::string(kPatchCheckCaption), "its caption");
    }
    failures.equal(window.fileDialogsRun(), dialogsBefore, "no dialog for a clash");

    // clash.vkp cleared; a click where the applied row has no box changes nothing.
    window.tickRow(2, false);
    window.tickRow(0, true);
    const std::vector<int> ticks = window.rowBoxes();
    failures.check(ticks.size() == 7 && ticks[0] == 0 && ticks[2] == 1, "the boxes after the clicks");
    const std::vector<PatchCheckRow>& rows = window.patchCheckReport().rows;
    failures.check(rows.size() == 7 && !rows[0].chosen && !rows[2].chosen, "neither row chosen");

    window.cancelFileDialog();
    window.clickPatchCheckButton(PatchCheckButton::SaveBundle);
    failures.equal(window.dialogSuggestion(PatchCheckButton::SaveBundle).string(),
                   (folder / "C55v38-bundle.vkp").string(), "the bundle's name offered");
    window.answerFileDialog(folder / "bundle.vkp");
    window.expectMessageBox();
    window.clickPatchCheckButton(PatchCheckButton::SaveBundle);
    failures.equal(readFile(folder / "bundle.vkp").substr(0, 43),
                   std::string(";C55v38\r\n; Bundle of 3 patches, 4 records\r\n"), "the bundle's head");
    boxes = window.boxes();
    failures.equal(boxes.size(), std::size_t(2), "a box for the bundle written");
    if (boxes.size() == 2)
        failures.check(boxes[1].text.find("bundle.vkp: 3 patches (4 records) joined into one, for c55.bin.") !=
                           std::string::npos,
                       "the bundle's box: " + boxes[1].text);

    window.cancelFileDialog();
    window.clickPatchCheckButton(PatchCheckButton::ApplyToCopy);
    failures.equal(window.dialogSuggestion(PatchCheckButton::ApplyToCopy).string(),
                   (folder / "c55-patched.bin").string(), "the copy's name offered");
    window.answerFileDialog(image);
    window.expectMessageBox();
    window.clickPatchCheckButton(PatchCheckButton::ApplyToCopy);
    boxes = window.boxes();
    failures.equal(boxes.size(), std::size_t(3), "a box for the open image as the copy");
    if (boxes.size() == 3)
        failures.equal(boxes[2].text, std::string(kCopyIsTheImageText), "its text");
    window.answerFileDialog(folder / "copy.bin");
    window.expectMessageBox();
    window.clickPatchCheckButton(PatchCheckButton::ApplyToCopy);
    boxes = window.boxes();
    failures.equal(boxes.size(), std::size_t(4), "a box for the copy written");
    if (boxes.size() == 4)
        failures.check(boxes[3].text.find("copy-undo.vkp") != std::string::npos &&
                           boxes[3].text.find("the image c55.bin with") != std::string::npos,
                       "the image patched and the undo patch named: " + boxes[3].text);
    const std::string copy = readFile(folder / "copy.bin");
    failures.equal(copy.size(), std::size_t(2 * kMiB), "the copy's size");
    if (copy.size() == 2 * kMiB) {
        failures.equal(copy.substr(0x100, 2), std::string("\xAA\xBB"), "the copy's bytes at 0x100");
        failures.equal(copy.substr(0x300, 1), std::string("\x01"), "the copy's byte at 0x300");
    }
    failures.check(readFile(folder / "copy-undo.vkp").find("000300: 01 00\r\n") != std::string::npos,
                   "the undo patch's record");

    // Again to the same copy: the dialog asks before it replaces the copy (answered by the name typed again where
    // the system's dialog asks), and a question names the undo patch there before it is replaced; No keeps both.
    writeFile(folder / "copy-undo.vkp", bytesOf("the earlier undo patch\r\n"));
    window.answerFileDialog(folder / "copy.bin");
    window.answerQuestion(QuestionAnswer::No);
    window.clickPatchCheckButton(PatchCheckButton::ApplyToCopy);
    boxes = window.boxes();
    failures.equal(boxes.size(), std::size_t(5), "the question about the undo patch");
    if (boxes.size() == 5)
        failures.check(boxes[4].text.find((folder / "copy-undo.vkp").string()) != std::string::npos,
                       "the undo patch named in the question: " + boxes[4].text);
    failures.equal(readFile(folder / "copy-undo.vkp"), std::string("the earlier undo patch\r\n"),
                   "the undo patch there before, kept");
}

// A patch in conflict, made for another firmware, is ported from the Patch check window: without a row chosen a
// box says to choose one; with one, a question asks whether to port with FROM (its title names the firmware the
// patch was made for), the port runs off the window's thread, and the name to save under is offered beside the
// image; the report says what it wrote and to check it, and the ported patch joins the table. Without FROM, its
// own choice, the report says why the new code cannot be ported, and no name is asked for; Cancel ports nothing.
inline void aPatchInConflictIsPortedFromThePatchCheckWindow(WindowDriver& window, Failures& failures)
{
    const std::filesystem::path folder = window.scenarioFolder();
    const c166fw::Firmware first = c166fw::firstFirmware();
    writeFile(folder / "from.bin", first.image);
    writeFile(folder / "image.bin", c166fw::secondFirmware().image);
    const std::string patch = ";C55v24\r\n" + c166fw::vkpLines(c166fw::hookAndCave(first, first));
    std::filesystem::create_directories(folder / "patches");
    writeFile(folder / "patches" / "hook.vkp", Bytes(patch.begin(), patch.end()));
    openImage(window, folder / "image.bin");
    window.dropFiles({folder / "patches" / "hook.vkp"});
    window.finishSurvey();
    const std::vector<std::vector<std::string>> table = window.patchCheckTable();
    failures.check(table.size() == 1 && table[0].size() > 1 && table[0][1] == "conflict", "the patch in conflict");
    failures.equal(window.patchCheckButtonCaption(PatchCheckButton::Port), std::string("port\xE2\x80\xA6"),
                   "the port button's caption");

    window.expectMessageBox();
    window.clickPatchCheckButton(PatchCheckButton::Port);
    std::vector<ShownBox> boxes = window.boxes();
    failures.equal(boxes.size(), std::size_t(1), "a box without a row chosen");
    if (boxes.size() == 1)
        failures.equal(boxes[0].text, std::string(kChoosePatchToPortText), "its text");

    const int dialogsBefore = window.fileDialogsRun();
    window.selectPatchCheckRow(0);
    window.answerQuestion(QuestionAnswer::Yes);
    window.answerFileDialog(folder / "from.bin");
    window.answerFileDialog(folder / "ported");
    window.clickPatchCheckButton(PatchCheckButton::Port);
    window.finishPort();
    boxes = window.boxes();
    failures.equal(boxes.size(), std::size_t(2), "the question with or without FROM");
    if (boxes.size() == 2)
        failures.check(boxes[1].text.find("C55v24") != std::string::npos, "it names the firmware: " + boxes[1].text);
    failures.equal(window.fileDialogsRun(), dialogsBefore + 2, "the dialogs of FROM and of the name");
    const TextWindowState report = window.portReport();
    failures.check(report.shown, "the port's report shown");
    failures.equal(report.caption, std::string("Port: hook.vkp"), "its caption");
    const std::string text = withoutCarriageReturns(report.text);
    failures.check(text.find("2 records ported\n") != std::string::npos, "the records ported: " + text);
    const std::string written =
        "written to " + (folder / "ported.vkp").string() + "\n" + std::string(kPortCheckAndBackupText) + "\n";
    failures.check(text.size() >= written.size() && text.substr(text.size() - written.size()) == written,
                   "the file written and the advice, last: " + text);
    failures.equal(readFile(folder / "ported.vkp").substr(0, 87),
                   std::string(";C55v25\r\n;(p) ported by dravik-patch from from.bin (C55, v24) to image.bin "
                               "(C55, v25)\r\n"),
                   "the ported patch's head");
    window.savePicture(PictureOf::PortReport, "port-report.png");
    window.finishSurvey();
    const std::vector<std::vector<std::string>> joined = window.patchCheckTable();
    failures.check(joined.size() == 2 && joined[1].size() > 1 && joined[1][0].find("ported.vkp") != std::string::npos &&
                       joined[1][1] == "applies",
                   "the ported patch joins the table, and applies");

    window.selectPatchCheckRow(0);
    window.answerQuestion(QuestionAnswer::No);
    window.clickPatchCheckButton(PatchCheckButton::Port);
    window.finishPort();
    failures.equal(window.fileDialogsRun(), dialogsBefore + 2, "without FROM: no dialog");
    failures.check(window.portReport().text.find("new code in a free area: it cannot be ported without --from FROM") !=
                       std::string::npos,
                   "the report says why");
    window.answerQuestion(QuestionAnswer::Cancel);
    window.clickPatchCheckButton(PatchCheckButton::Port);
    window.finishPort();
    failures.equal(window.fileDialogsRun(), dialogsBefore + 2, "cancelled: no dialog");
    failures.equal(window.boxes().size(), std::size_t(4), "no other box");
}

// "port all…" ports every patch in conflict with the FROM files one dialog gives, off the window's thread; the
// ported patches join the table as rows of their own, ticked, before any file is written, and a row that cannot
// be ported says why in its detail; "save ported…" writes them into the folder a folder dialog gives.
inline void portAllHoldsThePortedPatchesAndSavePortedWritesThem(WindowDriver& window, Failures& failures)
{
    const std::filesystem::path folder = window.scenarioFolder();
    const c166fw::Firmware first = c166fw::firstFirmware();
    const c166fw::Firmware second = c166fw::secondFirmware();
    writeFile(folder / "from.bin", first.image);
    writeFile(folder / "image.bin", second.image);
    std::filesystem::create_directories(folder / "patches");
    const std::string hook = ";C55v24\r\n;hook\r\n" + c166fw::vkpLines(c166fw::hookAndCave(first, first));
    writeFile(folder / "patches" / "hook.vkp", Bytes(hook.begin(), hook.end()));
    // Bytes that neither firmware holds there: in conflict, and not ported.
    Bytes strange = c166fw::slice(second.image, c166fw::kTable, 8);
    for (std::uint8_t& byte : strange)
        byte = static_cast<std::uint8_t>(byte ^ 0xA5);
    const std::string lost = ";C55v24\r\n;lost\r\n" + c166fw::vkpLines({{c166fw::kTable, strange, Bytes(8, 0x01)}});
    writeFile(folder / "patches" / "lost.vkp", Bytes(lost.begin(), lost.end()));
    openImage(window, folder / "image.bin");
    window.dropFiles({folder / "patches"});
    window.finishSurvey();
    failures.equal(window.patchCheckButtonCaption(PatchCheckButton::PortAll), std::string("port all\xE2\x80\xA6"),
                   "the port all button's caption");
    failures.equal(window.patchCheckButtonCaption(PatchCheckButton::SavePorted), std::string("save ported\xE2\x80\xA6"),
                   "the save ported button's caption");

    const int dialogsBefore = window.fileDialogsRun();
    window.answerQuestion(QuestionAnswer::Yes);
    window.answerFileDialog(folder / "from.bin");
    window.clickPatchCheckButton(PatchCheckButton::PortAll);
    window.finishPort();
    window.finishSurvey();
    failures.equal(window.fileDialogsRun(), dialogsBefore + 1, "one dialog: the FROM files");
    const TextWindowState report = window.portReport();
    failures.check(report.shown, "the report shown");
    failures.equal(report.caption, std::string(kPortAllCaption), "its caption");
    const std::string text = withoutCarriageReturns(report.text);
    failures.check(text.find("hook.vkp: ported\n") != std::string::npos &&
                       text.find("lost.vkp: not-ported: ") != std::string::npos,
                   "it says what came of each: " + text);
    std::vector<std::vector<std::string>> table = window.patchCheckTable();
    const bool three = table.size() == 3 && table[0].size() > 3 && table[1].size() > 3 && table[2].size() > 3;
    failures.check(three, "the ported patch joins the table as a row of its own");
    if (three) {
        failures.check(table[0][3].rfind("ported: see hook.vkp (ported)", 0) == 0, "the row ported: " + table[0][3]);
        failures.check(table[1][3].rfind("not ported: ", 0) == 0, "the row not ported says why: " + table[1][3]);
        failures.equal(table[2][0], std::string("hook.vkp (ported)"), "the ported row's name");
        failures.equal(table[2][1], std::string("applies"), "it applies to the image");
        failures.equal(table[2][4], std::string("(p) hook"), "its title has the port's mark");
    }
    const std::vector<int> boxes = window.rowBoxes();
    failures.check(boxes.size() == 3 && boxes[2] == 2, "the ported row is ticked");
    failures.check(!std::filesystem::exists(folder / "ported"), "nothing written before save ported");
    // The folder made in the dialog, as its "new folder" button makes it.
    std::filesystem::create_directories(folder / "ported");
    window.savePicture(PictureOf::PatchCheck, "port-all.png");

    window.answerFolderDialog(folder / "ported");
    window.expectMessageBox();
    window.clickPatchCheckButton(PatchCheckButton::SavePorted);
    const std::vector<ShownBox> shown = window.boxes();
    failures.check(!shown.empty() && shown.back().text.rfind("1 ported patch written to ", 0) == 0,
                   "a box says what was written where");
    const std::string head =
        ";C55v25\r\n;hook\r\n;(p) ported by dravik-patch from from.bin (C55, v24) to image.bin (C55, v25)\r\n";
    failures.equal(readFile(folder / "ported" / "hook.vkp").substr(0, head.size()), head, "the ported patch's head");
    window.finishSurvey();
    table = window.patchCheckTable();
    failures.check(table.size() == 3 && table[2].size() > 1 && table[2][0].find("ported") != std::string::npos &&
                       table[2][0].find("(ported)") == std::string::npos && table[2][1] == "applies",
                   "the row is the file written now");
}

// The window belongs to the image open: opening another surveys the same patches against it, its caption and
// image line name the new image, and its verdicts and ticks are the new image's; patches dropped on the Patch
// check window itself are checked too.
inline void openingAnotherImageChecksThePatchesAgainstIt(WindowDriver& window, Failures& failures)
{
    const std::filesystem::path folder = window.scenarioFolder();
    const std::filesystem::path image = writePatchCheckFixture(folder);
    openImage(window, image);
    window.dropFiles({folder / "patches"});
    window.finishSurvey();
    Bytes other(2 * kMiB, 0x00);
    plantSignature(other, 0, bytesOf("C55"), 39);
    plant(other, 0x100, {0xAA, 0xBB});
    plant(other, 0x200, {0x55, 0x66});
    std::filesystem::create_directories(folder / "other");
    writeFile(folder / "other" / "second.bin", other);
    openImage(window, folder / "other" / "second.bin");
    window.finishSurvey();
    failures.equal(window.patchCheckCaption(), std::string("Patch check: second.bin"), "the caption names it");
    failures.equal(window.patchCheckImageLine().substr(0, 37), std::string("Checked against second.bin (C55, v39)"),
                   "the image line names it");
    const std::vector<std::vector<std::string>> table = window.patchCheckTable();
    failures.equal(table.size(), std::size_t(6), "the same patches");
    if (table.size() == 6 && table[0].size() > 1 && table[1].size() > 1) {
        failures.equal(table[0][1], std::string("applies"), "applied.vkp applies to it");
        failures.equal(table[1][1], std::string("applied"), "applies.vkp is applied in it");
    }
    failures.equal(window.rowBoxes(), std::vector<int>{2, 0, 0, 0, 2, 0}, "the ticks of the new verdicts");

    const std::string extra = "300: 00 01\n";
    writeFile(folder / "extra.vkp", bytesOf(extra.c_str()));
    window.dropFilesOnPatchCheck({folder / "extra.vkp"});
    window.finishSurvey();
    const std::vector<std::vector<std::string>> dropped = window.patchCheckTable();
    failures.check(dropped.size() == 1 && !dropped[0].empty() && dropped[0][0] == "extra.vkp",
                   "a drop on the Patch check window is checked");
    failures.equal(window.boxes().size(), std::size_t(0), "boxes shown");
}

// The window can be made larger, the table growing with it, and no smaller than its minimum; a click on a heading
// sorts by that column (again: the other way), the filter shows the rows of a verdict or holding a text, tick all
// and tick none tick the rows shown, and the totals line counts what is ticked and shown.
inline void thePatchCheckWindowResizesSortsFiltersAndTicks(WindowDriver& window, Failures& failures)
{
    const std::filesystem::path folder = window.scenarioFolder();
    openImage(window, writePatchCheckFixture(folder));
    window.dropFiles({folder / "patches"});
    window.finishSurvey();
    const LayoutRect before = window.patchCheckTableBounds();
    window.resizePatchCheck(patch_check_window::kWidth + 200, patch_check_window::kHeight + 150);
    const LayoutRect after = window.patchCheckTableBounds();
    failures.check(after.width >= before.width + 190 && after.width <= before.width + 210,
                   "the table grows with the window's width: " + std::to_string(before.width) + " to " +
                       std::to_string(after.width));
    failures.check(after.height >= before.height + 140 && after.height <= before.height + 160,
                   "the table grows with the window's height: " + std::to_string(before.height) + " to " +
                       std::to_string(after.height));
    window.resizePatchCheck(100, 100);
    const LayoutRect smallest = window.patchCheckTableBounds();
    failures.check(smallest.width >= patch_check_window::kMinimumWidth - 20 && smallest.height > 100,
                   "no smaller than its minimum: " + std::to_string(smallest.width) + " by " +
                       std::to_string(smallest.height));
    window.resizePatchCheck(patch_check_window::kWidth + 200, patch_check_window::kHeight + 150);

    const auto column = [&](std::size_t index) {
        std::vector<std::string> cells;
        for (const std::vector<std::string>& row : window.patchCheckTable())
            cells.push_back(index < row.size() ? row[index] : std::string());
        return cells;
    };
    window.clickPatchCheckHeading(1);
    failures.equal(column(1),
                   std::vector<std::string>{"applied", "applies", "applies", "conflict", "partly-applied", "refused"},
                   "sorted by verdict");
    window.clickPatchCheckHeading(1);
    failures.equal(column(1),
                   std::vector<std::string>{"refused", "partly-applied", "conflict", "applies", "applies", "applied"},
                   "sorted by verdict, the other way");
    window.setPatchCheckFilter(1, "");
    failures.equal(column(0), std::vector<std::string>{fixtureName("applies.vkp"), fixtureName("clash.vkp")},
                   "only the rows that apply");
    window.clickPatchCheckButton(PatchCheckButton::TickAll);
    failures.equal(window.rowBoxes(), std::vector<int>{2, 2}, "tick all: the rows shown");
    failures.check(window.patchCheckTotals().find(", ticked: 3, shown: 2") != std::string::npos,
                   "the totals: " + window.patchCheckTotals());
    window.savePicture(PictureOf::PatchCheck, "patch-check-filtered.png");
    window.setPatchCheckFilter(0, "PARTLY");
    failures.equal(column(0), std::vector<std::string>{fixtureName("partly.vkp")}, "the rows holding a text");
    window.setPatchCheckFilter(0, "");
    window.clickPatchCheckButton(PatchCheckButton::TickNone);
    // Still sorted by verdict, the other way: refused, partly, conflict, applies, clash, applied.
    failures.equal(window.rowBoxes(), std::vector<int>{0, 1, 0, 1, 1, 0}, "tick none: every row shown");
    failures.check(window.patchCheckTotals().find(", ticked: 0") != std::string::npos,
                   "the totals: " + window.patchCheckTotals());
    window.savePicture(PictureOf::PatchCheck, "patch-check-resized.png");
    failures.equal(window.boxes().size(), std::size_t(0), "boxes shown");
}

// ---- every scenario, one row each: a test case of each view's program

struct NamedScenario {
    const char* name;
    Scenario run;
};
// As a test framework prints a row: its name.
inline std::ostream& operator<<(std::ostream& out, const NamedScenario& scenario) { return out << scenario.name; }

inline const std::vector<NamedScenario>& windowScenarios()
{
    static const std::vector<NamedScenario> scenarios = {
        {"OpenShowsTheListingAndMovesTheGauge", openShowsTheListingAndMovesTheGauge},
        {"CancellingTheDialogChangesNothing", cancellingTheDialogChangesNothing},
        {"AFileThatCannotBeOpenedIsReportedAndTheWindowStaysUsable",
         aFileThatCannotBeOpenedIsReportedAndTheWindowStaysUsable},
        {"SaveWritesTheMemosBytesAndConfirms", saveWritesTheMemosBytesAndConfirms},
        {"CopyPutsTheWholeTextOnTheClipboardAndSelectsIt", copyPutsTheWholeTextOnTheClipboardAndSelectsIt},
        {"HelpShowsTheFortyTwoLinesFromTheTopWithItsSelection", helpShowsTheFortyTwoLinesFromTheTopWithItsSelection},
        {"TheLinkUnderlinesWhileHoveredAndBothLinksOpenTheirAddresses",
         theLinkUnderlinesWhileHoveredAndBothLinksOpenTheirAddresses},
        {"TheHiddenFormIsMadeCentredAndNeitherButtonShowsIt", theHiddenFormIsMadeCentredAndNeitherButtonShowsIt},
        {"ADropWithoutAnOpenImageAsksForOne", aDropWithoutAnOpenImageAsksForOne},
        {"DroppedPatchesShowTheTableTheClashesAndARowsRecordChecks",
         droppedPatchesShowTheTableTheClashesAndARowsRecordChecks},
        {"ALargeSurveyRunsOffTheWindowsThreadAndCanBeCancelled", aLargeSurveyRunsOffTheWindowsThreadAndCanBeCancelled},
        {"TheTickedPatchesAreJoinedSavedOrAppliedToACopy", theTickedPatchesAreJoinedSavedOrAppliedToACopy},
        {"APatchInConflictIsPortedFromThePatchCheckWindow", aPatchInConflictIsPortedFromThePatchCheckWindow},
        {"PortAllHoldsThePortedPatchesAndSavePortedWritesThem", portAllHoldsThePortedPatchesAndSavePortedWritesThem},
        {"OpeningAnotherImageChecksThePatchesAgainstIt", openingAnotherImageChecksThePatchesAgainstIt},
        {"ThePatchCheckWindowResizesSortsFiltersAndTicks", thePatchCheckWindowResizesSortsFiltersAndTicks},
    };
    return scenarios;
}

} // namespace dravik::test::windowcontract
