/*
 * Draws and measures labels with Qt, painting straight into the plot bitmap's own memory through a
 * QImage that wraps it.
 */
#include "plot/qt/TextPainter.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor ToQColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

QImage WrapBitmap(TBitmap& bitmap) {
    return QImage(reinterpret_cast<uchar*>(bitmap.Pixels()), bitmap.Width(), bitmap.Height(),
                  bitmap.Width() * 4, QImage::Format_RGB32);
}

void TQtTextPainter::TextOut(TBitmap& bitmap, int x, int y, const std::string& text, TColor font, TColor brush) {
    // An empty bitmap would give a null image, on which QPainter cannot begin.
    if (bitmap.Width() == 0 || bitmap.Height() == 0) return;
    QImage image = WrapBitmap(bitmap);
    QPainter painter(&image);
    painter.setFont(QGuiApplication::font());
    const QString label = QString::fromStdString(text);
    const QFontMetrics metrics(painter.font());
    const QRect cell(x, y, metrics.horizontalAdvance(label), metrics.height());
    painter.fillRect(cell, ToQColor(brush));
    painter.setPen(ToQColor(font));
    // drawText takes the baseline, so adding the ascent makes y the label's top.
    painter.drawText(x, y + metrics.ascent(), label);
}

// The font's own width, and two columns to keep it off the edge.
int TQtTextPainter::TextWidth(const std::string& text) const {
    return QFontMetrics(QGuiApplication::font()).horizontalAdvance(QString::fromStdString(text)) + 2;
}

