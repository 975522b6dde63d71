// The pages an edit keeps, in its order, with the delays it gives them.
#include "gifloom/animation/page_edit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gifloom/animation/animation_rules.h"

namespace animation {
namespace {

// What a user may write for the pages given: the indexes both ways.
std::string PagesThere(int pageCount) {
    if (pageCount == 0) return "the pictures give no page";
    const std::string count = std::to_string(pageCount);
    return "the pictures give " + count + (pageCount == 1 ? " page" : " pages") + " (0 to " +
           std::to_string(pageCount - 1) + ", or -" + count + " to -1 from the end)";
}

// The index counted from 0; throws when no page given has it.
int Resolve(int index, int pageCount) {
    // A negative index is added to the count: of 5 pages, -1 becomes 4 and -5 becomes 0, while -6
    // becomes -1 and is refused below. With no pages at all, every index is refused.
    const long long page = index < 0 ? static_cast<long long>(pageCount) + index : index;
    if (page < 0 || page >= pageCount)
        throw EditRefused("page " + std::to_string(index) +
                          " is not there: " + PagesThere(pageCount));
    return static_cast<int>(page);
}

// Calls take for each page of the span, in its own direction.
template <typename Take>
void Walk(const PageSpan& span, int pageCount, Take take) {
    const int from = Resolve(span.from, pageCount);
    const int to = Resolve(span.to, pageCount);
    const int step = from <= to ? 1 : -1;
    // The end is tested after the page is taken, since a span includes both its ends and may run
    // either way: 3 to 1 takes 3, 2, 1, and 2 to 2 takes page 2 once.
    for (int page = from;; page += step) {
        take(page);
        if (page == to) break;
    }
}

}  // namespace

bool PageEdit::NamesPages() const {
    // A delay without spans applies to every page and so names none; it does not count here.
    return !pages.empty() || std::any_of(delays.begin(), delays.end(),
                                         [](const PageDelay& d) { return !d.spans.empty(); });
}

std::vector<EditedPage> EditPages(const PageEdit& edit, int pageCount, std::size_t maxPages) {
    // Every index is checked before any page is listed, so that an edit fails alike
    // whatever it would choose.
    std::vector<std::optional<int>> delayOf(static_cast<std::size_t>(std::max(pageCount, 0)));
    for (const PageDelay& delay : edit.delays) {
        // The fill also overwrites delays set earlier in the list, which keeps the rule that a
        // later one wins: 50 ms for page 2 followed by 100 ms for all leaves page 2 at 100.
        if (delay.spans.empty()) std::fill(delayOf.begin(), delayOf.end(), delay.delayMs);
        for (const PageSpan& span : delay.spans)
            Walk(span, pageCount, [&](int page) { delayOf[std::size_t(page)] = delay.delayMs; });
    }
    std::vector<EditedPage> edited;
    const auto keep = [&](int page) {
        // Tested before the page is added, so the list never grows past maxPages. A page chosen by
        // two spans is listed, and counted, twice.
        if (edited.size() == maxPages)
            throw EditRefused("the pages chosen are more than " + std::to_string(maxPages) +
                              ", more than a GIF can be read back with");
        edited.push_back({page, delayOf[std::size_t(page)]});
    };
    if (edit.pages.empty()) {
        for (int page = 0; page < pageCount; ++page) keep(page);
    }
    for (const PageSpan& span : edit.pages) {
        // Called for its throw alone. Without this pass, an early span that goes over maxPages
        // would be reported ahead of a bad index in a later span.
        Resolve(span.from, pageCount);
        Resolve(span.to, pageCount);
    }
    for (const PageSpan& span : edit.pages) Walk(span, pageCount, keep);
    // Each entry already carries its delay, so a delay stays with its page when the order turns.
    if (edit.reverse) std::reverse(edited.begin(), edited.end());
    return edited;
}

std::vector<EditedPage> SpeedPages(std::span<const int> delaysMs, double speed,
                                   std::size_t maxPages) {
    constexpr double kMsPerStep = kGifDelayStepMs;
    std::vector<EditedPage> pages;
    double shownMs = 0;  // the pages before, at their own speed
    for (std::size_t page = 0; page < delaysMs.size(); ++page) {
        // Both ends are rounded from the running total, not the page's own time, so errors do not
        // add up. Three 30 ms pages at speed 4 end at 0.75, 1.5 and 2.25 steps, rounded to 1, 2
        // and 2: they get 1, 1 and 0 steps, and the third is left out.
        const auto from = std::llround(shownMs / speed / kMsPerStep);
        shownMs += delaysMs[page];
        const auto to = std::llround(shownMs / speed / kMsPerStep);
        long long left = to - from;
        if (left == 0 && delaysMs[page] != 0 && page != 0) continue;
        // The body runs at least once, so a page kept with no time still gets an entry, with delay
        // 0. A longer page repeats its index until its steps are used up.
        do {
            if (pages.size() == maxPages)
                throw EditRefused("--speed gives more than " + std::to_string(maxPages) +
                                  " pages, more than a GIF can be read back with");
            const long long steps = std::min<long long>(left, kMaxGifDelaySteps);
            pages.push_back({static_cast<int>(page), static_cast<int>(steps) * kGifDelayStepMs});
            left -= steps;
        } while (left > 0);
    }
    return pages;
}

std::vector<EditedPage> PagesInPart(std::span<const int> delaysMs, double start,
                                    std::optional<double> duration) {
    const double startMs = start * 1000;
    const double endMs = duration ? startMs + *duration * 1000 : HUGE_VAL;
    // Steps are counted from the part's start, and neighbouring pages share a boundary, so their
    // rounded delays join without gaps. Starting at 0.25 s in three 100 ms pages, the third runs
    // from 250 to 300 ms and gets 5 steps.
    const auto steps = [&](double ms) { return std::llround((ms - startMs) / kGifDelayStepMs); };
    std::vector<EditedPage> pages;
    double pageStart = 0;
    for (std::size_t page = 0; page < delaysMs.size(); ++page) {
        const double pageEnd = pageStart + delaysMs[page];
        const double from = std::max(pageStart, startMs), to = std::min(pageEnd, endMs);
        pageStart = pageEnd;
        // A page wholly before or after the part has its clipped end at or before its clipped
        // start, and counts as 0.
        const long long shown = to > from ? steps(to) - steps(from) : 0;
        if (shown > 0)
            pages.push_back({static_cast<int>(page), static_cast<int>(shown) * kGifDelayStepMs});
    }
    return pages;
}

}  // namespace animation
