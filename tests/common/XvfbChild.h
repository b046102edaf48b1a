#pragma once
// Runs tests of this test program again as a child on a private Xvfb display (the xcb
// platform), for checks of real windows on a real X server. The child finds `childVariable`
// set and runs the checks themselves; the parent only starts and judges it.
#include "QuorvexTest.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace QuorvexTest {

struct XvfbChildRun
{
    bool started = false;  // false: no Xvfb, or it gave no display
    bool ended = false;
    int exitCode = -1;
    // The child's output, with gtest's skip marker rewritten: CTest lists a test whose output
    // holds the marker as skipped, and a failing parent prints its child's output.
    QByteArray output;
    bool skipped = false;  // a test of the child skipped
};

inline bool xvfbInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

// A private Xvfb server for the life of the object; display is empty when it did not start.
// screen: Xvfb's screen geometry and depth, for windows taller than the default screen.
struct XvfbServer
{
    explicit XvfbServer(const char *screen = "1280x800x24")
    {
        xvfb.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QString::fromLatin1(screen), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb.waitForStarted(5000))
            return;
        for (int i = 0; i < 100 && display.isEmpty(); ++i) {
            xvfb.waitForReadyRead(100);
            const QByteArray line = xvfb.readAllStandardOutput().trimmed();
            if (!line.isEmpty())
                display = QStringLiteral(":") + QString::fromLatin1(line);
        }
    }
    ~XvfbServer()
    {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }

    QProcess xvfb;
    QString display;
};

inline XvfbChildRun runChildOnXvfb(const char *childVariable, const QString &gtestFilter, int timeoutMs,
                                   const char *screen = "1280x800x24")
{
    XvfbChildRun run;
    XvfbServer server(screen);
    const QString display = server.display;
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + gtestFilter});
        run.started = child.waitForStarted(10000);
        if (run.started) {
            run.ended = child.waitForFinished(timeoutMs);
            run.output = child.readAll();
            run.skipped = run.output.contains("[  SKIPPED ]");
            run.output.replace("[  SKIPPED ]", "[  skipped ]");
            if (!run.ended)
                child.kill();
            run.exitCode = child.exitCode();
        }
    }
    return run;
}

// The ids of the shown windows on `display` whose title holds `title`, one a line (xdotool);
// empty when there is none.
inline QByteArray visibleWindows(const QString &display, const QString &title)
{
    QByteArray found;
    runProgram(QStringLiteral("/usr/bin/env"),
               {QStringLiteral("DISPLAY=") + display, QStringLiteral("xdotool"), QStringLiteral("search"),
                QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title},
               QByteArray(), &found);
    return found.trimmed();
}

// Whether the first of the windows visibleWindows listed in `found` asks to be kept above the others.
inline bool isKeptAbove(const QString &display, const QByteArray &found)
{
    QByteArray state;
    runProgram(QStringLiteral("/usr/bin/env"),
               {QStringLiteral("DISPLAY=") + display, QStringLiteral("xprop"), QStringLiteral("-id"),
                QString::fromLatin1(found.trimmed().split('\n').front()), QStringLiteral("_NET_WM_STATE")},
               QByteArray(), &state);
    return state.contains("_NET_WM_STATE_ABOVE");
}

// Whether the first of the windows visibleWindows listed in `found` asks to be drawn without the
// window manager's frame: its Motif hints name the decorations (flag 0x2) and ask for none.
inline bool isFrameless(const QString &display, const QByteArray &found)
{
    QByteArray hints;
    runProgram(QStringLiteral("/usr/bin/env"),
               {QStringLiteral("DISPLAY=") + display, QStringLiteral("xprop"), QStringLiteral("-id"),
                QString::fromLatin1(found.trimmed().split('\n').front()), QStringLiteral("_MOTIF_WM_HINTS")},
               QByteArray(), &hints);
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, input mode, status"
    const int equals = hints.indexOf('=');
    if (equals < 0)
        return false;
    const QList<QByteArray> values = hints.mid(equals + 1).split(',');
    if (values.size() < 3)
        return false;
    bool flagsRead = false;
    bool decorationsRead = false;
    const qulonglong flags = values[0].trimmed().toULongLong(&flagsRead, 0);
    const qulonglong decorations = values[2].trimmed().toULongLong(&decorationsRead, 0);
    return flagsRead && decorationsRead && (flags & 0x2) && decorations == 0;
}

}  // namespace QuorvexTest
