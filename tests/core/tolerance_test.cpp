// Tolerance analysis: the draws, the samples as steady states of their own
// designs, their independence of threads and pieces, the summary and the
// limits, and the texts that give tolerances and limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/Tolerance.h"
#include "tests/common/designs.h"

namespace {

TToleranceRequest Request(std::int64_t samples) {
    TToleranceRequest r;
    r.Design = EngineDesign(StartDesign());
    r.Load = TLoad::OutputCurrent(1);
    r.Tolerances = {{FindParameter("Cres"), 0.05}, {FindParameter("Ls1"), 0.10}};
    r.Samples = samples;
    r.Seed = 42;
    return r;
}

TEST(Tolerance, DrawsFollowTheirDistribution) {
    for (TDistribution distribution : {TDistribution::Uniform, TDistribution::Normal}) {
        TToleranceRequest r = Request(20000);
        r.Distribution = distribution;
        double sum = 0, square = 0, largest = 0;
        for (std::int64_t i = 0; i < r.Samples; ++i) {
            const TDesign d = SampleDesign(r, i);
            EXPECT_EQ(d.Lh, r.Design.Lh);  // parts without a tolerance stay
            const double x = d.Cres / r.Design.Cres - 1;
            sum += x;
            square += x * x;
            largest = std::max(largest, std::fabs(x));
        }
        const double mean = sum / static_cast<double>(r.Samples);
        const double sigma = std::sqrt(square / static_cast<double>(r.Samples) - mean * mean);
        EXPECT_NEAR(mean, 0, 0.002);
        if (distribution == TDistribution::Uniform) {
            EXPECT_LE(largest, 0.05);
            EXPECT_NEAR(sigma, 0.05 / std::sqrt(3.0), 0.001);  // uniform on ±a: a/√3
        } else {
            EXPECT_NEAR(sigma, 0.05 / 3, 0.0005);
            EXPECT_GT(largest, 0.05);  // a normal passes its 3σ now and then
        }
    }
}

TEST(Tolerance, SamplesAreSteadyStatesOfTheirDesignsOnAnyThreadsAndInPieces) {
    const TToleranceRequest r = Request(24);
    const TToleranceResult one = ToleranceAnalysis(r, 1);
    ASSERT_TRUE(one.Nominal.Ok());
    const TToleranceResult two = ToleranceAnalysis(r, 2);
    std::vector<TSample> pieces = RunSamples(r, one.Nominal.Start, 0, 10, 2);
    const std::vector<TSample> rest = RunSamples(r, one.Nominal.Start, 10, 14, 1);
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    ASSERT_EQ(one.Samples.size(), 24u);
    for (std::size_t i = 0; i < one.Samples.size(); ++i) {
        const TSample& s = one.Samples[i];
        EXPECT_EQ(s.Index, static_cast<std::int64_t>(i));
        EXPECT_TRUE(s.Ok()) << s.Message;
        EXPECT_EQ(s.Figures, two.Samples[i].Figures) << i;
        EXPECT_EQ(s.Figures, pieces[i].Figures) << i;
        // The sample's figures are its design's steady state.
        TRunOptions options;
        options.Start = one.Nominal.Start;
        options.StartOfDesign = false;
        const TResult alone = FindSteadyState(s.Design, r.Load, options);
        EXPECT_EQ(s.Figures[static_cast<std::size_t>(ToleranceFigure("Vout"))], alone.Figures.Vout);
        EXPECT_EQ(s.Figures[static_cast<std::size_t>(ToleranceFigure("IOffMax"))], alone.Figures.IOffMax);
    }
    // The start values switch just above the series resonance, where the
    // gain rises as the resonance comes nearer: the unit with the highest
    // output voltage has its resonance raised, the lowest lowered.
    ASSERT_GT(r.Design.Frequency(), SeriesResonance(r.Design));
    const auto vout = static_cast<std::size_t>(ToleranceFigure("Vout"));
    const auto [low, high] = std::minmax_element(one.Samples.begin(), one.Samples.end(),
                                                 [&](const TSample& a, const TSample& b) {
                                                     return a.Figures[vout] < b.Figures[vout];
                                                 });
    EXPECT_GT(SeriesResonance(high->Design), SeriesResonance(r.Design));
    EXPECT_LT(SeriesResonance(low->Design), SeriesResonance(r.Design));
}

// The output capacitor and its resistor are parts like the others: each
// unit's steady state is its own with the capacitor, and its current the
// one its resistor takes.
TEST(Tolerance, TheOutputCapacitorAndItsResistorArePartsToo) {
    TToleranceRequest r = Request(12);
    r.Design.Cout = 100e-6;
    r.Design.Rload = 2;
    r.Tolerances = {{FindParameter("Cout"), 0.2}, {FindParameter("Rload"), 0.1}};
    const TToleranceResult result = ToleranceAnalysis(r, 2);
    ASSERT_TRUE(result.Nominal.Ok()) << result.Nominal.Message;
    const auto vout = static_cast<std::size_t>(ToleranceFigure("Vout"));
    const auto iout = static_cast<std::size_t>(ToleranceFigure("Iout"));
    double lowest = INFINITY, highest = -INFINITY;
    for (const TSample& s : result.Samples) {
        ASSERT_TRUE(s.Ok()) << s.Message;
        EXPECT_NE(s.Design.Cout, r.Design.Cout);
        const double rPrimary = s.Design.Rload * s.Design.U * s.Design.U;
        EXPECT_NEAR(s.Figures[iout], s.Figures[vout] / rPrimary, 1e-8 * s.Figures[iout]);
        lowest = std::min(lowest, s.Figures[vout]);
        highest = std::max(highest, s.Figures[vout]);
    }
    // A larger resistor takes less current: the output rises with it.
    EXPECT_LT(lowest, highest);
}

TEST(Tolerance, SummaryAndLimitsByOrderStatistics) {
    TToleranceRequest r = Request(41);
    const TToleranceResult first = ToleranceAnalysis(r, 2);
    const auto k = static_cast<std::size_t>(ToleranceFigure("Vout"));
    std::vector<double> v;
    double sum = 0;
    for (const TSample& s : first.Samples) {
        v.push_back(s.Figures[k]);
        sum += s.Figures[k];
    }
    std::sort(v.begin(), v.end());
    const TFigureSummary& f = first.Summary.Figures[k];
    EXPECT_EQ(f.Count, 41);
    EXPECT_EQ(f.Min, v.front());
    EXPECT_EQ(f.Max, v.back());
    EXPECT_DOUBLE_EQ(f.Mean, sum / 41);
    EXPECT_EQ(f.Quantiles[2], v[20]);                                    // the median of 41
    EXPECT_DOUBLE_EQ(f.Quantiles[1], v[0] + 0.4 * (v[1] - v[0]));        // 1 %: position 0.4
    EXPECT_DOUBLE_EQ(f.Quantiles[4], v[39] + 0.96 * (v[40] - v[39]));    // 99.9 %: position 39.96
    EXPECT_EQ(first.Samples[static_cast<std::size_t>(f.HighestSample)].Figures[k], v.back());

    // Limits at the 25 % and 75 % order statistics keep samples 10 … 30 of 41.
    r.Limits = {{"Vout", v[10], v[30]}};
    TToleranceSummary s = Summarize(r, first.Samples);
    EXPECT_EQ(s.Within, 21);
    EXPECT_EQ(s.Limits[0].Outside, 20);
    EXPECT_DOUBLE_EQ(s.Yield, 21.0 / 41);
    // Limits that keep every sample, and one that every sample misses.
    r.Limits = {{"Vout", v.front(), INFINITY}, {"Soft", -INFINITY, 1}};
    EXPECT_EQ(Summarize(r, first.Samples).Yield, 1);
    r.Limits = {{"Iout", 2, INFINITY}};
    EXPECT_EQ(Summarize(r, first.Samples).Within, 0);
}

TEST(Tolerance, SamplesWithoutStateCountAsOutside) {
    // The low-voltage design passes at most about 1.49 A: loads near it are
    // beyond reach for some samples.
    TToleranceRequest r;
    r.Design = {48, 40e-12, 40e-12, 1e-6, 2e-6, 2e-6, 10e-6, 50e-3, 1.005e-6, 50e-9, 1};
    r.Load = TLoad::OutputCurrent(1.45);
    r.Tolerances = {{FindParameter("Cres"), 0.3}, {FindParameter("Ls1"), 0.3}};
    r.Samples = 30;
    r.Limits = {{"Vout", 0, INFINITY}};
    const TToleranceResult t = ToleranceAnalysis(r, 2);
    EXPECT_GT(t.Summary.Found, 0);
    EXPECT_LT(t.Summary.Found, 30);
    EXPECT_EQ(t.Summary.Within, t.Summary.Found);
    for (const TSample& s : t.Samples)
        if (!s.Ok()) {
            EXPECT_EQ(s.Status, TStatus::BeyondReach);
            EXPECT_TRUE(std::isnan(s.Figures[0]));
        }
}

TEST(Tolerance, TextsAndProblems) {
    std::vector<TPartTolerance> tolerances;
    std::string error;
    ASSERT_TRUE(ParseTolerances("Cres=5%, Ls1 = 10%,u=1%", tolerances, error)) << error;
    ASSERT_EQ(tolerances.size(), 3u);
    EXPECT_EQ(tolerances[1].Part->Name, std::string("Ls1"));
    EXPECT_DOUBLE_EQ(tolerances[1].Relative, 0.1);
    EXPECT_EQ(tolerances[2].Part->Name, std::string("U"));
    for (const char* bad : {"Cres=5", "Cress=5%", "Cres=-5%", "Cres=abc%", "Cres=5%,Cres=6%", ""})
        EXPECT_FALSE(ParseTolerances(bad, tolerances, error)) << bad;

    std::vector<TLimit> limits;
    ASSERT_TRUE(ParseLimits("Vout=180:200,IOffMax=:1,Soft=1:,Margin=10n:", limits, error)) << error;
    ASSERT_EQ(limits.size(), 4u);
    EXPECT_EQ(limits[1].Min, -INFINITY);
    EXPECT_EQ(limits[1].Max, 1);
    EXPECT_EQ(limits[2].Max, INFINITY);
    EXPECT_DOUBLE_EQ(limits[3].Min, 10e-9);
    for (const char* bad : {"Vout=200:180", "Vout=:", "Vout=180", "Volts=1:2", "Vout=a:b"})
        EXPECT_FALSE(ParseLimits(bad, limits, error)) << bad;

    TToleranceRequest r = Request(10);
    EXPECT_EQ(ToleranceProblem(r), "");
    r.Tolerances[0].Relative = 1;
    EXPECT_EQ(ToleranceProblem(r), "the tolerance of Cres must be below 100 %");
    r.Distribution = TDistribution::Normal;
    EXPECT_EQ(ToleranceProblem(r), "");
    r.Samples = 0;
    EXPECT_EQ(ToleranceProblem(r), "the number of samples must be at least 1");
}

}  // namespace
