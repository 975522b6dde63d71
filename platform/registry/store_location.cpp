// Where the settings store's two database files live.
#include "platform/registry/store_location.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::string NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string HomeFolder() {
    std::string home = NonEmptyEnv("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid())) return entry->pw_dir;
    return "/";
}

}  // namespace

std::string RegistryFolder() {
    std::string folder = NonEmptyEnv("LUMICRATE_REGISTRY_DIR");
    if (!folder.empty()) return folder;
    std::string config = NonEmptyEnv("XDG_CONFIG_HOME");
    if (config.empty()) config = HomeFolder() + "/.config";
    return config + "/lumicrate/registry";
}

std::string MachineRegistryFolder() {
    return LUMICRATE_MACHINE_REGISTRY_DIR;
}

std::string StorePath(bool machine) {
    if (!machine) return RegistryFolder() + "/user.db";
    // The machine scope is shared by every account, as the system's own settings are: one
    // user's machine.db would keep the values written at install from everyone else.
    std::string folder = NonEmptyEnv("LUMICRATE_REGISTRY_DIR");
    if (folder.empty()) folder = MachineRegistryFolder();
    return folder + "/machine.db";
}
