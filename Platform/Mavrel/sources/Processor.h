#pragma once
// One processing pipeline: the setup, the loaded modules in dependency order, the streams
// between their connectors and what the last block produced on each setup output.
#include "Algorithm.h"
#include "LirranFramework.h"
#include "ModuleBase.h"

#include <QByteArray>
#include <QLibrary>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace Mavrel {

struct SetupOutput
{
    QString name;
    QString type;  // "TSuBM_FC", "TSVuBM_FC" or "Bin"
    QString module;
    QString connector;
};

struct Setup
{
    struct Input
    {
        QString name;
        QString type;
    };
    std::vector<Input> inputs;
    bool inlineAlgorithm = false;
    QString algorithm;  // path, or the document itself when inline
    int secondsNum = 0, secondsDen = 0;
    std::vector<SetupOutput> outputs;
    QString modulePath;
    bool hasModulePath = false;
};

// Parses the processor-setup XML. 0, or -1 with `error`.
int parseSetup(const QByteArray &xml, Setup &setup, QString &error);

class Processor
{
public:
    ~Processor();

    // Reads the setup and the algorithm file, loads every module library from `modulesFolder`
    // and creates and wires the modules. Null with `error` when anything fails; nothing stays
    // loaded then.
    static std::unique_ptr<Processor> create(const QByteArray &setupXml, const QString &modulesFolder,
                                             QString &error);

    int configureInput(const QString &input, int rateNum, int rateDen, int channelCount,
                       const char *const *positive, const char *const *negative,
                       const char *const *types, QString &error);
    int setStartTime(const QString &text, QString &error);
    int init(QString &error);
    int send(const QString &input, qint64 samples, int channels, const float *data,
             const float *reliability, QString &error);

    const char *outputConfig(const QString &output, int dimensions);
    int outputConfigBF(const QString &output, QByteArray *&subtype, QByteArray *&block);
    // Rows of the last send; kind 2 or 3. -1 when there are none.
    int outputStream(const QString &output, int dimensions, float *&data, float *&reliability,
                     int &d0, int &d1, int &d2);
    int outputStreamDouble(const QString &output, double *&data, double *&reliability, int &d0,
                           int &d1, int &d2);
    int outputStreamBF(const QString &output, int &count, char *&packets, unsigned *&sizes);

    // The instance names in the order they run (Engine first).
    QStringList order() const;

    // Why the last call that failed failed, NUL-terminated UTF-8 (see orvGetErrorText).
    void setErrorText(const QString &text) { m_errorText = text.toUtf8(); }
    const char *errorText() const { return m_errorText.constData(); }

    // Bounds on what callers hand in, checked before anything is allocated.
    static constexpr int kMaxChannels = 4096;
    static constexpr qint64 kMaxBlockValues = qint64(1) << 26;
    static constexpr int kMaxTextBytes = 1 << 16;

private:
    struct Node;
    struct Consumer
    {
        Node *node = nullptr;
        ConnectorBase *input = nullptr;
        bool reliabilityOn = true;
    };
    // One output connector of a node and everything fed from it.
    struct Stream
    {
        Node *node = nullptr;
        ConnectorBase *connector = nullptr;
        std::vector<Consumer> consumers;
        LirranStream<2> ts2;
        LirranStream<3> ts3;
    };
    struct Node
    {
        QString name;
        bool engine = false;
        struct_algmodule definition;
        std::unique_ptr<QLibrary> library;
        ModuleBase *module = nullptr;
        ModuleDestroyFunction destroy = nullptr;
        bool initialised = false;
        // An optional module whose init failed: it takes no part in the cycles.
        bool leftOut = false;
        std::vector<Node *> dependsOn;
        // Engine only: one output per setup input.
        std::vector<std::unique_ptr<ConnectorTSuBMfc>> engineOutputs;
        // The streams this node's inputs are fed from, and those of its outputs.
        std::vector<std::pair<Stream *, Consumer *>> feeds;
        std::vector<Stream *> outputs;
    };
    struct EngineInput
    {
        QString name;
        ConnectorTSuBMfc *connector = nullptr;
        bool configured = false;
        int rateNum = 0, rateDen = 1;
        int spc = 0;
        std::vector<s_TSChannel> channels;
        std::vector<float> fifo, fifoRel;  // column-major, `capacity` rows per channel
        qint64 capacity = 0, begin = 0, end = 0;
    };
    // What a setup output delivered in the last send.
    struct Result
    {
        SetupOutput setup;
        Stream *stream = nullptr;
        std::vector<float> data, rel;
        std::vector<double> dataD, relD;
        int d0 = 0, d1 = 0, d2 = 0;
        bool hasRows = false;
        QByteArray packets;
        std::vector<unsigned> sizes;
        QByteArray config;
        QByteArray subtype, block;
    };

    Processor() = default;
    int load(const Setup &setup, const Algorithm &algorithm, const QString &modulesFolder, QString &error);
    int wire(QString &error);
    int sortModules(QString &error);
    Stream *findStream(Node *node, const QString &connector);
    // Whether another module takes one of the node's outputs.
    bool feedsModules(const Node *node) const;
    int runCycle(QString &error);
    int callModule(Node *node, const char *what, int (ModuleBase::*call)(), QString &error);
    void collect(Result &r, int cycle, int cycles);
    void destroyModules();

    Setup m_setup;
    Rational::Rational<int> m_secondsPerCycle;
    std::vector<std::unique_ptr<Node>> m_nodes;  // Engine first, then file order
    std::vector<Node *> m_order;                  // dependency order, Engine first
    std::vector<std::unique_ptr<Stream>> m_streams;
    std::vector<EngineInput> m_inputs;
    std::vector<std::unique_ptr<Result>> m_results;
    QString m_startTime;
    QByteArray m_errorText;
    bool m_initialised = false;
    bool m_failed = false;
    qint64 m_cycle = 0;
};

}  // namespace Mavrel
