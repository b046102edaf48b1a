#include "ModuleBase.h"

#include "LirranFramework.h"

ModuleBase::ModuleBase(QString name, std::map<QString, s_connect> inputs,
                       std::map<QString, s_connect> outputs)
    : m_name(std::move(name)), m_connectionsIn(std::move(inputs)),
      m_connectionsOut(std::move(outputs))
{
}

ModuleBase::~ModuleBase() = default;

int ModuleBase::setParameter(QString name, QString value)
{
    for (ParameterBase *p : m_parameters)
        if (p->getName() == name) return p->setValue(value);
    return -1;
}

bool ModuleBase::hasParameter(QString name) const
{
    for (const ParameterBase *p : m_parameters)
        if (p->getName() == name) return true;
    return false;
}

void ModuleBase::addFailureText(const QString &text)
{
    if (!text.isEmpty()) m_failureTexts << text;
}

int ModuleBase::registerParameter(ParameterBase *parameter, QString defaultText,
                                  std::map<QString, QString> parameters)
{
    if (!parameter) return -1;
    m_parameters.push_back(parameter);
    const auto it = parameters.find(parameter->getName());
    return parameter->setValue(it != parameters.end() ? it->second : defaultText);
}

int ModuleBase::registerInput(ConnectorBase *connector)
{
    if (!connector) return -1;
    LirranFramework::markInput(connector);
    m_registeredInputs.push_back(connector);
    return 0;
}

int ModuleBase::registerOutput(ConnectorBase *connector)
{
    if (!connector) return -1;
    LirranFramework::markOutput(connector);
    m_registeredOutputs.push_back(connector);
    return 0;
}
