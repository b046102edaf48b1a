#pragma once
// Plots as the trend widget sets them up (init, maps, begin and end, time axis), shown at a fixed
// size so that their canvases can be grabbed and measured.
#include "PlotBase.h"
#include "QuorvexTest.h"

#include <QImage>
#include <QTest>

#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace pt = boost::posix_time;

inline pt::ptime at(const char *text)
{
    return pt::time_from_string(text);
}

template <class P>
std::unique_ptr<P> shownPlot(const pt::ptime &begin, const pt::ptime &end, int width = 800, int height = 260)
{
    auto plot = std::make_unique<P>();
    EXPECT_TRUE(plot->init());
    plot->patientBegin = begin;
    plot->patientEnd = end;
    plot->initializeXAxis();
    plot->resize(width, height);
    plot->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
    plot->replot();
    return plot;
}

// The canvas as drawn; with VELTRIGUI_SCREENSHOTS set to a folder, also saved there to be looked at.
inline QImage canvasImage(QwtPlot &plot)
{
    plot.replot();
    const QImage image = plot.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = qEnvironmentVariable("VELTRIGUI_SCREENSHOTS");
    if (!folder.isEmpty()) {
        static int count = 0;
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        plot.grab().save(QStringLiteral("%1/%2_%3.png").arg(folder, QString::fromLatin1(test ? test->name() : "plot")).arg(++count));
    }
    return image;
}

// The rows of column x whose pixel has exactly this colour.
inline std::vector<int> rowsOfColour(const QImage &image, int x, const QColor &colour)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y).rgb() == colour.rgb())
            rows.push_back(y);
    return rows;
}

inline std::vector<int> columnsOfColour(const QImage &image, int y, const QColor &colour)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).rgb() == colour.rgb())
            columns.push_back(x);
    return columns;
}

inline double mean(const std::vector<int> &v)
{
    double s = 0;
    for (int x : v)
        s += x;
    return v.empty() ? -1 : s / double(v.size());
}

// RGB of an HSL colour on Qt's scales (hue in degrees, saturation and lightness 0..255), as
// Python's colorsys converts it.
inline QColor colorsysHsl(int hue, int saturation, int lightness)
{
    QByteArray out;
    const QString script = QStringLiteral("import colorsys\nr,g,b = colorsys.hls_to_rgb(%1/360.0, %2/255.0, %3/255.0)\n"
                                          "print(round(r*255), round(g*255), round(b*255))")
                               .arg(hue)
                               .arg(lightness)
                               .arg(saturation);
    if (QuorvexTest::runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), script}, {}, &out) != 0)
        return QColor();
    const QList<QByteArray> parts = out.trimmed().split(' ');
    return parts.size() == 3 ? QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()) : QColor();
}

inline bool closeColour(const QColor &a, const QColor &b, int tolerance = 1)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
