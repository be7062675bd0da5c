#include "MainWindowCommands.h"

#include "ErrorDisplay.h"
#include "FileReplacer.h"
#include "HelpText.h"
#include "ImageFile.h"
#include "OpenCommand.h"
#include "PlatformError.h"
#include "Settings.h"
#include "StartupText.h"
#include "WebAddress.h"

namespace dravik {

namespace {

// The open command's run: from the dialog's answer to the end of the listing, or to the load's failure.
class OpenRun {
public:
    OpenRun(MainWindowView& view, bool& running) : m_view(view), m_running(running)
    {
        m_running = true;
        // Clicks and keys during the run are dropped: a nested open or help would mix two listings.
        m_view.setInputHeld(true);
    }
    ~OpenRun()
    {
        // Also when loading fails: the memo shows the loading notice before the error box. A run that ends
        // normally has flushed already (finish()), so that memory running out at the end is reported.
        try {
            m_view.memoFlushLines();
        } catch (...) {
            // Only after another error, which is the one shown.
        }
        m_view.setInputHeld(false);
        m_running = false;
    }
    OpenRun(const OpenRun&) = delete;
    OpenRun& operator=(const OpenRun&) = delete;

private:
    MainWindowView& m_view;
    bool& m_running;
};

void openWebAddress(MainWindowView& view, const std::string& address)
{
    if (isWebAddress(address))
        view.openInBrowser(address);
}

} // namespace

void MainWindowCommands::showStartupText()
{
    runShowingErrors(m_view, [this] {
        LineList& lines = m_view.memoLines();
        for (const std::string& line : startupText())
            lines.add(line);
        m_view.memoSetSelection(0, 0);
    });
}

void MainWindowCommands::openImage()
{
    std::optional<std::filesystem::path> path;
    if (runShowingErrors(m_view, [&] { path = m_view.runOpenDialog(); }) && path)
        openImageFile(*path);
}

void MainWindowCommands::openImageFile(const std::filesystem::path& path)
{
    runShowingErrors(m_view, [&] {
        const OpenRun run(m_view, m_openRunning);
        ++m_openCount;
        m_openImagePath.reset();
        listing::runOpenCommand([&] { return os::readImageFile(path); }, m_view.memoLines(), m_view.progressGauge(),
                                [this] { m_view.dispatchWaitingMessages(); });
        m_view.memoFlushLines();
        m_openImagePath = path;
    });
    if (m_imageOpened && !m_openRunning)
        m_imageOpened();
    // A close requested during the run takes effect now, after the listing (or the error) has been shown.
    if (m_closeRequested && !m_openRunning) {
        m_closeRequested = false;
        m_view.closeMainWindow();
    }
}

bool MainWindowCommands::requestClose()
{
    if (!m_openRunning)
        return true;
    m_closeRequested = true;
    return false;
}

void MainWindowCommands::copyListing()
{
    runShowingErrors(m_view, [this] {
        m_view.memoSelectAll();
        m_view.memoCopyToClipboard();
    });
}

void MainWindowCommands::openMakerSite()
{
    runShowingErrors(m_view, [this] { openWebAddress(m_view, std::string("http://") + settings::kMakerHost); });
}

void MainWindowCommands::underlineMakerLink() { m_view.setLinkFontStyle(Underline); }

void MainWindowCommands::plainMakerLink() { m_view.setLinkFontStyle(0); }

void MainWindowCommands::saveListing()
{
    runShowingErrors(m_view, [this] {
        const std::optional<std::filesystem::path> path = m_view.runSaveDialog();
        if (!path)
            return;
        os::FileReplacer file(*path);
        m_view.writeMemoText(file);
        file.commit();
        m_view.showMessageBox({true, pathText(*path) + " saved.", kApplicationTitle, MessageIcon::Information});
    });
}

void MainWindowCommands::showHelp()
{
    runShowingErrors(m_view, [this] {
        LineList& lines = m_view.memoLines();
        lines.clear();
        for (std::string_view line : kHelpText)
            lines.add(line);
        m_view.memoSetSelection(1, 5);
    });
}

void MainWindowCommands::openSponsorShop()
{
    runShowingErrors(m_view, [this] { openWebAddress(m_view, settings::kSponsorShopUrl); });
}

void MainWindowCommands::handle(main_window::Control control, ControlEvent event)
{
    using main_window::Control;
    struct Handler {
        Control control;
        ControlEvent event;
        void (MainWindowCommands::*run)();
    };
    static constexpr Handler kHandlers[] = {
        {Control::OpenButton, ControlEvent::Click, &MainWindowCommands::openImage},
        {Control::CopyButton, ControlEvent::Click, &MainWindowCommands::copyListing},
        {Control::SaveButton, ControlEvent::Click, &MainWindowCommands::saveListing},
        {Control::HelpButton, ControlEvent::Click, &MainWindowCommands::showHelp},
        {Control::MakerLink, ControlEvent::Click, &MainWindowCommands::openMakerSite},
        {Control::MakerLink, ControlEvent::MouseEnter, &MainWindowCommands::underlineMakerLink},
        {Control::MakerLink, ControlEvent::MouseLeave, &MainWindowCommands::plainMakerLink},
        {Control::SponsorBanner, ControlEvent::Click, &MainWindowCommands::openSponsorShop},
    };
    for (const Handler& handler : kHandlers) {
        if (handler.control == control && handler.event == event) {
            (this->*handler.run)();
            return;
        }
    }
}

} // namespace dravik
