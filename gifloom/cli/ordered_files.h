// Several files of one command at once, their output in the files' order.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>

namespace cli {

// More files at once would only hold more decoded pictures in memory: each file's own work
// already spreads over its share of the workers.
inline constexpr std::size_t kFilesAtOnce = 4;

// Runs work(i, out, err) for each i of 0..count-1, several at once when the run has workers
// to share (each file's work then gets its share of them), never more than kFilesAtOnce
// beyond the first unfinished file. What each writes reaches out and err exactly as when the
// files run one after another: the first unfinished file's text as it is written, a later
// file's held until those before it are done. work returns whether its file succeeded and
// must not throw. Returns kExitSuccess when every file succeeded, else kExitFailure.
int RunInFilesOrder(std::size_t count, std::ostream& out, std::ostream& err,
                    const std::function<bool(std::size_t i, std::ostream& out,
                                             std::ostream& err)>& work);

// True when err is standard error, or a file's stand-in for it in RunInFilesOrder: a
// progress line is then drawn (and held, like the rest of that file's text).
bool IsStandardError(const std::ostream& err);

}  // namespace cli
