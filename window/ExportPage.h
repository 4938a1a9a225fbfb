// The "Export" page: where the curves' table goes and under which name, its
// resolution, the export itself, and the size of the plot's pictures (a
// preference of the user's, kept with the recent files).
#pragma once

#include <functional>

#include "window/FormParts.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TExportPage : public TResizingPage {
public:
    // `browseFolder` follows "browse…", `exportTable` "Export".
    TExportPage(std::function<void()> browseFolder, std::function<void()> exportTable, QWidget* parent = nullptr);

    QLineEdit *EditExportPath = nullptr, *EditExportName = nullptr;
    QSpinBox* SpinEditExportResolution = nullptr;  // "Resolution: " intervals of the table
    QCheckBox* CheckBoxAutoDel = nullptr;          // delete the other files beginning with the export name
    QPushButton* ButtonExport = nullptr;           // "Export" ("Exporting..." for a second after)
    QLabel* LabelExported = nullptr;               // the last export's file and rows
    QCheckBox* CheckBoxPictureSize = nullptr;      // the plot's pictures at a size of their own
    QSpinBox *SpinPictureWidth = nullptr, *SpinPictureHeight = nullptr;
};
