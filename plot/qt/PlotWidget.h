// The Qt shell of the plot control: shows the control's bitmap and feeds
// Qt's mouse, wheel and key events into its handlers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "plot/Graph2D.h"
#include "plot/qt/TextPainter.h"
#include "plot/Readout.h"

class TPlotWidget : public QWidget {
    Q_OBJECT

public:
    explicit TPlotWidget(QWidget* parent = nullptr);
    ~TPlotWidget() override;

    TGraph2D& Graph() { return *Plot; }

    // Qt key code to the plot's virtual key code (arrows 37..40, others 0).
    static int VirtualKey(int qtKey);
    static TShiftState ShiftState(Qt::KeyboardModifiers modifiers);

    // The readout along the plot's bottom edge: the values under the mouse,
    // the pinned cursors' values or their differences.
    QString StatusText() const { return Status->text(); }
    const TReadout& Readout() const { return Cursors; }

    // A grid of cells under the curves (a colour map): at a position of the
    // first axes, the reading of the cell there in place of the curves'
    // (none outside the cells), and what a click on it does (true: done, no
    // cursor pinned). Unset, the readout reads the curves alone.
    std::function<std::optional<std::string>(double x, double y)> CellReadout;
    std::function<bool(double x, double y)> CellClicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HandleKey(QKeyEvent* event, bool down);
    void ShowReadout();

    std::unique_ptr<TGraph2D> Plot;
    QLineEdit* Catcher;  // child; holds the keyboard focus for the plot
    QTimer* Timer;       // child; repeats keyboard pan and zoom
    bool Fresh = false;     // the bitmap holds the current picture
    bool Painting = false;  // inside paintEvent
    QLabel* Status;         // child; the readout
    void PlaceReadout();
    TReadout Cursors;
    std::optional<double> HoverX;  // horizontal value under the mouse, while it is over the plot
    QPoint HoverPixel;             // where the mouse is: the cells are read at their values as they stand
    QPoint PressAt;                // where the last press was: a release near it is a click
};
