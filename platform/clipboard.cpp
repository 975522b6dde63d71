// Clipboard text through Qt's clipboard.
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

// Reads the clipboard only under a QGuiApplication, since a plain QCoreApplication has none, and
// cuts the text at an embedded zero; text that starts with one gives an empty string, not nullopt.
std::optional<std::string> GetClipboardText() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasText()) return std::nullopt;
    std::string text = data->text().toStdString();
    if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}
