// A program's resources as data: its string table, dialog templates and icons.
#pragma once

#include <span>
#include <string>

class QIcon;
class QFont;
class QSize;

// The application title's string id: a program made without a name takes its title from it.
inline constexpr unsigned AFX_IDS_APP_TITLE = 57344;

struct StringResource {
    unsigned id;
    const char* text;
};

// A form or dialog: its size in dialog units and the font that gives those units their size.
struct DialogTemplate {
    unsigned id;
    int width;   // dialog units
    int height;  // dialog units
    const char* fontName;
    int pointSize;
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

// A template's size in pixels: x * cx / 4 by y * cy / 8, where cx and cy are the average
// character width and the character height of its font.
QSize DialogSizeInPixels(const DialogTemplate& dialog);
