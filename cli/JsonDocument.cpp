/*
 * Builds the JSON tree of a batch run out of figures gathered beforehand; JsonText turns the tree
 * into text. JsonDocument writes the view's name and the design's parameters, then either a single
 * block for the gain, map or response view, or the period's figures followed by the ratings,
 * tolerance, start-up and sweep blocks that apply. The larger blocks come from helpers that work
 * from their arguments and share no state. Keys keep the order they are set in, so the order of
 * the statements is the layout of the document. Values that are not finite may stay in the tree,
 * since the text shows them as null.
 */
#include "cli/JsonDocument.h"

#include "core/Figures.h"

#include <cmath>

#include "cli/Options.h"

namespace {

// The gain view's curves: one frequency list, and per load its exact and
// first-harmonic output voltage and gain at each frequency (null where none).
TJson GainJson(const TGainFamily& family, double u) {
    TJson gain;
    gain["SeriesResonance"] = family.SeriesResonance;
    gain["MagnetisingResonance"] = family.MagnetisingResonance;
    gain["Points"] = family.Frequencies.size();
    gain["Failed"] = family.Failed();  // of all curves
    gain["frequency"] = family.Frequencies;
    TJson curves = TJson::array();
    // The gain is the output voltage over half the input voltage: with Vin = 400 and an output of
    // 190, half is 200 and the gain 0.95.
    const double half = family.Parameters.Vin / 2;
    for (std::size_t c = 0; c < family.Curves.size(); ++c) {
        // Each list written below has to match "frequency" entry by entry, so the curve is taken
        // in its aligned form and not as its own points.
        const TGainSeries series = AlignedSeries(family, c);
        TJson curve;
        curve["Iout"] = family.Curves[c].Iout;
        curve["IoutSecondary"] = family.Curves[c].Iout * u;
        curve["Failed"] = family.Curves[c].Failed;
        // Dividing a value that is not a number leaves it so: a point without a result keeps its
        // place in the list and does not shorten it.
        const auto scaled = [](const std::vector<double>& v, double by) {
            TJson a = TJson::array();
            for (double x : v) a.push_back(x / by);
            return a;
        };
        curve["Vout"] = scaled(series.Exact, 1);
        curve["Gain"] = scaled(series.Exact, half);
        curve["VoutFHA"] = scaled(series.Fha, 1);
        curve["GainFHA"] = scaled(series.Fha, half);
        curves.push_back(curve);
    }
    gain["curves"] = curves;
    return gain;
}

// The tolerance analysis: what was drawn, each figure's summary, the limits
// and the yield (open ends of a limit are null).
TJson ToleranceJson(const TToleranceRequest& request, const TToleranceResult& result) {
    TJson json;
    // An ordered_json object holds its members in a vector, so setting a new key in json can move
    // the values already there. parts is filled here before json gets its next key, because the
    // reference would not survive such a move.
    TJson& parts = json["parts"] = TJson::object();
    for (const TPartTolerance& t : request.Tolerances) parts[t.Part->Name] = t.Relative;
    json["distribution"] = DistributionName(request.Distribution);
    json["samples"] = result.Summary.Samples;
    json["seed"] = request.Seed;
    json["found"] = result.Summary.Found;
    TJson& figures = json["figures"] = TJson::object();
    // The names are paired with f.Quantiles by position, so that list must hold its values in this
    // order and no more than five of them.
    const char* quantiles[] = {"q0.1", "q1", "q50", "q99", "q99.9"};
    for (const TFigureSummary& f : result.Summary.Figures) {
        TJson& figure = figures[f.Name];
        figure["count"] = f.Count;
        figure["min"] = f.Min;
        figure["max"] = f.Max;
        figure["mean"] = f.Mean;
        for (std::size_t q = 0; q < f.Quantiles.size(); ++q) figure[quantiles[q]] = f.Quantiles[q];
        figure["lowestSample"] = f.LowestSample;
        figure["highestSample"] = f.HighestSample;
        // The extreme units' drawn parts, to build them again.
        for (const auto& [key, index] : {std::pair{"lowest", f.LowestSample}, std::pair{"highest", f.HighestSample}}) {
            TJson& parts = figure[key] = TJson::object();
            // The analysis keeps unit i at position i.
            const auto at = static_cast<std::size_t>(index);
            // A negative index, one past the samples kept, or a sample that carries another index
            // leaves this extreme's object empty. The key itself is there in each case, so a
            // reader finds {} and not the parts of a wrong unit.
            if (index < 0 || at >= result.Samples.size() || result.Samples[at].Index != index) continue;
            for (const TPartTolerance& t : request.Tolerances)
                parts[t.Part->Name] = result.Samples[at].Design.*t.Part->Member;
        }
    }
    TJson& limits = json["limits"] = TJson::array();
    for (const TLimitOutcome& l : result.Summary.Limits) {
        // An open end is held as a value that is not finite; a limit with only a maximum of 1
        // becomes "min": null, "max": 1.
        const auto end = [](double v) { return std::isfinite(v) ? TJson(v) : TJson(nullptr); };
        limits.push_back(TJson{{"figure", l.Limit.Figure}, {"min", end(l.Limit.Min)}, {"max", end(l.Limit.Max)},
                               {"outside", l.Outside}});
    }
    json["within"] = result.Summary.Within;
    json["yield"] = result.Summary.Yield;
    return json;
}

// The start-up run: its length, the soft start, the settled period and the
// extremes (periods counted from 1, as the table's rows), and the envelope
// per period from the first.
TJson StartUpJson(const TViewRequest& request, const TStartUpRun& run) {
    TJson json;
    json["periods"] = request.StartUpPeriods;
    // Zero periods stand for no soft start. The key is written as null then, so the document has
    // it either way.
    if (request.SoftStart.Periods > 0)
        json["softstart"] = TJson{{"Ton0", request.SoftStart.Ton0}, {"periods", request.SoftStart.Periods}};
    else
        json["softstart"] = nullptr;
    // Settled counts from 0 and is negative for a run that did not settle: 0 is written as 1, 11
    // as 12, and -1 as null. The sign has to be tested before the shift, or -1 would come out as
    // period 0.
    json["settled"] = run.Settled >= 0 ? TJson(run.Settled + 1) : TJson(nullptr);
    // The periods of the extremes are written as they come, without the shift Settled gets, so
    // StartUpExtremes must count them from 1.
    const TStartUpExtremes e = StartUpExtremes(run);
    TJson& largest = json["largest"] = TJson::object();
    largest["I1Peak"] = e.I1Peak;
    largest["I1PeakPeriod"] = e.I1PeakPeriod;
    largest["VCresMax"] = e.VCresMax;
    largest["VCresMaxPeriod"] = e.VCresMaxPeriod;
    largest["VCresMin"] = e.VCresMin;
    largest["VCresMinPeriod"] = e.VCresMinPeriod;
    TJson& envelope = json["envelope"] = TJson::object();
    envelope["I1Peak"] = run.I1Peak;
    envelope["VCresMax"] = run.VCresMax;
    envelope["VCresMin"] = run.VCresMin;
    envelope["Charge"] = run.Charge;
    // Hard turn-ons: per period 0 soft, 1 hard, 2 hard in capacitive mode.
    const THardPeriods hard = HardPeriods(run);
    json["hard"] = TJson{{"switches", hard.Switches}, {"periods", hard.Ranges},   {"first", hard.First},
                         {"count", hard.Count},       {"capacitive", hard.Capacitive}};
    envelope["HardQ1"] = TJson::array();
    envelope["HardQ2"] = TJson::array();
    for (std::size_t k = 0; k < run.HardQ1.size(); ++k) {
        envelope["HardQ1"].push_back(static_cast<int>(run.HardQ1[k]));
        envelope["HardQ2"].push_back(static_cast<int>(run.HardQ2[k]));
    }
    // A reader has to look at this key first: the start voltage, the steps, the loop and the
    // responses are written only when it is true.
    json["outputCapacitor"] = run.OutputFilter;
    if (run.OutputFilter) {
        // The output's voltage (primary-referred) at each period's end and its mean.
        envelope["VoutEnd"] = run.VoutEnd;
        envelope["VoutMean"] = run.VoutMean;
        // (Before the document's next keys: they may move the envelope.)
        if (request.LoopClosed) envelope["Ton"] = run.Ton;
        const TRunSteps& s = request.Steps;
        json["startVout"] = request.StartVout;
        // Periods count from 1, so 0 is free to mean that no step was asked for; the same holds
        // for the input voltage's step.
        json["loadStep"] = s.LoadPeriod > 0 ? TJson{{"period", s.LoadPeriod}, {"value", s.Load}} : TJson(nullptr);
        json["vinStep"] = s.VinPeriod > 0 ? TJson{{"period", s.VinPeriod}, {"value", s.Vin}} : TJson(nullptr);
        if (request.LoopClosed) {
            const TLoopControl& l = request.Loop;
            json["loop"] = TJson{{"gain", l.Compensator.Gain}, {"zero", l.Compensator.Zero},
                                 {"pole", l.Compensator.Pole}, {"reference", l.Reference},
                                 {"ramp", l.RampPeriods},      {"TonMin", l.TonMin},
                                 {"TonMax", l.TonMax}};
        } else {
            json["loop"] = nullptr;
        }
        TJson& responses = json["responses"] = TJson::array();
        const auto number = [](double v) { return std::isfinite(v) ? TJson(v) : TJson(nullptr); };
        // A response's Settled is written unshifted and 0 or less gives null, unlike the run's own
        // Settled, where 0 is the first period.
        for (const TOutputResponse& r : run.Responses)
            responses.push_back({{"cause", r.Cause},
                                 {"period", r.Period},
                                 {"Final", number(r.Final)},
                                 {"Undershoot", number(r.Undershoot)},
                                 {"Overshoot", number(r.Overshoot)},
                                 {"settled", r.Settled > 0 ? TJson(r.Settled) : TJson(nullptr)}});
    }
    return json;
}

// The operating map: its request, its axes, per point (rows over the load,
// columns over the input voltage) the reason and each figure (null where
// the point is not regulated), the counts of each reason and the worst cases.
TJson MapJson(const TOperatingMap& map, double u) {
    TJson json;
    const TMapRequest& r = map.Request;
    json["Vout"] = r.Vout;
    // The ratio u divides voltages and multiplies currents: at u = 4, 200 V and 3 A on the primary
    // are 50 V and 12 A behind the transformer, 600 W on either side.
    json["VoutSecondary"] = r.Vout / u;
    json["FMin"] = r.FMin;
    json["FMax"] = r.FMax;
    json["Vin"] = map.Vin;
    json["Iout"] = map.Iout;
    TJson& secondary = json["IoutSecondary"] = TJson::array();
    for (const double i : map.Iout) secondary.push_back(i * u);
    // Walks the map once per quantity and lets cell pick the value, so the grids share one shape.
    // The indices swap on the way: At takes the voltage first, while the output is
    // [load][voltage]. With 3 loads and 5 voltages there are 3 rows of 5, and the entry [2][4] is
    // At(4, 2).
    const auto grid = [&](auto cell) {
        TJson rows = TJson::array();
        for (std::size_t ii = 0; ii < map.Iout.size(); ++ii) {
            TJson row = TJson::array();
            for (std::size_t iv = 0; iv < map.Vin.size(); ++iv) row.push_back(cell(map.At(iv, ii)));
            rows.push_back(row);
        }
        return rows;
    };
    json["reason"] = grid([](const TMapPoint& p) { return TJson(MapReasonName(p.Reason)); });
    json["message"] = grid([](const TMapPoint& p) { return TJson(p.Message); });
    TJson& counts = json["counts"] = TJson::object();
    // The reasons are listed by hand so that one with no points still gets its key, with a count
    // of 0. A reason added to the enumeration has to be added here to be counted.
    for (const TMapReason reason : {TMapReason::Ok, TMapReason::GainTooLow, TMapReason::AboveFMax,
                                    TMapReason::NoSteadyState, TMapReason::NotRun})
        counts[MapReasonName(reason)] = map.Count(reason);
    TJson& figures = json["figures"] = TJson::object();
    for (const TMapFigure& figure : MapFigures()) {
        TJson& f = figures[figure.Name];
        f["unit"] = figure.Unit;
        f["values"] = grid([&figure](const TMapPoint& p) { return TJson(figure.Of(p)); });
    }
    TJson& worst = json["worst"] = TJson::array();
    const auto all = MapFigures();
    // w.Figure is a position in the list MapFigures() returns, so that list must have the same
    // order here as where the worst cases were found.
    for (const TMapWorst& w : map.Worst) {
        TJson entry{{"figure", all[w.Figure].Name}, {"largest", w.Largest}, {"value", w.Value}};
        const bool at = w.Point >= 0;
        // A negative Point means that no point gave a worst case. p is null then, and the same
        // test keeps the two lines below from reading through it.
        const TMapPoint* p = at ? &map.Points[static_cast<std::size_t>(w.Point)] : nullptr;
        entry["Vin"] = at ? TJson(p->Vin) : TJson(nullptr);
        entry["Iout"] = at ? TJson(p->Iout) : TJson(nullptr);
        worst.push_back(entry);
    }
    json["FrequencyMin"] = map.FrequencyMin();
    json["FrequencyMax"] = map.FrequencyMax();
    json["periods"] = map.Periods;
    return json;
}

// The frequency response: the frequencies, each response in dB and degrees
// (unwrapped), the loop's margins and the compensator it used, and the model
// (the states' names and matrices) it came from.
TJson ResponseJson(const TLoopResponse& r) {
    TJson json;
    json["ok"] = r.Ok;
    json["error"] = r.Message;
    json["Vout"] = r.Vout;
    json["frequency"] = r.F;
    const auto curve = [&](const std::vector<std::complex<double>>& h) {
        TJson c;
        TJson& db = c["dB"] = TJson::array();
        // A magnitude of 10 gives 20 dB and one of 0.1 gives -20 dB. A magnitude of 0 gives minus
        // infinity, which the text shows as null.
        for (const auto& v : h) db.push_back(20 * std::log10(std::abs(v)));
        // Unwrapping compares neighbouring phases, so it needs the whole list in frequency order
        // and cannot be done value by value as the dB are.
        c["deg"] = UnwrappedDegrees(h);
        return c;
    };
    std::vector<std::complex<double>> normalised, perHz;
    for (std::size_t k = 0; k < r.Control.size(); ++k) {
        normalised.push_back(r.ControlNormalised(k));
        perHz.push_back(r.ControlPerHertz(k));
    }
    json["control"] = curve(r.Control);
    // The curve is looked up again by its key, so it does not matter that setting other keys may
    // have moved it. Curves written without a unit are ratios: normalised, input and the loop.
    json["control"]["unit"] = "V/s";
    json["normalised"] = curve(normalised);
    json["perHz"] = curve(perHz);
    json["perHz"]["unit"] = "V/Hz";
    json["input"] = curve(r.Input);
    json["impedance"] = curve(r.Impedance);
    json["impedance"]["unit"] = "Ohm";
    json["start"] = curve(r.Start);
    json["start"]["unit"] = "V/s";
    if (r.Compensated) {
        json["compensator"] = curve(r.Compensator);
        json["compensator"]["unit"] = "s/V";
        json["loop"] = curve(r.Loop);
        json["compensatorUsed"] = {{"gain", r.Used.Gain}, {"zero", r.Used.Zero}, {"pole", r.Used.Pole}};
        // The model steps from period to period, so a disturbance dies out when the spectral
        // radius is below 1: at 0.8 about a tenth of it is left after ten periods. A radius that
        // is not a number compares false and is reported as not stable.
        json["margins"] = {{"crossover", r.Margins.Crossover},
                           {"phaseMargin", r.Margins.PhaseMargin},
                           {"phaseCrossover", r.Margins.PhaseCrossover},
                           {"gainMargin", r.Margins.GainMargin},
                           {"spectralRadius", r.SpectralRadius},
                           {"stable", r.SpectralRadius < 1}};
    }
    const TSmallSignal& m = r.Model;
    if (m.Ok) {
        TJson& model = json["model"];
        // A model can have fewer than these four states. Index gives each state's place in this
        // list, so it must lie within 0 to 3: three states with the indices 0, 1 and 3 are named
        // VCres, Ih and Vout.
        const char* const names[] = {"VCres", "Ih", "I2", "Vout"};
        TJson states = TJson::array(), a = TJson::array(), b = TJson::array(), e = TJson::array(),
              f = TJson::array(), c = TJson::array();
        for (int i = 0; i < m.States; ++i) {
            states.push_back(names[m.Index[i]]);
            TJson row = TJson::array();
            for (int j = 0; j < m.States; ++j) row.push_back(m.A[i][j]);
            a.push_back(row);
            b.push_back(m.B[i]), e.push_back(m.E[i]), f.push_back(m.F[i]), c.push_back(m.C[i]);
        }
        model["states"] = states;
        model["A"] = a;
        model["B"] = b;
        model["E"] = e;
        model["F"] = f;
        model["C"] = c;
        model["D"] = m.D;
        model["G"] = m.G;
        model["H"] = m.H;
        model["period"] = m.Period;
    }
    return json;
}

// Names, order and members come from DesignParameters(), so a parameter added there appears here
// by itself. Vout is not among the members of TDesign read here, which is why it is passed in; it
// is written only when the loop meets Vin.
TJson ParametersJson(const TDesign& p, double vout) {
    TJson json = TJson::object();
    for (const TParameter& parameter : DesignParameters()) {
        json[parameter.Name] = p.*parameter.Member;
        // The output voltage right after the input, where the documents have always had it.
        if (parameter.Member == &TDesign::Vin) json["Vout"] = vout;
    }
    return json;
}

}  // namespace

// The view is fixed because the command line allows a solve only with the steady view. The solved
// values keep their keys but hold NAN, so a script finds the same names as after a solve that
// succeeded, with null in them.
TJson SolveFailureJson(const TTonSolution& s, const TPassResult& pass, const TDesign& p, double vout) {
    TJson json;
    json["view"] = ViewName(TView::Steady);
    json["parameters"] = ParametersJson(p, vout);
    json["SolveTargetVout"] = pass.Vout;
    json["SolveTargetIout"] = pass.IoutValue;
    json["SolvedTon"] = NAN;
    json["SolvedFrequency"] = NAN;
    json["SolveError"] = s.Error;
    return json;
}

TJson JsonDocument(TView view, const TFigures& f, double u) {
    TJson json;
    json["view"] = ViewName(view);
    json["parameters"] = ParametersJson(f.Parameters, f.Vout);
    // The gain, map and response views cover many operating points or a linear model, not one
    // period, so they return before the period's figures, the error and the chain are written.
    if (view == TView::Gain) {
        json["gain"] = GainJson(f.Gain, u);
        return json;
    }
    if (view == TView::Map) {
        json["map"] = MapJson(f.Map, u);
        return json;
    }
    if (view == TView::Response) {
        json["response"] = ResponseJson(f.Result.Loop);
        return json;
    }
    // Solved tells only that an on-time was searched for, not that one was found.
    if (f.Solved) {
        json["SolvedTon"] = f.Solution.Ton;
        json["SolvedFrequency"] = f.Solution.Frequency;
    }
    json["frequency"] = f.Frequency;
    json["OutputVoltage"] = f.OutputVoltage;
    json["OutputVoltageSecondary"] = f.OutputVoltage / u;
    json["OutputCurrent"] = f.OutputCurrent;
    json["OutputCurrentSecondary"] = f.OutputCurrent * u;
    for (const TPeriodFigure& figure : PeriodFigures()) {
        // The steady state's search figures belong to the steady view (the
        // runs from rest may have searched for the voltage they start into).
        const double value = figure.Search && view != TView::Steady ? NAN : figure.Of(f.Result.Run);
        // A search figure outside the steady view keeps its key and gets null. Figures marked
        // Secondary are repeated scaled as currents, by u.
        json[figure.Name] = value;
        if (figure.Secondary) json[std::string(figure.Name) + "Secondary"] = value * u;
    }
    json["LastError"] = f.Error;
    json["ValuesReset"] = f.ValuesReset;
    json["periods"] = f.Periods;
    TJson chain = TJson::array();
    for (const TChainState& state : f.Chain) chain.push_back(TJson{{"key", state.Key}, {"T0", state.T0}, {"TEnd", state.TEnd}});
    json["chain"] = chain;
    // Without ratings the key is left out altogether, not written as an empty object.
    if (!f.Ratings.empty()) {
        TJson& ratings = json["ratings"] = TJson::object();
        for (const TRatingRow& row : f.Ratings) ratings[row.Key] = row.Value;
    }
    if (f.Toleranced) json["tolerance"] = ToleranceJson(f.ToleranceRequest, f.Tolerance);
    if (view == TView::StartUp) json["startup"] = StartUpJson(f.Request, f.Result.StartUp);
    if (f.Result.Sweep) {
        TJson& sweep = json["sweep"];
        // The sweep is written by column: each name is paired with the member it reads, and entry
        // k of each list belongs to sweep point k. The members must all have one type for the
        // pairs to form a single list.
        for (const auto& [name, field] : {std::pair{"I", &TSweepPoint::I}, std::pair{"Vout", &TSweepPoint::Vout},
                                          std::pair{"VOn", &TSweepPoint::VOn}, std::pair{"IOn", &TSweepPoint::IOn},
                                          std::pair{"IOff", &TSweepPoint::IOff}}) {
            TJson& series = sweep[name] = TJson::array();
            for (const TSweepPoint& p : f.Result.Points) series.push_back(p.*field);
        }
    }
    return json;
}

