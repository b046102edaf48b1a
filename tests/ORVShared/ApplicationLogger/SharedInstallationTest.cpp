// One installation, several accounts: real throw-away accounts and a throw-away installation
// group (made and removed by the test, which needs root for it) run the programs' start-up on one
// machine-wide folder. Members share the folder, an account outside the group is turned away with
// a clear message, and links or a log-settings file planted by a member change nothing outside
// the installation when root runs a program.
#include "ApplicationLogger.h"
#include "EncryptedJsonSettings.h"
#include "LogTestSupport.h"
#include "Logger.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace LogTestSupport;

namespace {

int runTool(const QString &tool, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, args);
    if (!process.waitForFinished(60000)) return -1;
    if (output) *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A group and two accounts that exist only while the test runs.
struct ThrowAwayAccounts
{
    QString group;
    QString first;
    QString second;
    bool made = false;
    QString problem;

    ThrowAwayAccounts()
    {
        const QString tag = QString::number(::getpid());
        group = QStringLiteral("qvxg") + tag;
        first = QStringLiteral("qvxa") + tag;
        second = QStringLiteral("qvxb") + tag;
        QByteArray output;
        if (runTool(QStringLiteral("groupadd"), {group}, &output) != 0) {
            problem = QStringLiteral("groupadd failed: ") + QString::fromLocal8Bit(output);
            return;
        }
        for (const QString &account : {first, second}) {
            if (runTool(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-s"),
                                                    QStringLiteral("/usr/sbin/nologin"), account},
                        &output)
                != 0) {
                problem = QStringLiteral("useradd failed: ") + QString::fromLocal8Bit(output);
                return;
            }
        }
        made = runTool(QStringLiteral("usermod"), {QStringLiteral("-aG"), group, first}, &output) == 0;
        if (!made) problem = QStringLiteral("usermod failed: ") + QString::fromLocal8Bit(output);
    }

    ~ThrowAwayAccounts()
    {
        runTool(QStringLiteral("userdel"), {first});
        runTool(QStringLiteral("userdel"), {second});
        runTool(QStringLiteral("groupdel"), {group});
    }

    bool addToGroup(const QString &account) { return runTool(QStringLiteral("usermod"), {QStringLiteral("-aG"), group, account}) == 0; }

    static uid_t uidOf(const QString &account)
    {
        const struct passwd *entry = ::getpwnam(account.toLocal8Bit().constData());
        return entry ? entry->pw_uid : uid_t(-1);
    }
    gid_t groupId() const
    {
        const struct group *entry = ::getgrnam(group.toLocal8Bit().constData());
        return entry ? entry->gr_gid : gid_t(-1);
    }
};

struct ProgramRun
{
    int exitCode = -1;
    QString output;
};

// Starts a program's logging as the account (or as root when the account is empty) on the
// installation: this test program again, running the child test below.
ProgramRun startProgram(const QString &account, const QString &machineDir, const QString &group, const QString &program,
                 const QString &child = QStringLiteral("SharedInstallationChild.DISABLED_StartProgram"),
                 const QString &logPath = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVEX_TEST_MACHINE_DIR"), machineDir);
    env.insert(QStringLiteral("QUORVEX_INSTALLATION_GROUP"), group);
    env.insert(QStringLiteral("QUORVEX_TEST_PROGRAM"), program);
    env.insert(QStringLiteral("QUORVEX_TEST_LOGPATH"), logPath);
    env.insert(QStringLiteral("USER"), account.isEmpty() ? QStringLiteral("root") : account);
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QStringList args{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + child,
                     QStringLiteral("--gtest_also_run_disabled_tests")};
    QString tool = args.takeFirst();
    if (!account.isEmpty()) {
        args.prepend(tool);
        args = QStringList{QStringLiteral("--reuid=") + account, QStringLiteral("--regid=users"),
                           QStringLiteral("--init-groups"), QStringLiteral("--")}
               + args;
        tool = QStringLiteral("setpriv");
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QStringLiteral("/tmp"));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, args);
    ProgramRun run;
    if (!process.waitForFinished(60000)) return run;
    run.output = QString::fromLocal8Bit(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

QString today() { return QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyyMMdd")); }

TEST(SharedInstallation, MembersShareOneFolderOthersAreTurnedAwayAndPlantedFilesChangeNothingOutside)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make throw-away accounts and a group; the shared installation is checked "
                        "with real accounts only where the tests run as root";
    for (const char *tool : {"groupadd", "useradd", "usermod", "userdel", "groupdel", "setpriv"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty())
            GTEST_SKIP() << tool << " is not installed; cannot make throw-away accounts";
    ThrowAwayAccounts accounts;
    if (!accounts.made) GTEST_SKIP() << "cannot make throw-away accounts: " << accounts.problem.toStdString();
    const gid_t group = accounts.groupId();

    // The installation as the run script makes it: the machine-wide "ORV" folder of root and the
    // installation's group, group-writable with the setgid bit, nothing for others. It lies
    // outside the test's own (private) scratch folder so that the accounts can reach it.
    QByteArray base = QByteArrayLiteral("/tmp/qvx-install-XXXXXX");
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    const QString root = QString::fromLocal8Bit(base);
    struct Remove
    {
        QString path;
        ~Remove() { QDir(path).removeRecursively(); }
    } removeLater{root};
    ASSERT_EQ(::chmod(base.constData(), 0755), 0);
    const QString machine = root + QStringLiteral("/share");
    const QString orv = machine + QStringLiteral("/ORV");
    ASSERT_TRUE(QDir().mkpath(orv));
    ASSERT_EQ(::chmod(QFile::encodeName(machine).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(orv).constData(), 0, group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(orv).constData(), 02770), 0);
    const QString logDir = orv + QStringLiteral("/Log");

    // The first account starts the viewer; the second, not yet in the group, is turned away.
    ProgramRun first = startProgram(accounts.first, machine, accounts.group, QStringLiteral("quorvex"));
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    ProgramRun outsider = startProgram(accounts.second, machine, accounts.group, QStringLiteral("quorvex"));
    EXPECT_NE(outsider.exitCode, 0);
    EXPECT_TRUE(outsider.output.contains(QStringLiteral("belongs to the group \"%1\", and the account %2 is not a member")
                                             .arg(accounts.group, accounts.second)))
        << outsider.output.toStdString();

    // Once a member, the second account runs the same programs on the first one's installation.
    ASSERT_TRUE(accounts.addToGroup(accounts.second));
    for (const QString &program : {QStringLiteral("quorvex"), QStringLiteral("Dorirazedud"), QStringLiteral("Veltri")}) {
        ProgramRun second = startProgram(accounts.second, machine, accounts.group, program);
        EXPECT_EQ(second.exitCode, 0) << program.toStdString() << "\n" << second.output.toStdString();
    }
    const QString audit = logDir + QStringLiteral("/quorvex_2.1.2_build_61927_") + today() + QStringLiteral("_transaction.log");
    const QString text = decipherFile(audit);
    EXPECT_TRUE(text.contains(QStringLiteral("User: ") + accounts.first)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("User: ") + accounts.second)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Transaction: quorvex started by ") + accounts.first));
    EXPECT_TRUE(text.contains(QStringLiteral("Transaction: quorvex started by ") + accounts.second));

    // Everything the members made belongs to the group, read-write for it and closed to others.
    const QFileInfoList made = QDir(logDir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(made.isEmpty());
    for (const QFileInfo &info : made + QFileInfoList{QFileInfo(logDir)}) {
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_gid, group) << info.fileName().toStdString();
        EXPECT_EQ(st.st_mode & 0007, 0u) << info.fileName().toStdString();
        EXPECT_EQ(st.st_mode & 0060, 0060u) << info.fileName().toStdString();
    }

    // A member plants links to a file of root's under the names a root-run program will use
    // next, and a log-settings file that sends the logs to a folder of its own.
    const QString victim = root + QStringLiteral("/root-only.txt");
    ASSERT_TRUE(QuorvexTest::writeFile(victim, "root's own file"));
    const uid_t secondUid = ThrowAwayAccounts::uidOf(accounts.second);
    auto plant = [&](const QString &name) {
        const QString link = logDir + QLatin1Char('/') + name;
        ASSERT_TRUE(QFile::link(victim, link)) << name.toStdString();
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), secondUid, group), 0);
    };
    plant(QStringLiteral("Jorlan_2.1.2_build_61927_") + today() + QStringLiteral("_transaction.log"));
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 6; ++s)
        plant(QStringLiteral("Kestane_2.1.2_build_61927_")
              + QLocale::c().toString(now.addSecs(s), QStringLiteral("yyyyMMdd'T'HHmmss")) + QStringLiteral(".log"));
    const QString foreignFolder = root + QStringLiteral("/second-accounts-folder");
    ASSERT_TRUE(QDir().mkpath(foreignFolder));
    ASSERT_EQ(::chown(QFile::encodeName(foreignFolder).constData(), secondUid, group == 0 ? 100 : 100), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(foreignFolder).constData(), 0777), 0);
    ProgramRun planted = startProgram(accounts.second, machine, accounts.group, QString(),
                               QStringLiteral("SharedInstallationChild.DISABLED_WriteLogSettings"), foreignFolder);
    ASSERT_EQ(planted.exitCode, 0) << planted.output.toStdString();

    // Root runs the programs: the audit log under a link is refused, the application log takes
    // a free name beside the links, and the foreign log folder is not used.
    ProgramRun jorlan = startProgram(QString(), machine, accounts.group, QStringLiteral("Jorlan"));
    EXPECT_NE(jorlan.exitCode, 0) << jorlan.output.toStdString();
    ProgramRun kestane = startProgram(QString(), machine, accounts.group, QStringLiteral("Kestane"),
                               QStringLiteral("SharedInstallationChild.DISABLED_StartProgramWithoutAudit"));
    EXPECT_EQ(kestane.exitCode, 0) << kestane.output.toStdString();
    EXPECT_TRUE(kestane.output.contains(QStringLiteral("the configured log path belongs neither to root")))
        << kestane.output.toStdString();
    EXPECT_EQ(QuorvexTest::readFile(victim), QByteArray("root's own file"));
    EXPECT_TRUE(QDir(foreignFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    const QStringList kestaneLogs = QDir(logDir).entryList({QStringLiteral("Kestane_*.log")}, QDir::Files | QDir::NoSymLinks);
    ASSERT_EQ(kestaneLogs.size(), 1) << kestaneLogs.join(' ').toStdString();
    EXPECT_TRUE(readText(logDir + QLatin1Char('/') + kestaneLogs.first()).contains(QStringLiteral("started by root")));
}

// Run by the test above as one account or another: a program's start-up on the installation
// named by the environment, with its audit log, and one audit entry.
void startAs(bool keepsAuditLog)
{
    qputenv("XDG_DATA_DIRS", qgetenv("QUORVEX_TEST_MACHINE_DIR"));
    const QString program = qEnvironmentVariable("QUORVEX_TEST_PROGRAM");
    ApplicationLogger logger(program);
    logger.transactionLogEnabled = keepsAuditLog;
    ASSERT_TRUE(logger.init(false)) << "start-up refused";
    qInfo().noquote() << QStringLiteral("Transaction: %1 started by %2").arg(program, qEnvironmentVariable("USER"));
}

TEST(SharedInstallationChild, DISABLED_StartProgram) { startAs(true); }
TEST(SharedInstallationChild, DISABLED_StartProgramWithoutAudit) { startAs(false); }

TEST(SharedInstallationChild, DISABLED_WriteLogSettings)
{
    qputenv("XDG_DATA_DIRS", qgetenv("QUORVEX_TEST_MACHINE_DIR"));
    EncryptedJsonSettings settings(machineSettingsFilePath(QStringLiteral("Logsettings")));
    ASSERT_TRUE(settings.setValue(QStringLiteral("LogPath"), qEnvironmentVariable("QUORVEX_TEST_LOGPATH")));
    ASSERT_TRUE(settings.sync());
}

}  // namespace
