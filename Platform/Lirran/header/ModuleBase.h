#pragma once
// The base of every processing module. The pipeline runner (or the test harness) creates a
// module through its library's create export, sets the cycle length and the connections, and
// then drives it: init once (-1 aborts), per cycle calculate of every module, then cyclic of
// every module, then the cycle counter moves on; cleanUp at the end, then destroy.
//
// A module constructs ModuleBase first, creates its connectors and parameters, registers each
// parameter (which sets its value from the parameter map, else from the default text) and each
// connector. The input maps hold the connected inputs by name, those the module registered and
// those the framework created for connections the module did not register; an absent name
// means unconnected.
#include "Connect.h"
#include "Connectors.h"
#include "Parameter.h"
#include "Profiler.h"
#include "Rational.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class LirranFramework;

class ModuleBase
{
public:
    ModuleBase(QString name, std::map<QString, s_connect> inputs,
               std::map<QString, s_connect> outputs);
    virtual ~ModuleBase();
    ModuleBase(const ModuleBase &) = delete;
    ModuleBase &operator=(const ModuleBase &) = delete;

    // Sets a registered parameter from its text (the parameter's own result), -1 when no
    // parameter of that name is registered.
    virtual int setParameter(QString name, QString value);
    virtual bool hasParameter(QString name) const;
    virtual int init() { return 0; }
    virtual int calculate() { return 0; }
    virtual int cyclic() { return 0; }
    virtual int cleanUp() { return 0; }

    QString getName() const { return m_name; }

protected:
    // Keeps why the operation under way fails, for the runner to hand on with the failure (the
    // module still logs it). The texts of one failure are kept in the order given.
    void addFailureText(const QString &text);

    // Result ignored by the modules; 0, or the parameter's refusal of its text.
    int registerParameter(ParameterBase *parameter, QString defaultText,
                          std::map<QString, QString> parameters);
    int registerInput(ConnectorBase *connector);
    int registerOutput(ConnectorBase *connector);

    // Counted from 0 in the first calculate; the framework advances it after every cyclic.
    qint64 m_cycle = 0;
    Rational::Rational<int> SecondsPerCycle;
    std::map<QString, ConnectorTSuBMfc *> m_inputsTS;
    std::map<QString, ConnectorTSVuBMfc *> m_inputsTSV;
    std::map<QString, ConnectorBin *> m_inputsBin;
    // Connectors the algorithm file adds by name (DynInputCon, DynOutputCon); null when it adds
    // none. Entries may be null when the framework could not make one.
    std::map<QString, ConnectorBase *> *m_dynamicConnectors = nullptr;
    Profiler *m_pProfiler = nullptr;
    // Set by some modules at the end of construction; the framework does not read it.
    qint32 m_moduleFlag = 0;

    const std::map<QString, s_connect> &connectionsIn() const { return m_connectionsIn; }
    const std::map<QString, s_connect> &connectionsOut() const { return m_connectionsOut; }

private:
    friend class LirranFramework;

    QString m_name;
    std::map<QString, s_connect> m_connectionsIn;
    std::map<QString, s_connect> m_connectionsOut;
    std::vector<ParameterBase *> m_parameters;
    std::vector<ConnectorBase *> m_registeredInputs;
    std::vector<ConnectorBase *> m_registeredOutputs;
    std::vector<std::unique_ptr<ConnectorBase>> m_frameworkConnectors;
    std::map<QString, ConnectorBase *> m_dynamicStore;
    QStringList m_failureTexts;
};

// The two exports of every module library, by these names with C linkage:
//   extern "C" ModuleBase *create(QString name, std::map<QString, QString> parameters,
//                                 std::map<QString, s_connect> inputs,
//                                 std::map<QString, s_connect> outputs);
//   extern "C" void destroy(ModuleBase *module);   // deletes; null is ignored
// They carry C++ types, so modules and runner are built with one compiler and one Qt.
using ModuleCreateFunction = ModuleBase *(*)(QString, std::map<QString, QString>,
                                             std::map<QString, s_connect>,
                                             std::map<QString, s_connect>);
using ModuleDestroyFunction = void (*)(ModuleBase *);

// Defines both exports for a module class whose constructor takes (name, parameters, inputs,
// outputs). No exception leaves create: a module that cannot be made comes back as null.
#define LIRRAN_MODULE_EXPORTS(ModuleClass)                                                        \
    extern "C" __attribute__((visibility("default"))) ModuleBase *create(                        \
        QString name, std::map<QString, QString> parameters,                                      \
        std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)                \
    {                                                                                             \
        try {                                                                                     \
            return new ModuleClass(name, parameters, inputs, outputs);                            \
        } catch (...) {                                                                           \
            return nullptr;                                                                       \
        }                                                                                         \
    }                                                                                             \
    extern "C" __attribute__((visibility("default"))) void destroy(ModuleBase *module)           \
    {                                                                                             \
        delete module;                                                                            \
    }
