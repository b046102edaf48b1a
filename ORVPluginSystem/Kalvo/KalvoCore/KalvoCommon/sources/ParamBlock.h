#pragma once
// The parameter block of a segment stream: what a producing module tells the modules and plug-in
// programs downstream about its stream (how late and how long a segment can be, the time base
// of the positions, the channels and electrodes), carried as the ParameterBlock XML in the
// parameter slot of a binary connector.
#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

struct s_ParamBlockType1
{
    double maxSegmentDelay = 0.0;   // seconds
    double maxSegmentLength = 0.0;  // seconds
    qint32 samplesPerCycle = 0;
    double samplesPerSecond = 0.0;
    std::vector<std::pair<QString, QString>> channels;  // (Pos, Neg)
    std::vector<QString> electrodes;
    QString referenceElectrode;
    double MaxOffsetBeginEnd = 0.0;
    double EEGMultiFactor = 0.0;
    std::vector<QString> electrodes4Clusters;
};

// The document for `block`, replacing what `out` held.
void param2xml(const s_ParamBlockType1 &block, QByteArray &out);
// Reads the document into `block` (a fresh one): scalars named in it are set, list entries
// appended. 0 when read to its end, -1 (logged) when the XML is not well-formed or cut off; what
// was read before the error stays.
int xml2param(const QString &text, s_ParamBlockType1 &block);

// The subtypes that name the two kinds of segment stream.
inline const char *const kParamBlockSubtypePatterns = "DorvikParamBlockType1";
inline const char *const kParamBlockSubtypeBackground = "VeltriConnBGV1";
