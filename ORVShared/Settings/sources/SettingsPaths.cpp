#include "SettingsPaths.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString genericDataLocation(int index)
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    if (locations.isEmpty()) return QString();
    return locations.value(index, locations.first());
}

}  // namespace

QString machineDataLocation()
{
    return genericDataLocation(1);
}

QString userDataLocation()
{
    return genericDataLocation(0);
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
