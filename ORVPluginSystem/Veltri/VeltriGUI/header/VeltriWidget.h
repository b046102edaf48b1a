#pragma once
// The centre of the trend window: all trend plots stacked over one shared time axis, the result
// maps they draw from, the main and hover cursors with the read-out panel, zoom and paging, and
// the plot and pattern-type toggles. The window's form provides the layout, legends and buttons
// that it looks up by object name.
#include "CurrentCursorInfoWidget.h"
#include "Cursor.h"
#include "PlotBGFrequency.h"
#include "PlotBase.h"
#include "PlotContinuity.h"
#include "PlotCurveBuffer.h"
#include "PlotPatterns.h"
#include "PlotSeizures.h"
#include "PlotTimeLine.h"
#include "PlotTimeSeries.h"
#include "ui_AEEGLegend.h"
#include "ui_HRLegend.h"

#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <map>
#include <vector>

class VeltriWidget : public QWidget, public Ui::AEEGLegend, public Ui::HRLegend
{
    Q_OBJECT
public:
    explicit VeltriWidget(QWidget *parent = nullptr);
    ~VeltriWidget() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    int init();
    int initLayout();
    void setTimeRange(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void shareResultMaps();
    void receivePatternMarkers(dorvikMarkerMap markers);
    void receiveBGEEGMarkers(dorvikBGEEGMap markers);
    void receiveAEEGResults(dorvikAEEGMap results);
    void receiveHeartRateResults(dorvikHRMap results);
    void receiveSeizureMarkers(dorvikSeizureMap markers);
    void truncateAEEG(QVector<int> positions);
    void truncateHeartRate(QVector<int> positions);
    void removeBGEEGMarkers(QVector<int> ids);
    void replotPatternPlots();
    void replotAEEGPlots();
    void replotBGEEGPlots();
    void replotHeartRatePlot();
    void replotSeizurePlot();
    // Deletions the result manager announces: the items of the ids leave the plots and the maps,
    // then the plots repaint. Nothing happens for no ids or an empty map.
    void deletePatternMarkers(const QVector<int> &ids);
    void deleteBGEEGMarkers(const QVector<int> &ids);
    void deleteAEEGResults(const QVector<int> &timeIndexes);
    void deleteHeartRateResults(const QVector<int> &timeIndexes);
    // The seizure markers of the ids leave the map, their plot markers detached and deleted.
    void eraseSeizureMarkers(const QVector<int> &ids);
    int getPatternTypesButtonStates(bool &pd, bool &rda, bool &rdas, bool &rta, bool &raa);
    int setPatternTypesButtonStates(bool pd, bool rda, bool rdas, bool rta, bool raa);

    void initMainCursor();
    void setMainCursorPositionInTime(boost::posix_time::ptime t);
    void moveToPointInTime(boost::posix_time::ptime t);
    // The view moves so that `cursor` stands in its middle, its start kept inside
    // [`lowest`, `highest`] when `clamp`, and the main cursor goes to `cursor`. `who` names the
    // caller in the warnings for a time that is none.
    void centreOnTime(boost::posix_time::ptime cursor, const QString &who, bool clamp = false,
                      boost::posix_time::ptime lowest = {}, boost::posix_time::ptime highest = {});
    // The main cursor to `t`, or a warning naming `who` when `t` is no time.
    void setMainCursorOrWarn(boost::posix_time::ptime t, const QString &who);
    // One step of the demo mode: the view 5 minutes on from `position`, or `position` back to
    // `begin` when the view would pass `end`.
    void moveDemoStep(boost::posix_time::ptime &position, boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void moveBackward(double seconds);
    void moveForward(double seconds);
    void rescalePlots(double span);
    void initZoomLevels(std::map<int, int> levels);
    void updateScrollBarStepSize(double bitMinutes, double pageMinutes);
    void updatePatEnd(boost::posix_time::ptime t);
    // The time scroll bar (minutes from the range begin) to the reference plot's view start,
    // without moving the view again.
    void updateScrollBarPosition();
    bool isTimeInVisibleRange(QString time);
    void setButtonStatesToPlots();
    // The topmost visible plot becomes the reference of every pixel/time conversion.
    virtual void selectReferencePlot();

    // Every plot in the order zoom and paging treat them: strip, frequency, main term,
    // continuity, background frequency, the aEEG plots, heart rate, time line.
    virtual std::vector<PlotBase *> allPlots() const;

    QScrollBar *scrollBar = nullptr;
    PlotBase *referencePlot = nullptr;
    PlotFrequency *frequencyPlot = nullptr;
    PlotMainTerm *mainTermPlot = nullptr;
    PlotContinuity *continuityPlot = nullptr;
    PlotBGFrequency *bgFrequencyPlot = nullptr;
    PlotSeizures *seizuresPlot = nullptr;
    QWidget *aeegContainer = nullptr;
    PlotCurveBuffer *aeegBuffer = nullptr;
    std::vector<PlotAEEGLR *> aEEGPlots;
    PlotCurveBuffer *heartRateBuffer = nullptr;
    PlotHeartRate *heartRatePlot = nullptr;
    PlotTimeLine *timeLinePlot = nullptr;
    Cursor *mainCursor = nullptr;
    Cursor *hoverCursor = nullptr;
    CurrentCursorInfoWidget *cursorInfoWidget = nullptr;
    boost::posix_time::ptime rangeBegin;
    boost::posix_time::ptime processedEnd;
    dorvikMarkerMap patternMarkers;
    dorvikBGEEGMap bgeegMarkers;
    dorvikAEEGMap aeegResults;
    dorvikHRMap heartRateResults;
    dorvikSeizureMap seizureMarkers;
    double bitStepMinutes = 0;
    double pageStepMinutes = 0;
    std::map<int, int> zoomLevels;
    int zoomIndex = 0;
    s_OutputConfig aeegOutputConfig;
    s_OutputConfig heartRateOutputConfig;
    Rational::Rational<int> curveRateRatio;
    bool wasRecentlyJumped = false;

signals:
    void sig_getFirstData();
    void sig_updateTimeBoxBlocked(double timeFromBegin);
    void sig_jumpToEEGViaClick();
    void sig_updateScalingOnWheel(int val);
    void sig_updateRightExtentForScrollAreaBar();
    void sig_sendGUIError();
    void sig_selectMarkerInPlot(int primMarkerID);
    void sig_visibleMarkers(QVector<int> visibleIndices);
    void sig_selectMarker(int markerID);
    void sig_updateTypeFilter(QStringList typeFilters);

public slots:
    void slot_scrollbarValueChanged(int);
    void slot_actionSeizuresPlotToggled(bool isShown);
    void slot_actionPatternPlotToggled(bool isShown);
    void slot_actionBurstPlotToggled(bool isShown);
    void slot_actionBGFrequencyPlotToggled(bool isShown);
    void slot_actionAEEGPlotToggled(bool isShown);
    void slot_actionHRPlotToggled(bool isShown);
    void slot_PDBtnToggled(bool isChecked);
    void slot_RDABtnToggled(bool isChecked);
    void slot_RDASBtnToggled(bool isChecked);
    void slot_RTABtnToggled(bool isChecked);
    void slot_RAABtnToggled(bool isChecked);
    void updateCursorPositions();

protected slots:
    void slot_resetWasRecentlyJumped();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

protected:
    // The strip at the top of the column, below which the cursors start.
    virtual PlotBase *stripPlot() const;
    // The bottom time axis of the plots, hidden on the lowest visible one.
    virtual void applyBottomAxisRule();
    // The hover read-out and the click for a point of the widget.
    virtual void updateHoverCursor(const QPoint &p);
    virtual void handleLeftClick(const QPoint &p);

    // Start-up steps both trend columns share. The frequency, main-term, background-frequency
    // and continuity plots made and initialised; false, with a message naming `owner`'s init,
    // when one fails.
    bool createPatternAndBackgroundPlots(const char *owner);
    // Every plot's error and the scroll-extent signals of all but the time line passed on; false
    // when a connection fails.
    bool connectPlotSignals();
    // The five pattern-type buttons to their toggle slots; false when a connection fails.
    bool connectPatternTypeButtons(const QList<QPushButton *> &buttons);

    // Keeps a frameless strip's time scale on the same pixels as the framed plots below it.
    void alignStripWithFramedPlots(PlotBase *strip);
    // After a new begin: the hover's look-up counted again from it, and what the plots have drawn
    // (shapes and markers; the curves take their x from their buffers) moved by `shift` on the
    // axis, which a begin in another hour gives every time, so that it stays at its time.
    void followNewBegin(double shift);

    QPoint cursorTop() const;
    int cursorLineTop() const;
    int cursorLength() const;
    void fitCursor(Cursor *cursor, bool created);
    void placeCursor(Cursor *cursor, double x);
    void moveCursorTo(Cursor *cursor);
    void moveMainCursorTo(double x);
    void repositionMainCursor();
    void finishPlotToggle();
    void patternTypeToggled(bool isChecked, double z);
    bool findButtons(QList<QPushButton *> &buttons) const;
    bool inPatternArea(const QPoint &p, double x) const;
    static bool canvasUnderMouse(PlotBase *plot);
    void findMainTermMarkerAt(const QPoint &p, double &x, int &id) const;
    void findContinuityMarkerAt(const QPoint &p, double &x, int &id) const;
    void findBGFrequencyMarkerAt(const QPoint &p, double x, int &id) const;
    void aeegValuesAt(double x, int plotIndex, s_AEEGReadOut &readOut) const;
    void heartRateValueAt(double x, s_HeartRateReadOut &readOut) const;
    void seizureInfoAt(double &x, s_SeizureReadOut &readOut);
    void showHoverInfo(double x, int id, int infoType, const QPoint &p, const s_AEEGReadOut &aeeg,
                       const s_HeartRateReadOut &heartRate, const s_SeizureReadOut &seizure);
    void placeInfoWidget(const QPoint &p, int c);
    QString mainTermInfoText(int id) const;
    boost::posix_time::ptime timeAtX(double x) const;
    void critical(const char *text);

    // Keys of the pattern markers and background segments by the axis value of their begin, so
    // that a hover looks only at records near the mouse; the longest record bounds the look-back.
    std::multimap<double, int> patternIndex;
    std::multimap<double, int> bgeegIndex;
    double longestPattern = 0;
    double longestSegment = 0;
    std::vector<int> candidates(const std::multimap<double, int> &index, double longest, double x1,
                                double x2) const;
    template <class Map>
    void indexByBegin(const Map &received, std::multimap<double, int> &index, double &longest);
};
