// The montage module's arithmetic and its reading of the montage XML: bipolar chains, the average
// reference and a single-electrode reference against MNE's re-referencing of the same data; the
// priority list and the "as recorded" referential chain on small tables; the worked montage of
// the montage XML's description; and parse verdicts against xmllint.
#include "MontageEngine.h"

#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QTextStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// The order of this table is also the column order of the test data: recordedLabels, the metadata
// that runMne writes and the column lookup in the temporal-name test all walk it from front to
// back. Its 19 electrodes plus the ECG make the 20 columns of the random blocks, so an added or
// moved entry shifts every one of them.
const std::vector<QString> tenTwenty = {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz",
                                        "C4",  "T4",  "T5", "P3", "Pz", "P4", "T6", "O1", "O2"};

// Recorded labels as the provider composes them: electrode, "-", recording reference.
std::vector<QString> recordedLabels()
{
    std::vector<QString> labels;
    for (const QString &e : tenTwenty)
        labels.push_back(e + QStringLiteral("-G2"));
    // The ECG comes last and without a recording reference, so it is column 19 behind the
    // electrodes in columns 0 to 18. runMne appends its ECG entry in the same place.
    labels.push_back(QStringLiteral("ECG"));
    return labels;
}

// Rows are samples and columns are channels. The fixed seed gives the same block on each run with
// a given standard library.
ublas_matrix_fc randomBlock(size_t samples, size_t channels, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 40.0f);
    ublas_matrix_fc m(samples, channels);
    // Each column is offset by ten times its index, from 0 for column 0 to 190 for column 19. Two
    // columns mixed up in a derivation therefore differ in their level as well as in their noise.
    for (size_t c = 0; c < channels; ++c)
        for (size_t s = 0; s < samples; ++s)
            m(s, c) = noise(rng) + 10.0f * float(c);
    return m;
}

// Builds one referential chain over all 19 electrodes. The reference may be an electrode, such as
// Cz, or a name that extraReferences defines through an AverageReference element; with
// extraReferences empty, %1 vanishes and the group stands alone.
QString referentialMontage(const QString &reference, const QString &extraReferences = QString())
{
    QStringList names;
    for (const QString &e : tenTwenty)
        names << e;
    // The three texts go in through a single arg call, which replaces the markers in one pass, so
    // the inserted XML is not searched for markers again.
    return QStringLiteral("<?xml version=\"1.0\"?><Montage name=\"Ref\"><ElectrodeTypes><ElecType name=\"EEG\" "
                          "scaling_uPerCm=\"70\"/></ElectrodeTypes><MontageGroups>%1<Group Type=\"referential\" "
                          "Reference=\"%2\" Color=\"0,0,255\" electrodeType=\"EEG\">%3</Group></MontageGroups></Montage>")
        .arg(extraReferences, reference, names.join(QStringLiteral(", ")));
}

// Four chains of five electrodes give four derivations each and Fz, Cz, Pz gives two, 18 in all.
// The second chain has no blanks after its commas while the others do, so both spellings of the
// electrode list are exercised.
const char *doubleBanana =
    "<?xml version=\"1.0\"?><Montage name=\"Double banana\"><ElectrodeTypes><ElecType name=\"EEG\" "
    "scaling_uPerCm=\"70\"/></ElectrodeTypes><MontageGroups>"
    "<Group Type=\"bipolar\" Color=\"255,0,0\" electrodeType=\"EEG\">Fp1, F7, T3, T5, O1</Group>"
    "<Group Type=\"bipolar\" Color=\"0,0,255\" electrodeType=\"EEG\">Fp2,F8,T4,T6,O2</Group>"
    "<Group Type=\"bipolar\" Color=\"255,0,0\" electrodeType=\"EEG\">Fp1, F3, C3, P3, O1</Group>"
    "<Group Type=\"bipolar\" Color=\"0,0,255\" electrodeType=\"EEG\">Fp2, F4, C4, P4, O2</Group>"
    "<Group Type=\"bipolar\" Color=\"0,128,0\" electrodeType=\"EEG\">Fz, Cz, Pz</Group>"
    "</MontageGroups></Montage>";

// Runs the three stages in their order: XML to parsed montage, parsed montage and labels to plan,
// plan and samples to output. The labels must be in the column order of the input block, since the
// plan refers to channels by column.
bool derive(const QString &xml, const std::vector<QString> &labels, const ublas_matrix_fc &in, ublas_matrix_fc &out,
            MontagePlan &plan)
{
    ParsedMontage parsed;
    QString error;
    // The plan is built only when parsing succeeded, and both stages report through the same error
    // text. ADD_FAILURE is used because the fatal gtest assertions need a function returning void;
    // callers wrap the result in ASSERT_TRUE to stop their test.
    if (!MontageEngine::parseMontageXml(xml, parsed, error) || !MontageEngine::buildPlan(parsed, labels, plan, error)) {
        ADD_FAILURE() << error.toStdString();
        return false;
    }
    MontageEngine::apply(plan, in, out);
    return true;
}

// Flattens the groups in order. The position of a label in this list is the column of its
// derivation in the output of apply, and the tests look results up that way.
std::vector<QString> derivedLabels(const MontagePlan &plan)
{
    std::vector<QString> labels;
    for (const s_channelGroup &g : plan.channelSetup.channelGroups)
        labels.insert(labels.end(), g.channelLabels.begin(), g.channelLabels.end());
    return labels;
}

// One derivation set returned by the MNE script. Sample s of channel i is at i * samples + s, so
// with 512 samples channel 2 starts at value 1024.
struct MneBlock
{
    QStringList names;
    std::vector<double> values;  // channel after channel
};

// Hands the data to the Python script through a file and reads back three blocks, which the caller
// takes as bipolar, average and single-electrode reference. It returns true only if the script
// exits with 0 and exactly three blocks were read.
bool runMne(const ublas_matrix_fc &data, const QStringList &anodes, const QStringList &cathodes,
            std::vector<MneBlock> &blocks, QString &message)
{
    QJsonArray labels, types;
    for (const QString &e : tenTwenty) {
        labels.append(e);
        types.append(QStringLiteral("eeg"));
    }
    // The ECG gets a type of its own, which tells it apart from the electrodes; the average in the
    // montage under test covers the 19 electrodes and not the ECG.
    labels.append(QStringLiteral("ECG"));
    types.append(QStringLiteral("ecg"));
    // The keys and the layout written below form the contract with the Python script; a change on
    // one side needs the same change on the other.
    QJsonObject meta{{"labels", labels},
                     {"types", types},
                     {"samples", int(data.size1())},
                     {"rate", 256},
                     {"anodes", QJsonArray::fromStringList(anodes)},
                     {"cathodes", QJsonArray::fromStringList(cathodes)},
                     {"single", "Cz"}};
    const QByteArray json = QJsonDocument(meta).toJson(QJsonDocument::Compact);
    QByteArray input;
    // The input file is a 32-bit length in the machine's byte order, that many bytes of JSON, then
    // the samples as doubles. For 20 channels of 512 samples the last part is 20 * 512 * 8 = 81920
    // bytes.
    const qint32 n = json.size();
    input.append(reinterpret_cast<const char *>(&n), 4);
    input.append(json);
    for (size_t c = 0; c < data.size2(); ++c)
        for (size_t s = 0; s < data.size1(); ++s) {
            // The floats are widened to double, which loses nothing, so MNE starts from exactly
            // the values the engine gets. The loops write channel after channel, whatever order
            // the matrix uses in memory.
            const double v = data(s, c);
            input.append(reinterpret_cast<const char *>(&v), 8);
        }
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("mne"));
    QuorvexTest::writeFile(dir + QStringLiteral("/in.bin"), input);
    QByteArray out, err;
    const int rc = QuorvexTest::runProgram(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/montage_mne_reference.py"), dir + QStringLiteral("/in.bin"),
         dir + QStringLiteral("/out.bin")},
        QByteArray(), &out, &err, 120000);
    if (rc != 0) {
        message = QStringLiteral("MNE reference failed (python3-mne missing?): ") + QString::fromLocal8Bit(err);
        return false;
    }
    const QByteArray bytes = QuorvexTest::readFile(dir + QStringLiteral("/out.bin"));
    int pos = 0;
    // Each output block is a 32-bit length, a JSON array of channel names of that length, and the
    // samples of those channels as doubles. Blocks follow each other without padding, so pos has
    // to move past all three parts.
    while (pos + 4 <= bytes.size()) {
        qint32 len = 0;
        std::memcpy(&len, bytes.constData() + pos, 4);
        pos += 4;
        MneBlock b;
        for (const QJsonValue &v : QJsonDocument::fromJson(bytes.mid(pos, len)).array())
            b.names << v.toString();
        pos += len;
        // The block carries no sample count, so its size follows from the names and the input: 18
        // bipolar channels of 512 samples are 9216 values. This relies on the script keeping the
        // number of samples.
        const size_t count = size_t(b.names.size()) * data.size1();
        b.values.resize(count);
        std::memcpy(b.values.data(), bytes.constData() + pos, count * 8);
        pos += int(count * 8);
        blocks.push_back(b);
    }
    return blocks.size() == 3;
}

// Compares the derived channel of each MNE channel name; name maps MNE's name to ours.
void expectAgrees(const MneBlock &reference, const MontagePlan &plan, const ublas_matrix_fc &ours,
                  const std::function<QString(const QString &)> &name)
{
    // Channels are matched by name and not by position, so MNE and the plan may list them in
    // different orders.
    const std::vector<QString> labels = derivedLabels(plan);
    const size_t samples = ours.size1();
    for (int i = 0; i < reference.names.size(); ++i) {
        // An empty result from the mapping means that the MNE channel has no counterpart in the
        // plan; it is skipped before the assertion that the label exists.
        const QString wanted = name(reference.names[i]);
        const auto it = std::find(labels.begin(), labels.end(), wanted);
        if (wanted.isEmpty())
            continue;
        ASSERT_NE(it, labels.end()) << wanted.toStdString();
        const size_t col = size_t(it - labels.begin());
        double worst = 0;
        for (size_t s = 0; s < samples; ++s)
            worst = std::max(worst, std::abs(double(ours(s, col)) - reference.values[size_t(i) * samples + s]));
        // The engine's output is float and the reference double, so equality cannot be expected.
        // The largest deviation over all samples is checked once per channel, which gives one
        // message for a bad channel instead of hundreds.
        EXPECT_LT(worst, 1e-3) << wanted.toStdString();
    }
}

// One random recording is derived in three ways and each is compared with MNE. The bipolar plan
// has to come first, because its labels supply the electrode pairs that MNE is asked for; one run
// of the script then serves all three comparisons.
TEST(MontageEngine, BipolarAverageAndSingleReferencesAgreeWithMne)
{
    const ublas_matrix_fc data = randomBlock(512, 20, 7);
    const std::vector<QString> labels = recordedLabels();

    MontagePlan bipolar;
    ublas_matrix_fc bipolarOut;
    ASSERT_TRUE(derive(QString::fromLatin1(doubleBanana), labels, data, bipolarOut, bipolar));
    QStringList anodes, cathodes;
    // A derived label is the electrode, a dash and what is subtracted from it, so Fp1-F7 gives
    // anode Fp1 and cathode F7. The recording reference G2 must not appear in it, or the second
    // section would be wrong.
    for (const QString &d : derivedLabels(bipolar)) {
        anodes << d.section(QLatin1Char('-'), 0, 0);
        cathodes << d.section(QLatin1Char('-'), 1, 1);
    }
    ASSERT_EQ(anodes.size(), 18);  // 4 chains of five electrodes and Fz-Cz-Pz

    std::vector<MneBlock> mne;
    QString message;
    ASSERT_TRUE(runMne(data, anodes, cathodes, mne, message)) << message.toStdString();

    expectAgrees(mne[0], bipolar, bipolarOut, [](const QString &n) { return n; });

    QStringList all;
    for (const QString &e : tenTwenty)
        all << e;
    MontagePlan average;
    ublas_matrix_fc averageOut;
    ASSERT_TRUE(derive(referentialMontage(QStringLiteral("AVG"),
                                          QStringLiteral("<AverageReference name=\"AVG\">%1</AverageReference>")
                                              .arg(all.join(QStringLiteral(", ")))),
                       labels, data, averageOut, average));
    // The plan carries the name of the reference as the XML gives it, and the same name ends every
    // label of the chain, hence the suffix in the mapping below.
    EXPECT_EQ(average.channelSetup.referenceLabel, QStringLiteral("AVG"));
    expectAgrees(mne[1], average, averageOut, [](const QString &n) { return n + QStringLiteral("-AVG"); });

    MontagePlan single;
    ublas_matrix_fc singleOut;
    ASSERT_TRUE(derive(referentialMontage(QStringLiteral("Cz")), labels, data, singleOut, single));
    // Cz against itself is no derivation; MNE keeps it as a flat channel.
    expectAgrees(mne[2], single, singleOut, [](const QString &n) {
        return n == QLatin1String("Cz") ? QString() : n + QStringLiteral("-Cz");
    });
    // The count proves that the Cz channel was left out and not merely skipped by the comparison:
    // 19 electrodes give 18 derivations.
    EXPECT_EQ(derivedLabels(single).size(), tenTwenty.size() - 1);
}

// Powers of ten as channel values make every difference unique, so a wrong choice of reference
// electrode shows in the number: C3 gives 99 against Cz but 90 against Pz.
TEST(MontageEngine, PriorityListAndPlainReferentialChains)
{
    // Columns: Cz, Pz, C3, ECG1, ECG2 with distinct constant values.
    const std::vector<QString> labels = {"Cz", "Pz", "C3", "ECG1", "ECG2"};
    ublas_matrix_fc in(2, 5);
    const float values[] = {1, 10, 100, 1000, 10000};
    for (size_t c = 0; c < 5; ++c)
        in(0, c) = in(1, c) = values[c];

    struct Case
    {
        // The list is the content of the PriorityReference element and electrodes that of the
        // chain. The expected values cover only the derivations of this chain; the ECG columns are
        // checked separately.
        const char *list;
        const char *electrodes;
        std::vector<QString> labels;
        std::vector<float> expected;
    } cases[] = {
        // The first listed electrode present serves, except for itself.
        {"Cz, Pz", "C3, Cz", {"C3-PRI", "Cz-PRI"}, {100 - 1, 1 - 10}},
        // An electrode the recording lacks is passed over.
        {"T9, Pz", "C3", {"C3-PRI"}, {100 - 10}},
        // Nothing of the list present: no derivation.
        {"T9", "C3", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        // The ECG chain with an empty Reference is in each case's montage. It also keeps the last
        // case buildable, since a plan without any derivation is refused.
        const QString xml =
            QStringLiteral("<Montage name=\"P\"><ElectrodeTypes/><MontageGroups><PriorityReference name=\"PRI\">%1"
                           "</PriorityReference><Group Type=\"referential\" Reference=\"PRI\" Color=\"1,2,3\" "
                           "electrodeType=\"EEG\">%2</Group><Group Type=\"referential\" Reference=\"\" Color=\"1,2,3\" "
                           "electrodeType=\"ECG\">ECG1,ECG2</Group></MontageGroups></Montage>")
                .arg(QLatin1String(c.list), QLatin1String(c.electrodes));
        MontagePlan plan;
        ublas_matrix_fc out;
        ASSERT_TRUE(derive(xml, labels, in, out, plan));
        // The labels name the priority list and not the electrode it resolved to: C3 and Cz both
        // end in PRI although one is taken against Cz and the other against Pz.
        std::vector<QString> want = c.labels;
        want.push_back(QStringLiteral("ECG1"));  // a referential chain without reference: as recorded
        want.push_back(QStringLiteral("ECG2"));
        ASSERT_EQ(derivedLabels(plan), want);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(out(1, i), c.expected[i]);
        // The first ECG column comes right after the priority derivations: column 2 in the first
        // case, column 1 in the second and column 0 in the last, where the list yields nothing.
        EXPECT_FLOAT_EQ(out(1, c.expected.size()), 1000);
        EXPECT_EQ(plan.channelTypes.back(), ELEC_ECG);
    }
}

// Takes one small montage through each stage with numbers that can be checked by hand, looking at
// the parsed form as well as at the derived values.
TEST(MontageEngine, TheWorkedMontageOfTheXmlDescription)
{
    // A montage "Average": signal type EEG at 70 uV/cm, the average reference AVG over Fp2, F8,
    // FT10, T8, P8 and one referential chain Fp2, F8 against AVG in red; then the same with AVG
    // a single electrode Cz, written through the chain's Reference.
    const QString averageXml = QStringLiteral(
        "<?xml version=\"1.0\"?>\n<Montage name=\"Average\">\n    <ElectrodeTypes>\n"
        "        <ElecType name=\"EEG\" scaling_uPerCm=\"70\"/>\n    </ElectrodeTypes>\n    <MontageGroups>\n"
        "        <AverageReference name=\"AVG\">Fp2, F8, FT10, T8, P8</AverageReference>\n"
        "        <Group Type=\"referential\" Reference=\"AVG\" Color=\"255,0,0\" electrodeType=\"EEG\">Fp2, F8</Group>\n"
        "    </MontageGroups>\n</Montage>\n");
    const QString singleXml = QStringLiteral(
        "<?xml version=\"1.0\"?>\n<Montage name=\"Average\">\n    <ElectrodeTypes>\n"
        "        <ElecType name=\"EEG\" scaling_uPerCm=\"70\"/>\n    </ElectrodeTypes>\n    <MontageGroups>\n"
        "        <Group Type=\"referential\" Reference=\"Cz\" Color=\"255,0,0\" electrodeType=\"EEG\">Fp2, F8</Group>\n"
        "    </MontageGroups>\n</Montage>\n");

    // The recording has Fp2, F8, T8, P8 and Cz but no FT10: the average is over the four present.
    const std::vector<QString> labels = {"Fp2", "F8", "T8", "P8", "Cz"};
    // The average over the four electrodes present is (8 + 4 + 2 + 2) / 4 = 4. Counting the absent
    // FT10 as zero would give 3.2, so the values tell the two apart. Cz is not in the average's
    // list.
    ublas_matrix_fc in(1, 5);
    in(0, 0) = 8;
    in(0, 1) = 4;
    in(0, 2) = 2;
    in(0, 3) = 2;
    in(0, 4) = 1;

    ParsedMontage parsed;
    QString error;
    ASSERT_TRUE(MontageEngine::parseMontageXml(averageXml, parsed, error)) << error.toStdString();
    EXPECT_EQ(parsed.name, QStringLiteral("Average"));
    EXPECT_DOUBLE_EQ(parsed.scalingPerType.at(QStringLiteral("EEG")), 70.0);
    // Parsing keeps FT10, because it knows nothing of the recording. Absent electrodes drop out
    // only when the plan is built against the labels.
    EXPECT_EQ(parsed.averageReferences.at(QStringLiteral("AVG")),
              (std::vector<QString>{"Fp2", "F8", "FT10", "T8", "P8"}));
    MontagePlan plan;
    ASSERT_TRUE(MontageEngine::buildPlan(parsed, labels, plan, error));
    ublas_matrix_fc out;
    MontageEngine::apply(plan, in, out);
    ASSERT_EQ(derivedLabels(plan), (std::vector<QString>{"Fp2-AVG", "F8-AVG"}));
    EXPECT_FLOAT_EQ(out(0, 0), 8 - 4);
    EXPECT_FLOAT_EQ(out(0, 1), 4 - 4);
    EXPECT_EQ(plan.channelSetup.channelGroups.front().groupColor, QColor(255, 0, 0));
    EXPECT_EQ(plan.channelTypes, (std::vector<ElecType>{ELEC_EEG, ELEC_EEG}));

    // The parsed montage and the plan are reused on purpose-free terms: the second parse and plan
    // have to replace the first, since the exact two labels expected below would not hold if
    // groups piled up.
    ASSERT_TRUE(MontageEngine::parseMontageXml(singleXml, parsed, error)) << error.toStdString();
    ASSERT_TRUE(MontageEngine::buildPlan(parsed, labels, plan, error));
    MontageEngine::apply(plan, in, out);
    ASSERT_EQ(derivedLabels(plan), (std::vector<QString>{"Fp2-Cz", "F8-Cz"}));
    EXPECT_FLOAT_EQ(out(0, 0), 7);
    EXPECT_FLOAT_EQ(out(0, 1), 3);
    EXPECT_EQ(plan.channelSetup.referenceLabel, QStringLiteral("Cz"));

    // Both texts are well-formed XML for xmllint too.
    for (const QString &xml : {averageXml, singleXml}) {
        // The single dash makes xmllint read from standard input and noout suppresses its copy of
        // the document, so only the exit code and the messages matter.
        QByteArray o, e;
        EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")},
                                          xml.toUtf8(), &o, &e),
                  0)
            << e.toStdString();
    }
}

// The average is formed separately for each sample from the values that are present, so the
// divisor changes from row to row.
TEST(MontageEngine, AMissingSampleInTheAverageLeavesTheOtherChannelsDerived)
{
    // A float recording's missing samples are NaN. A sample missing on one electrode of an average
    // reference makes its own derivation NaN there; the others take the average of the electrodes
    // recorded at that sample, and only a sample missing on all of them leaves the average NaN.
    // Before, one missing sample in the average made every derived channel NaN at that sample.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\"?><Montage name=\"Average\"><ElectrodeTypes><ElecType name=\"EEG\" "
        "scaling_uPerCm=\"70\"/></ElectrodeTypes><MontageGroups>"
        "<AverageReference name=\"AVG\">Fp2, F8, T8, P8</AverageReference>"
        "<Group Type=\"referential\" Reference=\"AVG\" Color=\"255,0,0\" electrodeType=\"EEG\">Fp2, F8, Cz</Group>"
        "</MontageGroups></Montage>");
    const std::vector<QString> labels = {"Fp2", "F8", "T8", "P8", "Cz"};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        // The second row averages (8 + 4 + 0) / 3 = 4 and the third (5 + 2 + 2) / 3 = 3, while the
        // fourth has two values left, (9 + 3) / 2 = 6. Cz is derived but is no part of the
        // average, so its gap in the last row leaves the other two channels untouched.
        float fp2, f8, t8, p8, cz;
        float expected[3];  // Fp2-AVG, F8-AVG, Cz-AVG
    } rows[] = {
        {8, 4, 2, 2, 1, {8 - 4, 4 - 4, 1 - 4}},
        {8, 4, nan, 0, 1, {8 - 4, 4 - 4, 1 - 4}},
        {nan, 5, 2, 2, 6, {nan, 5 - 3, 6 - 3}},
        {9, nan, nan, 3, 0, {9 - 6, nan, 0 - 6}},
        {nan, nan, nan, nan, 1, {nan, nan, nan}},
        {8, 4, 2, 2, nan, {8 - 4, 4 - 4, nan}},
    };
    const size_t count = sizeof(rows) / sizeof(rows[0]);
    ublas_matrix_fc in(count, labels.size());
    for (size_t r = 0; r < count; ++r) {
        in(r, 0) = rows[r].fp2;
        in(r, 1) = rows[r].f8;
        in(r, 2) = rows[r].t8;
        in(r, 3) = rows[r].p8;
        in(r, 4) = rows[r].cz;
    }
    MontagePlan plan;
    ublas_matrix_fc out;
    ASSERT_TRUE(derive(xml, labels, in, out, plan));
    ASSERT_EQ(derivedLabels(plan), (std::vector<QString>{"Fp2-AVG", "F8-AVG", "Cz-AVG"}));
    for (size_t r = 0; r < count; ++r)
        for (size_t ch = 0; ch < 3; ++ch) {
            // NaN compares unequal to everything, itself included, so an expected gap needs a test
            // of its own; EXPECT_FLOAT_EQ would fail on it even when the result is right.
            const float want = rows[r].expected[ch];
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(out(r, ch))) << "row " << r << ", channel " << ch << ": " << out(r, ch);
            else
                EXPECT_FLOAT_EQ(out(r, ch), want) << "row " << r << ", channel " << ch;
        }
}

// XML keeps blanks at the ends of such attribute values, so the names reach the engine with them.
// The expected labels have none: "AVG " must both find its reference and appear as Fp2-AVG.
TEST(MontageEngine, ReferenceNamesWithBlanksAroundThemServeTheirChains)
{
    // The montage editor keeps a reference's name as typed; the montage reader writes it as the
    // AverageReference's or PriorityReference's name and as the chain's Reference alike.
    const std::vector<QString> labels = {"Fp2", "F8", "T8", "P8", "Cz"};
    ublas_matrix_fc in(1, 5);
    const float values[] = {8, 4, 2, 2, 1};
    for (size_t c = 0; c < 5; ++c)
        in(0, c) = values[c];
    struct Case
    {
        // The averages again come to 4 without FT10. In the priority case T9 is absent and Cz,
        // with the value 1, serves, giving 7 and 3.
        const char *element;
        const char *name;
        const char *electrodes;
        std::vector<QString> labels;
        std::vector<float> expected;
    } cases[] = {
        {"AverageReference", "AVG ", "Fp2, F8, FT10, T8, P8", {"Fp2-AVG", "F8-AVG"}, {8 - 4, 4 - 4}},
        {"AverageReference", " AVG", "Fp2, F8, FT10, T8, P8", {"Fp2-AVG", "F8-AVG"}, {8 - 4, 4 - 4}},
        {"PriorityReference", "PRI ", "T9, Cz, Pz", {"Fp2-PRI", "F8-PRI"}, {8 - 1, 4 - 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // %1 fills the opening and the closing tag, and %2 both the reference's name and the
        // chain's Reference, so the two spellings agree down to the blank.
        const QString xml = QStringLiteral(
                                "<?xml version=\"1.0\"?>\n<Montage name=\"Blank\">\n    <ElectrodeTypes>\n"
                                "        <ElecType name=\"EEG\" scaling_uPerCm=\"70\"/>\n    </ElectrodeTypes>\n"
                                "    <MontageGroups>\n        <%1 name=\"%2\">%3</%1>\n"
                                "        <Group Type=\"referential\" Reference=\"%2\" Color=\"255,0,0\" "
                                "electrodeType=\"EEG\">Fp2, F8</Group>\n    </MontageGroups>\n</Montage>\n")
                                .arg(QLatin1String(c.element), QLatin1String(c.name), QLatin1String(c.electrodes));
        MontagePlan plan;
        ublas_matrix_fc out;
        ASSERT_TRUE(derive(xml, labels, in, out, plan));
        ASSERT_EQ(derivedLabels(plan), c.labels);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(out(0, i), c.expected[i]);
    }
}

// The table separates two verdicts: whether the text is XML at all, checked with xmllint, and
// whether the engine takes it as a montage. An empty MontageGroups element passes the parser, but
// a missing one does not, nor does a scaling that is no number.
TEST(MontageEngine, ParseVerdictsMatchXmllint)
{
    // What xmllint refuses as XML is refused; what it accepts but is no montage is refused with a
    // reason; a montage of the right shape is taken.
    struct Case
    {
        const char *xml;
        bool wellFormed;
        bool montage;
    } cases[] = {
        {"<Montage name=\"A\"><ElectrodeTypes/><MontageGroups/></Montage>", true, true},
        {"<Montage name=\"A\"><ElectrodeTypes/><MontageGroups></Montage>", false, false},
        {"<Montage name=\"A & B\"><MontageGroups/></Montage>", false, false},
        {"<Montage name=\"A\"><MontageGroups><Group Type=\"bipolar\">Fp1,F3</Group></MontageGroups></Montage><x/>",
         false, false},
        {"<Other><MontageGroups/></Other>", true, false},
        {"<Montage name=\"A\"><ElectrodeTypes/></Montage>", true, false},
        {"<Montage name=\"A\"><ElectrodeTypes><ElecType name=\"EEG\" scaling_uPerCm=\"seventy\"/></ElectrodeTypes>"
         "<MontageGroups/></Montage>",
         true, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        QByteArray o, e;
        const int rc = QuorvexTest::runProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")},
                                               QByteArray(c.xml), &o, &e);
        // The table is checked against xmllint before the engine is asked, and a mismatch ends the
        // test, so a wrong entry is not mistaken for an engine failure.
        ASSERT_EQ(rc == 0, c.wellFormed) << "xmllint disagrees with the table";
        ParsedMontage parsed;
        QString error;
        EXPECT_EQ(MontageEngine::parseMontageXml(QString::fromUtf8(c.xml), parsed, error), c.montage);
        if (!c.montage) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

// The recorded label is compared by its part before the dash, without surrounding blanks and in
// any case, so FP1-G2 and " Fp1 " both serve Fp1. These montages have no ElectrodeTypes element
// and no electrodeType, and still parse.
TEST(MontageEngine, ElectrodesMatchRecordedLabelsWithoutRegardToCase)
{
    struct Case
    {
        const char *recorded;
        const char *electrode;
    } cases[] = {{"FP1-G2", "Fp1"}, {"fp1", "Fp1"}, {" Fp1 ", "Fp1"}, {"Fp1-Avg", "FP1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.recorded);
        const QString xml = QStringLiteral("<Montage name=\"A\"><MontageGroups><Group Type=\"bipolar\">%1, Cz</Group>"
                                           "</MontageGroups></Montage>")
                                .arg(QLatin1String(c.electrode));
        ParsedMontage parsed;
        MontagePlan plan;
        QString error;
        ASSERT_TRUE(MontageEngine::parseMontageXml(xml, parsed, error));
        ASSERT_TRUE(MontageEngine::buildPlan(parsed, {QString::fromLatin1(c.recorded), QStringLiteral("Cz-G2")}, plan,
                                             error))
            << error.toStdString();
        // A chain of two electrodes has one derivation, so a single term list shows that both
        // names were found in the recording.
        EXPECT_EQ(plan.terms.size(), 1u);
    }
    // No derivation possible: refused with a reason.
    ParsedMontage parsed;
    MontagePlan plan;
    QString error;
    ASSERT_TRUE(MontageEngine::parseMontageXml(
        QStringLiteral("<Montage name=\"A\"><MontageGroups><Group Type=\"bipolar\">T9, T10</Group></MontageGroups>"
                       "</Montage>"),
        parsed, error));
    // The chain is valid as XML and as a montage, so parsing succeeds; it fails only here, where
    // neither T9 nor T10 is among the recorded labels.
    EXPECT_FALSE(MontageEngine::buildPlan(parsed, {QStringLiteral("Cz")}, plan, error));
    EXPECT_FALSE(error.isEmpty());
}

// The montage as a new database stores it: from the Dorirazedud's default montages.
QString shippedMontage(const QString &name)
{
    // Returns the text of a single Montage element taken from the shipped file, without an XML
    // declaration. An unreadable file and an unknown name both give an empty string, which the
    // caller asserts against before parsing.
    QDomDocument doc;
    if (!doc.setContent(QuorvexTest::readFile(QStringLiteral(
            QUORVEX_SOURCE_DIR "/ORVPluginSystem/ORVDistributor/ORVDistributorApp/Resources/DefaultMontages.xml"))))
        return QString();
    for (QDomElement m = doc.documentElement().firstChildElement(QStringLiteral("Montage")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("Montage")))
        if (m.attribute(QStringLiteral("name")) == name) {
            QString text;
            QTextStream stream(&text);
            m.save(stream, 0);
            return text;
        }
    return QString();
}

// Covers the path from recorded labels to output with a plan that buildPlan fills and
// keepNonEegChannels then extends. The second half checks the two exceptions, an exact name
// beating its alternative and an ECG already in use.
TEST(MontageEngine, OlderAndNewerTemporalNamesServeEveryMontageAndTheEcgStaysBelow)
{
    // A recording labelled with the older names under the shipped montage written with the newer
    // ones, and the other way round; either way all 18 derivations of the double banana.
    std::vector<QString> newerNames;
    for (const QString &e : tenTwenty) {
        // An empty result means that the electrode has no second name, and the name is then kept.
        // The lookup is given upper-case names throughout this test.
        const QString other = MontageEngine::alternativeElectrodeName(e.toUpper());
        newerNames.push_back(other.isEmpty() ? e : other);
    }
    struct Case
    {
        const char *what;
        QString xml;
        std::vector<QString> electrodes;
        // The derived labels use the names of the montage and not those of the recording: a
        // recording with T3 and T5 yields F7-T7 and T7-P7.
        std::vector<QString> firstChain;
        QColor firstColour;
    } cases[] = {
        {"T3-T6 recording, shipped Longitudinal bipolar", shippedMontage(QStringLiteral("Longitudinal bipolar")),
         tenTwenty, {"Fp1-F7", "F7-T7", "T7-P7", "P7-O1"}, QColor(0, 0, 160)},
        {"T7/P7 recording, montage written with T3-T6", QString::fromLatin1(doubleBanana), newerNames,
         {"Fp1-F7", "F7-T3", "T3-T5", "T5-O1"}, QColor(255, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.xml.isEmpty());
        std::vector<QString> labels;
        for (const QString &e : c.electrodes)
            labels.push_back(e + QStringLiteral("-G2"));
        labels.push_back(QStringLiteral("ECG"));
        // As the provider groups them: the EEG, then the ECG in a group of its own.
        s_channelSetup recorded;
        recorded.channelGroups.resize(2);
        recorded.channelGroups[0].groupText = QStringLiteral("EEG");
        recorded.channelGroups[0].channelLabels.assign(labels.begin(), labels.end() - 1);
        recorded.channelGroups[1].groupText = QStringLiteral("ECG");
        recorded.channelGroups[1].channelLabels = {QStringLiteral("ECG")};
        // The types run parallel to the flat list of labels, so the last entry belongs to the ECG.
        std::vector<ElecType> types(labels.size(), ELEC_EEG);
        types.back() = ELEC_ECG;

        ParsedMontage parsed;
        MontagePlan plan;
        QString error;
        ASSERT_TRUE(MontageEngine::parseMontageXml(c.xml, parsed, error)) << error.toStdString();
        ASSERT_TRUE(MontageEngine::buildPlan(parsed, labels, plan, error)) << error.toStdString();
        // This has to run after buildPlan, whose plan it extends, and before apply, which would
        // otherwise produce no column for the ECG.
        MontageEngine::keepNonEegChannels(recorded, types, plan);
        const ublas_matrix_fc in = randomBlock(256, labels.size(), 7);
        ublas_matrix_fc out;
        MontageEngine::apply(plan, in, out);

        const std::vector<QString> derived = derivedLabels(plan);
        // 18 derivations of the double banana and the ECG kept below them.
        ASSERT_EQ(derived.size(), 19u);
        EXPECT_EQ(std::vector<QString>(derived.begin(), derived.begin() + 4), c.firstChain);
        EXPECT_EQ(derived.back(), QStringLiteral("ECG"));
        EXPECT_EQ(plan.channelTypes.back(), ELEC_ECG);
        EXPECT_EQ(plan.channelSetup.channelGroups.back().groupText, QStringLiteral("ECG"));
        // Every derivation is the difference of the two recorded channels its name gives.
        const auto column = [&](const QString &electrode) {
            // Finds the recorded column for a name used by the montage, either directly or through
            // the alternative name. In the T3-T6 recording T7 matches nothing directly, but T3 at
            // index 7 has it as its alternative. The index is also the input column, because the
            // labels were built in this order.
            for (size_t i = 0; i < c.electrodes.size(); ++i)
                if (c.electrodes[i].compare(electrode, Qt::CaseInsensitive) == 0
                    || MontageEngine::alternativeElectrodeName(c.electrodes[i].toUpper()) == electrode.toUpper())
                    return int(i);
            return -1;
        };
        // The loop stops before the last column, since the ECG is kept as recorded and its label
        // holds no pair to split.
        for (size_t ch = 0; ch + 1 < derived.size(); ++ch) {
            const QStringList pair = derived[ch].split(QLatin1Char('-'));
            ASSERT_EQ(pair.size(), 2);
            const int a = column(pair[0]);
            const int b = column(pair[1]);
            ASSERT_GE(a, 0);
            ASSERT_GE(b, 0);
            for (size_t s = 0; s < in.size1(); ++s)
                ASSERT_FLOAT_EQ(out(s, ch), in(s, size_t(a)) - in(s, size_t(b))) << derived[ch].toStdString();
        }
        // Column 18 follows the derivations in columns 0 to 17 and must equal the last input
        // column unchanged.
        for (size_t s = 0; s < in.size1(); ++s)
            ASSERT_FLOAT_EQ(out(s, 18), in(s, labels.size() - 1));
        // The chains keep the montage's colours and say so to the canvas.
        EXPECT_EQ(plan.channelSetup.setupFlags, 1);
        ASSERT_GE(plan.channelSetup.channelGroups.size(), 2u);
        EXPECT_EQ(plan.channelSetup.channelGroups[0].groupColor, c.firstColour);
    }

    // A recording that has both names uses the channel of the name the montage gives, and an ECG
    // that a montage chain uses itself is not repeated below it.
    ParsedMontage parsed;
    MontagePlan plan;
    QString error;
    ASSERT_TRUE(MontageEngine::parseMontageXml(
        QStringLiteral("<Montage name=\"A\"><MontageGroups><Group Type=\"bipolar\">F7, T7</Group>"
                       "<Group Type=\"referential\" Reference=\"\" electrodeType=\"ECG\">ECG</Group>"
                       "</MontageGroups></Montage>"),
        parsed, error));
    // T3 stands before T7 here, so a search that took the first electrode matching under either
    // name would pick column 1 instead of column 2.
    const std::vector<QString> both = {"F7", "T3", "T7", "ECG"};
    ASSERT_TRUE(MontageEngine::buildPlan(parsed, both, plan, error));
    s_channelSetup recorded;
    recorded.channelGroups.resize(1);
    recorded.channelGroups[0].channelLabels = both;
    MontageEngine::keepNonEegChannels(recorded, {ELEC_EEG, ELEC_EEG, ELEC_EEG, ELEC_ECG}, plan);
    // Two terms, one for each chain: had keepNonEegChannels added the ECG again, there would be
    // three.
    ASSERT_EQ(plan.terms.size(), 2u);
    // A derivation is a list of input column and weight, so F7-T7 is column 0 times 1 plus column
    // 2 times -1. The comparison is exact, including the order of the pairs.
    EXPECT_EQ(plan.terms[0], (std::vector<std::pair<int, float>>{{0, 1.0f}, {2, -1.0f}}));
    EXPECT_EQ(derivedLabels(plan), (std::vector<QString>{"F7-T7", "ECG"}));
}

}  // namespace
