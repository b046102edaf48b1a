#include "ModuleHarness.h"

ModuleHarness::ModuleHarness(ModuleBase *module, const Rational::Rational<int> &secondsPerCycle)
    : m_module(module)
{
    LirranFramework::setSecondsPerCycle(module, secondsPerCycle);
    LirranFramework::setCycle(module, 0);
}

int ModuleHarness::connectTS(const QString &input, const TimeSeriesInfo<2> &source, QString &error,
                             bool reliabilityOn)
{
    ConnectorBase *c = LirranFramework::connectInput(m_module, input, ConnectorBase::Kind::TimeSeries2, error);
    if (!c) return -1;
    auto s = std::make_unique<Source>();
    s->input = c;
    s->info2 = source;
    s->reliabilityOn = reliabilityOn;
    LirranFramework::setSourceInfo(static_cast<ConnectorTS<2> *>(c), source);
    m_sources[input] = std::move(s);
    return 0;
}

int ModuleHarness::connectTSV(const QString &input, const TimeSeriesInfo<3> &source, QString &error)
{
    ConnectorBase *c = LirranFramework::connectInput(m_module, input, ConnectorBase::Kind::TimeSeries3, error);
    if (!c) return -1;
    auto s = std::make_unique<Source>();
    s->input = c;
    s->info3 = source;
    LirranFramework::setSourceInfo(static_cast<ConnectorTS<3> *>(c), source);
    m_sources[input] = std::move(s);
    return 0;
}

int ModuleHarness::connectBin(const QString &input, const QString &subtype,
                              const QByteArray &parameter, QString &error)
{
    ConnectorBase *c = LirranFramework::connectInput(m_module, input, ConnectorBase::Kind::Binary, error);
    if (!c) return -1;
    auto s = std::make_unique<Source>();
    s->input = c;
    LirranFramework::setSourceParameter(static_cast<ConnectorBin *>(c), subtype, parameter, true);
    m_sources[input] = std::move(s);
    return 0;
}

int ModuleHarness::init(QString &error)
{
    LirranFramework::clearFailureText(m_module);
    if (m_module->init() != 0) {
        error = QString("module %1: init failed").arg(m_module->getName());
        const QString reason = LirranFramework::failureText(m_module);
        if (!reason.isEmpty()) error += QStringLiteral(": ") + reason;
        return -1;
    }
    for (auto &entry : m_sources) {
        Source &s = *entry.second;
        if (LirranFramework::finishConnector(s.input, error) != 0) return -1;
        if (s.input->kind() == ConnectorBase::Kind::TimeSeries2) {
            auto *in = static_cast<ConnectorTS<2> *>(s.input);
            if (s.stream2.configure(s.info2, 1 - in->getTSInfo().first[0], error) != 0) return -1;
            if (!s.reliabilityOn) LirranFramework::setReliabilityOne(in);
        } else if (s.input->kind() == ConnectorBase::Kind::TimeSeries3) {
            auto *in = static_cast<ConnectorTS<3> *>(s.input);
            if (s.stream3.configure(s.info3, 1 - in->getTSInfo().first[0], error) != 0) return -1;
        }
    }
    for (ConnectorBase *c : LirranFramework::registeredOutputs(m_module)) {
        auto o = std::make_unique<Output>();
        o->connector = c;
        if (LirranFramework::finishConnector(c, error) != 0) return -1;
        if (c->kind() == ConnectorBase::Kind::TimeSeries2) {
            if (o->stream2.configure(static_cast<ConnectorTS<2> *>(c)->getTSInfo(), 0, error) != 0) return -1;
        } else if (c->kind() == ConnectorBase::Kind::TimeSeries3) {
            if (o->stream3.configure(static_cast<ConnectorTS<3> *>(c)->getTSInfo(), 0, error) != 0) return -1;
        }
        m_outputs[c->getName()] = std::move(o);
    }
    m_initialised = true;
    return 0;
}

void ModuleHarness::setCycleTS(const QString &input, const std::vector<float> &data,
                               const std::vector<float> &reliability)
{
    auto it = m_sources.find(input);
    if (it == m_sources.end()) return;
    it->second->data = data;
    it->second->rel = reliability;
}

void ModuleHarness::setCycleBin(const QString &input, const QByteArray &block)
{
    auto it = m_sources.find(input);
    if (it != m_sources.end()) it->second->block = block;
}

int ModuleHarness::runCycle(QString &error)
{
    if (!m_initialised) {
        error = "the module is not initialised";
        return -1;
    }
    for (auto &entry : m_sources) {
        Source &s = *entry.second;
        if (s.input->kind() == ConnectorBase::Kind::Binary) {
            static_cast<ConnectorBin *>(s.input)->data() = s.block;
            s.block.clear();
            continue;
        }
        const bool two = s.input->kind() == ConnectorBase::Kind::TimeSeries2;
        const int spc = two ? s.info2.samplesPerCycle : s.info3.samplesPerCycle;
        const size_t columns = two ? s.info2.channels.size()
                                   : s.info3.channels.size() * size_t(s.info3.size(2));
        if (s.data.size() != size_t(spc) * columns
            || (!s.rel.empty() && s.rel.size() != s.data.size())) {
            error = QString("source %1: %2 values for %3 rows of %4 columns")
                        .arg(entry.first).arg(s.data.size()).arg(spc).arg(columns);
            return -1;
        }
        const float *rel = s.rel.empty() ? nullptr : s.rel.data();
        if (two) {
            s.stream2.append(s.data.data(), rel, spc, 0);
            s.stream2.fill(static_cast<ConnectorTS<2> *>(s.input), s.reliabilityOn);
        } else {
            s.stream3.append(s.data.data(), rel, spc, 0);
            s.stream3.fill(static_cast<ConnectorTS<3> *>(s.input), s.reliabilityOn);
        }
    }
    for (auto &entry : m_outputs)
        if (entry.second->connector->kind() == ConnectorBase::Kind::Binary)
            static_cast<ConnectorBin *>(entry.second->connector)->data().clear();
    if (m_module->calculate() != 0) {
        error = QString("module %1: calculate failed in cycle %2")
                    .arg(m_module->getName()).arg(LirranFramework::cycle(m_module));
        return -1;
    }
    for (auto &entry : m_outputs) {
        Output &o = *entry.second;
        switch (o.connector->kind()) {
        case ConnectorBase::Kind::TimeSeries2: o.stream2.emitFrom(static_cast<ConnectorTS<2> *>(o.connector)); break;
        case ConnectorBase::Kind::TimeSeries3: o.stream3.emitFrom(static_cast<ConnectorTS<3> *>(o.connector)); break;
        case ConnectorBase::Kind::Binary: o.lastBlock = static_cast<ConnectorBin *>(o.connector)->data(); break;
        }
    }
    if (m_module->cyclic() != 0) {
        error = QString("module %1: cyclic failed").arg(m_module->getName());
        return -1;
    }
    LirranFramework::setCycle(m_module, LirranFramework::cycle(m_module) + 1);
    return 0;
}

ConnectorTSuBMfc *ModuleHarness::outputTS(const QString &name) const
{
    auto *c = LirranFramework::findRegisteredOutput(m_module, name);
    return c && c->kind() == ConnectorBase::Kind::TimeSeries2 ? static_cast<ConnectorTSuBMfc *>(c) : nullptr;
}

ConnectorTSVuBMfc *ModuleHarness::outputTSV(const QString &name) const
{
    auto *c = LirranFramework::findRegisteredOutput(m_module, name);
    return c && c->kind() == ConnectorBase::Kind::TimeSeries3 ? static_cast<ConnectorTSVuBMfc *>(c) : nullptr;
}

ConnectorBin *ModuleHarness::outputBin(const QString &name) const
{
    auto *c = LirranFramework::findRegisteredOutput(m_module, name);
    return c && c->kind() == ConnectorBase::Kind::Binary ? static_cast<ConnectorBin *>(c) : nullptr;
}

std::vector<float> ModuleHarness::emitted(const QString &output, std::vector<float> *reliability) const
{
    std::vector<float> rows;
    auto it = m_outputs.find(output);
    if (it == m_outputs.end()) return rows;
    const Output &o = *it->second;
    auto take = [&](const auto &stream) {
        const int spc = stream.samplesPerCycle();
        const int cap = stream.capacity();
        const int columns = stream.columns() * stream.depth();
        rows.resize(size_t(spc) * size_t(columns));
        if (reliability) reliability->resize(rows.size());
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < spc; ++r) {
                const size_t at = size_t(stream.stride()) * size_t(c) + size_t(cap - spc + r);
                rows[size_t(spc) * size_t(c) + size_t(r)] = stream.data()[at];
                if (reliability) (*reliability)[size_t(spc) * size_t(c) + size_t(r)] = stream.reliability()[at];
            }
    };
    if (o.connector->kind() == ConnectorBase::Kind::TimeSeries2) take(o.stream2);
    else if (o.connector->kind() == ConnectorBase::Kind::TimeSeries3) take(o.stream3);
    return rows;
}

QByteArray ModuleHarness::emittedBin(const QString &output) const
{
    auto it = m_outputs.find(output);
    return it == m_outputs.end() ? QByteArray() : it->second->lastBlock;
}

ModuleLibrary::ModuleLibrary(const QString &absolutePath) : m_library(absolutePath)
{
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return;
    }
    m_create = reinterpret_cast<ModuleCreateFunction>(m_library.resolve("create"));
    m_destroy = reinterpret_cast<ModuleDestroyFunction>(m_library.resolve("destroy"));
    if (!isLoaded()) m_error = QString("%1 has no create and destroy").arg(absolutePath);
}

ModuleLibrary::~ModuleLibrary()
{
    for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it) m_destroy(*it);
    m_modules.clear();
}

ModuleBase *ModuleLibrary::create(const QString &name, const std::map<QString, QString> &parameters,
                                  const std::map<QString, s_connect> &inputs,
                                  const std::map<QString, s_connect> &outputs)
{
    if (!isLoaded()) return nullptr;
    ModuleBase *m = m_create(name, parameters, inputs, outputs);
    if (m) m_modules.push_back(m);
    return m;
}
