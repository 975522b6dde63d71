// Help files opened through the desktop.
#include "platform/help.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <filesystem>

// Checks for a regular file first, with the error_code overload so that a failed lookup returns
// false instead of throwing.
bool OpenHelpFile(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}
