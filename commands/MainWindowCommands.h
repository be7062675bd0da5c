#pragma once

#include "ControlEvent.h"
#include "FormLayout.h"
#include "MainWindowView.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace dravik {

// The behaviour of the main window: every handler, named for what it does, and the run state of the open command.
// Each handler runs to its end on the GUI thread and shows what it throws in the general error display.
class MainWindowCommands {
public:
    explicit MainWindowCommands(MainWindowView& view) : m_view(view) {}

    // The memo's text at start-up.
    void showStartupText();

    void openImage();
    // The open command on path, as openImage runs it after its dialog: for a path given on the command line or
    // dropped on the window.
    void openImageFile(const std::filesystem::path& path);
    void copyListing();
    void openMakerSite();
    void underlineMakerLink();
    void plainMakerLink();
    void saveListing();
    void showHelp();
    void openSponsorShop();

    // An event of one of the main window's controls: runs the handler that takes it (a click on the open, copy,
    // save and help buttons, on the maker link and on the sponsor banner; the pointer entering and leaving the
    // maker link). Any other event does nothing.
    void handle(main_window::Control control, ControlEvent event);

    // A request to close the main window: true when it may close now. While the open command runs the request
    // is only marked, and the window is closed when the command has ended.
    bool requestClose();
    bool openRunning() const { return m_openRunning; }
    // The image last opened: its path, kept from a load that succeeded until the next open starts. The image's
    // bytes are not kept (each open releases them); whoever needs them again reads the file again.
    const std::optional<std::filesystem::path>& openImagePath() const { return m_openImagePath; }
    // Counts the opens started: an image's path alone does not tell a file opened again after it changed.
    std::uint64_t openCount() const { return m_openCount; }
    // Called on the GUI thread after every open, whether the image loaded or not (the Patch check window follows
    // the open image); empty: nobody is told.
    void setImageOpenedListener(std::function<void()> listener) { m_imageOpened = std::move(listener); }

private:
    MainWindowView& m_view;
    bool m_openRunning = false;
    bool m_closeRequested = false;
    std::optional<std::filesystem::path> m_openImagePath;
    std::uint64_t m_openCount = 0;
    std::function<void()> m_imageOpened;
};

} // namespace dravik
