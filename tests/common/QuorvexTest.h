#pragma once
// Shared helpers of the test programs. Every test process runs with its own temporary
// per-user (XDG_DATA_HOME) and machine-wide (XDG_DATA_DIRS) data folders, set up by
// QuorvexTestMain before the application object exists.
#include <QString>
#include <QByteArray>
#include <QStringList>

namespace QuorvexTest {

// Root of this process's temporary folders (removed when the process ends).
QString scratchRoot();
// The per-user data folder (index 0 of the generic data locations).
QString userDataDir();
// The machine-wide data folder (index 1 of the generic data locations).
QString machineDataDir();
// A fresh, empty folder below the scratch root.
QString newScratchDir(const QString &name);

// Runs a program with an argument list and optional standard input; returns its exit code
// (-1 when it could not start or timed out) and fills standard output and error.
int runProgram(const QString &program, const QStringList &args, const QByteArray &stdinData,
               QByteArray *stdoutData, QByteArray *stderrData = nullptr, int timeoutMs = 60000);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &data);

// A text of the given length (at least 1), not ASCII throughout, ending in a full stop: for
// texts stored and edited beyond the lengths of editors and columns.
inline QString longText(int length)
{
    QString text;
    while (text.size() < length)
        text += QStringLiteral("Grüße Ωμέγα %1 ").arg(text.size());
    text.truncate(length - 1);
    return text + QLatin1Char('.');
}

}  // namespace QuorvexTest
