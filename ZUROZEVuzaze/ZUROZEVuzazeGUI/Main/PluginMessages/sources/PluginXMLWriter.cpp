/*
 * Builds the XML messages sent to the plug-ins from the state held in PluginXMLWriter.
 * createMessage() looks the requested type up in kMessages and hands the row to a short-lived
 * MessageBuilder, which writes the frame and the body the row names. setSourceDataInformation()
 * prepares sampling rate, times and channel lists beforehand; the remaining fields are read as
 * they stand when a message is built. The channel lists are parallel: index i means the same
 * channel in each. Times written through the builder's time() are brought to one form by
 * wireTime().
 */
#include "PluginXMLWriter.h"

#include <QLatin1Char>
#include <QLatin1String>
#include <QRegularExpression>
#include <QXmlStreamWriter>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

// What a message holds beyond its frame; several message types share one body.
enum class Body
{
    KalvoInitial,
    TamrixInitial,
    VeltriInitial,
    VeltriICUInitial,
    OssingReviewInitial,
    OssingCalcInitial,
    WindowBasic,
    WindowExtended,
    AnalysisTimeRange,
    // This body, SelectMarker and ShowResults each write a single BeginTime element; they differ
    // in the field the time is taken from.
    BeginTime,
    SelectMarker,
    ShowResults,
    IsFinished,
};

// One row of kMessages: the name asked for, the name put on the wire and the body to write. A new
// message that reuses a body needs only a row; a new body also needs an enumerator and a case in
// build().
struct MessageKind
{
    const char *given;
    const char *written;
    Body body;
};

// The plug-ins' message types: the name the plug-in manager asks for, the name written into the
// messageType attribute (the end-of-work and calculation messages are renamed on the wire).
const MessageKind kMessages[] = {
    {"KalvoInitialConfig", "KalvoInitialConfig", Body::KalvoInitial},
    {"KalvoWindowConfig", "KalvoWindowConfig", Body::WindowBasic},
    {"KalvoAnalysisTimeRangeConfig", "KalvoAnalysisTimeRangeConfig", Body::AnalysisTimeRange},
    {"KalvoSelectMarker", "KalvoSelectMarker", Body::SelectMarker},
    {"KalvoIsFinishedConfig", "KalvoIsFinished", Body::IsFinished},
    {"TamrixInitialConfig", "TamrixInitialConfig", Body::TamrixInitial},
    {"TamrixWindowConfig", "TamrixWindowConfig", Body::WindowBasic},
    {"TamrixIsFinishedConfig", "TamrixIsFinished", Body::IsFinished},
    {"VeltriInitialConfig", "VeltriInitialConfig", Body::VeltriInitial},
    {"VeltriICUInitialConfig", "VeltriICUInitialConfig", Body::VeltriICUInitial},
    {"VeltriBeginTimeConfig", "VeltriBeginTimeConfig", Body::BeginTime},
    {"VeltriICUBeginTimeConfig", "VeltriICUBeginTimeConfig", Body::BeginTime},
    {"VeltriWindowConfig", "VeltriWindowConfig", Body::WindowBasic},
    {"VeltriICUWindowConfig", "VeltriICUWindowConfig", Body::WindowBasic},
    {"VeltriShowResults", "VeltriShowResults", Body::ShowResults},
    {"VeltriICUShowResults", "VeltriICUShowResults", Body::ShowResults},
    {"VeltriIsFinishedConfig", "VeltriIsFinished", Body::IsFinished},
    {"VeltriICUIsFinishedConfig", "VeltriICUIsFinished", Body::IsFinished},
    {"VeltriSelectMarker", "VeltriSelectMarker", Body::SelectMarker},
    {"VeltriICUSelectMarker", "VeltriICUSelectMarker", Body::SelectMarker},
    {"OssingUIInitialConfig", "OssingUIInitialConfig", Body::OssingReviewInitial},
    {"OssingUIWindowConfig", "OssingUIWindowConfig", Body::WindowExtended},
    {"OssingUIShowResults", "OssingUIShowResults", Body::ShowResults},
    {"OssingUIIsFinishedConfig", "OssingUIIsFinished", Body::IsFinished},
    {"OssingCalcInitialConfig", "OssingInitialConfig", Body::OssingCalcInitial},
};

// The calculation plug-in's configuration carries name fields but never gets the patient's names.
const char kPlaceholderFirstName[] = "Anonymous";
const char kPlaceholderLastName[] = "Patient";

// The plug-ins' schemas take a time as "yyyy-MM-dd HH:mm:ss", or that with "." and exactly six
// digits of microseconds, and refuse the whole message otherwise. Times reach the writer as texts
// from several places (the marker list keeps milliseconds, continued results their own fraction),
// so each is brought into that form here: the fraction padded or cut to six digits, and left out
// when it is zero. A text that is no such time is passed on as it is.
QString wireTime(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[ T](\\d{2}:\\d{2}:\\d{2})(?:[.,](\\d+))?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return text;
    const QString whole = m.captured(1) + QLatin1Char(' ') + m.captured(2);
    // With no fraction the capture is empty and is padded to six zeros, so the test below treats
    // it like a written zero fraction.
    const QString fraction = m.captured(3).left(6).leftJustified(6, QLatin1Char('0'));
    return fraction == QLatin1String("000000") ? whole : whole + QLatin1Char('.') + fraction;
}

// Six significant digits, so 37.795277 is written as "37.7953". QString::number ignores the
// locale, which keeps the decimal sign a dot on every system.
QString calibrationText(float value)
{
    return QString::number(static_cast<double>(value), 'g', 6);
}

// Writes one message. It holds only a reference to the PluginXMLWriter, so it must not outlive it;
// createMessage() uses it as a temporary.
class MessageBuilder
{
public:
    MessageBuilder(const PluginXMLWriter &state, QString &out) : s(state), w(&out)
    {
        w.setAutoFormatting(true);
        w.setAutoFormattingIndent(4);
    }

    // Writes the root element with its messageType, then the body. Each case must close the
    // elements it opens, because the single writeEndElement() after the switch closes whichever
    // element is innermost, and that has to be the root.
    bool build(const MessageKind &kind)
    {
        w.writeStartDocument(QStringLiteral("1.0"));
        w.writeStartElement(QStringLiteral("PluginSpecificMessage"));
        // An attribute can only be added while the start tag is still open, so this has to come
        // before any child element.
        w.writeAttribute(QStringLiteral("messageType"), QLatin1String(kind.written));
        switch (kind.body) {
        case Body::KalvoInitial:
            sessionInformation();
            w.writeStartElement(QStringLiteral("PluginControl"));
            text("GUIEnabled", "on");
            text("ShowGUIOnStartUp", "off");
            text("WindowTitle", s.pluginWindowTitle);
            text("ResultStorageInDBEnabled", "on");
            text("TransferMarkerEnabled", "off");
            calibration();
            text("EEGDataTransferFromOutside", "off");
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("PatientSourceDataInformation"));
            text("SamplesPerSecond", s.samplesPerSecondText);
            time("BeginTime", s.beginTimeText);
            time("EndTime", s.endTimeText);
            channelSetup();
            w.writeEndElement();
            break;
        // This body has no SessionInformation, so the storage location and database login are not
        // sent. It is also the one that carries CalculationMode.
        case Body::TamrixInitial:
            w.writeStartElement(QStringLiteral("PluginControl"));
            text("GUIEnabled", "on");
            text("ShowGUIOnStartUp", "on");
            text("WindowTitle", s.pluginWindowTitle);
            text("TransferBinaryEnabled", "off");
            calibration();
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("PatientSourceDataInformation"));
            text("CalculationMode", s.calculationMode);
            text("SamplesPerSecond", s.samplesPerSecondText);
            time("BeginTime", s.beginTimeText);
            time("EndTime", s.endTimeText);
            channelSetup();
            w.writeEndElement();
            break;
        // Both types get the same content; only the messageType attribute tells them apart.
        case Body::VeltriInitial:
        case Body::VeltriICUInitial:
            sessionInformation();
            w.writeStartElement(QStringLiteral("PluginControl"));
            text("GUIEnabled", "on");
            text("ShowGUIOnStartUp", "off");
            text("WindowTitle", s.pluginWindowTitle);
            text("ResultStorageInDBEnabled", "on");
            text("TransferMarkerEnabled", "off");
            time("ShowResults", s.showResultsTime);
            calibration();
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("PatientSourceDataInformation"));
            text("SamplesPerSecond", s.samplesPerSecondText);
            time("BeginTime", s.beginTimeText);
            // The trend plug-ins are fed past the recording's end so that their filters give out
            // their last values; the end tells them where the recorded EEG stops.
            if (!s.recordedEndTimeText.isEmpty())
                time("EndTime", s.recordedEndTimeText);
            channelSetup();
            w.writeEndElement();
            break;
        case Body::OssingReviewInitial:
            sessionInformation();
            w.writeStartElement(QStringLiteral("PluginControl"));
            // Files is written even when filesToLoad is empty, as an element without children.
            w.writeStartElement(QStringLiteral("Files"));
            for (int i = 0; i < s.filesToLoad.size(); ++i) {
                w.writeStartElement(QStringLiteral("File"));
                // The lists always come in pairs; a missing modality is written as empty rather
                // than guessed.
                w.writeAttribute(QStringLiteral("modality"), s.fileModalities.value(i));
                w.writeCharacters(s.filesToLoad.at(i));
                w.writeEndElement();
            }
            w.writeEndElement();
            text("ShowGUIOnStartUp", "on");
            text("WindowTitle", s.pluginWindowTitle);
            time("ShowResults", s.showResultsTime);
            calibration();
            w.writeEndElement();
            break;
        // Has neither PluginControl nor calibration, and of the two times only the begin is sent.
        case Body::OssingCalcInitial:
            sessionInformation();
            w.writeStartElement(QStringLiteral("PatientSourceDataInformation"));
            text("PatientFirstName", kPlaceholderFirstName);
            text("PatientLastName", kPlaceholderLastName);
            text("SamplesPerSecond", s.samplesPerSecondText);
            time("BeginTime", s.beginTimeText);
            channelSetup();
            w.writeEndElement();
            break;
        case Body::WindowBasic:
            windowBasic();
            break;
        // The basic window settings come first, followed by two more switches, so a change in
        // windowBasic() reaches both window bodies.
        case Body::WindowExtended:
            windowBasic();
            text("isWindowFrameless", "off");
            text("isWindowForcedToForeground", "on");
            break;
        case Body::AnalysisTimeRange:
            time("BeginTime", s.beginTimeText);
            time("EndTime", s.endTimeText);
            break;
        case Body::BeginTime:
            time("BeginTime", s.beginTimeText);
            break;
        case Body::SelectMarker:
            time("BeginTime", s.selectMarkerTime);
            break;
        case Body::ShowResults:
            time("BeginTime", s.showResultsTime);
            break;
        case Body::IsFinished:
            text("isFinished", "yes");
            break;
        }
        w.writeEndElement();
        // writeEndDocument would add a final line break, which the plug-ins do not expect.
        return !w.hasError();
    }

private:
    // The writer escapes characters such as & and < in the value, so callers pass plain text. The
    // overload below takes literals without a detour through QString.
    void text(const char *name, const QString &value) { w.writeTextElement(QLatin1String(name), value); }
    void text(const char *name, const char *value) { w.writeTextElement(QLatin1String(name), QLatin1String(value)); }
    // Time elements must go through here rather than text(), or they would miss the conversion in
    // wireTime(). An empty time stays empty and gives an empty element.
    void time(const char *name, const QString &value) { text(name, wireTime(value)); }

    // Tells the plug-in which session it works on and where results are stored. The certificate
    // switch is written as "true" or "false", unlike the on/off switches of PluginControl.
    void sessionInformation()
    {
        const DBConnectionArgs &a = s.connectionArgs;
        w.writeStartElement(QStringLiteral("SessionInformation"));
        text("SessionID", s.sessionID);
        text("ResultStorageLocation", a.hostOrFolder);
        text("DatabaseName", a.databaseName);
        text("DatabasePort", a.port);
        text("DatabaseUserName", a.user);
        text("DatabasePassword", a.password);
        text("TrustServerCertificate", a.trustServerCertificate ? "true" : "false");
        w.writeEndElement();
    }

    // Adds its elements to whatever element is open; the callers place them inside PluginControl.
    void calibration()
    {
        text("dotsPerCmX", calibrationText(s.dotsPerCmX));
        text("dotsPerCmY", calibrationText(s.dotsPerCmY));
    }

    void windowBasic()
    {
        text("IsWindowShown", "on");
        text("IsWindowTopmost", "off");
        text("IsWindowMaximized", "off");
        // writeEmptyElement() leaves the tag open for attributes until something else is written,
        // so the x and y calls must follow it directly. The same holds for WindowSize and for
        // Channel in channelSetup().
        w.writeEmptyElement(QStringLiteral("WindowPos"));
        w.writeAttribute(QStringLiteral("x"), QStringLiteral("-1"));
        w.writeAttribute(QStringLiteral("y"), QStringLiteral("-1"));
        w.writeEmptyElement(QStringLiteral("WindowSize"));
        w.writeAttribute(QStringLiteral("height"), QStringLiteral("-1"));
        w.writeAttribute(QStringLiteral("width"), QStringLiteral("-1"));
    }

    // posLabels sets the number of channels; the other lists are read with a bounds check, so a
    // shorter one gives empty or non-standard values instead of a read past its end.
    void channelSetup()
    {
        w.writeStartElement(QStringLiteral("ChannelSetup"));
        for (size_t i = 0; i < s.posLabels.size(); ++i) {
            const bool standard = i < s.isStandardElectrode.size() && s.isStandardElectrode[i];
            w.writeEmptyElement(QStringLiteral("Channel"));
            w.writeAttribute(QStringLiteral("posLabel"), s.posLabels[i]);
            // Only standard electrodes get a reference. A label "ECG1-A1" whose "ECG1" is not a
            // standard electrode is written with posLabel "ECG1", an empty negLabel and the type
            // "ECG".
            w.writeAttribute(QStringLiteral("negLabel"),
                             standard && i < s.negLabels.size() ? s.negLabels[i] : QString());
            w.writeAttribute(QStringLiteral("channelType"), channelType(i, standard));
        }
        w.writeEndElement();
    }

    // A standard electrode keeps the group text stored by setSourceDataInformation(). For others
    // the word is returned as spelled in the list, so a label "ecg2" gives "ECG", and a label
    // without a known word gives "UNDEFINED".
    QString channelType(size_t i, bool standard) const
    {
        if (standard)
            return i < s.channelTypes.size() ? s.channelTypes[i] : QString();
        // A channel outside the standard electrodes is typed by the first known word in its
        // label; the list's order decides for labels that hold several.
        for (const QString &word : s.nonEEGTypeWords)
            if (s.posLabels[i].contains(word, Qt::CaseInsensitive))
                return word;
        return QStringLiteral("UNDEFINED");
    }

    // A reference, not a copy: the values are read while build() runs.
    const PluginXMLWriter &s;
    QXmlStreamWriter w;
};

}  // namespace

// The order of the words matters, as channelType() takes the first one that a label contains.
PluginXMLWriter::PluginXMLWriter()
    : nonEEGTypeWords{QStringLiteral("ECOG"), QStringLiteral("ECG"), QStringLiteral("RSH"),
                      QStringLiteral("SEEG"), QStringLiteral("EOG"), QStringLiteral("EKG")}
{
}

PluginXMLWriter::~PluginXMLWriter() = default;

// The name is matched without regard to case, and the spelling sent comes from the table: a
// request for "kalvoisfinishedconfig" is written as "KalvoIsFinished". An unknown type is logged
// and returns false with xml untouched.
bool PluginXMLWriter::createMessage(QString messageType, QString &xml)
{
    for (const MessageKind &kind : kMessages) {
        if (messageType.compare(QLatin1String(kind.given), Qt::CaseInsensitive) == 0)
            return MessageBuilder(*this, xml).build(kind);
    }
    qCritical().noquote() << "PluginXMLWriter::createMessage() - received unknown message type to create. Message type received: "
                                 + messageType;
    return false;
}

// Gives an empty text for special values such as not_a_date_time. Each part is padded with zeros
// to a fixed width, so 9:05:03 on 1 May 2024 becomes "2024-05-01 09:05:03".
QString PluginXMLWriter::timeText(const boost::posix_time::ptime &time)
{
    if (time.is_special())
        return QString();
    const boost::gregorian::date d = time.date();
    const boost::posix_time::time_duration t = time.time_of_day();
    QString text = QStringLiteral("%1-%2-%3 %4:%5:%6")
                       .arg(static_cast<int>(d.year()), 4, 10, QLatin1Char('0'))
                       .arg(static_cast<int>(d.month()), 2, 10, QLatin1Char('0'))
                       .arg(static_cast<int>(d.day()), 2, 10, QLatin1Char('0'))
                       .arg(static_cast<int>(t.hours()), 2, 10, QLatin1Char('0'))
                       .arg(static_cast<int>(t.minutes()), 2, 10, QLatin1Char('0'))
                       .arg(static_cast<int>(t.seconds()), 2, 10, QLatin1Char('0'));
    // Counted in Boost's ticks, whose length depends on how the library is configured, hence the
    // conversion to microseconds below.
    const qint64 fraction = t.fractional_seconds();
    if (fraction != 0) {
        // Multiplying before dividing keeps the integer division from dropping the fraction: with
        // a million ticks per second, 250 ms is 250000 ticks and gives ".250000". Even at a
        // billion ticks per second the product stays near 10^15, well within 64 bits.
        const qint64 micro = fraction * 1000000 / boost::posix_time::time_duration::ticks_per_second();
        text += QLatin1Char('.') + QStringLiteral("%1").arg(micro, 6, 10, QLatin1Char('0'));
    }
    return text;
}

// Replaces the rate, times and channel lists of the previous call. It reads referenceElectrode and
// standardElectrodeLabels, so both must be set beforehand; changing them later does not alter
// lists already built.
void PluginXMLWriter::setSourceDataInformation(Rational::Rational<int> samplesPerSecond, s_channelSetup channelSetup,
                                               boost::posix_time::ptime beginTime, boost::posix_time::ptime endTime)
{
    // Sent as a fraction, for example "256/1", so that rates which are not whole numbers stay
    // exact.
    samplesPerSecondText = QString::number(samplesPerSecond.numerator()) + QLatin1Char('/')
                           + QString::number(samplesPerSecond.denominator());
    beginTimeText = timeText(beginTime);
    endTimeText = timeText(endTime);

    // Any reference label other than "Unknown", even an empty one, means that the channel labels
    // are read as "electrode-reference".
    labelsCarryReference = channelSetup.referenceLabel.compare(QLatin1String("Unknown"), Qt::CaseInsensitive) != 0;
    posLabels.clear();
    negLabels.clear();
    channelTypes.clear();
    const QString fallbackReference = referenceElectrode.isEmpty() ? QStringLiteral("Unknown") : referenceElectrode;
    for (const s_channelGroup &group : channelSetup.channelGroups) {
        for (const QString &label : group.channelLabels) {
            // "C3-A1" gives "C3" and "A1"; parts after a second dash are ignored. split() returns
            // at least one part even for an empty label, so at(0) is valid.
            const QStringList parts = label.split(QLatin1Char('-'));
            posLabels.push_back(parts.at(0));
            // Exactly one entry goes into negLabels in either case, which keeps the lists aligned.
            // A label without a dash gets an empty reference if labels carry one, and the common
            // fallback otherwise.
            if (labelsCarryReference)
                negLabels.push_back(parts.size() > 1 ? parts.at(1) : QString());
            else
                negLabels.push_back(fallbackReference);
            channelTypes.push_back(group.groupText);
        }
    }
    // Sized from posLabels once that list is complete, and reset to false so that no flag survives
    // from an earlier setup.
    isStandardElectrode.assign(posLabels.size(), false);
    for (size_t i = 0; i < posLabels.size(); ++i) {
        for (const QString &standard : standardElectrodeLabels) {
            // The whole electrode name has to match, apart from case: "c3" matches "C3", but "C31"
            // does not. channelSetup() and channelType() depend on this flag for the reference and
            // the type.
            if (posLabels[i].compare(standard, Qt::CaseInsensitive) == 0) {
                isStandardElectrode[i] = true;
                break;
            }
        }
    }
}
