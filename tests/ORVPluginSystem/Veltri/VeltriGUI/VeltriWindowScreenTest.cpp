// The trend window as the trend plug-in sets it up (database values, init, setSelection, the
// processed end), on an Xvfb display over an embedded Firebird marker table, with its results
// handed in as the result database manager's maps. Driven through QTest: zoom slider, buttons and
// wheel over the 22 levels, paging at the limits, keys, the cursor-time edit, the marker table and
// the seizure strip selecting each other, the type filter, the demo mode, the close handling and
// the settings store; the window's own image measured at the aEEG, heart-rate and strip pixels.
#include "EncryptedJsonSettings.h"
#include "Legibility.h"
#include "MarkerList.h"
#include "MarkerTableFixture.h"
#include "MarkerTableModel.h"
#include "MarkerTableView.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"
#include "VeltriWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QResource>
#include <QSlider>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <qwt_plot_canvas.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <functional>
#include <tuple>

using namespace VeltriMarkerTest;
namespace pt = boost::posix_time;

namespace {

const char *const kChildVariable = "VELTRI_WINDOW_ON_SCREEN";
// The fixture's markers lie between 07:00 and 07:10 of this day; four hours are processed.
const pt::ptime kBegin = pt::time_from_string("2024-03-05 06:50:00");
const pt::ptime kEnd = pt::time_from_string("2024-03-05 10:50:00");
const QColor kAEEGCurve(52, 59, 143);
const QColor kHeartRateCurve(100, 100, 100);
const QColor kGridGray(160, 160, 164);

// A time as the cursor edit shows it.
QString editText(const pt::ptime &t)
{
    return QString::fromStdString(pt::to_iso_extended_string(t)).replace(QLatin1Char('T'), QLatin1Char(' ')).left(19);
}

// Messages of the window, kept for the checks of its warnings.
QStringList &messages()
{
    static QStringList list;
    return list;
}

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    messages() << message;
}

// QUORVEX_TREND_WINDOW_SHOTS names a folder that keeps the window's images for a look afterwards.
void keepShot(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("QUORVEX_TREND_WINDOW_SHOTS");
    if (!folder.isEmpty())
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

class TrendWindowOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of TrendWindowUnderXvfb.EveryCheckPassesOnTheScreen";
        QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
        QString error;
        ASSERT_TRUE(data.build(Engine::Firebird, error)) << error.toStdString();

        // As the trend plug-in sets it up once its manager knows the session.
        window = new VeltriWindow;
        owner.reset(window);
        window->plot->aeegOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        window->plot->aeegOutputConfig.channelMap = {{0, QStringLiteral("Left")}, {1, QStringLiteral("Right")}};
        window->plot->heartRateOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
        window->plot->heartRateOutputConfig.channelMap = {{0, QStringLiteral("BPM")}};
        window->plot->curveRateRatio = Rational::Rational<int>(256, 1);
        window->dbConnectionArgs = data.db.args();
        window->connectionNamePrefix = QStringLiteral("VLGUI");
        window->sessionWorkUpId = data.ownRun;
        window->sessionId = 7;
        window->setWindowTitle(QStringLiteral("Veltri - not for clinical use"));
        ASSERT_EQ(window->init(), 0);
        window->setSelection(kBegin, kBegin, false);
        window->slot_updateProcEnd(kEnd);
        window->resize(1500, 1150);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QTest::qWait(300);
    }

    // Results as the manager delivers them: an hour of 50 uV aEEG on both regions and 120 bpm
    // from the begin, and the fixture's own markers as seizure markers of the strip.
    void handInResults()
    {
        s_AEEGMarker aeeg;
        aeeg.timeIdx = 0;
        aeeg.result = ublas_matrix_dc(7200, 2, 10 * std::log10(50.0));
        window->slot_receivePossibleAEEGData({{0, aeeg}});
        s_heartRateResults heartRate;
        heartRate.timeIdx = 0;
        heartRate.heartRateResult = ublas_matrix_dc(3600, 1, 120.0);
        window->slot_receivePossibleHRData({{0, heartRate}});
        dorvikSeizureMap seizures;
        for (const auto &[comment, type, begin] :
             {std::tuple<const char *, const char *, const char *>{"B", "Seizure-rhythmic", "2024-03-05 07:08:09"},
              {"ac", "Seizure AC", "2024-03-05 07:05:00"},
              {"c", "a_b", "2024-03-05 07:10:00.500"}}) {
            s_SeizureMarker m;
            m.markerID = data.markers.at(QLatin1String(comment));
            m.beginTime = pt::time_from_string(begin);
            m.endTime = m.beginTime + pt::seconds(60);
            m.markerType = QLatin1String(type);
            m.color = QColor(200, 30, 30);
            seizures[m.markerID] = m;
        }
        window->markerList->setTypeFilters({QStringLiteral("All types")});
        window->slot_receivePossibleSeizureData(seizures);
        QApplication::processEvents();
    }

    PlotBase *mainTerm() const { return window->plot->mainTermPlot; }
    double visibleSpan() const { return mainTerm()->visibleUpper - mainTerm()->visibleLower; }
    double viewStart() const { return mainTerm()->visibleLower - mainTerm()->xOffset; }
    double axisX(const pt::ptime &t) const { return mainTerm()->xOffset + double((t - kBegin).total_microseconds()) / 1e6; }

    // A point of a plot's canvas in the window's coordinates.
    QPointF inWindow(PlotBase *plot, double canvasX, double canvasY) const
    {
        return QPointF(plot->canvas()->mapTo(window, QPoint(0, 0))) + QPointF(canvasX, canvasY);
    }

    int rowOfComment(const QString &comment) const
    {
        MarkerTableModel *model = window->markerList->markerTableView->model;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 4).data().toString() == comment)
                return row;
        return -1;
    }

    int rowOfMarker(int marker) const
    {
        MarkerTableModel *model = window->markerList->markerTableView->model;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toInt() == marker)
                return row;
        return -1;
    }

    int selectedMarker() const
    {
        const QModelIndexList rows = window->markerList->markerTableView->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().data().toInt();
    }

    MarkerTableFixture data;
    VeltriWindow *window = nullptr;
    std::unique_ptr<VeltriWindow> owner;
};

// The slider, the two zoom buttons and the wheel each reach every one of the 22 levels; the label,
// the plots' span and the scroll bar's steps follow; the buttons stop at the ends.
TEST_F(TrendWindowOnScreen, ZoomSliderButtonsAndWheelReachEveryLevel)
{
    const char *const labels[22] = {"5 min", "8 min", "12 min", "18 min", "30 min", "40 min", "60 min", "90 min",
                                    "2 h",   "3 h",   "4 h",    "6 h",    "8 h",    "12 h",   "18 h",   "24 h",
                                    "36 h",  "48 h",  "3 d",    "4 d",    "5 d",    "7 d"};
    const int singleSteps[22] = {60,   120,  120,  180,   300,   600,   600,   900,   1200,   1800,   3600,
                                 3600, 5400, 7200, 10800, 14400, 28800, 43200, 43200, 86400, 129600, 129600};
    const std::map<int, int> spans = VeltriWindow::windowZoomLevels();
    auto expectLevel = [&](int level, const char *how) {
        SCOPED_TRACE(std::string(how) + " level " + std::to_string(level));
        EXPECT_EQ(window->zoomSlider->value(), level);
        EXPECT_EQ(window->plot->zoomIndex, level);
        EXPECT_EQ(window->actZoomFactorLbl->text(), QLatin1String(labels[level]));
        EXPECT_NEAR(visibleSpan(), spans.at(level), 1e-6);
        EXPECT_EQ(window->scrollBar->pageStep(), spans.at(level) / 60);
        EXPECT_EQ(window->scrollBar->singleStep(), singleSteps[level] / 60);
    };
    EXPECT_EQ(window->zoomSlider->value(), 9);
    EXPECT_EQ(window->actZoomFactorLbl->text(), QStringLiteral("3 h"));
    EXPECT_NEAR(visibleSpan(), 10800, 1e-6);
    for (int level = 0; level < 22; ++level) {
        window->zoomSlider->setValue(level);
        expectLevel(level, "slider");
    }
    // "zoomInBtn" (minus icon) shows longer spans up to the last level and stays there.
    window->zoomSlider->setValue(0);
    for (int level = 1; level <= 22; ++level) {
        QTest::mouseClick(window->zoomInBtn, Qt::LeftButton);
        expectLevel(std::min(level, 21), "zoomInBtn");
    }
    for (int level = 20; level >= -1; --level) {
        QTest::mouseClick(window->zoomOutBtn, Qt::LeftButton);
        expectLevel(std::max(level, 0), "zoomOutBtn");
    }
    // The wheel over the plots: the trend widget zooms itself and the window follows.
    PlotBase *plot = mainTerm();
    const QPoint onCanvas(plot->canvas()->width() / 2, plot->canvas()->height() / 2);
    QTest::mouseMove(plot->canvas(), onCanvas);
    // The pointer's move comes back with the X server's events: the widget zooms by the wheel only
    // once its hover cursor stands over the plots.
    for (int i = 0; i < 250 && !(window->plot->hoverCursor && window->plot->hoverCursor->isVisible()); ++i)
        QTest::qWait(20);
    ASSERT_TRUE(window->plot->hoverCursor && window->plot->hoverCursor->isVisible());
    auto wheel = [&](int delta) {
        const QPoint at = plot->canvas()->mapTo(window->plot, onCanvas);
        QWheelEvent event(at, window->plot->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(window->plot, &event);
        QApplication::processEvents();
    };
    for (int level = 1; level <= 21; ++level) {
        wheel(-120);
        expectLevel(level, "wheel back");
    }
    for (int level = 20; level >= 0; --level) {
        wheel(120);
        expectLevel(level, "wheel forward");
    }
}

// Steps and pages through the buttons and the keys; forward movement stops at the scroll bar's
// maximum, backward movement at the range begin.
TEST_F(TrendWindowOnScreen, PagingAndKeysStopAtTheirLimits)
{
    handInResults();
    window->zoomSlider->setValue(6);  // 60 min, single step 10 min
    const int bit = 600, page = 3600;
    struct Case
    {
        const char *name;
        std::function<void()> act;
        double move;
    };
    const Case cases[] = {
        {"bitForwardBtn", [&] { QTest::mouseClick(window->bitForwardBtn, Qt::LeftButton); }, bit},
        {"pageForwardBtn", [&] { QTest::mouseClick(window->pageForwardBtn, Qt::LeftButton); }, page},
        {"bitBackwardBtn", [&] { QTest::mouseClick(window->bitBackwardBtn, Qt::LeftButton); }, -bit},
        {"Right key", [&] { QTest::keyClick(window, Qt::Key_Right); }, bit},
        {"Page Down key", [&] { QTest::keyClick(window, Qt::Key_PageDown); }, page},
        {"Left key", [&] { QTest::keyClick(window, Qt::Key_Left); }, -bit},
        {"Page Up key", [&] { QTest::keyClick(window, Qt::Key_PageUp); }, -page},
        {"pageBackwardBtn", [&] { QTest::mouseClick(window->pageBackwardBtn, Qt::LeftButton); }, -page},
    };
    window->plot->moveToPointInTime(kBegin + pt::hours(1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double before = viewStart();
        c.act();
        QApplication::processEvents();
        EXPECT_NEAR(viewStart() - before, c.move, 1.0);
        EXPECT_EQ(window->scrollBar->value(), int(viewStart() / 60));
    }
    // At the range begin the backward steps stay there.
    window->plot->moveToPointInTime(kBegin);
    window->plot->updateScrollBarPosition();
    QTest::mouseClick(window->pageBackwardBtn, Qt::LeftButton);
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_NEAR(viewStart(), 0, 1.0);
    EXPECT_EQ(window->scrollBar->value(), 0);
    // Pages forward until the scroll bar reaches its maximum (4 h + 1 min - 60 min + 10 min);
    // then neither the button nor the key moves on.
    EXPECT_EQ(window->scrollBar->maximum(), 240 + 1 - 60 + 10);
    for (int i = 0; i < 10 && window->scrollBar->value() < window->scrollBar->maximum(); ++i)
        QTest::mouseClick(window->pageForwardBtn, Qt::LeftButton);
    ASSERT_GE(window->scrollBar->value(), window->scrollBar->maximum());
    const double atEnd = viewStart();
    QTest::mouseClick(window->bitForwardBtn, Qt::LeftButton);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_PageDown);
    EXPECT_NEAR(viewStart(), atEnd, 1e-6);
}

// Up and Down walk the marker table from the window (without a selection Down takes the newest
// row of the ascending table), Space hides and shows the selected marker.
TEST_F(TrendWindowOnScreen, ArrowKeysAndSpaceActOnTheMarkerTable)
{
    handInResults();
    MarkerTableView *view = window->markerList->markerTableView;
    view->clearSelection();
    const int rows = view->model->rowCount();
    ASSERT_GE(rows, 3);
    const auto keyOfRow = [&](int row) { return view->model->index(row, 0).data().toInt(); };
    const std::pair<Qt::Key, int> steps[] = {{Qt::Key_Down, rows - 1}, {Qt::Key_Down, rows - 1}, {Qt::Key_Up, rows - 2},
                                             {Qt::Key_Up, rows - 3},   {Qt::Key_Down, rows - 2}};
    for (const auto &[key, row] : steps) {
        QTest::keyClick(window, key);
        EXPECT_EQ(selectedMarker(), keyOfRow(row)) << "row " << row;
    }
    const int row = view->selectionModel()->selectedRows().first().row();
    const int visible = view->model->index(row, 1).data().toInt();
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_NE(view->model->index(row, 1).data().toInt(), visible);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(view->model->index(row, 1).data().toInt(), visible);
}

// A new begin (the viewer's begin moved) lays the plots out at the 3 hours of the default level:
// the slider, its label, the zoom the wheel steps from and the scroll bar's steps show that level,
// whichever level was shown before.
TEST_F(TrendWindowOnScreen, ANewBeginShowsTheZoomLevelItsPlotsHave)
{
    const std::map<int, int> spans = VeltriWindow::windowZoomLevels();
    for (int before : {3, 9, 14}) {
        SCOPED_TRACE(before);
        window->zoomSlider->setValue(before);
        window->setSelection(kBegin - pt::minutes(10), kBegin - pt::minutes(10), false);
        window->slot_updateProcEnd(kEnd);
        QApplication::processEvents();
        const int level = window->zoomSlider->value();
        EXPECT_NEAR(visibleSpan(), spans.at(level), 1e-6) << "slider at level " << level;
        EXPECT_EQ(window->plot->zoomIndex, level);
        EXPECT_EQ(window->actZoomFactorLbl->text(), VeltriWindow::zoomLabel(level, spans.at(level)));
        EXPECT_EQ(window->scrollBar->pageStep(), int(visibleSpan() / 60));
    }
}

// The zoom slider, clicked and so holding the focus, takes its arrow and page keys as its own:
// they change the zoom level about the view's middle and do not also step or page the view.
TEST_F(TrendWindowOnScreen, KeysOfTheFocusedZoomSliderOnlyZoom)
{
    QSlider *slider = window->zoomSlider;
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_PageUp, Qt::Key_PageDown}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        slider->setValue(9);
        window->plot->moveToPointInTime(kBegin + pt::minutes(510));
        const double middle = (mainTerm()->visibleLower + mainTerm()->visibleUpper) / 2;
        slider->setFocus();
        QTest::keyClick(slider, key);
        QApplication::processEvents();
        EXPECT_NE(slider->value(), 9);
        EXPECT_NEAR((mainTerm()->visibleLower + mainTerm()->visibleUpper) / 2, middle, 1.0);
    }
}

// Space on a navigation or zoom button that holds the focus (it was clicked) presses that button:
// the marker selected in the table stays shown or hidden as it was.
TEST_F(TrendWindowOnScreen, SpaceOnAFocusedButtonLeavesTheSelectedMarker)
{
    handInResults();
    MarkerTableView *view = window->markerList->markerTableView;
    ASSERT_GE(view->model->rowCount(), 1);
    for (QPushButton *button : {window->bitForwardBtn, window->pageBackwardBtn, window->zoomOutBtn}) {
        SCOPED_TRACE(button->objectName().toStdString());
        view->selectRow(0);
        const int visible = view->model->index(0, 1).data().toInt();
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QApplication::processEvents();
        EXPECT_EQ(view->model->index(0, 1).data().toInt(), visible);
        EXPECT_FALSE(button->isDown());
    }
}

// Space held down, as the keyboard repeats it (a release and a press for every repeat, then the
// last release), hides or shows the selected marker once.
TEST_F(TrendWindowOnScreen, SpaceHeldDownTogglesTheSelectedMarkerOnce)
{
    handInResults();
    MarkerTableView *view = window->markerList->markerTableView;
    ASSERT_GE(view->model->rowCount(), 1);
    view->selectRow(0);
    for (int repeats : {1, 2}) {
        SCOPED_TRACE(repeats);
        const int visible = view->model->index(0, 1).data().toInt();
        auto send = [&](QEvent::Type type, bool autoRepeat) {
            QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
            QApplication::sendEvent(window, &event);
        };
        send(QEvent::KeyPress, false);
        for (int i = 0; i < repeats; ++i) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
        QApplication::processEvents();
        EXPECT_NE(view->model->index(0, 1).data().toInt(), visible);
    }
}

// A time typed into the cursor-time box, with its blank between date and time, leaves the
// marker selected in the table as it is stored: the blank is the box's character, not the
// window's key for hiding the selected marker.
TEST_F(TrendWindowOnScreen, ATimeTypedIntoTheCursorBoxLeavesTheSelectedMarkerShown)
{
    handInResults();
    MarkerTableView *view = window->markerList->markerTableView;
    ASSERT_GE(view->model->rowCount(), 1);
    view->selectRow(0);
    const int marker = view->model->index(0, 0).data().toInt();
    const auto storedVisible = [&] {
        view->model->refresh();
        for (int row = 0; row < view->model->rowCount(); ++row)
            if (view->model->index(row, 0).data().toInt() == marker)
                return view->model->index(row, 1).data().toInt();
        return -1;
    };
    const int visible = storedVisible();
    ASSERT_NE(visible, -1);
    view->selectRow(0);
    QLineEdit *edit = window->cursorPosLineEdit;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("2024-03-05 08:30:00"));
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), QStringLiteral("2024-03-05 08:30:00"));
    EXPECT_EQ(storedVisible(), visible);
}

// Typed cursor times are held to the shown range; a text that is no time keeps the previous one.
// The view is centred on the accepted time and the main cursor stands on it.
TEST_F(TrendWindowOnScreen, TheCursorEditKeepsTypedTimesInsideTheRange)
{
    struct Case
    {
        const char *typed;
        pt::ptime shown;
        bool centred;  // the panning limits keep a view from reaching far past either end
    };
    const Case cases[] = {
        {"2024-03-05 08:30:00", pt::time_from_string("2024-03-05 08:30:00"), true},
        {"2024-03-05 23:10:00", kEnd, false},
        {"2024-03-04 12:00:00", kBegin, false},
        {"2024-13-45 99:99:99", kBegin, false},
        {"2024-03-05 09:49:59", pt::time_from_string("2024-03-05 09:49:59"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        window->cursorPosLineEdit->setFocus();
        window->cursorPosLineEdit->setText(QLatin1String(c.typed));
        QTest::keyClick(window->cursorPosLineEdit, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(window->cursorPosLineEdit->text(), editText(c.shown));
        // The view moves by whole pixels.
        const double secondsPerPixel = visibleSpan() / mainTerm()->canvas()->width();
        if (c.centred) {
            EXPECT_NEAR((mainTerm()->visibleLower + mainTerm()->visibleUpper) / 2, axisX(c.shown), secondsPerPixel);
        }
        EXPECT_NEAR(window->plot->mainCursor->property("axisValue").toDouble(), axisX(c.shown), 1e-3);
    }
}

// A cursor time left half typed when "Jump to EEG" is pressed (the input mask reports no end of
// editing for it) gets the last accepted time back, and that time is sent to the viewer, as on
// leaving the box, instead of the text as it stands ("2024-03-05 08:3").
TEST_F(TrendWindowOnScreen, AHalfTypedCursorTimeJumpsToTheLastAcceptedTime)
{
    for (const char *typed : {"202403050830", "2024030508", "20240"}) {
        SCOPED_TRACE(typed);
        QLineEdit *edit = window->cursorPosLineEdit;
        edit->setFocus();
        edit->setText(QStringLiteral("2024-03-05 07:30:00"));
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        QSignalSpy goTo(window, &VeltriWindow::sig_sendGoTo);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(typed));
        QTest::mouseClick(window->jumpToEEGBtn, Qt::LeftButton);
        ASSERT_EQ(goTo.count(), 1);
        EXPECT_TRUE(goTo.at(0).at(0).toString().contains(QStringLiteral("<GoTo>2024-03-05 07:30:00</GoTo>")))
            << goTo.at(0).at(0).toString().toStdString();
        EXPECT_EQ(edit->text().toStdString(), "2024-03-05 07:30:00");
    }
}

// A click on a triangle of the strip selects its row; a click on a row selects its triangle.
TEST_F(TrendWindowOnScreen, TableAndStripSelectEachOther)
{
    handInResults();
    window->zoomSlider->setValue(4);  // 30 min
    window->plot->moveToPointInTime(pt::time_from_string("2024-03-05 06:55:00"));
    window->plot->updateScrollBarPosition();
    QApplication::processEvents();
    PlotSeizures *strip = window->plot->seizuresPlot;
    const auto symbolPen = [&](const QString &comment) {
        const auto *marker = static_cast<QwtPlotMarker *>(window->plot->seizureMarkers.at(data.markers.at(comment)).plotMarker);
        return marker->symbol()->pen();
    };
    // The markers that the table lists under "All types" (the viewer run's "a" has no triangle).
    for (const char *comment : {"c", "B"}) {
        SCOPED_TRACE(comment);
        const int key = data.markers.at(QLatin1String(comment));
        const double x = strip->canvasMap(QwtPlot::xBottom).transform(axisX(window->plot->seizureMarkers.at(key).beginTime));
        QTest::mouseClick(strip->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(int(std::lround(x)), strip->canvas()->height() / 2));
        QApplication::processEvents();
        EXPECT_EQ(selectedMarker(), key);
        EXPECT_EQ(symbolPen(QLatin1String(comment)).color(), QColor(Qt::black));
    }
    for (const char *comment : {"c", "B"}) {
        SCOPED_TRACE(comment);
        MarkerTableView *view = window->markerList->markerTableView;
        const int row = rowOfComment(QLatin1String(comment));
        ASSERT_GE(row, 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(view->model->index(row, 4)).center());
        QApplication::processEvents();
        EXPECT_EQ(symbolPen(QLatin1String(comment)).color(), QColor(Qt::black));
        EXPECT_EQ(symbolPen(QLatin1String(comment)).width(), 2);
        for (const char *other : {"B", "ac", "c"})
            if (QLatin1String(other) != QLatin1String(comment)) {
                EXPECT_NE(symbolPen(QLatin1String(other)).color(), QColor(Qt::black)) << other;
            }
    }
}

// The dock's type filter acts on the table and, through the window, on the strip.
TEST_F(TrendWindowOnScreen, TheTypeFilterReachesTableAndStrip)
{
    handInResults();
    struct Case
    {
        QStringList filter;
        QStringList rows;
        std::map<QString, bool> triangles;
    };
    const Case cases[] = {
        {{QStringLiteral("Seizure-rhythmic")}, {QStringLiteral("B")}, {{"B", true}, {"ac", false}, {"c", false}}},
        {{QStringLiteral("Seizure AC"), QStringLiteral("a_b")}, {QStringLiteral("ac"), QStringLiteral("c")},
         {{"B", false}, {"ac", true}, {"c", true}}},
        {{}, {}, {{"B", false}, {"ac", false}, {"c", false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter.join(QLatin1Char(',')).toStdString());
        window->markerList->setTypeFilters(c.filter);
        QApplication::processEvents();
        QStringList rows = listedComments(*window->markerList->markerTableView->model);
        rows.sort();
        QStringList expected = c.rows;
        expected.sort();
        EXPECT_EQ(rows, expected);
        for (const auto &[comment, shown] : c.triangles) {
            const auto *marker =
                static_cast<QwtPlotMarker *>(window->plot->seizureMarkers.at(data.markers.at(comment)).plotMarker);
            EXPECT_EQ(marker->isVisible(), shown) << comment.toStdString();
        }
    }
}

// The marker list's filter button shows its whole text beside its icon and menu arrow, in the
// desktop's font as in a larger one: a single type's name and the window's own captions.
TEST_F(TrendWindowOnScreen, TheTypeFilterButtonShowsItsWholeText)
{
    auto *button = window->markerList->findChild<QToolButton *>(QStringLiteral("filterTypeToolBtn"));
    ASSERT_NE(button, nullptr);
    const QFont applicationFont = QApplication::font();
    for (const int pointSize : {0, 12}) {
        if (pointSize > 0) {
            QFont larger = applicationFont;
            larger.setPointSize(pointSize);
            QApplication::setFont(larger);
        }
        const QStringList filters[] = {{QStringLiteral("Seizure-tachycardia")},
                                       {QStringLiteral("Seizure-rhythmic"), QStringLiteral("a_b")},
                                       {QStringLiteral("All types")},
                                       {}};
        for (const QStringList &filter : filters) {
            window->markerList->setTypeFilters(filter);
            QApplication::processEvents();
            SCOPED_TRACE(testing::Message() << pointSize << " pt, " << button->text().toStdString());
            // The button's size hint is what its style needs for icon, text and arrow.
            EXPECT_GE(button->width(), button->sizeHint().width());
        }
    }
    QApplication::setFont(applicationFont);
}

// A seizure marker that an earlier review hid (stored with visible 0): once the window has it
// and the marker table has re-read, its triangle is hidden as its row's flag is, while the other
// listed marker's triangle stays drawn, instead of the strip drawing every marker the plug-in
// sends.
TEST_F(TrendWindowOnScreen, AMarkerStoredHiddenIsHiddenOnTheStrip)
{
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET visible = 0 WHERE markerid = ?"),
                             {data.markers.at(QStringLiteral("B"))}));
    handInResults();
    const auto triangle = [&](const char *comment) {
        return static_cast<QwtPlotMarker *>(
            window->plot->seizureMarkers.at(data.markers.at(QLatin1String(comment))).plotMarker);
    };
    MarkerTableModel *model = window->markerList->markerTableView->model;
    const auto storedFlag = [&] {
        const int row = rowOfComment(QStringLiteral("B"));
        return row < 0 ? -1 : model->index(row, 1).data().toInt();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedFlag() == 0; }, 5000)) << storedFlag();
    // The table polls every two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !triangle("B")->isVisible(); }, 5000));
    EXPECT_TRUE(triangle("c")->isVisible());
}

// Left and Right typed into the cursor-time box move the box's text cursor only (as when a digit
// is corrected), instead of each release also stepping the trend view a single step; elsewhere
// in the window they still step it.
TEST_F(TrendWindowOnScreen, ArrowKeysInTheCursorBoxMoveOnlyItsTextCursor)
{
    handInResults();
    window->zoomSlider->setValue(6);  // 60 min, single step 10 min
    window->plot->moveToPointInTime(kBegin + pt::hours(1));
    window->plot->updateScrollBarPosition();
    QApplication::processEvents();
    const double start = viewStart();
    QLineEdit *edit = window->cursorPosLineEdit;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    const int end = edit->cursorPosition();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Right);
    QApplication::processEvents();
    EXPECT_EQ(edit->cursorPosition(), end - 2);
    EXPECT_NEAR(viewStart(), start, 1e-6);
    window->plot->setFocus();
    QTest::keyClick(window->plot, Qt::Key_Left);
    EXPECT_NEAR(viewStart(), start - 600, 1.0);
}

// Left and Right typed into a marker's comment editor in the table move the editor's text cursor
// only, instead of each release also stepping the trend view a single step.
TEST_F(TrendWindowOnScreen, ArrowKeysInACommentEditorMoveOnlyItsTextCursor)
{
    handInResults();
    window->zoomSlider->setValue(6);  // 60 min, single step 10 min
    MarkerTableView *view = window->markerList->markerTableView;
    const int row = rowOfComment(QStringLiteral("B"));
    ASSERT_GE(row, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(view->model->index(row, 4)).center());
    QApplication::processEvents();
    window->plot->moveToPointInTime(kBegin + pt::hours(1));
    window->plot->updateScrollBarPosition();
    QApplication::processEvents();
    QTest::keyClick(view, Qt::Key_F2);
    QLineEdit *editor = view->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    const double start = viewStart();
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(", seen"));
    const int end = editor->cursorPosition();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(editor, Qt::Key_Left);
    QTest::keyClick(editor, Qt::Key_Right);
    QApplication::processEvents();
    EXPECT_EQ(editor->cursorPosition(), end - 2);
    EXPECT_NEAR(viewStart(), start, 1e-6);
}

// Up, Down, Page Up, Page Down, Ctrl+Home and Ctrl+End pressed in a marker's comment editor
// store the typed comment and move the selection as they do in the table without an editor (one
// row up or down, to the first or the last row): that row is current, and selected (with Ctrl the
// list keeps its selection and moves only the current row, as without an editor), instead of the
// re-read after the store leaving no row selected and none current.
TEST_F(TrendWindowOnScreen, MoveKeysInACommentEditorStoreTheCommentAndMoveTheSelection)
{
    handInResults();
    MarkerTableView *view = window->markerList->markerTableView;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const int markerB = data.markers.at(QStringLiteral("B"));
    const auto commentOf = [&](int marker) {
        const int row = rowOfMarker(marker);
        return row < 0 ? QString() : view->model->index(row, 4).data().toString();
    };
    // The row moved to from `row`: a step of -1 or 1, or the first (kFirst) or last (kLast) row.
    constexpr int kFirst = -100;
    constexpr int kLast = 100;
    const std::tuple<const char *, Qt::Key, Qt::KeyboardModifiers, int> cases[] = {
        {"Up", Qt::Key_Up, Qt::NoModifier, -1},
        {"Down", Qt::Key_Down, Qt::NoModifier, 1},
        {"PageUp", Qt::Key_PageUp, Qt::NoModifier, kFirst},
        {"PageDown", Qt::Key_PageDown, Qt::NoModifier, kLast},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, kFirst},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, kLast}};
    for (const auto &[name, key, modifiers, step] : cases) {
        const QString before = commentOf(markerB);
        const int row = rowOfMarker(markerB);
        ASSERT_GT(row, 0);
        ASSERT_LT(row, view->model->rowCount() - 1);
        const int targetRow = step == kFirst ? 0 : step == kLast ? view->model->rowCount() - 1 : row + step;
        const int target = view->model->index(targetRow, 0).data().toInt();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(view->model->index(row, 4)).center());
        QApplication::processEvents();
        QTest::keyClick(window->windowHandle(), Qt::Key_F2);
        QApplication::processEvents();
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(window->windowHandle(), Qt::Key_End);
        for (const char c : {'!', '?'})
            QTest::keyClick(window->windowHandle(), c);
        QTest::keyClick(window->windowHandle(), key, modifiers);
        QApplication::processEvents();
        EXPECT_FALSE(view->isEditing()) << name;
        EXPECT_EQ(commentOf(markerB), before + QStringLiteral("!?")) << name;
        EXPECT_EQ(selectedMarker(), (modifiers & Qt::ControlModifier) ? markerB : target) << name;
        EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1) << name;
        EXPECT_EQ(view->currentIndex().sibling(view->currentIndex().row(), 0).data().toInt(), target) << name;
    }
}

// Tab, Shift+Tab, Return and Escape in a marker's comment editor end it as they do with the
// comment left unchanged, also when the typed comment is stored (which re-reads the list): Tab
// moves on to the next row, Shift+Tab back to the time cell, Return and Escape stay on the row;
// the moved-to row is selected and current and the table keeps the focus.
TEST_F(TrendWindowOnScreen, TabReturnAndEscapeInACommentEditorEndItAsWithoutAChange)
{
    handInResults();
    MarkerTableView *view = window->markerList->markerTableView;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const int markerB = data.markers.at(QStringLiteral("B"));
    const auto commentOf = [&](int marker) {
        const int row = rowOfMarker(marker);
        return row < 0 ? QString() : view->model->index(row, 4).data().toString();
    };
    const struct
    {
        const char *name;
        Qt::Key key;
        int rowStep;
        int column;
        bool stores;
    } cases[] = {{"Tab", Qt::Key_Tab, 1, 1, true},
                 {"Shift+Tab", Qt::Key_Backtab, 0, 3, true},
                 {"Return", Qt::Key_Return, 0, 4, true},
                 {"Escape", Qt::Key_Escape, 0, 4, false}};
    for (const auto &c : cases) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (changed ? ", changed" : ", unchanged"));
            const QString before = commentOf(markerB);
            const int row = rowOfMarker(markerB);
            ASSERT_GE(row, 0);
            ASSERT_LT(row, view->model->rowCount() - 1);
            const int target = view->model->index(row + c.rowStep, 0).data().toInt();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                              view->visualRect(view->model->index(row, 4)).center());
            QApplication::processEvents();
            QTest::keyClick(window->windowHandle(), Qt::Key_F2);
            QApplication::processEvents();
            ASSERT_NE(qobject_cast<QLineEdit *>(QApplication::focusWidget()), nullptr);
            if (changed) {
                QTest::keyClick(window->windowHandle(), Qt::Key_End);
                QTest::keyClick(window->windowHandle(), '!');
            }
            QTest::keyClick(window->windowHandle(), c.key);
            QApplication::processEvents();
            EXPECT_EQ(commentOf(markerB), before + (changed && c.stores ? QStringLiteral("!") : QString()));
            EXPECT_EQ(selectedMarker(), target);
            EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
            EXPECT_EQ(view->currentIndex().sibling(view->currentIndex().row(), 0).data().toInt(), target);
            EXPECT_EQ(view->currentIndex().column(), c.column);
            QWidget *focus = QApplication::focusWidget();
            EXPECT_TRUE(focus == view || (focus && view->isAncestorOf(focus)));
            // Shift+Tab opens the time cell's editor, as the table does: it is left unchanged.
            if (view->isEditing())
                QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
            QApplication::processEvents();
        }
    }
}

// Another viewer deletes the marker whose comment is being typed here. Return, Tab or Shift+Tab
// then ends the editor and the re-read after the store leaves the marker out of the list; the
// table keeps the focus, the comment cell now in the marker's place current, so that the keys go
// on working in the list.
TEST_F(TrendWindowOnScreen, KeysInTheCommentEditorOfAMarkerDeletedMeanwhileKeepTheTable)
{
    handInResults();
    MarkerTableView *view = window->markerList->markerTableView;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const struct
    {
        const char *name;
        bool lastRow;
        Qt::Key key;
    } cases[] = {{"Return", false, Qt::Key_Return},
                 {"Tab", false, Qt::Key_Tab},
                 {"Shift+Tab", false, Qt::Key_Backtab},
                 {"Return in the last row", true, Qt::Key_Return}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET deleted = 0")));
        // B is the last row once the later marker read from the file is gone.
        if (c.lastRow)
            ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE markerid = ?"),
                                     {data.markers.at(QStringLiteral("c"))}));
        view->model->refresh();
        QApplication::processEvents();
        const int rowsBefore = view->model->rowCount();
        const int marker = data.markers.at(QStringLiteral("B"));
        const int row = rowOfMarker(marker);
        ASSERT_GE(row, 0);
        ASSERT_EQ(row == rowsBefore - 1, c.lastRow);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(view->model->index(row, 4)).center());
        QApplication::processEvents();
        QTest::keyClick(window->windowHandle(), Qt::Key_F2);
        QApplication::processEvents();
        ASSERT_NE(qobject_cast<QLineEdit *>(QApplication::focusWidget()), nullptr);
        QTest::keyClick(window->windowHandle(), Qt::Key_End);
        QTest::keyClick(window->windowHandle(), '!');
        ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET deleted = 1 WHERE markerid = ?"), {marker}));
        QTest::keyClick(window->windowHandle(), c.key);
        QApplication::processEvents();
        ASSERT_EQ(view->model->rowCount(), rowsBefore - 1);
        EXPECT_LT(rowOfMarker(marker), 0);
        EXPECT_FALSE(view->isEditing());
        EXPECT_TRUE(view->hasFocus());
        EXPECT_EQ(view->currentIndex().row(), std::min(row, rowsBefore - 2));
        EXPECT_EQ(view->currentIndex().column(), 4);
    }
    ASSERT_TRUE(data.db.exec(QStringLiteral("UPDATE markers SET deleted = 0")));
}

// The plug-in deletes a seizure marker (its range analysed again) while a marker's comment is
// being typed in the marker list: the open editor and its text stay, and Return stores the whole
// text; the list no longer holds the deleted marker.
TEST_F(TrendWindowOnScreen, ASeizureDeletedByThePlugInKeepsACommentBeingTyped)
{
    handInResults();
    MarkerTableView *view = window->markerList->markerTableView;
    const int row = rowOfComment(QStringLiteral("B"));
    ASSERT_GE(row, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(view->model->index(row, 4)).center());
    QApplication::processEvents();
    QTest::keyClick(view, Qt::Key_F2);
    QPointer<QLineEdit> editor = view->viewport()->findChild<QLineEdit *>();
    ASSERT_FALSE(editor.isNull());
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(", che"));

    const int deleted = data.markers.at(QStringLiteral("ac"));
    ASSERT_TRUE(data.db.exec(QStringLiteral("DELETE FROM markers WHERE markerid = ?"), {deleted}));
    window->slot_sendSeizureMarkersAboutToBeDeletedToUI({deleted});
    QApplication::processEvents();
    ASSERT_FALSE(editor.isNull()) << "the re-read closed the editor";
    EXPECT_TRUE(view->isEditing()) << "the re-read closed the editor";
    EXPECT_EQ(editor->text(), QStringLiteral("B, che"));

    QTest::keyClicks(editor, QStringLiteral("cked"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    view->slot_checkForNewResults();
    EXPECT_FALSE(view->isEditing());
    EXPECT_GE(rowOfComment(QStringLiteral("B, checked")), 0);
    EXPECT_LT(rowOfMarker(deleted), 0);
}

// Ctrl+P steps the view by five minutes a second from the scroll position; a key stops it.
TEST_F(TrendWindowOnScreen, DemoModeStepsUntilAKeyIsPressed)
{
    EXPECT_EQ(window->findChild<QShortcut *>(), nullptr);
    handInResults();
    ASSERT_NE(window->findChild<QShortcut *>(), nullptr);
    window->zoomSlider->setValue(6);
    window->plot->moveToPointInTime(kBegin);
    window->plot->updateScrollBarPosition();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(window->demoTimer->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewStart() >= 600 - 1; }, 3500));
    QTest::keyPress(window, Qt::Key_A);
    QTest::keyRelease(window, Qt::Key_A);
    EXPECT_FALSE(window->demoTimer->isActive());
    const double stopped = viewStart();
    QTest::qWait(1300);
    EXPECT_NEAR(viewStart(), stopped, 1e-6);
}

// The window's image: the constant 50 uV aEEG of both regions on the 50 uV grid line, 120 bpm on
// the 120 bpm line and the seizure triangle at its begin's x, measured in the grabbed window.
TEST_F(TrendWindowOnScreen, TheGrabbedWindowShowsTheResultsAtTheirTicksAndTimes)
{
    handInResults();
    window->zoomSlider->setValue(8);  // 2 h from the begin: the hour of curves and the markers
    window->plot->moveToPointInTime(kBegin);
    window->plot->updateScrollBarPosition();
    window->markerList->setTypeFilters({QStringLiteral("Seizure-rhythmic")});
    QTest::qWait(300);
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    keepShot(image, QStringLiteral("trend-window"));

    // A curve's row in the window at a column of its canvas inside the hour, against the window
    // row of the tick value; the grid line at the tick is found in the empty part to the right.
    auto expectOnTick = [&](PlotBase *plot, const QColor &curve, double tick) {
        const int canvasX = plot->canvas()->width() / 8;
        const QPointF column = inWindow(plot, canvasX, 0);
        std::vector<int> rows;
        const int top = int(column.y()), bottom = top + plot->canvas()->height();
        for (int y = top; y < bottom; ++y)
            if (image.pixelColor(int(column.x()), y).rgb() == curve.rgb())
                rows.push_back(y);
        ASSERT_FALSE(rows.empty());
        double curveRow = 0;
        for (int r : rows)
            curveRow += r;
        curveRow /= double(rows.size());
        const double tickRow = inWindow(plot, 0, plot->canvasMap(QwtPlot::yLeft).transform(tick)).y();
        EXPECT_LE(std::fabs(curveRow - tickRow), 1.0) << "curve at " << curveRow << ", tick at " << tickRow;
        const int emptyX = int(inWindow(plot, plot->canvas()->width() * 7 / 8, 0).x());
        bool gridAtTick = false;
        for (int y = int(tickRow) - 1; y <= int(tickRow) + 1; ++y)
            gridAtTick = gridAtTick || image.pixelColor(emptyX, y).rgb() == kGridGray.rgb();
        EXPECT_TRUE(gridAtTick) << "no grid line at row " << tickRow;
    };
    for (PlotAEEGLR *plot : window->plot->aEEGPlots) {
        EXPECT_EQ(plot->axisScaleDraw(QwtPlot::yLeft)->label(10 * std::log10(50.0)).text(), QStringLiteral("50 uV"));
        expectOnTick(plot, kAEEGCurve, 10 * std::log10(50.0));
    }
    EXPECT_EQ(window->plot->heartRatePlot->axisScaleDraw(QwtPlot::yLeft)->label(120).text(), QStringLiteral("120 bpm"));
    expectOnTick(window->plot->heartRatePlot, kHeartRateCurve, 120);

    // Each curve ends with its hour of values: no column after it holds the curve's colour (a
    // curve drawn on over slots not yet filled would run on at 0).
    auto lastColumnOf = [&](PlotBase *plot, const QColor &curve) {
        const QRect r(inWindow(plot, 0, 0).toPoint(), plot->canvas()->size());
        int last = -1;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (image.pixelColor(x, y).rgb() == curve.rgb()) {
                    last = x;
                    break;
                }
        return last;
    };
    const double hourEnd =
        inWindow(mainTerm(), mainTerm()->canvasMap(QwtPlot::xBottom).transform(axisX(kBegin + pt::hours(1))), 0).x();
    for (PlotAEEGLR *plot : window->plot->aEEGPlots)
        EXPECT_NEAR(lastColumnOf(plot, kAEEGCurve), hourEnd, 2.0);
    EXPECT_NEAR(lastColumnOf(window->plot->heartRatePlot, kHeartRateCurve), hourEnd, 2.0);

    // The shown triangle (Seizure-rhythmic at 07:08:09): the mean x of its fill colour inside the
    // strip against the x of its begin on the pattern plot below, the shared time axis.
    PlotSeizures *strip = window->plot->seizuresPlot;
    const QRect stripRect(inWindow(strip, 0, 0).toPoint(), strip->canvas()->size());
    std::vector<int> columns;
    for (int y = stripRect.top(); y <= stripRect.bottom(); ++y)
        for (int x = stripRect.left(); x <= stripRect.right(); ++x)
            if (image.pixelColor(x, y).rgb() == QColor(200, 30, 30).rgb())
                columns.push_back(x);
    ASSERT_FALSE(columns.empty());
    double meanX = 0;
    for (int x : columns)
        meanX += x;
    meanX /= double(columns.size());
    const double expected =
        inWindow(mainTerm(), mainTerm()->canvasMap(QwtPlot::xBottom).transform(axisX(pt::time_from_string("2024-03-05 07:08:09"))), 0).x();
    EXPECT_LE(std::fabs(meanX - expected), 1.0) << "triangle at " << meanX << ", begin at " << expected;
}

// The white channel names of the aEEG and heart-rate legends stand out from their pictures
// (contrast at least 4.5).
TEST_F(TrendWindowOnScreen, LegendNamesStandOutFromTheirPictures)
{
    QStringList texts;
    for (QLabel *name : window->findChildren<QLabel *>(QStringLiteral("channelLbl"))) {
        texts << name->text();
        EXPECT_GE(QuorvexTest::whiteTextContrast(name), 4.5) << name->text().toStdString();
    }
    EXPECT_EQ(texts.size(), 3) << texts.join(QLatin1Char(',')).toStdString();
}

// The range: a not-a-date-time refused once; a second range moves the axes and the scroll range
// and asks for the first data again, without new timers or a new title part.
TEST_F(TrendWindowOnScreen, SelectionsSetTheRangeAndTheScrollMaximum)
{
    QSignalSpy errors(window, qOverload<>(&VeltriWindow::sig_sendGUIError));
    QSignalSpy firstData(window, &VeltriWindow::sig_requestPossibleData);
    QTimer *timer = window->requestTimer;
    const QString title = window->windowTitle();
    EXPECT_EQ(title, QStringLiteral("Veltri - not for clinical use - analyzing - current endtime: 2024-03-05 10:50:00"));
    window->setSelection(pt::ptime(pt::not_a_date_time), kEnd, false);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(firstData.count(), 0);
    // The single step of the 3-hour level, 30 min, as init leaves it.
    window->zoomSlider->setValue(8);
    window->zoomSlider->setValue(9);
    struct Case
    {
        int minutes;
        int maximum;
    };
    for (const Case &c : {Case{60, 210}, Case{600, 451}}) {
        window->setSelection(kBegin, kBegin + pt::minutes(c.minutes), true);
        EXPECT_EQ(window->scrollBar->maximum(), c.maximum) << c.minutes;
    }
    EXPECT_EQ(firstData.count(), 2);
    EXPECT_EQ(window->requestTimer, timer);
    EXPECT_EQ(window->requestTimer->interval(), 5000);
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(errors.count(), 1);
}

// Closing asks twice unless the plug-in allows closing without asking; No stores the settings
// and emits nothing; the window itself never closes.
TEST_F(TrendWindowOnScreen, ClosingAsksOrExitsAtOnce)
{
    QSignalSpy exits(window, &VeltriWindow::sig_exitPluginVeltri);
    struct Case
    {
        bool withoutAsking;
        std::vector<QMessageBox::StandardButton> answers;
        int exitsAfter;
    };
    const Case cases[] = {
        {false, {QMessageBox::No}, 0},
        {false, {QMessageBox::Yes, QMessageBox::No}, 0},
        {false, {QMessageBox::Yes, QMessageBox::Yes}, 1},
        {true, {}, 2},
    };
    for (const Case &c : cases) {
        window->closeWithoutAsking = c.withoutAsking;
        std::vector<QString> texts;
        size_t next = 0;
        QTimer answerer;
        answerer.setInterval(50);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || next >= c.answers.size())
                return;
            texts.push_back(box->text());
            box->button(c.answers[next++])->click();
        });
        answerer.start();
        window->close();
        answerer.stop();
        EXPECT_EQ(next, c.answers.size());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(exits.count(), c.exitsAfter);
        if (!texts.empty()) {
            EXPECT_TRUE(texts.front().startsWith(QStringLiteral("Closing the Window stops calculation")));
        }
        window->closeDlgExit();
    }
    ASSERT_NE(window->exitDialog, nullptr);
    EXPECT_EQ(window->exitDialog->labelText(), QStringLiteral("Exit in progress.\nPlugin is exiting..."));
}

// The settings store: what saveSettings writes comes back through the file and restoreSettings;
// a hidden window writes nothing; a file that cannot be written is a warning.
TEST_F(TrendWindowOnScreen, SettingsRoundTripAndAnUnwritableFileIsAWarning)
{
    handInResults();
    const QString path = machineSettingsFilePath(QStringLiteral("VeltriSettings"));
    QFile::remove(path);
    window->actionBurstPlot->setChecked(false);
    window->findChild<QPushButton *>(QStringLiteral("RDABtn"))->setChecked(true);
    window->markerList->setTypeFilters({QStringLiteral("Seizure-rhythmic")});
    window->saveSettings();
    {
        EncryptedJsonSettings stored(path);
        EXPECT_FALSE(stored.value(QStringLiteral("Veltri/Traces/Burst")).toBool());
        EXPECT_TRUE(stored.value(QStringLiteral("Veltri/Traces/AEEG")).toBool());
        EXPECT_FALSE(stored.value(QStringLiteral("Veltri/PatternTypes/RDA")).toBool());
        EXPECT_TRUE(stored.value(QStringLiteral("Veltri/PatternTypes/PD")).toBool());
        EXPECT_EQ(stored.value(QStringLiteral("Veltri/MarkerListFilters/TypeFilters")).toString(),
                  QStringLiteral("Seizure-rhythmic,Tovrane-rhythmic"));
        EXPECT_FALSE(stored.value(QStringLiteral("Veltri/Geometry")).toString().isEmpty());
    }
    window->actionBurstPlot->setChecked(true);
    window->findChild<QPushButton *>(QStringLiteral("RDABtn"))->setChecked(false);
    window->setSelection(kBegin, kEnd, false);  // restores the stored state
    EXPECT_FALSE(window->actionBurstPlot->isChecked());
    EXPECT_FALSE(window->plot->continuityPlot->isVisible());
    EXPECT_TRUE(window->findChild<QPushButton *>(QStringLiteral("RDABtn"))->isChecked());
    EXPECT_EQ(window->markerList->getTypeFilters(), QStringList{QStringLiteral("Seizure-rhythmic")});

    window->hide();
    QFile::remove(path);
    window->saveSettings();
    EXPECT_FALSE(QFile::exists(path));

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file belongs: it cannot be written
    messages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    window->saveSettings();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages().filter(QStringLiteral("could not be written")).size() == 1) << messages().join('\n').toStdString();
    QDir(path).removeRecursively();
}

// The result protocol: every non-empty "possible" answer asks for more, the polls stop while the
// database is lost, deletions take records away and the view follows the processed end.
TEST_F(TrendWindowOnScreen, ResultProtocolDeletionsAndTheProcessedEnd)
{
    QSignalSpy possible(window, &VeltriWindow::sig_requestPossibleData);
    QSignalSpy newData(window, &VeltriWindow::sig_requestForNewData);
    s_BGEEGMarker segment;
    segment.markerID = 4;
    segment.beginTime = kBegin + pt::minutes(5);
    segment.endTime = segment.beginTime + pt::seconds(10);
    segment.beginSeconds = 300;
    segment.endSeconds = 310;
    window->slot_receivePossibleData({}, {{4, segment}});
    EXPECT_EQ(possible.count(), 1);
    window->slot_receivePossibleData({}, {});
    EXPECT_EQ(possible.count(), 1);

    window->databaseLost = true;
    window->requestTimer->setInterval(50);
    QTest::qWait(200);
    EXPECT_EQ(newData.count(), 0);
    window->databaseLost = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return newData.count() > 0; }, 1000));

    handInResults();
    const int b = data.markers.at(QStringLiteral("B"));
    window->slot_sendSeizureMarkersAboutToBeDeletedToUI({b, 999});
    EXPECT_EQ(window->plot->seizureMarkers.count(b), 0u);
    EXPECT_EQ(window->plot->seizureMarkers.size(), 2u);
    window->slot_sendAEEGMarkersAboutToBeDeletedToUI({1800});
    EXPECT_EQ(window->plot->aeegBuffer->fillCount, 1800);
    window->slot_sendBGEEGMarkersAboutToBeDeletedToUI({4});
    EXPECT_TRUE(window->plot->bgeegMarkers.empty());

    // The processed end 30 s past the visible end moves the view to keep it at 95 % of the width;
    // one more than 59 s beyond leaves it.
    window->zoomSlider->setValue(6);
    window->plot->moveToPointInTime(kEnd - pt::minutes(60));
    const pt::ptime visibleEnd = kBegin + pt::seconds(long(viewStart() + visibleSpan()));
    window->slot_updateProcEnd(visibleEnd + pt::seconds(30));
    const double secondsPerPixel = visibleSpan() / mainTerm()->canvas()->width();
    EXPECT_NEAR(viewStart() + 0.95 * visibleSpan(), (visibleEnd + pt::seconds(30) - kBegin).total_seconds(), secondsPerPixel);
    const double before = viewStart();
    window->slot_updateProcEnd(visibleEnd + pt::minutes(30));
    EXPECT_NEAR(viewStart(), before, 1e-6);
    EXPECT_TRUE(window->windowTitle().endsWith(QString::fromStdString(pt::to_iso_extended_string(visibleEnd + pt::minutes(30))).replace('T', ' ')));
}

// A processed end that the manager reports once, as it does each time it has stored up to a new
// end (the last time when the analysis ends): the grey band of the part not yet processed starts
// at that end on every plot, instead of standing at the end reported before and greying the
// twenty processed minutes since then.
TEST_F(TrendWindowOnScreen, TheGreyBandStartsAtTheProcessedEndJustReported)
{
    const pt::ptime newEnd = kEnd + pt::minutes(20);
    window->slot_updateProcEnd(newEnd);
    window->zoomSlider->setValue(6);  // 60 min, from half an hour before the end reported before
    window->plot->moveToPointInTime(kEnd - pt::minutes(30));
    window->plot->updateScrollBarPosition();
    QTest::qWait(300);
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    keepShot(image, QStringLiteral("trend-window-new-end"));

    // The share of a canvas column, in the window's image, that the band's grey fills.
    const QColor grey(204, 204, 204);
    auto greyShare = [&](PlotBase *plot, const pt::ptime &t) {
        const double x = plot->canvasMap(QwtPlot::xBottom).transform(plot->xOffset + double((t - kBegin).total_seconds()));
        const QPointF top = inWindow(plot, x, 0);
        const int height = plot->canvas()->height();
        int count = 0;
        for (int y = int(top.y()); y < int(top.y()) + height; ++y)
            count += image.pixelColor(int(std::lround(top.x())), y).rgb() == grey.rgb();
        return double(count) / height;
    };
    VeltriWidget *w = window->plot;
    std::vector<PlotBase *> plots{w->seizuresPlot, w->frequencyPlot, w->mainTermPlot, w->continuityPlot, w->bgFrequencyPlot};
    plots.insert(plots.end(), w->aEEGPlots.begin(), w->aEEGPlots.end());
    plots.push_back(w->heartRatePlot);
    const struct
    {
        pt::ptime t;
        bool isGrey;
    } columns[] = {{kEnd - pt::minutes(20), false},
                   {kEnd + pt::minutes(5), false},
                   {newEnd - pt::minutes(1), false},
                   {newEnd + pt::minutes(1), true},
                   {newEnd + pt::minutes(8), true}};
    for (PlotBase *plot : plots) {
        if (!plot->isVisible())
            continue;
        SCOPED_TRACE(plot->objectName().toStdString() + " " + plot->title().text().toStdString());
        for (const auto &c : columns) {
            const double share = greyShare(plot, c.t);
            EXPECT_EQ(share > 0.5, c.isGrey) << pt::to_simple_string(c.t) << ": grey share " << share;
        }
    }
}

TEST(TrendWindowUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    const QString xvfbProgram = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfbProgram.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QProcess xvfb;
    xvfb.start(xvfbProgram, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1600x1200x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    QString display;
    for (int i = 0; i < 100 && display.isEmpty(); ++i) {
        xvfb.waitForReadyRead(100);
        const QByteArray line = xvfb.readAllStandardOutput().trimmed();
        if (!line.isEmpty())
            display = QStringLiteral(":") + QString::fromLatin1(line);
    }
    ASSERT_FALSE(display.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TrendWindowOnScreen.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(150000);
    QByteArray out = child.readAll();
    // gtest's skip marker rewritten, as runChildOnXvfb does: CTest would list this test as
    // skipped when it fails and prints the child's output.
    const bool skipped = out.contains("[  SKIPPED ]");
    out.replace("[  SKIPPED ]", "[  skipped ]");
    if (!ended)
        child.kill();
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    ASSERT_TRUE(ended) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ]") && !skipped) << out.toStdString();
}

}  // namespace
