/*
 * Groups items by their pairwise distances, counts the half-waves of a signal and supplies median
 * and run-length helpers. The tree from calc_linkage goes to calc_clusters, which derives a
 * cluster count from the merge heights and lets assignClusterLabels write the labels.
 * countHalfWaves reduces the signal to signs and has runLengths split them into half-waves.
 * Results leave through reference arguments, and calc_linkage and median change the vector they
 * are given.
 */
#include "SabrelAlgorithms.h"

#include "ModuleSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

int secondsToSamples(double seconds, int samplesPerCycle, double secondsPerCycle)
{
    return ModuleSupport::secondsToSamples(seconds, samplesPerCycle, secondsPerCycle);
}

void calc_linkage(s_Linkage &out, std::vector<double> &distances, int n)
{
    const int merges = std::max(0, n - 1);
    out.left = Eigen::VectorXi::Zero(merges);
    out.right = Eigen::VectorXi::Zero(merges);
    out.height = Eigen::VectorXd::Zero(merges);
    out.items = Eigen::VectorXi::LinSpaced(std::max(0, n), 0, std::max(0, n - 1));
    out.sizes = Eigen::VectorXi::Ones(std::max(0, n));
    out.scratch = Eigen::VectorXi::Constant(merges, -1);
    if (n < 2) return;
    // Recovers n from the list length: n(n - 1) lies between (n - 1) squared and n squared, so
    // rounding the root up gives n. Six distances give sqrt(12) = 3.46, hence 4 items.
    const int m = int(std::ceil(std::sqrt(2.0 * double(distances.size()))));
    // The list must hold exactly the pairs of n items; anything else would be read past its end.
    if (m != n || distances.size() != size_t(n) * size_t(n - 1) / 2) return;

    // Sums of distances between the active clusters, kept symmetric.
    Eigen::MatrixXd sums = Eigen::MatrixXd::Zero(n, n);
    size_t e = 0;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) sums(a, b) = sums(b, a) = distances[e++];
    // slot, size and label run in parallel, one entry per active cluster, and must be erased
    // together.
    std::vector<int> slot(static_cast<size_t>(n)), size(static_cast<size_t>(n), 1);  // matrix row, cluster size
    std::vector<int> label(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) slot[size_t(i)] = label[size_t(i)] = i;

    for (int k = 0; k < n - 1; ++k) {
        const int d = n - k;
        int bestA = 0, bestB = 1;
        double best = std::numeric_limits<double>::infinity();
        for (int a = 0; a < d; ++a)
            for (int b = a + 1; b < d; ++b) {
                // sums holds totals, so for clusters of 2 and 3 items the total is divided by 6.
                const double mean = sums(slot[size_t(a)], slot[size_t(b)]) / (double(size[size_t(a)]) * size[size_t(b)]);
                if (mean < best) {  // strict: the first pair in pair order wins a tie
                    best = mean;
                    bestA = a;
                    bestB = b;
                }
            }
        out.left[k] = label[size_t(bestA)];
        out.right[k] = label[size_t(bestB)];
        out.height[k] = best;
        const int ra = slot[size_t(bestA)], rb = slot[size_t(bestB)];
        for (int c = 0; c < d; ++c) {
            const int rc = slot[size_t(c)];
            if (rc == ra || rc == rb) continue;
            // Totals are additive, so the joined cluster takes over row ra without going back to
            // the item distances. Row rb is not read again after this merge.
            sums(ra, rc) += sums(rb, rc);
            sums(rc, ra) = sums(ra, rc);
        }
        size[size_t(bestA)] += size[size_t(bestB)];
        label[size_t(bestA)] = -(k + 1);
        // bestB comes after bestA, so erasing it leaves the position of bestA unchanged.
        slot.erase(slot.begin() + bestB);
        size.erase(size.begin() + bestB);
        label.erase(label.begin() + bestB);
    }
    // The list is consumed: what it held has been merged away.
    distances.clear();
}

void calc_clusters(s_Linkage &tree, double cutoff, Eigen::VectorXi &labels, int &clusterCount)
{
    clusterCount = 1;
    // Walks from the last merge down and stops at the first one not above the cutoff. Heights 1,
    // 2, 5, 6 with cutoff 3 give 3 clusters.
    for (Eigen::Index k = tree.height.size(); k-- > 0;) {
        if (!(tree.height[k] > cutoff)) break;
        ++clusterCount;
    }
    labels = Eigen::VectorXi::Zero(tree.items.size());
    assignClusterLabels(tree, clusterCount, labels);
}

void assignClusterLabels(s_Linkage &tree, int clusterCount, Eigen::VectorXi &labels)
{
    const int merges = int(tree.left.size());
    const int n = int(labels.size());
    tree.scratch = Eigen::VectorXi::Constant(merges, -1);
    int next = 0;
    const int cut = std::min(std::max(clusterCount - 1, 0), merges);
    auto isItem = [&](int c) { return c >= 0 && c < n; };
    for (int k = merges - 1; k >= merges - cut; --k) {
        for (int child : {tree.left[k], tree.right[k]})
            if (isItem(child)) labels[child] = next++;
    }
    // Going from late to early merges lets a parent hand its label down before its children are
    // visited; a merge still at -1 is the top of a new cluster. With merges (0,1), (2,3), (-1,-2)
    // and two clusters, items 2 and 3 get label 0, items 0 and 1 label 1.
    for (int k = merges - cut - 1; k >= 0; --k) {
        if (tree.scratch[k] < 0) tree.scratch[k] = next++;
        const int label = tree.scratch[k];
        for (int child : {tree.left[k], tree.right[k]}) {
            if (isItem(child)) labels[child] = label;
            else if (child < 0 && -child - 1 < merges) tree.scratch[-child - 1] = label;
        }
    }
}

void runLengths(const std::vector<int> &sequence, std::vector<s_Run> &out)
{
    out.clear();
    // Each run has at least one element, so i advances every time. The sequence 5, 5, 7 gives {0,
    // 2, 5} and {2, 1, 7}.
    for (size_t i = 0; i < sequence.size();) {
        size_t j = i + 1;
        while (j < sequence.size() && sequence[j] == sequence[i]) ++j;
        out.push_back({int(i), int(j - i), sequence[i]});
        i = j;
    }
}

void runLengths(const Eigen::VectorXi &sequence, std::vector<s_Run> &out)
{
    runLengths(std::vector<int>(sequence.data(), sequence.data() + sequence.size()), out);
}

void countHalfWaves(const Eigen::VectorXd &x, double fs, double minAmplitude, double minFrequency,
                    double relativeDivisor, double maxFrequency, int &count, int &fastSamples)
{
    count = 0;
    fastSamples = 0;
    if (x.size() == 0) return;
    const int minLength = int(std::floor(fs / maxFrequency));
    const double peak = x.cwiseAbs().maxCoeff();
    if (minAmplitude > peak) return;
    const double threshold = std::max(peak / relativeDivisor, minAmplitude);
    std::vector<int> signs(size_t(x.size()));
    for (Eigen::Index i = 0; i < x.size(); ++i) signs[size_t(i)] = x[i] >= 0 ? 1 : 0;
    std::vector<s_Run> runs;
    runLengths(signs, runs);
    int expected = -1;
    for (const s_Run &run : runs) {
        if (run.length < minLength) continue;
        // Until one half-wave has been counted, either polarity may start the sequence.
        if (count != 0 && run.value != expected) continue;
        const auto seg = x.segment(run.start, run.length);
        const double firstValue = seg[0], lastValue = seg[run.length - 1];
        // Height is taken from the end value nearer the extreme: a positive run 2, 10, 4 counts as
        // 6, not 8.
        const double amplitude = run.value == 1 ? std::fabs(seg.maxCoeff() - std::max(firstValue, lastValue))
                                                : std::fabs(seg.minCoeff() - std::min(firstValue, lastValue));
        if (amplitude >= threshold) {
            ++count;
            if (fs / minFrequency >= run.length) fastSamples += run.length;
        }
        // The expected polarity flips even if this run was too low to count; runs that are too
        // short leave it alone.
        expected = 1 - run.value;
    }
}

double median(std::vector<double> &values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}
