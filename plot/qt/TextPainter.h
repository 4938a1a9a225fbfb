// The plot's labels drawn by Qt (Qt Gui only, no widgets): what the window
// and the pictures write into the plot's bitmap.
#pragma once

#include <string>

#include <QColor>
#include <QImage>

#include "plot/Graph2D.h"

// Writes labels into the plot's bitmap with QPainter, in the application font.
class TQtTextPainter : public ITextPainter {
public:
    void TextOut(TBitmap& bitmap, int x, int y, const std::string& text, TColor font, TColor brush) override;
    int TextWidth(const std::string& text) const override;
};

QColor ToQColor(TColor color);
// The bitmap's pixels as a QImage (no copy; valid while the bitmap keeps its size).
QImage WrapBitmap(TBitmap& bitmap);
