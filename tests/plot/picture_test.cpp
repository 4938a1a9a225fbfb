// A plot holding a colour map written as a picture: the bar is part of the
// plot's bitmap, so PNG and SVG (which embeds the bitmap) carry it as drawn,
// the legend kept left of it.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTest>

#include "picture/PlotPicture.h"
#include "plot/DemoScene.h"
#include "plot/qt/TextPainter.h"

class PlotPictureTest : public QObject {
    Q_OBJECT

private:
    // The columns of the bar's band in `image` as in the plot's bitmap, row
    // for row; the data area's top rows (the legend's) may differ.
    static int BandDifferences(const QImage& image, TGraph2D& g) {
        const QImage bitmap = WrapBitmap(g.Bitmap);
        int differences = 0;
        for (int y = 0; y < g.Height(); ++y)
            for (int x = g.PlotWidth(); x < g.Width(); ++x)
                differences += (image.pixel(x, y) & 0xFFFFFF) != (bitmap.pixel(x, y) & 0xFFFFFF);
        return differences;
    }

    // The PNG that QSvgGenerator embeds for a drawn image.
    static QImage EmbeddedImage(const QByteArray& svg) {
        const QByteArray marker = "data:image/png;base64,";
        const qsizetype start = svg.indexOf(marker);
        if (start < 0) return {};
        const qsizetype from = start + marker.size();
        const qsizetype end = svg.indexOf('"', from);
        return QImage::fromData(QByteArray::fromBase64(svg.mid(from, end - from)), "PNG");
    }

private slots:
    void ColorMapPicturesCarryTheirBar() {
        TGraph2D g(800, 400);
        g.TextPainter = std::make_unique<TQtTextPainter>();
        const TColorMapScene scene = BuildColorMapScene(g);
        scene.Map->Caption = "efficiency";  // a bar wider than the room the legend leaves for an axis' labels
        ShowFitted(g, this);
        QVERIFY(g.PlotWidth() < 800 - 80);

        const TViewLines lines;
        TPlotPicture picture = PlotPicture(g, lines, TViewResult{});
        QCOMPARE(picture.DataWidth, g.PlotWidth());
        std::string error;
        const QByteArray png = EncodePicture(picture, TPictureFormat::Png, error);
        QVERIFY2(!png.isEmpty(), error.c_str());
        const QImage decoded = QImage::fromData(png, "PNG");
        QCOMPARE(decoded.size(), QSize(800, 400));
        QCOMPARE(BandDifferences(decoded, g), 0);
        // The legend is there, in the data area.
        const QImage bitmap = WrapBitmap(g.Bitmap);
        int legend = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < g.PlotWidth(); ++x) legend += decoded.pixel(x, y) != bitmap.pixel(x, y);
        QVERIFY(legend > 100);

        const QByteArray svg = EncodePicture(picture, TPictureFormat::Svg, error);
        QVERIFY2(!svg.isEmpty(), error.c_str());
        const QImage embedded = EmbeddedImage(svg);
        QCOMPARE(embedded.size(), QSize(800, 400));
        QCOMPARE(BandDifferences(embedded, g), 0);

        // Placed by the plot's whole width, the legend would reach into the band.
        picture.DataWidth = 0;
        QVERIFY(BandDifferences(PictureImage(picture), g) > 0);

        const QString folder = qEnvironmentVariable("SRCCALC_PICTURES", QDir::currentPath());
        QDir().mkpath(folder);
        picture.DataWidth = g.PlotWidth();
        QVERIFY(WritePicture((folder + "/plot_colormap_picture.png").toStdString(), picture, TPictureFormat::Png, error));
        QVERIFY(WritePicture((folder + "/plot_colormap_picture.svg").toStdString(), picture, TPictureFormat::Svg, error));
    }
};

QTEST_MAIN(PlotPictureTest)
#include "picture_test.moc"
