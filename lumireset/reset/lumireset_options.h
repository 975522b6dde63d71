// Lumireset's command line: interactive by default, or unattended with the answers as options.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct LumiresetOptions {
    bool unattended = false;         // no boxes: the answers below, the notice on stdout
    bool clearUserSettings = false;  // only with unattended
    bool clearCache = false;         // only with unattended
    bool help = false;
};

extern const char* const kLumiresetUsage;

// The options of args (the program name left out); nothing, with why in *error, on a
// usage error.
std::optional<LumiresetOptions> ParseLumiresetOptions(const std::vector<std::string>& args,
                                                      std::string* error);

// Whether a window can be shown: a display to talk to, or a Qt platform chosen explicitly.
bool HasDisplay();
