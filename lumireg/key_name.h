// Key names as lumireg's users write them: a root's long or short name, then the path.
#pragma once

#include <optional>
#include <string>

#include "platform/registry/Registry.h"

struct KeyName {
    HKEY root = nullptr;
    std::string path;  // below the root; "" for the root itself
};

// "HKLM\..." or "HKEY_LOCAL_MACHINE\...", "HKCU\..." or "HKEY_CURRENT_USER\...", root
// names without regard to case; a root alone names the root. Nothing for any other text.
std::optional<KeyName> ParseKeyName(const std::string& text);

// "HKEY_LOCAL_MACHINE\path", or the root's name alone for an empty path.
std::string FullKeyName(const KeyName& key);
