// Lumireset's string table: the texts its boxes show and the product key names.
#pragma once

#include <string>

namespace lumireset {

enum StringId : unsigned {
    IDS_CONFIRM = 20001,
    IDS_CLEAR_USER_SETTINGS = 20002,
    IDS_CLEAR_CACHE = 20003,
    IDS_COMPLETED = 20004,
    IDS_PRODUCT_KEY = 20005,
    IDS_VERSION_KEY = 20006,
    IDS_NOT_COMPLETED = 20007,
};

// The text of a string resource; "" for an id the table does not hold.
std::string LoadString(unsigned id);

}  // namespace lumireset
