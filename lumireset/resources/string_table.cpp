// Lumireset's string table: the texts its boxes show and the product key names.
#include "lumireset/resources/string_table.h"

namespace lumireset {

namespace {

struct Entry {
    unsigned id;
    const char* text;
};

constexpr Entry kStrings[] = {
    {IDS_CONFIRM,
     "The Initialization Program restores Lumicrate to its default settings. Do you wish to "
     "continue?"},
    {IDS_CLEAR_USER_SETTINGS, "Clear user settings?"},
    {IDS_CLEAR_CACHE, "Clear cache?"},
    {IDS_COMPLETED, "Initialization Program is completed."},
    {IDS_PRODUCT_KEY, "SOFTWARE\\Veltro Corporation\\Lumicrate"},
    {IDS_VERSION_KEY, "\\4.1"},
    {IDS_NOT_COMPLETED, "Initialization Program is not completed:"},
};

}  // namespace

std::string LoadString(unsigned id) {
    for (const Entry& entry : kStrings)
        if (entry.id == id) return entry.text;
    return "";
}

}  // namespace lumireset
