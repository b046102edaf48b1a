/*
 * Averages the lower and upper amplitude envelopes of the derivations on each side of the head
 * into four output channels. init() checks that both inputs match, sorts the derivations into a
 * left and a right region by pattern and names the outputs; calculate() then takes the mean per
 * region, envelope and sample. The two share m_regions, whose column numbers are valid for both
 * inputs.
 */
#include "RegionalAEEG.h"

#include "ModuleSupport.h"

#include <QDebug>
#include <QRegularExpression>


RegionalAEEG::RegionalAEEG(QString name, std::map<QString, QString> parameters,
                           std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_leftPattern, QStringLiteral("^(C3|P3)$"), parameters);
    registerParameter(&m_rightPattern, QStringLiteral("^(C4|P4)$"), parameters);
    registerInput(&m_min);
    registerInput(&m_max);
    registerOutput(&m_output);
}

// Logs the text under the module's name and returns -1, so that init() can leave with the error in
// one statement.
int RegionalAEEG::fail(const QString &text)
{
    qCritical().noquote().nospace() << "Module " << getName() << ": " << text;
    return -1;
}

int RegionalAEEG::init()
{
    const TimeSeriesInfo<2> lo = m_min.getSrcTSInfo(), hi = m_max.getSrcTSInfo();
    if (lo.timeDim != 0 || hi.timeDim != 0 || lo.samplesPerCycle <= 0)
        return fail(QStringLiteral("connectors \"AmpMin\" and \"AmpMax\" must both deliver a series."));
    // Columns are looked up in "AmpMin" alone and then used in both inputs, and rows are paired by
    // number, so channel count, rate and delay have to agree.
    if (hi.samplesPerCycle != lo.samplesPerCycle || hi.size(1) != lo.size(1) || hi.delay != lo.delay)
        return fail(QStringLiteral("\"AmpMin\" (%1 samples per cycle, %2 channels) and \"AmpMax\" (%3, %4) differ.")
                        .arg(lo.samplesPerCycle).arg(lo.size(1)).arg(hi.samplesPerCycle).arg(hi.size(1)));
    m_spc = lo.samplesPerCycle;
    const QString texts[2] = {m_leftPattern.value(), m_rightPattern.value()};
    const QString names[2] = {QStringLiteral("Left"), QStringLiteral("Right")};
    m_regions.assign(2, {});
    TimeSeriesInfo<2> out = lo;
    out.channels.clear();
    for (int g = 0; g < 2; ++g) {
        const QRegularExpression re(texts[g], QRegularExpression::CaseInsensitiveOption);
        if (!re.isValid()) return fail(QStringLiteral("pattern \"%1\" is invalid: %2").arg(texts[g], re.errorString()));
        for (size_t c = 0; c < lo.channels.size(); ++c) {
            const s_TSChannel &ch = lo.channels[c];
            // Both electrodes must belong to the region: with the default left pattern C3 against
            // P3 counts, C3 against Cz does not.
            if (re.match(ch.label.trimmed()).hasMatch() && re.match(ch.reference.trimmed()).hasMatch())
                m_regions[size_t(g)].push_back(int(c));
        }
        // A region without derivations keeps its two channels, so the layout stays fixed, and its
        // name shows the lack: "Left_NODATA__min".
        const QString region = names[g] + (m_regions[size_t(g)].empty() ? QStringLiteral("_NODATA_") : QString());
        for (const char *suffix : {"_min", "_max"}) {
            s_TSChannel ch;
            ch.label = region + QLatin1String(suffix);
            ch.type = ELEC_EEG;
            out.channels.push_back(ch);
        }
    }
    TimeSeriesInfo<2> window = lo;
    window.first[0] = 1 - m_spc;
    window.last[0] = 0;
    TimeSeriesInfo<2> windowHi = hi;
    windowHi.first[0] = 1 - m_spc;
    windowHi.last[0] = 0;
    if (m_min.setTSInfo(window) != 0 || m_min.initialize() != 0 || m_max.setTSInfo(windowHi) != 0
        || m_max.initialize() != 0)
        return fail(QStringLiteral("an input refused its window."));
    out.first = {1 - m_spc, 0};
    out.last = {0, 3};
    if (m_output.setTSInfo(out) != 0 || m_output.initialize() != 0)
        return fail(QStringLiteral("connector \"Output\" refused its description: ") + m_output.errorText());
    return 0;
}

int RegionalAEEG::calculate()
{
    ConnectorTSuBMfc *inputs[2] = {&m_min, &m_max};
    const int outRows = m_output.rows();
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 2; ++k) {
            ConnectorTSuBMfc &in = *inputs[k];
            const float *x = in.data();
            const float *rel = in.reliability();
            const int rows = in.rows();
            // Must follow the order in which init() named the channels: left minimum 0, left
            // maximum 1, right minimum 2, right maximum 3.
            const int column = 2 * g + k;
            for (int r = 0; r < m_spc; ++r) {
                double sum = 0.0;
                int n = 0;
                for (int c : m_regions[size_t(g)]) {
                    const size_t at = size_t(c) * size_t(rows) + size_t(rows - m_spc + r);
                    // Unusable samples are left out of the sum and the count, so they do not pull
                    // the mean towards zero: 6 and 10 give 8, and 6 alone gives 6.
                    if (!x || !ModuleSupport::usable(x[at], rel, at)) continue;
                    sum += x[at];
                    ++n;
                }
                const int row = outRows - m_spc + r;
                // With no usable sample the output is 0, and the reliability of 0 tells it apart
                // from a measured zero.
                m_output.at(row, column) = n > 0 ? float(sum / n) : 0.0f;
                if (m_output.reliability()) m_output.relAt(row, column) = n > 0 ? 1.0f : 0.0f;
            }
        }
    return 0;
}

LIRRAN_MODULE_EXPORTS(RegionalAEEG)
