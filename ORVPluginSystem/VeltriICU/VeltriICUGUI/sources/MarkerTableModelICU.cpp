/*
 * Decides what may be written to the marker table and makes sure that a marker type exists before
 * a marker is given it. setMarkerType asks checkMarkerTypeTable for the type's key, which looks in
 * the database first and then in the user settings, and writes the key with updateMarker. While
 * the database is flagged as lost, edits and type changes are turned down.
 */
#include "MarkerTableModelICU.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QtDebug>

MarkerTableModelICU::MarkerTableModelICU(QObject *parent) : MarkerTableModel(parent)
{
}

QStringList MarkerTableModelICU::excludedTypeNames() const
{
    return {QStringLiteral("Spike-Kalvo"),        QStringLiteral("Seizure-highSens"),   QStringLiteral("Seizure-rhythmic"),
            QStringLiteral("Seizure-rhythmic +"), QStringLiteral("Seizure-tachycardia"), QStringLiteral("Seizure-tonic"),
            QStringLiteral("Tovrane-rhythmic"),   QStringLiteral("Tovrane-rhythmic +"), QStringLiteral("Tovrane-tachycardia"),
            QStringLiteral("Tovrane-tonic")};
}

bool MarkerTableModelICU::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // This comes before the column test, so a lost edit is reported for whatever column it was in.
    if (dbError) {
        const QString lost = QStringLiteral("Veltri - the change of marker %1 was not stored: the database connection is lost.")
                                 .arg(QSqlQueryModel::data(index.sibling(index.row(), 0)).toInt());
        qWarning().noquote() << lost;
        emit sig_sendGUIError(lost);
        return false;
    }
    if (index.column() != 1 && index.column() != 4)
        return false;
    return MarkerTableModel::setData(index, value, role);
}

int MarkerTableModelICU::checkMarkerTypeTable(QString typeName)
{
    // Asterisks are dropped wherever they stand in the name: "*Spike*" is looked up as "Spike".
    typeName.remove(QLatin1Char('*'));
    const int existing = getPrimKeyForMarkerTypeString(typeName);
    if (existing != -1 || dbError)
        return existing;

    const EncryptedJsonSettings settings(userConfigFilePath(viewerConfigName()));
    QString definingGroup;
    // The first group with a Color entry for the type wins, so a type defined without a colour
    // counts as undefined.
    for (const QString &group : settings.childKeys(QStringLiteral("MarkerTypes"))) {
        if (settings.contains(QStringLiteral("MarkerTypes/%1/%2/Color").arg(group, typeName))) {
            definingGroup = group;
            break;
        }
    }
    if (definingGroup.isEmpty()) {
        const QString refused =
            QStringLiteral("Veltri - the marker type \"%1\" is not defined in the user settings; the type was not changed.")
                .arg(typeName);
        qWarning().noquote() << refused;
        emit sig_sendGUIError(refused);
        return -1;
    }
    const QString key = QStringLiteral("MarkerTypes/%1/%2/").arg(definingGroup, typeName);
    return insertMarkerType(typeName, settings.value(key + QStringLiteral("Color")).toString(),
                            settings.value(key + QStringLiteral("SelectionType"), QString()).toString());
}

bool MarkerTableModelICU::setMarkerType(int markerId, const QString &typeName)
{
    if (dbError)
        return false;
    const int key = checkMarkerTypeTable(typeName);
    // -1 covers a refused type as well; the marker then keeps the type it had.
    if (key == -1)
        return false;
    return updateMarker(markerId, QStringLiteral("markertypeid"), QString::number(key));
}

void MarkerTableModelICU::setDatabaseLost(bool lost)
{
    setDatabaseError(lost);
}
