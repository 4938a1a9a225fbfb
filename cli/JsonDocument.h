// The batch tool's JSON document of a run, and of a solve without an on-time.
#pragma once

#include "cli/Figures.h"
#include "cli/JsonText.h"
#include "core/ParameterPass.h"

TJson JsonDocument(TView view, const TFigures& f, double u);
// What a solve that found no on-time was asked, and why it found none.
TJson SolveFailureJson(const TTonSolution& s, const TPassResult& pass, const TDesign& p, double vout);
