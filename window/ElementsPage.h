// The "Elements" page: the schematic with an entry at each component, the
// options that couple the entries, and the plain design values placed on
// it by the placement table; the entries keep their places on the artwork
// as the page stretches.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "window/FormParts.h"

class QCheckBox;
class QRadioButton;
class QSlider;
class TPicture;
struct TParameter;

class TElementsPage : public TResizingPage {
public:
    // `changed` follows each edit of an entry and the slider, `option` the
    // check boxes that couple entries and the choice of the given load (with
    // the button that changed), `transform` "show transformed".
    TElementsPage(std::function<void()> changed, std::function<void(QObject* option)> option,
                  std::function<void()> transform, QWidget* parent = nullptr);

    // Where a plain design value sits on the schematic (the placement table).
    struct TPlacement {
        const char* Name;      // the design table's name
        int Left, Top;         // its caption's place on the artwork, unless it follows a control
        int Width;             // its entry's width at full size
        const char* After;     // the control its caption follows on that control's row, or nullptr
        int Gap;               // the caption's distance from that control
        const char* TabAfter;  // the entry Tab comes to it from
    };
    static const TPlacement& PlacementOf(const TParameter& value);

    // The artwork stretched over the page, the entries at their relative places.
    void FrameResize();
    // The primary-referred schematic and entries, or the secondary side's.
    void ShowTransformed(bool primary);

    TPicture* Circuit = nullptr;             // schematic, primary-referred
    TPicture* CircuitU = nullptr;            // schematic with the transformer ("show transformed" off)
    QLabel* Label1 = nullptr;                // "Vin = "
    QLabel* Label16 = nullptr;               // "LC-Freq:   [under resonance]", left of the resonance slider
    QLabel* Label21 = nullptr;               // "[over resonance]", right of it
    QLabel* Label22 = nullptr;               // "ü = "
    QLabel *LabelVout = nullptr, *LabelIout = nullptr;  // "V'out = ", "I'out = " (without ' on the secondary side)
    QLabel* LabelAlert = nullptr;            // the engine replaced the values by its defaults
    // The entries; those ending in U are the secondary-side twins of the
    // output-side entries, shown over them when "show transformed" is off.
    QLineEdit *EditVin = nullptr, *EditCq1 = nullptr, *EditCq2 = nullptr, *EditCres = nullptr, *EditLs1 = nullptr,
              *EditLs2 = nullptr, *EditLh = nullptr, *EditR2 = nullptr, *EditVout = nullptr, *EditIout = nullptr,
              *EditU = nullptr, *EditLs2U = nullptr, *EditR2U = nullptr, *EditVoutU = nullptr, *EditIoutU = nullptr;
    // The plain design values (the losses R1 and Vf among them), which the
    // schematic does not draw: each entry with its caption, placed by the
    // placement table.
    struct TPlainEntry {
        const TParameter* Value;
        QLabel* Caption;  // "R1 = "
        QLineEdit* Edit;  // "EditR1"
    };
    std::vector<TPlainEntry> PlainEntries;
    QCheckBox* CheckBox1 = nullptr;          // "=Lσ1": Ls2 follows Ls1
    QCheckBox* CheckBox2 = nullptr;          // "auto": Cres from the period and the resonance slider
    QCheckBox* CheckBox3 = nullptr;          // "= Cq1": Cq2 follows Cq1
    QCheckBox* CheckBoxTransform = nullptr;  // "show transformed": primary-referred entries
    QRadioButton* RadioButton1 = nullptr;    // (no caption) the output current is given
    QRadioButton* RadioButton2 = nullptr;    // (no caption) the output voltage is given
    QSlider* TrackBar1 = nullptr;            // resonance slider 0..100, with "auto"

private:
    // A control that keeps its place on the stretched schematic.
    struct TRelPos {
        int Top;
        int Left;
        bool BottomAnchored;  // its bottom edge, not its top, keeps its relative height
        QWidget* Control;
    };
    std::vector<TRelPos> RelPos;
    int RefHeight = 0, RefWidth = 0;  // the artwork's own size, where the places were taken
    std::vector<std::pair<QLineEdit*, QLabel*>> Units;    // unit label of each edit
    std::vector<std::pair<QLineEdit*, int>> EntryWidths;  // each schematic entry's width at full size
    QLabel* UnitLabel(QLineEdit* edit) const;
    void LayoutAnchored();
};
