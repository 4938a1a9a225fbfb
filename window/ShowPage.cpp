/*
 * Builds the page's controls at fixed pixel positions and reports what the user does with them
 * through the handlers it was given; it computes no curves itself. The constructor works from top
 * to bottom, because many places follow from the widths of widgets already made, and near its end
 * it notes which rows have to move for the start-up view. The methods after it are for later
 * calls: they swap the legends in the top right corner, write the map's legend and placeholders,
 * and shift the rows. They use the widgets and the list of rows the constructor left, so the order
 * of its steps matters.
 */
#include "window/ShowPage.h"

#include <cmath>
#include <iterator>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "core/Figures.h"
#include "core/Requests.h"
#include "core/SettingsRecord.h"
#include "core/Views.h"
#include "window/Picture.h"
#include "window/StartUpControls.h"

namespace {

// The loads' colours and line patterns, as the plot draws them.
QString GainLegendHtml() {
    // Read by the index of GainColors, so both lists must keep the same order, and a colour added
    // there needs a text here.
    static const char* const loads[] = {"no load", "25 % of I'out", "50 % of I'out", "I'out"};
    QString html;
    for (std::size_t i = 0; i < std::size(GainColors); ++i)
        html += QString("<font color='%1'>━━━&nbsp;&nbsp;┄┄┄</font>&nbsp;&nbsp;%2<br>")
                    .arg(ToQColor(GainColors[i]).name(), loads[i]);
    html += QString("solid: exact, dashed: first-harmonic approximation<br>"
                    "<font color='%1'>┇</font>&nbsp;&nbsp;f_r1 (Ls1 + Ls2, Cres), f_r2 (Ls1 + Lh, Cres)")
                .arg(ToQColor(ResonanceMarkColor).name());
    return html;
}

// The response's curves, as the plot draws them.
QString ResponseLegendHtml() {
    // Goes with ResponseColors index by index: the first colour is the plant's, the second the
    // compensator's, the third the loop gain's.
    static const char* const names[] = {"plant (V'out per on-time, normalised)", "compensator (normalised)",
                                        "loop gain"};
    QString html;
    for (std::size_t i = 0; i < std::size(ResponseColors); ++i)
        html += QString("<font color='%1'>━━━&nbsp;&nbsp;┄┄┄</font>&nbsp;&nbsp;%2<br>")
                    .arg(ToQColor(ResponseColors[i]).name(), names[i]);
    html += QString("solid: dB (left), dashed: degrees (right)<br>"
                    "<font color='%1'>┇</font>&nbsp;&nbsp;crossover, loop phase at -180\u00B0")
                .arg(ToQColor(ResonanceMarkColor).name());
    return html;
}

}  // namespace

// The widgets made here are children of the page, so Qt deletes them with it. The lambdas below
// hold copies of the handlers, so the caller's struct need not outlive this call for them. They
// call the handlers without a test, and an empty std::function would throw, so a handler has to be
// set for whatever the user can reach.
TShowPage::TShowPage(const THandlers& handlers, QWidget* parent) : TResizingPage(parent) {
    setObjectName("TabSheet3");
    RadioButton3 = new QRadioButton("Transient startup", this);
    RadioButton3->setObjectName("RadioButton3");
    RadioButton3->move(16, 12);
    StartUp = new TStartUpControls(handlers.Changed, handlers.Rerun, handlers.LastPeriod, this, 38);
    RadioButton4 = new QRadioButton("Steady state period", this);
    RadioButton4->setObjectName("RadioButton4");
    RadioButton4->move(16, 68);
    // Checked before the toggled connections at the end of the constructor exist, so the first
    // choice does not start a run.
    RadioButton4->setChecked(true);
    RadioButton5 = new QRadioButton("Switching losses       from I = 0 .. Iout in", this);
    RadioButton5->setObjectName("RadioButton5");
    RadioButton5->move(16, 96);
    RadioButton5->setToolTip("The switching stresses over the load current: the largest switch voltage and current "
                             "at turn-on, the largest current at turn-off and the output voltage, each at the "
                             "steady state of its load");
    // No layout sizes these buttons. Without this step RadioButton5's width would not be that of
    // its text, and EditSteps, placed from that width, would sit wrong.
    for (QRadioButton* b : {RadioButton3, RadioButton4, RadioButton5}) b->adjustSize();
    EditSteps = new QLineEdit("20", this);
    EditSteps->setObjectName("EditSteps");
    EditSteps->setAlignment(Qt::AlignCenter);
    EditSteps->setGeometry(RadioButton5->x() + RadioButton5->width() + 4, 94, 50, EditHeight - 4);
    SetEntryColor(EditSteps, EditColor);
    auto* steps = new QLabel(" steps", this);
    steps->setObjectName("LabelSteps");
    steps->adjustSize();
    steps->move(EditSteps->x() + EditSteps->width(), 98);

    // The gain curves' row, with the progress of the job that computes them.
    const int top = 124;
    TControlRow row{this, top, handlers.Changed, EditColor};
    // An alias of the row's own position, not a copy: the widths added through x also move the
    // entries and labels the row places next.
    int& x = row.X;
    const TSettings initial = TSettings::WindowInitial();
    RadioButtonGain = new QRadioButton("Gain over frequency    from", this);
    RadioButtonGain->setObjectName("RadioButtonGain");
    RadioButtonGain->adjustSize();
    RadioButtonGain->move(x, top + 2);
    x += RadioButtonGain->width() + 4;
    EditGainFMin = row.Edit("EditGainFMin", FromUtf8(initial.GainFMin), 60);
    row.Label("LabelGainTo", "Hz  to");
    EditGainFMax = row.Edit("EditGainFMax", FromUtf8(initial.GainFMax), 60);
    row.Label("LabelGainIn", "Hz  in");
    EditGainPoints = row.Edit("EditGainPoints", FromUtf8(initial.GainPoints), 50);
    row.Label("LabelGainPoints", "points");
    x += 12;
    ProgressBackground = new QProgressBar(this);
    ProgressBackground->setObjectName("ProgressBackground");
    ProgressBackground->setGeometry(x, top, 160, EditHeight - 4);
    // The bar and the cancel button start hidden; the constructor only reserves their place at the
    // end of the row.
    ProgressBackground->hide();
    ButtonCancel = new QPushButton("cancel", this);
    ButtonCancel->setObjectName("ButtonCancel");
    ButtonCancel->setGeometry(x + 166, top - 2, 80, EditHeight);
    ButtonCancel->hide();
    connect(ButtonCancel, &QPushButton::clicked, this, [cancel = handlers.Cancel] { cancel(); });
    // After a cancel the curves can be asked for again without an edit.
    ButtonRunGain = new QPushButton("run", this);
    ButtonRunGain->setObjectName("ButtonRunGain");
    ButtonRunGain->setToolTip("Compute the gain curves of the entries as they stand");
    // Takes exactly the place of the cancel button, so only one of the two should be visible at a
    // time.
    ButtonRunGain->setGeometry(ButtonCancel->geometry());
    ButtonRunGain->hide();
    connect(ButtonRunGain, &QPushButton::clicked, this, [this, chosen = handlers.ViewChosen] {
        // Does nothing while another view is chosen. The button passes itself as the sender, not
        // the radio button, so the receiver can tell a repeated run from a new choice.
        if (RadioButtonGain->isChecked()) chosen(ButtonRunGain);
    });
    LabelResonances = new QLabel(this);
    LabelResonances->setObjectName("LabelResonances");
    LabelResonances->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelResonances->move(40, top + EditHeight + 2);
    ImageGain = new QLabel(GainLegendHtml(), this);
    ImageGain->setObjectName("ImageGain");
    // A QLabel paints no background of its own by default; with this the controls it overlaps do
    // not show through the legend's text.
    ImageGain->setAutoFillBackground(true);
    ImageGain->adjustSize();
    ImageGain->hide();

    // The operating map's rows: its ranges beside the choice, under them the
    // output it regulates, the figure it shows and its progress.
    const int mapTop = 180;
    // The map's first row lies at 180 and its second at 208, 28 pixels lower; both report edits
    // through the same Changed handler as the gain's row.
    TControlRow map{this, mapTop, handlers.Changed, EditColor};
    RadioButtonMap = new QRadioButton("Operating map         Vin from", this);
    RadioButtonMap->setObjectName("RadioButtonMap");
    RadioButtonMap->setToolTip(
        "At every input voltage and load of the ranges, the on-time (dead time kept) that "
        "regulates the output, and the figures of that steady state; a click on a point "
        "opens its steady state");
    RadioButtonMap->adjustSize();
    RadioButtonMap->move(map.X, mapTop + 2);
    map.X += RadioButtonMap->width() + 4;
    EditMapVinMin = map.Edit("EditMapVinMin", FromUtf8(initial.MapVinMin), 60);
    map.Label("LabelMapVinTo", "V  to");
    EditMapVinMax = map.Edit("EditMapVinMax", FromUtf8(initial.MapVinMax), 60);
    map.Label("LabelMapVinIn", "V  in");
    EditMapVinPoints = map.Edit("EditMapVinPoints", FromUtf8(initial.MapVinPoints), 40);
    LabelMapIout = map.Label("LabelMapIout", "points,     I'out from");
    EditMapIoutMin = map.Edit("EditMapIoutMin", FromUtf8(initial.MapIoutMin), 60);
    map.Label("LabelMapIoutTo", "A  to");
    EditMapIoutMax = map.Edit("EditMapIoutMax", FromUtf8(initial.MapIoutMax), 60);
    map.Label("LabelMapIoutIn", "A  in");
    EditMapIoutPoints = map.Edit("EditMapIoutPoints", FromUtf8(initial.MapIoutPoints), 40);
    map.Label("LabelMapIoutPoints", "points");
    // The tooltip takes its limits from RangeText, so it follows the range defined for MapPoints
    // and needs no edit here.
    for (QLineEdit* points : {EditMapVinPoints, EditMapIoutPoints})
        points->setToolTip(FromUtf8(RangeText(TQuantity::MapPoints) + " points"));
    TControlRow under{this, mapTop + 28, handlers.Changed, EditColor, 40};
    LabelMapVout = under.Label("LabelMapVout", "regulated to V'out =");
    EditMapVout = under.Edit("EditMapVout", FromUtf8(initial.MapVout), 60);
    under.Label("LabelMapVoutUnit", "V");
    under.X += 16;
    CheckBoxMapSecondary = new QCheckBox("secondary side", this);
    CheckBoxMapSecondary->setObjectName("CheckBoxMapSecondary");
    CheckBoxMapSecondary->setToolTip(
        QString::fromUtf8("The output voltage and the loads typed behind the "
                          "transformer: Vout = V'out / \u00fc, Iout = \u00fc \u00b7 I'out"));
    CheckBoxMapSecondary->adjustSize();
    // Centres the box on a height of EditHeight - 4: a box 6 pixels lower than that gets 3 pixels
    // above it.
    CheckBoxMapSecondary->move(under.X, under.Top + 2 + (EditHeight - 4 - CheckBoxMapSecondary->height()) / 2);
    under.X += CheckBoxMapSecondary->width() + 16;
    under.Label("LabelMapFigure", "colours:");
    ComboMapFigure = new QComboBox(this);
    ComboMapFigure->setObjectName("ComboMapFigure");
    ComboMapFigure->setToolTip("The figure the map's colours show; the others are read under the mouse");
    // Items are added in the order of MapFigures(), so an item's index is also the figure's index
    // there. ShowMapLegend relies on that; sorting or filtering the list would make it name the
    // wrong figure.
    for (const TMapFigure& figure : MapFigures())
        ComboMapFigure->addItem(QString::fromUtf8(figure.Caption), QString::fromUtf8(figure.Name));
    // A negative index, for a name that is not among the figures, becomes 0 and so selects the
    // first one. This runs before the connection below, so the handler is not called for it.
    ComboMapFigure->setCurrentIndex(std::max(0, MapFigureIndex(initial.MapFigure)));
    ComboMapFigure->setGeometry(under.X, under.Top - 1, ComboMapFigure->sizeHint().width(), EditHeight - 2);
    under.X += ComboMapFigure->width() + 12;
    connect(ComboMapFigure, &QComboBox::currentIndexChanged, this, [figure = handlers.MapFigure] { figure(); });
    ProgressMap = new QProgressBar(this);
    ProgressMap->setObjectName("ProgressMap");
    ProgressMap->setGeometry(under.X, under.Top, 160, EditHeight - 4);
    ProgressMap->hide();
    ButtonCancelMap = new QPushButton("cancel", this);
    ButtonCancelMap->setObjectName("ButtonCancelMap");
    ButtonCancelMap->setGeometry(under.X + 166, under.Top - 2, 80, EditHeight);
    ButtonCancelMap->hide();
    connect(ButtonCancelMap, &QPushButton::clicked, this, [cancel = handlers.Cancel] { cancel(); });
    ButtonRunMap = new QPushButton("run", this);
    ButtonRunMap->setObjectName("ButtonRunMap");
    ButtonRunMap->setToolTip("Compute the map of the entries as they stand");
    ButtonRunMap->setGeometry(ButtonCancelMap->geometry());
    ButtonRunMap->hide();
    connect(ButtonRunMap, &QPushButton::clicked, this, [this, chosen = handlers.ViewChosen] {
        if (RadioButtonMap->isChecked()) chosen(ButtonRunMap);
    });
    // The labels are renamed before the rerun, so they already name the new side when the handler
    // runs. The numbers in the entries stay as typed; only their meaning changes.
    connect(CheckBoxMapSecondary, &QCheckBox::toggled, this, [this, rerun = handlers.Rerun](bool secondary) {
        NameMapSide(secondary);
        rerun(CheckBoxMapSecondary);
    });
    // On the legends' paper, framed as the waveforms' legend is: the light
    // swatches (above f_max) need it to show.
    ImageMap = new QLabel(this);
    ImageMap->setObjectName("ImageMap");
    ImageMap->setAutoFillBackground(true);
    ImageMap->setFrameShape(QFrame::Box);
    ImageMap->setMargin(4);
    // A changed copy of the label's palette, set back as a whole. Window is the role the filled
    // background uses; WindowText is fixed to black so that the text stays readable on this paper
    // under a dark theme too.
    QPalette paper = ImageMap->palette();
    paper.setColor(QPalette::Window, ToQColor(clInfoBk));
    paper.setColor(QPalette::WindowText, Qt::black);
    ImageMap->setPalette(paper);
    ImageMap->hide();
    // Comes after the check box, the labels and the entries it touches have been made. NaN for
    // each value shows the words, such as "Vin - 10%", until real values are known.
    ShowMapPlaceholders(NAN, NAN, NAN, NAN);

    // The frequency response's row: the compensator, by the crossover it is
    // to give or by its gain, its zero and pole, and the response's points.
    const int responseTop = mapTop + 2 * 28;
    // This row starts at 180 + 2 * 28 = 236, below the map's two rows; the hold row follows at
    // 264.
    TControlRow response{this, responseTop, handlers.Changed, EditColor};
    RadioButtonResponse = new QRadioButton("Frequency response   crossover", this);
    RadioButtonResponse->setObjectName("RadioButtonResponse");
    RadioButtonResponse->setToolTip(
        "With the output capacitor Cout: the converter linearised at its steady state (exact, period by period), "
        "the mean output's response to the on-time (normalised), the compensator's and the loop gain's, in dB "
        "and degrees over the frequency up to half the switching frequency; the margins in the line below");
    RadioButtonResponse->adjustSize();
    RadioButtonResponse->move(response.X, responseTop + 2);
    response.X += RadioButtonResponse->width() + 4;
    EditLoopCrossover = response.Edit("EditLoopCrossover", FromUtf8(initial.LoopCrossover), 60);
    EditLoopCrossover->setToolTip("The loop's crossover the compensator's gain is set for, at the entries' steady "
                                  "state; empty: the gain as entered");
    response.Label("LabelLoopGain", "Hz  or gain");
    EditLoopGain = response.Edit("EditLoopGain", FromUtf8(initial.LoopGain), 60);
    EditLoopGain->setToolTip("The compensator's integrator gain, s of on-time per V\u00B7s of the output's error; "
                             "empty: set for the crossover");
    response.Label("LabelLoopZero", "s/Vs,  zero");
    EditLoopZero = response.Edit("EditLoopZero", FromUtf8(initial.LoopZero), 60);
    response.Label("LabelLoopPole", "Hz,  pole");
    EditLoopPole = response.Edit("EditLoopPole", FromUtf8(initial.LoopPole), 60);
    EditLoopPole->setToolTip("The compensator's pole; empty: none");
    response.Label("LabelLoopIn", "Hz  in");
    EditLoopPoints = response.Edit("EditLoopPoints", FromUtf8(initial.LoopPoints), 50);
    EditLoopPoints->setToolTip(FromUtf8(RangeText(TQuantity::GainPoints) + " points"));
    response.Label("LabelLoopPoints", "points");
    ImageResponse = new QLabel(this);
    ImageResponse->setObjectName("ImageResponse");
    ImageResponse->setAutoFillBackground(true);
    ImageResponse->setText(ResponseLegendHtml());
    ImageResponse->adjustSize();
    ImageResponse->hide();

    CheckBoxAutoView = new QCheckBox("auto zoom", this);
    CheckBoxAutoView->setObjectName("CheckBoxAutoView");
    // Set before the box is connected further down, so building the page asks for no rerun.
    CheckBoxAutoView->setChecked(true);
    CheckBoxAutoView->adjustSize();
    // Under the response's row.
    const int holdTop = responseTop + 28;
    CheckBoxAutoView->move(16, holdTop + 4);
    // A reference: the curves as they stand, faded, under the runs to come.
    ButtonHold = new QPushButton("hold", this);
    ButtonHold->setObjectName("ButtonHold");
    ButtonHold->setToolTip("Keep the present curves, faded, under the next runs to compare designs");
    ButtonHold->setGeometry(CheckBoxAutoView->x() + CheckBoxAutoView->width() + 24, holdTop, 90, EditHeight);
    connect(ButtonHold, &QPushButton::clicked, this, [hold = handlers.Hold] { hold(); });
    ButtonClearHold = new QPushButton("clear hold", this);
    ButtonClearHold->setObjectName("ButtonClearHold");
    ButtonClearHold->setGeometry(ButtonHold->x() + ButtonHold->width() + 6, holdTop, 90, EditHeight);
    // There is nothing to clear yet: TForm1::HoldCurves enables the button once a set is held, and
    // TForm1::ClearHold disables it again.
    ButtonClearHold->setEnabled(false);
    connect(ButtonClearHold, &QPushButton::clicked, this, [clear = handlers.ClearHold] { clear(); });
    EditHoldName = new QLineEdit(this);
    EditHoldName->setObjectName("EditHoldName");
    EditHoldName->setPlaceholderText("name (else the time)");
    EditHoldName->setToolTip("The name the held curves carry in the legend and the readout");
    EditHoldName->setGeometry(ButtonClearHold->x() + ButtonClearHold->width() + 6, holdTop + 1, 150, EditHeight - 2);
    // Return does the same as the hold button. The name is not passed along; the form reads it
    // from this entry, trims it and clears it after a successful hold.
    connect(EditHoldName, &QLineEdit::returnPressed, this, [hold = handlers.Hold] { hold(); });
    LabelHeld = new QLabel(this);
    LabelHeld->setObjectName("LabelHeld");
    LabelHeld->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelHeld->move(EditHoldName->x() + EditHoldName->width() + 10, holdTop + 6);
    // The rows below the start-up's move down under its results while the
    // start-up view is chosen (PlaceShowRows): each view's results sit
    // under its own row.
    // (The rows from the map's down have a row's room above them already.)
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->y() >= RadioButton4->y() - 4 && w->y() < holdTop + 28)
            ShiftedRows.push_back({w, w->y(), w->y() < mapTop - 4 ? TStartUpControls::ShownRows
                                                                   : TStartUpControls::ShownRows - TStartUpControls::Row});
    // A shorter page scrolls (the window puts it in a scroll area).
    BaseHeight = ButtonHold->geometry().bottom() + 1 + 8;
    // QRect's bottom() is y + height - 1, hence the + 1 in BaseHeight; with 8 pixels of margin it
    // comes to 264 + EditHeight + 8.
    setMinimumHeight(BaseHeight);
    // The pictures are made after the rows were gathered, so they are not shifted. The legends
    // made earlier still stood at y = 0 then, above the range that was collected, and stay in
    // their corner too.
    Image2 = new TPicture(":/art/legend_waveforms.svg", this);
    Image2->setObjectName("Image2");
    Image3 = new TPicture(":/art/legend_sweep.svg", this);
    Image3->setObjectName("Image3");
    Image3->hide();
    StartUp->OtherLegend = Image2;
    // Set only now because it uses all six legends through their pointers. Each keeps 8 pixels to
    // the right edge: on a page 1000 wide, a legend of 240 goes to x = 752. On a page narrower
    // than the legend x turns negative and its left side is cut off.
    OnResize = [this] {
        for (QWidget* legend :
             std::initializer_list<QWidget*>{Image2, Image3, ImageGain, StartUp->ImageEnvelope, ImageMap,
                                             ImageResponse})
            legend->move(width() - legend->width() - 8, 8);
        StartUp->FitStartUpLine();
    };

    // This entry was made without a TControlRow, so it needs its own connection. textChanged also
    // fires when the program sets the text, not just on typing.
    connect(EditSteps, &QLineEdit::textChanged, this, [changed = handlers.Changed] { changed(); });
    // One choice of view: Qt makes radio buttons exclusive only among one
    // widget's children, and the start-up's is on a widget of its own.
    auto* views = new QButtonGroup(this);
    // A click moves the choice from one button to another; the view runs
    // once, for the button that became checked.
    for (QRadioButton* b :
         {RadioButton3, StartUp->RadioButtonStartUp, RadioButton4, RadioButton5, RadioButtonGain, RadioButtonMap,
          RadioButtonResponse}) {
        views->addButton(b);
        // toggled, unlike clicked, also reports a choice made by the program, and stays silent on
        // a click on the button that is already checked.
        connect(b, &QRadioButton::toggled, this, [b, chosen = handlers.ViewChosen](bool checked) {
            if (checked) chosen(b);
        });
    }
    // Passes the box as the sender and drops the new state, so a receiver that needs the state has
    // to read it from the box.
    connect(CheckBoxAutoView, &QCheckBox::toggled, this, [this, rerun = handlers.Rerun] { rerun(CheckBoxAutoView); });
}

// The caller sets at most one flag. The legends share one corner, so two flags would lay one over
// the other; with none set the waveforms' legend shows.
void TShowPage::ShowLegends(bool sweep, bool gain, bool envelope, bool map, bool response) {
    Image2->setVisible(!sweep && !gain && !envelope && !map && !response);
    ImageResponse->setVisible(response);
    Image3->setVisible(sweep);
    ImageGain->setVisible(gain);
    StartUp->ImageEnvelope->setVisible(envelope);
    ImageMap->setVisible(map);
}

// Puts the text together from the figure chosen now and the keys in lines, so it has to be called
// again when either changes.
void TShowPage::ShowMapLegend(const TViewLines& lines) {
    const int figure = ComboMapFigure->currentIndex();
    const auto figures = MapFigures();
    QString html = "colours: ";
    // currentIndex() is -1 when nothing is selected; the test keeps that, and an index past the
    // list, from reaching figures.
    if (figure >= 0 && figure < static_cast<int>(figures.size())) {
        const TMapFigure& f = figures[static_cast<std::size_t>(figure)];
        // The label shows rich text, so a "<" or "&" in a caption would otherwise be read as
        // markup.
        html += QString::fromUtf8(f.Caption).toHtmlEscaped();
        // A figure without a unit has an empty string here, not a null pointer, and gets no
        // brackets; with the unit "V" the line ends in " [V]".
        if (*f.Unit != '\0') html += QString(" [%1]").arg(QString::fromUtf8(f.Unit));
    } else {
        html += ComboMapFigure->currentText().toHtmlEscaped();
    }
    // One line for each key, in its own colour: a pair of full blocks for a swatch, a stroke for a
    // line.
    for (const TViewLines::TMapKey& key : lines.MapKeys)
        html += QString("<br><font color='%1'>%2</font>&nbsp;&nbsp;%3")
                    .arg(ToQColor(key.Color).name(), key.Swatch ? "\u2588\u2588" : "\u2501\u2501\u2501",
                         QString::fromStdString(key.Name).toHtmlEscaped());
    html += "<br>horizontal: Vin, vertical: I'out";
    ImageMap->setText(html);
    ImageMap->adjustSize();
    // The new text may have changed the width while the page's size stayed the same, so the label
    // is put back against the right edge here, after adjustSize.
    ImageMap->move(width() - ImageMap->width() - 8, 8);
}

// Only the texts change, not the labels' sizes: they were laid out for the primary side's texts,
// which are one apostrophe longer, so these fit without moving the row.
void TShowPage::NameMapSide(bool secondary) {
    LabelMapIout->setText(secondary ? "points,     Iout from" : "points,     I'out from");
    LabelMapVout->setText(secondary ? "regulated to Vout =" : "regulated to V'out =");
}

// Placeholders show only in empty entries, so typed values are untouched. Nothing is converted
// here: vout and ioutMax have to come in for the side the check box names, since only the
// substitute words follow it.
void TShowPage::ShowMapPlaceholders(double vout, double vinMin, double vinMax, double ioutMax) {
    const auto shown = [](QLineEdit* edit, double value, const char* otherwise) {
        edit->setPlaceholderText(std::isnan(value) ? QString(otherwise) : FromUtf8(TGraph2D::FormatSI(value, 5)));
    };
    const bool secondary = CheckBoxMapSecondary->isChecked();
    NameMapSide(secondary);  // a file's choice arrives with the handlers quiet
    shown(EditMapVout, vout, secondary ? "Vout" : "V'out");
    shown(EditMapVinMin, vinMin, "Vin - 10%");
    shown(EditMapVinMax, vinMax, "Vin + 10%");
    // The lowest load stands for 0 when left empty. It is never NaN, so the empty substitute is
    // not used.
    shown(EditMapIoutMin, 0, "");
    shown(EditMapIoutMax, ioutMax, secondary ? "Iout" : "I'out");
}

void TShowPage::PlaceShowRows(bool startUp) {
    // Places are worked out from the stored y, not from the present one, so a repeated call with
    // the same argument moves nothing further, and false brings each row back exactly.
    for (const auto& [widget, y, shift] : ShiftedRows) widget->move(widget->x(), y + (startUp ? shift : 0));
    // The hold row at the bottom moves by ShownRows - Row, so the least height grows by the same
    // amount and the scroll area can still reach it.
    setMinimumHeight(BaseHeight + (startUp ? TStartUpControls::ShownRows - TStartUpControls::Row : 0));
    StartUp->ShowResultsRow(startUp);
}
