#include "ORVDistributorApp.h"

#include "DBConnectionArgs.h"

#include <QDebug>
#include <exception>

ORVDistributorApp::ORVDistributorApp(int &argc, char **argv) : QApplication(argc, argv)
{
    registerDBConnectionArgsMetaType();
}

bool ORVDistributorApp::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &exception) {
        qCritical().noquote() << QStringLiteral("Exception caught in ORVApplication::notify : ") +
                                     QString::fromLocal8Bit(exception.what());
    } catch (...) {
        qCritical().noquote() << QStringLiteral("Exception caught in ORVApplication::notify : ");
    }
    return false;
}
