#pragma once
// MontageReader: reads every enabled, non-deleted montage of the database's four montage tables
// and turns each into its montage XML (root "Montage": ElectrodeTypes with one ElecType per used
// signal type, MontageGroups with the average and priority references and one Group per
// chain). The result is a map from montage name ("_" shown as blank) to s_montage.
//
// The reader only reads: it never creates a database or a table. A single-user database file
// that does not exist is a failure, not a new file. Not a QObject; its connection belongs to
// the thread that calls it.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"
#include "ViewerCommonRecords.h"

#include <QString>

#include <map>

class MontageReader
{
public:
    MontageReader();
    ~MontageReader();

    bool openDatabase();
    bool readMontages(bool secondLayout);
    // The montages of an open connection as documents; false with the database's
    // error text when a statement or the read of its rows fails (then nothing is added).
    // `documents` is keyed by name.
    static bool readMontageDocuments(DatabaseConn &connection, bool secondLayout,
                                     std::map<QString, s_montage> &documents, QString &error);

    // The name under which a stored montage is handed out, its key in the map: "_" as a blank.
    // Stored names that give the same one are handed out as one montage.
    static QString shownName(const QString &storedName);

    std::map<QString, s_montage> montageMap;
    DatabaseConn dbConn;
    DBConnectionArgs connectionArgs;
    QString connectionNamePrefix;
};
