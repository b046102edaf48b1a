#pragma once
// MarkerTableModel: the markers of one recording session in the trend window's marker list, those
// of the trend plug-in's own run and those the viewer wrote, one row per marker:
//   0 markerid (hidden), 1 visible, 2 type name, 3 begin time as stored, 4 comment,
//   5 isFromFile (hidden).
// The model owns its database connection ("<prefix>VLMarkerTableConn"), loads the marker types
// once (table markerTypes merged with the colours of the viewer's per-user settings), writes
// edits straight back to table markers and stamps the run's lastResultTimeStamp, by which the
// table view notices changes. Every failed statement puts it into one sticky error state,
// announced through sig_sendGUIError with a text holding "Query failed"; while it lasts nothing
// is read or written and edits are refused. GUI thread only.
#include "DatabaseConn.h"
#include "DBConnectionArgs.h"
#include "ViewerRecords.h"

#include <QSqlQueryModel>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>

class MarkerTableModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    explicit MarkerTableModel(QObject *parent = nullptr);
    ~MarkerTableModel() override;

    bool connectDB();
    bool init();
    void refresh();

    // 0 when the lookup ran (markerId set only when a marker begins at exactly that text),
    // -1 when it failed.
    int findMarkerAtTime(const QString time, int &markerId);
    // The latest stamp of the run's and the viewer's rows; "not a date time" when none has a
    // readable one (texts that are no time are skipped).
    bool getLastResultTimeStamp(boost::posix_time::ptime &stamp);
    void updateLastResultTimeStamp(boost::posix_time::ptime stamp);

    int getPrimKeyForMarkerTypeString(QString typeName);
    // The key of the type, inserting the type when the table has none.
    int checkMarkerTypeTable(QString typeName);

    bool setMarkerValid(int markerId, const QString &value);
    bool setMarkerType(int markerId, const QString &typeName);
    bool setMarkerBegin(int markerId, const QString &time);
    bool setMarkerComment(int markerId, const QString &comment);

    void setDatabaseError(bool error);
    bool hasDatabaseError() const { return dbError; }

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The viewer's per-user settings whose marker types the model reads.
    static QString viewerConfigName() { return QStringLiteral("ORVViewer_V2_1"); }

signals:
    void sig_sendGUIError(QString error);

public:
    DatabaseConn db;
    int sessionWorkUpId = 0;
    int viewerSessionWorkUpId = 0;
    int sessionId = 0;
    DBConnectionArgs dbConnectionArgs;
    QString connectionNamePrefix;
    int sortColumn = 3;
    int sortOrder = 0;
    bool dbError = false;
    QStringList typeFilter{QStringLiteral("All types")};
    std::map<QString, s_markerType> markerTypes;

protected:
    // Marker types this list never offers (the detectors' own types of other plug-ins).
    virtual QStringList excludedTypeNames() const;
    // One column of one marker written (inside a transaction on Firebird); false after the
    // failure is reported. A marker no longer in the database, or deleted in the viewer, is told
    // and sets markerGone.
    bool updateMarker(int markerId, const QString &column, const QVariant &value);
    // The last edit's marker was gone or deleted (no lost database).
    bool markerGone = false;
    // Inserts a marker type with these values; its key, or -1 after the failure is reported.
    int insertMarkerType(const QString &typeName, const QString &color, const QString &selectionType);
    void failedStatement(const QString &errorText);
    // Firebird's explicit transaction (a no-op on the other engines). endTransaction commits when
    // `commit`, else rolls back, and returns whether the work is stored: a commit the engine
    // refuses is rolled back and reported as a failed statement.
    void beginTransaction();
    bool endTransaction(bool commit);

private:
    QString sortExpression() const;
};
