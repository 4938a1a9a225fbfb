// Pieces the window's source files share: entry colours on widgets, UTF-8
// texts, and the two containers that lay out their children on resize.
#pragma once

#include <functional>
#include <string>

#include <QLineEdit>
#include <QWidget>

#include "PlotWidget.h"

constexpr int EditHeight = 28;  // px, every entry of the pages

inline void SetEntryColor(QLineEdit* edit, TColor color) {
    edit->setProperty("entryColor", color);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, ToQColor(color));
    edit->setPalette(palette);
}

inline QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// The upper side of the splitter: the plot fills it, the error line lies
// over its bottom edge.
class TPlotSide : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* Plot = nullptr;
    QWidget* ErrorLine = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        if (Plot != nullptr) Plot->setGeometry(rect());
        if (ErrorLine != nullptr) ErrorLine->setGeometry(0, height() - 26, width(), 26);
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

