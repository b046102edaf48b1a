#pragma once
// A private installation of the Dorirazedud for one test or benchmark process: an application
// folder of its own in a scratch folder with the hub program, the plug-in programs and the
// "Resources" of the build, a configuration that lets the hub pick a free port of a range and
// publish it (as a multi-user hub does), and the installation's certificates made by
// scripts/make-certificates.sh in the machine-wide data folder. The programs are the build's
// own files; their libraries come from the build's application folder.
//
// The data folders must be the ones this process uses (XDG_DATA_HOME, XDG_DATA_DIRS), so that
// the client library in this process finds the same certificates and the published port.
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>

#include <memory>

// The initial configuration as the viewer writes it for the ICU trend plug-in: the EEG comes from
// the viewer, three channels at 256 Hz (the framework takes blocks of any channel count).
QByteArray viewerInitialConfig();

class HubInstallation
{
public:
    HubInstallation(const QString &scratchFolder, const QString &userDataFolder,
                    const QString &machineDataFolder);
    ~HubInstallation();

    // Builds the application folder with the plug-in programs (path, file name) copied under
    // their file names (the hub knows its own programs by name, and takes "<Type>Plugin" as a
    // program of the type <Type>) and makes the certificates.
    bool prepare(const QList<QPair<QString, QString>> &pluginPrograms, QString &error);
    // Starts the hub and waits until it has published its port.
    bool start(QString &error);
    void stop();

    int port() const { return hubPort; }
    // The running hub's process, 0 when none runs.
    qint64 processId() const { return hub ? hub->processId() : 0; }
    QString applicationFolder() const { return appFolder; }
    // What the hub wrote to its standard output and error so far.
    QByteArray output();

private:
    QString scratch;
    QString userData;
    QString machineData;
    QString appFolder;
    std::unique_ptr<QProcess> hub;
    QByteArray collected;
    int hubPort = 0;
};
