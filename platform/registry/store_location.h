// Where the settings store's two database files live.
#pragma once

#include <string>

// The store's folder: $LUMICRATE_REGISTRY_DIR, else $XDG_CONFIG_HOME/lumicrate/registry,
// else ~/.config/lumicrate/registry. Read afresh at each call, so a changed environment
// takes effect at once.
std::string RegistryFolder();

// machine.db for HKEY_LOCAL_MACHINE, user.db for HKEY_CURRENT_USER, in RegistryFolder().
std::string StorePath(bool machine);
