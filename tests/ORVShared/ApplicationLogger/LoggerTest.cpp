// The log sink: entry format, repeat folding, audit-log routing and encipherment, roll-over of
// the application log, change of day of the audit log, and failure paths.
#include "Logger.h"

#include "AESKeys.h"
#include "AES_Encrypt.h"
#include "LogTestSupport.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <chrono>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace LogTestSupport;

namespace {

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::instance().resetForTesting();
        folder = QuorvexTest::newScratchDir(QStringLiteral("log"));
        logPath = folder + QStringLiteral("/Tester_2.1.2_build_61927_20240506T142311.log");
        auditPath = folder + QStringLiteral("/Tester_2.1.2_build_61927_20240506_transaction.log");
        logFile.setFileName(logPath);
        // The audit log's name carries the day; the clock must agree with it.
        setNow(QDateTime(QDate(2024, 5, 6), QTime(14, 30, 0)));
        Logger::setClockForTesting([this] { return now; });
    }

    void TearDown() override
    {
        Logger::instance().resetForTesting();
        Logger::setClockForTesting(nullptr);
    }

    void setNow(const QDateTime &time) { now = time; }

    // Another process of this test program appending entries to the day's audit log.
    // With fileReplaced the day's file is replaced by one of other keys meanwhile, so the writer's
    // reports of moving it aside are expected in its log.
    std::unique_ptr<QProcess> startAuditWriter(int writer, int entries, bool fileReplaced = false)
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEX_TEST_LOG"),
                   folder + QStringLiteral("/Writer%1_2.1.2_build_61927_20240506T143000.log").arg(writer));
        env.insert(QStringLiteral("QUORVEX_TEST_AUDIT"), auditPath);
        env.insert(QStringLiteral("QUORVEX_TEST_WRITER"), QString::number(writer));
        env.insert(QStringLiteral("QUORVEX_TEST_ENTRIES"), QString::number(entries));
        if (fileReplaced) env.insert(QStringLiteral("QUORVEX_TEST_FILE_REPLACED"), QStringLiteral("1"));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=LoggerChild.DISABLED_AppendAuditEntries"),
                      QStringLiteral("--gtest_also_run_disabled_tests")});
        return child;
    }

    QString folder;
    QString logPath;
    QString auditPath;
    QFile logFile;
    QDateTime now;
};

TEST_F(LoggerTest, EntriesFollowThePatternWithLevelCategoryAndSource)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    const QLoggingCategory loader("quorvex.loader");

    const int infoLine = __LINE__; qInfo("Recording of Jürgen Müller opened");
    const int warningLine = __LINE__; qWarning("Disk almost full");
    const int criticalLine = __LINE__; qCritical("Database connection lost");
    const int categoryLine = __LINE__; qCWarning(loader, "Block arrived late");

    const QString file = QStringLiteral(__FILE__);
    const QString text = readText(logPath);
    EXPECT_TRUE(consistsOf(text, {entry("INFO", "Recording of Jürgen Müller opened", {}, file, infoLine),
                                  entry("WARNING", "Disk almost full", {}, file, warningLine),
                                  entry("CRITICAL", "Database connection lost", {}, file, criticalLine),
                                  entry("WARNING", "Block arrived late", "quorvex.loader", file, categoryLine)}))
        << text.toStdString();
    // UTF-8 whatever the process locale is.
    EXPECT_TRUE(QuorvexTest::readFile(logPath).contains("J\xc3\xbcrgen M\xc3\xbcller"));
}

TEST_F(LoggerTest, DebugMessagesOfEveryCategoryAreDropped)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    const QLoggingCategory loader("quorvex.loader");
    qDebug("Plain debug");
    qCDebug(loader, "Category debug");
    qDebug("Transaction: debug audit text");
    qInfo("Only entry");

    const QString text = readText(logPath);
    EXPECT_TRUE(consistsOf(text, {entry("INFO", "Only entry")})) << text.toStdString();
}

TEST_F(LoggerTest, RunsOfOneTextAreFoldedIntoASummary)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    qInfo("%s", "");  // folded into the initial empty text
    qInfo("Channel C3 flat");
    qWarning("Channel C3 flat");  // level and source are not compared
    qCritical("Channel C3 flat");
    qInfo("Channel C4 flat");
    qInfo("Channel C4 flat");  // pending at the end: no summary

    const QString text = readText(logPath);
    EXPECT_TRUE(consistsOf(text, {QStringLiteral("\\nLast message repeated 1 times\\(s\\)\\n\\n"),
                                  entry("INFO", "Channel C3 flat"),
                                  repeatSummary("INFO", "Channel C3 flat", 2),
                                  entry("INFO", "Channel C4 flat")}))
        << text.toStdString();
}

TEST_F(LoggerTest, AuditEntriesAreEncipheredIntoTheDayFile)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));

    qInfo("Transaction: Session 17 opened for Jürgen Müller");
    qInfo("Recording 17 loaded");
    qWarning("transaction: patient name changed");
    qInfo("TRANSACTION:user admin added");
    qInfo("Note: Transaction: not at the start");
    qInfo("Transactions are rare");

    const QString audit = decipherFile(auditPath);
    EXPECT_TRUE(consistsOf(audit, {entry("INFO", "Transaction: Session 17 opened for Jürgen Müller"),
                                   entry("WARNING", "transaction: patient name changed"),
                                   entry("INFO", "TRANSACTION:user admin added")}))
        << audit.toStdString();
    const QString log = readText(logPath);
    EXPECT_TRUE(consistsOf(log, {entry("INFO", "Recording 17 loaded"),
                                 entry("INFO", "Note: Transaction: not at the start"),
                                 entry("INFO", "Transactions are rare")}))
        << log.toStdString();

    // One Base64 line of the zero-padded UTF-8 text: 1 to 16 padding bytes.
    const QByteArray stored = QuorvexTest::readFile(auditPath);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"))
                    .match(QString::fromLatin1(stored)).hasMatch());
    const int padded = (audit.toUtf8().size() / 16 + 1) * 16;
    EXPECT_EQ(stored.size(), 4 * ((padded + 2) / 3));

    // An independent AES implementation reads the same bytes.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) GTEST_SKIP() << "openssl not installed";
    QByteArray key;
    for (int i = 0; i < 32; ++i) key.append(char(AESKeys::keyByte(AESKeys::Role::Settings, i)));
    QByteArray plain;
    ASSERT_EQ(QuorvexTest::runProgram(openssl,
                                      {"enc", "-d", "-aes-256-ecb", "-nopad", "-a", "-A", "-K",
                                       QString::fromLatin1(key.toHex())},
                                      stored, &plain),
              0);
    QByteArray expected = audit.toUtf8();
    expected.append(QByteArray(padded - expected.size(), '\0'));
    EXPECT_EQ(plain, expected);
}

TEST_F(LoggerTest, WithoutAuditLogTransactionTextsStayInTheApplicationLog)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    qInfo("Transaction: Quorvex version: 2.1.2; User: alice; has admin rights: false");
    qInfo("transaction: detection started");

    const QString log = readText(logPath);
    EXPECT_TRUE(consistsOf(log, {entry("INFO", "Transaction: Quorvex version: 2.1.2; User: alice; has admin rights: false"),
                                 entry("INFO", "transaction: detection started")}))
        << log.toStdString();
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*transaction*")}, QDir::Files).isEmpty());
}

TEST_F(LoggerTest, RepeatSummaryFollowsTheFoldedMessageIntoItsLog)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
    qInfo("Transaction: Patient 4 opened");
    qInfo("Transaction: Patient 4 opened");
    qInfo("Transaction: Patient 4 opened");
    qInfo("Viewer idle");
    qInfo("Viewer idle");
    qInfo("Transaction: Patient 4 closed");

    const QString audit = decipherFile(auditPath);
    EXPECT_TRUE(consistsOf(audit, {entry("INFO", "Transaction: Patient 4 opened"),
                                   repeatSummary("INFO", "Transaction: Patient 4 opened", 2),
                                   entry("INFO", "Transaction: Patient 4 closed")}))
        << audit.toStdString();
    const QString log = readText(logPath);
    EXPECT_TRUE(consistsOf(log, {entry("INFO", "Viewer idle"), repeatSummary("INFO", "Viewer idle", 1)}))
        << log.toStdString();
}

// A program that ends right after a run of one text still leaves the run's count in the log it
// belongs to, and the next same text after the flush stands in full.
TEST_F(LoggerTest, FlushWritesTheHeldBackSummaryOfEachLog)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
    qInfo("Transaction: Patient 4 closed");
    qInfo("Transaction: Patient 4 closed");
    Logger::instance().flush();
    qInfo("Viewer closing");
    qInfo("Viewer closing");
    qInfo("Viewer closing");
    Logger::instance().flush();
    qInfo("Viewer closing");
    Logger::instance().flush();  // nothing held back: writes nothing

    const QString audit = decipherFile(auditPath);
    EXPECT_TRUE(consistsOf(audit, {entry("INFO", "Transaction: Patient 4 closed"),
                                   repeatSummary("INFO", "Transaction: Patient 4 closed", 1)}))
        << audit.toStdString();
    const QString log = readText(logPath);
    EXPECT_TRUE(consistsOf(log, {entry("INFO", "Viewer closing"), repeatSummary("INFO", "Viewer closing", 2),
                                 entry("INFO", "Viewer closing")}))
        << log.toStdString();
}

TEST_F(LoggerTest, AuditEntryAfterMidnightStartsTheNextDayFile)
{
    setNow(QDateTime(QDate(2024, 5, 6), QTime(23, 59, 58)));
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
    qInfo("Transaction: Report signed");
    qInfo("Transaction: Report signed");

    setNow(QDateTime(QDate(2024, 5, 7), QTime(0, 0, 2)));
    qInfo("Transaction: Report printed");

    const QString nextDay = folder + QStringLiteral("/Tester_2.1.2_build_61927_20240507_transaction.log");
    const QString first = decipherFile(auditPath);
    EXPECT_TRUE(consistsOf(first, {entry("INFO", "Transaction: Report signed")})) << first.toStdString();
    const QString second = decipherFile(nextDay);
    EXPECT_TRUE(consistsOf(second, {repeatSummary("INFO", "Transaction: Report signed", 1),
                                    entry("INFO", "Transaction: Report printed")}))
        << second.toStdString();
}

TEST_F(LoggerTest, DayChangeRemovesAnEmptyDayFileEvenInADatedFolder)
{
    // The folder's name holds the new day's date; only the date in the file name counts.
    const QString datedFolder = folder + QStringLiteral("/20240507");
    ASSERT_TRUE(QDir().mkpath(datedFolder));
    const QString oldDay = datedFolder + QStringLiteral("/Tester_2.1.2_build_61927_20240506_transaction.log");
    const QString newDay = datedFolder + QStringLiteral("/Tester_2.1.2_build_61927_20240507_transaction.log");

    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(oldDay));
    ASSERT_TRUE(QFileInfo::exists(oldDay));

    setNow(QDateTime(QDate(2024, 5, 7), QTime(8, 0, 0)));
    qInfo("Transaction: Morning review started");

    EXPECT_FALSE(QFileInfo::exists(oldDay));
    const QString text = decipherFile(newDay);
    EXPECT_TRUE(consistsOf(text, {entry("INFO", "Transaction: Morning review started")})) << text.toStdString();
}

TEST_F(LoggerTest, SecondRunOnTheSameDayContinuesTheDayFile)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
    qInfo("Transaction: First run");
    Logger::instance().closeTransactionLog();
    Logger::instance().resetForTesting();

    QFile secondLog(folder + QStringLiteral("/Tester_2.1.2_build_61927_20240506T160000.log"));
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(secondLog));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
    qInfo("Transaction: Second run");

    const QString text = decipherFile(auditPath);
    EXPECT_TRUE(consistsOf(text, {entry("INFO", "Transaction: First run"), entry("INFO", "Transaction: Second run")}))
        << text.toStdString();
    Logger::instance().resetForTesting();
}

TEST_F(LoggerTest, ClosingRemovesTheDayFileOnlyWhenEmpty)
{
    const QString otherDayPath = folder + QStringLiteral("/Other_2.1.2_build_61927_20240506_transaction.log");
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));

    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
    Logger::instance().closeTransactionLog();
    EXPECT_FALSE(QFileInfo::exists(auditPath));

    ASSERT_TRUE(Logger::instance().setTransactionLogFile(otherDayPath));
    qInfo("Transaction: Montage saved");
    Logger::instance().closeTransactionLog();
    EXPECT_TRUE(consistsOf(decipherFile(otherDayPath), {entry("INFO", "Transaction: Montage saved")}));
}

TEST_F(LoggerTest, AuditLogThatCannotBeCreatedIsReportedInTheApplicationLog)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    const QString unreachable = folder + QStringLiteral("/missing/Tester_2.1.2_build_61927_20240506_transaction.log");
    EXPECT_FALSE(Logger::instance().setTransactionLogFile(unreachable));

    const QString log = readText(logPath);
    EXPECT_TRUE(consistsOf(log, {entry("CRITICAL", QStringLiteral("Error opening transaction log file: ") + unreachable)}))
        << log.toStdString();
}

TEST_F(LoggerTest, ApplicationLogThatCannotBeOpenedLeavesOutputOnTheConsole)
{
    ConsoleCapture::install();
    QFile blocked(folder + QStringLiteral("/no-such-folder/Tester.log"));
    EXPECT_FALSE(Logger::instance().redirectDebugOutput(blocked));
    qInfo("Still visible");
    EXPECT_EQ(ConsoleCapture::messages(),
              QStringList({QStringLiteral("Error opening log file. All debug output redirected to console."),
                           QStringLiteral("Still visible")}));
    qInstallMessageHandler(nullptr);
}

// Appends distinct messages of about 100 KiB until the file is past the roll-over size.
void fillPastRollOverSize(const QString &path)
{
    const QByteArray filler(100 * 1024, 'x');
    int n = 0;
    while (QFileInfo(path).size() <= Logger::maxLogFileSize) qInfo("Filler %d %s", n++, filler.constData());
}

TEST_F(LoggerTest, ApplicationLogRollsOverPastOneMebibyte)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
    fillPastRollOverSize(logPath);
    const qint64 firstSize = QFileInfo(logPath).size();

    const QString second = folder + QStringLiteral("/Tester_2.1.2_build_61927_20240506T150405.log");
    setNow(QDateTime(QDate(2024, 5, 6), QTime(15, 4, 5)));
    qInfo("Transaction: Audit entries never roll over");
    EXPECT_FALSE(QFileInfo::exists(second));

    qInfo("First entry of the second file");
    EXPECT_TRUE(consistsOf(readText(second), {entry("INFO", "First entry of the second file")}));
    EXPECT_EQ(QFileInfo(logPath).size(), firstSize);

    // A further roll-over leaves the second file whole and moves on to a third.
    fillPastRollOverSize(second);
    const qint64 secondSize = QFileInfo(second).size();
    setNow(QDateTime(QDate(2024, 5, 6), QTime(15, 10, 0)));
    qInfo("First entry of the third file");
    const QString third = folder + QStringLiteral("/Tester_2.1.2_build_61927_20240506T151000.log");
    EXPECT_TRUE(consistsOf(readText(third), {entry("INFO", "First entry of the third file")}));
    EXPECT_EQ(QFileInfo(second).size(), secondSize);
}

// Logs distinct messages from one source line until the file holds exactly `size` bytes: the
// first entry tells what an entry adds beside its text.
void fillToExactly(const QString &path, qint64 size)
{
    int n = 0;
    const auto logOne = [&n](qint64 length) {
        QByteArray text = QByteArray::number(n++) + ' ';
        text += QByteArray(int(length) - text.size(), 'x');
        qInfo("%s", text.constData());
    };
    const qint64 before = QFileInfo(path).size();
    logOne(16);
    const qint64 overhead = QFileInfo(path).size() - before - 16;
    constexpr qint64 chunk = 100 * 1024;
    for (qint64 remaining = size - QFileInfo(path).size(); remaining > 0; remaining = size - QFileInfo(path).size())
        logOne(remaining > chunk + overhead + 16 ? chunk : remaining - overhead);
}

TEST_F(LoggerTest, RollOverStartsExactlyPastOneMebibyte)
{
    struct Case
    {
        const char *name;
        qint64 size;
        bool rollsOver;
    };
    const Case cases[] = {{"exactly 1,048,576 bytes takes one more entry", Logger::maxLogFileSize, false},
                          {"one byte more starts a new file", Logger::maxLogFileSize + 1, true}};
    int minute = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Logger::instance().resetForTesting();
        setNow(QDateTime(QDate(2024, 5, 6), QTime(16, minute++, 0)));
        const QString first = folder + QStringLiteral("/Sizer_2.1.2_build_61927_") + now.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QStringLiteral(".log");
        QFile file(first);
        ASSERT_TRUE(Logger::instance().redirectDebugOutput(file));
        fillToExactly(first, c.size);
        ASSERT_EQ(QFileInfo(first).size(), c.size);

        // A later second, so that a roll-over would be free to start a new file.
        setNow(now.addSecs(5));
        const QString second = folder + QStringLiteral("/Sizer_2.1.2_build_61927_") + now.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QStringLiteral(".log");
        qInfo("The entry at the boundary");
        EXPECT_EQ(QFileInfo::exists(second), c.rollsOver);
        EXPECT_EQ(readText(c.rollsOver ? second : first).endsWith(QStringLiteral("\nThe entry at the boundary\n\n")), true);
        if (c.rollsOver) {
            EXPECT_EQ(QFileInfo(first).size(), c.size);
        } else {
            // Now past the size: the next entry goes to a new file.
            setNow(now.addSecs(5));
            qInfo("The entry after the boundary");
            const QString third = folder + QStringLiteral("/Sizer_2.1.2_build_61927_") + now.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QStringLiteral(".log");
            EXPECT_TRUE(consistsOf(readText(third), {entry("INFO", "The entry after the boundary")}));
        }
    }
}

TEST_F(LoggerTest, RollOverWithinTheSecondOfTheCurrentFileKeepsWritingIt)
{
    // The current file's time stamp is 14:23:11; a roll-over in that second would reopen it.
    setNow(QDateTime(QDate(2024, 5, 6), QTime(14, 23, 11)));
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    fillPastRollOverSize(logPath);
    const qint64 fullSize = QFileInfo(logPath).size();

    qInfo("Still in the first file");
    EXPECT_GT(QFileInfo(logPath).size(), fullSize);
    EXPECT_TRUE(readText(logPath).endsWith(QStringLiteral("\nStill in the first file\n\n")));

    setNow(QDateTime(QDate(2024, 5, 6), QTime(14, 23, 12)));
    qInfo("In the second file");
    const QString second = folder + QStringLiteral("/Tester_2.1.2_build_61927_20240506T142312.log");
    EXPECT_TRUE(consistsOf(readText(second), {entry("INFO", "In the second file")}));
}

TEST_F(LoggerTest, FailedRollOverLeavesOutputOnTheConsole)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    fillPastRollOverSize(logPath);
    const qint64 fullSize = QFileInfo(logPath).size();
    setNow(QDateTime(QDate(2024, 5, 6), QTime(15, 0, 0)));
    // The log folder moved away under the running log: no new file can be made where it was.
    // (A taken name is no failure any more: it gets a suffix.)
    const QString moved = folder + QStringLiteral("-moved");
    ASSERT_TRUE(QDir().rename(folder, moved));

    qInfo("Lost to the console");
    const QtMessageHandler installed = qInstallMessageHandler(nullptr);
    EXPECT_NE(installed, &Logger::logToFile);
    EXPECT_EQ(QFileInfo(moved + QStringLiteral("/Tester_2.1.2_build_61927_20240506T142311.log")).size(), fullSize);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(LoggerTest, FatalMessageIsWrittenBeforeTheProcessAborts)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    qWarning("Disk controller lost");
    EXPECT_DEATH(qFatal("Disk controller lost"), "");

    // The fatal text equals the warning before it, yet must stand in the log on its own.
    const QString log = readText(logPath);
    EXPECT_TRUE(consistsOf(log, {entry("WARNING", "Disk controller lost"), entry("FATAL", "Disk controller lost")}))
        << log.toStdString();
}

TEST_F(LoggerTest, EntriesFromManyThreadsNeverInterleave)
{
    // The second that named the log file: past 1 MiB the log stays in this one file.
    setNow(QDateTime(QDate(2024, 5, 6), QTime(14, 23, 11)));
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    // Enough threads, released together, and short entries, so that handling without the lock
    // collides within the first few hundred entries: torn or lost entries, a broken stream.
    const int threadCount = std::max(16, int(std::thread::hardware_concurrency()) * 2);
    constexpr int perThread = 1500;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, threadCount, &ready] {
            ++ready;
            while (ready.load() < threadCount) std::this_thread::yield();
            for (int i = 0; i < perThread; ++i) qInfo("Thread %d message %d of a longer text body", t, i);
        });
    }
    for (std::thread &thread : threads) thread.join();

    const QString log = readText(logPath);
    const QString one = entryMatching(QStringLiteral("INFO"),
                                      QStringLiteral("Thread \\d+ message \\d+ of a longer text body"));
    // Entry after entry from the first byte to the last (one pattern over megabytes would exhaust
    // the expression engine's stack). The log is checked as UTF-16 once, by its first match, not
    // again at every entry: that made the check quadratic, minutes for the 30 threads of a
    // machine with 15 processors.
    const QRegularExpression entryPattern(one);
    int offset = 0;
    while (offset < log.size()) {
        const QRegularExpression::MatchOptions options =
            offset == 0 ? QRegularExpression::AnchoredMatchOption
                        : QRegularExpression::AnchoredMatchOption | QRegularExpression::DontCheckSubjectStringMatchOption;
        const QRegularExpressionMatch match = entryPattern.match(log, offset, QRegularExpression::NormalMatch, options);
        if (!match.hasMatch()) break;
        offset = match.capturedEnd();
    }
    EXPECT_EQ(offset, log.size()) << log.mid(offset, 300).toStdString();
    // Every message exactly once, in its thread's order.
    std::vector<int> next(size_t(threadCount), 0);
    int inOrder = 0;
    const QRegularExpression message(QStringLiteral("\\nThread (\\d+) message (\\d+) of a longer text body\\n"));
    auto it = message.globalMatch(log);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const int t = match.captured(1).toInt();
        if (t < threadCount && match.captured(2).toInt() == next[size_t(t)]) {
            ++next[size_t(t)];
            ++inOrder;
        }
    }
    EXPECT_EQ(inOrder, threadCount * perThread);
}

TEST_F(LoggerTest, TakenOrPlantedApplicationLogNameGetsASuffixAndStaysUntouched)
{
    // Another process's log of the same second, and a link planted under the next free name.
    ASSERT_TRUE(QuorvexTest::writeFile(logPath, "other process's entries\n"));
    const QString outside = QuorvexTest::newScratchDir(QStringLiteral("outside")) + QStringLiteral("/precious.txt");
    ASSERT_TRUE(QuorvexTest::writeFile(outside, "precious"));
    const QString linkName = folder + QStringLiteral("/Tester_2.1.2_build_61927_20240506T142311-2.log");
    ASSERT_TRUE(QFile::link(outside, linkName));

    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    qInfo("Entry of this process");

    const QString ours = folder + QStringLiteral("/Tester_2.1.2_build_61927_20240506T142311-3.log");
    EXPECT_EQ(logFile.fileName(), ours);
    EXPECT_TRUE(consistsOf(readText(ours), {entry("INFO", "Entry of this process")}));
    EXPECT_EQ(QuorvexTest::readFile(logPath), QByteArray("other process's entries\n"));
    EXPECT_EQ(QuorvexTest::readFile(outside), QByteArray("precious"));
    EXPECT_TRUE(QFileInfo(linkName).isSymLink());
}

TEST_F(LoggerTest, AuditLogNameHoldingALinkIsRefused)
{
    const QString outside = QuorvexTest::newScratchDir(QStringLiteral("outside")) + QStringLiteral("/root-owned.txt");
    ASSERT_TRUE(QuorvexTest::writeFile(outside, "system file"));
    ASSERT_TRUE(QFile::link(outside, auditPath));
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    EXPECT_FALSE(Logger::instance().setTransactionLogFile(auditPath));
    qInfo("Transaction: must not reach the link's target");
    EXPECT_EQ(QuorvexTest::readFile(outside), QByteArray("system file"));
    EXPECT_TRUE(QFileInfo(auditPath).isSymLink());
    EXPECT_TRUE(readText(logPath).contains(QStringLiteral("Error opening transaction log file: ") + auditPath));

    // A link swapped in after the day's file was opened is refused at the next entry as well.
    QFile::remove(auditPath);
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
    qInfo("Transaction: first entry");
    ASSERT_TRUE(QFile::remove(auditPath));
    ASSERT_TRUE(QFile::link(outside, auditPath));
    qInfo("Transaction: second entry");
    EXPECT_EQ(QuorvexTest::readFile(outside), QByteArray("system file"));
    EXPECT_TRUE(readText(logPath).contains(QStringLiteral("Error writing transaction log file: ") + auditPath));

    // A repeated entry's summary that cannot be written is reported like any entry, at the next
    // message and at the end; the report is logged on, and the next message after it.
    for (const bool atTheEnd : {false, true}) {
        SCOPED_TRACE(atTheEnd ? "flush" : "next message");
        QFile::remove(auditPath);
        ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
        qInfo("Transaction: user opened session");
        qInfo("Transaction: user opened session");
        ASSERT_TRUE(QFile::remove(auditPath));
        ASSERT_TRUE(QFile::link(outside, auditPath));
        const int before = readText(logPath).count(QStringLiteral("Error writing transaction log file: ") + auditPath);
        if (atTheEnd)
            Logger::instance().flush();
        else
            qInfo("the next message");
        qInfo("after the report");
        Logger::instance().flush();
        const QString text = readText(logPath);
        EXPECT_GT(text.count(QStringLiteral("Error writing transaction log file: ") + auditPath), before);
        EXPECT_TRUE(text.contains(QStringLiteral("\nafter the report\n"))) << text.toStdString();
        EXPECT_EQ(QuorvexTest::readFile(outside), QByteArray("system file"));
    }
}

TEST_F(LoggerTest, UndecipherableAuditLogIsMovedAsideNeverOverwritten)
{
    // Written under other keys: valid Base64 of whole blocks that mean nothing with ours.
    QByteArray foreignKey(32, '\x5a');
    const QByteArray foreign = QByteArray::fromHex(
        "8ea2b7ca516745bfeafc49904b4960898ea2b7ca516745bfeafc49904b496089").toBase64();
    ASSERT_TRUE(QuorvexTest::writeFile(auditPath, foreign));

    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
    qInfo("Transaction: Entry after the keys changed");

    const QStringList aside = QDir(folder).entryList(
        {QFileInfo(auditPath).fileName() + QStringLiteral(".undecipherable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
    EXPECT_EQ(QuorvexTest::readFile(folder + QLatin1Char('/') + aside.first()), foreign);
    EXPECT_TRUE(consistsOf(decipherFile(auditPath), {entry("INFO", "Transaction: Entry after the keys changed")}));
    const QString log = readText(logPath);
    EXPECT_TRUE(log.contains(QStringLiteral("cannot be deciphered with the current keys; it was moved aside to ")
                             + folder + QLatin1Char('/') + aside.first()))
        << log.toStdString();

    // A good file is continued, not moved.
    qInfo("Transaction: Next entry");
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.undecipherable-*")}, QDir::Files).size(), 1);
}

// A zero character in an audit text (a name read from a file or a database row) would end the
// deciphered day's text there: the entries after it would be unreadable and the next entry would
// take the whole file for one enciphered under other keys.
TEST_F(LoggerTest, ZeroCharacterInAnAuditTextKeepsTheDayFileReadable)
{
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
    const QString name = QStringLiteral("Jürgen") + QChar(0) + QStringLiteral("Müller");
    qInfo().noquote() << QStringLiteral("Transaction: Patient ") + name + QStringLiteral(" opened");
    qInfo().noquote() << QStringLiteral("Transaction: Patient ") + name + QStringLiteral(" opened");
    qInfo("Transaction: Session closed");

    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.undecipherable-*")}, QDir::Files).isEmpty());
    const QString shown =
        QStringLiteral("Transaction: Patient Jürgen") + QChar(0xfffd) + QStringLiteral("Müller opened");
    const QString audit = decipherFile(auditPath);
    EXPECT_TRUE(consistsOf(audit, {entry("INFO", shown), repeatSummary("INFO", shown, 1),
                                   entry("INFO", "Transaction: Session closed")}))
        << audit.toStdString();
    EXPECT_FALSE(readText(logPath).contains(QStringLiteral("cannot be deciphered"))) << readText(logPath).toStdString();
}

// Concurrent writers of one day's audit log: separate processes of this test program, as two
// starts of one program or the Dorirazedud and its creation mode would be.
TEST_F(LoggerTest, ConcurrentProcessesLoseNoAuditEntry)
{
    constexpr int processCount = 20;
    constexpr int entriesEach = 50;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int p = 0; p < processCount; ++p) children.push_back(startAuditWriter(p, entriesEach));
    for (auto &child : children) {
        ASSERT_TRUE(child->waitForFinished(120000));
        EXPECT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    }

    const QString audit = decipherFile(auditPath);
    ASSERT_FALSE(audit.isEmpty());
    const QRegularExpression one(QStringLiteral("Transaction: writer (\\d+) entry (\\d+)\\n"));
    std::vector<int> seen(processCount * entriesEach, 0);
    auto it = one.globalMatch(audit);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const int writer = match.captured(1).toInt();
        const int n = match.captured(2).toInt();
        ASSERT_LT(writer, processCount);
        ASSERT_LT(n, entriesEach);
        ++seen[size_t(writer * entriesEach + n)];
    }
    for (int i = 0; i < processCount * entriesEach; ++i)
        EXPECT_EQ(seen[size_t(i)], 1) << "writer " << i / entriesEach << " entry " << i % entriesEach;
    // Nothing left behind beside the day's file.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.tmp"), QStringLiteral("*.undecipherable-*")}, QDir::Files).isEmpty());
}

// A writer that finds the day's file undeciphered moves it aside and puts its new file in its
// place; a writer that comes to the name in between must still wait for that new file, never begin
// a day's file of its own that the first one's then replaces (or that replaces the first one's).
// Here the file is replaced, under its lock, by one of other keys again and again while writers
// append; what it held is kept beside it by a second name, so every entry must stand exactly once
// in the kept files and the day's file.
TEST_F(LoggerTest, ConcurrentProcessesLoseNoAuditEntryWhileAnUndecipherableFileIsMovedAside)
{
    const QByteArray foreign = QByteArray::fromHex(
        "8ea2b7ca516745bfeafc49904b4960898ea2b7ca516745bfeafc49904b496089").toBase64();
    ASSERT_TRUE(QuorvexTest::writeFile(auditPath, foreign));
    const QByteArray name = QFile::encodeName(auditPath);

    constexpr int processCount = 8;
    constexpr int entriesEach = 150;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int p = 0; p < processCount; ++p) children.push_back(startAuditWriter(p, entriesEach, true));

    const auto running = [&children] {
        return std::any_of(children.begin(), children.end(),
                           [](const std::unique_ptr<QProcess> &child) {
                               child->waitForFinished(0);
                               return child->state() != QProcess::NotRunning;
                           });
    };
    QStringList kept;
    QElapsedTimer waited;
    waited.start();
    while (running() && waited.elapsed() < 120000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened;
        struct stat current;
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &current) == 0
            && opened.st_ino == current.st_ino) {
            const QString keep = folder + QStringLiteral("/kept-%1").arg(kept.size());
            const QString planted = folder + QStringLiteral("/planted");
            if (::link(name.constData(), QFile::encodeName(keep).constData()) == 0
                && QuorvexTest::writeFile(planted, foreign)
                && ::rename(QFile::encodeName(planted).constData(), name.constData()) == 0)
                kept << keep;
        }
        ::close(fd);
    }
    for (auto &child : children) {
        ASSERT_TRUE(child->state() == QProcess::NotRunning || child->waitForFinished(120000));
        EXPECT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    }
    ASSERT_GE(kept.size(), 3);

    const QRegularExpression one(QStringLiteral("Transaction: writer (\\d+) entry (\\d+)\\n"));
    std::vector<int> seen(processCount * entriesEach, 0);
    for (const QString &file : kept + QStringList{auditPath}) {
        auto it = one.globalMatch(decipherFile(file));
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            ++seen[size_t(match.captured(1).toInt() * entriesEach + match.captured(2).toInt())];
        }
    }
    int lost = 0;
    for (int i = 0; i < processCount * entriesEach; ++i) {
        if (seen[size_t(i)] == 0) ++lost;
        EXPECT_LE(seen[size_t(i)], 1) << "writer " << i / entriesEach << " entry " << i % entriesEach;
    }
    EXPECT_EQ(lost, 0) << "of " << processCount * entriesEach << " entries, files kept: " << kept.size();
}

// A writer killed between making the day's new content beside the file and renaming it leaves
// that file behind; the next entry, by any process, removes it, but never the new file of a
// process that still runs.
TEST_F(LoggerTest, NewFilesLeftByKilledWritersAreRemovedAtTheNextEntry)
{
    // A long day makes every entry write megabytes, so a kill often lands inside the write.
    ASSERT_TRUE(QuorvexTest::writeFile(
        auditPath, AES_Encrypt_Config().encryptToBase64(QString(4 * 1024 * 1024, QLatin1Char('a'))).toLatin1()));
    QStringList leftByKilled;
    for (int attempt = 0; attempt < 60 && leftByKilled.size() < 3; ++attempt) {
        std::unique_ptr<QProcess> writer = startAuditWriter(attempt, 1000000);
        ASSERT_TRUE(writer->waitForStarted());
        const QString own = QFileInfo(auditPath).fileName() + QStringLiteral(".%1.*.tmp").arg(writer->processId());
        QElapsedTimer waited;
        waited.start();
        while (QDir(folder).entryList({own}, QDir::Files).isEmpty() && waited.elapsed() < 20000) {}
        ASSERT_EQ(::kill(pid_t(writer->processId()), SIGKILL), 0);
        ASSERT_TRUE(writer->waitForFinished());
        leftByKilled += QDir(folder).entryList({own}, QDir::Files);
    }
    ASSERT_FALSE(leftByKilled.isEmpty()) << "no kill landed inside a write";

    // The new file of a process that still runs, and names of another shape, stay.
    QProcess alive;
    alive.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(alive.waitForStarted());
    const QStringList kept{QFileInfo(auditPath).fileName() + QStringLiteral(".%1.7.tmp").arg(alive.processId()),
                           QFileInfo(auditPath).fileName() + QStringLiteral(".tmp"),
                           QFileInfo(auditPath).fileName() + QStringLiteral(".x.1.tmp")};
    for (const QString &name : kept) ASSERT_TRUE(QuorvexTest::writeFile(folder + QLatin1Char('/') + name, "partial"));

    ASSERT_TRUE(Logger::instance().redirectDebugOutput(logFile));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(auditPath));
    qInfo("Transaction: Entry after the kills");

    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(QDir(folder)
                  .entryList({QFileInfo(auditPath).fileName() + QStringLiteral(".*tmp")}, QDir::Files, QDir::Name)
                  .join(' ')
                  .toStdString(),
              expected.join(' ').toStdString())
        << "left by killed writers: " << leftByKilled.join(' ').toStdString();
    // The day's file itself was never cut by a kill.
    EXPECT_TRUE(decipherFile(auditPath).endsWith(QStringLiteral("Transaction: Entry after the kills\n\n")));
    alive.kill();
    alive.waitForFinished();
}

// Run by the tests above, many times at once.
TEST(LoggerChild, DISABLED_AppendAuditEntries)
{
    Logger::setClockForTesting([] { return QDateTime(QDate(2024, 5, 6), QTime(14, 30, 0)); });
    QFile log(qEnvironmentVariable("QUORVEX_TEST_LOG"));
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(log));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(qEnvironmentVariable("QUORVEX_TEST_AUDIT")));
    const int writer = qEnvironmentVariableIntValue("QUORVEX_TEST_WRITER");
    const int entries = qEnvironmentVariableIntValue("QUORVEX_TEST_ENTRIES");
    for (int i = 0; i < entries; ++i) qInfo("Transaction: writer %d entry %d", writer, i);
    Logger::instance().closeTransactionLog();
    Logger::instance().resetForTesting();
    QString written = readText(log.fileName());
    if (qEnvironmentVariableIsSet("QUORVEX_TEST_FILE_REPLACED"))
        written.remove(QRegularExpression(
            entryMatching(QStringLiteral("CRITICAL"), QStringLiteral("[^\\n]* cannot be deciphered with the current "
                                                                     "keys; it was moved aside to [^\\n]*"))));
    EXPECT_FALSE(written.contains(QStringLiteral("CRITICAL"))) << written.toStdString();
}

TEST_F(LoggerTest, UnusableKeysNeverReplaceAnExistingAuditLog)
{
    const QByteArray earlier = AES_Encrypt_Config().encryptToBase64(QStringLiteral("earlier entries")).toLatin1();
    ASSERT_FALSE(earlier.isEmpty());
    ASSERT_TRUE(QuorvexTest::writeFile(auditPath, earlier));

    QByteArray output;
    EXPECT_TRUE(runChildTest(QStringLiteral("LoggerChild.DISABLED_AuditEntryWithUnusableKeys"),
                             {{"QUORVEX_KEY_FILE", (folder + QStringLiteral("/missing-key-file")).toUtf8()},
                              {"QUORVEX_TEST_LOG", logPath.toUtf8()},
                              {"QUORVEX_TEST_AUDIT", auditPath.toUtf8()}},
                             &output))
        << output.toStdString();
    EXPECT_EQ(QuorvexTest::readFile(auditPath), earlier);
    EXPECT_TRUE(readText(logPath).contains(QStringLiteral("the cipher keys are unusable")));
}

// Run by the test above in a child process whose key file is missing.
TEST(LoggerChild, DISABLED_AuditEntryWithUnusableKeys)
{
    ASSERT_FALSE(AESKeys::isUsable());
    Logger::setClockForTesting([] { return QDateTime(QDate(2024, 5, 6), QTime(14, 30, 0)); });
    QFile log(qEnvironmentVariable("QUORVEX_TEST_LOG"));
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(log));
    ASSERT_TRUE(Logger::instance().setTransactionLogFile(qEnvironmentVariable("QUORVEX_TEST_AUDIT")));
    qInfo("Transaction: Entry that cannot be enciphered");
    qInfo("Transaction: Another one");
    Logger::instance().closeTransactionLog();
    Logger::instance().resetForTesting();
}

}  // namespace
