/*
 * Fills the table of functions through which the batch tool draws its pictures, and exports it
 * under one C name. StartLabels has to run first, since it creates the Qt application that the
 * label painter works with; StopLabels destroys it. The three writers between them turn plots into
 * pictures and pass failures back as false with a text in error.
 */
#include "cli/PictureModule.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <QGuiApplication>

#include "numeric/numberformat.h"
#include "plot/qt/TextPainter.h"
#include "picture/PlotPicture.h"

namespace {

std::unique_ptr<QGuiApplication> App;

// Qt's notes about the desktop session (no runtime folder, ...) do not
// concern a batch run: only its errors are passed on.
std::unique_ptr<ITextPainter> StartLabels() {
    // Qt reads the platform when the application object is constructed, so this must come before
    // App is made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "srccalc-cli: %s\n", message.toLocal8Bit().constData());
    });
    // QGuiApplication keeps references to argc and argv for its whole life, so they must outlive
    // this call.
    static int argc = 1;
    static char name[] = "srccalc-cli";
    static char* argv[] = {name, nullptr};
    if (!App) App = std::make_unique<QGuiApplication>(argc, argv);
    // The module has its own copy of the number formats: the same separator
    // as the tool's.
    UseLocaleDecimalSeparator();
    return std::make_unique<TQtTextPainter>();
}

bool Write(TGraph2D& plot, const TViewLines& lines, const TViewResult& view, const std::string& path, bool svg,
           std::string& error) {
    const TPlotPicture picture = PlotPicture(plot, lines, view);
    return WritePicture(path, picture, svg ? TPictureFormat::Svg : TPictureFormat::Png, error);
}

void StopLabels() { App.reset(); }

bool WritePanels(const std::vector<TGraph2D*>& plots, const std::vector<std::string>& titles, const std::string& path,
                 bool svg, std::string& error) {
    return ::WritePanels(path, plots, titles, svg ? TPictureFormat::Svg : TPictureFormat::Png, error);
}

bool WriteStacked(TGraph2D& plot, const TViewLines& lines, const std::vector<TPicturePart>& parts,
                  const std::string& path, bool svg, std::string& error) {
    // Also keeps the division by count below from dividing by zero.
    if (parts.empty()) {
        error = "there is nothing to draw";
        return false;
    }
    const int width = plot.Width(), height = plot.Height();
    const int count = static_cast<int>(parts.size());
    // The parts share the height left after their titles, but get at least 40 each: three parts in
    // a height of 100 would have 33 or less, so the file grows taller than the plot.
    plot.SetSize(width, std::max(40, (height - count * StackedTitleHeight) / count));
    std::vector<TPlotPicture> pictures;
    std::vector<std::string> titles;
    // The parts reuse one plot, so each picture must be taken right after its own Show and before
    // the next.
    for (const TPicturePart& part : parts) {
        pictures.push_back(PlotPicture(plot, lines, part.Show()));
        titles.push_back(part.Title);
    }
    plot.SetSize(width, height);
    return WriteStackedPictures(path, pictures, titles, svg ? TPictureFormat::Svg : TPictureFormat::Png, error);
}

const TPictureModule Module{StartLabels, Write, StopLabels, WritePanels, WriteStacked};

}  // namespace

extern "C" const TPictureModule* srccalc_picture_module() { return &Module; }
