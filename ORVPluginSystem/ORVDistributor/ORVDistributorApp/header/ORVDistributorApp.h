#pragma once
// The Dorirazedud's application object. Event delivery never lets an exception out of a
// handler: it is logged and the program goes on. In hub mode it owns the hub object.
#include <QApplication>

#include <memory>

class ORVDistributor;
class FreeSpaceChecker;

class ORVDistributorApp : public QApplication
{
    Q_OBJECT

public:
    ORVDistributorApp(int &argc, char **argv);
    ~ORVDistributorApp() override;

    // Loads translations, creates and starts the hub and the free-space watch. False with a
    // text when the hub cannot run. ipPortEnd is null in single-user mode.
    bool initialize(const char *ipAddress, const char *ipPort, const char *ipPortEnd, bool anotherInstanceRunning,
                    QString &error);
    bool loadAvailablePlugins();
    // The hub object, null before initialize() has made it or when it could not start.
    ORVDistributor *hubObject() const { return hub.get(); }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    std::unique_ptr<ORVDistributor> hub;
    FreeSpaceChecker *freeSpaceChecker = nullptr;
};
