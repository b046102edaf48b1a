#pragma once
// Where the settings files live: Qt's generic data locations, index 0 the user's own data
// folder, index 1 the machine-wide data folder (XDG_DATA_HOME and the first entry of
// XDG_DATA_DIRS on Linux). Files are "<location>/ORV/<name>.cfg". Relative folders in those
// variables are ignored, as the XDG rules say.
#include <QString>

// The machine-wide data folder (second generic data location; "/usr/local/share", the first of
// the XDG defaults, when XDG_DATA_DIRS names no absolute folder).
QString machineDataLocation();
// The user's own data folder (first generic data location; "~/.local/share" when XDG_DATA_HOME is
// relative).
QString userDataLocation();

// Absolute path of the folder that holds "/ORV/<name>.ini" below the machine-wide data folder,
// i.e. the machine-wide "ORV" folder for every plain name. Creates nothing.
QString settingsIniDirectory(const QString &name);

// "<machine-wide data folder>/ORV/<name>.cfg" and "<user data folder>/ORV/<name>.cfg".
QString machineSettingsFilePath(const QString &name);
QString userSettingsFilePath(const QString &name);

// The viewer's name for the per-user settings file path ("ORVViewer_V2_1" and the like).
inline QString userConfigFilePath(const QString &name)
{
    return userSettingsFilePath(name);
}
