/*
 * Reads the texts of the feedback loop's entries, computes the frequency responses they ask for,
 * and words the result as a table and a line of margins. LoopResponse builds the small-signal
 * model first and takes the plant's curves from it. Only with a compensator does it go on to fix
 * the gain through CompensatorOf, then the loop gain and the margins, all from that one model.
 * Failures travel as text: in Problems for the entries, in Message with Ok left false for a
 * response.
 */
#include "core/LoopResponse.h"

#include <cmath>
#include <numbers>

#include "core/Requests.h"
#include "core/SIValue.h"
#include "numeric/numberformat.h"
#include "numeric/siformat.h"

TLoopEntries ReadLoopEntries(const TSettings& settings) {
    TLoopEntries entries;
    TLoopSettings& loop = entries.Loop;
    // Returns true only when a text was given and accepted. An empty text is no problem: it
    // returns false and leaves `out` at the default it had, as a rejected text does.
    const auto value = [&](const char* key, const std::string& text, double& out) {
        if (text.empty()) return false;
        const TSIConversion c = ConvertSIValue(text);
        if (!c.Ok) {
            entries.Problems.push_back(std::string(key) + " = \"" + EscapedForMessage(text) + "\" " +
                                       SIFailureText(c.Failure));
            return false;
        }
        // Written as a negated condition so that NaN, which fails every comparison, is rejected
        // along with negative and infinite values.
        if (!(c.Value >= 0 && std::isfinite(c.Value))) {
            entries.Problems.push_back(std::string(key) + " = \"" + EscapedForMessage(text) +
                                       "\" is out of range: it must be 0 or more");
            return false;
        }
        out = c.Value;
        return true;
    };
    const bool gain = value("Loop.Gain", settings.LoopGain, loop.Compensator.Gain);
    const bool crossover = value("Loop.Crossover", settings.LoopCrossover, loop.Crossover);
    value("Loop.Zero", settings.LoopZero, loop.Compensator.Zero);
    value("Loop.Pole", settings.LoopPole, loop.Compensator.Pole);
    // A typed 0 counts as not given, so Gain "0" beside Crossover "5k" is accepted and the gain
    // follows from the crossover. With both above 0, Compensated keeps its false.
    if (gain && crossover && loop.Compensator.Gain > 0 && loop.Crossover > 0) {
        entries.Problems.push_back("Loop.Gain and Loop.Crossover are both given: the compensator takes one of them");
    } else {
        if (!(loop.Compensator.Gain > 0)) loop.Compensator.Gain = 0;
        loop.Compensated = loop.Compensator.Gain > 0 || loop.Crossover > 0;
    }
    if (!settings.LoopPoints.empty()) {
        const TIntConversion points = ConvertIntValue(settings.LoopPoints);
        // The conversion is tested first, because Value means something only when Ok. On either
        // failure Points keeps its default.
        if (!points.Ok || !Within(TQuantity::GainPoints, points.Value))
            entries.Problems.push_back("Loop.Points = \"" + EscapedForMessage(settings.LoopPoints) +
                                       "\" is out of range: a response takes " + RangeText(TQuantity::GainPoints) +
                                       " points");
        else
            loop.Points = points.Value;
    }
    return entries;
}

std::vector<double> ResponseFrequencies(double period, std::int32_t points) {
    std::vector<double> f;
    if (!(period > 0) || points < 2) return f;
    // The switching frequency is 1/period, and the factor just under 1 keeps the last point below
    // half of it. A period of 10 µs gives about 50 Hz to 50 kHz.
    const double top = 0.5 / period * (1 - 1e-9), bottom = top * 1e-3;
    // The exponent runs from 0 to 1, so neighbours have a constant ratio: four points over that
    // range lie near 50, 500, 5k and 50k Hz. Fewer than two points were refused above, as points -
    // 1 is the divisor.
    for (std::int32_t k = 0; k < points; ++k)
        f.push_back(bottom * std::pow(top / bottom, static_cast<double>(k) / (points - 1)));
    return f;
}

double GainForCrossover(const TSmallSignal& model, TCompensator compensator, double crossover) {
    // The loop gain is proportional to the integrator gain, so one evaluation at gain 1 is enough.
    // If its magnitude at the crossover is 0.02, a gain of 1/0.02 = 50 brings it to 1. The
    // compensator is a copy, so the caller's keeps its gain.
    compensator.Gain = 1;
    const double at = std::abs(LoopGain(model, compensator, crossover));
    return at > 0 && std::isfinite(at) ? 1 / at : NAN;
}

std::string CompensatorOf(const TSmallSignal& model, const TLoopSettings& loop, TCompensator& compensator) {
    compensator = loop.Compensator;
    // Without a crossover the entered gain stands. With one, the gain is replaced whatever it was.
    if (!(loop.Crossover > 0)) return "";
    compensator.Gain = GainForCrossover(model, loop.Compensator, loop.Crossover);
    // Also catches the NaN that GainForCrossover returns where the plant gives no usable
    // magnitude.
    if (!(compensator.Gain > 0)) return "no compensator gain gives a crossover at " + FormatSI(loop.Crossover, 5) + "Hz";
    return "";
}

TLoopResponse LoopResponse(const TDesign& design, const TLoad& load, const TLoopSettings& loop,
                           std::vector<double> frequencies) {
    TLoopResponse r;
    r.Model = SmallSignalModel(design, load);
    if (!r.Model.Ok) {
        r.Message = r.Model.Message;
        return r;
    }
    r.Vout = r.Model.Steady.Figures.Vout;
    r.Ton = design.Ton;
    r.F = frequencies.empty() ? ResponseFrequencies(r.Model.Period, loop.Points) : std::move(frequencies);
    // LoadToOutput answers to a change of the load as it is modelled, ohms for a resistor and
    // amperes for a current, and the factor below turns both into the output's fall per primary
    // ampere. With U = 2, Rload = 10 and Vout = 200 it is 4·100/200 = 2: one ampere more equals 2
    // Ω less. For a current, -1 only turns a rise into a fall.
    const bool resistor = design.Rload > 0;
    // A resistor's δR stands for the current it draws beside itself at the
    // mean output: δi' = −V'·δR'/R'² with R' = ü²·Rload.
    const double perAmpere = resistor ? design.U * design.U * design.Rload * design.Rload / r.Vout : -1;
    for (const double f : r.F) {
        r.Control.push_back(ControlToOutput(r.Model, f));
        r.Start.push_back(ControlToStartOutput(r.Model, f));
        r.Input.push_back(InputToOutput(r.Model, f));
        r.Impedance.push_back(LoadToOutput(r.Model, f) * perAmpere);
    }
    if (loop.Compensated) {
        r.Compensated = true;
        r.Message = CompensatorOf(r.Model, loop, r.Used);
        // The plant's responses are already filled here, but Ok stays false and Compensator and
        // Loop stay empty.
        if (!r.Message.empty()) return r;
        for (const double f : r.F) {
            r.Compensator.push_back(CompensatorResponse(r.Used, f, r.Model.Period));
            r.Loop.push_back(LoopGain(r.Model, r.Used, f));
        }
        r.Margins = LoopMargins(r.Model, r.Used);
        r.SpectralRadius = ClosedLoopSpectralRadius(r.Model, r.Used);
    }
    r.Ok = true;
    return r;
}

std::vector<double> UnwrappedDegrees(const std::vector<std::complex<double>>& values) {
    std::vector<double> out;
    double before = 0, unwrapped = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double phase = std::arg(values[k]);
        // std::remainder brings the step between neighbours into -π..π, so the curve runs on
        // through the jump of std::arg at ±180°. Phases of 170° and then -170° differ by -340°,
        // which becomes +20°, and the second is given as 190°.
        unwrapped = k == 0 ? phase : unwrapped + std::remainder(phase - before, 2 * std::numbers::pi);
        before = phase;
        out.push_back(unwrapped * 180 / std::numbers::pi);
    }
    return out;
}

std::string ResponseTable(const TLoopResponse& r) {
    const auto dB = [](std::complex<double> h) { return 20 * std::log10(std::abs(h)); };
    // A value that is not finite leaves its cell empty, such as the minus infinity dB of a zero
    // response. The TABs stay, so the columns keep their places.
    const auto cell = [](double v) { return std::isfinite(v) ? FormatGeneral(v, 15) : std::string(); };
    std::string table =
        "frequency\tcontrol_dB\tcontrol_deg\tnormalised_dB\tper_Hz_dB\tinput_dB\tinput_deg\timpedance_dB\timpedance_deg"
        "\tstart_dB\tstart_deg";
    if (r.Compensated) table += "\tcompensator_dB\tcompensator_deg\tloop_dB\tloop_deg";
    table += "\r\n";
    const std::vector<double> control = UnwrappedDegrees(r.Control), input = UnwrappedDegrees(r.Input),
                              impedance = UnwrappedDegrees(r.Impedance), start = UnwrappedDegrees(r.Start),
                              comp = UnwrappedDegrees(r.Compensator),
                              loop = UnwrappedDegrees(r.Loop);
    for (std::size_t k = 0; k < r.F.size(); ++k) {
        table += cell(r.F[k]) + "\t" + cell(dB(r.Control[k])) + "\t" + cell(control[k]) + "\t" +
                 cell(dB(r.ControlNormalised(k))) + "\t" + cell(dB(r.ControlPerHertz(k))) + "\t" +
                 cell(dB(r.Input[k])) + "\t" + cell(input[k]) + "\t" + cell(dB(r.Impedance[k])) + "\t" +
                 cell(impedance[k]) + "\t" + cell(dB(r.Start[k])) + "\t" + cell(start[k]);
        // The size test matters when the compensator's gain could not be set: Compensated is then
        // true while Loop and Compensator are empty.
        if (r.Compensated && k < r.Loop.size())
            table += "\t" + cell(dB(r.Compensator[k])) + "\t" + cell(comp[k]) + "\t" + cell(dB(r.Loop[k])) + "\t" +
                     cell(loop[k]);
        table += "\r\n";
    }
    return table;
}

std::string MarginsText(const TLoopResponse& r) {
    if (!r.Compensated) return "";
    const TLoopMargins& m = r.Margins;
    std::string text;
    if (std::isnan(m.Crossover))
        text = "no crossover below half the switching frequency";
    else
        text = "crossover " + FormatSI(m.Crossover, 4) + "Hz, phase margin " + FormatGeneral(m.PhaseMargin, 3) + "\u00B0";
    // An infinite gain margin is worded as unlimited, while NaN means there is none to report and
    // adds nothing.
    text += std::isinf(m.GainMargin) ? ", gain margin unlimited"
            : std::isnan(m.GainMargin) ? ""
                                        : ", gain margin " + FormatGeneral(m.GainMargin, 3) + " dB";
    // A NaN radius fails the comparison and reads as unstable.
    text += r.SpectralRadius < 1 ? " (stable)" : " (unstable)";
    return text;
}
