#include "Dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace dravik::qt {

namespace {

class SystemFileDialogs final : public FileDialogRunner {
public:
    // What every dialog of the program shares: Qt's own dialog, not the desktop's, its title, the folder it opens
    // in, and the dialog's filters with the first chosen.
    static void prepare(QFileDialog& dialog, const FileDialog& fileDialog)
    {
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (!fileDialog.title().isEmpty())
            dialog.setWindowTitle(fileDialog.title());
        if (!fileDialog.folder().isEmpty())
            dialog.setDirectory(fileDialog.folder());
        const QStringList filters = fileDialog.nameFilters();
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
    }

    std::optional<QString> chooseFile(const FileDialog& fileDialog, QWidget* owner) override
    {
        QFileDialog dialog(owner);
        prepare(dialog, fileDialog);
        dialog.setAcceptMode(fileDialog.kind() == FileDialog::Kind::Save ? QFileDialog::AcceptSave
                                                                         : QFileDialog::AcceptOpen);
        // The open dialog does not insist that the file exists, and the save dialog asks before replacing a file
        // only where its settings say so (save vkp does not): the commands report what happens to the path. The
        // default extension is added by completeDialogName, which leaves a typed name that exists as it stands.
        if (fileDialog.kind() == FileDialog::Kind::Folder) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
        } else {
            dialog.setFileMode(QFileDialog::AnyFile);
        }
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !fileDialog.settings().confirmReplace);
        // In the folder given, the name last confirmed is offered by its name alone.
        if (!fileDialog.suggestedName().isEmpty())
            dialog.selectFile(fileDialog.folder().isEmpty() ? fileDialog.suggestedName()
                                                            : QFileInfo(fileDialog.suggestedName()).fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    }

    std::optional<QStringList> chooseFiles(const FileDialog& fileDialog, QWidget* owner) override
    {
        QFileDialog dialog(owner);
        prepare(dialog, fileDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        if (fileDialog.folder().isEmpty() && !fileDialog.suggestedName().isEmpty())
            dialog.setDirectory(QFileInfo(fileDialog.suggestedName()).absolutePath());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        QStringList chosen;
        for (const QString& name : dialog.selectedFiles())
            chosen.append(QFileInfo(name).absoluteFilePath());
        return chosen;
    }
};

} // namespace

FileDialogRunner& systemFileDialogs()
{
    static SystemFileDialogs instance;
    return instance;
}

std::filesystem::path pathFromQString(const QString& name)
{
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

QString qStringFromPath(const std::filesystem::path& path) { return QFile::decodeName(path.string().c_str()); }

FileDialog::FileDialog(Kind kind, const FileDialogSettings& settings, QWidget* owner, FileDialogRunner& runner)
    : m_kind(kind), m_settings(settings), m_owner(owner), m_runner(runner)
{
}

void FileDialog::suggestName(const std::filesystem::path& path) { m_fileName = qStringFromPath(path); }

void FileDialog::openIn(const std::filesystem::path& folder) { m_folder = qStringFromPath(folder); }

QStringList FileDialog::nameFilters() const
{
    QStringList filters;
    for (const FileDialogFilter& filter : m_settings.filters) {
        QString text = QString::fromUtf8(filter.description.data(), static_cast<qsizetype>(filter.description.size()));
        if (filter.pattern == "*.*")
            text.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
        filters.append(text);
    }
    return filters;
}

std::optional<std::filesystem::path> FileDialog::execute()
{
    const std::optional<QString> chosen = m_runner.chooseFile(*this, m_owner);
    if (!chosen)
        return std::nullopt;
    const std::string_view extension = m_settings.defaultExtension;
    const std::filesystem::path path = completeDialogName(pathFromQString(*chosen), extension);
    m_fileName = qStringFromPath(path);
    return path;
}

std::optional<std::vector<std::filesystem::path>> FileDialog::executeSeveral()
{
    const std::optional<QStringList> chosen = m_runner.chooseFiles(*this, m_owner);
    if (!chosen)
        return std::nullopt;
    std::vector<std::filesystem::path> paths;
    for (const QString& name : *chosen)
        paths.push_back(pathFromQString(name));
    if (!chosen->isEmpty())
        m_fileName = chosen->constLast();
    return paths;
}

} // namespace dravik::qt
