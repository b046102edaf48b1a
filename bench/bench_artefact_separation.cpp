// The artefact-separation module (Quellan) on a page of 19 channels at 256 Hz, 10 s, as the plot
// asks for it, the module library loaded from the build's Modules folder:
//   - SwitchOn: "Ocular+" switched on for a page whose stretch is not decomposed yet: the enlarged
//     request (the page and 20 s on each side), the decomposition and the cleaned page;
//   - PageInsideStretch: "Ocular+" on a page inside a decomposed stretch (one matrix product);
//   - PageWithoutSeparation: the same page with separation off (the anchor);
//   - MemcpyPage: memcpy of the page, for scale.
// The stand-in provider answers from memory at once, so the figures are the module's own. The
// EEG is the tests' generated recording with blinks, eye movements, chewing and muscle
// (tests/fixtures/artefact_fixture.py, 60 s).
#include "ViewerModuleBase.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace {

namespace pt = boost::posix_time;

const int rate = 256;
const int channels = 19;
const int pageSamples = 10 * rate;
const pt::ptime start(boost::gregorian::date(2024, 3, 7), pt::hours(8));
const char *labels[] = {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz",
                        "C4",  "T4",  "T5", "P3", "Pz", "P4", "T6", "O1", "O2"};

// The generated recording, channel after channel.
const std::vector<float> &recording()
{
    static std::vector<float> data;
    if (!data.empty())
        return data;
    QTemporaryDir dir;
    QProcess::execute(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/artefact_fixture.py"), dir.path(),
                       QStringLiteral("--seconds"), QStringLiteral("60")});
    for (const char *part : {"background", "spike", "seizure", "blink", "heog", "chew", "muscle"}) {
        QFile f(dir.path() + QLatin1Char('/') + QLatin1String(part) + QStringLiteral(".f32"));
        if (!f.open(QIODevice::ReadOnly))
            return data;
        const QByteArray bytes = f.readAll();
        if (data.empty())
            data.assign(size_t(bytes.size()) / sizeof(float), 0.0f);
        const float *v = reinterpret_cast<const float *>(bytes.constData());
        for (size_t i = 0; i < data.size(); ++i)
            data[i] += v[i];
    }
    return data;
}

struct Harness
{
    std::unique_ptr<QLibrary> library;
    destroy_viewermodule_fn destroy = nullptr;
    ViewerModuleBase *module = nullptr;
    s_channelSetup setup;
    std::vector<ElecType> types;
    ublas_matrix_fc block;
    size_t delivered = 0;

    ~Harness()
    {
        if (module && destroy)
            destroy(module);
    }

    bool open()
    {
        registerViewerCommonMetaTypes();
        library = std::make_unique<QLibrary>(QStringLiteral(QUORVEX_APP_DIR "/Modules/Quellan"));
        if (!library->load() || recording().empty())
            return false;
        auto create = reinterpret_cast<create_viewermodule_fn>(library->resolve("create_viewermodule"));
        destroy = reinterpret_cast<destroy_viewermodule_fn>(library->resolve("destroy_viewermodule"));
        if (!create || !destroy)
            return false;
        module = qobject_cast<ViewerModuleBase *>(create(QStringLiteral("Clarvo")));
        if (!module)
            return false;
        s_channelGroup g;
        for (const char *l : labels) {
            g.channelLabels.push_back(QString::fromLatin1(l) + QStringLiteral("-G2"));
            types.push_back(ELEC_EEG);
        }
        setup.channelGroups.push_back(g);
        // The provider: the requested samples from memory, answered at once.
        QObject::connect(module, &ViewerModuleBase::sig_getData, module, [this](s_viewerparams p, quint64 id) {
            const size_t total = recording().size() / channels;
            const qint64 first = (p.beginTime - start).total_microseconds() * rate / 1000000;
            const size_t count = size_t(p.samplesNeeded);
            if (block.size1() != count)
                block.resize(count, channels, false);
            for (size_t c = 0; c < size_t(channels); ++c)
                for (size_t i = 0; i < count; ++i) {
                    const qint64 k = first + qint64(i);
                    block(i, c) = k >= 0 && size_t(k) < total ? recording()[c * total + size_t(k)] : 0.0f;
                }
            module->slot_sendData(block, setup, types, id);
        });
        QObject::connect(module, &ViewerModuleBase::sig_sendData, module,
                         [this](const ublas_matrix_fc &d, const s_channelSetup &, const std::vector<ElecType> &,
                                quint64) { delivered += d.size1(); });
        const size_t total = recording().size() / channels;
        ublas_matrix_fc first(size_t(rate), channels);
        module->slot_sendInitialData(first, Rational::Rational<int>(rate, 1), setup, types, start,
                                     start + pt::microseconds(qint64(total) * 1000000 / rate), FileMontagesMap(), 0);
        return true;
    }

    void page(int beginSecond, const char *key)
    {
        s_viewerparams p;
        p.isDataRequest = true;
        p.files = QStringList{QStringLiteral("/bench/recording.bsf")};
        p.beginTime = start + pt::seconds(beginSecond);
        p.samplesNeeded = pageSamples;
        p.artefactSeparation = QString::fromLatin1(key);
        module->slot_getData(p, 0);
    }
};

void BM_SwitchOn(benchmark::State &state)
{
    Harness h;
    if (!h.open()) {
        state.SkipWithError("Quellan module or generated recording missing");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        h.module->slot_reset(0);  // forgets the decomposed stretch
        state.ResumeTiming();
        h.page(25, "on,yes,G2");
    }
    benchmark::DoNotOptimize(h.delivered);
}

void BM_PageInsideStretch(benchmark::State &state)
{
    Harness h;
    if (!h.open()) {
        state.SkipWithError("Quellan module or generated recording missing");
        return;
    }
    h.page(25, "on,yes,G2");
    int second = 0;
    for (auto _ : state) {
        h.page(20 + second, "on,yes,G2");  // pages inside the stretch 5 s .. 55 s
        second = (second + 1) % 11;
    }
    benchmark::DoNotOptimize(h.delivered);
}

void BM_PageWithoutSeparation(benchmark::State &state)
{
    Harness h;
    if (!h.open()) {
        state.SkipWithError("Quellan module or generated recording missing");
        return;
    }
    int second = 0;
    for (auto _ : state) {
        h.page(20 + second, "off,no,G2");
        second = (second + 1) % 11;
    }
    benchmark::DoNotOptimize(h.delivered);
}

void BM_MemcpyPage(benchmark::State &state)
{
    std::vector<float> from(size_t(pageSamples) * channels, 1.0f), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_SwitchOn)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageInsideStretch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageWithoutSeparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
