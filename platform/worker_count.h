// How many workers the programs spread their picture work over: one count, found once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The counts a user may ask for; more than a desktop has cores is allowed, as a test of a
// bigger machine's order of work.
inline constexpr int kMinWorkers = 1;
inline constexpr int kMaxWorkers = 256;

// The environment variable that gives the count to a script's every run.
inline constexpr char kWorkersVariable[] = "GIFLOOM_THREADS";

// text as a count of kMinWorkers..kMaxWorkers in decimal digits alone; none otherwise.
std::optional<int> ParseWorkerCount(std::string_view text);

// The cores a cgroup's CPU quota allows, rounded up: the contents of a version 2 cpu.max
// ("150000 100000" gives 2; "max 100000" none), or a version 1 quota and period in
// microseconds (a quota of -1 is none).
std::optional<int> QuotaCores(std::string_view cpuMax);
std::optional<int> QuotaCores(long long quota, long long period);

// The processors this process may run on: its CPU affinity, within the quota of its cgroup
// and of every cgroup above it; kMinWorkers..kMaxWorkers.
int MachineWorkers();

// The count of kWorkersVariable when it is set and valid; none when unset. A variable set to
// anything else gives none and error says so, naming the variable and the range.
std::optional<int> WorkersFromEnvironment(std::string& error);

// The count every stage uses from now on (kMinWorkers..kMaxWorkers).
void SetWorkerCount(int count);

// The count as set; until then the variable's, else the machine's, found on the first call.
int WorkerCount();
