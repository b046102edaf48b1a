/*
 * Copies chosen columns of a time-series input to a narrower output, cycle by cycle. init() makes
 * the decisions: it renames the channel labels, reads the wanted names from an XML file and stores
 * one keep flag per input channel. calculate() then merely follows those flags. The flags and the
 * number of rows per cycle are the state both share, so calculate() copies nothing until init()
 * has succeeded, nor after cleanUp() has reset them.
 */
#include "Ivrel.h"

#include "ORVXMLValidator.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <algorithm>

namespace {

// Built on the first call and then shared. The look-up is exact, and a name without an entry is
// kept by passing it as its own default value.
const QMap<QString, QString> &renamingTable()
{
    static const QMap<QString, QString> table = {
        {QStringLiteral("T3"), QStringLiteral("T7")},
        {QStringLiteral("T4"), QStringLiteral("T8")},
        {QStringLiteral("T5"), QStringLiteral("P7")},
        {QStringLiteral("T6"), QStringLiteral("P8")},
    };
    return table;
}

}  // namespace

Ivrel::Ivrel(QString name, std::map<QString, QString> parameters,
             std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_configurationFile, QStringLiteral("electrodes.xml"), parameters);
    registerInput(&m_input);
    registerOutput(&m_output);
}

QString Ivrel::resourcesFolder()
{
    // The module lies in Modules/ of the application folder, beside Resources/. It is found from
    // the library's own path, never from the working folder or the loading program's folder
    // (a test program, or a tool outside the installation, may load it too).
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&Ivrel::resourcesFolder), &info) != 0 && info.dli_fname) {
        const QDir modules = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
        // A library at /opt/app/Modules/x.so gives /opt/app/Resources/. cleanPath() resolves the
        // ".." but leaves no slash at the end, and callers append a file name directly, so the
        // slash is added here.
        return QDir::cleanPath(modules.absoluteFilePath(QStringLiteral("../Resources"))) + QLatin1Char('/');
    }
    return QStringLiteral("./");
}

// Adds to `selected` without clearing it. Every check comes before the first insert, so a return
// of -1 leaves the set as it was.
int Ivrel::getSelectedLabelsFromXml(QString &file, QMap<QString, QString> renaming, QSet<QString> &selected)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        qCritical().noquote().nospace() << "Module " << getName() << ": Failed to open electrodes config file " << file;
        return -1;
    }
    // Read once, so that the validation and the parser below judge the same bytes even if the file
    // changes meanwhile.
    const QByteArray content = f.readAll();
    const QString schema = resourcesFolder() + QStringLiteral("xmlElectrodes.xsd");
    if (ORVXMLValidator().validateXMLfile(content, schema) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": XM Validation. XML file (" << file
                                        << ") or .xsd file (" << schema << ") is invalid";
        return -1;
    }
    QDomDocument doc;
    QString message;
    if (!doc.setContent(content, &message)) {
        qCritical().noquote().nospace() << "Module " << getName() << ": Failed to parse configuration file "
                                        << file << ". " << message << ".";
        return -1;
    }
    // Each direct child of the root counts, whatever its tag. The name is put in upper case before
    // the renaming because the table's keys are upper case: "t3" becomes "T3" and then "T7", while
    // "Cz" is simply stored as "CZ".
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = e.attribute(QStringLiteral("name")).toUpper();
        selected.insert(renaming.value(name, name));
    }
    return 0;
}

int Ivrel::init()
{
    QString path = resourcesFolder() + m_configurationFile.value();
    TimeSeriesInfo<2> tsi = m_input.getSrcTSInfo();
    // calculate() treats rows as time and columns as channels, so any other orientation is refused
    // before the connectors are set up.
    if (tsi.timeDim != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << " (Ivrel): Invalid timeDim " << tsi.timeDim
                                        << " at connector Input. Expecting timeDim = 0.";
        return -1;
    }
    if (m_input.setTSInfo(tsi) != 0 || m_input.initialize() != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << " (Ivrel): connector Input refused its window: "
                                        << m_input.errorText();
        return -1;
    }
    // Both ends of the window are inclusive: first -99 and last 0 make 100 rows.
    m_rowsPerCycle = tsi.last[0] - tsi.first[0] + 1;

    const QMap<QString, QString> &table = renamingTable();
    // Only the local description is changed, after the input connector has been set up with it.
    // The new names reach the output through `out`, and the selection below compares them with XML
    // names renamed by the same table.
    for (s_TSChannel &ch : tsi.channels) {
        ch.label = table.value(ch.label, ch.label);
        ch.reference = table.value(ch.reference, ch.reference);
    }
    QSet<QString> selected;
    if (getSelectedLabelsFromXml(path, table, selected) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << " init(): getSelectedLabelsFromXml() call returned error";
        return -1;
    }
    // Emptied first, so that a second init() does not append its flags to the old ones.
    m_keep.clear();
    std::vector<s_TSChannel> kept;
    for (const s_TSChannel &ch : tsi.channels) {
        // One flag per input channel, in the same order: calculate() uses the position as the
        // input column number.
        const bool keep = selected.contains(ch.label.toUpper());
        m_keep.push_back(keep);
        if (keep) kept.push_back(ch);
    }
    m_keptChannels = int(kept.size());
    TimeSeriesInfo<2> out = tsi;
    out.channels = kept;
    out.first[1] = 0;
    out.last[1] = m_keptChannels - 1;
    if (m_output.setTSInfo(out) != 0 || m_output.initialize() != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << " (Ivrel): connector Output refused its description: "
                                        << m_output.errorText();
        return -1;
    }
    return 0;
}

int Ivrel::calculate()
{
    const int rows = m_rowsPerCycle;
    if (rows <= 0 || m_input.rows() < rows || m_output.rows() < rows) return 0;
    const float *x = m_input.data();
    const float *rel = m_input.reliability();
    const size_t inRows = size_t(m_input.rows()), outRows = size_t(m_output.rows());
    int column = 0;
    for (size_t c = 0; c < m_keep.size() && int(c) < m_input.columns(); ++c) {
        if (!m_keep[c]) continue;
        if (column >= m_output.columns()) break;
        // The samples of a column lie together, and the newest rows are at its end. With 500 input
        // rows, 100 rows per cycle and c = 2, `from` is 2 * 500 + 500 - 100 = 1400, so 1400 to
        // 1499 are copied. The output may have another row count and needs its own offset.
        const size_t from = c * inRows + inRows - size_t(rows);
        const size_t to = size_t(column) * outRows + outRows - size_t(rows);
        std::copy(x + from, x + from + rows, m_output.data() + to);
        if (rel && m_output.reliability()) std::copy(rel + from, rel + from + rows, m_output.reliability() + to);
        // Advances for kept channels only, which packs them without gaps.
        ++column;
    }
    return 0;
}

int Ivrel::cleanUp()
{
    m_rowsPerCycle = 0;
    m_keptChannels = 0;
    m_keep.clear();
    return 0;
}

LIRRAN_MODULE_EXPORTS(Ivrel)
