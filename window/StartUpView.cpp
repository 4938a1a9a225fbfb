// The window's start-up view: the converter run from rest over N periods
// with an optional soft start, its envelope or last period in the plot, and
// the settled period and the run's extremes beside the view's choice.
#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "core/Requests.h"
#include "core/SIValue.h"
#include "plot/qt/PlotWidget.h"
#include "window/FormParts.h"
#include "window/Picture.h"
#include "window/RatingsPage.h"
#include "window/Unit1.h"

namespace {

// The envelope's lines as the plot draws them.
QString EnvelopeLegendHtml() {
    const QString black = ToQColor(clBlack).name(), blue = ToQColor(clBlue).name(),
                  green = ToQColor(EnvelopeChargeColor).name();
    return QString("<font color='%1'>━━━</font>&nbsp;&nbsp;|i<sub>1</sub>| peak per period<br>"
                   "<font color='%2'>━━━</font>&nbsp;&nbsp;Q<sub>out</sub> / T: charge per period<br>"
                   "<font color='%3'>━━━</font>&nbsp;&nbsp;v<sub>Cres</sub> max<br>"
                   "<font color='%3'>┄┄┄</font>&nbsp;&nbsp;v<sub>Cres</sub> min<br>"
                   "horizontal: period from switching on")
        .arg(black, green, blue);
}

}  // namespace

void TForm1::BuildStartUpControls(QWidget* page, int top) {
    TControlRow row{page, top, [this] { ParamChange(); }, EditColor};
    int& x = row.X;
    const auto label = [&row](const char* name, const QString& caption) { return row.Label(name, caption); };
    const auto edit = [&row](const char* name, const QString& text, int width) { return row.Edit(name, text, width); };
    RadioButtonStartUp = new QRadioButton("Start-up over", page);
    RadioButtonStartUp->setObjectName("RadioButtonStartUp");
    RadioButtonStartUp->setToolTip("The converter switched on from rest into V'out and run period after period: "
                                   "the envelope, the period from which it has settled and the last period");
    RadioButtonStartUp->adjustSize();
    RadioButtonStartUp->move(x, top + 2);
    x += RadioButtonStartUp->width() + 4;
    EditStartUpPeriods = edit("EditStartUpPeriods", QString::number(DefaultStartUpPeriods), 60);
    EditStartUpPeriods->setToolTip(FromUtf8(RangeText(TQuantity::StartUpPeriods) + " periods"));
    label("LabelStartUpPeriods", "periods");
    x += 20;
    CheckBoxSoftStart = new QCheckBox("soft start from Ton =", page);
    CheckBoxSoftStart->setObjectName("CheckBoxSoftStart");
    CheckBoxSoftStart->setToolTip("The on-time rises linearly from this value in the first period to Ton in the "
                                  "period after the rise, the dead time kept");
    CheckBoxSoftStart->adjustSize();
    CheckBoxSoftStart->move(x, top + 2 + (EditHeight - 4 - CheckBoxSoftStart->height()) / 2);
    x += CheckBoxSoftStart->width() + 4;
    EditSoftTon = edit("EditSoftTon", "1u", 60);
    label("LabelSoftTon", "s  over");
    EditSoftPeriods = edit("EditSoftPeriods", "50", 50);
    label("LabelSoftPeriods", "periods");
    for (QLineEdit* e : {EditSoftTon, EditSoftPeriods}) e->setEnabled(false);
    connect(CheckBoxSoftStart, &QCheckBox::toggled, this, [this](bool on) {
        EditSoftTon->setEnabled(on);
        EditSoftPeriods->setEnabled(on);
        if (RadioButtonStartUp->isChecked()) SetValues(CheckBoxSoftStart);
    });

    CheckBoxLastPeriod = new QCheckBox("last period's waveforms", page);
    CheckBoxLastPeriod->setObjectName("CheckBoxLastPeriod");
    CheckBoxLastPeriod->setToolTip("The plot shows the last period's waveforms instead of the envelope");
    CheckBoxLastPeriod->adjustSize();
    CheckBoxLastPeriod->hide();
    LabelStartUp = new QLabel(page);
    LabelStartUp->setObjectName("LabelStartUp");
    LabelStartUp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelStartUp->hide();
    ImageEnvelope = new QLabel(EnvelopeLegendHtml(), page);
    ImageEnvelope->setObjectName("ImageEnvelope");
    ImageEnvelope->setAutoFillBackground(true);
    ImageEnvelope->adjustSize();
    ImageEnvelope->hide();
    // The run stays: only what the plot shows of it changes.
    connect(CheckBoxLastPeriod, &QCheckBox::toggled, this, [this](bool last) {
        if (!RadioButtonStartUp->isChecked() || LastStartUpView.StartUp.I1Peak.empty()) return;
        ShowStartUpPart(SweepLines, LastStartUpView, last);
        Image2->setVisible(last);
        ImageEnvelope->setVisible(!last);
        // Time and period numbers share no range: the new one is fitted.
        AutoZoom(PlotWidget->Graph(), LastStartUpView, CheckBoxLastPeriod);
    });
}

bool TForm1::ReadStartUpEntries(TViewRequest& request, std::string& problem) const {
    const TIntConversion periods = ConvertIntValue(ToUtf8(EditStartUpPeriods->text()));
    request.StartUpPeriods = periods.Ok ? periods.Value : 0;
    request.SoftStart = {};
    request.LastPeriodShown = CheckBoxLastPeriod->isChecked();
    if (!periods.Ok) {
        problem = "start-up periods \"" + EscapedForMessage(ToUtf8(EditStartUpPeriods->text())) +
                  "\" is not a whole number";
        return false;
    }
    if (!CheckBoxSoftStart->isChecked()) return true;
    const TSIConversion ton = ConvertSIValue(ToUtf8(EditSoftTon->text()));
    const TIntConversion soft = ConvertIntValue(ToUtf8(EditSoftPeriods->text()));
    if (!ton.Ok) {
        problem = "soft start Ton \"" + EscapedForMessage(ToUtf8(EditSoftTon->text())) + "\" " +
                  SIFailureText(ton.Failure);
        return false;
    }
    if (!soft.Ok) {
        problem = "soft start periods \"" + EscapedForMessage(ToUtf8(EditSoftPeriods->text())) +
                  "\" is not a whole number";
        return false;
    }
    request.SoftStart = {ton.Value, soft.Value};
    return true;
}

void TForm1::ShowStartUpResult(const TViewResult& result) {
    const bool shown = result.Run.Ok() && !result.StartUp.I1Peak.empty();
    LastStartUpView = shown ? result : TViewResult();
    Image2->setVisible(!result.Envelope);
    ImageEnvelope->setVisible(result.Envelope);
    if (!shown) {
        LabelStartUp->clear();
        LabelStartUp->setToolTip(QString());
        ShowSteadyExtras(false, result.Run.Message);
        return;
    }
    const TStartUpRun& run = result.StartUp;
    const TStartUpExtremes e = StartUpExtremes(run);
    const auto si = [](double v, const char* unit) { return TGraph2D::FormatSI(v, 4) + unit; };
    LabelStartUp->setToolTip(FromUtf8(
        (run.Settled >= 0 ? "settled from " + SettledText(run) : "not settled within the run") +
        ";  largest |i_1| peak " + si(e.I1Peak, "A") + " (period " + std::to_string(e.I1PeakPeriod) +
        ");  v_Cres " + si(e.VCresMin, "V") + " .. " + si(e.VCresMax, "V")));
    FitStartUpLine();
    MenuSpice->setEnabled(false);
    if (result.Run.Ratings.Valid)
        RatingsPage->ShowRows(StartUpRatingRows(run, result.Run.Ratings),
                              "The start-up run's largest values, then its last period's ratings "
                              "(Ctrl+C copies the selection).");
    else
        RatingsPage->ShowNote("The start-up run's last period has no complete period to rate.");
}

// The results line ends before the legend in the page's top right: on a
// narrow page it is cut with an ellipsis, whole in its tooltip.
void TForm1::FitStartUpLine() {
    const QString full = LabelStartUp->toolTip();
    const QWidget* legend = !ImageEnvelope->isHidden() ? static_cast<QWidget*>(ImageEnvelope) : Image2;
    // From the page's width: a page not shown yet has had no resize event
    // to put the legend in its place.
    const int room = LabelStartUp->parentWidget()->width() - 8 - legend->width() - 12 - LabelStartUp->x();
    LabelStartUp->setText(LabelStartUp->fontMetrics().elidedText(full, Qt::ElideRight, std::max(room, 40)));
    LabelStartUp->adjustSize();
}
