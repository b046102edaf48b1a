#pragma once
// The Dorirazedud's application object. Event delivery never lets an exception out of a
// handler: it is logged and the program goes on.
#include <QApplication>

class ORVDistributorApp : public QApplication
{
    Q_OBJECT

public:
    ORVDistributorApp(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
