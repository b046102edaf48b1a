// The continuity helper algorithms: the clustering against scipy's average linkage, and the
// cases that fix the tree's layout, the half-wave counter, the median, the run lengths and the
// sample counts.
#include "ModuleTestSupport.h"
#include "SabrelAlgorithms.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <map>
#include <random>
#include <set>

using namespace ModuleTest;

TEST(SabrelAlgorithms, LinkageLayoutAndCut)
{
    // (0,1) = 1, (2,3) = 2, all others 10.
    std::vector<double> d = {1, 10, 10, 10, 10, 2};
    s_Linkage tree;
    calc_linkage(tree, d, 4);
    EXPECT_EQ(tree.left, (Eigen::VectorXi(3) << 0, 2, -1).finished());
    EXPECT_EQ(tree.right, (Eigen::VectorXi(3) << 1, 3, -2).finished());
    EXPECT_EQ(tree.height, (Eigen::VectorXd(3) << 1, 2, 10).finished());
    EXPECT_EQ(tree.items, (Eigen::VectorXi(4) << 0, 1, 2, 3).finished());
    EXPECT_EQ(tree.sizes, Eigen::VectorXi::Ones(4));

    struct Cut { double cutoff; int clusters; std::vector<int> labels; };
    for (const Cut &c : std::vector<Cut>{{5, 2, {1, 1, 0, 0}}, {10, 1, {0, 0, 0, 0}}, {100, 1, {0, 0, 0, 0}},
                                         {1.5, 3, {2, 2, 0, 1}}, {0.5, 4, {2, 3, 0, 1}}}) {
        Eigen::VectorXi labels;
        int count = 0;
        calc_clusters(tree, c.cutoff, labels, count);
        EXPECT_EQ(count, c.clusters) << c.cutoff;
        EXPECT_EQ(std::vector<int>(labels.data(), labels.data() + labels.size()), c.labels) << c.cutoff;
    }

    // Two equal smallest distances: the pair earlier in pair order merges first.
    std::vector<double> tie = {3, 9, 9, 9, 9, 3};
    calc_linkage(tree, tie, 4);
    EXPECT_EQ(tree.left[0], 0);
    EXPECT_EQ(tree.right[0], 1);
    EXPECT_EQ(tree.left[1], 2);

    // Nothing to merge, and a list that does not belong to n items merges nothing either.
    std::vector<double> none;
    calc_linkage(tree, none, 1);
    EXPECT_EQ(tree.left.size(), 0);
    std::vector<double> wrong = {1, 2};
    calc_linkage(tree, wrong, 3);
    EXPECT_EQ(tree.height, Eigen::VectorXd::Zero(2));
}

// Random distances of 9 items: the merge heights equal scipy's average linkage, and the cut
// gives the same partition as scipy's flat clusters at that distance.
TEST(SabrelAlgorithms, LinkageMatchesScipy)
{
    const int n = 9;
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> dist(1, 400);
    std::vector<float> condensed;
    for (int i = 0; i < n * (n - 1) / 2; ++i) condensed.push_back(float(dist(gen)) / 8.0f);
    const double cutoff = 25.0;
    QString error;
    const std::vector<double> ref = reference("linkage", QJsonObject{{"channels", 1}, {"cutoff", cutoff}}, condensed, error);
    ASSERT_EQ(ref.size(), size_t(n - 1 + n)) << error.toStdString();

    std::vector<double> d(condensed.begin(), condensed.end());
    s_Linkage tree;
    calc_linkage(tree, d, n);
    for (int k = 0; k < n - 1; ++k) EXPECT_NEAR(tree.height[k], ref[size_t(k)], 1e-9) << k;
    Eigen::VectorXi labels;
    int count = 0;
    calc_clusters(tree, cutoff, labels, count);
    std::map<int, int> ours2theirs;
    std::set<int> theirs;
    for (int i = 0; i < n; ++i) {
        const int t = int(ref[size_t(n - 1 + i)]);
        theirs.insert(t);
        auto it = ours2theirs.find(labels[i]);
        if (it == ours2theirs.end()) ours2theirs[labels[i]] = t;
        else EXPECT_EQ(it->second, t) << "item " << i;
    }
    EXPECT_EQ(int(theirs.size()), count);
    EXPECT_EQ(int(ours2theirs.size()), count);
}

TEST(SabrelAlgorithms, HalfWaves)
{
    const double fs = 100;
    auto wave = [&](std::vector<double> halfAmplitudes, int halfLength) {
        std::vector<double> v;
        for (size_t h = 0; h < halfAmplitudes.size(); ++h)
            for (int i = 0; i < halfLength; ++i)
                v.push_back(halfAmplitudes[h] * std::sin(M_PI * (i + 0.5) / halfLength));
        return Eigen::VectorXd(Eigen::Map<Eigen::VectorXd>(v.data(), Eigen::Index(v.size())));
    };
    int count = -1, fast = -1;
    // 5 Hz waves (10-sample half-waves) of 50 µV: all 6 half-waves count and are fast.
    countHalfWaves(wave({50, -50, 50, -50, 50, -50}, 10), fs, 20, 2, 4, 20, count, fast);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(fast, 60);
    // Largest value below minAmplitude: nothing.
    countHalfWaves(wave({10, -10, 10, -10}, 10), fs, 20, 2, 4, 20, count, fast);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(fast, 0);
    // Half-waves shorter than fs / maxFrequency (10 samples) are not examined.
    countHalfWaves(wave({50, -50, 50, -50}, 4), fs, 20, 2, 4, 20, count, fast);
    EXPECT_EQ(count, 0);
    // After a counted positive run the next positive ones are skipped until a long enough
    // negative run was examined; a short negative run between them does not end the skipping.
    std::vector<double> v;
    for (int i = 0; i < 10; ++i) v.push_back(50 * std::sin(M_PI * (i + 0.5) / 10));
    for (int i = 0; i < 3; ++i) v.push_back(-40);
    for (int i = 0; i < 10; ++i) v.push_back(50 * std::sin(M_PI * (i + 0.5) / 10));
    for (int i = 0; i < 10; ++i) v.push_back(-50 * std::sin(M_PI * (i + 0.5) / 10));
    countHalfWaves(Eigen::Map<Eigen::VectorXd>(v.data(), Eigen::Index(v.size())), fs, 20, 2, 4, 20, count, fast);
    EXPECT_EQ(count, 2);
    // Slow half-waves (30 samples, longer than fs / minFrequency = 20) count but are not fast.
    countHalfWaves(wave({50, -50}, 30), fs, 20, 5, 4, 20, count, fast);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(fast, 0);
    countHalfWaves(Eigen::VectorXd(), fs, 20, 2, 4, 20, count, fast);
    EXPECT_EQ(count, 0);
}

TEST(SabrelAlgorithms, MedianRunLengthsAndSampleCounts)
{
    std::vector<double> a = {3, 1, 2, 4}, b = {}, c = {5, 1, 3};
    EXPECT_EQ(median(a), 2.5);
    EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(median(b), 0.0);
    EXPECT_EQ(median(c), 3.0);

    std::vector<s_Run> runs;
    runLengths(std::vector<int>{1, 1, 0, 0, 0, 1}, runs);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ((std::vector<int>{runs[0].start, runs[0].length, runs[0].value}), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ((std::vector<int>{runs[1].start, runs[1].length, runs[1].value}), (std::vector<int>{2, 3, 0}));
    EXPECT_EQ((std::vector<int>{runs[2].start, runs[2].length, runs[2].value}), (std::vector<int>{5, 1, 1}));
    runLengths(Eigen::VectorXi(), runs);
    EXPECT_TRUE(runs.empty());
    runLengths((Eigen::VectorXi(3) << 7, 7, 7).finished(), runs);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].length, 3);

    EXPECT_EQ(secondsToSamples(0.5, 256, 1.0), 128);
    EXPECT_EQ(secondsToSamples(0.1, 250, 1.0), 25);
    EXPECT_EQ(secondsToSamples(10, 128, 0.5), 2560);
}

// Durations typed in milliseconds that hold a whole number of samples give that number, though
// the product in floating point falls just below it; a duration between two samples still
// rounds down.
TEST(SabrelAlgorithms, SecondsToWholeSamples)
{
    struct Case { double seconds; int samplesPerCycle; double secondsPerCycle; int samples; };
    const std::vector<Case> cases = {
        {0.145, 200, 1.0, 29},   {0.29, 200, 1.0, 58},    {0.145, 100, 0.5, 29},
        {4.004, 250, 1.0, 1001}, {2.002, 500, 1.0, 1001}, {2.002, 250, 0.5, 1001},
        {1.001, 1000, 1.0, 1001}, {1.003, 500, 0.5, 1003},
        {0.1, 333, 1.0, 33},     {0.003, 1024, 1.0, 3},   {0.0049, 200, 1.0, 0},
        {0.1449, 200, 1.0, 28},  {1.0009, 1000, 1.0, 1000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(secondsToSamples(c.seconds, c.samplesPerCycle, c.secondsPerCycle), c.samples)
            << c.seconds << " s at " << c.samplesPerCycle << " samples per " << c.secondsPerCycle << " s";
}
