#include "ArtefactSeparation.h"

#include "Orlane.h"
#include "ZeroPhaseFilter.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace {

constexpr int colMajor = 102;
constexpr int noTrans = 111;
constexpr int trans = 112;

// The fit uses at most this many rows (evenly spaced over the stretch): the unmixing matrix is
// spatial, so every few samples serve it as well as all of them, and the time stays bounded.
constexpr size_t maxFitRows = 4096;
constexpr int maxIterations = 100;
constexpr double tolerance = 1e-5;

// The products here are tall and thin (samples x a few dozen channels). OpenBLAS hands products
// above about 2.6e5 multiply-adds to its threads, whose start and spin cost more than the product
// and compete with the other plots' threads; split along the samples, every call stays on the
// calling thread.
constexpr int rowsPerCall = 256;

// C (m x q) = alpha * A (m x p) * op(B) + beta * C, column-major, split along m.
void rowsProduct(int m, int q, int p, double alpha, const double *a, int lda, int transB, const double *b, int ldb,
                 double beta, double *c, int ldc)
{
    for (int r = 0; r < m; r += rowsPerCall)
        ORV_cblas_dgemm(colMajor, noTrans, transB, std::min(rowsPerCall, m - r), q, p, alpha, a + r, lda, b, ldb, beta,
                        c + r, ldc);
}

// C (p x q) = alpha * A^T B with A (m x p) and B (m x q), column-major, summed over pieces of m.
void gramProduct(int m, int p, int q, double alpha, const double *a, int lda, const double *b, int ldb, double *c,
                 int ldc)
{
    for (int r = 0; r < m; r += rowsPerCall)
        ORV_cblas_dgemm(colMajor, trans, noTrans, p, q, std::min(rowsPerCall, m - r), alpha, a + r, lda, b + r, ldb,
                        r == 0 ? 0.0 : 1.0, c, ldc);
}

// tanh within 2e-6 for |x| < 4.97 (a Pade form the compiler can vectorise); beyond, +-1.
inline double fastTanh(double x)
{
    if (x > 4.97)
        return 1.0;
    if (x < -4.97)
        return -1.0;
    const double x2 = x * x;
    return x * (135135.0 + x2 * (17325.0 + x2 * (378.0 + x2)))
           / (135135.0 + x2 * (62370.0 + x2 * (3150.0 + x2 * 28.0)));
}

// Eigen-decomposition of a symmetric k x k matrix (column-major, overwritten); eigenvalues
// ascending in values, eigenvectors as columns of vectors.
bool symmetricEigen(std::vector<double> &matrix, int k, std::vector<double> &values, std::vector<double> &vectors)
{
    values.assign(size_t(k), 0.0);
    vectors.assign(size_t(k) * size_t(k), 0.0);
    std::vector<int> support(2 * size_t(k));
    int found = 0;
    const int info = ORV_LAPACKE_dsyevr(colMajor, 'V', 'A', 'U', k, matrix.data(), k, 0.0, 0.0, 0, 0, 0.0, &found,
                                        values.data(), vectors.data(), k, support.data());
    return info == 0 && found == k;
}

// w = (w w^T)^(-1/2) w: the rows of w become orthonormal with the least change. Computed by the
// iteration w <- 1.5 w - 0.5 w w^T w from w scaled below norm 1, which needs only products of
// k x k matrices: an eigen-decomposition per step would wake the BLAS threads every time.
bool decorrelate(std::vector<double> &w, int k)
{
    const size_t kk = size_t(k) * size_t(k);
    std::vector<double> gram(kk), next(kk);
    ORV_cblas_dgemm(colMajor, noTrans, trans, k, k, k, 1.0, w.data(), k, w.data(), k, 0.0, gram.data(), k);
    // The largest row sum of |w w^T| bounds its largest eigenvalue.
    double bound = 0;
    for (int r = 0; r < k; ++r) {
        double sum = 0;
        for (int c = 0; c < k; ++c)
            sum += std::abs(gram[size_t(r) + size_t(c) * size_t(k)]);
        bound = std::max(bound, sum);
    }
    if (!(bound > 0) || !std::isfinite(bound))
        return false;
    const double scale = 1.0 / std::sqrt(bound);
    for (double &v : w)
        v *= scale;
    for (int it = 0; it < 200; ++it) {
        ORV_cblas_dgemm(colMajor, noTrans, trans, k, k, k, 1.0, w.data(), k, w.data(), k, 0.0, gram.data(), k);
        double offIdentity = 0;
        for (int r = 0; r < k; ++r)
            for (int c = 0; c < k; ++c)
                offIdentity = std::max(offIdentity, std::abs(gram[size_t(r) + size_t(c) * size_t(k)] - (r == c ? 1.0 : 0.0)));
        if (offIdentity < 1e-9)
            return true;
        next = w;
        ORV_cblas_dgemm(colMajor, noTrans, noTrans, k, k, k, -0.5, gram.data(), k, w.data(), k, 1.5, next.data(), k);
        w.swap(next);
    }
    // Nearly dependent rows converge slowly; orthonormal enough is what the next step needs.
    return std::all_of(w.begin(), w.end(), [](double v) { return std::isfinite(v); });
}

bool rowUsable(const ublas_matrix_fc &block, const std::vector<int> &columns, size_t row)
{
    const size_t rows = block.size1();
    const float *base = block.data().begin();
    bool allZero = true;
    for (int c : columns) {
        const float v = base[size_t(c) * rows + row];
        if (!std::isfinite(v))
            return false;
        if (v != 0.0f)
            allZero = false;
    }
    return !allZero;
}

double excessKurtosis(const double *x, size_t n)
{
    double m = 0;
    for (size_t i = 0; i < n; ++i)
        m += x[i];
    m /= double(n);
    double m2 = 0, m4 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = (x[i] - m) * (x[i] - m);
        m2 += d;
        m4 += d * d;
    }
    m2 /= double(n);
    m4 /= double(n);
    return m2 > 0 ? m4 / (m2 * m2) - 3.0 : 0.0;
}

const QSet<QString> &frontopolarElectrodes()
{
    static const QSet<QString> set = {"FP1", "FP2", "FPZ", "AF7", "AF8", "AF3", "AF4", "AFZ", "AF9", "AF10", "NZ"};
    return set;
}

const QSet<QString> &temporalElectrodes()
{
    static const QSet<QString> set = {"T3",  "T4",  "T5",   "T6",   "T7",  "T8",  "F7",  "F8",  "FT7", "FT8",
                                      "FT9", "FT10", "TP7", "TP8",  "TP9", "TP10", "T9", "T10", "P7",  "P8",
                                      "A1",  "A2",  "T1",   "T2",   "SP1", "SP2", "F9",  "F10"};
    return set;
}

const QSet<QString> &posteriorElectrodes()
{
    static const QSet<QString> set = {"O1", "O2", "OZ", "PZ", "P3", "P4", "POZ", "PO3", "PO4",
                                      "PO7", "PO8", "P1", "P2", "IZ", "PO9", "PO10"};
    return set;
}

// Welch spectrum of one time course: Hann segments of `length` samples (the transform's length),
// half overlapping.
bool welch(ORV_DFTI_DESCRIPTOR_HANDLE transform, const std::vector<double> &window, const double *x, size_t n,
           std::vector<double> &psd)
{
    const size_t length = window.size();
    psd.assign(length / 2 + 1, 0.0);
    if (!transform || n < length)
        return false;
    std::vector<double> segment(length), spectrum(length + 2);
    size_t segments = 0;
    for (size_t start = 0; start + length <= n; start += length / 2) {
        double m = 0;
        for (size_t i = 0; i < length; ++i)
            m += x[start + i];
        m /= double(length);
        for (size_t i = 0; i < length; ++i)
            segment[i] = (x[start + i] - m) * window[i];
        if (ORV_DftiComputeForward(transform, segment.data(), spectrum.data()) != 0)
            return false;
        for (size_t j = 0; j <= length / 2; ++j)
            psd[j] += spectrum[2 * j] * spectrum[2 * j] + spectrum[2 * j + 1] * spectrum[2 * j + 1];
        ++segments;
    }
    return segments > 0;
}

// Keeps of an eye component's field only the weights that chance does not explain. Over a stretch
// of tens of seconds the blinks and slow eye movements correlate by chance with the slow
// background, and a field fitted on the component's time course takes that share with it: at the
// back of the head, where the eyes leave nothing, removing it would change the EEG. The chance
// level of each weight is measured on the stretch itself, as the same fit against the time course
// shifted circularly by whole fractions of the stretch (a course of the same kind, out of step
// with the eyes). A weight more than 3 times that level stays, one under twice it goes, and in
// between it fades; weights at the frontal poles, next to the eyes, always stay (full holds the
// centred stretch, rows x channels; energy is the course's sum of squares).
void keepWeightsAboveChance(const std::vector<double> &full, const double *course, size_t rows, size_t channels,
                            double energy, const std::vector<bool> &nextToEyes, double *field)
{
    constexpr int shifts = 24;
    std::vector<double> shifted(rows * shifts);
    for (int m = 0; m < shifts; ++m) {
        const size_t by = size_t(std::llround(double(m + 1) * double(rows) / double(shifts + 1))) % rows;
        double *dst = shifted.data() + size_t(m) * rows;
        std::copy(course + (rows - by), course + rows, dst);
        std::copy(course, course + (rows - by), dst + by);
    }
    std::vector<double> chance(channels * shifts);
    gramProduct(int(rows), int(channels), shifts, 1.0 / energy, full.data(), int(rows), shifted.data(), int(rows),
                chance.data(), int(channels));
    for (size_t ch = 0; ch < channels; ++ch) {
        if (nextToEyes[ch])
            continue;
        double level = 0;
        for (int m = 0; m < shifts; ++m)
            level += chance[ch + size_t(m) * channels] * chance[ch + size_t(m) * channels];
        level = std::sqrt(level / shifts);
        if (!(level > 0))
            continue;
        const double t = std::clamp(std::abs(field[ch]) / level - 2.0, 0.0, 1.0);
        field[ch] *= t * t * (3.0 - 2.0 * t);
    }
}

}  // namespace

bool ArtefactSeparation::fit(const ublas_matrix_fc &block, const std::vector<int> &fitColumns,
                             const std::vector<QString> &electrodes, double samplingRate, QString &reason)
{
    fitted = false;
    columns = fitColumns;
    channels = columns.size();
    names.clear();
    for (const QString &e : electrodes)
        names.push_back(e.toUpper());
    if (int(channels) < minimumChannels || names.size() != channels) {
        reason = QStringLiteral("%1 EEG channels with standard electrode labels; the separation needs at least %2")
                     .arg(channels)
                     .arg(minimumChannels);
        return false;
    }
    if (!(samplingRate > 0)) {
        reason = QStringLiteral("no sampling rate");
        return false;
    }
    const size_t rows = block.size1();
    std::vector<size_t> usable;
    usable.reserve(rows);
    for (size_t r = 0; r < rows; ++r)
        if (rowUsable(block, columns, r))
            usable.push_back(r);
    // Enough samples for a stable covariance and a spectrum: two seconds and 20 per channel.
    const size_t needed = std::max(size_t(2 * samplingRate), 20 * channels);
    if (usable.size() < needed) {
        reason = QStringLiteral("%1 reliable samples in the stretch; the separation needs at least %2")
                     .arg(usable.size())
                     .arg(needed);
        return false;
    }
    const size_t stride = (usable.size() + maxFitRows - 1) / maxFitRows;
    const size_t n = (usable.size() + stride - 1) / stride;
    const int c = int(channels);
    const float *base = block.data().begin();

    // The fit sees the stretch high-passed at 1 Hz: slow drifts and the slowest background
    // waves are far from stationary over a stretch and would draw components to themselves;
    // the unmixing found without them serves the unfiltered samples as well. Centred fit rows,
    // column-major n x channels; the means (of the unfiltered samples) are kept for cleaning.
    ZeroPhaseFilter highPass;
    QString filterError;
    highPass.configure(QStringLiteral("notch_raw,lowpass_None,highpass_1"), samplingRate, filterError);
    std::vector<float> filtered(rows);
    std::vector<bool> isUsable(rows, false);
    for (size_t u : usable)
        isUsable[u] = true;
    mean.assign(channels, 0.0);
    std::vector<double> x(n * channels);
    for (size_t ch = 0; ch < channels; ++ch) {
        const float *col = base + size_t(columns[ch]) * rows;
        double sum = 0;
        for (size_t u : usable)
            sum += col[u];
        mean[ch] = sum / double(usable.size());
        // Unusable rows (the provider's zero filler as well as non-finite samples) enter the filter
        // as the channel's mean, so that they ring as little as can be: filler taken as recorded
        // would be a step by the electrode's offset.
        for (size_t r = 0; r < rows; ++r)
            filtered[r] = isUsable[r] ? col[r] - float(mean[ch]) : 0.0f;
        if (highPass.isActive())
            highPass.filterChannel(filtered.data(), rows);
        double *dst = x.data() + ch * n;
        double fitSum = 0;
        for (size_t i = 0; i < n; ++i) {
            dst[i] = filtered[usable[i * stride]];
            fitSum += dst[i];
        }
        for (size_t i = 0; i < n; ++i)
            dst[i] -= fitSum / double(n);
    }

    // Whitening from the covariance; directions without variance (a common average, a channel
    // that copies another) are dropped.
    std::vector<double> cov(channels * channels);
    gramProduct(int(n), c, c, 1.0 / double(n), x.data(), int(n), x.data(), int(n), cov.data(), c);
    std::vector<double> eigenvalues, eigenvectors;
    if (!symmetricEigen(cov, c, eigenvalues, eigenvectors) || !(eigenvalues.back() > 0)) {
        reason = QStringLiteral("the covariance of the stretch could not be decomposed");
        return false;
    }
    std::vector<int> kept;
    for (int j = c - 1; j >= 0; --j)
        if (eigenvalues[size_t(j)] > eigenvalues.back() * 1e-7)
            kept.push_back(j);
    const int k = int(kept.size());
    if (k < 2) {
        reason = QStringLiteral("the stretch is singular (rank %1)").arg(k);
        return false;
    }
    std::vector<double> whitening(size_t(k) * channels);  // k x channels
    std::vector<double> dewhitening(channels * size_t(k));  // channels x k
    for (int j = 0; j < k; ++j) {
        const double value = eigenvalues[size_t(kept[size_t(j)])];
        for (int ch = 0; ch < c; ++ch) {
            const double e = eigenvectors[size_t(ch) + size_t(kept[size_t(j)]) * channels];
            whitening[size_t(j) + size_t(ch) * size_t(k)] = e / std::sqrt(value);
            dewhitening[size_t(ch) + size_t(j) * channels] = e * std::sqrt(value);
        }
    }
    std::vector<double> z(n * size_t(k));
    rowsProduct(int(n), k, c, 1.0, x.data(), int(n), trans, whitening.data(), k, 0.0, z.data(), int(n));

    // FastICA, symmetric, log-cosh contrast, from a fixed start so the same stretch always
    // gives the same components.
    std::vector<double> w(size_t(k) * size_t(k));
    std::mt19937 generator(20241218u);
    std::normal_distribution<double> normal;
    for (double &v : w)
        v = normal(generator);
    if (!decorrelate(w, k)) {
        reason = QStringLiteral("the separation could not be started");
        return false;
    }
    std::vector<double> y(n * size_t(k)), next(size_t(k) * size_t(k));
    std::vector<double> slope(static_cast<size_t>(k), 0.0);
    iterationsRun = 0;
    for (int it = 0; it < maxIterations; ++it) {
        ++iterationsRun;
        rowsProduct(int(n), k, k, 1.0, z.data(), int(n), trans, w.data(), k, 0.0, y.data(), int(n));
        for (int j = 0; j < k; ++j) {
            double *g = y.data() + size_t(j) * n;
            double derivative = 0;
            for (size_t i = 0; i < n; ++i) {
                const double t = fastTanh(g[i]);
                g[i] = t;
                derivative += 1.0 - t * t;
            }
            slope[size_t(j)] = derivative / double(n);
        }
        gramProduct(int(n), k, k, 1.0 / double(n), y.data(), int(n), z.data(), int(n), next.data(), k);
        for (int col = 0; col < k; ++col)
            for (int row = 0; row < k; ++row)
                next[size_t(row) + size_t(col) * size_t(k)] -= slope[size_t(row)] * w[size_t(row) + size_t(col) * size_t(k)];
        if (!decorrelate(next, k)) {
            reason = QStringLiteral("the separation became singular");
            return false;
        }
        double change = 0;
        for (int row = 0; row < k; ++row) {
            double dot = 0;
            for (int col = 0; col < k; ++col)
                dot += next[size_t(row) + size_t(col) * size_t(k)] * w[size_t(row) + size_t(col) * size_t(k)];
            change = std::max(change, std::abs(std::abs(dot) - 1.0));
        }
        w.swap(next);
        if (change < tolerance)
            break;
    }

    // Unmixing U = W K (k x channels) and mixing A = K^+ W^T (channels x k).
    unmixingMatrix.assign(size_t(k) * channels, 0.0);
    ORV_cblas_dgemm(colMajor, noTrans, noTrans, k, c, k, 1.0, w.data(), k, whitening.data(), k, 0.0,
                    unmixingMatrix.data(), k);
    mixingMatrix.assign(channels * size_t(k), 0.0);
    ORV_cblas_dgemm(colMajor, noTrans, trans, c, k, k, 1.0, dewhitening.data(), c, w.data(), k, 0.0,
                    mixingMatrix.data(), c);
    for (double v : unmixingMatrix)
        if (!std::isfinite(v)) {
            reason = QStringLiteral("the separation did not give finite components");
            return false;
        }

    // Component time courses over the whole stretch (consecutive samples, for the spectra);
    // rows without reliability count as the channel means, i.e. as 0 in every component.
    std::vector<double> full(rows * channels);
    for (size_t ch = 0; ch < channels; ++ch) {
        const float *col = base + size_t(columns[ch]) * rows;
        for (size_t r = 0; r < rows; ++r)
            full[ch * rows + r] = std::isfinite(col[r]) ? double(col[r]) - mean[ch] : 0.0;
    }
    {
        size_t u = 0;
        for (size_t r = 0; r < rows; ++r) {
            if (u < usable.size() && usable[u] == r) {
                ++u;
                continue;
            }
            for (size_t ch = 0; ch < channels; ++ch)
                full[ch * rows + r] = 0.0;
        }
    }
    std::vector<double> sources(rows * size_t(k));
    rowsProduct(int(rows), k, c, 1.0, full.data(), int(rows), trans, unmixingMatrix.data(), k, 0.0, sources.data(),
                int(rows));
    classify(sources, rows, samplingRate);

    // The field an ocular component leaves on the channels, as the least-squares fit of the
    // unfiltered stretch on its time course alone. Its mixing column would serve in theory; but
    // over a stretch the slow eye movements correlate by chance with the slow background, and the
    // decorrelated mixing columns share that out over the whole head, where this fit keeps it on
    // the component's own field. Fast components (muscle, electrode pops) keep their mixing
    // columns, which fit them better.
    std::vector<double> fields(channels * size_t(k));
    std::vector<bool> nextToEyes(channels);
    for (size_t ch = 0; ch < channels; ++ch)
        nextToEyes[ch] = frontopolarElectrodes().contains(names[ch]);
    gramProduct(int(rows), c, k, 1.0, full.data(), int(rows), sources.data(), int(rows), fields.data(), c);
    for (int j = 0; j < k; ++j) {
        const double *sj = sources.data() + size_t(j) * rows;
        double energy = 0;
        for (size_t r = 0; r < rows; ++r)
            energy += sj[r] * sj[r];
        for (size_t ch = 0; ch < channels; ++ch)
            fields[ch + size_t(j) * channels] = energy > 0 ? fields[ch + size_t(j) * channels] / energy
                                                           : mixingMatrix[ch + size_t(j) * channels];
        const ComponentClass kind = features[size_t(j)].kind;
        if (energy > 0 && (kind == ComponentClass::OcularVertical || kind == ComponentClass::OcularHorizontal))
            keepWeightsAboveChance(full, sj, rows, channels, energy, nextToEyes, fields.data() + size_t(j) * channels);
    }

    // The cleaning of each mode: R = F_removed U_removed, F the fields (ocular) or mixing columns.
    auto removal = [&](bool ocular, std::vector<double> &r, bool &any) {
        r.assign(channels * channels, 0.0);
        any = false;
        for (int j = 0; j < k; ++j) {
            const ComponentClass kind = features[size_t(j)].kind;
            const bool remove = kind == ComponentClass::Muscle || kind == ComponentClass::Electrode
                                || (ocular && (kind == ComponentClass::OcularVertical
                                               || kind == ComponentClass::OcularHorizontal));
            if (!remove)
                continue;
            any = true;
            const bool slow = kind == ComponentClass::OcularVertical || kind == ComponentClass::OcularHorizontal;
            const double *field = (slow ? fields.data() : mixingMatrix.data()) + size_t(j) * channels;
            for (size_t col = 0; col < channels; ++col)
                for (size_t row = 0; row < channels; ++row)
                    r[row + col * channels] += field[row]
                                               * unmixingMatrix[size_t(j) + col * size_t(k)];
        }
    };
    removal(false, removeActive, activeRemovesAny);
    removal(true, removeOcular, ocularRemovesAny);
    fitted = true;
    return true;
}

void ArtefactSeparation::classify(const std::vector<double> &sources, size_t rows, double samplingRate)
{
    const size_t k = mixingMatrix.size() / channels;
    features.assign(k, ComponentFeatures());
    // Segments of about one second (a power of two), at most a quarter of the stretch.
    size_t length = 64;
    while (length * 2 <= size_t(samplingRate) + size_t(samplingRate) / 2 && length * 2 <= rows / 4)
        length *= 2;
    const double binHz = samplingRate / double(length);
    const double cap = std::min(70.0, 0.45 * samplingRate);
    auto isMains = [](double f) { return std::abs(f - 50.0) < 2.5 || std::abs(f - 60.0) < 2.5; };

    auto indexOf = [&](const char *name) {
        const auto it = std::find(names.begin(), names.end(), QLatin1String(name));
        return it == names.end() ? -1 : int(it - names.begin());
    };
    const int fp1 = indexOf("FP1"), fp2 = indexOf("FP2"), f7 = indexOf("F7"), f8 = indexOf("F8");

    // One transform for every component's spectrum.
    ORV_DFTI_DESCRIPTOR_HANDLE transform = nullptr;
    if (ORV_DftiCreateDescriptor(&transform, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, long(length)) != 0
        || ORV_DftiSetValueInt(transform, ORV_DFTI_PLACEMENT, ORV_DFTI_NOT_INPLACE) != 0
        || ORV_DftiCommitDescriptor(transform) != 0)
        ORV_DftiFreeDescriptor(&transform);
    std::vector<double> window(length);
    for (size_t i = 0; i < length; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(length));

    std::vector<double> psd;
    for (size_t j = 0; j < k; ++j) {
        ComponentFeatures &f = features[j];
        const double *s = sources.data() + j * rows;
        double low = 0, total = 0, high = 0;
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int points = 0;
        if (welch(transform, window, s, rows, psd)) {
            for (size_t b = 1; b < psd.size(); ++b) {
                const double hz = double(b) * binHz;
                if (hz < 0.5 || hz > cap || isMains(hz))
                    continue;
                total += psd[b];
                if (hz <= 4.0)
                    low += psd[b];
                if (hz >= 20.0) {
                    high += psd[b];
                    if (psd[b] > 0) {
                        const double lx = std::log10(hz), ly = std::log10(psd[b]);
                        sx += lx;
                        sy += ly;
                        sxx += lx * lx;
                        sxy += lx * ly;
                        ++points;
                    }
                }
            }
        }
        f.lowFraction = total > 0 ? low / total : 0;
        f.highFraction = total > 0 ? high / total : 0;
        const double denominator = points * sxx - sx * sx;
        f.highSlope = points > 2 && denominator > 0 ? (points * sxy - sx * sy) / denominator : -3.0;
        f.kurtosis = excessKurtosis(s, rows);
        std::vector<double> diff(rows > 1 ? rows - 1 : 1, 0.0);
        for (size_t i = 1; i < rows; ++i)
            diff[i - 1] = s[i] - s[i - 1];
        f.diffKurtosis = excessKurtosis(diff.data(), diff.size());

        // The field: weights of the component on the electrodes.
        const double *a = mixingMatrix.data() + j * channels;
        double energy = 0, maxAbs = 0, temporal = 0, frontopolarSum = 0, posteriorSum = 0;
        int frontopolarCount = 0, posteriorCount = 0;
        for (size_t ch = 0; ch < channels; ++ch) {
            energy += a[ch] * a[ch];
            if (std::abs(a[ch]) > maxAbs) {
                maxAbs = std::abs(a[ch]);
                f.peakChannel = int(ch);
            }
            if (temporalElectrodes().contains(names[ch]))
                temporal += a[ch] * a[ch];
            if (frontopolarElectrodes().contains(names[ch])) {
                frontopolarSum += std::abs(a[ch]);
                ++frontopolarCount;
            }
            if (posteriorElectrodes().contains(names[ch])) {
                posteriorSum += std::abs(a[ch]);
                ++posteriorCount;
            }
        }
        if (!(energy > 0))
            continue;
        f.maxShare = maxAbs * maxAbs / energy;
        const double temporalShare = temporal / energy;
        const QString &peakName = names[size_t(f.peakChannel)];

        // Electrode artefact: one electrode carries the component, and it jumps (a pop or a
        // step) rather than varying like a signal.
        if (f.maxShare > 0.8 && (f.diffKurtosis > 30.0 || f.kurtosis > 15.0)) {
            f.kind = ComponentClass::Electrode;
            continue;
        }
        // Muscle: much power above 20 Hz with a spectrum that does not fall there like the EEG's,
        // the more readily so over the temporal muscles or on a focal field.
        // Muscle comes in bursts (a peaked amplitude distribution); a flat spectrum without them
        // counts only when it is almost all high frequency, as tonic muscle is; the Gaussian,
        // whitish remainder of background and amplifier noise stays.
        const bool bursts = f.kurtosis > 1.0;
        if ((f.highFraction > 0.8 && f.highSlope > -0.5) || (f.highFraction > 0.5 && f.highSlope > -1.0 && bursts)
            || (f.highFraction > 0.3 && f.highSlope > -0.5 && bursts && (temporalShare > 0.5 || f.maxShare > 0.4))) {
            f.kind = ComponentClass::Muscle;
            continue;
        }
        // Eye movements are slow, and far from Gaussian: blinks are peaked, the gaze's steps
        // flat-topped; background of the same field is neither.
        if (f.lowFraction < 0.6 || (std::abs(f.kurtosis) < 0.8 && f.lowFraction < 0.9))
            continue;
        // Vertical eye movements and blinks: largest at the frontal poles, symmetric, fading
        // toward the back of the head.
        const double frontopolarMean = frontopolarCount ? frontopolarSum / frontopolarCount : 0;
        const double posteriorMean = posteriorCount ? posteriorSum / posteriorCount : 0;
        bool symmetric = true;
        if (fp1 >= 0 && fp2 >= 0) {
            const double a1 = a[size_t(fp1)], a2 = a[size_t(fp2)];
            symmetric = a1 * a2 > 0 && std::min(std::abs(a1), std::abs(a2)) > 0.5 * std::max(std::abs(a1), std::abs(a2));
        }
        if (frontopolarElectrodes().contains(peakName) && symmetric && frontopolarMean > 2.0 * posteriorMean) {
            f.kind = ComponentClass::OcularVertical;
            continue;
        }
        // Horizontal eye movements: F7 and F8 of opposite polarity, together among the largest.
        if (f7 >= 0 && f8 >= 0) {
            const double a7 = a[size_t(f7)], a8 = a[size_t(f8)];
            const double smaller = std::min(std::abs(a7), std::abs(a8)), larger = std::max(std::abs(a7), std::abs(a8));
            if (a7 * a8 < 0 && smaller > 0.4 * larger && 0.5 * (std::abs(a7) + std::abs(a8)) >= 0.5 * maxAbs
                && posteriorMean < 0.5 * 0.5 * (std::abs(a7) + std::abs(a8)))
                f.kind = ComponentClass::OcularHorizontal;
        }
    }
    ORV_DftiFreeDescriptor(&transform);
}

bool ArtefactSeparation::apply(const ublas_matrix_fc &block, size_t first, size_t count, bool ocular,
                               ublas_matrix_fc &out, QString &reason) const
{
    const size_t cols = block.size2();
    const size_t rows = block.size1();
    count = first < rows ? std::min(count, rows - first) : 0;
    if (out.size1() != count || out.size2() != cols)
        out.resize(count, cols, false);
    const float *in = block.data().begin();
    float *dst = out.data().begin();
    for (size_t col = 0; col < cols; ++col)
        std::copy(in + col * rows + first, in + col * rows + first + count, dst + col * count);
    if (!fitted) {
        reason = QStringLiteral("no decomposition");
        return false;
    }
    for (int c : columns)
        if (c < 0 || size_t(c) >= cols) {
            reason = QStringLiteral("the page's channels do not match the decomposition");
            return false;
        }
    const std::vector<double> &removal = ocular ? removeOcular : removeActive;
    if (!(ocular ? ocularRemovesAny : activeRemovesAny) || count == 0)
        return true;

    // pageOut = (pageIn - mean) R^T, then x' = x - pageOut on the reliable rows. The fit saw the
    // samples about the stretch's means: the electrodes' offsets are no part of any component,
    // and each channel keeps its own baseline.
    const int c = int(channels);
    pageIn.resize(count * channels);
    pageOut.resize(count * channels);
    for (size_t ch = 0; ch < channels; ++ch) {
        const float *src = in + size_t(columns[ch]) * rows + first;
        double *d = pageIn.data() + ch * count;
        for (size_t i = 0; i < count; ++i)
            d[i] = double(src[i]) - mean[ch];
    }
    rowsProduct(int(count), c, c, 1.0, pageIn.data(), int(count), trans, removal.data(), c, 0.0, pageOut.data(),
                int(count));
    for (size_t i = 0; i < count; ++i) {
        if (!rowUsable(block, columns, first + i))
            continue;
        for (size_t ch = 0; ch < channels; ++ch) {
            const float v = float(double(in[size_t(columns[ch]) * rows + first + i]) - pageOut[ch * count + i]);
            if (!std::isfinite(v)) {
                for (size_t col = 0; col < cols; ++col)
                    std::copy(in + col * rows + first, in + col * rows + first + count, dst + col * count);
                reason = QStringLiteral("the cleaned page would not be finite");
                return false;
            }
            dst[size_t(columns[ch]) * count + i] = v;
        }
    }
    return true;
}
