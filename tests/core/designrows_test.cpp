// Tables of designs on worker threads: each row as a call of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

#include "core/DesignRows.h"
#include "tests/common/designs.h"

namespace {

// Rows built from test designs go through SolveRows on two threads, and each result is compared
// for exact equality with a FindSteadyState call given the same design, load and start. Two
// spoiled rows at the end check that a refusal stays within its own row. A second test sets the
// cancel flag before the call and expects every row to report it.
TDesignRow RowOf(const TTestDesign& d) { return {EngineDesign(d), LoadOf(d), EntryStart(), ""}; }

TEST(DesignRows, EachRowIsTheSingleCallWhicheverThreadRunsIt) {
    std::vector<TDesignRow> rows;
    for (const TTestDesign& d : DesignGrid()) rows.push_back(RowOf(d));
    rows.push_back(rows[0]);
    rows.back().Design.Cq1 = 0;  // refused by the engine
    rows.push_back(rows[1]);
    rows.back().Problem = "the row gives neither Iout nor Vout";
    // Guards the set, since the progress callback may run on more than one worker thread at a
    // time.
    std::mutex lock;
    std::set<int> seen;
    const std::vector<TRowResult> results = SolveRows(rows, true, 2, nullptr, [&](int done) {
        const std::lock_guard<std::mutex> held(lock);
        seen.insert(done);
    });
    ASSERT_EQ(results.size(), rows.size());
    // A count reported twice would collapse in the set, so equal sizes mean a distinct count for
    // each row, the two refused ones included.
    EXPECT_EQ(seen.size(), rows.size());
    // Leaves out the two spoiled rows, which are checked after the loop.
    for (std::size_t i = 0; i + 2 < rows.size(); ++i) {
        TRunOptions options;
        options.Start = rows[i].Start;
        options.StartOfDesign = false;
        options.Ratings = true;
        const TResult alone = FindSteadyState(rows[i].Design, rows[i].Load, options);
        const TResult& r = results[i].Run;
        EXPECT_EQ(r.Status, alone.Status) << i;
        EXPECT_EQ(r.Message, alone.Message) << i;
        EXPECT_EQ(r.Figures.Vout, alone.Figures.Vout) << i;
        EXPECT_EQ(r.Figures.Qout, alone.Figures.Qout) << i;
        EXPECT_EQ(r.Figures.Periods, alone.Figures.Periods) << i;
        EXPECT_EQ(r.Next.VCres, alone.Next.VCres) << i;
        // Ratings exist exactly where the single call succeeds, so front() below is read only on a
        // filled list.
        EXPECT_EQ(results[i].Ratings.empty(), !alone.Ok()) << i;
        if (alone.Ok()) {
            EXPECT_EQ(results[i].Ratings.front().Value, alone.Ratings.I1Rms) << i;
        }
    }
    const TResult& refused = results[rows.size() - 2].Run;
    EXPECT_EQ(refused.Status, TStatus::InvalidDesign);
    EXPECT_EQ(refused.Message, "Cq1 must be greater than 0");
    // This row's design is an unchanged copy of rows[1], so the refusal can only come from its
    // Problem text, which is handed back as the message.
    const TResult& noLoad = results.back().Run;
    EXPECT_EQ(noLoad.Status, TStatus::InvalidDesign);
    EXPECT_EQ(noLoad.Message, "the row gives neither Iout nor Vout");
}

TEST(DesignRows, CancelledRowsSaySo) {
    const std::vector<TDesignRow> rows(5, RowOf(StartDesign()));
    const std::atomic<bool> cancel{true};
    for (const TRowResult& r : SolveRows(rows, false, 2, &cancel)) {
        EXPECT_EQ(r.Run.Status, TStatus::Failed);
        EXPECT_EQ(r.Run.Message, "cancelled");
    }
}

}  // namespace
