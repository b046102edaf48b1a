/*
 * Reads the XML messages that plug-ins send back and turns them into state and marker signals.
 * parseXML() picks a handler by the root element's plugin attribute. Three handlers pass their own
 * set of members to parseResultInfo(), which fills them by reference; another only checks for a
 * PluginInfo element. parseKalvoXML() also collects several processed periods and emits
 * sig_sendMarkerToInsert once for each readable marker. Missing parts are logged and do not stop
 * the rest of a message from being read.
 */
#include "PluginXMLParser.h"

#include <QDomDocument>
#include <QDomElement>
#include <QLatin1String>
#include <QRegularExpression>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

void warnUnknown(const QString &xml)
{
    qWarning().noquote() << QStringLiteral("Transaction: received unknown message: ") + xml;
}

// A missing element has empty text and so counts as false.
bool isTrue(const QDomElement &e)
{
    return e.text().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The spike plug-in's time text "yyyy-MM-dd HH:mm:ss" with an optional fraction. Anything else
// (Boost's reader would accept more, or throw) gives false, so a marker is never placed at a
// wrong time.
bool readMarkerTime(const QString &text, boost::posix_time::ptime &time)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} (\\d{2}):(\\d{2}):(\\d{2})(\\.\\d{1,9})?$"));
    const QRegularExpressionMatch match = form.match(text);
    // Boost reads a 25th hour as the next day; the time of day is checked here.
    if (!match.hasMatch() || match.captured(1).toInt() > 23 || match.captured(2).toInt() > 59
        || match.captured(3).toInt() > 59)
        return false;
    // The pattern checks digits, not the calendar: "2024-13-01 10:00:00" gets this far, and Boost
    // throws on month 13.
    try {
        time = boost::posix_time::time_from_string(text.toStdString());
    } catch (const std::exception &) {
        return false;
    }
    return !time.is_special();
}

}  // namespace

PluginXMLParser::PluginXMLParser() = default;

PluginXMLParser::~PluginXMLParser() = default;

void PluginXMLParser::parseXML(QString xml)
{
    // Cleared before the XML is read, so a broken message leaves no markers of an earlier one
    // behind.
    markersToInsert.clear();
    QDomDocument doc;
    if (!doc.setContent(xml, false)) {
        qCritical().noquote() << QStringLiteral("Transaction: Invalid XML marker received. Marker: ") + xml;
        return;
    }
    const QString plugin = doc.documentElement().attribute(QStringLiteral("plugin"));
    // Compares the whole name without regard to case, so "VeltriICU" is not taken for "Veltri" and
    // the order of the tests does not matter.
    auto is = [&](const char *name) { return plugin.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("Kalvo") || is("Kalvo4Trelm"))
        parseKalvoXML(xml, doc);
    else if (is("Tamrix"))
        parseTamrixXML(xml, doc);
    else if (is("Veltri"))
        parseVeltriXML(xml, doc);
    else if (is("VeltriICU"))
        parseVeltriICUXML(xml, doc);
    else if (is("OssingReview"))
        parseOssingReviewXML(xml, doc);
    else
        qWarning().noquote() << QStringLiteral("Transaction: Received message for unknown plugin. Messags: ") + xml;
}

// The four references are members of the calling handler's plug-in. Without a ResultInfo element
// they keep the values of the previous message; with one they are all overwritten.
void PluginXMLParser::parseResultInfo(const QString &xml, const QDomDocument &doc, bool &received, bool &analyzing,
                                      QString &begin, QString &end)
{
    const QDomElement root = doc.documentElement();
    const QDomElement info = root.firstChildElement(QStringLiteral("ResultInfo"));
    if (info.isNull()) {
        warnUnknown(xml);
    } else {
        analyzing = isTrue(info.firstChildElement(QStringLiteral("IsCurrentlyAnalyzing")));
        // If PeriodProcessed is missing, this is a null element whose attributes read as empty, so
        // begin and end become empty texts.
        const QDomElement period = info.firstChildElement(QStringLiteral("PeriodProcessed"));
        begin = period.attribute(QStringLiteral("Begin"));
        end = period.attribute(QStringLiteral("End"));
        received = true;
    }
    // Checked separately from ResultInfo: a message without PluginInfo is logged, yet its results
    // have been taken over. One that lacks both is logged twice.
    if (root.firstChildElement(QStringLiteral("PluginInfo")).isNull())
        warnUnknown(xml);
}

void PluginXMLParser::parseVeltriXML(const QString &xml, const QDomDocument &doc)
{
    parseResultInfo(xml, doc, veltriResultInfoReceived, veltriIsCurrentlyAnalyzing, veltriProcessedBegin,
                    veltriProcessedEnd);
}

void PluginXMLParser::parseVeltriICUXML(const QString &xml, const QDomDocument &doc)
{
    parseResultInfo(xml, doc, veltriICUResultInfoReceived, veltriICUIsCurrentlyAnalyzing, veltriICUProcessedBegin,
                    veltriICUProcessedEnd);
}

void PluginXMLParser::parseOssingReviewXML(const QString &xml, const QDomDocument &doc)
{
    parseResultInfo(xml, doc, ossingReviewResultInfoReceived, ossingReviewIsCurrentlyAnalyzing,
                    ossingReviewProcessedBegin, ossingReviewProcessedEnd);
}

// Nothing is stored for this plug-in; the message is only checked for its PluginInfo element.
void PluginXMLParser::parseTamrixXML(const QString &xml, const QDomDocument &doc)
{
    if (doc.documentElement().firstChildElement(QStringLiteral("PluginInfo")).isNull())
        warnUnknown(xml);
}

void PluginXMLParser::parseKalvoXML(const QString &xml, const QDomDocument &doc)
{
    const QDomElement root = doc.documentElement();
    const QDomElement info = root.firstChildElement(QStringLiteral("ResultInfo"));
    if (info.isNull()) {
        warnUnknown(xml);
    } else {
        // Unlike parseResultInfo(), this takes every PeriodProcessed element. The loop only adds,
        // so periods from earlier messages stay in the container.
        for (QDomElement p = info.firstChildElement(QStringLiteral("PeriodProcessed")); !p.isNull();
             p = p.nextSiblingElement(QStringLiteral("PeriodProcessed")))
            kalvoProcessedPeriods.emplace(p.attribute(QStringLiteral("Begin")), p.attribute(QStringLiteral("End")));
        kalvoIsCurrentlyAnalyzing = isTrue(info.firstChildElement(QStringLiteral("IsCurrentlyAnalyzing")));
        kalvoResultInfoReceived = true;
    }
    if (root.firstChildElement(QStringLiteral("PluginInfo")).isNull())
        warnUnknown(xml);

    // Counts from 0 and includes skipped markers, because the loop header also advances it after a
    // continue. The number in the warning is thus the marker's position in the message.
    int index = 0;
    for (QDomElement m = root.firstChildElement(QStringLiteral("Marker")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("Marker")), ++index) {
        const QDomElement period = m.firstChildElement(QStringLiteral("Period"));
        s_marker marker;
        if (period.isNull() || !readMarkerTime(period.attribute(QStringLiteral("Begin")), marker.beginTime)
            || !readMarkerTime(period.attribute(QStringLiteral("End")), marker.endTime)) {
            // One unreadable marker must not cost the others; it is left out, not guessed.
            qWarning().noquote() << QStringLiteral("Transaction: spike marker %1 without a readable period skipped. Message: ")
                                            .arg(index)
                                        + xml;
            continue;
        }
        marker.markerId = -2;
        marker.markerType = QStringLiteral("Spike-Kalvo");
        marker.visible = true;
        marker.montageName = QStringLiteral("Recorded");
        marker.montageId = -1;
        marker.comment = QString();
        QStringList channels;
        // Channels are looked up as later siblings of Period, so one placed before it is not seen.
        // Positions "C3" and "C4" give "C3,C4"; a marker without channels gets an empty text.
        for (QDomElement c = period.nextSiblingElement(QStringLiteral("Channel")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("Channel")))
            channels << c.attribute(QStringLiteral("Pos"));
        marker.channelInfo = channels.join(QLatin1Char(','));
        // The list is emptied for each marker so that every signal carries exactly one. After the
        // loop it still holds the last marker sent.
        markersToInsert.clear();
        markersToInsert.push_back(marker);
        emit sig_sendMarkerToInsert(markersToInsert);
    }
}
