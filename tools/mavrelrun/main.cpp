// mavrel-run: runs an algorithm file over a recording or a generated signal through the pipeline
// runner and writes the chosen outputs, for development, tests and benchmarks.
//
//   mavrel-run --algorithm FILE (--recording FILE | --generate SECONDS [--rate R] [--channels N]
//              [--labels A,B,...]) [--start yyyy-MM-ddThh:mm:ss] [--cycle NUM/DEN] [--block SAMPLES]
//              [--format csv|json] [--out FOLDER] --output NAME=MODULE.CONNECTOR[:TYPE] ...
//
// A recording is read and a generated signal made block by block as it is handed over, so a run
// of any length takes the same memory (the benchmarks of whole pipelines rely on it); --labels
// names the generated signal's first channels (the others are Ch<n>), a label containing "ECG"
// gives an ECG channel. The runner gets the reader's reliability of every sample; samples held
// at a digital limit (LimitRuns below) go to it as absent. After the recording the runner gets
// absent samples for the largest delay the outputs declare and a cycle more, so that results of
// the recording's end (its last background segment) come out; a time series is written for the
// recording's length only. A recording's start time goes to the
// runner as the modules' reference time (the seizure-burden module needs one); --start gives a
// generated signal one, or another one to a recording.
//
// Each output goes to FOLDER/NAME.csv or FOLDER/NAME.json (default: the current folder): a time
// series as one line per sample (sample index of the output, then one value per channel, "nan"
// (JSON: null) where the value has reliability 0), a binary output as one line per packet
// (packet number, size, hex bytes); the JSON form also carries the output's configuration and
// the start time handed to the modules ("start"). The files appear only when the whole run
// succeeded; a failed run leaves what was there. Exit codes: 0 done, 1 usage, 2 input unreadable or
// an output not written, 3 the runner refused or failed or has no output of that name (its log on
// standard error says why).
#include "DataIF.h"
#include "Mavrel.h"
#include "OutputRows.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct Recording
{
    int rateNum = 256, rateDen = 1;
    std::vector<QByteArray> labels, references, types;
    QByteArray startTime;  // "yyyy-MM-ddThh:mm:ss.zzz", empty when unknown
    qint64 samples = 0;
    bool generated = false;  // samples made block by block
    // A recording is read block by block as it is handed over, so that a run over a recording of
    // any length takes the same memory.
    std::unique_ptr<DataIF> dataIF;
    QString kind;
    DataIFCommonTypes::FloatVector gain, offset;
};

struct OutputSpec
{
    QString name, module, connector, type;
    // Written in full or not at all: kept only when the whole run succeeded.
    QSaveFile file;
    QJsonArray rows;
    qint64 written = 0;
    qint64 limit = std::numeric_limits<qint64>::max();  // rows of a time series within the recording
};

const char *typeText(ElecType t)
{
    switch (t) {
    case ELEC_EEG: return "EEG";
    case ELEC_ECG: return "ECG";
    case ELEC_EKG: return "EKG";
    case ELEC_EOG: return "EOG";
    case ELEC_EMG: return "EMG";
    case ELEC_ECOG: return "ECOG";
    case ELEC_SEEG: return "SEEG";
    case ELEC_RSH: return "RSH";
    default: return "UNDEFINED";
    }
}

// Sines of a few frequencies per channel plus a fixed pseudo-random noise: reproducible. Only
// the description is set here; generateBlock makes the samples.
void describeGenerated(Recording &r, double seconds, int rate, int channels, const QStringList &labels)
{
    r.rateNum = rate;
    r.samples = qint64(std::llround(seconds * rate));
    r.generated = true;
    for (int c = 0; c < channels; ++c) {
        const QByteArray label = c < labels.size() ? labels[c].trimmed().toUtf8() : QByteArray("Ch") + QByteArray::number(c + 1);
        r.labels.push_back(label);
        r.references.push_back("Ref");
        r.types.push_back(label.toUpper().contains("ECG") ? "ECG" : "EEG");
    }
}

// Samples first .. first + n - 1 of every channel, channel after channel. The noise of sample i
// of channel c is the same whatever the blocks are.
void generateBlock(const Recording &r, qint64 first, int n, std::vector<float> &out)
{
    const int channels = int(r.labels.size());
    out.resize(size_t(n) * size_t(channels));
    // The sines have whole frequencies: sin(2 pi f i / rate) is entry (f i mod rate) of one table
    // of a second, so a long run costs no sine per sample.
    static std::vector<double> table;
    if (int(table.size()) != r.rateNum) {
        table.resize(size_t(r.rateNum));
        for (int k = 0; k < r.rateNum; ++k) table[size_t(k)] = std::sin(2 * M_PI * k / r.rateNum);
    }
    const qint64 rate = r.rateNum;
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < n; ++k) {
            const qint64 i = first + k;
            quint32 state = quint32(i) * 2654435761u ^ quint32(c + 1) * 40503u;
            state = state * 1664525u + 1013904223u;
            state ^= state >> 15;
            state = state * 1664525u + 1013904223u;
            const double noise = (double(state >> 8) / double(1 << 24) - 0.5) * 10.0;
            out[size_t(c) * size_t(n) + size_t(k)] = float(50.0 * table[size_t((i % rate) * (5 + c) % rate)]
                                                           + 20.0 * table[size_t((i % rate) * 45 % rate)] + noise);
        }
}

bool openRecording(Recording &r, const QString &path, QString &error)
{
    r.dataIF = std::make_unique<DataIF>();
    DataIF &dataIF = *r.dataIF;
    if (dataIF.openFile(path, r.gain, r.offset, error) != 0) return false;
    Rational::Rational<int> rate;
    int channels = 0;
    std::vector<QString> labels, refs;
    std::vector<ElecType> types;
    if (dataIF.getSamplesPerSecond(rate, error) != 0 || dataIF.getNumberOfChannels(channels, error) != 0
        || dataIF.getNumberOfSamples(r.samples, error) != 0 || dataIF.getChannelLabels(labels, error) < 0
        || dataIF.getReferenceElectrodes(refs, error) != 0 || dataIF.getChannelTypes(types, error) != 0)
        return false;
    if (channels < 0 || channels > 4096 || r.samples < 0) {
        error = "the recording's size is not one this tool reads";
        return false;
    }
    r.rateNum = rate.numerator();
    r.rateDen = rate.denominator();
    for (int c = 0; c < channels; ++c) {
        r.labels.push_back(size_t(c) < labels.size() ? labels[size_t(c)].toUtf8() : QByteArray());
        r.references.push_back(size_t(c) < refs.size() ? refs[size_t(c)].toUtf8() : QByteArray());
        r.types.push_back(typeText(size_t(c) < types.size() ? types[size_t(c)] : ELEC_OTHER));
    }
    // A reader that knows no start time leaves the modules without a reference time.
    boost::posix_time::ptime start;
    QString startError;
    if (dataIF.getStartTime(start, startError) == 0 && !start.is_special()) {
        const boost::gregorian::date d = start.date();
        const boost::posix_time::time_duration t = start.time_of_day();
        // The recording's wall clock as it stands: no local time zone may skip or move it.
        const QDateTime moment(QDate(int(d.year()), int(d.month()), int(d.day())),
                               QTime(int(t.hours()), int(t.minutes()), int(t.seconds()),
                                     int(t.total_milliseconds() % 1000)),
                               Qt::UTC);
        // In the digits the modules read, not in those of the user's language.
        if (moment.isValid())
            r.startTime = QLocale::c().toString(moment, QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")).toUtf8();
    }
    r.kind = dataIF.getInterfaceType();
    static const QStringList known = {"ZADOZA", "DICOM", "BSF", "HULVO", "MOBERG", "NIHONKOHDEN", "MICROMED", "XLTEK", "EMS"};
    if (!known.contains(r.kind)) {
        error = QString("recordings of type %1 are not read by this tool").arg(r.kind);
        return false;
    }
    return true;
}

// Samples first .. first + n - 1 of every channel (channel after channel, gain and offset
// applied) with the reader's reliability of each.
bool readBlock(Recording &r, qint64 first, int n, std::vector<float> &out, std::vector<float> &reliability,
               QString &error)
{
    const int channels = int(r.labels.size());
    out.assign(size_t(n) * size_t(channels), 0.0f);
    reliability.assign(out.size(), 0.0f);
    DataIFCommonTypes::ReliabilityMatrix rel;
    auto scale = [&](int c) { return c < int(r.gain.size()) ? r.gain[size_t(c)] : 1.0f; };
    auto shift = [&](int c) { return c < int(r.offset.size()) ? r.offset[size_t(c)] : 0.0f; };
    auto take = [&](auto &matrix) {
        matrix.resize(size_t(n), size_t(channels), false);
        rel.resize(size_t(n), size_t(channels), false);
        const int got = r.dataIF->getData(first, n, matrix, rel, error);
        if (got < 0) return false;
        // Rows the reader did not deliver stay 0 with reliability 0.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < std::min(got, n); ++i) {
                out[size_t(c) * size_t(n) + size_t(i)] = float(matrix(size_t(i), size_t(c))) * scale(c) + shift(c);
                reliability[size_t(c) * size_t(n) + size_t(i)] = rel(size_t(i), size_t(c));
            }
        return true;
    };
    if (r.kind == "ZADOZA" || r.kind == "DICOM") {
        DataIFCommon::Matrix<double> m;
        return take(m);
    }
    if (r.kind == "MICROMED") {
        DataIFCommon::Matrix<int> m;
        return take(m);
    }
    if (r.kind == "XLTEK") {
        DataIFCommon::Matrix<long> m;
        return take(m);
    }
    if (r.kind == "EMS") {
        DataIFCommon::Matrix<short> m;
        return take(m);
    }
    DataIFCommon::Matrix<float> m;
    return take(m);
}

// Samples held at a digital limit are no EEG: an amplifier or converter at the end of its range
// repeats its extreme value, which would read as flat activity and make steps at its edges. A
// run of at least `minRun` equal samples at the most extreme value the channel has carried so
// far (a new maximum or minimum, not 0) is marked absent; the run is followed across blocks, and
// its samples in earlier blocks, already handed over, stay as they were.
class LimitRuns
{
public:
    LimitRuns(int channels, int minRun) : m_state(size_t(channels)), m_minRun(std::max(2, minRun)) {}

    void mark(const std::vector<float> &data, std::vector<float> &reliability, int n)
    {
        for (size_t c = 0; c < m_state.size(); ++c) {
            State &s = m_state[c];
            const float *x = data.data() + c * size_t(n);
            float *rel = reliability.data() + c * size_t(n);
            for (int i = 0; i < n; ++i) {
                if (!(rel[i] > 0.0f) || !std::isfinite(x[i])) {
                    s.length = 0;
                    continue;
                }
                if (s.length > 0 && x[i] == s.value) {
                    ++s.length;
                } else {
                    s.value = x[i];
                    s.length = 1;
                }
                s.max = s.seen ? std::max(s.max, x[i]) : x[i];
                s.min = s.seen ? std::min(s.min, x[i]) : x[i];
                s.seen = true;
                const bool extreme = s.value != 0.0f && (s.value >= s.max || s.value <= s.min);
                if (extreme && s.length >= m_minRun) {
                    // The whole run inside this block when it just became long enough, else
                    // this sample.
                    const int from = s.length == m_minRun ? std::max(0, i - m_minRun + 1) : i;
                    for (int k = from; k <= i; ++k) rel[k] = 0.0f;
                }
            }
        }
    }

private:
    struct State
    {
        float value = 0.0f, max = 0.0f, min = 0.0f;
        qint64 length = 0;
        bool seen = false;
    };
    std::vector<State> m_state;
    int m_minRun;
};

// A number from an attribute of the first element of that name in an XML text; `fallback` when
// there is none. A ratio is given as num/den attributes, a value as Value.
double xmlNumber(const QByteArray &text, const char *element, double fallback)
{
    QXmlStreamReader xml(text);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String(element)) {
            const QXmlStreamAttributes a = xml.attributes();
            bool ok = false, okDen = false;
            if (a.hasAttribute("Value")) {
                const double v = a.value("Value").toDouble(&ok);
                return ok ? v : fallback;
            }
            const double num = a.value("num").toDouble(&ok), den = a.value("den").toDouble(&okDen);
            return ok && okDen && den != 0 ? num / den : fallback;
        }
    return fallback;
}

// How long after its time (seconds) an output may deliver a result: a time series' filter delay,
// a segment output's declared largest delay of a segment after its end.
double declaredDelay(void *h, const OutputSpec &o)
{
    const QByteArray name = o.name.toUtf8();
    if (o.type == "Bin") {
        int subtypeLength = 0;
        unsigned blockLength = 0;
        char *subtype = nullptr, *block = nullptr;
        if (orvGetOutputConfigBF(h, name.constData(), &subtypeLength, &subtype, &blockLength, &block) < 0 || !block)
            return 0.0;
        return std::max(0.0, xmlNumber(QByteArray(block, int(blockLength)), "maxSegmentDelay", 0.0));
    }
    const char *config = o.type == "TSVuBM_FC" ? orvGetOutputConfigThreeD(h, name.constData())
                                               : orvGetOutputConfig(h, name.constData());
    if (!config) return 0.0;
    const double rate = xmlNumber(config, "SamplesPerSecond", 0.0);
    return rate > 0 ? std::max(0.0, xmlNumber(config, "EffectiveDelay", 0.0) / rate) : 0.0;
}

// Rows of a time series that lie within the recording: as many as the recording's length gives
// at the output's rate (all of them when the configuration does not say).
qint64 recordingRows(void *h, const OutputSpec &o, const Recording &r)
{
    const QByteArray name = o.name.toUtf8();
    const char *config = o.type == "TSVuBM_FC" ? orvGetOutputConfigThreeD(h, name.constData())
                                               : orvGetOutputConfig(h, name.constData());
    const double rate = config ? xmlNumber(config, "SamplesPerSecond", 0.0) : 0.0;
    return MavrelRun::rowsWithinRecording(r.samples, r.rateNum, r.rateDen, rate);
}

QByteArray setupXml(const QString &algorithm, const QString &cycle, std::vector<OutputSpec> &outputs,
                    const QString &modules)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    w.writeStartElement("ORVProcessorSetup");
    w.writeEmptyElement("Input");
    w.writeAttribute("Name", "EEG");
    w.writeAttribute("Type", "TSuBM_FC");
    w.writeStartElement("AlgorithmDefinition");
    w.writeAttribute("Inline", "false");
    w.writeCharacters(algorithm);
    w.writeEndElement();
    w.writeEmptyElement("SecondsPerCycle");
    w.writeAttribute("num", cycle.section('/', 0, 0));
    w.writeAttribute("den", cycle.section('/', 1, 1));
    for (const OutputSpec &o : outputs) {
        w.writeStartElement("Output");
        w.writeAttribute("Name", o.name);
        w.writeAttribute("Type", o.type);
        w.writeTextElement("ModuleName", o.module);
        w.writeTextElement("ConnectorName", o.connector);
        w.writeEndElement();
    }
    w.writeStartElement("ModulePath");
    w.writeAttribute("Path", modules);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The algorithm reader traces every element it reads; standard error is for failures here.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCommandLineParser parser;
    parser.setApplicationDescription("Runs an algorithm file through the pipeline runner.");
    parser.addHelpOption();
    parser.addOption({"algorithm", "Algorithm file (.enc enciphered, else plain XML).", "file"});
    parser.addOption({"recording", "Recording to run over.", "file"});
    parser.addOption({"generate", "Generate a signal of this many seconds.", "seconds"});
    parser.addOption({"rate", "Samples per second of the generated signal.", "rate", "256"});
    parser.addOption({"channels", "Channels of the generated signal.", "count", "4"});
    parser.addOption({"labels", "Labels of the generated signal's first channels, comma-separated.", "labels"});
    parser.addOption({"start", "Start time handed to the modules (default: the recording's).", "yyyy-MM-ddThh:mm:ss"});
    parser.addOption({"cycle", "Seconds per cycle.", "num/den", "1/2"});
    parser.addOption({"block", "Samples per block handed to the runner.", "samples", "2560"});
    parser.addOption({"format", "csv or json.", "format", "csv"});
    parser.addOption({"out", "Folder for the output files.", "folder", "."});
    parser.addOption({"output", "NAME=MODULE.CONNECTOR[:TYPE] (TSuBM_FC, TSVuBM_FC, Bin).", "output"});
    parser.process(app);

    QTextStream err(stderr);
    const QString algorithm = parser.value("algorithm");
    const QString format = parser.value("format");
    const QString cycle = parser.value("cycle");
    bool okBlock = false, okRate = false, okChannels = false;
    const int block = parser.value("block").toInt(&okBlock);
    const int rate = parser.value("rate").toInt(&okRate);
    const int channels = parser.value("channels").toInt(&okChannels);
    if (algorithm.isEmpty() || parser.values("output").isEmpty()
        || parser.isSet("recording") == parser.isSet("generate") || (format != "csv" && format != "json")
        || !okBlock || block < 1 || block > (1 << 24) || !okRate || rate < 1 || rate > 1000000
        || !okChannels || channels < 1 || channels > 4096 || !cycle.contains('/')) {
        err << parser.helpText();
        return 1;
    }

    std::vector<OutputSpec> outputs(size_t(parser.values("output").size()));
    for (int i = 0; i < parser.values("output").size(); ++i) {
        const QString outputArg = parser.values("output")[i];
        OutputSpec &o = outputs[size_t(i)];
        o.name = outputArg.section('=', 0, 0);
        const QString target = outputArg.section('=', 1).section(':', 0, 0);
        o.module = target.section('.', 0, 0);
        o.connector = target.section('.', 1);
        o.type = outputArg.contains(':') ? outputArg.section(':', 1) : QString("TSuBM_FC");
        if (o.name.isEmpty() || o.module.isEmpty() || o.connector.isEmpty() || o.name.contains('/')) {
            err << "mavrel-run: output \"" << outputArg << "\" is not NAME=MODULE.CONNECTOR[:TYPE]\n";
            return 1;
        }
    }

    Recording rec;
    QString error;
    if (parser.isSet("generate")) {
        bool ok = false;
        const double seconds = parser.value("generate").toDouble(&ok);
        // "nan" converts as well and fails every comparison: it is no length either.
        if (!ok || !(seconds >= 0) || seconds * rate > 1e12) {
            err << "mavrel-run: cannot generate " << parser.value("generate") << " seconds\n";
            return 1;
        }
        describeGenerated(rec, seconds, rate, channels, parser.value("labels").split(',', Qt::SkipEmptyParts));
    } else if (!openRecording(rec, parser.value("recording"), error)) {
        err << "mavrel-run: " << error << "\n";
        return 2;
    }

    if (parser.isSet("start")) {
        // A wall-clock time, read without the local time zone, which has no such time in the hour
        // that the change to summer time skips.
        const QString text = parser.value("start");
        const QDateTime start(QDate::fromString(text.section('T', 0, 0), "yyyy-MM-dd"),
                              QTime::fromString(text.section('T', 1), "hh:mm:ss"), Qt::UTC);
        if (!start.isValid()) {
            err << "mavrel-run: the start time \"" << parser.value("start") << "\" is not yyyy-MM-ddThh:mm:ss\n";
            return 1;
        }
        rec.startTime = QLocale::c().toString(start, QStringLiteral("yyyy-MM-ddThh:mm:ss")).toUtf8();
    }

    const QString modules = QDir(QCoreApplication::applicationDirPath()).filePath("Modules");
    void *h = orvCreateOrvProcessor(
        setupXml(QFileInfo(algorithm).absoluteFilePath(), cycle, outputs, modules).constData(), 0);
    if (!h) return 3;
    std::vector<const char *> pos, neg, types;
    for (size_t c = 0; c < rec.labels.size(); ++c) {
        pos.push_back(rec.labels[c].constData());
        neg.push_back(rec.references[c].constData());
        types.push_back(rec.types[c].constData());
    }
    const int rateArray[2] = {rec.rateNum, rec.rateDen};
    const int nChannels = int(rec.labels.size());
    if (orvConfigureInput(h, "EEG", rateArray, nChannels, pos.data(), neg.data(), types.data(), 0) != 0
        || (!rec.startTime.isEmpty() && orvSetStartTime(h, rec.startTime.constData()) != 0) || orvInit(h) != 0) {
        orvDestroyOrvProcessor(h);
        return 3;
    }

    // An output the runner has no connector for gives nothing: a misnamed one is refused, not
    // written as an empty result.
    for (const OutputSpec &o : outputs) {
        const QByteArray name = o.name.toUtf8();
        bool present = false;
        if (o.type == "Bin") {
            int subtypeLength = 0;
            unsigned blockLength = 0;
            char *subtype = nullptr, *block = nullptr;
            present = orvGetOutputConfigBF(h, name.constData(), &subtypeLength, &subtype, &blockLength, &block) >= 0;
        } else {
            present = (o.type == "TSVuBM_FC" ? orvGetOutputConfigThreeD(h, name.constData())
                                             : orvGetOutputConfig(h, name.constData())) != nullptr;
        }
        if (!present) {
            err << "mavrel-run: the runner has no output " << o.name << " (" << o.module << "." << o.connector << ")\n";
            orvDestroyOrvProcessor(h);
            return 3;
        }
    }

    QDir().mkpath(parser.value("out"));
    for (OutputSpec &o : outputs) {
        o.file.setFileName(QDir(parser.value("out")).filePath(o.name + "." + format));
        if (!o.file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            err << "mavrel-run: cannot write " << o.file.fileName() << "\n";
            orvDestroyOrvProcessor(h);
            return 2;
        }
    }

    std::vector<float> chunk, reliability;
    // 30 ms: longer than the flat top of any EEG wave at its peak.
    LimitRuns limits(nChannels, int(std::ceil(0.03 * rec.rateNum / std::max(1, rec.rateDen))));
    const double samplesPerSecond = double(rec.rateNum) / std::max(1, rec.rateDen);
    for (OutputSpec &o : outputs)
        if (o.type != "Bin") o.limit = recordingRows(h, o, rec);
    bool writeFailed = false;
    auto collect = [&]() {
        for (OutputSpec &o : outputs) {
            QByteArray text;
            if (o.type == "Bin") {
                int count = 0;
                char *packets = nullptr;
                unsigned *sizes = nullptr;
                if (orvGetOutputStreamBF(h, o.name.toUtf8().constData(), &count, &packets, &sizes) != 0) continue;
                for (int p = 0; p < count; ++p) {
                    const QByteArray packet(packets, int(sizes[p]));
                    packets += sizes[p];
                    if (format == "csv")
                        text += QByteArray::number(o.written) + "," + QByteArray::number(packet.size()) + "," + packet.toHex() + "\n";
                    else
                        o.rows.append(QString::fromLatin1(packet.toHex()));
                    ++o.written;
                }
            } else {
                float *d = nullptr, *r = nullptr;
                int d0 = 0, d1 = 0, d2 = 1;
                const QByteArray name = o.name.toUtf8();
                const int got = o.type == "TSVuBM_FC" ? orvGetOutputStreamThreeD(h, name.constData(), &d, &r, &d0, &d1, &d2)
                                                      : orvGetOutputStream(h, name.constData(), &d, &r, &d0, &d1);
                if (got != 0) continue;
                const int columns = d1 * d2;
                // A value without reliability is no measurement: "nan" in CSV, null in JSON.
                auto absent = [&](int at) { return r && !(r[at] > 0.0f); };
                for (int t = 0; t < d0 && o.written < o.limit; ++t) {
                    if (format == "csv") {
                        text += QByteArray::number(o.written);
                        for (int c = 0; c < columns; ++c)
                            text += absent(t + d0 * c) ? QByteArray(",nan") : "," + QByteArray::number(double(d[t + d0 * c]), 'g', 9);
                        text += "\n";
                    } else {
                        QJsonArray row;
                        for (int c = 0; c < columns; ++c)
                            row.append(absent(t + d0 * c) ? QJsonValue() : QJsonValue(double(d[t + d0 * c])));
                        o.rows.append(row);
                    }
                    ++o.written;
                }
            }
            if (o.file.write(text) != text.size()) writeFailed = true;
        }
    };
    int rc = 0;
    for (qint64 first = 0; first < rec.samples && rc == 0; first += block) {
        const int n = int(std::min<qint64>(block, rec.samples - first));
        if (rec.generated) {
            generateBlock(rec, first, n, chunk);
            reliability.assign(chunk.size(), 1.0f);
        } else if (!readBlock(rec, first, n, chunk, reliability, error)) {
            err << "mavrel-run: " << error << "\n";
            rc = 2;
            break;
        }
        limits.mark(chunk, reliability, n);
        if (orvSend(h, "EEG", n, nChannels, chunk.data(), reliability.data(), 0) != 0) {
            rc = 3;
            break;
        }
        collect();
    }
    // After the last sample the results of the recording's end (the last background segment, a
    // filtered stream's last rows) are still inside the modules' delays: absent samples for the
    // largest delay the outputs declare and one cycle more bring them out. A time series keeps the
    // recording's length.
    double tail = 0.0;
    for (const OutputSpec &o : outputs) tail = std::max(tail, declaredDelay(h, o));
    const double cycleSeconds = cycle.section('/', 0, 0).toDouble() / std::max(1.0, cycle.section('/', 1, 1).toDouble());
    const qint64 tailSamples = qint64(std::ceil((tail + std::max(0.0, cycleSeconds)) * samplesPerSecond));
    for (qint64 sent = 0; sent < tailSamples && rc == 0; sent += block) {
        const int n = int(std::min<qint64>(block, tailSamples - sent));
        chunk.assign(size_t(n) * size_t(nChannels), 0.0f);
        reliability.assign(chunk.size(), 0.0f);
        if (orvSend(h, "EEG", n, nChannels, chunk.data(), reliability.data(), 0) != 0) {
            rc = 3;
            break;
        }
        collect();
    }
    if (format == "json")
        for (OutputSpec &o : outputs) {
            QJsonObject doc;
            doc["name"] = o.name;
            const QByteArray name = o.name.toUtf8();
            const char *config = o.type == "TSVuBM_FC" ? orvGetOutputConfigThreeD(h, name.constData())
                                                       : orvGetOutputConfig(h, name.constData());
            doc["config"] = config ? QString::fromUtf8(config) : QString();
            if (!rec.startTime.isEmpty()) doc["start"] = QString::fromUtf8(rec.startTime);
            doc[o.type == "Bin" ? "packets" : "rows"] = o.rows;
            const QByteArray json = QJsonDocument(doc).toJson(QJsonDocument::Compact);
            if (o.file.write(json) != json.size()) writeFailed = true;
        }
    orvDestroyOrvProcessor(h);
    // The last part of each file is still buffered: its write fails only now, and commit does not
    // report that, so every output is flushed before any of them replaces the earlier one.
    if (rc == 0)
        for (OutputSpec &o : outputs)
            if (!o.file.flush()) writeFailed = true;
    // A failed run leaves the outputs as they were before it.
    if (rc == 0 && writeFailed) {
        err << "mavrel-run: an output could not be written in full\n";
        rc = 2;
    }
    if (rc == 0)
        for (OutputSpec &o : outputs)
            if (!o.file.commit()) {
                err << "mavrel-run: cannot write " << o.file.fileName() << "\n";
                rc = 2;
            }
    return rc;
}
