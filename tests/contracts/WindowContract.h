#pragma once

// What the main window does for the user, held against both window systems: the Qt window offscreen
// (tests/qt_tests.cpp) and the Win32 window under Wine (tests/windows/window_tests.cpp). A scenario drives the real
// window through its controls and reads what it shows through its view interface (MainWindowView, the memo's
// MemoModel) and through a WindowDriver that does what only each system can do: answer its dialogs, click and
// hover, read its clipboard and its boxes. Include this header in exactly one source file of each test program
// and define there a WindowDriver over that system's main window, made fresh for each scenario; each scenario is
// one test case there. The failures come back as text, so that QtTest and GoogleTest report them alike. What one
// system alone has (its dialogs, fonts, focus, pixels, drops) is tested beside the contract in that view's own
// program.

#include "FullflashFixture.h"

#include "ByteSink.h"
#include "FormLayout.h"
#include "HelpText.h"
#include "MainWindowView.h"
#include "MemoModel.h"
#include "Settings.h"
#include "StartupText.h"

#include <filesystem>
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

class WindowDriver {
public:
    virtual ~WindowDriver() = default;

    // The window as the commands see it, and its memo's text, selection and scroll position.
    virtual MainWindowView& view() = 0;
    virtual const MemoModel& memo() = 0;
    // A folder of the scenario's own, empty at its start.
    virtual std::filesystem::path scenarioFolder() = 0;

    // The next file dialog the window runs: this name is typed into it and confirmed.
    virtual void answerFileDialog(const std::filesystem::path& name) = 0;
    // The next message box is read and closed (by its OK button where the system shows it).
    virtual void expectMessageBox() = 0;
    // The boxes shown so far, oldest first.
    virtual std::vector<ShownBox> boxes() = 0;

    // A press and a release of the left button over the control, as the mouse makes them.
    virtual void click(main_window::Control control) = 0;
    // A press over the control whose release is outside it.
    virtual void pressAndReleaseOutside(main_window::Control control) = 0;
    // The pointer moves onto the control, or off it; returns when the control has seen it.
    virtual void movePointerOnto(main_window::Control control) = 0;
    virtual void movePointerOff(main_window::Control control) = 0;
    // The maker link's font style as drawn now (FontStyle bits).
    virtual unsigned linkFontStyle() = 0;

    // The system clipboard's text, and a text put there.
    virtual std::u16string clipboardText() = 0;
    virtual void setClipboardText(const std::u16string& text) = 0;
    // The addresses handed to the browser, oldest first, UTF-8.
    virtual std::vector<std::string> browsed() = 0;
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

inline std::string helpText()
{
    std::string text;
    for (std::string_view line : kHelpText)
        text += std::string(line) + "\r\n";
    return text;
}

// ---- the scenarios: copy, help and the links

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
    std::vector<std::string> listing = headerLines();
    listing.insert(listing.end(), {"; WARNING: Unknown/Unsupported Modell", ""});
    const std::string expected = crlfText(listing);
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
    Bytes image(2 * kMiB, 0x00);
    plantSignature(image, 0, bytesOf("C55"), 1);
    for (std::size_t at = 0x1000; at + 6 < 0x4000; at += 6)
        plant(image, at, kPatternD);
    const std::filesystem::path path = window.scenarioFolder() / "image.bin";
    writeFile(path, image);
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

} // namespace dravik::test::windowcontract
