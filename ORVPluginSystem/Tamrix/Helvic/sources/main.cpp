// The source-localisation plug-in program: started by the Dorirazedud with the source and the
// target identifier of the plug-in instance, never by hand.
#include "Helvic.h"

#include <QDebug>
#include <QSurfaceFormat>

#include <QVTKOpenGLNativeWidget.h>

#include <Eigen/Core>

int main(int argc, char *argv[])
{
    if (argc == 1) {
        qCritical().noquote() << QStringLiteral("Tamrix is not designed to run as a standalone executable.");
        return -1;
    }
    Eigen::initParallel();
    holdPluginStartupMessages();
    // The window's VTK views draw through Qt's OpenGL widgets: their surface format must be
    // everyone's before the application exists.
    QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
    TamrixApp app(argc, argv);
    return runPluginProgram(app, QStringLiteral("Tamrix"));
}
