#pragma once
// PluginXMLParser: reads the result documents one running plug-in instance sends to the viewer.
// It keeps, per plug-in family, the latest processing state the plug-in reported (processed
// period, still analysing), which the plug-in manager reads after each parse and whose received
// flag it clears itself, and it turns the spike plug-in's markers into viewer markers, emitted
// one per signal. Failures are logged; a document never ends the viewer.
//
// Used only on the plug-in manager's worker thread; no lock.
#include "ViewerRecords.h"

#include <QObject>
#include <QString>

#include <map>
#include <vector>

class QDomDocument;

class PluginXMLParser : public QObject
{
    Q_OBJECT

public:
    PluginXMLParser();
    ~PluginXMLParser() override;

    void parseXML(QString xml);

    bool veltriResultInfoReceived = false;
    bool veltriIsCurrentlyAnalyzing = false;
    QString veltriProcessedBegin;
    QString veltriProcessedEnd;
    bool veltriICUResultInfoReceived = false;
    bool veltriICUIsCurrentlyAnalyzing = false;
    QString veltriICUProcessedBegin;
    QString veltriICUProcessedEnd;
    bool ossingReviewResultInfoReceived = false;
    bool ossingReviewIsCurrentlyAnalyzing = false;
    QString ossingReviewProcessedBegin;
    QString ossingReviewProcessedEnd;
    bool kalvoIsCurrentlyAnalyzing = false;
    bool kalvoResultInfoReceived = false;
    // Begin text -> End text of every period the spike plug-in reported; only grows.
    std::map<QString, QString> kalvoProcessedPeriods;
    std::vector<s_marker> markersToInsert;

signals:
    void sig_sendMarkerToInsert(viewerMarkerVector insertMarkerList);
    // Part of the interface the plug-in manager relays; never emitted here.
    void sig_terminateApplicationDueCriticalError();

private:
    void parseKalvoXML(const QString &xml, const QDomDocument &doc);
    void parseTamrixXML(const QString &xml, const QDomDocument &doc);
    void parseVeltriXML(const QString &xml, const QDomDocument &doc);
    void parseVeltriICUXML(const QString &xml, const QDomDocument &doc);
    void parseOssingReviewXML(const QString &xml, const QDomDocument &doc);
    // The shared reader of the trend, ICU trend and review families' blocks.
    void parseResultInfo(const QString &xml, const QDomDocument &doc, bool &received, bool &analyzing,
                         QString &begin, QString &end);
};
