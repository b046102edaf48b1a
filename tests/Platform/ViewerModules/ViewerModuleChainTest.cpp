// The module libraries as a plot's data object uses them: loaded from the build's Modules folder
// by absolute path, bound through create_viewermodule/destroy_viewermodule, and chained in the
// order of "DataObjectsConfig.xml" between a stand-in provider (synthetic EEG) and a stand-in
// plot. The chain must keep to its own plot id, filter pages without edge transients by fetching
// more and trimming, down-sample by the request's factor, apply the montage by name, and the
// artefact-separation stand-in must publish the standard electrode labels.
#include "ColumnExtremes.h"
#include "EEGViewerProvider.h"
#include "ViewerModuleBase.h"
#include "ZeroPhaseFilter.h"

#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QLibrary>
#include <QSignalSpy>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>

namespace pt = boost::posix_time;

namespace {

const double rate = 256.0;
const int recordingSeconds = 600;
const pt::ptime recordingStart(boost::gregorian::date(2024, 3, 7), pt::hours(8));

// Synthetic EEG: an offset, a slow drift, 10 Hz alpha and 50 Hz hum, different per channel.
float sampleAt(size_t channel, qint64 index)
{
    const double t = double(index) / rate;
    return float(300.0 + 40.0 * channel + 80.0 * std::sin(2 * M_PI * 0.05 * t) + 30.0 * std::sin(2 * M_PI * 10.0 * t)
                 + 20.0 * std::sin(2 * M_PI * 50.0 * t + channel));
}

class StandInProvider : public QObject
{
    Q_OBJECT
public:
    std::vector<s_viewerparams> requests;
    std::vector<quint64> resets;
    s_channelSetup setup;
    std::vector<ElecType> types;
    // As the view's data object hands on the real provider's pages: on offer to the chain. The
    // pages a module took over (and worked in) are counted.
    bool offerPages = false;
    int pagesTaken = 0;
    // As the real provider answers on its own thread: later, in the order asked. While held,
    // answers wait until released; the request of index failRequest is answered with an error.
    bool holdAnswers = false;
    int failRequest = -1;
    std::deque<std::function<void()>> held;

    void answer(std::function<void()> f)
    {
        if (holdAnswers)
            held.push_back(std::move(f));
        else
            f();
    }
    void releaseAnswers(size_t count = size_t(-1))
    {
        for (; count > 0 && !held.empty(); --count) {
            const std::function<void()> f = std::move(held.front());
            held.pop_front();
            f();
        }
    }

    // The recording's sampling rate, as its opening answer gives it.
    Rational::Rational<int> sps{256, 1};
    double sampleRate() const { return double(sps.numerator()) / double(sps.denominator()); }

    StandInProvider()
    {
        s_channelGroup g;
        g.channelLabels = {"Fp1-G2", "F3-G2", "C3-G2", "ECG"};
        setup.channelGroups.push_back(g);
        types = {ELEC_EEG, ELEC_EEG, ELEC_EEG, ELEC_ECG};
    }

    // Samples before the recording repeat its first sample; after its end, zeros. A block begins
    // at the sample nearest to its time. As the recording's loader, a block that ends before the
    // recording's first sample holds none of its samples: zeros.
    ublas_matrix_fc block(pt::ptime begin, int count) const
    {
        const double rate = sampleRate();
        const qint64 first = qint64(std::llround((begin - recordingStart).total_microseconds() * rate / 1e6));
        ublas_matrix_fc m(size_t(count), 4);
        for (size_t c = 0; c < 4; ++c)
            for (int i = 0; i < count; ++i) {
                const qint64 k = first + i;
                m(size_t(i), c) = k >= qint64(recordingSeconds * rate) || first + count <= 0
                                      ? 0.0f
                                      : sampleAt(c, std::max<qint64>(k, 0));
            }
        return m;
    }

signals:
    void sig_resetFinished(quint64 plotID);
    void sig_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                             std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                             boost::posix_time::ptime endTime, FileMontagesMap patientMontages, quint64 plotID);
    void sig_sendData(const ublas_matrix_fc &data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                      quint64 plotID);
    void sig_sendError(int errorVal, quint64 plotID, QString errorMsg);
    void sig_sendUpdateFileEndTime(boost::posix_time::ptime endTime);

public slots:
    void slot_getData(s_viewerparams params, quint64 plotID)
    {
        requests.push_back(params);
        if (!params.isDataRequest) {
            emit sig_sendInitialData(block(recordingStart, int(sampleRate())), sps, setup, types,
                                     recordingStart, recordingStart + pt::seconds(recordingSeconds), FileMontagesMap(),
                                     plotID);
            return;
        }
        if (int(requests.size()) - 1 == failRequest) {
            answer([this, plotID]() { emit sig_sendError(100, plotID, QStringLiteral("read failed")); });
            return;
        }
        answer([this, params, plotID]() {
            ublas_matrix_fc page = block(params.beginTime, params.samplesNeeded);
            if (!offerPages) {
                emit sig_sendData(page, setup, types, plotID);
                return;
            }
            const ViewerModuleBase::PageOffer offer(&page);
            emit sig_sendData(page, setup, types, plotID);
            pagesTaken += page.size1() == 0 && params.samplesNeeded > 0;
        });
    }
    void slot_reset(quint64 plotID)
    {
        resets.push_back(plotID);
        answer([this, plotID]() { emit sig_resetFinished(plotID); });
    }
};

class StandInPlot : public QObject
{
    Q_OBJECT
public:
    std::vector<ublas_matrix_fc> blocks;
    std::vector<s_channelSetup> setups;
    std::vector<quint64> resetsFinished;
    std::vector<int> errors;
    int initialAnswers = 0;

signals:
    void sig_getData(s_viewerparams params, quint64 plotID);
    void sig_reset(quint64 plotID);

public slots:
    void slot_getData(ublas_matrix_fc data, s_channelSetup setup, std::vector<ElecType>, quint64)
    {
        blocks.push_back(data);
        setups.push_back(setup);
    }
    void slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                              boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)
    {
        ++initialAnswers;
    }
    void slot_resetFinished(quint64 plotID) { resetsFinished.push_back(plotID); }
    void slot_sendError(int errorVal, quint64, QString) { errors.push_back(errorVal); }
};

struct LoadedModule
{
    std::unique_ptr<QLibrary> library;
    destroy_viewermodule_fn destroy = nullptr;
    ViewerModuleBase *object = nullptr;
    QString successor;

    ~LoadedModule()
    {
        if (object && destroy)
            destroy(object);
    }
};

QString resourcesDir() { return QStringLiteral(QUORVEX_APP_DIR "/Resources/"); }

// The modules of "DataObjectsConfig.xml" in chain order, provider side first.
std::vector<std::unique_ptr<LoadedModule>> loadChain(quint64 plotID, QString &error)
{
    std::vector<std::unique_ptr<LoadedModule>> chain;
    QDomDocument doc;
    if (!doc.setContent(QuorvexTest::readFile(resourcesDir() + QStringLiteral("DataObjectsConfig.xml")), false)) {
        error = QStringLiteral("config does not parse");
        return chain;
    }
    std::map<QString, std::unique_ptr<LoadedModule>> byName;
    QString first;
    for (QDomElement m = doc.documentElement().firstChildElement(QStringLiteral("Module")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("Module"))) {
        auto entry = std::make_unique<LoadedModule>();
        const QString library = m.attribute(QStringLiteral("library"));
        entry->library = std::make_unique<QLibrary>(QStringLiteral(QUORVEX_APP_DIR "/Modules/") + library);
        if (!entry->library->load()) {
            error = entry->library->errorString();
            return chain;
        }
        auto create = reinterpret_cast<create_viewermodule_fn>(entry->library->resolve("create_viewermodule"));
        entry->destroy = reinterpret_cast<destroy_viewermodule_fn>(entry->library->resolve("destroy_viewermodule"));
        if (!create || !entry->destroy) {
            error = QStringLiteral("missing export in ") + library;
            return chain;
        }
        entry->object = qobject_cast<ViewerModuleBase *>(create(m.attribute(QStringLiteral("name"))));
        if (!entry->object) {
            error = QStringLiteral("no module object from ") + library;
            return chain;
        }
        entry->object->setPlotID(plotID);
        for (QDomElement c = m.firstChildElement(QStringLiteral("ConnectedWith")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("ConnectedWith")))
            entry->successor = c.attribute(QStringLiteral("name"));
        if (first.isEmpty())
            first = m.attribute(QStringLiteral("name"));
        byName[m.attribute(QStringLiteral("name"))] = std::move(entry);
    }
    for (QString name = first; name != QLatin1String("Viewer");) {
        auto it = byName.find(name);
        if (it == byName.end()) {
            error = QStringLiteral("chain breaks at ") + name;
            chain.clear();
            return chain;
        }
        name = it->second->successor;
        chain.push_back(std::move(it->second));
        byName.erase(it);
    }
    return chain;
}

// Wires provider -> modules -> plot with direct connections (one thread, as in a data object).
bool wire(StandInProvider &provider, std::vector<std::unique_ptr<LoadedModule>> &chain, StandInPlot &plot)
{
    bool ok = true;
    const auto link = [&ok](const QObject *s, const char *sig, const QObject *r, const char *slot) {
        ok = ok && bool(QObject::connect(s, sig, r, slot, Qt::DirectConnection));
    };
    const QObject *previous = &provider;
    for (auto &m : chain) {
        link(previous, SIGNAL(sig_resetFinished(quint64)), m->object, SLOT(slot_resetFinished(quint64)));
        link(previous,
             SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                                        boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
             m->object,
             SLOT(slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                                       boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)));
        link(previous, SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)), m->object,
             SLOT(slot_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)));
        link(previous, SIGNAL(sig_sendError(int, quint64, QString)), m->object, SLOT(slot_sendError(int, quint64, QString)));
        link(previous, SIGNAL(sig_sendUpdateFileEndTime(boost::posix_time::ptime)), m->object,
             SLOT(slot_sendUpdateFileEndTime(boost::posix_time::ptime)));
        link(m->object, SIGNAL(sig_getData(s_viewerparams, quint64)), previous, SLOT(slot_getData(s_viewerparams, quint64)));
        link(m->object, SIGNAL(sig_reset(quint64)), previous, SLOT(slot_reset(quint64)));
        previous = m->object;
    }
    link(previous, SIGNAL(sig_resetFinished(quint64)), &plot, SLOT(slot_resetFinished(quint64)));
    link(previous,
         SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                                    boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
         &plot,
         SLOT(slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                                   boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)));
    link(previous, SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)), &plot,
         SLOT(slot_getData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)));
    link(previous, SIGNAL(sig_sendError(int, quint64, QString)), &plot, SLOT(slot_sendError(int, quint64, QString)));
    link(&plot, SIGNAL(sig_getData(s_viewerparams, quint64)), previous, SLOT(slot_getData(s_viewerparams, quint64)));
    link(&plot, SIGNAL(sig_reset(quint64)), previous, SLOT(slot_reset(quint64)));
    return ok;
}

// The opening request of a recording read raw: no filter, no montage, every sample.
s_viewerparams rawOpening()
{
    s_viewerparams open;
    open.filterSettings = QStringLiteral("notch_raw,lowpass_None,highpass_None");
    open.montageName = QStringLiteral("NONE");
    open.downSamplingFactor = QStringLiteral("1");
    open.samplesNeeded = -1;
    return open;
}

class ViewerModuleChain : public ::testing::Test
{
protected:
    static constexpr quint64 plotID = 2;
    StandInProvider provider;
    StandInPlot plot;
    std::vector<std::unique_ptr<LoadedModule>> chain;

    void SetUp() override
    {
        registerViewerCommonMetaTypes();
        QString error;
        chain = loadChain(plotID, error);
        ASSERT_EQ(chain.size(), 4u) << error.toStdString();
        ASSERT_TRUE(wire(provider, chain, plot));
        // Open the recording: the modules learn the sampling rate and the end from the answer.
        s_viewerparams open;
        open.filterSettings = QStringLiteral("notch_50,lowpass_None,highpass_None");
        open.montageName = QStringLiteral("NONE");
        open.downSamplingFactor = QStringLiteral("1");
        open.samplesNeeded = -1;
        emit plot.sig_getData(open, plotID);
        ASSERT_EQ(plot.initialAnswers, 1);
    }

    s_viewerparams page(double beginSeconds, int samples, const char *filterKey, const char *montage = "NONE",
                        int factor = 1)
    {
        s_viewerparams p;
        p.isDataRequest = true;
        p.beginTime = recordingStart + pt::microseconds(qint64(std::llround(beginSeconds * 1e6)));
        p.samplesNeeded = samples;
        p.filterSettings = QString::fromLatin1(filterKey);
        p.montageName = QString::fromLatin1(montage);
        p.downSamplingFactor = QString::number(factor);
        p.artefactSeparation = QStringLiteral("off,no");
        return p;
    }

    // The whole recording filtered in one piece: what a page should show.
    static std::vector<float> filteredWhole(size_t channel, const char *key)
    {
        std::vector<float> all(size_t(recordingSeconds * rate));
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = sampleAt(channel, qint64(i));
        ZeroPhaseFilter f;
        QString error;
        f.configure(QString::fromLatin1(key), rate, error);
        f.filterChannel(all.data(), all.size());
        return all;
    }
};

TEST_F(ViewerModuleChain, RawPagesPassUnchangedAndOnlyTheOwnPlotIsServed)
{
    emit plot.sig_getData(page(20.0, 2560, "notch_raw,lowpass_None,highpass_None"), plotID);
    ASSERT_EQ(plot.blocks.size(), 1u);
    // The request reached the provider as sent.
    EXPECT_EQ(provider.requests.back().beginTime, recordingStart + pt::seconds(20));
    EXPECT_EQ(provider.requests.back().samplesNeeded, 2560);
    const ublas_matrix_fc expected = provider.block(recordingStart + pt::seconds(20), 2560);
    ASSERT_EQ(plot.blocks[0].size1(), 2560u);
    ASSERT_EQ(plot.blocks[0].size2(), 4u);
    EXPECT_TRUE(std::equal(expected.data().begin(), expected.data().end(), plot.blocks[0].data().begin()));

    // Answers of other plots, which every chain sees, stop at the first module.
    emit provider.sig_sendData(expected, provider.setup, provider.types, plotID + 1);
    emit provider.sig_sendError(100, plotID + 1, QString());
    emit provider.sig_resetFinished(plotID + 1);
    EXPECT_EQ(plot.blocks.size(), 1u);
    EXPECT_TRUE(plot.resetsFinished.empty());
}

TEST_F(ViewerModuleChain, FilteredPagesCarryNoEdgeTransient)
{
    const char *key = "notch_50,lowpass_30,highpass_05";
    const int samples = int(10 * rate);
    for (const bool offered : {false, true})
    for (double begin : {100.0, 0.0, double(recordingSeconds) - 10.0}) {
        SCOPED_TRACE(std::to_string(begin) + (offered ? ", pages on offer" : ""));
        plot.blocks.clear();
        provider.offerPages = offered;
        provider.pagesTaken = 0;
        const size_t asked = provider.requests.size();
        emit plot.sig_getData(page(begin, samples, key), plotID);
        ASSERT_EQ(plot.blocks.size(), 1u);
        const ublas_matrix_fc &got = plot.blocks[0];
        ASSERT_EQ(got.size1(), size_t(samples));
        // More was fetched before (but not before the recording) and, inside the recording,
        // after the page: the rolls and the page as pieces that follow each other, none larger
        // than the page, so that no block holds the page and its rolls together.
        const pt::ptime pageBegin = recordingStart + pt::microseconds(qint64(begin * 1e6));
        const pt::ptime pageEnd = pageBegin + pt::seconds(10);
        const std::vector<s_viewerparams> pieces(provider.requests.begin() + long(asked), provider.requests.end());
        ASSERT_GE(pieces.size(), 2u);
        const auto endOf = [](const s_viewerparams &r) {
            return r.beginTime + pt::microseconds(std::llround(r.samplesNeeded * 1e6 / rate));
        };
        for (size_t k = 0; k < pieces.size(); ++k) {
            EXPECT_LE(pieces[k].samplesNeeded, samples);
            if (k > 0) {
                EXPECT_LE(std::llabs((pieces[k].beginTime - endOf(pieces[k - 1])).total_microseconds()), 1);
            }
        }
        EXPECT_EQ(pieces.front().beginTime < pageBegin, begin > 0);
        EXPECT_GE(pieces.front().beginTime, recordingStart - pt::seconds(5));
        EXPECT_EQ(endOf(pieces.back()) > pageEnd, begin + 10 < recordingSeconds);
        EXPECT_LE(endOf(pieces.back()), recordingStart + pt::seconds(recordingSeconds) + pt::microseconds(1));
        // The page on offer is filtered where it lies; of the rolls only the filters' states are kept.
        EXPECT_EQ(provider.pagesTaken, offered ? 1 : 0);
        for (size_t ch = 0; ch < 4; ++ch) {
            const std::vector<float> whole = filteredWhole(ch, key);
            const size_t first = size_t(begin * rate);
            double worst = 0;
            for (int i = 0; i < samples; ++i)
                worst = std::max(worst, std::abs(double(got(size_t(i), ch)) - whole[first + size_t(i)]));
            // Against 30 uV of alpha; a page filtered on its own is off by tens of uV at its edges.
            EXPECT_LT(worst, 0.5) << "channel " << ch;
        }
    }
}

TEST_F(ViewerModuleChain, APageBeginningAtTheRecordingsFirstSampleHasNoRollOfFillerBeforeIt)
{
    // A page whose time lies a little after the recording's start (less than half a sample)
    // begins at its first sample, as a page at the start itself: nothing recorded lies before
    // it, and the provider answers a roll wholly before the first sample with zeros. The filters
    // must start at the rest of the first sample, not at a step up from zero to the channels'
    // offsets ringing into the page. A page a second in has a roll that reaches into the
    // recording, and the provider repeats its first sample before it.
    const char *key = "notch_50,lowpass_30,highpass_05";
    const int samples = int(10 * rate);
    for (const char *separation : {"off,no,G2", "on,no,G2"})
        for (double begin : {0.001, 0.0019, 1.0}) {
            SCOPED_TRACE(std::to_string(begin) + " s, " + separation);
            plot.blocks.clear();
            s_viewerparams p = page(begin, samples, key);
            p.artefactSeparation = QString::fromLatin1(separation);
            emit plot.sig_getData(p, plotID);
            ASSERT_EQ(plot.blocks.size(), 1u);
            const ublas_matrix_fc &got = plot.blocks[0];
            ASSERT_EQ(got.size1(), size_t(samples));
            const size_t first = size_t(std::llround(begin * rate));
            for (size_t ch = 0; ch < 4; ++ch) {
                const std::vector<float> whole = filteredWhole(ch, key);
                double worst = 0;
                for (size_t i = 0; i < size_t(samples); ++i)
                    worst = std::max(worst, std::abs(double(got(i, ch)) - whole[first + i]));
                EXPECT_LT(worst, 0.5) << "channel " << ch;
            }
        }
}

TEST_F(ViewerModuleChain, APageRunningPastTheRecordingsEndIsFilteredUpToItsLastSample)
{
    // The last page of a recording (or a jump past its end) reaches beyond the last sample; the
    // provider fills the rest with zeros. The recorded part must show what the whole recording
    // filtered shows, not the filters' answer to a step from the channels' offsets down to the
    // filler. With the artefact separation asked for (here it cannot run: too few standard
    // channels), the page and its roll before come as one block.
    const char *key = "notch_50,lowpass_30,highpass_05";
    const int samples = int(10 * rate);
    for (const char *separation : {"off,no,G2", "on,no,G2"})
    for (const bool offered : {false, true})
        for (double recorded : {4.0, 0.5}) {
            SCOPED_TRACE(std::to_string(recorded) + " s recorded" + (offered ? ", pages on offer, " : ", ")
                         + separation);
            plot.blocks.clear();
            provider.offerPages = offered;
            s_viewerparams p = page(double(recordingSeconds) - recorded, samples, key);
            p.artefactSeparation = QString::fromLatin1(separation);
            emit plot.sig_getData(p, plotID);
            ASSERT_EQ(plot.blocks.size(), 1u);
            const ublas_matrix_fc &got = plot.blocks[0];
            ASSERT_EQ(got.size1(), size_t(samples));
            const size_t first = size_t((double(recordingSeconds) - recorded) * rate);
            for (size_t ch = 0; ch < 4; ++ch) {
                const std::vector<float> whole = filteredWhole(ch, key);
                double worst = 0;
                for (size_t i = 0; first + i < whole.size(); ++i)
                    worst = std::max(worst, std::abs(double(got(i, ch)) - whole[first + i]));
                EXPECT_LT(worst, 0.5) << "channel " << ch;
            }
        }
}

TEST_F(ViewerModuleChain, APageBeginningHalfWayBetweenTwoSamplesStopsItsFiltersAtTheLastRecordedSample)
{
    // At 250 samples/s a page may begin exactly half-way between two samples (599.002 s): the
    // provider begins it at the later one, so one sample fewer of the page lies before the
    // recording's end than the page's time says. The filters must stop at the last recorded
    // sample, not take the first sample of filler for recorded and ring back into the recording.
    provider.sps = Rational::Rational<int>(250, 1);
    const double r = provider.sampleRate();
    emit plot.sig_getData(rawOpening(), plotID);
    const char *key = "notch_50,lowpass_30,highpass_05";
    std::vector<float> whole(size_t(recordingSeconds * r));
    for (size_t i = 0; i < whole.size(); ++i)
        whole[i] = sampleAt(0, qint64(i));
    ZeroPhaseFilter filter;
    QString error;
    ASSERT_TRUE(filter.configure(QString::fromLatin1(key), r, error));
    filter.filterChannel(whole.data(), whole.size());
    const int samples = int(10 * r);
    for (const char *separation : {"off,no,G2", "on,no,G2"})
        for (double begin : {double(recordingSeconds) - 0.998, double(recordingSeconds) - 9.998}) {
            SCOPED_TRACE(std::to_string(begin) + " s, " + separation);
            plot.blocks.clear();
            s_viewerparams p = page(begin, samples, key);
            p.artefactSeparation = QString::fromLatin1(separation);
            emit plot.sig_getData(p, plotID);
            ASSERT_EQ(plot.blocks.size(), 1u);
            ASSERT_EQ(plot.blocks[0].size1(), size_t(samples));
            const size_t first = size_t(std::llround(begin * r));
            double worst = 0;
            for (size_t i = 0; first + i < whole.size(); ++i)
                worst = std::max(worst, std::abs(double(plot.blocks[0](i, 0)) - whole[first + i]));
            EXPECT_LT(worst, 0.5);
            // The filler after the recording is handed on as it came.
            EXPECT_EQ(plot.blocks[0](size_t(samples) - 1, 0), 0.0f);
        }
}

TEST_F(ViewerModuleChain, TheRollAfterAPageNearTheEndReachesTheRecordingsLastSample)
{
    // A page that begins just after a sample's time (1 ms after it at 250 samples/s) begins at
    // that sample; when the recording ends a few samples after the page, the roll after it must
    // hold every one of them, so that the backward pass starts where the whole recording's does.
    provider.sps = Rational::Rational<int>(250, 1);
    const double r = provider.sampleRate();
    emit plot.sig_getData(rawOpening(), plotID);
    const char *key = "notch_50,lowpass_30,highpass_05";
    std::vector<float> whole(size_t(recordingSeconds * r));
    for (size_t i = 0; i < whole.size(); ++i)
        whole[i] = sampleAt(0, qint64(i));
    ZeroPhaseFilter filter;
    QString error;
    ASSERT_TRUE(filter.configure(QString::fromLatin1(key), r, error));
    filter.filterChannel(whole.data(), whole.size());
    for (int samples : {1, 2500})
        for (int after : {2, 3}) {
            SCOPED_TRACE(std::to_string(samples) + " samples, " + std::to_string(after) + " recorded after them");
            plot.blocks.clear();
            const qint64 first = qint64(whole.size()) - samples - after;
            emit plot.sig_getData(page(double(first) / r + 0.001, samples, key), plotID);
            ASSERT_EQ(plot.blocks.size(), 1u);
            ASSERT_EQ(plot.blocks[0].size1(), size_t(samples));
            EXPECT_EQ(provider.requests.back().samplesNeeded, after);
            double worst = 0;
            for (size_t i = 0; i < size_t(samples); ++i)
                worst = std::max(worst, std::abs(double(plot.blocks[0](i, 0)) - whole[size_t(first) + i]));
            EXPECT_LT(worst, 0.5);
        }
}

TEST_F(ViewerModuleChain, TheRollBeforeAPageEndsAtItsFirstSampleAtAnyRate)
{
    // At 128.5 samples/s five seconds of roll are 642.5 samples: the roll before a page must end
    // where the provider begins the page, and the roll after begin where the page ends, neither
    // repeating a sample of the page nor leaving one out, whether the page begins on a sample or
    // half-way between two, and whether its length is whole microseconds or not.
    provider.sps = Rational::Rational<int>(257, 2);
    const double slowRate = provider.sampleRate();
    const s_viewerparams open = rawOpening();
    emit plot.sig_getData(open, plotID);
    const char *key = "notch_50,lowpass_30,highpass_05";
    std::vector<float> whole(size_t(recordingSeconds * slowRate));
    for (size_t i = 0; i < whole.size(); ++i)
        whole[i] = sampleAt(0, qint64(i));
    ZeroPhaseFilter filter;
    QString error;
    ASSERT_TRUE(filter.configure(QString::fromLatin1(key), slowRate, error));
    ASSERT_EQ(filter.rollSeconds(), 5);
    filter.filterChannel(whole.data(), whole.size());
    for (const char *separation : {"off,no,G2", "on,no,G2"})
        for (int begin : {100, 101})
        for (int samples : {1285, 1000}) {
            SCOPED_TRACE(std::to_string(begin) + " s, " + std::to_string(samples) + " samples, " + separation);
            plot.blocks.clear();
            s_viewerparams p = page(begin, samples, key);
            p.artefactSeparation = QString::fromLatin1(separation);
            emit plot.sig_getData(p, plotID);
            ASSERT_EQ(plot.blocks.size(), 1u);
            ASSERT_EQ(plot.blocks[0].size1(), size_t(samples));
            const size_t first = size_t(std::llround(begin * slowRate));
            double worst = 0;
            for (size_t i = 0; i < size_t(samples); ++i)
                worst = std::max(worst, std::abs(double(plot.blocks[0](i, 0)) - whole[first + i]));
            EXPECT_LT(worst, 0.5);
        }
}

TEST_F(ViewerModuleChain, WithTheSeparationAskedForAPageBeginsAtItsFirstSampleAtAnyRate)
{
    // The artefact separation fetches whole seconds before a page, fewer near the recording's
    // start: at 128.5 samples/s an odd number of them is not a whole number of samples, and the
    // page must still begin where the provider begins it. Sample k lies at k / 128.5 s, on the
    // microsecond nearest to it.
    provider.sps = Rational::Rational<int>(257, 2);
    const double slowRate = provider.sampleRate();
    const s_viewerparams open = rawOpening();
    emit plot.sig_getData(open, plotID);
    // One second before the page, its time rounded up onto the sample and down; seven; twenty,
    // a whole number of samples.
    for (const qint64 first : {qint64(134), qint64(131), qint64(905), qint64(12850)}) {
        SCOPED_TRACE(std::to_string(first) + ". sample");
        plot.blocks.clear();
        s_viewerparams p = page(double(first) / slowRate, 1000, "notch_raw,lowpass_None,highpass_None");
        p.artefactSeparation = QStringLiteral("on,no,G2");
        emit plot.sig_getData(p, plotID);
        ASSERT_EQ(plot.blocks.size(), 1u);
        ASSERT_EQ(plot.blocks[0].size1(), 1000u);
        for (size_t c = 0; c < 4; ++c) {
            EXPECT_EQ(plot.blocks[0](0, c), sampleAt(c, first)) << c;
            EXPECT_EQ(plot.blocks[0](999, c), sampleAt(c, first + 999)) << c;
        }
    }
}

TEST_F(ViewerModuleChain, AFailedPartOfAFilteredPageIsOneErrorAndItsOtherPartsNeverReachThePlot)
{
    // A filtered page is fetched in parts (the roll before, the page, the roll after); the
    // provider fails one of them. The view hears one error; the other parts' answers, still on
    // their way, are neither shown nor taken for the next page's, also when the view resets
    // meanwhile (it may, once its request is answered).
    const char *key = "notch_50,lowpass_30,highpass_05";
    const int samples = int(10 * rate);
    provider.holdAnswers = true;
    for (const bool resetMeanwhile : {false, true})
        for (int failing = 0; failing < 3; ++failing) {
            SCOPED_TRACE("part " + std::to_string(failing) + (resetMeanwhile ? ", reset meanwhile" : ""));
            plot.blocks.clear();
            plot.errors.clear();
            plot.resetsFinished.clear();
            provider.failRequest = int(provider.requests.size()) + failing;
            const size_t asked = provider.requests.size();
            emit plot.sig_getData(page(100.0, samples, key), plotID);
            ASSERT_EQ(provider.requests.size() - asked, 3u);
            provider.releaseAnswers(size_t(failing) + 1);
            EXPECT_EQ(plot.errors, (std::vector<int>{100}));
            if (resetMeanwhile)
                emit plot.sig_reset(plotID);
            provider.releaseAnswers();
            EXPECT_TRUE(plot.blocks.empty());
            EXPECT_EQ(plot.errors.size(), 1u);
            EXPECT_EQ(plot.resetsFinished.size(), size_t(resetMeanwhile));
            // The next page is the page asked for.
            provider.failRequest = -1;
            emit plot.sig_getData(page(200.0, samples, key), plotID);
            provider.releaseAnswers();
            ASSERT_EQ(plot.blocks.size(), 1u);
            ASSERT_EQ(plot.blocks[0].size1(), size_t(samples));
            const std::vector<float> whole = filteredWhole(0, key);
            for (size_t i = 0; i < size_t(samples); i += 97)
                ASSERT_NEAR(plot.blocks[0](i, 0), whole[size_t(200 * rate) + i], 0.5) << "sample " << i;
        }
}

TEST_F(ViewerModuleChain, PagesAreDownSampledToTheExtremesOfEachScreenColumn)
{
    // 2561 samples at 4 samples per drawn point: 213 columns of three points (two in the first and
    // the last), recorded samples: each column's first, lowest and highest.
    emit plot.sig_getData(page(30.0, 2561, "notch_raw,lowpass_None,highpass_None", "NONE", 4), plotID);
    ASSERT_EQ(plot.blocks.size(), 1u);
    const ublas_matrix_fc full = provider.block(recordingStart + pt::seconds(30), 2561);
    const ublas_matrix_fc &got = plot.blocks[0];
    ASSERT_EQ(got.size1(), 637u);
    ublas_matrix_fc expected;
    reduceToColumnExtremes(full, 4.0, expected);
    for (size_t ch = 0; ch < 4; ++ch) {
        float low = full(0, ch), high = full(0, ch);
        for (size_t k = 0; k < full.size1(); ++k) {
            low = std::min(low, full(k, ch));
            high = std::max(high, full(k, ch));
        }
        float gotLow = got(0, ch), gotHigh = got(0, ch);
        for (size_t i = 0; i < got.size1(); ++i) {
            ASSERT_EQ(got(i, ch), expected(i, ch)) << "channel " << ch << " place " << i;
            gotLow = std::min(gotLow, got(i, ch));
            gotHigh = std::max(gotHigh, got(i, ch));
        }
        // The page's extremes survive the reduction.
        EXPECT_EQ(gotLow, low);
        EXPECT_EQ(gotHigh, high);
    }
    // The provider was asked for every sample of the page.
    EXPECT_EQ(provider.requests.back().samplesNeeded, 2561);
}

TEST(ColumnExtremes, ASpikeJustAfterMissingSamplesKeepsItsHeight)
{
    // A float recording's missing samples are NaN and show as a gap. A column whose first samples
    // are missing still shows the range of its recorded ones: a spike one sample after the gap
    // keeps its full height, wherever the gap ends in its column; columns with no recorded sample
    // stay a gap.
    const size_t rows = 3000;
    const double factor = 10.0;
    for (size_t gapFrom : {size_t(0), size_t(1000)})
        for (size_t gapLength : {size_t(1), size_t(5), size_t(17), size_t(33), size_t(64), size_t(65)}) {
            SCOPED_TRACE("missing " + std::to_string(gapFrom) + " ... " + std::to_string(gapFrom + gapLength - 1));
            ublas_matrix_fc in(rows, 2);
            for (size_t i = 0; i < rows; ++i) {
                in(i, 0) = float(i % 7);
                in(i, 1) = float(i % 5);
            }
            for (size_t i = gapFrom; i < gapFrom + gapLength; ++i)
                in(i, 0) = std::numeric_limits<float>::quiet_NaN();
            in(gapFrom + gapLength, 0) = 100.0f;
            in(gapFrom + gapLength + 1, 0) = -100.0f;
            ublas_matrix_fc out;
            reduceToColumnExtremes(in, factor, out);
            ASSERT_EQ(out.size1(), size_t(downSampledRows(qint64(rows), factor)));
            float high = -1e9f, low = 1e9f;
            size_t missing = 0;
            for (size_t i = 0; i < out.size1(); ++i) {
                if (std::isnan(out(i, 0))) {
                    ++missing;
                    continue;
                }
                high = std::max(high, out(i, 0));
                low = std::min(low, out(i, 0));
            }
            EXPECT_EQ(high, 100.0f);
            EXPECT_EQ(low, -100.0f);
            // A gap wider than a column (30 samples) leaves at least one column without samples.
            if (gapLength > 64)
                EXPECT_GE(missing, 1u);
            // The channel beside it is untouched by the gap.
            for (size_t i = 0; i < out.size1(); ++i)
                ASSERT_FALSE(std::isnan(out(i, 1))) << i;
        }
}

TEST(ColumnExtremes, AColumnWithoutRecordedSamplesStaysAGap)
{
    // Each column also looks at the next column's first sample, to join the two. A column whose
    // own samples are all missing (NaN) is a gap even where the next column begins with a recorded
    // sample: the level after the gap must not be drawn in a column before the one it lies in.
    const size_t rows = 3000;
    const double factor = 10.0;
    const size_t points = size_t(downSampledRows(qint64(rows), factor));
    const auto columnOfSample = [&](size_t i) {
        return long(std::floor(double(i) * double(points) / (kPointsPerColumn * double(rows)) + 0.5));
    };
    for (size_t gapFrom : {size_t(1000), size_t(1013), size_t(1500)})
        for (size_t gapLength : {size_t(61), size_t(90), size_t(200), size_t(301)}) {
            const size_t gapEnd = gapFrom + gapLength;  // the first recorded sample after the gap
            SCOPED_TRACE("missing " + std::to_string(gapFrom) + " ... " + std::to_string(gapEnd - 1));
            ublas_matrix_fc in(rows, 1);
            for (size_t i = 0; i < rows; ++i)
                in(i, 0) = i < gapFrom ? 1.0f : 5.0f;
            for (size_t i = gapFrom; i < gapEnd; ++i)
                in(i, 0) = std::numeric_limits<float>::quiet_NaN();
            ublas_matrix_fc out;
            reduceToColumnExtremes(in, factor, out);
            ASSERT_EQ(out.size1(), points);
            const long lastBefore = columnOfSample(gapFrom - 1);
            const long firstAfter = columnOfSample(gapEnd);
            ASSERT_GT(firstAfter - lastBefore, 1);
            for (size_t k = 0; k < points; ++k) {
                const long column = long(std::floor(double(k) / kPointsPerColumn + 0.5));
                if (column > lastBefore && column < firstAfter)
                    EXPECT_TRUE(std::isnan(out(k, 0))) << "point " << k << " column " << column << ": " << out(k, 0);
            }
        }
}

TEST_F(ViewerModuleChain, TheRequestedMontageIsAppliedByName)
{
    s_montage m;
    m.montageName = QStringLiteral("Longitudinal");
    m.montageXml = QStringLiteral(
        "<Montage name=\"Longitudinal\"><ElectrodeTypes><ElecType name=\"EEG\" scaling_uPerCm=\"70\"/></ElectrodeTypes>"
        "<MontageGroups><Group Type=\"bipolar\" Color=\"255,0,0\" electrodeType=\"EEG\">Fp1, F3, C3</Group>"
        "<Group Type=\"referential\" Reference=\"\" Color=\"0,0,0\" electrodeType=\"ECG\">ECG</Group>"
        "</MontageGroups></Montage>");
    for (auto &module : chain)
        module->object->updateMontageInformation({{m.montageName, m}}, m.montageName, false);

    emit plot.sig_getData(page(40.0, 512, "notch_raw,lowpass_None,highpass_None", "Longitudinal"), plotID);
    emit plot.sig_getData(page(40.0, 512, "notch_raw,lowpass_None,highpass_None", "NONE"), plotID);
    emit plot.sig_getData(page(40.0, 512, "notch_raw,lowpass_None,highpass_None", "Unknown montage"), plotID);
    ASSERT_EQ(plot.blocks.size(), 3u);
    const ublas_matrix_fc raw = provider.block(recordingStart + pt::seconds(40), 512);

    const s_channelSetup &derived = plot.setups[0];
    ASSERT_EQ(derived.channelGroups.size(), 2u);
    EXPECT_EQ(derived.channelGroups[0].channelLabels, (std::vector<QString>{"Fp1-F3", "F3-C3"}));
    EXPECT_EQ(derived.channelGroups[1].channelLabels, (std::vector<QString>{"ECG"}));
    for (size_t i = 0; i < 512; ++i) {
        ASSERT_FLOAT_EQ(plot.blocks[0](i, 0), raw(i, 0) - raw(i, 1));
        ASSERT_FLOAT_EQ(plot.blocks[0](i, 1), raw(i, 1) - raw(i, 2));
        ASSERT_FLOAT_EQ(plot.blocks[0](i, 2), raw(i, 3));
    }
    // "NONE" and a montage the module does not know: the channels as recorded.
    for (size_t b : {size_t(1), size_t(2)}) {
        EXPECT_EQ(plot.setups[b].channelGroups[0].channelLabels, provider.setup.channelGroups[0].channelLabels);
        EXPECT_TRUE(std::equal(raw.data().begin(), raw.data().end(), plot.blocks[b].data().begin()));
    }
}

// The recording has three EEG channels with standard labels, too few for the artefact
// separation: it sends its notice 830 and then the page unchanged. The modules after it take the
// notice for no answer, so the page comes out filtered, in its montage and down-sampled, as with
// the separation off.
TEST_F(ViewerModuleChain, TheArtefactSeparationsNoticeLeavesThePageAsWithoutIt)
{
    s_montage m;
    m.montageName = QStringLiteral("Longitudinal");
    m.montageXml = QStringLiteral(
        "<Montage name=\"Longitudinal\"><ElectrodeTypes><ElecType name=\"EEG\" scaling_uPerCm=\"70\"/></ElectrodeTypes>"
        "<MontageGroups><Group Type=\"bipolar\" Color=\"255,0,0\" electrodeType=\"EEG\">Fp1, F3, C3</Group>"
        "</MontageGroups></Montage>");
    for (auto &module : chain)
        module->object->updateMontageInformation({{m.montageName, m}}, m.montageName, false);
    for (const int factor : {1, 4}) {
        SCOPED_TRACE(factor);
        std::vector<ublas_matrix_fc> pages;
        std::vector<std::vector<QString>> labels;
        for (const char *separation : {"off,no,G2", "on,no,G2"}) {
            plot.blocks.clear();
            plot.setups.clear();
            plot.errors.clear();
            s_viewerparams p = page(100.0, 2560, "notch_50,lowpass_30,highpass_05", "Longitudinal", factor);
            p.artefactSeparation = QString::fromLatin1(separation);
            emit plot.sig_getData(p, plotID);
            ASSERT_EQ(plot.blocks.size(), 1u) << separation;
            ASSERT_EQ(plot.setups.size(), 1u) << separation;
            EXPECT_EQ(plot.errors, separation[1] == 'n' ? std::vector<int>{830} : std::vector<int>{}) << separation;
            pages.push_back(plot.blocks[0]);
            labels.push_back(plot.setups[0].channelGroups[0].channelLabels);
        }
        EXPECT_EQ(labels[1], labels[0]);
        EXPECT_EQ(labels[0], (std::vector<QString>{"Fp1-F3", "F3-C3"}));
        ASSERT_EQ(pages[1].size1(), pages[0].size1());
        ASSERT_EQ(pages[1].size2(), pages[0].size2());
        EXPECT_TRUE(std::equal(pages[0].data().begin(), pages[0].data().end(), pages[1].data().begin()));
    }
}

TEST_F(ViewerModuleChain, AMontageTheRecordingCannotFormIsAnsweredWithError810)
{
    s_montage m;
    m.montageName = QStringLiteral("Sphenoidal");
    m.montageXml = QStringLiteral("<Montage name=\"Sphenoidal\"><MontageGroups><Group Type=\"bipolar\" Color=\"0,0,160\" "
                                  "electrodeType=\"EEG\">Sp1, Sp2</Group></MontageGroups></Montage>");
    for (auto &module : chain)
        module->object->updateMontageInformation({{m.montageName, m}}, m.montageName, false);
    emit plot.sig_getData(page(40.0, 512, "notch_50,lowpass_70,highpass_05", "Sphenoidal"), plotID);
    // No page of recorded channels under the montage's name: the view is told instead.
    EXPECT_TRUE(plot.blocks.empty());
    EXPECT_EQ(plot.errors, (std::vector<int>{810}));
    // The next request, for the recorded channels, is answered with them.
    emit plot.sig_getData(page(40.0, 512, "notch_raw,lowpass_None,highpass_None", "NONE"), plotID);
    ASSERT_EQ(plot.blocks.size(), 1u);
    EXPECT_EQ(plot.setups[0].channelGroups[0].channelLabels, provider.setup.channelGroups[0].channelLabels);
}

TEST_F(ViewerModuleChain, ResetTravelsToTheProviderAndBack)
{
    emit plot.sig_reset(plotID);
    EXPECT_EQ(provider.resets, (std::vector<quint64>{plotID}));
    EXPECT_EQ(plot.resetsFinished, (std::vector<quint64>{plotID}));
}

TEST(ViewerModuleBinding, EveryModuleKeepsToItsOwnPlotAndFitsTheProvidersSignals)
{
    registerViewerCommonMetaTypes();
    QObject *provider = &Singleton<EEGViewerProvider>::instance();
    for (const char *library : {"Quellan", "Sorvine", "ViewerFilter", "ViewerDecimator"}) {
        SCOPED_TRACE(library);
        LoadedModule m;
        m.library = std::make_unique<QLibrary>(QStringLiteral(QUORVEX_APP_DIR "/Modules/") + QLatin1String(library));
        ASSERT_TRUE(m.library->load()) << m.library->errorString().toStdString();
        auto create = reinterpret_cast<create_viewermodule_fn>(m.library->resolve("create_viewermodule"));
        m.destroy = reinterpret_cast<destroy_viewermodule_fn>(m.library->resolve("destroy_viewermodule"));
        ASSERT_TRUE(create && m.destroy);
        m.object = qobject_cast<ViewerModuleBase *>(create(QStringLiteral("M")));
        ASSERT_NE(m.object, nullptr);
        m.object->setPlotID(1);

        // The recording data provider's answers and requests meet the module's slots and signals
        // by their normalised signatures, as a plot's data object connects them.
        const std::vector<std::pair<const char *, const char *>> answers = {
            {SIGNAL(sig_resetFinished(quint64)), SLOT(slot_resetFinished(quint64))},
            {SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                                        boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
             SLOT(slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                                       boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64))},
            {SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
             SLOT(slot_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64))},
            {SIGNAL(sig_sendError(int, quint64, QString)), SLOT(slot_sendError(int, quint64, QString))},
            {SIGNAL(sig_sendUpdateFileEndTime(boost::posix_time::ptime)),
             SLOT(slot_sendUpdateFileEndTime(boost::posix_time::ptime))},
        };
        for (const auto &a : answers) {
            EXPECT_TRUE(QObject::connect(provider, a.first, m.object, a.second, Qt::QueuedConnection)) << a.first;
            QObject::disconnect(provider, a.first, m.object, a.second);
        }
        for (const auto &r : {std::make_pair(SIGNAL(sig_getData(s_viewerparams, quint64)),
                                             SLOT(slot_getData(s_viewerparams, quint64))),
                              std::make_pair(SIGNAL(sig_reset(quint64)), SLOT(slot_reset(quint64)))}) {
            EXPECT_TRUE(QObject::connect(m.object, r.first, provider, r.second, Qt::QueuedConnection)) << r.first;
            QObject::disconnect(m.object, r.first, provider, r.second);
        }

        // Alone, each module passes on only the answers of its own plot.
        StandInPlot plot;
        ASSERT_TRUE(QObject::connect(m.object, SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
                                     &plot, SLOT(slot_getData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64))));
        ASSERT_TRUE(QObject::connect(m.object, SIGNAL(sig_resetFinished(quint64)), &plot, SLOT(slot_resetFinished(quint64))));
        QSignalSpy errors(m.object, SIGNAL(sig_sendError(int, quint64, QString)));
        s_viewerparams request;
        request.isDataRequest = true;
        request.samplesNeeded = 4;
        request.downSamplingFactor = QStringLiteral("1");
        request.montageName = QStringLiteral("NONE");
        request.filterSettings = QStringLiteral("notch_raw,lowpass_None,highpass_None");
        const ublas_matrix_fc block(4, 2, 1.0f);
        for (quint64 id : {quint64(0), quint64(2), quint64(1)}) {
            m.object->slot_getData(request, 1);
            m.object->slot_sendData(block, s_channelSetup(), {ELEC_EEG, ELEC_EEG}, id);
            m.object->slot_sendError(100, id, QString());
            m.object->slot_resetFinished(id);
        }
        EXPECT_EQ(plot.blocks.size(), 1u);
        EXPECT_EQ(errors.size(), 1);
        EXPECT_EQ(plot.resetsFinished, (std::vector<quint64>{1}));
    }
}

// The chain over the real recording data provider and the demo recording (Micromed, read by the
// project's reader): a filtered page at the recording's very start, where the extra samples before
// the page lie before the recording, equals the same stretch of the recording filtered in one
// piece; a montage page equals the differences of the recorded channels of the same page.
TEST(ViewerModuleChainOnRecording, ProviderPagesThroughTheChain)
{
    registerViewerCommonMetaTypes();
    const QString path = QuorvexTest::newScratchDir(QStringLiteral("demo")) + QStringLiteral("/demo.TRC");
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/make-demo-recording.py"), path,
                                       QStringLiteral("--minutes"), QStringLiteral("2")},
                                      QByteArray(), &out, &err, 60000),
              0)
        << err.toStdString();

    EEGViewerProvider &provider = Singleton<EEGViewerProvider>::instance();
    QString error;
    auto chain = loadChain(0, error);
    ASSERT_EQ(chain.size(), 4u) << error.toStdString();
    StandInPlot plot;
    // The same wiring as with the stand-in provider, now to the real one, all on this thread.
    bool ok = true;
    const QObject *previous = &provider;
    for (auto &m : chain) {
        ok = ok && QObject::connect(previous, SIGNAL(sig_resetFinished(quint64)), m->object, SLOT(slot_resetFinished(quint64)), Qt::DirectConnection)
             && QObject::connect(previous, SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>, boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
                                 m->object, SLOT(slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>, boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)), Qt::DirectConnection)
             && QObject::connect(previous, SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
                                 m->object, SLOT(slot_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)), Qt::DirectConnection)
             && QObject::connect(m->object, SIGNAL(sig_getData(s_viewerparams, quint64)), previous, SLOT(slot_getData(s_viewerparams, quint64)), Qt::DirectConnection)
             && QObject::connect(m->object, SIGNAL(sig_reset(quint64)), previous, SLOT(slot_reset(quint64)), Qt::DirectConnection);
        previous = m->object;
    }
    ok = ok && QObject::connect(previous, SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
                                &plot, SLOT(slot_getData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)), Qt::DirectConnection)
         && QObject::connect(previous, SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>, boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
                             &plot, SLOT(slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>, boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)), Qt::DirectConnection);
    ASSERT_TRUE(ok);
    ViewerModuleBase *front = chain.back()->object;  // the module next to the plot

    QSignalSpy initial(&provider, SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>, boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)));
    s_viewerparams open = rawOpening();
    open.files = QStringList{path};
    front->slot_getData(open, 0);
    ASSERT_EQ(plot.initialAnswers, 1);
    const pt::ptime start = initial[0][4].value<boost::posix_time::ptime>();

    const auto request = [&](int seconds, const char *key, const char *montage) {
        s_viewerparams p = open;
        p.isDataRequest = true;
        p.beginTime = start;
        p.samplesNeeded = seconds * 256;
        p.filterSettings = QString::fromLatin1(key);
        p.montageName = QString::fromLatin1(montage);
        plot.blocks.clear();
        plot.setups.clear();
        front->slot_getData(p, 0);
    };
    request(60, "notch_raw,lowpass_None,highpass_None", "NONE");
    ASSERT_EQ(plot.blocks.size(), 1u);
    const ublas_matrix_fc whole = plot.blocks[0];
    const std::vector<QString> recorded = plot.setups[0].channelGroups[0].channelLabels;
    ASSERT_EQ(whole.size2(), 20u);

    const char *key = "notch_50,lowpass_30,highpass_05";
    request(10, key, "NONE");
    ASSERT_EQ(plot.blocks.size(), 1u);
    ASSERT_EQ(plot.blocks[0].size1(), 2560u);
    ZeroPhaseFilter filter;
    ASSERT_TRUE(filter.configure(QString::fromLatin1(key), 256.0, error));
    for (size_t ch = 0; ch < 20; ++ch) {
        std::vector<float> x(whole.data().begin() + long(ch * whole.size1()),
                             whole.data().begin() + long((ch + 1) * whole.size1()));
        filter.filterChannel(x.data(), x.size());
        double worst = 0;
        for (size_t i = 0; i < 2560; ++i)
            worst = std::max(worst, std::abs(double(plot.blocks[0](i, ch)) - x[i]));
        EXPECT_LT(worst, 0.5) << recorded[ch].toStdString();
    }

    s_montage m;
    m.montageName = QStringLiteral("Left temporal chain");
    m.montageXml = QStringLiteral("<Montage name=\"Left temporal chain\"><MontageGroups><Group Type=\"bipolar\" "
                                  "Color=\"255,0,0\" electrodeType=\"EEG\">Fp1, F7, T3, T5, O1</Group></MontageGroups>"
                                  "</Montage>");
    for (auto &module : chain)
        module->object->updateMontageInformation({{m.montageName, m}}, m.montageName, false);
    request(10, "notch_raw,lowpass_None,highpass_None", "Left temporal chain");
    ASSERT_EQ(plot.blocks.size(), 1u);
    EXPECT_EQ(plot.setups[0].channelGroups[0].channelLabels,
              (std::vector<QString>{"Fp1-F7", "F7-T3", "T3-T5", "T5-O1"}));
    const auto column = [&](const char *electrode) {
        for (size_t c = 0; c < recorded.size(); ++c)
            if (recorded[c].section(QLatin1Char('-'), 0, 0) == QLatin1String(electrode))
                return c;
        return size_t(0);
    };
    const char *chainElectrodes[] = {"Fp1", "F7", "T3", "T5", "O1"};
    for (size_t d = 0; d < 4; ++d)
        for (size_t i = 0; i < 2560; ++i)
            ASSERT_NEAR(plot.blocks[0](i, d),
                        whole(i, column(chainElectrodes[d])) - whole(i, column(chainElectrodes[d + 1])), 1e-3)
                << d << " " << i;
    front->slot_reset(0);
}

TEST(ViewerModuleQuellan, PublishesTheStandardLabelsAndItsStart)
{
    registerViewerCommonMetaTypes();
    QLibrary library(QStringLiteral(QUORVEX_APP_DIR "/Modules/Quellan"));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    auto create = reinterpret_cast<create_viewermodule_fn>(library.resolve("create_viewermodule"));
    auto destroy = reinterpret_cast<destroy_viewermodule_fn>(library.resolve("destroy_viewermodule"));
    ASSERT_TRUE(create && destroy);

    // Main plot: no handle handed in; everything is published.
    QObject *mainObject = create(QStringLiteral("Clarvo"));
    auto *main = qobject_cast<ViewerModuleBase *>(mainObject);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->objectName(), QStringLiteral("Clarvo"));
    QSignalSpy info(mainObject, SIGNAL(sig_sendClarvoInformation(std::vector<QString>, const void *)));
    QSignalSpy dataSet(mainObject, SIGNAL(sig_sendInitDSObj(const void *)));
    QSignalSpy initialised(mainObject, SIGNAL(sig_clarvoInitialized()));
    ASSERT_TRUE(info.isValid() && dataSet.isValid() && initialised.isValid());
    EXPECT_EQ(main->startUp(nullptr, {}), 0);
    ASSERT_EQ(info.size(), 1);
    const auto labels = info[0][0].value<std::vector<QString>>();
    ASSERT_EQ(labels.size(), 88u);
    EXPECT_EQ(labels.front(), QStringLiteral("FCz"));
    EXPECT_EQ(labels.back(), QStringLiteral("Remote"));
    for (const char *e : {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz", "C4", "T4", "T5", "P3", "Pz",
                          "P4", "T6", "O1", "O2"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), QString::fromLatin1(e)), labels.end()) << e;
    const void *handle = *reinterpret_cast<const void *const *>(info[0][1].constData());
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(dataSet.size(), 1);
    EXPECT_EQ(initialised.size(), 1);
    EXPECT_EQ(main->initializationProgress(), 100);

    // Split plot: it was handed the main plot's handle and only says it has started.
    QObject *splitObject = create(QStringLiteral("Clarvo"));
    auto *split = qobject_cast<ViewerModuleBase *>(splitObject);
    QSignalSpy splitInfo(splitObject, SIGNAL(sig_sendClarvoInformation(std::vector<QString>, const void *)));
    QSignalSpy splitInitialised(splitObject, SIGNAL(sig_clarvoInitialized()));
    split->setInitDSHandle(handle);
    EXPECT_EQ(split->startUp(handle, labels), 0);
    EXPECT_EQ(splitInfo.size(), 0);
    EXPECT_EQ(splitInitialised.size(), 1);

    destroy(splitObject);
    destroy(mainObject);
}

TEST(ViewerModuleConfig, TheChainFileValidatesAgainstItsSchemaWithXmllint)
{
    QByteArray out, err;
    EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral("xmllint"),
                                      {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                       resourcesDir() + QStringLiteral("DataObjectsConfig.xsd"),
                                       resourcesDir() + QStringLiteral("DataObjectsConfig.xml")},
                                      QByteArray(), &out, &err),
              0)
        << err.toStdString();
    // The schema refuses what the data object could not read: a ConnectedWith outside a Module,
    // an unknown attribute on a Module.
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("config"));
    const char *bad[] = {
        "<DataObjectsConfig><Module name=\"A\" library=\"B\"><Other/></Module></DataObjectsConfig>",
        "<DataObjectsConfig><Module name=\"A\" librarie=\"B\"/></DataObjectsConfig>",
    };
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        QuorvexTest::writeFile(dir + QStringLiteral("/bad.xml"), QByteArray(text));
        EXPECT_NE(QuorvexTest::runProgram(QStringLiteral("xmllint"),
                                          {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                           resourcesDir() + QStringLiteral("DataObjectsConfig.xsd"),
                                           dir + QStringLiteral("/bad.xml")},
                                          QByteArray(), &out, &err),
                  0);
    }
}

}  // namespace

#include "ViewerModuleChainTest.moc"
