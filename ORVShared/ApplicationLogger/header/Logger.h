#pragma once
// The process's log sink: Qt's message handler once ApplicationLogger has set it up.
//
// Every message is formatted by one fixed pattern and written to the application log, which
// starts a new file once it has grown past 1 MiB. Runs of identical message texts are folded
// into one entry and a "Last message repeated" line. Messages whose text begins with
// "Transaction:" (any letter case) go to the audit log of the day instead, when the program
// keeps one: a single Base64 line, the settings-key encipherment of all of the day's entries,
// appended under a lock so that every process of the installation writing it loses nothing.
//
// All handling is serialised by one recursive mutex, so every thread may log; a message logged
// while another is being handled on the same thread is handled at once.
#include "Singleton.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <QTextStream>
#include <QtGlobal>

#include <functional>
#include <memory>

class Logger : public Singleton<Logger>
{
public:
    // Creates the application log and installs logToFile as Qt's message handler. The file is
    // made new, never through a link: when its name is taken the file gets the first free name
    // with a suffix ("..._20240506T142311-2.log"). The file stays owned by the caller and must
    // outlive the logging.
    bool redirectDebugOutput(QFile &file);

    // Names the audit log of the day and creates it when missing; an existing file's content is
    // continued (every entry re-reads it under a lock, so other processes' entries stay). False
    // when a link or anything but a regular file stands under the name.
    bool setTransactionLogFile(const QString &fileName);

    // Removes the day's audit log if nothing was written to it, and closes it.
    void closeTransactionLog();

    // Qt message handlers. Only logToFile is ever installed; logToConsole writes the same
    // entries to standard output.
    static void logToFile(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static void logToConsole(QtMsgType type, const QMessageLogContext &context, const QString &message);

    // The local time used for log-file names, the day of the audit log and the age of old log
    // files. The pattern's own time stamp always uses the real clock.
    static QDateTime currentDateTime();
    // Test seam: replaces the clock above; an empty function restores the real clock. Set it
    // before logging starts, not while other threads log.
    static void setClockForTesting(std::function<QDateTime()> clock);

    // Writes what is still held back: the summary line of a run of identical messages and audit
    // entries that could not be written before. Every end of a program calls it, also an end
    // that leaves without unwinding, so that the log shows the last thing that happened.
    void flush();

    // Test seam: uninstalls the handler if it is ours and forgets files, stream, audit text and
    // the repeat state, as if the logger had just been made.
    void resetForTesting();

    // The application log rolls over once it is larger than this.
    static constexpr qint64 maxLogFileSize = 0x100000;

private:
    friend class Singleton<Logger>;
    Logger();
    ~Logger();

    void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message,
                       bool console);
    void checkLogFileSize();
    void checkTransactionLogDate();
    void writeLine(const QString &text, bool console);
    void appendTransaction(const QString &text);

    // Reports a failure met while a message is being handled straight through handleMessage:
    // Qt would send a message logged from inside the handler to stderr instead of the log.
    void logFromHandler(QtMsgType type, const char *file, int line, const char *function,
                        const QString &text);

    QRecursiveMutex mutex;
    QString lastMessage;
    qint32 repeatCount = 0;
    QString lastLine;
    QFile rollFile;
    // Not owned: the application logger's file first, rollFile after a roll-over. Guarded, because
    // the application logger's file ends with it while this object lives on until process exit.
    QPointer<QFile> device;
    std::unique_ptr<QTextStream> stream;
    // Holds the name of the day's audit log; it is not kept open, every entry re-reads and
    // replaces the file under its lock (the file's own content is the day's text, whoever wrote it).
    QFile transactionFile;
    // UTF-8 entries not yet on disk (a failed write, unusable keys); they go with the next entry.
    QByteArray pendingTransactionText;
    bool reportedUnusableKeys = false;
};

// Defined once in the library, so the library and the programs share one logger.
template <>
Logger &Singleton<Logger>::instance();
