// The calculator: one window. The first argument may name a settings file;
// with --screenshot the window is drawn into a picture instead of shown.
#include <cstdio>

#include <QApplication>

#include "window/Screenshot.h"
#include "window/Unit1.h"
#include "numeric/numberformat.h"

int main(int argc, char** argv) {
    const bool screenshot = IsScreenshotRun(argc, argv);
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
