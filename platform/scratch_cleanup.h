// Names of our own unfinished files, removed when a signal ends the program.
#pragma once

#include <signal.h>

#include <string>

// Makes SIGINT, SIGTERM and SIGHUP remove every registered name (files, then empty folders) and
// then end the program as the signal would have (status 128 + N), and ignores SIGXFSZ, so that a
// write past the file size limit fails with EFBIG and is reported like any failed write. Call once
// at start.
void CleanUpOnSignals();

// Removes every registered name now, as the handler does; safe in a signal handler.
void RemoveScratchNow();

// A registered name; 0 is none. Registering copies the name into memory that the signal
// handler may read; only files and folders this program made may be registered, as the
// handler removes them blindly. A folder goes once the files in it are gone.
using ScratchId = unsigned long;
ScratchId RegisterScratch(const std::string& path);
void UnregisterScratch(ScratchId id);

// Holds back SIGINT, SIGTERM and SIGHUP for its lifetime, on every thread of the program, so
// that a file made and its registration, or a set of files put in place, happen as one step;
// a signal that came meanwhile acts once the last one held goes.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};
