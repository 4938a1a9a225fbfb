// srccalc --screenshot FILE [settings.ini] [--view V] [--page P] [--size WxH]:
// the window as it stands after its run, drawn offscreen into a picture.
// The README's pictures are made with it, so they show the program as it is.
#include "window/Screenshot.h"

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRadioButton>
#include <QTabWidget>

#include "window/Unit1.h"
#include "numeric/numberformat.h"

namespace {

constexpr const char* ScreenshotUsage =
    "usage: srccalc --screenshot FILE [SETTINGS.ini] [--view steady|transient|sweep|gain|startup|map]\n"
    "               [--page elements|clocking|show|export|log|ratings|tolerances] [--size WxH]\n";

// An empty text means the option was not given: the window then keeps its own view, page or
// settings.
struct TScreenshot {
    QString File, Settings, View, Page;
    int Width = 1257, Height = 760;
};

// False (said on standard error) for arguments it cannot use.
bool Parse(const QStringList& args, TScreenshot& s) {
    // Returns false so that a caller can report and leave in one statement.
    const auto fail = [](const QString& message) {
        std::fprintf(stderr, "srccalc: %s\n%s", qPrintable(message), ScreenshotUsage);
        return false;
    };
    // Starts at 0, so args must come without the program's name, which would be taken for the
    // settings file.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Steps i onto the option's value, so that the loop does not read it again as an argument;
        // at the end of the list it leaves i and the target alone.
        const auto value = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--screenshot") {
            if (!value(s.File)) return fail("--screenshot needs a file");
        } else if (a == "--view") {
            // Only checks the name; RunScreenshot works from the text in s.View.
            TView view;
            if (!value(s.View) || !ParseView(s.View.toStdString(), view))
                return fail(QString::fromStdString("--view needs " + ViewNames()));
        } else if (a == "--page") {
            if (!value(s.Page) ||
                !QStringList{"elements", "clocking", "show", "export", "log", "ratings", "tolerances"}.contains(s.Page))
                return fail("--page needs elements, clocking, show, export, log, ratings or tolerances");
        } else if (a == "--size") {
            QString size;
            // A missing value gives no parts, and w and h stay false. So does "1257" without an
            // "x", while "1257x760" gives two parts and passes once both convert; the limits
            // themselves are allowed.
            const QStringList parts = value(size) ? size.split('x') : QStringList();
            bool w = false, h = false;
            if (parts.size() == 2) {
                s.Width = parts[0].toInt(&w);
                s.Height = parts[1].toInt(&h);
            }
            if (!w || !h || s.Width < 200 || s.Height < 150 || s.Width > 8000 || s.Height > 8000)
                return fail("--size needs WIDTHxHEIGHT, 200x150 to 8000x8000");
        } else if (a.startsWith("--")) {
            return fail("unknown option " + a);
        } else if (s.Settings.isEmpty()) {
            s.Settings = a;
        } else {
            return fail("more than one settings file");
        }
    }
    return true;
}

}  // namespace

bool IsScreenshotRun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == "--screenshot") return true;
    return false;
}

// Returns 0 once the picture is written and 2 for anything that prevents it. Arguments and
// settings file are checked before the window is built. The view is chosen before the wait for
// background work, the page after it, and the picture is taken last.
int RunScreenshot(const QStringList& args) {
    TScreenshot s;
    if (!Parse(args, s)) return 2;
    if (!s.Settings.isEmpty() && !QFileInfo(s.Settings).isFile()) {
        std::fprintf(stderr, "srccalc: cannot read %s\n", qPrintable(s.Settings));
        return 2;
    }
    UseLocaleDecimalSeparator();
    TForm1 form(s.Settings.isEmpty() ? QStringList() : QStringList{s.Settings});
    // Messages would wait for a click that never comes: they go to the terminal.
    form.ShowError = [](const QString& message) { std::fprintf(stderr, "srccalc: %s\n", qPrintable(message)); };
    form.resize(s.Width, s.Height);
    form.show();
    QCoreApplication::processEvents();
    if (!s.View.isEmpty()) {
        // Names of the window's radio buttons, found by object name; a view not listed here falls
        // to the last one.
        const char* button = s.View == "transient" ? "RadioButton3"
                             : s.View == "steady"  ? "RadioButton4"
                             : s.View == "sweep"   ? "RadioButton5"
                             : s.View == "startup" ? "RadioButtonStartUp"
                             : s.View == "map"     ? "RadioButtonMap"
                             : s.View == "response" ? "RadioButtonResponse"
                                                   : "RadioButtonGain";
        // A click, unlike setChecked, also emits clicked, as a user's would. A button already
        // checked is left alone, so its view is not asked for twice.
        if (auto* radio = form.findChild<QRadioButton*>(button); radio != nullptr && !radio->isChecked()) radio->click();
    }
    form.WaitForBackground();
    if (!s.Page.isEmpty()) {
        // Pages are found by their tab's caption in lower case, so a renamed tab needs its new
        // name in Parse too; without a match the current page stays.
        auto* pages = form.findChild<QTabWidget*>("PageControl1");
        for (int i = 0; pages != nullptr && i < pages->count(); ++i)
            if (pages->tabText(i).toLower() == s.Page) pages->setCurrentIndex(i);
    }
    // Handling events can post new ones, such as layouts and repaints after the page change, hence
    // several rounds before the grab.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const QImage picture = form.grab().toImage();
    // Qt takes the picture's format from the file name's suffix, so a name without a known one
    // fails here.
    if (picture.isNull() || !picture.save(s.File)) {
        std::fprintf(stderr, "srccalc: cannot write the picture %s\n", qPrintable(s.File));
        return 2;
    }
    std::printf("picture of the window written to %s\n", qPrintable(QDir::toNativeSeparators(s.File)));
    return 0;
}
