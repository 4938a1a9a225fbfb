// A picture stretched to the widget's size, drawn from SVG artwork.
#pragma once

#include <QSvgRenderer>
#include <QWidget>

class TPicture : public QWidget {
public:
    TPicture(const QString& resource, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer Renderer;
};
