/*
 * Turns the three texts of the gain view's settings into a request and collects messages for those
 * it cannot use. A text that does not convert is listed in both Failed and Problems, one out of
 * range in Problems only. Callers should look at Problems before using the request, since a
 * rejected entry leaves a default or an unusable value in it.
 */
#include "core/GainEntries.h"

#include "core/SIValue.h"

TGainEntries ReadGainEntries(const TSettings& settings) {
    TGainEntries entries;
    TGainRequest& r = entries.Request;
    // Tells whether the text converted, so that the range checks below skip a value that is still
    // the request's default.
    const auto frequency = [&](const char* key, const std::string& text, double& value) {
        const TSIConversion c = ConvertSIValue(text);
        if (!c.Ok) {
            entries.Failed.push_back(key);
            entries.Problems.push_back(std::string(key) + " = \"" + EscapedForMessage(text) + "\" " +
                                       SIFailureText(c.Failure));
            return false;
        }
        value = c.Value;
        return true;
    };
    const bool fMin = frequency("Gain.FMin", settings.GainFMin, r.FMin);
    const bool fMax = frequency("Gain.FMax", settings.GainFMax, r.FMax);
    // The negated comparisons also reject NaN. FMax is compared only with an FMin that converted
    // and passed, so one bad FMin does not bring a second message; equal values, such as 100k and
    // 100k, are refused.
    if (fMin && !(r.FMin > 0 && std::isfinite(r.FMin)))
        entries.Problems.push_back("Gain.FMin = \"" + EscapedForMessage(settings.GainFMin) +
                                   "\" is out of range: it must be greater than 0");
    else if (fMin && fMax && !(r.FMax > r.FMin && std::isfinite(r.FMax)))
        entries.Problems.push_back("Gain.FMax = \"" + EscapedForMessage(settings.GainFMax) +
                                   "\" is out of range: it must be greater than Gain.FMin");
    const TIntConversion points = ConvertIntValue(settings.GainPoints);
    if (!points.Ok) {
        entries.Failed.push_back("Gain.Points");
        entries.Problems.push_back("Gain.Points = \"" + EscapedForMessage(settings.GainPoints) +
                                   "\" is not a whole number");
    } else if (points.Value < 2 || points.Value > MaxGainPoints) {
        entries.Problems.push_back("Gain.Points = \"" + EscapedForMessage(settings.GainPoints) +
                                   "\" is out of range: a curve takes 2 to " + std::to_string(MaxGainPoints) +
                                   " points");
    } else {
        // Stored only when in range; otherwise Points keeps its default.
        r.Points = points.Value;
    }
    return entries;
}

