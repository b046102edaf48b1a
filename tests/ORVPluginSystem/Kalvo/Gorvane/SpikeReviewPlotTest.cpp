// The spike review's EEG area on an Xvfb display: the plot container with its menu, legend and
// spike EEG plot, built into the named widgets and layouts that the review window's form gives
// them. What the plot draws (the pixel of every sample) is compared with numpy, a grabbed picture
// is measured against the physical scales (3 cm per snippet, 70 units per cm), and the menu's
// choices go through the review pre-processing thread, over a run written by the plug-in's own
// storage, to the plot.
#include "FailingRead.h"
#include "KalvoWindowForm.h"
#include "Plot.h"
#include "PreProcInterface.h"
#include "QuorvexTest.h"
#include "ReviewProtocol.h"
#include "SpikeRunFixture.h"
#include "XvfbChild.h"

#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>
#include <QResource>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

using CindorTest::Engine;
using namespace SpikeReviewTest;

namespace {

const char *const kChildVariable = "SPIKE_REVIEW_PLOT_ON_SCREEN";

// QUORVEX_SPIKE_PLOT_SHOTS names a folder that keeps the screenshots for a look afterwards.
QString shotPath(const QString &name)
{
    const QString folder = qEnvironmentVariableIsSet("QUORVEX_SPIKE_PLOT_SHOTS")
                               ? qEnvironmentVariable("QUORVEX_SPIKE_PLOT_SHOTS")
                               : QuorvexTest::scratchRoot();
    return folder + QLatin1Char('/') + name;
}

// The EEG area of the review window's form: the container "plot" with its grid "plotlayout", the
// menu's controls with their texts and defaults, and the legend's nested layouts.
struct PlotForm
{
    PlotForm()
    {
        window.resize(560, 520);
        auto *top = new QGridLayout(&window);
        plot = new Plot(&window);
        plot->setObjectName(QStringLiteral("plot"));
        top->addWidget(plot, 0, 0);
        auto *grid = new QGridLayout(plot);
        grid->setObjectName(QStringLiteral("plotlayout"));
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setRowStretch(1, 1);
        grid->setColumnStretch(1, 1);

        menu = new PlotMenu(plot);
        menu->setObjectName(QStringLiteral("plotMenu"));
        auto *menuLayout = new QGridLayout(menu);
        auto add = [&](QWidget *w, const char *name, int row, int column) {
            w->setObjectName(QLatin1String(name));
            menuLayout->addWidget(w, row, column);
        };
        add(new QLabel(QStringLiteral("EEGs of cluster "), menu), "eegsOfClusterCaptionLbl", 0, 0);
        add(new QLabel(menu), "eegsOfClusterLbl", 0, 1);
        add(new QComboBox(menu), "montageCb", 1, 0);
        auto *averaged = new QRadioButton(QStringLiteral("Averaged spike"), menu);
        auto *overlapped = new QRadioButton(QStringLiteral("Spikes overlapped"), menu);
        overlapped->setChecked(true);
        add(averaged, "showAveragedRb", 1, 1);
        add(overlapped, "showOverlappedRb", 2, 1);
        auto *notch = new QToolButton(menu);
        notch->setText(QStringLiteral("On"));
        notch->setCheckable(true);
        notch->setChecked(true);
        add(notch, "notchBtn", 3, 0);
        auto *hp = new QComboBox(menu);
        hp->addItems({"None", "0.2 Hz", "0.5 Hz", "1.0 Hz", "2.0 Hz", "5.0 Hz"});
        hp->setCurrentIndex(2);
        add(hp, "highpassCb", 3, 1);
        auto *lp = new QComboBox(menu);
        lp->addItems({"None", "10 Hz", "15 Hz", "20 Hz", "30 Hz", "45 Hz", "70 Hz"});
        lp->setCurrentIndex(6);
        add(lp, "lowpassCb", 3, 2);
        grid->addWidget(menu, 0, 0, 1, 2);

        legend = new PlotLegend(plot);
        legend->setObjectName(QStringLiteral("plotLegend"));
        auto *legendLayout = new QVBoxLayout(legend);
        legendLayout->setObjectName(QStringLiteral("plotLegendLayout"));
        auto *outer = new QVBoxLayout();
        outer->setObjectName(QStringLiteral("plotLayoutOuter"));
        legendLayout->addLayout(outer);
        auto *middle = new QVBoxLayout();
        middle->setObjectName(QStringLiteral("plotLayoutMiddle"));
        outer->addLayout(middle);
        middle->addItem(new QSpacerItem(1, 1));
        auto *inner = new QGridLayout();
        inner->setObjectName(QStringLiteral("plotLayoutInner"));
        middle->addLayout(inner);
        middle->addItem(new QSpacerItem(1, 1));
        grid->addWidget(legend, 1, 0);
    }

    QWidget window;
    Plot *plot = nullptr;
    PlotMenu *menu = nullptr;
    PlotLegend *legend = nullptr;
};

s_channelSetup setupOf(const std::vector<std::vector<QString>> &groups)
{
    const QColor colours[] = {QColor(0, 0, 255), QColor(255, 0, 0), QColor(0, 160, 0)};
    s_channelSetup setup;
    for (size_t g = 0; g < groups.size(); ++g) {
        s_channelGroup group;
        group.groupColor = colours[g % 3];
        group.channelLabels = groups[g];
        setup.channelGroups.push_back(group);
    }
    return setup;
}

// The pixel of every drawn sample, spike after spike, channel after channel: the curve's points
// through the plot's own scale maps, as Qwt paints them.
std::vector<QPointF> drawnPixels(EEGPlot *plot)
{
    const QwtScaleMap x = plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap y = plot->canvasMap(QwtPlot::yLeft);
    std::vector<QPointF> pixels;
    for (const auto &spike : plot->curveTable())
        for (const auto &group : spike)
            for (const EEGCurve *curve : group)
                for (size_t k = 0; k < curve->dataSize(); ++k) {
                    const QPointF p = curve->sample(int(k));
                    pixels.emplace_back(x.transform(p.x()), y.transform(p.y()));
                }
    return pixels;
}

// numpy's pixels for the snippets `values` (microvolts, snippet after snippet, channel after
// channel, 128 samples each) on a canvas of `height` pixels from its bottom row `bottom` upwards:
// the time axis 0..128 spans 3 cm from `left`, 70 microvolts per cm upwards, every channel
// turned upside down on its baseline, the channels sharing the height less 15 microvolts per
// group, which lie between the groups (the first group at the top).
std::vector<QPointF> numpyPixels(const QString &scratch, const std::vector<double> &values, int spikes,
                                 const std::vector<int> &groupSizes, double canvasHeight, double left, double bottom,
                                 double dotsPerCmX, double dotsPerCmY)
{
    const QString in = scratch + QStringLiteral("/pixels.json");
    QJsonArray sizes;
    for (int s : groupSizes)
        sizes.append(s);
    QuorvexTest::writeFile(scratch + QStringLiteral("/values.bin"),
                           QByteArray(reinterpret_cast<const char *>(values.data()), int(values.size() * 8)));
    QJsonObject meta{{"spikes", spikes},         {"groups", sizes},           {"height", canvasHeight},
                     {"left", left},             {"bottom", bottom},          {"dpcx", dotsPerCmX},
                     {"dpcy", dotsPerCmY},       {"values", scratch + "/values.bin"}};
    QuorvexTest::writeFile(in, QJsonDocument(meta).toJson());
    const QString script = QStringLiteral(
        "import json,sys\n"
        "import numpy as np\n"
        "m=json.load(open(sys.argv[1]))\n"
        "g=np.array(m['groups']); n=int(g.sum()); G=len(g)\n"
        "v=np.fromfile(m['values'],dtype='<f8').reshape(m['spikes'],n,128)\n"
        "upper=m['height']/m['dpcy']*70\n"
        "x=(upper-15*G)/n\n"
        "group=np.repeat(np.arange(G),g)\n"
        "base=(n-np.arange(n)-0.5)*x+15*(G-1-group)\n"
        "units=base[None,:,None]-v\n"
        "py=m['bottom']-units*m['dpcy']/70.0\n"
        "px=m['left']+np.arange(128)*3*m['dpcx']/128.0\n"
        "px=np.broadcast_to(px,py.shape)\n"
        "np.stack([px,py],-1).astype('<f8').tofile(sys.argv[2])\n");
    const QString out = scratch + QStringLiteral("/pixels.bin");
    QByteArray err;
    EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral("-c"), script, in, out}, QByteArray(), nullptr, &err),
              0)
        << err.toStdString();
    const QByteArray raw = QuorvexTest::readFile(out);
    std::vector<QPointF> pixels;
    const double *d = reinterpret_cast<const double *>(raw.constData());
    for (int i = 0; i + 1 < raw.size() / 8; i += 2)
        pixels.emplace_back(d[i], d[i + 1]);
    return pixels;
}

double worstDistance(const std::vector<QPointF> &a, const std::vector<QPointF> &b)
{
    if (a.size() != b.size())
        return 1e9;
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max({worst, std::abs(a[i].x() - b[i].x()), std::abs(a[i].y() - b[i].y())});
    return worst;
}

class SpikeEEGPlotOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of SpikeReviewPlotUnderXvfb.EveryCheckPassesOnTheScreen";
    }
    // An EEG plot as the container makes it, without the menu's database.
    void build(double dotsPerCmX, double dotsPerCmY)
    {
        window.resize(420, 480);
        auto *layout = new QVBoxLayout(&window);
        plot = new EEGPlot(&window);
        layout->addWidget(plot);
        plot->setDotsPerCmX(dotsPerCmX);
        plot->setDotsPerCmY(dotsPerCmY);
        ASSERT_TRUE(plot->init());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void feed(std::vector<double> &buffer, const QVector<int> &ids, const s_channelSetup &setup)
    {
        plot->slot_updatePlotData(128, ids, 256.0f, buffer.data(), setup);
        QCoreApplication::processEvents();
    }

    QWidget window;
    EEGPlot *plot = nullptr;
};

// One channel, averaged: flat at 0 up to the spike, -70 after it (drawn 1 cm upwards).
std::vector<double> stepSnippet()
{
    std::vector<double> v(128, 0.0);
    for (int k = 64; k < 128; ++k)
        v[size_t(k)] = -70.0;
    return v;
}

// The extent of the pixels of `colour` in `image`: left, right, and the highest row left of the
// spike and right of it.
struct Extent
{
    int left = 1 << 20, right = -1, topBefore = 1 << 20, topAfter = 1 << 20;
};
Extent measure(const QImage &image, const QColor &colour, int spikeColumn)
{
    Extent e;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() != colour.rgb())
                continue;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            if (x < spikeColumn - 3)
                e.topBefore = std::min(e.topBefore, y);
            if (x > spikeColumn + 3)
                e.topAfter = std::min(e.topAfter, y);
        }
    return e;
}

}  // namespace

TEST_F(SpikeEEGPlotOnScreen, ASnippetIsThreeCentimetresWideAndSeventyUnitsPerCentimetreOnTheScreen)
{
    // A known calibration, and the window's calibration of 0 (none handed over yet), which
    // draws with the viewer's default of 37.8 dots per cm.
    struct Case
    {
        double dotsPerCmX, dotsPerCmY, expectedX, expectedY;
        const char *shot;
    } cases[] = {{40.0, 40.0, 40.0, 40.0, "plot-40dpcm.png"},
                 {0.0, 0.0, EEGPlot::kDefaultDotsPerCm, EEGPlot::kDefaultDotsPerCm, "plot-default.png"},
                 {52.0, 30.0, 52.0, 30.0, "plot-52x30dpcm.png"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shot);
        window.hide();
        delete plot;
        for (QLayoutItem *item; (item = window.layout() ? window.layout()->takeAt(0) : nullptr);)
            delete item;
        delete window.layout();
        build(c.dotsPerCmX, c.dotsPerCmY);
        std::vector<double> buffer = stepSnippet();
        plot->slot_isAveraged(true);
        feed(buffer, {-1}, setupOf({{QStringLiteral("C3")}}));
        plot->slot_highlightSpike(-5);  // not in the list: averaged curves keep their colour
        QCoreApplication::processEvents();
        const QImage image = plot->canvas()->grab().toImage();
        image.save(shotPath(QString::fromLatin1(c.shot)));
        const int spikeColumn = int(std::lround(plot->canvasMap(QwtPlot::xBottom).transform(64.0)));
        const Extent e = measure(image, QColor(0, 0, 255), spikeColumn);
        ASSERT_GE(e.right, 0) << "no curve pixel on the canvas";
        // Samples 0..127 of a 0..128 axis of 3 cm.
        EXPECT_NEAR(e.right - e.left, 127.0 / 128.0 * 3.0 * c.expectedX, 1.0);
        EXPECT_NEAR(e.topBefore - e.topAfter, c.expectedY, 1.0) << "70 microvolts are one centimetre";
        // The window keeps neither: resizing changes no physical scale.
        window.resize(600, 380);
        QCoreApplication::processEvents();
        const QImage resized = plot->canvas()->grab().toImage();
        const Extent r = measure(resized, QColor(0, 0, 255), spikeColumn);
        EXPECT_NEAR(r.right - r.left, 127.0 / 128.0 * 3.0 * c.expectedX, 1.0);
        EXPECT_NEAR(r.topBefore - r.topAfter, c.expectedY, 1.0);
    }
}

TEST_F(SpikeEEGPlotOnScreen, EverySampleIsDrawnWhereNumpyPutsItInGroupsAfterResizes)
{
    build(37.8, 37.8);
    // Three spikes, two groups of 3 and 7 channels, random microvolts.
    const std::vector<int> groups{3, 7};
    std::vector<std::vector<QString>> labels(2);
    for (int c = 0; c < 10; ++c)
        labels[c < 3 ? 0 : 1].push_back(QStringLiteral("E%1").arg(c + 1));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> amplitude(-120.0, 120.0);
    std::vector<double> buffer(3 * 10 * 128);
    for (double &v : buffer)
        v = amplitude(random);
    const std::vector<double> original = buffer;
    feed(buffer, {11, 12, 13}, setupOf(labels));

    const QString scratch = QuorvexTest::newScratchDir(QStringLiteral("spike-plot-pixels"));
    for (QSize size : {QSize(420, 480), QSize(380, 700), QSize(900, 300), QSize(420, 480)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        window.resize(size);
        QCoreApplication::processEvents();
        const QwtScaleMap x = plot->canvasMap(QwtPlot::xBottom);
        const QwtScaleMap y = plot->canvasMap(QwtPlot::yLeft);
        const std::vector<QPointF> expected =
            numpyPixels(scratch, original, 3, groups, std::abs(y.p1() - y.p2()), x.p1(), y.p1(), 37.8, 37.8);
        // Whole pixels of the layout put the axis end within half a pixel of 3 cm.
        EXPECT_LT(worstDistance(drawnPixels(plot), expected), 1.0) << "pixels";
    }
    // The gap of 15 units lies between channel 3 and 4 and nowhere else.
    const std::vector<double> &b = plot->channelBaselines();
    ASSERT_EQ(b.size(), 10u);
    const double spacing = b[0] - b[1];
    for (size_t j = 1; j < b.size(); ++j)
        EXPECT_NEAR(b[j - 1] - b[j], j == 3 ? spacing + 15.0 : spacing, 1e-9) << j;
}

TEST_F(SpikeEEGPlotOnScreen, ThePlotDrawsItsOwnCopySoTheProducerMayRebuildItsBuffer)
{
    build(40.0, 40.0);
    std::vector<double> buffer(2 * 2 * 128, 0.0);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = double(i % 128) - 64.0;
    const std::vector<double> handed = buffer;
    feed(buffer, {5, 6}, setupOf({{QStringLiteral("F3"), QStringLiteral("F4")}}));
    const std::vector<QPointF> before = drawnPixels(plot);
    // The producer's buffer is neither inverted nor shifted by the plot ...
    EXPECT_EQ(buffer, handed);
    // ... and rebuilding it for the next request changes nothing on the screen, also on a resize.
    std::fill(buffer.begin(), buffer.end(), 1e6);
    buffer.clear();
    buffer.shrink_to_fit();
    window.resize(421, 480);
    QCoreApplication::processEvents();
    window.resize(420, 480);
    QCoreApplication::processEvents();
    EXPECT_LT(worstDistance(drawnPixels(plot), before), 1e-9);

    // What cannot be drawn leaves the plot as it was: a null buffer, no identifiers, no channels,
    // a snippet longer than the time axis.
    std::vector<double> other(128 * 4, 3.0);
    struct Bad
    {
        int samples;
        QVector<int> ids;
        double *data;
        s_channelSetup setup;
    } bad[] = {{128, {1}, nullptr, setupOf({{"A"}})},
               {128, {}, other.data(), setupOf({{"A"}})},
               {128, {1}, other.data(), s_channelSetup()},
               {128, {1}, other.data(), setupOf({{}})},
               {129, {1}, other.data(), setupOf({{"A"}})}};
    for (Bad &c : bad) {
        plot->slot_updatePlotData(c.samples, c.ids, 256.0f, c.data, c.setup);
        EXPECT_LT(worstDistance(drawnPixels(plot), before), 1e-9);
    }
    // Cleared for a new request, the plot draws nothing.
    plot->deleteCurves();
    plot->resetSampleBuffer();
    EXPECT_TRUE(drawnPixels(plot).empty());
    EXPECT_FALSE(plot->curvesInitialised());
}

TEST_F(SpikeEEGPlotOnScreen, HighlightingColoursOneSpikeAndAClickSelectsTheNearestCurve)
{
    build(40.0, 40.0);
    // Spikes 21 and 22 identical (equal distances everywhere), 23 shifted far away.
    std::vector<double> buffer(3 * 1 * 128, 0.0);
    for (int k = 0; k < 128; ++k) {
        buffer[size_t(k)] = buffer[size_t(128 + k)] = 20.0 * std::sin(k / 10.0);
        buffer[size_t(256 + k)] = -60.0;
    }
    const s_channelSetup setup = setupOf({{QStringLiteral("Cz")}});
    plot->slot_clusterSelectionChanged(77, QStringLiteral("Cz"));
    feed(buffer, {21, 22, 23}, setup);
    auto colours = [this] {
        std::vector<std::pair<QRgb, int>> c;
        for (const auto &spike : plot->curveTable())
            c.emplace_back(spike[0][0]->pen().color().rgba(), int(spike[0][0]->z()));
        return c;
    };
    const QRgb grey = QColor(130, 130, 130, 80).rgba(), blue = QColor(0, 0, 255).rgba();
    using V = std::vector<std::pair<QRgb, int>>;
    EXPECT_EQ(colours(), (V{{grey, 1}, {grey, 1}, {grey, 1}}));
    plot->slot_highlightSpike(22);
    EXPECT_EQ(colours(), (V{{grey, 1}, {blue, 2}, {grey, 1}}));
    // The highlight is looked up again in new data.
    feed(buffer, {22, 21, 23}, setup);
    EXPECT_EQ(colours(), (V{{blue, 2}, {grey, 1}, {grey, 1}}));
    plot->slot_highlightSpike(99);
    EXPECT_EQ(colours(), (V{{grey, 1}, {grey, 1}, {grey, 1}}));

    // A click on a point of spike 23's curve selects it; on the shared curve of 22 and 21 the
    // earlier one (22) wins; 2 pixels beside any point nothing.
    QSignalSpy picked(plot, &EEGPlot::sig_changeSpikeSelection);
    const QwtScaleMap x = plot->canvasMap(QwtPlot::xBottom), y = plot->canvasMap(QwtPlot::yLeft);
    auto pixelOf = [&](int spike, int k) {
        const QPointF p = plot->curveTable()[size_t(spike)][0][0]->sample(k);
        return QPoint(int(std::lround(x.transform(p.x()))), int(std::lround(y.transform(p.y()))));
    };
    QTest::mouseClick(plot->canvas(), Qt::LeftButton, Qt::NoModifier, pixelOf(2, 40));
    QTest::mouseClick(plot->canvas(), Qt::LeftButton, Qt::NoModifier, pixelOf(0, 40));
    // Spike 23 is flat: 3 pixels above it lies no curve point (the others are far away).
    QTest::mouseClick(plot->canvas(), Qt::LeftButton, Qt::NoModifier, pixelOf(2, 40) - QPoint(0, 3));
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked[0], (QList<QVariant>{23, 77}));
    EXPECT_EQ(picked[1], (QList<QVariant>{22, 77}));

    // Averaged: one snippet with identifier -1, drawn in the group colour; a click reports -1.
    plot->slot_isAveraged(true);
    std::vector<double> mean(buffer.begin(), buffer.begin() + 128);
    feed(mean, {-1}, setup);
    EXPECT_EQ(colours(), (V{{blue, 2}}));
    plot->slot_highlightSpike(99);
    EXPECT_EQ(colours(), (V{{blue, 1}}));
    QTest::mouseClick(plot->canvas(), Qt::LeftButton, Qt::NoModifier, pixelOf(0, 70));
    ASSERT_EQ(picked.size(), 3);
    EXPECT_EQ(picked[2], (QList<QVariant>{-1, 77}));
}

TEST_F(SpikeEEGPlotOnScreen, MessagesBreakLongMontageNamesAndNameTheSpikeCount)
{
    build(40.0, 40.0);
    struct Case
    {
        QString name, lines;
    } cases[] = {
        {QStringLiteral("Seventeen chars 1"), QStringLiteral("Seventeen chars 1'\n")},
        {QStringLiteral("Nineteen_characters"), QStringLiteral("Nineteen_characters'\n")},
        {QStringLiteral("Longitudinal bipolar 1234"), QStringLiteral("Longitudinal bipo\ndinal bipolar 1234'\n")},
    };
    for (const Case &c : cases) {
        plot->showMontageMessage(true, c.name);
        ASSERT_TRUE(plot->messageLabel()->isVisible());
        EXPECT_EQ(plot->messageLabel()->text().text(), QStringLiteral("Montage\n'") + c.lines +
                                                         QStringLiteral(" can not be \napplied, as it\nremoves \nall channels."));
    }
    plot->showSpikeLimitMessage(true, 501);
    EXPECT_TRUE(plot->messageLabel()->text().text().startsWith(
        QStringLiteral("The selected \nreview \ntime range\ncontains 501 \nspikes.")));
    QCoreApplication::processEvents();
    plot->canvas()->grab().save(shotPath(QStringLiteral("plot-limit.png")));
    plot->showSpikeLimitMessage(false, 12);
    EXPECT_FALSE(plot->messageLabel()->isVisible());
    // The hidden message leaves a white canvas.
    const QImage empty = plot->canvas()->grab().toImage();
    int coloured = 0;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            coloured += empty.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
    EXPECT_EQ(coloured, 0);
}

TEST_F(SpikeEEGPlotOnScreen, TheLegendGroupsItsButtonsWithSpacersBetweenGroups)
{
    PlotLegend legend;
    auto *layout = new QVBoxLayout(&legend);
    auto *middle = new QVBoxLayout();
    middle->setObjectName(QStringLiteral("plotLayoutMiddle"));
    layout->addLayout(middle);
    middle->addItem(new QSpacerItem(1, 1));
    auto *inner = new QGridLayout();
    inner->setObjectName(QStringLiteral("plotLayoutInner"));
    middle->addLayout(inner);
    middle->addItem(new QSpacerItem(1, 1));
    ASSERT_TRUE(legend.init());
    legend.show();

    std::vector<std::vector<QString>> groups{{"a1", "a2", "a3", "a4"}, {"b1", "b2", "b3", "b4"}, {"c1", "c2"}};
    legend.slot_updatePlotData(128, {1}, 256.0f, nullptr, setupOf(groups));
    std::vector<int> rows;
    QStringList texts;
    for (const auto &group : legend.buttons())
        for (LegendPushButton *button : group) {
            int row, column, rowSpan, columnSpan;
            inner->getItemPosition(inner->indexOf(button), &row, &column, &rowSpan, &columnSpan);
            rows.push_back(row);
            texts << button->text();
            EXPECT_EQ(button->totalChannels, 10);
            EXPECT_TRUE(button->isCheckable() && button->isFlat() && !button->isChecked());
        }
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 10, 11}));
    EXPECT_EQ(texts, (QStringList{"a1", "a2", "a3", "a4", "b1", "b2", "b3", "b4", "c1", "c2"}));
    std::vector<int> spacerRows;
    for (QSpacerItem *spacer : legend.groupSpacers()) {
        int row, column, rowSpan, columnSpan;
        inner->getItemPosition(inner->indexOf(spacer), &row, &column, &rowSpan, &columnSpan);
        spacerRows.push_back(row);
        EXPECT_EQ(spacer->sizeHint(), QSize(0, 13));
    }
    EXPECT_EQ(spacerRows, (std::vector<int>{4, 9}));
    EXPECT_EQ(legend.buttons()[2][1]->groupIndex, 2);
    EXPECT_EQ(legend.buttons()[2][1]->indexInGroup, 1);

    legend.slot_updatePlotData(-1, {}, 0.0f, nullptr, s_channelSetup());
    EXPECT_TRUE(legend.buttons().empty());
    EXPECT_TRUE(legend.groupSpacers().empty());
    EXPECT_EQ(inner->count(), 0);
    EXPECT_TRUE(legend.findChildren<LegendPushButton *>().isEmpty());
}

// A channel label wider than its button in the window's own legend (50 pixels of 6.5-point text)
// is shown from its first character, cut at its end, never centred with both its ends cut off
// (POL DC01-REF showing only its middle characters): what the button shows of the label's start
// stays the same whatever follows it. The whole label is the button's tool tip and its text.
TEST_F(SpikeEEGPlotOnScreen, LegendLabelsWiderThanTheirButtonKeepTheirStartInSight)
{
    QDialog dialog;
    Ui::KalvoWindow form;
    form.setupUi(&dialog);
    ASSERT_TRUE(form.plotLegend->init());
    dialog.resize(1200, 700);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    form.plotLegend->slot_updatePlotData(128, {1}, 256.0f, nullptr,
                                         setupOf({{"Fp1-F7", "EKG1-EKG2", "POL DC01-REF"}}));
    QApplication::processEvents();
    int cut = 0;
    for (LegendPushButton *button : form.plotLegend->buttons()[0]) {
        const QString label = button->text();
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(button->toolTip(), label);
        const int textWidth = QFontMetrics(button->font()).horizontalAdvance(label);
        if (textWidth <= button->contentsRect().width() - 10)
            continue;
        ++cut;
        const QImage shown = button->grab().toImage();
        button->setText(label + QStringLiteral("-LONGER"));
        const QImage longer = button->grab().toImage();
        button->setText(QString());
        const QImage blank = button->grab().toImage();
        button->setText(label);
        const QRect start(0, 0, button->width() / 3, button->height());
        EXPECT_NE(shown.copy(start), blank.copy(start)) << "the label's start is drawn";
        EXPECT_EQ(shown.copy(start), longer.copy(start))
            << "button " << button->width() << " px, label " << textWidth << " px";
    }
    EXPECT_GE(cut, 1) << "POL DC01-REF is wider than any legend button";
}

namespace {

// The window's side of a spike EEG request: what it reads from the menu and sends to the
// pre-processing thread, and the result it passes on to the plot.
class RequestRelay : public ReviewProtocol
{
    Q_OBJECT
public:
    struct Request
    {
        bool notch;
        float hp, lp;
        bool averaged;
        QString montage;
    };
    QList<Request> sent;
    int cluster = -1;
    Plot *plot = nullptr;

public slots:
    void slotPreProcSpikeEEGFinished(int samplesPerSpike, QVector<int> ids, float samplesPerSecond, QVector<double> data,
                                     s_channelSetup channelSetup) override
    {
        emit plot->sig_updatePlotData(samplesPerSpike, ids, samplesPerSecond, const_cast<double *>(data.constData()),
                                      channelSetup);
        ++results;
    }
    void request()
    {
        const Request r{plot->plotMenu->notchBtn->isChecked(), plot->getHighPassFrequency(),
                        plot->getLowPassFrequency(), plot->plotMenu->showAveragedRb->isChecked(),
                        plot->plotMenu->montageCb->currentText()};
        sent << r;
        plot->eegPlot->deleteCurves();
        plot->eegPlot->resetSampleBuffer();
        emit sigDoPreProcSpikeEEG(0.0f, 1000.0f, cluster, false, r.notch, r.hp, r.lp, r.averaged, r.montage);
    }
};

class SpikeReviewPlotMenuTest : public SpikeRunTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of SpikeReviewPlotUnderXvfb.EveryCheckPassesOnTheScreen";
        SpikeRunTest::SetUp();
    }
    void TearDown() override { preProcessing.reset(); }
    void startPreProcessing() { preProcessing = std::make_unique<PreProcThread>(relay, runID, db.args()); }
    bool waitForResult(int before)
    {
        return QTest::qWaitFor([&] { return relay.results + relay.errors.size() > before; }, 30000);
    }

    RequestRelay relay;
    std::unique_ptr<PreProcThread> preProcessing;
};

}  // namespace

TEST_P(SpikeReviewPlotMenuTest, MenuChoicesReachThePreProcessingAndThePlotDrawsNumpysSnippets)
{
    if (!ready())
        return;
    QByteArray stored;
    storeSpikes(QStringLiteral("L1"), 4, 20.0f, &stored);
    // Whatever montages the new database holds are switched off; two of the run's own.
    db.exec(QStringLiteral("UPDATE montages SET montageEnabled = '0'"));
    db.exec(QStringLiteral("INSERT INTO montages (montageID, montageOrder, montageDeleted, montageName, montageEnabled) "
                           "VALUES (9001, 90, 0, 'Spike_Banana', '1')"));
    db.exec(QStringLiteral("INSERT INTO signalTypes (signalTypesID, montageID, signalTypeDeleted, signalType, scaling) "
                           "VALUES (9001, 9001, 0, 'EEG', 70)"));
    db.exec(QStringLiteral("INSERT INTO montageChains (montageChainID, montageID, montageChainOrder, montageChainDeleted, "
                           "montageChainType, montageChainElectrodes, montageChainReference, montageChainSignalType, "
                           "montageChainColor) VALUES (9001, 9001, 1, 0, 'BIPOLAR', 'L1,R1,L2', 0, 9001, '0,0,255')"));
    db.exec(QStringLiteral("INSERT INTO montageChains (montageChainID, montageID, montageChainOrder, montageChainDeleted, "
                           "montageChainType, montageChainElectrodes, montageChainReference, montageChainSignalType, "
                           "montageChainColor) VALUES (9002, 9001, 2, 0, 'BIPOLAR', 'L3,R3', 0, 9001, '255,0,0')"));

    PlotForm form;
    form.plot->connectionArgs = db.args();
    form.plot->connectionBaseName = QStringLiteral("17");
    form.plot->sessionsWorkedUpID = runID;
    form.plot->dotsPerCmX = 40.0f;
    form.plot->dotsPerCmY = 40.0f;
    QSignalSpy montages(form.plot, &Plot::sig_updateCurrentMontage);
    QSignalSpy requests(form.plot, &Plot::sig_requestPreProcEEG);
    ASSERT_TRUE(form.plot->init());
    EXPECT_EQ(form.menu->montageCb->count(), 1);
    EXPECT_EQ(form.menu->montageCb->itemText(0), QStringLiteral("Spike Banana"));
    ASSERT_EQ(montages.size(), 1);
    EXPECT_EQ(montages[0], (QList<QVariant>{9001, QStringLiteral("Spike Banana")}));
    EXPECT_EQ(requests.size(), 0) << "filling the montage box asks for nothing";
    form.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.window));

    relay.plot = form.plot;
    relay.cluster = clusterID(QStringLiteral("L1"));
    QObject::connect(form.plot, &Plot::sig_requestPreProcEEG, &relay, &RequestRelay::request);
    startPreProcessing();

    const QString blobs = QuorvexTest::newScratchDir(QStringLiteral("plot-reference")) + QStringLiteral("/blobs");
    QuorvexTest::writeFile(blobs, stored);
    const QStringList banana{"L1-R1", "R1-L2", "L3-R3"};
    // The user's choices, one after the other, each through real input; every one asks once.
    struct Step
    {
        const char *what;
        std::function<void()> act;
        bool notch;
        float hp, lp;
        bool averaged;
    } steps[] = {
        {"averaged", [&] { QTest::mouseClick(form.menu->showAveragedRb, Qt::LeftButton); }, true, 0.5f, 70.0f, true},
        {"notch off", [&] { QTest::mouseClick(form.menu->notchBtn, Qt::LeftButton); }, false, 0.5f, 70.0f, true},
        {"high-pass 1.0 Hz", [&] {
             form.menu->highpassCb->setFocus();
             QTest::keyClick(form.menu->highpassCb, Qt::Key_Down);
         }, false, 1.0f, 70.0f, true},
        {"overlapped", [&] { QTest::mouseClick(form.menu->showOverlappedRb, Qt::LeftButton); }, false, 1.0f, 70.0f,
         false},
        {"low-pass None", [&] {
             form.menu->lowpassCb->setFocus();
             QTest::keyClick(form.menu->lowpassCb, Qt::Key_Home);
         }, false, 1.0f, 0.0f, false},
    };
    QSignalSpy averagedSpy(form.menu, &PlotMenu::sig_isAveraged);
    const QString scratch = QuorvexTest::newScratchDir(QStringLiteral("plot-menu-pixels"));
    // What each choice drew, judged after all of them with one run of the reference script.
    struct Drawn
    {
        std::vector<QPointF> pixels;
        double height, left, bottom;
        int spikes;
    };
    std::vector<Drawn> drawn;
    QStringList arguments{QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/spike_review_reference.py")};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const int before = relay.results + relay.errors.size();
        const int sentBefore = relay.sent.size();
        step.act();
        ASSERT_EQ(relay.sent.size(), sentBefore + 1) << "one request per choice";
        ASSERT_TRUE(waitForResult(before));
        ASSERT_TRUE(relay.errors.isEmpty()) << relay.errors.value(0).second.toStdString();
        const RequestRelay::Request &r = relay.sent.last();
        EXPECT_EQ(r.notch, step.notch);
        EXPECT_FLOAT_EQ(r.hp, step.hp);
        EXPECT_FLOAT_EQ(r.lp, step.lp);
        EXPECT_EQ(r.averaged, step.averaged);
        EXPECT_EQ(r.montage, QStringLiteral("Spike Banana"));
        EXPECT_EQ(form.plot->eegPlot->isAveraged(), step.averaged);
        QCoreApplication::processEvents();
        const QwtScaleMap x = form.plot->eegPlot->canvasMap(QwtPlot::xBottom);
        const QwtScaleMap y = form.plot->eegPlot->canvasMap(QwtPlot::yLeft);
        drawn.push_back({drawnPixels(form.plot->eegPlot), std::abs(y.p1() - y.p2()), x.p1(), y.p1(),
                         step.averaged ? 1 : 4});
        // The legend names the montage's channels.
        QStringList legend;
        for (const auto &group : form.legend->buttons())
            for (LegendPushButton *button : group)
                legend << button->text();
        EXPECT_EQ(legend, banana);

        // The reference request of numpy and MNE for the same choices.
        QJsonObject meta{{"labels", QJsonArray::fromStringList(kLabels)},
                         {"rate", 256},
                         {"factor", double(kFactor)},
                         {"blobs", blobs},
                         {"spikes", 4},
                         {"reference", "bipolar"},
                         {"anodes", QJsonArray{"L1", "R1", "L3"}},
                         {"cathodes", QJsonArray{"R1", "L2", "R3"}},
                         {"notch", step.notch},
                         {"hp", double(step.hp)},
                         {"lp", double(step.lp)},
                         {"averaged", step.averaged}};
        const QString in = scratch + QStringLiteral("/request%1.json").arg(drawn.size());
        QuorvexTest::writeFile(in, QJsonDocument(meta).toJson());
        arguments << in << in + QStringLiteral(".out");
    }
    QByteArray err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), arguments, QByteArray(), nullptr, &err), 0)
        << err.toStdString();
    for (size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        const QByteArray reference = QuorvexTest::readFile(arguments[int(2 * i + 2)]);
        std::vector<double> snippets(size_t(reference.size()) / 8);
        memcpy(snippets.data(), reference.constData(), size_t(reference.size()));
        const std::vector<QPointF> expected = numpyPixels(scratch, snippets, drawn[i].spikes, {2, 1}, drawn[i].height,
                                                          drawn[i].left, drawn[i].bottom, 40.0, 40.0);
        EXPECT_LT(worstDistance(drawn[i].pixels, expected), 1.0) << "pixels";
    }
    EXPECT_EQ(averagedSpy.size(), 2);
    EXPECT_EQ(averagedSpy[0], QList<QVariant>{true});
    EXPECT_EQ(averagedSpy[1], QList<QVariant>{false});
    EXPECT_EQ(form.menu->notchBtn->text(), QStringLiteral("Off"));
    form.window.grab().save(shotPath(QStringLiteral("plot-area.png")));

    // The cluster's label reaches the menu; a montage message empties the legend.
    emit form.plot->sig_clusterSelectionChanged(relay.cluster, QStringLiteral("L1"));
    EXPECT_EQ(form.menu->eegsOfClusterLbl->text(), QStringLiteral("L1"));
    EXPECT_EQ(form.menu->eegsOfClusterLbl->font().weight(), 75);
    form.plot->showMontageMessage(true, QStringLiteral("Spike Banana"));
    EXPECT_TRUE(form.legend->buttons().empty());
}

TEST_P(SpikeReviewPlotMenuTest, WithoutAnEnabledMontageTheBoxStaysEmptyAndTheFiltersReadAsNumbers)
{
    if (!ready())
        return;
    db.exec(QStringLiteral("UPDATE montages SET montageEnabled = '0'"));
    PlotForm form;
    form.plot->connectionArgs = db.args();
    form.plot->connectionBaseName = QStringLiteral("17");
    QSignalSpy montages(form.plot, &Plot::sig_updateCurrentMontage);
    ASSERT_TRUE(form.plot->init());
    EXPECT_EQ(form.menu->montageCb->count(), 0);
    ASSERT_EQ(montages.size(), 1);
    EXPECT_EQ(montages[0], (QList<QVariant>{0, QString()}));
    // A window calibration of 0 draws with the viewer's default.
    EXPECT_DOUBLE_EQ(form.plot->eegPlot->getDotsPerCmY(), EEGPlot::kDefaultDotsPerCm);

    const std::pair<QString, float> highPass[] = {{"None", 0.0f}, {"0.2 Hz", 0.2f}, {"2.0 Hz", 2.0f}, {"5.0 Hz", 5.0f}};
    for (const auto &c : highPass) {
        form.menu->highpassCb->setCurrentText(c.first);
        EXPECT_FLOAT_EQ(form.plot->getHighPassFrequency(), c.second) << c.first.toStdString();
    }
    const std::pair<QString, float> lowPass[] = {{"None", 0.0f}, {"15 Hz", 15.0f}, {"70 Hz", 70.0f}};
    for (const auto &c : lowPass) {
        form.menu->lowpassCb->setCurrentText(c.first);
        EXPECT_FLOAT_EQ(form.plot->getLowPassFrequency(), c.second) << c.first.toStdString();
    }
}

// A read of the montage names that fails part-way (the last montage's row cannot be read) is the
// query's failure: the box is not filled with the montages read before it as if they were all.
TEST_P(SpikeReviewPlotMenuTest, AMontageReadFailingPartWayIsReportedInsteadOfOfferingTheMontagesReadSoFar)
{
    if (!ready())
        return;
    db.exec(QStringLiteral("UPDATE montages SET montageEnabled = '0'"));
    for (const char *montage : {"(9001, 90, 0, 'Spike_Banana', '1')", "(9002, 91, 0, 'Spike_Ring', '1')"})
        db.exec(QStringLiteral("INSERT INTO montages (montageID, montageOrder, montageDeleted, montageName, "
                               "montageEnabled) VALUES ") +
                QLatin1String(montage));
    FailingRead failure(db);
    ASSERT_TRUE(failure.make(QStringLiteral("montages"),
                             QStringLiteral("montageID INTEGER, montageName VARCHAR(100), montageEnabled INTEGER"),
                             QStringLiteral("montageID"), {QStringLiteral("montageName")}));
    ASSERT_TRUE(failure.failLastRow());
    PlotForm form;
    form.plot->connectionArgs = db.args();
    form.plot->connectionBaseName = QStringLiteral("17");
    QSignalSpy montages(form.plot, &Plot::sig_updateCurrentMontage);
    QSignalSpy errors(form.plot, &Plot::sig_sendGUIError);
    EXPECT_FALSE(form.plot->init()) << form.menu->montageCb->count() << " montages offered";
    EXPECT_EQ(form.menu->montageCb->count(), 0);
    EXPECT_TRUE(montages.isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("Kalvo - Query failed."));

    ASSERT_TRUE(failure.mend());
    PlotForm again;
    again.plot->connectionArgs = db.args();
    again.plot->connectionBaseName = QStringLiteral("18");
    ASSERT_TRUE(again.plot->init());
    EXPECT_EQ(again.menu->montageCb->count(), 2);
}

// Runs the screen checks above as a child of this program on an Xvfb display.
TEST(SpikeReviewPlotUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed; the screen test needs it";
    const QuorvexTest::XvfbChildRun run = QuorvexTest::runChildOnXvfb(
        kChildVariable, QStringLiteral("SpikeEEGPlotOnScreen.*:*SpikeReviewPlotMenuTest.*"), 200000);
    ASSERT_TRUE(run.started) << "Xvfb gave no display";
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ]") && !run.output.contains("[  FAILED  ]") &&
                run.output.contains("MenuChoicesReachThePreProcessingAndThePlotDrawsNumpysSnippets/Firebird ("))
        << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, SpikeReviewPlotMenuTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);

#include "SpikeReviewPlotTest.moc"
