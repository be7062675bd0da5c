#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace dravik::platform {

// A file dialog as the commands use it: execute() runs it modally and tells whether the user confirmed a file;
// fileName() is then the full path. The product shows a QFileDialog; a test can answer in its place.
class FileDialog {
public:
    enum class Kind { Open, Save };

    FileDialog(Kind kind, QWidget* owner);

    // Filters as "Description (*.ext)" entries, the first one selected; the extension added to a name typed
    // without one.
    void setFilters(const QStringList& filters) { m_filters = filters; }
    void setDefaultExtension(const QString& extension) { m_defaultExtension = extension; }

    bool execute();
    QString fileName() const { return m_fileName; }

    Kind kind() const { return m_kind; }
    const QStringList& filters() const { return m_filters; }
    const QString& defaultExtension() const { return m_defaultExtension; }

    // While set, execute() asks this instead of showing a dialog: a path confirms it, nullopt cancels.
    using Answerer = std::function<std::optional<QString>(const FileDialog&)>;
    static void setAnswererForTesting(Answerer answerer);

private:
    Kind m_kind;
    QWidget* m_owner;
    QStringList m_filters;
    QString m_defaultExtension;
    QString m_fileName; // the last confirmed path, offered again next time
};

} // namespace dravik::platform
