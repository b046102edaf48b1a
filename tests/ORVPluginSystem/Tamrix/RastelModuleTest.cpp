// The source-localisation module on the installation's standard head model (MNE's lead field)
// against numpy and scipy (tests/ORVPluginSystem/Tamrix/rastel_reference.py) and MNE's own
// dipole fit, the localisation of simulated dipoles, the degenerate cases that must give 0 with
// reliability 0, and the module's refusals and descriptions on small head models of its own.
#include "HeadModelCommon.h"
#include "ModuleTestSupport.h"
#include "QuorvexTest.h"
#include "RastelSolver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <random>

using Eigen::MatrixXd;
using Eigen::VectorXd;
using ModuleTest::LogCapture;

namespace {

const QStringList k1020 = {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz",
                           "C4",  "T4",  "T5", "P3", "Pz", "P4", "T6", "O1", "O2"};

// The standard head model of the build's Resources folder.
struct StandardHead
{
    QStringList labels;
    MatrixXd lfm, space, positions;
    bool ok = false;

    StandardHead()
    {
        ok = HeadModelCommon().readHeadModelXmlFile("RastelTest", QUORVEX_APP_DIR "/Resources", "HeadModel.xml", labels,
                                                    lfm, space, positions, false)
             == 0;
    }
    int sources() const { return int(space.rows()); }
    // Unreferenced potentials of the channels for a dipole q at source point k.
    VectorXd potentials(const QStringList &channels, int k, const Eigen::Vector3d &q) const
    {
        VectorXd v(channels.size());
        for (int i = 0; i < channels.size(); ++i) v(i) = lfm.row(row(channels[i])).segment(3 * k, 3).dot(q);
        return v;
    }
    int row(const QString &label) const
    {
        for (int e = 0; e < labels.size(); ++e)
            if (labels[e].compare(label, Qt::CaseInsensitive) == 0) return e;
        return -1;
    }
    // The average-referenced lead field of the channels, as the module builds it.
    MatrixXd referenced(const QStringList &channels) const
    {
        const int n = channels.size();
        MatrixXd rows(n, lfm.cols());
        for (int i = 0; i < n; ++i) rows.row(i) = lfm.row(row(channels[i]));
        return averaging(n) * rows;
    }
    static MatrixXd averaging(int n)
    {
        MatrixXd C = MatrixXd::Constant(n, n, -1.0 / n);
        C.diagonal().array() += 1.0;
        return C.topRows(n - 1);
    }
};

const StandardHead &standardHead()
{
    static const StandardHead head;
    return head;
}

// The reference script in `mode` with `params`; x (channel after channel) as x.bin. Returns
// the doubles of `output`.
std::vector<double> reference(const QString &mode, QJsonObject params, const std::vector<float> &x,
                              const QString &output, QString &error)
{
    const QString dir = QuorvexTest::newScratchDir("rastel-" + mode);
    params["headmodel"] = QStringLiteral(QUORVEX_APP_DIR "/Resources/HeadModel.xml");
    QuorvexTest::writeFile(dir + "/params.json", QJsonDocument(params).toJson());
    QuorvexTest::writeFile(dir + "/x.bin", QByteArray(reinterpret_cast<const char *>(x.data()), int(x.size() * 4)));
    QByteArray err;
    std::vector<double> result;
    if (QuorvexTest::runProgram("/usr/bin/python3",
                                {QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/Tamrix/rastel_reference.py", mode, dir}, {},
                                nullptr, &err, 300000)
        != 0) {
        error = QString::fromUtf8(err);
        return result;
    }
    const QByteArray bytes = QuorvexTest::readFile(dir + "/" + output);
    result.resize(size_t(bytes.size()) / sizeof(double));
    std::memcpy(result.data(), bytes.constData(), result.size() * sizeof(double));
    return result;
}

QJsonArray jsonLabels(const QStringList &labels)
{
    QJsonArray a;
    for (const QString &l : labels) a.append(l);
    return a;
}

// A module of a library, driven cycle by cycle.
struct ModuleRun
{
    ModuleLibrary lib;
    ModuleBase *module = nullptr;
    std::unique_ptr<ModuleHarness> harness;
    QString error;

    ModuleRun(const QString &library, const TimeSeriesInfo<2> &source, const std::map<QString, QString> &parameters)
        : lib(library)
    {
        module = lib.create("Rastel", parameters);
        if (!module) return;
        harness = std::make_unique<ModuleHarness>(module, Rational::Rational<int>(1, 8));
        harness->connectTS("Input", source, error);
    }
    int init() { return module ? harness->init(error) : -1; }
};

const QString kModule = QStringLiteral(QUORVEX_APP_DIR "/Modules/libRastel.so");

// Channel after channel, `samples` samples: a dipole at k with a slowly turning moment and
// white noise of the given RMS.
std::vector<float> dipoleData(const QStringList &channels, int k, int samples, double noise, unsigned seed)
{
    const StandardHead &head = standardHead();
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<float> x(size_t(channels.size()) * size_t(samples));
    for (int t = 0; t < samples; ++t) {
        const double a = 0.3 * t;
        const Eigen::Vector3d q(30.0 * std::cos(a), 20.0 * std::sin(a), 10.0 + 5.0 * std::sin(2 * a));
        const VectorXd v = head.potentials(channels, k, q);
        for (int c = 0; c < channels.size(); ++c)
            x[size_t(c) * size_t(samples) + size_t(t)] = float(v(c) + noise * gauss(rng));
    }
    return x;
}

std::vector<float> cycleOf(const std::vector<float> &x, int channels, int samples, int spc, int c)
{
    std::vector<float> block;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < spc; ++i) block.push_back(x[size_t(ch) * size_t(samples) + size_t(c * spc + i)]);
    return block;
}

// Index of the source point with the largest strength (norm of the three components).
int strongest(const VectorXd &result)
{
    int best = 0;
    double top = -1.0;
    for (int k = 0; k < result.size() / 3; ++k) {
        const double s = result.segment(3 * k, 3).norm();
        if (s > top) {
            top = s;
            best = k;
        }
    }
    return best;
}

}  // namespace

TEST(RastelStandardHead, WmnOperatorMatchesNumpy)
{
    const StandardHead &head = standardHead();
    ASSERT_TRUE(head.ok);
    ASSERT_EQ(head.labels.size(), 94);
    ASSERT_GT(head.sources(), 2000);
    for (const double pot : {2.0, 1.0}) {
        SCOPED_TRACE(pot);
        RastelSolver solver;
        QString error;
        ASSERT_EQ(solver.prepare(RastelSolver::WMN, head.referenced(k1020), 0.001, pot, error), 0);
        const MatrixXd &K = solver.wmnOperator();
        const std::vector<double> ref =
            reference("operator", {{"channels", jsonLabels(k1020)}, {"reg", 0.001}, {"pot", pot}}, {}, "K.bin", error);
        ASSERT_EQ(ref.size(), size_t(K.size())) << error.toStdString();
        const MatrixXd R = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
            ref.data(), K.rows(), K.cols());
        EXPECT_LE((K - R).cwiseAbs().maxCoeff(), 1e-9 * R.cwiseAbs().maxCoeff());
    }
}

// Every output value of the module against numpy (scipy.linalg.eigh for the beamformer),
// sample position by sample position over two cycles of a dipole in noise.
TEST(RastelStandardHead, ModuleOutputMatchesNumpy)
{
    const StandardHead &head = standardHead();
    ASSERT_TRUE(head.ok);
    const int spc = 16, samples = 32;
    const std::vector<float> x = dipoleData(k1020, 700, samples, 2.0, 7);
    const struct
    {
        const char *method;
        int L;
    } cases[] = {{"WMN", 1}, {"MVB", 5}, {"LDF", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        ModuleRun run(kModule, ModuleTest::source(spc, k1020.size(), k1020),
                      {{"method", c.method}, {"len_co", QString::number(c.L)}});
        ASSERT_EQ(run.init(), 0) << run.error.toStdString();
        const auto *out = run.harness->outputTS("Output");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->getTSInfo().delay, Rational::Rational<int>(c.L - 1, 2));
        ASSERT_EQ(int(out->getTSInfo().channels.size()), 3 * head.sources());
        QString error;
        const std::vector<double> ref = reference(
            "run",
            {{"channels", jsonLabels(k1020)}, {"method", c.method}, {"reg", 0.001}, {"pot", 2.0}, {"L", c.L}}, x,
            "out.bin", error);
        const int cols = 3 * head.sources();
        ASSERT_EQ(ref.size(), size_t(samples - c.L + 1) * size_t(cols)) << error.toStdString();
        int compared = 0;
        for (int cycle = 0; cycle < samples / spc; ++cycle) {
            run.harness->setCycleTS("Input", cycleOf(x, k1020.size(), samples, spc, cycle));
            ASSERT_EQ(run.harness->runCycle(run.error), 0) << run.error.toStdString();
            std::vector<float> rel;
            const std::vector<float> y = run.harness->emitted("Output", &rel);
            ASSERT_EQ(y.size(), size_t(spc) * size_t(cols));
            for (int r = 0; r < spc; ++r) {
                // The window that ends at this sample; the first L - 1 have no full history.
                const int w = cycle * spc + r - (c.L - 1);
                if (w < 0) continue;
                double top = 0.0;
                for (int j = 0; j < cols; ++j) top = std::max(top, std::fabs(ref[size_t(w) * size_t(cols) + size_t(j)]));
                for (int j = 0; j < cols; ++j) {
                    const double want = ref[size_t(w) * size_t(cols) + size_t(j)];
                    const float got = y[size_t(j) * size_t(spc) + size_t(r)];
                    ASSERT_NEAR(got, want, 1e-5 * top + 1e-30) << "position " << w << " column " << j;
                    ASSERT_EQ(rel[size_t(j) * size_t(spc) + size_t(r)], 1.0f);
                }
                ++compared;
            }
        }
        EXPECT_EQ(compared, samples - c.L + 1);
    }
}

// LDF finds the dipole's own grid point without noise, and a neighbour at most one grid step
// away in at least 90 % of the cases at an SNR of 10 (RMS over the channels).
TEST(RastelStandardHead, LdfFindsTheDipole)
{
    const StandardHead &head = standardHead();
    ASSERT_TRUE(head.ok);
    const MatrixXd G = head.referenced(k1020);
    const MatrixXd R = StandardHead::averaging(k1020.size());
    RastelSolver solver;
    QString error;
    ASSERT_EQ(solver.prepare(RastelSolver::LDF, G, 0.001, 2.0, error), 0);
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, head.sources() - 1);
    VectorXd result;
    std::vector<float> rel;
    int exact = 0, near = 0;
    const int trials = 300;
    for (int t = 0; t < trials; ++t) {
        const int k = pick(rng);
        const Eigen::Vector3d q(gauss(rng), gauss(rng), gauss(rng));
        const VectorXd v = R * head.potentials(k1020, k, q);
        MatrixXd d = v;
        ASSERT_EQ(solver.solve(d, 0, result, rel, error), 0);
        exact += strongest(result) == k ? 1 : 0;
        VectorXd noise(k1020.size());
        for (int i = 0; i < noise.size(); ++i) noise(i) = gauss(rng);
        const VectorXd raw = head.potentials(k1020, k, q);
        const double signal = std::sqrt((raw.array() - raw.mean()).square().mean());
        d = R * (raw + noise * (signal / 10.0));
        ASSERT_EQ(solver.solve(d, 0, result, rel, error), 0);
        const int found = strongest(result);
        near += (head.space.row(found) - head.space.row(k)).cwiseAbs().maxCoeff() <= 10.0 + 1e-9 ? 1 : 0;
    }
    EXPECT_EQ(exact, trials);
    EXPECT_GE(near, trials * 9 / 10);
    std::cout << "LDF at SNR 10: " << near << " of " << trials << " within one grid step\n";
}

// WMN on 19 channels puts its maximum into the dipole's hemisphere (or on the midline) for the
// source points at least 20 mm off the midline, a moment of random direction each. A few land
// across, all of them points within 30 mm of the midline: with the module's default weight
// exponent 2 at most one in two hundred, with the exponent 1 of the installation's pipelines
// (weaker depth weighting) at most one in a hundred. The median distance of the maximum from
// the dipole is the method's blur: about 55 mm with 2, which draws the maxima of superficial
// points down to the bottom of the source space, and about 33 mm with 1. Of the points of the
// left temporal region (x at most -50 mm, y -20 to 40 mm, z -10 to 40 mm) nearly all put their
// maximum 20 mm or more below the head origin with 2, at most one in five with 1.
TEST(RastelStandardHead, WmnPeaksInTheDipolesHemisphere)
{
    const StandardHead &head = standardHead();
    ASSERT_TRUE(head.ok);
    const MatrixXd R = StandardHead::averaging(k1020.size());
    struct Case
    {
        double pot, medianBelow;
        int onePerCrossing;
        bool temporalAtTheBottom;
    };
    for (const Case c : {Case{2.0, 60.0, 200, true}, Case{1.0, 40.0, 100, false}}) {
        SCOPED_TRACE(c.pot);
        RastelSolver solver;
        QString error;
        ASSERT_EQ(solver.prepare(RastelSolver::WMN, head.referenced(k1020), 0.001, c.pot, error), 0);
        std::mt19937 rng(5);
        std::normal_distribution<double> gauss(0.0, 1.0);
        VectorXd result;
        std::vector<float> rel;
        std::vector<double> errors;
        int wrongSide = 0, temporal = 0, temporalLow = 0;
        for (int k = 0; k < head.sources(); ++k) {
            if (std::fabs(head.space(k, 0)) < 20.0) continue;
            const Eigen::Vector3d q(gauss(rng), gauss(rng), gauss(rng));
            MatrixXd d = R * head.potentials(k1020, k, q);
            ASSERT_EQ(solver.solve(d, 0, result, rel, error), 0);
            const int found = strongest(result);
            // A maximum on the midline is in neither hemisphere.
            if (head.space(found, 0) * head.space(k, 0) < 0.0) {
                ++wrongSide;
                EXPECT_LE(std::fabs(head.space(k, 0)), 30.0) << "source point " << k;
            }
            errors.push_back((head.space.row(found) - head.space.row(k)).norm());
            if (head.space(k, 0) <= -50.0 && head.space(k, 1) >= -20.0 && head.space(k, 1) <= 40.0 &&
                head.space(k, 2) >= -10.0 && head.space(k, 2) <= 40.0) {
                ++temporal;
                temporalLow += head.space(found, 2) <= -20.0 ? 1 : 0;
            }
        }
        ASSERT_GT(errors.size(), 1000u);
        ASSERT_GT(temporal, 100);
        if (c.temporalAtTheBottom)
            EXPECT_GE(temporalLow * 10, temporal * 9);
        else
            EXPECT_LE(temporalLow * 5, temporal);
        std::nth_element(errors.begin(), errors.begin() + long(errors.size() / 2), errors.end());
        std::cout << "WMN (19 channels, weight exponent " << c.pot << ") median localisation error: "
                  << errors[errors.size() / 2] << " mm over " << errors.size() << " source points, " << wrongSide
                  << " across the midline; " << temporalLow << " of " << temporal
                  << " left temporal points at the bottom\n";
        EXPECT_LE(wrongSide * c.onePerCrossing, int(errors.size()));
        EXPECT_LT(errors[errors.size() / 2], c.medianBelow);
    }
}

// MNE's dipole fit on the same montage and sphere lands within one grid step of LDF's point.
TEST(RastelStandardHead, LdfAgreesWithMneFitDipole)
{
    const StandardHead &head = standardHead();
    ASSERT_TRUE(head.ok);
    const int points[] = {150, 600, 1100, 1500, 2000};
    const int count = int(std::size(points));
    std::vector<float> x(size_t(k1020.size()) * size_t(count));
    std::vector<int> ldf;
    const MatrixXd R = StandardHead::averaging(k1020.size());
    RastelSolver solver;
    QString error;
    ASSERT_EQ(solver.prepare(RastelSolver::LDF, head.referenced(k1020), 0.001, 2.0, error), 0);
    VectorXd result;
    std::vector<float> rel;
    for (int i = 0; i < count; ++i) {
        const VectorXd v = head.potentials(k1020, points[i], Eigen::Vector3d(20.0, -10.0, 15.0));
        for (int c = 0; c < k1020.size(); ++c) x[size_t(c) * size_t(count) + size_t(i)] = float(v(c));
        MatrixXd d = R * v;
        ASSERT_EQ(solver.solve(d, 0, result, rel, error), 0);
        ldf.push_back(strongest(result));
    }
    const std::vector<double> fit = reference("fit", {{"channels", jsonLabels(k1020)}}, x, "out.bin", error);
    ASSERT_EQ(fit.size(), size_t(3 * count)) << error.toStdString();
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(points[i]);
        const Eigen::Vector3d p(fit[size_t(3 * i)], fit[size_t(3 * i + 1)], fit[size_t(3 * i + 2)]);
        EXPECT_LE((head.space.row(ldf[size_t(i)]).transpose() - p).cwiseAbs().maxCoeff(), 10.0);
    }
}

// A small head model of four electrodes: source 0 regular, 1 a block of zeros, 2 a block whose
// three columns are equal (its 3 x 3 matrices are singular), 3 regular.
namespace {

struct SmallHead
{
    MatrixXd lfm = MatrixXd(4, 12);
    SmallHead()
    {
        lfm << 1.0, 0.2, -0.5, 0, 0, 0, 1.0, 1.0, 1.0, 0.1, 0.9, 0.4,  //
            -0.3, 1.1, 0.2, 0, 0, 0, 0.5, 0.5, 0.5, 0.7, -0.2, 1.3,    //
            0.4, -0.6, 1.2, 0, 0, 0, -1.0, -1.0, -1.0, -0.8, 0.3, 0.1, //
            0.2, 0.5, 0.9, 0, 0, 0, 2.0, 2.0, 2.0, 0.6, 1.1, -0.7;
    }
    MatrixXd referenced() const { return StandardHead::averaging(4) * lfm; }
};

bool finite(const VectorXd &v) { return v.allFinite(); }

}  // namespace

// What has no answer gives 0 with reliability 0, never a non-number: a source the electrodes do
// not see, a singular 3 x 3 block, a window holding NaN, a covariance whose eigenvalues vanish.
TEST(RastelSolverTest, DegenerateCasesGiveZeroWithReliabilityZero)
{
    const SmallHead head;
    const MatrixXd G = head.referenced();
    MatrixXd data = StandardHead::averaging(4) * (head.lfm.middleCols(9, 3) * Eigen::Vector3d(1.0, -2.0, 0.5));
    MatrixXd window(3, 3);
    for (int t = 0; t < 3; ++t)
        window.col(t) = StandardHead::averaging(4) * (head.lfm.middleCols(9, 3) * Eigen::Vector3d(1.0 + t, -2.0, 0.5 * t));
    MatrixXd nan = data;
    nan(1, 0) = std::nan("");
    // A window so small that its covariance's eigenvalues vanish in double precision.
    const MatrixXd tiny = data.replicate(1, 3) * 1e-160;

    const struct
    {
        const char *name;
        RastelSolver::Method method;
        const MatrixXd &d;
        std::vector<float> reliability;  // per source point
    } cases[] = {
        {"WMN", RastelSolver::WMN, data, {1, 0, 1, 1}},
        {"MVB", RastelSolver::MVB, window, {1, 0, 0, 1}},
        {"LDF", RastelSolver::LDF, data, {1, 0, 0, 1}},
        {"WMN with NaN", RastelSolver::WMN, nan, {0, 0, 0, 0}},
        {"MVB with NaN", RastelSolver::MVB, nan, {0, 0, 0, 0}},
        {"LDF with NaN", RastelSolver::LDF, nan, {0, 0, 0, 0}},
        {"MVB with a vanishing covariance", RastelSolver::MVB, tiny, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RastelSolver solver;
        QString error;
        ASSERT_EQ(solver.prepare(c.method, G, 0.001, 2.0, error), 0) << error.toStdString();
        VectorXd result;
        std::vector<float> rel;
        ASSERT_EQ(solver.solve(c.d, int(c.d.cols() / 2), result, rel, error), 0) << error.toStdString();
        ASSERT_EQ(result.size(), 12);
        EXPECT_TRUE(finite(result)) << result.transpose();
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(rel[size_t(3 * k + j)], c.reliability[size_t(k)]) << "source " << k;
                if (c.reliability[size_t(k)] == 0.0f) {
                    EXPECT_EQ(result(3 * k + j), 0.0) << "source " << k;
                }
            }
        // Where an answer exists it is a real one: LDF finds source 3, whose field it is.
        if (c.method == RastelSolver::LDF && c.reliability[3] == 1.0f) {
            EXPECT_EQ(strongest(result), 3);
        }
        if (c.reliability[0] == 1.0f) {
            EXPECT_GT(result.norm(), 0.0);
        }
    }
}

// The module from an installation of its own with a small head model.
namespace {

struct SmallInstallation
{
    QString dir = QuorvexTest::newScratchDir("rastel-install");
    bool ok = false;
    explicit SmallInstallation(const QString &modelName = "HeadModel.xml")
    {
        QDir().mkpath(dir + "/Modules");
        QDir().mkpath(dir + "/Resources");
        QByteArray xml = "<?xml version=\"1.0\"?>\n<HeadModel><Electrodes>\n";
        const SmallHead head;
        const char *labels[] = {"FP1", "Cz", "O2", "A1"};
        for (int e = 0; e < 4; ++e) {
            QStringList values;
            for (int j = 0; j < 12; ++j) values << QString::number(head.lfm(e, j), 'g', 17);
            xml += QStringLiteral("<Electrode label=\"%1\" position=\"%2,0,0\">%3</Electrode>\n")
                       .arg(QLatin1String(labels[e]))
                       .arg(e)
                       .arg(values.join(' '))
                       .toUtf8();
        }
        xml += "</Electrodes><SourceSpace>0 0 0 10 0 0 20 0 0 30 0 0</SourceSpace></HeadModel>\n";
        ok = QFile::copy(kModule, dir + "/Modules/libRastel.so")
             && QFile::copy(QUORVEX_APP_DIR "/Resources/HeadModel.xsd", dir + "/Resources/HeadModel.xsd")
             && QuorvexTest::writeFile(dir + "/Resources/" + modelName, xml);
    }
    QString library() const { return dir + "/Modules/libRastel.so"; }
};

TimeSeriesInfo<2> channels(const QStringList &labels, const QStringList &references = {})
{
    TimeSeriesInfo<2> info = ModuleTest::source(16, labels.size(), labels);
    for (int i = 0; i < references.size(); ++i) info.channels[size_t(i)].reference = references[i];
    return info;
}

}  // namespace

// Through the module: a NaN sample gives a row of zeros with reliability 0; a source the head
// model's electrodes do not see keeps reliability 0 in every row; the rest is 1.
TEST(RastelModuleTest, ReliabilityReachesTheOutput)
{
    SmallInstallation inst;
    ASSERT_TRUE(inst.ok);
    for (const char *method : {"WMN", "MVB", "LDF"}) {
        SCOPED_TRACE(method);
        ModuleRun run(inst.library(), channels({"Fp1", "CZ", "o2", "a1"}), {{"method", method}});
        ASSERT_EQ(run.init(), 0) << run.error.toStdString();
        std::vector<float> block(16 * 4);
        for (size_t i = 0; i < block.size(); ++i) block[i] = float(std::sin(0.7 * double(i)) * 10.0);
        block[5] = std::nanf("");  // channel 0, sample 5
        run.harness->setCycleTS("Input", block);
        ASSERT_EQ(run.harness->runCycle(run.error), 0);
        std::vector<float> rel;
        const std::vector<float> y = run.harness->emitted("Output", &rel);
        ASSERT_EQ(y.size(), size_t(16 * 12));
        for (int r = 0; r < 16; ++r)
            for (int j = 0; j < 12; ++j) {
                const size_t at = size_t(j) * 16 + size_t(r);
                ASSERT_TRUE(std::isfinite(y[at])) << r << " " << j;
                if (r == 5 || j / 3 == 1) {
                    EXPECT_EQ(rel[at], 0.0f) << r << " " << j;
                    EXPECT_EQ(y[at], 0.0f) << r << " " << j;
                } else if (std::string(method) == "WMN" || j / 3 != 2) {
                    EXPECT_EQ(rel[at], 1.0f) << r << " " << j;
                }
            }
    }
}

TEST(RastelModuleTest, ParametersAndChannelsAreCheckedAtInit)
{
    SmallInstallation inst;
    ASSERT_TRUE(inst.ok);
    const QStringList four = {"Fp1", "CZ", "o2", "X9"};
    const struct
    {
        const char *name;
        std::map<QString, QString> parameters;
        TimeSeriesInfo<2> source;
        const char *message;  // empty: accepted
    } cases[] = {
        {"method with blanks", {{"method", "  mvb "}}, channels(four), ""},
        {"unknown method", {{"method", "MVB2"}}, channels(four),
         "Parameter \"method\" is invalid. Allowed values: \"WMN\", \"MVB\", \"LDF\". Current value: MVB2"},
        {"reg_fact 0", {{"reg_fact", "0"}}, channels(four), "Parameter \"m_reg_fact\" is invalid. It must be in range (0, 1]. Current value=0"},
        {"reg_fact 1", {{"reg_fact", "1"}}, channels(four), ""},
        {"reg_fact 1e-3", {{"reg_fact", "1e-3"}}, channels(four), ""},
        {"weight_pot 0.5", {{"weight_pot", "0.5"}}, channels(four), "Parameter \"m_weight_pot\" is invalid"},
        {"weight_pot 10", {{"weight_pot", "10"}}, channels(four), ""},
        {"len_co 1000", {{"len_co", "1000"}, {"method", "MVB"}}, channels(four), ""},
        {"len_co 1001", {{"len_co", "1001"}}, channels(four), "Parameter \"m_len_co\" is invalid. It must be in range [1, 1000]. Current value=1001"},
        {"len_co letters", {{"len_co", "abc"}}, channels(four), "Current value=0"},
        {"cycles_without_SL -1", {{"cycles_without_SL", "-1"}}, channels(four), "Parameter \"m_cycles_without_SL\" is invalid"},
        {"a model file elsewhere", {{"headModelFile", "C:/data/Other.xml"}}, channels(four), "readHeadModelXmlFile() returned with error."},
        {"one known channel", {}, channels({"Fp1", "X1", "X2"}),
         "must be at least 2. The current data source has only 1 known channels."},
        {"references A1 and a1", {}, channels(four, {"A1", "a1", "A1", "a1"}), ""},
        {"references A1 and A2", {}, channels(four, {"A1", "A2", "A1", "A1"}), "different reference electrodes found."},
        {"no channels", {}, channels({}), "connector \"Input\" has 0 channels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ModuleRun run(inst.library(), c.source, c.parameters);
        const int result = run.init();
        if (*c.message == 0) {
            EXPECT_EQ(result, 0) << log.all().toStdString();
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.message))) << log.all().toStdString();
        }
    }
}

// The head model is looked for by its file name in the installation's Resources folder.
TEST(RastelModuleTest, TheHeadModelComesFromTheResourcesFolder)
{
    SmallInstallation inst("MyHead.xml");
    ASSERT_TRUE(inst.ok);
    ModuleRun run(inst.library(), channels({"Fp1", "Cz", "O2"}), {{"headModelFile", "C:/data/MyHead.xml"}});
    ASSERT_EQ(run.init(), 0) << run.error.toStdString();
    ASSERT_TRUE(QFileInfo::exists(QuorvexTest::machineDataDir() + "/ORV/Rastel_MyHead_cache.dat"));
}

// The output description: 3N channels "1".."3N", the beamformer's delay of (L - 1) / 2 samples
// and its L - 1 older input samples; the first cycles_without_SL cycles write nothing.
TEST(RastelModuleTest, DescriptionsAndSkippedCycles)
{
    SmallInstallation inst;
    ASSERT_TRUE(inst.ok);
    const struct
    {
        const char *method;
        int L;
        Rational::Rational<int> delay;
    } cases[] = {{"MVB", 5, {2, 1}}, {"MVB", 4, {3, 2}}, {"WMN", 5, {0, 1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.L));
        ModuleRun run(inst.library(), channels({"Fp1", "Cz", "O2", "A1"}),
                      {{"method", c.method}, {"len_co", QString::number(c.L)}, {"cycles_without_SL", "3"}});
        ASSERT_EQ(run.init(), 0) << run.error.toStdString();
        const TimeSeriesInfo<2> out = run.harness->outputTS("Output")->getTSInfo();
        EXPECT_EQ(out.delay, c.delay);
        ASSERT_EQ(out.channels.size(), 12u);
        for (int j = 0; j < 12; ++j) EXPECT_EQ(out.channels[size_t(j)].label, QString::number(j + 1));
        std::vector<float> block(16 * 4);
        for (size_t i = 0; i < block.size(); ++i) block[i] = float(i % 7) - 3.0f;
        for (int cycle = 0; cycle < 4; ++cycle) {
            run.harness->setCycleTS("Input", block);
            ASSERT_EQ(run.harness->runCycle(run.error), 0);
            const std::vector<float> y = run.harness->emitted("Output");
            const bool written = std::any_of(y.begin(), y.end(), [](float v) { return v != 0.0f; });
            EXPECT_EQ(written, cycle == 3) << "cycle " << cycle;
        }
    }
}

// Complex data whose imaginary part is zero give the real path's values; a purely imaginary
// window gives the same magnitudes as its real counterpart.
TEST(RastelSolverTest, ComplexDataMatchTheRealPath)
{
    const StandardHead &head = standardHead();
    ASSERT_TRUE(head.ok);
    const MatrixXd G = head.referenced(k1020);
    const MatrixXd R = StandardHead::averaging(k1020.size());
    MatrixXd window(G.rows(), 5);
    for (int t = 0; t < 5; ++t) window.col(t) = R * head.potentials(k1020, 900 + 7 * t, Eigen::Vector3d(1.0, 0.5 * t, -1.0));
    for (const auto method : {RastelSolver::WMN, RastelSolver::MVB, RastelSolver::LDF}) {
        SCOPED_TRACE(int(method));
        RastelSolver solver;
        QString error;
        ASSERT_EQ(solver.prepare(method, G, 0.001, 2.0, error), 0);
        const MatrixXd d = method == RastelSolver::MVB ? window : MatrixXd(window.col(2));
        const int column = method == RastelSolver::MVB ? 2 : 0;
        VectorXd real, complex, imaginary;
        std::vector<float> relR, relC, relI;
        ASSERT_EQ(solver.solve(d, column, real, relR, error), 0);
        ASSERT_EQ(solver.solve(Eigen::MatrixXcd(d.cast<std::complex<double>>()), column, complex, relC, error), 0);
        ASSERT_EQ(solver.solve(Eigen::MatrixXcd(d.cast<std::complex<double>>() * std::complex<double>(0.0, 1.0)),
                               column, imaginary, relI, error),
                  0);
        EXPECT_GT(real.norm(), 0.0);
        EXPECT_LE((real - complex).cwiseAbs().maxCoeff(), 1e-12 * real.cwiseAbs().maxCoeff());
        EXPECT_LE((real - imaginary).cwiseAbs().maxCoeff(), 1e-9 * real.cwiseAbs().maxCoeff());
        EXPECT_EQ(relR, relC);
    }
}

// The seizure pipeline's shape through mavrel-run: the phase-wave module's dominant fundamental
// as the real input and a dynamic "Input_imag" beside it. One of as many channels as "Input" is
// taken; one of other channels (the single-channel dominant index) is refused at init, since
// every channel of the input reads its imaginary part from the same column.
TEST(RastelModuleTest, ImaginaryInputMustHaveTheInputsChannels)
{
    const struct
    {
        const char *imaginary;
        bool accepted;
    } cases[] = {{"PWCdom_imag", true}, {"PWIdom", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.imaginary);
        const QString dir = QuorvexTest::newScratchDir(QStringLiteral("rastel-imaginary"));
        const QByteArray algorithm =
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Algorithm>\n"
                       "  <Module name=\"PWA\" library=\"Vandrel\">\n"
                       "    <Connect module=\"Engine\" source=\"EEG\" destination=\"Input\"/>\n"
                       "  </Module>\n"
                       "  <Module name=\"SL\" library=\"Rastel\">\n"
                       "    <Connect module=\"PWA\" source=\"PWCdom_real\" destination=\"Input\"/>\n"
                       "    <DynInputCon name=\"Input_imag\" type=\"TSuBM_FC\" module=\"PWA\" source=\"")
            + c.imaginary + "\"/>\n  </Module>\n</Algorithm>\n";
        ASSERT_TRUE(QuorvexTest::writeFile(dir + "/algorithm.xml", algorithm));
        QByteArray out, err;
        const int rc = QuorvexTest::runProgram(
            QStringLiteral(QUORVEX_APP_DIR "/mavrel-run"),
            {"--algorithm", dir + "/algorithm.xml", "--generate", "12", "--rate", "256", "--channels", "8", "--labels",
             "Fp1,Fp2,C3,C4,O1,O2,Pz,Cz", "--cycle", "1/1", "--format", "json", "--out", dir + "/out", "--output",
             "SL=SL.Output"},
            {}, &out, &err, 120000);
        if (c.accepted) {
            EXPECT_EQ(rc, 0) << err.toStdString();
            EXPECT_TRUE(QFileInfo::exists(dir + "/out/SL.json"));
        } else {
            EXPECT_NE(rc, 0) << "the run was taken";
            EXPECT_TRUE(err.contains("\"Input_imag\" has 1 channels, \"Input\" has 8")) << err.toStdString();
        }
    }
}
