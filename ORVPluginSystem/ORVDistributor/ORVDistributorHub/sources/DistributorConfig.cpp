/*
 * Reads the hub's listening address and ports from its XML file and shows failures to the user.
 * The file's text is read once, checked against the schema beside it and then parsed from the same
 * bytes, so what was validated is what is used. Each failure is logged, reported in a box and
 * returned as -1; only 0 means that the whole configuration was accepted. Address and ports stay
 * Latin-1 text here and are not checked as numbers.
 */
#include "DistributorConfig.h"

#include "ApplicationSubPath.h"
#include "ORVXMLValidator.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

namespace {

const QString kTitle = QStringLiteral("Dorirazedud");

void configFailureBox()
{
    showHubBox(QMessageBox::Critical, kTitle, QStringLiteral("Error while reading config file of Dorirazedud."));
}

}  // namespace

// Blocks until the user closes the box, because exec runs its own event loop. On the offscreen and
// minimal platforms nobody could close it and the caller would hang, so the text goes to stderr
// instead.
void showHubBox(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.exec();
}

// The caller may use config only after 0: the address and first port are already stored when a
// missing ipport_end still makes the call fail.
int readConfigFile(DistributorConfig &config)
{
    const QString folder = resolveApplicationSubPath(QStringLiteral("/Resources/"));
    const QString xmlPath = folder + QStringLiteral("ORVDistributor.xml");
    const QString xsdPath = folder + QStringLiteral("ORVDistributor.xsd");

    QFile file(xmlPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("Dorirazedud: Failed to open XML config file ") + xmlPath +
                                     QStringLiteral(". Exit.");
        configFailureBox();
        return -1;
    }
    const QByteArray xml = file.readAll();
    file.close();

    ORVXMLValidator validator;
    if (validator.validateXMLfile(xml, xsdPath) != 0) {
        qCritical().noquote() << QStringLiteral(
            "Dorirazedud::readConfigFile : Invalid ORVDistributor XML file or XML schema. Exit.");
        showHubBox(QMessageBox::Critical, QStringLiteral("Dorirazedud::readConfigFile"),
                   QStringLiteral("Invalid ORVDistributor XML file or XML schema. Program must exit."));
        configFailureBox();
        return -1;
    }

    QDomDocument document;
    QString parseError;
    if (!document.setContent(xml, false, &parseError)) {
        qCritical().noquote() << QStringLiteral("Dorirazedud::readConfigFile : Failed to parse XML config file ") +
                                     xmlPath + QStringLiteral(" :") + parseError + QStringLiteral(". Exit.");
        configFailureBox();
        return -1;
    }

    // item(0) of an empty list is a null node and its element is null too, so a missing General
    // element ends in the same branch as a missing ipaddress. Further General elements are
    // ignored.
    const QDomElement general = document.elementsByTagName(QStringLiteral("General")).item(0).toElement();
    if (general.isNull() || !general.hasAttribute(QStringLiteral("ipaddress"))) {
        qCritical().noquote() << QStringLiteral("Dorirazedud::readConfigFile : unable to find necessary node 'ipaddress'.");
        configFailureBox();
        return -1;
    }
    if (!general.hasAttribute(QStringLiteral("ipport"))) {
        qCritical().noquote() << QStringLiteral("Dorirazedud::readConfigFile : unable to find necessary node 'ipport'.");
        configFailureBox();
        return -1;
    }
    config.ipAddress = general.attribute(QStringLiteral("ipaddress")).toLatin1();
    config.ipPort = general.attribute(QStringLiteral("ipport")).toLatin1();
    // Cleared so that a value from an earlier call cannot remain; empty means that multiuser mode
    // is off.
    config.ipPortEnd = QByteArray();

    const QDomElement multiuser = document.elementsByTagName(QStringLiteral("Multiuser")).item(0).toElement();
    // Only the exact text "true" turns the mode on; "1" or "True" leaves the port end empty and
    // the call still returns 0.
    if (!multiuser.isNull() && multiuser.attribute(QStringLiteral("enabled")) == QLatin1String("true")) {
        if (!multiuser.hasAttribute(QStringLiteral("ipport_end"))) {
            qCritical().noquote() << QStringLiteral(
                "Dorirazedud::readConfigFile : If Multiuser mode is enabled, 'ipport_end' must be configured.");
            configFailureBox();
            return -1;
        }
        config.ipPortEnd = multiuser.attribute(QStringLiteral("ipport_end")).toLatin1();
    }
    return 0;
}
