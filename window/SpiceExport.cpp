// The window's exports of what it shows: the SPICE deck of the steady state
// (and what a steady-state run updates beside the plot: the ratings page and
// whether there is a steady state to export), and the plot as a picture.
#include <QAction>
#include <QApplication>
#include <QTime>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "window/FormParts.h"
#include "window/ShowPage.h"
#include "window/StartUpControls.h"
#include "numeric/OutputFile.h"
#include "picture/PlotPicture.h"
#include "window/RatingsPage.h"
#include "core/SpiceNetlist.h"
#include "window/Unit1.h"

void TForm1::ShowSteadyExtras(bool steady, const std::string& error) {
    // The deck starts from the engine's last period: after a transient, a
    // sweep or a failed search that period is not the design's steady state.
    MenuSpice->setEnabled(RatingsPage->ShowRun(steady, error, LastRun.Ratings));
}

// The settings file's name with ".cir", else "srccalc.cir".
static QString SpiceDefaultName(const std::string& settingsFile) {
    if (settingsFile.empty()) return "srccalc.cir";
    const QFileInfo info(FromUtf8(settingsFile));
    return info.dir().filePath(info.completeBaseName() + ".cir");
}

void TForm1::ExportSpice() {
    if (!MenuSpice->isEnabled()) return;
    const QString suggested = SpiceDefaultName(SettingsFileName);
    const QString chosen = ChooseSpiceFile ? ChooseSpiceFile(suggested)
                                           : QFileDialog::getSaveFileName(this, "export SPICE netlist", suggested,
                                                                          "SPICE netlist (*.cir)");
    if (chosen.isEmpty()) return;
    const std::string path = ToUtf8(chosen);
    TSpiceOptions options;
    options.Periods = 5;
    options.DataFile = SpiceDataFileFor(path);
    std::string error;
    if (!WriteFileAtomically(path, SpiceNetlist(SpiceDesignOf(LastRun), options), error)) {
        ShowError("Cannot write " + chosen + ": " + FromUtf8(error));
        return;
    }
    const QString message = "Wrote the SPICE netlist " + chosen + " (ngspice writes its curves to " +
                            FromUtf8(options.DataFile) + " in its working folder).";
    if (ShowMessage)
        ShowMessage(message);
    else
        QMessageBox::information(this, windowTitle(), message);
}

void TForm1::SavePlotAs() {
    const QString suggested = SettingsFileName.empty()
                                  ? QString("plot.png")
                                  : QFileInfo(FromUtf8(SettingsFileName)).dir().filePath(
                                        QFileInfo(FromUtf8(SettingsFileName)).completeBaseName() + ".png");
    QString chosen = ChoosePlotFile ? ChoosePlotFile(suggested)
                                    : QFileDialog::getSaveFileName(this, QString::fromUtf8("save plot as \u2026"),
                                                                   suggested, "PNG picture (*.png);;SVG picture (*.svg)");
    if (chosen.isEmpty()) return;
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += ".png";
    const bool svg = QFileInfo(chosen).suffix().compare("svg", Qt::CaseInsensitive) == 0;
    std::string error;
    const TPlotPicture picture = ChosenPicture();
    if (!WritePicture(ToUtf8(chosen), picture, svg ? TPictureFormat::Svg : TPictureFormat::Png, error))
        ShowError("Cannot write " + FromUtf8(EscapedForMessage(ToUtf8(chosen), 200)) + ": " + FromUtf8(error));
}

void TForm1::CopyPlot() { QApplication::clipboard()->setImage(PictureImage(ChosenPicture())); }

// The plot drawn at the size the Export page asks for (the same ranges of
// values), then back at its own.
TPlotPicture TForm1::ChosenPicture() {
    TGraph2D& plot = PlotWidget->Graph();
    TViewResult view;
    view.Gain = ShowPage->RadioButtonGain->isChecked();
    view.Sweep = ShowPage->RadioButton5->isChecked();
    view.Envelope = StartUp->RadioButtonStartUp->isChecked() && !StartUp->CheckBoxLastPeriod->isChecked();
    view.Map = ShowPage->RadioButtonMap->isChecked() && ShownMapData != nullptr;
    if (view.Map) view.Vout = ShownMapData->Request.Vout;
    if (ShowPage->RadioButtonResponse->isChecked() && LastGoodView && LastGoodView->Response) view = *LastGoodView;
    const int width = plot.Width(), height = plot.Height();
    const bool resized = CheckBoxPictureSize->isChecked() &&
                         (SpinPictureWidth->value() != width || SpinPictureHeight->value() != height);
    if (!resized) return PlotPicture(plot, SweepLines, view);
    plot.SetSize(SpinPictureWidth->value(), SpinPictureHeight->value());
    plot.Redraw(nullptr);
    TPlotPicture picture = PlotPicture(plot, SweepLines, view);
    plot.SetSize(width, height);
    plot.Redraw(nullptr);
    return picture;
}

// A held set carries the name typed, or the time it was held.
void TForm1::HoldCurves() {
    QString name = ShowPage->EditHoldName->text().trimmed();
    if (name.isEmpty()) name = QTime::currentTime().toString("HH:mm:ss");
    std::vector<TItemPtr<TLine>> held = ::HoldCurves(PlotWidget->Graph(), ToUtf8(name));
    if (held.empty()) return;
    for (auto& line : held) Held.push_back(std::move(line));
    HeldNames << name;
    // Its ratings, where the view rated it, to compare on the Ratings page.
    if (!RatingsPage->ShownRows().empty()) {
        HeldRatings.push_back({name, RatingsPage->ShownRows()});
        RatingsPage->SetReferences(HeldRatings);
    }
    ShowPage->EditHoldName->clear();
    ShowPage->LabelHeld->setText("held, faded: " + HeldNames.join(";  "));
    ShowPage->LabelHeld->adjustSize();
    ShowPage->ButtonClearHold->setEnabled(true);
    PlotWidget->Graph().Redraw(this);
}

void TForm1::ClearHold() {
    Held.clear();  // their curves leave the plot
    HeldNames.clear();
    HeldRatings.clear();
    RatingsPage->SetReferences({});
    ShowPage->LabelHeld->clear();
    ShowPage->ButtonClearHold->setEnabled(false);
    PlotWidget->Graph().Redraw(this);
}
