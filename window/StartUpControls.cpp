#include "window/StartUpControls.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "core/Requests.h"
#include "core/SIValue.h"
#include "core/Views.h"
#include "window/FormParts.h"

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

TStartUpControls::TStartUpControls(std::function<void()> changed, std::function<void(QObject* sender)> rerun,
                                   std::function<void(bool last)> lastPeriod, QWidget* page, int top)
    : QWidget(page) {
    setObjectName("StartUpControls");
    move(0, top);  // from the page's left edge: its x are the page's
    TControlRow row{this, 0, std::move(changed), EditColor};
    int& x = row.X;
    const auto label = [&row](const char* name, const QString& caption) { return row.Label(name, caption); };
    const auto edit = [&row](const char* name, const QString& text, int width) { return row.Edit(name, text, width); };
    RadioButtonStartUp = new QRadioButton("Start-up over", this);
    RadioButtonStartUp->setObjectName("RadioButtonStartUp");
    RadioButtonStartUp->setToolTip("The converter switched on from rest into V'out and run period after period: "
                                   "the envelope, the period from which it has settled and the last period");
    RadioButtonStartUp->adjustSize();
    RadioButtonStartUp->move(x, 2);
    x += RadioButtonStartUp->width() + 4;
    EditStartUpPeriods = edit("EditStartUpPeriods", QString::number(DefaultStartUpPeriods), 60);
    EditStartUpPeriods->setToolTip(FromUtf8(RangeText(TQuantity::StartUpPeriods) + " periods"));
    label("LabelStartUpPeriods", "periods");
    x += 20;
    CheckBoxSoftStart = new QCheckBox("soft start from Ton =", this);
    CheckBoxSoftStart->setObjectName("CheckBoxSoftStart");
    CheckBoxSoftStart->setToolTip("The on-time rises linearly from this value in the first period to Ton in the "
                                  "period after the rise, the dead time kept");
    CheckBoxSoftStart->adjustSize();
    CheckBoxSoftStart->move(x, 2 + (EditHeight - 4 - CheckBoxSoftStart->height()) / 2);
    x += CheckBoxSoftStart->width() + 4;
    EditSoftTon = edit("EditSoftTon", "1u", 60);
    label("LabelSoftTon", "s  over");
    EditSoftPeriods = edit("EditSoftPeriods", "50", 50);
    label("LabelSoftPeriods", "periods");
    for (QLineEdit* e : {EditSoftTon, EditSoftPeriods}) e->setEnabled(false);
    connect(CheckBoxSoftStart, &QCheckBox::toggled, this, [this, rerun](bool on) {
        EditSoftTon->setEnabled(on);
        EditSoftPeriods->setEnabled(on);
        if (RadioButtonStartUp->isChecked()) rerun(CheckBoxSoftStart);
    });

    CheckBoxLastPeriod = new QCheckBox("last period's waveforms", this);
    CheckBoxLastPeriod->setObjectName("CheckBoxLastPeriod");
    CheckBoxLastPeriod->setToolTip("The plot shows the last period's waveforms instead of the envelope");
    CheckBoxLastPeriod->adjustSize();
    CheckBoxLastPeriod->hide();
    LabelStartUp = new QLabel(this);
    LabelStartUp->setObjectName("LabelStartUp");
    LabelStartUp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelStartUp->hide();
    ImageEnvelope = new QLabel(EnvelopeLegendHtml(), page);
    ImageEnvelope->setObjectName("ImageEnvelope");
    ImageEnvelope->setAutoFillBackground(true);
    ImageEnvelope->adjustSize();
    ImageEnvelope->hide();
    connect(CheckBoxLastPeriod, &QCheckBox::toggled, this, [this, lastPeriod](bool last) {
        if (RadioButtonStartUp->isChecked()) lastPeriod(last);
    });
    Span();
}

// As wide as the page, as deep as the rows shown: the page's rows below
// are not covered.
void TStartUpControls::Span() { resize(parentWidget()->width(), childrenRect().bottom() + 1); }

bool TStartUpControls::ReadStartUpEntries(TViewRequest& request, std::string& problem) const {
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

void TStartUpControls::ShowResultsRow(bool shown) {
    CheckBoxLastPeriod->setVisible(shown);
    LabelStartUp->setVisible(shown);
    CheckBoxLastPeriod->move(40, RadioButtonStartUp->y() + Row);
    LabelStartUp->move(CheckBoxLastPeriod->x() + CheckBoxLastPeriod->width() + 16,
                       CheckBoxLastPeriod->y() + (CheckBoxLastPeriod->height() - LabelStartUp->height()) / 2);
    FitStartUpLine();
}

void TStartUpControls::ShowResult(const TStartUpRun& run) {
    const TStartUpExtremes e = StartUpExtremes(run);
    const auto si = [](double v, const char* unit) { return TGraph2D::FormatSI(v, 4) + unit; };
    LabelStartUp->setToolTip(FromUtf8(
        (run.Settled >= 0 ? "settled from " + SettledText(run) : "not settled within the run") +
        ";  largest |i_1| peak " + si(e.I1Peak, "A") + " (period " + std::to_string(e.I1PeakPeriod) +
        ");  v_Cres " + si(e.VCresMin, "V") + " .. " + si(e.VCresMax, "V")));
    FitStartUpLine();
}

void TStartUpControls::ClearResult() {
    LabelStartUp->clear();
    LabelStartUp->setToolTip(QString());
}

// The results line ends before the legend in the page's top right: on a
// narrow page it is cut with an ellipsis, whole in its tooltip.
void TStartUpControls::FitStartUpLine() {
    const QString full = LabelStartUp->toolTip();
    const QWidget* legend = !ImageEnvelope->isHidden() ? ImageEnvelope : OtherLegend;
    // From the page's width: a page not shown yet has had no resize event
    // to put the legend in its place.
    const int room = parentWidget()->width() - 8 - legend->width() - 12 - LabelStartUp->x();
    LabelStartUp->setText(LabelStartUp->fontMetrics().elidedText(full, Qt::ElideRight, std::max(room, 40)));
    LabelStartUp->adjustSize();
    Span();
}
