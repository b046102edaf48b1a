#pragma once
// ResultsTableModel: the seizure markers of one trend-plug-in run (markers joined with
// markerTypes), filtered by seizure type and sorted by the chosen column, on a connection of its
// own. Edits of the validity and the comment are written to markers and stamp the run's
// lastResultTimeStamp, which the view polls to learn of new results.
//
// Columns: 0 marker id (hidden by the view), 1 validity (markers.visible), 2 type name, 3 begin
// time, 4 comment (the only one edited in place).
//
// Database loss (dbError): set by every failed statement except the marker select and by
// setDatabaseLost(true), cleared only by setDatabaseLost(false). While it is set nothing touches
// the database and an edit is refused: the cell keeps what is stored. Every edit that is not
// stored, refused during a loss, failed on its write or of a marker another viewer deleted
// meanwhile, is announced by sig_editNotStored. An edit of a deleted marker writes nothing (no
// stamp either) and is no database loss: the setter returns false, dbError stays clear.
#include "DatabaseConn.h"
#include "DBConnectionArgs.h"
#include "ShortTextColumns.h"
#include "ViewerRecords.h"

#include <QMap>
#include <QSqlQueryModel>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time.hpp>

class ResultsTableModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    explicit ResultsTableModel(QObject *parent = nullptr);
    ~ResultsTableModel() override;

    // The names of the seizure types the window's boxes choose from (the filter at construction).
    static QStringList allSeizureTypeNames();

    bool connectDB();
    bool loadMarkerTypes();
    bool refresh();

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    bool setResultValid(int markerId, const QString &value);
    bool setMarkerType(int markerId, const QString &typeName);
    bool setResultBegin(int markerId, const QString &beginTime);
    bool setResultLabel(int markerId, const QString &comment);
    bool updateLastResultTimeStamp(boost::posix_time::ptime timeStamp);
    bool getLastResultTimeStamp(boost::posix_time::ptime &timeStamp);
    void setDatabaseLost(bool lost);

    // The marker select of refresh for the current filter, sort and engine, and its bound values.
    // keyWidth: on Firebird, a text order on a key of that many characters (below 1000),
    // exact only while no listed text of the sort column is longer (refresh checks that); 0 or
    // 1000 for the whole key.
    QString markerSelect(QList<QVariant> &values, int keyWidth = 0);

    DatabaseConn conn;
    qint32 sessionWorkUpID = 0;
    DBConnectionArgs connectionArgs;
    QString connectionPrefix;
    qint32 sortColumn = 3;
    qint32 sortOrder = 0;
    QStringList seizureTypeNames;
    QMap<QString, s_markerType> typeMap;
    QString errorText;
    bool dbError = false;

signals:
    void sig_sendGUIError(QString text);
    // An edit that was not stored; lost says whether the database was already lost.
    void sig_editNotStored(bool lost);

private:
    // On Firebird texts up to this many characters are read as VARCHARs, longer ones as BLOBs.
    static constexpr int shortTextLength = ShortTextColumns::kShortTextLength;
    // On Firebird a text order compares this many first characters of each text.
    static constexpr int wholeTextKeyLength = 1000;
    // The text key width that the last text-ordered read on Firebird needed.
    int textKeyWidth = shortTextLength;

    // The type's record in typeMap, inserted with id 0 when missing.
    s_markerType &typeRecord(const QString &name);
    // The marker select run on the model's connection (not yet set on the model).
    QSqlQuery runMarkerSelect(int keyWidth);
    bool writeMarker(int markerId, const QString &column, const QVariant &value, bool stampsResult);
    // An update that matched no marker row: logged, markerGone set, false returned.
    bool refuseGoneMarker(int markerId);
    // The last edit's marker was no longer in the database.
    bool markerGone = false;
};
