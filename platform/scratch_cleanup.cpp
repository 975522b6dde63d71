// The table of unfinished files that a terminating signal removes, and its handler.
#include "platform/scratch_cleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The handler reads the table without a lock: slots hold names copied before they are
// published, and a table outgrown is kept rather than freed under a reader. Registering and
// unregistering happen with the signals held on the calling thread.
struct Table {
    std::size_t capacity;
    std::atomic<char*>* slots;
};

std::atomic<Table*> table{nullptr};
std::mutex writers;
// Outgrown tables, which a handler that started before they were outgrown may still read.
// Never destroyed: a signal may come while the program's statics are torn down.
std::vector<Table*>& outgrown = *new std::vector<Table*>;

Table* NewTable(std::size_t capacity) {
    auto* grown = new Table{capacity, new std::atomic<char*>[capacity]};
    for (std::size_t i = 0; i < capacity; ++i) grown->slots[i].store(nullptr);
    return grown;
}

const int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveAndEnd(int signal) {
    RemoveScratchNow();
    // SA_RESETHAND gave the signal its default action back: raised again, it ends the
    // program once this handler returns, with the status a shell expects.
    ::raise(signal);
}

}  // namespace

void RemoveScratchNow() {
    if (Table* current = table.load()) {
        for (std::size_t i = 0; i < current->capacity; ++i)
            if (char* name = current->slots[i].load()) ::unlink(name);
        // Folders after the files, so that one registered with its files is empty by now;
        // rmdir of a file's name, or of a folder still holding something, does nothing.
        for (std::size_t i = 0; i < current->capacity; ++i)
            if (char* name = current->slots[i].load()) ::rmdir(name);
    }
}

void CleanUpOnSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCleanedSignals) sigaddset(&action.sa_mask, signal);
    for (const int signal : kCleanedSignals) {
        struct sigaction old {};
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

ScratchId RegisterScratch(const std::string& path) {
    char* name = new char[path.size() + 1];
    std::memcpy(name, path.c_str(), path.size() + 1);
    std::lock_guard lock(writers);
    Table* current = table.load();
    if (!current) table.store(current = NewTable(64));
    std::size_t slot = 0;
    while (slot < current->capacity && current->slots[slot].load()) ++slot;
    if (slot == current->capacity) {
        Table* grown = NewTable(current->capacity * 2);
        for (std::size_t i = 0; i < current->capacity; ++i)
            grown->slots[i].store(current->slots[i].load());
        table.store(grown);
        outgrown.push_back(current);
        current = grown;
    }
    current->slots[slot].store(name);
    return slot + 1;
}

void UnregisterScratch(ScratchId id) {
    if (id == 0) return;
    std::lock_guard lock(writers);
    Table* current = table.load();
    delete[] current->slots[id - 1].exchange(nullptr);
}

SignalsHeld::SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kCleanedSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &old_);
}

SignalsHeld::~SignalsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}
