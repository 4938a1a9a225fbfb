/*
 * Renders the SVG anew at each paint instead of scaling a stored image, so its edges stay sharp.
 */
#include "window/Picture.h"

#include <QPainter>

TPicture::TPicture(const QString& resource, QWidget* parent) : QWidget(parent), Renderer(resource) {
    // Clicks reach what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
}

QSize TPicture::sizeHint() const { return Renderer.defaultSize(); }

void TPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Renderer.render(&painter, QRectF(rect()));
}
