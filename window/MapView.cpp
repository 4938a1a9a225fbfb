// The window's operating map once computed: drawn in the figure chosen,
// worded in the message line and on the Ratings page, read under the mouse
// and opened point by point in the steady-state view.
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "core/MapText.h"
#include "window/ElementsPage.h"
#include "window/FormParts.h"
#include "window/RatingsPage.h"
#include "window/ShowPage.h"
#include "window/Unit1.h"

void TForm1::ShowOperatingMap(TOperatingMap map) {
    ShownMapData = std::make_unique<TOperatingMap>(std::move(map));
    const TOperatingMap& shown = *ShownMapData;
    PlotShowsEntries = true;
    const TViewResult view = ShowMap(shown, ShowPage->ComboMapFigure->currentIndex(), SweepLines);
    TGraph2D& plot = PlotWidget->Graph();
    if (ShowPage->CheckBoxAutoView->isChecked())
        AutoZoom(plot, view, this);
    else
        plot.Redraw(this);
    ShowPage->ShowMapLegend(SweepLines);
    ShowMapRatings(shown, "");
    const QString summary = FromUtf8(MapSummaryLine(shown));
    if (shown.Count(TMapReason::Ok) == 0)
        ShowLine("No point of the map can be regulated: " + summary, TLineKind::Error);
    else
        ShowLine(summary, MapHardPoints(shown) > 0 ? TLineKind::Warning : TLineKind::Info);
}

// The worst cases a row each, where each lies beside it; the range of the
// frequency and what the map regulated in the note.
void TForm1::ShowMapRatings(const TOperatingMap& map, const QString& note) {
    std::vector<TRatingRow> rows;
    std::vector<std::string> where;
    for (TMapWorstRow& row : MapWorstRows(map)) {
        rows.push_back(std::move(row.Row));
        where.push_back(std::move(row.Where));
    }
    const QString about =
        FromUtf8("Worst cases of the operating map, V'out regulated to " + TGraph2D::FormatSI(map.Request.Vout, 5) +
                 "V: " + MapSummaryLine(map) + " (Ctrl+C copies the selection).");
    RatingsPage->ShowPlacedRows(rows, where, note.isEmpty() ? about : note + " " + about);
}

// Another figure of the same points: drawn again, not computed again.
void TForm1::MapFigureChosen() {
    if (ShownMapData && ShowPage->RadioButtonMap->isChecked()) {
        ShowMap(*ShownMapData, ShowPage->ComboMapFigure->currentIndex(), SweepLines);
        ShowPage->ShowMapLegend(SweepLines);
        PlotWidget->Graph().Redraw(this);
    }
    UpdateTitle();
    Remember(CurrentSettings());
}

// Red where a text does not convert or its value is refused; an empty entry
// whose value the entries cannot give is named in the message line only.
void TForm1::MarkMapEntries(const TMapEntries& entries) {
    const std::pair<QLineEdit*, const char*> keyed[] = {{ShowPage->EditMapVout, "Map.Vout"},
                                                        {ShowPage->EditMapVinMin, "Map.VinMin"},
                                                        {ShowPage->EditMapVinMax, "Map.VinMax"},
                                                        {ShowPage->EditMapVinPoints, "Map.VinPoints"},
                                                        {ShowPage->EditMapIoutMin, "Map.IoutMin"},
                                                        {ShowPage->EditMapIoutMax, "Map.IoutMax"},
                                                        {ShowPage->EditMapIoutPoints, "Map.IoutPoints"}};
    for (const auto& [edit, key] : keyed) {
        bool wrong = false;
        for (const std::string& k : entries.Failed) wrong = wrong || k == key;
        for (const std::string& p : entries.Problems) wrong = wrong || p.rfind(std::string(key) + " = ", 0) == 0;
        MarkEntry(edit, !wrong);
    }
}

void TForm1::ShowMapNominal(const TMapNominal& nominal) {
    const TMapDefaults d = MapDefaults(nominal, ShowPage->CheckBoxMapSecondary->isChecked());
    ShowPage->ShowMapPlaceholders(d.Vout, d.VinMin, d.VinMax, d.IoutMax);
}

// Between the map's runs: the pass' own figures (the load a view computed
// last, the output voltage the entries show).
TMapNominal TForm1::PassNominal() const {
    TMapNominal nominal;
    nominal.Vin = Calc.Design.Vin;
    nominal.U = UValue;
    nominal.Vout = VoutValue;
    nominal.Iout = IoutValue;
    return nominal;
}

std::optional<std::string> TForm1::MapCellReading(double x, double y) const {
    if (!ShownMapData || !SweepLines.Map || !SweepLines.Map->Visible) return std::nullopt;
    const std::optional<std::size_t> cell = SweepLines.Map->CellAt(x, y);
    if (!cell || *cell >= ShownMapData->Points.size()) return std::nullopt;
    // The readout wraps its lines between the figures, never inside one
    // ("switching frequency = 131.2KHz" stays whole).
    const std::string reading = MapPointReading(*ShownMapData, *cell), gap = "   ";
    std::string text;
    for (std::size_t at = 0; at <= reading.size();) {
        const std::size_t end = std::min(reading.find(gap, at), reading.size());
        std::string piece = reading.substr(at, end - at);
        if (piece.find(" = ") != std::string::npos)
            for (std::size_t s = piece.find(' '); s != std::string::npos; s = piece.find(' ', s + 2))
                piece.replace(s, 1, "\u00a0");
        text += (text.empty() ? "" : gap) + piece;
        at = end + gap.size();
    }
    return text;
}

bool TForm1::MapCellClicked(double x, double y) {
    if (!ShownMapData || !SweepLines.Map || !SweepLines.Map->Visible) return false;
    const std::optional<std::size_t> cell = SweepLines.Map->CellAt(x, y);
    if (!cell || *cell >= ShownMapData->Points.size()) return false;
    const TMapPoint& point = ShownMapData->Points[*cell];
    if (point.Ok()) {
        OpenMapPoint(*cell);
    } else {
        ShowLine(FromUtf8("No steady state to open there: " + MapPointReading(*ShownMapData, *cell)), TLineKind::Info);
    }
    return true;
}

// The point's input voltage, on-time (the dead time kept) and load (the
// current given, on the side the entries show) into the entries, and its
// steady state: one pass, one step to undo.
void TForm1::OpenMapPoint(std::size_t index) {
    const TMapPoint& point = ShownMapData->Points.at(index);
    const double vin = point.Vin, ton = point.Ton, iout = point.Iout;
    {
        const QSignalBlocker quietCurrent(ElementsPage->RadioButton1), quietVoltage(ElementsPage->RadioButton2);
        const QSignalBlocker quietSteady(ShowPage->RadioButton4), quietMap(ShowPage->RadioButtonMap);
        ElementsPage->RadioButton1->setChecked(true);
        ShowPage->RadioButton4->setChecked(true);
    }
    ApplyRoles();
    // All their digits kept, seven shown: the steady state is the map's point.
    ShowComputed(ElementsPage->EditVin, vin, 7);
    ShowComputed(EditTon, ton, 7);
    if (ElementsPage->CheckBoxTransform->isChecked())
        ShowComputed(ElementsPage->EditIout, iout, 7);
    else
        ShowComputed(ElementsPage->EditIoutU, iout * UValue, 7);
    SetValues(PlotWidget);
}
