#pragma once
// MontageEngine: turns a montage XML text (root "Montage", as the montage reader writes it) into
// derived channels over the recorded ones. Every derived channel is a weighted sum of recorded
// channels, so one plan serves every block of a recording:
//   - a "bipolar" group over electrodes e1, e2, ..., en gives e1-e2, e2-e3, ..., e(n-1)-en;
//   - a "referential" group gives every electrode against its Reference: a single electrode, the
//     mean of an AverageReference's electrodes, the first electrode of a PriorityReference's list
//     that the recording has (other than the electrode itself), or, with an empty Reference, the
//     electrode as recorded.
// Electrodes are matched to recorded labels without regard to case; a recorded label "Fp1-G2"
// (electrode against its recording reference) answers to "Fp1", and the older and newer 10-20
// names of one electrode (T3/T7, T4/T8, T5/P7, T6/P8) answer to each other, so a montage written
// with either serves recordings labelled with either. A derivation whose electrodes the recording
// lacks is left out. The recording's channels that are no EEG (an ECG) and that no derivation
// uses follow the derivations as recorded, so a montage never hides them.
#include "ViewerCommonRecords.h"

#include <QColor>
#include <QString>

#include <map>
#include <utility>
#include <vector>

struct MontageGroupSpec
{
    QString type;           // "bipolar", "referential" (lower case as written)
    QString reference;      // Reference attribute; empty for none
    QString color;          // "r,g,b" as stored
    QString electrodeType;  // signal type, e.g. "EEG"
    std::vector<QString> electrodes;
};

struct ParsedMontage
{
    QString name;
    std::map<QString, double> scalingPerType;  // signal type -> uV per cm
    std::map<QString, std::vector<QString>> averageReferences;
    std::map<QString, std::vector<QString>> priorityReferences;
    std::vector<MontageGroupSpec> groups;
};

struct MontagePlan
{
    // Signals shared by many derived channels (an average reference), each formed once per block:
    // (recorded column, weight) terms.
    std::vector<std::vector<std::pair<int, float>>> sharedSignals;
    // Per derived channel: (source, weight) terms; a source >= 0 is a recorded column, a source
    // -k-1 the shared signal k.
    std::vector<std::vector<std::pair<int, float>>> terms;
    s_channelSetup channelSetup;
    std::vector<ElecType> channelTypes;
    // Room for the shared signals of a block, kept from block to block.
    mutable std::vector<float> sharedScratch;
};

namespace MontageEngine {

// Splits an electrode list ("Fp1, F3,C3") at commas; blanks around names and empty parts go.
std::vector<QString> splitElectrodes(const QString &text);

// The electrode a recorded label stands for: the part before the first "-" when there is one.
QString electrodeOfLabel(const QString &recordedLabel);

// The other 10-20 name of an electrode (upper case: "T3" <-> "T7", "T4" <-> "T8", "T5" <-> "P7",
// "T6" <-> "P8"); empty for every other name.
QString alternativeElectrodeName(const QString &upperCaseName);

// ElecType of a signal-type text ("EEG", "ECG", "EMG", ...); unknown texts give ELEC_OTHER.
ElecType elecTypeOfSignalType(const QString &signalType);

bool parseMontageXml(const QString &xml, ParsedMontage &montage, QString &error);

// Builds the plan for a recording with the given recorded channel labels. Fails only when no
// derivation of the montage can be formed from the recording.
bool buildPlan(const ParsedMontage &montage, const std::vector<QString> &recordedLabels, MontagePlan &plan,
               QString &error);

// Appends the recorded channels that are no EEG and that no derivation of the plan uses, in
// recorded order and with their recorded groups' signal type, below the derivations. recorded
// and recordedTypes describe the block the plan was built for.
void keepNonEegChannels(const s_channelSetup &recorded, const std::vector<ElecType> &recordedTypes, MontagePlan &plan);

// out = the derived channels of in (rows: samples, columns: channels). out keeps its memory when
// it already has the size of the result (fresh memory costs more than the arithmetic here);
// out must not be in.
void apply(const MontagePlan &plan, const ublas_matrix_fc &in, ublas_matrix_fc &out);

}  // namespace MontageEngine
