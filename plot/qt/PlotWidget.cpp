#include "plot/qt/PlotWidget.h"

#include <algorithm>

#include <QGuiApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

class TQtKeyTimer : public TKeyTimer {
public:
    explicit TQtKeyTimer(QTimer& timer) : Timer(timer) {}
    void SetEnabled(bool enabled) override {
        TKeyTimer::SetEnabled(enabled);
        if (enabled && !Timer.isActive()) Timer.start();
        if (!enabled) Timer.stop();
    }

private:
    QTimer& Timer;
};

class TQtKeyCatcher : public TKeyCatcher {
public:
    explicit TQtKeyCatcher(QLineEdit& edit) : Edit(edit) {}
    bool HasFocus() const override { return Edit.hasFocus(); }
    void SetFocus() override { Edit.setFocus(Qt::MouseFocusReason); }

private:
    QLineEdit& Edit;
};

}  // namespace

TPlotWidget::TPlotWidget(QWidget* parent)
    : QWidget(parent), Plot(std::make_unique<TGraph2D>(width(), height())) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);  // a press hands the focus to the catcher

    Timer = new QTimer(this);
    Timer->setInterval(Plot->Timer().Interval());
    Plot->SetKeyTimer(std::make_unique<TQtKeyTimer>(*Timer));
    connect(Timer, &QTimer::timeout, this, [this] { Plot->KeyTimerTick(&Plot->Timer()); });

    // Invisible above the visible area, read-only: it only takes the focus
    // and the keys, and shows or removes the plot's focus frame.
    Catcher = new QLineEdit(this);
    Catcher->setReadOnly(true);
    Catcher->setFocusPolicy(Qt::ClickFocus);  // not taken by Tab or at window start
    Catcher->move(0, -100);
    Catcher->installEventFilter(this);
    Plot->SetKeyCatcher(std::make_unique<TQtKeyCatcher>(*Catcher));

    // Moves without a button pressed reach the plot too: they drive the readout.
    setMouseTracking(true);
    Status = new QLabel(this);
    Status->setObjectName("PlotReadout");
    Status->setAttribute(Qt::WA_TransparentForMouseEvents);
    Status->setAutoFillBackground(true);
    Status->setContentsMargins(4, 1, 4, 1);
    Status->hide();

    Plot->TextPainter = std::make_unique<TQtTextPainter>();
    // A redraw asked for from outside is shown at the next paint; one done
    // by the paint itself is shown right there.
    Plot->OnPresent = [this] {
        Fresh = true;
        if (!Painting) update();
        ShowReadout();  // new curves or a new range: the same positions read other values
    };
}

TPlotWidget::~TPlotWidget() {
    // The control goes first: its timer and catcher wrappers refer to the
    // Qt children that QWidget destroys afterwards.
    Plot.reset();
}

void TPlotWidget::paintEvent(QPaintEvent*) {
    const TBitmap& bitmap = Plot->Bitmap;
    if (!Fresh || bitmap.Width() != width() || bitmap.Height() != height()) {
        Painting = true;
        Plot->Redraw(Plot.get());
        Painting = false;
    }
    Fresh = false;
    QPainter painter(this);
    painter.drawImage(0, 0, WrapBitmap(Plot->Bitmap));
    if (!Plot->XAxes.empty()) {
        painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
        for (double x : Cursors.Pinned()) {
            const int column = Plot->XAxes[0]->ValueToPixel(x);
            painter.drawLine(column, 0, column, height());
        }
    }
}

void TPlotWidget::ShowReadout() {
    // Over the data area only: the colour bar's columns read no cell.
    std::optional<std::string> cell;
    if (CellReadout && HoverX && !Plot->YAxes.empty() && HoverPixel.x() < Plot->PlotWidth())
        cell = CellReadout(Plot->XAxes[0]->PixelToValue(HoverPixel.x()), Plot->YAxes[0]->PixelToValue(HoverPixel.y()));
    const QString text = QString::fromStdString(cell ? *cell : Cursors.Text(*Plot, HoverX));
    if (text == Status->text() && Status->isVisible() == !text.isEmpty()) return;
    // A cell's many figures go on as many lines as they need; the curves
    // read on one line as ever.
    Status->setWordWrap(cell.has_value());
    Status->setText(text);
    Status->setVisible(!text.isEmpty());
    Status->adjustSize();
    PlaceReadout();
}

// Along the bottom edge, unless the horizontal axis' labels lie there (an
// axis whose zero is below the view): then along the top edge.
void TPlotWidget::PlaceReadout() {
    const int lines = Status->wordWrap() ? Status->heightForWidth(width()) : Status->height();
    int top = height() - lines;
    if (!Plot->XAxes.empty() && !Plot->YAxes.empty()) {
        const int row = std::clamp(Plot->YAxes[0]->ValueToPixel(Plot->XAxes[0]->Position), 0, height() - 1);
        const int labelsEnd = std::min(row + 1, height() - 18) + 18;
        if (labelsEnd > top) top = 0;
    }
    Status->setGeometry(0, top, width(), lines);
}

void TPlotWidget::resizeEvent(QResizeEvent* event) {
    Plot->SetSize(width(), height());
    Fresh = false;
    PlaceReadout();
    QWidget::resizeEvent(event);
}

void TPlotWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    PressAt = p;
    Plot->GraphMouseDown(p.x(), p.y());
}

void TPlotWidget::mouseReleaseEvent(QMouseEvent* event) {
    Plot->GraphMouseUp();
    const QPoint p = event->position().toPoint();
    // A drag pans; only a press and release in one place pins a cursor.
    if (event->button() == Qt::LeftButton && !Plot->XAxes.empty() &&
        TReadout::IsClick(PressAt.x(), PressAt.y(), p.x(), p.y())) {
        const double x = Plot->XAxes[0]->PixelToValue(p.x());
        if (CellClicked && !Plot->YAxes.empty() && p.x() < Plot->PlotWidth() &&
            CellClicked(x, Plot->YAxes[0]->PixelToValue(p.y())))
            return;
        Cursors.Click(x);
        ShowReadout();
        update();
    }
}

void TPlotWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Plot->GraphMouseMove(p.x(), p.y(), Plot.get());
    if (!Plot->XAxes.empty()) HoverX = Plot->XAxes[0]->PixelToValue(p.x());
    HoverPixel = p;
    ShowReadout();
}

void TPlotWidget::leaveEvent(QEvent* event) {
    HoverX.reset();
    ShowReadout();
    QWidget::leaveEvent(event);
}

void TPlotWidget::wheelEvent(QWheelEvent* event) {
    const QPoint p = event->position().toPoint();
    Plot->GraphMouseWheel(event->angleDelta().y(), p.x(), p.y(), Plot.get());
    event->accept();
}

int TPlotWidget::VirtualKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    default: return 0;
    }
}

TShiftState TPlotWidget::ShiftState(Qt::KeyboardModifiers modifiers) {
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= ssShift;
    if (modifiers & Qt::AltModifier) shift |= ssAlt;
    if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
    return shift;
}

bool TPlotWidget::HandleKey(QKeyEvent* event, bool down) {
    if (event->key() == Qt::Key_Escape && !Cursors.Pinned().empty()) {
        if (down) {
            Cursors.Clear();
            ShowReadout();
            update();
        }
        return true;
    }
    // Auto-repeat sends release/press pairs while a key is held; the key stays down.
    if (event->isAutoRepeat()) return VirtualKey(event->key()) != 0;
    if (down)
        Plot->GraphKeyDown(VirtualKey(event->key()), ShiftState(event->modifiers()));
    else
        Plot->GraphKeyUp(VirtualKey(event->key()), ShiftState(event->modifiers()));
    return VirtualKey(event->key()) != 0;
}

void TPlotWidget::keyPressEvent(QKeyEvent* event) {
    if (!HandleKey(event, true)) QWidget::keyPressEvent(event);
}

void TPlotWidget::keyReleaseEvent(QKeyEvent* event) {
    if (!HandleKey(event, false)) QWidget::keyReleaseEvent(event);
}

bool TPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Catcher && Plot) {
        switch (event->type()) {
        case QEvent::KeyPress:
            return HandleKey(static_cast<QKeyEvent*>(event), true);
        case QEvent::KeyRelease:
            return HandleKey(static_cast<QKeyEvent*>(event), false);
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            Plot->Redraw(Catcher);  // shows or removes the focus frame
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
