// The operating map in words: the summary counts what is there and leaves
// out what is not, a point reads as its own figures, and a worst case
// without a regulated point says so instead of showing a number.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Figures.h"
#include "core/MapText.h"

namespace {

// Maps are put together by hand here rather than solved, so the expected wording can be read off
// the inputs. Regulated and Failed make the points, MapOf lays them out along the input voltage
// and rates the worst cases, and the tests compare the texts made from that map.
TMapPoint Regulated(double vin, double iout, double f, bool soft) {
    TMapPoint p;
    p.Reason = TMapReason::Ok;
    p.Vin = vin;
    p.Iout = iout;
    p.Ton = 3e-6;
    p.State.Figures.Frequency = f;
    p.State.Ratings.Valid = true;
    // Only Q1 follows the parameter; Q2 stays soft, so a point made with false switches hard
    // through Q1 alone.
    p.State.Ratings.Q1.TurnOn.Soft = soft;
    p.State.Ratings.Q2.TurnOn.Soft = true;
    p.State.Ratings.I1Rms = 2.5;
    return p;
}

// The state keeps its defaults, so a failed point carries only its reason and message.
TMapPoint Failed(double vin, double iout, TMapReason reason, const char* message) {
    TMapPoint p;
    p.Reason = reason;
    p.Vin = vin;
    p.Iout = iout;
    p.Message = message;
    return p;
}

TOperatingMap MapOf(std::vector<TMapPoint> points) {
    TOperatingMap map;
    // One input voltage per point against a single load keeps the grid's size equal to the number
    // of points. This has to come before the points are moved away.
    for (const TMapPoint& p : points) map.Vin.push_back(p.Vin);
    map.Iout = {0};
    map.Points = std::move(points);
    // Rated from map.Points, because the parameter has been moved from by now.
    map.Worst = MapWorstCases(map.Points);
    return map;
}

}  // namespace

TEST(MapText, SummaryNamesOnlyWhatTheMapHas) {
    struct TCase {
        std::vector<TMapPoint> Points;
        const char* Line;
    };
    // In the second case the points fail as one above f_max and two with too little gain, yet the
    // line puts the gain first: the order is the summary's, not the points'. Reasons that do not
    // occur are left out, as is the frequency range when nothing is regulated. One hard point
    // reads "switches", two read "switch", and 120.04e3 is rounded to 120KHz.
    const TCase cases[] = {
        {{Regulated(360, 0, 150e3, true), Regulated(380, 0, 120.04e3, true)},
         "2 of 2 points regulated; f 120KHz .. 150KHz"},
        {{Regulated(360, 0, 150e3, false), Failed(380, 0, TMapReason::AboveFMax, "x"),
          Failed(400, 0, TMapReason::GainTooLow, "y"), Failed(420, 0, TMapReason::GainTooLow, "y")},
         "1 of 4 points regulated; 2 gain too low, 1 above f_max; 1 switches hard; f 150KHz .. 150KHz"},
        {{Regulated(360, 0, 150e3, false), Regulated(380, 0, 160e3, false), Failed(400, 0, TMapReason::NotRun, "")},
         "2 of 3 points regulated; 1 not run; 2 switch hard; f 150KHz .. 160KHz"},
        {{Failed(360, 0, TMapReason::NoSteadyState, "z")}, "0 of 1 points regulated; 1 no steady state"},
    };
    for (const TCase& c : cases) EXPECT_EQ(MapSummaryLine(MapOf(c.Points)), c.Line);
}

TEST(MapText, APointReadsAsItsOwnFiguresOrWhyItHasNone) {
    // The points carry 0.5 A while MapOf's load axis holds 0, so the 500mA expected below must
    // come from the point itself.
    const TOperatingMap map = MapOf(
        {Regulated(360, 0.5, 131.24e3, true), Failed(380, 0.5, TMapReason::AboveFMax, "Target out of reach: 251KHz")});
    const std::string ok = MapPointReading(map, 0);
    // rfind from position 0 matches only at the start, so this fixes the beginning of the text and
    // leaves open which figures follow it.
    EXPECT_EQ(ok.rfind("Vin = 360V   I'out = 500mA   ok   switching frequency = 131.2KHz", 0), 0u) << ok;
    EXPECT_NE(ok.find("on-time = 3\u00B5s"), std::string::npos) << ok;
    EXPECT_NE(ok.find("i_1 RMS = 2.5A"), std::string::npos) << ok;
    EXPECT_EQ(MapPointReading(map, 1), "Vin = 380V   I'out = 500mA   above f_max: Target out of reach: 251KHz");
}

TEST(MapText, WorstCasesAreRowsThatSayWhere) {
    // The lower frequency belongs to the second point, so the smallest must be reported at 380V
    // and the largest at 360V.
    const TOperatingMap map = MapOf({Regulated(360, 0, 150e3, true), Regulated(380, 0, 120e3, true)});
    const std::vector<TMapWorstRow> rows = MapWorstRows(map);
    ASSERT_EQ(rows.size(), map.Worst.size());
    EXPECT_EQ(rows[0].Row.Name, "switching frequency, smallest");
    EXPECT_EQ(rows[0].Row.Key, "Frequency.Smallest");
    // The value stays in plain hertz, unscaled, with the unit in a field of its own.
    EXPECT_EQ(rows[0].Row.Value, 120e3);
    EXPECT_EQ(rows[0].Row.Unit, "Hz");
    EXPECT_EQ(rows[0].Where, "at Vin = 380V, I'out = 0A");
    EXPECT_EQ(rows[1].Row.Name, "switching frequency, largest");
    EXPECT_EQ(rows[1].Where, "at Vin = 360V, I'out = 0A");

    // Nothing regulated: no number to show and nowhere it lies.
    const std::vector<TMapWorstRow> none = MapWorstRows(MapOf({Failed(360, 0, TMapReason::GainTooLow, "")}));
    // Without this the loop below would pass on an empty list; the rows must remain even when no
    // point is regulated.
    ASSERT_FALSE(none.empty());
    for (const TMapWorstRow& row : none) {
        EXPECT_EQ(row.Row.Text, "none");
        EXPECT_EQ(row.Row.Unit, "");
        EXPECT_EQ(row.Where, "no point is regulated");
    }
}
