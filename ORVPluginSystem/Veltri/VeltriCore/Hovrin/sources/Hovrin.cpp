/*
 * Sorts each pattern segment by comparing peak amplitudes between groups of electrodes, where one
 * group has to exceed twice the other to win. init takes the electrode labels from the parameter
 * block of the input connector and hands the same block on to the output connector. Each calculate
 * then decodes the segments of the cycle, lets classify write two text fields into each and
 * encodes them again. Labels and amplitudes are matched by position alone, so the label order from
 * init must be the order of every segment's amplitude distribution.
 */
#include "Hovrin.h"

#include "SegmentBuffer.h"

#include <QDebug>

#include <limits>

Hovrin::Hovrin(QString name, std::map<QString, QString> parameters,
               std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    Q_UNUSED(parameters);
    registerInput(&m_input);
    registerOutput(&m_output);
    m_moduleFlag = 1;
}

// Gives a connector its parameter block first and initializes it after that; init uses it for
// input and output alike. Either failure is logged with the connector's name and returned as -1,
// which makes init stop.
int Hovrin::passParameter(ConnectorBin &connector, const QString &subtype, const QByteArray &block)
{
    if (connector.setParameter(subtype, block) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": setParameter() call for connector \""
                                        << connector.getName() << "\" returned error.";
        return -1;
    }
    if (connector.initialize() != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": initialize() call for connector \""
                                        << connector.getName() << "\" returned error.";
        return -1;
    }
    return 0;
}

int Hovrin::init()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": init() start";
    QString subtype;
    QByteArray block;
    m_input.getSrcParameter(subtype, block);
    // Only this one kind of block can be parsed below, so another subtype ends init before either
    // connector is set up.
    if (subtype != QLatin1String(kParamBlockSubtypePatterns)) {
        qCritical().noquote().nospace() << "Invalid SubType of connector 'Input':" << subtype
                                        << ", expected: DorvikParamBlockType1";
        return -1;
    }
    if (passParameter(m_input, subtype, block) != 0) return -1;
    // The XML text ends at the first zero byte, if there is one; whatever follows it in the block
    // must not reach the parser.
    const int zero = block.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? block : block.left(zero));
    m_paramBlock = s_ParamBlockType1();
    if (xml2param(text, m_paramBlock) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << "init(): xml2param() call returned error.";
        return -1;
    }
    // The output gets the block unchanged and only after it has been parsed, so a block that
    // cannot be read is never announced downstream.
    if (passParameter(m_output, subtype, block) != 0) return -1;
    // Lower case is what classify compares against. The labels are appended, and cleanUp is what
    // empties the list again.
    for (const QString &label : m_paramBlock.electrodes) m_electrodes << label.toLower();
    qDebug().noquote().nospace() << "Module " << getName() << ": init() end OK";
    return 0;
}

// Collects the largest amplitude of each electrode group in one pass and then compares the groups.
// One electrode can count for several: "f3" raises frontal, left and lateral, while "cz" raises
// midline alone, because "c" is in neither prefix list.
void Hovrin::classify(DorvikSeg &segment, const QStringList &labels)
{
    // Serves as the mark for "nothing raised this group": an amplitude of zero or below never
    // exceeds it.
    constexpr double start = std::numeric_limits<double>::min();  // smallest positive normal
    double left = start, right = start, lateral = start, frontal = start, posterior = start,
           midline = start;
    const auto raise = [](double &maximum, double v) {
        if (v > maximum) maximum = v;  // false for NaN: a broken value raises nothing
    };
    // Values beyond the distribution's end belong to no electrode and count for none.
    const int count = std::min(labels.size(), int(segment.AmplitudeDistribution.size()));
    for (int i = 0; i < count; ++i) {
        const QString &label = labels[i];
        if (label.size() < 2) continue;
        const double v = segment.AmplitudeDistribution[size_t(i)];
        QString prefix;
        bool isMidline = false, numberRead = false;
        unsigned number = 0;
        if (label.endsWith(QLatin1Char('z'))) {
            isMidline = true;
            prefix = label.left(label.size() - 1);
        } else {
            // The prefix is one character when a digit follows it and two otherwise: "t7" gives
            // "t" and 7, "fp1" gives "fp" and 1. The length check above guarantees that the second
            // character exists.
            const int split = label[1].isDigit() ? 1 : 2;
            prefix = label.left(split);
            // The leading decimal digits, as a text stream reads an unsigned number.
            int k = split;
            while (k < label.size() && label[k] >= QLatin1Char('0') && label[k] <= QLatin1Char('9')) {
                number = number * 10 + unsigned(label[k].unicode() - '0');
                ++k;
            }
            numberRead = k > split;
        }
        static const QStringList frontalPrefixes = {"af", "ft", "fp", "f", "fc"};
        static const QStringList posteriorPrefixes = {"i", "po", "p", "o", "cp"};
        // Odd numbers lie on the left and even ones on the right. A label without a number, or
        // with number 0, belongs to neither side.
        const bool isLeft = numberRead && number % 2 == 1;
        const bool isRight = numberRead && number != 0 && number % 2 == 0;
        if (frontalPrefixes.contains(prefix)) raise(frontal, v);
        if (posteriorPrefixes.contains(prefix)) raise(posterior, v);
        if (isLeft) raise(left, v);
        if (isRight) raise(right, v);
        if (isLeft || isRight) raise(lateral, v);
        if (isMidline) raise(midline, v);
    }
    // Groups that nothing raised become a true 0, so any positive peak on the other side counts as
    // more than twice as large.
    for (double *m : {&left, &right, &lateral, &frontal, &posterior, &midline})
        if (*m == start) *m = 0.0;

    // Left 30 against right 12 gives "L" and "l", since 30 > 24; left 20 against 12 stays "G".
    // Only then do the regions matter, and the last match wins: a midline peak above twice the
    // lateral one replaces "f" or "o". With all groups at 0 no comparison holds and "G" with "g"
    // remains.
    QString term = QStringLiteral("G"), localisation = QStringLiteral("g");
    if (left > 2 * right || right > 2 * left) {
        term = QStringLiteral("L");
        if (left > 2 * right) localisation = QStringLiteral("l");
        if (right > 2 * left) localisation = QStringLiteral("r");
    } else {
        if (frontal > 2 * posterior) localisation = QStringLiteral("f");
        if (posterior > 2 * frontal) localisation = QStringLiteral("o");
        if (midline > 2 * lateral) localisation = QStringLiteral("m");
    }
    segment.ACNS_MT1 = term;
    segment.Orientation = localisation;
}

int Hovrin::calculate()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": calculate() start (cycle=" << m_cycle << ")";
    // The output buffer is emptied before anything is decoded, so segments of the previous cycle
    // cannot linger in it.
    m_output.data().clear();
    std::vector<DorvikSeg> segments;
    bin2segments(m_input.data(), segments);  // what decoded before an error is still passed on
    for (DorvikSeg &segment : segments) classify(segment, m_electrodes);
    segments2bin(segments, m_output.data());
    qDebug().noquote().nospace() << "Module " << getName() << ": calculate() end OK";
    return 0;
}

int Hovrin::cleanUp()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": cleanUp() start";
    m_electrodes.clear();
    qDebug().noquote().nospace() << "Module " << getName() << ": cleanUp() end OK";
    return 0;
}

LIRRAN_MODULE_EXPORTS(Hovrin)
