/*
 * Converts a parameter block to its XML document and back. param2xml builds the text by hand in a
 * fixed element order, passing real numbers through number5 and strings through attribute, while
 * xml2param goes through the start elements and picks fields by name, so it accepts any order.
 * Real values come back rounded to five decimals: 0.1234567 is written as 0.12346. An element or
 * attribute renamed on one side must be renamed on the other, since unknown names are ignored
 * without a message.
 */
#include "ParamBlock.h"

#include "SegmentBuffer.h"

#include <QDebug>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>

namespace {

QString number5(double x)
{
    // Halves away from zero at the fifth decimal before printing, so that 1.000005 prints as
    // 1.00001 whatever the binary representation would make of it. Written with "." whatever
    // the program's locale (a Qt program takes the system's, which may write a decimal comma
    // that the readers would take for no number); room for the longest double in this format.
    char text[400];
    // The largest finite double has 309 digits before the point; with sign, point and five
    // decimals that is 316 characters, well within the buffer. Should the conversion fail all the
    // same, the text is empty.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, roundToDecimals(x, 5),
                                                 std::chars_format::fixed, 5);
    return QString::fromLatin1(text, r.ec == std::errc() ? int(r.ptr - text) : 0);
}

// Replaces the characters that would end the attribute value or break the markup. Each input
// character is handled once, so the ampersand of an inserted entity is not escaped again: A<B
// becomes A&lt;B.
QString attribute(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

void param2xml(const s_ParamBlockType1 &block, QByteArray &out)
{
    QString text;
    text += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    text += "<ParameterBlock>\n";
    text += "   <maxSegmentDelay Value=\"" + number5(block.maxSegmentDelay) + "\"/>\n";
    text += "   <maxSegmentLength Value=\"" + number5(block.maxSegmentLength) + "\"/>\n";
    text += "   <referenceElectrode Value=\"" + attribute(block.referenceElectrode) + "\"/>\n";
    // A pair holds Pos first and Neg second although Neg is written first; swapping first and
    // second here would reverse the polarity of each channel for the reader.
    for (const auto &channel : block.channels)
        text += "   <Channel Neg=\"" + attribute(channel.second) + "\" Pos=\"" + attribute(channel.first) + "\"/>\n";
    for (const QString &e : block.electrodes) text += "   <Electrode Label=\"" + attribute(e) + "\"/>\n";
    for (const QString &e : block.electrodes4Clusters)
        text += "   <Electrodes4Clusters Name=\"" + attribute(e) + "\"/>\n";
    text += "   <samplesPerCycle Value=\"" + QString::number(block.samplesPerCycle) + "\"/>\n";
    text += "   <samplesPerSecond Value=\"" + number5(block.samplesPerSecond) + "\"/>\n";
    text += "   <MaxOffsetBeginEnd Value=\"" + number5(block.MaxOffsetBeginEnd) + "\"/>\n";
    text += "   <EEGMultiFactor Value=\"" + number5(block.EEGMultiFactor) + "\"/>\n";
    text += "</ParameterBlock>";
    out.clear();
    out.append(text.toUtf8());
}

int xml2param(const QString &text, s_ParamBlockType1 &block)
{
    QXmlStreamReader xml(text.toUtf8());
    // Captures the reader by reference and looks at the element it currently stands on. Without a
    // Value attribute the field keeps what it held; a Value that is no number sets it to 0, so
    // "abc" overwrites an earlier 5.0.
    auto real = [&](double &field) {
        const QXmlStreamAttributes a = xml.attributes();
        if (!a.hasAttribute("Value")) return;
        bool ok = false;
        const double v = a.value("Value").toString().toDouble(&ok);  // "." whatever the locale
        field = ok ? v : 0.0;
    };
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QStringRef name = xml.name();
        const QXmlStreamAttributes a = xml.attributes();
        if (name == QLatin1String("maxSegmentDelay")) real(block.maxSegmentDelay);
        else if (name == QLatin1String("maxSegmentLength")) real(block.maxSegmentLength);
        else if (name == QLatin1String("samplesPerSecond")) real(block.samplesPerSecond);
        else if (name == QLatin1String("MaxOffsetBeginEnd")) real(block.MaxOffsetBeginEnd);
        else if (name == QLatin1String("EEGMultiFactor")) real(block.EEGMultiFactor);
        else if (name == QLatin1String("samplesPerCycle")) {
            if (a.hasAttribute("Value")) {
                bool ok = false;
                // Only a whole decimal number is accepted: "20" gives 20, while "20.0" fails the
                // conversion and gives 0.
                const int v = a.value("Value").toString().toInt(&ok, 10);
                block.samplesPerCycle = ok ? v : 0;
            }
        } else if (name == QLatin1String("referenceElectrode")) {
            if (a.hasAttribute("Value")) block.referenceElectrode = a.value("Value").toString();
        } else if (name == QLatin1String("Channel")) {
            // A missing attribute reads as an empty string and the entry is still appended, so
            // list positions match the document order.
            block.channels.emplace_back(a.value("Pos").toString(), a.value("Neg").toString());
        } else if (name == QLatin1String("Electrode")) {
            block.electrodes.push_back(a.value("Label").toString());
        } else if (name == QLatin1String("Electrodes4Clusters")) {
            block.electrodes4Clusters.push_back(a.value("Name").toString());
        }
    }
    // An empty text also ends here, because the reader reports a premature end of the document.
    if (xml.hasError()) {
        qCritical().noquote() << "KalvoCommon => error parsing ParamBlockType1";
        return -1;
    }
    return 0;
}
