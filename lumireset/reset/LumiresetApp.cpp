// The reset program: three questions, the chosen clearing and the defaults restored, and
// what was done told as it happened.
#include "lumireset/reset/LumiresetApp.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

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

// Restores the machine-wide defaults from ExePath's RegInit.dat; why not, when it did not.
std::optional<std::string> RestoreMachineDefaults(const std::string& title) {
    RegClearStoreError();
    const std::string exePath = CRegistryAccess(MachineVersion, "").GetString("ExePath");
    // A store that cannot be read is the reason, not the ExePath it could not give.
    if (std::string problem = RegLastStoreError(); !problem.empty()) return problem;
    // Without ExePath there is no defaults file to find; "/RegInit.dat" at the root of the
    // file system is not one, and opening it would create it there.
    if (exePath.empty()) {
        const std::string key = "HKEY_LOCAL_MACHINE\\" +
                                lumireset::LoadString(lumireset::IDS_PRODUCT_KEY) +
                                lumireset::LoadString(lumireset::IDS_VERSION_KEY);
        std::cerr << title << ": ExePath is not set in " << key
                  << ", so no defaults were restored; set it to the folder of RegInit.dat with\n"
                  << "  lumireg set \"" << key << "\" ExePath --type REG_SZ --data FOLDER\n";
        return "ExePath is not set in " + key;
    }
    const std::string file = exePath + "/RegInit.dat";
    // The store refuses writes one by one when this user may only read it; the group of
    // them then commits nothing, which is no restore either.
    const bool restored = RestoreDefaults(file);
    if (std::string problem = RegLastStoreError(); !problem.empty()) return problem;
    if (!restored) return file + " could not be read";
    return std::nullopt;
}

}  // namespace

bool CLumiresetApp::InitInstance() {
    // Control containment and the three-dimensional look have no counterpart here.
    title_ = ProgramBaseName();
    undone_.clear();
    if (Ask(lumireset::IDS_CONFIRM, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        ClearUserSettings =
            Ask(lumireset::IDS_CLEAR_USER_SETTINGS, MB_YESNO | MB_ICONQUESTION) == IDYES;
        ClearCache = Ask(lumireset::IDS_CLEAR_CACHE, MB_YESNO | MB_ICONQUESTION) == IDYES;
        // Each step goes on after another failed, as the run always has; what did not
        // happen is told at the end instead of the notice that all did.
        if (ClearCache) {
            RegClearStoreError();
            std::ostringstream failures;
            const bool cleared = ClearCacheFolders(failures);
            std::string why = failures.str();
            if (!why.empty()) why.pop_back();  // the last line's end
            Undone("the cache was not cleared, or only in part",
                   cleared ? RegLastStoreError() : why);
        }
        if (ClearUserSettings) {
            RegClearStoreError();
            ClearUserKey("SOFTWARE\\Veltro Corporation", "Lumicrate");
            Undone("the user settings were not cleared, or only in part", RegLastStoreError());
        }
        Undone("the defaults were not restored", RestoreMachineDefaults(title_).value_or(""));
    }
    if (undone_.empty()) {
        Ask(lumireset::IDS_COMPLETED, MB_OK);
    } else {
        std::string text = lumireset::LoadString(lumireset::IDS_NOT_COMPLETED);
        for (const std::string& step : undone_) text += "\n" + step;
        ShowMessageBox(nullptr, text, title_, MB_OK | MB_ICONEXCLAMATION);
    }
    return false;
}

void CLumiresetApp::Undone(const std::string& step, const std::string& why) {
    if (!why.empty()) undone_.push_back(step + ": " + why + ".");
}

int CLumiresetApp::Ask(unsigned textId, unsigned type) const {
    return ShowMessageBox(nullptr, lumireset::LoadString(textId), title_, type);
}
