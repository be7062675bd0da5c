#include "platform/Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace dravik::platform {

namespace {
FileDialog::Answerer& answerer()
{
    static FileDialog::Answerer instance;
    return instance;
}
} // namespace

FileDialog::FileDialog(Kind kind, QWidget* owner) : m_kind(kind), m_owner(owner) {}

void FileDialog::setAnswererForTesting(Answerer answer) { answerer() = std::move(answer); }

bool FileDialog::execute()
{
    if (answerer()) {
        const std::optional<QString> answer = answerer()(*this);
        if (!answer)
            return false;
        m_fileName = *answer;
        return true;
    }

    QFileDialog dialog(m_owner);
    dialog.setAcceptMode(m_kind == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // The open dialog does not insist that the file exists, and the save dialog asks nothing before replacing a
    // file: the commands report what happens to the path.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilters(m_filters);
    if (!m_filters.isEmpty())
        dialog.selectNameFilter(m_filters.first());
    dialog.setDefaultSuffix(m_defaultExtension);
    if (!m_fileName.isEmpty())
        dialog.selectFile(m_fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    m_fileName = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    return true;
}

} // namespace dravik::platform
