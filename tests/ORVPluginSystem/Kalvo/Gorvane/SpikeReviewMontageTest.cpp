// The spike review's montage engine: electrode names and the recorded montage, montage documents
// and their readers, the built-in bipolar and common-average montages, invalid channels and the
// output operations. Run from the build's application folder, so Resources/ holds Montage.xsd and
// the installation's channelPrefix.txt (EEG, -REF).
#include "Montage.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

std::vector<QString> names(const QStringList &list)
{
    return std::vector<QString>(list.begin(), list.end());
}

QStringList list(const std::vector<QString> &v)
{
    return QStringList(v.begin(), v.end());
}

const QString kResources = QStringLiteral(QUORVEX_APP_DIR "/Resources");

// A montage document with the given MontageGroups content.
QString document(const QString &groups)
{
    return QStringLiteral("<?xml version=\"1.0\"?><Montage name=\"m\"><ElectrodeTypes><ElecType name=\"EEG\" "
                          "scaling_uPerCm=\"70.0\"/></ElectrodeTypes><MontageGroups>") +
           groups + QStringLiteral("</MontageGroups></Montage>");
}

QString group(const QString &type, const QString &electrodes, const QString &reference = QString(),
              const QString &colour = QStringLiteral("0,95,17"))
{
    return QStringLiteral("<Group Type=\"%1\" Reference=\"%2\" Color=\"%3\" electrodeType=\"EEG\">%4</Group>")
        .arg(type, reference, colour, electrodes);
}

class SpikeReviewMontage : public ::testing::Test
{
protected:
    void SetUp() override { QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR)); }

    void record(const QStringList &labels, QStringList references = {})
    {
        std::vector<QString> l = names(labels);
        while (references.size() < labels.size())
            references << QString();
        std::vector<QString> r = names(references);
        ASSERT_EQ(engine.setRecordedMontage(l, r), 0);
    }
    int build(const QString &name, const QString &text = QString(), bool replace = true)
    {
        error.clear();
        return engine.setOutputMontage(replace, kResources, text, name, error);
    }
    // "pos-ref" per output channel ("pos" when the reference label is empty).
    QStringList channels(const QString &name)
    {
        std::vector<QString> pos, ref;
        QString e;
        engine.getOutputChannels(name, pos, ref, e);
        QStringList out;
        for (size_t i = 0; i < pos.size(); ++i)
            out << (ref[i].isEmpty() ? pos[i] : pos[i] + QLatin1Char('-') + ref[i]);
        return out;
    }
    std::vector<std::vector<int>> groupChannels(const QString &name)
    {
        std::vector<Montage::s_OutMontageGroupInfo> groups;
        engine.getOutMontageGroupInfo(name, groups);
        std::vector<std::vector<int>> out;
        for (const auto &g : groups)
            out.push_back(g.vChannels_out);
        return out;
    }

    Montage engine;
    QString error;
};

}  // namespace

TEST_F(SpikeReviewMontage, RecordedLabelsAndReferencesGiveTheElectrodeListAndTheRecordedMatrix)
{
    struct Case
    {
        QStringList labels, references, electrodes;
        std::vector<std::vector<double>> rows;
    } cases[] = {
        {{"Fp1", "F3"}, {"REF", "REF"}, {"F3", "FP1", "REF"}, {{0, 1, -1}, {1, 0, -1}}},
        {{"Fp1", "c3"}, {}, {"C3", "FP1"}, {{0, 1}, {1, 0}}},
        // The installation's prefixes EEG and -REF; a prefix goes wherever it stands.
        {{"EEG Fp1-REF", "EEG SEEG1"}, {}, {"FP1", "S1"}, {{1, 0}, {0, 1}}},
        // The hyphen does not separate names; a label equal to its reference gives a zero row.
        {{"Fp1-F3", "Cz"}, {"", "CZ"}, {"CZ", "FP1-F3"}, {{0, 1}, {0, 0}}},
        // A text naming several electrodes names none of them alone.
        {{"C3", "C4"}, {"A1,A2", "A2"}, {"A1", "A2", "C3", "C4"}, {{0, 0, 1, 0}, {0, -1, 0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.labels.join(QLatin1Char(',')).toStdString());
        record(c.labels, c.references);
        EXPECT_EQ(list(engine.vElectrodes_rec), c.electrodes);
        ASSERT_EQ(engine.Mrec.rows(), Eigen::Index(c.rows.size()));
        ASSERT_EQ(engine.Mrec.cols(), c.electrodes.size());
        for (size_t i = 0; i < c.rows.size(); ++i)
            for (size_t j = 0; j < c.rows[i].size(); ++j)
                EXPECT_EQ(engine.Mrec(Eigen::Index(i), Eigen::Index(j)), c.rows[i][j]) << i << "," << j;
        // MrecPinv = Mrec' (Mrec Mrec' + 1e-6 I)^-1, finite also for the zero row.
        const Eigen::MatrixXd gram = engine.Mrec * engine.Mrec.transpose() +
                                     1e-6 * Eigen::MatrixXd::Identity(engine.Mrec.rows(), engine.Mrec.rows());
        EXPECT_LT((engine.MrecPinv * gram - engine.Mrec.transpose()).cwiseAbs().maxCoeff(), 1e-9);
    }
    // Repeated set-ups read the prefix file again without applying a prefix twice.
    EXPECT_EQ(Montage::s_channelPrefixes, (QStringList{"EEG", "-REF"}));
}

TEST_F(SpikeReviewMontage, BuiltInMontagesChainConsecutiveNumbersOfTheLeftAndRightElectrodes)
{
    struct Case
    {
        QStringList labels;
        QStringList bipolar;
        std::vector<std::vector<int>> groups;
    } cases[] = {
        {{"R2", "L6", "L1", "R1", "L3", "L2", "L5", "Fp1"},
         {"L1-L2", "L2-L3", "L5-L6", "R1-R2"},
         {{0, 1}, {2}, {3}}},
        {{"L1", "L2", "L5"}, {"L1-L2"}, {{0}, {}}},
        {{"L1", "L2", "REF"}, {"L1-L2"}, {{0}}},
        // A name without a number closes an empty group first.
        {{"LA", "LB1", "LB2"}, {"LB1-LB2"}, {{}, {0}}},
        {{"L10", "L9", "L11"}, {"L9-L10", "L10-L11"}, {{0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.labels.join(QLatin1Char(',')).toStdString());
        record(c.labels);
        ASSERT_EQ(build(QStringLiteral("TrelmBipolar")), 0) << error.toStdString();
        EXPECT_EQ(channels(QStringLiteral("TrelmBipolar")), c.bipolar);
        EXPECT_EQ(groupChannels(QStringLiteral("TrelmBipolar")), c.groups);
    }

    // Common average over L1, L2, R1: L1 enters with 1 - 1/3.
    record({"L1", "L2", "R1", "Cz"});
    ASSERT_EQ(build(QStringLiteral("trelmCAVG")), 0) << error.toStdString();
    EXPECT_EQ(channels(QStringLiteral("trelmCAVG")),
              (QStringList{"L1-CAVG(L1;L2;R1)", "L2-CAVG(L1;L2;R1)", "R1-CAVG(L1;L2;R1)"}));
    const Eigen::MatrixXd *M = nullptr;
    ASSERT_EQ(engine.getOutputMontageMatrix(QStringLiteral("trelmCAVG"), M, error), 0);
    // Electrodes CZ, L1, L2, R1.
    Eigen::MatrixXd expected(3, 4);
    expected << 0, 2. / 3, -1. / 3, -1. / 3, 0, -1. / 3, 2. / 3, -1. / 3, 0, -1. / 3, -1. / 3, 2. / 3;
    EXPECT_LT((*M - expected).cwiseAbs().maxCoeff(), 1e-15);
    std::vector<Montage::s_OutMontageGroupInfo> groups;
    ASSERT_TRUE(engine.getOutMontageGroupInfo(QStringLiteral("trelmCAVG"), groups));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].groupLetter, 'r');
    EXPECT_EQ(groups[0].green, 95);
    EXPECT_EQ(groups[0].electrodeType, QStringLiteral("Trelm"));

    // Without any L or R electrode both built-ins leave no channel; the montage is kept empty.
    record({"Fp1", "Cz"});
    for (const QString &name : {QStringLiteral("TrelmBipolar"), QStringLiteral("Trelmcavg")}) {
        EXPECT_EQ(build(name), -3) << name.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("applying this montage removes all channels"))) << error.toStdString();
        EXPECT_TRUE(channels(name).isEmpty());
        ASSERT_EQ(engine.getOutputMontageMatrix(name, M, error), 0);
        EXPECT_EQ(M->rows(), 0);
    }
}

// Label numbers order and chain by their value however many digits they have; leading zeros do
// not count, and names whose prefixes differ order by the prefix alone.
TEST_F(SpikeReviewMontage, LabelNumbersOfAnyLengthOrderAndChainByTheirValue)
{
    struct Order
    {
        const char *a, *b;
        bool less;
    } orders[] = {
        {"F3", "F10", true},
        {"F10", "F3", false},
        {"F10", "Fp1", true},
        {"Fp1", "F10", false},
        {"L01", "L1", false},
        {"L1", "L01", false},
        {"L1", "LA", true},
        {"LA", "LA", false},
        {"C5", "C123456789012", true},
        {"C123456789012", "C5", false},
        {"C123456789012", "C123456789013", true},
        {"C123456789013", "C123456789012", false},
        {"C0123456789012", "C123456789012", false},
        {"C123456789012", "C0123456789012", false},
        {"C2147483647", "C2147483648", true},
        {"C99999999999", "C100000000000", true},
        {"C123456789012", "Fp1", true},
    };
    for (const Order &o : orders)
        EXPECT_EQ(Montage::lessByLabelNumber(QString::fromLatin1(o.a), QString::fromLatin1(o.b)), o.less)
            << o.a << " < " << o.b;

    struct Case
    {
        QStringList labels;
        QStringList bipolar;
    } cases[] = {
        {{"L123456789013", "L5", "L123456789012", "L6", "Fp1"},
         {"L5-L6", "L123456789012-L123456789013"}},
        {{"R2147483648", "R2147483647", "R2147483649"}, {"R2147483647-R2147483648", "R2147483648-R2147483649"}},
        {{"L100000000000", "L99999999999", "L1"}, {"L99999999999-L100000000000"}},
        {{"L18446744073709551617", "L18446744073709551616", "L3"}, {"L18446744073709551616-L18446744073709551617"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.labels.join(QLatin1Char(',')).toStdString());
        record(c.labels);
        ASSERT_EQ(build(QStringLiteral("TrelmBipolar")), 0) << error.toStdString();
        EXPECT_EQ(channels(QStringLiteral("TrelmBipolar")), c.bipolar);
    }
}

TEST_F(SpikeReviewMontage, MontageDocumentsAreReadAsTheirGroupsAndReferencesSay)
{
    record({"Fp1", "F3", "C3", "CZ", "A2", "P4"});
    struct Case
    {
        const char *what;
        QString text;
        int result;
        QStringList channels;
        QString message = QString();
    } cases[] = {
        {"a missing electrode drops out of a chain", document(group("bipolar", "Fp1 F4 ,C3, P4")), 0, {"Fp1-C3", "C3-P4"}},
        {"type in any case, reference in any case",
         document(group("REFERENTIAL", "Fp1,C3", "Cz") + group("Referential", "P4", "a2")),
         0,
         {"Fp1-Cz", "C3-Cz", "P4-a2"}},
        {"priority reference: the first recorded name",
         document("<PriorityReference name=\"PRI\">A1 A2 Cz</PriorityReference>" + group("referential", "C3", "PRI")),
         0,
         {"C3-A2"}},
        {"an average reference that the document lacks drops its group only",
         document(group("referential", "Fp1", "AVG") + group("bipolar", "F3,C3")),
         0,
         {"F3-C3"}},
        {"the first of two average references of one name",
         document("<AverageReference name=\"AV\">F3,C3</AverageReference><AverageReference name=\"AV\">P4</"
                  "AverageReference>" +
                  group("referential", "Fp1", "AV")),
         0,
         {"Fp1-AV(C3;F3)"}},
        {"leading blanks before the declaration", "  \n " + document(group("bipolar", "F3 C3")), 0, {"F3-C3"}},
        // An upper-case declaration is document text too (not a folder), which XML refuses.
        {"an upper-case declaration", "<?XML version=\"1.0\"?>" + document(group("bipolar", "F3 C3")).mid(21), -2, {},
         "readMontageFile(): validation of montage string \"<?XML version"},
        {"unknown type", document(group("ref", "F3")), -1, {}, "fillMontageGroupArray(): unknown montage group type: \"ref"},
        {"two colour parts", document(group("bipolar", "F3,C3", "", "0,95")), -1, {},
         "found invalid RGB Color Value in XML file."},
        {"four colour parts", document(group("bipolar", "F3,C3", "", "0,95,17,3")), -1, {},
         "found invalid RGB Color Value in XML file."},
        {"a document against the schema", document("<Chain/>"), -2, {}, "readMontageFile(): validation of montage string"},
        {"an empty text is a folder", QString(), -2, {}, "readMontageFile(): could not find montage file  \"/m.xml\"."},
        {"no recorded electrode in any group", document(group("bipolar", "O1,O2") + group("referential", "T3")), -3,
         {}, "applying this montage removes all channels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(build(QStringLiteral("m"), c.text), c.result) << error.toStdString();
        EXPECT_EQ(channels(QStringLiteral("m")), c.channels);
        EXPECT_TRUE(error.contains(QLatin1String(c.message.toUtf8()))) << error.toStdString();
        // A failed build is not kept; a montage without channels is.
        EXPECT_EQ(engine.mapOutputMontages.count(QStringLiteral("m")), c.result == 0 || c.result == -3 ? 1u : 0u);
    }

    // "0, 95 ,x" reads as 0, 95, 0.
    ASSERT_EQ(build(QStringLiteral("m"), document(group("bipolar", "F3,C3", "", "0, 95 ,x"))), 0);
    std::vector<Montage::s_OutMontageGroupInfo> groups;
    ASSERT_TRUE(engine.getOutMontageGroupInfo(QStringLiteral("m"), groups));
    EXPECT_EQ((std::vector<int>{groups[0].red, groups[0].green, groups[0].blue}), (std::vector<int>{0, 95, 0}));

    // The folder form, separators at the end removed.
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("montages"));
    QFile file(folder + QStringLiteral("/Folder montage.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document(group("bipolar", "Fp1,F3")).toUtf8());
    file.close();
    EXPECT_EQ(build(QStringLiteral("Folder montage"), folder + QStringLiteral("//\\/")), 0) << error.toStdString();
    EXPECT_EQ(channels(QStringLiteral("Folder montage")), QStringList{"Fp1-F3"});
    // A name never leads out of the folder, also to a montage file that is there.
    QDir().mkpath(folder + QStringLiteral("/inner"));
    QFile::copy(folder + QStringLiteral("/Folder montage.xml"), folder + QStringLiteral("/inner/m.xml"));
    for (const QString &name : {QStringLiteral("inner/m"), QStringLiteral("inner/../Folder montage")}) {
        EXPECT_EQ(build(name, folder), -2) << name.toStdString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("readMontageFile(): could not find montage file"))) << error.toStdString();
    }
}

TEST_F(SpikeReviewMontage, ChannelsTheRecordingCannotExpressAreRemoved)
{
    // One channel C3 recorded against REF: C3 alone is not in the recording, C3 - REF is.
    record({"C3"}, {"REF"});
    EXPECT_EQ(build(QStringLiteral("alone"), document(group("referential", "C3"))), -3);
    EXPECT_TRUE(error.contains(QStringLiteral("Montage::removeInvalidChannels(): all channels removed.")))
        << error.toStdString();
    EXPECT_EQ(engine.mapOutputMontages.count(QStringLiteral("alone")), 0u);
    EXPECT_EQ(build(QStringLiteral("against"), document(group("referential", "C3", "REF"))), 0);
    EXPECT_EQ(channels(QStringLiteral("against")), QStringList{"C3-REF"});

    // Of several channels only the inexpressible ones go, and the group indices close up. P3 is
    // recorded against A2 alone, so P3 without a reference lies half outside the recording.
    record({"C3", "C4", "P3"}, {"A1", "A1", "A2"});
    ASSERT_EQ(build(QStringLiteral("mixed"), document(group("referential", "C3,C4", "A1") + group("referential", "P3") +
                                                      group("bipolar", "C3,C4"))),
              0)
        << error.toStdString();
    EXPECT_EQ(channels(QStringLiteral("mixed")), (QStringList{"C3-A1", "C4-A1", "C3-C4"}));
    EXPECT_EQ(groupChannels(QStringLiteral("mixed")), (std::vector<std::vector<int>>{{0, 1}, {}, {2}}));
    const Eigen::MatrixXd *M = nullptr;
    ASSERT_EQ(engine.getOutputMontageMatrix(QStringLiteral("mixed"), M, error), 0);
    EXPECT_EQ(M->rows(), 3);
}

TEST_F(SpikeReviewMontage, NamesOfTheOutputOperations)
{
    record({"L1", "L2"});
    // "recording" in any case is the recorded montage, never stored.
    for (const QString &name : {QStringLiteral("RECORDING"), QStringLiteral("Recording")}) {
        EXPECT_EQ(build(name), 0);
        EXPECT_EQ(channels(name), (QStringList{"L1", "L2"}));
        std::vector<Montage::s_OutMontageGroupInfo> groups;
        EXPECT_FALSE(engine.getOutMontageGroupInfo(name, groups));
    }
    EXPECT_TRUE(engine.mapOutputMontages.empty());

    // Keys are exact: a montage stored as "trelmbipolar" is not "TrelmBipolar".
    ASSERT_EQ(build(QStringLiteral("trelmbipolar")), 0);
    std::vector<QString> pos, ref;
    EXPECT_EQ(engine.getOutputChannels(QStringLiteral("TrelmBipolar"), pos, ref, error), -1);
    EXPECT_EQ(error, QStringLiteral("getOutputChannels(): internal error: output montage \"TrelmBipolar\" could not be "
                                    "found."));
    const Eigen::MatrixXd *M = &engine.Mrec;
    EXPECT_EQ(engine.getOutputMontageMatrix(QStringLiteral("TrelmBipolar"), M, error), -1);
    EXPECT_EQ(M, nullptr);

    // Without replace the first build stays; with replace the montage is built again.
    EXPECT_EQ(build(QStringLiteral("own"), document(group("bipolar", "L1,L2"))), 0);
    EXPECT_EQ(build(QStringLiteral("own"), document(group("bipolar", "L2,L1")), false), 0);
    EXPECT_EQ(channels(QStringLiteral("own")), QStringList{"L1-L2"});
    EXPECT_EQ(build(QStringLiteral("own"), document(group("bipolar", "L2,L1")), true), 0);
    EXPECT_EQ(channels(QStringLiteral("own")), QStringList{"L2-L1"});
}
