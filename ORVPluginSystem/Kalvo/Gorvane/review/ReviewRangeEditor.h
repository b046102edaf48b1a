#pragma once
// ReviewRangeEditor: lets the user change the review range on the spike time line by dragging the
// left or right border of its shape item (z 2) with the mouse, and reports the new begin or end
// time when the user lets go. During a drag the shape is taken off the plot and drawn on an
// overlay over the canvas, so only the overlay repaints. Cursor: the time line's vertical marker
// (the mouse, the selected spike with a band around its row); it only draws itself.
#include "ViewerRecords.h"  // the time type's meta type

#include <qwt_plot.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_widget_overlay.h>

#include <QColor>
#include <QPointer>
#include <QPointF>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time.hpp>

class ReviewRangeEditor;

class Overlay : public QwtWidgetOverlay
{
public:
    Overlay(QWidget *parent, ReviewRangeEditor *editor);

protected:
    void drawOverlay(QPainter *painter) const override;
    QRegion maskHint() const override;

private:
    ReviewRangeEditor *editor;
};

class ReviewRangeEditor : public QObject
{
    Q_OBJECT
public:
    explicit ReviewRangeEditor(QObject *parent);

    void setEnabled(bool on);
    bool eventFilter(QObject *object, QEvent *event) override;
    // The item's bounding rectangle in canvas pixels, 5 pixels wider on each side.
    QRegion maskHint(QwtPlotItem *item) const;

    QwtPlotShapeItem *editedItem = nullptr;
    bool enabled = false;
    QPointer<Overlay> overlay;
    QPointF lastPosition;
    boost::posix_time::ptime beginLimit;
    boost::posix_time::ptime endLimit;
    int maskMode = 1;
    double beginLimitX = 0.0;  // plot x (seconds) of the begin limit
    bool pressedFlag = false;
    bool doubleClickFlag = false;
    bool endFlag = false;
    bool rightGrab = false;
    bool leftGrab = false;
    // The shape of the item under edit before the drag, given back when the drag is cut short.
    QRectF savedRect;

signals:
    void sig_updateReviewBeginTime(boost::posix_time::ptime newReviewBegin);
    void sig_updateReviewEndTime(boost::posix_time::ptime newReviewEnd);
    void sig_sendGUIError(QString error);

private:
    QwtPlot *plot() const;
    QwtPlotShapeItem *itemAt(const QPoint &position) const;
    // The two grab zones of an item at a canvas position, in plot units.
    void zones(const QwtPlotShapeItem *item, const QPoint &position, QRectF &left, QRectF &right) const;
    bool pressed(const QPoint &position);
    bool moved(const QPoint &position);
    void updateCursor(const QPoint &position);
    void setItemVisible(QwtPlotItem *item, bool on);
    bool startOverlay();
    void endEdit();
    void commit();
};

class Cursor : public QWidget
{
    Q_OBJECT
public:
    explicit Cursor(QWidget *parent);

    void setMoveRange(int top, int length);
    void setMoveRange(int top, int length, int bandBegin, int bandEnd);
    void updateMoveRange(int top, int length);
    void updateMoveRange(int top, int length, int bandBegin, int bandEnd);
    void setColor(QColor colour);

    QWidget *parentWidget = nullptr;
    int top = 0;
    int length = 0;
    int bandBegin = -1;
    int bandEnd = -1;
    double value = 0.0;
    QColor colour{40, 40, 40};

protected:
    void paintEvent(QPaintEvent *event) override;
};
