// The Dorirazedud program. Two or more arguments select the database-creation mode, which runs
// once and ends with its result as the exit code (0 created, 1 already current, 255 failure).
// With none or one argument the program would run the message hub, which this build does not
// contain; it says so in its log and ends with 255.
#include "ApplicationLogger.h"
#include "DatabaseCreationMode.h"
#include "ORVDistributorApp.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>

namespace {

// A silent creation run is often started by an unattended program on a machine without a
// desktop; it never shows anything, so it needs no display either.
void chooseHeadlessPlatformForSilentRun(int argc, char *argv[])
{
    if (argc < 3 || qstricmp(argv[1], "createsilent") != 0) return;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace

int main(int argc, char *argv[])
{
    chooseHeadlessPlatformForSilentRun(argc, argv);

    ORVDistributorApp app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Dorirazedud"));
    QCoreApplication::setOrganizationName(QStringLiteral("ORV"));

    if (argc > 2) {
        const int result = createDatabase(argc, argv, nullptr);
        if (result == 0) deleteDBCreateSuccessLogFile();
        return creationExitCode(result);
    }

    ApplicationLogger logger(QStringLiteral("Dorirazedud"));
    logger.transactionLogEnabled = true;
    if (!logger.init(false)) {
        QMessageBox::critical(nullptr, QCoreApplication::translate("Main", "Application terminate"),
                              QCoreApplication::translate("Main", "Application must be terminated "
                                                                  "due a critical internal error"));
        return creationExitCode(-1);
    }
    qCritical().noquote() << QStringLiteral("Dorirazedud: the message hub is not part of this build; "
                                            "only the database-creation mode is available.");
    return creationExitCode(-1);
}
