#pragma once
// Start-up of a program's logging. A program makes one ApplicationLogger with its application
// name right after the application object, sets transactionLogEnabled when it keeps an audit
// log, and calls init(false); on false it must not start. The object lives until the main loop
// has ended: its end detaches the log sink and removes log files that stayed empty.
//
// Log files live in the folder "Log" below the log folder: the machine-wide "ORV" data folder,
// or the folder named by "LogPath" in the encrypted settings file "Logsettings" when that folder
// is named by an absolute path and belongs to root, to the installation's group or to the
// account itself.
//
// A shared installation's "ORV" folder belongs to the installation's group (PlatformSystem::
// installationGroupName): init() refuses to start an account outside that group, with a message
// that names folder, group and account, and otherwise sets the umask to 007 so that everything
// the program makes stays group read-write. A folder of one account carries no such requirement.
#include <QFile>
#include <QObject>
#include <QString>

class ApplicationLogger : public QObject
{
    Q_OBJECT

public:
    static constexpr char version[] = "2.1.2";
    static constexpr char buildNumber[] = "61927";

    explicit ApplicationLogger(const QString &applicationName);
    ~ApplicationLogger() override;

    // True when the application log and, where enabled, the audit log could be opened.
    bool init(bool keepOldLogFiles);

    // The log folder that init() takes: the configured one where it may receive the logs, else
    // the default folder (refusal then says why a configured one is not taken). Programs that
    // read the logs look for them there.
    static QString logFolderInUse(QString *refusal = nullptr);

    // Removes this program's log files that were made more than one calendar month ago: files
    // whose whole name is one of the program's log names, of any version.
    void deleteOldLogFiles();
    bool detectOperatingSystemAtCompileTime() const;
    void detectOperatingSystemAtRunTime() const;
    void logSystemInfos(bool hasAdminRights) const;
    bool createLogFile();
    bool createTransactionLogFile();

    // The application log this start writes (after a successful init()), for messages that send
    // the user to it.
    QString logFilePath() const { return logFile.fileName(); }

private:
    QString applicationName;
    QFile logFile;
    QString logFolder;
    bool keepOldLogFiles = false;

public:
    // Set by a program that keeps an audit log, before init().
    bool transactionLogEnabled = false;
};
