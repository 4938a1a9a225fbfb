/*
 * Solves table rows in parallel. Each work item writes only the result slot of its own row, so
 * results keep the row order without a lock. Cancelled, unusable and throwing rows end as failed
 * results.
 */
#include "core/DesignRows.h"

#include <exception>

#include "core/Workers.h"

TStart EntryStart() { return {190, 0, 0, 0}; }

std::vector<TRowResult> SolveRows(const std::vector<TDesignRow>& rows, bool ratings, int threads,
                                  const std::atomic<bool>* cancel, const TRowProgress& progress) {
    std::vector<TRowResult> results(rows.size());
    std::atomic<int> done{0};
    const auto fail = [&](std::size_t i, const std::string& why) {
        TResult& run = results[i].Run;
        run.Status = TStatus::Failed;
        run.Message = why;
        run.Design = rows[i].Design;
        run.Load = rows[i].Load;
        // NaN keeps a failed row from showing 0 as a computed figure.
        run.Figures.Vout = run.Figures.Iout = run.Figures.Frequency = NAN;
    };
    RunParallel(static_cast<int>(rows.size()), threads, [&](int at) {
        const auto i = static_cast<std::size_t>(at);
        const TDesignRow& row = rows[i];
        if (cancel != nullptr && cancel->load()) {
            fail(i, "cancelled");
        } else if (!row.Problem.empty()) {
            fail(i, row.Problem);
            // Must follow fail(), which sets Failed.
            results[i].Run.Status = TStatus::InvalidDesign;
        } else {
            try {
                TRunOptions options;
                options.Start = row.Start;
                options.StartOfDesign = false;
                options.Ratings = ratings;
                results[i].Run = FindSteadyState(row.Design, row.Load, options);
                if (ratings && results[i].Run.Ok()) results[i].Ratings = RatingRows(results[i].Run.Ratings);
            } catch (const std::exception& e) {
                // Also reached when RatingRows throws after a state was found; the row then turns
                // to Failed.
                fail(i, std::string("the row could not be run: ") + e.what());
            }
        }
        // Failed and cancelled rows count too, so three rows report 1, 2 and 3, in whatever order.
        const int now = ++done;
        if (progress) progress(now);
    });
    return results;
}
