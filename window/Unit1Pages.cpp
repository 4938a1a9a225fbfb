// The window's menu and its "about" text.
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>

#include "window/Unit1.h"

// Builds the menu bar's two menus and supplies the text of the "about" box. Each action calls a
// method of the window, which does the work. Object names let an action be looked up with
// findChild. The SPICE, undo and redo actions and the recent files menu are kept in members so
// that they can be changed after this has run.
void TForm1::BuildMenu() {
    QMenu* file = menuBar()->addMenu("file");
    file->setObjectName("MenuFile");
    QAction* open = file->addAction("open");
    open->setObjectName("MenuOpen");
    open->setShortcut(QKeySequence::Open);
    // The lambda drops the signal's checked flag and passes the window as the sender.
    connect(open, &QAction::triggered, this, [this] { OpenFile(this); });
    QAction* save = file->addAction("save...");
    save->setObjectName("MenuSave");
    save->setShortcut(QKeySequence("Ctrl+S"));
    connect(save, &QAction::triggered, this, [this] { SaveFile(this); });
    QAction* saveAs = file->addAction("save as...");
    saveAs->setObjectName("MenuSaveAs");
    saveAs->setShortcut(QKeySequence("Ctrl+Shift+S"));
    connect(saveAs, &QAction::triggered, this, [this] { SaveFileAs(this); });
    QAction* savePlot = file->addAction(QString::fromUtf8("save plot as \u2026"));
    savePlot->setObjectName("MenuSavePlot");
    connect(savePlot, &QAction::triggered, this, [this] { SavePlotAs(); });
    QAction* copyPlot = file->addAction("copy plot");
    copyPlot->setObjectName("MenuCopyPlot");
    // Plain Ctrl+C stays with the text entries, which copy their selection with it.
    copyPlot->setShortcut(QKeySequence("Ctrl+Shift+C"));
    connect(copyPlot, &QAction::triggered, this, [this] { CopyPlot(); });
    MenuSpice = file->addAction(QString::fromUtf8("export SPICE netlist \u2026"));
    MenuSpice->setObjectName("MenuExportSpice");
    connect(MenuSpice, &QAction::triggered, this, [this] { ExportSpice(); });
    RecentMenu = file->addMenu("recent files");
    RecentMenu->setObjectName("MenuRecent");
    // Runs only once RecentMenu is set, as the pointer is null until then.
    FillRecentMenu();
    file->addSeparator();
    QAction* about = file->addAction("about");
    about->setObjectName("MenuAbout");
    connect(about, &QAction::triggered, this, [this] { QMessageBox::about(this, AppTitle, AboutText()); });
    QAction* quit = file->addAction("quit");
    quit->setObjectName("MenuQuit");
    quit->setShortcut(QKeySequence("Ctrl+Q"));
    // close() sends a close event, so quitting passes through closeEvent just as the window's own
    // close button does.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu("edit");
    edit->setObjectName("MenuEdit");
    MenuUndo = edit->addAction("undo");
    MenuUndo->setObjectName("MenuUndo");
    MenuUndo->setShortcut(QKeySequence::Undo);
    // Matches CanUndo and CanRedo with an empty history: 0 > 0 and 0 + 1 < 0 are both false.
    MenuUndo->setEnabled(false);
    connect(MenuUndo, &QAction::triggered, this, &TForm1::Undo);
    MenuRedo = edit->addAction("redo");
    MenuRedo->setObjectName("MenuRedo");
    MenuRedo->setShortcut(QKeySequence("Ctrl+Shift+Z"));
    MenuRedo->setEnabled(false);
    connect(MenuRedo, &QAction::triggered, this, &TForm1::Redo);
}

// The compiler joins the adjacent literals, so SRCCALC_VERSION must be defined as a quoted string;
// a bare number would not compile.
QString TForm1::AboutText() {
    return "srccalc " SRCCALC_VERSION "\nA calculator for half-bridge series-resonant and LLC converters.";
}
