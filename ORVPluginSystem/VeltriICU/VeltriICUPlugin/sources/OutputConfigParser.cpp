/*
 * Reads a rate, a delay and channel labels or a channel count in one forward pass of a stream
 * reader. Each parse gives readConfig the targets it wants filled and two callbacks, and
 * readConfig alone judges malformed XML and bad denominators. Values go straight into the caller's
 * objects with no rollback, so after -1 they may be half updated. Faults are only logged here;
 * ResultDBManager::restoreOutputConfigs turns the code into its error report.
 */
#include "OutputConfigParser.h"

#include <QByteArray>
#include <QDebug>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <exception>

namespace {

// An element with both "num" and "den" replaces `target`; one lacking either is skipped. False
// when the denominator reads 0.
bool readRational(const QXmlStreamAttributes &attributes, Rational::Rational<int> &target)
{
    if (!attributes.hasAttribute(QStringLiteral("num")) || !attributes.hasAttribute(QStringLiteral("den")))
        return true;
    const int num = attributes.value(QStringLiteral("num")).toString().toInt(nullptr, 10);
    // Text that is no decimal integer reads as 0, so den="x" is refused just as den="0" is.
    const int den = attributes.value(QStringLiteral("den")).toString().toInt(nullptr, 10);
    if (den == 0)
        return false;
    try {
        target = Rational::Rational<int>(num, den);
    } catch (const std::exception &) {
        // The throw comes before the assignment, so the target keeps its old value.
        return false;
    }
    return true;
}

// The reading loop of every parse: rates and delays here, "Channel" start elements with a "Pos"
// value to `onChannel`, every start element to `onAny`.
template <typename OnChannel, typename OnAny>
int readConfig(const QString &xml, const QString &errorPrefix, Rational::Rational<int> *rate,
               Rational::Rational<int> *delay, OnChannel onChannel, OnAny onAny)
{
    // No text (an output the runner gives no configuration for) names nothing: nothing changes.
    if (xml.trimmed().isEmpty())
        return 0;
    QXmlStreamReader reader(xml.toUtf8());
    // Needed beside the reader's own error state, which stays clear when well-formed XML carries a
    // bad number.
    bool badRational = false;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QStringRef name = reader.name();
        // Runs before the "Pos" test, so the filter parse also counts a channel that gets no
        // label.
        onAny(name);
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == QLatin1String("SamplesPerSecond")) {
            // A null target skips the element unread: a zero denominator is no fault for the
            // filter parse.
            if (rate && !readRational(attributes, *rate)) {
                badRational = true;
                break;
            }
        } else if (name == QLatin1String("EffectiveDelay")) {
            if (delay && !readRational(attributes, *delay)) {
                badRational = true;
                break;
            }
        } else if (name == QLatin1String("Channel") && attributes.hasAttribute(QStringLiteral("Pos"))) {
            onChannel(attributes.value(QStringLiteral("Pos")).toString());
        }
    }
    if (badRational) {
        qCritical().noquote() << errorPrefix + QStringLiteral("a rate or delay has the denominator 0.");
        return -1;
    }
    // The loop also ends on a fault, such as a text cut off inside an element, so only this check
    // tells that from a full read.
    if (reader.hasError()) {
        qCritical().noquote() << errorPrefix + reader.errorString();
        return -1;
    }
    return 0;
}

}  // namespace

int OutputConfigParser::parseOutputConfigAEEG(QString xml, s_OutputConfig &config)
{
    // Pos values C3_min, C3_max, C4_min, C4_max store C3 under 0, move on to 1 at C3_max and store
    // C4 under 1. A second trace besides the minimum would leave a gap in the numbers.
    int derivation = 0;
    return readConfig(
        xml,
        QStringLiteral("PluginXMLParser::parseOutputConfigAEEG : error while parsing 'parseOutputConfigAEEG' XML. "
                       "Error string: "),
        &config.samplesPerSecond, &config.effectiveDelay,
        [&](const QString &pos) {
            if (!pos.contains(QLatin1String("_min"), Qt::CaseInsensitive)) {
                ++derivation;
                return;
            }
            const int at = pos.indexOf(QLatin1String("_min"), 0, Qt::CaseSensitive);
            // A suffix in another case, such as C3_Min, is not found here and the whole text
            // becomes the label.
            config.channelMap.emplace(derivation, at < 0 ? pos : pos.left(at));
        },
        [](const QStringRef &) {});
}

// The caller presets both values, as they stand when the text is blank or lacks them:
// restoreOutputConfigs passes 2/1 and 0/1.
int OutputConfigParser::parseOutputConfigECG(QString xml, Rational::Rational<int> &samplesPerSecond,
                                             Rational::Rational<int> &effectiveDelay)
{
    return readConfig(
        xml,
        QStringLiteral("PluginXMLParser::parseOutputConfigECG : error while parsing 'parseOutputConfigECG' XML. "
                       "Error string: "),
        &samplesPerSecond, &effectiveDelay, [](const QString &) {}, [](const QStringRef &) {});
}

int OutputConfigParser::parseOutputConfigFilter(QString xml, int &channelCount)
{
    // Every "Channel" start element counts, with or without attributes; rates are not read.
    return readConfig(
        xml,
        QStringLiteral("PluginXMLParser::parseOutputConfigFilter : error while parsing 'parseOutputConfigFilter' XML. "
                       "Error string: "),
        nullptr, nullptr, [](const QString &) {},
        [&](const QStringRef &name) {
            // Counts on from the caller's value, which therefore has to be set beforehand.
            if (name == QLatin1String("Channel"))
                ++channelCount;
        });
}

int OutputConfigParser::parseOutputConfigSeizureICU(QString xml, s_OutputConfig &config)
{
    // Restarts at 0 with each call; a channel without "Pos" uses up no number.
    int number = 0;
    return readConfig(
        xml,
        QStringLiteral("PluginXMLParser::parseOutputConfigSeizureICU : error while parsing "
                       "'parseOutputConfigSeizureICU' XML. Error string: "),
        &config.samplesPerSecond, &config.effectiveDelay,
        [&](const QString &pos) { config.channelMap.emplace(number++, pos); }, [](const QStringRef &) {});
}
