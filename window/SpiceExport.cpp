// The window's SPICE export and what a steady-state run updates beside the
// plot: the ratings page and whether there is a steady state to export.
#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "FormParts.h"
#include "OutputFile.h"
#include "RatingsPage.h"
#include "SpiceNetlist.h"
#include "Unit1.h"

void TForm1::ShowSteadyExtras(bool steady, const std::string& error) {
    // The deck starts from the engine's last period: after a transient, a
    // sweep or a failed search that period is not the design's steady state.
    MenuSpice->setEnabled(RatingsPage->ShowRun(steady, error));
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
    if (!WriteFileAtomically(path, SpiceNetlist(SpiceDesignOfEngine(), options), error)) {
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
