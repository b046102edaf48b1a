/*
 * Merges the marker types of the database table with those of the user's settings into one map
 * keyed by the plain type name. The table is read first, then each settings group overwrites the
 * display values of the types it lists and adds those the table lacks. The name list and the map
 * without plug-in types are derived from the merged map, so they must be filled last.
 */
#include "MarkerTypeCatalogue.h"

#include "MarkerTypeIcons.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QSqlQueryModel>
#include <QSqlRecord>

namespace {

bool isVendorGroup(const QString &group)
{
    static const QStringList groups{QStringLiteral("ITMed"), QStringLiteral("Micromed"), QStringLiteral("XLTEK"),
                                    QStringLiteral("EMS"), QStringLiteral("DICOM"), QStringLiteral("NihonKohden"),
                                    QStringLiteral("EDF")};
    return groups.contains(group, Qt::CaseInsensitive);
}

}  // namespace

QColor MarkerTypeCatalogue::colorFromText(const QString &text)
{
    return MarkerTypeIcons::colorFromText(text);
}

bool MarkerTypeCatalogue::build(DatabaseConn &connection, bool isMarwelLayout, const QString &configName,
                                QString &error)
{
    // Cleared before the read, so after a failed read the map and the name list are empty, not
    // left from the build before.
    markerTypes.clear();
    typeNames.clear();
    QSqlQueryModel rows;
    const QString table = isMarwelLayout ? QStringLiteral("marwel_markerTypes") : QStringLiteral("markerTypes");
    // A read that ends early would leave the types after it, and their markers, out of the filter.
    if (!connection.executeSelectQueryModel(
            QStringLiteral("SELECT markertypeid, markerTypeName, isDefaultUndefined, color, selectionType FROM ") + table,
            rows, error) ||
        !DatabaseConn::fetchAllRows(rows, error))
        return false;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QSqlRecord record = rows.record(row);
        const QString name = record.value(1).toString();
        s_markerType type;
        type.markerTypeId = record.value(0).toInt();
        // A "*" marks a type of the database that no settings group describes.
        type.markerTypeName = name + QLatin1Char('*');
        type.isDefaultUndefined = record.value(2).toInt() != 0;
        type.color = colorFromText(record.value(3).toString());
        type.selectionType = record.value(4).toString();
        // The key stays without the "*", so that the settings lookup below can find the type by
        // its plain name.
        markerTypes[name] = type;
    }

    EncryptedJsonSettings settings(userConfigFilePath(configName));
    for (const QString &group : settings.childKeys(QStringLiteral("MarkerTypes"))) {
        for (const QString &name : settings.childKeys(QStringLiteral("MarkerTypes/") + group)) {
            auto entry = markerTypes.find(name);
            if (entry == markerTypes.end()) {
                s_markerType fresh;
                // -1 marks a type that has no row in the table; a type found there keeps its id.
                fresh.markerTypeId = -1;
                entry = markerTypes.emplace(name, fresh).first;
            }
            // A reference into the map, so the lines below change the stored type itself.
            s_markerType &type = entry->second;
            // A type listed in several groups ends with the values of the group read last.
            type.isRecordingFileType = isVendorGroup(group);
            if (type.isRecordingFileType)
                type.recordingFileGroup = group;
            // Takes the "*" off again: a table type "Spike" was stored as "Spike*" and becomes
            // "Spike" once a group lists it.
            type.markerTypeName = name;
            const QString base = QStringLiteral("MarkerTypes/") + group + QLatin1Char('/') + name;
            // An empty colour text makes the type black, even where the table gave it a colour.
            type.color = colorFromText(settings.value(base + QStringLiteral("/Color")).toString());
            type.selectionType = settings.value(base + QStringLiteral("/SelectionType")).toString();
            // Replaces the flag read from the table: for a type listed in the settings only its
            // name and the layout decide.
            type.isDefaultUndefined =
                name.compare(QStringLiteral("Undefined"), Qt::CaseInsensitive) == 0 ||
                (isMarwelLayout && name.compare(QStringLiteral("User seizure marker"), Qt::CaseInsensitive) == 0);
        }
    }
    for (const auto &entry : markerTypes)
        typeNames << entry.first;

    const QStringList pluginTypes = settings.childKeys(QStringLiteral("MarkerTypes/PluginMarkerTypes"));
    nonPluginMarkerTypes.clear();
    // Compared without regard to case, so a type is left out even if the plug-in list spells it
    // with other capitals.
    for (const auto &entry : markerTypes)
        if (!pluginTypes.contains(entry.first, Qt::CaseInsensitive))
            nonPluginMarkerTypes.insert(entry);
    return true;
}
