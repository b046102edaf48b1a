/*
 * Turns the XML messages a plug-in receives into member settings: window state, time ranges,
 * channels, database connection and transfer switches. The window, time, flag and channel
 * selection messages run through parseMessage, which checks the schema first and only then lets a
 * per-message handler see the start tags. The initial configuration goes straight to readDocument
 * and does its own checks on numbers and sampling rate. Handlers match elements by name alone,
 * wherever they stand in the tree, and write directly into the members, so what was read before a
 * later error stays set. The parse methods return 0 on success and -1 on failure, with the reason
 * in error and in the log.
 */
#include "PluginXMLParserBase.h"

#include "ApplicationSubPath.h"
#include "ORVXMLValidator.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QXmlStreamReader>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <exception>

namespace {

// A program without a screen (or without a GUI application) still needs a resolution for its
// plots; 96 dots per inch is the desktop's usual logical resolution.
constexpr double fallbackDotsPerInch = 96.0;

// Screen resolution in dots per centimetre for both axes. With the fallback of 96 dots per inch
// the result is 96 / 2.54, about 37.8.
void physicalDotsPerCm(float &x, float &y)
{
    double dpiX = fallbackDotsPerInch;
    double dpiY = fallbackDotsPerInch;
    // The cast yields null both when no application object exists and when it is a plain
    // QCoreApplication, so primaryScreen is asked only in a GUI program.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // A screen that reports zero or a negative density keeps the fallback for that axis;
            // the two axes are judged separately.
            if (screen->physicalDotsPerInchX() > 0.0) dpiX = screen->physicalDotsPerInchX();
            if (screen->physicalDotsPerInchY() > 0.0) dpiY = screen->physicalDotsPerInchY();
        }
    }
    x = static_cast<float>(dpiX / 2.54);
    y = static_cast<float>(dpiY / 2.54);
}

// Stores the text for the caller and logs the same text, so both always agree. It does not stop
// anything: the caller still has to return its own failure code.
QString fail(QString &error, const QString &text)
{
    error = text;
    qCritical().noquote() << text;
    return text;
}

// Prefix for the value checks in parseInitialConfigBase. A document that cannot be read at all is
// reported with a different wording at the end of that method.
const QString initialConfigError =
    QStringLiteral("unknownError: PluginXMLParserBase::parseInitialConfigBase - Error - ");

// The text of the element whose start tag was just read. False, and text untouched, when the
// element is empty or its first child is an element. Text split into several pieces (a CDATA
// section beside plain text, or a comment or processing instruction between them) is one text,
// as the schema reads it.
bool readText(QXmlStreamReader &reader, QString &text)
{
    // Collected apart from the output parameter, so that a caller's member keeps its old value
    // when there turns out to be no text.
    QString collected;
    bool hasText = false;
    for (;;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Characters) {
            collected += reader.text();
            hasText = true;
        } else if (token != QXmlStreamReader::Comment && token != QXmlStreamReader::ProcessingInstruction) {
            // An end tag, a child's start tag and the Invalid token of a broken document all end
            // the text. The reader has then already moved past that token, and readDocument goes
            // on with the one after it. Use readText therefore only on elements that hold plain
            // text: the start tag of a child would not reach onStart.
            break;
        }
    }
    // White space counts as text and is not trimmed, so an element holding a single blank returns
    // true with that blank.
    if (!hasText) return false;
    text = collected;
    return true;
}

// "on" and "off" in any letter case; any other text leaves the switch as it is.
void readSwitch(QXmlStreamReader &reader, bool &value)
{
    QString text;
    if (!readText(reader, text)) return;
    if (text.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0)
        value = true;
    else if (text.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        value = false;
}

// Unlike readSwitch, any text other than "yes" sets the value to false; only an element without
// text leaves it unchanged.
void readYes(QXmlStreamReader &reader, bool &value)
{
    QString text;
    if (readText(reader, text)) value = text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

// An integer attribute: fallback when absent, 0 when it is no number.
int intAttribute(const QXmlStreamAttributes &attributes, const QString &name, int fallback)
{
    // Callers pass -1 as the fallback, which lets them tell a missing attribute (-1) from an
    // unreadable one (0).
    if (!attributes.hasAttribute(name)) return fallback;
    bool ok = false;
    const int value = attributes.value(name).toInt(&ok);
    return ok ? value : 0;
}

// Reads a whole document token by token and hands every start tag to onStart, which returns
// false to stop at once (it has set the error then). A DOCTYPE ends the reading with a reader
// error before any entity could be declared.
template <typename OnStart>
int readDocument(const QString &xml, OnStart onStart, QString &readerError)
{
    // The return value tells the caller who stopped the reading: 0 for a complete document, -1 for
    // a reader error with its text in readerError, -2 when onStart returned false. With -2
    // readerError stays as it was.
    QXmlStreamReader reader(xml.toUtf8());
    while (!reader.atEnd() && !reader.hasError()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            // Raising the error on the reader makes the check after the loop treat a DOCTYPE like
            // malformed XML, so it needs no return code of its own.
            reader.raiseError(QStringLiteral("A DOCTYPE declaration is not accepted in a plugin specific message."));
            break;
        }
        // onStart may move the reader on, as readText does; the loop simply continues from
        // wherever it was left.
        if (token == QXmlStreamReader::StartElement && !onStart(reader)) return -2;
    }
    if (reader.hasError()) {
        readerError = reader.errorString();
        return -1;
    }
    return 0;
}

// The common frame of the kinds checked against a schema: validate, then read.
template <typename OnStart>
int parseMessage(const QString &xml, const QString &function, const QString &kind, const QString &schemaFile,
                 QString &error, OnStart onStart)
{
    error = QString();
    const QString schemaPath = resolveApplicationSubPath(QStringLiteral("/Resources/")) + schemaFile;
    // Validation comes before the first call of onStart, so a message the schema refuses leaves
    // the members untouched.
    if (ORVXMLValidator().validateXMLfile(xml.toUtf8(), schemaPath) != 0) {
        fail(error, QStringLiteral("unknownError: PluginXMLParserBase::") + function +
                        QStringLiteral(" - Error - Validation of pluginconfig-xml against schema file failed."));
        return -1;
    }
    QString readerError;
    // The handlers passed in here always return true, so a non-zero result means a reader error
    // and readerError holds its text.
    if (readDocument(xml, onStart, readerError) != 0) {
        fail(error, QStringLiteral("unknownError: PluginXMLParserBase::") + function +
                        QStringLiteral(" : error while parsing '") + kind +
                        QStringLiteral("' XML message. Error string: ") + readerError);
        return -1;
    }
    return 0;
}

}  // namespace

// The screen's resolution is only the starting value; dotsPerCmX and dotsPerCmY in the initial
// configuration replace it.
PluginXMLParserBase::PluginXMLParserBase()
{
    physicalDotsPerCm(dotsPerCmX, dotsPerCmY);
}

// Converts a time text from a message into a ptime. The parameter is a copy, so changing a
// character in it does not affect the caller's string.
boost::posix_time::ptime PluginXMLParserBase::timeOf(QString text)
{
    // Index 10 is the place between date and time: "2024-05-17T08:30:00" becomes "2024-05-17
    // 08:30:00", the form time_from_string reads. The size check keeps the write inside the text;
    // shorter texts go on unchanged.
    if (text.size() > 10)
        text[10] = QLatin1Char(' ');
    try {
        return boost::posix_time::time_from_string(text.toStdString());
    } catch (const std::exception &) {
        // A default ptime is not_a_date_time. Callers recognise unreadable text by that value,
        // since no exception leaves this method.
        return boost::posix_time::ptime();
    }
}

// Builds the schema's file name from the plug-in type, without a folder: type "Abc" gives
// "Abc_initialconfig.xsd". parseInitialConfigBase does not use it and runs no schema check itself.
QString PluginXMLParserBase::initialConfigSchemaFile(const QString &pluginType)
{
    return pluginType + QStringLiteral("_initialconfig.xsd");
}

// Reads the settings a plug-in starts with. An element that is missing or has no text leaves its
// member at the earlier value, so defaults set beforehand survive. Unknown elements are passed
// over without an error.
int PluginXMLParserBase::parseInitialConfigBase(QString xml, QString &error)
{
    error = QString();
    // The channels are emptied before reading starts, so after a failed parse they hold only what
    // came before the error, not the previous configuration.
    channelList.clear();
    channelMap.clear();
    // True until the first channel with a negLabel attribute has supplied the candidate for the
    // common reference electrode.
    bool referencePending = true;

    const auto onStart = [&](QXmlStreamReader &reader) -> bool {
        const QStringRef name = reader.name();
        if (name == QLatin1String("PatientID")) {
            readText(reader, patientID);
        } else if (name == QLatin1String("SessionID")) {
            readText(reader, sessionID);
        } else if (name == QLatin1String("ResultStorageLocation")) {
            // Only a storage location with text marks the connection as initialized; database
            // name, port or user alone do not.
            if (readText(reader, connectionArgs.hostOrFolder)) connectionArgs.isInitialized = true;
        } else if (name == QLatin1String("DatabaseName")) {
            readText(reader, connectionArgs.databaseName);
        } else if (name == QLatin1String("DatabasePort")) {
            readText(reader, connectionArgs.port);
        } else if (name == QLatin1String("DatabaseUserName")) {
            readText(reader, connectionArgs.user);
        } else if (name == QLatin1String("DatabasePassword")) {
            readText(reader, connectionArgs.password);
        } else if (name == QLatin1String("TrustServerCertificate")) {
            QString text;
            // Any text other than "true" turns the setting off, while an element without text
            // leaves it as it was.
            if (readText(reader, text))
                connectionArgs.trustServerCertificate = text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        } else if (name == QLatin1String("GUIEnabled")) {
            readSwitch(reader, isGUIEnabled);
        } else if (name == QLatin1String("ShowGUIOnStartUp")) {
            readSwitch(reader, isShowGUIOnStartUp);
        } else if (name == QLatin1String("File")) {
            // The attributes have to be taken before readText, which moves the reader off the
            // start tag that carries them.
            const QXmlStreamAttributes attributes = reader.attributes();
            if (attributes.hasAttribute(QLatin1String("modality")))
                fileModalities.append(attributes.value(QLatin1String("modality")).toString());
            // Modality and file name are appended independently, each only when present, so the
            // two lists match by index only if every File element has both.
            QString file;
            if (readText(reader, file)) fileNames.append(file);
        } else if (name == QLatin1String("WindowTitle")) {
            readText(reader, windowTitle);
        } else if (name == QLatin1String("ResultStorageInDBEnabled")) {
            readSwitch(reader, isDatabaseStorageEnabled);
        } else if (name == QLatin1String("TransferMarkerEnabled")) {
            // The order in the document matters: the result switches that follow are read only
            // while this one is on at that moment. Standing before it, or with it off, they are
            // passed over and keep their values.
            readSwitch(reader, isTransferMarkerEnabled);
        } else if (isTransferMarkerEnabled && name == QLatin1String("TransferSeizureResults")) {
            readSwitch(reader, isTransferSeizureResults);
        } else if (isTransferMarkerEnabled && name == QLatin1String("TransferSeizureICUResults")) {
            readSwitch(reader, isTransferSeizureICUResults);
        } else if (isTransferMarkerEnabled && name == QLatin1String("TransferACNSResults")) {
            readSwitch(reader, isTransferACNSResults);
        } else if (isTransferMarkerEnabled && name == QLatin1String("TransferBGFrequencyResults")) {
            readSwitch(reader, isTransferBGFrequencyResults);
        } else if (isTransferMarkerEnabled && name == QLatin1String("TransferAEEGResults")) {
            readSwitch(reader, isTransferAEEGResults);
        } else if (isTransferMarkerEnabled && name == QLatin1String("TransferHeartRateResults")) {
            readSwitch(reader, isTransferHeartRateResults);
        } else if (name == QLatin1String("TransferBinaryEnabled")) {
            readSwitch(reader, isTransferBinaryEnabled);
        } else if (name == QLatin1String("EEGDataTransferFromOutside")) {
            readSwitch(reader, isEEGDataTransferFromOutside);
        } else if (name == QLatin1String("dotsPerCmX") || name == QLatin1String("dotsPerCmY")) {
            // Both axes share one branch; this flag picks the target member and the name shown in
            // the error text.
            const bool horizontal = name == QLatin1String("dotsPerCmX");
            QString text;
            if (readText(reader, text)) {
                bool ok = false;
                // The C locale fixes the point as decimal separator, so "37.8" reads the same
                // whatever language the system is set to.
                const float value = QLocale::c().toFloat(text, &ok);
                if (!ok) {
                    fail(error, initialConfigError +
                                    (horizontal ? QStringLiteral("dotsPerCmX") : QStringLiteral("dotsPerCmY")) +
                                    QStringLiteral(" cannot be converted to floating point number."));
                    // Ends the whole reading, not just this element: readDocument returns -2 and
                    // the text set by fail is kept as the error.
                    return false;
                }
                (horizontal ? dotsPerCmX : dotsPerCmY) = value;
            }
        } else if (name == QLatin1String("ShowResults")) {
            readText(reader, startUpShowResultsTime);
        } else if (name == QLatin1String("Patient")) {
            // The names can also come from the PatientFirstName and PatientLastName elements;
            // whichever stands later in the document wins. An attribute that is present but empty
            // overwrites the member with an empty text.
            const QXmlStreamAttributes attributes = reader.attributes();
            if (attributes.hasAttribute(QLatin1String("forname")))
                patientFirstName = attributes.value(QLatin1String("forname")).toString();
            if (attributes.hasAttribute(QLatin1String("surname")))
                patientLastName = attributes.value(QLatin1String("surname")).toString();
            if (attributes.hasAttribute(QLatin1String("birthdate")))
                patientBirthDate = attributes.value(QLatin1String("birthdate")).toString();
        } else if (name == QLatin1String("PatientFirstName")) {
            readText(reader, patientFirstName);
        } else if (name == QLatin1String("PatientLastName")) {
            readText(reader, patientLastName);
        } else if (name == QLatin1String("CalculationMode")) {
            readText(reader, calculationMode);
        } else if (name == QLatin1String("SamplesPerSecond")) {
            QString text;
            // An element without text is not an error; the rate keeps its earlier value and
            // reading goes on.
            if (!readText(reader, text)) return true;
            // The rate must be written as a fraction, even a whole one: "256/1" is accepted, "256"
            // is refused. Finding the slash also guarantees that the split below yields at least
            // two parts.
            const int slash = text.indexOf(QLatin1Char('/'));
            if (slash < 0) {
                fail(error, initialConfigError + QStringLiteral("Sampling rate of input data (") + text +
                                QStringLiteral(") is no fraction of the form numerator/denominator."));
                return false;
            }
            const QStringList parts = text.split(QLatin1Char('/'));
            // toInt gives 0 for text that is no number. An unreadable denominator is thus caught
            // by the zero check, an unreadable numerator by the 100 Hz limit, since 0/1 is 0.
            const int numerator = parts.at(0).toInt();
            const int denominator = parts.at(1).toInt();
            // Must stay ahead of the divisions below, one of which is an integer division.
            if (denominator == 0) {
                fail(error, initialConfigError + QStringLiteral("Sampling rate of input data (") + text +
                                QStringLiteral(") has no valid denominator."));
                return false;
            }
            try {
                samplesPerSecond = Rational::Rational<int>(numerator, denominator);
            } catch (const std::exception &) {
                fail(error, initialConfigError + QStringLiteral("Sampling rate of input data (") + text +
                                QStringLiteral(") cannot be represented."));
                return false;
            }
            // "200/2" is exactly 100 and passes; "199/2" is 99.5 and is refused. The message then
            // shows 99, because its own division is done in integers.
            if (static_cast<double>(numerator) / static_cast<double>(denominator) < 100.0) {
                fail(error, initialConfigError + QStringLiteral("Sampling rate of input data (") +
                                QString::number(numerator / denominator) + QStringLiteral(") is less than 100 Hz."));
                return false;
            }
        } else if (name == QLatin1String("SecondsPerCycle")) {
            // Accepted for older writers; the cycle length is the plug-in's own.
        } else if (name == QLatin1String("BeginTime")) {
            // Sets the recording and the analysis range alike. parseAnalysisTimeRangeConfig can
            // later change the analysis range on its own.
            QString text;
            if (readText(reader, text)) {
                recordingBeginTime = text;
                analysisBeginTime = text;
            }
        } else if (name == QLatin1String("EndTime")) {
            QString text;
            if (readText(reader, text)) {
                recordingEndTime = text;
                analysisEndTime = text;
            }
        } else if (name == QLatin1String("Channel")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            s_pluginChannel channel;
            if (attributes.hasAttribute(QLatin1String("posLabel")))
                channel.posLabel = attributes.value(QLatin1String("posLabel")).toString();
            // A missing channelType attribute gives an empty value, which counts as not EEG.
            const bool isEEG =
                attributes.value(QLatin1String("channelType")).compare(QLatin1String("EEG"), Qt::CaseInsensitive) == 0;
            if (attributes.hasAttribute(QLatin1String("negLabel"))) {
                channel.negLabel = attributes.value(QLatin1String("negLabel")).toString();
                // Finds the reference shared by the EEG channels. The first negLabel is the
                // candidate, and an EEG channel with another non-empty label clears it. For EEG
                // channels with "Cz", "Cz", "A1", "Cz" it goes Cz, Cz, empty, empty: once cleared,
                // no later label equals the empty text, so it cannot come back.
                if (referencePending) {
                    referenceElectrode = channel.negLabel;
                    referencePending = false;
                }
                if (!channel.negLabel.isEmpty() && isEEG &&
                    channel.negLabel.compare(referenceElectrode, Qt::CaseInsensitive) != 0)
                    referenceElectrode.clear();
                // Done after the comparison above, so the placeholder "Unknown" is never taken for
                // a reference electrode.
                if (channel.negLabel.isEmpty() && isEEG) channel.negLabel = QStringLiteral("Unknown");
            }
            // Only a Channel with a channelType attribute is recorded. One without it can still
            // take part in choosing the reference electrode.
            if (attributes.hasAttribute(QLatin1String("channelType"))) {
                channel.channelType = attributes.value(QLatin1String("channelType")).toString();
                // The map is keyed by posLabel, and parseChannelSelector later replaces its
                // content with the labels of its own message.
                channelMap.insert(channel.posLabel, QStringLiteral("1"));
                channelList.push_back(channel);
            }
        }
        return true;
    };

    QString readerError;
    const int result = readDocument(xml, onStart, readerError);
    // The handler has already reported the exact reason; going on would overwrite it with the
    // general parsing error and an empty reader text.
    if (result == -2) return -1;
    if (result != 0) {
        fail(error, QStringLiteral("unknownError: PluginXMLParserBase::parseInitialConfigBase : error while parsing "
                                   "'IntialConfig' XML message. Error string: ") +
                        readerError);
        return -1;
    }
    return 0;
}

// Applies a window message. Elements that are absent leave their members unchanged, so a message
// may carry only part of the window's state.
int PluginXMLParserBase::parseWindowConfig(QString xml, QString &error)
{
    return parseMessage(xml, QStringLiteral("parseWindowConfig"), QStringLiteral("WindowConfig"),
                        QStringLiteral("windowconfig.xsd"), error, [&](QXmlStreamReader &reader) {
                            const QStringRef name = reader.name();
                            if (name == QLatin1String("IsWindowShown")) {
                                readSwitch(reader, isWindowShown);
                            } else if (name == QLatin1String("IsWindowTopmost")) {
                                readSwitch(reader, isWindowTopmost);
                            } else if (name == QLatin1String("IsWindowMaximized")) {
                                readSwitch(reader, isWindowMaximized);
                            } else if (name == QLatin1String("WindowPos")) {
                                const QXmlStreamAttributes attributes = reader.attributes();
                                const int x = intAttribute(attributes, QStringLiteral("x"), -1);
                                const int y = intAttribute(attributes, QStringLiteral("y"), -1);
                                // -1 stands for a missing attribute and is stored as such;
                                // anything below it, such as -20, is ignored and the old position
                                // stays. Text that is no number arrives here as 0.
                                if (x >= -1) windowPosX = x;
                                if (y >= -1) windowPosY = y;
                            } else if (name == QLatin1String("WindowSize")) {
                                const QXmlStreamAttributes attributes = reader.attributes();
                                const int h = intAttribute(attributes, QStringLiteral("height"), -1);
                                const int w = intAttribute(attributes, QStringLiteral("width"), -1);
                                // -1 passes through unchanged, and any other value below the
                                // minimum is raised to it. With a minimum of 300, a height of 200
                                // becomes 300, 450 stays 450 and -1 stays -1.
                                windowHeight = (h >= minimumWindowHeight || h == -1) ? h : minimumWindowHeight;
                                windowWidth = (w >= minimumWindowWidth || w == -1) ? w : minimumWindowWidth;
                            } else if (name.compare(QLatin1String("isWindowFrameless"), Qt::CaseInsensitive) == 0) {
                                QString text;
                                if (readText(reader, text)) {
                                    const bool on = text.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
                                    const bool off = text.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0;
                                    if (on || off) {
                                        // The old state has to be saved before the new one is
                                        // stored, so that comparing the two shows whether the
                                        // frame changed. readSwitch would not do here, because the
                                        // saving must happen only for a valid "on" or "off". A
                                        // repeated "on" leaves both true.
                                        wasWindowFrameless = isWindowFrameless;
                                        isWindowFrameless = on;
                                    }
                                }
                            } else if (name.compare(QLatin1String("isWindowForcedToForeground"), Qt::CaseInsensitive) ==
                                       0) {
                                readSwitch(reader, isWindowForcedToForeground);
                            }
                            return true;
                        });
}

// Reads only the visibility; position, size and the other window settings stay as
// parseWindowConfig left them.
int PluginXMLParserBase::parseHideWindowConfig(QString xml, QString &error)
{
    return parseMessage(xml, QStringLiteral("parseHideWindowConfig"), QStringLiteral("HideWindowConfig"),
                        QStringLiteral("hidewindowconfig.xsd"), error, [&](QXmlStreamReader &reader) {
                            if (reader.name() == QLatin1String("IsWindowShown")) readSwitch(reader, isWindowShown);
                            return true;
                        });
}

// The two ends are treated differently: a new begin time applies to recording and analysis, a new
// end time only to the analysis. recordingEndTime keeps its value.
int PluginXMLParserBase::parseBeginTimeConfig(QString xml, QString &error)
{
    return parseMessage(xml, QStringLiteral("parseBeginTimeConfig"), QStringLiteral("BeginTimeConfig"),
                        QStringLiteral("begintimeconfig.xsd"), error, [&](QXmlStreamReader &reader) {
                            QString text;
                            if (reader.name() == QLatin1String("BeginTime")) {
                                if (readText(reader, text)) {
                                    recordingBeginTime = text;
                                    analysisBeginTime = text;
                                }
                            } else if (reader.name() == QLatin1String("EndTime")) {
                                readText(reader, analysisEndTime);
                            }
                            return true;
                        });
}

// Changes only the range to be analysed; the recording's own times are left alone.
int PluginXMLParserBase::parseAnalysisTimeRangeConfig(QString xml, QString &error)
{
    return parseMessage(xml, QStringLiteral("parseAnalysisTimeRangeConfig"), QStringLiteral("AnalysisTimeRangeConfig"),
                        QStringLiteral("analysistimerangeconfig.xsd"), error, [&](QXmlStreamReader &reader) {
                            if (reader.name() == QLatin1String("BeginTime"))
                                readText(reader, analysisBeginTime);
                            else if (reader.name() == QLatin1String("EndTime"))
                                readText(reader, analysisEndTime);
                            return true;
                        });
}

// Here "yes" sets the flag and any other text clears it, so the sender can also withdraw an
// earlier "yes".
int PluginXMLParserBase::parseIsFinished(QString xml, QString &error)
{
    return parseMessage(xml, QStringLiteral("parseIsFinished"), QStringLiteral("IsFinished"),
                        QStringLiteral("isfinished.xsd"), error, [&](QXmlStreamReader &reader) {
                            if (reader.name() == QLatin1String("isFinished")) readYes(reader, isAnalysisFinished);
                            return true;
                        });
}

// The time is kept as the text received; nothing here checks that it can be read as a time beyond
// what the schema demands.
int PluginXMLParserBase::parseSelectMarker(QString xml, QString &error)
{
    return parseMessage(xml, QStringLiteral("parseSelectMarker"), QStringLiteral("SelectMarker"),
                        QStringLiteral("selectmarker.xsd"), error, [&](QXmlStreamReader &reader) {
                            if (reader.name() == QLatin1String("BeginTime")) readText(reader, selectedMarkerTime);
                            return true;
                        });
}

// Writes showResultsTime, which is separate from startUpShowResultsTime, the value that a
// ShowResults element in the initial configuration fills.
int PluginXMLParserBase::parseShowResults(QString xml, QString &error)
{
    return parseMessage(xml, QStringLiteral("parseShowResults"), QStringLiteral("ShowResults"),
                        QStringLiteral("showresults.xsd"), error, [&](QXmlStreamReader &reader) {
                            if (reader.name() == QLatin1String("BeginTime")) readText(reader, showResultsTime);
                            return true;
                        });
}

// Follows the same yes-or-not rule as parseIsFinished; an isRecovered element without text leaves
// the flag as it was.
int PluginXMLParserBase::parseDatabaseIsRecovered(QString xml, QString &error)
{
    return parseMessage(xml, QStringLiteral("parseDatabaseIsRecovered"), QStringLiteral("DatabaseIsRecovered"),
                        QStringLiteral("databaseisrecovered.xsd"), error, [&](QXmlStreamReader &reader) {
                            if (reader.name() == QLatin1String("isRecovered")) readYes(reader, isDatabaseRecovered);
                            return true;
                        });
}

// Rebuilds channelMap from the message, with the label as key and the text of the disabled
// attribute as value. channelList is not touched.
int PluginXMLParserBase::parseChannelSelector(const QString &xml, QString &error)
{
    error = QString();
    // The map is emptied only once the message has passed its schema: a refused message
    // changes nothing.
    bool emptied = false;
    // Lives outside the handler because it must last from one start tag to the next: a label seen
    // without a disabled attribute waits for the next Channel that has one.
    QString currentLabel;
    return parseMessage(xml, QStringLiteral("parseChannelSelector"), QStringLiteral("ChannelConfig"),
                        QStringLiteral("channelselection.xsd"), error, [&](QXmlStreamReader &reader) {
                            // The handler first runs for the root's start tag, so a valid message
                            // without any Channel still leaves the map empty. The flag keeps later
                            // tags from wiping the entries just added.
                            if (!emptied) {
                                channelMap.clear();
                                emptied = true;
                            }
                            if (reader.name() != QLatin1String("Channel")) return true;
                            const QXmlStreamAttributes attributes = reader.attributes();
                            if (attributes.hasAttribute(QLatin1String("label")))
                                currentLabel = attributes.value(QLatin1String("label")).toString();
                            if (attributes.hasAttribute(QLatin1String("disabled"))) {
                                channelMap.insert(currentLabel, attributes.value(QLatin1String("disabled")).toString());
                                // Cleared once used, so that a following Channel without a label
                                // does not overwrite the entry just made.
                                currentLabel.clear();
                            }
                            return true;
                        });
}
