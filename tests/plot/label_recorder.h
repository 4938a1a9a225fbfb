// A text painter for the plot's tests: it draws nothing and keeps each label
// with the place it was written at.
#pragma once

#include <string>
#include <vector>

#include "plot/Graph2D.h"

struct Label {
    int X, Y;
    std::string Text;
};

struct TRecorder : ITextPainter {
    std::vector<Label>* Labels;
    explicit TRecorder(std::vector<Label>* labels) : Labels(labels) {}
    void TextOut(TBitmap&, int x, int y, const std::string& text, TColor, TColor) override {
        Labels->push_back({x, y, text});
    }
};
