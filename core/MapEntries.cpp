/*
 * Turns the texts of the map's entries into a request in primary-referred values. MapDefaults
 * supplies what an empty text stands for, on the side the texts are typed, so typed values and
 * defaults go through the same conversion afterwards. Reading does not stop at the first bad
 * entry: each problem found is added to the list, and the caller has to look at Problems before
 * using the request.
 */
#include "core/MapEntries.h"

#include "core/Figures.h"
#include "core/Requests.h"
#include "core/SIValue.h"

TMapDefaults MapDefaults(const TMapNominal& nominal, bool secondary) {
    const double u = secondary ? nominal.U : 1;
    TMapDefaults d;
    // The nominal values are primary-referred, so for the secondary side the voltage is divided by
    // the turns ratio and the current multiplied by it. With U = 10, 200 V and 1.5 A become 20 V
    // and 15 A; ReadMapEntries reverses this.
    d.Vout = nominal.Vout / u;
    // ±10 % as a decimal calculation would give it: 380 V → 342 V .. 418 V exactly.
    d.VinMin = nominal.Vin * 9 / 10;
    d.VinMax = nominal.Vin * 11 / 10;
    d.IoutMax = nominal.Iout * u;
    return d;
}

TMapEntries ReadMapEntries(const TSettings& s, const TGainRequest& limits, const TMapNominal& nominal) {
    TMapEntries entries;
    TMapRequest& r = entries.Request;
    // The frequency limits are copied as they are, with no check here.
    r.FMin = limits.FMin;
    r.FMax = limits.FMax;
    const auto quoted = [](const char* key, const std::string& text) {
        return std::string(key) + " = \"" + EscapedForMessage(text) + "\" ";
    };
    // A value with SI prefixes; an empty text takes `otherwise`, which the
    // entries may not have (NaN: the problem says why).
    const auto value = [&](const char* key, const std::string& text, double otherwise, double& out) {
        if (text.empty()) {
            // A missing default is a problem but not a failed conversion, so the key does not go
            // into Failed.
            if (std::isnan(otherwise)) {
                entries.Problems.push_back(std::string(key) + " is empty and the entries give no value for it" +
                                           (nominal.Why.empty() ? "" : ": " + nominal.Why));
                return false;
            }
            out = otherwise;
            return true;
        }
        const TSIConversion c = ConvertSIValue(text);
        if (!c.Ok) {
            entries.Failed.push_back(key);
            entries.Problems.push_back(quoted(key, text) + SIFailureText(c.Failure));
            return false;
        }
        out = c.Value;
        return true;
    };
    // A rejected count leaves `out` as it was. Only a text that is no whole number enters Failed;
    // one out of range is just a problem.
    const auto points = [&](const char* key, const std::string& text, std::int32_t& out) {
        const TIntConversion c = ConvertIntValue(text);
        if (!c.Ok) {
            entries.Failed.push_back(key);
            entries.Problems.push_back(quoted(key, text) + "is not a whole number");
        } else if (!Within(TQuantity::MapPoints, c.Value)) {
            entries.Problems.push_back(quoted(key, text) + "is out of range: an axis takes " +
                                       RangeText(TQuantity::MapPoints) + " points");
        } else {
            out = c.Value;
        }
    };
    // The output side's texts are secondary values behind the transformer
    // where Map.Secondary says so: V' = ü·V, I' = I/ü.
    const double u = s.MapSecondary ? nominal.U : 1;
    const TMapDefaults d = MapDefaults(nominal, s.MapSecondary);
    // These three start as NaN and are scaled below even when their text was rejected, so the
    // range checks have to ask the have... flags first. The input voltage has no secondary side
    // and goes straight into the request.
    double vout = NAN, ioutMin = NAN, ioutMax = NAN;
    const bool haveVout = value("Map.Vout", s.MapVout, d.Vout, vout);
    const bool haveVinMin = value("Map.VinMin", s.MapVinMin, d.VinMin, r.VinMin);
    const bool haveVinMax = value("Map.VinMax", s.MapVinMax, d.VinMax, r.VinMax);
    const bool haveIoutMin = value("Map.IoutMin", s.MapIoutMin, d.IoutMin, ioutMin);
    const bool haveIoutMax = value("Map.IoutMax", s.MapIoutMax, d.IoutMax, ioutMax);
    // With U = 10, a typed 20 V becomes 200 V and a typed 15 A becomes 1.5 A.
    r.Vout = vout * u;
    r.IoutMin = ioutMin / u;
    r.IoutMax = ioutMax / u;
    points("Map.VinPoints", s.MapVinPoints, r.VinPoints);
    points("Map.IoutPoints", s.MapIoutPoints, r.IoutPoints);
    if (haveVout && !(r.Vout > 0 && std::isfinite(r.Vout)))
        entries.Problems.push_back(quoted("Map.Vout", s.MapVout) + "is out of range: it must be greater than 0");
    // The upper limit is compared only once the lower one has passed, so a bad Map.VinMin does not
    // draw a second message about Map.VinMax. Equal limits are allowed.
    if (haveVinMin && !(r.VinMin > 0 && std::isfinite(r.VinMin)))
        entries.Problems.push_back(quoted("Map.VinMin", s.MapVinMin) + "is out of range: it must be greater than 0");
    else if (haveVinMin && haveVinMax && !(r.VinMax >= r.VinMin && std::isfinite(r.VinMax)))
        entries.Problems.push_back(quoted("Map.VinMax", s.MapVinMax) +
                                   "is out of range: it must not lie below Map.VinMin");
    // Unlike the voltages, a load of 0 is valid: it is the default lower end.
    if (haveIoutMin && !(r.IoutMin >= 0 && std::isfinite(r.IoutMin)))
        entries.Problems.push_back(quoted("Map.IoutMin", s.MapIoutMin) + "is out of range: it must not be negative");
    else if (haveIoutMin && haveIoutMax && !(r.IoutMax >= r.IoutMin && std::isfinite(r.IoutMax)))
        entries.Problems.push_back(quoted("Map.IoutMax", s.MapIoutMax) +
                                   "is out of range: it must not lie below Map.IoutMin");
    entries.Figure = MapFigureIndex(s.MapFigure);
    if (entries.Figure < 0) {
        entries.Failed.push_back("Map.Figure");
        entries.Problems.push_back(quoted("Map.Figure", s.MapFigure) + "is no figure of the map (" + MapFigureNames() +
                                   ")");
        // Keeps the index usable for MapFigures() even though the name was not found.
        entries.Figure = 0;
    }
    return entries;
}
