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

// SignalsHeld alive on any thread, and a signal that came meanwhile. A signal goes to any
// thread that does not block it, so holding it on one thread alone would let a worker thread
// end the program between two steps that the holder meant as one. kEnding in holds: a signal
// is removing the names and ending the program; from then on nothing may hold the signals,
// or a worker could make and register a file behind the handler's walk over the table.
constexpr int kEnding = 1 << 30;
std::atomic<int> holds{0};
std::atomic<int> pending{0};
// This thread's SignalsHeld alive: one inside another always begins, or its step could not end.
thread_local int depth = 0;

// Async-signal-safe: the table's names go, then the signal ends the program as it would
// have, with the status a shell expects.
void RemoveAndEnd(int signal) {
    RemoveScratchNow();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

// Whoever takes the pending signal first acts on it: the handler when nothing is held, else
// the last SignalsHeld to go. Taking it turns holds from none to ending in one step, so that
// no SignalsHeld can begin between the look and the walk; the taker never returns.
void ActOnPending() {
    if (pending.load() == 0) return;
    int none = 0;
    if (!holds.compare_exchange_strong(none, kEnding)) return;
    RemoveAndEnd(pending.exchange(0));
}

void OnSignal(int signal) {
    pending.store(signal);
    ActOnPending();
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
    action.sa_handler = OnSignal;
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
    // Held here too, for callers that register without holding: the handler must not walk
    // the table while it changes.
    const SignalsHeld held;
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
    // The name is freed: the handler must not be reading it.
    const SignalsHeld held;
    std::lock_guard lock(writers);
    Table* current = table.load();
    delete[] current->slots[id - 1].exchange(nullptr);
}

SignalsHeld::SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kCleanedSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &old_);
    if (depth++ > 0) {
        holds.fetch_add(1);
        return;
    }
    for (int now = holds.load();;) {
        // Once a signal waits, no new step begins, so the steps under way drain and the last
        // to end acts on it; with several workers always holding, it would wait forever. This
        // thread waits for the program to end.
        if ((now & kEnding) || pending.load() != 0)
            for (;;) ::pause();
        if (holds.compare_exchange_weak(now, now + 1)) break;
    }
}

SignalsHeld::~SignalsHeld() {
    --depth;
    holds.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    ActOnPending();
}
