// Child process of the sign-in tests. PAM is driven through pam_wrapper, which must be preloaded
// before the process starts, so the tests run these steps here and read the outcome from
// standard output, one "key=value" line each.
//
//   SignInProbe check <service> <account> <password>
//       PAM check only; exit code 0 accepted, 1 refused.
//   SignInProbe signin <database folder> <database file> <password> | --cancel
//       user management on that database, then sign-in through the credential prompt, which
//       this program fills in (typing the password and pressing Return) or cancels.
#include "PlatformSignIn.h"
#include "UserManagement.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void print(const QString &key, const QString &value)
{
    std::printf("%s=%s\n", key.toUtf8().constData(), QString(value).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8().constData());
    std::fflush(stdout);
}

void logToOutput(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    static const char *names[] = {"debug", "warning", "critical", "fatal", "info"};
    print(QStringLiteral("log"), QString::fromLatin1(names[type]) + QLatin1Char(':') + message);
}

int check(const QStringList &args)
{
    if (args.size() != 3)
        return 2;
    QByteArray password = args.at(2).toLocal8Bit();
    QString errorText;
    const bool accepted = PlatformSignIn::checkPassword(args.at(0), args.at(1), password.constData(), errorText);
    print(QStringLiteral("error"), errorText);
    return accepted ? 0 : 1;
}

int signIn(const QStringList &args)
{
    if (args.size() != 3)
        return 2;
    const QString password = args.at(2);
    const bool cancel = password == QLatin1String("--cancel");

    QWidget mainWindow;
    mainWindow.resize(300, 200);
    mainWindow.show();

    int loggedIn = 0;
    UserManagement::init(DBConnectionArgs(args.at(0), args.at(1), QString(), QString(), QString(), false),
                         mainWindow.winId());
    if (!QObject::connect(UserManagement::getUserManagementObject(), &UserManagementObject::sig_userLoggedIn,
                          [&loggedIn] { ++loggedIn; }))
        return 3;
    print(QStringLiteral("initial"), UserManagement::getStateText());
    print(QStringLiteral("allowed"), QString::number(UserManagement::isCurrentUserAllowed()));

    // Fills in the prompt once it is up.
    bool sawPrompt = false;
    QTimer driver;
    if (!QObject::connect(&driver, &QTimer::timeout, [&] {
            auto *prompt = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!prompt)
                return;
            driver.stop();
            sawPrompt = true;
            print(QStringLiteral("promptParent"),
                  QString::number(prompt->parentWidget() == &mainWindow));
            if (cancel) {
                QTest::keyClick(prompt, Qt::Key_Escape);
                return;
            }
            QWidget *field = prompt->focusWidget();
            QTest::keyClicks(field, password);
            QTest::keyClick(field, Qt::Key_Return);
        }))
        return 3;
    driver.start(10);

    const bool result = UserManagement::authenticateCurrentUser();
    print(QStringLiteral("prompt"), QString::number(sawPrompt));
    print(QStringLiteral("result"), QString::number(result));
    print(QStringLiteral("state"), UserManagement::getStateText());
    print(QStringLiteral("loggedIn"), QString::number(loggedIn));
    print(QStringLiteral("admin"), QString::number(UserManagement::hasAdminRights()));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString mode = args.takeFirst();
    qInstallMessageHandler(&logToOutput);
    if (mode == QLatin1String("check"))
        return check(args);
    if (mode == QLatin1String("signin"))
        return signIn(args);
    return 2;
}
