// The trend plug-in program: started only by the Dorirazedud, with the plug-in's source and
// target identifiers as its arguments.
#include "VeltriApp.h"

#include <QDebug>

int main(int argc, char *argv[])
{
    if (argc == 1) {
        qCritical().noquote() << QStringLiteral("Veltri is not designed to run as a standalone executable.");
        return -1;
    }
    holdPluginStartupMessages();
    VeltriApp app(argc, argv);
    return runPluginProgram(app, QStringLiteral("Veltri"));
}
