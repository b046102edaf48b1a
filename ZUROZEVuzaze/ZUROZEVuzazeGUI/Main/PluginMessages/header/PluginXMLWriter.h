#pragma once
// PluginXMLWriter: builds the plug-in specific XML messages the viewer sends to one running
// plug-in instance (initial configuration, window configuration, begin time, analysis range,
// marker selection, result display, end of work). The plug-in manager keeps one writer per
// started instance, assigns its fields directly and asks for a message by its type; the writer
// knows nothing of the hub or of message keys. The plug-ins check these documents against their
// schemas, so element names, order and value formats are a wire format: the time fields may be
// assigned as "yyyy-MM-dd HH:mm:ss" with any fraction (the marker list's milliseconds, say) and
// are written with six digits of microseconds, or none when the fraction is zero.
//
// Used only on the plug-in manager's worker thread; no lock.
#include "DBConnectionArgs.h"
#include "Rational.h"
#include "ViewerRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class PluginXMLWriter : public QObject
{
    Q_OBJECT

public:
    PluginXMLWriter();
    ~PluginXMLWriter() override;

    // Appends the document of the named message to xml (matched without regard to letter case;
    // the messageType attribute is written in the letter case of the message table). False for
    // an unknown type (xml unchanged) or when the stream writer reports an error.
    bool createMessage(QString messageType, QString &xml);

    // Replaces the rate, begin, end and channel fields from the data's description.
    // standardElectrodeLabels and referenceElectrode must be assigned before.
    void setSourceDataInformation(Rational::Rational<int> samplesPerSecond, s_channelSetup channelSetup,
                                  boost::posix_time::ptime beginTime, boost::posix_time::ptime endTime);

    // "yyyy-MM-dd HH:mm:ss", followed by "." and six digits of microseconds only when the time
    // has a fraction; empty for a time that is not set.
    static QString timeText(const boost::posix_time::ptime &time);

    QString samplesPerSecondText;
    QString beginTimeText;
    QString endTimeText;
    // Where the recorded EEG stops, when the data sent run past it (the trend plug-ins'
    // padding); empty otherwise.
    QString recordedEndTimeText;
    std::vector<QString> posLabels;
    std::vector<QString> negLabels;
    std::vector<bool> isStandardElectrode;
    bool labelsCarryReference = false;
    std::vector<QString> channelTypes;
    std::vector<QString> nonEEGTypeWords;
    QString calculationMode;
    QString sessionID;
    DBConnectionArgs connectionArgs;
    QStringList filesToLoad;
    QStringList fileModalities;
    QString referenceElectrode;
    QString pluginWindowTitle;
    QString selectMarkerTime;
    QString showResultsTime;
    std::vector<QString> standardElectrodeLabels;
    float dotsPerCmX = 0.0f;
    float dotsPerCmY = 0.0f;
};
