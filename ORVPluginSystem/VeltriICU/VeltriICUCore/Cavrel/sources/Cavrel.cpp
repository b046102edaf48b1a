#include "Cavrel.h"

#include "DorvikSeg.h"
#include "ModuleSupport.h"
#include "ParamBlock.h"
#include "SegmentBuffer.h"

#include <QDebug>
#include <QLocale>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <cmath>
#include <exception>

namespace {

const QString kInputName = QStringLiteral("Input");
const QString kOutputName = QStringLiteral("Output");

// A wall-clock time of the recording as the log gives it, without the zone it is held in.
QString wallClockText(const QDateTime &time)
{
    return QLocale::c().toString(time, QStringLiteral("ddd MMM d hh:mm:ss yyyy"));
}

}  // namespace

Cavrel::Cavrel(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
               std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs), cavrelAlg(resourcesFolder())
{
    registerParameter(&m_referenceTimeText, QString(), parameters);
    registerInput(&m_input);
    registerOutput(&m_output);
    registerOutput(&m_outputTS);
}

QString Cavrel::resourcesFolder()
{
    // The module lies in Modules/ of the application folder, beside Resources/; found from the
    // library's own path, never from the working folder of whoever loads it.
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&Cavrel::resourcesFolder), &info) != 0 && info.dli_fname) {
        const QDir modules = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
        return QDir::cleanPath(modules.absoluteFilePath(QStringLiteral("../Resources")));
    }
    return QString();
}

QString Cavrel::named(const QString &text) const
{
    return QStringLiteral("Module ") + getName() + text;
}

QString Cavrel::connectorFailure(const char *call, const QString &connector) const
{
    return named(QStringLiteral(": ") + QLatin1String(call) + QStringLiteral("() call for connector \"") + connector +
                 QStringLiteral("\" returned error."));
}

void Cavrel::fail(const QString &text)
{
    qCritical().noquote() << text;
    addFailureText(text);
}

int Cavrel::assertReferentialInput(TimeSeriesInfo<2> info)
{
    QString reference;
    for (const s_TSChannel &ch : info.channels)
        if (ch.type == ELEC_EEG) {
            reference = ch.reference;
            break;
        }
    for (const s_TSChannel &ch : info.channels) {
        if (ch.type != ELEC_EEG) continue;
        if (ch.label.isEmpty() || ch.reference.isEmpty()) {
            fail(named(QStringLiteral("Cavrel::assertReferentialInput - Reference electrode must be specified.")));
            return -1;
        }
        if (ch.reference != reference) {
            fail(named(QStringLiteral("Cavrel::assertReferentialInput - Input must have a common reference.")));
            return -1;
        }
    }
    return 0;
}

int Cavrel::init()
{
    m_runnerFailing = false;
    // No exception leaves a module operation: the runner would only see a crash.
    try {
        return initModule();
    } catch (const std::exception &e) {
        fail(named(QStringLiteral(": init() failed: ") + QString::fromUtf8(e.what())));
    } catch (...) {
        fail(named(QStringLiteral(": init() failed.")));
    }
    return -1;
}

int Cavrel::initModule()
{
    const TimeSeriesInfo<2> info = m_input.getSrcTSInfo();
    if (info.timeDim != 0) {
        fail(named(QStringLiteral(": Invalid time dimension (=") + QString::number(info.timeDim) +
                   QStringLiteral(") for connector \"") + kInputName + QLatin1Char('"')));
        return -1;
    }
    if (assertReferentialInput(info) != 0) {
        fail(QStringLiteral("Cavrel::init - failed."));
        return -1;
    }
    m_samplesPerCycle = info.samplesPerCycle;
    std::vector<std::string> names;
    for (const s_TSChannel &ch : info.channels) {
        const QString name = ch.reference.isEmpty() ? ch.label : ch.label + QLatin1Char('-') + ch.reference;
        names.push_back(name.toUtf8().toStdString());
    }
    const int inputDelayCycles =
        m_samplesPerCycle > 0 ? int(ModuleSupport::toDouble(info.delay) / double(m_samplesPerCycle) + 0.5) : 0;
    if (cavrelAlg.initialize(names, m_samplesPerCycle, inputDelayCycles) != 0) {
        fail(cavrelAlg.errorText());
        fail(named(QStringLiteral(": cavrelAlg.initialize() call returned with an error.")));
        return -1;
    }
    // The runner starts without a montage when the recording lacks electrodes that every one
    // needs; the module then gives no probability or burden at all, which the log has to say.
    if (cavrelAlg.montageCount() == 0)
        qWarning().noquote() << named(QStringLiteral(": init() - no montage of the network can be built from the "
                                                     "recording's channels; no seizure probability or burden will "
                                                     "be given."));
    delay_units = cavrelAlg.delay_units();
    units_per_window = cavrelAlg.units_per_window();
    time_unit = cavrelAlg.time_unit();
    units_per_tf_session = cavrelAlg.units_per_tf_session();

    m_cycleLength = ModuleSupport::toDouble(SecondsPerCycle);
    const float ratio = float(time_unit / m_cycleLength);
    m_cyclesPerUnit = int(ratio + 0.5f);
    if (!(m_cyclesPerUnit >= 1 && std::fabs((float(m_cyclesPerUnit) - ratio) / ratio) <= 0.02f)) {
        fail(named(QStringLiteral(": cycle time must be close to an integer fraction of 1 second. Cycle time = ") +
                   QString::number(m_cycleLength)));
        return -1;
    }
    // The runner counts its units in cycles of 0.5 s; in cycles of another length (0.25 s with
    // units of 0.5 s) the module would place its rows and the runner its events on different
    // cycles, and the network would see units of the wrong duration.
    if (m_cyclesPerUnit != cavrelAlg.cyclesPerUnit()) {
        fail(named(QStringLiteral(": the model runs on cycles of 0.5 s, %1 to a unit of %2 s. Cycle time = ")
                       .arg(cavrelAlg.cyclesPerUnit())
                       .arg(time_unit) +
                   QString::number(m_cycleLength)));
        return -1;
    }
    // The runner takes one cycle of every channel: the newest, whatever history or rows ahead
    // the source publishes around it.
    TimeSeriesInfo<2> window = info;
    window.first = {1 - info.samplesPerCycle, 0};
    window.last = {0, int(info.channels.size()) - 1};
    if (m_input.setTSInfo(window) != 0) {
        fail(connectorFailure("setTSInfo", kInputName));
        return -1;
    }
    if (m_input.initialize() != 0) {
        fail(connectorFailure("initialize", kInputName));
        return -1;
    }
    m_outputUnits = units_per_tf_session - units_per_window;
    if (initBinaryOutput() != 0 || initializeConOutputTS(inputDelayCycles) != 0) {
        fail(QStringLiteral("Cavrel::init - failed."));
        return -1;
    }
    const QString text = m_referenceTimeText.value();
    // The recording's start is a wall-clock time, held without a zone: as a local time a start in
    // the hour skipped when summer time begins would be no time at all.
    const bool extended = text.size() >= 5 && text.at(4) == QLatin1Char('-');
    const int dateLength = extended ? 10 : 8;
    m_referenceTime = text.size() >= (extended ? 19 : 15) && text.at(dateLength) == QLatin1Char('T')
                          ? QDateTime(QDate::fromString(text.left(dateLength),
                                                        extended ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyyMMdd")),
                                      QTime::fromString(text.mid(dateLength + 1, extended ? 8 : 6),
                                                        extended ? QStringLiteral("hh:mm:ss") : QStringLiteral("hhmmss")),
                                      Qt::UTC)
                          : QDateTime();
    if (!m_referenceTime.isValid()) {
        fail(QStringLiteral("Cavrel::init - failed, reference time invalid."));
        return -1;
    }
    return 0;
}

int Cavrel::initBinaryOutput()
{
    s_ParamBlockType1 block;
    block.maxSegmentDelay = double(m_cyclesPerUnit) * units_per_tf_session * m_cycleLength;
    block.samplesPerCycle = 1;
    QByteArray xml;
    param2xml(block, xml);
    if (m_output.setParameter(QLatin1String(kParamBlockSubtypePatterns), xml) != 0) {
        fail(connectorFailure("setParameter", kOutputName));
        return -1;
    }
    if (m_output.initialize() != 0) {
        fail(connectorFailure("initialize", kOutputName));
        return -1;
    }
    return 0;
}

int Cavrel::initializeConOutputTS(int inputDelayCycles)
{
    // The runner's first new unit of a run is N - 1 units older than the run's last cycle,
    // whatever the zeros in front of its first window.
    const int outputDelay = inputDelayCycles + (units_per_tf_session - units_per_window - 1) * m_cyclesPerUnit;
    m_outputPosition = s_Cyple();
    m_outputPosition.cycleNum = 0;
    m_outputPosition.sampleOffset = -double(outputDelay) - 2.0;
    m_outputPosition.samplesPerCycle = 1;

    TimeSeriesInfo<2> out;
    out.timeDim = 0;
    out.samplesPerCycle = 1;
    out.first = {0, 0};
    out.last = {m_outputUnits * m_cyclesPerUnit - 1, 2};
    out.delay = Rational::Rational<int>(outputDelay, 1);
    for (const char *name : {"SeizureProbability", "SeizureBurdenShortTime", "SeizureBurdenHourly"}) {
        s_TSChannel ch;
        ch.label = QLatin1String(name);
        ch.type = ELEC_EEG;
        out.channels.push_back(ch);
    }
    if (m_outputTS.setTSInfo(out) != 0) {
        fail(connectorFailure("setTSInfo", kOutputName));
        return -1;
    }
    if (m_outputTS.initialize() != 0) {
        fail(connectorFailure("initialize", kOutputName));
        return -1;
    }
    return 0;
}

QString Cavrel::elapsedText(double seconds) const
{
    const qint64 s = qint64(seconds);
    const qint64 hours = s / 3600;
    const qint64 minutes = s / 60 - hours * 60;
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes).arg(s % 60);
}

int Cavrel::calculate()
{
    try {
        const float *data = m_input.data();
        const CavrelAlgResult result =
            cavrelAlg.calculate(data, data ? m_input.rows() * m_input.columns() : 0);
        if (result.status != 0) {
            // The outputs stay quiet as on a cycle without results, but a runner that keeps
            // failing (a broken network) must not pass for EEG without seizures: its message is
            // logged once for each stretch of failures.
            if (!m_runnerFailing) {
                const QString text = cavrelAlg.errorText();
                const int last = text.lastIndexOf(QLatin1String(" | "));
                qWarning().noquote().nospace() << "Module " << getName() << ": calculate() - the runner failed: "
                                               << (last < 0 ? text : text.mid(last + 3));
            }
            m_runnerFailing = true;
            return 0;
        }
        if (result.series.size() != 3) return 0;
        if (m_runnerFailing) {
            qInfo().noquote().nospace() << "Module " << getName() << ": calculate() - the runner gives results again.";
            m_runnerFailing = false;
        }
        for (int i = 0; i < m_outputUnits; ++i) {
            const int row = i * m_cyclesPerUnit;
            if (row >= m_outputTS.rows()) break;
            for (int k = 0; k < 3 && k < m_outputTS.columns(); ++k)
                if (size_t(i) < result.series[size_t(k)].size()) m_outputTS.at(row, k) = result.series[size_t(k)][size_t(i)];
        }
        std::vector<DorvikSeg> segments;
        for (const CavrelAlgEvent &e : result.events) {
            DorvikSeg seg;
            seg.Begin = e.begin;
            seg.End = e.end;
            seg.Id.push_back(double(e.id));
            seg.spikeType.push_back(double(e.type));
            segments.push_back(seg);
            const double begin = (double(e.begin.cycleNum) + e.begin.sampleOffset);
            const double elapsed = begin * m_cycleLength;
            qDebug().noquote().nospace() << "Module " << getName() << ":calculate() - Detecion: " << begin * 0.5 << " - "
                                         << elapsedText(elapsed) << " | "
                                         << wallClockText(m_referenceTime.addSecs(qint64(elapsed)));
        }
        m_output.data().clear();
        segments2bin(segments, m_output.data());
    } catch (const std::exception &e) {
        qCritical().noquote().nospace() << "Module " << getName() << ": calculate() failed: " << e.what();
    } catch (...) {
        qCritical().noquote().nospace() << "Module " << getName() << ": calculate() failed.";
    }
    return 0;
}

int Cavrel::cyclic()
{
    ++m_outputPosition.cycleNum;
    return 0;
}

int Cavrel::cleanUp()
{
    try {
        cavrelAlg.cleanUp();
        const double c = double(m_outputPosition.cycleNum) + m_outputPosition.sampleOffset;
        const double s = double(qint64(c * m_cycleLength));
        qInfo().noquote().nospace() << "Module " << getName() << ":calculate() - Last output: unit "
                                    << c / m_cyclesPerUnit << "| time rel " << elapsedText(s) << " | time abs "
                                    << wallClockText(m_referenceTime.addSecs(qint64(s))) << ")";
    } catch (...) {
    }
    return 0;
}

LIRRAN_MODULE_EXPORTS(Cavrel)
