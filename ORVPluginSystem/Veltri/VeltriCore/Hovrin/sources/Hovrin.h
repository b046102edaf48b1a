#pragma once
// Classifies pattern segments as generalised ("G") or lateralised ("L") with a one-letter
// localisation (l, r, f, o, m, g) from the largest amplitudes over the left, right, frontal,
// posterior and midline electrodes, and passes every segment on.
#include "DorvikSeg.h"
#include "ModuleBase.h"
#include "ParamBlock.h"

#include <QStringList>

class Hovrin : public ModuleBase
{
public:
    Hovrin(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
           std::map<QString, s_connect> outputs);

    int init() override;
    int calculate() override;
    int cyclic() override { return 0; }
    int cleanUp() override;

    // Writes ACNS_MT1 and Orientation of one segment; `labels` are lower-case electrode labels.
    static void classify(DorvikSeg &segment, const QStringList &labels);

private:
    int passParameter(ConnectorBin &connector, const QString &subtype, const QByteArray &block);

    ConnectorBin m_input{QStringLiteral("Input"), true};
    ConnectorBin m_output{QStringLiteral("Output"), true};
    s_ParamBlockType1 m_paramBlock;
    QStringList m_electrodes;
};
