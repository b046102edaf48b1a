#pragma once
// Drives one module without the pipeline runner, for module tests: synthetic sources on its
// inputs, then init and cycle after cycle exactly as the runner does (inputs filled, calculate,
// outputs taken, binary outputs emptied before the next cycle, cyclic, cycle counter).
#include "LirranFramework.h"
#include "ModuleBase.h"

#include <QLibrary>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class ModuleHarness
{
public:
    // The harness does not own the module.
    ModuleHarness(ModuleBase *module, const Rational::Rational<int> &secondsPerCycle);

    // Sources, before init. The description is what the source publishes (its
    // samplesPerCycle rows per cycle). -1 with `error` when the module's input has another kind.
    int connectTS(const QString &input, const TimeSeriesInfo<2> &source, QString &error,
                  bool reliabilityOn = true);
    int connectTSV(const QString &input, const TimeSeriesInfo<3> &source, QString &error);
    int connectBin(const QString &input, const QString &subtype, const QByteArray &parameter,
                   QString &error);

    // The module's init, then buffers for every connector. 0, or -1 with `error`.
    int init(QString &error);

    // One cycle of a source: samplesPerCycle rows, column-major (channel after channel, and
    // third index after third index); empty reliability means 1.
    void setCycleTS(const QString &input, const std::vector<float> &data,
                    const std::vector<float> &reliability = {});
    void setCycleBin(const QString &input, const QByteArray &block);

    // One cycle: sources into the stream, windows into the inputs, calculate, outputs taken,
    // cyclic, cycle counter. 0, or -1 with `error` naming the failing step.
    int runCycle(QString &error);

    ConnectorTSuBMfc *outputTS(const QString &name) const;
    ConnectorTSVuBMfc *outputTSV(const QString &name) const;
    ConnectorBin *outputBin(const QString &name) const;
    // The rows an output emitted in the last cycle (samplesPerCycle rows, column-major), as a
    // consumer downstream receives them.
    std::vector<float> emitted(const QString &output, std::vector<float> *reliability = nullptr) const;
    // The block a binary output delivered in the last cycle.
    QByteArray emittedBin(const QString &output) const;

private:
    struct Source
    {
        ConnectorBase *input = nullptr;
        bool reliabilityOn = true;
        LirranStream<2> stream2;
        LirranStream<3> stream3;
        TimeSeriesInfo<2> info2;
        TimeSeriesInfo<3> info3;
        std::vector<float> data, rel;
        QByteArray block;
    };
    struct Output
    {
        ConnectorBase *connector = nullptr;
        LirranStream<2> stream2;
        LirranStream<3> stream3;
        QByteArray lastBlock;
    };

    ModuleBase *m_module;
    std::map<QString, std::unique_ptr<Source>> m_sources;
    std::map<QString, std::unique_ptr<Output>> m_outputs;
    bool m_initialised = false;
};

// A module library loaded by absolute path for a test, and the modules made through its
// exports; every module made here is destroyed through the library's destroy export before the
// library goes.
class ModuleLibrary
{
public:
    explicit ModuleLibrary(const QString &absolutePath);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;

    bool isLoaded() const { return m_create && m_destroy; }
    const QString &errorText() const { return m_error; }
    // Null when the library is not loaded or create returned null.
    ModuleBase *create(const QString &name, const std::map<QString, QString> &parameters,
                       const std::map<QString, s_connect> &inputs = {},
                       const std::map<QString, s_connect> &outputs = {});

private:
    QLibrary m_library;
    ModuleCreateFunction m_create = nullptr;
    ModuleDestroyFunction m_destroy = nullptr;
    std::vector<ModuleBase *> m_modules;
    QString m_error;
};
