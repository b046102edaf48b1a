/*
 * Loads montages from an XML file into one of two parallel sets of four tables. A caller first
 * turns a file name into a path with montageFilePath, where an empty result means the name was
 * refused, and then hands the path to writeMontagesToDatabase. That method writes only into an
 * empty montage table, and it stores a montage before its references and signal types and those
 * before its chains, because later rows carry the keys the database returned for earlier ones.
 * Outside SQL Server it runs its own transaction; on SQL Server it leaves commit and rollback to
 * the caller.
 */
#include "MontageWriter.h"

#include "ApplicationSubPath.h"
#include "DBLayoutTable.h"
#include "DatabaseConn.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQueryModel>

namespace {

// Filled by position in writeMontagesToDatabase, so the order of the fields must match both
// initialiser lists there.
struct MontageTables
{
    QString montages;
    QString references;
    QString signalTypes;
    QString chains;
};

// An absent attribute or text is stored as empty text, not as NULL.
QString nonNull(const QString &value)
{
    return value.isNull() ? QString(QLatin1String("")) : value;
}

// Absent and blank attributes both come out as empty text, which lets the Group loop treat them
// alike as "no reference".
QString attribute(const QDomElement &element, const QString &name)
{
    return nonNull(element.attribute(name).trimmed());
}

// QDomElement::text() also gathers the text of nested elements, so an electrode list may be spread
// over child elements.
QString text(const QDomElement &element)
{
    return nonNull(element.text().trimmed());
}

}  // namespace

MontageWriter::MontageWriter(DatabaseConn *databaseConn) : databaseConn(databaseConn) {}

// "Abc" becomes ".../Resources/Abc.xml", and an empty name gives the default file in the same
// folder. An empty result tells the caller that the name was refused, so it has to be tested
// before the path is used.
QString MontageWriter::montageFilePath(const QString &montageFile, const QString &defaultFileName)
{
    const QString folder = resolveApplicationSubPath(QStringLiteral("/Resources/"));
    if (montageFile.isEmpty()) return folder + defaultFileName;
    QString path = folder + montageFile;
    // The ending is looked for anywhere in the name and in any case: "a.XML" and "a.xml.old" stay
    // as they are, "a" becomes "a.xml".
    if (!montageFile.contains(QLatin1String(".xml"), Qt::CaseInsensitive))
        path += QStringLiteral(".xml");
    // The name reaches us from the command line: it may choose a file below "Resources", but
    // never one elsewhere.
    const QDir resources(folder);
    // The closing slash makes the prefix test stop at a folder boundary. Without it
    // "/x/Resources2/a.xml" would pass as lying below "/x/Resources".
    const QString root = QDir::cleanPath(resources.absolutePath()) + QLatin1Char('/');
    // cleanPath folds ".." before the comparison, so "sub/../a.xml" is accepted while "../a.xml"
    // gives an empty result.
    if (!QDir::cleanPath(resources.absoluteFilePath(path)).startsWith(root)) return QString();
    return path;
}

// Returns true both after writing and when montages were already stored; the table is looked at
// before the file, so a filled database does not need the file at all. False means a failed query,
// an unreadable file or a refused row or commit, with the reason in the log.
bool MontageWriter::writeMontagesToDatabase(QString montageFile, bool secondLayout)
{
    const MontageTables tables =
        secondLayout ? MontageTables{QStringLiteral("marwel_montages"),
                                     QStringLiteral("marwel_montageReferences"),
                                     QStringLiteral("marwel_signalTypes"),
                                     QStringLiteral("marwel_montageChains")}
                     : MontageTables{QStringLiteral("montages"), QStringLiteral("montageReferences"),
                                     QStringLiteral("signalTypes"), QStringLiteral("montageChains")};

    {
        // The block ends the model and its query before the transaction below is started.
        QSqlQueryModel model;
        QString error;
        if (!databaseConn->executeSelectQueryModel(QStringLiteral("SELECT * FROM ") + tables.montages,
                                                   model, error)) {
            qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
            return false;
        }
        // Montages are written once, into an empty table; whatever is there stays.
        if (model.rowCount() > 0) return true;
    }

    QDomDocument document(QStringLiteral("montagesDocument"));
    {
        QFile file(montageFile);
        // One message serves a file that cannot be opened and one that is not well-formed XML.
        const QString readError = QStringLiteral("MontageWriter::writeMontagesToDatabase: Unable to "
                                                 "read the file '") +
                                  montageFile + QStringLiteral("'!");
        if (!file.open(QIODevice::ReadOnly)) {
            qCritical().noquote() << readError;
            return false;
        }
        const bool parsed = document.setContent(&file);
        file.close();
        if (!parsed) {
            qCritical().noquote() << readError;
            return false;
        }
    }

    // A Firebird creation runs without a surrounding transaction, and on MySQL every table
    // creation commits and ends the creation's one; only SQL Server's still holds here. A
    // montage table that holds rows is never written again: the montages go in together or not
    // at all, or a run cut off between two montages (killed, a refused row) left the default
    // montages incomplete for good.
    QSqlDatabase database = databaseConn->database;
    // False on SQL Server: a false return from this method then leaves the undoing of the rows to
    // the caller's transaction.
    const bool ownTransaction = dialectOf(*databaseConn) != SqlDialect::SqlServer;
    if (ownTransaction && !database.transaction()) {
        qCritical().noquote() << QStringLiteral("MontageWriter::writeMontagesToDatabase: starting the "
                                                "transaction of the montages failed. Error: ") +
                                     database.lastError().text();
        return false;
    }
    // The way out for errors between the start of the transaction and its commit. It returns false
    // in each case, so a failing step can simply return its result; a plain "return false" there
    // would leave the transaction open.
    auto failed = [&]() {
        if (ownTransaction && !database.rollback())
            qCritical().noquote() << QStringLiteral("MontageWriter::writeMontagesToDatabase: rolling back "
                                                    "the montages failed. Error: ") +
                                         database.lastError().text();
        return false;
    };

    // The value lists in the loop below follow the order of these columns, so a column added here
    // needs its value at the same place there.
    const QStringList montageColumns{QStringLiteral("montageOrder"), QStringLiteral("montageDeleted"),
                                     QStringLiteral("montageName"), QStringLiteral("montageDescription"),
                                     QStringLiteral("montageEnabled")};
    const QStringList referenceColumns{QStringLiteral("montageID"), QStringLiteral("referenceDeleted"),
                                       QStringLiteral("referenceName"), QStringLiteral("referenceType"),
                                       QStringLiteral("referenceElectrodes")};
    const QStringList signalTypeColumns{QStringLiteral("montageID"),
                                        QStringLiteral("signalTypeDeleted"),
                                        QStringLiteral("signalType"), QStringLiteral("scaling")};
    const QStringList chainColumns{
        QStringLiteral("montageID"),           QStringLiteral("montageChainOrder"),
        QStringLiteral("montageChainDeleted"), QStringLiteral("montageChainType"),
        QStringLiteral("montageChainElectrodes"), QStringLiteral("montageChainReference"),
        QStringLiteral("montageChainSignalType"), QStringLiteral("montageChainColor")};

    // Each row's key as the database gave it: the counters need not start at 1 nor grow by 1
    // (a server's auto-increment step, a table whose montages were deleted before), and the
    // chains must point at the rows really stored.
    auto insert = [this](const QString &table, const QString &keyColumn, const QStringList &columns,
                         const QList<QVariant> &values, int *key = nullptr) {
        int newId = -1;
        QString error;
        // Without a key pointer no key is asked for and the key column stays empty, as for the
        // chains.
        if (!databaseConn->executeInsertQuery(table, key != nullptr, key ? keyColumn : QString(), columns, values,
                                              newId, error)) {
            qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
            return false;
        }
        if (key) {
            // A row without a usable key counts as a failure although it was inserted: its
            // children would point at -1 or 0, and 0 means "none" in a chain.
            if (newId <= 0) {
                qCritical().noquote() << QStringLiteral("Query failed. - DB Error: no key for the new row of ") + table;
                return false;
            }
            *key = newId;
        }
        return true;
    };

    // Counts montages in document order from 0, independently of the keys the database hands out.
    int montageOrder = 0;

    for (QDomNode node = document.documentElement().firstChild(); !node.isNull();
         node = node.nextSibling()) {
        // Comments and other non-element nodes are passed over without using up an order number;
        // child elements are taken as montages whatever their tag.
        if (!node.isElement()) continue;
        const QDomElement montage = node.toElement();

        // Both maps live for one montage, so a chain cannot pick up the key of an equally named
        // row of another montage.
        QHash<QString, int> references;
        QHash<QString, int> signalTypes;
        bool hasAverageReference = false;

        int montageKey = -1;
        if (!insert(tables.montages, QStringLiteral("montageID"), montageColumns,
                    {QString::number(montageOrder), 0, attribute(montage, QStringLiteral("name")),
                     attribute(montage, QStringLiteral("description")), 1},
                    &montageKey))
            return failed();
        ++montageOrder;
        const QString montageID = QString::number(montageKey);

        // Either element may be absent. A null QDomElement has no children, so the loops over it
        // do not run.
        const QDomElement electrodeTypes = montage.firstChildElement(QStringLiteral("ElectrodeTypes"));
        const QDomElement groups = montage.firstChildElement(QStringLiteral("MontageGroups"));

        for (QDomElement average = groups.firstChildElement(QStringLiteral("AverageReference"));
             !average.isNull(); average = average.nextSiblingElement(QStringLiteral("AverageReference"))) {
            const QString name = attribute(average, QStringLiteral("name"));
            int referenceKey = -1;
            if (!insert(tables.references, QStringLiteral("referenceID"), referenceColumns,
                        {montageID, 0, name, QStringLiteral("Average reference"), text(average)}, &referenceKey))
                return failed();
            hasAverageReference = true;
            // Of two references with the same name both rows are stored, and the chains point at
            // the later one.
            references.insert(name, referenceKey);
        }

        for (QDomElement type = electrodeTypes.firstChildElement(QStringLiteral("ElecType"));
             !type.isNull(); type = type.nextSiblingElement(QStringLiteral("ElecType"))) {
            // Upper case here and in the chain lookup makes "eeg" and "EEG" the same signal type;
            // reference names stay case-sensitive.
            const QString name = attribute(type, QStringLiteral("name")).toUpper();
            int signalTypeKey = -1;
            if (!insert(tables.signalTypes, QStringLiteral("signalTypesID"), signalTypeColumns,
                        {montageID, 0, name, attribute(type, QStringLiteral("scaling_uPerCm")).toUpper()},
                        &signalTypeKey))
                return failed();
            signalTypes.insert(name, signalTypeKey);
        }

        int chainOrder = 0;
        for (QDomElement group = groups.firstChildElement(QStringLiteral("Group")); !group.isNull();
             group = group.nextSiblingElement(QStringLiteral("Group"))) {
            const QString reference = attribute(group, QStringLiteral("Reference"));
            // A reference row is made on first use. With groups naming Cz, Cz and Pz and no
            // average reference, two rows are written and the second Cz reuses the first key. Once
            // the montage has an average reference, no single-electrode rows are added.
            if (!reference.isEmpty() && !references.contains(reference) && !hasAverageReference) {
                int referenceKey = -1;
                if (!insert(tables.references, QStringLiteral("referenceID"), referenceColumns,
                            {montageID, 0, reference, QStringLiteral("Single electrode"), reference}, &referenceKey))
                    return failed();
                references.insert(reference, referenceKey);
            }
            // Stored keys are above 0, so 0 is free to mean "none": it is written for a group
            // without a reference and for a name not found in the map, here and for the signal
            // type.
            const int chainReference = reference.isEmpty() ? 0 : references.value(reference, 0);
            const int chainSignalType = signalTypes.value(
                attribute(group, QStringLiteral("electrodeType")).toUpper(), 0);

            if (!insert(tables.chains, QString(), chainColumns,
                        {montageID, QString::number(chainOrder), 0,
                         attribute(group, QStringLiteral("Type")).toUpper(), text(group),
                         QString::number(chainReference), QString::number(chainSignalType),
                         attribute(group, QStringLiteral("Color"))}))
                return failed();
            ++chainOrder;
        }
    }
    // A refused commit is passed to the connection's own routine instead of going through
    // failed().
    if (ownTransaction && !database.commit()) {
        qCritical().noquote() << QStringLiteral("MontageWriter::writeMontagesToDatabase: committing the "
                                                "montages failed. Error: ") +
                                     database.lastError().text();
        databaseConn->rollbackAfterFailedCommit();
        return false;
    }
    return true;
}
