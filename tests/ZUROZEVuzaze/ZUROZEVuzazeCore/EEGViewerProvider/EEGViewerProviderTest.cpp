// The recording data provider: opening requests, block requests, the channel set-up it sends
// with every block, the recording-length limit and requests that come before any opening.
#include "EEGViewerProvider.h"
#include "RecordingFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

// Drives the shared provider through its slots and reads its answers from the signals, caught with
// QSignalSpy. This class reaches the provider's private fields so that the channel set-up can be
// checked alone, without a recording. The other tests go the whole way: an opening request yields
// a first block with its description, block requests then read from the open recording, and a
// reset of plot 0 closes it. All of them use one singleton, so an open recording would carry over
// into the next test. Tests that open one therefore end by resetting plot 0.
class EEGViewerProviderTestAccess
{
public:
    // Replaces the provider's channel inputs and runs only the channel set-up. With recordedTypes
    // left empty the types have to come from the labels; types, when given, receives what the
    // set-up settled on.
    static s_channelSetup setUp(const std::vector<QString> &labels, const std::vector<QString> &references,
                                const std::vector<QString> &standard, const std::vector<ElecType> &recordedTypes = {},
                                std::vector<ElecType> *types = nullptr)
    {
        EEGViewerProvider &p = Singleton<EEGViewerProvider>::instance();
        p.labels = labels;
        p.references = references;
        p.channelTypes = recordedTypes;
        p.standardElectrodes = standard;
        // The inputs must be in place before this call, and all four are overwritten each time so
        // that no case sees the channels of the one before.
        p.setUpChannels();
        // Read after the set-up, because the set-up rewrites channelTypes: a recorded EEG type on
        // a channel labelled ECG comes back as ELEC_ECG.
        if (types)
            *types = p.channelTypes;
        return p.channelSetup;
    }
};

namespace {

using RecordingFixture::CachedRow;
using RecordingFixture::writeBsf;

EEGViewerProvider &provider()
{
    // Registration has to come before a spy is created, since QSignalSpy can only keep arguments
    // whose types are known to Qt's meta-type system. That is why the tests fetch the provider
    // through this function.
    registerProviderMetaTypes();
    return Singleton<EEGViewerProvider>::instance();
}

s_viewerparams openingRequest(const QStringList &files)
{
    s_viewerparams p;
    p.files = files;
    // The opening names no sample count of its own; the provider decides on one second, for
    // example 333 rows at 1000/3 samples per second.
    p.samplesNeeded = -1;
    return p;
}

std::vector<QString> texts(std::initializer_list<const char *> items)
{
    std::vector<QString> v;
    for (const char *s : items)
        v.push_back(QString::fromLatin1(s));
    return v;
}

// The reference name depends on the channels that match the two standard electrodes, compared
// without regard to case. Equal references give that name, different ones give BIPOLAR, and
// Unknown stands when an electrode is not found or neither has a reference. A reference missing on
// the first electrode alone gives BIPOLAR, but missing on the second alone gives the first one's
// name.
TEST(EEGViewerProviderTest, ChannelSetUpNamesTheReferenceAndComposesTheLabels)
{
    provider();
    struct Case
    {
        const char *what;
        std::vector<QString> labels;
        std::vector<QString> references;
        std::vector<QString> standard;
        QString referenceName;
        std::vector<QString> composed;
    };
    // Each composed label is the label, a dash and the reference, or the label alone when the
    // reference is empty. Blank labels share one counter whether or not they have a reference: the
    // blanks at positions 0, 1 and 2 get the numbers 0, 1 and 2. Label and reference lists of
    // different length give no labels at all.
    const std::vector<Case> cases = {
        {"common reference", texts({"Fp1", "F3"}), texts({"A1", "A1"}), texts({"Fp1", "F3"}), "A1",
         texts({"Fp1-A1", "F3-A1"})},
        {"first without reference", texts({"Fp1", "F3"}), texts({"", "A1"}), texts({"Fp1", "F3"}), "BIPOLAR",
         texts({"Fp1", "F3-A1"})},
        {"second without reference", texts({"fp1", "F3"}), texts({"A1", ""}), texts({"Fp1", "f3"}), "A1",
         texts({"fp1-A1", "F3"})},
        {"different references", texts({"Fp1", "F3"}), texts({"A1", "a2"}), texts({"Fp1", "F3"}), "BIPOLAR",
         texts({"Fp1-A1", "F3-a2"})},
        {"only one standard electrode", texts({"Fp1", "X"}), texts({"A1", "A1"}), texts({"Fp1", "F3"}), "Unknown",
         texts({"Fp1-A1", "X-A1"})},
        {"no references at all", texts({"Fp1", "F3"}), texts({"", ""}), texts({"Fp1", "F3"}), "Unknown",
         texts({"Fp1", "F3"})},
        {"blank labels are numbered in one sequence", texts({" ", "", " ", "Cz"}), texts({"A2", "", "A2", ""}),
         texts({}), "Unknown", texts({"Unknown0-A2", "Unkown1", "Unknown2-A2", "Cz"})},
        {"counts differ", texts({"Fp1", "F3"}), texts({"A1"}), texts({}), "Unknown", texts({})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const s_channelSetup setup = EEGViewerProviderTestAccess::setUp(c.labels, c.references, c.standard);
        EXPECT_EQ(setup.referenceLabel, c.referenceName);
        // One group is expected even when the counts differ and its label list is empty. The check
        // must stop the test on failure because the next lines index group 0.
        ASSERT_EQ(setup.channelGroups.size(), 1u);
        EXPECT_EQ(setup.channelGroups[0].channelLabels, c.composed);
        EXPECT_EQ(setup.channelGroups[0].groupText, QStringLiteral("EEG"));
        EXPECT_TRUE(setup.channelGroups[0].groupLabel.isEmpty());
    }
}

// A group is a run of neighbouring channels of one type, so a change of type starts a new group
// and the same type can appear twice: Fp1, ekg1, Ecg2, O2 gives EEG, ECG, EEG. Sorting the
// channels by type would break the recording order that this test holds.
TEST(EEGViewerProviderTest, EcgChannelsFormGroupsOfTheirOwnSignalTypeInRecordingOrder)
{
    provider();
    using Groups = std::vector<std::pair<QString, std::vector<QString>>>;
    struct Case
    {
        const char *what;
        std::vector<QString> labels;
        std::vector<ElecType> recorded;  // as the reader gives them
        Groups groups;
        // The types after the set-up, one per channel. A label match gives ELEC_ECG even for an
        // EKG label, while a recorded ELEC_EKG is kept and names its group EKG.
        std::vector<ElecType> types;
    };
    const std::vector<Case> cases = {
        // Micromed says EEG for every channel; the ECG is known by its label.
        {"trailing ECG by label", texts({"Fp1", "F3", "ECG"}), {ELEC_EEG, ELEC_EEG, ELEC_EEG},
         {{"EEG", texts({"Fp1-G2", "F3-G2"})}, {"ECG", texts({"ECG-G2"})}}, {ELEC_EEG, ELEC_EEG, ELEC_ECG}},
        {"numbered labels in any case, in the middle", texts({"Fp1", "ekg1", "Ecg2", "O2"}), {},
         {{"EEG", texts({"Fp1-G2"})}, {"ECG", texts({"ekg1-G2", "Ecg2-G2"})}, {"EEG", texts({"O2-G2"})}},
         {ELEC_EEG, ELEC_ECG, ELEC_ECG, ELEC_EEG}},
        {"the reader's type wins over the label", texts({"X1", "Cz"}), {ELEC_EKG, ELEC_EEG},
         {{"EKG", texts({"X1-G2"})}, {"EEG", texts({"Cz-G2"})}}, {ELEC_EKG, ELEC_EEG}},
        {"labels that only contain ECG stay EEG", texts({"ECGx", "PreECG", "EKG-1"}), {},
         {{"EEG", texts({"ECGx-G2", "PreECG-G2", "EKG-1-G2"})}}, {ELEC_EEG, ELEC_EEG, ELEC_EEG}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ElecType> types;
        // Every channel gets the reference G2, and the list is made as long as the labels because
        // unequal counts would leave the groups without labels.
        const s_channelSetup setup = EEGViewerProviderTestAccess::setUp(
            c.labels, std::vector<QString>(c.labels.size(), QStringLiteral("G2")), texts({"Fp1", "F3"}), c.recorded, &types);
        // Guards the indexing below, which runs over the expected groups.
        ASSERT_EQ(setup.channelGroups.size(), c.groups.size());
        for (size_t g = 0; g < c.groups.size(); ++g) {
            EXPECT_EQ(setup.channelGroups[g].groupText, c.groups[g].first);
            EXPECT_EQ(setup.channelGroups[g].channelLabels, c.groups[g].second);
        }
        EXPECT_EQ(types, c.types);
    }
}

// Follows one recording through its whole life: opened twice, read in blocks, kept open by the
// reset of another plot and closed by the reset of plot 0.
TEST(EEGViewerProviderTest, AnOpeningRequestSendsOneSecondAndTheDescription)
{
    EEGViewerProvider &p = provider();
    p.slot_getClarvoInformation(texts({"Fp1", "F3"}), nullptr);
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("provider"));
    RecordingFixture::Expected expected;
    // 1000 samples every 3 s: 1000/3 samples per second.
    const QString file = writeBsf(dir, QStringLiteral("r.bsf"),
                                  {"--channels", "2", "--labels", "Fp1,F3", "--samples-per-record", "1000",
                                   "--second-per-cycle", "3/1", "--cycles", "2", "--first-cycle", "1",
                                   "--reference-time", "2019-03-07 08:00:00"},
                                  &expected);
    // The same file is opened again for a second plot, and each answer must carry the number of
    // the plot that asked. The recording stays open after the loop for the block requests below.
    for (quint64 plot : {quint64(3), quint64(0)}) {
        SCOPED_TRACE(plot);
        QSignalSpy initial(&p, &EEGViewerProvider::sig_sendInitialData);
        QSignalSpy errors(&p, &EEGViewerProvider::sig_sendError);
        p.slot_getData(openingRequest({file}), plot);
        ASSERT_EQ(errors.count(), 0) << errors.value(0).value(2).toString().toStdString();
        ASSERT_EQ(initial.count(), 1);
        const QList<QVariant> args = initial.takeFirst();
        const ublas_matrix_fc block = args.at(0).value<ublas_matrix_fc>();
        EXPECT_EQ(args.at(1).value<Rational::Rational<int>>(), Rational::Rational<int>(1000, 3));
        // One second at 1000/3 samples per second is 333.33 samples, and only the whole ones are
        // sent.
        ASSERT_EQ(block.size1(), 333u);
        ASSERT_EQ(block.size2(), 2u);
        // The block is indexed by sample and then channel, the expected data by channel and then
        // sample, so the indices swap places.
        EXPECT_EQ(block(0, 1), expected.value(1, 0));
        EXPECT_EQ(block(332, 0), expected.value(0, 332));
        const s_channelSetup setup = args.at(2).value<s_channelSetup>();
        EXPECT_EQ(setup.referenceLabel, QStringLiteral("Unknown"));
        EXPECT_EQ(setup.channelGroups.at(0).channelLabels, texts({"Fp1", "F3"}));
        EXPECT_EQ(args.at(3).value<std::vector<ElecType>>(), (std::vector<ElecType>{ELEC_EEG, ELEC_EEG}));
        EXPECT_EQ(args.at(4).value<boost::posix_time::ptime>(), RecordingFixture::bsfStart("2019-03-07 08:00:00", 1, 3));
        // Two cycles of 3 seconds put the end 6 seconds after the start.
        EXPECT_EQ(args.at(5).value<boost::posix_time::ptime>(),
                  RecordingFixture::bsfStart("2019-03-07 08:00:00", 1, 3) + boost::posix_time::seconds(6));
        EXPECT_EQ(args.at(7).value<quint64>(), plot);
    }

    // A block request, and an empty one.
    QSignalSpy data(&p, &EEGViewerProvider::sig_sendData);
    s_viewerparams request;
    request.isDataRequest = true;
    // Three seconds at 1000 samples per 3 seconds is sample 1000, the first of the second cycle.
    request.beginTime = RecordingFixture::bsfStart("2019-03-07 08:00:00", 1, 3) + boost::posix_time::seconds(3);
    request.samplesNeeded = 10;
    p.slot_getData(request, 1);
    // A request for no samples is still answered, with a block of zero rows, so the receiver gets
    // one answer per request.
    request.samplesNeeded = 0;
    p.slot_getData(request, 1);
    ASSERT_EQ(data.count(), 2);
    const ublas_matrix_fc block = data.at(0).at(0).value<ublas_matrix_fc>();
    ASSERT_EQ(block.size1(), 10u);
    EXPECT_EQ(block(0, 0), expected.value(0, 1000));
    EXPECT_EQ(data.at(1).at(0).value<ublas_matrix_fc>().size1(), 0u);

    // The next blocks are read into the storage of the blocks sent before: each carries its own
    // rows, and what a receiver kept of an earlier block stays as it was.
    const auto requestAt = [&](int sample, int count) {
        // One sample lasts exactly 3 ms at this rate, so a sample number turns into a time without
        // rounding: sample 1500 lies 4500 ms after the start.
        request.beginTime = RecordingFixture::bsfStart("2019-03-07 08:00:00", 1, 3)
                            + boost::posix_time::milliseconds(sample * 3);
        request.samplesNeeded = count;
        p.slot_getData(request, 1);
        // Taking the answer off the spy keeps its count at 2, which the check after these requests
        // relies on.
        return data.takeLast().at(0).value<ublas_matrix_fc>();
    };
    // The long block comes first so that the short one has old rows to be confused with. Samples
    // 1500 to 1899 still lie within the 2000 of the recording.
    const ublas_matrix_fc longer = requestAt(1500, 400);
    const ublas_matrix_fc shorter = requestAt(200, 5);
    ASSERT_EQ(longer.size1(), 400u);
    ASSERT_EQ(shorter.size1(), 5u);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(longer(0, c), expected.value(c, 1500));
        EXPECT_EQ(longer(399, c), expected.value(c, 1899));
        EXPECT_EQ(shorter(0, c), expected.value(c, 200));
        EXPECT_EQ(shorter(4, c), expected.value(c, 204));
    }
    // The block received before the two later requests must still hold sample 1000.
    EXPECT_EQ(block(0, 0), expected.value(0, 1000));
    ASSERT_EQ(data.count(), 2);

    // Resetting another plot keeps the recording open; resetting the main plot closes it.
    QSignalSpy finished(&p, &EEGViewerProvider::sig_resetFinished);
    QSignalSpy errors(&p, &EEGViewerProvider::sig_sendError);
    // Both resets are confirmed with their plot number, but only the second one ends the
    // recording: the request after the first is answered with data, the one after the second with
    // error 100.
    p.slot_reset(2);
    request.samplesNeeded = 10;
    p.slot_getData(request, 1);
    EXPECT_EQ(data.count(), 3);
    p.slot_reset(0);
    p.slot_getData(request, 1);
    ASSERT_EQ(finished.count(), 2);
    EXPECT_EQ(finished.at(0).at(0).value<quint64>(), 2u);
    EXPECT_EQ(finished.at(1).at(0).value<quint64>(), 0u);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 100);
    EXPECT_EQ(data.count(), 3);
}

// At one sample per second the opening's one second is the recording's first sample alone.
TEST(EEGViewerProviderTest, AnOpeningAtOneSamplePerSecondSendsTheFirstSample)
{
    EEGViewerProvider &p = provider();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("slow"));
    RecordingFixture::Expected expected;
    const QString file = writeBsf(dir, QStringLiteral("slow.bsf"),
                                  {"--channels", "2", "--samples-per-record", "1", "--cycles", "5"}, &expected);
    QSignalSpy initial(&p, &EEGViewerProvider::sig_sendInitialData);
    p.slot_getData(openingRequest({file}), 0);
    ASSERT_EQ(initial.count(), 1);
    const ublas_matrix_fc block = initial.at(0).at(0).value<ublas_matrix_fc>();
    // The smallest opening block: a single row, which must hold sample 0 of both channels.
    ASSERT_EQ(block.size1(), 1u);
    ASSERT_EQ(block.size2(), 2u);
    EXPECT_EQ(block(0, 0), expected.value(0, 0));
    EXPECT_EQ(block(0, 1), expected.value(1, 0));
    // Closes the recording, so that the next test finds the provider without one.
    p.slot_reset(0);
}

// Needs a provider with no open recording. The error carries code 100 and the number of the asking
// plot, and no data block is sent beside it.
TEST(EEGViewerProviderTest, ABlockRequestBeforeAnyOpeningIsAnsworedWithAnError)
{
    EEGViewerProvider &p = provider();
    QSignalSpy errors(&p, &EEGViewerProvider::sig_sendError);
    QSignalSpy data(&p, &EEGViewerProvider::sig_sendData);
    s_viewerparams request;
    request.isDataRequest = true;
    request.beginTime = boost::posix_time::time_from_string("2019-03-07 08:00:00");
    request.samplesNeeded = 256;
    p.slot_getData(request, 5);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 100);
    EXPECT_EQ(errors.at(0).at(1).value<quint64>(), 5u);
    EXPECT_EQ(data.count(), 0);
    // The pause check and the end-time follow-up stay idle without a recording.
    QSignalSpy ends(&p, &EEGViewerProvider::sig_sendUpdateFileEndTime);
    p.slot_checkForPaused();
    p.slot_sendUpdateFileEndTime();
    // Still the one error from the block request: neither of the two calls has added another.
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(ends.count(), 0);
}

// The limit itself is allowed and one microsecond more is refused. The lengths come from rows in
// the cache database, so no recording of that size has to be written.
TEST(EEGViewerProviderTest, RecordingsLongerThanTenDaysAreRefused)
{
    EEGViewerProvider &p = provider();
    const DBConnectionArgs args = RecordingFixture::createCacheDatabase();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("long"));
    const QString file = writeBsf(dir, QStringLiteral("slow.bsf"),
                                  {"--channels", "1", "--samples-per-record", "1", "--cycles", "3"});
    CachedRow tenDays;
    tenDays.sessionId = 1;
    tenDays.filePath = file;
    tenDays.startTime = QStringLiteral("2019-03-07 08:15:01");
    // 10 days of 86,400 seconds at one sample per second, exactly the limit. The file on disk
    // holds only three samples, so the 240 hours expected below can come only from this row.
    tenDays.numberOfSamples = 864000;  // at 1/1
    tenDays.samplingRate = QStringLiteral("1/1");
    tenDays.channelLabels = QStringLiteral("Cz");
    tenDays.referenceLabels = QString();
    tenDays.channelTypes = QStringLiteral("EEG");
    // At 1 MHz: one sample, then a second file whose last sample ends 10 days and 1 us after
    // the start; its first sample lies at position 863,999,000,001 of the recording.
    CachedRow first = tenDays;
    first.sessionId = 2;
    first.filePath = dir + QStringLiteral("/a.bsf");
    first.numberOfSamples = 1;
    first.samplingRate = QStringLiteral("1000000/1");
    CachedRow second = first;
    second.filePath = dir + QStringLiteral("/b.bsf");
    // This is 10 days less 0.999999 s after the first file's start, or 863,999.000001 s. The
    // file's 1,000,000 samples last one more second, which gives 864,000.000001 s in all.
    second.startTime = QStringLiteral("2019-03-17 08:15:00.000001");
    second.numberOfSamples = 1000000;
    RecordingFixture::insertCachedRows(args, {tenDays, first, second});

    s_viewerparams request = openingRequest({file});
    request.connectionArgs = args;
    request.sessionId = 1;
    QSignalSpy initial(&p, &EEGViewerProvider::sig_sendInitialData);
    QSignalSpy errors(&p, &EEGViewerProvider::sig_sendError);
    p.slot_getData(request, 0);
    ASSERT_EQ(errors.count(), 0) << errors.value(0).value(2).toString().toStdString();
    ASSERT_EQ(initial.count(), 1);
    // Argument 4 is the start and argument 5 the end of the recording.
    EXPECT_EQ(initial.at(0).at(5).value<boost::posix_time::ptime>() - initial.at(0).at(4).value<boost::posix_time::ptime>(),
              boost::posix_time::hours(240));

    // Neither of these files is written by the test; the refusal rests on their cached rows.
    request.files = QStringList{first.filePath, second.filePath};
    request.sessionId = 2;
    p.slot_getData(request, 0);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 822);
    EXPECT_EQ(errors.at(0).at(2).toString(), QStringLiteral("The recording you try to open is longer than 10 days. This "
                                                            "is too long to be displayed properly."));
    // The count stays at the one from the first opening: a refused recording sends its error and
    // no initial data.
    EXPECT_EQ(initial.count(), 1);
    // Close the recording and its database connection before the process ends, as a program
    // does when it closes its views: the embedded engine must not outlive this process's folders.
    p.slot_reset(0);
}

}  // namespace
