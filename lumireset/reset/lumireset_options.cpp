// Lumireset's command line: interactive by default, or unattended with the answers as options.
#include "lumireset/reset/lumireset_options.h"

#include <cstdlib>

// Turns the command-line arguments into a LumiresetOptions value in two steps: a loop sets a flag
// for each known argument, then a check of the finished set refuses clearing options without the
// unattended one. Nothing here prints or exits; the caller gets the reason in *error. The display
// test reads environment variables only and contacts no display.
const char* const kLumiresetUsage =
    "usage: lumireset [--unattended [--clear-user-settings] [--clear-cache]]\n"
    "       lumireset --help\n"
    "Restores Lumicrate to its default settings. Without options it asks in message boxes,\n"
    "or on the terminal when there is no display. --unattended asks nothing: it goes on,\n"
    "clears the user settings and the cache only when those options are given, and prints\n"
    "the completion notice, or on standard error the steps that did not happen, and then\n"
    "exits with status 1.\n";

namespace {

// A variable that is set but empty counts as not set.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

std::optional<LumiresetOptions> ParseLumiresetOptions(const std::vector<std::string>& args,
                                                      std::string* error) {
    LumiresetOptions options;
    for (const std::string& arg : args) {
        if (arg == "--unattended")
            options.unattended = true;
        else if (arg == "--clear-user-settings")
            options.clearUserSettings = true;
        else if (arg == "--clear-cache")
            options.clearCache = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else {
            *error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    // Checked after the loop so that order does not matter: "--clear-cache --unattended" passes,
    // while "--help --clear-cache" is still refused.
    if ((options.clearUserSettings || options.clearCache) && !options.unattended) {
        *error = "--clear-user-settings and --clear-cache answer for --unattended runs only";
        return std::nullopt;
    }
    return options;
}

bool HasDisplay() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}
