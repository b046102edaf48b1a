/*
 * Sets up a hub of its own for one test process, runs it and clears it away again. Control goes
 * through prepare, start and stop in that order: prepare fills the application folder and the
 * certificate folder, start launches the copied hub and polls the settings file it publishes for
 * the port, and stop ends the hub and then what still runs from that folder. The steps that can
 * fail return false with a text in error, and the hub's merged output gathers in one buffer that
 * goes into those texts. The destructor calls stop, so a test that returns early from a failed
 * assertion still cleans up.
 */
#include "HubInstallation.h"

#include "EncryptedJsonSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {

bool copyFile(const QString &from, const QString &to, QString &error)
{
    // QFile::copy refuses to overwrite, so an earlier copy has to go first; that there is none is
    // no error, hence the ignored result.
    QFile::remove(to);
    if (QFile::copy(from, to))
        return true;
    error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
    return false;
}

}  // namespace

HubInstallation::HubInstallation(const QString &scratchFolder, const QString &userDataFolder,
                                 const QString &machineDataFolder)
    : scratch(scratchFolder),
      userData(userDataFolder),
      machineData(machineDataFolder),
      appFolder(scratchFolder + QStringLiteral("/app"))
{
}

HubInstallation::~HubInstallation()
{
    stop();
}

bool HubInstallation::prepare(const QList<QPair<QString, QString>> &pluginPrograms, QString &error)
{
    const QString buildApp = QStringLiteral(QUORVEX_APP_DIR);
    // Creates the application folder too, as the parent of Resources, so this has to come before
    // the first copy.
    QDir().mkpath(appFolder + QStringLiteral("/Resources"));
    if (!copyFile(buildApp + QStringLiteral("/Dorirazedud"), appFolder + QStringLiteral("/Dorirazedud"), error))
        return false;
    for (const auto &program : pluginPrograms)
        if (!copyFile(program.first, appFolder + QLatin1Char('/') + program.second, error))
            return false;
    // Takes only the files directly in Resources; subfolders are not copied.
    const QDir resources(buildApp + QStringLiteral("/Resources"));
    for (const QFileInfo &file : resources.entryInfoList(QDir::Files))
        if (!copyFile(file.absoluteFilePath(), appFolder + QStringLiteral("/Resources/") + file.fileName(), error))
            return false;

    // A range of 200 ports from a random start, so that parallel test processes (and any hub
    // of the machine) rarely meet; the hub takes the first free one and publishes it.
    const int first = 20000 + int(QRandomGenerator::global()->bounded(40000));
    // Written after the copy loop, so that it replaces a file of this name that came with the
    // build's Resources. The highest start is 59999, which gives the range 59999 to 60199 and
    // stays below the port limit of 65535.
    QFile config(appFolder + QStringLiteral("/Resources/ORVDistributor.xml"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("cannot write ") + config.fileName();
        return false;
    }
    config.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ORVDistributor>\n"
                                "  <General ipaddress=\"127.0.0.1\" ipport=\"%1\"/>\n"
                                "  <Multiuser enabled=\"true\" ipport_end=\"%2\"/>\n</ORVDistributor>\n")
                     .arg(first)
                     .arg(first + 200)
                     .toUtf8());
    config.close();

    // The installation's own certificate script, with quick keys.
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/make-certificates.sh"),
                  machineData + QStringLiteral("/ORV/Certificates"), QStringLiteral("--key-type"),
                  QStringLiteral("ec")});
    // waitForFinished is also false when bash could not be started, so that case ends here as well
    // as a time-out, a crash and a non-zero exit code.
    if (!script.waitForFinished(120000) || script.exitStatus() != QProcess::NormalExit
        || script.exitCode() != 0) {
        error = QStringLiteral("make-certificates.sh failed: ") + QString::fromLocal8Bit(script.readAll());
        return false;
    }
    return true;
}

bool HubInstallation::start(QString &error)
{
    const QString published = userData + QStringLiteral("/ORV/ORVDistributor.cfg");
    // A file left by an earlier run would satisfy the loop below at once with a port nobody
    // listens on.
    QFile::remove(published);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), userData);
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), machineData);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(QUORVEX_APP_DIR));
    // As the installation's start script does: a private runtime folder, so that Qt has nothing
    // to say about it on the programs' standard error (which the hub passes on as errors).
    if (!environment.contains(QStringLiteral("XDG_RUNTIME_DIR"))) {
        const QString runtime = scratch + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    }
    // Replacing the QProcess drops the previous one, but the collected output is kept and grows
    // over several starts.
    hub.reset(new QProcess);
    hub->setProcessEnvironment(environment);
    hub->setWorkingDirectory(appFolder);
    hub->setProcessChannelMode(QProcess::MergedChannels);
    hub->start(appFolder + QStringLiteral("/Dorirazedud"), QStringList());
    if (!hub->waitForStarted(20000)) {
        error = QStringLiteral("the hub does not start: ") + hub->errorString();
        return false;
    }
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (QFile::exists(published)) {
            const EncryptedJsonSettings settings(published);
            // The file is read afresh on each pass. A port that is missing or not a number gives
            // 0, and the loop tries again until the deadline.
            hubPort = settings.value(QStringLiteral("Network/Port")).toString().toInt();
            if (hubPort > 0)
                return true;
        }
        if (hub->state() == QProcess::NotRunning) {
            // The output is inserted last, so a percent sign with a digit in it is not taken for a
            // place marker.
            error = QStringLiteral("the hub ended with %1: %2")
                        .arg(hub->exitCode())
                        .arg(QString::fromLocal8Bit(output()));
            return false;
        }
        // Serves as the pause between two looks at the file, at most 50 ms, and cuts it short when
        // the hub writes something.
        hub->waitForReadyRead(50);
        collected += hub->readAll();
    }
    error = QStringLiteral("the hub published no port: ") + QString::fromLocal8Bit(output());
    return false;
}

void HubInstallation::stop()
{
    // The hub gets ten seconds to end on the terminate request before it is killed. It goes before
    // the search below, so that it cannot start another program while that runs.
    if (hub && hub->state() != QProcess::NotRunning) {
        hub->terminate();
        if (!hub->waitForFinished(10000)) {
            hub->kill();
            hub->waitForFinished(5000);
        }
        collected += hub->readAll();
    }
    // A plug-in program the run left behind must not outlive the test: every process whose
    // program lies in this private folder is ended.
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        // The link is empty for processes this user may not inspect, and these never match. The
        // comparison is by text with the resolved path, so the scratch folder has to be given as
        // an absolute path without symbolic links. The slash added to the folder keeps a neighbour
        // such as "/app2" from matching "/app".
        const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (program.startsWith(appFolder + QLatin1Char('/')))
            ::kill(pid_t(pid), SIGKILL);
    }
}

// Returns everything since the first start, not just what is new, and still works after the hub
// has ended.
QByteArray HubInstallation::output()
{
    if (hub)
        collected += hub->readAll();
    return collected;
}

// The end-to-end test depends on these values: it expects channels="3" in the plug-in's report and
// sends blocks of 2560 x 3 samples, which is ten seconds at 256/1. A change of rate or channels
// here needs the same change there.
QByteArray viewerInitialConfig()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<PluginSpecificMessage messageType=\"VeltriICUInitialConfig\">"
        "<SessionInformation><SessionID>42</SessionID>"
        "<ResultStorageLocation>db.example.org</ResultStorageLocation><DatabaseName>quorvex</DatabaseName>"
        "<DatabasePort>3306</DatabasePort><DatabaseUserName>reviewer</DatabaseUserName>"
        "<DatabasePassword>pw</DatabasePassword><TrustServerCertificate>false</TrustServerCertificate>"
        "</SessionInformation>"
        "<PluginControl><GUIEnabled>on</GUIEnabled><ShowGUIOnStartUp>off</ShowGUIOnStartUp>"
        "<WindowTitle>End to end</WindowTitle><ResultStorageInDBEnabled>off</ResultStorageInDBEnabled>"
        "<TransferMarkerEnabled>off</TransferMarkerEnabled>"
        "<EEGDataTransferFromOutside>on</EEGDataTransferFromOutside>"
        "<dotsPerCmX>37.7953</dotsPerCmX><dotsPerCmY>37.7953</dotsPerCmY></PluginControl>"
        "<PatientSourceDataInformation><PatientFirstName>Erika</PatientFirstName>"
        "<PatientLastName>Mustermann</PatientLastName><SamplesPerSecond>256/1</SamplesPerSecond>"
        "<BeginTime>2021-03-04 17:05:09</BeginTime><ChannelSetup>"
        "<Channel posLabel=\"Fp1\" negLabel=\"A1\" channelType=\"EEG\"/>"
        "<Channel posLabel=\"Fp2\" negLabel=\"A1\" channelType=\"EEG\"/>"
        "<Channel posLabel=\"ECG1\" negLabel=\"\" channelType=\"ECG\"/>"
        "</ChannelSetup></PatientSourceDataInformation></PluginSpecificMessage>");
}
