#include "MontageWriter.h"

#include "ApplicationSubPath.h"
#include "DatabaseConn.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QHash>
#include <QSqlQueryModel>

namespace {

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

QString attribute(const QDomElement &element, const QString &name)
{
    return nonNull(element.attribute(name).trimmed());
}

QString text(const QDomElement &element)
{
    return nonNull(element.text().trimmed());
}

}  // namespace

MontageWriter::MontageWriter(DatabaseConn *databaseConn) : databaseConn(databaseConn) {}

QString MontageWriter::montageFilePath(const QString &montageFile, const QString &defaultFileName)
{
    const QString folder = resolveApplicationSubPath(QStringLiteral("/Resources/"));
    if (montageFile.isEmpty()) return folder + defaultFileName;
    QString path = folder + montageFile;
    if (!montageFile.contains(QLatin1String(".xml"), Qt::CaseInsensitive))
        path += QStringLiteral(".xml");
    // The name reaches us from the command line: it may choose a file below "Resources", but
    // never one elsewhere.
    const QDir resources(folder);
    const QString root = QDir::cleanPath(resources.absolutePath()) + QLatin1Char('/');
    if (!QDir::cleanPath(resources.absoluteFilePath(path)).startsWith(root)) return QString();
    return path;
}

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

    auto insert = [this](const QString &table, const QStringList &columns,
                         const QList<QVariant> &values) {
        int newId = -1;
        QString error;
        if (!databaseConn->executeInsertQuery(table, false, QString(), columns, values, newId, error)) {
            qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
            return false;
        }
        return true;
    };

    // The numbers below are the keys the rows receive in the freshly created tables, whose
    // counters start at 1 and grow by 1.
    int montageOrder = 0;
    int montageNumber = 0;
    int referenceNumber = 0;
    int signalTypeNumber = 0;

    for (QDomNode node = document.documentElement().firstChild(); !node.isNull();
         node = node.nextSibling()) {
        if (!node.isElement()) continue;
        const QDomElement montage = node.toElement();

        QHash<QString, int> references;
        QHash<QString, int> signalTypes;
        bool hasAverageReference = false;

        if (!insert(tables.montages, montageColumns,
                    {QString::number(montageOrder), 0, attribute(montage, QStringLiteral("name")),
                     attribute(montage, QStringLiteral("description")), 1}))
            return false;
        ++montageOrder;
        ++montageNumber;
        const QString montageID = QString::number(montageNumber);

        const QDomElement electrodeTypes = montage.firstChildElement(QStringLiteral("ElectrodeTypes"));
        const QDomElement groups = montage.firstChildElement(QStringLiteral("MontageGroups"));

        for (QDomElement average = groups.firstChildElement(QStringLiteral("AverageReference"));
             !average.isNull(); average = average.nextSiblingElement(QStringLiteral("AverageReference"))) {
            const QString name = attribute(average, QStringLiteral("name"));
            if (!insert(tables.references, referenceColumns,
                        {montageID, 0, name, QStringLiteral("Average reference"), text(average)}))
                return false;
            hasAverageReference = true;
            ++referenceNumber;
            references.insert(name, referenceNumber);
        }

        for (QDomElement type = electrodeTypes.firstChildElement(QStringLiteral("ElecType"));
             !type.isNull(); type = type.nextSiblingElement(QStringLiteral("ElecType"))) {
            const QString name = attribute(type, QStringLiteral("name")).toUpper();
            if (!insert(tables.signalTypes, signalTypeColumns,
                        {montageID, 0, name,
                         attribute(type, QStringLiteral("scaling_uPerCm")).toUpper()}))
                return false;
            ++signalTypeNumber;
            signalTypes.insert(name, signalTypeNumber);
        }

        int chainOrder = 0;
        for (QDomElement group = groups.firstChildElement(QStringLiteral("Group")); !group.isNull();
             group = group.nextSiblingElement(QStringLiteral("Group"))) {
            const QString reference = attribute(group, QStringLiteral("Reference"));
            if (!reference.isEmpty() && !references.contains(reference) && !hasAverageReference) {
                if (!insert(tables.references, referenceColumns,
                            {montageID, 0, reference, QStringLiteral("Single electrode"), reference}))
                    return false;
                ++referenceNumber;
                references.insert(reference, referenceNumber);
            }
            const int chainReference = reference.isEmpty() ? 0 : references.value(reference, 0);
            const int chainSignalType = signalTypes.value(
                attribute(group, QStringLiteral("electrodeType")).toUpper(), 0);

            if (!insert(tables.chains, chainColumns,
                        {montageID, QString::number(chainOrder), 0,
                         attribute(group, QStringLiteral("Type")).toUpper(), text(group),
                         QString::number(chainReference), QString::number(chainSignalType),
                         attribute(group, QStringLiteral("Color"))}))
                return false;
            ++chainOrder;
        }
    }
    return true;
}
