// Gifloom's string table, templates and icon.
#include "gifloom/resources/gifloom_resources.h"

#include <QtGlobal>

#include "framework/MessageBox.h"
#include "gifloom/resources/resource_ids.h"
#include "gifloom/resources/string_table.h"

namespace {

using K = ControlKind;

// Form 101, in template order, which is also the tab order. A control without a caption
// carries the name of the label or group box beside it for assistive technology.
const DialogControl kForm[] = {
    {IDC_ADD, K::PushButton, "Add", 10, 169, 55, 15},
    {IDC_DELETE, K::PushButton, "Delete", 65, 169, 55, 15},
    {IDC_DIVIDE9, K::PushButton, "Divide 9", 65, 188, 55, 15},
    {IDC_DIVIDE_GIF, K::PushButton, "Divide GIF", 10, 208, 55, 15},
    {IDC_TEST, K::PushButton, "Test", 10, 244, 55, 15},
    {IDC_STOP, K::PushButton, "Stop", 65, 244, 55, 15},
    {IDC_PLAY_AT_SET_SIZE, K::PushButton, "Play at Set Size", 10, 264, 55, 15},
    {IDC_SAVE, K::PushButton, "Save", 65, 264, 55, 15},
    {IDC_RULE_FIRST_PICTURE, K::RadioButton, "Base on First Picture Size", 135, 177, 100, 10,
     WS_GROUP},
    {IDC_RULE_MAXIMUM, K::RadioButton, "Maximum", 135, 212, 95, 10},
    {IDC_RULE_MINIMUM, K::RadioButton, "Minimum", 135, 227, 95, 10},
    {IDC_RULE_CUSTOM, K::RadioButton, "Custom", 135, 242, 95, 10},
    {IDC_TIMES, K::Edit, "", 165, 192, 20, 15, WS_BORDER | WS_GROUP, "Times"},
    {IDC_WIDTH, K::Edit, "", 162, 258, 20, 15, WS_BORDER | WS_DISABLED, "Width"},
    {IDC_HEIGHT, K::Edit, "", 210, 258, 20, 15, WS_BORDER | WS_DISABLED, "Height"},
    {IDC_SPEED, K::Trackbar, "", 260, 168, 60, 21, TBS_AUTOTICKS | TBS_TOP, "Play Speed"},
    {IDC_REPEAT, K::CheckBox, "Repeat", 250, 237, 49, 10},
    {IDC_EXIT, K::PushButton, "Exit", 285, 270, 55, 15},
    {IDC_IMAGE_LIST, K::ListBox, "", 7, 7, 170, 142,
     LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_DISABLENOSCROLL | WS_HSCROLL | WS_VSCROLL,
     "Picture list"},
    {IDC_STATIC, K::GroupBox, "Picture", 5, 157, 120, 71},
    {IDC_STATIC, K::GroupBox, "Animation", 5, 234, 120, 50},
    {IDC_STATIC, K::GroupBox, "Size", 130, 158, 105, 127},
    {IDC_STATIC, K::GroupBox, "Play Speed", 240, 158, 100, 50},
    {IDC_STATIC, K::GroupBox, "Show Method", 240, 222, 100, 35},
    {IDC_STATIC, K::Label, "Width:", 140, 259, 20, 10},
    {IDC_STATIC, K::Label, "Height:", 185, 259, 25, 10},
    {IDC_INTERVAL, K::Edit, "", 255, 193, 10, 12, ES_READONLY, "Second Intervals"},
    {IDC_STATIC, K::Label, "Second Intervals", 269, 193, 70, 9},
    {IDC_STATIC, K::Label, "Fast", 245, 178, 14, 9},
    {IDC_STATIC, K::Label, "Slow", 320, 178, 16, 9},
    {IDC_STATIC, K::Label, "Times", 190, 194, 22, 10},
    {IDC_DIVIDE4, K::PushButton, "Divide 4", 10, 188, 55, 15},
    {IDC_PREVIEW, K::Custom, "LEAD", 184, 7, 156, 142, 0, "Preview"},
    {IDC_WORK, K::Custom, "LEAD", 235, 260, 20, 25, WS_HIDDEN, "Picture being prepared"},
    {IDC_OUTPUT, K::Custom, "LEAD", 264, 260, 19, 25, WS_HIDDEN, "Animation to save"},
};

// Dialog 131, "Animation": the player, its buttons, and a hidden control to build pages in.
// OK is the default button but hidden, so Enter still ends the dialog.
const DialogControl kAnimation[] = {
    {IDOK, K::PushButton, "OK", 230, 290, 19, 14, BS_DEFPUSHBUTTON | WS_HIDDEN},
    {IDCANCEL, K::PushButton, "Cancel", 285, 290, 50, 15},
    {IDC_PLAY, K::PushButton, "Play", 5, 290, 50, 15},
    {IDC_STOP, K::PushButton, "Stop", 61, 290, 50, 15},
    {IDC_PLAYER, K::Custom, "LEAD", 7, 7, 325, 274, 0, "Animation"},
    {IDC_WORK, K::Custom, "LEAD", 148, 277, 60, 25, WS_HIDDEN, "Picture being prepared"},
};

const DialogTemplate kDialogs[] = {
    {IDD_GIFLOOM_FORM, 347, 292, "MS Sans Serif", 8, kForm},
    {IDD_ANIMATION, 340, 310, "MS Sans Serif", 8, kAnimation, "Animation"},
};

const IconResource kIcons[] = {
    {IDR_MAINFRAME, ":/gifloom/gifloom.png"},
};

}  // namespace

const ResourceSet& GifloomResources() {
    // The icon lives in Qt's resource system, which a static library must register itself.
    static const bool registered = [] {
        Q_INIT_RESOURCE(gifloom_icons);
        return true;
    }();
    (void)registered;
    static const ResourceSet set{GifloomStrings(), kDialogs, kIcons};
    return set;
}
