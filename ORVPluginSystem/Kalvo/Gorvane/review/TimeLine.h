#pragma once
// TimeLine: the overview plot of the spike review. One small rectangle for every spike stored for
// the run, at the spike's time in the row of the electrode that labels its cluster; underneath
// them the analysed parts of the recording, the part being analysed now and the review range.
// The user selects a spike with the mouse and drags the review range's borders; the spike table's
// selection, the selected cluster's row, invalid spikes and hidden single spikes are shown.
//
// All x values are seconds from the full hour at or before `recordingBegin`; `xOffset` is the x
// of `recordingBegin`, a spike lies at x = beginTime + xOffset. Row values grow downwards from 0.
//
// The spikes are painted by one plot item (SpikeMarkersItem) from `markers`, so a zoom or a
// scroll of tens of thousands of spikes is one pass over plain rectangles.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"
#include "PluginDBManager.h"  // s_ProcessedRange
#include "ReviewRangeEditor.h"
#include "TimeLineAxes.h"
#include "ViewerRecords.h"  // the time type's meta type

#include <qwt_plot.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_item.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_scale_div.h>

#include <QBrush>
#include <QColor>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

// The rectangle of one spike as the time line draws it.
struct s_spikeShape
{
    QRectF rect;     // x from the spike's begin, 0.1 s wide; the full height of its row
    QColor outline;  // cosmetic pen
    QColor fill;
    double z = 4.0;
    bool visible = true;
};

// One spike as the time line holds it.
struct s_KalvoMarker
{
    int resultID = -1;
    float beginTime = 0.0f;  // seconds after the run's time base
    float endTime = 0.0f;
    int clusterID = -1;
    QString clusterLabel;  // upper case
    bool isEnabled = true;
    bool notSingleSpike = false;
    std::optional<s_spikeShape> shape;  // none until the spike is drawn
};

// Paints the shapes of all spikes of a time line, lowest z first, the spikes of one z in
// identifier order. Its own z lies above the review range.
class SpikeMarkersItem : public QwtPlotItem
{
public:
    explicit SpikeMarkersItem(const std::map<int, s_KalvoMarker> *markers);

    int rtti() const override;
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

private:
    struct Batch
    {
        QColor outline, fill;
        std::vector<QRect> rects;
    };

    const std::map<int, s_KalvoMarker> *markers;
    mutable std::map<std::tuple<double, QRgb, QRgb>, Batch> batches;  // z, outline, fill
};

class TimeLine : public QwtPlot
{
    Q_OBJECT
public:
    explicit TimeLine(QWidget *parent = nullptr);
    ~TimeLine() override;

    bool init();

    void initAlreadyProcessedRanges(std::multimap<float, s_ProcessedRange> ranges, int currentProcRangeID,
                                    bool removeOutside);
    void updateCurrentProcRange(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    // The recording range grew: the begin, `xOffset` and the bottom labels move together, and the
    // spikes, ranges and review range keep their times.
    void setRecordingRange(boost::posix_time::ptime begin, boost::posix_time::ptime end);

    // Navigation (called by the summary's controls).
    void scrollBackward(double seconds);
    void scrollForward(double seconds);
    void scrollToTime(boost::posix_time::ptime t);
    void updateVisibleRange();
    void updateSelectionCursor();
    void updateHoverCursor(int widgetX);

    // Coordinate conversions: canvas pixels are the canvas' own, widget pixels the time line's.
    double canvasXToValue(double canvasX) const;
    double valueToCanvasX(double x) const;
    double widgetXToValue(int widgetX) const;
    int valueToWidgetX(double x) const;
    int valueToWidgetY(double y) const;

    bool eventFilter(QObject *watched, QEvent *event) override;
    QSize sizeHint() const override;

    // Written by the owner before init.
    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    DBConnectionArgs dbConnectionArgs;
    QString connectionBaseName;
    int sessionWorkUpID = 0;

    // The time line's own state.
    DatabaseConn database;
    bool queryFailed = false;
    std::map<int, s_KalvoMarker> markers;
    int lastLoadedID = 0;
    bool firstMontagePending = true;
    bool singleSpikesHidden = false;
    std::vector<s_timeLineGroup> groups;
    std::map<QString, float> rowPositions;
    std::vector<QString> defaultElectrodeOrder;
    int montageID = -1;
    QString montageName;
    QString selectedClusterLabel;
    boost::posix_time::ptime reviewBegin;
    boost::posix_time::ptime reviewEnd;
    QwtPlotShapeItem *reviewItem = nullptr;
    std::vector<QwtPlotShapeItem *> processedRangeItems;
    QwtPlotShapeItem *currentRangeItem = nullptr;
    SpikeMarkersItem *spikeItem = nullptr;
    Cursor *selectionCursor = nullptr;
    Cursor *hoverCursor = nullptr;
    bool highlightShown = false;
    int highlightedID = -1;  // the spike the selection cursor marks, -1 for none
    int lastMouseY = -1;  // widget pixels, for the hover cursor's row
    QStringList rowClusterLabels;  // the parameter block's labels the rows were built from
    ReviewRangeEditor *reviewRangeEditor = nullptr;

    // Axes, zoom and scrolling.
    boost::posix_time::ptime labelBaseTime;
    double xOffset = 0.0;
    double viewWidth = 10800.0;
    double visibleXMin = 0.0;
    double visibleXMax = 10800.0;
    std::map<int, int> zoomWidths;  // zoom level -> view width, seconds
    int zoomLevel = 3;
    PlotMagnifier *magnifier = nullptr;
    PlotPanner *panner = nullptr;
    QwtScaleDiv *yScaleDivision = nullptr;
    QwtPlotGrid *grid = nullptr;
    QBrush canvasBrush;

signals:
    void sig_sendGUIError(QString error);
    void sig_updateScalingOnWheel(int zoomLevel);
    void sig_updateReviewBeginTime(boost::posix_time::ptime newReviewBegin);
    void sig_updateReviewEndTime(boost::posix_time::ptime newReviewEnd);
    void sig_changeSpikeSelection(int kalvoResultID, int clusterID);
    void sig_scrollTo(int minutes);

public slots:
    void slot_updateReviewBegin(boost::posix_time::ptime reviewBegin);
    void slot_updateReviewEnd(boost::posix_time::ptime reviewEnd);
    void slot_updateCurrentMontage(int montagePrimKeyID, QString montageName);
    void slot_clusterSelectionChanged(int clusterID, QString clusterLabel);
    void slot_singleSpikeBtnToggled(bool hide);
    void slot_toggleValidityState(std::vector<int> resultValidityChange, bool isValid);
    void slot_highlightSpike(int kalvoMarkerID);
    void slot_updateReviewBeginTime(boost::posix_time::ptime reviewBegin);
    void slot_updateReviewEndTime(boost::posix_time::ptime reviewEnd);
    void slot_refreshViews();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool connectDB();
    bool loadAvailableData();
    bool loadSpikes(std::map<int, s_KalvoMarker> &loaded, QString &error);
    // Drawn when its label has a row, and a single spike only while single spikes are shown.
    bool spikeShown(const s_KalvoMarker &marker) const;
    QRectF spikeRect(const s_KalvoMarker &marker) const;
    bool createMarkerShape(s_KalvoMarker &marker);
    void setValidity(s_KalvoMarker &marker, bool isValid);
    bool addPlotMarkerItems(std::map<int, s_KalvoMarker> newMarkers);
    bool updateMarkerYPositions();
    void updateMarkerColors(double beginX, double endX);
    bool readClusterLabels(QStringList &labels);
    void extractClusterLabelsFromParameterBlock(const QString xml, QStringList &labels);
    void initializeXAxis();
    void initializeYAxis();
    bool setColoring();
    bool reviewSpan(double &beginX, double &width) const;
    void drawReviewItem();
    double rowHeightTotal() const;
    // The spike with the greatest z (the first on ties) whose visible rectangle meets the x span
    // from leftX, `width` wide, and the values top to bottom; none: nullptr.
    const s_KalvoMarker *spikeAt(double leftX, double width, double top, double bottom) const;
    // The row whose band holds the value under a widget pixel row; 0 between rows.
    int rowUnder(int widgetY, double &rowLow, double &rowHigh) const;
    // Moves x onto the left edge of the spike under the mouse in the row under it, when near;
    // the spike's identifier or -1.
    int snapToSpike(int widgetX, int widgetY, double &x) const;
    void placeCursor(Cursor *cursor, double value);
    bool ensureSelectionCursor(const QString &failure);
    void queryError(const QString &error);
    void report(const QString &text);
    double secondsFromBegin(boost::posix_time::ptime t) const;
};
