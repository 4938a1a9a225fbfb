// A call of the value API on an engine: the design and start handed to it,
// the log switched as asked, the periods counted; and the result read back.
#pragma once

#include <cstddef>
#include <string>

#include "engine/api.h"
#include "engine/functions.h"

class TCall {
public:
    TCall(TEngine& engine, const TDesign& design, const TLoad& load, const TRunOptions& options);

    bool Valid = false;
    TEngine& E;

    // Reads what the engine holds after the run.
    TResult Finish(TStatus failure, double vout);
    // The result of a call that did not run: why, in its Message.
    TResult Refused();

private:
    TRunOptions Options;
    TResult Result;
    bool LogWas = false;
    std::size_t LogFrom = 0;
    double PeriodsBefore = 0;
};

// Hands start values to the engine.
void ApplyStart(TEngine& engine, const TStart& s);
