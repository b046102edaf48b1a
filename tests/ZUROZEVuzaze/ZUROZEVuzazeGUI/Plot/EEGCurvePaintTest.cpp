// The EEG curve's paint path against Qt's own stroke of every point: whatever shortcut the
// curve takes (a run of pixels per column where the page is dense, the polyline elsewhere), the
// image must be the one the plain polyline through all points gives; and a page reduced to the
// extremes of its pixel columns, as the viewer's chain reduces it, must look like the full page.
#include "ColumnExtremes.h"
#include "EEGPlot.h"
#include "EEGPlotBuffer.h"

#include <qwt_scale_map.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

class PaintedCurve : public EEGCurve
{
public:
    PaintedCurve() : EEGCurve(QStringLiteral("Fp1")) {}
    using EEGCurve::drawLines;
};

constexpr int kWidth = 300;
constexpr int kHeight = 200;

struct Scene
{
    std::vector<double> xs;
    std::vector<double> ys;
    QwtScaleMap xMap;
    QwtScaleMap yMap;
};

// Pages of `points` samples across the canvas; y in axis units 0..100 upward.
Scene sceneOf(int points, const std::vector<double> &ys)
{
    Scene s;
    s.ys = ys;
    s.xs.resize(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        s.xs[static_cast<size_t>(i)] = 3.0 + 10.0 * i / (points - 1);
    s.xMap.setScaleInterval(3.0, 13.0);
    s.xMap.setPaintInterval(0, kWidth - 1);
    s.yMap.setScaleInterval(0.0, 100.0);
    s.yMap.setPaintInterval(kHeight - 1, 0);
    return s;
}

QImage blank()
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// Drawn from the scene's values, or from the display values of the buffer's first channel with
// the range the buffer found for them (as the canvas draws).
QImage drawnByTheCurve(const Scene &s, const QPen &pen, bool antialiased, const QRect &clip = QRect(),
                       const EEGPlotBuffer *source = nullptr)
{
    PaintedCurve curve;
    curve.setRawSamples(s.xs.data(), source ? source->displayValues(0) : s.ys.data(), static_cast<int>(s.xs.size()));
    if (source)
        curve.setRangeSource(source, 0);
    QImage image = blank();
    QPainter painter(&image);
    if (!clip.isNull())
        painter.setClipRect(clip);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    painter.setPen(pen);
    curve.drawLines(&painter, s.xMap, s.yMap, QRectF(0, 0, kWidth, kHeight), 0, static_cast<int>(s.xs.size()) - 1);
    // The painter's pen and brush are as they were for whatever Qwt draws next.
    EXPECT_EQ(painter.pen(), pen);
    EXPECT_EQ(painter.brush().style(), Qt::NoBrush);
    return image;
}

// Every point on its pixel (rounded half away from zero; not finite at 0).
QPolygon pixelsOf(const Scene &s)
{
    QPolygon points;
    for (size_t i = 0; i < s.xs.size(); ++i) {
        const double y = std::isfinite(s.ys[i]) ? qBound(-1.0e6, s.yMap.transform(s.ys[i]), 1.0e6) : 0.0;
        points << QPoint(static_cast<int>(std::lround(s.xMap.transform(s.xs[i]))), static_cast<int>(std::lround(y)));
    }
    return points;
}

// The pixels of the stretches of finite values between those that are no finite number (the
// gaps of a curve), each stretch on its own.
std::vector<QPolygon> finiteStretchesOf(const Scene &s)
{
    const QPolygon points = pixelsOf(s);
    std::vector<QPolygon> stretches(1);
    for (int i = 0; i < points.size(); ++i) {
        if (std::isfinite(s.ys[static_cast<size_t>(i)]))
            stretches.back() << points[i];
        else if (!stretches.back().isEmpty())
            stretches.emplace_back();
    }
    if (stretches.back().isEmpty())
        stretches.pop_back();
    return stretches;
}

// Qt's stroke of each segment from point to point: the pixels the line through all points sets,
// broken where a value is no finite number; a lone value is its point.
// (One polyline call would also add the stroker's own pixels where a polyline turns back.)
QImage strokedSegmentBySegment(const Scene &s, const QPen &pen, const QRect &clip = QRect())
{
    QImage image = blank();
    QPainter painter(&image);
    if (!clip.isNull())
        painter.setClipRect(clip);
    painter.setPen(pen);
    for (const QPolygon &points : finiteStretchesOf(s)) {
        if (points.size() == 1)
            painter.drawPoint(points[0]);
        for (int i = 1; i < points.size(); ++i)
            painter.drawLine(points[i - 1], points[i]);
    }
    return image;
}

QImage strokedAsPolyline(const Scene &s, const QPen &pen, bool antialiased)
{
    QImage image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    painter.setPen(pen);
    painter.drawPolyline(pixelsOf(s));
    return image;
}

int differingPixels(const QImage &a, const QImage &b)
{
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

// The largest distance between the topmost and between the bottommost inked pixels of a column
// in the two images; a column inked in one image only counts as the full height.
int largestColumnEndShift(const QImage &a, const QImage &b)
{
    const QRgb white = QColor(Qt::white).rgba();
    int largest = 0;
    for (int x = 0; x < kWidth; ++x) {
        int top[2] = {-1, -1};
        int bottom[2] = {-1, -1};
        const QImage *images[2] = {&a, &b};
        for (int k = 0; k < 2; ++k)
            for (int y = 0; y < kHeight; ++y)
                if (images[k]->pixel(x, y) != white) {
                    if (top[k] < 0)
                        top[k] = y;
                    bottom[k] = y;
                }
        if ((top[0] < 0) != (top[1] < 0))
            return kHeight;
        largest = std::max({largest, std::abs(top[0] - top[1]), std::abs(bottom[0] - bottom[1])});
    }
    return largest;
}

std::vector<double> series(int n, const std::function<double(int)> &value)
{
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = value(i);
    return v;
}

}  // namespace

TEST(EEGCurvePaint, DensePagesSetThePixelsOfTheLineThroughAllTheirPoints)
{
    std::mt19937 random(17);
    std::normal_distribution<double> noise(50.0, 12.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char *name;
        int points;
        std::vector<double> ys;
        // Pixels a column's ends may lie apart: Qt's stroker steps a segment from far beyond the
        // canvas in fixed point and may set the pixel of the other column at the join.
        int endTolerance;
    } cases[] = {
        // Several samples per column with steps of every size, up and down.
        {"noise, 11 points per column", 3300, series(3300, [&](int) { return noise(random); }), 0},
        {"noise, about 2 points per column", 650, series(650, [&](int) { return noise(random); }), 0},
        {"one point per column", kWidth, series(kWidth, [&](int) { return noise(random); }), 0},
        {"values that are no numbers", 900,
         series(900, [&](int i) { return i % 50 == 7 ? nan : (i % 71 == 3 ? HUGE_VAL : 40.0 + 20.0 * std::sin(i * 0.3)); }), 0},
        // A flat line and a square wave: horizontal runs and full-height joins.
        {"flat", 2000, series(2000, [](int) { return 50.0; }), 0},
        {"square wave", 2000, series(2000, [](int i) { return (i / 100) % 2 ? 10.0 : 90.0; }), 0},
        // Spikes far beyond the canvas on both sides.
        {"clipped spikes", 1200,
         series(1200, [](int i) { return i % 97 == 0 ? 1.0e9 : (i % 89 == 0 ? -1.0e9 : 50.0 + 30.0 * std::sin(i * 0.05)); }), 1},
    };
    const QPen pens[] = {QPen(QColor(0, 0, 150), 0, Qt::SolidLine), QPen(QColor(150, 0, 0), 1, Qt::SolidLine)};
    for (const auto &c : cases) {
        const Scene scene = sceneOf(c.points, c.ys);
        for (const QPen &pen : pens) {
            SCOPED_TRACE(std::string(c.name) + ", pen width " + std::to_string(pen.width()));
            const QImage drawn = drawnByTheCurve(scene, pen, false);
            const QImage stroked = strokedSegmentBySegment(scene, pen);
            EXPECT_GT(differingPixels(drawn, blank()), kWidth / 2);
            if (c.endTolerance == 0) {
                EXPECT_EQ(differingPixels(drawn, stroked), 0);
            }
            EXPECT_LE(largestColumnEndShift(drawn, stroked), c.endTolerance);
        }
    }
}

TEST(EEGCurvePaint, SparsePagesBoldDashedAndAntialiasedCurvesAreQtsPolyline)
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise(50.0, 12.0);
    // One point per column, so the polyline of the curve is the polyline of all points.
    const Scene everyColumn = sceneOf(kWidth, series(kWidth, [&](int) { return noise(random); }));
    const Scene sparse = sceneOf(40, series(40, [&](int) { return noise(random); }));
    const struct
    {
        const char *name;
        const Scene &scene;
        QPen pen;
        bool antialiased;
    } cases[] = {{"fewer points than columns", sparse, QPen(QColor(0, 0, 150), 0, Qt::SolidLine), false},
                 {"bold", everyColumn, QPen(QColor(0, 0, 150), 2, Qt::SolidLine), false},
                 {"dashed", everyColumn, QPen(QColor(0, 0, 150), 0, Qt::DashLine), false},
                 {"antialiased", everyColumn, QPen(QColor(0, 0, 150), 0, Qt::SolidLine), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage drawn = drawnByTheCurve(c.scene, c.pen, c.antialiased);
        EXPECT_GT(differingPixels(drawn, blank()), kWidth / 2);
        EXPECT_EQ(differingPixels(drawn, strokedAsPolyline(c.scene, c.pen, c.antialiased)), 0);
    }
}

TEST(EEGCurvePaint, PaintingPartOfTheCanvasSetsThePixelsOfTheLineThere)
{
    // A curve between y = 40 and y = 60 axis units. Parts of the canvas above it, below it, at
    // its edges and across it are painted as a scroll area asks. The same curve with a value
    // far beyond the canvas (a line through every row below the curve) reaches parts the first
    // does not; a value that is no number is a gap in the curve and reaches nothing.
    const Scene scene = sceneOf(1200, series(1200, [](int i) { return 50.0 + 10.0 * std::sin(i * 0.02); }));
    const Scene odd = sceneOf(1200, series(1200, [](int i) {
        return i == 300 ? std::numeric_limits<double>::quiet_NaN() : (i == 900 ? -1.0e9 : 50.0 + 10.0 * std::sin(i * 0.02));
    }));
    // The same odd values at other places among the points: a count that is no multiple of
    // four, the far value among the last points.
    const Scene oddElsewhere = sceneOf(1203, series(1203, [](int i) {
        return i == 1201 ? -1.0e9 : 50.0 + 10.0 * std::sin(i * 0.02);
    }));
    const Scene unplacedLast = sceneOf(1203, series(1203, [](int i) {
        return i == 1202 ? std::numeric_limits<double>::infinity() : 50.0 + 10.0 * std::sin(i * 0.02);
    }));
    const Scene farAt3 = sceneOf(1203, series(1203, [](int i) {
        return i == 603 ? 1.0e9 : 50.0 + 10.0 * std::sin(i * 0.02);
    }));
    const int top = static_cast<int>(std::lround(scene.yMap.transform(60.0)));
    const int bottom = static_cast<int>(std::lround(scene.yMap.transform(40.0)));
    const struct
    {
        const char *name;
        const Scene &scene;
        QRect clip;
        bool drawsThere;
    } cases[] = {{"above", scene, QRect(0, 0, kWidth, top - 5), false},
                 {"below", scene, QRect(0, bottom + 5, kWidth, kHeight), false},
                 {"its top row", scene, QRect(0, 0, kWidth, top + 1), true},
                 {"its bottom row", scene, QRect(0, bottom, kWidth, kHeight), true},
                 {"across", scene, QRect(0, top + 10, kWidth, 20), true},
                 {"a narrow column", scene, QRect(140, 0, 20, kHeight), true},
                 {"above, with a value that is no number", odd, QRect(0, 0, kWidth, top - 5), false},
                 {"below, with a value far beyond", odd, QRect(0, bottom + 5, kWidth, kHeight), true},
                 {"below, with a value far beyond among the last points", oddElsewhere,
                  QRect(0, bottom + 5, kWidth, kHeight), true},
                 {"above, with the last value no finite number", unplacedLast, QRect(0, 0, kWidth, top - 5), false},
                 {"above, with a value far beyond the top", farAt3, QRect(0, 0, kWidth, top - 5), true},
                 {"below, with a value far beyond the top", farAt3, QRect(0, bottom + 5, kWidth, kHeight), false}};
    const QPen pens[] = {QPen(QColor(0, 0, 150), 0, Qt::SolidLine), QPen(QColor(0, 0, 150), 3, Qt::SolidLine)};
    for (const auto &c : cases) {
        // The same values as a buffer holds them (single precision), drawn from its display values.
        Scene held = c.scene;
        EEGPlotBuffer buffer;
        ASSERT_TRUE(buffer.initializeData(static_cast<int>(held.ys.size()), 1));
        ublas_matrix_fc block(held.ys.size(), 1);
        for (size_t i = 0; i < held.ys.size(); ++i) {
            block(i, 0) = -static_cast<float>(held.ys[i]);
            held.ys[i] = static_cast<double>(static_cast<float>(held.ys[i]));
        }
        buffer.datasizeLength = static_cast<int>(held.ys.size());
        buffer.datasizeChannels = 1;
        ASSERT_TRUE(buffer.fillData(0, block));
        buffer.calculateDisplayValues(0.0, buffer.datasizeLength, 0.0, {0});
        for (const QPen &pen : pens) {
            SCOPED_TRACE(std::string(c.name) + ", pen width " + std::to_string(pen.width()));
            const auto stroked = [&](const Scene &scene) {
                if (pen.width() <= 1)
                    return strokedSegmentBySegment(scene, pen, c.clip);
                QImage image = blank();
                QPainter painter(&image);
                painter.setClipRect(c.clip);
                painter.setPen(pen);
                for (const QPolygon &points : finiteStretchesOf(scene))
                    painter.drawPolyline(points);
                return image;
            };
            const QImage drawn = drawnByTheCurve(c.scene, pen, false, c.clip);
            EXPECT_EQ(differingPixels(drawn, blank()) > 0, c.drawsThere);
            EXPECT_EQ(differingPixels(drawn, stroked(c.scene)), 0);
            const QImage fromBuffer = drawnByTheCurve(held, pen, false, c.clip, &buffer);
            EXPECT_EQ(differingPixels(fromBuffer, blank()) > 0, c.drawsThere);
            EXPECT_EQ(differingPixels(fromBuffer, stroked(held)), 0);
        }
    }
}

TEST(EEGCurvePaint, TheCanvasStoreGetsThePixelsOfTheLine)
{
    // The canvas paints the part of it on screen into a store of that part's size, moved by the
    // part's corner and clipped to it, as a picture or a pixmap of either pixel format; the curve
    // must set there the pixels Qt's stroke sets under the same painter, with an opaque pen and
    // with the half-transparent grey of a channel switched off, which is blended once into each
    // of them (Qt's segments blend twice where they meet).
    std::mt19937 random(41);
    std::normal_distribution<double> noise(50.0, 14.0);
    const Scene scene = sceneOf(3300, series(3300, [&](int) { return noise(random); }));
    const QRect parts[] = {QRect(0, 0, kWidth, kHeight), QRect(37, 52, 190, 71), QRect(-20, 150, 120, 90)};
    const struct
    {
        const char *name;
        QImage::Format format;
        bool pixmap;
    } stores[] = {{"picture, 32-bit", QImage::Format_RGB32, false},
                  {"picture, premultiplied", QImage::Format_ARGB32_Premultiplied, false},
                  {"pixmap", QImage::Format_Invalid, true}};
    const QPen pens[] = {QPen(QColor(150, 0, 0), 0, Qt::SolidLine), QPen(QColor(211, 211, 211, 127), 0, Qt::SolidLine)};
    for (const auto &store : stores) {
        for (const QRect &part : parts) {
            for (const QPen &pen : pens) {
                SCOPED_TRACE(std::string(store.name) + ", part at " + std::to_string(part.x()) + "," +
                             std::to_string(part.y()) + ", pen alpha " + std::to_string(pen.color().alpha()));
                const auto paint = [&](const std::function<void(QPainter &)> &draw) {
                    QPixmap pixmap;
                    QImage picture;
                    if (store.pixmap) {
                        pixmap = QPixmap(part.size());
                        pixmap.fill(Qt::white);
                    } else {
                        picture = QImage(part.size(), store.format);
                        picture.fill(Qt::white);
                    }
                    {
                        QPainter painter;
                        if (store.pixmap)
                            painter.begin(&pixmap);
                        else
                            painter.begin(&picture);
                        painter.translate(-part.topLeft());
                        painter.setClipRect(QRect(0, 0, kWidth, kHeight) & part);
                        painter.setPen(pen);
                        draw(painter);
                    }
                    return (store.pixmap ? pixmap.toImage() : picture).convertToFormat(QImage::Format_RGB32);
                };
                const QImage drawn = paint([&](QPainter &painter) {
                    PaintedCurve curve;
                    curve.setRawSamples(scene.xs.data(), scene.ys.data(), static_cast<int>(scene.xs.size()));
                    curve.drawLines(&painter, scene.xMap, scene.yMap, QRectF(0, 0, kWidth, kHeight), 0,
                                    static_cast<int>(scene.xs.size()) - 1);
                });
                const QImage stroked = paint([&](QPainter &painter) {
                    const QPolygon points = pixelsOf(scene);
                    for (int i = 1; i < points.size(); ++i)
                        painter.drawLine(points[i - 1], points[i]);
                });
                const QImage white = paint([](QPainter &) {});
                const auto differing = [](const QImage &a, const QImage &b) {
                    int n = 0;
                    for (int y = 0; y < a.height(); ++y)
                        for (int x = 0; x < a.width(); ++x)
                            n += a.pixel(x, y) != b.pixel(x, y);
                    return n;
                };
                EXPECT_GT(differing(drawn, white), part.width() / 2);
                const QPoint inside = (QRect(0, 0, kWidth, kHeight) & part).topLeft();
                const QImage once = paint([&](QPainter &painter) { painter.fillRect(QRect(inside, QSize(1, 1)), pen.color()); });
                const QRgb blended = once.pixel(inside - part.topLeft());
                QImage expected = stroked;
                for (int y = 0; y < expected.height(); ++y)
                    for (int x = 0; x < expected.width(); ++x)
                        if (expected.pixel(x, y) != white.pixel(x, y))
                            expected.setPixel(x, y, blended);
                EXPECT_EQ(differing(drawn, expected), 0);
            }
        }
    }
}

TEST(EEGCurvePaint, PageReducedToItsColumnsExtremesLooksAsDrawnWithEverySample)
{
    // A page of `samples` samples 10 s long over the canvas's columns, drawn as the view draws it:
    // the reduced page at evenly spaced times, the axis from its first point to its last; the full
    // page's samples at their own times on that axis. Each column's inked rows must agree within a
    // pixel; every c-th sample of the page (what the reduction replaced), drawn the same way, must
    // not where the page has more than a smooth curve, so the scenes show what a reduction that
    // loses samples looks like.
    std::mt19937 random(29);
    std::normal_distribution<double> noise(0.0, 1.5);
    const struct
    {
        const char *name;
        int samples;
        std::function<double(int)> value;
        bool subsamplingShows;  // every c-th sample is drawn visibly otherwise
    } cases[] = {
        {"one-sample spikes up and down on a noisy baseline, 11 samples per column", 3307,
         [&](int i) { return i == 1001 ? 95.0 : (i == 2203 ? 8.0 : 50.0 + noise(random)); }, true},
        {"a sine of 9 columns per cycle", 3307, [](int i) { return 50.0 + 40.0 * std::sin(i * 2.0 * M_PI / 99.5); }, false},
        {"a sine of 3.3 columns per cycle", 6000, [](int i) { return 50.0 + 40.0 * std::sin(i * 2.0 * M_PI / 66.0); }, true},
        {"steps up and down, 40 samples per column", 12000, [](int i) { return i < 4001 ? 20.0 : (i < 8003 ? 85.0 : 30.0); }, false},
        {"noise, 3.5 samples per column", 1050, [&](int) { return 50.0 + 8.0 * noise(random); }, true},
        {"a spike and a fast sine, 68 samples per column", 20480,
         [](int i) { return i == 10240 ? 99.0 : 50.0 + 20.0 * std::sin(i * 2.0 * M_PI / 410.0); }, true},
    };
    const QPen pens[] = {QPen(QColor(0, 0, 150), 0, Qt::SolidLine), QPen(QColor(150, 0, 0), 1, Qt::SolidLine)};
    for (const auto &c : cases) {
        const int n = c.samples;
        ublas_matrix_fc full(static_cast<size_t>(n), 1);
        for (int i = 0; i < n; ++i)
            full(static_cast<size_t>(i), 0) = static_cast<float>(c.value(i));
        const double factor = n / (3.0 * kWidth);
        ublas_matrix_fc reduced;
        reduceToColumnExtremes(full, factor, reduced);
        ASSERT_EQ(reduced.size1(), static_cast<size_t>(3 * kWidth - 2)) << c.name;
        const int m = static_cast<int>(reduced.size1());
        const double seconds = 10.0;
        const auto sceneAt = [&](int points, const std::function<double(int)> &x, const std::function<double(int)> &y) {
            Scene s;
            for (int i = 0; i < points; ++i) {
                s.xs.push_back(x(i));
                s.ys.push_back(y(i));
            }
            s.xMap.setScaleInterval(0.0, seconds * (m - 1) / m);
            s.xMap.setPaintInterval(0, kWidth - 1);
            s.yMap.setScaleInterval(0.0, 100.0);
            s.yMap.setPaintInterval(kHeight - 1, 0);
            return s;
        };
        const Scene everySample = sceneAt(n, [&](int i) { return seconds * i / n; },
                                          [&](int i) { return static_cast<double>(full(static_cast<size_t>(i), 0)); });
        const Scene extremes = sceneAt(m, [&](int k) { return seconds * k / m; },
                                       [&](int k) { return static_cast<double>(reduced(static_cast<size_t>(k), 0)); });
        const Scene subsampled = sceneAt(m, [&](int k) { return seconds * k / m; }, [&](int k) {
            return static_cast<double>(full(static_cast<size_t>(std::llround(static_cast<double>(k) * n / m)), 0));
        });
        for (const QPen &pen : pens) {
            SCOPED_TRACE(std::string(c.name) + ", pen width " + std::to_string(pen.width()));
            const QImage drawn = drawnByTheCurve(everySample, pen, false);
            EXPECT_GT(differingPixels(drawn, blank()), kWidth);
            EXPECT_LE(largestColumnEndShift(drawnByTheCurve(extremes, pen, false), drawn), 1);
            if (c.subsamplingShows) {
                EXPECT_GT(largestColumnEndShift(drawnByTheCurve(subsampled, pen, false), drawn), 1);
            }
        }
    }
}

TEST(EEGCurvePaint, ACurveWithAGapIsLookedAtOnlyWhereItsValuesLie)
{
    // A curve between y = 40 and y = 60 axis units with a stretch of missing samples draws
    // nothing in the gap, so a part of the canvas above or below its values (the channels of a
    // tall view outside the part on screen) is no reason to place its points; nor is any part
    // for a curve missing every sample.
    const auto withGap = [](int i) {
        return i >= 400 && i < 500 ? std::numeric_limits<double>::quiet_NaN() : 50.0 + 10.0 * std::sin(i * 0.02);
    };
    const Scene gap = sceneOf(1200, series(1200, withGap));
    const Scene missing = sceneOf(1200, series(1200, [](int) { return std::numeric_limits<double>::quiet_NaN(); }));
    const int top = static_cast<int>(std::lround(gap.yMap.transform(60.0)));
    const int bottom = static_cast<int>(std::lround(gap.yMap.transform(40.0)));
    const struct
    {
        const char *name;
        const Scene &scene;
        QRect clip;
        bool reaches;
    } cases[] = {{"above, from the top row", gap, QRect(0, 0, kWidth, top - 5), false},
                 {"above", gap, QRect(0, 10, kWidth, top - 15), false},
                 {"below", gap, QRect(0, bottom + 5, kWidth, kHeight), false},
                 {"across", gap, QRect(0, top + 10, kWidth, 20), true},
                 {"every sample missing, the top rows", missing, QRect(0, 0, kWidth, 20), false},
                 {"every sample missing, the whole canvas", missing, QRect(0, 0, kWidth, kHeight), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The range looked for now, and the one a buffer found when it calculated the values.
        PaintedCurve curve;
        const int last = static_cast<int>(c.scene.ys.size()) - 1;
        EXPECT_EQ(curve.mayReach(c.scene.ys.data(), 0, last, c.scene.yMap, c.clip, 1.0), c.reaches);
        EEGPlotBuffer buffer;
        ASSERT_TRUE(buffer.initializeData(last + 1, 1));
        ublas_matrix_fc block(static_cast<size_t>(last + 1), 1);
        for (int i = 0; i <= last; ++i)
            block(static_cast<size_t>(i), 0) = -static_cast<float>(c.scene.ys[static_cast<size_t>(i)]);
        buffer.datasizeLength = last + 1;
        buffer.datasizeChannels = 1;
        ASSERT_TRUE(buffer.fillData(0, block));
        buffer.calculateDisplayValues(0.0, buffer.datasizeLength, 0.0, {0});
        curve.setRangeSource(&buffer, 0);
        EXPECT_EQ(curve.mayReach(buffer.displayValues(0), 0, last, c.scene.yMap, c.clip, 1.0), c.reaches);
    }
}
