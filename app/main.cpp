// The calculator: one window. The first argument may name a settings file;
// with --screenshot the window is drawn into a picture instead of shown.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "window/Screenshot.h"
#include "window/Unit1.h"
#include "numeric/numberformat.h"

namespace {

constexpr const char* Usage =
    "usage: srccalc [SETTINGS.ini] [Qt's options, e.g. -style fusion]\n"
    "       srccalc --screenshot FILE [SETTINGS.ini] [--view steady|transient|sweep|gain|startup]\n"
    "               [--page elements|clocking|show|export|log|ratings|tolerances] [--size WxH]\n"
    "       srccalc --help | --version\n";

constexpr const char* Help =
    "\nThe calculator's window for half-bridge series-resonant and LLC converters: the entries on the\n"
    "schematic, the views in the plot. A settings file named first is opened.\n"
    "  --screenshot FILE  draws the window after its run into a PNG, without a display\n"
    "  --help, --version  this text; the program's version\n"
    "The batch tool, srccalc-cli, runs the same views from the command line (srccalc-cli --help).\n";

// Qt's own options, which QApplication takes off the command line; the
// double-dash spelling is Qt's too.
bool IsQtOption(const char* arg) {
    static const char* const names[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                        "qwindowicon", "qwindowtitle", "reverse", "session", "display", "style",
                                        "stylesheet", "widgetcount", "nograb", "dograb", "sync", "geometry", "title"};
    const char* name = arg + (std::strncmp(arg, "--", 2) == 0 ? 2 : 1);
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool screenshot = IsScreenshotRun(argc, argv);
    // Answered before any window: no display needed.
    for (int i = 1; !screenshot && i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            std::fputs(Help, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("srccalc %s\n", SRCCALC_VERSION);
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != '\0' && !IsQtOption(argv[i])) {
            std::fprintf(stderr, "srccalc: unknown option %s\n%s", argv[i], Usage);
            return 2;
        }
        if (IsQtOption(argv[i]) && i + 1 < argc && argv[i + 1][0] != '-') ++i;  // its value
    }
    if (screenshot) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform's notes about the desktop session concern no
        // picture: only errors are passed on.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "srccalc: %s\n", message.toLocal8Bit().constData());
        });
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("srccalc");  // where recent files are kept
    QCoreApplication::setApplicationName("srccalc");
    if (screenshot) return RunScreenshot(QApplication::arguments().mid(1));
    UseLocaleDecimalSeparator();
    TForm1 form(QApplication::arguments().mid(1));
    form.show();
    return app.exec();
}
