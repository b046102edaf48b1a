// The stored user list: reading the row's grammar (strict in structure, lenient in the type
// letters), writing it back, and the audit lines of a save.
#include "PlatformSystem.h"
#include "UserManagementTestSupport.h"

#include <gtest/gtest.h>

using namespace UserManagementTestSupport;

namespace {

// Drives UserManagement through its static calls against a real database row and checks the
// returned list, the state text, the stored row and the logged lines. A row is written enciphered
// by openssl, init() reads it, and the getters then show what was made of it; saves go the other
// way and are deciphered by openssl again. UserManagement keeps its state between calls, so a test
// must call init() before it saves, and the fixture resets that state around each test. The
// messages below are compared whole, so their wording must match the log to the character.
const QString headerError = QStringLiteral(
    "Transaction: user management: getHeaderFromData returned with an error the UserManagement entry may have "
    "been tampered with");
// Logged when the header reads but the user records after it do not.
const QString usersError = QStringLiteral(
    "Transaction: user management: getUsersFromData returned with an error the UserManagement entry may have "
    "been tampered with");

// The log member is declared before db, so the capture already runs while the database is built
// and is taken down after it.
class UserList : public ::testing::Test
{
protected:
    // The state is static and would otherwise pass from one test to the next within a process.
    void SetUp() override { UserManagement::resetForTesting(); }
    void TearDown() override { UserManagement::resetForTesting(); }

    LogCapture log;
    UserDatabase db;
};

}  // namespace

// Runs each row through init() and through a direct read, and expects both to agree. The header is
// judged before the records: ";;salice;s;i1" has a good record but fails as a header error.
TEST_F(UserList, RowGrammar)
{
    struct Case
    {
        const char *plain;
        bool valid;
        const char *users;    // describe() of the list when valid
        int logoutTime;       // when valid
        // Stays 0 for valid rows, where it is not looked at.
        char errorLine;       // 'H' header, 'U' user records, when invalid
    };
    // The header and the records are separated by ";;", the three fields of a record by ";", and a
    // field loses its first character. So "i60000;;salice;sfirst floor;i1" gives 60000, "alice",
    // "first floor" and 1, and "9120000" gives 120000 because the 9 stands where the type letter
    // would. An empty comment still needs its letter: "s" reads as empty, while nothing between
    // two separators is an error.
    const Case cases[] = {
        {"default;;", true, "", 900000, 0},
        {"i60000;;salice;sfirst floor;i1", true, "alice|first floor|1", 60000, 0},
        {"i900000;;sCORP\\bob;s;i2;;scarol;sx y;i1", true, "CORP\\bob||2,carol|x y|1", 900000, 0},
        // The type letters are not examined.
        {"x5;;talice;tc;t2", true, "alice|c|2", 5, 0},
        {"9120000;;salice;s;i2", true, "alice||2", 120000, 0},
        {"i120000;;xalice;yc;z2", true, "alice|c|2", 120000, 0},
        // Structure errors.
        {"", false, "", 0, 'H'},
        {"i900000", false, "", 0, 'H'},
        {"default;", false, "", 0, 'H'},
        {"DEFAULT;;", false, "", 0, 'H'},
        {";;salice;s;i1", false, "", 0, 'H'},
        {"ix;;salice;s;i1", false, "", 0, 'H'},
        {"i15m;;salice;s;i1", false, "", 0, 'H'},
        {"i900000;;", false, "", 0, 'U'},
        {"i900000;;salice;s;i1;;", false, "", 0, 'U'},
        {"i900000;;salice;s;i1;;;;sbob;s;i2", false, "", 0, 'U'},
        {"i900000;;s;sc;i1", false, "", 0, 'U'},
        {"i900000;;salice;s;i0", false, "", 0, 'U'},
        {"i900000;;salice;s;i3", false, "", 0, 'U'},
        {"i900000;;salice;s;iadmin", false, "", 0, 'U'},
        {"i900000;;salice;s;i", false, "", 0, 'U'},
        {"i900000;;salice;;i1", false, "", 0, 'U'},
        {"i900000;;salice;s;i1;sx", false, "", 0, 'U'},
        {"i900000;;salice;s", false, "", 0, 'U'},
        {"i900000;;salice;s;i1;;sbob;s;i7", false, "", 0, 'U'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plain);
        db.storePlain(QString::fromUtf8(c.plain));
        // Cleared after the row is stored, so the error line found below comes from this case's
        // reads and not from an earlier case.
        LogCapture::clear();
        UserManagement::resetForTesting();
        UserManagement::init(db.args, 0);

        // The stale entry and the -1 match no expected result. They show that the read replaces
        // the list instead of appending to it, empties it on failure, and sets the time in both
        // cases.
        std::vector<User> users{user(QStringLiteral("stale"), QString(), 1)};
        int logoutTime = -1;
        const bool ok = UserManagement::getUserManagementData(users, logoutTime);
        EXPECT_EQ(ok, c.valid);
        EXPECT_EQ(UserManagement::hasInitError(), !c.valid);
        if (c.valid) {
            EXPECT_EQ(describe(users), QString::fromUtf8(c.users));
            EXPECT_EQ(logoutTime, c.logoutTime);
            EXPECT_EQ(UserManagement::getLogoutTimeout(), c.logoutTime);
            EXPECT_EQ(UserManagement::getStateText(),
                      users.empty() ? QStringLiteral("no user management") : QStringLiteral("user logged out"));
        } else {
            // A list that does not read grants nothing.
            EXPECT_TRUE(users.empty());
            // A failed read still hands back the default of 15 minutes, not the -1 passed in.
            EXPECT_EQ(logoutTime, 900000);
            EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("tampered user management"));
            EXPECT_TRUE(LogCapture::contains(QtCriticalMsg, c.errorLine == 'H' ? headerError : usersError))
                << qPrintable(LogCapture::all());
            EXPECT_FALSE(UserManagement::hasAdminRights());
            EXPECT_FALSE(UserManagement::isCurrentUserAllowed());
            EXPECT_FALSE(UserManagement::authenticateCurrentUser());
            EXPECT_FALSE(UserManagement::isUserManagementActive());
        }
    }
}

TEST_F(UserList, MissingOrUndecipherableRowIsTampered)
{
    // A value that is no encipherment of a list.
    db.exec(QStringLiteral("UPDATE globalSettings SET settingValue = 'not a stored list' WHERE settingKey = 'UserManagement'"));
    UserManagement::init(db.args, 0);
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("tampered user management"));
    EXPECT_TRUE(UserManagement::hasInitError());

    // Without this, a line from the first init() could satisfy the check for the removed row.
    LogCapture::clear();
    db.exec(QStringLiteral("DELETE FROM globalSettings"));
    UserManagement::init(db.args, 0);
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("tampered user management"));
    EXPECT_TRUE(LogCapture::contains(
        QtCriticalMsg,
        QStringLiteral("Transaction: user management: the UserManagement entry was tampered with, it was removed")));
    // Saving is refused while the row does not read, and nothing is written.
    EXPECT_FALSE(UserManagement::saveUserManagementData({}, -1));
    EXPECT_TRUE(LogCapture::contains(
        QtCriticalMsg,
        QStringLiteral("UserManagement::saveUserManagementData - UserManagement is not initialized or tampered with")));
    EXPECT_TRUE(db.storedValue().isEmpty());
}

// A failure to reach the data is kept apart from data that is reached but does not read: the state
// here is "not initialized", not "tampered user management". Rights, login and saving are refused
// all the same.
TEST_F(UserList, DatabaseFailuresLeaveStateNotInitialized)
{
    // Arguments that name no database.
    UserManagement::init(DBConnectionArgs(), 0);
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("not initialized"));
    EXPECT_TRUE(UserManagement::hasInitError());
    EXPECT_TRUE(LogCapture::contains(QtCriticalMsg,
                                     QStringLiteral("UserManagement::getUserManagementData - cannot open database")));

    // A database without the table.
    db.exec(QStringLiteral("DROP TABLE globalSettings"));
    LogCapture::clear();
    UserManagement::init(db.args, 0);
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("not initialized"));
    // Only the fixed start is compared, since the database's own error text follows it.
    EXPECT_TRUE(LogCapture::anyContains(QStringLiteral("UserManagement::getUserManagementData - Query failed. Error: ")));
    EXPECT_FALSE(UserManagement::hasAdminRights());
    EXPECT_FALSE(UserManagement::authenticateCurrentUser());
    EXPECT_FALSE(UserManagement::saveUserManagementData({}, -1));
}

TEST_F(UserList, SaveWritesTheGrammarAndAuditsEveryChange)
{
    UserManagement::init(db.args, 0);
    // Saving depends on a row that has been read, so the test stops here if init() did not
    // succeed.
    ASSERT_EQ(UserManagement::getStateText(), QStringLiteral("no user management"));

    const std::vector<User> first{user(QStringLiteral("CORP\\alice"), QStringLiteral("ward 3"), 2),
                                  user(QStringLiteral("bob"), QString(), 1),
                                  user(QStringLiteral("carol"), QStringLiteral("night shift"), 2)};
    ASSERT_TRUE(UserManagement::saveUserManagementData(first, 60000)) << qPrintable(LogCapture::all());
    // openssl reads what was written: the general-key encipherment of the grammar.
    EXPECT_EQ(db.storedPlain(),
              QStringLiteral("i60000;;sCORP\\alice;sward 3;i2;;sbob;s;i1;;scarol;snight shift;i2"));
    // The new time applies at once, without another init().
    EXPECT_EQ(UserManagement::getLogoutTimeout(), 60000);

    LogCapture::clear();
    // Against the first list, dave is new, carol's role goes from 2 to 1, alice's comment from
    // "ward 3" to "ward 4", and bob is gone. In the audit lines role 1 reads "admin" and role 2
    // "user".
    const std::vector<User> second{user(QStringLiteral("carol"), QStringLiteral("night shift"), 1),
                                   user(QStringLiteral("dave"), QStringLiteral("new"), 2),
                                   user(QStringLiteral("CORP\\alice"), QStringLiteral("ward 4"), 2)};
    ASSERT_TRUE(UserManagement::saveUserManagementData(second, -1));
    // A negative time keeps the stored one and logs no timeout change; added users first, then
    // changed ones, both in the new list's order, then removed ones in the old list's order.
    EXPECT_EQ(LogCapture::transactions(),
              (QStringList{
                  QStringLiteral("Transaction: user management: added user: userName, comment, role: dave, new, user"),
                  QStringLiteral("Transaction: user management: changed user: userName, comment, role: (new) carol, "
                                 "night shift, admin. (old) carol, night shift, user"),
                  QStringLiteral("Transaction: user management: changed user: userName, comment, role: (new) "
                                 "CORP\\alice, ward 4, user. (old) CORP\\alice, ward 3, user"),
                  QStringLiteral("Transaction: user management: removed user: userName, comment, role: bob, , admin"),
              }));
    EXPECT_EQ(db.storedPlain(), QStringLiteral("i60000;;scarol;snight shift;i1;;sdave;snew;i2;;sCORP\\alice;sward 4;i2"));

    LogCapture::clear();
    // The list is the same as the stored one, so the timeout line must be the only one logged.
    ASSERT_TRUE(UserManagement::saveUserManagementData(second, 300000));
    EXPECT_EQ(LogCapture::transactions(),
              QStringList{QStringLiteral("Transaction: user management: changed timeout: (new) 300000. (old) 60000")});

    std::vector<User> readBack;
    ASSERT_TRUE(UserManagement::getUserList(readBack));
    EXPECT_EQ(describe(readBack), describe(second));
    EXPECT_EQ(UserManagement::getLogoutTimeout(), 300000);

    // An empty list stores "default;;" without a time: the next read gives 15 minutes.
    ASSERT_TRUE(UserManagement::saveUserManagementData({}, 300000));
    EXPECT_EQ(db.storedPlain(), QStringLiteral("default;;"));
    // Starts at 0 so that the 900000 below must come from the read; readBack still holds three
    // users for the same reason.
    int logoutTime = 0;
    ASSERT_TRUE(UserManagement::getUserManagementData(readBack, logoutTime));
    EXPECT_TRUE(readBack.empty());
    EXPECT_EQ(logoutTime, 900000);
}

// A separator inside a name or comment would shift the fields: "ali;ce" would be written as
// "sali;ce;s;i1", four fields instead of three. A missing name and roles other than 1 and 2 are
// refused too.
TEST_F(UserList, SaveRefusesEntriesTheRowCannotHold)
{
    UserManagement::init(db.args, 0);
    ASSERT_TRUE(UserManagement::saveUserManagementData({user(QStringLiteral("alice"), QString(), 1)}, 60000));
    // The enciphered text is compared as it stands, so a refused save must leave the row
    // unchanged.
    const QString before = db.storedValue();
    const std::vector<User> refused[] = {
        {user(QStringLiteral("ali;ce"), QString(), 1)},
        {user(QStringLiteral("alice"), QStringLiteral("a;b"), 1)},
        {user(QStringLiteral("alice"), QStringLiteral(";;"), 1)},
        {user(QString(), QStringLiteral("nameless"), 2)},
        {user(QStringLiteral("alice"), QString(), 3)},
        {user(QStringLiteral("alice"), QString(), 0)},
        // The stored text ends at its first U+0000: the rest of the row would be lost.
        {user(QStringLiteral("ali") + QChar(0) + QStringLiteral("ce"), QString(), 1)},
        {user(QStringLiteral("alice"), QStringLiteral("ward") + QChar(0), 1)},
    };
    for (const std::vector<User> &users : refused) {
        // For the name holding U+0000 the trace shows only "ali", as the C string ends there.
        SCOPED_TRACE(qPrintable(describe(users)));
        EXPECT_FALSE(UserManagement::saveUserManagementData(users, 60000));
        EXPECT_EQ(db.storedValue(), before);
        // A refused save must not disturb the session: the state is still "user logged in",
        // whereas a list freshly read by init() gives "user logged out" in RowGrammar.
        EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged in"));
    }
}
