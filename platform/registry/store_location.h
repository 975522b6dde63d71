// Where the settings store's two database files live.
#pragma once

#include <string>

// The store's folder: $LUMICRATE_REGISTRY_DIR, else $XDG_CONFIG_HOME/lumicrate/registry,
// else ~/.config/lumicrate/registry. Read afresh at each call, so a changed environment
// takes effect at once.
std::string RegistryFolder();

// HKEY_CURRENT_USER is user.db in RegistryFolder(). HKEY_LOCAL_MACHINE is machine.db, in
// $LUMICRATE_REGISTRY_DIR when that is set, else in the one machine-wide folder that the
// package's install fills and only root may write (see MachineRegistryFolder()).
std::string StorePath(bool machine);

// The machine-wide folder of machine.db when $LUMICRATE_REGISTRY_DIR is not set.
std::string MachineRegistryFolder();
