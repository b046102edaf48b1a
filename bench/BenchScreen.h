#pragma once
// A private X server for the viewer benchmarks: Xvfb at 1920 x 1080 on a display it picks itself,
// so that the viewer runs through the xcb platform on a real screen's width.
#include <QProcess>
#include <QStandardPaths>
#include <QString>

struct ScreenServer
{
    QProcess xvfb;
    QString display;
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return false;
        xvfb.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        if (!xvfb.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && display.isEmpty(); ++i) {
            xvfb.waitForReadyRead(100);
            const QByteArray line = xvfb.readAllStandardOutput().trimmed();
            if (!line.isEmpty())
                display = QStringLiteral(":") + QString::fromLatin1(line);
        }
        return !display.isEmpty();
    }
    ~ScreenServer()
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
    }
};
