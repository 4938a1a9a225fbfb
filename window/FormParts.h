// Pieces the window's source files share: entry colours on widgets, UTF-8
// texts, and the two containers that lay out their children on resize.
#pragma once

#include <algorithm>
#include <functional>
#include <string>

#include <QLineEdit>
#include <QWidget>

#include "plot/qt/PlotWidget.h"

constexpr int EditHeight = 28;  // px, every entry of the pages

inline void SetEntryColor(QLineEdit* edit, TColor color) {
    edit->setProperty("entryColor", color);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, ToQColor(color));
    edit->setPalette(palette);
}

inline QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// The upper side of the splitter: the plot fills it, and gives the message
// line its bottom edge while there is a message, so that the line never
// covers the plot's axis labels.
class TPlotSide : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* Plot = nullptr;
    QWidget* ErrorLine = nullptr;
    static constexpr int LineHeight = 26;

    void Arrange() {
        const bool line = ErrorLine != nullptr && !ErrorLine->isHidden();
        if (Plot != nullptr) Plot->setGeometry(0, 0, width(), std::max(1, height() - (line ? LineHeight : 0)));
        if (ErrorLine != nullptr) ErrorLine->setGeometry(0, height() - LineHeight, width(), LineHeight);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        Arrange();
        QWidget::resizeEvent(event);
    }
};

// A page whose children are laid out by the window on every resize.
class TResizingPage : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (OnResize) OnResize();
    }
};

