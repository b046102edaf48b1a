#pragma once
// Shared by the tests of the montage, regional aEEG, background-frequency and resampling
// modules: figures from montage_reference.py (Debian's python3 with numpy and scipy), and a run
// of one module over a whole recording through the harness.
#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace MontageTest {

inline std::vector<double> reference(const QString &mode, const QJsonObject &params,
                                     const std::vector<float> &x, QString &error)
{
    return ModuleTest::referenceOf(QStringLiteral("montage_reference.py"), mode, params, x, error);
}

// What one output emitted over a run: channel after channel, every row of every cycle.
struct Emitted
{
    int channels = 0;
    std::vector<std::vector<float>> data, rel;  // [channel][row]
};

// Feeds x (channel after channel, equal lengths) cycle by cycle into `input` and collects what
// `output` emits. The harness must be initialised.
inline Emitted runOver(ModuleHarness &h, const QString &input, int inputChannels, int spc,
                       const std::vector<float> &x, const std::vector<float> &rel, const QString &output)
{
    Emitted e;
    const size_t samples = x.size() / size_t(inputChannels);
    QString error;
    for (size_t start = 0; start + size_t(spc) <= samples; start += size_t(spc)) {
        std::vector<float> block, blockRel;
        for (int c = 0; c < inputChannels; ++c)
            for (int r = 0; r < spc; ++r) {
                block.push_back(x[size_t(c) * samples + start + size_t(r)]);
                blockRel.push_back(rel.empty() ? 1.0f : rel[size_t(c) * samples + start + size_t(r)]);
            }
        h.setCycleTS(input, block, blockRel);
        EXPECT_EQ(h.runCycle(error), 0) << error.toStdString();
        std::vector<float> r;
        const std::vector<float> o = h.emitted(output, &r);
        ConnectorTSuBMfc *out = h.outputTS(output);
        const int cols = out ? out->columns() : 0;
        if (e.data.empty()) {
            e.channels = cols;
            e.data.resize(size_t(cols));
            e.rel.resize(size_t(cols));
        }
        const size_t rows = cols > 0 ? o.size() / size_t(cols) : 0;
        for (int c = 0; c < cols; ++c)
            for (size_t k = 0; k < rows; ++k) {
                e.data[size_t(c)].push_back(o[size_t(c) * rows + k]);
                e.rel[size_t(c)].push_back(r.empty() ? 1.0f : r[size_t(c) * rows + k]);
            }
    }
    return e;
}

}  // namespace MontageTest
