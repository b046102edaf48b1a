#pragma once
// Cavrel: the deep-learning ICU seizure module. Every cycle's block of raw referential EEG goes
// to the seizure-burden model runner; the runner's probability and short-time and hourly
// burdens become the three channels of "Output_TS" (one value per model unit), its seizure
// events become pattern segments on "Output". The model files come from the installation's
// Resources folder beside the Modules folder.
#include "CavrelAlg.h"
#include "ModuleBase.h"

#include <QDateTime>

class Cavrel : public ModuleBase
{
public:
    Cavrel(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
           std::map<QString, s_connect> outputs);

    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    int initModule();
    int assertReferentialInput(TimeSeriesInfo<2> info);
    int initBinaryOutput();
    int initializeConOutputTS(int inputDelayCycles);
    QString elapsedText(double seconds) const;
    // "Module <instance name>" followed by the text.
    QString named(const QString &text) const;
    // The text of a connector operation (setTSInfo, initialize, ...) that failed.
    QString connectorFailure(const char *call, const QString &connector) const;
    // Logs why the initialisation fails and keeps it as the reason the runner hands on.
    void fail(const QString &text);
    static QString resourcesFolder();

    Parameter<QString> m_referenceTimeText{QStringLiteral("ReferenceTime")};
    ConnectorTSuBMfc m_input{QStringLiteral("Input_Raw"), true, false};
    ConnectorBin m_output{QStringLiteral("Output"), true};
    ConnectorTSuBMfc m_outputTS{QStringLiteral("Output_TS"), true, false};

    CavrelAlg cavrelAlg;
    QDateTime m_referenceTime;
    int m_samplesPerCycle = 0;
    int delay_units = 0;
    int units_per_window = 0;
    double time_unit = 0.0;
    int units_per_tf_session = 0;
    double m_cycleLength = 0.5;
    int m_cyclesPerUnit = 1;
    int m_outputUnits = 0;
    s_Cyple m_outputPosition;
    bool m_runnerFailing = false;  // the runner's last run failed (logged once per stretch)
};
