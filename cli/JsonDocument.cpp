#include "cli/JsonDocument.h"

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
    const double half = family.Parameters.Vin / 2;
    for (std::size_t c = 0; c < family.Curves.size(); ++c) {
        const TGainSeries series = AlignedSeries(family, c);
        TJson curve;
        curve["Iout"] = family.Curves[c].Iout;
        curve["IoutSecondary"] = family.Curves[c].Iout * u;
        curve["Failed"] = family.Curves[c].Failed;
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
    if (view == TView::Gain) {
        json["gain"] = GainJson(f.Gain, u);
        return json;
    }
    if (f.Solved) {
        json["SolvedTon"] = f.Solution.Ton;
        json["SolvedFrequency"] = f.Solution.Frequency;
    }
    json["frequency"] = f.Frequency;
    json["OutputVoltage"] = f.OutputVoltage;
    json["OutputVoltageSecondary"] = f.OutputVoltage / u;
    json["OutputCurrent"] = f.OutputCurrent;
    json["OutputCurrentSecondary"] = f.OutputCurrent * u;
    json["OutputCurrentDelivered"] = f.Delivered;
    json["OutputCurrentDeliveredSecondary"] = f.Delivered * u;
    json["PeriodicityResidual"] = f.Residual;
    json["ChargeWanted"] = f.ChargeWanted;
    json["ChargeError"] = f.ChargeError;
    json["Qout"] = f.Qout;
    json["IntIh"] = f.IntIh;
    json["VOnMax"] = f.VOnMax;
    json["IOnMax"] = f.IOnMax;
    json["IOffMax"] = f.IOffMax;
    json["Vcres_0"] = f.Vcres0;
    json["Ih_0"] = f.Ih0;
    json["I2_0"] = f.I20;
    json["LastError"] = f.Error;
    json["ValuesReset"] = f.ValuesReset;
    json["periods"] = f.Periods;
    TJson chain = TJson::array();
    for (const TChainState& state : f.Chain) chain.push_back(TJson{{"key", state.Key}, {"T0", state.T0}, {"TEnd", state.TEnd}});
    json["chain"] = chain;
    if (!f.Ratings.empty()) {
        TJson& ratings = json["ratings"] = TJson::object();
        for (const TRatingRow& row : f.Ratings) ratings[row.Key] = row.Value;
    }
    if (f.Result.Sweep) {
        TJson& sweep = json["sweep"];
        for (const auto& [name, field] : {std::pair{"I", &TSweepPoint::I}, std::pair{"Vout", &TSweepPoint::Vout},
                                          std::pair{"VOn", &TSweepPoint::VOn}, std::pair{"IOn", &TSweepPoint::IOn},
                                          std::pair{"IOff", &TSweepPoint::IOff}}) {
            TJson& series = sweep[name] = TJson::array();
            for (const TSweepPoint& p : f.Result.Points) series.push_back(p.*field);
        }
    }
    return json;
}

