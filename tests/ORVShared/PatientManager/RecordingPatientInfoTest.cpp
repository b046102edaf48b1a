// Patient data and the reference electrode taken over from a recording before it is registered:
// the rules on their own, and real Micromed recordings read through the data-interface wrapper.
#include "RecordingPatientInfo.h"

#include "DataIF.h"
#include "MicromedFixture.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <memory>

namespace {

// The spelling is mixed on purpose of the comparison: recordings below say Fp1 where this list
// says FP1, and they match only if letter case is ignored.
const std::vector<QString> kStandard{QStringLiteral("FP1"), QStringLiteral("FP2"), QStringLiteral("F3"),
                                     QStringLiteral("F4"), QStringLiteral("Cz")};

}  // namespace

TEST(RecordingPatientInfo, ReferenceFromMatchedChannels)
{
    struct Case
    {
        std::vector<QString> matched;
        QString reference;
        bool editable;
    };
    // One matched channel is too few to name a reference, so it gives Unknown. Two or more that
    // agree, ignoring letter case, give the first spelling, and the user may edit it unless it is
    // itself a standard electrode, as with cz. Differing references give BIPOLAR, which is fixed.
    // An empty reference after A1, a1 does no harm, but an empty one before A1 counts as a
    // difference.
    const QList<Case> cases{
        {{QStringLiteral("A1"), QStringLiteral("a1"), QString()}, QStringLiteral("A1"), true},
        {{QStringLiteral("A1"), QStringLiteral("A2")}, QStringLiteral("BIPOLAR"), false},
        {{QString(), QStringLiteral("A1")}, QStringLiteral("BIPOLAR"), false},
        {{QStringLiteral("A1")}, QStringLiteral("Unknown"), true},
        {{}, QStringLiteral("Unknown"), true},
        {{QString(), QString(), QString()}, QStringLiteral("Unknown"), true},
        {{QStringLiteral("cz"), QStringLiteral("Cz")}, QStringLiteral("cz"), false},
        {{QStringLiteral("G2"), QStringLiteral("G2"), QStringLiteral("G2")}, QStringLiteral("G2"), true},
    };
    for (const Case &c : cases) {
        QString reference;
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails.
        bool editable = !c.editable;
        RecordingPatientInfo::deriveReferenceElectrode(c.matched, kStandard, reference, editable);
        EXPECT_EQ(reference, c.reference) << c.matched.size();
        EXPECT_EQ(editable, c.editable) << reference.toStdString();
    }
}

TEST(RecordingPatientInfo, ChannelLabelPrefixes)
{
    // The empty entry matters because each label starts and ends with an empty string; it must
    // take nothing off. The first and last entries can both apply to one label: "eeg Fp1-Ref"
    // loses EEG in front, -REF behind and the blank between, whatever the letter case.
    const QStringList prefixes{QStringLiteral("EEG"), QString(), QStringLiteral("-REF")};
    EXPECT_EQ(RecordingPatientInfo::normaliseChannelLabel(QStringLiteral("EEG Fp1"), prefixes), QStringLiteral("Fp1"));
    EXPECT_EQ(RecordingPatientInfo::normaliseChannelLabel(QStringLiteral("eeg Fp1-Ref"), prefixes), QStringLiteral("Fp1"));
    EXPECT_EQ(RecordingPatientInfo::normaliseChannelLabel(QStringLiteral("F3 EEG"), prefixes), QStringLiteral("F3"));
    // A prefix inside the label only, neither at its start nor its end, stays.
    EXPECT_EQ(RecordingPatientInfo::normaliseChannelLabel(QStringLiteral("XEEGY"), prefixes), QStringLiteral("XEEGY"));
}

TEST(RecordingPatientInfo, XltekFileSetFromTheErdFilesOfTheFolder)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("xltek"));
    // Two files of one set and two that must stay out: X02.erd has another stem, P01_1.etc another
    // extension.
    for (const char *name : {"P01_1.erd", "P01_2.erd", "X02.erd", "P01_1.etc"})
        QuorvexTest::writeFile(dir + QLatin1Char('/') + QLatin1String(name), "x");
    QStringList set = RecordingPatientInfo::xltekFileSet({dir + QStringLiteral("/P01_1.erd")}, true);
    // Sorted because the order in which a folder lists its files is not part of what is tested.
    set.sort();
    EXPECT_EQ(set, QStringList({dir + QStringLiteral("/P01_1.erd"), dir + QStringLiteral("/P01_2.erd")}));
    // With false the list comes back as given, although P01_2.erd lies beside the file.
    EXPECT_EQ(RecordingPatientInfo::xltekFileSet({dir + QStringLiteral("/P01_1.erd")}, false),
              QStringList{dir + QStringLiteral("/P01_1.erd")});
    // The named file does not exist and the folder holds no .erd file at all; the result must then
    // be the input and not an empty list.
    const QString empty = QuorvexTest::newScratchDir(QStringLiteral("no-erd"));
    EXPECT_EQ(RecordingPatientInfo::xltekFileSet({empty + QStringLiteral("/a.erd")}, true),
              QStringList{empty + QStringLiteral("/a.erd")});
}

// Micromed recordings: names, birth date and label as the wrapper reports them. The Micromed
// reader reports no reference electrodes, so however the channels are wired the recording's
// reference stays "Unknown" for the user to enter.
TEST(RecordingPatientInfo, MicromedRecordings)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("micromed"));
    const QString prefixFile = dir + QStringLiteral("/channelPrefix.txt");
    QuorvexTest::writeFile(prefixFile, "EEG\n\n");
    struct Case
    {
        const char *name;
        QJsonObject recipe;
    };
    const QList<Case> cases{
        {"common", {{"labels", QJsonArray{"Fp1", "Fp2", "F3", "X9"}}, {"negative", QJsonArray{"G2"}}}},
        {"bipolar", {{"labels", QJsonArray{"Fp1", "Fp2", "F3"}}, {"negative", QJsonArray{"F3", "F4", "Cz"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject recipe = c.recipe;
        // Counted from the labels, so that the two cannot disagree: 4 channels for "common", 3 for
        // "bipolar".
        recipe["channels"] = recipe["labels"].toArray().size();
        recipe["frames"] = 64;
        recipe["surname"] = "Mustermann";
        recipe["firstname"] = "Jan";
        recipe["birth"] = QJsonArray{1981, 12, 24};
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".TRC");
        QString error;
        ASSERT_TRUE(MicromedFixture::write(path, recipe, error)) << error.toStdString();

        // The wrapper is asked directly first, to have its own answers for comparison, and closes
        // the file before fillPatientInfo opens it.
        DataIF reader;
        DataIFCommonTypes::FloatVector gain, offset;
        QString label, first, last, birth;
        ASSERT_EQ(reader.openFile(path, gain, offset, error), 0) << error.toStdString();
        ASSERT_EQ(reader.getPatientInfo(label, first, last, birth, error), 0) << error.toStdString();
        reader.closeFile(error);

        s_recordingPatientInfo info;
        // Stands for text the user has already entered; the name from the recording must replace
        // it.
        info.firstName = QStringLiteral("typed");
        ASSERT_EQ(RecordingPatientInfo::fillPatientInfo({path}, DBConnectionArgs(), kStandard, prefixFile, info, error), 0)
            << error.toStdString();
        EXPECT_EQ(info.firstName, QStringLiteral("Jan"));
        EXPECT_EQ(info.lastName, QStringLiteral("Mustermann"));
        EXPECT_EQ(info.birthDate, QStringLiteral("1981-12-24"));
        // The names and the date are checked twice, against what was written and against what the
        // wrapper reports. The label was not set in the recipe, so only the wrapper's value can
        // serve for it.
        EXPECT_EQ(info.firstName, first);
        EXPECT_EQ(info.lastName, last);
        EXPECT_EQ(info.birthDate, birth);
        EXPECT_EQ(info.recordingLabel, label);
        EXPECT_EQ(info.referenceElectrode, QStringLiteral("Unknown"));
        EXPECT_TRUE(info.referenceEditable);
    }

    // A file no reader takes: -1 with the text of the "Data loading" box, naming the reader's error.
    const QString junk = dir + QStringLiteral("/junk.TRC");
    QuorvexTest::writeFile(junk, "not a recording");
    s_recordingPatientInfo info;
    QString error;
    EXPECT_EQ(RecordingPatientInfo::fillPatientInfo({junk}, DBConnectionArgs(), kStandard, prefixFile, info, error), -1);
    EXPECT_TRUE(info.showDataLoadingBox);
    // Only the fixed opening is compared, since the reader's own wording follows it.
    EXPECT_TRUE(error.startsWith(QStringLiteral("The recording you are trying to open seems to be from an unsupported "
                                                "file format. \nPlease try another recording. \n\nError message: \n")))
        << error.toStdString();
}

// Hulvo recordings carry a reference per channel: the recording's reference comes from the
// channels whose labels, prefixes removed, are standard electrode labels.
TEST(RecordingPatientInfo, HulvoReferences)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("hulvo"));
    const QString prefixFile = dir + QStringLiteral("/channelPrefix.txt");
    QuorvexTest::writeFile(prefixFile, "EEG\n");
    struct Case
    {
        const char *name;
        const char *labels;
        const char *refs;
        QString reference;
        bool editable;
    };
    // In "common" ECG is no standard label, so its X drops out and G2, g2, G2 agree. In "standard"
    // the prefix has to go before Fp1 and Fp2 match; both refer to Cz, a standard electrode, so
    // the field is locked. "one" keeps Fp1 alone, which is too few to name a reference.
    const QList<Case> cases{
        {"common", "Fp1,Fp2,F3,ECG", "G2,g2,G2,X", QStringLiteral("G2"), true},
        {"standard", "EEG Fp1,EEG Fp2,ECG", "Cz,Cz,A1", QStringLiteral("Cz"), false},
        {"bipolar", "Fp1,Fp2,F3", "A1,A2,A1", QStringLiteral("BIPOLAR"), false},
        {"one", "Fp1,ECG,EMG", "A1,A2,A3", QStringLiteral("Unknown"), true},
    };
    // The generator starts slowly: all recordings are written at the same time.
    std::vector<std::unique_ptr<QProcess>> generators;
    for (const Case &c : cases) {
        auto p = std::make_unique<QProcess>();
        // Merged, so that readAll below also shows what the script wrote to standard error.
        p->setProcessChannelMode(QProcess::MergedChannels);
        const QStringList labels = QString::fromLatin1(c.labels).split(QLatin1Char(','));
        p->start(QStringLiteral("python3"),
                 {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/hulvo_fixture.py"),
                  dir + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".EEG"), QStringLiteral("--channels"),
                  QString::number(labels.size()), QStringLiteral("--labels"), QLatin1String(c.labels),
                  QStringLiteral("--refs"), QLatin1String(c.refs), QStringLiteral("--parts"), QStringLiteral("16@0")});
        generators.push_back(std::move(p));
    }
    // Waiting has a loop of its own, as waiting in the loop above would run the generators one
    // after another. If an assertion fails here, destroying the remaining QProcess objects kills
    // those still running.
    for (auto &p : generators) {
        ASSERT_TRUE(p->waitForFinished(120000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".EEG");
        s_recordingPatientInfo info;
        QString error;
        ASSERT_EQ(RecordingPatientInfo::fillPatientInfo({path}, DBConnectionArgs(), kStandard, prefixFile, info, error), 0)
            << error.toStdString();
        EXPECT_EQ(info.referenceElectrode, c.reference);
        EXPECT_EQ(info.referenceEditable, c.editable);
    }
    // Without the prefix file "EEG Fp1" matches no standard label: one matched channel only.
    s_recordingPatientInfo info;
    QString error;
    // none.txt was never written, and a missing prefix file must not be an error. Of "EEG Fp1",
    // "EEG Fp2" and "ECG" only ECG then matches, which gives Unknown. Had the prefix been removed,
    // Fp1 with Cz and ECG with A1 would have given BIPOLAR.
    ASSERT_EQ(RecordingPatientInfo::fillPatientInfo({dir + QStringLiteral("/standard.EEG")}, DBConnectionArgs(),
                                                    {QStringLiteral("FP1"), QStringLiteral("ECG")},
                                                    dir + QStringLiteral("/none.txt"), info, error),
              0);
    EXPECT_EQ(info.referenceElectrode, QStringLiteral("Unknown"));
}
