#pragma once
// Table layout 1 of the database: patients, recordings and files, markers and marker types,
// global settings, work-ups and their ranges, the analysis result tables, the version table and
// the montage tables, with their default rows and default montages. Built by the database
// creator on its open connection for one call of createQuorvexDatabaseLayout.
#include "DBLayoutTable.h"

#include <QString>
#include <QVector>

class DatabaseConn;

class QuorvexDBLayoutCreator
{
public:
    QuorvexDBLayoutCreator(DatabaseConn *databaseConn, QString montageFile);

    // The 23 table steps and the default montages; 0, or -1 with `error` set.
    int createQuorvexDatabaseLayout(QString &error);

    // Creates the version table when it is missing; its row waits for addDBVersionRow.
    int addDBVersionTable();
    // The connector takes a database with the current version row for a complete one, so the
    // row is written last, once both layouts are complete: a run cut off before (a killed
    // process, a power loss) leaves a database that is created again. 0 when the row was
    // written or the table already held one, -1 with `error` set.
    int addDBVersionRow(QString &error);
    // The default rows; those named in `present` (marker type names, setting keys) are left out.
    int insertDefaultMarkerTypes(const QStringList &present = QStringList());
    int insertDefaultUserManagement(const QStringList &present = QStringList());
    // Set by the database creator when the database holds no version row: no creation has ever
    // ended on it, and a table found with default rows was made by a run cut off before it had
    // written them all; such a table gets the default rows it lacks.
    void setCompletesDefaultRows(bool completes) { completesDefaultRows = completes; }
    bool addDefaultMontageEntries(QString &error, QString montageFile);

    // The tables of the layout in creation order, without the version table (step 19).
    static const QVector<DBLayoutTable> &tables();
    // The version table, described for its removal only; its step is addDBVersionTable.
    static const DBLayoutTable &versionTable();

    // The default-montage file that a montage file name selects (empty: "DefaultMontages.xml"),
    // always in the "Resources" folder.
    static QString montageFilePath(const QString &montageFile);

    // Whether this object's addDBVersionTable created the version table (still without its row
    // until addDBVersionRow).
    bool createdVersionTable() const { return versionTableCreated; }

private:
    int addTable(const DBLayoutTable &table);
    void removeTablesCreatedInThisRun();

    DatabaseConn *databaseConn;
    QString montageFile;
    QVector<const DBLayoutTable *> createdTables;
    bool versionTableCreated = false;
    bool versionRowMissing = false;
    bool completesDefaultRows = false;
};
