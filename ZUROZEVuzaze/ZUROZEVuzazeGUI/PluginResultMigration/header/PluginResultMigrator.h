#pragma once
// PluginResultMigrator: spike-detection results written by a spike plug-in older than version 2
// cannot be read by the current one. For one session the migrator finds such results, copies
// the old spike markers as ordinary markers of a backup marker type onto the viewer's own run
// row, and deletes the old results (markers, spikes with their EEG snippets, clusters,
// processed ranges, run row). Only the spike plug-in ("Gorvane") is handled; any other name
// does nothing and succeeds.
//
// A migration is one transaction: either every old marker arrives or none. Markers already
// copied by an earlier migration of the same session are not copied again, so repeating a
// migration (after a failed deletion, say) never doubles them. The deletion of the old results
// is one transaction as well.
//
// Created on the caller's stack for one task; runs on the GUI thread on a connection of its own.
#include "DatabaseConn.h"

#include <QColor>
#include <QString>

#include <boost/date_time/posix_time/ptime.hpp>

#include <vector>

class PluginResultMigrator
{
public:
    struct PluginInfo
    {
        QString pluginName;
        QString pluginInfoVersionID;
        int sessionWorkUpID = -1;
    };

    struct s_markerToBeMigrated
    {
        int markerTypeID = -1;
        int montageID = -1;
        int sessionWorkUpID = -1;
        QString beginTime;
        QString endTime;
        QString comment;
        int visible = 0;
        int deleted = 0;
        QString channelInfo;
        QString creationTimeStamp;
        int isFromFile = 0;
    };

    PluginResultMigrator();
    ~PluginResultMigrator();

    PluginResultMigrator(const PluginResultMigrator &) = delete;
    PluginResultMigrator &operator=(const PluginResultMigrator &) = delete;

    bool setBackupMarkerType(QString name, QColor color);
    bool init();
    bool areOldResultsAvailable(const QString pluginName, bool &available);
    bool doMigration(const QString pluginName);
    bool deleteResults(const QString pluginName);

    bool connectToDatabase();
    bool getPluginInfoForPlugin(const QString pluginName, PluginInfo &info);
    bool getPrimKeyForMarkerTypeString(const QString name, int &key);
    bool createMarkerType(const QString name, int &key);
    bool getQuorvexSessionWorkUpID(int &id);
    bool loadAndPrepareResultMarkers(const QString pluginName, const int oldWorkUpID, const int viewerWorkUpID,
                                     const int oldTypeID, const int newTypeID, std::vector<s_markerToBeMigrated> &markers);
    bool storeResultMarkers(const std::vector<s_markerToBeMigrated> &markers);
    bool updateLastResultTimeStamp(const int sessionWorkUpID, const boost::posix_time::ptime time);
    bool deleteKalvoResult(int sessionWorkUpID);

    DBConnectionArgs connectionArgs;
    int sessionID = -1;

private:
    friend class PluginResultMigratorTestAccess;

    // "column LIKE ? ESCAPE '!'" value for this connection's dialect: matches only itself.
    QString likeValue(const QString &value) const;
    // Drops from markers those already present on the viewer's row with the backup type.
    bool withoutAlreadyMigrated(std::vector<s_markerToBeMigrated> &markers, QString &error);
    bool insertMarkers(const std::vector<s_markerToBeMigrated> &markers, QString &error);
    bool deleteKalvoResultRows(int sessionWorkUpID);

    DatabaseConn connection;
    QString backupTypeName;
    QColor backupTypeColor{90, 90, 90};
};
