#pragma once
// MarkerList: the dock of the global marker list. It holds the marker view (found by its
// object name "markerListView"), the type filter button with its menu and, in the Marwel
// layout, the rating panel and five rating filter buttons. It is the switchboard between the
// viewer and the view: the plots, the plug-in manager, the montage editor and the main window
// connect to the dock's signals only, and the dock relays them to the view and the view's
// signals back out under the same names.
#include "DBConnectionArgs.h"
#include "MarkerListTableView.h"
#include "ViewerCommonRecords.h"
#include "ViewerRecords.h"

#include <QDockWidget>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <vector>

class CustomWidget;
class MarkerRatingWidget;
class QCloseEvent;
class QMenu;
class QToolButton;
class QWidgetAction;

// One entry of the type filter menu; both belong to the menu.
struct TypeFilterEntry
{
    QWidgetAction *action = nullptr;
    CustomWidget *widget = nullptr;
};

class MarkerList : public QDockWidget
{
    Q_OBJECT

public:
    explicit MarkerList(QWidget *parent = nullptr);
    ~MarkerList() override;

    int connectToSessionDB(int patientID, int sessionID, int sessionWorkUpID, QString configName, bool isMarwelLayout);
    // The same on a database the caller names instead of the common configuration's (the
    // viewer's own database, tools and tests).
    int connectToSessionDB(int patientID, int sessionID, int sessionWorkUpID, QString configName, bool isMarwelLayout,
                           const DBConnectionArgs &args);
    int initMarkerList(int patientID, int sessionID, int sessionWorkUpID, bool isMarwelLayout);
    void clearMarkerList();
    void initListOfMarkerTypes();
    void updateFileInformations(int patientID, int sessionID, int sessionWorkUpID,
                                const boost::posix_time::ptime &recordingBegin,
                                const boost::posix_time::ptime &recordingEnd, QString &refElec);
    void checkTypeFilter(QString markerType);
    QStringList getCurrentTypeFilters();
    void selectNextMarker();
    void selectPreviousMarker();

    // The symbol picture of a type by name (null for other types).
    static QPixmap markerTypePixmap(QString type);

    QString viewerConfigName;
    MarkerListTableView *markerListView = nullptr;
    QToolButton *filterTypeToolBtn = nullptr;
    QMenu *typeFilterMenu = nullptr;
    QToolButton *createdRatingFilterBtn = nullptr;
    QToolButton *approvedRatingFilterBtn = nullptr;
    QToolButton *rejectedRatingFilterBtn = nullptr;
    QToolButton *uncertainRatingFilterBtn = nullptr;
    QToolButton *lockedRatingFilterBtn = nullptr;
    std::map<QString, TypeFilterEntry> typeFilterEntries;
    bool connectionsInitialised = false;
    std::map<QString, s_markerType> ruledMarkerTypes;
    std::map<QString, s_montage> ruledMontages;
    MarkerRatingWidget *ratingWidget = nullptr;

signals:
    void sig_highlightMarker(int primMarkerID, int howOftenItShouldBlink);
    void sig_selectMarker(int primMarkerID);
    void sig_selectPluginMarker(QString markerBeginTime);
    void sig_nearestMarkerAtTimePointFinished(QString time);
    void sig_requestMarkerUpdate(qulonglong plotID, boost::posix_time::ptime beginTime, boost::posix_time::ptime endTime);
    void sig_requestCurrentSelectedMarker();
    void sig_sendMarkerContentUpdate(std::map<int, s_marker> changedMarkerList);
    void sig_sendMarkerDeleteUpdate(std::vector<int> primMarkerKeyIdsToDelete);
    void sig_sendMarkerVisibilityUpdate(std::vector<int> primMarkerKeyIdsToChangeVisibility);
    void sig_scrollToThisMarker(int markerPrimID);
    void sig_sendMarkerToInsert(viewerMarkerVector insertMarkerList);
    void sig_selectNearestMarkerAtTimePoint(QString timePoint);
    void sig_plotMarkerUpdate(qulonglong plotID, std::map<int, s_marker> markerList);
    void sig_updateCompleterListInPlot(QStringList autoCompleterList);
    void sig_initMarkerDialogMarkerTypes(std::map<QString, s_markerType> ruledMarkerTypes);
    void sig_jumpToEEG(QString timeStrToJump);
    void sig_setVideoIndicatorToMarker(QString timeStrToJump);
    void sig_setMarkerWindowUnchecked();
    void sig_initMontages(std::map<QString, s_montage> ruledMontages, QString actMontage, bool isUpdate);
    void sig_terminate();
    void sig_closeRecording();
    void sig_sendUpdateInfoForSession(int patientID, int sessionID, int sessionWorkUpID, QString refElec);
    void sig_updateTypeFilter(QStringList typeFilters);
    void sig_showDeletedMarkers(bool isShown);
    void sig_emptyRecycleBin();
    void sig_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void sig_impedanceMeasurements(impedanceMeasurementsVector impedanceMeasurements);
    void sig_refreshMarkers();
    void sig_ratingFilterChanged();
    void sig_generateEEGImageSeries(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                                    double secondsImageLength);
    void sig_eegImageSeriesResult(s_EEGImageSeries eegImageSeries);
    void sig_notifyReviewUpdate();

public slots:
    void slot_initMontages(std::map<QString, s_montage> _ruledMontages, QString actMontage, bool isUpdate);
    void slot_sendRuledMarkerTypes(QStringList markerTypes);
    void slot_changeTypeToDisplayFromOutside(QStringList types);
    void slot_getInitRuledMarkerTypes(std::map<QString, s_markerType> _ruledMarkerTypes);

private slots:
    void slot_exit();
    void slot_shownRows(int rows);
    void slot_typeFilterCheckStateChanged();
    void slot_allTypesFilterCheckStateChanged();
    void slot_filterTriggered();
    void slot_createdRatingFilterBtnToggled(bool isChecked);
    void slot_approvedRatingFilterBtnToggled(bool isChecked);
    void slot_rejectedRatingFilterBtnToggled(bool isChecked);
    void slot_uncertainRatingFilterBtnToggled(bool isChecked);
    void slot_lockedRatingFilterBtnToggled(bool isChecked);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    int bindView(int patientID, int sessionID, int sessionWorkUpID, const QString &configName, bool isMarwelLayout);
    int initConnections();
    bool makeMarkerRatingConnections();
    bool createActionFilterWidgets(const QString name, QIcon icon, QStringList typeFilters, QMenu *menu,
                                   CustomWidget **widget, QWidgetAction **action);
    // The icon of a type's menu entry; `forButton` gives the tool button's variant.
    QIcon typeIcon(const QString &name, bool forButton) const;
    void storeRatingFilter(const QString &rating, bool isChecked);
    void showFilterOnButton(const QString &text, const QIcon &icon);
    void storeTypeFilter(const QStringList &filter);
};
