// Many designs at once: the steady state of every row of a table on worker
// threads, each thread on an engine of its own. A row's result is the one a
// single call with the same design, load and start gives, bit for bit,
// whichever thread runs it and whatever ran there before.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/Ratings.h"
#include "engine/api.h"

struct TDesignRow {
    TDesign Design;
    TLoad Load;
    TStart Start;
    std::string Problem;  // why the row cannot run (set by the caller); it then fails with this
};

struct TRowResult {
    TResult Run;
    std::vector<TRatingRow> Ratings;  // the steady state's, when found and asked for
};

// Called from the worker threads with the rows done so far (not in order).
using TRowProgress = std::function<void(int done)>;

// The start values of a parameter pass, as the window and the batch tool
// begin every search: 190 V on Cres, no current, and no guess of the output
// voltage (the first-harmonic approximation's). Nothing a run computed
// enters them, so the same entries give the same figures to the last bit
// whatever ran before, and a file saved and opened again gives them too.
TStart EntryStart();

// Runs every row; `ratings` rates each steady state found. A row that
// throws fails with the exception's text, the others go on. A cancelled run
// leaves the rows not begun with status Failed and "cancelled".
std::vector<TRowResult> SolveRows(const std::vector<TDesignRow>& rows, bool ratings, int threads,
                                  const std::atomic<bool>* cancel = nullptr, const TRowProgress& progress = {});
