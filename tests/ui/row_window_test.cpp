// Which rows of a long list are made: a short list whole, a long one around
// what is in sight, rows of their own heights found by where they start;
// and the rows let go of when the view moves.
#include "ui/row_window.h"

#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <vector>

namespace ovik {
namespace {

// Rows 0..24 are 20 pixels high, rows 25..49 are 40: row i starts at 20 i
// up to row 25 (at 500), then 40 pixels further each; the last ends at 1500.
std::vector<int> mixedTops() {
    std::vector<int> tops;
    for (int i = 0; i <= 50; ++i) tops.push_back(i <= 25 ? 20 * i : 500 + 40 * (i - 25));
    return tops;
}

TEST(RowWindowTest, RowsOfTheirOwnHeightsAreMadeAroundWhatIsInSight) {
    struct Case {
        std::vector<int> tops;
        int from, height;
        std::pair<int, int> want;
    };
    std::vector<int> even41, even40;
    for (int i = 0; i <= 41; ++i) even41.push_back(10 * i);
    for (int i = 0; i <= 40; ++i) even40.push_back(10 * i);
    const Case cases[] = {
        {{}, 0, 100, {0, -1}},
        {{0}, 0, 100, {0, -1}},
        // Forty rows are made whole wherever the view is; forty-one are not.
        {even40, 300, 100, {0, 39}},
        {even41, 0, 100, {0, 18}},
        {even41, 200, 100, {12, 38}},
        {even41, 350, 100, {27, 40}},
        // In sight from 600 to 800: rows 27 (580..620) to 32 (780..820).
        {mixedTops(), 600, 200, {19, 40}},
        // A view starting where a row starts begins with that row.
        {mixedTops(), 620, 40, {20, 37}},
        {mixedTops(), 0, 100, {0, 13}},
        // The end: row 47 starts at 1380; past the last row is the last row.
        {mixedTops(), 1400, 200, {39, 49}},
        {mixedTops(), 5000, 200, {41, 49}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowWindow::span(c.tops, c.from, c.height), c.want)
            << c.tops.size() << " tops, from " << c.from;
    }
}

TEST(RowWindowTest, RowsOutsideTheSpanAreLetGoButTheOneKept) {
    std::vector<std::unique_ptr<QObject>> rows;
    std::map<int, QPointer<QObject>> live;
    for (int i = 0; i < 10; ++i) {
        rows.push_back(std::make_unique<QObject>());
        live[i] = rows.back().get();
    }
    // A row gone already counts for nothing: it is made anew later.
    rows[4].reset();
    std::vector<QObject*> dropped;
    RowWindow::trim(live, 3, 5, 8, [&](QObject* row) { dropped.push_back(row); });
    std::vector<int> kept;
    for (const auto& [i, row] : live) kept.push_back(i);
    EXPECT_EQ(kept, (std::vector<int>{3, 5, 8}));
    const std::vector<QObject*> want = {rows[0].get(), rows[1].get(), rows[2].get(),
                                        rows[6].get(), rows[7].get(), rows[9].get()};
    EXPECT_EQ(dropped, want);
}

}  // namespace
}  // namespace ovik
