#include "Dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace dravik::qt {

namespace {
FileDialog::Answerer& answerer()
{
    static FileDialog::Answerer instance;
    return instance;
}
FileDialog::SeveralAnswerer& severalAnswerer()
{
    static FileDialog::SeveralAnswerer instance;
    return instance;
}
} // namespace

std::filesystem::path pathFromQString(const QString& name)
{
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

QString qStringFromPath(const std::filesystem::path& path) { return QFile::decodeName(path.string().c_str()); }

FileDialog::FileDialog(Kind kind, const FileDialogSettings& settings, QWidget* owner)
    : m_kind(kind), m_settings(settings), m_owner(owner)
{
}

void FileDialog::suggestName(const std::filesystem::path& path) { m_fileName = qStringFromPath(path); }

void FileDialog::setAnswererForTesting(Answerer answer) { answerer() = std::move(answer); }

void FileDialog::setSeveralAnswererForTesting(SeveralAnswerer answer) { severalAnswerer() = std::move(answer); }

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
    QString chosen;
    if (answerer()) {
        const std::optional<QString> answer = answerer()(*this);
        if (!answer)
            return std::nullopt;
        chosen = *answer;
    } else {
        QFileDialog dialog(m_owner);
        dialog.setAcceptMode(m_kind == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // The open dialog does not insist that the file exists, and the save dialog asks nothing before replacing
        // a file: the commands report what happens to the path. The default extension is added by
        // completeDialogName, which leaves a typed name that exists as it stands.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        const QStringList filters = nameFilters();
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
        if (!m_fileName.isEmpty())
            dialog.selectFile(m_fileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        chosen = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    }
    const std::string_view extension = m_settings.defaultExtension;
    const std::filesystem::path path = completeDialogName(pathFromQString(chosen), extension);
    m_fileName = qStringFromPath(path);
    return path;
}

std::optional<std::vector<std::filesystem::path>> FileDialog::executeSeveral()
{
    QStringList chosen;
    if (severalAnswerer()) {
        const std::optional<QStringList> answer = severalAnswerer()(*this);
        if (!answer)
            return std::nullopt;
        chosen = *answer;
    } else {
        QFileDialog dialog(m_owner);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        const QStringList filters = nameFilters();
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
        if (!m_fileName.isEmpty())
            dialog.setDirectory(QFileInfo(m_fileName).absolutePath());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        for (const QString& name : dialog.selectedFiles())
            chosen.append(QFileInfo(name).absoluteFilePath());
    }
    std::vector<std::filesystem::path> paths;
    for (const QString& name : chosen)
        paths.push_back(pathFromQString(name));
    if (!chosen.isEmpty())
        m_fileName = chosen.constLast();
    return paths;
}

} // namespace dravik::qt
