#pragma once
// Plug-in programs left running by an earlier Dorirazedud of this installation. They are found
// among the processes of the hub's own user only, by the absolute path of their executable in
// the application folder (read from /proc), never by a bare image name across the machine.
#include <QString>
#include <QStringList>

#include <sys/types.h>

// The programs looked for: the plug-in programs of the program table, in the order they are
// ended.
QStringList stalePluginProgramNames();

// Ends (SIGKILL) every process of the current user whose executable is one of `programNames`
// in `applicationFolder`. Returns the process identifiers that were ended.
QList<pid_t> terminateStalePluginProcesses(const QString &applicationFolder, const QStringList &programNames);
