// One time step of the source-localisation window's density view on the installation's
// standard MRI (217 x 181 x 181 voxels) and the first 2,000 points of its source space, as a
// change of the time line does before the views are drawn: the volume zeroed, every source's
// cube of 11 voxels a side written, the Gaussian smoothing (4 voxels) and the three slices cut
// from it, the colour range and the threshold. VTK's pipeline smooths only the slabs the slices
// need while the colours are normalised over time ("over time"); normalised at the current step
// the colour range needs the largest value of the whole smoothed volume ("at the step"). Each on
// VTK's default threads (0) and on one thread (1). Anchors in the same run: a memset of the
// volume and scipy.ndimage.gaussian_filter of a volume of the same shape and kernel (one
// thread), timed by Debian's python3.
#include "ElectricDensityVisualizer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QProcess>

#include <vtkImageGaussianSmooth.h>
#include <vtkMultiThreader.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

int dims[3] = {217, 181, 181};
double spacing[3] = {1, 1, 1};
double origin[3] = {0, 0, 0};
constexpr int kSources = 2000;
constexpr int kSteps = 20;

void BM_DensityStep(benchmark::State &state)
{
    vtkMultiThreader::SetGlobalMaximumNumberOfThreads(int(state.range(0)));
    const bool atTheStep = state.range(1) != 0;
    ElectricDensityVisualizer visualizer;
    visualizer.mriDimensions = dims;
    visualizer.mriSpacing = spacing;
    visualizer.mriOrigin = origin;
    visualizer.loadElectricDensityValues();
    if (visualizer.loader->positions.size() < size_t(kSources))
        return state.SkipWithError("the installation's source space is missing");
    visualizer.loader->positions.resize(kSources);
    std::mt19937 gen(45);
    std::uniform_real_distribution<float> value(0.0f, 0.05f);
    ublas_matrix_fc density(kSources, kSteps);
    for (size_t s = 0; s < kSources; ++s)
        for (size_t t = 0; t < kSteps; ++t)
            density(s, t) = value(gen);
    visualizer.store->expectedSteps = kSteps;
    visualizer.store->setDensity(density);
    visualizer.sliceIndex[0] = 90;
    visualizer.sliceIndex[1] = 108;
    visualizer.sliceIndex[2] = 90;
    visualizer.createVisualization();
    visualizer.wholeResultNormalisation = !atTheStep;
    int step = 0;
    for (auto _ : state) {
        // The step of the maximum would smooth the whole volume in either mode.
        do
            visualizer.timeIndex = ++step % kSteps;
        while (visualizer.timeIndex == visualizer.store->maximumStep);
        visualizer.updateTimePoint();
        for (int v = 0; v < 3; ++v)
            visualizer.updateSlice(ElectricDensityVisualizer::View(v));
        visualizer.normalizeColor();
        visualizer.updateThreshold();
        for (int v = 0; v < 3; ++v)
            visualizer.updateSlice(ElectricDensityVisualizer::View(v));
    }
    state.SetLabel(atTheStep ? "at the step" : "over time");
    vtkMultiThreader::SetGlobalMaximumNumberOfThreads(0);
}

void BM_MemsetVolume(benchmark::State &state)
{
    std::vector<float> volume(size_t(dims[0]) * dims[1] * dims[2]);
    for (auto _ : state) {
        std::memset(volume.data(), 0, volume.size() * sizeof(float));
        benchmark::DoNotOptimize(volume.data());
        benchmark::ClobberMemory();
    }
}

void BM_ScipyGaussian(benchmark::State &state)
{
    const char *script = R"(
import timeit, numpy as np
from scipy.ndimage import gaussian_filter
v = np.random.default_rng(1).random((181, 181, 217), dtype=np.float32)
print(min(timeit.repeat(lambda: gaussian_filter(v, 4.0, truncate=1.5), number=1, repeat=7)))
)";
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(script)});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return state.SkipWithError("python3 failed");
        state.SetIterationTime(p.readAllStandardOutput().trimmed().toDouble());
    }
}

}  // namespace

BENCHMARK(BM_MemsetVolume)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScipyGaussian)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DensityStep)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // The source space is the installation's, found from the working folder.
    QApplication app(argc, argv);
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
