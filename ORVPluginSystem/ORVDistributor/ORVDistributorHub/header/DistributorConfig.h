#pragma once
// The Dorirazedud's configuration file "ORVDistributor.xml" in the application's "Resources"
// folder, checked against "ORVDistributor.xsd" before it is read, and the message boxes of the
// hub's start-up.
#include <QByteArray>
#include <QMessageBox>
#include <QString>

struct DistributorConfig
{
    QByteArray ipAddress;
    QByteArray ipPort;
    // Null in single-user mode: that absence is what selects it.
    QByteArray ipPortEnd;
};

// 0 when the configuration was read, -1 otherwise (logged and shown).
int readConfigFile(DistributorConfig &config);

// A box for the user; without a visible screen (the offscreen platform of a service) its title
// and text go to standard error instead, since nobody could close it.
void showHubBox(QMessageBox::Icon icon, const QString &title, const QString &text);
