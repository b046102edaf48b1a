#pragma once
// PluginXMLParserBase: the values of every plug-in specific message a plug-in has received, as
// plain members that the plug-in's code reads directly. One object lives inside each PluginBase
// for the life of the plug-in; the parse functions run on that object's thread.
//
// Every parse function fills the members its message names and leaves all others as they are;
// values parsed before a failure stay. The InitialConfig is not checked against a schema here
// (the plug-in checks it against its own schema before); every other kind is checked against its
// schema in the application's Resources folder first. No parse function accepts a DOCTYPE, so no
// entity of any kind is ever declared or resolved.
//
// Nothing here writes a message's content to the log: the InitialConfig carries the database
// password and the patient's name.
#include "DBConnectionArgs.h"
#include "Rational.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

// One channel of the InitialConfig's channel set-up.
struct s_pluginChannel
{
    QString posLabel;
    QString negLabel;
    QString channelType;
};

// The channels' labels and types as the pipeline runner's C interface takes them: UTF-8 copies,
// valid as long as this object.
struct RunnerChannelLabels
{
    explicit RunnerChannelLabels(const std::vector<s_pluginChannel> &channels)
    {
        texts.reserve(channels.size() * 3);  // no reallocation: the pointers stay valid
        for (const s_pluginChannel &c : channels) {
            texts.push_back(c.posLabel.toUtf8());
            positive.push_back(texts.back().constData());
            texts.push_back(c.negLabel.toUtf8());
            negative.push_back(texts.back().constData());
            texts.push_back(c.channelType.toUtf8());
            types.push_back(texts.back().constData());
        }
    }
    int count() const { return int(positive.size()); }

    std::vector<QByteArray> texts;
    std::vector<const char *> positive, negative, types;
};

class PluginXMLParserBase
{
public:
    PluginXMLParserBase();

    // 0, or -1 with error set (and logged). error is emptied on entry.
    int parseInitialConfigBase(QString xml, QString &error);
    int parseWindowConfig(QString xml, QString &error);
    int parseHideWindowConfig(QString xml, QString &error);
    int parseBeginTimeConfig(QString xml, QString &error);
    int parseAnalysisTimeRangeConfig(QString xml, QString &error);
    int parseIsFinished(QString xml, QString &error);
    int parseSelectMarker(QString xml, QString &error);
    int parseShowResults(QString xml, QString &error);
    int parseDatabaseIsRecovered(QString xml, QString &error);
    int parseChannelSelector(const QString &xml, QString &error);

    // Schema files in the Resources folder.
    static QString initialConfigSchemaFile(const QString &pluginType);  // "<type>_initialconfig.xsd"
    // A date-time text of a message (the date, a T or a blank at index 10, the time) as a time;
    // not-a-date-time when it does not read.
    static boost::posix_time::ptime timeOf(QString text);

    QString patientFirstName;
    QString patientLastName;
    QString patientBirthDate;
    Rational::Rational<int> samplesPerSecond;  // 0/1 until an InitialConfig names it
    QString recordingBeginTime;                // null until a message names it
    QString recordingEndTime;
    QString referenceElectrode;  // common reference of the montage; empty when the channels differ
    QString calculationMode;
    std::vector<s_pluginChannel> channelList;
    QMap<QString, QString> channelMap;  // label -> "1" (InitialConfig) or its disabled text (ChannelSelector)
    QString sessionID;
    QString patientID;
    DBConnectionArgs connectionArgs;
    QStringList fileNames;
    QStringList fileModalities;
    bool isGUIEnabled = true;
    bool isDatabaseStorageEnabled = true;
    bool isTransferMarkerEnabled = false;
    bool isTransferBinaryEnabled = false;
    bool isEEGDataTransferFromOutside = true;
    bool isShowGUIOnStartUp = true;
    QString windowTitle;
    bool isTransferACNSResults = true;
    bool isTransferBGFrequencyResults = true;
    bool isTransferAEEGResults = true;
    bool isTransferHeartRateResults = false;
    bool isTransferSeizureResults = true;
    bool isTransferSeizureICUResults = true;
    float dotsPerCmX = 0.0f;  // the desktop's resolution until a message names it
    float dotsPerCmY = 0.0f;
    bool isWindowShown = true;
    bool isWindowTopmost = false;
    bool isWindowMaximized = false;
    qint32 windowPosX = 0;
    qint32 windowPosY = 0;
    qint32 windowWidth = 0;  // -1: left to the plug-in
    qint32 windowHeight = 0;
    bool isWindowFrameless = false;
    bool wasWindowFrameless = false;  // value before the last isWindowFrameless
    bool isWindowForcedToForeground = true;
    qint32 minimumWindowWidth = 0;
    qint32 minimumWindowHeight = 0;
    QString startUpShowResultsTime;
    QString showResultsTime;
    QString analysisBeginTime;
    QString analysisEndTime;
    QString selectedMarkerTime;
    bool isAnalysisFinished = false;
    bool isDatabaseRecovered = false;
};
