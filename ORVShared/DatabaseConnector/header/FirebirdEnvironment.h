#pragma once
// The embedded Firebird engine of one installation. Every program of the installation (viewer,
// Dorirazedud, plug-ins, import program) runs the engine inside its own process on the one
// single-user database file at the same time. That works only when all of them use the same
// configuration, the installation's folder "firebird" in the application folder (its
// firebird.conf selects SuperClassic), and the same lock folder, "FirebirdLock" in the
// machine-wide "ORV" folder, which the installation's group shares. The Firebird client library
// reads both from the environment (FIREBIRD, FIREBIRD_LOCK) at its first call, so each program
// calls useInstallationEngine at its start, after its logging has started (which sets the umask
// of a shared installation) and before anything opens a database; programs it starts inherit
// both values.
#include <QString>

namespace FirebirdEnvironment {

// "<applicationFolder>/firebird".
QString configurationFolder(const QString &applicationFolder);

// "<machine-wide data folder>/ORV/FirebirdLock".
QString lockFolder();

// Sets FIREBIRD to the installation's configuration folder of the application folder (an
// absolute path) and FIREBIRD_LOCK to lockFolder(), each only when it is not set already (a test
// or an administrator may name others). Makes a missing lock folder: group read-write, and with
// the setgid bit where the "ORV" folder has it, so that the lock files made inside by one member
// stay usable for the others. False with an error text naming the folder when the configuration
// is missing or the lock folder cannot be made or used; what could be set is set all the same.
bool useInstallationEngine(const QString &applicationFolder, QString &error);

}  // namespace FirebirdEnvironment
