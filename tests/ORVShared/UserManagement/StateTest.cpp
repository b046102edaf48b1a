// The states of user management, their changes with the "Transaction:" lines and signals, the
// rights they grant, and the current account's name.
#include "PlatformSystem.h"
#include "UserManagementTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace UserManagementTestSupport;

namespace {

QString stateLine(const char *text)
{
    return QStringLiteral("Transaction: user management: changed state: ") + QString::fromUtf8(text);
}

class States : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("USERDOMAIN");
        UserManagement::resetForTesting();
        me = UserManagement::getCurrentWindowsUser();
        ASSERT_FALSE(me.isEmpty());
    }
    void TearDown() override { UserManagement::resetForTesting(); }

    // From a fresh database to a list holding the current account with the given role: the
    // save in state 2 signs it in without a prompt.
    void signedInWithList(int myRole)
    {
        UserManagement::init(db.args, 0);
        ASSERT_TRUE(UserManagement::saveUserManagementData(
            {user(QStringLiteral("someone-else"), QString(), 1), user(me, QStringLiteral("me"), myRole)}, 60000));
        ASSERT_EQ(UserManagement::getStateText(), QStringLiteral("user logged in"));
        LogCapture::clear();
    }

    LogCapture log;
    UserDatabase db;
    QString me;
    QSignalSpy loggedIn{UserManagement::getUserManagementObject(), &UserManagementObject::sig_userLoggedIn};
    QSignalSpy loggedOut{UserManagement::getUserManagementObject(), &UserManagementObject::sig_userLoggedOut};
};

}  // namespace

TEST_F(States, FreshDatabaseGrantsEverybodyAdminWithoutPrompt)
{
    UserManagement::init(db.args, 0);
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("no user management"));
    EXPECT_EQ(LogCapture::transactions(), QStringList{stateLine("no user management")});
    EXPECT_FALSE(UserManagement::hasInitError());
    EXPECT_FALSE(UserManagement::isUserManagementActive());
    EXPECT_TRUE(UserManagement::hasAdminRights());
    EXPECT_TRUE(UserManagement::isCurrentUserAllowed());
    // A prompt would block here; none may be shown.
    EXPECT_TRUE(UserManagement::authenticateCurrentUser());
    EXPECT_EQ(loggedIn.count(), 0);
    EXPECT_EQ(UserManagement::getLogoutTimeout(), 900000);
}

TEST_F(States, SaveInStateTwoSignsTheCurrentAccountInAsAdmin)
{
    UserManagement::init(db.args, 0);
    LogCapture::clear();
    // The list gives the account the role "user"; the move from 2 to 4 still makes it admin.
    ASSERT_TRUE(UserManagement::saveUserManagementData({user(me, QString(), 2)}, 60000));
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged in"));
    EXPECT_TRUE(UserManagement::isUserManagementActive());
    EXPECT_TRUE(UserManagement::hasAdminRights());
    EXPECT_EQ(LogCapture::transactions(),
              (QStringList{QStringLiteral("Transaction: user management: changed timeout: (new) 60000. (old) 900000"),
                           QStringLiteral("Transaction: user management: added user: userName, comment, role: ")
                               + me + QStringLiteral(", , user"),
                           stateLine("user logged in")}));
    EXPECT_EQ(loggedIn.count(), 0);
    EXPECT_EQ(loggedOut.count(), 0);
    EXPECT_TRUE(UserManagement::authenticateCurrentUser());
}

TEST_F(States, LogoutAndRereadFromSignedIn)
{
    signedInWithList(2);

    // Another workstation's save is seen at the next read; states 3 and 4 stay as they are.
    std::vector<User> users;
    ASSERT_TRUE(UserManagement::getUserList(users));
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged in"));
    EXPECT_TRUE(LogCapture::transactions().isEmpty());

    UserManagement::logoutCurrentUser();
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged out"));
    EXPECT_EQ(LogCapture::transactions(), QStringList{stateLine("user logged out")});
    EXPECT_EQ(loggedOut.count(), 1);
    EXPECT_FALSE(UserManagement::hasAdminRights());
    EXPECT_TRUE(UserManagement::isUserManagementActive());
    EXPECT_FALSE(UserManagement::hasInitError());

    // Only state 4 signs out.
    UserManagement::logoutCurrentUser();
    EXPECT_EQ(loggedOut.count(), 1);
    EXPECT_EQ(LogCapture::transactions().size(), 1);

    // A new start with a list: state 3.
    LogCapture::clear();
    UserManagement::init(db.args, 0);
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged out"));
    EXPECT_EQ(LogCapture::transactions(), QStringList{stateLine("user logged out")});
}

TEST_F(States, LeavingSignedInSignsOutFirst)
{
    struct Case
    {
        const char *name;
        std::function<void(UserDatabase &)> change;  // what happens to the database
        bool saveEmptyList;
        const char *finalState;
    };
    const Case cases[] = {
        {"list emptied", nullptr, true, "no user management"},
        {"row tampered", [](UserDatabase &d) { d.storePlain(QStringLiteral("i60000;;s;s;i1")); }, false,
         "tampered user management"},
        {"row removed", [](UserDatabase &d) { d.exec(QStringLiteral("DELETE FROM globalSettings")); }, false,
         "tampered user management"},
        {"table gone", [](UserDatabase &d) { d.exec(QStringLiteral("DROP TABLE globalSettings")); }, false,
         "not initialized"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserDatabase fresh;
        db.args = fresh.args;
        UserManagement::resetForTesting();
        signedInWithList(1);
        loggedOut.clear();
        if (c.change)
            c.change(fresh);
        if (c.saveEmptyList) {
            ASSERT_TRUE(UserManagement::saveUserManagementData({}, -1));
        } else {
            std::vector<User> users;
            EXPECT_FALSE(UserManagement::getUserList(users));
            EXPECT_TRUE(users.empty());
        }
        EXPECT_EQ(UserManagement::getStateText(), QString::fromUtf8(c.finalState));
        EXPECT_EQ(loggedOut.count(), 1);
        const QStringList lines = LogCapture::transactions();
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.at(lines.size() - 2), stateLine("user logged out"));
        EXPECT_EQ(lines.last(), stateLine(c.finalState));
        EXPECT_EQ(UserManagement::hasAdminRights(), QString::fromUtf8(c.finalState) == QLatin1String("no user management"));
    }
}

// The viewer answers sig_userLoggedOut by asking for the sign-in at once, inside the read or save
// that left state 4; that sign-in reads the list again on its own connection.
TEST_F(States, SignInAskedForAtSignOutReadsTheList)
{
    struct Case
    {
        const char *name;
        bool saveHere;  // emptied by this workstation's save, or by another's and then read here
    };
    const Case cases[] = {{"emptied by a save here", true}, {"emptied elsewhere, then read", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserDatabase fresh;
        db.args = fresh.args;
        UserManagement::resetForTesting();
        signedInWithList(1);

        QList<bool> signIns;
        const QMetaObject::Connection asking =
            QObject::connect(UserManagement::getUserManagementObject(), &UserManagementObject::sig_userLoggedOut,
                             [&] { signIns << UserManagement::authenticateCurrentUser(); });
        ASSERT_TRUE(asking);
        if (c.saveHere) {
            EXPECT_TRUE(UserManagement::saveUserManagementData({}, -1));
        } else {
            fresh.storePlain(QStringLiteral("default;;"));
            std::vector<User> users;
            EXPECT_TRUE(UserManagement::getUserList(users));
        }
        QObject::disconnect(asking);

        // Without a list everybody works: the sign-in succeeds without a prompt.
        EXPECT_EQ(signIns, QList<bool>{true}) << qPrintable(LogCapture::all());
        EXPECT_FALSE(LogCapture::anyContains(QStringLiteral("cannot open database")));
        EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("no user management"));
        EXPECT_TRUE(UserManagement::hasAdminRights());
    }
}

TEST_F(States, CurrentAccountMustBeOnTheList)
{
    signedInWithList(2);
    UserManagement::logoutCurrentUser();
    EXPECT_TRUE(UserManagement::isCurrentUserAllowed());

    ASSERT_TRUE(UserManagement::saveUserManagementData({user(QStringLiteral("someone-else"), QString(), 1)}, -1));
    EXPECT_FALSE(UserManagement::isCurrentUserAllowed());
    // Not on the list: refused before any prompt (a prompt would block this test).
    EXPECT_FALSE(UserManagement::authenticateCurrentUser());
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged out"));

    // Names compare exactly: the domain part belongs to the name.
    ASSERT_TRUE(UserManagement::saveUserManagementData({user(QStringLiteral("CORP\\") + me, QString(), 1)}, -1));
    EXPECT_FALSE(UserManagement::isCurrentUserAllowed());
    qputenv("USERDOMAIN", "CORP");
    EXPECT_TRUE(UserManagement::isCurrentUserAllowed());
    qputenv("USERDOMAIN", "corp");
    EXPECT_FALSE(UserManagement::isCurrentUserAllowed());
    qunsetenv("USERDOMAIN");
}

TEST(CurrentAccount, NameComesFromTheOperatingSystem)
{
    // Independent answer: id(1).
    QByteArray idOutput;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("id"), {QStringLiteral("-un")}, QByteArray(), &idOutput), 0);
    const QString account = QString::fromLocal8Bit(idOutput.trimmed());
    ASSERT_FALSE(account.isEmpty());

    struct Case
    {
        const char *domain;   // nullptr: unset
        QString expected;
    };
    const Case cases[] = {
        {nullptr, account},
        {"", account},
        {"CORP", QStringLiteral("CORP\\") + account},
    };
    // The variables that name the user in a shell claim nothing here.
    qputenv("USER", "mallory");
    qputenv("LOGNAME", "mallory");
    qputenv("USERNAME", "mallory");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.domain ? c.domain : "(unset)");
        if (c.domain)
            qputenv("USERDOMAIN", c.domain);
        else
            qunsetenv("USERDOMAIN");
        EXPECT_EQ(UserManagement::getCurrentWindowsUser(), c.expected);
    }
    qunsetenv("USERDOMAIN");
}

TEST(StateTexts, EveryStateHasItsText)
{
    UserManagement::resetForTesting();
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("not initialized"));
    EXPECT_TRUE(UserManagement::hasInitError());
    EXPECT_FALSE(UserManagement::hasAdminRights());
    EXPECT_FALSE(UserManagement::isCurrentUserAllowed());
    EXPECT_FALSE(UserManagement::authenticateCurrentUser());
}

// A signed-in user keeps only the rights the list gives now: a changed role counts from the next
// read or save, whichever workstation changed the list, and an account taken off the list keeps
// no admin rights.
TEST_F(States, SignedInUserHasTheRightsOfTheListItReadsOrSaves)
{
    struct Case
    {
        const char *name;
        int myRole;      // 0: the account is taken off the list
        bool saveHere;   // saved by this workstation, or by another and then read here
        bool admin;
    };
    const Case cases[] = {
        {"demoted elsewhere", 2, false, false},
        {"demoted here", 2, true, false},
        {"removed elsewhere", 0, false, false},
        {"removed here", 0, true, false},
        {"kept admin elsewhere", 1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserDatabase fresh;
        db.args = fresh.args;
        UserManagement::resetForTesting();
        signedInWithList(1);
        ASSERT_TRUE(UserManagement::hasAdminRights());

        std::vector<User> list{user(QStringLiteral("someone-else"), QString(), 1)};
        if (c.myRole != 0)
            list.push_back(user(me, QStringLiteral("me"), c.myRole));
        if (c.saveHere) {
            ASSERT_TRUE(UserManagement::saveUserManagementData(list, -1));
        } else {
            QString plain = QStringLiteral("i60000;;ssomeone-else;s;i1");
            if (c.myRole != 0)
                plain += QStringLiteral(";;s") + me + QStringLiteral(";sme;i") + QString::number(c.myRole);
            fresh.storePlain(plain);
            std::vector<User> users;
            ASSERT_TRUE(UserManagement::getUserList(users));
        }
        EXPECT_EQ(UserManagement::getStateText().toStdString(), "user logged in");
        EXPECT_EQ(UserManagement::hasAdminRights(), c.admin);
    }
}
