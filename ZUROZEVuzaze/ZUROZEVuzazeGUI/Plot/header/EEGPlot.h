#pragma once
// EEGPlot: the drawing surface of one EEG view. One curve per displayed channel, stacked from
// top to bottom in montage order on a vertical scale calibrated in centimetres of screen:
// 70 axis units are one centimetre (through the screen calibration in dots per cm), and a
// channel of sensitivity s uV/cm is multiplied by 70 / s, so s uV measure one centimetre.
// The x axis counts seconds from the whole second at or before the page begin, so whole
// numbers are whole seconds of the recording's clock.
//
// The canvas never reads recordings: it asks for pages by signal (sig_requestData) and gets
// blocks from its Plot, which it writes into its EEGPlotBuffer; the curves draw from the
// buffer's arrays directly.
#include "EEGPlotBuffer.h"
#include "PlotMarkerOverlay.h"
#include "ViewerRecords.h"

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_magnifier.h>

#include <QBrush>
#include <QColor>
#include <QLine>
#include <QPixmap>
#include <QPolygon>
#include <QRect>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <climits>
#include <map>
#include <vector>

class QwtPlotGrid;
class VideoLineEditor;
class VideoLineOverlay;
class QwtScaleDiv;
class QwtPlotMarker;
class QwtPlotPicker;
class QAction;
class QContextMenuEvent;
class MarkerDialog;

class EEGCurve : public QwtPlotCurve
{
public:
    explicit EEGCurve(const QString &title) : QwtPlotCurve(title) {}
    ~EEGCurve() override = default;
    QColor baseColor;
    // The buffer channel whose display values the curve draws: the range found when they were
    // calculated tells whether the curve reaches the part being painted, without a look at
    // every point.
    void setRangeSource(const EEGPlotBuffer *buffer, int channel)
    {
        rangeBuffer = buffer;
        rangeChannel = channel;
    }

    // Whether the points [from, to] of the values at `ys` on yMap, drawn with a pen of
    // `penWidth`, may set a pixel within `clip` (the painter's coordinates): false only where
    // their range lies wholly above or below it.
    bool mayReach(const double *ys, int from, int to, const QwtScaleMap &yMap, const QRectF &clip,
                  double penWidth) const;
    // Whether any of the values [from, to] at `ys` is no finite number (a missing sample).
    bool holdsUnplaced(const double *ys, int from, int to) const;

protected:
    // Lines on whole pixels: per pixel column the first, lowest, highest and last point, so a
    // page of several samples per pixel costs a few segments per column and looks the same.
    // Where every pixel column holds a point, a thin solid pen is drawn as one filled run per
    // column instead (the pixels the line would set), which the raster engine fills far faster
    // than it strokes the same segments.
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;

private:
    // The runs of the column points p[0, n): `placed` (placedCount of them, -1 for none that
    // match the line) or, without, found now.
    bool drawColumnRuns(QPainter *painter, const QPoint *p, int n, const QRect *placed, int placedCount) const;

    const EEGPlotBuffer *rangeBuffer = nullptr;
    int rangeChannel = -1;
};

// The canvas of a view. It paints through a backing store, as its base does, but one that holds
// the part of the canvas that is on screen (and whatever a paint asks for beyond it, such as a
// grab of the whole canvas) instead of the whole canvas: a view of hundreds of channels is many
// screens tall inside its scroll area, and drawing and keeping all of it for every page cost
// more than the rest of the page together. A replot, a resize or a style change makes the store
// stale; the next paint draws it again, its curves in bands of rows side by side on a few
// threads, which also copy their rows to the screen's picture.
class EEGPlotCanvas : public QwtPlotCanvas
{
    Q_OBJECT

public:
    explicit EEGPlotCanvas(QwtPlot *plot);
    // What the store holds (empty before the first paint): the part of the canvas last drawn.
    QRect storedRect() const { return storeRect; }
    // For code that hides or shows an item without a replot (the marker editor).
    void invalidatePaintStore() { storeValid = false; }

public slots:
    // The plot's replot calls its canvas's replot by name: this one marks the store stale.
    void replot();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The store drawn again in horizontal bands side by side on a few threads (see the
    // definition for what a band may draw), with `copied` when the bands have also copied the
    // part `asked` of it to the picture `screenPainter` paints; false where that cannot give the
    // pixels one painter would, and the store is drawn again by one.
    bool paintStoreInBands(QPainter &screenPainter, const QRegion &asked, bool &copied);

    QPixmap store;
    QRect storeRect;
    bool storeValid = false;
    // The visible items of the plot in their order while the store is drawn in bands, and
    // whether the bands draw them (else the GUI thread does, between two rounds of bands).
    std::vector<QwtPlotItem *> paintItems;
    std::vector<char> paintInBands;
};

// The x zoom that previews a new x resolution at once while the page of that length is asked
// for; it never reacts to the mouse or the wheel.
class EEGPlotMagnifier : public QwtPlotMagnifier
{
    Q_OBJECT

public:
    explicit EEGPlotMagnifier(QWidget *canvas);
    double currentValue = 0.33;
    double requestedValue = 0.33;

signals:
    void sig_maybeRequestData(double factor);

public slots:
    void slot_xResolutionChanged(double val);

protected:
    void rescale(double factor) override;
};

class EEGPlot : public QwtPlot
{
    Q_OBJECT

public:
    EEGPlot(QWidget *parent, int desktopWidth, quint64 plotID);
    ~EEGPlot() override;

    bool init();
    void setScalingValues(const std::map<QString, QString> &values);
    void setChannelSetup(const s_channelSetup &setup);

    bool setInitialData(const ublas_matrix_fc &block, const boost::posix_time::ptime &pageBeginTime);
    // Writes the block as the page on screen; with `ready`, the block made ready to draw from
    // it, whose arrays are taken instead where they were made with the layout and the cells
    // the block is drawn with now (see readyBlockFor). With `kept`, the block itself held
    // shared, the buffer keeps it and writes its scaled samples only once they are asked for.
    bool setPlotData(const ublas_matrix_fc &block, double beginOffset, double endOffset,
                     EEGPlotBuffer::ReadyBlock *ready = nullptr, std::shared_ptr<const ublas_matrix_fc> kept = nullptr);
    // Fills in what EEGPlotBuffer::prepare needs to make a block of rows x columns between the
    // offsets ready as this canvas would draw it now; false before the canvas holds a page.
    bool readyBlockFor(int rows, int columns, double beginOffset, double endOffset,
                       EEGPlotBuffer::ReadyBlock &ready) const;
    void refreshAfterData();
    bool rebuildCurves(int channels);
    bool initializeDataArrays(int maxSamplesThatCanBeShowed, int maxChannelsThatCanBeShowed);
    // Gives the buffer the size of a block of rows x columns when it holds far more (memory
    // back) or too little (up to maxChannelAllocation channels); the clipping choices stay.
    bool fitBufferTo(int rows, int columns);
    bool initializeCurves();
    bool addGrid();

    double curveSpacingForHeight(double heightCm, int &gapPerGroup, int &totalGap, std::vector<int> &groupOffsets) const;
    void updateCurvePositions();
    void attachCurveSamples();
    void updateScaleDivY();
    int calcBaseCanvasHeight();
    double setCurveDistance(double percent);
    void resetPlot();

    // Paging and the time axis.
    void updateSamplesPerPage();
    double pageDurationSeconds() const;
    // The begin of the page whose first sample is recording sample x (the scroll bar's value).
    boost::posix_time::ptime pageBeginAt(int x) const;
    boost::posix_time::ptime pageEndTime() const;
    // The time in the middle of the page on screen as "yyyy-MM-dd hh:mm:ss" (fraction cut off);
    // empty before the first page.
    QString getPageCenterTimeString() const;
    double pageBeginFraction() const;
    // The time box's text for the page shown: the first whole second whose label is on it.
    QString timeBoxText() const;
    void updateScrollbarRange();
    void updateScaleDivX(int first, int last);
    void requestMarkerUpdateForVisibleRange();

    // The colour rule of a channel label (even electrode numbers blue, odd red, midline dark).
    static QColor channelColorForLabel(const QString &label);
    // The baseline (axis units) of the channel at a display position, after the last layout.
    double baselineOf(int displayPosition) const;
    std::vector<QString> displayedLabels() const;
    EEGPlotBuffer *sampleBuffer() const { return buffer; }
    int plottedPoints() const { return pointCount; }

    quint64 plotID;
    int desktopWidth;
    bool initialised = false;
    bool curvesInitialised = false;
    std::vector<std::vector<EEGCurve *>> curves;
    std::vector<std::vector<bool>> channelEnabled;
    s_channelSetup channelSetup;
    std::map<QString, QString> scalingValues;
    double dotsPerCmY = 37.8;
    double dotsPerCmX = 37.8;
    double referenceSensitivity = 70.0;
    bool groupGaps = true;
    int groupGapPixels = 0;
    bool curveColorsOn = true;
    bool gridShown = true;
    double curveDistancePercent = 100.0;
    double baseCanvasHeight = 0.0;
    unsigned int channelCount = 0;
    int blockSamples = 0;
    int samplesInBuffer = 0;
    int writePosition = 0;
    int lastIndex = 0;
    double lastTimeValue = 0.0;
    int maxChannelAllocation = 1;
    int defaultMarkerAlpha = 0;
    int specialMarkerAlpha = 0;

    double samplingRate = 256.0;
    // Samples of the recording per drawn point: 1 draws every sample; more, each pixel column's
    // extremes (the page down-sampled, possibly by a fraction).
    double pointStep = 1.0;
    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    qint64 recordingSamples = 0;
    double secondsPerCm = 0.33;
    int samplesPerPage = -1;
    int scrollValue = 0;
    int previousScrollValue = INT_MAX;
    boost::posix_time::ptime pageBegin;
    int pageBeginMicros = 0;
    bool wasScrolledWithBar = false;
    bool syncScrolling = false;
    bool syncedScroll = false;

signals:
    void sig_setMinimumOfPlotScrollbar(int min);
    void sig_setMaximumOfPlotScrollbar(int max);
    void sig_setPageStepSize(int val);
    void sig_setValueOfPlotScroobar(int val);
    void sig_requestData(boost::posix_time::ptime beginTime, int numSamplesNeeded, bool wasScrolled);
    void sig_xResolutionChanged(double val);
    void sig_updateTimeBox(QString val);
    void sig_repositionLegend();
    void sig_synchronizeOtherPlots(int scrollVal, bool wasScrolled);
    void sig_requestMarkerUpdate(boost::posix_time::ptime beginTime, boost::posix_time::ptime endTime);
    void sig_requestCurrentSelectedMarker();
    void sig_updateLegend(s_channelSetup channelSetup);
    void sig_terminateApplicationDueCriticalError();
    // A setting or a text from outside that cannot be used: shown to the user, the view goes on.
    void sig_showUserError(QString title, QString text);

public slots:
    void slot_updateScrenCalibration();
    void slot_updateIndicatorLine(QString timeStr);
    void slot_scrollbarChanged(int x, bool wasScrolledWithBar);
    void slot_xResolutionChanged(double spinboxval);
    void slot_yResolutionChanged(QString type, double spinboxval);
    void slot_isChannelEnabled(int index, int groupindex, bool isCurveEnabled);
    void slot_isChannelClipped(int index, int groupindex, bool isCurveClipped);
    void slot_maybeRequestData(double factor);
    void slot_showPlotGrid(bool isGridShown);
    void slot_highLightCurve(int index, int groupindex, bool isBold);
    void slot_curveColorsOn(bool isOn);
    void slot_groupGaps(bool isWithGaps);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void drawItems(QPainter *painter, const QRectF &canvasRect, const QwtScaleMap maps[axisCnt]) const override;

private:
    void canvasResized(const QSize &oldSize, const QSize &newSize);
    bool buildScalingFactors(std::vector<double> &factors) const;
    double spacingFor(unsigned int channels, double heightCm, int &gapPerGroup, int &totalGap,
                      std::vector<int> &offsets) const;
    // The layout the display values of a block of `columns` channels are calculated with now.
    EEGPlotBuffer::DisplayLayout displayLayoutFor(int columns) const;
    // The buffer's cells (samples, channels) once a block of rows x columns is written.
    void bufferCellsFor(int rows, int columns, int &samples, int &channels) const;
    bool connectMagnifier();
    QColor curveColor(int groupIndex, const QString &label) const;

    EEGPlotBuffer *buffer = nullptr;
    QwtPlotGrid *grid = nullptr;
    QwtScaleDiv *yScaleDiv = nullptr;
    QwtScaleDiv *xScaleDiv = nullptr;
    EEGPlotMagnifier *magnifier = nullptr;
    double spacing = 0.0;
    int totalGapUnits = 0;
    std::vector<int> groupOffsets;
    int pointCount = 0;
    QString indicatorTime;

    // ---- Markers of the page: drawing, editing through the overlay editor and the dialog,
    // ---- the context menu and the analysis starts for a marked range.
public:
    bool initMarkers();
    void createMarkerEditor();
    bool makeMarkerEditorConnections(PlotMarkerEditor *editor);
    // A marker is being drawn or edited (the marker dialog is open, or the overlay editor has one).
    bool markerWorkInProgress() const;
    void finishMarkerEditing();
    bool addMarkerShape(const QString &title, ShapeFactory::Shape shape, const QColor &colour, const QPointF &pos,
                        const QSizeF &size, int primMarkerID, const boost::posix_time::ptime &begin,
                        const boost::posix_time::ptime &end);
    bool createNewPlotMarkers(s_marker &marker);
    void updateIndicatorForSpecificMarker(const s_marker &marker);
    void updateMarkerShapes();
    void removeAllPlotMarkers();
    bool isPointOnMarkerShape(const QPoint &pixel, const QwtPlotShapeItem *shape) const;
    // (height, centre) on the y axis of the band of the first listed channel shown; 0, 0 when none.
    std::pair<double, double> singleChannelBand(const QString &channelLabels, const QString &type);
    bool isSingleChannel(const QString &type);
    // Seconds from the whole second at or before the page begin; the x of a time on the canvas.
    double xOfTime(const boost::posix_time::ptime &t) const;
    // The nearest curve point to a canvas pixel, searched by x in every curve's sorted samples.
    bool nearestCurve(const QPointF &pixel, int &index, int &groupIndex, double &distance) const;
    bool createActions();
    void setAvailablePluginType(QString pluginType);
    void removeAvailablePluginType(QString pluginType);

    std::map<int, s_marker> shownMarkers;
    std::map<int, PlotMarkerEntry *> plotMarkers;
    std::map<QString, s_markerType> markerTypes;
    PlotMarkerEditor *markerEditor = nullptr;
    MarkerDialog *markerDialog = nullptr;
    QwtPlotPicker *picker = nullptr;
    QPoint contextPoint;
    QString currentMontage = QStringLiteral("Recorded");
    int currentMontageId = -1;
    int indicatorMarkerId = -99999;
    QwtPlotMarker *selectionMarker = nullptr;
    bool markerActionInProgress = false;
    // The key of the marker whose edit dialog is open (noEditedMarker when none).
    static constexpr int noEditedMarker = -100000;
    int editedMarkerKey = noEditedMarker;
    QAction *addMarkerAction = nullptr;
    QAction *editMarkerAction = nullptr;
    QAction *switchMontageAction = nullptr;
    QAction *deleteMarkerAction = nullptr;
    QAction *spectrogramAction = nullptr;
    std::map<QString, QAction *> pluginActions;
    bool sourceLocalisationRunning = false;
    bool spectrogramRunning = false;

signals:
    void sig_sendMarkerContentUpdate(std::map<int, s_marker> changedMarkerList);
    void sig_sendMarkerVisibilityUpdate(std::vector<int> primMarkerKeyIdsToChangeVisibility);
    void sig_sendMarkerDeleteUpdate(std::vector<int> primMarkerKeyIdsToDelete);
    void sig_synchronizeMarkerOtherPlots();
    void sig_scrollToThisMarker(int markerPrimID);
    void sig_changeMontage(QString montageStr);
    void sig_saveReadOnlyPatient();
    void sig_setPausedAndSaveState(bool pausePlayer);
    void sig_initMarkerDialogMarkerTypes(std::map<QString, s_markerType> ruledMarkerTypes);
    void sig_highlightChannelButton(int index, int groupindex, bool isHighlighted);
    // A click on the page: the time under the pointer, for the video line.
    void sig_moveVideoLineToMouseClick(QString posX);
    // A left click on the page (not while a marker is edited): the trend plug-in shows its
    // results around the middle of the page the user looks at.
    void sig_showResultsInVeltri(QString timeToShowInVeltri);
    void sig_startTamrixWithGivenMarker(int primMarkerID, QString markerType, boost::posix_time::ptime selBegin,
                                        boost::posix_time::ptime selEnd);
    void sig_startFrequencyAnalysis(boost::posix_time::ptime selBegin, boost::posix_time::ptime selEnd);

public slots:
    void slot_plotMarkerUpdate(std::map<int, s_marker> markerList);
    void slot_initMarkerDialogMarkerTypes(std::map<QString, s_markerType> ruledMarkerTypes);
    void slot_updateCompleterListInPlot(QStringList completerList);
    void slot_openMarkerDialog(QPoint pos, PlotMarkerShapeItem *item, bool isNew);
    void slot_insertNewMarker(QString type, QString comment, PlotMarkerShapeItem *item, bool isNew,
                              QString selectedChannelLabel);
    void slot_editExistingMarker(QString type, QString comment, PlotMarkerShapeItem *item, bool isNew,
                                 QString selectedChannelLabel);
    void slot_insertMarkerAbort(PlotMarkerShapeItem *item, bool isNew);
    void slot_updateMarkerBeginTime(PlotMarkerShapeItem *item);
    void slot_updateMarkerEndTime(PlotMarkerShapeItem *item);
    void slot_highlightMarker(int primMarkerID, int howOftenItShouldBlink);
    void slot_selectMarker(int primMarkerID);
    void slot_pointInPlotSelected(QPointF pos);
    void slot_setPausedAndSaveState(bool pausePlayer);
    void slot_contextMenuGetsHidden();
    void slot_startTamrixWithGivenMarker();
    void slot_timeFrequencyAnalysisWholePage();
    void slot_removeIndicatorLine();

private slots:
    void slot_addMarker();
    void slot_editMarker();
    void slot_goToCorrespondingMontage();
    void slot_invisibleMarker();
    void slot_timeFrequencyAnalysis();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    // No channel is under a pointer that has left the view: no legend button stays highlighted.
    void leaveEvent(QEvent *event) override;

private:
    void removePlotMarkerEntry(PlotMarkerEntry *entry);
    void applyMarkerStyle(QwtPlotShapeItem *shape, const QColor &colour, int alpha) const;
    void fitSingleChannelShape(const s_marker &marker);
    void setShapeRect(QwtPlotShapeItem *shape, double left, double width, double bottom, double top) const;
    bool markerTimesUsable(const s_marker &marker);
    std::vector<int> hitMarkerKeys(const QPoint &pixel) const;
    bool placeIndicatorLine(int key, PlotMarkerEntry *entry, const s_marker &marker, const char *failureText);
    void markerCanvasEvent(QEvent *event);
    void moveIndicatorLine(const boost::posix_time::ptime &t);
    void destroyMarkers();
    void resetMarkers();
    double markerHeight() const;
    // ---- Montage shown, video line and the view's controls (EEGPlotControls.cpp) ----
public:
    // The montage on screen: its name and database id (-1 for "Recorded" and for montages of
    // the recording).
    void setCurrentMontage(QString name, int id);
    // The video line at x seconds from the page begin; drawn on an overlay, no replot.
    void moveVideoLine(double x);
    void showVideoLine();
    void hideVideoLine();
    VideoLineOverlay *videoLineOverlay() const { return videoLine; }

    double videoLinePosition = 0.0;

signals:
    void sig_updateRightExtentForScrollAreaBar();

private:
    VideoLineOverlay *videoLine = nullptr;
    VideoLineEditor *videoLineEditor = nullptr;
};
