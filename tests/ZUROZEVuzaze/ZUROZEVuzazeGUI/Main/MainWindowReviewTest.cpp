// The main window as a reviewer uses it, under Xvfb with the mouse and the keys: the real window
// (its initialisation over the installation's embedded database, its views, marker list, montage
// editor, time-frequency manager and plug-in manager) shows a generated recording handed over as
// a second start hands it. Read-only and study-file recordings refuse every marker edit in every
// view; a recording of the database takes a marker drawn with the mouse into the marker list and
// the database (read back with isql-fb); the montage editor opened from the Montage menu gives
// the views the montage edited there; the plug-in manager's warnings reach the user. The test
// process itself runs offscreen: each check runs as a child of this program on an Xvfb display.
#include "MainWindow.h"

#include "CommonConfig.h"
#include "EEGPlot.h"
#include "EEGPlotBottomMenu.h"
#include "EEGPlotMenu.h"
#include "EditableSQLQueryModel.h"
#include "EncryptedJsonSettings.h"
#include "ErrorCodesMsg.h"
#include "MarkerDialog.h"
#include "MarkerList.h"
#include "MarkerListTableView.h"
#include "MontageEditor.h"
#include "ORVViewerApp.h"
#include "Plot.h"
#include "PluginManager.h"
#include "SettingsPaths.h"
#include "TFPlotManager.h"
#include "TFPlotWindows.h"
#include "ViewerProcess.h"
#include "ViewerRunningMode.h"

#include <qwt_scale_map.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QResource>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pt = boost::posix_time;

namespace {

const char *const childVariable = "QUORVEX_REVIEW_CHILD";

// Answers the modal windows the checks run into: message boxes by No (else their escape button),
// context menus by recording their entries and choosing `choose` when it is among them, any
// other dialog by rejecting it.
class Answerer : public QObject
{
public:
    Answerer()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }
    struct Entry
    {
        QString text;
        bool enabled;
    };
    QStringList boxes;
    QList<QList<Entry>> menus;
    QStringList dialogs;
    QString choose;
    bool rejectDialogs = true;

private:
    void poll()
    {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu && !menu->property("answered").toBool()) {
            menu->setProperty("answered", true);
            QList<Entry> entries;
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                entries.append({action->text(), action->isEnabled()});
                if (!choose.isEmpty() && action->text() == choose && action->isEnabled())
                    chosen = action;
            }
            menus.append(entries);
            // The menu goes first; the chosen entry then runs as after a click.
            QMetaObject::invokeMethod(menu, "close", Qt::QueuedConnection);
            if (chosen)
                QMetaObject::invokeMethod(chosen, "trigger", Qt::QueuedConnection);
            return;
        }
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w->property("answered").toBool())
            return;
        w->setProperty("answered", true);
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            boxes << box->windowTitle();
            QAbstractButton *button = box->button(QMessageBox::No);
            if (!button)
                button = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
            QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
        } else if (auto *dialog = qobject_cast<QDialog *>(w); dialog && rejectDialogs) {
            dialogs << dialog->metaObject()->className();
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        }
    }
    QTimer timer;
};

QStringList isqlRows(const QString &file, const QString &select)
{
    QByteArray out;
    QuorvexTest::runProgram(QStringLiteral("isql-fb"), {QStringLiteral("-q"), file}, (select + QStringLiteral(";\n")).toUtf8(),
                            &out);
    QStringList rows;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('=')))
            rows << trimmed;
    }
    // The first line is the column title.
    if (!rows.isEmpty())
        rows.removeFirst();
    return rows;
}

// The x of a second of the recording on a view's canvas.
int ReviewWindowPoint(Plot *plot, double seconds)
{
    EEGPlot *c = plot->canvasWidget();
    const double x = c->xOfTime(c->recordingBegin + pt::microseconds(static_cast<qint64>(seconds * 1e6)));
    return qRound(c->canvasMap(QwtPlot::xBottom).transform(x));
}

// A child check: the real window after its start-up on a display of Xvfb, with the viewer's
// defaults and the installation's database in data folders of its own.
class ReviewWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(childVariable))
            GTEST_SKIP() << "runs as a child of ReviewUnderXvfb.EveryCheckPassesOnTheScreen";
        // Settings, database and calibration of this check alone.
        qputenv("XDG_DATA_HOME", QuorvexTest::newScratchDir(QStringLiteral("user")).toUtf8());
        qputenv("XDG_DATA_DIRS", QuorvexTest::newScratchDir(QStringLiteral("machine")).toUtf8());
        // The viewer runs in its application folder, where its views find their processing chain.
        QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
        QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
        registerViewerMetaTypes();
        ORVViewerApp::writeViewerUserDefaults();
        ASSERT_TRUE(ORVViewerApp::writeCommonConfigDefaults());
        ASSERT_TRUE(ViewerProcess::configureDatabase());
        database = settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")) + QStringLiteral("/quorvex_V2_1.FDB");
        {
            EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
            user.setValue(QStringLiteral("UserSettings/TypeFilters"), QStringLiteral("All types"));
            ASSERT_TRUE(user.sync());
        }
        previousPresenter = ErrorCodesMsg::setBoxPresenter(
            [this](QMessageBox::Icon, QWidget *, const QString &title, const QString &) { errorBoxes << title; });
        previousEnder = MainWindow::setProcessEnder([this](int code) { exitCodes << code; });
        runningMode = ViewerRunningMode::PatientDatabase;
        folder = QuorvexTest::newScratchDir(QStringLiteral("review"));
    }

    void TearDown() override
    {
        window.reset();
        answers.reset();
        ErrorCodesMsg::setBoxPresenter(previousPresenter);
        MainWindow::setProcessEnder(previousEnder);
        runningMode = ViewerRunningMode::PatientDatabase;
    }

    // The window as the program's start makes it, once its main view's modules are running.
    void start()
    {
        answers = std::make_unique<Answerer>();
        window = std::make_unique<MainWindow>(settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")));
        ASSERT_TRUE(window->init());
        window->setGeometry(10, 30, 1380, 850);
        window->show();
        ASSERT_TRUE(window->showInitProgressDialog());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The window stops the main view's poll of its modules once they all run.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return window->mainPlot && window->mainPlot->moduleInitPollTimer() &&
                       !window->mainPlot->moduleInitPollTimer()->isActive();
            },
            30000))
            << "the main view's modules did not start";
        QApplication::setActiveWindow(window.get());
    }

    // A recording of 30 s with a flag from second 3 to second 4.5, handed over as a second start
    // hands over its command line.
    QString recording(const QString &name)
    {
        return ViewerProcess::makeRecording(folder + QLatin1Char('/') + name,
                                            {QStringLiteral("--kind"), QStringLiteral("calibration"),
                                             QStringLiteral("--channels"), QStringLiteral("2"),
                                             QStringLiteral("--seconds"), QStringLiteral("30"), QStringLiteral("--flag"),
                                             QStringLiteral("3"), QStringLiteral("4.5")});
    }
    void waitUntilShown(Plot *plot)
    {
        ASSERT_TRUE(QTest::qWaitFor([plot] { return plot->canvasWidget()->curvesInitialised && plot->isVisible(); },
                                    30000))
            << "the recording was not drawn";
        ASSERT_TRUE(QTest::qWaitFor([plot] { return plot->canvasWidget()->shownMarkers.size() == 1; }, 10000))
            << "the recording's flag is not drawn";
        QTest::qWait(100);
    }

    // The mouse on a view's canvas as the platform delivers it, at a second of the recording.
    static QPoint at(Plot *plot, double seconds)
    {
        return QPoint(ReviewWindowPoint(plot, seconds), plot->canvasWidget()->canvas()->height() / 2);
    }
    static QPoint inWindow(Plot *plot, const QPoint &pos)
    {
        QWidget *canvas = plot->canvasWidget()->canvas();
        return canvas->mapTo(canvas->window(), pos);
    }
    static QWindow *handle(Plot *plot) { return plot->window()->windowHandle(); }
    static void drag(Plot *plot, double from, double to)
    {
        const QPoint a = inWindow(plot, at(plot, from));
        const QPoint b = inWindow(plot, at(plot, to));
        QTest::mouseMove(handle(plot), a);
        QTest::mousePress(handle(plot), Qt::LeftButton, Qt::NoModifier, a);
        QTest::mouseMove(handle(plot), a + QPoint(1, 0));
        QTest::mouseMove(handle(plot), b);
        QTest::mouseRelease(handle(plot), Qt::LeftButton, Qt::NoModifier, b);
        QTest::qWait(50);
    }
    static void doubleClick(Plot *plot, double seconds)
    {
        const QPoint p = inWindow(plot, at(plot, seconds));
        QTest::mouseMove(handle(plot), p);
        QTest::mouseDClick(handle(plot), Qt::LeftButton, Qt::NoModifier, p);
        QTest::qWait(50);
    }
    static void rightClick(Plot *plot, double seconds)
    {
        const QPoint p = inWindow(plot, at(plot, seconds));
        QTest::mouseMove(handle(plot), p);
        QTest::mousePress(handle(plot), Qt::RightButton, Qt::NoModifier, p);
        QTest::mouseRelease(handle(plot), Qt::RightButton, Qt::NoModifier, p);
        QTest::qWait(100);
    }

    QString database;
    QString folder;
    QStringList errorBoxes;
    QList<int> exitCodes;
    ErrorCodesMsg::BoxPresenter previousPresenter;
    MainWindow::ProcessEnder previousEnder;
    std::unique_ptr<MainWindow> window;
    // Answers every box the window raises while the check runs.
    std::unique_ptr<Answerer> answers;
};

// What one view lets the user do with markers in the running mode: the boxes it raised, the
// markers it sent on, and the context menus on an empty spot and on the flag.
struct Attempts
{
    QStringList boxes;
    QStringList dialogs;
    int sent = 0;
    QList<Answerer::Entry> emptySpotMenu;
    QList<Answerer::Entry> flagMenu;
};

Attempts tryToEditMarkers(Answerer &answers, Plot *plot, void (*drag)(Plot *, double, double),
                          void (*doubleClick)(Plot *, double), void (*rightClick)(Plot *, double))
{
    Attempts result;
    int sent = 0;
    const QMetaObject::Connection counting =
        QObject::connect(plot, &Plot::sig_sendMarkerContentUpdate, [&sent](std::map<int, s_marker>) { ++sent; });
    answers.boxes.clear();
    answers.dialogs.clear();
    answers.menus.clear();
    // Everything within the first 3.3 s, which the narrower split view shows too.
    EXPECT_LT(ReviewWindowPoint(plot, 3.3), plot->canvasWidget()->canvas()->width());
    drag(plot, 0.3, 0.8);       // a new marker drawn on an empty spot
    doubleClick(plot, 1.5);     // a new marker at the pointer
    answers.choose = QStringLiteral("Add marker");
    rightClick(plot, 2.2);
    answers.choose.clear();
    rightClick(plot, 3.3);      // on the recording's flag
    QTest::qWait(100);
    QObject::disconnect(counting);
    result.boxes = answers.boxes;
    result.dialogs = answers.dialogs;
    result.sent = sent;
    if (answers.menus.size() == 2) {
        result.emptySpotMenu = answers.menus.at(0);
        result.flagMenu = answers.menus.at(1);
    }
    return result;
}

QStringList texts(const QList<Answerer::Entry> &entries)
{
    QStringList t;
    for (const Answerer::Entry &e : entries)
        t << e.text;
    return t;
}

int enabledState(const QList<Answerer::Entry> &entries, const QString &text)
{
    for (const Answerer::Entry &e : entries)
        if (e.text == text)
            return e.enabled ? 1 : 0;
    return -1;  // not offered
}

}  // namespace

// Files the database does not hold open read-only in the temporary session; the running mode
// reaches the main view and the split view, which ask to store the recording instead of making
// a marker, and offer the analysis entries of their menus disabled. In the study-file mode they
// change nothing and offer neither "Add marker" nor the analyses.
TEST_F(ReviewWindow, ReadOnlyAndStudyFileRecordingsRefuseMarkerEditsInEveryView)
{
    start();
    if (HasFatalFailure())
        return;
    const QString file = recording(QStringLiteral("readonly.TRC"));
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    window->slot_openFileFromExplorer({QString(), file});
    ASSERT_EQ(runningMode, ViewerRunningMode::TemporarySession);
    waitUntilShown(window->mainPlot);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("Read-only"))) << window->windowTitle().toStdString();
    // The source localisation becomes available as the plug-in manager reports it.
    window->slot_insertPluginInToolMenu(QStringLiteral("Tamrix"));
    // The split view beside it.
    window->actionSplit_Plot->trigger();
    ASSERT_EQ(window->splitPlots.size(), 1);
    Plot *split = window->splitPlots.first();
    waitUntilShown(split);
    if (HasFatalFailure())
        return;

    for (Plot *plot : {window->mainPlot, split}) {
        SCOPED_TRACE(plot == split ? "split view" : "main view");
        const Attempts a = tryToEditMarkers(*answers, plot, &ReviewWindow::drag, &ReviewWindow::doubleClick, &ReviewWindow::rightClick);
        // The drag, the double-click and "Add marker" each ask once to store the recording.
        EXPECT_EQ(a.boxes, (QStringList{QStringLiteral("Read only"), QStringLiteral("Read only"), QStringLiteral("Read only")}));
        EXPECT_TRUE(a.dialogs.isEmpty()) << a.dialogs.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(a.sent, 0);
        EXPECT_EQ(plot->canvasWidget()->shownMarkers.size(), 1u);
        EXPECT_TRUE(texts(a.emptySpotMenu).contains(QStringLiteral("Add marker")));
        EXPECT_EQ(enabledState(a.flagMenu, QStringLiteral("Start source localization")), 0)
            << texts(a.flagMenu).join(QLatin1Char(',')).toStdString();
    }

    // The study-file mode, once set, holds for every view.
    runningMode = ViewerRunningMode::StudyFile;
    for (Plot *plot : {window->mainPlot, split}) {
        SCOPED_TRACE(plot == split ? "split view, study file" : "main view, study file");
        const Attempts a = tryToEditMarkers(*answers, plot, &ReviewWindow::drag, &ReviewWindow::doubleClick, &ReviewWindow::rightClick);
        EXPECT_TRUE(a.boxes.isEmpty()) << a.boxes.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(a.dialogs.isEmpty()) << a.dialogs.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(a.sent, 0);
        EXPECT_EQ(plot->canvasWidget()->shownMarkers.size(), 1u);
        EXPECT_FALSE(texts(a.emptySpotMenu).contains(QStringLiteral("Add marker")));
        EXPECT_EQ(enabledState(a.flagMenu, QStringLiteral("Start source localization")), -1);
    }
    EXPECT_TRUE(exitCodes.isEmpty());
}

// A recording that a program hands over with its patient is registered and opened as a recording
// of the database: its flag is listed and drawn, the keys page the main view (not while the time
// box is edited), a marker drawn with the mouse and filled in through the marker dialog reaches
// the list and the database, and the time-frequency manager holds what the main view's artefact
// separation reported.
TEST_F(ReviewWindow, StoredRecordingTakesAMarkerDrawnWithTheMouseIntoTheListAndTheDatabase)
{
    start();
    if (HasFatalFailure())
        return;
    const QString file = recording(QStringLiteral("stored.TRC"));
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    window->slot_openFileFromExplorer({QString(), QStringLiteral("/TID:7"), QStringLiteral("/PID:X-1"),
                                       QStringLiteral("/PATFNAME:Max"), QStringLiteral("/PATLNAME:Program"),
                                       QStringLiteral("/FNAME:") + file});
    ASSERT_EQ(runningMode, ViewerRunningMode::PatientDatabase);
    Plot *plot = window->mainPlot;
    waitUntilShown(plot);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("Recording:"))) << window->windowTitle().toStdString();

    // The time-frequency manager was handed the artefact separation's labels and handles.
    TFPlotManager *tf = window->timeFrequencyPlotManager;
    ASSERT_NE(tf, nullptr);
    EXPECT_FALSE(window->standardElectrodes.empty());
    EXPECT_EQ(tf->standardElectrodeLabels(), window->standardElectrodes);
    EXPECT_NE(window->clarvoMainHandle, nullptr);
    EXPECT_EQ(tf->clarvoHandle(), window->clarvoMainHandle);
    EXPECT_NE(window->initDataSetHandle, nullptr);
    EXPECT_EQ(tf->initDataSetHandle(), window->initDataSetHandle);

    // The flag is listed.
    EditableSQLQueryModel *model = window->markerList->markerListView->markerModel;
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([model] { return model->rowCount() == 1; }, 10000)) << model->rowCount();

    // The keys page the main view wherever the focus is in the window.
    QScrollBar *bar = plot->plotBottomMenu->plotScrollBar;
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->maximum() > bar->pageStep(); }, 10000));
    const int page = bar->pageStep();
    QWidget *canvas = plot->canvasWidget()->canvas();
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), page);
    QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), page + bar->singleStep());
    QTest::keyClick(canvas, Qt::Key_PageUp);
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_EQ(bar->value(), 0) << "paging back stops at the begin";
    QLineEdit *timeBox = plot->plotBottomMenu->timeBox;
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    timeBox->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([timeBox] { return timeBox->hasFocus(); }, 5000));
    QTest::keyClick(timeBox, Qt::Key_PageDown);
    QTest::keyClick(timeBox, Qt::Key_Right);
    EXPECT_EQ(bar->value(), 0) << "the keys stay with the time box while it is edited";
    QTest::qWait(100);

    // A marker drawn on an empty spot and filled in through the dialog.
    answers->rejectDialogs = false;
    drag(plot, 1.0, 1.8);
    MarkerDialog *dialog = plot->canvasWidget()->markerDialog;
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->isVisible(); }, 5000));
    ASSERT_GT(dialog->markerTypeComboBox->count(), 0);
    // A type of the whole page: no channel to choose.
    const int type = dialog->markerTypeComboBox->findText(QStringLiteral("Undefined"));
    ASSERT_GE(type, 0);
    dialog->markerTypeComboBox->setCurrentIndex(type);
    dialog->markerCommentTextEdit->setText(QStringLiteral("drawn with the mouse"));
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([model] { return model->rowCount() == 2; }, 10000)) << model->rowCount();
    EXPECT_TRUE(QTest::qWaitFor([plot] { return plot->canvasWidget()->shownMarkers.size() == 2; }, 10000));
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(exitCodes.isEmpty());

    // The engine's own client reads the marker once the window has let go of the database.
    window.reset();
    EXPECT_EQ(isqlRows(database, QStringLiteral("SELECT COUNT(*) FROM markers WHERE sessionWorkUpId > 0 AND "
                                                "\"COMMENT\" = 'drawn with the mouse'")),
              QStringList{QStringLiteral("1")});
}

// Spikes that the spike plug-in stores reach the marker list with its poll of the results; the
// review window's GoTo then has the viewer select the spike at that time (queued from the plug-in
// manager's thread, after the jump of the views). In a list narrower than its columns the list
// scrolls up or down to the spike only, and the plug-in's next spike reloads it in place: its
// columns stay where the user left them, the type column in view.
TEST_F(ReviewWindow, ASpikeChosenInTheReviewWindowAndThePluginsNextSpikeLeaveTheMarkerListsColumnsInPlace)
{
    start();
    if (HasFatalFailure())
        return;
    const QString file = recording(QStringLiteral("spikes.TRC"));
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    window->slot_openFileFromExplorer({QString(), QStringLiteral("/TID:7"), QStringLiteral("/PID:X-2"),
                                       QStringLiteral("/PATFNAME:Max"), QStringLiteral("/PATLNAME:Spikes"),
                                       QStringLiteral("/FNAME:") + file});
    Plot *plot = window->mainPlot;
    waitUntilShown(plot);
    if (HasFatalFailure())
        return;
    MarkerListTableView *list = window->markerList->markerListView;
    EditableSQLQueryModel *model = list->markerModel;
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([model] { return model->rowCount() == 1; }, 10000)) << model->rowCount();
    window->resizeDocks({window->markerList}, {240}, Qt::Horizontal);
    QScrollBar *columns = list->horizontalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([columns] { return columns->maximum() > 0; }, 5000))
        << "the list's columns must not fit for this check; list width " << list->width();

    // The plug-in's run and its spikes, stored through a connection of its own as the plug-in
    // stores them: the list shows them after its poll saw the run's stamp move on.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("spikePlugin"));
    db.setDatabaseName(database);
    db.setUserName(QStringLiteral("SYSDBA"));
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT markertypeid FROM markerTypes WHERE markerTypeName = 'Spike-Kalvo'")) &&
                q.next())
        << q.lastError().text().toStdString();
    const int type = q.value(0).toInt();
    ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO SessionsWorkedUp (sessionID, pluginName, lastResultTimeStamp) "
                                         "VALUES (?, 'Gorvane', '2020-01-01 00:00:00') RETURNING sessionWorkUpID")));
    q.addBindValue(window->sessionId);
    ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
    const int spikeRun = q.value(0).toInt();
    const pt::ptime begin = plot->canvasWidget()->recordingBegin;
    int stamps = 0;
    // Spikes at these milliseconds of the recording, listed once the list has reloaded.
    auto storeSpikes = [&](const std::vector<int> &at) {
        for (int ms : at) {
            bool ok = q.prepare(QStringLiteral("INSERT INTO markers (markertypeid, montageid, sessionWorkUpId, beginTime, "
                                               "endTime, \"COMMENT\", visible, deleted, creationtimeStamp) VALUES (?, -1, ?, ?, "
                                               "?, '', 1, 0, '2024-01-01 00:00:00')"));
            for (const QVariant &v : {QVariant(type), QVariant(spikeRun),
                                      QVariant(EditableSQLQueryModel::timeText(begin + pt::milliseconds(ms))),
                                      QVariant(EditableSQLQueryModel::timeText(begin + pt::milliseconds(ms + 200)))})
                q.addBindValue(v);
            if (!ok || !q.exec())
                return ::testing::AssertionFailure() << q.lastError().text().toStdString();
        }
        if (!q.prepare(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?")))
            return ::testing::AssertionFailure() << q.lastError().text().toStdString();
        q.addBindValue(QStringLiteral("2030-01-01 00:00:%1").arg(++stamps, 2, 10, QLatin1Char('0')));
        q.addBindValue(spikeRun);
        if (!q.exec())
            return ::testing::AssertionFailure() << q.lastError().text().toStdString();
        const int listed = model->rowCount() + int(at.size());
        if (!QTest::qWaitFor([model, listed] { return model->rowCount() == listed; }, 15000))
            return ::testing::AssertionFailure() << "listed " << model->rowCount() << " instead of " << listed;
        QTest::qWait(200);
        return ::testing::AssertionSuccess();
    };
    std::vector<int> spikes;
    std::vector<QString> times;
    for (int second = 5; second < 29; ++second) {
        spikes.push_back(second * 1000);
        times.push_back(EditableSQLQueryModel::timeText(begin + pt::seconds(second)));
    }
    ASSERT_TRUE(storeSpikes(spikes));

    PluginManager *manager = window->pluginManager;
    ASSERT_NE(manager, nullptr);
    auto rowOf = [model](const QString &time) {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->data(model->index(row, 3)).toString() == time)
                return row;
        return -1;
    };
    // The columns where the list shows them first, and scrolled to their right end.
    for (int scrolled : {0, columns->maximum()}) {
        columns->setValue(scrolled);
        list->verticalScrollBar()->setValue(0);
        QTest::qWait(50);
        const int typeAt = list->columnViewportPosition(2);
        if (scrolled == 0) {
            EXPECT_GE(typeAt, 0) << "the type column is in view before any spike is chosen";
        }
        for (const QString &time : {times.back(), times[times.size() / 2], times.front()}) {
            SCOPED_TRACE(QStringLiteral("scrolled %1, spike at %2").arg(scrolled).arg(time).toStdString());
            // The manager's thread: the views jump, then the spike is selected in the list.
            QMetaObject::invokeMethod(
                manager,
                [manager, time] {
                    emit manager->sig_jumpToEEG(time);
                    emit manager->sig_selectNearestMarkerAtTimePoint(time);
                },
                Qt::QueuedConnection);
            const int row = rowOf(time);
            ASSERT_GE(row, 0);
            ASSERT_TRUE(QTest::qWaitFor(
                [list, row] {
                    const QModelIndexList rows = list->selectionModel()->selectedRows();
                    return rows.size() == 1 && rows.first().row() == row;
                },
                5000));
            QTest::qWait(300);
            // The scroll bar and the columns drawn agree, and neither moved.
            EXPECT_EQ(columns->value(), scrolled);
            EXPECT_EQ(list->columnViewportPosition(2), typeAt) << "the type column moved";
            const QRect shown = list->viewport()->rect();
            const int y = list->rowViewportPosition(row) + list->rowHeight(row) / 2;
            EXPECT_TRUE(y >= 0 && y < shown.height()) << "row " << row << " at y " << y;
        }
        // The user clicks the comment of another spike (the list scrolls to it once the time of
        // a double-click has passed) and scrolls the columns back; the plug-in's next spike
        // reloads the list, which stays as it was.
        SCOPED_TRACE(QStringLiteral("scrolled %1, reloaded").arg(scrolled).toStdString());
        const QRect comment =
            list->visualRect(model->index(rowOf(times[1]), 5)).intersected(list->viewport()->rect());
        ASSERT_FALSE(comment.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, comment.center());
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        ASSERT_EQ(list->currentIndex(), model->index(rowOf(times[1]), 5));
        columns->setValue(scrolled);
        QTest::qWait(50);
        ASSERT_EQ(list->columnViewportPosition(2), typeAt);
        ASSERT_TRUE(storeSpikes({29000 + 100 * stamps}));
        EXPECT_EQ(columns->value(), scrolled);
        EXPECT_EQ(list->columnViewportPosition(2), typeAt) << "the type column moved";
    }
    q.finish();
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("spikePlugin"));
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char(',')).toStdString();
}

// The database's montages are offered in the main view; Montage > Edit montages, picked with the
// mouse, opens the montage editor, and a montage copied and renamed there is offered in the view
// once the editor closes.
TEST_F(ReviewWindow, MontageEditedFromTheMontageMenuReachesTheView)
{
    start();
    if (HasFatalFailure())
        return;
    Plot *plot = window->mainPlot;
    ASSERT_FALSE(plot->databaseMontages.empty());
    for (const auto &m : plot->databaseMontages)
        EXPECT_TRUE(plot->plotMenu->montageNames.contains(m.first)) << m.first.toStdString();

    QTest::mouseClick(window->menubar, Qt::LeftButton, Qt::NoModifier,
                      window->menubar->actionGeometry(window->menuMontage->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->menuMontage->isVisible(); }, 5000));
    QTest::qWait(100);
    QTest::mouseClick(window->menuMontage, Qt::LeftButton, Qt::NoModifier,
                      window->menuMontage->actionGeometry(window->actionEdit_montages).center());
    MontageEditor *editor = window->montageEditor;
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->isVisible(); }, 5000));
    QStringList messages;
    editor->setMessageSink([&messages](QMessageBox::Icon, const QString &title, const QString &text) {
        messages << title + QLatin1Char('|') + text;
    });

    // A copy of the first montage, renamed on its chain page.
    auto *montages = editor->findChild<QTableView *>(QStringLiteral("montagesView"));
    ASSERT_NE(montages, nullptr);
    montages->selectRow(0);
    const QString sourceName =
        montages->model()->index(0, 3).data().toString().replace(QLatin1Char('_'), QLatin1Char(' '));
    ASSERT_EQ(plot->databaseMontages.count(sourceName), 1u) << sourceName.toStdString();
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("duplicateSelectedMontage")), Qt::LeftButton);
    ASSERT_EQ(editor->currentIndex(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    auto *name = editor->findChild<QLineEdit *>(QStringLiteral("montageNameOnMontageChains"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Edited in the editor"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(plot->databaseMontages.count(QStringLiteral("Edited in the editor")), 0u);

    editor->close();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(plot->databaseMontages.count(QStringLiteral("Edited in the editor")), 1u);
    EXPECT_TRUE(plot->plotMenu->montageNames.contains(QStringLiteral("Edited in the editor")));
    // The copy shows what its source shows, under its own name.
    QString copied = plot->databaseMontages.at(QStringLiteral("Edited in the editor")).montageXml;
    copied.replace(QStringLiteral("name=\"Edited in the editor\""), QStringLiteral("name=\"%1\"").arg(sourceName));
    EXPECT_EQ(copied, plot->databaseMontages.at(sourceName).montageXml);
}

// A screen calibration that holds no number: the plug-in manager goes on with the screen's own
// resolution and its warning is shown in the window.
TEST_F(ReviewWindow, PluginManagerWarningIsShownInTheWindow)
{
    {
        EncryptedJsonSettings calibration(machineSettingsFilePath(QStringLiteral("ScreenCalibration")));
        calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_Y"), QStringLiteral("tall"));
        calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_X"), QStringLiteral("40"));
        ASSERT_TRUE(calibration.sync());
    }
    start();
    if (HasFatalFailure())
        return;
    // Without the automatic Dorirazedud start the manager is made with the main view.
    ASSERT_NE(window->pluginManager, nullptr);
    QMetaObject::invokeMethod(window->pluginManager, "slot_updateScrenCalibration", Qt::QueuedConnection);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QMessageBox *b : window->findChildren<QMessageBox *>(QStringLiteral("pluginManagerWarningBox")))
                if (b->isVisible())
                    box = b;
            return box != nullptr;
        },
        30000))
        << "no warning of the plug-in manager was shown";
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Plugin manager warning"));
    EXPECT_TRUE(box->text().contains(QStringLiteral("dotsPerCm_Y seems not to be a floating point number")))
        << box->text().toStdString();
    EXPECT_TRUE(exitCodes.isEmpty());
}

// Runs the checks above as a child of this program on an Xvfb display (the xcb platform), in
// data folders of its own.
TEST(ReviewUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the review checks need it";
    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("review-run")),
                                                         QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ReviewWindow.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(240000);
    const QByteArray out = child.readAll();
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended) << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 5 tests")) << out.toStdString();
}
