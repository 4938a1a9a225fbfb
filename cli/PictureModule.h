// The batch tool's pictures live in a module of their own, loaded only when
// a picture is asked for: Qt's libraries come with it, so that a run without
// a picture starts without loading them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Views.h"
#include "plot/Graph2D.h"

// One of the pictures stacked into a file: its title, and what sets the
// plot up for it (run on the tool's side, whose engine holds the curves)
// and returns its view.
struct TPicturePart {
    std::string Title;
    std::function<TViewResult()> Show;
};

struct TPictureModule {
    // Starts Qt for the labels (on the offscreen platform, which needs no
    // display) and returns the painter that draws them into the plot.
    std::unique_ptr<ITextPainter> (*StartLabels)();
    // Writes the plot as it stands, with its legend, as PNG or SVG; false
    // with the reason when it cannot.
    bool (*Write)(TGraph2D& plot, const TViewLines& lines, const TViewResult& view, const std::string& path,
                  bool svg, std::string& error);
    // Ends Qt again (after the painter is gone).
    void (*StopLabels)();
    // Writes plots side by side, two to a row, each under its title, as PNG
    // or SVG (the tolerance analysis' histograms).
    bool (*WritePanels)(const std::vector<TGraph2D*>& plots, const std::vector<std::string>& titles,
                        const std::string& path, bool svg, std::string& error);
    // Writes pictures of one plot under each other, each under its title
    // with its legend, into the plot's width and height together (the
    // start-up run's envelope and last period).
    bool (*WriteStacked)(TGraph2D& plot, const TViewLines& lines, const std::vector<TPicturePart>& parts,
                         const std::string& path, bool svg, std::string& error);
};

// The module's one entry, found by name.
extern "C" const TPictureModule* srccalc_picture_module();

// Loads the module from beside the batch tool (the build tree) or from its
// installed folder (../lib/srccalc from the tool's); nullptr with the reason
// when it cannot.
const TPictureModule* LoadPictureModule(std::string& error);
