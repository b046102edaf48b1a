#pragma once
// Fills the four montage tables of one table layout (montages, references, signal types,
// chains) from a default-montage XML file, once: a montage table that already holds rows is
// left alone. The writer counts the rows it inserts and relies on the n-th row of a freshly
// created table receiving key n, which is how chains point to their reference and signal type.
#include <QString>

class DatabaseConn;

class MontageWriter
{
public:
    explicit MontageWriter(DatabaseConn *databaseConn);

    // secondLayout selects the "marwel_" tables. True when the montages were written or the
    // montage table already held rows; false on any failure (logged).
    bool writeMontagesToDatabase(QString montageFile, bool secondLayout);

    // The file that a montage file name selects, always below the "Resources" folder: the
    // default file for an empty name, otherwise the name with ".xml" appended when it holds no
    // ".xml" (any letter case). Empty when the name would lead out of the folder.
    static QString montageFilePath(const QString &montageFile, const QString &defaultFileName);

private:
    DatabaseConn *databaseConn;
};
