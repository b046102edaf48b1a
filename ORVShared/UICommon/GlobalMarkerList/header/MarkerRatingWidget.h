#pragma once
// MarkerRatingWidget: the rating panel of the marker dock in the Marwel layout. The markers
// selected in the marker view arrive here; the user rates them approved, rejected or uncertain
// (an exclusive group that may be empty), comments a single marker, adds it to the report and
// steps to the previous or next marker. Locked markers are never changed. The panel's children
// come from the form that holds it and are found by object name.
#include "ViewerRecords.h"

#include <QFrame>
#include <QList>
#include <QStringList>

class QCheckBox;
class QCompleter;
class QToolButton;
class TextEdit;

class MarkerRatingWidget : public QFrame
{
    Q_OBJECT

public:
    explicit MarkerRatingWidget(QWidget *parent = nullptr);
    ~MarkerRatingWidget() override;

    bool init();

    QToolButton *ratingApproveBtn = nullptr;
    QToolButton *ratingRejectBtn = nullptr;
    QToolButton *ratingUncertainBtn = nullptr;
    TextEdit *ratingCommentTextEdit = nullptr;
    QCheckBox *addToReportCheckBox = nullptr;
    QCheckBox *enableAutoSelectNextMarkerCheckBox = nullptr;
    QToolButton *selectPreviousMarkerBtn = nullptr;
    QToolButton *selectNextMarkerBtn = nullptr;
    QList<s_marker> markerList;
    // Counts the selections handed over, so that a rating asked about keeps to its own markers.
    quint64 markersHandedOver = 0;
    QCompleter *completer = nullptr;
    QStringList completerList;

signals:
    void sig_sendGUIError();
    void sig_updateMarkerRating(QList<s_marker> markerList);
    void sig_selectPreviousMarker();
    void sig_selectNextMarker();
    void sig_generateEEGImageSeries(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                                    double secondsImageLength);
    void sig_deleteEEGImageSeriesForMarker(int markerID);

public slots:
    void slot_markersToBeRated(QList<s_marker> markerList);
    void slot_updateCompleterList(QStringList _completerList);

private:
    bool initializeWidgets();
    bool makeConnections();
    void setRatingButtons(bool approved, bool rejected, bool uncertain);
    void applyRatingToMarkers(int rating);
    // One handler for the three rating buttons: `rating` is the button's own rating.
    void ratingButtonToggled(int rating, bool checked);
    void commentEditingFinished();
    void reportToggled(bool checked);
    void autoMoveToggled(bool checked);
};
