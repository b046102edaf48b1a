#pragma once
// What sign-in and the idle sign-out need of the operating system, for this platform (Linux with
// PAM and, where the display offers it, the X screen-saver extension). Everything here runs on
// the GUI thread.
#include <QString>
#include <QtGui/qwindowdefs.h>

class QObject;

namespace PlatformSignIn {

// --- identity -------------------------------------------------------------------------------
// The domain part of the user's name: the environment value USERDOMAIN, usually unset here.
// It is only ever put in front of the account name that the operating system reports
// (PlatformSystem::currentAccountName), never used instead of it, and the password is always
// checked for that account; setting the variable cannot make the process another account.
QString userDomain();

// --- credential prompt ----------------------------------------------------------------------
// Shows a modal dialog, child of the window with the given native handle (none when 0 or not a
// window of this program), that names the account (not editable) and asks for its password,
// then checks that password with checkPassword. True only when the user confirmed the dialog
// and PAM accepted the password for exactly this account. errorText says why not; it never
// holds the password. The password is kept in one fixed buffer that is wiped after the check.
bool promptForCredentials(WId parentWindow, const QString &accountName, const QString &service,
                          QString &errorText);

// PAM authentication followed by PAM account management of `accountName` under `service`
// (a service file name such as "login"), answering every hidden prompt with the password
// (NUL-terminated bytes in the local encoding). Accounts without a password are refused. False
// when PAM refuses, when a module asks for anything else, or when a module changes the account
// name. The caller owns and wipes the password.
bool checkPassword(const QString &service, const QString &accountName, const char *password,
                   QString &errorText);

// Whether an object belongs to the credential prompt now showing (the dialog's window, the
// dialog or any object below it). Such objects keep receiving input while the rest of the
// program is locked.
bool isCredentialPromptObject(const QObject *object);

// --- idle time ------------------------------------------------------------------------------
// Starts watching for input (once; later calls do nothing): an event filter on the application
// object notes every keyboard, mouse, wheel, touch and tablet event the program receives, and
// when the program runs on an X display that offers the screen-saver extension (libXss, loaded
// at run time if present), input anywhere on that display counts too.
void startInputWatch();

// A monotonic time stamp in milliseconds of the last input seen. It changes only when input
// was seen, and then to a larger value; before any input it is the moment the watch started.
qint64 lastInputTick();

}  // namespace PlatformSignIn
