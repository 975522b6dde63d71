// Key names as lumireg's users write them: a root's long or short name, then the path.
#include "lumireg/key_name.h"

#include "platform/ascii_case.h"

namespace {

// Translates between key names as typed and a root handle with a path below it, using one table
// that gives each root a long and a short name.
struct Root {
    const char* name;
    HKEY key;
};

const Root kRoots[] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCU", HKEY_CURRENT_USER},
};

}  // namespace

std::optional<KeyName> ParseKeyName(const std::string& text) {
    // Without a backslash find gives npos, and the whole text is taken as the root's name.
    const std::string rootName = text.substr(0, text.find('\\'));
    for (const Root& root : kRoots) {
        if (!EqualsIgnoringCase(rootName, root.name)) continue;
        KeyName key{root.key, text.size() > rootName.size() ? text.substr(rootName.size() + 1)
                                                            : std::string()};
        while (!key.path.empty() && key.path.back() == '\\') key.path.pop_back();
        return key;
    }
    return std::nullopt;
}

// Writes the long root name even if the short one was typed: "HKCU\A" comes back as
// "HKEY_CURRENT_USER\A".
std::string FullKeyName(const KeyName& key) {
    std::string name = key.root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    if (!key.path.empty()) name += "\\" + key.path;
    return name;
}
