#pragma once
// Start of the Dorirazedud program beside the viewer. The viewer keeps no handle to it and never
// stops it; the program must not hold any of the viewer's open files, sockets or its terminal, so
// it is started detached (a new session, reparented away from the viewer) with only /dev/null on
// its standard streams.
#include <QString>

namespace DistributorStarter {

// The program's file name in the application folder.
QString programName();

// Starts <applicationFolder>/<programName()> by absolute path, working folder the application
// folder, no arguments. False with an error text when the program cannot be executed.
bool startDetached(const QString &applicationFolder, QString &errorText);

}  // namespace DistributorStarter
