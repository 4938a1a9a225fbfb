/*
 * Turns a plot's bitmap and its curves into a picture with a legend, encoded as PNG or SVG.
 * PlotPicture collects the pixels, the legend entries and the axis text, and PaintPicture lays
 * them out in pixels on whatever painter it is given, so an image and an SVG share one layout. The
 * grid of panels and the stack of pictures have their own paint routines, which EncodeDrawing runs
 * for either format. Encoding happens wholly in memory: empty bytes mean failure, with the reason
 * in `error`, and only non-empty bytes go on to WriteFileAtomically.
 */
#include "picture/PlotPicture.h"

#include <algorithm>
#include <functional>

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <QSvgGenerator>

#include "numeric/OutputFile.h"
#include "plot/qt/TextPainter.h"

namespace {

}  // namespace

// The pen of a curve as the bitmap draws it: 1 pixel, dashes of 3 on 3 off,
// dots of 1 on 1 off, dash-dots of 6 on, 2 off, 1 on, 1 off.
QPen CurvePen(TColor color, std::int32_t style) {
    QPen pen(ToQColor(color));
    // Dash lengths count in pen widths, so the width of 1 makes the patterns below pixel counts. A
    // style that matches none of the three keeps the solid line.
    pen.setWidth(1);
    if (style == StyleDashed) pen.setDashPattern({3, 3});
    if (style == StyleDotted) pen.setDashPattern({1, 1});
    if (style == StyleDashDot) pen.setDashPattern({6, 2, 1, 1});
    return pen;
}

namespace {

// The plot's bitmap with a legend box in its top right corner (left of the
// voltage axis' labels and of a colour bar): each curve's line as drawn, its
// name and unit, and the horizontal axis with its unit.
void PaintPicture(QPainter& painter, const TPlotPicture& picture) {
    const QImage& plot = picture.Plot;
    const std::vector<TLegendEntry>& entries = picture.Legend;
    const std::string& horizontal = picture.Horizontal;
    // With the legend above, the plot moves down by the strip's height, which Size() adds to the
    // picture's height.
    painter.drawImage(0, picture.LegendAbove ? MapLegendStrip : 0, plot);
    QFont font = painter.font();
    // The size is in pixels, not points, so that the text fits the 16-pixel rows at any resolution
    // of the paint device.
    font.setPixelSize(12);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    constexpr int sample = 30, pad = 6, row = 16;
    const auto text = [](const TLegendEntry& e) {
        // An empty unit leaves the name bare; otherwise the name "gain" with the unit "V" would
        // read "gain [V]".
        return QString::fromStdString(*e.Unit == '\0' ? e.Name : e.Name + " [" + e.Unit + "]");
    };
    // A legend entry's sample at (x, y), a row high.
    const auto drawSample = [&](const TLegendEntry& e, int x, int y) {
        if (e.Swatch) {
            // The patch is 10 pixels high (16 - 6), 3 below the row's top, so patches in
            // neighbouring rows stay apart.
            painter.setPen(QColor(0x76, 0x76, 0x76));
            painter.setBrush(ToQColor(e.Color));
            painter.drawRect(x, y + 3, sample, row - 6);
        } else {
            painter.setPen(CurvePen(e.Color, e.Style));
            painter.drawLine(x, y + row / 2, x + sample, y + row / 2);
        }
        // The text after the sample is drawn with the painter's current pen, so the curve's colour
        // and dashes must not stay set.
        painter.setPen(Qt::black);
    };
    if (picture.LegendAbove) {
        // The strip: the axes on its first row, the entries side by side on its second.
        painter.fillRect(QRect(0, 0, plot.width(), MapLegendStrip), ToQColor(clInfoBk));
        painter.setPen(Qt::black);
        painter.drawText(QPoint(pad, 4 + metrics.ascent()), QString::fromStdString(horizontal));
        int x = pad;
        const int y = 4 + row;
        for (const TLegendEntry& e : entries) {
            drawSample(e, x, y);
            painter.drawText(QPoint(x + sample + pad, y + metrics.ascent()), text(e));
            // Each entry advances by its sample, a gap, its text and a wider gap: a text 50 pixels
            // wide moves x by 30 + 6 + 50 + 18 = 104.
            x += sample + pad + metrics.horizontalAdvance(text(e)) + 3 * pad;
        }
        return;
    }
    // The axis text takes index 0 and row 0, so entry i has its text at i + 1 and lies on row i +
    // 1. The loop that draws the entries relies on this shift.
    std::vector<QString> texts{QString::fromStdString(horizontal)};
    for (const TLegendEntry& e : entries) texts.push_back(text(e));
    int textWidth = 0;
    for (const QString& t : texts) textWidth = std::max(textWidth, metrics.horizontalAdvance(t));
    const int width = pad + sample + pad + textWidth + pad;
    // Three entries make four rows with the axis text: 6 + 16 * 4 + 3 = 73 pixels.
    const int height = pad + row * static_cast<int>(texts.size()) + pad / 2;
    const int right = picture.DataWidth > 0 ? std::min(picture.DataWidth, plot.width()) : plot.width();
    // The 70 pixels keep the axis labels free: a box 200 wide on a data area of 800 starts at 800
    // - 70 - 200 = 530. On a plot too narrow for that, the box starts at the left edge.
    const int left = std::max(0, right - 70 - width), top = 4;
    painter.setPen(QColor(0x76, 0x76, 0x76));
    painter.setBrush(ToQColor(clInfoBk));
    painter.drawRect(left, top, width, height);
    painter.setPen(Qt::black);
    const int textLeft = left + pad + sample + pad;
    painter.drawText(QPoint(left + pad, top + pad + metrics.ascent()), texts[0]);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int y = top + pad + row * static_cast<int>(i + 1);
        drawSample(entries[i], left + pad, y);
        painter.drawText(QPoint(textLeft, y + metrics.ascent()), texts[i + 1]);
    }
}

}  // namespace

// Walks the plot's items in their order and takes the visible ones that have a name, then appends
// the visible frequency marks and the map's keys. The marks and keys skip the test for duplicate
// names.
std::vector<TLegendEntry> LegendEntries(const TGraph2D& plot, const TViewLines& lines) {
    std::vector<TLegendEntry> entries;
    const TAxis* volts = plot.YAxes.size() > 1 ? plot.YAxes[1].get() : nullptr;
    // (The axes outlive the picture made from them.)
    const auto unit = [&](const TRenderObj* item) -> const char* {
        // The axis' own unit wins. Without one, the second vertical axis reads as volts and any
        // other as amperes. The pointer can lead into the axis' string, so an entry must not be
        // used after that string changes or goes away.
        return !item->YAxis->Unit.empty() ? item->YAxis->Unit.c_str() : item->YAxis == volts ? "V" : "A";
    };
    for (const TRenderObj* item : plot.Items) {
        if (!item->Visible) continue;
        std::string name;
        std::int32_t style = StyleSolid;
        // The axis' colour is the default; only a TLine with a colour of its own replaces it.
        TColor color = item->YAxis->Color;
        if (const auto* f = dynamic_cast<const TFunction*>(item)) {
            name = f->Name;
            style = f->Style;
        } else if (const auto* line = dynamic_cast<const TLine*>(item)) {
            // A line's own name comes first; a nameless one is recognised by its address among the
            // view's lines. A view line that is not set compares as null and matches no item.
            name = !line->Name.empty()         ? line->Name
                   : line == lines.Vout.get() ? "V'out"
                   : line == lines.VOn.get() ? "V on"
                   : line == lines.IOn.get() ? "I on"
                   : line == lines.IOff.get() ? "I off"
                                              : "";
            style = line->Style;
            color = line->Color.value_or(color);
        }
        // This drops nameless lines and also items that are neither a TFunction nor a TLine, since
        // their name was never filled in.
        if (name.empty()) continue;
        // Several items can share a name. The first one sets the entry's colour, style and unit,
        // and the later ones add nothing.
        bool known = false;
        for (const TLegendEntry& e : entries) known = known || e.Name == name;
        if (!known) entries.push_back({name, color, style, unit(item)});
    }
    // MarkR1 decides for the pair, and MarkR2 is read without a test of its own, so the two must
    // be set together. The unit stays empty because the text already contains its "Hz".
    if (lines.MarkR1 && lines.MarkR1->Visible)
        entries.push_back({"f_r1 " + TGraph2D::FormatSI(lines.MarkR1->Value, 4) + "Hz, f_r2 " +
                               TGraph2D::FormatSI(lines.MarkR2->Value, 4) + "Hz",
                           lines.MarkR1->Color.value_or(clBlack), StyleDotted, ""});
    if (lines.MarkCrossover && lines.MarkCrossover->Visible)
        entries.push_back({"crossover " + TGraph2D::FormatSI(lines.MarkCrossover->Value, 4) + "Hz",
                           lines.MarkCrossover->Color.value_or(clBlack), StyleDotted, ""});
    if (lines.MarkPhaseCrossover && lines.MarkPhaseCrossover->Visible)
        entries.push_back({"loop phase -180\u00B0 at " + TGraph2D::FormatSI(lines.MarkPhaseCrossover->Value, 4) + "Hz",
                           lines.MarkPhaseCrossover->Color.value_or(clBlack), StyleDotted, ""});
    if (lines.Map && lines.Map->Visible)
        for (const TViewLines::TMapKey& key : lines.MapKeys)
            entries.push_back({key.Name, key.Color, StyleSolid, key.Swatch ? "" : "Hz", key.Swatch});
    return entries;
}

TPlotPicture PlotPicture(TGraph2D& plot, const TViewLines& lines, const TViewResult& view) {
    TPlotPicture picture;
    // copy() gives the picture pixels of its own, so redrawing the plot later does not change it.
    picture.Plot = WrapBitmap(plot.Bitmap).copy();
    picture.Legend = LegendEntries(plot, lines);
    picture.DataWidth = plot.PlotWidth();
    picture.LegendAbove = view.Map;
    // The first flag that is set decides, in this order; with none set, the axis is time. The
    // margins are added only for a response whose loop is compensated.
    picture.Horizontal = view.Map        ? "horizontal: Vin [V], vertical: I'out [A]; V'out regulated to " +
                                               TGraph2D::FormatSI(view.Vout, 5) + "V"
                         : view.Response ? "horizontal: f [Hz]; plant and compensator normalised" +
                                               (view.Loop.Compensated ? "; " + MarginsText(view.Loop) : std::string())
                         : view.Gain     ? "horizontal: f [Hz]; left axis: gain M = V'out / (Vin/2)"
                         : view.Sweep    ? "horizontal: I'out [A]"
                         : view.Envelope ? "horizontal: period (from switching on)"
                                         : "horizontal: t [s]";
    return picture;
}

QImage PictureImage(const TPlotPicture& picture) {
    // With the strip the new image starts with undefined pixels, which the strip and the plot
    // below it then cover. Otherwise a copy of the plot is enough, as the legend lies inside it.
    QImage image = picture.LegendAbove ? QImage(picture.Size(), QImage::Format_RGB32) : picture.Plot.copy();
    // A painter cannot work on a null image; the caller gets the null image back, and
    // EncodePicture reports it as lack of memory.
    if (image.isNull()) return image;
    QPainter painter(&image);
    PaintPicture(painter, picture);
    return image;
}

QByteArray EncodePicture(const TPlotPicture& picture, TPictureFormat format, std::string& error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == TPictureFormat::Png) {
        const QImage image = PictureImage(picture);
        if (image.isNull()) {
            error = "not enough memory for a picture of this size";
            return {};
        }
        if (!image.save(&buffer, "PNG")) {
            error = "the PNG encoder failed";
            return {};
        }
        return bytes;
    }
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(picture.Size());
    // The view box equals the size, so one SVG unit is one pixel of the layout.
    svg.setViewBox(QRect(QPoint(0, 0), picture.Size()));
    svg.setTitle("srccalc");
    {
        // The painter has a scope of its own because the generator writes the document to the
        // buffer when painting ends. The check for empty bytes below must come after that.
        QPainter painter;
        if (!painter.begin(&svg)) {
            error = "the SVG writer failed";
            return {};
        }
        PaintPicture(painter, picture);
    }
    if (bytes.isEmpty()) error = "the SVG writer failed";
    return bytes;
}

namespace {

constexpr int PanelTitle = 24;  // pixels above each panel for its title

void PaintPanels(QPainter& painter, const std::vector<TGraph2D*>& plots, const std::vector<std::string>& titles,
                 QSize panel) {
    // The number of rows is rounded up: three plots give (3 + 1) / 2 = 2 rows, and the unused
    // fourth place stays white. Callers must size their drawing by the same formula.
    painter.fillRect(QRect(QPoint(0, 0), QSize(2 * panel.width(), ((static_cast<int>(plots.size()) + 1) / 2) *
                                                                      (panel.height() + PanelTitle))),
                     Qt::white);
    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (std::size_t i = 0; i < plots.size(); ++i) {
        // Places fill from left to right, then downwards: plot 2 lies in column 0 of row 1, at y =
        // panel height + 24.
        const int x = static_cast<int>(i % 2) * panel.width();
        const int y = static_cast<int>(i / 2) * (panel.height() + PanelTitle);
        // There may be fewer titles than plots; the rest keep an empty title row.
        if (i < titles.size()) {
            // A title wider than its panel is set smaller, down to 10 px, and
            // only then cut with an ellipsis.
            const QString title = QString::fromStdString(titles[i]);
            const int room = panel.width() - 16;
            QFont fitted = font;
            while (fitted.pixelSize() > 10 && QFontMetrics(fitted).horizontalAdvance(title) > room)
                fitted.setPixelSize(fitted.pixelSize() - 1);
            painter.setFont(fitted);
            // elidedText returns a title that fits unchanged, so only one still too wide at 10
            // pixels is cut.
            painter.drawText(QRect(x + 8, y, room, PanelTitle), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(fitted).elidedText(title, Qt::ElideRight, room));
        }
        // Each bitmap is drawn unscaled while the grid's spacing comes from the first plot, so the
        // plots are expected to share one size.
        painter.drawImage(QPoint(x, y + PanelTitle), WrapBitmap(plots[i]->Bitmap));
    }
}

}  // namespace

QImage PanelsImage(const std::vector<TGraph2D*>& plots, const std::vector<std::string>& titles) {
    // Taking the panel size from front() needs at least one plot; an empty list gives a null
    // image.
    if (plots.empty()) return {};
    const QSize panel = WrapBitmap(plots.front()->Bitmap).size();
    const QSize size(2 * panel.width(), ((static_cast<int>(plots.size()) + 1) / 2) * (panel.height() + PanelTitle));
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return image;
    QPainter painter(&image);
    PaintPanels(painter, plots, titles, panel);
    return image;
}

namespace {

// A drawing of `size` as PNG or SVG bytes: empty, with the reason in `error`,
// when it cannot be encoded.
QByteArray EncodeDrawing(QSize size, TPictureFormat format, const std::function<void(QPainter&)>& paint,
                         std::string& error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == TPictureFormat::Png) {
        QImage image(size, QImage::Format_RGB32);
        if (image.isNull()) {
            error = "not enough memory for a picture of this size";
            return {};
        }
        {
            QPainter painter(&image);
            // The new image's pixels are undefined, so `paint` has to cover the whole area; both
            // PaintPanels and PaintStacked begin with a white fill.
            paint(painter);
        }
        if (!image.save(&buffer, "PNG")) {
            error = "the PNG encoder failed";
            return {};
        }
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle("srccalc");
        QPainter painter;
        if (!painter.begin(&svg)) {
            error = "the SVG writer failed";
            return {};
        }
        paint(painter);
        // Ending the painter makes the generator write the document into the buffer, which the
        // test for empty bytes relies on.
        painter.end();
    }
    if (bytes.isEmpty()) error = "the picture encoder failed";
    return bytes;
}

}  // namespace

bool WritePanels(const std::string& path, const std::vector<TGraph2D*>& plots, const std::vector<std::string>& titles,
                 TPictureFormat format, std::string& error) {
    if (plots.empty()) {
        error = "there is nothing to draw";
        return false;
    }
    const QSize panel = WrapBitmap(plots.front()->Bitmap).size();
    const QSize size(2 * panel.width(), ((static_cast<int>(plots.size()) + 1) / 2) * (panel.height() + PanelTitle));
    const QByteArray bytes =
        EncodeDrawing(size, format, [&](QPainter& painter) { PaintPanels(painter, plots, titles, panel); }, error);
    // The file is touched only if there are bytes to write; otherwise `error` already holds the
    // encoder's reason.
    return !bytes.isEmpty() && WriteFileAtomically(path, bytes.toStdString(), error);
}

namespace {

void PaintStacked(QPainter& painter, const std::vector<TPlotPicture>& pictures, const std::vector<std::string>& titles,
                  QSize size) {
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    int y = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // The font and pen are set anew for each title, and the restore below undoes the smaller
        // font, the pens and the shift of the picture before.
        QFont font = painter.font();
        font.setPixelSize(14);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        if (i < titles.size())
            painter.drawText(QRect(8, y, size.width() - 16, StackedTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(titles[i]));
        // y runs down the page: with two plots 300 high, the titles lie at 0 and 324 and the plots
        // at 24 and 348.
        y += StackedTitleHeight;
        painter.save();
        painter.translate(0, y);
        PaintPicture(painter, pictures[i]);
        painter.restore();
        y += pictures[i].Plot.height();
    }
}

}  // namespace

bool WriteStackedPictures(const std::string& path, const std::vector<TPlotPicture>& pictures,
                          const std::vector<std::string>& titles, TPictureFormat format, std::string& error) {
    QSize size(0, 0);
    for (const TPlotPicture& p : pictures) {
        // A plot whose pixels could not be allocated is a null image; it stops the whole stack
        // rather than leaving a gap.
        if (p.Plot.isNull()) {
            error = "not enough memory for a picture of this size";
            return false;
        }
        // The widest plot sets the width, while the heights add up with their title strips: two
        // plots of 300 need 2 * (24 + 300) = 648.
        size = QSize(std::max(size.width(), p.Plot.width()), size.height() + StackedTitleHeight + p.Plot.height());
    }
    if (pictures.empty()) {
        error = "there is nothing to draw";
        return false;
    }
    const QByteArray bytes =
        EncodeDrawing(size, format, [&](QPainter& painter) { PaintStacked(painter, pictures, titles, size); }, error);
    return !bytes.isEmpty() && WriteFileAtomically(path, bytes.toStdString(), error);
}

bool WritePicture(const std::string& path, const TPlotPicture& picture, TPictureFormat format, std::string& error) {
    const QByteArray bytes = EncodePicture(picture, format, error);
    if (bytes.isEmpty()) return false;
    return WriteFileAtomically(path, bytes.toStdString(), error);
}
