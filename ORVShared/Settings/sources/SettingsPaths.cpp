#include "SettingsPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// The XDG rules take a relative folder in XDG_DATA_HOME or XDG_DATA_DIRS for an invalid one, to be
// ignored: a relative folder would put the settings below whatever folder a program was started
// in. Qt keeps a relative XDG_DATA_HOME as it is, and drops relative entries of XDG_DATA_DIRS
// without falling back to the default list when none is left.

QString machineDataLocation()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    if (locations.size() > 1) return locations.at(1);
    return QStringLiteral("/usr/local/share");
}

QString userDataLocation()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!location.isEmpty() && QDir::isAbsolutePath(location)) return location;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString settingsIniDirectory(const QString &name)
{
    // Derived from the file's path rather than hard-wired, so the answer always names the
    // folder a caller would find the file in; QFileInfo only computes, it touches nothing.
    return QFileInfo(machineDataLocation() + "/ORV/" + name + ".ini").absolutePath();
}

QString machineSettingsFilePath(const QString &name)
{
    return machineDataLocation() + "/ORV/" + name + ".cfg";
}

QString userSettingsFilePath(const QString &name)
{
    return userDataLocation() + "/ORV/" + name + ".cfg";
}
