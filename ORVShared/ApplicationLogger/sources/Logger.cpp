#include "Logger.h"

#include "AESKeys.h"
#include "AES_Decrypt.h"
#include "AES_Encrypt.h"
#include "AuditLogFile.h"
#include "PlatformSystem.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kMessagePattern[] =
    "%{time yyyy-MMM-dd hh:mm:ss.zzz} %{if-debug}DEBUG%{endif}%{if-info}INFO%{endif}"
    "%{if-warning}WARNING%{endif}%{if-critical}CRITICAL%{endif}%{if-fatal}FATAL%{endif}"
    "%{if-category}(%{category})%{endif}: %{file}:%{line}\n%{message}\n\n";

const char kOpenLogFileError[] = "Error opening log file. All debug output redirected to console.";

bool isTransactionText(const QString &text)
{
    return text.startsWith(QLatin1String("Transaction:"), Qt::CaseInsensitive);
}

// The name with "-n" in front of the extension: the second process that starts in the same
// second gets "..._20240506T142311-2.log" instead of cutting the first one's log.
QString withSuffix(const QString &name, int n)
{
    if (n < 2) return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const int at = dot > slash ? dot : name.size();
    return name.left(at) + QLatin1Char('-') + QString::number(n) + name.mid(at);
}

// Opens a new application log under the wanted name or, when that is taken, the first free
// name with a suffix. Never through a link and never an existing file. The file gets the name
// that was used.
bool openNewLogFile(QFile &file, const QString &wanted, QString &error)
{
    for (int n = 1; n < 1000; ++n) {
        const QString name = withSuffix(wanted, n);
        const int fd = PlatformSystem::createFileExclusively(name);
        if (fd < 0) {
            // A link under the name counts as taken as well: it is neither followed nor removed.
            if (errno == EEXIST || errno == ELOOP) continue;
            error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // QFile forgets the name of a file it is given as a descriptor, and the name is needed
        // (roll-over, removal of an empty log). So the new file is opened by name as well and
        // must turn out to be the very file just made: anything swapped in between is refused.
        file.setFileName(name);
        const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        struct stat made;
        struct stat reached;
        const bool same = opened && ::fstat(fd, &made) == 0 && ::fstat(file.handle(), &reached) == 0
                          && made.st_dev == reached.st_dev && made.st_ino == reached.st_ino;
        ::close(fd);
        if (!same) {
            error = opened ? QStringLiteral("the file was replaced while it was opened") : file.errorString();
            file.close();
            return false;
        }
        return true;
    }
    error = QStringLiteral("every name is taken");
    return false;
}

// The time stamp of a log-file name: the 15 characters behind its last "_".
QStringRef stampOf(const QString &name)
{
    return name.midRef(name.lastIndexOf(QLatin1Char('_')) + 1, 15);
}

std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

}  // namespace

template <>
Logger &Singleton<Logger>::instance()
{
    static Logger theLogger;
    return theLogger;
}

Logger::Logger()
{
    qSetMessagePattern(QString::fromLatin1(kMessagePattern));
    // Drops debug messages of every category before they reach the handler.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

Logger::~Logger()
{
    const QtMessageHandler installed = qInstallMessageHandler(nullptr);
    if (installed != &Logger::logToFile && installed != &Logger::logToConsole)
        qInstallMessageHandler(installed);
}

QDateTime Logger::currentDateTime()
{
    const std::function<QDateTime()> &clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTime();
}

void Logger::setClockForTesting(std::function<QDateTime()> clock)
{
    clockFunction() = std::move(clock);
}

void Logger::resetForTesting()
{
    QMutexLocker locker(&mutex);
    const QtMessageHandler installed = qInstallMessageHandler(nullptr);
    if (installed != &Logger::logToFile && installed != &Logger::logToConsole)
        qInstallMessageHandler(installed);
    lastMessage.clear();
    repeatCount = 0;
    lastLine.clear();
    stream.reset();
    device = nullptr;
    rollFile.close();
    rollFile.setFileName(QString());
    transactionFile.close();
    transactionFile.setFileName(QString());
    pendingTransactionText.clear();
    reportedUnusableKeys = false;
}

bool Logger::redirectDebugOutput(QFile &file)
{
    QMutexLocker locker(&mutex);
    QString error;
    if (!openNewLogFile(file, file.fileName(), error)) {
        qCritical(kOpenLogFileError);
        return false;
    }
    stream = std::make_unique<QTextStream>(&file);
    // The log is UTF-8 text whatever locale the process was started with.
    stream->setCodec("UTF-8");
    qInstallMessageHandler(&Logger::logToFile);
    device = &file;
    return true;
}

bool Logger::setTransactionLogFile(const QString &fileName)
{
    QMutexLocker locker(&mutex);
    transactionFile.close();
    transactionFile.setFileName(fileName);
    pendingTransactionText.clear();
    // A program started again on the same day continues that day's log: every entry re-reads it.
    QString error;
    if (!AuditLogFile::create(fileName, error)) {
        qCritical().noquote() << "Error opening transaction log file: " + fileName;
        return false;
    }
    return true;
}

void Logger::closeTransactionLog()
{
    QMutexLocker locker(&mutex);
    if (!transactionFile.fileName().isEmpty()) AuditLogFile::removeIfEmpty(transactionFile.fileName());
    if (transactionFile.isOpen()) transactionFile.close();
}

void Logger::flush()
{
    QMutexLocker locker(&mutex);
    const bool keepsAuditLog = !transactionFile.fileName().isEmpty();
    if (repeatCount > 0) {
        const QString summary = lastLine + QLatin1Char('\n')
                                + QStringLiteral("Last message repeated %1 times(s)").arg(repeatCount)
                                + QLatin1String("\n\n");
        const bool audit = keepsAuditLog && isTransactionText(lastMessage);
        // The run is closed before its summary is written: a failure to write it is logged, and
        // that must not find the run still open.
        repeatCount = 0;
        // The same text logged again stands in full.
        lastMessage.clear();
        if (audit)
            appendTransaction(summary);
        else
            writeLine(summary, false);
    }
    if (keepsAuditLog && !pendingTransactionText.isEmpty())
        appendTransaction(QString());
    if (stream && device)
        stream->flush();
    std::fflush(stdout);
}

void Logger::logToFile(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    instance().handleMessage(type, context, message, false);
}

void Logger::logToConsole(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    instance().handleMessage(type, context, message, true);
}

void Logger::handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message,
                           bool console)
{
    QMutexLocker locker(&mutex);
    const bool keepsAuditLog = !transactionFile.fileName().isEmpty();
    const bool isAuditEntry = keepsAuditLog && isTransactionText(message);

    // The day's audit log changes only with an audit entry, and only the application log rolls
    // over, so an audit entry can never move the application log to a new file.
    if (isAuditEntry)
        checkTransactionLogDate();
    else
        checkLogFileSize();

    // A fatal message is never folded: the reason a program aborted must stand in the log even
    // when the same text was logged just before at another level.
    if (message == lastMessage && type != QtFatalMsg) {
        ++repeatCount;
        return;
    }

    if (repeatCount > 0) {
        const QString summary = lastLine + QLatin1Char('\n')
                                + QStringLiteral("Last message repeated %1 times(s)").arg(repeatCount)
                                + QLatin1String("\n\n");
        const bool audit = keepsAuditLog && isTransactionText(lastMessage);
        // Closed first, as in flush: a failed write of the summary is logged in turn.
        repeatCount = 0;
        lastMessage.clear();
        if (audit)
            appendTransaction(summary);
        else
            writeLine(summary, console);
    }

    const QString formatted = qFormatLogMessage(type, context, message);
    repeatCount = 0;
    lastMessage = message;
    lastLine = formatted;
    lastLine.remove(QLatin1Char('\r'));
    lastLine.remove(QLatin1Char('\n'));

    if (isAuditEntry)
        appendTransaction(formatted);
    else
        writeLine(formatted, console);

    if (type == QtFatalMsg) std::abort();
}

void Logger::writeLine(const QString &text, bool console)
{
    // The device is checked too: once the application logger's file has ended, its stream must
    // not be written any more.
    if (!console && stream && device) {
        *stream << text;
        stream->flush();
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fflush(stdout);
}

void Logger::appendTransaction(const QString &text)
{
    // The deciphered day's text ends at its first zero byte: a U+0000 in an entry (a name read
    // from a file or a database row) would hide every entry after it, and the next entry would
    // take the file for one enciphered under other keys. It is stored as U+FFFD instead.
    QByteArray utf8 = text.toUtf8();
    utf8.replace('\0', QByteArray("\xef\xbf\xbd"));
    pendingTransactionText += utf8;

    // Without usable keys the enciphered form would be empty or meaningless; an existing audit
    // log must then stay as it is rather than be replaced.
    if (!AESKeys::isUsable()) {
        if (!reportedUnusableKeys) {
            reportedUnusableKeys = true;
            logFromHandler(QtCriticalMsg, __FILE__, __LINE__, Q_FUNC_INFO,
                           QStringLiteral("Logger::appendTransaction - the cipher keys are unusable, "
                                          "the transaction log is not written: ")
                               + AESKeys::errorText());
        }
        return;
    }

    // Entries that could not be written before go with this one, in their order.
    QString movedAside;
    QString error;
    const bool written = AuditLogFile::append(transactionFile.fileName(), pendingTransactionText, movedAside, error);
    if (written) pendingTransactionText.clear();
    if (!movedAside.isEmpty()) {
        logFromHandler(QtCriticalMsg, __FILE__, __LINE__, Q_FUNC_INFO,
                       QStringLiteral("Logger::appendTransaction - the transaction log file %1 cannot be "
                                      "deciphered with the current keys; it was moved aside to %2 and a new "
                                      "one begun")
                           .arg(transactionFile.fileName(), movedAside));
    }
    if (!written) {
        logFromHandler(QtCriticalMsg, __FILE__, __LINE__, Q_FUNC_INFO,
                       QStringLiteral("Error writing transaction log file: ") + transactionFile.fileName()
                           + QStringLiteral(" (") + error + QLatin1Char(')'));
    }
}

void Logger::checkLogFileSize()
{
    if (!device || device->size() <= maxLogFileSize) return;

    const QString currentName = device->fileName();
    const QString newName = currentName.left(currentName.lastIndexOf(QLatin1Char('_')))
                            + QLatin1Char('_')
                            + QLocale::c().toString(currentDateTime(), QStringLiteral("yyyyMMdd'T'HHmmss"))
                            + QLatin1String(".log");
    // Within the second that named the current file the new name has the same time stamp; the
    // log goes on in the current file and rolls over with the next message of a later second.
    if (stampOf(newName) == stampOf(currentName)) return;

    if (rollFile.isOpen() || (!rollFile.fileName().isEmpty() && rollFile.exists())) {
        // The first log file belongs to the application logger, which closes it at its end;
        // earlier roll-over files are ours.
        qInstallMessageHandler(nullptr);
        device->close();
        device = nullptr;
    }

    // A new file of its own: a name that is taken (a clock set back, another process) gets a
    // suffix rather than being cut or continued.
    QString error;
    if (openNewLogFile(rollFile, newName, error)) {
        stream = std::make_unique<QTextStream>(&rollFile);
        stream->setCodec("UTF-8");
        qInstallMessageHandler(&Logger::logToFile);
        device = &rollFile;
        return;
    }

    // No further roll-over is tried: everything goes to Qt's console output from now on.
    qInstallMessageHandler(nullptr);
    device = nullptr;
    stream.reset();
    qCritical(kOpenLogFileError);
}

void Logger::checkTransactionLogDate()
{
    static const QRegularExpression dayFilePattern(QStringLiteral("\\d{8}_transaction.log$"));
    const QString currentName = transactionFile.fileName();
    const QRegularExpressionMatch match = dayFilePattern.match(currentName);
    if (!match.hasMatch()) return;

    // Only the date in front of "_transaction.log" counts; the same digits elsewhere in the path
    // (a dated log folder) must not hide a change of day.
    const int datePosition = match.capturedStart();
    const QString today = QLocale::c().toString(currentDateTime().date(), QStringLiteral("yyyyMMdd"));
    if (currentName.midRef(datePosition, 8) == today) return;

    QString newName = currentName;
    newName.replace(datePosition, 8, today);

    AuditLogFile::removeIfEmpty(currentName);
    if (transactionFile.isOpen()) transactionFile.close();

    // Entries that never reached the previous day's file stay pending for the new one.
    transactionFile.setFileName(newName);
    QString error;
    if (!AuditLogFile::create(newName, error))
        logFromHandler(QtCriticalMsg, __FILE__, __LINE__, Q_FUNC_INFO,
                       QStringLiteral("Error opening transaction log file: ") + newName);
}

void Logger::logFromHandler(QtMsgType type, const char *file, int line, const char *function,
                            const QString &text)
{
    const QMessageLogContext context(file, line, function, "default");
    handleMessage(type, context, text, false);
}
