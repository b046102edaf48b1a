// The wrapper: choosing the reader by content and extension, loading it from the installation's
// folder, and forwarding to it (with the real BSF reader of the application folder).
#include "DataIF.h"
#include "ReaderLibraries.h"

#include "BsfFixture.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>

namespace {

using FloatMatrix = boost::numeric::ublas::matrix<float, boost::numeric::ublas::column_major>;

// GoogleTest builds a new fixture object for each test, so a test starts with a fresh scratch
// folder and default-constructed gain and offset. Within one test these vectors are shared by its
// open calls, so a size check speaks for the latest open.
class DataIFTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = QuorvexTest::newScratchDir(QStringLiteral("dataif")); }

    // With e given, the writer also leaves its expected values in "<path>.expected", which are
    // read back into e; with null it gets an empty name for that file. The checks are EXPECT
    // because ASSERT can't be used in a function that returns a value, so the path comes back even
    // after a failed write.
    QString makeBsf(const QString &name, const QStringList &options, BsfFixture::Expected *e = nullptr)
    {
        const QString path = dir + "/" + name;
        QString error;
        EXPECT_TRUE(BsfFixture::write(path, options, error, e ? path + ".expected" : QString())) << error.toStdString();
        if (e) {
            EXPECT_TRUE(BsfFixture::readExpected(path + ".expected", *e));
        }
        return path;
    }

    QString makeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir + "/" + name;
        EXPECT_TRUE(QuorvexTest::writeFile(path, content));
        return path;
    }

    QString dir;
    DataIFCommonTypes::FloatVector gain, offset;
};

TEST_F(DataIFTest, ReadsBsfPlainAndZippedWhateverTheName)
{
    for (const char *zip : {"", "deflated"}) {
        SCOPED_TRACE(zip);
        BsfFixture::Expected e;
        QStringList options{"--version", "102", "--skip-cycles", "2"};
        // *zip looks at the first character, so an empty entry adds no --zip option.
        if (*zip)
            options << "--zip" << zip;
        // The name says nothing about the format: the content decides.
        const QString path = makeBsf(QStringLiteral("recording_%1.dat").arg(zip), options, &e);
        DataIF dataIF;
        QString error;
        // An ASSERT, since the checks below need an open file and sizes taken from it.
        ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
        EXPECT_EQ(dataIF.getInterfaceType(), "BSF");
        EXPECT_EQ(gain.size(), std::size_t(e.channels));

        qint64 samples = 0;
        ASSERT_EQ(dataIF.getNumberOfSamples(samples, error), 0);
        EXPECT_EQ(samples, e.samples);
        std::vector<QString> labels;
        // A result of 1 is no failure: the labels are filled in and a remark comes with them. In
        // these tests 0 is plain success and -1 a refusal.
        EXPECT_EQ(dataIF.getChannelLabels(labels, error), 1) << "made-up labels pass through as a remark";
        EXPECT_EQ(labels.front(), "CH0");

        // The caller sizes both matrices before the call, samples as rows and channels as columns.
        // getData answers with the number of rows it read.
        FloatMatrix data(e.samples, e.channels), reliab(e.samples, e.channels);
        ASSERT_EQ(dataIF.getData(0, int(e.samples), data, reliab, error), int(e.samples)) << error.toStdString();
        for (int c = 0; c < e.channels; ++c)
            for (qint64 i = 0; i < e.samples; ++i) {
                // The comparison is exact, with no tolerance: a read value must equal the expected
                // float itself.
                ASSERT_EQ(data(i, c), e.value(c, i));
                ASSERT_EQ(reliab(i, c), e.reliability(c, i));
            }

        // The element type of the matrix picks the getData specialization. The file has just been
        // read as float, so asking for int must fail with -1 and this exact text, even though the
        // range of 10 samples is a valid one.
        boost::numeric::ublas::matrix<int, boost::numeric::ublas::column_major> ints(10, e.channels);
        EXPECT_EQ(dataIF.getData(0, 10, ints, reliab, error), -1);
        EXPECT_EQ(error, "The data interface you are using tried to call the wrong specialization of getData.");

        // Closing puts the wrapper back into its state without a file: the type is empty again,
        // and a later query gets the wrapper's own message.
        EXPECT_EQ(dataIF.closeFile(error), 0);
        EXPECT_EQ(dataIF.getInterfaceType(), "");
        EXPECT_EQ(dataIF.getNumberOfSamples(samples, error), -1);
        EXPECT_EQ(error, "DataIF::getNumberOfSamples: No file is open.");
    }
}

TEST_F(DataIFTest, OpeningAgainReplacesTheOpenFile)
{
    // Different channel counts, 2 and 19, show which of the two files answers after the second
    // open.
    const QString first = makeBsf("a.bsf", {"--channels", "2"});
    const QString second = makeBsf("b.bsf", {"--channels", "19"});
    DataIF dataIF;
    QString error;
    FileMetaData meta;
    meta.files << first << second;
    meta.modalities << "EEG" << "EEG";
    // Both calls come before any file is open and must still succeed.
    EXPECT_EQ(dataIF.sendMetaData(meta, error), 0);
    EXPECT_EQ(dataIF.configureDatabase(dir, DBConnectionArgs(), error), 0);
    ASSERT_EQ(dataIF.openFile(first, gain, offset, error), 0) << error.toStdString();
    QString options = "onlyThisFile";
    // No closeFile stands between the two opens: the second one has to replace the first file by
    // itself.
    ASSERT_EQ(dataIF.openFile(second, gain, offset, error, options), 0) << error.toStdString();
    EXPECT_EQ(options, "onlyThisFile") << "a reader without a note leaves the options as given";
    int channels = 0;
    EXPECT_EQ(dataIF.getNumberOfChannels(channels, error), 0);
    EXPECT_EQ(channels, 19);
}

// A reader that opens every file with a note: it answers 1 and leaves a warning in the options
// text, as a reader does that can read the file but wants its user told something about it.
class NotingReader : public DataIFCommon
{
public:
    int openFile(QString &path, FloatVector &gain, FloatVector &, QString &error, QString &options) override
    {
        // The incoming options must be saved before they are overwritten below. With "3" passed
        // in, the text handed back is "Warning: series 3 is incomplete."
        seenOptions = options;
        seenPath = path;
        // The path arrives as a non-const reference. Changing it here lets the test show that the
        // change doesn't reach the caller.
        path = "changed by the reader";
        error.clear();
        gain.resize(2);
        options = QStringLiteral("Warning: series %1 is incomplete.").arg(seenOptions);
        return 1;
    }
    int closeFile(QString &) override { return 0; }
    int getStartTime(boost::posix_time::ptime &, QString &) const override { return 0; }
    int getNumberOfSamples(qint64 &, QString &) const override { return 0; }
    int getSamplesPerSecond(Rational::Rational<int> &, QString &) const override { return 0; }
    int getNumberOfChannels(int &, QString &) const override { return 0; }
    int getChannelLabels(std::vector<QString> &, QString &) const override { return 0; }
    int getReferenceElectrodes(std::vector<QString> &, QString &) const override { return 0; }
    int getChannelTypes(std::vector<ElecType> &, QString &) const override { return 0; }

    QString seenOptions, seenPath;
};

TEST_F(DataIFTest, AReadersNoteComesBackThroughTheOptions)
{
    // The reader is handed straight to openWithReader, so no library is loaded, and study.dcm is
    // only a name that the test never creates.
    NotingReader reader;
    const QString path = dir + "/study.dcm";
    QString error, options = "3";
    EXPECT_EQ(Nestrel::openWithReader(reader, path, gain, offset, error, options), 1);
    EXPECT_EQ(reader.seenOptions, "3") << "the caller's options reach the reader";
    EXPECT_EQ(reader.seenPath, path);
    EXPECT_EQ(path, dir + "/study.dcm") << "the caller's path stays as it was";
    EXPECT_EQ(options, "Warning: series 3 is incomplete.");
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(gain.size(), 2u);
}

TEST_F(DataIFTest, UnknownMissingAndNonFilesAreClearErrors)
{
    // A named pipe is never opened: reading it would wait for a writer.
    const QString fifo = dir + "/pipe.TRC";
    // The .TRC ending alone would make this a MICROMED candidate, so the refusal has to come from
    // the kind of file, before a reader is chosen.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        QString path;
        const char *text;
    } cases[] = {
        {makeFile("notes.txt", "just some text\n"), "is not known to any data interface"},
        {dir + "/absent.bsf", "does not exist"},
        {dir, "is not a file"},
        {fifo, "is not a file"},
    };
    for (const auto &c : cases) {
        // A new wrapper for each case, so an empty type and the failing closeFile come from this
        // refused open and not from an earlier one.
        DataIF dataIF;
        QString error;
        EXPECT_EQ(dataIF.openFile(c.path, gain, offset, error), -1);
        EXPECT_TRUE(error.startsWith("DataIF::openFile: ")) << error.toStdString();
        EXPECT_TRUE(error.contains(c.text)) << error.toStdString();
        EXPECT_TRUE(dataIF.getInterfaceType().isEmpty());
        EXPECT_EQ(dataIF.closeFile(error), -1);
    }
        // An empty file is called empty, whatever its name says it should hold, and no reader is asked.
    for (const char *name : {"empty.bsf.txt", "empty.TRC", "S0001.EMS", "rec.EEG", "empty.bsf", "x.alp"}) {
        DataIF dataIF;
        QString error;
        const QString path = makeFile(name, QByteArray());
        EXPECT_EQ(dataIF.openFile(path, gain, offset, error), -1);
        EXPECT_EQ(error, "DataIF::openFile: The file '" + path + "' is empty.");
    }
    // A file that claims to be BSF by name but is none: the BSF reader's own refusal.
    DataIF dataIF;
    QString error;
    EXPECT_EQ(dataIF.openFile(makeFile("fake.bsf", QByteArray(300, 'x')), gain, offset, error), -1);
    EXPECT_TRUE(error.contains("Elvarn::openFile - reliabTypeString of BSF header in file is corrupt")) << error.toStdString();
}

TEST_F(DataIFTest, CandidatesByContentBeforeExtension)
{
    // A DICOM file has a preamble of 128 bytes before its "DICM" mark. The case below names it
    // a.bin, so the content alone must identify it.
    QByteArray dicom(128, '\0');
    dicom += "DICM";
    // The length is given because the marker contains zero bytes: without it the array would end
    // at the first of them, after 5 bytes.
    const QByteArray bsfMarker("\xFE\xFF\xFF\xFF\x68\x00\x00\x00", 8);
    // The types are listed in the order they would be tried: matches by content first, then those
    // by extension. "V3.0" in a.bsf gives HULVO, then BSF; the BSF marker in a.trc gives BSF, then
    // MICROMED. A format matched both ways appears once, as the first case shows.
    const struct
    {
        const char *name;
        QByteArray head;
        QStringList types;
    } cases[] = {
        {"a.bsf", bsfMarker, {"BSF"}},
        {"a.trc", bsfMarker, {"BSF", "MICROMED"}},
        {"a.zip", QByteArray("PK\x03\x04rest", 8), {"BSF"}},
        {"a.bsf", "V3.0 and more", {"HULVO", "BSF"}},
        {"a.7", "V3.0 and more", {"HULVO"}},
        {"study.alp", "Id=ALPHA-TRACE-MEDICAL\nDataPath=x\n", {"ZADOZA"}},
        {"a.bin", dicom, {"DICOM"}},
        {"A.TRC", QByteArray(700, '\0'), {"MICROMED"}},
        {"S0001.ems", "x", {"EMS"}},
        {"S0001.eeg", QByteArray("\0\0\0\0\x00\x01\x02\x99", 8), {"EMS", "NIHONKOHDEN"}},
        {"a.erd", "x", {"XLTEK"}},
        {"a.EEG", "x", {"NIHONKOHDEN"}},
        {"patient.info", "x", {"MOBERG"}},
        {"a.txt", "x", {}},
    };
    for (const auto &c : cases) {
        const QString path = makeFile(QString::fromLatin1(c.name), c.head);
        QString error;
        QStringList types;
        for (const Nestrel::ReaderFormat &f : Nestrel::candidateFormats(path, error))
            types << f.interfaceType;
        // Finding no candidate is not an error at this level: a.txt gives an empty list and no
        // text. The message for the user comes from openFile.
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(types, c.types) << c.name;
        // Each case must be judged without the files of earlier ones. An .erd file beside an .eeg
        // of the same base name marks a XLTEK study, and a.erd comes directly before a.EEG here.
        QFile::remove(path);
    }
}

TEST_F(DataIFTest, ReaderLibrariesMissingOrBroken)
{
    // The recording itself is valid, so the failures below can only come from the library folder
    // passed to makeReader.
    const QString bsf = makeBsf("r.bsf", {});
    const QString realElvarn = Nestrel::libraryPath(QStringLiteral(QUORVEX_APP_DIR), "Elvarn");
    ASSERT_TRUE(QFile::exists(realElvarn));
    QString error;

    const QString empty = QuorvexTest::newScratchDir("nolibs");
    // First failure: the folder holds no library. The message must name both the library and the
    // folder searched.
    EXPECT_EQ(Nestrel::makeReader(bsf, empty, error), nullptr);
    EXPECT_TRUE(error.contains("No data interface for the file")) << error.toStdString();
    EXPECT_TRUE(error.contains("Elvarn") && error.contains(empty)) << error.toStdString();

    const QString garbage = QuorvexTest::newScratchDir("garbage");
    // Second failure: a file of the right name exists, but the system can't load it.
    QuorvexTest::writeFile(Nestrel::libraryPath(garbage, "Elvarn"), "not a library");
    EXPECT_EQ(Nestrel::makeReader(bsf, garbage, error), nullptr);
    EXPECT_TRUE(error.contains("Cannot load the reader library")) << error.toStdString();

    const QString foreign = QuorvexTest::newScratchDir("foreign");
    // Third failure: a genuine library that loads, here the wrapper's own under the reader's name,
    // but doesn't offer what a reader library must. It needs a message different from a failed
    // load.
    ASSERT_TRUE(QFile::copy(Nestrel::libraryPath(QStringLiteral(QUORVEX_APP_DIR), "Nestrel"),
                            Nestrel::libraryPath(foreign, "Elvarn")));
    EXPECT_EQ(Nestrel::makeReader(bsf, foreign, error), nullptr);
    EXPECT_TRUE(error.contains("is not a data-interface library")) << error.toStdString();

    // Hulvo's signature but a .bsf name: the absent Hulvo library is skipped, Elvarn takes it.
    const QString onlyElvarn = QuorvexTest::newScratchDir("onlyelvarn");
    ASSERT_TRUE(QFile::link(realElvarn, Nestrel::libraryPath(onlyElvarn, "Elvarn")));
    const QString hulvoLike = makeFile("hulvo_like.bsf", "V3.0 not really");
    auto reader = Nestrel::makeReader(hulvoLike, onlyElvarn, error);
    ASSERT_NE(reader, nullptr) << error.toStdString();
    // The content is no BSF, yet a reader comes back: makeReader selects and loads, while judging
    // the content is left to the reader's openFile, as with fake.bsf above.
    EXPECT_EQ(reader->format().interfaceType, "BSF");
}

TEST_F(DataIFTest, ReadersComeFromTheInstallationNotTheWorkingDirectory)
{
    // The working directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QuorvexTest::newScratchDir("elsewhere")));
    // Canonical paths resolve links and relative parts, so two spellings of the same folder
    // compare equal. As an EXPECT it also lets the restoring line run after a mismatch.
    EXPECT_EQ(QDir(Nestrel::readerFolder()).canonicalPath(), QDir(QStringLiteral(QUORVEX_APP_DIR)).canonicalPath());
    QDir::setCurrent(previous);
}

TEST_F(DataIFTest, XltekStudyFiles)
{
    // Only these three files exist. OTHER.ERD is absent and still counts, so the extension decides
    // there, in either case. An .eeg counts only with its .erd beside it: study.eeg does, lone.eeg
    // doesn't. The neighbour doesn't help study.trc, and "erd" without a dot is a name, not an
    // extension.
    makeFile("study.erd", "x");
    makeFile("study.eeg", "x");
    makeFile("lone.eeg", "x");
    const struct
    {
        QString path;
        bool xltek;
    } cases[] = {
        {dir + "/study.erd", true}, {dir + "/OTHER.ERD", true}, {dir + "/study.eeg", true},
        {dir + "/lone.eeg", false}, {dir + "/study.trc", false}, {dir + "/erd", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DataIF::isEEGFileXLTEKFormat(c.path), c.xltek) << c.path.toStdString();
}

}  // namespace
