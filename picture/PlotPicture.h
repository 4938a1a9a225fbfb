// The plot as a picture with its legend inside: what the batch tool writes
// and the window saves or copies. Qt draws it (fonts, PNG, SVG).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QPen>

#include "plot/Graph2D.h"
#include "core/Views.h"

// One line of the picture's legend: a curve as it is drawn, with its unit.
struct TLegendEntry {
    std::string Name;
    TColor Color;
    std::int32_t Style;
    const char* Unit;
    bool Swatch = false;  // a filled patch of the colour (a map's cells), not a line
};

// The pen that draws a curve's sample in a legend as the plot's bitmap draws
// the curve (solid, dashed, dotted or dash-dot).
QPen CurvePen(TColor color, std::int32_t style);

// The curves the plot shows, in drawing order: the engine's curves by name
// (every state draws its own piece of each), or the sweep's and the gain
// view's lines.
std::vector<TLegendEntry> LegendEntries(const TGraph2D& plot, const TViewLines& lines);

// What a picture holds: the plot's bitmap as it stands, its legend and the
// line that names the horizontal axis (and the gain's left axis).
struct TPlotPicture {
    QImage Plot;
    std::vector<TLegendEntry> Legend;
    std::string Horizontal;
    // The data area's width (the plot's, less a colour bar): the legend
    // stays left of it. 0: the whole width.
    int DataWidth = 0;
    // The legend in a strip of MapLegendStrip pixels above the plot, not in
    // a box over it (a map has no corner to spare).
    bool LegendAbove = false;
    QSize Size() const { return {Plot.width(), Plot.height() + (LegendAbove ? MapLegendStrip : 0)}; }
};
TPlotPicture PlotPicture(TGraph2D& plot, const TViewLines& lines, const TViewResult& view);

// The picture as an image (the legend painted into the plot's top right).
QImage PictureImage(const TPlotPicture& picture);

enum class TPictureFormat { Png, Svg };
// The encoded picture; empty, with the reason, when encoding failed.
QByteArray EncodePicture(const TPlotPicture& picture, TPictureFormat format, std::string& error);
// Encodes it in memory and then writes it in one step, so that a failed
// encoder or write keeps the old file.
bool WritePicture(const std::string& path, const TPlotPicture& picture, TPictureFormat format, std::string& error);

// Plots as they stand, two to a row, each under its title (the histograms of
// a tolerance analysis), written as WritePicture writes.
bool WritePanels(const std::string& path, const std::vector<TGraph2D*>& plots, const std::vector<std::string>& titles,
                 TPictureFormat format, std::string& error);
// The same as an image (null when there is no memory for it).
QImage PanelsImage(const std::vector<TGraph2D*>& plots, const std::vector<std::string>& titles);

// Pictures under each other, each under a title strip of
// StackedTitleHeight pixels with its legend inside (the start-up run's
// envelope and last period), written as WritePicture writes.
constexpr int StackedTitleHeight = 24;
bool WriteStackedPictures(const std::string& path, const std::vector<TPlotPicture>& pictures,
                          const std::vector<std::string>& titles, TPictureFormat format, std::string& error);
