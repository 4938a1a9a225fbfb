// Pieces the window's source files share: entry colours on widgets, UTF-8
// texts, and the two containers that lay out their children on resize.
#pragma once

#include <algorithm>
#include <functional>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "plot/qt/PlotWidget.h"

constexpr int EditHeight = 28;  // px, every entry of the pages

// Entry colours (0x00BBGGRR).
constexpr TColor ErrorColor = 0x6060FF;    // light red: the text does not convert
constexpr TColor EditColor = clWhite;      // an entry that converted
constexpr TColor DerivedColor = clSilver;  // derived or computed, read-only

inline void SetEntryColor(QLineEdit* edit, TColor color) {
    edit->setProperty("entryColor", color);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, ToQColor(color));
    edit->setPalette(palette);
}

// Labels and entries placed left to right on one row of a page (a view
// choice and its settings); each entry reports its changes to `Changed`.
struct TControlRow {
    QWidget* Page;
    int Top;
    std::function<void()> Changed;
    TColor Color;
    int X = 16;

    QLabel* Label(const char* name, const QString& caption) {
        auto* l = new QLabel(caption, Page);
        l->setObjectName(name);
        l->adjustSize();
        l->move(X, Top + 2 + (EditHeight - 4 - l->height()) / 2);
        X += l->width() + 4;
        return l;
    }
    QLineEdit* Edit(const char* name, const QString& text, int width) {
        auto* e = new QLineEdit(text, Page);
        e->setObjectName(name);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setGeometry(X, Top, width, EditHeight - 4);
        SetEntryColor(e, Color);
        QObject::connect(e, &QLineEdit::textChanged, Page, [changed = Changed] { changed(); });
        X += width + 4;
        return e;
    }
};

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

