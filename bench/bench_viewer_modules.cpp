// The viewer processing modules on one page, from the provider's answer to the block the plot
// receives: montage (Sorvine), zero-phase filters with their pre- and post-roll (the answer holds
// the enlarged block), and down-sampling. Two pages, as the plot pages them:
//   - 32 channels at 256 Hz, 10 s, a bipolar chain montage, notch 50 + low-pass 70 + high-pass
//     0.5 Hz (5 s of roll on each side), no down-sampling;
//   - 256 channels at 2048 Hz, 10 s, the average reference over all channels, the same filters,
//     down-sampling by 4.
// Beside each, memcpy of the enlarged block in the same run, for scale. The module libraries are
// loaded from the build's Modules folder as a plot's data object loads them.
#include "ColumnExtremes.h"
#include "ViewerModuleBase.h"

#include <benchmark/benchmark.h>

#include <QLibrary>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>

namespace {

namespace pt = boost::posix_time;

struct Module
{
    std::unique_ptr<QLibrary> library;
    destroy_viewermodule_fn destroy = nullptr;
    ViewerModuleBase *object = nullptr;
    ~Module()
    {
        if (object && destroy)
            destroy(object);
    }
};

std::unique_ptr<Module> load(const char *name)
{
    auto m = std::make_unique<Module>();
    m->library = std::make_unique<QLibrary>(QStringLiteral(QUORVEX_APP_DIR "/Modules/") + QLatin1String(name));
    if (!m->library->load())
        return nullptr;
    auto create = reinterpret_cast<create_viewermodule_fn>(m->library->resolve("create_viewermodule"));
    m->destroy = reinterpret_cast<destroy_viewermodule_fn>(m->library->resolve("destroy_viewermodule"));
    if (!create || !m->destroy)
        return nullptr;
    m->object = qobject_cast<ViewerModuleBase *>(create(QLatin1String(name)));
    return m->object ? std::move(m) : nullptr;
}

struct Page
{
    int channels;
    int rate;
    int factor;
    bool average;
};

const Page pages[] = {{32, 256, 1, false}, {256, 2048, 4, true}};
const int pageSeconds = 10;
const int rollSeconds = 5;  // high-pass 0.5 Hz

struct Chain
{
    std::unique_ptr<Module> montage, filter, decimator;
    size_t delivered = 0;
    // The samples of each request the montage passes on to the provider, in their order: the
    // filter asks for its rolls and the page apart, and each gets its own answer.
    std::vector<int> asked;
};

void BM_ModuleChainPage(benchmark::State &state)
{
    registerViewerCommonMetaTypes();
    const Page &page = pages[state.range(0)];
    Chain chain;
    chain.montage = load("Sorvine");
    chain.filter = load("ViewerFilter");
    chain.decimator = load("ViewerDecimator");
    if (!chain.montage || !chain.filter || !chain.decimator) {
        state.SkipWithError("module libraries not found in the build's Modules folder");
        return;
    }
    ViewerModuleBase *m = chain.montage->object, *f = chain.filter->object, *d = chain.decimator->object;
    // Answers: montage -> filter -> decimator -> here; requests: decimator -> filter -> montage.
    bool ok = QObject::connect(m, &ViewerModuleBase::sig_sendData, f, &ViewerModuleBase::slot_sendData)
              && QObject::connect(m, &ViewerModuleBase::sig_sendInitialData, f, &ViewerModuleBase::slot_sendInitialData)
              && QObject::connect(f, &ViewerModuleBase::sig_sendData, d, &ViewerModuleBase::slot_sendData)
              && QObject::connect(f, &ViewerModuleBase::sig_sendInitialData, d, &ViewerModuleBase::slot_sendInitialData)
              && QObject::connect(d, &ViewerModuleBase::sig_getData, f, &ViewerModuleBase::slot_getData)
              && QObject::connect(f, &ViewerModuleBase::sig_getData, m, &ViewerModuleBase::slot_getData)
              && QObject::connect(d, &ViewerModuleBase::sig_sendData, d,
                                  [&chain](const ublas_matrix_fc &data, const s_channelSetup &,
                                           const std::vector<ElecType> &, quint64) { chain.delivered = data.size1(); })
              && QObject::connect(m, &ViewerModuleBase::sig_getData, m, [&chain](s_viewerparams params, quint64) {
                     chain.asked.push_back(params.samplesNeeded);
                 });
    if (!ok) {
        state.SkipWithError("the modules could not be connected");
        return;
    }

    s_channelSetup setup;
    setup.channelGroups.emplace_back();
    QStringList names;
    for (int c = 0; c < page.channels; ++c) {
        setup.channelGroups[0].channelLabels.push_back(QStringLiteral("E%1-G2").arg(c));
        names << QStringLiteral("E%1").arg(c);
    }
    const std::vector<ElecType> types(size_t(page.channels), ELEC_EEG);
    s_montage montage;
    montage.montageName = QStringLiteral("Bench");
    montage.montageXml =
        page.average
            ? QStringLiteral("<Montage name=\"Bench\"><MontageGroups><AverageReference name=\"AVG\">%1</AverageReference>"
                             "<Group Type=\"referential\" Reference=\"AVG\" electrodeType=\"EEG\">%1</Group>"
                             "</MontageGroups></Montage>")
                  .arg(names.join(QLatin1Char(',')))
            : QStringLiteral("<Montage name=\"Bench\"><MontageGroups><Group Type=\"bipolar\" electrodeType=\"EEG\">%1"
                             "</Group></MontageGroups></Montage>")
                  .arg(names.join(QLatin1Char(',')));
    m->updateMontageInformation({{montage.montageName, montage}}, montage.montageName, false);

    const pt::ptime start(boost::gregorian::date(2024, 3, 7), pt::hours(9));
    s_viewerparams open;
    open.filterSettings = QStringLiteral("notch_raw,lowpass_None,highpass_None");
    d->slot_getData(open, 0);
    m->slot_sendInitialData(ublas_matrix_fc(size_t(page.rate), size_t(page.channels), 0.0f),
                            Rational::Rational<int>(page.rate, 1), setup, types, start, start + pt::hours(24),
                            FileMontagesMap(), 0);

    // The provider's answers, one block of noise per size asked for.
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 30.0f);
    std::map<int, ublas_matrix_fc> blocks;
    const auto blockOf = [&](int samples) -> const ublas_matrix_fc & {
        auto it = blocks.find(samples);
        if (it == blocks.end()) {
            it = blocks.emplace(samples, ublas_matrix_fc(size_t(samples), size_t(page.channels))).first;
            for (float &v : it->second.data())
                v = noise(rng);
        }
        return it->second;
    };

    s_viewerparams request;
    request.isDataRequest = true;
    request.beginTime = start + pt::hours(1);
    request.samplesNeeded = page.rate * pageSeconds;
    request.filterSettings = QStringLiteral("notch_50,lowpass_70,highpass_05");
    request.montageName = montage.montageName;
    request.downSamplingFactor = QString::number(page.factor);
    // The modules keep their page buffers from page to page; the first page of a size pays for
    // fresh memory (in this VM several times the arithmetic), the figures are the pages after it.
    const auto onePage = [&] {
        chain.asked.clear();
        d->slot_getData(request, 0);
        for (int samples : chain.asked)
            m->slot_sendData(blockOf(samples), setup, types, 0);
    };
    onePage();
    for (auto _ : state)
        onePage();
    // The decimator keeps the extremes of each drawn column: as many rows as its columns give.
    if (chain.delivered != size_t(downSampledRows(qint64(page.rate) * pageSeconds, double(page.factor))))
        state.SkipWithError("the chain delivered another number of samples");
    state.SetLabel(std::to_string(page.channels) + " ch x " + std::to_string(page.rate) + " Hz");
    // The page with its rolls, as the anchor copies it.
    const size_t rows = size_t(page.rate) * (pageSeconds + 2 * rollSeconds);
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(rows * size_t(page.channels) * sizeof(float)));
}

void BM_MemcpyOfTheBlock(benchmark::State &state)
{
    const Page &page = pages[state.range(0)];
    const size_t bytes = size_t(page.rate) * (pageSeconds + 2 * rollSeconds) * size_t(page.channels) * sizeof(float);
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetLabel(std::to_string(page.channels) + " ch x " + std::to_string(page.rate) + " Hz");
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes));
}

double minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_ModuleChainPage)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)
    ->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpyOfTheBlock)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)
    ->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
