// The source-localisation plug-in program: started by the Dorirazedud with the source and the
// target identifier of the plug-in instance, never by hand.
#include "Helvic.h"

#include <QDebug>

#include <Eigen/Core>

int main(int argc, char *argv[])
{
    if (argc == 1) {
        qCritical().noquote() << QStringLiteral("Tamrix is not designed to run as a standalone executable.");
        return -1;
    }
    Eigen::initParallel();
    holdPluginStartupMessages();
    TamrixApp app(argc, argv);
    return runPluginProgram(app, QStringLiteral("Tamrix"));
}
