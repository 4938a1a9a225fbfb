// The batch tool's summary of a run, for people.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/Figures.h"
#include "core/ParameterPass.h"

// The run's figures; `written` lists the files it wrote (what, path).
void WriteSummary(std::ostream& out, TView view, bool calcI, const TFigures& f, const TPassResult& pass,
                  const std::vector<std::pair<const char*, std::string>>& written);
