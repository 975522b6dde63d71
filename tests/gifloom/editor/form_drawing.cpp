// Draws form 101's control rectangles to a PNG, or over a screenshot of the running form.
#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>
#include <cstdio>

#include "framework/resources.h"
#include "gifloom/resources/gifloom_resources.h"
#include "gifloom/resources/resource_ids.h"

namespace {

struct KindLook {
    const char* name;  // what a control without a caption is called after its id
    QColor colour;
};

// Indexed by ControlKind, in its order.
const KindLook kLooks[] = {
    {"button", QColor(20, 90, 210)},  {"radio", QColor(120, 60, 190)},
    {"check", QColor(120, 60, 190)},  {"edit", QColor(0, 140, 60)},
    {"list", QColor(220, 120, 0)},    {"trackbar", QColor(200, 0, 140)},
    {"group", QColor(110, 110, 110)}, {"label", QColor(0, 130, 150)},
    {"imaging", QColor(210, 30, 30)},
};

const KindLook& LookOf(ControlKind kind) {
    return kLooks[static_cast<int>(kind)];
}

// The longest of a control's labels that fits its rectangle: its caption, or its id and kind,
// or its id alone. A custom control's caption names its class, not text the user sees.
QString LabelOf(const DialogControl& c, const QFontMetrics& metrics, const QRect& room, int flags) {
    const QString id = QString::number(c.id);
    const QString named = id + ' ' + LookOf(c.kind).name;
    const QString hidden = (c.style & WS_HIDDEN) ? QStringLiteral(" hidden") : QString();
    const QString caption = c.kind != ControlKind::Custom && c.caption && *c.caption
                                ? QString::fromUtf8(c.caption)
                                : named + hidden;
    for (const QString& label : {caption, named, id}) {
        if (room.contains(metrics.boundingRect(room, flags, label))) return label;
    }
    return id;
}

// Outlines one control; with labels, also tints it and writes its label inside.
void DrawControl(QPainter& painter, const DialogTemplate& form, const DialogControl& c,
                 bool labels) {
    const QRect rect = DialogUnitsToPixels(form, c.x, c.y, c.width, c.height);
    const QColor colour = LookOf(c.kind).colour;
    const Qt::PenStyle line = (c.style & WS_HIDDEN)             ? Qt::DotLine
                              : c.kind == ControlKind::GroupBox ? Qt::DashLine
                                                                : Qt::SolidLine;
    painter.setPen(QPen(colour, 1, line));
    QColor tint = colour;
    tint.setAlpha(c.kind == ControlKind::GroupBox || !labels ? 0 : 28);
    painter.setBrush(tint);
    // A pen of width 1 draws on the rectangle's right and bottom edges, inside it.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    if (!labels) return;
    const int flags = c.kind == ControlKind::GroupBox ? Qt::AlignLeft | Qt::AlignTop
                                                      : Qt::AlignCenter | Qt::TextWordWrap;
    painter.setPen(colour.darker(140));
    const QRect room = rect.adjusted(2, 1, -2, -1);
    // The id of a control too small for it spills over its edges rather than lose digits.
    painter.drawText(room, flags | Qt::TextDontClip,
                     LabelOf(c, painter.fontMetrics(), room, flags));
}

// Paints the form's controls, group boxes first so that the controls they frame stay on top.
QImage DrawForm(const DialogTemplate& form, const QImage& background) {
    const bool overlay = !background.isNull();
    QImage image(DialogSizeInPixels(form), QImage::Format_RGB32);
    image.fill(QColor(248, 247, 240));
    QPainter painter(&image);
    if (overlay) painter.drawImage(0, 0, background);
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    for (const bool groups : {true, false}) {
        for (const DialogControl& c : form.controls) {
            if ((c.kind == ControlKind::GroupBox) == groups)
                DrawControl(painter, form, c, !overlay);
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr,
                     "usage: form_drawing OUT.png [SCREENSHOT.png]\n"
                     "  draws form 101's control rectangles, or outlines them over "
                     "a screenshot of the form\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AfxSetResources(GifloomResources());
    const DialogTemplate& form = *FindDialogTemplate(IDD_GIFLOOM_FORM);
    QImage background;
    if (argc == 3 && !background.load(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "form_drawing: cannot read %s\n", argv[2]);
        return 1;
    }
    if (!background.isNull() && background.size() != DialogSizeInPixels(form))
        std::fprintf(stderr, "form_drawing: the screenshot is %dx%d, the form %dx%d\n",
                     background.width(), background.height(), DialogSizeInPixels(form).width(),
                     DialogSizeInPixels(form).height());
    if (!DrawForm(form, background).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "form_drawing: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
