// The time-frequency plot and its widget: parameters from the seizure algorithm file, the
// frequency and time axes, the bins, the dominant-frequency marker, a missing file; and on an
// Xvfb display the colours of a known power matrix against numpy (tf_reference.py).
#include "AlgorithmCipher.h"
#include "QuorvexTest.h"
#include "TimeFrequencyPlotWidget.h"
#include "XvfbChild.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <qwt_plot_marker.h>
#include <qwt_scale_widget.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace boost::posix_time;

namespace {

// The parent test hands this variable's name to the child process it starts. The on-screen fixture
// skips its tests while the variable is empty, so an ordinary run of the whole binary does not try
// them without an X display.
const char *const kChildVariable = "TAMRIX_TIME_FREQUENCY_ON_SCREEN";

// A working folder whose Resources/ holds the schema and an enciphered seizure algorithm file
// with the given modules (none when `modules` is null).
void useAlgorithmFile(const char *modules)
{
    // A folder for this call alone keeps an algorithm file from an earlier case out of the next
    // one; the missing-file test depends on that.
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("tf"));
    QDir(dir).mkpath(QStringLiteral("Resources"));
    QFile::copy(QStringLiteral(QUORVEX_SOURCE_DIR "/ORVShared/Algorithm/Resources/xmlAlgorithm.xsd"),
                dir + QStringLiteral("/Resources/xmlAlgorithm.xsd"));
    if (modules) {
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?>\n<Algorithm>\n") + modules + "\n</Algorithm>\n";
        QByteArray cipher;
        QString error;
        // A failed ASSERT in a void helper leaves only the helper. The calling test goes on with
        // the old working folder, and its own check of init() has to stop it.
        ASSERT_TRUE(AlgorithmCipher::encipherBytes(xml, cipher, error)) << error.toStdString();
        QFile file(dir + QStringLiteral("/Resources/algorithm_plugin_Seizure.enc"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cipher);
    }
    // The working folder belongs to the whole process, and init() finds Resources/ through it. It
    // therefore has to be switched before a plot or widget is initialised, and it stays switched
    // after the test.
    QDir::setCurrent(dir);
}

// With 16 bins per octave and the limits 2 to 32 Hz, the four octaves take 4 * 16 + 1 = 65 bins,
// which is why many blocks here have 65 rows.
const char *const kDefaultPwa = R"(<Module name="PWA" library="Vandrel"><Param name="PerPerWin" value="16"/></Module>)";

// Returns the texts that the axis draws, not the tick values. The axis runs in the natural
// logarithm of the frequency, so the tick at log(2) reads "2 Hz".
QStringList leftLabels(TimeFrequencyPlot &plot)
{
    QStringList labels;
    for (double tick : plot.axisScaleDiv(QwtPlot::yLeft).ticks(QwtScaleDiv::MajorTick))
        labels.append(plot.axisScaleDraw(QwtPlot::yLeft)->label(tick).text());
    return labels;
}

TEST(TimeFrequencyPlot, ParametersOfThePhaseAndWaveModuleSetBinsAndFrequencyAxis)
{
    struct Case
    {
        const char *name;
        const char *modules;
        int perPerWin, nTau, low, up;
        QStringList labels;
    };
    const QStringList octaves{"2 Hz", "4 Hz", "8 Hz", "16 Hz", "32 Hz"};
    // Where a parameter is absent or unusable the expected numbers are the defaults 16, 1, 2 and
    // 32. A single limit leaves both limits alone, and a module of another library is ignored even
    // though its name matches. Text that is no number is different: it gives 0, not the default
    // 16.
    const Case cases[] = {
        {"no module of its own", R"(<Module name="Other" library="Vandrel"/>)", 16, 1, 2, 32, octaves},
        {"limits 1,64", R"(<Module name="PWA" library="Vandrel"><Param name="FreqLimits" value="1,64"/>
                           <Param name="nTauPerOkt" value="2"/><Param name="PerPerWin" value="8"/></Module>)",
         8, 2, 1, 64, {"4 Hz", "8 Hz", "16 Hz", "32 Hz", "64 Hz"}},
        {"one limit only, another library", R"(<Module name="PWA" library="Vandrel"><Param name="FreqLimits" value="5"/></Module>
                           <Module name="PWA" library="Other"><Param name="PerPerWin" value="3"/></Module>)",
         16, 1, 2, 32, octaves},
        {"a later module overrides", R"(<Module name="PWA" library="Vandrel"><Param name="PerPerWin" value="4"/></Module>
                           <Module name="PWA" library="Vandrel"><Param name="PerPerWin" value="12"/></Module>)",
         12, 1, 2, 32, octaves},
        {"text that is no number", R"(<Module name="PWA" library="Vandrel"><Param name="PerPerWin" value="x"/></Module>)",
         0, 1, 2, 32, octaves},
    };
    for (const Case &c : cases) {
        useAlgorithmFile(c.modules);
        TimeFrequencyPlot plot(nullptr);
        // Stops at the first case that cannot be read, as the fields compared below have no
        // meaning after a failed init().
        ASSERT_EQ(plot.init(), 0) << c.name;
        EXPECT_EQ(plot.perPerWin, c.perPerWin) << c.name;
        EXPECT_EQ(plot.nTauPerOkt, c.nTau) << c.name;
        EXPECT_EQ(plot.lowerFrequency, c.low) << c.name;
        EXPECT_EQ(plot.upperFrequency, c.up) << c.name;
        plot.initializeYAxis();
        EXPECT_EQ(leftLabels(plot), c.labels) << c.name;
        // A block of 65 bins: bin n (from the shortest period) lies at U / 2^(n / k).
        plot.slotCount = 4;
        ublas_matrix_fc block(65, 1);
        block.clear();
        plot.appendBlock(block);
        // One frequency per row of the block. The list ascends while the block's rows descend in
        // frequency, so entry i belongs to row 64 - i.
        ASSERT_EQ(plot.frequencies.size(), 65) << c.name;
        // Bins per octave. With 16 and limits 2 to 32, entry 0 is 32 / 2^(64/16) = 2 Hz, entry 16
        // is 4 Hz and entry 64 is 32 Hz. With limits 1 to 64 and 8 * 2 = 16, entry 0 is 4 Hz: the
        // lower limit does not enter the formula.
        const double k = c.perPerWin * c.nTau;
        for (int i : {0, 16, 64}) {
            // When PerPerWin is 0 the exponent would divide by zero, and for entry 64 it would
            // even be 0/0. The plot is expected to give the upper limit for every bin instead.
            const double expected = k > 0 ? c.up / std::pow(2.0, (64 - i) / k) : c.up;
            EXPECT_NEAR(plot.frequencies[i], expected, 1e-5 * expected) << c.name << " bin " << i;
            EXPECT_TRUE(std::isfinite(plot.frequencies[i]));
        }
    }
}

TEST(TimeFrequencyPlot, TimeAxisStepsLabelsAndGrid)
{
    useAlgorithmFile(kDefaultPwa);
    struct Case
    {
        const char *begin;
        double seconds;
        double step;
        int grid;
        // Position on the axis whose label is compared. Axis zero stands for the whole second of
        // the begin time: for 10:00:07.400 the position 1.0 reads "08.00", not "08.40".
        double at;
        const char *label;
    };
    // The grid has four entries per second, so 1.5 s gives 6 and 200 s gives 800. The tick step is
    // a power of two seconds that grows with the range, from 0.25 s up to 32 s.
    const Case cases[] = {{"2024-03-01 12:00:00", 10.0, 4.0, 40, 4.0, "04.00"},
                          {"2024-03-01 12:00:12", 1.5, 0.25, 6, 0.25, "12.25"},
                          {"2024-03-01 10:00:07.400", 3.0, 1.0, 12, 1.0, "08.00"},
                          {"2024-03-01 10:00:07", 40.0, 8.0, 160, 8.0, "15.00"},
                          {"2024-03-01 10:00:07", 200.0, 32.0, 800, 32.0, "39.00"}};
    for (const Case &c : cases) {
        TimeFrequencyPlotWidget widget(nullptr);
        ASSERT_EQ(widget.init(), 0);
        const ptime begin = time_from_string(c.begin);
        widget.setTimeRange(begin, begin + microseconds(static_cast<long long>(c.seconds * 1e6)), c.seconds);
        TimeFrequencyPlot &plot = *widget.plot;
        const QwtScaleDiv &div = plot.axisScaleDiv(QwtPlot::xBottom);
        const QList<double> ticks = div.ticks(QwtScaleDiv::MajorTick);
        // The next check reads ticks[0] and ticks[1], so a shorter list has to end the test here.
        ASSERT_GE(ticks.size(), 2) << c.begin;
        EXPECT_NEAR(ticks[1] - ticks[0], c.step, 1e-9) << c.begin;
        EXPECT_NEAR(div.lowerBound(), plot.axisStart, 1e-12) << c.begin;
        EXPECT_EQ(plot.timeGrid.size(), c.grid) << c.begin;
        EXPECT_EQ(plot.axisScaleDraw(QwtPlot::xBottom)->label(c.at).text(), QString::fromLatin1(c.label)) << c.begin;
        // Before any step has been chosen, the cross waits at the first grid entry and at the
        // lower frequency limit.
        EXPECT_EQ(plot.marker->xValue(), plot.timeGrid.first());
        EXPECT_DOUBLE_EQ(plot.marker->yValue(), std::log(2.0));
    }
    // beginTime is static and outlives the widgets, so it still holds the last case: 10 * 3600 + 7
    // = 36007 seconds of the day.
    EXPECT_NEAR(TimeFrequencyPlot::beginTime.time_of_day().total_seconds(), 36007, 0);
    // Back to not-a-date-time, so that later tests in this process do not inherit this begin time.
    TimeFrequencyPlot::beginTime = ptime();
}

TEST(TimeFrequencyPlot, MarkerSitsAtTheDominantFrequencyOfTheStep)
{
    useAlgorithmFile(kDefaultPwa);
    TimeFrequencyPlotWidget widget(nullptr);
    ASSERT_EQ(widget.init(), 0);
    TimeFrequencyPlot &plot = *widget.plot;
    SourceResultStore store;
    // Four slots of a quarter second match the range of 1.0 s set below, which gives the time grid
    // entries 0 to 3.
    plot.slotCount = 4;
    plot.resultStore = &store;
    widget.setTimeRange(time_from_string("2024-03-01 12:00:00"), time_from_string("2024-03-01 12:00:01"), 1.0);
    // Each row holds its own value, 1 for the shortest period up to 65 for the longest, so that
    // the buffer check at the end can tell which bin ended up where.
    ublas_matrix_fc block(65, 3);
    for (size_t r = 0; r < 65; ++r)
        for (size_t c = 0; c < 3; ++c)
            block(r, c) = 1.0f + r;
    // The dominant bins of the three steps: the first row, the last row and one in between. They
    // count from the shortest period, so 0 means 32 Hz and 64 means 2 Hz.
    store.setPowerSpectra(block, {0, 64, 10});
    widget.addBlock(block);
    plot.setCurrentTimeIndex(0);
    EXPECT_DOUBLE_EQ(plot.marker->yValue(), std::log(plot.frequencies.last())) << "the shortest period, not averaged";
    EXPECT_NEAR(std::exp(plot.marker->yValue()), 32.0, 1e-4);
    plot.setCurrentTimeIndex(1);
    // Any bin but 0 is shown at the geometric mean of its own frequency and that of the next
    // shorter period. For bin 64 these are 2 Hz and 2 * 2^(1/16) Hz.
    EXPECT_NEAR(plot.marker->yValue(), std::log(std::sqrt(2.0 * 2.0 * std::pow(2.0, 1 / 16.0))), 1e-6);
    EXPECT_DOUBLE_EQ(plot.marker->xValue(), plot.timeGrid[1]);
    plot.setCurrentTimeIndex(2);
    // Bins 10 and 9 average to 9.5 sixteenths of an octave below the top: 32 / 2^(9.5/16), about
    // 21.2 Hz.
    EXPECT_NEAR(plot.marker->yValue(), std::log(32.0 / std::pow(2.0, 9.5 / 16.0)), 1e-6);
    // A step index without a grid entry leaves the marker where it is.
    plot.setCurrentTimeIndex(4);
    EXPECT_DOUBLE_EQ(plot.marker->xValue(), plot.timeGrid[2]);

    // The second block has three steps for the one slot left: the rest is dropped.
    store.appendPowerSpectra(block, {1, 1, 1});
    widget.addBlock(block);
    // The slot counter moves on by all steps received, 3 + 3 = 6, although the buffer has only
    // four slots. It may therefore exceed slotCount and must not be used as an index unchecked.
    EXPECT_EQ(plot.nextSlot, 6);
    EXPECT_EQ(plot.powerBuffer.size1(), 4u);
    // The buffer is laid out slot by bin, the transpose of a block, with the bins in the block's
    // order. Slot 3 took the first step of the second block, whose last row holds 1 + 64 = 65.
    EXPECT_DOUBLE_EQ(plot.powerBuffer(3, 64), 65.0);
    EXPECT_EQ(plot.values.size(), 4 * 65);
    TimeFrequencyPlot::beginTime = ptime();
}

TEST(TimeFrequencyPlot, WithoutLargestPowerEverythingShowsTheFloor)
{
    useAlgorithmFile(kDefaultPwa);
    TimeFrequencyPlot plot(nullptr);
    ASSERT_EQ(plot.init(), 0);
    SourceResultStore store;
    plot.slotCount = 2;
    plot.resultStore = &store;
    ublas_matrix_fc block(3, 2);
    block.clear();
    // All powers are zero and no dominant bins are given, so the store has no positive largest
    // power to which the values could be related.
    store.setPowerSpectra(block, {});
    plot.appendBlock(block);
    // Three bins by two slots. The values lie on the same logarithmic scale as the frequency axis,
    // so the floor is the log of the lower limit, 2 Hz; a NaN would fail the comparison below.
    ASSERT_EQ(plot.values.size(), 6);
    for (double v : plot.values)
        EXPECT_DOUBLE_EQ(v, std::log(2.0));
}

TEST(TimeFrequencyPlotWidget, MissingAlgorithmFileFailsInitWithoutPlotInTheGrid)
{
    // The folder still gets the schema, so the algorithm file is the one thing absent.
    useAlgorithmFile(nullptr);
    TimeFrequencyPlotWidget widget(nullptr);
    EXPECT_EQ(widget.init(), -1);
    EXPECT_EQ(widget.layout->count(), 0);
}

// Rows of the power matrix are bins from the shortest period; columns are slotTotal. Pairs of equal
// bins and slotTotal form plateaus whose common corner shows the plateau's own value whatever the
// bilinear resampling does around it.
QJsonArray plateauPower(const double (&plateau)[3][3], int slotTotal, int filledSlots)
{
    QJsonArray rows;
    for (int bin = 0; bin < 6; ++bin) {
        QJsonArray row;
        // Slots from filledSlots on get 0.0 without touching the plateau array. That matters with
        // slotTotal 8: slot 6 would read column 3 of an array that has columns 0 to 2, so
        // filledSlots must not exceed 6.
        for (int slot = 0; slot < slotTotal; ++slot)
            row.append(slot < filledSlots ? plateau[bin / 2][slot / 2] : 0.0);
        rows.append(row);
    }
    return rows;
}

// Tests that read real pixels. A skip in SetUp keeps the test body from running, so outside the
// child process no window is opened.
class TimeFrequencyOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of TimeFrequencyUnderXvfb.EveryCheckPassesOnTheScreen";
    }
};

TEST_F(TimeFrequencyOnScreen, ColoursOfAKnownPowerMatrixMatchNumpy)
{
    // Folder for the screenshots. They are there to be looked at; the checks use the images in
    // memory.
    const QString shots = qEnvironmentVariableIsSet("QUORVEX_TAMRIX_SHOTS") ? qEnvironmentVariable("QUORVEX_TAMRIX_SHOTS")
                                                                            : QuorvexTest::scratchRoot();
    useAlgorithmFile(kDefaultPwa);
    const double plateau[3][3] = {{100, 50, 25}, {12.5, 6.25, 3}, {70, 40, 9}};
    // Eight slots of 0.25 s make up the 2 s range set below.
    const int slotTotal = 8, filled = 6;
    // The three plateau columns fill slots 0 to 5; the blocks below fill only those.
    const QJsonArray power = plateauPower(plateau, slotTotal, filled);

    QProcess python;
    // The script gets the same matrix and the frequency limits 2 and 32, which are also the plot's
    // defaults. If the two differed, the colours would be scaled differently.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/Tamrix/TamrixGUI/tf_reference.py"),
                  QString::fromUtf8(QJsonDocument(QJsonObject{{"power", power}, {"L", 2}, {"U", 32}})
                                        .toJson(QJsonDocument::Compact))});
    // Also false when the interpreter could not be started, not just after 30 seconds.
    ASSERT_TRUE(python.waitForFinished(30000));
    const QJsonObject reference = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    // Output that is no JSON object parses to an empty one, so an error inside the script shows up
    // here together with its message.
    ASSERT_FALSE(reference.isEmpty()) << python.readAllStandardError().toStdString();
    const QJsonArray rgb = reference.value(QStringLiteral("rgb")).toArray();

    TimeFrequencyPlotWidget widget(nullptr);
    widget.samplingRate = 256.0;
    ASSERT_EQ(widget.init(), 0);
    widget.resize(820, 420);
    widget.show();
    // Pixel positions and the grabbed image depend on the final size of the canvas, which is
    // settled once the window is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    TimeFrequencyPlot &plot = *widget.plot;
    SourceResultStore store;
    plot.slotCount = slotTotal;
    plot.powerBuffer.resize(slotTotal, 65, false);
    // A resize that does not preserve leaves the elements undefined, and slots 6 and 7 are not
    // written by the blocks.
    plot.powerBuffer.clear();
    const ptime begin = time_from_string("2024-03-01 10:00:07.400");
    widget.setTimeRange(begin, begin + seconds(2), 2.0);
    plot.resultStore = &store;
    // Two blocks: slotTotal 0-3 and 4-5; slotTotal 6 and 7 stay empty.
    for (int first : {0, 4}) {
        // The second block continues at the slot where the first ended, so its two columns are
        // taken from columns 4 and 5 of the matrix.
        const int steps = first == 0 ? 4 : 2;
        ublas_matrix_fc block(6, steps);
        for (int bin = 0; bin < 6; ++bin)
            for (int i = 0; i < steps; ++i)
                block(bin, i) = static_cast<float>(power[bin].toArray()[first + i].toDouble());
        // The store receives each block before the widget does, since the plot consults it while
        // it takes the block in.
        if (first == 0)
            store.setPowerSpectra(block, {0, 1, 2, 3});
        else
            store.appendPowerSpectra(block, {4, 5});
        widget.addBlock(block);
    }
    QTest::qWait(200);
    QApplication::processEvents();
    // The conversion drops the alpha channel, so the pixels can be compared with opaque colours.
    const QImage canvas = plot.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    canvas.save(shots + QStringLiteral("/time_frequency_canvas.png"));
    widget.grab().save(shots + QStringLiteral("/time_frequency_widget.png"));

    // Height of one of the six raster rows: the four octaves from 2 to 32 Hz are divided evenly on
    // the logarithmic axis.
    const double dy = (std::log(32.0) - std::log(2.0)) / 6;
    for (int q = 0; q < 3; ++q) {
        for (int c = 0; c < 4; ++c) {
            const int bin = 2 * q;
            const int slot = 2 * c;
            // Raster rows count from the longest period at the bottom: bins 2q and 2q+1 meet at
            // row edge 6 - (2q + 1).
            const double y = std::log(2.0) + (6 - (2 * q + 1)) * dy;
            // The edge between slots 2c and 2c + 1: for c = 1 it lies 0.75 s after the axis start.
            // The column c = 3 falls on the two empty slots, so their colour is compared with the
            // reference too.
            const double x = plot.axisStart + 0.25 * (2 * c + 1);
            const int px = qRound(plot.transform(QwtPlot::xBottom, x));
            const int py = qRound(plot.transform(QwtPlot::yLeft, y));
            const QColor seen = canvas.pixelColor(px, py);
            const QJsonArray expected = rgb[bin].toArray()[slot].toArray();
            SCOPED_TRACE(testing::Message() << "bin " << bin << " slot " << slot << " pixel " << px << "," << py);
            // The tolerance lets a channel differ by one step of 255, as the two sides may round
            // differently.
            EXPECT_NEAR(seen.red(), expected[0].toDouble(), 1.5);
            EXPECT_NEAR(seen.green(), expected[1].toDouble(), 1.5);
            EXPECT_NEAR(seen.blue(), expected[2].toDouble(), 1.5);
        }
    }
    // The empty slotTotal show the lower end of the map.
    EXPECT_EQ(canvas.pixelColor(qRound(plot.transform(QwtPlot::xBottom, plot.axisStart + 1.9)), canvas.height() / 2),
              QColor(0, 0, 128));
    // The marker's cross: its vertical line at slot 3's grid entry.
    store.dominantBins[3] = 2.0f;
    plot.setCurrentTimeIndex(3);
    QApplication::processEvents();
    const QImage marked = plot.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    marked.save(shots + QStringLiteral("/time_frequency_marker.png"));
    const int markerX = qRound(plot.transform(QwtPlot::xBottom, plot.timeGrid[3]));
    int redRows = 0;
    for (int y = 0; y < marked.height(); ++y)
        redRows += marked.pixelColor(markerX, y) == QColor(Qt::red) ? 1 : 0;
    // A few red pixels could come from the map or from the horizontal line. More than half of the
    // column can only be the vertical line.
    EXPECT_GT(redRows, marked.height() / 2);
    TimeFrequencyPlot::beginTime = ptime();
}

// A marker that is no whole number of 0.25 s slots (10.9 s: 43 slots, 10.75 s) draws each slot
// over its own quarter second of the time axis, where the time labels and the step's cross put
// it: the one hot slot 40 has its middle at 10.125 s from the axis start, and the cross of step
// 40 stands on it, not 40.5 slots' shares of the 0.15 s left over (0.14 s) later.
TEST_F(TimeFrequencyOnScreen, SlotsOfAMarkerOfNoWholeSlotsLieOnTheirQuarterSeconds)
{
    useAlgorithmFile(kDefaultPwa);
    // 10.9 / 0.25 is 43.6, and the part slot is not counted. Slot 40 spans 10.0 to 10.25 s.
    const int slotTotal = 43, hot = 40;
    TimeFrequencyPlotWidget widget(nullptr);
    widget.samplingRate = 256.0;
    ASSERT_EQ(widget.init(), 0);
    widget.resize(1200, 420);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    TimeFrequencyPlot &plot = *widget.plot;
    SourceResultStore store;
    plot.slotCount = slotTotal;
    plot.powerBuffer.resize(slotTotal, 65, false);
    plot.powerBuffer.clear();
    const ptime begin = time_from_string("2024-03-01 10:00:07.000");
    widget.setTimeRange(begin, begin + milliseconds(10900), 10.9);
    ASSERT_EQ(plot.timeGrid.size(), slotTotal);
    plot.resultStore = &store;
    ublas_matrix_fc block(6, slotTotal);
    for (int bin = 0; bin < 6; ++bin)
        for (int i = 0; i < slotTotal; ++i)
            block(bin, i) = i == hot ? 100.0f : 1.0f;
    // Dominant bin 0 for every slot puts the horizontal line of the cross at the top of the map,
    // away from the row scanned below.
    store.setPowerSpectra(block, QList<int>::fromVector(QVector<int>(slotTotal, 0)));
    widget.addBlock(block);
    plot.setCurrentTimeIndex(hot);
    QTest::qWait(200);
    QApplication::processEvents();
    const QImage canvas = plot.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The hot slot's band along a row: every pixel of the map off its dark blue floor, but for
    // the cross's own red line and the grey of the canvas where no slot lies; its middle is the
    // slot's centre.
    const int row = canvas.height() / 4;
    // Start values that leave last below first if no pixel qualifies, which the assertion after
    // the loop catches.
    int first = canvas.width(), last = -1;
    for (int x = 0; x < canvas.width(); ++x) {
        const QColor c = canvas.pixelColor(x, row);
        const bool grey = c.red() == c.green() && c.green() == c.blue();
        // The sum is the distance from the floor colour (0, 0, 128): a pixel (0, 0, 135) gives 7
        // and is passed over, while (0, 0, 150) gives 22 and counts as part of the band.
        if (grey || c == QColor(Qt::red) || c.red() + c.green() + std::abs(c.blue() - 128) < 12)
            continue;
        first = std::min(first, x);
        last = std::max(last, x);
    }
    ASSERT_GE(last, first);
    // Resampling widens the band to both sides alike, so its middle still marks the centre of the
    // slot.
    const double band = (first + last) / 2.0;
    // The difference of two positions gives a width in pixels, whatever the offset of the axis.
    const double quarter = plot.transform(QwtPlot::xBottom, 0.25) - plot.transform(QwtPlot::xBottom, 0.0);
    EXPECT_NEAR(band, plot.transform(QwtPlot::xBottom, plot.axisStart + 0.25 * hot + 0.125), 2.0)
        << "a quarter second is " << quarter << " pixels";
    const double cross = plot.transform(QwtPlot::xBottom, plot.timeGrid[hot]);
    // The cross may stand anywhere within the hot slot, not just at its centre, with one pixel to
    // spare for rounding.
    EXPECT_GE(cross, band - quarter / 2 - 1);
    EXPECT_LE(cross, band + quarter / 2 + 1);
    TimeFrequencyPlot::beginTime = ptime();
}

TEST(TimeFrequencyUnderXvfb, EveryCheckPassesOnTheScreen)
{
    // Without Xvfb the on-screen checks do not run at all, and the skip makes that visible in the
    // results.
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    const QuorvexTest::XvfbChildRun run =
        QuorvexTest::runChildOnXvfb(kChildVariable, QStringLiteral("TimeFrequencyOnScreen.*"), 60000);
    ASSERT_TRUE(run.started && run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // An exit code of 0 is not enough: googletest also returns it when the tests were skipped. The
    // child must report passed tests and no skip.
    EXPECT_TRUE(run.output.contains("[  PASSED  ]") && !run.skipped) << run.output.toStdString();
}

}  // namespace
