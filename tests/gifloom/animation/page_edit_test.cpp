// The pages an edit keeps, their order and delays, and the indexes it refuses.
#include "gifloom/animation/page_edit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using animation::EditedPage;
using animation::PageDelay;
using animation::PageEdit;
using animation::PageSpan;

// Runs EditPages over tables of edits and compares the pages it returns, their order and their
// delays, or the text of the EditRefused it throws. The helpers Pages and Delays build the edits,
// the second on top of the first, so that a table row states just the spans, delays or reversal it
// is about. Accepted edits go through EditPagesTest and refused ones through EditPagesRefused,
// both with a limit of 100 pages. The third field of a row is how many pages the pictures give,
// which negative indexes are counted back from.
struct EditCase {
    const char* name;
    PageEdit edit;
    int pageCount;
    std::vector<int> pages;                  // kept, by index among the pages given
    std::vector<std::optional<int>> delays;  // of the pages kept; empty: none given
};

class EditPagesTest : public testing::TestWithParam<EditCase> {};

TEST_P(EditPagesTest, KeepsThePagesInOrderWithTheirDelays) {
    const EditCase& c = GetParam();
    const std::vector<EditedPage> edited = animation::EditPages(c.edit, c.pageCount, 100);
    std::vector<int> pages;
    std::vector<std::optional<int>> delays;
    for (const EditedPage& page : edited) {
        pages.push_back(page.page);
        delays.push_back(page.delayMs);
    }
    EXPECT_EQ(pages, c.pages);
    // An empty expected list stands for "no page has a delay": it becomes as many nullopts as
    // pages came back. A wrong page count is still caught by the comparison above.
    EXPECT_EQ(delays, c.delays.empty() ? std::vector<std::optional<int>>(pages.size()) : c.delays);
}

PageEdit Pages(std::vector<PageSpan> spans, bool reverse = false) {
    PageEdit edit;
    edit.pages = std::move(spans);
    edit.reverse = reverse;
    return edit;
}

// Spans left out stay an empty list, which keeps the whole sequence, so a row can set delays
// without choosing pages.
PageEdit Delays(std::vector<PageDelay> delays, std::vector<PageSpan> spans = {}) {
    PageEdit edit = Pages(std::move(spans));
    edit.delays = std::move(delays);
    return edit;
}

// Marks a page that no delay in the edit covers; EditPages must leave its delayMs without a value.
constexpr std::nullopt_t kOwn = std::nullopt;

// With 6 pages, -2 is page 4 and -6 to -5 are pages 0 and 1. Reversal comes after the spans are
// joined: {1, 3} then {0, 0} give 1, 2, 3, 0, and so 0, 3, 2, 1. Delay spans index the pages
// given, not the result: with {2, 0} chosen, a delay for page 0 lands on the last page kept.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditPagesTest,
    testing::Values(
        EditCase{"NoEditKeepsEveryPage", {}, 3, {0, 1, 2}, {}},
        EditCase{"NoPagesGivenKeepsNone", {}, 0, {}, {}},
        EditCase{"ARangeAndOnePage", Pages({{0, 2}, {4, 4}}), 6, {0, 1, 2, 4}, {}},
        EditCase{"AnOpenEndRunsToTheLast", Pages({{3, -1}}), 6, {3, 4, 5}, {}},
        EditCase{"NegativeIndexesCountFromTheEnd", Pages({{-2, -2}, {-6, -5}}), 6, {4, 0, 1}, {}},
        EditCase{"HighToLowRunsBackwards", Pages({{-1, 0}}), 4, {3, 2, 1, 0}, {}},
        EditCase{"APageMayComeTwice", Pages({{0, 2}, {1, 0}}), 3, {0, 1, 2, 1, 0}, {}},
        EditCase{"ReverseAlone", Pages({}, true), 3, {2, 1, 0}, {}},
        EditCase{"ReverseAfterChoosing", Pages({{1, 3}, {0, 0}}, true), 5, {0, 3, 2, 1}, {}},
        EditCase{"OneDelayForAll", Delays({{{}, 50}}), 3, {0, 1, 2}, {50, 50, 50}},
        EditCase{"ADelayForSomePages",
                 Delays({{{{1, 2}}, 200}}),
                 4,
                 {0, 1, 2, 3},
                 {kOwn, 200, 200, kOwn}},
        EditCase{"ALaterDelayWinsForItsPages",
                 Delays({{{}, 50}, {{{-1, -1}}, 1500}}),
                 3,
                 {0, 1, 2},
                 {50, 50, 1500}},
        EditCase{"DelaysFollowThePagesGivenWhereverTheyGo",
                 Delays({{{{0, 0}}, 300}}, {{2, 0}}),
                 3,
                 {2, 1, 0},
                 {kOwn, kOwn, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    PageEdit edit;
    int pageCount;
    const char* says;
};

class EditPagesRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(EditPagesRefused, SaysWhichPageIsNotThere) {
    try {
        animation::EditPages(GetParam().edit, GetParam().pageCount, 100);
        // Without this a call that returns normally would pass, since the comparison sits in the
        // handler.
        ADD_FAILURE() << "not refused";
    } catch (const animation::EditRefused& error) {
        EXPECT_STREQ(error.what(), GetParam().says);
    }
}

// Both ends of a span are checked, and so are the spans of a delay. With 4 pages, -5 would be
// index -1, so it is refused, and the message quotes the index as given. The last row chooses 50 +
// 50 + 1 = 101 pages, one over the limit, though each index in it exists.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditPagesRefused,
    testing::Values(
        RefusedCase{"PastTheLast", Pages({{0, 1}, {4, 4}}), 4,
                    "page 4 is not there: the pictures give 4 pages (0 to 3, or -4 to -1 from "
                    "the end)"},
        RefusedCase{"BeforeTheFirstFromTheEnd", Pages({{-2, -1}, {-5, 0}}), 4,
                    "page -5 is not there: the pictures give 4 pages (0 to 3, or -4 to -1 "
                    "from the end)"},
        RefusedCase{"TheEndOfARange", Pages({{0, 9}}), 1,
                    "page 9 is not there: the pictures give 1 page (0 to 0, or -1 to -1 from "
                    "the end)"},
        RefusedCase{"InADelay", Delays({{{{2, 2}}, 100}}), 2,
                    "page 2 is not there: the pictures give 2 pages (0 to 1, or -2 to -1 from "
                    "the end)"},
        RefusedCase{"NoPageGiven", Pages({{0, 0}}), 0,
                    "page 0 is not there: the pictures give no page"},
        RefusedCase{"MorePagesThanAnAnimationHas", Pages({{0, -1}, {-1, 0}, {0, 0}}), 50,
                    "the pages chosen are more than 100, more than a GIF can be read back "
                    "with"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
