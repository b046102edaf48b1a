// Sign-in through PAM. pam_wrapper (preloaded into a child process, see SignInProbe.cpp) runs
// PAM against service files in a test folder that use pam_matrix with a password file of their
// own; the machine's own PAM configuration and accounts are never touched.
#include "CommonConfig.h"
#include "PlatformSystem.h"
#include "UserManagementTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

using namespace UserManagementTestSupport;

namespace {

struct ProbeRun
{
    int exitCode = -1;
    QMap<QString, QString> values;
    QStringList logs;
    QByteArray output;
};

class PamSignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        account = PlatformSystem::currentAccountName();
        ASSERT_FALSE(account.isEmpty());
        serviceDir = QuorvexTest::newScratchDir(QStringLiteral("pam-services"));
        const QString passdb = serviceDir + QStringLiteral("/passdb");
        // One account that signs in, one whose password differs, one that authenticates but is
        // not admitted to the service (account step).
        ASSERT_TRUE(QuorvexTest::writeFile(passdb, (account + QStringLiteral(":right horse:quorvex-signin\n"
                                                                             "other:other secret:quorvex-signin\n"
                                                                             "stranger:stranger secret:elsewhere\n"))
                                                       .toLocal8Bit()));
        writeService(QStringLiteral("quorvex-signin"), passdb);
        // The default service name, with a password database of its own.
        const QString loginPassdb = serviceDir + QStringLiteral("/login-passdb");
        ASSERT_TRUE(QuorvexTest::writeFile(loginPassdb, (account + QStringLiteral(":login word:login\n")).toLocal8Bit()));
        writeService(QStringLiteral("login"), loginPassdb);
    }

    void writeService(const QString &name, const QString &passdb)
    {
        const QString module = QStringLiteral(QUORVEX_PAM_MATRIX_MODULE);
        const QString options = QStringLiteral(" passdb=") + passdb + QLatin1Char('\n');
        ASSERT_TRUE(QuorvexTest::writeFile(serviceDir + QLatin1Char('/') + name,
                                           (QStringLiteral("auth required ") + module + options
                                            + QStringLiteral("account required ") + module + options)
                                               .toUtf8()));
    }

    ProbeRun probe(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVEX_PAM_WRAPPER_LIBRARY));
        environment.insert(QStringLiteral("PAM_WRAPPER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("PAM_WRAPPER_SERVICE_DIR"), serviceDir);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("USERDOMAIN"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // pam_wrapper picks its working folder among a few dozen fixed names below /tmp and
        // checks a name is free before it makes it: two probes starting at once (tests run in
        // parallel processes) can take one folder, and the first to end removes the other's
        // services ("pam_start: failed to initialize handlers"). One probe at a time.
        QLockFile probeLock(QDir::tempPath() + QStringLiteral("/quorvex-pam-wrapper-probe.lock"));
        probeLock.setStaleLockTime(0);
        if (!probeLock.lock()) {
            ADD_FAILURE() << "probe lock: " << probeLock.error();
            return ProbeRun();
        }
        process.start(QStringLiteral(QUORVEX_SIGN_IN_PROBE), args);
        ProbeRun run;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "probe did not finish";
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = process.readAllStandardOutput();
        for (const QByteArray &line : run.output.split('\n')) {
            const int equals = line.indexOf('=');
            if (equals <= 0)
                continue;
            const QString key = QString::fromUtf8(line.left(equals));
            const QString value = QString::fromUtf8(line.mid(equals + 1));
            if (key == QLatin1String("log"))
                run.logs << value;
            else
                run.values.insert(key, value);
        }
        return run;
    }

    void setService(const QVariant &name)
    {
        CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
        if (name.isNull())
            config.remove(QStringLiteral("UserManagement/PamService"));
        else
            config.setValue(QStringLiteral("UserManagement/PamService"), name);
        ASSERT_TRUE(config.sync());
    }

    // A database whose list holds the current account (role user) and another one.
    ProbeRun signIn(const QString &password)
    {
        db.storePlain(QStringLiteral("i900000;;s") + account + QStringLiteral(";scomment;i2;;sother;s;i1"));
        return probe({QStringLiteral("signin"), db.folder, QStringLiteral("users.FDB"), password});
    }

    QString account;
    QString serviceDir;
    UserDatabase db;
};

const QString signedInLine = QStringLiteral("info:Transaction: user management: changed state: user logged in");

}  // namespace

TEST_F(PamSignIn, PasswordCheckedForTheNamedAccountOnly)
{
    struct Case
    {
        QString account;
        const char *password;
        bool accepted;
        const char *errorPart;
    };
    const Case cases[] = {
        {account, "right horse", true, ""},
        {account, "right horse ", false, "authentication"},
        {account, "wrong", false, "authentication"},
        {account, "", false, "authentication"},
        // Another account's valid password is no password of this one.
        {account, "other secret", false, "authentication"},
        {QStringLiteral("other"), "other secret", true, ""},
        {QStringLiteral("stranger"), "stranger secret", false, "account check"},
        {QStringLiteral("nobody"), "right horse", false, "authentication"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.account + QLatin1Char('/') + QString::fromUtf8(c.password)));
        const ProbeRun run = probe({QStringLiteral("check"), QStringLiteral("quorvex-signin"), c.account,
                                    QString::fromUtf8(c.password)});
        EXPECT_EQ(run.exitCode, c.accepted ? 0 : 1) << run.output.constData();
        EXPECT_TRUE(run.values.value(QStringLiteral("error")).contains(QString::fromUtf8(c.errorPart)))
            << run.output.constData();
    }
    // A service without a file is no service.
    const ProbeRun missing = probe({QStringLiteral("check"), QStringLiteral("no-such-service"), account,
                                    QStringLiteral("right horse")});
    EXPECT_EQ(missing.exitCode, 1) << missing.output.constData();
}

TEST_F(PamSignIn, RightPasswordSignsIn)
{
    setService(QStringLiteral("quorvex-signin"));
    const ProbeRun run = signIn(QStringLiteral("right horse"));
    ASSERT_EQ(run.exitCode, 0) << run.output.constData();
    EXPECT_EQ(run.values.value(QStringLiteral("initial")), QStringLiteral("user logged out"));
    EXPECT_EQ(run.values.value(QStringLiteral("allowed")), QStringLiteral("1"));
    EXPECT_EQ(run.values.value(QStringLiteral("prompt")), QStringLiteral("1"));
    EXPECT_EQ(run.values.value(QStringLiteral("promptParent")), QStringLiteral("1"));
    EXPECT_EQ(run.values.value(QStringLiteral("result")), QStringLiteral("1")) << run.output.constData();
    EXPECT_EQ(run.values.value(QStringLiteral("state")), QStringLiteral("user logged in"));
    EXPECT_EQ(run.values.value(QStringLiteral("loggedIn")), QStringLiteral("1"));
    // The list's role for the account: user, not admin.
    EXPECT_EQ(run.values.value(QStringLiteral("admin")), QStringLiteral("0"));
    EXPECT_EQ(run.logs.count(signedInLine), 1);
}

TEST_F(PamSignIn, RefusedOrCancelledSignInKeepsTheUserOut)
{
    setService(QStringLiteral("quorvex-signin"));
    const QString passwords[] = {QStringLiteral("wrong horse"), QStringLiteral("other secret"),
                                 QStringLiteral("--cancel")};
    for (const QString &password : passwords) {
        SCOPED_TRACE(qPrintable(password));
        const ProbeRun run = signIn(password);
        ASSERT_EQ(run.exitCode, 0) << run.output.constData();
        EXPECT_EQ(run.values.value(QStringLiteral("prompt")), QStringLiteral("1"));
        EXPECT_EQ(run.values.value(QStringLiteral("result")), QStringLiteral("0"));
        EXPECT_EQ(run.values.value(QStringLiteral("state")), QStringLiteral("user logged out"));
        EXPECT_EQ(run.values.value(QStringLiteral("loggedIn")), QStringLiteral("0"));
        EXPECT_EQ(run.logs.count(signedInLine), 0);
        // What was typed never reaches the log.
        if (password != QLatin1String("--cancel")) {
            EXPECT_FALSE(run.logs.join(QLatin1Char('\n')).contains(password));
        }
    }
}

TEST_F(PamSignIn, ServiceNameComesFromTheCommonConfiguration)
{
    // Unset: "login", here the test folder's own file with its own password.
    setService(QVariant());
    ProbeRun run = signIn(QStringLiteral("login word"));
    EXPECT_EQ(run.values.value(QStringLiteral("result")), QStringLiteral("1")) << run.output.constData();
    run = signIn(QStringLiteral("right horse"));
    EXPECT_EQ(run.values.value(QStringLiteral("result")), QStringLiteral("0")) << run.output.constData();

    // Anything but a plain service name fails the sign-in before any prompt.
    const char *refused[] = {"../login", "/etc/pam.d/login", "..", "", "log in"};
    for (const char *name : refused) {
        SCOPED_TRACE(name);
        setService(QString::fromUtf8(name));
        run = signIn(QStringLiteral("login word"));
        EXPECT_EQ(run.values.value(QStringLiteral("prompt")), QStringLiteral("0")) << run.output.constData();
        EXPECT_EQ(run.values.value(QStringLiteral("result")), QStringLiteral("0"));
        EXPECT_EQ(run.values.value(QStringLiteral("state")), QStringLiteral("user logged out"));
    }
}
