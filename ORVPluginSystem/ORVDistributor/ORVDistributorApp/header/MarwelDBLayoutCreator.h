#pragma once
// Table layout 2 of the database: the 22 "marwel_" tables with their default rows (version row,
// two user-name settings, six marker types) and default montages. Built by the database creator
// on the same open connection, after layout 1 succeeded, for one call of
// createMarwelDatabaseLayout.
#include "DBLayoutTable.h"

#include <QString>
#include <QVector>

class DatabaseConn;

class MarwelDBLayoutCreator
{
public:
    MarwelDBLayoutCreator(DatabaseConn *databaseConn, QString montageFile);

    // The 22 table steps and the default montages; 0, or -1 with `error` set.
    int createMarwelDatabaseLayout(QString &error);

    int addMarwelDBVersionTable();
    // The default rows; those named in `present` (setting keys, marker type names) are left out.
    int insertDefaultMarwelUsers(const QStringList &present = QStringList());
    int insertDefaultMarkerTypes(const QStringList &present = QStringList());
    // As QuorvexDBLayoutCreator::setCompletesDefaultRows.
    void setCompletesDefaultRows(bool completes) { completesDefaultRows = completes; }
    bool addDefaultMontageEntries(QString &error, QString montageFile);

    // The tables of the layout in creation order, without the version table (step 1).
    static const QVector<DBLayoutTable> &tables();
    static const DBLayoutTable &versionTable();

    // The default-montage file that a montage file name selects (empty:
    // "MarwelDefaultMontages.xml"), always in the "Resources" folder.
    static QString montageFilePath(const QString &montageFile);

private:
    int addTable(const DBLayoutTable &table);
    void removeTablesCreatedInThisRun();

    DatabaseConn *databaseConn;
    QString montageFile;
    QVector<const DBLayoutTable *> createdTables;
    bool completesDefaultRows = false;
};
