/*
 * Turns the rows of joined montage tables into one XML text per montage. readMontages() opens the
 * connection and calls readMontageDocuments(), which runs three SELECT statements and merges their
 * rows by shown name into working structures; montageXml() then writes each of these out. A
 * montage can get chains from all three statements, so nothing is handed out until the last one
 * has been read completely. montageMap is replaced only after success, and a failed read leaves
 * its earlier content in place.
 */
#include "MontageReader.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QXmlStreamWriter>

namespace {

// One chain row, later one Group element. referenceName stays empty when the row came from a
// statement that does not join the reference table.
struct Chain
{
    QString referenceName;
    QString signalType;
    QString type;  // lower case
    QString colour;
    QString electrodes;
    int order = 0;
};

// The type decides how montageXml() uses a reference: average references and priority lists become
// elements of their own, while a single electrode is written directly into the chains that name
// it.
struct Reference
{
    QString name;
    QString electrodes;
    QString type;
};

// Collects what the three statements say about one montage. The joins repeat montage, signal type
// and reference data on every chain row, and the map keys reduce these repeats to one entry each.
// The maps are sorted, so the XML order does not depend on the order in which the database returns
// rows.
struct WorkingMontage
{
    int id = 0;
    QString name;
    int order = 0;
    std::map<QString, QString> signalTypes;  // type -> scaling text
    std::map<QString, Reference> references;
    // Keyed by the chain's order number, which makes the Group elements come out in rising order.
    std::map<int, Chain> chains;
};

// Columns are addressed by position, so the SELECT lists below and the column numbers used with
// them must change together. A database NULL reads as empty text.
QString text(const QSqlQueryModel &model, int row, int column)
{
    return model.record(row).value(column).toString();
}

// A NULL, or a text that is no number, reads as 0.
int number(const QSqlQueryModel &model, int row, int column)
{
    return model.record(row).value(column).toInt();
}

QString montageXml(const WorkingMontage &m)
{
    QString out;
    // The writer escapes special characters itself, so names and electrode lists are passed as
    // stored; a name "A&B" is written as "A&amp;B".
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Montage"));
    xml.writeAttribute(QStringLiteral("name"), m.name);
    xml.writeStartElement(QStringLiteral("ElectrodeTypes"));
    for (const auto &type : m.signalTypes) {
        xml.writeStartElement(QStringLiteral("ElecType"));
        xml.writeAttribute(QStringLiteral("name"), type.first);
        xml.writeAttribute(QStringLiteral("scaling_uPerCm"), type.second);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("MontageGroups"));
    // One pass per kind puts all average references before all priority lists, whatever their
    // names. References of any other type match neither pass and get no element.
    for (const char *kind : {"Average reference", "Priority list"}) {
        const QString wanted = QString::fromLatin1(kind);
        const QString element = wanted == QStringLiteral("Average reference") ? QStringLiteral("AverageReference")
                                                                               : QStringLiteral("PriorityReference");
        for (const auto &ref : m.references) {
            if (ref.second.type.compare(wanted, Qt::CaseInsensitive) != 0)
                continue;
            xml.writeStartElement(element);
            xml.writeAttribute(QStringLiteral("name"), ref.second.name);
            xml.writeCharacters(ref.second.electrodes);
            xml.writeEndElement();
        }
    }
    for (const auto &item : m.chains) {
        const Chain &chain = item.second;
        xml.writeStartElement(QStringLiteral("Group"));
        xml.writeAttribute(QStringLiteral("Type"), chain.type);
        // Only a referential chain carries a Reference attribute. If its reference is a single
        // electrode, the electrode itself is written: a reference "Ref1" with electrodes "Cz"
        // gives Reference="Cz". Otherwise the name is kept, which for an average reference or a
        // priority list is also the name attribute of the element written above.
        if (chain.type.compare(QStringLiteral("referential"), Qt::CaseInsensitive) == 0) {
            QString reference = chain.referenceName;
            const auto ref = m.references.find(chain.referenceName);
            if (ref != m.references.end()
                && ref->second.type.compare(QStringLiteral("Single electrode"), Qt::CaseInsensitive) == 0)
                reference = ref->second.electrodes;
            xml.writeAttribute(QStringLiteral("Reference"), reference);
        }
        xml.writeAttribute(QStringLiteral("Color"), chain.colour);
        xml.writeAttribute(QStringLiteral("electrodeType"), chain.signalType);
        xml.writeCharacters(chain.electrodes);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    return out;
}

}  // namespace

QString MontageReader::shownName(const QString &storedName)
{
    // replace() alters the string it is called on, hence the copy. "A_B" and "A B" both give "A
    // B".
    return QString(storedName).replace(QLatin1Char('_'), QLatin1Char(' '));
}

MontageReader::MontageReader() = default;
MontageReader::~MontageReader() = default;

bool MontageReader::openDatabase()
{
    // A montage read never makes a database: a single-user file that is not there is missing.
    const bool firebird = connectionArgs.databaseName.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive)
                          || connectionArgs.hostOrFolder.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive);
    // A single-user database is recognised by the ending .FDB in either field, in any letter case.
    // Other databases skip the file test, as there is no local path to look at.
    if (firebird) {
        // hostOrFolder may already be the whole path, and databaseName is then not used. Otherwise
        // the two are joined: "/data" and "Q.FDB" give "/data/Q.FDB".
        const QString file = connectionArgs.hostOrFolder.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive)
                                 ? connectionArgs.hostOrFolder
                                 : connectionArgs.hostOrFolder + QLatin1Char('/') + connectionArgs.databaseName;
        if (!QFileInfo(file).isFile()) {
            qCritical().noquote() << "MontageReader::openDatabase(): Unable to open quorvex database! The database file "
                                     "does not exist.";
            return false;
        }
    }
    if (!dbConn.openDatabase(connectionArgs, connectionNamePrefix + QStringLiteral("MontageReader"), false)) {
        qCritical().noquote() << "MontageReader::openDatabase(): Unable to open quorvex database! "
                                     + dbConn.database.lastError().text();
        return false;
    }
    return true;
}

bool MontageReader::readMontages(bool secondLayout)
{
    if (!openDatabase()) {
        qCritical().noquote() << "MontageReader::readMontages - Function openDatabase() returned with error.";
        return false;
    }
    // Filled apart from montageMap, which readers can go on using with its old content if the
    // query fails.
    std::map<QString, s_montage> result;
    QString error;
    if (!readMontageDocuments(dbConn, secondLayout, result, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return false;
    }
    montageMap.swap(result);
    return true;
}

// Adds to `documents`: an entry with the same shown name is replaced, and other entries stay.
bool MontageReader::readMontageDocuments(DatabaseConn &connection, bool secondLayout,
                                         std::map<QString, s_montage> &documents, QString &error)
{
    // The second layout has the same four tables and columns under prefixed names, so the
    // statements differ in the table names alone.
    const QString prefix = secondLayout ? QStringLiteral("marwel_") : QString();
    const QString montages = prefix + QStringLiteral("montages");
    const QString chains = prefix + QStringLiteral("montageChains");
    const QString signalTypes = prefix + QStringLiteral("signalTypes");
    const QString references = prefix + QStringLiteral("montageReferences");

    // Chains of any type that have a live reference row. These are inner joins, so the tests in
    // the ON clause filter just as a WHERE clause would: a chain drops out if its montage is
    // disabled, or if the montage, the chain, its reference or its signal type is marked deleted.
    const QString queryA =
        QStringLiteral("SELECT mon.montageID, mon.montageName, monCh.montageChainType, monCh.montageChainElectrodes, "
                       "monCh.montageChainColor, monRef.referenceName, monRef.referenceType, monRef.referenceElectrodes, "
                       "monSig.signalType, monSig.scaling, monCh.montageChainOrder, mon.montageOrder FROM ")
        + montages + QStringLiteral(" AS mon JOIN ") + chains
        + QStringLiteral(" AS monCh ON mon.montageID = monCh.montageID JOIN ") + references
        + QStringLiteral(" AS monRef ON mon.montageID = monRef.montageID JOIN ") + signalTypes
        + QStringLiteral(" AS monSig ON mon.montageID = monSig.montageID AND mon.montageDeleted = 0 AND "
                         "mon.montageEnabled = 1 AND monCh.montageChainDeleted = 0 AND monCh.montageChainReference = "
                         "monRef.referenceID AND monCh.montageChainSignalType = monSig.signalTypesID AND "
                         "monRef.referenceDeleted = 0 AND monSig.signalTypeDeleted = 0");
    // The chain type is compared without regard to letter case on every engine, as the editor
    // and the checks read it: MySQL's LIKE (and SQL Server's, in its usual collation) ignores the
    // case, Firebird's does not, and a chain another installation stored as "bipolar" would
    // vanish from the montage there alone.
    const QString chainType = connection.isFirebird ? QStringLiteral("UPPER(monCh.montageChainType)")
                                                    : QStringLiteral("monCh.montageChainType");
    // Shared start of the two statements without reference columns. Columns 0 to 4 are the same as
    // in queryA, and the signal type, scaling, chain order and montage order follow in the same
    // sequence, which the column arithmetic below relies on.
    const QString headBC =
        QStringLiteral("SELECT mon.montageID, mon.montageName, monCh.montageChainType, monCh.montageChainElectrodes, "
                       "monCh.montageChainColor, monSig.signalType, monSig.scaling, monCh.montageChainOrder, "
                       "mon.montageOrder FROM ")
        + montages + QStringLiteral(" AS mon JOIN ") + chains
        + QStringLiteral(" AS monCh ON mon.montageID = monCh.montageID JOIN ") + signalTypes;
    // Referential chains that store 0 as their reference; the join in queryA finds them only if a
    // reference has that number. LIKE has no wildcard here and compares the whole word.
    const QString queryB = headBC
                           + QStringLiteral(" AS monSig ON mon.montageID = monSig.montageID AND mon.montageDeleted = 0 AND "
                                            "mon.montageEnabled = 1 AND monCh.montageChainDeleted = 0 AND "
                                            "monCh.montageChainReference = 0 AND monCh.montageChainSignalType = "
                                            "monSig.signalTypesID AND ")
                           + chainType + QStringLiteral(" LIKE 'REFERENTIAL' AND monSig.signalTypeDeleted = 0");
    // Bipolar chains, whatever their reference field holds. One that queryA has already returned
    // is filled in again under the same order number; its reference name becomes empty, which does
    // no harm because montageXml() writes no reference for a bipolar chain.
    const QString queryC = headBC
                           + QStringLiteral(" AS monSig ON mon.montageID = monSig.montageID AND mon.montageDeleted = 0 AND "
                                            "mon.montageEnabled = 1 AND monCh.montageChainDeleted = 0 AND "
                                            "monCh.montageChainSignalType = monSig.signalTypesID AND "
                                            "monSig.signalTypeDeleted = 0 AND ")
                           + chainType + QStringLiteral(" LIKE 'BIPOLAR'");

    std::map<QString, WorkingMontage> working;
    const struct
    {
        const QString *statement;
        bool withReference;
    } queries[] = {{&queryA, true}, {&queryB, false}, {&queryC, false}};
    for (const auto &q : queries) {
        QSqlQueryModel model;
        // A read that ends early would build montages without some of their chains.
        if (!connection.executeSelectQueryModel(*q.statement, model, error)
            || !DatabaseConn::fetchAllRows(model, error))
            return false;
        // Position of the signal type; scaling, chain order and montage order are the next three
        // columns. With references that is 8, 9, 10 and 11, without them 5, 6, 7 and 8.
        const int signalColumn = q.withReference ? 8 : 5;
        // QSqlQueryModel may load its rows in batches, so rowCount() is the full number only
        // because fetchAllRows() ran before.
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString key = shownName(text(model, row, 1));
            // Found by shown name, not by ID. The ID and the order are set again from each row, so
            // where stored names fall together the last row read decides them.
            WorkingMontage &m = working[key];
            m.id = number(model, row, 0);
            m.name = key;
            m.order = number(model, row, signalColumn + 3);
            Chain &chain = m.chains[number(model, row, signalColumn + 2)];
            chain.referenceName = q.withReference ? text(model, row, 5) : QString();
            chain.signalType = text(model, row, signalColumn);
            // Gives the Type attribute one spelling, however the row was stored.
            chain.type = text(model, row, 2).toLower();
            chain.colour = text(model, row, 4);
            chain.electrodes = text(model, row, 3);
            chain.order = number(model, row, signalColumn + 2);
            m.signalTypes[chain.signalType] = text(model, row, signalColumn + 1);
            if (q.withReference) {
                // Ten chains on the same reference return its data ten times and still leave one
                // entry, since the name is the key.
                Reference &ref = m.references[text(model, row, 5)];
                ref.name = text(model, row, 5);
                ref.type = text(model, row, 6);
                ref.electrodes = text(model, row, 7);
            }
        }
    }
    // Reached only when all three statements were read to the end; an earlier return leaves
    // `documents` untouched.
    for (const auto &item : working) {
        s_montage montage;
        montage.montageName = item.second.name;
        montage.montageId = item.second.id;
        montage.montageOrder = item.second.order;
        montage.montageXml = montageXml(item.second);
        documents[item.first] = montage;
    }
    return true;
}
