/*
 * Runs one sign-in state machine per process, driven by the stored user list. Reads go through
 * getUserManagementData, which deciphers and parses the row and sets the state that follows from
 * it; sign-in, sign-out and saving move the state on from there. All methods share the one Static
 * behind s(), and init must come first because it supplies the connection arguments. The event
 * filter and the idle timer work on the same state. Signals and the credential prompt can lead
 * back into these methods, so the state is looked at again after a call that may have changed it.
 */
#include "UserManagement.h"

#include "AES_Decrypt.h"
#include "AES_Encrypt.h"
#include "CommonConfig.h"
#include "DatabaseConn.h"
#include "PlatformSignIn.h"
#include "PlatformSystem.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSqlQuery>
#include <QTimer>

namespace {

// Carries no number in its header, so the reader compares the whole text with it before any
// parsing.
const char defaultData[] = "default;;";
// Milliseconds, 15 minutes. It holds when there is no list and is what callers get back from a
// failed read.
const int defaultLogoutTime = 900000;

struct Static
{
    int state = UserManagement::NotInitialized;
    // Means something only together with state: hasAdminRights looks at the role here only in
    // UserLoggedIn.
    User currentUser;
    // Milliseconds, from the last read or save that succeeded; a failed one leaves it as it was.
    int logoutTime = defaultLogoutTime;
    DBConnectionArgs connectionArgs;
    WId mainWindow = 0;
    // A QPointer, because the timer is a child of the signal object and goes with it.
    QPointer<QTimer> timer;
    // Cleared only once an application object was there, so an init that came too early is made
    // good by a later one.
    bool firstInit = true;
    // Compared only for being equal or not; the time is kept separately in lastInputTime.
    qint64 lastInputTick = 0;
    // UTC time of the idle check that first saw the current tick, not of the input itself. Invalid
    // until the first check.
    QDateTime lastInputTime;
    QPointer<UserManagementObject> object;
    std::function<QDateTime()> clock;
};

// Built on first use, so it does not depend on the order in which other static objects are set up.
Static &s()
{
    static Static state;
    return state;
}

QString roleWord(int role)
{
    return role == 1 ? QStringLiteral("admin") : QStringLiteral("user");
}

QString userText(const User &user)
{
    return user.userName + QStringLiteral(", ") + user.comment + QStringLiteral(", ") + roleWord(user.role);
}

// Names must match exactly, including case, and the first of several equal names wins. The pointer
// leads into the caller's vector and holds only while that is unchanged.
const User *findUser(const std::vector<User> &users, const QString &name)
{
    for (const User &user : users) {
        if (user.userName == name)
            return &user;
    }
    return nullptr;
}

// A read or save that stays in state 4 gives the signed-in user the role its entry now has; an
// account no longer on the list keeps no admin rights.
void followListWhileSignedIn(const std::vector<User> &users)
{
    User &current = s().currentUser;
    // Reads in UserLoggedOut come here too; there currentUser is blank and must stay so.
    if (s().state != UserManagement::UserLoggedIn)
        return;
    if (const User *entry = findUser(users, current.userName))
        current = *entry;
    else
        current.role = 2;
}

// The PAM service that checks the password. The name becomes a file name below /etc/pam.d, so
// only a plain name is accepted; anything else fails the sign-in instead of falling back.
bool pamServiceName(QString &service)
{
    const CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
    service = config.value(QStringLiteral("UserManagement/PamService"), QStringLiteral("login")).toString();
    // "." and ".." name directories, and a "/" would lead out of the service directory.
    if (service.isEmpty() || service == QLatin1String(".") || service == QLatin1String("..")
        || service.contains(QLatin1Char('/')))
        return false;
    for (const QChar c : service) {
        // Both tests are needed: a blank counts as printable, so "log in" is refused only by
        // isSpace.
        if (!c.isPrint() || c.isSpace())
            return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// UserManagementObject

UserManagementObject::UserManagementObject(QObject *parent) : QObject(parent) {}

UserManagementObject::~UserManagementObject() = default;

bool UserManagementObject::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application and so sees events before their receivers; returning true
    // drops an event, false lets it go on.
    if (s().state != UserManagement::UserLoggedOut)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    // Beyond mouse and keyboard: every other way of acting on a window while nobody is in.
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::Shortcut:
        break;
    case QEvent::ShortcutOverride:
        // Shortcuts are looked up before the key press is delivered; an accepted override
        // makes Qt deliver the key press instead, which is then dropped here.
        if (PlatformSignIn::isCredentialPromptObject(watched))
            return false;
        event->accept();
        return true;
    // Painting, timers and the like go on while nobody is signed in, so that windows stay drawn
    // and the prompt can work.
    default:
        return false;
    }
    return !PlatformSignIn::isCredentialPromptObject(watched);
}

// ---------------------------------------------------------------------------------------------
// UserManagement

void UserManagement::init(const DBConnectionArgs &connectionArgs, WId mainWindowHandle)
{
    Static &st = s();
    // Set directly and not through setState, so no sign-out signal goes out. The read below then
    // starts from NotInitialized, and a list with users always ends in UserLoggedOut, even if
    // somebody was signed in before.
    st.state = NotInitialized;
    st.connectionArgs = connectionArgs;
    st.mainWindow = mainWindowHandle;

    std::vector<User> users;
    int logoutTime = 0;
    // The result is not needed here: the outcome is in the state, which hasInitError reports.
    getUserManagementData(users, logoutTime);

    if (!st.firstInit)
        return;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        qCritical().noquote() << "UserManagement::init - no application object, idle logout and input filter not started";
        return;
    }
    st.firstInit = false;
    // The platform's watch first: filters installed later run earlier, so input dropped while
    // nobody is signed in does not count as activity.
    PlatformSignIn::startInputWatch();
    UserManagementObject *object = getUserManagementObject();
    application->installEventFilter(object);
    st.timer = new QTimer(object);
    if (!QObject::connect(st.timer.data(), &QTimer::timeout, object, &UserManagement::checkIdleTime))
        qCritical().noquote() << "UserManagement::init - cannot connect the idle timer";
    // Input is noticed at the next check, so a sign-out can come about a second late: input at 0.5
    // s is stamped at 1 s, and with 900 s allowed the sign-out falls at 901 s.
    st.timer->start(1000);
}

bool UserManagement::hasInitError()
{
    return s().state == NotInitialized || s().state == Tampered;
}

bool UserManagement::isUserManagementActive()
{
    return s().state == UserLoggedOut || s().state == UserLoggedIn;
}

bool UserManagement::isCurrentUserAllowed()
{
    switch (s().state) {
    case NotInitialized:
    case Tampered:
        return false;
    case NoUserManagement:
        return true;
    default:
        break;
    }
    std::vector<User> users;
    int logoutTime = 0;
    // A failed read has already moved the state to NotInitialized or Tampered, so the account is
    // refused.
    if (!getUserManagementData(users, logoutTime))
        return false;
    // The list may have been emptied elsewhere since the last read: then everybody may work.
    if (s().state == NoUserManagement)
        return true;
    const QString current = getCurrentWindowsUser();
    return !current.isEmpty() && findUser(users, current) != nullptr;
}

bool UserManagement::authenticateCurrentUser()
{
    Static &st = s();
    if (st.state == NotInitialized || st.state == Tampered)
        return false;
    if (st.state == NoUserManagement || st.state == UserLoggedIn)
        return true;

    std::vector<User> users;
    int logoutTime = 0;
    if (!getUserManagementData(users, logoutTime))
        return false;
    if (st.state == NoUserManagement)
        return true;
    if (st.state != UserLoggedOut)
        return st.state == UserLoggedIn;

    const QString current = getCurrentWindowsUser();
    const User *entry = current.isEmpty() ? nullptr : findUser(users, current);
    // Checked before the prompt: an account that is not on the list is refused without being asked
    // for a password.
    if (!entry)
        return false;
    const User found = *entry;

    if (!promptForWindowsCredentials())
        return false;
    // The list may have been read again while the prompt was open (a nested event loop).
    if (st.state != UserLoggedOut)
        return st.state == UserLoggedIn || st.state == NoUserManagement;

    // State and user are both set before the signal, so that a receiver asking for the rights gets
    // those of the new user. setState is not used, since it neither sends sig_userLoggedIn nor
    // knows the list entry.
    st.state = UserLoggedIn;
    st.currentUser = found;
    qInfo().noquote() << QStringLiteral("Transaction: user management: changed state: ") + stateText(UserLoggedIn);
    emit getUserManagementObject()->sig_userLoggedIn();
    return true;
}

void UserManagement::logoutCurrentUser()
{
    Static &st = s();
    // Makes the call harmless in every other state, which lets checkIdleTime and setState call it
    // without asking first.
    if (st.state != UserLoggedIn)
        return;
    // The state must change before the signal: a receiver that calls authenticateCurrentUser from
    // it would otherwise find UserLoggedIn and get true without a prompt.
    st.state = UserLoggedOut;
    st.currentUser = User();
    qInfo().noquote() << QStringLiteral("Transaction: user management: changed state: ") + stateText(UserLoggedOut);
    emit getUserManagementObject()->sig_userLoggedOut();
}

bool UserManagement::hasAdminRights()
{
    // Without a list the state alone grants the rights; with one, only a signed-in user with role
    // 1 has them.
    return s().state == NoUserManagement || (s().state == UserLoggedIn && s().currentUser.role == 1);
}

bool UserManagement::getUserList(std::vector<User> &users)
{
    int logoutTime = 0;
    return getUserManagementData(users, logoutTime);
}

int UserManagement::getLogoutTimeout()
{
    // The remembered value, without a read of the database; a change made at another workstation
    // shows after the next read.
    return s().logoutTime;
}

bool UserManagement::getUserManagementData(std::vector<User> &users, int &logoutTime)
{
    // Both results are reset first, so a caller never sees its old values after a failure.
    users.clear();
    logoutTime = defaultLogoutTime;

    // The connection is closed before the state changes: leaving state 4 emits
    // sig_userLoggedOut, whose receiver asks for the sign-in at once, and that reads the list
    // again on a connection of the same name.
    QString stored;
    {
        DatabaseConn connection;
        if (!connection.openDatabase(s().connectionArgs, QStringLiteral("UserManagement"))) {
            qCritical().noquote() << "UserManagement::getUserManagementData - cannot open database";
            setState(NotInitialized);
            return false;
        }
        QSqlQuery query(connection.database);
        QString errorText;
        if (!connection.executeSelectQuery(
                QStringLiteral("SELECT settingValue FROM globalSettings WHERE settingKey = 'UserManagement'"),
                query, errorText)) {
            qCritical().noquote() << QStringLiteral("UserManagement::getUserManagementData - Query failed. Error: ") + errorText;
            setState(NotInitialized);
            return false;
        }
        // A missing row is not the same as no list: that is stored as a row of its own, so
        // deleting the row opens nothing.
        if (!query.next()) {
            qCritical().noquote() << "Transaction: user management: the UserManagement entry was tampered with, it was removed";
            setState(Tampered);
            return false;
        }
        stored = query.value(0).toString();
        query.finish();
    }
    const QString data = AES_Decrypt().decryptFromBase64(stored);

    // "default;;" would fail in getHeaderFromData, since "efault" is no number; hence it is let
    // past here and handled by getUsersFromData.
    if (data != QLatin1String(defaultData) && !getHeaderFromData(data, logoutTime)) {
        qCritical().noquote() << "Transaction: user management: getHeaderFromData returned with an error the "
                                 "UserManagement entry may have been tampered with";
        logoutTime = defaultLogoutTime;
        setState(Tampered);
        return false;
    }
    if (!getUsersFromData(data, users)) {
        qCritical().noquote() << "Transaction: user management: getUsersFromData returned with an error the "
                                 "UserManagement entry may have been tampered with";
        users.clear();
        // The header was read successfully by now, so logoutTime already holds the row's value and
        // has to be put back.
        logoutTime = defaultLogoutTime;
        setState(Tampered);
        return false;
    }

    // The next state depends on the list and on the state before. Users found after NotInitialized
    // or Tampered demand a sign-in; users found after NoUserManagement keep the person at work
    // signed in; otherwise the state stays and only the signed-in user's entry is renewed.
    if (users.empty())
        setState(NoUserManagement);
    else if (s().state == NotInitialized || s().state == Tampered)
        setState(UserLoggedOut);
    else if (s().state == NoUserManagement)
        setState(UserLoggedIn);
    else
        followListWhileSignedIn(users);
    s().logoutTime = logoutTime;
    return true;
}

bool UserManagement::saveUserManagementData(const std::vector<User> &users, int logoutTime)
{
    Static &st = s();
    if (st.state == NotInitialized || st.state == Tampered) {
        qCritical().noquote() << "UserManagement::saveUserManagementData - UserManagement is not initialized or tampered with";
        return false;
    }
    // The whole list is checked before the database is touched. A comment "a;b" would make a
    // record of four fields, which getUsersFromData rejects, and with it the entire row.
    for (const User &user : users) {
        // The deciphered row ends at its first U+0000, so one in a name or comment would cut
        // the row like a ";" breaks it.
        if (user.userName.isEmpty() || user.userName.contains(QLatin1Char(';'))
            || user.comment.contains(QLatin1Char(';')) || user.userName.contains(QChar(0))
            || user.comment.contains(QChar(0)) || (user.role != 1 && user.role != 2)) {
            qCritical().noquote() << QStringLiteral(
                                         "UserManagement::saveUserManagementData - invalid entry, nothing saved: ")
                                         + userText(user);
            return false;
        }
    }

    std::vector<User> oldUsers;
    int oldLogoutTime = 0;
    // The old list is needed for the log of differences below and the old time for a negative
    // logoutTime. The read also stops the save when the present row cannot be read, and it may
    // itself change the state.
    if (!getUserManagementData(oldUsers, oldLogoutTime)) {
        qCritical().noquote() << "UserManagement::saveUserManagementData - getUserManagementData() returned with an error";
        return false;
    }
    if (logoutTime < 0)
        logoutTime = oldLogoutTime;

    DatabaseConn connection;
    if (!connection.openDatabase(st.connectionArgs, QStringLiteral("UserManagement"))) {
        qCritical().noquote() << "UserManagement::saveUserManagementData - cannot open database";
        setState(NotInitialized);
        return false;
    }
    // The single-user database gets its write in an explicit transaction of the driver.
    const bool transaction = connection.isFirebird && connection.driver
                             && connection.driver->beginTransaction();

    const QString stored = AES_Encrypt().encryptToBase64(getDataFromUsers(users, logoutTime));
    QString errorText;
    if (!connection.executeUpdateQuery(QStringLiteral("globalSettings"), {QStringLiteral("settingValue")},
                                       {stored}, QStringLiteral("WHERE settingKey = 'UserManagement'"),
                                       errorText)) {
        qCritical().noquote() << QStringLiteral("UserManagement::saveUserManagementData - Query failed. Error: ") + errorText;
        if (transaction)
            connection.driver->rollbackTransaction();
        // After a failed write nothing is granted until a later read succeeds and sets the state
        // anew.
        setState(NotInitialized);
        return false;
    }
    if (transaction && !connection.driver->commitTransaction()) {
        qCritical().noquote() << "UserManagement::saveUserManagementData - Query failed. Error: commit failed";
        connection.rollbackAfterFailedCommit();
        setState(NotInitialized);
        return false;
    }
    // Closed before the state changes, as in getUserManagementData: the sign-in that a sign-out
    // brings about reads the list on a connection of the same name.
    connection.closeDatabase();

    // Logged only now that the write has gone through, so the audit log names no change that was
    // not stored.
    if (logoutTime != oldLogoutTime)
        qInfo().noquote() << QStringLiteral("Transaction: user management: changed timeout: (new) %1. (old) %2")
                                 .arg(logoutTime)
                                 .arg(oldLogoutTime);
    // Old and new entries are paired by name alone: a renamed user appears as one added and one
    // removed, a new comment or role as changed.
    for (const User &user : users) {
        if (!findUser(oldUsers, user.userName))
            qInfo().noquote() << QStringLiteral("Transaction: user management: added user: userName, comment, role: ")
                                     + userText(user);
    }
    for (const User &user : users) {
        const User *old = findUser(oldUsers, user.userName);
        if (old && (old->comment != user.comment || old->role != user.role))
            qInfo().noquote() << QStringLiteral("Transaction: user management: changed user: userName, comment, "
                                                "role: (new) ")
                                     + userText(user) + QStringLiteral(". (old) ") + userText(*old);
    }
    for (const User &old : oldUsers) {
        if (!findUser(users, old.userName))
            qInfo().noquote() << QStringLiteral("Transaction: user management: removed user: userName, comment, role: ")
                                     + userText(old);
    }

    // Whoever saves the first list stays signed in. Saving an empty list while signed in goes
    // through a sign-out inside setState before NoUserManagement is reached.
    if (users.empty())
        setState(NoUserManagement);
    else if (st.state == NoUserManagement)
        setState(UserLoggedIn);
    else
        followListWhileSignedIn(users);
    st.logoutTime = logoutTime;
    return true;
}

QString UserManagement::getStateText()
{
    return stateText(s().state);
}

QString UserManagement::stateText(int state)
{
    switch (state) {
    case NotInitialized:
        return QStringLiteral("not initialized");
    case Tampered:
        return QStringLiteral("tampered user management");
    case NoUserManagement:
        return QStringLiteral("no user management");
    case UserLoggedOut:
        return QStringLiteral("user logged out");
    case UserLoggedIn:
        return QStringLiteral("user logged in");
    default:
        return QStringLiteral("unknown state");
    }
}

QString UserManagement::getCurrentWindowsUser()
{
    // The account always comes from the operating system; the domain is only put in front.
    const QString account = PlatformSystem::currentAccountName();
    if (account.isEmpty())
        return QString();
    const QString domain = PlatformSignIn::userDomain();
    // Domain "WORK" and account "clerk" give "WORK\clerk". The list must hold the name in just
    // this form, as findUser compares the whole text.
    return domain.isEmpty() ? account : domain + QLatin1Char('\\') + account;
}

UserManagementObject *UserManagement::getUserManagementObject()
{
    Static &st = s();
    // Made on first use and again if the application has deleted it, so callers can connect to the
    // signals before init.
    if (!st.object)
        st.object = new UserManagementObject(QCoreApplication::instance());
    return st.object.data();
}

void UserManagement::checkIdleTime()
{
    Static &st = s();
    const QDateTime now = currentUtc();
    const qint64 tick = PlatformSignIn::lastInputTick();
    // A clock set back to before the last input would leave the user signed in until it came
    // back there: the count starts afresh at the tick that sees the step.
    if (tick != st.lastInputTick || !st.lastInputTime.isValid() || now < st.lastInputTime) {
        st.lastInputTick = tick;
        st.lastInputTime = now;
    }
    // With 900000 ms and the last input stamped 12:00:00, the check at 12:14:59 finds 899000 and
    // does nothing; the one at 12:15:00 finds 900000 and signs out. It runs in every state, but
    // logoutCurrentUser acts only in UserLoggedIn.
    if (st.lastInputTime.msecsTo(now) >= st.logoutTime)
        logoutCurrentUser();
}

void UserManagement::setClockForTesting(std::function<QDateTime()> clock)
{
    s().clock = std::move(clock);
}

void UserManagement::resetForTesting()
{
    Static &st = s();
    // Assigned directly, so no log line or signal results. A clock set for testing stays in place
    // as well.
    st.state = NotInitialized;
    st.currentUser = User();
    st.logoutTime = defaultLogoutTime;
    st.connectionArgs = DBConnectionArgs();
    st.mainWindow = 0;
    st.lastInputTick = 0;
    st.lastInputTime = QDateTime();
}

QDateTime UserManagement::currentUtc()
{
    // A test clock may give local time; toUTC brings it to the same footing as the real one.
    return s().clock ? s().clock().toUTC() : QDateTime::currentDateTimeUtc();
}

void UserManagement::setState(State newState)
{
    Static &st = s();
    // Reads repeat the same state again and again; without this each would write a log line.
    if (newState == st.state)
        return;
    // Leaving a signed-in state always signs the user out first (its own log line and
    // sig_userLoggedOut), whichever state follows.
    logoutCurrentUser();
    // The sign-out signal may have led a receiver to read the list again, and that nested read may
    // have reached newState already. Going on would log the change twice.
    if (newState == st.state)
        return;
    // Neither of these users comes from a list entry, so they get role 1 here. Once a list is
    // there, followListWhileSignedIn brings the role in line with it at a later read.
    if (newState == NoUserManagement)
        st.currentUser = User{QString(), QString(), 1};
    else if (st.state == NoUserManagement && newState == UserLoggedIn)
        st.currentUser = User{getCurrentWindowsUser(), QString(), 1};
    st.state = newState;
    qInfo().noquote() << QStringLiteral("Transaction: user management: changed state: ") + stateText(newState);
}

bool UserManagement::getHeaderFromData(const QString &data, int &logoutTime)
{
    const QStringList parts = data.split(QStringLiteral(";;"), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return false;
    bool ok = false;
    // In "i600000;;sWORK\clerk;sdesk;i2" the first part is "i600000"; without its leading letter
    // it gives 600000. Text that is no number, or too large for an int, makes ok false and leaves
    // logoutTime alone.
    const int value = parts.first().mid(1).toInt(&ok, 10);
    if (!ok)
        return false;
    logoutTime = value;
    return true;
}

bool UserManagement::getUsersFromData(const QString &data, std::vector<User> &users)
{
    users.clear();
    if (data == QLatin1String(defaultData))
        return true;
    const QStringList parts = data.split(QStringLiteral(";;"), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return false;
    // Collected apart and handed over only at the end, so one bad record leaves the caller with an
    // empty list and not with half of one.
    std::vector<User> read;
    for (int i = 1; i < parts.size(); ++i) {
        const QStringList fields = parts.at(i).split(QLatin1Char(';'), Qt::KeepEmptyParts);
        // A ";;" after the last record leaves an empty last part, which has one field instead of
        // three and is refused here.
        if (fields.size() != 3)
            return false;
        for (const QString &field : fields) {
            // An empty comment passes, because its field still holds the letter "s".
            if (field.isEmpty())
                return false;
        }
        User user;
        user.userName = fields.at(0).mid(1);
        user.comment = fields.at(1).mid(1);
        user.role = fields.at(2).mid(1).toInt();  // no number: 0
        if (user.userName.isEmpty() || (user.role != 1 && user.role != 2))
            return false;
        read.push_back(user);
    }
    users = std::move(read);
    return true;
}

QString UserManagement::getDataFromUsers(const std::vector<User> &users, int logoutTime)
{
    // The timeout is not stored with an empty list, so the next read gives the default one.
    if (users.empty())
        return QLatin1String(defaultData);
    QStringList records;
    records.append(QStringLiteral("i") + QString::number(logoutTime));
    for (const User &user : users)
        records.append(QStringLiteral("s") + user.userName + QStringLiteral(";s") + user.comment
                       + QStringLiteral(";i") + QString::number(user.role));
    // The letter before each value also keeps an empty comment from breaking the row:
    // "sWORK\clerk;s;i2" holds no ";;", whereas without the "s" the record would be split in two.
    return records.join(QStringLiteral(";;"));
}

bool UserManagement::promptForWindowsCredentials()
{
    // The bare account name, without the domain that getCurrentWindowsUser puts in front for the
    // list.
    const QString account = PlatformSystem::currentAccountName();
    if (account.isEmpty()) {
        qCritical().noquote() << "UserManagement::promptForWindowsCredentials - the operating system reports no account name";
        return false;
    }
    QString service;
    if (!pamServiceName(service)) {
        qCritical().noquote() << "UserManagement::promptForWindowsCredentials - the PAM service name in "
                                 "\"UserManagement/PamService\" is not a plain service name";
        return false;
    }
    QString errorText;
    // Blocks until the prompt is done while events go on being handled, so the state may differ
    // afterwards; the caller checks it. The reason for a refusal goes only to the log.
    if (!PlatformSignIn::promptForCredentials(s().mainWindow, account, service, errorText)) {
        qWarning().noquote() << QStringLiteral("UserManagement::promptForWindowsCredentials - sign-in refused: ") + errorText;
        return false;
    }
    return true;
}

#include "moc_UserManagement.cpp"
