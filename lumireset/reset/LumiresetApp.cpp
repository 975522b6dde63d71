// The reset program: three questions, then the chosen clearing and the defaults restored.
#include "lumireset/reset/LumiresetApp.h"

#include <filesystem>
#include <iostream>

#include "framework/MessageBox.h"
#include "lumireset/registry/RegistryAccess.h"
#include "lumireset/registry/restore_defaults.h"
#include "lumireset/reset/clear_cache.h"
#include "lumireset/reset/clear_user_key.h"
#include "lumireset/resources/string_table.h"

namespace {

// The application title: the program file's base name, as the string table holds none.
std::string ProgramBaseName() {
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string("lumireset") : program.stem().string();
}

void RestoreMachineDefaults(const std::string& title) {
    const std::string exePath = CRegistryAccess(MachineVersion, "").GetString("ExePath");
    // Without ExePath there is no defaults file to find; "/RegInit.dat" at the root of the
    // file system is not one, and opening it would create it there. The notice that follows
    // says "completed" all the same, so say what was left undone and how to mend it.
    if (exePath.empty()) {
        const std::string key = "HKEY_LOCAL_MACHINE\\" +
                                lumireset::LoadString(lumireset::IDS_PRODUCT_KEY) +
                                lumireset::LoadString(lumireset::IDS_VERSION_KEY);
        std::cerr << title << ": ExePath is not set in " << key
                  << ", so no defaults were restored; set it to the folder of RegInit.dat with\n"
                  << "  lumireg set \"" << key << "\" ExePath --type REG_SZ --data FOLDER\n";
        return;
    }
    RestoreDefaults(exePath + "/RegInit.dat");
}

}  // namespace

bool CLumiresetApp::InitInstance() {
    // Control containment and the three-dimensional look have no counterpart here.
    title_ = ProgramBaseName();
    RegClearStoreError();
    if (Ask(lumireset::IDS_CONFIRM, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        ClearUserSettings =
            Ask(lumireset::IDS_CLEAR_USER_SETTINGS, MB_YESNO | MB_ICONQUESTION) == IDYES;
        ClearCache = Ask(lumireset::IDS_CLEAR_CACHE, MB_YESNO | MB_ICONQUESTION) == IDYES;
        if (ClearCache) ClearCacheFolders(std::cerr);
        if (ClearUserSettings) ClearUserKey("SOFTWARE\\Veltro Corporation", "Lumicrate");
        RestoreMachineDefaults(title_);
        // The run passes over registry failures, but a store that cannot be used at all
        // means nothing was reset, which the user should not learn from silence.
        if (const std::string problem = RegLastStoreError(); !problem.empty())
            std::cerr << title_ << ": " << problem << '\n';
    }
    Ask(lumireset::IDS_COMPLETED, MB_OK);
    return false;
}

int CLumiresetApp::Ask(unsigned textId, unsigned type) const {
    return ShowMessageBox(nullptr, lumireset::LoadString(textId), title_, type);
}
