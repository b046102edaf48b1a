#pragma once
// Start-up of a program's logging. A program makes one ApplicationLogger with its application
// name right after the application object, sets transactionLogEnabled when it keeps an audit
// log, and calls init(false); on false it must not start. The object lives until the main loop
// has ended: its end detaches the log sink and removes log files that stayed empty.
//
// Log files live in the folder "Log" below the log folder: the machine-wide "ORV" data folder,
// or the folder named by "LogPath" in the encrypted settings file "Logsettings".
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

    // Removes this program's log files that were made more than one calendar month ago.
    void deleteOldLogFiles();
    bool detectOperatingSystemAtCompileTime() const;
    void detectOperatingSystemAtRunTime() const;
    void logSystemInfos(bool hasAdminRights) const;
    bool createLogFile();
    bool createTransactionLogFile();

private:
    QString applicationName;
    QFile logFile;
    QString logFolder;
    bool keepOldLogFiles = false;

public:
    // Set by a program that keeps an audit log, before init().
    bool transactionLogEnabled = false;
};
