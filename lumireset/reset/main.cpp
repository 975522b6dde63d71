// lumireset: puts the Lumicrate suite back to its default settings.
#include <QApplication>
#include <iostream>
#include <optional>

#include "framework/display.h"
#include "lumireset/reset/LumiresetApp.h"
#include "lumireset/reset/UnattendedAnswers.h"
#include "lumireset/reset/lumireset_options.h"
#include "platform/scratch_cleanup.h"

CLumiresetApp theApp;

int main(int argc, char** argv) {
    // A write past the file size limit then fails like a full disk, with a message.
    CleanUpOnSignals();
    std::string error;
    const auto options = ParseLumiresetOptions({argv + 1, argv + argc}, &error);
    if (!options) {
        std::cerr << "lumireset: " << error << '\n' << kLumiresetUsage;
        return 2;
    }
    if (options->help) {
        std::cout << kLumiresetUsage;
        return 0;
    }
    if (options->unattended) {
        UnattendedAnswers answers(options->clearUserSettings, options->clearCache, std::cout,
                                  std::cerr);
        SetMessageBoxResponder(&answers);
        theApp.InitInstance();
        SetMessageBoxResponder(nullptr);
        return theApp.ExitStatus();
    }
    // Without a display Qt would abort; the boxes then ask on the terminal. A display that
    // was asked for and cannot be reached is worth a word.
    std::optional<QApplication> app;
    if (HasDisplay()) {
        if (const auto problem = DisplayProblem())
            std::cerr << "lumireset: " << *problem << "; asking on the terminal\n";
        else
            app.emplace(argc, argv);
    }
    theApp.InitInstance();
    return theApp.ExitStatus();
}
