// The ICU trend plug-in program: started by the Dorirazedud with the source and the target
// identifier of the plug-in instance, never by hand.
#include "Ambrel.h"

#include <QDebug>

int main(int argc, char *argv[])
{
    if (argc == 1) {
        qCritical().noquote() << QStringLiteral("Veltri is not designed to run as a standalone executable.");
        return -1;
    }
    holdPluginStartupMessages();
    VeltriICUApp app(argc, argv);
    return runPluginProgram(app, QStringLiteral("VeltriICU"));
}
