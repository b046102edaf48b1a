// Dispatch of the plug-in specific messages: which of the ten kinds a message is, its parse into
// `parser`, the derived class's operation and the acknowledgement.
#include "PluginBase.h"

#include "ORVXMLValidator.h"

#include <QCoreApplication>
#include <QDebug>

#include <functional>

namespace {

// Which parser flag must be set for a message to be applied. The flag is read before the message
// itself is parsed, so it has the value that earlier messages left there. InitialConfig and
// ChannelSelector carry None and pass whatever the flags say.
enum class Guard { None, GUIEnabled, DatabaseStorageEnabled };
// Decides what happens to the operation's result and who answers the sender. It also governs a
// message that its guard turns away: only AcknowledgeIfWanted can leave that one unanswered.
enum class Finish {
    NoAcknowledge,         // the derived class acknowledges when it is ready (or never)
    AcknowledgeOnSuccess,  // a negative result is logged, otherwise acknowledged
    AcknowledgeAlways,     // the result is not looked at
    AcknowledgeIfWanted,   // IsFinished: only while acknowledgeIsFinished is set
};

// One row of the dispatch table. A message takes the row whose messageType equals its type and
// whose name, prefixed with the plug-in type, occurs in its XML. The row then supplies the guard,
// the parse, the operation and the way to finish.
struct MessageKind
{
    // Looked up with pluginType in front: for the type Kalvo the text searched for is
    // KalvoInitialConfig.
    const char *name;
    const char *alternativeName;  // a second spelling found in the XML, or nullptr
    // Compared without regard to case. It need not be unique: InitialConfig and ChannelSelector
    // both arrive as pluginConfig and are told apart by name only.
    const char *messageType;
    // Applies to the search for both spellings of the name in the XML, not to messageType.
    Qt::CaseSensitivity nameCase;
    Guard guard;
    // Logged when the guard refuses the message. It is nullptr exactly in the rows with
    // Guard::None, so a new guarded row needs a text here.
    const char *guardWarning;
    // Fills the parser from the XML. Anything but 0 refuses the message, and the last argument
    // then goes into the error record as the reason.
    std::function<int(PluginXMLParserBase &, const QString &, QString &)> parse;
    // Takes no arguments because the operation finds its input in `parser`. Being a pointer to a
    // virtual member, it reaches the derived class's override when called.
    int (PluginBase::*apply)();
    Finish finish;
    // May be nullptr only with AcknowledgeAlways and AcknowledgeIfWanted, whose results are not
    // looked at.
    const char *failureText;  // followed by the message type; logged only
};

// Reaches the derived class's protected operations for the table below.
class PluginBaseDispatch : public PluginBase
{
public:
    // The operations are protected in PluginBase, so their addresses can be taken only inside a
    // derived class and by naming them through it. The pointers still have the type of a
    // PluginBase member and can be called on any plug-in object; no PluginBaseDispatch is ever
    // created.
    static const std::vector<MessageKind> &kinds()
    {
        // Built on the first call and kept for the rest of the program. Rows are tried from top to
        // bottom, so a pluginConfig message whose XML held both names would be taken as
        // InitialConfig.
        static const std::vector<MessageKind> table = {
            {"InitialConfig", "IntialConfig", "pluginConfig", Qt::CaseSensitive, Guard::None, nullptr,
             [](PluginXMLParserBase &p, const QString &x, QString &e) { return p.parseInitialConfigBase(x, e); },
             &PluginBaseDispatch::initPlugin, Finish::NoAcknowledge,
             "unknownError: PluginBase::slot_pluginSpecificMessage : unable to initialize the plugin. Message type: "},
            {"ChannelSelector", nullptr, "pluginConfig", Qt::CaseSensitive, Guard::None, nullptr,
             [](PluginXMLParserBase &p, const QString &x, QString &e) { return p.parseChannelSelector(x, e); },
             &PluginBaseDispatch::configureChannelSelector, Finish::NoAcknowledge,
             "unknownError: PluginBase::slot_pluginSpecificMessage : unable to perform channel selection. Message "
             "type: "},
            {"WindowConfig", nullptr, "pluginWindowConfig", Qt::CaseSensitive, Guard::GUIEnabled,
             "PluginBase::pluginSpecificMessage - as isGUIEnabled flag set to false message gets ignored.",
             [](PluginXMLParserBase &p, const QString &x, QString &e) { return p.parseWindowConfig(x, e); },
             &PluginBaseDispatch::configureWindow, Finish::AcknowledgeOnSuccess,
             "unknownError: PluginBase::slot_pluginSpecificMessage : unable to configure gui window of the plugin. "
             "Message type: "},
            {"HideWindowConfig", nullptr, "pluginHideWindowConfig", Qt::CaseInsensitive, Guard::GUIEnabled,
             "PluginBase::slot_pluginSpecificMessage - as isGUIEnabled flag set to false message gets ignored.",
             [](PluginXMLParserBase &p, const QString &x, QString &e) { return p.parseHideWindowConfig(x, e); },
             &PluginBaseDispatch::configureHideWindow, Finish::AcknowledgeOnSuccess,
             "unknownError: PluginBase::slot_pluginSpecificMessage : unable to configure gui window of the plugin. "
             "Message type: "},
            {"BeginTimeConfig", nullptr, "pluginBeginTimeConfig", Qt::CaseSensitive, Guard::None, nullptr,
             [](PluginXMLParserBase &p, const QString &x, QString &e) { return p.parseBeginTimeConfig(x, e); },
             &PluginBaseDispatch::configureBeginTime, Finish::AcknowledgeOnSuccess,
             "unknownError: PluginBase::slot_pluginSpecificMessage : unable to reconfigure the begin time of the "
             "plugin. Message type: "},
            {"ShowResults", nullptr, "pluginShowResults", Qt::CaseSensitive, Guard::None, nullptr,
             [](PluginXMLParserBase &p, const QString &x, QString &e) { return p.parseShowResults(x, e); },
             &PluginBaseDispatch::configureShowResults, Finish::AcknowledgeAlways, nullptr},
            {"IsFinished", nullptr, "pluginIsFinished", Qt::CaseInsensitive, Guard::GUIEnabled,
             "PluginBase::slot_pluginSpecificMessage - as isGUIEnabled flag set to false message gets ignored.",
             [](PluginXMLParserBase &p, const QString &x, QString &e) { return p.parseIsFinished(x, e); },
             &PluginBaseDispatch::configureIsFinished, Finish::AcknowledgeIfWanted, nullptr},
            {"DatabaseIsRecovered", nullptr, "pluginDatabaseIsRecovered", Qt::CaseInsensitive,
             Guard::DatabaseStorageEnabled,
             "PluginBase::slot_pluginSpecificMessage - as isDatabaseStorageEnabled flag set to false message gets "
             "ignored.",
             [](PluginXMLParserBase &p, const QString &x, QString &e) { return p.parseDatabaseIsRecovered(x, e); },
             &PluginBaseDispatch::configureDatabaseIsRecovered, Finish::AcknowledgeAlways, nullptr},
            {"AnalysisTimeRangeConfig", nullptr, "pluginAnalysisTimeRangeConfig", Qt::CaseInsensitive,
             Guard::DatabaseStorageEnabled,
             "PluginBase::slot_pluginSpecificMessage - as isGUIEnabled flag set to false message gets ignored.",
             [](PluginXMLParserBase &p, const QString &x, QString &e) { return p.parseAnalysisTimeRangeConfig(x, e); },
             &PluginBaseDispatch::configureAnalysisTimeRange, Finish::AcknowledgeOnSuccess,
             "unknownError: PluginBase::slot_pluginSpecificMessage : unable to configure a new analysis time range. "
             "Message type: "},
            {"SelectMarker", nullptr, "pluginSelectMarker", Qt::CaseInsensitive, Guard::GUIEnabled,
             "PluginBase::slot_pluginSpecificMessage - as isGUIEnabled flag set to false message gets ignored.",
             [](PluginXMLParserBase &p, const QString &x, QString &e) { return p.parseSelectMarker(x, e); },
             &PluginBaseDispatch::configureSelectMarker, Finish::AcknowledgeOnSuccess,
             "unknownError: PluginBase::slot_pluginSpecificMessage : unable to select marker. Message type: "},
        };
        return table;
    }
};

}  // namespace

// Returns 0 for a message that was applied and also for one ignored because of its guard; -1 when
// the plug-in is exiting, the parse or a checked operation fails, or no row fits.
int PluginBase::slot_pluginSpecificMessage(QString messageType, QString xmlString)
{
    // The base slot_SendError writes no record once isExiting is set, so there this refusal
    // appears in the log only.
    if (isExiting) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_pluginSpecificMessage : plugin is being exited. "
                                   "Please do not send any more request to this plugin."));
        return -1;
    }

    for (const MessageKind &kind : PluginBaseDispatch::kinds()) {
        if (messageType.compare(QLatin1String(kind.messageType), Qt::CaseInsensitive) != 0) continue;
        // The search covers the whole XML text, not just the root element. The plug-in type in
        // front keeps similar names apart: KalvoHideWindowConfig does not contain
        // KalvoWindowConfig.
        const bool named = xmlString.contains(pluginType + QLatin1String(kind.name), kind.nameCase) ||
                           (kind.alternativeName &&
                            xmlString.contains(pluginType + QLatin1String(kind.alternativeName), kind.nameCase));
        if (!named) continue;

        const bool guarded = (kind.guard == Guard::GUIEnabled && !parser.isGUIEnabled) ||
                             (kind.guard == Guard::DatabaseStorageEnabled && !parser.isDatabaseStorageEnabled);
        // An ignored message is neither parsed nor applied, so `parser` stays as it was. The
        // sender still gets the usual acknowledgement, except for IsFinished while
        // acknowledgeIsFinished is off.
        if (guarded) {
            qWarning().noquote() << QLatin1String(kind.guardWarning);
            if (kind.finish != Finish::AcknowledgeIfWanted || acknowledgeIsFinished)
                slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
            return 0;
        }

        // A message refused for its form, like one of no known kind below, leaves the run as it
        // was: only the framework's error record, not the plug-in's error path that stops its
        // still-alive stamp and releases the run's claim.
        QString parseError;
        // Must come before the operation, which reads what the parse has stored in `parser`.
        if (kind.parse(parser, xmlString, parseError) != 0) {
            PluginBase::slot_SendError(
                QStringLiteral("unknownError: PluginBase::slot_pluginSpecificMessage : unable to parse a plugin "
                               "specific message '") +
                pluginType + QLatin1String(kind.name) + QStringLiteral("'. Error message: ") + parseError);
            return -1;
        }

        // Only a negative result counts as failure below; 0 and positive values are both success.
        const int result = (this->*kind.apply)();
        switch (kind.finish) {
        case Finish::NoAcknowledge:
        case Finish::AcknowledgeOnSuccess:
            // The failure is only logged here and no acknowledgement follows. An error record
            // reaches the parent only if the operation wrote one itself.
            if (result < 0) {
                qCritical().noquote() << QLatin1String(kind.failureText) + messageType;
                return -1;
            }
            if (kind.finish == Finish::AcknowledgeOnSuccess)
                slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
            return 0;
        case Finish::AcknowledgeAlways:
            slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
            return 0;
        case Finish::AcknowledgeIfWanted:
            // Read after the operation has run, so a value that configureIsFinished sets decides
            // about this very message.
            if (acknowledgeIsFinished) slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
            return 0;
        }
    }

    // Reached when no row has the type, and also when the type is known but the XML lacks a
    // fitting name for this plug-in type.
    PluginBase::slot_SendError(QStringLiteral("unknownError: PluginBase::slot_pluginSpecificMessage : received "
                                              "unknown plugin specific message. Message type: ") +
                               messageType);
    return -1;
}

// Judges by the XML alone; messageType serves only for the error text.
int PluginBase::isKnownMessageType(QString messageType, QString xmlString)
{
    // Has to be extended together with the dispatch table. A kind missing here would be applied by
    // the dispatch and then still make dispatchCheckedMessage return -1.
    static const char *const names[] = {
        "InitialConfig",   "IntialConfig", "ChannelSelector", "WindowConfig",        "HideWindowConfig",
        "BeginTimeConfig", "ShowResults",  "IsFinished",      "DatabaseIsRecovered", "AnalysisTimeRangeConfig",
        "SelectMarker",
    };
    for (const char *name : names) {
        if (xmlString.contains(pluginType + QLatin1String(name), Qt::CaseSensitive)) return 0;
    }
    reportError(QStringLiteral("unknownError: PluginBase::isKnownMessageType : received unknown plugin specific "
                               "message. Message type: ") +
                messageType);
    return -1;
}

// The type alone does not settle it, since a ChannelSelector is a pluginConfig too.
bool PluginBase::isInitialConfig(const QString &messageType, const QString &xmlString) const
{
    return messageType.compare(QLatin1String("pluginConfig"), Qt::CaseInsensitive) == 0 &&
           (xmlString.contains(pluginType + QStringLiteral("InitialConfig")) ||
            xmlString.contains(pluginType + QStringLiteral("IntialConfig")));
}

// Has to run before the parse that may overwrite the times. There is room for one set, so a second
// call replaces the first.
void PluginBase::keepTimesBeforeMessage()
{
    // Filled by position: recording begin, analysis begin, analysis end. All three are strings, so
    // a changed order would compile unnoticed.
    timesBeforeMessage = {parser.recordingBeginTime, parser.analysisBeginTime, parser.analysisEndTime};
}

// Puts back these three times only; whatever else the message changed in `parser` stays. Without
// an earlier keepTimesBeforeMessage it would set all three to empty strings.
void PluginBase::restoreTimesBeforeMessage()
{
    parser.recordingBeginTime = timesBeforeMessage.recordingBegin;
    parser.analysisBeginTime = timesBeforeMessage.analysisBegin;
    parser.analysisEndTime = timesBeforeMessage.analysisEnd;
}

// Reports nothing itself, which lets a caller learn the refusal without an error record being
// sent.
QString PluginBase::initialConfigSchemaRefusal(const QString &className, const QString &xmlString) const
{
    const QString schema = QCoreApplication::applicationDirPath() + QStringLiteral("/Resources/") +
                           PluginXMLParserBase::initialConfigSchemaFile(pluginType);
    // Any result other than 0 gives the same text, whatever the validator objected to.
    if (ORVXMLValidator().validateXMLfile(xmlString.toUtf8(), schema) != 0)
        return className + QStringLiteral("::slot_pluginSpecificMessage - Error - Validation of "
                                          "pluginconfig-xml against schema file failed.");
    return QString();
}

bool PluginBase::initialConfigFitsSchema(const QString &className, const QString &xmlString)
{
    const QString refusal = initialConfigSchemaRefusal(className, xmlString);
    if (!refusal.isEmpty()) {
        // Goes through the virtual slot_SendError, so a derived class's error path runs here,
        // unlike for the parse refusals in the dispatch.
        reportError(refusal);
        return false;
    }
    return true;
}

int PluginBase::dispatchCheckedMessage(const QString &className, const QString &messageType,
                                       const QString &xmlString)
{
    // Checked before the dispatch, so a refused configuration has neither touched `parser` nor
    // reached initPlugin.
    if (isInitialConfig(messageType, xmlString) && !initialConfigFitsSchema(className, xmlString))
        return -1;
    // The qualified call bypasses the virtual slot. An override that calls dispatchCheckedMessage
    // would otherwise call itself without end.
    if (PluginBase::slot_pluginSpecificMessage(messageType, xmlString) != 0) {
        qCritical().noquote() << className + QStringLiteral("::slot_pluginSpecificMessage - Function "
                                                            "PluginBase::slot_pluginSpecificMessage(messageType, "
                                                            "xmlString) returned with error.");
        return -1;
    }
    // By now the message has been applied or ignored, so a -1 from here undoes nothing.
    return isKnownMessageType(messageType, xmlString);
}
