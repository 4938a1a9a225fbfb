// Tolerance analysis: the steady state of a design whose parts are drawn
// within their tolerances, many times over, on worker threads. Sample i is
// the same design whichever thread runs it and however the samples are
// split into runs (its values come from the seed and i alone), so a run on
// one machine, on two threads or in pieces on a cluster gives the same
// samples, and the summary is taken over them in sample order.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api.h"
#include "engine/design.h"

enum class TDistribution {
    Uniform,  // within ± the tolerance
    Normal,   // the tolerance is 3σ
};
const char* DistributionName(TDistribution d);  // "uniform", "normal"

struct TPartTolerance {
    const TParameter* Part = nullptr;
    double Relative = 0;  // 0.05 for ±5 %
};

// A figure's accepted range; either end may be open (±infinity).
struct TLimit {
    std::string Figure;
    double Min = -INFINITY, Max = INFINITY;
};

struct TToleranceRequest {
    TDesign Design;
    TLoad Load;
    std::vector<TPartTolerance> Tolerances;
    TDistribution Distribution = TDistribution::Uniform;
    std::int64_t Samples = 1000;
    std::uint64_t Seed = 1;
    std::vector<TLimit> Limits;
    TStart Start = {190, 0, 0, 0};  // where the nominal design's search starts
};

// The figures of every sample (SampleFigures), by name.
const std::vector<std::string>& ToleranceFigures();
int ToleranceFigure(const std::string& name);  // its index, or -1

// Sample `index`'s design: each toleranced part of the nominal design drawn
// from the seed and the index.
TDesign SampleDesign(const TToleranceRequest& request, std::int64_t index);

struct TSample {
    std::int64_t Index = 0;
    TDesign Design;
    TStatus Status = TStatus::Ok;
    std::string Message;
    std::vector<double> Figures;  // ToleranceFigures(), NaN where the sample has no steady state
    bool Ok() const { return Status == TStatus::Ok; }
};

// Called from worker threads with the samples done so far (not in order).
using TSampleProgress = std::function<void(std::int64_t done)>;

// The nominal design's steady state, from which every sample's search starts.
TResult NominalState(const TToleranceRequest& request);

// Samples first .. first + count − 1, each searched from `start`. A
// cancelled run leaves the samples not begun Failed with "cancelled".
std::vector<TSample> RunSamples(const TToleranceRequest& request, const TStart& start, std::int64_t first,
                                std::int64_t count, int threads, const std::atomic<bool>* cancel = nullptr,
                                const TSampleProgress& progress = {});

// Quantiles reported: 0.1, 1, 50, 99 and 99.9 %.
constexpr std::array<double, 5> ToleranceQuantiles = {0.001, 0.01, 0.5, 0.99, 0.999};

struct TFigureSummary {
    std::string Name;
    std::int64_t Count = 0;  // samples with a value
    double Min = NAN, Max = NAN, Mean = NAN;
    std::array<double, 5> Quantiles{NAN, NAN, NAN, NAN, NAN};  // linear between order statistics
    std::int64_t LowestSample = -1, HighestSample = -1;         // where Min and Max are
};

struct TLimitOutcome {
    TLimit Limit;
    std::int64_t Outside = 0;  // samples outside it, or without a steady state
};

struct TToleranceSummary {
    std::int64_t Samples = 0, Found = 0;
    std::vector<TFigureSummary> Figures;
    std::vector<TLimitOutcome> Limits;
    std::int64_t Within = 0;   // samples within every limit (a sample without a state is not)
    double Yield = NAN;        // Within / Samples
};

// The summary over samples in sample order (any order of `samples` gives the
// same summary).
TToleranceSummary Summarize(const TToleranceRequest& request, std::vector<TSample> samples);

struct TToleranceResult {
    TResult Nominal;
    std::vector<TSample> Samples;
    TToleranceSummary Summary;
    bool Cancelled = false;
};

// The whole analysis: the nominal state, every sample, the summary. Where
// the nominal design has no steady state, the samples start from its start.
TToleranceResult ToleranceAnalysis(const TToleranceRequest& request, int threads,
                                   const std::atomic<bool>* cancel = nullptr, const TSampleProgress& progress = {});

// What is wrong with a request (a tolerance below 0 or of 100 % and more
// with a uniform distribution, no samples, a limit on an unknown figure or
// with its ends crossed); empty when nothing.
std::string ToleranceProblem(const TToleranceRequest& request);

// The command line's and the window's texts: "Cres=5%,Ls1=10%" (a part by
// its name and a percentage) and "Vout=180:200,IOffMax=:1,Soft=1:" (a figure
// and its range, either end empty; numbers with SI prefixes). False with
// the reason in `error`.
bool ParseTolerances(const std::string& text, std::vector<TPartTolerance>& tolerances, std::string& error);
// The parts a tolerance may name: every value of the design table, the turns
// ratio as "u" ("Vin Cq1 … Vf").
std::string TolerancePartNames();
bool ParseLimits(const std::string& text, std::vector<TLimit>& limits, std::string& error);
bool ParseDistribution(const std::string& text, TDistribution& distribution);

// A figure's unit ("V", "A", "s", "W"; "" for the ratios and Soft).
const char* FigureUnit(const std::string& figure);

// The samples as a TAB-separated table with CR LF lines: the sample, its
// status, the toleranced parts' values and every figure (15 significant
// digits; empty cells where there is no value).
std::string ToleranceTable(const TToleranceRequest& request, const std::vector<TSample>& samples);
