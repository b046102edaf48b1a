#include "Logger.h"

#include "AESKeys.h"
#include "AES_Decrypt.h"
#include "AES_Encrypt.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>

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
    transactionText.clear();
    reportedUnusableKeys = false;
}

bool Logger::redirectDebugOutput(QFile &file)
{
    QMutexLocker locker(&mutex);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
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
    transactionText.clear();
    if (transactionFile.exists()) {
        // A program started again on the same day continues that day's log.
        if (!loadTransactionText()) {
            qCritical().noquote() << "Error opening transaction log file: " + fileName;
            return false;
        }
        return true;
    }
    if (!createEmptyTransactionFile()) {
        qCritical().noquote() << "Error opening transaction log file: " + fileName;
        return false;
    }
    return true;
}

void Logger::closeTransactionLog()
{
    QMutexLocker locker(&mutex);
    if (transactionFile.exists() && transactionFile.size() == 0) transactionFile.remove();
    if (transactionFile.isOpen()) transactionFile.close();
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
        if (keepsAuditLog && isTransactionText(lastMessage))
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
    transactionText += text;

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

    const QByteArray base64 = AES_Encrypt_Config().encryptToBase64(transactionText).toLatin1();
    if (base64.isEmpty()) return;

    // The whole day's text goes to a temporary file beside the audit log, which then replaces
    // it in one rename: a crash or a full disk leaves the previous content, never a cut one.
    QSaveFile out(transactionFile.fileName());
    if (!out.open(QIODevice::WriteOnly) || out.write(base64) != base64.size() || !out.commit()) {
        logFromHandler(QtCriticalMsg, __FILE__, __LINE__, Q_FUNC_INFO,
                       QStringLiteral("Error writing transaction log file: ")
                           + transactionFile.fileName());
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
    // Within the second that named the current file the new name is the same; reopening it
    // would cut the log just written. It rolls over with the next message of a later second.
    if (newName == currentName) return;

    if (rollFile.isOpen() || (!rollFile.fileName().isEmpty() && rollFile.exists())) {
        // The first log file belongs to the application logger, which closes it at its end;
        // earlier roll-over files are ours.
        qInstallMessageHandler(nullptr);
        device->close();
        device = nullptr;
    }

    rollFile.setFileName(newName);
    // Appending keeps a file of the same name (a clock set back) instead of cutting it.
    if (rollFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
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

    if (transactionFile.exists() && transactionFile.size() == 0) transactionFile.remove();
    if (transactionFile.isOpen()) transactionFile.close();

    transactionFile.setFileName(newName);
    transactionText.clear();
    if (transactionFile.exists()) {
        if (!loadTransactionText())
            logFromHandler(QtCriticalMsg, __FILE__, __LINE__, Q_FUNC_INFO,
                           QStringLiteral("Error opening transaction log file: ") + newName);
        return;
    }
    // Entries are still collected in transactionText when the file cannot be made.
    if (!createEmptyTransactionFile())
        logFromHandler(QtCriticalMsg, __FILE__, __LINE__, Q_FUNC_INFO,
                       QStringLiteral("Error opening transaction log file: ") + newName);
}

bool Logger::loadTransactionText()
{
    QFile in(transactionFile.fileName());
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    transactionText = AES_Decrypt_Config().decryptFromBase64(QString::fromLatin1(in.readAll()));
    return true;
}

bool Logger::createEmptyTransactionFile()
{
    // Appending never cuts a file that another run of the program made in the meantime.
    QFile out(transactionFile.fileName());
    return out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void Logger::logFromHandler(QtMsgType type, const char *file, int line, const char *function,
                            const QString &text)
{
    const QMessageLogContext context(file, line, function, "default");
    handleMessage(type, context, text, false);
}
