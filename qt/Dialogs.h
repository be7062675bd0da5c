#pragma once

#include "FileDialogs.h"

#include <QString>
#include <QStringList>

#include <string>

#include <filesystem>
#include <optional>
#include <vector>

class QWidget;

namespace dravik::qt {

class FileDialog;

// How a FileDialog asks the user for names: systemFileDialogs() shows a QFileDialog, owned by owner; a test gives
// its own answers in its place.
class FileDialogRunner {
public:
    virtual ~FileDialogRunner() = default;
    // The name the user confirmed, as an absolute path, or nothing when cancelled.
    virtual std::optional<QString> chooseFile(const FileDialog& dialog, QWidget* owner) = 0;
    // The OpenSeveral dialog: the existing files chosen, as absolute paths, or nothing when cancelled.
    virtual std::optional<QStringList> chooseFiles(const FileDialog& dialog, QWidget* owner) = 0;
};
// The product's: QFileDialog.
FileDialogRunner& systemFileDialogs();

// A file dialog as the commands use it: execute() runs it modally and gives the confirmed path, completed by
// completeDialogName, or nothing when the user cancelled. The runner it is built with asks the user.
class FileDialog {
public:
    // OpenSeveral: an open dialog in which several existing files can be chosen at once; Folder: one folder.
    enum class Kind { Open, Save, OpenSeveral, Folder };

    FileDialog(Kind kind, const FileDialogSettings& settings, QWidget* owner, FileDialogRunner& runner);

    std::optional<std::filesystem::path> execute();
    // The OpenSeveral dialog: the chosen files, as they are (no extension is added), or nothing when cancelled.
    std::optional<std::vector<std::filesystem::path>> executeSeveral();

    // The name the next execute() offers: a save dialog's suggestion (the last confirmed path otherwise).
    void suggestName(const std::filesystem::path& path);
    QString suggestedName() const { return m_fileName; }
    // The folder the next dialog opens in, where no name is suggested (the last confirmed one's otherwise).
    void openIn(const std::filesystem::path& folder);
    QString folder() const { return m_folder; }
    // The window the dialog belongs to from the next execute() on.
    void setOwner(QWidget* owner) { m_owner = owner; }
    // The dialog's title; empty: Qt's own.
    void setTitle(const std::string& title) { m_title = QString::fromStdString(title); }
    QString title() const { return m_title; }

    Kind kind() const { return m_kind; }
    const FileDialogSettings& settings() const { return m_settings; }
    // The filters as QFileDialog takes them. "All files" is "*" here: on Linux "*.*" would hide every name
    // without a dot.
    QStringList nameFilters() const;

private:
    Kind m_kind;
    const FileDialogSettings& m_settings;
    QWidget* m_owner;
    FileDialogRunner& m_runner;
    QString m_fileName; // the last confirmed path, offered again next time
    QString m_folder;
    QString m_title;
};

// A path from a name as Qt gives it, in the file system's own encoding.
std::filesystem::path pathFromQString(const QString& name);
QString qStringFromPath(const std::filesystem::path& path);

} // namespace dravik::qt
