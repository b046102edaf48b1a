#pragma once
// Montage: re-references recorded EEG for the spike review. It holds the recorded montage of one
// recording (the electrodes its channels are made of, the matrix Mrec that makes channels of
// electrode potentials and its regularised pseudo-inverse) and any number of output montages,
// each a matrix Mout over the recording's electrodes with a label pair per output channel and
// the channel groups for display. Output EEG = Mout x MrecPinv x recorded EEG.
//
// Output montages come from montage documents (root "Montage", checked against "Montage.xsd"
// in the folder the caller names) or are the two built-in montages "TrelmBipolar" and
// "Trelmcavg", written here over the recording's L and R electrodes. "recording" (any case)
// stands for the recorded montage itself.
//
// Electrode names are compared after normalising (blanks and the channel prefixes of
// Resources/channelPrefix.txt removed) and without regard to letter case.
//
// Not locked: the owner calls one engine from one thread, and the process has one such thread.
#include <Eigen/Dense>

#include <QDomNode>
#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

class Montage
{
public:
    enum e_Polarity
    {
        positive = 0,
        negative = 1
    };
    enum e_TrelmmontageType
    {
        trelmBipolar = 0,
        trelmCommonAverage = 1
    };

    // One Group element as read: its electrodes that the recording has.
    struct s_Group
    {
        int groupType = 0;  // 1 referential, 0 bipolar
        std::vector<QString> vElectrodes;
        QString reference;
        QString electrodeType;
        int red = 0, green = 0, blue = 0;
        std::vector<int> vChannels_out;
    };
    struct s_AverageReferenceElement
    {
        QString label;  // name(E1;E2;...) over the electrodes the recording has
        std::vector<int> vElectrodeIdx;
    };
    struct s_PriorityReference
    {
        QString electrode;
        int electrodeIdx = -1;
    };
    struct s_OutMontageGroupInfo
    {
        std::vector<int> vChannels_out;
        char groupLetter = 'b';  // 'b' bipolar, 'r' referential
        int red = 0, green = 0, blue = 0;
        QString electrodeType;
    };
    struct s_OutputMontage
    {
        Eigen::MatrixXd Mout;  // output channels x electrodes
        std::vector<QString> vLabelsPos_out;
        std::vector<QString> vLabelsRef_out;
        std::vector<s_OutMontageGroupInfo> vGroups_out;
    };

    // Always 0.
    int setRecordedMontage(std::vector<QString> &labels, std::vector<QString> &references);
    // 0 built (or kept); -1 parsing or building failed; -2 no document; -3 no output channel
    // (stored when the groups leave none, not stored when all channels were invalid).
    int setOutputMontage(bool replace, const QString &xsdFolder, const QString &montage, const QString &montageName,
                         QString &error);
    int getOutputChannels(const QString montageName, std::vector<QString> &posLabels, std::vector<QString> &refLabels,
                          QString &error) const;
    int getOutputMontageMatrix(QString montageName, const Eigen::MatrixXd *&matrix, QString &error) const;
    bool getOutMontageGroupInfo(QString montageName, std::vector<s_OutMontageGroupInfo> &groups);
    void getRecordedMontageMatrices(const Eigen::MatrixXd *&recorded, const Eigen::MatrixXd *&pseudoInverse) const;

    // Electrode names.
    static void normalizeElectrodeName(QString name, QString &normalised);
    static void splitElectrodeNames(QString text, std::vector<QString> &names);
    static std::vector<QString> buildElectrodeList(const std::vector<QString> &labels,
                                                   const std::vector<QString> &references);
    static void addElectrodeNames(const QString &text, std::set<QString> &names);
    static void matchElectrodeNames(std::vector<QString> A, std::vector<QString> B, std::vector<int> &indexA,
                                    std::vector<int> &indexB);
    static void findElectrodeIndices(const std::vector<QString> &electrodes, QString name, std::vector<int> &indices);
    static bool lessByLabelNumber(const QString &a, const QString &b);

    // The montage document and its three readers.
    int readMontageFile(QString xsdFolder, QString montage, QString montageName, QDomNode &root, QString &error);
    int fillMontageGroupArray(QDomNode &root, std::vector<s_Group> &groups, int &channelCount, QString &error);
    int fillAverageRefArray(QDomNode &root, std::map<QString, s_AverageReferenceElement> &references, QString &error);
    int fillPriorityRefArray(QDomNode &root, std::map<QString, s_PriorityReference> &references, QString &error);

    // Building an output montage.
    int fillOutputMontage(std::vector<s_Group> &groups, int &channelCount,
                          const std::map<QString, s_AverageReferenceElement> &averageReferences,
                          const std::map<QString, s_PriorityReference> &priorityReferences,
                          s_OutputMontage &outputMontage, QString &error);
    int addElectrodeToOutputMontage(e_Polarity polarity, s_Group &group, int groupIndex, int electrodeIndex,
                                    int channelIndex, s_OutputMontage &outputMontage, QString &error);
    int removeInvalidChannels(s_OutputMontage &outputMontage, QString &error);
    int makeTrelmmontage(std::vector<QString> electrodes, e_TrelmmontageType type, QString &document);

    std::vector<QString> vLabels_rec;
    std::vector<QString> vReferences_rec;
    std::vector<QString> vElectrodes_rec;
    Eigen::MatrixXd Mrec;
    Eigen::MatrixXd MrecPinv;
    std::map<QString, s_OutputMontage> mapOutputMontages;

    // The prefixes of Resources/channelPrefix.txt, shared by the process's engines.
    static QStringList s_channelPrefixes;

private:
    // The document's electrode names of `text` that the recording has, normalised.
    std::vector<QString> recordedNamesOf(const QString &text) const;
};
