/*
 * Draws a design's parts within their tolerances, searches the steady state of each drawn design
 * on worker threads and condenses the figures into extremes, quantiles and limit outcomes.
 * ToleranceAnalysis runs the stages in order: the nominal state, whose Start becomes the samples'
 * common start, then RunSamples, then Summarize. A drawn value depends on the seed, the sample's
 * index and the tolerance's place in the list, so the threads share no generator, only the counter
 * of finished samples and the cancel flag. The parsers build the lists of a request from text.
 * ToleranceAnalysis does not call ToleranceProblem itself, so a caller has to ask it beforehand.
 */
#include "core/Tolerance.h"

#include <algorithm>
#include <cstdlib>
#include <numbers>

#include "core/Figures.h"
#include "core/Requests.h"
#include "core/Workers.h"
#include "core/SIValue.h"
#include "numeric/numberformat.h"

namespace {

// splitmix64: a well-mixed 64-bit value of (seed, sample, draw), so that a
// sample's values do not depend on which samples ran before it.
std::uint64_t Mix(std::uint64_t x) {
    // Each of these steps can be undone (an addition, shifts folded in by xor, products with odd
    // numbers), so different inputs never give the same output.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A uniform number in (0, 1) for draw `k` of sample `index`.
double Uniform(std::uint64_t seed, std::int64_t index, int k) {
    // The seed is mixed before the index is folded in, and that result before the draw. With a
    // plain xor of the three, seed 1 with sample 2 would draw the same numbers as seed 2 with
    // sample 1.
    const std::uint64_t bits = Mix(Mix(Mix(seed) ^ static_cast<std::uint64_t>(index)) ^ static_cast<std::uint64_t>(k));
    // The shift leaves 53 bits, as many as a double's significand holds. The added half keeps the
    // result above 0 (bits of 0 give 2^-54), so that the logarithm in Normal stays finite.
    return (static_cast<double>(bits >> 11) + 0.5) * 0x1.0p-53;
}

// A standard normal number (Box-Muller on two uniform draws).
double Normal(std::uint64_t seed, std::int64_t index, int k) {
    // Each normal number uses up two uniform draws of its own: k = 3 takes draws 6 and 7, so no
    // two parts share one.
    const double u = Uniform(seed, index, 2 * k), v = Uniform(seed, index, 2 * k + 1);
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text has to leave here: substr throws when it is asked to start at npos.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Cuts at every separator and keeps empty pieces: "a,,b" gives three parts and empty text gives
// one empty part. Both parsers therefore refuse empty text and a trailing comma instead of passing
// over them.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(by, start);
        parts.push_back(Trim(text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Linear between order statistics (numpy's default): the p-quantile of n
// sorted values lies at position p·(n − 1).
double Quantile(const std::vector<double>& sorted, double p) {
    // With no values, size() - 1 would wrap round to a huge number.
    if (sorted.empty()) return NAN;
    const double at = p * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    // The upper neighbour is held at the last value, which p = 1 or a single value would otherwise
    // pass. For five values and p = 0.99, at is 3.96 and the result lies 96 % of the way from
    // sorted[3] to sorted[4].
    const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (at - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

}  // namespace

const char* DistributionName(TDistribution d) { return d == TDistribution::Normal ? "normal" : "uniform"; }

const std::vector<std::string>& ToleranceFigures() {
    // Built at the first call and kept for the program's life, so the returned reference stays
    // valid. The language makes this initialisation happen once even when threads race for it.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const TSampleFigure& f : SampleFigures()) all.push_back(f.Name);
        return all;
    }();
    return names;
}

int ToleranceFigure(const std::string& name) { return SampleFigureIndex(name); }

// Multiplies each toleranced value by 1 + deviation on a copy of the nominal design. The draw's
// number is the tolerance's place in the list: appending a tolerance leaves the earlier parts'
// values as they were, reordering the list changes them.
TDesign SampleDesign(const TToleranceRequest& request, std::int64_t index) {
    TDesign d = request.Design;
    for (std::size_t k = 0; k < request.Tolerances.size(); ++k) {
        const TPartTolerance& t = request.Tolerances[k];
        const int draw = static_cast<int>(k);
        // Uniform: a draw of 0.75 with 5 % gives 0.05 · 0.5 = +2.5 %. Normal: the tolerance
        // divided by 3 is the standard deviation, so 6 % with a normal number of 1.5 gives +3 %,
        // and a value may fall outside the tolerance.
        const double deviation = request.Distribution == TDistribution::Normal
                                     ? t.Relative / 3 * Normal(request.Seed, index, draw)
                                     : t.Relative * (2 * Uniform(request.Seed, index, draw) - 1);
        d.*t.Part->Member *= 1 + deviation;
    }
    return d;
}

// Uses the same load and options as the samples in RunSamples; only the design and the start
// differ.
TResult NominalState(const TToleranceRequest& request) {
    TRunOptions options;
    options.Start = request.Start;
    options.StartOfDesign = false;
    options.Ratings = true;
    return FindSteadyState(request.Design, request.Load, options);
}

std::vector<TSample> RunSamples(const TToleranceRequest& request, const TStart& start, std::int64_t first,
                                std::int64_t count, int threads, const std::atomic<bool>* cancel,
                                const TSampleProgress& progress) {
    // Sized before the workers start, so that each task writes its own element and nothing is
    // moved or locked meanwhile. A negative count gives no samples.
    std::vector<TSample> samples(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    std::atomic<std::int64_t> done{0};
    const std::size_t figures = ToleranceFigures().size();
    RunParallel(static_cast<int>(samples.size()), threads, [&](int at) {
        TSample& s = samples[static_cast<std::size_t>(at)];
        s.Index = first + at;
        // Asked only before a search begins: one already under way is finished. A cancelled sample
        // has its index but an empty list of figures, which Summarize allows for.
        if (cancel != nullptr && cancel->load()) {
            s.Status = TStatus::Failed;
            s.Message = "cancelled";
        } else {
            s.Design = SampleDesign(request, s.Index);
            // NaN beforehand, so that a sample whose search fails or has no valid ratings still
            // has one entry per figure.
            s.Figures.assign(figures, NAN);
            TRunOptions options;
            options.Start = start;
            options.StartOfDesign = false;
            options.Ratings = true;
            const TResult r = FindSteadyState(s.Design, request.Load, options);
            s.Status = r.Status;
            s.Message = r.Message;
            if (r.Ok() && r.Ratings.Valid)
                for (std::size_t k = 0; k < figures; ++k) s.Figures[k] = SampleFigures()[k].Of(r, r.Ratings);
        }
        // Cancelled samples count too, so the count still reaches the number of samples. The
        // incremented value is kept locally because another thread may raise the counter before
        // progress is called.
        const std::int64_t now = ++done;
        if (progress) progress(now);
    });
    return samples;
}

TToleranceSummary Summarize(const TToleranceRequest& request, std::vector<TSample> samples) {
    // Sorting by index fixes the order in which the sums below are formed. Floating-point addition
    // depends on it in the last digits.
    std::sort(samples.begin(), samples.end(), [](const TSample& a, const TSample& b) { return a.Index < b.Index; });
    TToleranceSummary summary;
    summary.Samples = static_cast<std::int64_t>(samples.size());
    for (const TSample& s : samples) summary.Found += s.Ok() ? 1 : 0;
    const auto& names = ToleranceFigures();
    for (std::size_t k = 0; k < names.size(); ++k) {
        TFigureSummary f;
        f.Name = names[k];
        std::vector<double> values;
        double sum = 0;
        for (const TSample& s : samples) {
            const double v = s.Figures.size() > k ? s.Figures[k] : NAN;
            if (std::isnan(v)) continue;
            values.push_back(v);
            sum += v;
            // Negated comparisons, because Min and Max start as NaN: every comparison with NaN is
            // false, so the first value is taken. An equal value later on does not replace it, so
            // the lowest index is reported.
            if (!(v >= f.Min)) f.Min = v, f.LowestSample = s.Index;
            if (!(v <= f.Max)) f.Max = v, f.HighestSample = s.Index;
        }
        f.Count = static_cast<std::int64_t>(values.size());
        if (!values.empty()) {
            f.Mean = sum / static_cast<double>(values.size());
            std::sort(values.begin(), values.end());
            for (std::size_t q = 0; q < ToleranceQuantiles.size(); ++q) f.Quantiles[q] = Quantile(values, ToleranceQuantiles[q]);
        }
        summary.Figures.push_back(f);
    }
    for (const TLimit& limit : request.Limits) summary.Limits.push_back({limit, 0});
    for (const TSample& s : samples) {
        bool within = s.Ok();
        for (TLimitOutcome& outcome : summary.Limits) {
            const int k = ToleranceFigure(outcome.Limit.Figure);
            // An unknown figure or a sample without figures counts as NaN. Both comparisons below
            // are then false, so the sample falls outside the limit even when its ends are open.
            const double v = k >= 0 && s.Figures.size() > static_cast<std::size_t>(k) ? s.Figures[static_cast<std::size_t>(k)] : NAN;
            const bool inside = v >= outcome.Limit.Min && v <= outcome.Limit.Max;
            if (!inside) ++outcome.Outside;
            // No early exit once a limit is missed: every limit counts its own Outside. Without
            // limits, each sample that has a steady state is within.
            within = within && inside;
        }
        summary.Within += within ? 1 : 0;
    }
    if (summary.Samples > 0) summary.Yield = static_cast<double>(summary.Within) / static_cast<double>(summary.Samples);
    return summary;
}

TToleranceResult ToleranceAnalysis(const TToleranceRequest& request, int threads, const std::atomic<bool>* cancel,
                                   const TSampleProgress& progress) {
    TToleranceResult result;
    result.Nominal = NominalState(request);
    TStart start = request.Start;
    if (result.Nominal.Ok()) start = result.Nominal.Start;
    result.Samples = RunSamples(request, start, 0, request.Samples, threads, cancel, progress);
    // Read after the run, so a flag raised while the last searches were finishing marks the result
    // cancelled even if every sample was searched.
    result.Cancelled = cancel != nullptr && cancel->load();
    result.Summary = Summarize(request, result.Samples);
    return result;
}

// Checks in an order the messages depend on: the part is tested for null before its name is used.
std::string ToleranceProblem(const TToleranceRequest& request) {
    if (request.Samples < 1) return "the number of samples must be at least 1";
    // Every unit is kept for the quantiles and the table: some 300 bytes each.
    if (!Within(TQuantity::Samples, request.Samples))
        return "the number of samples must be at most " + std::to_string(LimitOf(TQuantity::Samples).Max);
    for (const TPartTolerance& t : request.Tolerances) {
        if (t.Part == nullptr) return "a tolerance names no part";
        // The negated comparison also catches NaN, which is neither below 0 nor at least 0.
        if (!(t.Relative >= 0) || !std::isfinite(t.Relative))
            return std::string("the tolerance of ") + t.Part->Name + " must be 0 % or more";
        // A uniform deviation may come close to the whole tolerance: at 99 % the factor stays
        // above 0.01, from 100 % on it could reach 0 or change the part's sign.
        if (request.Distribution == TDistribution::Uniform && t.Relative >= 1)
            return std::string("the tolerance of ") + t.Part->Name + " must be below 100 %";
    }
    for (const TLimit& l : request.Limits) {
        if (ToleranceFigure(l.Figure) < 0) return "a limit on \"" + EscapedForMessage(l.Figure) + "\", which is no figure";
        if (std::isnan(l.Min) || std::isnan(l.Max) || l.Min > l.Max)
            return "the limit on " + l.Figure + " has its ends crossed";
    }
    return "";
}

std::string TolerancePartNames() {
    std::string names;
    for (const TParameter& p : DesignParameters())
        names += (names.empty() ? "" : " ") + std::string(p.Member == &TDesign::U ? "u" : p.Name);
    return names;
}

// Accepts a list as a whole or not at all by its return value, but on false `tolerances` still
// holds the items read before the faulty one.
bool ParseTolerances(const std::string& text, std::vector<TPartTolerance>& tolerances, std::string& error) {
    tolerances.clear();
    for (const std::string& item : Split(text, ',')) {
        const std::size_t eq = item.find('=');
        // Without '=' eq is npos, and substr then takes the whole item; the part is set to null
        // below, so the item is refused.
        const std::string name = Trim(item.substr(0, eq));
        const TParameter* part = eq == std::string::npos ? nullptr : FindParameter(name == "u" ? "U" : name);
        if (part == nullptr) {
            std::string parts;
            for (const TParameter& p : DesignParameters()) parts += (parts.empty() ? "" : ", ") + std::string(p.Name);
            error = "\"" + EscapedForMessage(item) + "\" is not PART=TOLERANCE% with a part of the design (" +
                    parts + ")";
            return false;
        }
        std::string value = Trim(item.substr(eq + 1));
        if (value.empty() || value.back() != '%') {
            error = "the tolerance of " + name + " needs a percent sign (" + name + "=5%)";
            return false;
        }
        value.pop_back();
        const TSIConversion c = ConvertSIValue(Trim(value));
        if (!c.Ok || !(c.Value >= 0)) {
            error = "the tolerance of " + name + " (\"" + EscapedForMessage(value) + "%\") is not a percentage of 0 or more";
            return false;
        }
        // A part given twice would get both deviations, since SampleDesign multiplies the value
        // once for each entry.
        for (const TPartTolerance& t : tolerances)
            if (t.Part == part) {
                error = "the tolerance of " + name + " is given twice";
                return false;
            }
        tolerances.push_back({part, c.Value / 100});
    }
    return true;
}

bool ParseLimits(const std::string& text, std::vector<TLimit>& limits, std::string& error) {
    limits.clear();
    for (const std::string& item : Split(text, ',')) {
        const std::size_t eq = item.find('=');
        // The colon is looked for from the '=' on. In "IOffMax=:1" they stand at 7 and 8, so the
        // lower text has length 0 and the upper is "1".
        const std::size_t colon = eq == std::string::npos ? std::string::npos : item.find(':', eq);
        TLimit limit;
        limit.Figure = Trim(item.substr(0, eq));
        if (eq == std::string::npos || colon == std::string::npos || ToleranceFigure(limit.Figure) < 0) {
            std::string known;
            for (const std::string& name : ToleranceFigures()) known += (known.empty() ? "" : ", ") + name;
            error = "\"" + EscapedForMessage(item) + "\" is not FIGURE=MIN:MAX with a figure of " + known;
            return false;
        }
        const std::string lo = Trim(item.substr(eq + 1, colon - eq - 1)), hi = Trim(item.substr(colon + 1));
        // Each end's text is paired with the field it fills. An empty text leaves the field at the
        // infinity TLimit starts with, which is the open end.
        for (const auto& [end, value] : {std::pair{lo, &limit.Min}, std::pair{hi, &limit.Max}}) {
            if (end.empty()) continue;
            const TSIConversion c = ConvertSIValue(end);
            if (!c.Ok) {
                error = "the limit on " + limit.Figure + ": \"" + EscapedForMessage(end) + "\" " + SIFailureText(c.Failure);
                return false;
            }
            *value = c.Value;
        }
        if (lo.empty() && hi.empty()) {
            error = "the limit on " + limit.Figure + " has neither end";
            return false;
        }
        if (limit.Min > limit.Max) {
            error = "the limit on " + limit.Figure + " has its ends crossed";
            return false;
        }
        limits.push_back(limit);
    }
    return true;
}

bool ParseDistribution(const std::string& text, TDistribution& distribution) {
    if (text == "uniform") {
        distribution = TDistribution::Uniform;
        return true;
    }
    if (text == "normal") {
        distribution = TDistribution::Normal;
        return true;
    }
    return false;
}

const char* FigureUnit(const std::string& figure) {
    const int k = SampleFigureIndex(figure);
    return k < 0 ? "" : SampleFigures()[static_cast<std::size_t>(k)].Unit;
}

std::string ToleranceTable(const TToleranceRequest& request, const std::vector<TSample>& samples) {
    // NaN becomes an empty cell, so a sample without a steady state shows blanks, not numbers.
    const auto cell = [](double value) { return std::isnan(value) ? std::string() : FormatGeneral(value, 15); };
    std::string table = "sample\tstatus";
    for (const TPartTolerance& t : request.Tolerances) table += std::string("\t") + t.Part->Name;
    for (const std::string& name : ToleranceFigures()) table += "\t" + name;
    table += "\r\n";
    for (const TSample& s : samples) {
        table += std::to_string(s.Index) + "\t" + StatusName(s.Status);
        for (const TPartTolerance& t : request.Tolerances) table += "\t" + cell(s.Design.*t.Part->Member);
        for (double v : s.Figures) table += "\t" + cell(v);
        table += "\r\n";
    }
    return table;
}
