#include "window/ElementsPage.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include <QCheckBox>
#include <QRadioButton>
#include <QSlider>

#include "core/SettingsRecord.h"
#include "engine/api.h"
#include "window/Picture.h"

namespace {

// The schematic's places of the plain design values. The losses are not
// drawn: R1 follows the Cres row, so that it never runs into "auto"; Vf sits
// under the rectifier; the output capacitor and the load resistor above the
// output, left of the load's entries.
const TElementsPage::TPlacement Placements[] = {
    {"R1", 250, 150, 48, "CheckBox2", 6, "EditLh"},
    {"Vf", 600, 196, 64, nullptr, 0, "EditR2U"},
    {"Cout", 600, 16, 64, nullptr, 0, "EditVf"},
    {"Rload", 730, 16, 56, nullptr, 0, "EditCout"},
};

// A unit as the schematic writes it.
QString UnitText(const char* unit) {
    return std::string_view(unit) == "Ohm" ? QString("\u03A9") : QString::fromUtf8(unit);
}

}  // namespace

const TElementsPage::TPlacement& TElementsPage::PlacementOf(const TParameter& value) {
    for (const TPlacement& p : Placements)
        if (std::string_view(p.Name) == value.Name) return p;
    // A design value without a place on the schematic is a mistake of the
    // table's, which the window's tests catch; until then it sits at the top left.
    static const TPlacement nowhere{"", 0, 0, 80, nullptr, 0, "EditVin"};
    return nowhere;
}

TElementsPage::TElementsPage(std::function<void()> changed, std::function<void(QObject* option)> option,
                             std::function<void()> transform, QWidget* parent)
    : TResizingPage(parent) {
    setObjectName("TabSheet1");
    OnResize = [this] { FrameResize(); };
    Circuit = new TPicture(":/art/circuit.svg", this);
    Circuit->setObjectName("Circuit");
    CircuitU = new TPicture(":/art/circuit_transformer.svg", this);
    CircuitU->setObjectName("CircuitU");
    CircuitU->hide();

    const auto label = [this](const char* name, const QString& caption, int left, int top) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(name);
        l->adjustSize();
        l->move(left, top);
        return l;
    };
    const auto edit = [this, changed](const char* name, const char* text, const QString& unit, int left, int top,
                                      int width = 80) {
        auto* e = new QLineEdit(QString::fromUtf8(text), this);
        e->setObjectName(name);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setGeometry(left, top, width, EditHeight);
        EntryWidths.push_back({e, width});
        SetEntryColor(e, EditColor);
        connect(e, &QLineEdit::textChanged, this, [changed] { changed(); });
        if (!unit.isEmpty()) {
            auto* u = new QLabel(unit, this);
            u->setObjectName(QString(name) + "Unit");
            u->adjustSize();
            Units.push_back({e, u});
        }
        return e;
    };
    const auto check = [this](const char* name, const QString& caption, bool checked) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(name);
        c->setChecked(checked);
        c->adjustSize();
        return c;
    };

    Label1 = label("Label1", "Vin = ", 104, 16);
    EditVin = edit("EditVin", "380", "V", 0, 0);
    Label16 = label("Label16", "LC-Freq:   [under resonance]", 272, 11);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName("TrackBar1");
    TrackBar1->setRange(0, 100);
    TrackBar1->setValue(50);
    TrackBar1->resize(150, 24);
    Label21 = label("Label21", "[over resonance]", 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{Label16, TrackBar1, Label21}) w->hide();
    EditCres = edit("EditCres", "100n", "F", 129, 144);
    CheckBox2 = check("CheckBox2", "auto", false);
    EditCq1 = edit("EditCq1", "40p", "F", 112, 56);
    EditCq2 = edit("EditCq2", "40p", "F", 112, 194);  // its top just below the C_Q2 label
    CheckBox3 = check("CheckBox3", "= Cq1", true);
    EditLs1 = edit("EditLs1", "5u", "H", 272, 64);
    EditLs2 = edit("EditLs2", "5u", "H", 480, 64);
    CheckBox1 = check("CheckBox1", "=L\u03C31", false);
    EditLh = edit("EditLh", "700u", "H", 400, 200);
    EditR2 = edit("EditR2", "2", "\u03A9", 600, 64);
    const TSettings initial = TSettings::WindowInitial();
    for (const TParameter* value : PlainDesignValues()) {
        const TPlacement& place = PlacementOf(*value);
        const std::string name = value->Name;
        QLabel* caption = label(("Label" + name).c_str(), QString::fromUtf8(value->Name) + " = ", place.Left, place.Top);
        QLineEdit* entry = edit(("Edit" + name).c_str(), initial.Plain.at(name).c_str(), UnitText(value->Unit), 0, 0,
                                place.Width);
        caption->setToolTip(QString::fromUtf8(value->Meaning));
        entry->setToolTip(caption->toolTip());
        PlainEntries.push_back({value, caption, entry});
    }
    LabelVout = label("LabelVout", "V'out = ", 797, 80);
    EditVout = edit("EditVout", "180", "V", 0, 0);
    EditIout = edit("EditIout", "1", "A", 0, 0);
    LabelIout = label("LabelIout", "I'out = ", 0, 0);
    RadioButton2 = new QRadioButton(this);
    RadioButton2->setObjectName("RadioButton2");
    RadioButton2->adjustSize();
    RadioButton1 = new QRadioButton(this);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->adjustSize();
    RadioButton1->setChecked(true);
    Label22 = label("Label22", "\u00FC = ", 432, 163);
    EditU = edit("EditU", "10", "", 0, 0, 60);
    EditU->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    CheckBoxTransform = check("CheckBoxTransform", "show transformed", true);
    LabelAlert = label("LabelAlert", "Ein eingegebener Wert liegt nicht im erlaubten Bereich!", 224, 240);
    QFont bold = LabelAlert->font();
    bold.setBold(true);
    LabelAlert->setFont(bold);
    QPalette alertPalette = LabelAlert->palette();
    alertPalette.setColor(QPalette::WindowText, ToQColor(0x0000FF));
    LabelAlert->setPalette(alertPalette);
    LabelAlert->adjustSize();
    LabelAlert->hide();

    // The secondary-side twins, each covering its primary-referred entry.
    EditLs2U = edit("EditLs2U", "EditLs2U", "", 0, 0);
    EditR2U = edit("EditR2U", "EditR2U", "", 0, 0);
    EditVoutU = edit("EditVoutU", "EditVoutU", "", 0, 0);
    EditIoutU = edit("EditIoutU", "EditIoutU", "", 0, 0);
    for (QLineEdit* twin : {EditLs2U, EditR2U, EditVoutU, EditIoutU}) twin->hide();

    // Derived entries at start: Cq2 follows Cq1, the voltage is computed.
    for (QLineEdit* derived : {EditCq2, EditVout, EditVoutU}) {
        derived->setReadOnly(true);
        SetEntryColor(derived, DerivedColor);
    }

    // Tab walks the schematic from the source to the load, each entry
    // followed by its option (hidden twins are skipped by Qt).
    std::vector<QWidget*> order = {
        EditVin, EditCq1, EditCq2, CheckBox3, EditCres, CheckBox2, TrackBar1, EditLs1, EditLh,
        EditLs2, EditLs2U, CheckBox1, EditR2, EditR2U, EditU, CheckBoxTransform, RadioButton1,
        EditIout, EditIoutU, RadioButton2, EditVout, EditVoutU};
    for (const TPlainEntry& plain : PlainEntries) {
        const auto from = std::find_if(order.begin(), order.end(), [&](const QWidget* w) {
            return w->objectName() == PlacementOf(*plain.Value).TabAfter;
        });
        order.insert(from == order.end() ? from : from + 1, plain.Edit);
    }
    for (auto it = order.begin(); it + 1 != order.end(); ++it) QWidget::setTabOrder(*it, *(it + 1));

    connect(TrackBar1, &QSlider::valueChanged, this, [changed] { changed(); });
    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3})
        connect(box, &QCheckBox::toggled, this, [option, box] { option(box); });
    connect(RadioButton1, &QRadioButton::toggled, this, [this, option] { option(RadioButton1); });
    connect(CheckBoxTransform, &QCheckBox::toggled, this, [transform] { transform(); });
    LayoutAnchored();

    // The places at the artwork's own size: the controls registered here
    // keep their relative places, the others follow them.
    RefHeight = Circuit->height();
    RefWidth = Circuit->width();
    for (const auto& [control, bottom] : std::initializer_list<std::pair<QWidget*, bool>>{
             {Label1, false}, {Label16, false}, {EditCres, false}, {EditCq1, true}, {EditCq2, false},
             {EditLs1, true}, {EditLs2, true}, {EditLh, false}, {EditR2, true}, {LabelVout, true},
             {Label22, false}, {LabelAlert, true}})
        RelPos.push_back({control->y(), control->x(), bottom, control});
    // Plain values' captions placed on the artwork move with it; those that
    // follow another control move with that.
    for (const TPlainEntry& plain : PlainEntries)
        if (PlacementOf(*plain.Value).After == nullptr)
            RelPos.push_back({plain.Caption->y(), plain.Caption->x(), false, plain.Caption});
}

QLabel* TElementsPage::UnitLabel(QLineEdit* edit) const {
    for (const auto& [e, label] : Units)
        if (e == edit) return label;
    return nullptr;
}

// The controls that are not registered follow the ones that are.
void TElementsPage::LayoutAnchored() {
    const auto rightOf = [](QWidget* w, const QWidget* anchor, int spacing = 0) {
        w->move(anchor->x() + anchor->width() + spacing, anchor->y() + (anchor->height() - w->height()) / 2);
    };
    rightOf(EditVin, Label1);
    rightOf(TrackBar1, Label16, 4);
    rightOf(Label21, TrackBar1, 4);
    rightOf(EditVout, LabelVout);
    EditIout->move(EditVout->x(), EditVout->y() - EditIout->height());
    LabelIout->move(EditIout->x() - LabelIout->width(), EditIout->y() + (EditIout->height() - LabelIout->height()) / 2);
    RadioButton2->move(LabelVout->x() - RadioButton2->width(),
                       LabelVout->y() + (LabelVout->height() - RadioButton2->height()) / 2);
    RadioButton1->move(RadioButton2->x(), RadioButton2->y() - RadioButton1->height());
    rightOf(EditU, Label22);
    for (const TPlainEntry& plain : PlainEntries) rightOf(plain.Edit, plain.Caption);
    rightOf(CheckBoxTransform, EditU, 5);
    for (const auto& [edit, unit] : Units) rightOf(unit, edit, 2);
    rightOf(CheckBox2, UnitLabel(EditCres), 4);
    // Captions that follow a control, placed now that it stands.
    for (const TPlainEntry& plain : PlainEntries) {
        const TPlacement& place = PlacementOf(*plain.Value);
        if (place.After == nullptr) continue;
        rightOf(plain.Caption, findChild<QWidget*>(place.After), place.Gap);
        rightOf(plain.Edit, plain.Caption);
        if (QLabel* unit = UnitLabel(plain.Edit)) rightOf(unit, plain.Edit, 2);
    }
    rightOf(CheckBox3, UnitLabel(EditCq2), 4);
    CheckBox1->move(EditLs2->x(), EditLs2->y() - CheckBox1->height());
    for (const auto& [twin, primary] : {std::pair{EditLs2U, EditLs2}, std::pair{EditR2U, EditR2},
                                        std::pair{EditVoutU, EditVout}, std::pair{EditIoutU, EditIout}})
        twin->setGeometry(primary->geometry());
}

void TElementsPage::FrameResize() {
    if (RefHeight == 0 || RefWidth == 0) return;  // no artwork to scale from
    const int h = height(), w = width();
    Circuit->setGeometry(0, 0, w, h);
    CircuitU->setGeometry(0, 0, w, h);
    // Below the artwork's own size (a small window, a large scale factor)
    // the entries shrink with it, so that they keep off the schematic's
    // labels; above it they keep their size.
    const double scale = std::min({1.0, static_cast<double>(h) / RefHeight, static_cast<double>(w) / RefWidth});
    for (const auto& [edit, width] : EntryWidths)
        edit->resize(std::max(40, static_cast<int>(width * scale)), std::max(20, static_cast<int>(EditHeight * scale)));
    for (const TRelPos& p : RelPos) {
        const int ch = p.Control->height();
        const int top = p.BottomAnchored ? static_cast<int>(std::trunc(h * static_cast<double>(p.Top + ch) / RefHeight)) - ch
                                         : static_cast<int>(std::trunc(h * static_cast<double>(p.Top) / RefHeight));
        const int left = static_cast<int>(std::trunc(w * static_cast<double>(p.Left) / RefWidth));
        p.Control->move(left, top);
    }
    LayoutAnchored();
}

void TElementsPage::ShowTransformed(bool primary) {
    for (QLineEdit* twin : {EditLs2U, EditR2U, EditVoutU, EditIoutU}) twin->setVisible(!primary);
    Circuit->setVisible(primary);
    CircuitU->setVisible(!primary);
    LabelIout->setText(primary ? "I'out = " : "Iout = ");
    LabelVout->setText(primary ? "V'out = " : "Vout = ");
    LabelIout->adjustSize();
    LabelVout->adjustSize();
    LayoutAnchored();
}
