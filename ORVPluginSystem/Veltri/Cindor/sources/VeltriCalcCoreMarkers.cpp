// Marker messages of the calculation core.
#include "VeltriCalcCore.h"

#include "ApplicationSubPath.h"
#include "ORVXMLValidator.h"

#include <QDebug>
#include <QXmlStreamWriter>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

// Six significant digits without trailing zeros: 12.50 becomes "12.5", and 1234567 becomes
// "1.23457e+06".
QString decimal(double value)
{
    return QString::number(value, 'g', 6);
}

// Values of one matrix column, separated by ";".
QString valueList(const ublas_matrix_dc &matrix, int column)
{
    // A column the matrix does not have yields an empty text. A column holding 1.5 and 3 yields
    // "1.5;3".
    QStringList values;
    if (column < int(matrix.size2()))
        for (size_t r = 0; r < matrix.size1(); ++r)
            values << decimal(matrix(r, column));
    return values.join(QLatin1Char(';'));
}

// Writes the document frame around the markers that `body` writes.
template <typename Body>
QString document(Body body)
{
    // The writer appends directly to this string, so the string is declared first and outlives it.
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("getResult"));
    writer.writeAttribute(QStringLiteral("plugin"), QStringLiteral("Veltri"));
    // The body must close each element it opens, because the next writeEndElement is meant for
    // getResult.
    body(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return text;
}

// Leaves the Marker element open so that the caller can add its children; the caller closes it
// with writeEndElement.
void startMarker(QXmlStreamWriter &writer, int id, const QString &type)
{
    writer.writeStartElement(QStringLiteral("Marker"));
    writer.writeAttribute(QStringLiteral("Id"), QString::number(id));
    writer.writeAttribute(QStringLiteral("Type"), type);
}

// The attributes must follow writeEmptyElement directly, as the writer ends the tag at the next
// element. A null end leaves out the End attribute, which the seizure markers use.
void period(QXmlStreamWriter &writer, const boost::posix_time::ptime &begin, const boost::posix_time::ptime *end)
{
    writer.writeEmptyElement(QStringLiteral("Period"));
    writer.writeAttribute(QStringLiteral("Begin"), VeltriCalcCore::markerTimeText(begin));
    if (end)
        writer.writeAttribute(QStringLiteral("End"), VeltriCalcCore::markerTimeText(*end));
}

// writeCharacters escapes characters such as < and &, so labels and values can be passed as plain
// text.
void attribute(QXmlStreamWriter &writer, const QString &name, const QString &text)
{
    writer.writeStartElement(QStringLiteral("Attribute"));
    writer.writeAttribute(QStringLiteral("name"), name);
    writer.writeCharacters(text);
    writer.writeEndElement();
}

// Turns the codes set by acnsRecords back into text. ACNSMT1 2 is combined with the area, so 2
// with area 3 gives "Gm"; ACNSMT1 1 is combined with the side, so 1 with side 3 gives "R". Other
// combinations give an empty text.
QString mainTermText(const s_DorvikMarker &m)
{
    if (m.ACNSMT1 == 2) {
        switch (m.orientationArea) {
        case 2: return QStringLiteral("Gf");
        case 3: return QStringLiteral("Gm");
        case 4: return QStringLiteral("Go");
        case 5: return QStringLiteral("G");
        default: return QString();
        }
    }
    if (m.ACNSMT1 == 1)
        return m.orientationSide == 3 ? QStringLiteral("R") : m.orientationSide == 2 ? QStringLiteral("L") : QString();
    return QString();
}

}  // namespace

// Gives the time in whole seconds with a blank between date and time. The fraction is cut, not
// rounded: a time part of 10:15:30.900000 becomes 10:15:30.
QString VeltriCalcCore::markerTimeText(const boost::posix_time::ptime &time)
{
    // Handled first so that the replacement of "T" and the cut at the dot only work on a formatted
    // time.
    if (time.is_not_a_date_time())
        return QStringLiteral("not-a-date-time");
    QString text = QString::fromStdString(boost::posix_time::to_iso_extended_string(time));
    text.replace(QLatin1Char('T'), QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
    // The ISO text has a fraction only when it is not zero, so a missing dot means the text is
    // already complete.
    const int dot = text.indexOf(QLatin1Char('.'));
    return dot < 0 ? text : text.left(dot);
}

// Returns the text unchanged when it matches the schema. Otherwise it logs and emits the error and
// returns an empty string in place of the document.
QString VeltriCalcCore::validated(const QString &text, const QString &error)
{
    ORVXMLValidator validator;
    if (validator.validateXMLfile(text.toUtf8(),
                                  resolveApplicationSubPath(QStringLiteral("/Resources/")) +
                                      QStringLiteral("ACNSICU_PD_RA_marker.xsd")) == 0)
        return text;
    qCritical().noquote() << error;
    emit sig_SendError(error);
    return QString();
}

// Reads the records without changing them: acnsRecords has already numbered them. The result is
// checked against the marker schema, so a new or renamed attribute here needs a matching entry
// there.
QString VeltriCalcCore::buildICUMainTermPluginMarker(dorvikMarkerMap &markers)
{
    const QString text = document([&](QXmlStreamWriter &writer) {
        for (const auto &entry : markers) {
            const s_DorvikMarker &m = entry.second;
            startMarker(writer, m.markerID, QStringLiteral("ACNSICU_PD_RA-Veltri"));
            period(writer, m.beginTime, &m.endTime);
            attribute(writer, QStringLiteral("Amplitude"), decimal(m.amplitude));
            attribute(writer, QStringLiteral("Frequency"), decimal(m.frequency));
            attribute(writer, QStringLiteral("ACNSMT1"), mainTermText(m));
            attribute(writer, QStringLiteral("ACNSMT2"), m.ACNSMT2);
            writer.writeEndElement();
        }
    });
    return validated(text, QStringLiteral("VeltriCalcCore::buildICUMainTermPluginMarker - Error - Validation of "
                                          "resultmarker-xml against schema file failed."));
}

// Percentages, voltages and durations go out through decimal(), while the amplitude classes and
// the continuity index are integers. This document is checked against the same schema as the ACNS
// markers.
QString VeltriCalcCore::buildBGEEGPluginMarker(dorvikBGEEGMap &markers)
{
    const QString text = document([&](QXmlStreamWriter &writer) {
        for (const auto &entry : markers) {
            const s_BGEEGMarker &m = entry.second;
            startMarker(writer, m.markerID, QStringLiteral("BG_EEG-Veltri"));
            period(writer, m.beginTime, &m.endTime);
            attribute(writer, QStringLiteral("Voltage_VoltageVal"), decimal(m.voltage));
            attribute(writer, QStringLiteral("Voltage_VoltagePercent"), decimal(m.voltagePerc));
            attribute(writer, QStringLiteral("FreqDist_DeltaPercent"), decimal(m.freqDeltaPerc));
            attribute(writer, QStringLiteral("FreqDist_ThetaPercent"), decimal(m.freqThetaPerc));
            attribute(writer, QStringLiteral("FreqDist_AlphaPercent"), decimal(m.freqAlphaPerc));
            attribute(writer, QStringLiteral("FreqDist_BetaPercent"), decimal(m.freqBetaPerc));
            attribute(writer, QStringLiteral("FreqDist_DeltaAmplitude"), QString::number(m.ampDeltaIndex));
            attribute(writer, QStringLiteral("FreqDist_ThetaAmplitude"), QString::number(m.ampThetaIndex));
            attribute(writer, QStringLiteral("FreqDist_AlphaAmplitude"), QString::number(m.ampAlphaIndex));
            attribute(writer, QStringLiteral("FreqDist_BetaAmplitude"), QString::number(m.ampBetaIndex));
            attribute(writer, QStringLiteral("Continuity_ContinuityIndex"), QString::number(m.continuityIndex));
            attribute(writer, QStringLiteral("Continuity_Suppression"), m.suppressionFlag ? QStringLiteral("1") : QStringLiteral("0"));
            attribute(writer, QStringLiteral("Continuity_VoltageIBI"), decimal(m.voltageIBI));
            attribute(writer, QStringLiteral("Continuity_VoltageBurst"), decimal(m.voltageBurst));
            attribute(writer, QStringLiteral("Continuity_TIBI"), decimal(m.Tibi));
            attribute(writer, QStringLiteral("Continuity_TBURST"), decimal(m.Tburst));
            writer.writeEndElement();
        }
    });
    return validated(text, QStringLiteral("VeltriCalcCore::buildBGEEGPluginMarker - Error - Validation of "
                                          "resultmarker-xml against schema file failed."));
}

// Unlike the segment markers, these records are numbered here, so the map is changed while it is
// written. The text is returned without schema validation.
QString VeltriCalcCore::buildAEEGPluginMarker(dorvikAEEGMap &markers)
{
    return document([&](QXmlStreamWriter &writer) {
        for (auto &entry : markers) {
            s_AEEGMarker &m = entry.second;
            // Drawn from the counter that the segment records use too, so numbers are not repeated
            // between the marker types.
            m.resultID = ++markerCounter;
            startMarker(writer, m.resultID, QStringLiteral("AEEG-Veltri"));
            // The record is placed by its index on the output's time grid, not by a clock time.
            writer.writeEmptyElement(QStringLiteral("TimeIDx"));
            writer.writeAttribute(QStringLiteral("idx"), QString::number(m.timeIdx));
            // Column i belongs to channel i of the map. Its rows alternate between lower and upper
            // envelope, as aeegRecordOf lays them out, so the text reads
            // minimum;maximum;minimum;maximum.
            for (int i = 0; i < int(aeegOutputConfig.channelMap.size()); ++i)
                attribute(writer, aeegOutputConfig.channelMap[i], valueList(m.result, i));
            writer.writeEndElement();
        }
    });
}

QString VeltriCalcCore::buildHRPluginMarker(dorvikHRMap &markers)
{
    return document([&](QXmlStreamWriter &writer) {
        for (auto &entry : markers) {
            s_heartRateResults &m = entry.second;
            m.resultID = ++markerCounter;
            startMarker(writer, m.resultID, QStringLiteral("HeartRate-Veltri"));
            writer.writeEmptyElement(QStringLiteral("TimeIDx"));
            writer.writeAttribute(QStringLiteral("idx"), QString::number(m.timeIdx));
            // The heart rate has a single column, named by the first entry of the channel map.
            // That entry must exist, as the access is not checked.
            attribute(writer, hrOutputConfig.channelMap[0], valueList(m.heartRateResult, 0));
            writer.writeEndElement();
        }
    });
}

// Writes only number, type and begin. The end time and the comment that seizureRecords fills in
// stay out of this text.
QString VeltriCalcCore::buildSeizurePluginMarker(dorvikSeizureMap &markers)
{
    return document([&](QXmlStreamWriter &writer) {
        for (const auto &entry : markers) {
            startMarker(writer, entry.second.markerID, entry.second.markerType);
            period(writer, entry.second.beginTime, nullptr);
            writer.writeEndElement();
        }
    });
}
