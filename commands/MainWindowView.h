#pragma once

#include "ByteSink.h"
#include "LineList.h"
#include "MessageBox.h"
#include "ProgressGauge.h"

#include <filesystem>
#include <optional>
#include <string>

namespace dravik {

// The four members of a font style, as a set.
enum FontStyle : unsigned { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

// What the main window's commands need of a window system: the main window's controls and the application around it.
// A window system implements it once (the Qt window, the Win32 window); the tests implement it with a fake.
class MainWindowView : public MessageBoxes {
public:
    // listingMemo's line list. Lines added may be gathered and handed to the control at the next dispatch point or
    // when the text is read, whichever comes first.
    virtual LineList& memoLines() = 0;
    // Hands the gathered lines to the control now.
    virtual void memoFlushLines() = 0;
    // Writes listingMemo's whole text in Windows-1252, every line break as CR LF, to sink a part at a time (a long
    // listing is not held twice): what the user sees, typed changes included.
    virtual void writeMemoText(ByteSink& sink) = 0;
    // Selects length characters of that text from start and scrolls the caret into view.
    virtual void memoSetSelection(int start, int length) = 0;
    virtual void memoSelectAll() = 0;
    // Puts listingMemo's whole text, with CR LF line ends, on the clipboard as text.
    virtual void memoCopyToClipboard() = 0;

    // scanGauge.
    virtual ProgressGauge& progressGauge() = 0;

    // openDialog and saveDialog (kOpenImageDialogSettings, kSaveListingDialogSettings), run modally and owned by the
    // main window: the confirmed name, completed by completeDialogName, or nothing when the user cancelled.
    virtual std::optional<std::filesystem::path> runOpenDialog() = 0;
    virtual std::optional<std::filesystem::path> runSaveDialog() = 0;

    // Hands a web address (http or https, checked by the commands) to the system's browser without waiting;
    // failures are not reported.
    virtual void openInBrowser(const std::string& address) = 0;
    // Replaces the whole font style of the link label makerLink.
    virtual void setLinkFontStyle(unsigned styles) = 0;

    // Lets the window system dispatch waiting messages once: the memo takes the gathered lines, the window
    // repaints and can be moved; input that arrives while it is held is dropped.
    virtual void dispatchWaitingMessages() = 0;
    // While held, clicks, keys and wheel turns meant for the program's windows are dropped; painting, moving and
    // close requests still go through.
    virtual void setInputHeld(bool held) = 0;
    // Closes the main window, which ends the message loop.
    virtual void closeMainWindow() = 0;
};

} // namespace dravik
