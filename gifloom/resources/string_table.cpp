// Gifloom's string table: texts and built-in defaults, shared by the window and gifloom-cli.
#include "gifloom/resources/string_table.h"

#include "gifloom/resources/resource_ids.h"

namespace {

// Holds the texts and built-in defaults as one constant array of id and text pairs, which the two
// functions below read and never change. One hands out the whole array as a span, the other
// searches it for a single id. Defaults and limits such as "320" or "0.5" are stored as text, so a
// caller that needs a number must convert it. Rows with a bare number are tooltips, found at the
// control's id plus kTooltipOffset: IDC_ADD is 1003, and 1003 + 56357 = 57360, "Add Image".
// Renumbering a control therefore means moving its row too.
const StringResource kStrings[] = {
    {IDR_MAINFRAME,
     "Lumicrate Animation Tool\n\nGiflo\nGiflo Files (*.bmp)\n.BMP\nGifloom.Document\n"
     "Giflo Document"},
    {IDS_APP_TITLE, "Gifloom"},
    {IDS_DEFAULT_REPEAT, "1"},
    {IDS_DEFAULT_WIDTH, "320"},
    {IDS_DEFAULT_HEIGHT, "240"},
    {IDS_DEFAULT_SIZE_RULE, "0"},
    {IDS_DEFAULT_MULTIPLIER, "0.5"},
    {IDS_DEFAULT_INTERVAL, "0"},
    {IDS_MAX_WIDTH, "1280"},
    {IDS_MAX_HEIGHT, "1024"},
    {IDS_MIN_WIDTH, "16"},
    {IDS_MIN_HEIGHT, "16"},
    {IDS_CANNOT_DIVIDE_GIF,
     "Cannot Divide\nPlease check whether Select file is GifAnimation file."},
    {IDS_CANNOT_DIVIDE_BURST,
     "Cannot Divide\nPlease check whether Select file is Clickmate 9Divide file."},
    {IDS_CANNOT_SAVE_DISK,
     "Cannot save selected disk.\nPlease check whether\nDisk is not write-protect\n"
     "Disk is formatted\nDisk is not destroyed."},
    {IDS_MESSAGE_CAPTION, "LumicrateAnimationTool"},
    {57359, "File list that construct Animation"},
    {57360, "Add Image"},
    {57361, "Delete Selected image on the list"},
    {57362, "Play Animation"},
    {57363, "Stop Animation"},
    {57364, "Play Animation at the specified size"},
    {57365, "Divide an image taken by Clickmate Gridburst into 9 images"},
    {57366, "Divide Animation GIF file images"},
    {57367, "Save Animation image"},
    {57368, "Close Lumicrate Animation tool"},
    {57369, "Align Animation size to the first image"},
    {57370, "Align Animation size to the largest image"},
    {57371, "Align Animation size to the smallest image"},
    {57372, "Set Animation size manually"},
    {57373, "Set Animation size multiple of the first image"},
    {57374, "Set Animation image width"},
    {57375, "Set Animation image height"},
    {57376, "Set Animation page interval time"},
    {57377, "Set Animation Play repeatedly or not"},
    {57378, "Show Animation page interval time"},
    {IDS_READ_ONLY_EXISTS, "Read-only file already exists\nSet the other file name"},
    {IDS_COULD_NOT_SAVE,
     "Could not save the file\nCheck the Disk Space\nOr the target path is read only or not"},
    {IDS_WINDOW_EXCEEDS_SCREEN, "Window size exceeds the screen\nPress ESC when quit"},
    {57383, "Divide an image taken by Clickmate Gridburst into 4 images"},
    {IDS_ADD_FILTER,
     "Still Images (*.gif;*.fpx;*.bmp;*.jpg;*.tif)|*.jpg; *.fpx; *.bmp; *.gif; *.tif|"
     "All Format|*.*||"},
    {IDS_SAVE_FILTER, "GIF File(*.gif)|*.gif|All Files (*.*)|*.*||"},
    {IDS_MOVIE_REFUSED,
     "Movie files cannot be used in an animation.\nPlease choose a still picture."},
};

}  // namespace

// The span views the static array without copying it, so it stays valid for as long as the program
// runs.
std::span<const StringResource> GifloomStrings() {
    return kStrings;
}

// Scans from the top and returns at the first match, so a second row with the same id would never
// be found. An id without a row, such as 57382, gives an empty string, which looks the same as a
// row whose text is empty.
std::string GifloomString(unsigned id) {
    for (const StringResource& entry : kStrings) {
        if (entry.id == id) return entry.text;
    }
    return {};
}
