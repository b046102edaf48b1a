// The viewer's audit log as a real start leaves it: the "Transaction:" entries of the start (the
// version and the account) and of the session it opened are in the day's audit log, deciphered
// here with openssl, and none of them is in the plain application log.
#include "ViewerProcess.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(ViewerAuditLog, TransactionEntriesGoEncipheredToTheAuditLogAndNotToThePlainLog)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("audit"));
    const QString recording = ViewerProcess::makeRecording(dir + QStringLiteral("/audit.TRC"),
                                                           {QStringLiteral("--kind"), QStringLiteral("demo"),
                                                            QStringLiteral("--seconds"), QStringLiteral("10")});
    ASSERT_TRUE(QFile::exists(recording)) << recording.toStdString();
    // Data folders of this start alone, so that the logs hold nothing of other starts.
    QString user, machine;
    ASSERT_TRUE(ViewerProcess::configureOwnDataFolders(QStringLiteral("audit"), user, machine));
    const QDir logs(machine + QStringLiteral("/ORV/Log"));

    QProcess viewer;
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("audit-run")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), user);
    env.insert(QStringLiteral("XDG_DATA_DIRS"), machine);
    viewer.setProcessEnvironment(env);
    viewer.start(ViewerProcess::program(), ViewerProcess::startedByProgram(recording, QStringLiteral("audit")));
    ASSERT_TRUE(viewer.waitForStarted(10000));

    // The session opened for the registered recording is the last entry this start writes.
    QString audit;
    QString auditPath;
    for (int i = 0; i < 600 && !audit.contains(QStringLiteral("Transaction: opening session: ")); ++i) {
        QTest::qWait(100);
        const QStringList found = logs.entryList({QStringLiteral("Quorvex_*_transaction.log")}, QDir::Files);
        if (found.size() != 1)
            continue;
        auditPath = logs.filePath(found.first());
        audit = QString::fromUtf8(ViewerProcess::decipher(auditPath));
    }
    viewer.terminate();
    viewer.waitForFinished(10000);
    EXPECT_TRUE(audit.contains(QStringLiteral("Transaction: opening session: ")))
        << audit.toStdString() << viewer.readAllStandardError().toStdString();
    EXPECT_TRUE(audit.contains(QStringLiteral("Transaction: Quorvex version: 2.1.2; User: "))) << audit.toStdString();
    // Enciphered on the disk: the entries' words are not there in the clear.
    EXPECT_FALSE(QuorvexTest::readFile(auditPath).contains("Transaction"));

    QString plain;
    for (const QString &name : logs.entryList({QStringLiteral("Quorvex_*T*.log")}, QDir::Files))
        plain += QString::fromUtf8(QuorvexTest::readFile(logs.filePath(name)));
    EXPECT_FALSE(plain.isEmpty());
    EXPECT_FALSE(plain.contains(QStringLiteral("Transaction:"))) << plain.toStdString();
}
