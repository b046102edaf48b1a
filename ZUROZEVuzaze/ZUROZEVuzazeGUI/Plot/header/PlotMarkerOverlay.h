#pragma once
// The marker editor of an EEG canvas: it turns mouse gestures on the canvas into marker edits.
// A drag from an empty spot draws a new marker from left to right, a drag from the edge zone of
// an existing marker moves that edge, a double-click creates a marker of 0.001 s at the pointer.
// While an edit runs the shape is hidden in the canvas and drawn on a transparent overlay, so the
// curves are not redrawn on every mouse move. The editor also makes a marker blink on request.
//
// The editor works only through the plot's public Qwt interface (canvas widget, maps, items);
// the shapes belong to the canvas, except a new shape, which is the editor's until it hands it
// over with sig_openMarkerDialog.
#include <qwt_plot_shapeitem.h>
#include <qwt_widget_overlay.h>

#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class QwtPlot;
class QwtPlotMarker;
struct s_marker;

// Whether markers may be edited: 0 normal, 1 read-only patient (every edit asks to save the
// patient first), 2 customer study-file mode. It is the viewer's running mode itself
// (ViewerRunningMode.h), which the main window sets on every road that opens a recording, so
// the main view and every split view follow it without being told.
extern int &viewerPatientMode;

// The shape of one marker on the canvas.
class PlotMarkerShapeItem : public QwtPlotShapeItem
{
public:
    explicit PlotMarkerShapeItem(const QString &title);
    int rtti() const override { return QwtPlotItem::Rtti_PlotShape; }
    // The shape, and its label at its top left corner when it has one.
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

    // What the page says of the marker (its comment, else its type); a note is a line, which
    // would say nothing without it.
    QString label;

    boost::posix_time::ptime begin;
    boost::posix_time::ptime end;
    int primMarkerID = 0;  // -2 for a shape drawn for a new marker
    bool isFromFile = false;  // markers of the recording files are never edited
};

// The canvas's record of one drawn marker. The entry owns its shape; the marker record lives in
// the canvas's map of the page's markers (null for a new marker that the marker list has not
// stored yet).
struct PlotMarkerEntry
{
    PlotMarkerShapeItem *shape = nullptr;
    s_marker *marker = nullptr;
    QwtPlotMarker *indicatorLine = nullptr;
};

namespace ShapeFactory {
enum Shape
{
    Rect = 0,
    Triangle = 1
};
QPainterPath path(Shape shape, const QPointF &pos, const QSizeF &size);
}  // namespace ShapeFactory

// A timer that names the shape it blinks.
class BlinkTimer : public QTimer
{
    Q_OBJECT

public:
    BlinkTimer(QwtPlotShapeItem *item, QObject *parent);

signals:
    void sig_timeout(QwtPlotShapeItem *item);

private slots:
    void slot_timeout();

private:
    QwtPlotShapeItem *item;
};

class PlotMarkerEditor;

// Draws the edited (or blinking) shape above the canvas; repaints only around that shape.
class Overlay : public QwtWidgetOverlay
{
public:
    Overlay(QWidget *parent, PlotMarkerEditor *editor);

protected:
    void drawOverlay(QPainter *painter) const override;
    QRegion maskHint() const override;

private:
    PlotMarkerEditor *editor;
};

class PlotMarkerEditor : public QObject
{
    Q_OBJECT

public:
    explicit PlotMarkerEditor(QObject *parent);
    ~PlotMarkerEditor() override;

    virtual void setEnabled(bool on);
    bool isEnabled() const { return enabled; }
    bool eventFilter(QObject *object, QEvent *event) override;

    bool addMarker(const QPoint &pos);
    void highlightMarker(int primMarkerID, int howOftenItShouldBlink);
    void startHighlighting(QwtPlotShapeItem *item);
    void stopHighlighting();

    bool pressed(const QPoint &pos);
    bool moved(QPoint pos);
    void released(QPoint pos, bool cancel);
    PlotMarkerShapeItem *itemAt(QPoint pos) const;
    void movedOverItem(QPoint pos);
    void setItemVisible(QwtPlotShapeItem *item, bool on);

    // The edit of a scrolled or abandoned page ends: the shape goes back (or away when new).
    void cancelEdit();
    // The canvas removes a shape: the editor forgets it when it edits or blinks it.
    void dropItem(QwtPlotShapeItem *item);
    bool hasBlinkTimers() const { return blinkOnTimer || blinkOffTimer; }

    QwtPlot *plot() const;
    QWidget *canvas() const;

    bool enabled = false;
    QPointer<Overlay> overlay;
    QPointF lastPos;
    bool isNew = true;
    boost::posix_time::ptime pageBegin;
    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    double markerHeight = 0.0;
    double pageOffset = 0.0;
    boost::posix_time::time_duration pageOffsetSpan;
    bool pressPending = false;
    bool directEdit = false;
    bool pressAccepted = false;
    bool endEdited = false;
    bool resizeEnd = false;
    bool resizeBegin = false;
    bool isEditing = false;
    double edgeZoneWidth = 0.33;
    BlinkTimer *blinkOnTimer = nullptr;
    BlinkTimer *blinkOffTimer = nullptr;
    int blinkCount = 0;
    QPainterPath savedShape;
    // Times of the edited existing marker before the edit, given back with its shape on a cancel.
    boost::posix_time::ptime savedBegin;
    boost::posix_time::ptime savedEnd;
    PlotMarkerShapeItem *editedItem = nullptr;

signals:
    void sig_updateMarkerBeginTime(PlotMarkerShapeItem *item);
    void sig_updateMarkerEndTime(PlotMarkerShapeItem *item);
    void sig_openMarkerDialog(QPoint pos, PlotMarkerShapeItem *item, bool isNew);
    void sig_setPausedAndSaveState(bool pausePlayer);
    void sig_terminateApplicationDueCriticalError();
    void sig_saveReadOnlyPatient();

private slots:
    void slot_blinkOn(QwtPlotShapeItem *item);
    void slot_blinkOff(QwtPlotShapeItem *item);

private:
    // x of the canvas (seconds from the whole second at or before the page begin) as a span of
    // whole seconds and microseconds, each truncated toward zero.
    static boost::posix_time::time_duration spanOf(double seconds);
    boost::posix_time::ptime timeOfX(double x) const;
    double xOf(const QPointF &pixel) const;
    double onePixelSeconds(double pixelX) const;
    bool showOverlay();
    void deleteOverlay();
    void deleteBlinkTimers();
};
