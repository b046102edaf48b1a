// The ICU trend window on an Xvfb display, set up as the ICU plug-in sets it up and wired to the
// plug-in's result database manager by the plug-in's own wiring, on embedded Firebird and the
// MariaDB server of tests/services/mariadb.sh. Results are stored through the manager's insert
// slots (the stored row format): 30 minutes of aEEG at 5 and 50 uV, heart rate at 100 bpm, the
// seizure probability at 0.8 for 10 minutes, a "Seizure AC" and a "Seizure ESE" marker inside
// them and a burst-suppression stretch. The grabbed window is measured at those places; the jump
// texts are read back by xmllint; navigation, trace actions, settings, closing, the demo mode and
// the result protocol's edges are driven through QTest.
#include "Ambrel.h"
#include "AmbrelFixture.h"
#include "EncryptedJsonSettings.h"
#include "Legibility.h"
#include "LogCapture.h"
#include "MarkerListICU.h"
#include "MarkerTableViewICU.h"
#include "MarkerTableModel.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"
#include "VeltriICUWidget.h"
#include "VeltriICUWindow.h"
#include "VeltriWindow.h"
#include "XvfbChild.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QResource>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qwt_plot_canvas.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <cmath>
#include <functional>

using namespace AmbrelTest;
namespace pt = boost::posix_time;

namespace {

const char *const kChildVariable = "VELTRI_ICU_WINDOW_ON_SCREEN";
const pt::ptime kBegin = time_from_string("2026-03-01 12:00:00");
const int kProcessed = 1800;  // seconds stored and processed
const QColor kSeizureAC(255, 232, 115), kSeizureESE(255, 157, 115);
const QColor kAEEGCurve(52, 59, 143), kBurstSuppression(255, 130, 130);

QString editText(const pt::ptime &t)
{
    return QString::fromStdString(pt::to_iso_extended_string(t)).replace(QLatin1Char('T'), QLatin1Char(' ')).left(19);
}

// QUORVEX_ICU_WINDOW_SHOTS names a folder that keeps the window's images for a look afterwards.
void keepShot(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("QUORVEX_ICU_WINDOW_SHOTS");
    if (!folder.isEmpty())
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// An element's text of a jump request as xmllint reads it; empty when the text is no XML.
QString xmllintText(const QString &xml, const char *path)
{
    QByteArray out, err;
    const int status = QuorvexTest::runProgram(QStringLiteral("xmllint"),
                                               {QStringLiteral("--xpath"), QStringLiteral("string(%1)").arg(QLatin1String(path)),
                                                QStringLiteral("-")},
                                               xml.toUtf8(), &out, &err);
    if (out.endsWith('\n'))
        out.chop(1);
    return status == 0 ? QString::fromUtf8(out) : QString();
}

class ICUWindowOnScreen : public AmbrelDatabaseTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of ICUWindowUnderXvfb.EveryCheckPassesOnTheScreen";
        AmbrelDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
        QFile::remove(machineSettingsFilePath(QStringLiteral("VeltriICUSettings")));

        // As the plug-in does: the window first, wired to the manager, then the manager's start.
        window = std::make_unique<VeltriICUWindow>();
        window->setWindowTitle(QStringLiteral("Quorvex acute care - not for clinical use"));
        manager = std::make_unique<ResultDBManager>();
        ASSERT_TRUE(Ambrel::connectWindowToManager(window.get(), manager.get()));
        errors = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_sendError);
        guiInits = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_initGUI);
        manager->slot_initDatabaseAndSession(plugin, session, db.args(), kBegin, ptime(), 41);
        const QString sep = QStringLiteral("\n__SEP__");
        manager->slot_storeParameterBlock(aEEGConfigText({"Left", "Right"}) + sep + hrConfigText() + sep +
                                          seizureConfigText(3));
        ASSERT_EQ(guiInits->count(), 1) << errorTexts().toStdString();
    }

    void TearDown() override
    {
        window.reset();
        if (manager)
            manager->slot_exit();
        manager.reset();
    }

    // The plug-in's start of the window once the manager knows the output configurations.
    void initWindow()
    {
        const QList<QVariant> configs = guiInits->first();
        VeltriICUWidget *w = window->plot;
        w->aEEGConfig = configs.at(0).value<s_OutputConfig>();
        w->hrConfig = configs.at(1).value<s_OutputConfig>();
        w->seizureICUConfig = configs.at(2).value<s_OutputConfig>();
        w->samplingRate = Rational::Rational<int>(256, 1);
        window->dbArgs = db.args();
        window->connectionName = QStringLiteral("VLGUI");
        window->sessionWorkUpID = manager->sessionWorkUpID;
        window->sessionID = manager->sessionID;
        ASSERT_EQ(window->init(), 0);
        window->setSelection(kBegin, kBegin, false);
        window->resize(1260, 780);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(300);
    }

    // Thirty minutes of results in the stored row format, through the manager's insert slots.
    void storeResults()
    {
        s_AEEGMarker aeeg;
        aeeg.timeIdx = 0;
        aeeg.result = ublas_matrix_dc(2 * kProcessed, 2);
        for (size_t r = 0; r < aeeg.result.size1(); ++r)
            for (size_t c = 0; c < 2; ++c)
                aeeg.result(r, c) = r % 2 ? 50.0 : 5.0;
        manager->slot_sendAEEGMarkerToInsert({{0, aeeg}});
        s_heartRateResults hr;
        hr.timeIdx = 0;
        hr.heartRateResult = ublas_matrix_dc(kProcessed, 1, 100.0);
        manager->slot_sendHRMarkerToInsert({{0, hr}});
        s_SeizureICUResult icu;
        icu.timeIdx = 0;
        icu.result = ublas_matrix_dc(kProcessed, 3, 0.0);
        for (int r = 600; r < 1200; ++r) {
            icu.result(size_t(r), 0) = 0.8;
            icu.result(size_t(r), 1) = 1.0;
            icu.result(size_t(r), 2) = (r - 600) / 3600.0;
        }
        manager->slot_sendSeizuresICUDataToInsert({{0, icu}});
        dorvikBGEEGMap background;
        for (int s = 0; s < kProcessed; s += 10) {
            s_BGEEGMarker m;
            m.markerID = s / 10;
            m.beginTime = kBegin + pt::seconds(s);
            m.endTime = m.beginTime + pt::seconds(10);
            m.continuityIndex = 3;
            m.suppressionFlag = s >= 1320 && s < 1500;
            m.voltage = 25;
            m.voltageBurst = 40;
            m.voltageIBI = 10;
            m.Tburst = 1;
            m.Tibi = 3;
            m.freqDeltaPerc = 40;
            m.freqThetaPerc = 30;
            m.freqAlphaPerc = 20;
            m.freqBetaPerc = 10;
            background[m.markerID] = m;
        }
        manager->slot_sendBGEEGMarkerToInsert(background);
        dorvikSeizureMap seizures;
        for (const auto &[id, type, from] : {std::tuple<int, const char *, int>{1, "Seizure AC", 660},
                                             std::tuple<int, const char *, int>{2, "Seizure ESE", 900}}) {
            s_SeizureMarker m;
            m.markerID = id;
            m.beginTime = kBegin + pt::seconds(from);
            m.endTime = m.beginTime + pt::seconds(180);
            m.markerType = QLatin1String(type);
            seizures[id] = m;
        }
        manager->slot_sendSeizureMarkerToInsert(seizures);
        manager->slot_updateActProcEnd(float(kProcessed));
        ASSERT_EQ(errors->count(), 0) << errorTexts().toStdString();
    }

    // Waits until the window holds everything stored (the answers arrive as the manager's
    // signals; the "possible" requests repeat until a page comes back empty).
    bool allReceived(size_t seizureMarkers = 2)
    {
        VeltriICUWidget *w = window->plot;
        return QTest::qWaitFor(
            [&] {
                return w->seizureMarkers.size() == seizureMarkers && !w->seizuresICUResults.empty() && !w->aEEGMarkers.empty() &&
                       !w->hrResults.empty() && w->bgEEGMarkers.size() == size_t(kProcessed / 10);
            },
            5000);
    }

    // The window's own logic, which no engine changes, is checked once.
    void onFirebirdOnly()
    {
        if (GetParam() != Engine::Firebird)
            GTEST_SKIP() << "the engine plays no part";
    }

    PlotBase *mainTerm() const { return window->plot->mainTermPlot; }
    double visibleWidth() const { return mainTerm()->visibleUpper - mainTerm()->visibleLower; }
    double viewStart() const { return mainTerm()->visibleLower - mainTerm()->xOffset; }
    // Places in the trend widget's image (the whole column of plots, also the part that the
    // scroll area hides): the column of a second after the begin on a plot's canvas, the row of a
    // value.
    QPoint canvasOrigin(PlotBase *plot) const { return plot->canvas()->mapTo(window->plot, QPoint(0, 0)); }
    double columnOf(PlotBase *plot, double second) const
    {
        return canvasOrigin(plot).x() + plot->canvasMap(QwtPlot::xBottom).transform(plot->xOffset + second);
    }
    double rowOf(PlotBase *plot, double value) const
    {
        return canvasOrigin(plot).y() + plot->canvasMap(QwtPlot::yLeft).transform(value);
    }
    // The rows of a plot's canvas in one column that have the colour.
    std::vector<int> rowsWithColour(const QImage &image, PlotBase *plot, int column, const QColor &colour) const
    {
        std::vector<int> rows;
        const int top = canvasOrigin(plot).y();
        for (int y = top; y < top + plot->canvas()->height(); ++y)
            if (image.pixelColor(column, y).rgb() == colour.rgb())
                rows.push_back(y);
        return rows;
    }
    // The first and last column of a plot's canvas with the colour, in any row.
    std::pair<int, int> columnsWithColour(const QImage &image, PlotBase *plot, const QColor &colour) const
    {
        const QRect r(canvasOrigin(plot), plot->canvas()->size());
        int first = -1, last = -1;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (image.pixelColor(x, y).rgb() == colour.rgb()) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }
    // The trend widget's image; the window's own is kept beside it for a look.
    QImage grabbed(const QString &name)
    {
        QTest::qWait(200);
        keepShot(window->grab().toImage(), name);
        const QImage image = window->plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        keepShot(image, name + QStringLiteral("-plots"));
        return image;
    }

    // The window as the user has it: active, its keys going to the widget with the focus.
    bool activated()
    {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }
    // A key pressed and released on the keyboard: to whichever widget has the focus at each.
    void typeKey(int key) { QTest::keyClick(window->windowHandle(), Qt::Key(key)); }
    // The comment editor of the marker list's row opened as the user opens it: a click on the
    // row's comment, then F2; empty when no editor has the focus.
    QLineEdit *openCommentEditor(int row)
    {
        MarkerTableViewICU *view = window->markerList->tableView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(view->model->index(row, 4)).center());
        QApplication::processEvents();
        typeKey(Qt::Key_F2);
        QApplication::processEvents();
        return qobject_cast<QLineEdit *>(QApplication::focusWidget());
    }

    // The marker list's key of a row, and the comment of a marker wherever the list has it now.
    int markerOfRow(int row) const { return window->markerList->tableView()->model->index(row, 0).data().toInt(); }
    QString commentOfMarker(int marker) const
    {
        const MarkerTableModel *model = window->markerList->tableView()->model;
        for (int row = 0; row < model->rowCount(); ++row)
            if (markerOfRow(row) == marker)
                return model->index(row, 4).data().toString();
        return QString();
    }

    std::unique_ptr<VeltriICUWindow> window;
    std::unique_ptr<ResultDBManager> manager;
};

// The stored results reach the window through the manager and stand at their times and values:
// the two marker bars in their colours over their spans, the probability at 0.8 over its ten
// minutes only, both aEEG levels on their rows, the burst-suppression stretch in red; the marker
// list lists both markers; the processed end is in the title.
TEST_P(ICUWindowOnScreen, StoredResultsAreDrawnAtTheirTimesAndValues)
{
    storeResults();
    initWindow();
    ASSERT_TRUE(allReceived()) << errorTexts().toStdString();
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" - analyzing - current endtime: 2026-03-01 12:30:00")))
        << window->windowTitle().toStdString();
    window->zoomSlider->setValue(4);  // 30 min
    window->plot->moveToPointInTime(kBegin);
    window->plot->updateScrollBarPosition();
    const QImage image = grabbed(QStringLiteral("icu-window-%1").arg(QString::fromStdString(CindorTest::engineName(
                                     ::testing::TestParamInfo<Engine>(GetParam(), 0)))));

    // Marker bars: first and last column of each colour in the strip against the span's ends.
    PlotBase *strip = window->plot->markersPlot;
    for (const auto &[colour, from] : {std::pair<QColor, int>{kSeizureAC, 660}, std::pair<QColor, int>{kSeizureESE, 900}}) {
        SCOPED_TRACE(colour.name().toStdString());
        const auto [first, last] = columnsWithColour(image, strip, colour);
        ASSERT_GE(first, 0);
        EXPECT_NEAR(first, columnOf(strip, from), 2.0);
        EXPECT_NEAR(last, columnOf(strip, from + 180), 2.0);
    }

    // The probability: inside its ten minutes the curve's highest coloured row stands at 0.8;
    // before them nothing coloured rises above the zero line.
    PlotBase *probability = window->plot->seizureProbabilityPlot;
    const QColor fill = window->plot->seizureICUColor;
    const auto topOfColour = [&](double second) {
        int top = -1;
        const int x = int(std::lround(columnOf(probability, second)));
        const int canvasTop = canvasOrigin(probability).y();
        for (int y = canvasTop; y < canvasTop + probability->canvas()->height() && top < 0; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) < 60 ||
                c.rgb() == fill.darker(150).rgb())
                top = y;
        }
        return top;
    };
    EXPECT_NEAR(topOfColour(900), rowOf(probability, 0.8), 2.0);
    const int before = topOfColour(300);
    EXPECT_TRUE(before < 0 || before >= rowOf(probability, 0.0) - 2) << before;

    // The aEEG of each region: rows of the curve colour at the 5 and the 50 uV values.
    for (PlotAEEGLR *plot : window->plot->aEEGPlots) {
        const std::vector<int> rows = rowsWithColour(image, plot, int(columnOf(plot, 450)), kAEEGCurve);
        ASSERT_FALSE(rows.empty());
        EXPECT_NEAR(rows.front(), rowOf(plot, 10 * std::log10(50.0)), 2.0);
        EXPECT_NEAR(rows.back(), rowOf(plot, 5.0), 2.0);
    }

    // The heart rate on its 100 bpm row.
    {
        PlotBase *hr = window->plot->heartRatePlot;
        double value = 0;
        EXPECT_TRUE(window->plot->hrBuffer->valueAtIndex(0, 900, value));
        EXPECT_DOUBLE_EQ(value, 100.0);
        const std::vector<int> rows = rowsWithColour(image, hr, int(columnOf(hr, 450)), QColor(100, 100, 100));
        ASSERT_FALSE(rows.empty());
        EXPECT_NEAR(rows.front(), rowOf(hr, 100.0), 2.0);
    }

    // The burst-suppression stretch from 22:00 to 25:00 minutes.
    const auto [bsFirst, bsLast] = columnsWithColour(image, window->plot->continuityPlot, kBurstSuppression);
    ASSERT_GE(bsFirst, 0);
    EXPECT_NEAR(bsFirst, columnOf(window->plot->continuityPlot, 1320), 2.0);
    EXPECT_NEAR(bsLast, columnOf(window->plot->continuityPlot, 1500), 2.0);

    // The marker list shows both ICU markers once the seizure answer asked it to re-read.
    MarkerTableModel *model = window->markerList->markerTableView->model;
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 5000)) << model->rowCount();
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
}

// An analysis restarted at 1000 s has the stored results cut there: the probability
// curve ends at the restart as the aEEG curve does, and nothing of the deleted 0.8 stretch
// (600 s to 1200 s) is drawn after it, instead of the seizure rows keeping the deleted values
// on screen until the new results overwrite them.
TEST_P(ICUWindowOnScreen, ARestartCutsTheSeizureCurvesAtTheRestart)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    storeResults();
    initWindow();
    ASSERT_TRUE(allReceived()) << errorTexts().toStdString();
    VeltriICUWidget *w = window->plot;
    ASSERT_EQ(w->seizureBuffer->fillLevel, kProcessed);
    // What the manager announces when it cuts each stream's stored row at the restart point.
    window->slot_sendAEEGMarkersAboutToBeDeletedToUI({2000});
    window->slot_sendSeizuresICUDataAboutToBeDeletedToUI({1000});
    EXPECT_EQ(w->aEEGBuffer->fillLevel, 2000);
    EXPECT_EQ(w->seizureBuffer->fillLevel, 1000);
    double value = 0;
    EXPECT_FALSE(w->seizureBuffer->valueAtIndex(0, 1100, value));

    window->zoomSlider->setValue(4);  // 30 min
    w->moveToPointInTime(kBegin);
    w->updateScrollBarPosition();
    const QImage image = grabbed(QStringLiteral("icu-window-restart"));
    PlotBase *probability = w->seizureProbabilityPlot;
    const QColor fill = w->seizureICUColor;
    const auto topOfColour = [&](double second) {
        const int x = int(std::lround(columnOf(probability, second)));
        const int canvasTop = canvasOrigin(probability).y();
        for (int y = canvasTop; y < canvasTop + probability->canvas()->height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) < 60 ||
                c.rgb() == fill.darker(150).rgb())
                return y;
        }
        return -1;
    };
    EXPECT_NEAR(topOfColour(900), rowOf(probability, 0.8), 2.0);
    for (double second : {1050.0, 1100.0, 1150.0})
        EXPECT_EQ(topOfColour(second), -1) << second;
}

// Texts that must be read at a glance: the white channel names of the aEEG and heart-rate
// legends stand out from their pictures (contrast at least 4.5), and on the seizure axes, at the
// plots' least height, every tick label keeps rows of its own ("th 90%" below "100%").
TEST_P(ICUWindowOnScreen, LegendNamesAndSeizureTickLabelsAreLegible)
{
    onFirebirdOnly();
    initWindow();
    const QList<QLabel *> names = window->findChildren<QLabel *>(QStringLiteral("channelLbl"));
    QStringList texts;
    for (QLabel *name : names) {
        texts << name->text();
        EXPECT_GE(QuorvexTest::whiteTextContrast(name), 4.5) << name->text().toStdString();
    }
    EXPECT_EQ(texts, (QStringList{"Left", "Right", "BPM"}));

    VeltriICUWidget *w = window->plot;
    for (PlotSeizuresICU *plot : {w->seizureProbabilityPlot, w->seizureBurdenShortTimePlot, w->seizureBurdenLongTimePlot}) {
        QwtScaleWidget *scale = plot->axisWidget(QwtPlot::yLeft);
        const QImage axis = scale->grab().toImage().convertToFormat(QImage::Format_RGB32);
        keepShot(axis, QStringLiteral("seizure-axis-%1").arg(plot->threshold));
        const auto runs = QuorvexTest::darkRowRuns(axis, 0, axis.width() - 10);
        ASSERT_EQ(runs.size(), 3u) << "threshold " << plot->threshold << ", canvas " << plot->canvas()->height()
                                   << " px high";
        // Each label still stands by its tick: the tick's row lies in its run or within 3 rows.
        const QList<double> ticks = plot->axisScaleDiv(QwtPlot::yLeft).ticks(QwtScaleDiv::MajorTick);
        for (int k = 0; k < 3; ++k) {
            const int row = plot->canvas()->y() - scale->y() + qRound(plot->canvasMap(QwtPlot::yLeft).transform(ticks[k]));
            const auto &run = runs[size_t(2 - k)];
            EXPECT_TRUE(run.first - 3 <= row && row <= run.second + 3)
                << "tick " << ticks[k] << " at row " << row << ", label rows " << run.first << "-" << run.second;
        }
    }
}

// A view that reaches past the processed end: the aEEG curves end at the last stored value
// instead of running on at 0, and the grey band covers every curve and the continuity plot from
// that end to the right edge, while the processed part keeps no grey.
TEST_P(ICUWindowOnScreen, PastTheProcessedEndOnlyTheGreyBandIsDrawn)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    storeResults();
    initWindow();
    ASSERT_TRUE(allReceived()) << errorTexts().toStdString();
    window->zoomSlider->setValue(4);  // 30 min
    window->plot->moveToPointInTime(kBegin + pt::minutes(15));
    window->plot->updateScrollBarPosition();
    ASSERT_NEAR(viewStart(), 900.0, 60.0);
    const QImage image = grabbed(QStringLiteral("icu-window-past-the-end"));

    const QColor grey(204, 204, 204);
    std::vector<PlotBase *> plots(window->plot->aEEGPlots.begin(), window->plot->aEEGPlots.end());
    plots.push_back(window->plot->continuityPlot);
    plots.push_back(window->plot->heartRatePlot);
    for (PlotBase *plot : plots) {
        SCOPED_TRACE(plot->objectName().toStdString() + " " + plot->title().text().toStdString());
        const int end = int(std::lround(columnOf(plot, kProcessed)));
        const int right = canvasOrigin(plot).x() + plot->canvas()->width() - 1;
        ASSERT_GT(right - end, 100);
        // A quarter down: the continuity plot keeps the strip between its halves in the window's
        // colour.
        const int middle = canvasOrigin(plot).y() + plot->canvas()->height() / 4;
        for (int x = end + 3; x < right - 3; x += 7)
            ASSERT_EQ(image.pixelColor(x, middle).rgb(), grey.rgb()) << "column " << x << " of " << end << ".." << right;
        for (int x = canvasOrigin(plot).x() + 3; x < end - 3; x += 7)
            ASSERT_NE(image.pixelColor(x, middle).rgb(), grey.rgb()) << "column " << x << " before " << end;
    }
    for (PlotAEEGLR *plot : window->plot->aEEGPlots) {
        const auto [first, last] = columnsWithColour(image, plot, kAEEGCurve);
        ASSERT_GE(first, 0);
        EXPECT_NEAR(last, columnOf(plot, kProcessed), 2.0);
    }
}

// A processed end that the manager reports once, as it does each time it has stored up to a new
// end (the last time when the analysis ends): the grey band starts at that end on every plot at
// once, and the seizure plots' threshold band reaches it, instead of both standing at the end
// reported before and greying ten processed minutes.
TEST_P(ICUWindowOnScreen, TheGreyBandStartsAtTheProcessedEndJustReported)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    storeResults();
    initWindow();
    ASSERT_TRUE(allReceived()) << errorTexts().toStdString();
    const int newEnd = kProcessed + 600;
    QSignalSpy ends(manager.get(), &ResultDBManager::sig_updateProcEnd);
    manager->slot_updateActProcEnd(float(newEnd));
    ASSERT_EQ(ends.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->patientEnd == kBegin + pt::seconds(newEnd); }, 2000));
    window->zoomSlider->setValue(6);  // 60 min
    window->plot->moveToPointInTime(kBegin);
    window->plot->updateScrollBarPosition();
    const QImage image = grabbed(QStringLiteral("icu-window-new-end"));

    const QColor grey(204, 204, 204);
    std::vector<PlotBase *> plots(window->plot->aEEGPlots.begin(), window->plot->aEEGPlots.end());
    plots.push_back(window->plot->continuityPlot);
    plots.push_back(window->plot->heartRatePlot);
    for (PlotBase *plot : plots) {
        SCOPED_TRACE(plot->objectName().toStdString() + " " + plot->title().text().toStdString());
        const int middle = canvasOrigin(plot).y() + plot->canvas()->height() / 4;
        const struct
        {
            int second;
            bool isGrey;
        } columns[] = {{kProcessed + 60, false}, {newEnd - 60, false}, {newEnd + 60, true}, {newEnd + 600, true}};
        for (const auto &c : columns)
            EXPECT_EQ(image.pixelColor(int(std::lround(columnOf(plot, c.second))), middle).rgb() == grey.rgb(), c.isGrey)
                << "second " << c.second;
    }
    VeltriICUWidget *w = window->plot;
    for (PlotSeizuresICU *plot : {w->seizureProbabilityPlot, w->seizureBurdenShortTimePlot, w->seizureBurdenLongTimePlot}) {
        SCOPED_TRACE(plot->threshold);
        ASSERT_NE(plot->itemThreshold, nullptr);
        EXPECT_NEAR(plot->itemThreshold->boundingRect().right(), plot->xOffset + newEnd, 1e-6);
        ASSERT_NE(plot->processingDelayShape, nullptr);
        EXPECT_NEAR(plot->processingDelayShape->boundingRect().left(), plot->xOffset + newEnd, 1e-6);
    }
}

// A seizure marker that an earlier review hid (stored with visible 0): once the window has it and
// the marker list has re-read, its bar on the strip is hidden as its row in the list is, while the
// other marker's bar stays drawn, instead of the strip drawing every marker the plug-in sends.
TEST_P(ICUWindowOnScreen, AMarkerStoredHiddenIsHiddenOnTheStrip)
{
    storeResults();
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE markers SET visible = 0 WHERE beginTime = '2026-03-01 12:11:00.000'")));
    initWindow();
    ASSERT_TRUE(allReceived()) << errorTexts().toStdString();
    VeltriICUWidget *w = window->plot;
    int hidden = -1, shown = -1;
    for (const auto &entry : w->seizureMarkers)
        (entry.second.markerType == QLatin1String("Seizure AC") ? hidden : shown) = entry.first;
    ASSERT_TRUE(hidden >= 0 && shown >= 0);
    MarkerTableModel *model = window->markerList->markerTableView->model;
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 5000)) << model->rowCount();
    PlotMarkers *strip = w->markersPlot;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !strip->shapeItems.at(hidden)->isVisible(); }, 5000));
    EXPECT_TRUE(strip->shapeItems.at(shown)->isVisible());

    window->zoomSlider->setValue(4);  // 30 min
    window->plot->moveToPointInTime(kBegin);
    window->plot->updateScrollBarPosition();
    const QImage image = grabbed(QStringLiteral("icu-window-hidden-marker"));
    EXPECT_EQ(columnsWithColour(image, strip, kSeizureAC).first, -1);
    EXPECT_GE(columnsWithColour(image, strip, kSeizureESE).first, 0);
}

// A seizure marker that the user deleted on the viewer's EEG page (deleted 1): the window neither
// lists it nor draws its bar on the strip, while the other marker is listed and drawn, instead of
// showing a marker that the viewer no longer shows.
TEST_P(ICUWindowOnScreen, AMarkerDeletedInTheViewerIsNeitherListedNorDrawn)
{
    storeResults();
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE beginTime = '2026-03-01 12:11:00.000'")));
    initWindow();
    ASSERT_TRUE(allReceived(1)) << errorTexts().toStdString();
    VeltriICUWidget *w = window->plot;
    MarkerTableModel *model = window->markerList->markerTableView->model;
    QTest::qWaitFor([&] { return model->rowCount() == 1; }, 5000);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("Seizure ESE"));
    PlotMarkers *strip = w->markersPlot;
    for (const auto &entry : strip->shapeItems)
        EXPECT_EQ(entry.second->isVisible(), w->seizureMarkers.at(entry.first).markerType == QLatin1String("Seizure ESE"))
            << entry.first;

    window->zoomSlider->setValue(4);  // 30 min
    window->plot->moveToPointInTime(kBegin);
    window->plot->updateScrollBarPosition();
    const QImage image = grabbed(QStringLiteral("icu-window-deleted-marker"));
    EXPECT_EQ(columnsWithColour(image, strip, kSeizureAC).first, -1);
    EXPECT_GE(columnsWithColour(image, strip, kSeizureESE).first, 0);
}

// The jump texts: the button sends the cursor time to the front, a marker's time goes without;
// xmllint reads back every time exactly, also one with markup characters in it.
TEST_P(ICUWindowOnScreen, JumpTextsReadBackThroughXmllint)
{
    storeResults();
    initWindow();
    QSignalSpy goTo(window.get(), &VeltriICUWindow::sig_sendGoTo);
    window->cursorPosLineEdit->setText(QStringLiteral("2026-03-01 12:12:34"));
    QTest::keyClick(window->cursorPosLineEdit, Qt::Key_Return);
    QTest::mouseClick(window->jumpToEEGBtn, Qt::LeftButton);
    window->slot_jumpToEEG(QStringLiteral("2026-03-01 12:11:00.000"));
    window->slot_jumpToEEG(QStringLiteral("2026-03-01 12:11:00<b>&amp;\"'"));
    ASSERT_EQ(goTo.count(), 3);
    const struct
    {
        const char *time;
        const char *front;
    } expected[] = {{"2026-03-01 12:12:34", "true"},
                    {"2026-03-01 12:11:00.000", "false"},
                    {"2026-03-01 12:11:00<b>&amp;\"'", "false"}};
    for (int i = 0; i < 3; ++i) {
        const QString xml = goTo[i][0].toString();
        SCOPED_TRACE(xml.toStdString());
        EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Veltri\"><GoTo>")));
        EXPECT_EQ(xmllintText(xml, "/getResult/GoTo"), QString::fromUtf8(expected[i].time));
        EXPECT_EQ(xmllintText(xml, "/getResult/ComeToFront"), QLatin1String(expected[i].front));
    }
    // The marker's time in view moved only the cursor and the edit; the one elsewhere recentred.
    EXPECT_EQ(window->cursorPosLineEdit->text(), QStringLiteral("2026-03-01 12:11:00"));
}

// A cursor time left half typed when "Jump to EEG" is pressed (the input mask reports no end of
// editing for it) gets the last accepted time back, and that time is sent to the viewer, as on
// leaving the box, instead of the text as it stands ("2026-03-01 12:1").
TEST_P(ICUWindowOnScreen, AHalfTypedCursorTimeJumpsToTheLastAcceptedTime)
{
    storeResults();
    initWindow();
    for (const char *typed : {"202603011212", "2026030112", "20260"}) {
        SCOPED_TRACE(typed);
        QLineEdit *edit = window->cursorPosLineEdit;
        edit->setFocus();
        edit->setText(QStringLiteral("2026-03-01 12:12:34"));
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        QSignalSpy goTo(window.get(), &VeltriICUWindow::sig_sendGoTo);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(typed));
        QTest::mouseClick(window->jumpToEEGBtn, Qt::LeftButton);
        ASSERT_EQ(goTo.count(), 1);
        EXPECT_EQ(xmllintText(goTo.at(0).at(0).toString(), "/getResult/GoTo").toStdString(), "2026-03-01 12:12:34");
        EXPECT_EQ(edit->text().toStdString(), "2026-03-01 12:12:34");
    }
}

// A time typed into the cursor-time box, with its blank between date and time, moves the view
// there and leaves the marker selected in the list as it is stored: the blank is the box's
// character, not the list's key for hiding the selected marker, which still works elsewhere.
TEST_P(ICUWindowOnScreen, ATimeTypedIntoTheCursorBoxLeavesTheSelectedMarkerShown)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    storeResults();
    initWindow();
    ASSERT_TRUE(allReceived()) << errorTexts().toStdString();
    MarkerTableViewICU *view = window->markerList->tableView();
    ASSERT_TRUE(view);
    MarkerTableModel *model = view->model;
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 5000)) << model->rowCount();
    view->selectRow(0);
    const int marker = model->index(0, 0).data().toInt();
    auto visibleFlag = [&] {
        model->refresh();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toInt() == marker)
                return model->index(row, 1).data().toInt();
        return -1;
    };
    ASSERT_EQ(visibleFlag(), 1);
    view->selectRow(0);

    window->zoomSlider->setValue(0);  // 5 min
    window->plot->moveToPointInTime(kBegin);
    window->plot->updateScrollBarPosition();
    QLineEdit *edit = window->cursorPosLineEdit;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("2026-03-01 12:20:00"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("2026-03-01 12:20:00"));
    EXPECT_NEAR(viewStart() + visibleWidth() / 2, 1200.0, 2.0);
    EXPECT_EQ(visibleFlag(), 1);
    // Outside the box the key hides the selected marker as before.
    view->selectRow(0);
    ASSERT_EQ(model->index(0, 0).data().toInt(), marker);
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(visibleFlag(), 0);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
}

// Space held down on the window hides the selected marker once, as a single press does: the
// releases that the keyboard's repeat sends while the key is held are passed over, instead of
// each one toggling and storing the marker's visibility again (shown again after two of them).
TEST_P(ICUWindowOnScreen, SpaceHeldDownTogglesTheSelectedMarkerOnce)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    storeResults();
    initWindow();
    ASSERT_TRUE(allReceived()) << errorTexts().toStdString();
    MarkerTableViewICU *view = window->markerList->tableView();
    ASSERT_TRUE(view);
    MarkerTableModel *model = view->model;
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 5000)) << model->rowCount();
    view->selectRow(0);
    const int marker = model->index(0, 0).data().toInt();
    auto visibleFlag = [&] {
        model->refresh();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toInt() == marker)
                return model->index(row, 1).data().toInt();
        return -1;
    };
    ASSERT_EQ(visibleFlag(), 1);
    // As the keyboard sends a held key: a press, then release and press again for each repeat
    // (both marked as repeated), then the last release.
    auto sendSpace = [&](QEvent::Type type, bool repeated) {
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeated);
        QApplication::sendEvent(window.get(), &event);
    };
    for (int repeats : {1, 2, 3}) {
        SCOPED_TRACE(repeats);
        const int before = visibleFlag();
        view->selectRow(0);
        ASSERT_EQ(model->index(0, 0).data().toInt(), marker);
        sendSpace(QEvent::KeyPress, false);
        for (int i = 0; i < repeats; ++i) {
            sendSpace(QEvent::KeyRelease, true);
            sendSpace(QEvent::KeyPress, true);
        }
        sendSpace(QEvent::KeyRelease, false);
        EXPECT_EQ(visibleFlag(), before == 1 ? 0 : 1);
    }
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
}

// Space pressed on a button that has the keyboard focus (after a click on it) is the button's, as
// on any button: a pattern-type button toggles its type and comes up again, the jump button sends
// its jump once and comes up again, and the marker selected in the list keeps its stored
// visibility, instead of the release going to the list, hiding the marker and leaving the button
// held down.
TEST_P(ICUWindowOnScreen, SpaceOnAFocusedButtonIsTheButtons)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    storeResults();
    initWindow();
    ASSERT_TRUE(allReceived()) << errorTexts().toStdString();
    ASSERT_TRUE(activated());
    MarkerTableViewICU *view = window->markerList->tableView();
    ASSERT_TRUE(view);
    MarkerTableModel *model = view->model;
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 5000)) << model->rowCount();
    const int marker = model->index(0, 0).data().toInt();
    auto visibleFlag = [&] {
        model->refresh();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toInt() == marker)
                return model->index(row, 1).data().toInt();
        return -1;
    };
    ASSERT_EQ(visibleFlag(), 1);
    QSignalSpy goTo(window.get(), &VeltriICUWindow::sig_sendGoTo);
    auto *pattern = window->findChild<QPushButton *>(QStringLiteral("PDBtn"));
    ASSERT_TRUE(pattern);
    const bool patternChecked = pattern->isChecked();
    struct Case
    {
        QPushButton *button;
        int jumps;
    };
    for (const Case &c : {Case{pattern, 0}, Case{window->jumpToEEGBtn, 1}}) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        view->selectRow(0);
        ASSERT_EQ(model->index(0, 0).data().toInt(), marker);
        c.button->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), c.button);
        goTo.clear();
        typeKey(Qt::Key_Space);
        QApplication::processEvents();
        EXPECT_FALSE(c.button->isDown());
        EXPECT_EQ(goTo.count(), c.jumps);
        EXPECT_EQ(visibleFlag(), 1);
    }
    EXPECT_NE(pattern->isChecked(), patternChecked);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
}

// The arrow and page keys of the zoom slider, focused by a click, zoom as a drag of the slider to
// the same level does, instead of their release also stepping or paging the view.
TEST_P(ICUWindowOnScreen, KeysOfTheFocusedZoomSliderOnlyZoom)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    initWindow();
    window->slot_updateProcEnd(kBegin + pt::hours(4));
    QSlider *slider = window->zoomSlider;
    auto startAt = [&] {
        slider->setValue(6);  // 60 min
        window->plot->moveToPointInTime(kBegin + pt::hours(2));
        window->plot->updateScrollBarPosition();
        QApplication::processEvents();
    };
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        startAt();
        slider->setFocus();
        QTest::keyClick(slider, key);
        QApplication::processEvents();
        const int level = slider->value();
        EXPECT_NE(level, 6);
        const double byKey = viewStart();
        startAt();
        slider->setValue(level);
        QApplication::processEvents();
        EXPECT_NEAR(byKey, viewStart(), 1.0);
    }
}

// Left and Right typed into the cursor-time box move the box's text cursor only (as when a digit
// is corrected), instead of each release also stepping the trend view a single step; elsewhere
// in the window they still step it.
TEST_P(ICUWindowOnScreen, ArrowKeysInTheCursorBoxMoveOnlyItsTextCursor)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    initWindow();
    window->slot_updateProcEnd(kBegin + pt::hours(4));
    window->zoomSlider->setValue(6);  // 60 min
    window->plot->moveToPointInTime(kBegin + pt::hours(2));
    window->plot->updateScrollBarPosition();
    const double start = viewStart();
    ASSERT_NEAR(start, 7200.0, 1.0);
    QLineEdit *edit = window->cursorPosLineEdit;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    const int end = edit->cursorPosition();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Right);
    EXPECT_EQ(edit->cursorPosition(), end - 2);
    EXPECT_NEAR(viewStart(), start, 1e-6);
    window->plot->setFocus();
    QTest::keyClick(window->plot, Qt::Key_Left);
    EXPECT_NEAR(viewStart(), start - window->plot->scrollSingleStep * 60, 1.0);
}

// Left and Right typed into a marker's comment editor in the marker list move the editor's text
// cursor only, instead of each release also stepping the trend view a single step.
TEST_P(ICUWindowOnScreen, ArrowKeysInACommentEditorMoveOnlyItsTextCursor)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    storeResults();
    initWindow();
    ASSERT_TRUE(allReceived()) << errorTexts().toStdString();
    MarkerTableModel *model = window->markerList->tableView()->model;
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 5000)) << model->rowCount();
    window->slot_updateProcEnd(kBegin + pt::hours(4));
    window->zoomSlider->setValue(6);  // 60 min
    ASSERT_TRUE(activated());
    QLineEdit *editor = openCommentEditor(0);
    ASSERT_NE(editor, nullptr);
    window->plot->moveToPointInTime(kBegin + pt::hours(2));
    window->plot->updateScrollBarPosition();
    QApplication::processEvents();
    const double start = viewStart();
    ASSERT_NEAR(start, 7200.0, 1.0);
    for (const char c : {'s', 'e', 'e', 'n'})
        QTest::keyClick(window->windowHandle(), c);
    const int end = editor->cursorPosition();
    ASSERT_EQ(editor->text().right(4), QStringLiteral("seen"));
    for (int i = 0; i < 3; ++i)
        typeKey(Qt::Key_Left);
    typeKey(Qt::Key_Right);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->cursorPosition(), end - 2);
    EXPECT_NEAR(viewStart(), start, 1e-6);
}

// Up and Down pressed in a marker's comment editor in the marker list store the typed comment and
// move the selection one row, as they do in the list without an editor: the row above or below
// is selected and current, instead of the re-read after the store leaving no row selected.
TEST_P(ICUWindowOnScreen, UpAndDownInACommentEditorStoreTheCommentAndMoveOneRow)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    storeResults();
    initWindow();
    ASSERT_TRUE(allReceived()) << errorTexts().toStdString();
    MarkerTableViewICU *view = window->markerList->tableView();
    MarkerTableModel *model = view->model;
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 5000)) << model->rowCount();
    ASSERT_TRUE(activated());
    const std::tuple<const char *, int, Qt::Key, int> cases[] = {{"Down", 0, Qt::Key_Down, 1},
                                                                 {"Up", 1, Qt::Key_Up, 0}};
    for (const auto &[name, row, key, targetRow] : cases) {
        const int edited = markerOfRow(row);
        const int target = markerOfRow(targetRow);
        const QString before = commentOfMarker(edited);
        QLineEdit *editor = openCommentEditor(row);
        ASSERT_NE(editor, nullptr) << name;
        typeKey(Qt::Key_End);
        for (const char c : {'!', '?'})
            QTest::keyClick(window->windowHandle(), c);
        typeKey(key);
        QApplication::processEvents();
        EXPECT_FALSE(view->isEditing()) << name;
        EXPECT_EQ(commentOfMarker(edited), before + QStringLiteral("!?")) << name;
        const QModelIndexList selected = view->selectionModel()->selectedRows();
        EXPECT_EQ(selected.size(), 1) << name;
        EXPECT_EQ(selected.isEmpty() ? -1 : selected.first().data().toInt(), target) << name;
        EXPECT_EQ(view->currentIndex().sibling(view->currentIndex().row(), 0).data().toInt(), target) << name;
    }
}

// Tab, Shift+Tab and Return in a marker's comment editor in the marker list end it as with the
// comment left unchanged, also when the typed comment is stored (which re-reads the list): Tab
// moves on to the next row, Shift+Tab back to the time cell, Return stays on the row, which is
// selected and current; the list keeps the focus.
TEST_P(ICUWindowOnScreen, TabAndReturnInACommentEditorEndItAsWithoutAChange)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    storeResults();
    initWindow();
    ASSERT_TRUE(allReceived()) << errorTexts().toStdString();
    MarkerTableViewICU *view = window->markerList->tableView();
    MarkerTableModel *model = view->model;
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 5000)) << model->rowCount();
    ASSERT_TRUE(activated());
    const struct
    {
        const char *name;
        int row;
        Qt::Key key;
        int targetRow;
        int column;
    } cases[] = {{"Tab", 0, Qt::Key_Tab, 1, 1}, {"Shift+Tab", 1, Qt::Key_Backtab, 1, 3}, {"Return", 0, Qt::Key_Return, 0, 4}};
    for (const auto &c : cases) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (changed ? ", changed" : ", unchanged"));
            const int edited = markerOfRow(c.row);
            const int target = markerOfRow(c.targetRow);
            const QString before = commentOfMarker(edited);
            QLineEdit *editor = openCommentEditor(c.row);
            ASSERT_NE(editor, nullptr);
            if (changed) {
                typeKey(Qt::Key_End);
                QTest::keyClick(window->windowHandle(), '!');
            }
            typeKey(c.key);
            QApplication::processEvents();
            EXPECT_EQ(commentOfMarker(edited), before + (changed ? QStringLiteral("!") : QString()));
            const QModelIndexList selected = view->selectionModel()->selectedRows();
            EXPECT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.isEmpty() ? -1 : selected.first().data().toInt(), target);
            EXPECT_EQ(view->currentIndex().sibling(view->currentIndex().row(), 0).data().toInt(), target);
            EXPECT_EQ(view->currentIndex().column(), c.column);
            QWidget *focus = QApplication::focusWidget();
            EXPECT_TRUE(focus == view || (focus && view->isAncestorOf(focus)));
            // Shift+Tab opens the time cell's editor, as the list does: it is left unchanged.
            if (view->isEditing())
                typeKey(Qt::Key_Escape);
            QApplication::processEvents();
        }
    }
}

// Zoom labels change their unit between 90 min and 2 h and between 48 h and 3 d; a 2-hour range
// at the default zoom gives the scroll bar 180 + 30 minutes; forward steps stop at the maximum.
TEST_P(ICUWindowOnScreen, ZoomLabelsScrollRangeAndSteps)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    initWindow();
    const std::pair<int, const char *> labels[] = {{0, "5 min"}, {7, "90 min"}, {8, "2 h"},
                                                   {17, "48 h"}, {18, "3 d"},   {21, "7 d"}};
    for (const auto &[index, label] : labels) {
        window->zoomSlider->setValue(index);
        EXPECT_EQ(window->actZoomFactorLbl->text(), QLatin1String(label)) << index;
        EXPECT_NEAR(visibleWidth(), window->zoomLevels.at(index), 1e-6);
    }
    window->zoomSlider->setValue(8);
    QTest::mouseClick(window->defaultzoombtn, Qt::LeftButton);
    EXPECT_EQ(window->zoomSlider->value(), 9);
    EXPECT_EQ(window->scrollBar->singleStep(), 30);
    window->setSelection(kBegin, kBegin + pt::hours(2), false);
    EXPECT_EQ(window->scrollBar->maximum(), 210);

    window->slot_updateProcEnd(kBegin + pt::hours(6));
    window->zoomSlider->setValue(6);  // 60 min
    window->plot->moveToPointInTime(kBegin + pt::hours(5));
    window->plot->updateScrollBarPosition();
    for (int i = 0; i < 10 && window->scrollBar->value() < window->scrollBar->maximum(); ++i)
        QTest::mouseClick(window->pageForwardBtn, Qt::LeftButton);
    ASSERT_GE(window->scrollBar->value(), window->scrollBar->maximum());
    const double atEnd = viewStart();
    QTest::mouseClick(window->bitForwardBtn, Qt::LeftButton);
    QTest::keyClick(window.get(), Qt::Key_PageDown);
    EXPECT_NEAR(viewStart(), atEnd, 1e-6);
    QTest::keyClick(window.get(), Qt::Key_Left);
    // The plots move by whole pixels of their canvases: the step within half a pixel's seconds.
    const double secondsPerPixel = visibleWidth() / mainTerm()->canvas()->width();
    EXPECT_NEAR(atEnd - viewStart(), window->plot->scrollSingleStep * 60, secondsPerPixel / 2 + 1e-6);
}

// A new begin (the viewer's begin moved) lays the plots out at the 3 hours of the default level:
// the slider, its label, the zoom the wheel steps from and the scroll bar's steps show that level,
// whichever level was shown before.
TEST_P(ICUWindowOnScreen, ANewBeginShowsTheZoomLevelItsPlotsHave)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    initWindow();
    for (int before : {3, 9, 14}) {
        SCOPED_TRACE(before);
        window->zoomSlider->setValue(before);
        window->setSelection(kBegin - pt::minutes(10), kBegin + pt::hours(6), false);
        window->slot_updateProcEnd(kBegin + pt::hours(6));
        QApplication::processEvents();
        const int level = window->zoomSlider->value();
        EXPECT_NEAR(visibleWidth(), window->zoomLevels.at(level), 1e-6) << "slider at level " << level;
        EXPECT_EQ(window->plot->zoomIndex, level);
        EXPECT_EQ(window->actZoomFactorLbl->text(), VeltriWindow::zoomLabel(level, window->zoomLevels.at(level)));
        EXPECT_EQ(window->scrollBar->pageStep(), int(visibleWidth() / 60));
    }
}

// "Seizures" is checked exactly when both of its parts are; unchecking it hides both plots.
TEST_P(ICUWindowOnScreen, TheSeizureActionsFollowEachOther)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    initWindow();
    VeltriICUWidget *w = window->plot;
    window->actionSeizureBurdenPlot->setChecked(false);
    EXPECT_FALSE(window->actionSeizuresPlot->isChecked());
    window->actionSeizureProbabilityPlot->setChecked(false);
    window->actionSeizureProbabilityPlot->setChecked(true);
    EXPECT_FALSE(window->actionSeizuresPlot->isChecked());
    window->actionSeizureBurdenPlot->setChecked(true);
    EXPECT_TRUE(window->actionSeizuresPlot->isChecked());
    EXPECT_TRUE(w->seizureProbabilityPlot->isVisible());
    window->actionSeizuresPlot->setChecked(false);
    EXPECT_FALSE(window->actionSeizureProbabilityPlot->isChecked());
    EXPECT_FALSE(window->actionSeizureBurdenPlot->isChecked());
    EXPECT_FALSE(w->seizureProbabilityPlot->isVisible());
    EXPECT_FALSE(w->seizureBurdenShortTimePlot->isVisible());
    EXPECT_FALSE(w->seizureBurdenLongTimePlot->isVisible());
}

// The settings: a first start without a file logs the geometry warning and shows everything with
// the two ICU seizure types; what a visible window saves comes back, a hidden one saves nothing,
// and a geometry stored on a screen that is gone leaves the window on the present one.
TEST_P(ICUWindowOnScreen, SettingsFirstStartRoundTripAndAbsentScreen)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    LogCapture log;
    initWindow();
    EXPECT_TRUE(LogCapture::contains(
        QtWarningMsg, QStringLiteral("Warning: geometry of windows could not restored successfully. Default Values are used.")));
    for (QAction *a : {window->actionSeizuresPlot, window->actionPatternPlot, window->actionHeartRatePlot})
        EXPECT_TRUE(a->isChecked());
    // The two ICU seizure types ticked, every other type not ("All types" follows when no other
    // type exists).
    ASSERT_GE(window->markerList->filterEntries.size(), 3u);
    for (const auto &[name, entry] : window->markerList->filterEntries)
        if (name != QLatin1String("All types")) {
            EXPECT_EQ(entry.widget->typeCheckbox->isChecked(),
                      name == QLatin1String("Seizure AC") || name == QLatin1String("Seizure ESE"))
                << name.toStdString();
        }

    const QString path = machineSettingsFilePath(QStringLiteral("VeltriICUSettings"));
    window->actionBurstPlot->setChecked(false);
    window->actionSeizureBurdenPlot->setChecked(false);
    window->findChild<QPushButton *>(QStringLiteral("RTABtn"))->setChecked(true);
    window->markerList->setTypeFilters({QStringLiteral("Seizure ESE")});
    window->saveSettings();
    {
        EncryptedJsonSettings stored(path);
        EXPECT_FALSE(stored.value(QStringLiteral("VeltriICU/Traces/Burst")).toBool());
        EXPECT_FALSE(stored.value(QStringLiteral("VeltriICU/Traces/Seizures")).toBool());
        EXPECT_TRUE(stored.value(QStringLiteral("VeltriICU/Traces/SeizureProbability")).toBool());
        EXPECT_FALSE(stored.value(QStringLiteral("VeltriICU/PatternTypes/RTA")).toBool());
        EXPECT_EQ(stored.value(QStringLiteral("VeltriICU/MarkerListFilters/TypeFilters")).toString(),
                  QStringLiteral("Seizure ESE"));
    }
    window->actionBurstPlot->setChecked(true);
    window->actionSeizuresPlot->setChecked(true);
    window->markerList->setTypeFilters({QStringLiteral("All types")});
    window->restoreSettings();
    EXPECT_FALSE(window->actionBurstPlot->isChecked());
    EXPECT_FALSE(window->actionSeizuresPlot->isChecked());
    EXPECT_TRUE(window->actionSeizureProbabilityPlot->isChecked());
    EXPECT_TRUE(window->findChild<QPushButton *>(QStringLiteral("RTABtn"))->isChecked());
    EXPECT_EQ(window->markerList->getTypeFilters(), QStringList{QStringLiteral("Seizure ESE")});

    window->hide();
    QFile::remove(path);
    window->saveSettings();
    EXPECT_FALSE(QFile::exists(path));

    // A geometry written while the window stood on a second screen right of this one, with only
    // its left edge on this screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->move(screen.right() - 60, 100);
    QTest::qWait(100);
    const QByteArray away = window->saveGeometry();
    window->move(50, 60);
    QTest::qWait(100);
    {
        EncryptedJsonSettings stored(path);
        stored.setValue(QStringLiteral("VeltriICU/Geometry"), QString::fromLatin1(away.toBase64()));
        ASSERT_TRUE(stored.sync());
    }
    window->restoreSettings();
    QTest::qWait(100);
    EXPECT_TRUE(screen.contains(window->frameGeometry().center())) << window->frameGeometry().x();
}

// Closing while the calculation runs asks twice; No keeps the window and the plug-in and stores
// the settings; after the calculation stopped the exit is at once, with the busy dialog.
TEST_P(ICUWindowOnScreen, ClosingAsksOrExitsAtOnce)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    initWindow();
    QSignalSpy exits(window.get(), &VeltriICUWindow::sig_exitPluginVeltriICU);
    const QString path = machineSettingsFilePath(QStringLiteral("VeltriICUSettings"));
    struct Case
    {
        bool stopped;
        std::vector<QMessageBox::StandardButton> answers;
        int exitsAfter;
    };
    const Case cases[] = {
        {false, {QMessageBox::No}, 0},
        {false, {QMessageBox::Yes, QMessageBox::No}, 0},
        {true, {}, 1},
    };
    for (const Case &c : cases) {
        QFile::remove(path);
        window->isCalculationStopped = c.stopped;
        QStringList texts;
        size_t next = 0;
        QTimer answerer;
        answerer.setInterval(50);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || next >= c.answers.size())
                return;
            texts << box->windowTitle() + QLatin1Char('|') + box->text();
            box->button(c.answers[next++])->click();
        });
        answerer.start();
        window->close();
        answerer.stop();
        EXPECT_EQ(next, c.answers.size());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(exits.count(), c.exitsAfter);
        EXPECT_TRUE(QFile::exists(path));
        if (!texts.isEmpty()) {
            EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Close Quorvex acute care|Closing the Window stops calculation")))
                << texts.first().toStdString();
        }
    }
    ASSERT_NE(window->dlgExit, nullptr);
    EXPECT_TRUE(window->dlgExit->isVisible());
    EXPECT_EQ(window->dlgExit->labelText(), QStringLiteral("Exit in progress.\nPlugin is exiting..."));
    window->closeDlgExit();
}

// Ctrl+P does nothing before a result arrived; after one the demo walks by five minutes a second,
// near the end jumps back to the begin, and a key press stops it.
TEST_P(ICUWindowOnScreen, DemoModeStartsAfterTheFirstResultAndWraps)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    initWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(window->shortcutDemoMode, nullptr);
    EXPECT_FALSE(window->timerDemo->isActive());
    window->slot_receiveNewAEEGData({});
    ASSERT_NE(window->shortcutDemoMode, nullptr);

    window->slot_updateProcEnd(kBegin + pt::hours(2));
    window->zoomSlider->setValue(6);  // 60 min
    window->plot->moveToPointInTime(kBegin + pt::minutes(50));
    window->plot->updateScrollBarPosition();
    window->timerDemo->setInterval(100);
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(window->timerDemo->isActive());
    // From the scroll position (whole minutes): 5 minutes a tick until the next step would pass
    // the end minus the width (60 min), then the begin again.
    EXPECT_EQ(window->demoPosition, kBegin + pt::minutes(window->scrollBar->value()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->demoPosition == kBegin; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->demoPosition == kBegin + pt::minutes(5); }, 2000));
    QTest::keyPress(window.get(), Qt::Key_A);
    QTest::keyRelease(window.get(), Qt::Key_A);
    EXPECT_FALSE(window->timerDemo->isActive());
}

// The result protocol's edges: empty answers ask for nothing more, a mixed answer asks again,
// unknown deletions change nothing, blocked timers request nothing, and the view follows the
// processed end only while it stands in view (58 s beyond the visible end still moves it, 59 s
// does not).
TEST_P(ICUWindowOnScreen, ResultProtocolEdges)
{
    onFirebirdOnly();
    if (IsSkipped())
        return;
    initWindow();
    QSignalSpy possible(window.get(), &VeltriICUWindow::sig_requestPossibleData);
    QSignalSpy possibleICU(window.get(), &VeltriICUWindow::sig_requestPossibleSeizuresICUData);
    QSignalSpy polls(window.get(), &VeltriICUWindow::sig_requestForSeizuresICUNewData);
    window->slot_receivePossibleData({}, {});
    window->slot_receivePossibleSeizuresICUData({});
    EXPECT_EQ(possible.count(), 0);
    EXPECT_EQ(possibleICU.count(), 0);
    s_BGEEGMarker segment;
    segment.markerID = 4;
    segment.beginTime = kBegin + pt::minutes(5);
    segment.endTime = segment.beginTime + pt::seconds(10);
    window->slot_receivePossibleData({}, {{4, segment}});
    EXPECT_EQ(possible.count(), 1);
    window->slot_sendBGEEGMarkersAboutToBeDeletedToUI({77});
    window->slot_sendSeizuresICUDataAboutToBeDeletedToUI({5});
    EXPECT_EQ(window->plot->bgEEGMarkers.size(), 1u);

    window->isRequestBlocked = true;
    window->timerRequestAEEG->setInterval(50);
    QTest::qWait(250);
    EXPECT_EQ(polls.count(), 0);
    window->isRequestBlocked = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return polls.count() > 0; }, 1000));

    window->slot_updateProcEnd(kBegin + pt::hours(4));
    window->zoomSlider->setValue(6);  // 60 min
    struct Case
    {
        int beyondEnd;
        bool follows;
    };
    for (const Case &c : {Case{58, true}, Case{59, false}}) {
        SCOPED_TRACE(c.beyondEnd);
        window->plot->moveToPointInTime(kBegin + pt::hours(1));
        const double start = viewStart();
        const pt::ptime visibleEnd = kBegin + pt::seconds(long(viewStart() + visibleWidth()));
        const pt::ptime end = visibleEnd + pt::seconds(c.beyondEnd);
        window->slot_updateProcEnd(end);
        if (c.follows) {
            EXPECT_NEAR(viewStart() + 0.95 * visibleWidth(), double((end - kBegin).total_seconds()),
                        visibleWidth() / mainTerm()->canvas()->width() + 1);
        } else {
            EXPECT_NEAR(viewStart(), start, 1e-6);
        }
    }
    EXPECT_TRUE(window->windowTitle().endsWith(editText(kBegin + pt::hours(2) + pt::seconds(59))));
}

// A database password that the server refuses reaches neither the log nor an error text of the
// window (on MariaDB; the embedded engine takes no password).
TEST_P(ICUWindowOnScreen, ARefusedPasswordStaysOutOfLogsAndErrors)
{
    if (GetParam() != Engine::MySql)
        GTEST_SKIP() << "the embedded engine takes no password";
    const QString password = QStringLiteral("Wr0ng-pw-7319&x");
    QSignalSpy texts(window.get(), qOverload<QString>(&VeltriICUWindow::sig_sendGUIError));
    LogCapture log;
    window->dbArgs = db.args();
    window->dbArgs.password = password;
    window->connectionName = QStringLiteral("VLGUI");
    window->sessionWorkUpID = manager->sessionWorkUpID;
    window->sessionID = manager->sessionID;
    EXPECT_NE(window->init(), 0);
    QApplication::processEvents();
    ASSERT_FALSE(LogCapture::all().isEmpty());
    EXPECT_FALSE(LogCapture::all().contains(password)) << LogCapture::all().toStdString();
    for (const QList<QVariant> &t : texts)
        EXPECT_FALSE(t.at(0).toString().contains(password)) << t.at(0).toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, ICUWindowOnScreen, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);

TEST(ICUWindowUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    const QuorvexTest::XvfbChildRun run =
        QuorvexTest::runChildOnXvfb(kChildVariable, QStringLiteral("Engines/ICUWindowOnScreen.*"), 240000);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ]")) << run.output.toStdString();
}

}  // namespace
