#pragma once
// Rastel: the source-localisation module. Every sample of a cycle's EEG (the channels that are
// electrodes of the head model) is re-referenced like the head model's lead field and turned
// into the magnitudes of the three source components at every source point of the head model:
// by WMN, MVB or LDF (RastelSolver). Row r of "Output" holds sample r, column 3k + c component
// c of source point k. An optional dynamic input "Input_imag" makes the data complex. The head
// model comes from the installation's Resources folder beside Modules.
#include "ModuleBase.h"
#include "RastelSolver.h"

#include <Eigen/Dense>

#include <QStringList>

#include <vector>

class Rastel : public ModuleBase
{
public:
    Rastel(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
           std::map<QString, s_connect> outputs);
    ~Rastel() override;

    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    int getParameters();
    int determineLFMIndices(TimeSeriesInfo<2> &info);
    int initConnectors(TimeSeriesInfo<2> &info);
    static QString resourcesFolder();
    template <typename Matrix>
    int solveCycle(Matrix &data);
    template <typename Matrix>
    void wmnCycle(Matrix &block, Matrix &referenced, Matrix &magnitudes);

    ConnectorTSuBMfc Input{QStringLiteral("Input"), true, true};
    ConnectorTSuBMfc *m_pInputImag = nullptr;
    ConnectorTSuBMfc Output{QStringLiteral("Output"), true, true};
    Parameter<QString> headModelFile{QStringLiteral("headModelFile")};
    Parameter<QString> method{QStringLiteral("method")};
    Parameter<QString> ReferenceElectrode{QStringLiteral("ReferenceElectrode")};
    Parameter<double> reg_fact{QStringLiteral("reg_fact")};
    Parameter<int> len_co{QStringLiteral("len_co")};
    Parameter<double> weight_pot{QStringLiteral("weight_pot")};
    Parameter<int> cycles_without_SL{QStringLiteral("cycles_without_SL")};

    QString m_sHeadModelFile, m_sRef;
    double m_reg_fact = 0.001;
    int m_len_co = 1;
    double m_weight_pot = 2.0;
    int m_cycles_without_SL = 0;
    int m_eMethod = 0;
    QStringList m_vChannelLabels;
    Eigen::MatrixXd m_LFM, m_sourceSpace, m_electrodePositions;

    std::vector<int> m_vLFMIndices;
    int m_iRefIndex = -1;
    std::vector<bool> m_vKnownChannels;
    int m_nSamplesPerCycle = 0;
    int m_window = 1;  // samples per position: L for MVB, else 1
    Eigen::MatrixXd m_reRefMatrix;
    RastelSolver m_solver;

    Eigen::MatrixXd m_data, m_dataRef;
    Eigen::MatrixXcd m_dataC, m_dataRefC;
    // WMN works on the whole cycle at once: channels x samples, and samples x 3N.
    Eigen::MatrixXd m_block, m_blockRef, m_Y;
    // Real data: the operator and the referenced block in single precision, the product written
    // straight into the output.
    Eigen::MatrixXf m_KtF, m_blockRefF;
    Eigen::MatrixXcd m_blockC, m_blockRefC, m_YC;
    Eigen::VectorXd m_result;
    std::vector<float> m_reliability;
};
