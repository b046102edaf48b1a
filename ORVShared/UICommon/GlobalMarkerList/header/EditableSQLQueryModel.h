#pragma once
// EditableSQLQueryModel: the table model behind the global marker list. It lists the markers of
// the open recording (one SELECT over the markers table joined with the marker types, in the
// viewer layout or the Marwel layout), writes every cell edit at once into the database and
// stores the markers that come from the plots, the recording files and the plug-ins.
//
// The rows of the recording's runs are read once per refresh() and kept in memory; the type
// filter, the rating filter and the sort order are applied to them there (relist()), in the
// order the database's ORDER BY gives, so a sort or filter change costs no reading of the rows.
//
// Every database failure is logged as critical and answered with sig_closeRecording(). Writes
// that belong together run in one transaction of the connection on every engine; an operation
// that calls another one (a cell edit that stamps the run, an insert that adds a marker type)
// joins the outer transaction instead of committing it early, so a failure anywhere leaves the
// stored markers as they were before the outer operation.
#include "DatabaseConn.h"
#include "ViewerRecords.h"

#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QSqlQueryModel>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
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

// The EEG pictures of one marker that the Marwel layout keeps for a report.
struct s_EEGImageSeries
{
    int markerID = -1;
    std::map<int, QPixmap> images;  // by order index, ascending
    QString filterNotch;
    QString filterHP;
    QString filterLP;
    QString montageName;
    QString xEEGResolution;
    QString yEEGResolution;
};
Q_DECLARE_METATYPE(s_EEGImageSeries)

class EditableSQLQueryModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    explicit EditableSQLQueryModel(QObject *parent = nullptr);
    ~EditableSQLQueryModel() override;

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

    // --- connection and listing -------------------------------------------------------------
    // Opens the connection "GlobalMarkerList" from the common configuration once; 0 when open.
    int connectToSessionDB(const QString &configName);
    // The same with connection arguments given by the caller (the configuration is not read).
    int connectToSessionDB(const QString &configName, const DBConnectionArgs &args);
    // Re-reads all rows from the current members. False (logged, sig_closeRecording emitted)
    // when the read of the runs or the listing statement fails: an empty list then means a
    // failure, not "no markers".
    bool refresh();
    // Applies sortColumn, sortOrder, currentTypes and ratingFilter to the rows the last refresh
    // read. False (logged, sig_closeRecording emitted) when the last refresh failed or a lookup
    // the order needs fails.
    bool relist();
    // True while the rows of a successful refresh are listed.
    bool isListed() const { return listed; }
    // Begin and end of a listed row in microseconds since 1970, read once per refresh; false
    // when either stored text is no time.
    bool rowTimes(int row, std::int64_t &begin, std::int64_t &end) const;
    std::map<int, QString> getSessionsWorkedUpIDsForCurrentSession();
    // Failed reads so far (each logged, sig_closeRecording emitted): a caller compares the count
    // around a read to see that read fail.
    int failedReads() const { return readFailures; }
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
    // Marwel layout: the picture series of a marker added to a report, stored all or nothing
    // (JPEG, quality 100), and removed again (the first series found for the marker).
    // True when the series is stored.
    bool insertEEGImageSeries(s_EEGImageSeries series);
    void deleteEEGImageSeries(const int markerID);
    bool isMarkerAddedToReport(int markerID);
    void updateSelectionTimeMeasurementForMarker(const int markerID, float seconds);

    // "yyyy-MM-dd HH:mm:ss.zzz" (fraction cut to milliseconds) or "yyyy-MM-dd HH:mm:ss".
    static QString timeText(const boost::posix_time::ptime &time);
    // Local time now in whole seconds, as time text.
    static QString nowText();
    // A value for LIKE ... ESCAPE '!' on the connection's engine that matches only itself.
    static QString escapeLike(const QString &value, const DatabaseConn &connection);

    QString viewerConfigName;
    DatabaseConn dbConnection;
    // What dbConnection was opened with (connections of the list's own threads open the same).
    DBConnectionArgs connectionArgs;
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
    // An edit (in a plot or a cell of the list) found its marker deleted at another workstation
    // meanwhile: nothing of it was stored, and the list has been read anew.
    void sig_editOfDeletedMarkerNotStored();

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
    // One column of one row as a work of its own, or as a step of the work open around it;
    // `matched` (when given) the rows the statement found.
    bool updateAlone(const QString &table, const QString &column, const QVariant &value, const QString &where,
                     const QVariant &key, int *matched = nullptr);
    // One column of a marker that is not deleted. False when the write failed (reported) or when
    // the marker is deleted meanwhile (markerGone set, nothing written, nothing reported).
    bool writeLiveMarker(int markerID, const QString &column, const QVariant &value);
    void failRead(const QString &error);
    void failWrite(const QString &error);
    // The key of the first picture series stored for the marker (Marwel layout); -1 when it has
    // none or the read failed (reported through failRead).
    int reportImageInfoID(int markerID);

    int transactionDepth = 0;
    bool transactionFailed = false;
    int readFailures = 0;  // failed reads so far, so that a caller sees one of its own lookups fail
    bool markerGone = false;  // the last marker edit found its marker deleted meanwhile

    // One row as read by refresh(): the eight listed cells, its type's key and its times.
    struct LoadedRow
    {
        QVariant cells[8];
        QByteArray commentKey;  // MySQL: the comment's weight in its collation
        int typeID = -1;
        bool timesRead = false;
        std::int64_t begin = 0;
        std::int64_t end = 0;
    };
    // Positions in the sort order of the database for the text columns, whose order only the
    // engine's collation knows; filled when the sort first needs them after a refresh.
    enum class Rank
    {
        Type,
        Comment
    };
    // Called with the sort column the ranks are for.
    bool ensureRanks(Rank which);
    // Filters and orders loadedRows into listedRows; the caller resets the model around it.
    bool applyListing();
    QString loadConditions(QList<QVariant> &values, const std::map<int, QString> &runs) const;

    std::vector<LoadedRow> loadedRows;
    std::vector<int> listedRows;  // indexes into loadedRows in listing order
    bool listed = false;
    std::map<int, int> typeRanks;  // markertypeid -> dense rank of its name
    bool typeRanksRead = false;
    std::vector<int> commentRanks;  // per loaded row: dense rank of its comment
    bool commentRanksRead = false;
    std::map<int, QString> loadedRuns;
    // MySQL: how the server compares comment weights.
    bool readCommentCollation();
    QByteArray commentBlankWeight;
    bool commentPadded = true;
    int commentSortBytes = 0;
};
