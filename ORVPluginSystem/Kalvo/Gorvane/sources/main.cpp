// The spike plug-in program: started by the Dorirazedud with the source and the target identifier
// of the plug-in instance, never by hand.
#include "KalvoCalc.h"

#include <QDebug>

int main(int argc, char *argv[])
{
    if (argc == 1) {
        qCritical().noquote() << QStringLiteral("Kalvo is not designed to run as a standalone executable.");
        return -1;
    }
    holdPluginStartupMessages();
    KalvoApp app(argc, argv);
    return runPluginProgram(app, QStringLiteral("Kalvo"));
}
