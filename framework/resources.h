// A program's resources as data: its string table, dialog templates and icons.
#pragma once

#include <span>
#include <string>

class QIcon;
class QFont;
class QRect;
class QSize;

// The application title's string id: a program made without a name takes its title from it.
inline constexpr unsigned AFX_IDS_APP_TITLE = 57344;

struct StringResource {
    unsigned id;
    const char* text;
};

// The id of controls that no code addresses: labels and group boxes.
inline constexpr int IDC_STATIC = -1;

// The kinds of control a template holds; Custom is made by the form's own code.
enum class ControlKind {
    PushButton,
    RadioButton,
    CheckBox,
    Edit,
    ListBox,
    Trackbar,
    GroupBox,
    Label,
    Custom
};

// Control styles, as a template states them.
enum : unsigned {
    WS_GROUP = 0x1,               // starts a group (of radio buttons, or for the arrow keys)
    WS_DISABLED = 0x2,            // starts disabled
    WS_HIDDEN = 0x4,              // starts hidden
    WS_BORDER = 0x8,              // an edit with a frame
    ES_READONLY = 0x10,           // an edit the user cannot type in
    LBS_NOTIFY = 0x20,            // a list box that reports selection changes
    LBS_NOINTEGRALHEIGHT = 0x40,  // a list box keeps its height whatever its rows
    LBS_DISABLENOSCROLL = 0x80,   // scroll bars stay shown when there is nothing to scroll
    WS_HSCROLL = 0x100,
    WS_VSCROLL = 0x200,
    TBS_AUTOTICKS = 0x400,      // a trackbar with a tick mark at each step of its tick frequency
    TBS_TOP = 0x800,            // tick marks above a horizontal trackbar
    BS_DEFPUSHBUTTON = 0x1000,  // the push button that Enter clicks in a dialog
};

// One control of a template, position and size in dialog units.
struct DialogControl {
    int id;
    ControlKind kind;
    const char* caption;
    int x, y, width, height;
    unsigned style = 0;
    // What assistive technology reads for the control: the text a sighted user reads
    // beside it (a label, a group box) when it has no caption of its own. Null: the caption.
    const char* accessibleName = nullptr;
};

// A form or dialog: its client size in dialog units, the font that gives those units their
// size, its controls in template order (which is also the tab order), and a dialog's caption.
struct DialogTemplate {
    unsigned id;
    int width;   // dialog units
    int height;  // dialog units
    const char* fontName;
    int pointSize;
    std::span<const DialogControl> controls = {};
    const char* caption = nullptr;  // null: no caption
};

struct IconResource {
    unsigned id;
    const char* file;  // a Qt resource path such as ":/gifloom/icon128.png"
};

struct ResourceSet {
    std::span<const StringResource> strings;
    std::span<const DialogTemplate> dialogs;
    std::span<const IconResource> icons;
};

// Makes set the program's resources; every later lookup reads it. The set must outlive them.
void AfxSetResources(const ResourceSet& set);

// The string with this id, or "" when the table has none.
std::string LoadString(unsigned id);

// The template with this id, or null.
const DialogTemplate* FindDialogTemplate(unsigned id);

// The icon with this id; a null icon when there is none.
QIcon LoadIcon(unsigned id);

// The font a template's dialog units are measured in.
QFont DialogFont(const DialogTemplate& dialog);

// The pixel rectangle of a rectangle given in a template's dialog units.
QRect DialogUnitsToPixels(const DialogTemplate& dialog, int x, int y, int width, int height);

// A template's size in pixels: x * cx / 4 by y * cy / 8, where cx and cy are the average
// character width and the character height of its font.
QSize DialogSizeInPixels(const DialogTemplate& dialog);
