#pragma once
// Optional user management of the viewer: a list of operating-system accounts with a role each
// and an idle time after which the signed-in user is signed out, stored enciphered (general
// key) in the row 'UserManagement' of the shared table globalSettings, so that it holds for
// every workstation that uses the database. Without a list everybody works with admin rights.
// With a list, the current account must be on it and must confirm its password (checked with
// PAM, service from the common configuration key "UserManagement/PamService", default
// "login") before the program is usable; after the idle time it is signed out again and, until
// the next sign-in, all input to the program's windows is swallowed.
//
// Stored plain text: "default;;" (no list), or "i<idle ms>" followed by one ";;"-separated
// record per user, "s<name>;s<comment>;i<role>", with nothing after the last record. A row
// that is missing, does not decipher or breaks this grammar grants nothing ("tampered").
//
// Static state, one per process, GUI thread only. Every change of state and of the list is
// logged as a "Transaction:" line (audit log).
#include "DBConnectionArgs.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtGui/qwindowdefs.h>

#include <functional>
#include <vector>

// One account of the list.
struct User
{
    // Domain, "\" and account name, or only the account name when there is no domain part.
    QString userName;
    QString comment;
    // 1 admin, 2 user.
    int role = 2;
};

// The single object that carries the sign-in signals and filters the program's input.
class UserManagementObject : public QObject
{
    Q_OBJECT

public:
    explicit UserManagementObject(QObject *parent = nullptr);
    ~UserManagementObject() override;

    // While nobody is signed in (state 3) every input event (keyboard, mouse, wheel, touch,
    // tablet, drag and drop, hover, shortcuts) is dropped, except those for the credential
    // prompt. Everything passes in the other states.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void sig_userLoggedIn();
    void sig_userLoggedOut();
};

class UserManagement
{
public:
    enum State : int {
        NotInitialized = 0,
        Tampered = 1,
        NoUserManagement = 2,
        UserLoggedOut = 3,
        UserLoggedIn = 4,
    };

    // Forgets the state (without a log line), keeps the connection arguments and the main
    // window's handle (parent of the credential prompt) and reads the list. The first call also
    // installs the input filter and starts the idle check once a second.
    static void init(const DBConnectionArgs &connectionArgs, WId mainWindowHandle);

    static bool hasInitError();            // state 0 or 1
    static bool isUserManagementActive();  // state 3 or 4
    // Reads the list (states 3 and 4) and tells whether the current account is on it.
    static bool isCurrentUserAllowed();
    // Sign-in: true at once without a list or when signed in; in state 3 the account must be
    // on the list and confirm its password in the credential prompt.
    static bool authenticateCurrentUser();
    static void logoutCurrentUser();
    static bool hasAdminRights();

    static bool getUserList(std::vector<User> &users);
    static int getLogoutTimeout();
    static bool getUserManagementData(std::vector<User> &users, int &logoutTime);
    // A negative logoutTime keeps the stored one. Names and comments must not hold ";" or
    // U+0000, names must not be empty and roles must be 1 or 2: such a list is refused, since the
    // stored row would no longer read back and would lock everybody out.
    static bool saveUserManagementData(const std::vector<User> &users, int logoutTime);

    static QString getStateText();
    // USERDOMAIN (when set) and "\" in front of the account name the operating system reports;
    // empty when the account has no name.
    static QString getCurrentWindowsUser();
    static UserManagementObject *getUserManagementObject();

    // Timer slot: signs the user out once no input was seen for the idle logout time.
    static void checkIdleTime();

    // Test seams: the UTC clock of the idle check (an empty function restores the real clock),
    // and a return to the starting state (the filter and the timer stay installed).
    static void setClockForTesting(std::function<QDateTime()> clock);
    static void resetForTesting();

private:
    friend class UserManagementObject;

    static void setState(State newState);
    static bool getHeaderFromData(const QString &data, int &logoutTime);
    static bool getUsersFromData(const QString &data, std::vector<User> &users);
    static QString getDataFromUsers(const std::vector<User> &users, int logoutTime);
    static bool promptForWindowsCredentials();
    static QString stateText(int state);
    static QDateTime currentUtc();
};
