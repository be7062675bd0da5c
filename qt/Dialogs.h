#pragma once

#include "FileDialogs.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace dravik::qt {

// A file dialog as the commands use it: execute() runs it modally and gives the confirmed path, completed by
// completeDialogName, or nothing when the user cancelled. The product shows a QFileDialog; a test can answer in
// its place.
class FileDialog {
public:
    // OpenSeveral: an open dialog in which several existing files can be chosen at once.
    enum class Kind { Open, Save, OpenSeveral };

    FileDialog(Kind kind, const FileDialogSettings& settings, QWidget* owner);

    std::optional<std::filesystem::path> execute();
    // The OpenSeveral dialog: the chosen files, as they are (no extension is added), or nothing when cancelled.
    std::optional<std::vector<std::filesystem::path>> executeSeveral();

    // The name the next execute() offers: a save dialog's suggestion (the last confirmed path otherwise).
    void suggestName(const std::filesystem::path& path);
    QString suggestedName() const { return m_fileName; }

    Kind kind() const { return m_kind; }
    const FileDialogSettings& settings() const { return m_settings; }
    // The filters as QFileDialog takes them. "All files" is "*" here: on Linux "*.*" would hide every name
    // without a dot.
    QStringList nameFilters() const;

    // While set, execute() asks this instead of showing a dialog: a path confirms it, nullopt cancels.
    using Answerer = std::function<std::optional<QString>(const FileDialog&)>;
    static void setAnswererForTesting(Answerer answerer);
    // The same for executeSeveral().
    using SeveralAnswerer = std::function<std::optional<QStringList>(const FileDialog&)>;
    static void setSeveralAnswererForTesting(SeveralAnswerer answerer);

private:
    Kind m_kind;
    const FileDialogSettings& m_settings;
    QWidget* m_owner;
    QString m_fileName; // the last confirmed path, offered again next time
};

// A path from a name as Qt gives it, in the file system's own encoding.
std::filesystem::path pathFromQString(const QString& name);
QString qStringFromPath(const std::filesystem::path& path);

} // namespace dravik::qt
