#pragma once
// The work of quorvexdmt: every table that source and target databases share (the layout
// version tables and the installation's settings excepted) is copied row by row into the
// target, keys kept, inside one target transaction where the engine offers transactions, from one
// snapshot of the source where its engine offers one. Nothing is created: both databases must
// exist. A run that fails, or is killed, before its commit leaves the target as it was.
#include "DBConnectionArgs.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace DatabaseImport {

struct Description
{
    QString kind;  // "firebird", "mysql" or "odbc"
    DBConnectionArgs args;
};

// "firebird,<file>", "mysql,<host>,<port>,<database>,<user>,<password>" or
// "odbc,<data source>,<database>,<user>,<password>,<true|false>". The password field must be empty
// (passwords come on standard input); the file must end in .FDB, the MySQL host be a numeric
// address and the data source none, as the connector tells the engines apart; false with error
// otherwise.
bool parseDescription(const QString &text, Description &description, QString &error);

struct Options
{
    bool patientsOnly = false;  // patients, recordings and their files; no results
    bool replace = false;       // a row the target holds already under the same key and with the same
                                // values is kept; one with other values fails the import
};

// The tables a patients-only import copies.
QStringList patientTables();

// Copies; progress lines ("copied <table>: <n> rows") go to progress as each table is done.
// 0 committed, 1 failed and rolled back (error says why).
int run(const Description &source, const Description &target, const Options &options, QTextStream &progress,
        QString &error);

}  // namespace DatabaseImport
