#pragma once
// The catalogue of every marker type the viewer knows: the rows of the marker-type table and the
// types configured below "MarkerTypes" in the per-user settings, with colours, selection types
// and origin. The marker list view builds it and hands it to its delegates, its model, the
// plots' marker dialogs and the type filter.
#include "DatabaseConn.h"
#include "ViewerRecords.h"

#include <QString>
#include <QStringList>

#include <map>

class MarkerTypeCatalogue
{
public:
    // Rebuilds the catalogue from the layout's marker-type table and the settings file of
    // `configName`. False with `error` when the table cannot be read; `markerTypes` is then
    // empty and `nonPluginMarkerTypes` keeps its previous content.
    bool build(DatabaseConn &connection, bool isMarwelLayout, const QString &configName, QString &error);

    // "r,g,b" with exactly three parts gives that colour; any other text gives black.
    static QColor colorFromText(const QString &text);

    std::map<QString, s_markerType> markerTypes;
    std::map<QString, s_markerType> nonPluginMarkerTypes;
    // All type names in the map's order.
    QStringList typeNames;
};
