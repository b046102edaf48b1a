#pragma once
// Passes on only the channels whose electrode the electrode configuration lists, in input order,
// with the old temporal names T3, T4, T5 and T6 replaced by T7, T8, P7 and P8.
#include "ModuleBase.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <vector>

class Ivrel : public ModuleBase
{
public:
    Ivrel(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
          std::map<QString, s_connect> outputs);

    int init() override;
    int calculate() override;
    int cleanUp() override;

    int getSelectedLabelsFromXml(QString &file, QMap<QString, QString> renaming, QSet<QString> &selected);

    // The Resources folder of the installation this module belongs to.
    static QString resourcesFolder();

private:
    Parameter<QString> m_configurationFile{QStringLiteral("ConfigurationFile")};
    ConnectorTSuBMfc m_input{QStringLiteral("Input"), true, true};
    ConnectorTSuBMfc m_output{QStringLiteral("Output"), true, true};

    int m_rowsPerCycle = 0;
    int m_keptChannels = 0;
    std::vector<bool> m_keep;
};
