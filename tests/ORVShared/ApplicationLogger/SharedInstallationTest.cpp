// One installation, several accounts: real throw-away accounts and a throw-away installation
// group (made and removed by the test, which needs root for it) run the programs' start-up on one
// machine-wide folder. Members share the folder, an account outside the group is turned away with
// a clear message, and links or a log-settings file planted by a member change nothing outside
// the installation when root runs a program. Two members, each with a primary group of its own,
// use the installation's embedded database one after the other through the real programs.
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
#include <QRegularExpression>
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
            // Each account has a primary group of its own, as accounts have on a real machine.
            if (runTool(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-U"), QStringLiteral("-s"),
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
        // userdel removes the accounts' own groups as well; where it did not, they go here.
        runTool(QStringLiteral("groupdel"), {first});
        runTool(QStringLiteral("groupdel"), {second});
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

// Why the accounts cannot be made here; empty when they can.
QString missingAccountTools()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to make throw-away accounts and a group; the shared installation is checked "
                              "with real accounts only where the tests run as root");
    for (const char *tool : {"groupadd", "useradd", "usermod", "userdel", "groupdel", "setpriv"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty())
            return QString::fromLatin1(tool) + QStringLiteral(" is not installed; cannot make throw-away accounts");
    return QString();
}

// The installation as the run script makes it: the machine-wide "ORV" folder of root and the
// installation's group, group-writable with the setgid bit, nothing for others. It lies outside
// the test's own (private) scratch folder so that the accounts can reach it; removed at the end.
struct InstallationFolder
{
    QString root;
    QString machine;
    QString orv;
    bool made = false;

    explicit InstallationFolder(gid_t group)
    {
        QByteArray base = QByteArrayLiteral("/tmp/qvx-install-XXXXXX");
        if (::mkdtemp(base.data()) == nullptr) return;
        root = QString::fromLocal8Bit(base);
        machine = root + QStringLiteral("/share");
        orv = machine + QStringLiteral("/ORV");
        made = ::chmod(base.constData(), 0755) == 0 && QDir().mkpath(orv)
               && ::chmod(QFile::encodeName(machine).constData(), 0755) == 0
               && ::chown(QFile::encodeName(orv).constData(), 0, group) == 0
               && ::chmod(QFile::encodeName(orv).constData(), 02770) == 0;
    }
    ~InstallationFolder()
    {
        if (!root.isEmpty()) QDir(root).removeRecursively();
    }
};

TEST(SharedInstallation, MembersShareOneFolderOthersAreTurnedAwayAndPlantedFilesChangeNothingOutside)
{
    const QString missing = missingAccountTools();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ThrowAwayAccounts accounts;
    if (!accounts.made) GTEST_SKIP() << "cannot make throw-away accounts: " << accounts.problem.toStdString();
    const gid_t group = accounts.groupId();

    const InstallationFolder installation(group);
    ASSERT_TRUE(installation.made);
    const QString &root = installation.root;
    const QString &machine = installation.machine;
    const QString logDir = installation.orv + QStringLiteral("/Log");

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
    ASSERT_EQ(::chmod(QFile::encodeName(foreignFolder).constData(), 0775), 0);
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

// A log folder configured by the administrator as a folder of root and the group without the
// setgid bit: the "Log" folder the first member's program makes inside must still be the group's,
// so that the second member's programs log there too and read what the first wrote.
TEST(SharedInstallation, TheLogFolderMadeInAConfiguredLogPathStaysTheGroups)
{
    const QString missing = missingAccountTools();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ThrowAwayAccounts accounts;
    if (!accounts.made) GTEST_SKIP() << "cannot make throw-away accounts: " << accounts.problem.toStdString();
    ASSERT_TRUE(accounts.addToGroup(accounts.second));
    const gid_t group = accounts.groupId();
    const InstallationFolder installation(group);
    ASSERT_TRUE(installation.made);

    const QString configured = installation.root + QStringLiteral("/logs");
    ASSERT_TRUE(QDir().mkpath(configured));
    ASSERT_EQ(::chown(QFile::encodeName(configured).constData(), 0, group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(configured).constData(), 0770), 0);
    const ProgramRun settings = startProgram(QString(), installation.machine, accounts.group, QString(),
                                             QStringLiteral("SharedInstallationChild.DISABLED_WriteLogSettings"),
                                             configured);
    ASSERT_EQ(settings.exitCode, 0) << settings.output.toStdString();

    for (const QString &account : {accounts.first, accounts.second}) {
        const ProgramRun run = startProgram(account, installation.machine, accounts.group, QStringLiteral("quorvex"));
        EXPECT_EQ(run.exitCode, 0) << account.toStdString() << "\n" << run.output.toStdString();
    }
    const QString logDir = configured + QStringLiteral("/Log");
    const QString text = decipherFile(logDir + QStringLiteral("/quorvex_2.1.2_build_61927_") + today()
                                      + QStringLiteral("_transaction.log"));
    EXPECT_TRUE(text.contains(QStringLiteral("Transaction: quorvex started by ") + accounts.first)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Transaction: quorvex started by ") + accounts.second)) << text.toStdString();

    struct stat folder;
    ASSERT_EQ(::lstat(QFile::encodeName(logDir).constData(), &folder), 0);
    EXPECT_EQ(folder.st_gid, group);
    EXPECT_EQ(folder.st_mode & 07777, 02770u) << std::oct << (folder.st_mode & 07777);
    for (const QFileInfo &info : QDir(logDir).entryInfoList(QDir::Files)) {
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_gid, group) << info.fileName().toStdString();
        EXPECT_EQ(st.st_mode & 0077, 0060u) << info.fileName().toStdString();
    }
}

// Runs a program of the installation (build/app) as the account, with its own primary group and
// the installation's groups, on the machine-wide folder, as a member starts it from a session of
// its own: a data folder of the account's own, and nothing of this test's Firebird set-up (the
// program sets up the installation's engine itself), except what `extra` adds.
ProgramRun runInstalledProgram(const QString &account, const QString &machineDir, const QString &group,
                               const QString &program, const QString &home,
                               const QMap<QString, QString> &extra = QMap<QString, QString>())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"FIREBIRD", "FIREBIRD_LOCK", "XDG_RUNTIME_DIR", "QUORVEX_KEY_FILE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), machineDir);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("USER"), account);
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUORVEX_INSTALLATION_GROUP"), group);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QStringLiteral("/tmp"));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=") + account, QStringLiteral("--regid=") + account,
                                              QStringLiteral("--init-groups"), QStringLiteral("--"),
                                              QStringLiteral(QUORVEX_APP_DIR "/") + program});
    ProgramRun run;
    if (!process.waitForFinished(120000)) return run;
    run.output = QString::fromLocal8Bit(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// A data folder that belongs to the account alone.
QString homeOf(const QString &root, const QString &account)
{
    const QString home = root + QStringLiteral("/home-") + account;
    if (!QDir().mkpath(home)) return QString();
    const struct passwd *entry = ::getpwnam(account.toLocal8Bit().constData());
    if (!entry || ::chown(QFile::encodeName(home).constData(), entry->pw_uid, entry->pw_gid) != 0
        || ::chmod(QFile::encodeName(home).constData(), 0700) != 0)
        return QString();
    return home;
}

TEST(SharedInstallation, TwoMembersUseTheEmbeddedDatabaseAndAFailureNamesTheProgramsOwnLog)
{
    const QString missing = missingAccountTools();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    ThrowAwayAccounts accounts;
    if (!accounts.made) GTEST_SKIP() << "cannot make throw-away accounts: " << accounts.problem.toStdString();
    ASSERT_TRUE(accounts.addToGroup(accounts.second));
    const InstallationFolder installation(accounts.groupId());
    ASSERT_TRUE(installation.made);
    const QString firstHome = homeOf(installation.root, accounts.first);
    const QString secondHome = homeOf(installation.root, accounts.second);
    ASSERT_FALSE(firstHome.isEmpty());
    ASSERT_FALSE(secondHome.isEmpty());

    // The first member makes the installation's database (through the Dorirazedud's creation
    // mode) and checks it; the second one then opens and checks the same file. Both work through
    // the lock folder of the installation, which the group shares.
    const QString checked = QStringLiteral("version check: tables present in version 2.1.2");
    const ProgramRun first = runInstalledProgram(accounts.first, installation.machine, accounts.group,
                                                 QStringLiteral("quorvexdemo"), firstHome);
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains(QStringLiteral("(created now)"))) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains(checked)) << first.output.toStdString();
    const ProgramRun second = runInstalledProgram(accounts.second, installation.machine, accounts.group,
                                                  QStringLiteral("quorvexdemo"), secondHome);
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_TRUE(second.output.contains(QStringLiteral("(present)"))) << second.output.toStdString();
    EXPECT_TRUE(second.output.contains(checked)) << second.output.toStdString();

    const QString lockFolder = installation.orv + QStringLiteral("/FirebirdLock");
    struct stat info;
    ASSERT_EQ(::lstat(QFile::encodeName(lockFolder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_gid, accounts.groupId());
    EXPECT_EQ(info.st_mode & 07777, 02770u);

    // A lock folder the second member may not use (named by an administrator's FIREBIRD_LOCK, a
    // folder of the first member alone): the failure is in this program's own log, and the
    // program names that log.
    const QString privateLocks = firstHome + QStringLiteral("/locks");
    ASSERT_TRUE(QDir().mkpath(privateLocks));
    ASSERT_EQ(::chown(QFile::encodeName(privateLocks).constData(), ThrowAwayAccounts::uidOf(accounts.first), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(firstHome).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(privateLocks).constData(), 0700), 0);
    const ProgramRun refused = runInstalledProgram(accounts.second, installation.machine, accounts.group,
                                                   QStringLiteral("quorvexdemo"), secondHome,
                                                   {{QStringLiteral("FIREBIRD_LOCK"), privateLocks}});
    EXPECT_NE(refused.exitCode, 0) << refused.output.toStdString();
    const QRegularExpression named(QStringLiteral("see the log (\\S+)"));
    const QRegularExpressionMatch match = named.match(refused.output);
    ASSERT_TRUE(match.hasMatch()) << refused.output.toStdString();
    const QFileInfo log(match.captured(1));
    EXPECT_EQ(log.absolutePath(), installation.orv + QStringLiteral("/Log"));
    EXPECT_TRUE(log.fileName().startsWith(QStringLiteral("quorvexdemo_"))) << log.fileName().toStdString();
    EXPECT_TRUE(readText(log.absoluteFilePath()).contains(QStringLiteral("Permission denied")))
        << readText(log.absoluteFilePath()).toStdString();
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
