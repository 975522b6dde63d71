// Lookups in the program's resource set, and dialog units turned into pixels.
#include "framework/resources.h"

#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QRect>
#include <QSize>
#include <QString>

namespace {

ResourceSet g_resources;

// The average width of the Latin letters, rounded as dialog units have always been.
int AverageCharWidth(const QFontMetrics& metrics) {
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
}

}  // namespace

void AfxSetResources(const ResourceSet& set) {
    g_resources = set;
}

std::string LoadString(unsigned id) {
    for (const StringResource& s : g_resources.strings) {
        if (s.id == id) return s.text;
    }
    return {};
}

const DialogTemplate* FindDialogTemplate(unsigned id) {
    for (const DialogTemplate& d : g_resources.dialogs) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

QIcon LoadIcon(unsigned id) {
    for (const IconResource& icon : g_resources.icons) {
        if (icon.id == id) return QIcon(QString::fromUtf8(icon.file));
    }
    return {};
}

QFont DialogFont(const DialogTemplate& dialog) {
    QFont font(QString::fromUtf8(dialog.fontName), dialog.pointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QRect DialogUnitsToPixels(const DialogTemplate& dialog, int x, int y, int width, int height) {
    const QFontMetrics metrics(DialogFont(dialog));
    const int cx = AverageCharWidth(metrics);
    const int cy = metrics.height();
    // Both corners are converted, so that controls that meet in dialog units meet on screen.
    const int left = x * cx / 4, top = y * cy / 8;
    return QRect(QPoint(left, top), QPoint((x + width) * cx / 4 - 1, (y + height) * cy / 8 - 1));
}

QSize DialogSizeInPixels(const DialogTemplate& dialog) {
    return DialogUnitsToPixels(dialog, 0, 0, dialog.width, dialog.height).size();
}
