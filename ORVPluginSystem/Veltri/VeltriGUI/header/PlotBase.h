#pragma once
// The base of every trend plot: a Qwt plot on the shared time scale (x = xOffset + seconds since
// patientBegin, xOffset = minutes x 60 + seconds of patientBegin's time of day), with the shared
// look, a magnifier and a panner that the trend widget drives, and the marker shapes.
#include "VeltriResultRecords.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPalette>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QSizeF>
#include <QVector>

#include <qwt_date_scale_draw.h>
#include <qwt_plot.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_scale_draw.h>

#include <map>
#include <vector>

class QTimer;
class QwtPlotGrid;
class QwtScaleDiv;
class QwtPlotShapeItem;

// Builds the paths of the marker shapes; position is the corner with the smaller x and y.
class ShapeFactoryVeltri
{
public:
    enum Shape { Rectangle = 0, TopEdgeLine = 2, PatternLocalization = 3, BackgroundRectangle = 5, TopEdgeBar = 6 };
    // codes: ACNSMT1, orientationSide, orientationArea of a pattern (PatternLocalization only).
    static QPainterPath createShape(Shape shape, const QVector<int> &codes, const QPointF &position,
                                    const QSizeF &size);
};

// Zooms the time axis to a width in seconds around an anchor; never below lowerLimit.
class PlotMagnifier : public QwtPlotMagnifier
{
    Q_OBJECT
public:
    explicit PlotMagnifier(QWidget *canvas);
    // factor is the new visible width in seconds, not a ratio.
    void rescale(double factor) override;
    // zoomLevels: the trend window's 22 levels, level -> visible width in seconds.
    void initStepSizes(std::map<int, int> &zoomLevels);

    std::map<int, int> stepSizes;
    double currentStep = 0;
    double lowerLimit = 0;
    double anchorRatio = 0;

public slots:
    void slot_xResolutionChanged(double val);
};

// Pans the time axis; the trend widget moves all plots through their panners.
class PlotPanner : public QwtPlotPanner
{
public:
    explicit PlotPanner(QWidget *canvas);
    // Moves the view by dx canvas pixels (positive: to earlier times), never below lowerLimit.
    // The distance is not rounded to whole pixels: plots whose canvases differ in width then move
    // by the same seconds and keep showing the same times, step after step.
    void panBy(double dx);

    double lowerLimit = 0;
    double step = 0;
};

// The time axis of a trend plot shows ticks only; the time line writes the times.
class TimeDateScaleDraw : public QwtDateScaleDraw
{
public:
    TimeDateScaleDraw();
    QwtText label(double value) const override;
};

class PlotBase : public QwtPlot
{
    Q_OBJECT
public:
    enum Plot { MainTerm = 1, Frequency = 2, Overlay = 3, BurstSuppression = 4, AmplitudeAttenuation = 5,
                SuppressionTime = 6 };

    explicit PlotBase(QWidget *parent = nullptr);
    ~PlotBase() override;

    virtual bool init() = 0;
    virtual void initializeYAxis();
    virtual void initializeXAxis();
    virtual void setColoring();
    virtual void updatePlotMarkerItems(std::map<int, s_DorvikMarker> markers) = 0;

    void addMarkerShape(int id, PlotBase::Plot plot, const QString &title, ShapeFactoryVeltri::Shape shape,
                        const QColor &color, const QPointF &position, const QSizeF &size, QString patternType);
    static QColor patternTypeColor(QString patternType);
    double canvasXToTime(double canvasX) const;
    double parentXToTime(int parentX) const;
    int timeToParentX(double x) const;
    double timeToCanvasX(double x) const;
    void storeXAxisBounds();
    void addProcessingDelayShape(int seconds);
    void updateProcessingDelayShape(int seconds);
    static bool isShapeItemInRect(const QRectF &rect, QwtPlotShapeItem *item);

    // Qwt's replot; a merged replot waiting is then done with.
    void replot() override;
    // The replot after new results: at once when the plot was not replotted for the last
    // mergeMilliseconds, otherwise once when they have passed, so that the pages of a stored run
    // arriving one after the other cost a replot per interval rather than one each. Until then
    // whatever draws the canvas draws the items as they are now.
    void replotMerged();
    bool replotPending() const;
    static constexpr int mergeMilliseconds = 200;

    // x value of a time on the shared scale; false when the time arithmetic fails (a time that
    // is not set).
    bool timeToX(const boost::posix_time::ptime &t, double &x) const;
    // Seconds between two times with microsecond resolution; false when either is not set.
    static bool secondsBetween(const boost::posix_time::ptime &from, const boost::posix_time::ptime &to,
                               double &seconds);

    double xOffset = 0;
    PlotPanner *panner = nullptr;
    PlotMagnifier *magnifier = nullptr;
    QwtPlotGrid *grid = nullptr;
    double visibleLower = 0;
    double visibleUpper = 10800;
    boost::posix_time::ptime patientBegin;
    boost::posix_time::ptime patientEnd;
    double visibleSpan = 10800;
    dorvikMarkerMap *markerMap = nullptr;
    dorvikBGEEGMap *bgeegMap = nullptr;
    dorvikAEEGMap *aeegMap = nullptr;
    dorvikHRMap *hrMap = nullptr;
    dorvikSeizureMap *seizureMap = nullptr;
    QwtPlotShapeItem *processingDelayShape = nullptr;
    bool hidePD = false;
    bool hideRDA = false;
    bool hideRDAS = false;
    bool hideRTA = false;
    bool hideRAA = false;

signals:
    void sig_sendGUIError();
    void sig_updateRightExtentForScrollAreaBar();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Qwt's drawing of the items in z order, with the many small marker shapes of days of results
    // drawn as the pixels they cover (see PlotBase.cpp).
    void drawItems(QPainter *painter, const QRectF &canvasRect, const QwtScaleMap maps[axisCnt]) const override;
    // The shared start of init: mouse tracking and the title in the trend plots' font.
    void setUpTrendPlot(const QString &title);
    // The shared look of the marker strips: hidden time axis and labels, the trend palette, the
    // flat canvas; false (logged in the owner's name) when the canvas is no Qwt plot canvas.
    bool setUpStripPlot(const QString &title, const char *owner);
    // The trend palette on the axes and the canvas, the canvas background.
    void applyTrendPalette();
    // Sets up the time axis values (span, offset, bounds, limits) shared by all plots.
    void initializeTimeScale();
    void reportError(const char *text);
    // The pen (the colour as given, cosmetic, solid, square cap, miter join) and the solid brush
    // (the colour made opaque) of the marker shapes of one colour. Every shape of a colour shares
    // this plot's one pair: an own copy would cost a few hundred bytes per shape, times tens of
    // thousands of shapes in days of results.
    void paintShape(QwtPlotShapeItem *item, const QColor &color);
    // Connects or disconnects Qwt's feed of item legend data to legend items on the canvas.
    void followLegendItems(bool on);
    bool processingDelayRect(int seconds, QPointF &position, QSizeF &size) const;
    // Creates the y scale division once (from the first to the last major tick), then sets its
    // ticks and interval and installs it on the left axis.
    void applyYScaleDiv(QwtScaleDiv *&div, double lower, double upper, const QList<double> &major,
                        const QList<double> &medium, const QList<double> &minor);

private:
    int legendItemCount = 0;
    bool legendItemsFollowed = true;
    QTimer *mergedReplot = nullptr;
    QElapsedTimer sinceReplot;
    struct ShapePaint
    {
        QColor color;
        QPen pen;
        QBrush brush;
    };
    std::vector<ShapePaint> shapePaints;
};

// A y scale draw that also writes the labels of its medium ticks (the row names of a plot whose
// major ticks are the row borders).
class MediumLabelScaleDraw : public QwtScaleDraw
{
public:
    void draw(QPainter *painter, const QPalette &palette) const override;
};

// The colours of the trend plots' axes and canvas: ticks grey, labels dark grey, window light grey.
QPalette trendPlotPalette();

// The title text of every trend plot: 11 points, normal weight, small capitals, left aligned.
QwtText trendPlotTitle(const QString &text);
