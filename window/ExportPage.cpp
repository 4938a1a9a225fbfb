/*
 * Builds the page for exporting tables and for choosing the size of the plot's pictures. The two
 * buttons only pass clicks on to the callbacks given to the constructor; path, name, resolution
 * and the delete option are left in the controls for others to read. The picture size alone is
 * stored here: it is read from QSettings, shown in the controls, and written back at once and
 * after each change. The top row is placed by the resize handler, the rest at fixed places.
 */
#include "window/ExportPage.h"

#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

// Both callbacks are copied into the click handlers and called unchecked, so neither may be empty.
// The controls are children of the page and are deleted with it.
TExportPage::TExportPage(std::function<void()> browseFolder, std::function<void()> exportTable, QWidget* parent)
    : TResizingPage(parent) {
    setObjectName("TabSheet6");
    auto* label9 = new QLabel("Export file path (Relative to settings path):", this);
    label9->setObjectName("Label9");
    label9->adjustSize();
    label9->move(5, 8);
    EditExportPath = new QLineEdit(this);
    EditExportPath->setObjectName("EditExportPath");
    auto* browse = new QPushButton("browse\u2026", this);
    browse->setObjectName("ButtonBrowseExport");
    browse->setToolTip("Choose the folder the tables go to (made when it is not there)");
    connect(browse, &QPushButton::clicked, this, [browseFolder] { browseFolder(); });
    auto* label23 = new QLabel("Export name:", this);
    label23->setObjectName("Label23");
    label23->adjustSize();
    EditExportName = new QLineEdit("analysis", this);
    EditExportName->setObjectName("EditExportName");
    auto* label24 = new QLabel("_Vin_Iout_Vout_Freq", this);
    label24->setObjectName("Label24");
    label24->adjustSize();
    auto* label17 = new QLabel("Resolution: ", this);
    label17->setObjectName("Label17");
    label17->adjustSize();
    label17->move(5, 72);
    SpinEditExportResolution = new QSpinBox(this);
    SpinEditExportResolution->setObjectName("SpinEditExportResolution");
    SpinEditExportResolution->setRange(10, 10000);
    SpinEditExportResolution->setValue(4000);
    SpinEditExportResolution->setGeometry(label17->x() + label17->width() + 4, 68, 90, EditHeight);
    CheckBoxAutoDel = new QCheckBox(
        "Automatically delete all other files beginning with the export name in this folder", this);
    CheckBoxAutoDel->setObjectName("CheckBoxAutoDel");
    CheckBoxAutoDel->adjustSize();
    CheckBoxAutoDel->move(5, 104);
    ButtonExport = new QPushButton("Export", this);
    ButtonExport->setObjectName("ButtonExport");
    ButtonExport->setGeometry(5, 136, 120, 30);
    connect(ButtonExport, &QPushButton::clicked, this, [exportTable] { exportTable(); });
    // Starts empty. A label outside a layout does not grow with its text, so a long message needs
    // adjustSize after setText.
    LabelExported = new QLabel(this);
    LabelExported->setObjectName("LabelExported");
    LabelExported->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelExported->move(ButtonExport->x() + ButtonExport->width() + 8, 142);

    // The size of the plot's pictures ("save plot as", "copy plot"): a
    // preference of the user's, kept with the recent files, not in a design.
    CheckBoxPictureSize = new QCheckBox("plot pictures (save plot as, copy plot) at", this);
    CheckBoxPictureSize->setObjectName("CheckBoxPictureSize");
    CheckBoxPictureSize->setToolTip("Unchecked: the size the plot has in the window");
    CheckBoxPictureSize->adjustSize();
    CheckBoxPictureSize->move(5, 184);
    int x = CheckBoxPictureSize->x() + CheckBoxPictureSize->width() + 6;
    // A stored value that is no size gives -1 x -1, which the ranges below raise to 200 x 150.
    const QSize size = QSettings().value("pictureSize", QSize(1200, 500)).toSize();
    // The loop goes over the addresses of the members, so that it can both fill them and tell
    // width from height. The range comes before the value, as a spin box's default maximum of 99
    // would cut 1200 down.
    for (QSpinBox** spin : {&SpinPictureWidth, &SpinPictureHeight}) {
        *spin = new QSpinBox(this);
        (*spin)->setRange(spin == &SpinPictureWidth ? 200 : 150, 8000);
        (*spin)->setValue(spin == &SpinPictureWidth ? size.width() : size.height());
        (*spin)->setGeometry(x, 180, 80, EditHeight);
        x += 80;
        auto* label = new QLabel(spin == &SpinPictureWidth ? QString::fromUtf8(" \u00D7 ") : QString(" px"), this);
        label->adjustSize();
        label->move(x, 180 + (EditHeight - label->height()) / 2);
        x += label->width();
    }
    SpinPictureWidth->setObjectName("SpinPictureWidth");
    SpinPictureHeight->setObjectName("SpinPictureHeight");
    CheckBoxPictureSize->setChecked(QSettings().value("pictureSizeOn", false).toBool());
    const auto remember = [this] {
        QSettings settings;
        settings.setValue("pictureSizeOn", CheckBoxPictureSize->isChecked());
        settings.setValue("pictureSize", QSize(SpinPictureWidth->value(), SpinPictureHeight->value()));
        SpinPictureWidth->setEnabled(CheckBoxPictureSize->isChecked());
        SpinPictureHeight->setEnabled(CheckBoxPictureSize->isChecked());
    };
    // Run once by hand, after both boxes exist and before the signals are connected: it sets the
    // enabled state and stores the size as limited by the ranges, so a saved width of 100 becomes
    // 200.
    remember();
    connect(CheckBoxPictureSize, &QCheckBox::toggled, this, remember);
    for (QSpinBox* spin : {SpinPictureWidth, SpinPictureHeight})
        connect(spin, &QSpinBox::valueChanged, this, remember);

    // The path stretches with the page; the name is anchored to the right.
    OnResize = [this, label23, label24, browse] {
        // Placed from right to left, each control using the geometry set just before it. With a
        // page 800 wide, a suffix of 130 and a button of 80, the suffix starts at 660, the name at
        // 500, the path is 381 wide and the button spans 390 to 470, 30 short of the name.
        const int w = width();
        label24->move(w - label24->width() - 10, 34);
        EditExportName->setGeometry(label24->x() - 160, 30, 160, EditHeight);
        label23->move(EditExportName->x(), 8);
        const int browseWidth = browse->sizeHint().width();
        EditExportPath->setGeometry(5, 30, std::max(60, EditExportName->x() - 30 - 5 - browseWidth - 4), EditHeight);
        browse->setGeometry(EditExportPath->x() + EditExportPath->width() + 4, 30, browseWidth, EditHeight);
    };
}
