#pragma once
// EditableSQLQueryModel: the table model behind the global marker list. It lists the markers of
// the open recording (one SELECT over the markers table joined with the marker types, in the
// viewer layout or the Marwel layout), writes every cell edit at once into the database and
// stores the markers that come from the plots, the recording files and the plug-ins.
//
// Every database failure is logged as critical and answered with sig_closeRecording(). Writes
// that belong together run in one transaction of the connection on every engine; an operation
// that calls another one (a cell edit that stamps the run, an insert that adds a marker type)
// joins the outer transaction instead of committing it early, so a failure anywhere leaves the
// stored markers as they were before the outer operation.
#include "DatabaseConn.h"
#include "ViewerRecords.h"

#include <QList>
#include <QSqlQueryModel>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <vector>

// The rating of a marker in the Marwel layout.
enum MarkerRating
{
    Created = 0,
    Rejected = 1,
    Approved = 2,
    Uncertain = 3,
    Locked = 4
};

// Marker id and map key of a marker set in a plot and not stored yet.
constexpr int NewMarkerKey = -2;

class EditableSQLQueryModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    explicit EditableSQLQueryModel(QObject *parent = nullptr);
    ~EditableSQLQueryModel() override;

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // --- connection and listing -------------------------------------------------------------
    // Opens the connection "GlobalMarkerList" from the common configuration once; 0 when open.
    int connectToSessionDB(const QString &configName);
    // The same with connection arguments given by the caller (the configuration is not read).
    int connectToSessionDB(const QString &configName, const DBConnectionArgs &args);
    // Re-reads all rows from the current members. False (logged, sig_closeRecording emitted)
    // when the listing statement fails: an empty list then means a failure, not "no markers".
    bool refresh();
    std::map<int, QString> getSessionsWorkedUpIDsForCurrentSession();
    int getPrimKeyForMarkerTypeString(QString typeName);

    void setMarkerTypes(const std::map<QString, s_markerType> &types) { markerTypes = types; }
    void setNonPluginMarkerTypes(const std::map<QString, s_markerType> &types) { nonPluginMarkerTypes = types; }
    void setShowDeletedMarkers(bool shown) { deletedMarkersShown = shown; }

    // --- column writers and type table ------------------------------------------------------
    bool setVisible(int markerID, const QString &value);
    bool setType(int markerID, const QString &value);
    bool setBegin(int markerID, const QString &value);
    bool setEnd(int markerID, const QString &value);
    bool setComment(int markerID, const QString &value);
    bool setDeleted(int markerID, const QString &value);
    int checkMarkerTypeTable(QString typeName);
    void updateLastResultTimeStamp(const boost::posix_time::ptime &time);

    // --- storing markers --------------------------------------------------------------------
    // Stores a new marker (key NewMarkerKey) and brings every listed stored marker of the map in
    // line with it; insertedMarkerID is the new marker's id or -1. All or nothing.
    void insertMarker(std::map<int, s_marker> markers, int &insertedMarkerID);
    // Replaces the file markers of the viewer's run by `markers`. All or nothing.
    void insertPatientMarkers(std::vector<s_marker> markers);
    // Marwel layout: ratings and rating comments of many markers.
    void applyMarkerRating(QList<s_marker> markers);
    bool isMarkerAddedToReport(int markerID);
    void updateSelectionTimeMeasurementForMarker(const int markerID, float seconds);

    // "yyyy-MM-dd HH:mm:ss.zzz" (fraction cut to milliseconds) or "yyyy-MM-dd HH:mm:ss".
    static QString timeText(const boost::posix_time::ptime &time);
    // Local time now in whole seconds, as time text.
    static QString nowText();
    // A value for LIKE ... ESCAPE '!' that matches only itself.
    static QString escapeLike(const QString &value);

    QString viewerConfigName;
    DatabaseConn dbConnection;
    std::map<QString, s_markerType> nonPluginMarkerTypes;
    std::map<QString, s_markerType> markerTypes;
    bool deletedMarkersShown = false;
    int patientID = -1;
    int sessionID = -1;
    int sessionWorkUpID = -1;
    int sortColumn = 3;
    int sortOrder = 0;
    QStringList currentTypes;
    std::vector<int> ratingFilter;
    bool isMarwelLayout = false;

signals:
    void sig_requestMarkerUpdateForPlot();
    void sig_shownRows(int val);
    void sig_closeRecording();

private:
    QString markersTable() const;
    QString markerTypesTable() const;
    QString runsTable() const;
    // The ORDER BY key of sortColumn; every column has one.
    QString orderKey() const;

    // Transactions nest by counting: only the outermost begin and commit reach the database;
    // a failure inside marks the whole operation for rollback.
    bool beginWork();
    bool commitWork();
    void rollbackWork();
    bool writeColumn(int markerID, const QString &column, const QVariant &value);
    void failRead(const QString &error);
    void failWrite(const QString &error);

    int transactionDepth = 0;
    bool transactionFailed = false;
};
