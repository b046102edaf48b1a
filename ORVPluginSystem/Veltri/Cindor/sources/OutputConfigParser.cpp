/*
 * Turns XML texts into rates, delays, channel labels and a channel count. The three parse methods
 * share one streaming loop and differ only in the callback they hand it, which runs on each start
 * element and writes straight into the caller's variables. Elements are matched by name at
 * whatever depth they stand, and unknown names are passed over. No state is kept between calls.
 */
#include "OutputConfigParser.h"

#include <QByteArray>
#include <QDebug>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QtGlobal>

#include <exception>

namespace {

// A rational element with both "num" and "den" replaces `target`; one without either is ignored.
// False when the denominator reads 0, which no rational can carry.
bool readRational(const QXmlStreamAttributes &attributes, Rational::Rational<int> &target)
{
    if (!attributes.hasAttribute(QStringLiteral("num")) || !attributes.hasAttribute(QStringLiteral("den")))
        return true;
    // Text that is not a number reads as 0: den="x" makes the whole parse fail, while num="x" with
    // den="1" gives a rate of 0.
    const int num = attributes.value(QStringLiteral("num")).toString().toInt(nullptr, 10);
    const int den = attributes.value(QStringLiteral("den")).toString().toInt(nullptr, 10);
    try {
        target = Rational::Rational<int>(num, den);
    } catch (const std::exception &) {
        // The constructor throws before the assignment, so the target keeps its earlier value.
        return false;
    }
    return true;
}

// The common reading loop: `onStart` sees every start element and returns false to stop at a
// rate that cannot be formed.
template <typename OnStart>
int readElements(const QString &xml, const char *errorPrefix, OnStart onStart)
{
    QXmlStreamReader reader(xml.toUtf8());
    while (!reader.atEnd()) {
        reader.readNext();
        // A refused element leaves the reader without an error of its own, so this case has to log
        // and return here; the check after the loop would miss it.
        if (reader.isStartElement() && !onStart(reader)) {
            qCritical().noquote() << QString::fromLatin1(errorPrefix) + QStringLiteral("a rate or delay has the denominator 0.");
            return -1;
        }
    }
    // The loop also ends on malformed XML. An empty or cut-off text counts as a premature end and
    // gives -1.
    if (reader.hasError()) {
        qCritical().noquote() << QString::fromLatin1(errorPrefix) + reader.errorString();
        return -1;
    }
    return 0;
}

}  // namespace

int OutputConfigParser::parseOutputConfigAEEG(QString xml, s_OutputConfig &config)
{
    int channelIndex = 0;
    return readElements(
        xml,
        "PluginXMLParser::parseOutputConfigAEEG : error while parsing 'parseOutputConfigAEEG' XML. Error string: ",
        [&](QXmlStreamReader &reader) {
            const QStringRef name = reader.name();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (name == QLatin1String("SamplesPerSecond"))
                return readRational(attributes, config.samplesPerSecond);
            if (name == QLatin1String("EffectiveDelay"))
                return readRational(attributes, config.effectiveDelay);
            if (name == QLatin1String("Channel") && attributes.hasAttribute(QStringLiteral("Pos"))) {
                const QString pos = attributes.value(QStringLiteral("Pos")).toString();
                // Each channel has a minimum and a maximum trace; the minimum one names the
                // channel and the other one moves on to the next channel.
                if (pos.contains(QLatin1String("_min"), Qt::CaseInsensitive)) {
                    // The test above ignores case but this search does not: "C3_min" gives 2 and
                    // the label "C3", while "C3_MIN" gives -1 and keeps its full text.
                    const int at = pos.indexOf(QLatin1String("_min"), 0, Qt::CaseSensitive);
                    const QString label = at < 0 ? pos : pos.left(at);
                    config.channelMap.emplace(channelIndex, label);
                } else {
                    // The order of the traces matters: "C3_min", "C3_max", "C4_min" store C3 under
                    // 0 and C4 under 1.
                    ++channelIndex;
                }
            }
            return true;
        });
}

// The caller's starting values act as defaults: ResultDBManager passes 2/1 and 0/1, which stand
// when the text has no complete rate or delay.
int OutputConfigParser::parseOutputConfigECG(QString xml, Rational::Rational<int> &samplesPerSecond,
                                             Rational::Rational<int> &effectiveDelay)
{
    return readElements(
        xml,
        "PluginXMLParser::parseOutputConfigECG : error while parsing 'parseOutputConfigECG' XML. Error string: ",
        [&](QXmlStreamReader &reader) {
            const QStringRef name = reader.name();
            if (name == QLatin1String("SamplesPerSecond"))
                return readRational(reader.attributes(), samplesPerSecond);
            if (name == QLatin1String("EffectiveDelay"))
                return readRational(reader.attributes(), effectiveDelay);
            return true;
        });
}

int OutputConfigParser::parseOutputConfigFilter(QString xml, int &channelCount)
{
    return readElements(
        xml,
        "PluginXMLParser::parseOutputConfigFilter : error while parsing 'parseOutputConfigFilter' XML. Error string: ",
        [&](QXmlStreamReader &reader) {
            if (reader.name() == QLatin1String("Channel"))
                ++channelCount;
            return true;
        });
}
