#include "MainWindow.h"

#include "ErrorCodesMsg.h"
#include "MarkerDatabase.h"
#include "MarkerEditDialog.h"
#include "MarkerList.h"
#include "MarkerListTableView.h"
#include "TextEdit.h"
#include "ViewerRunningMode.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Replaces the boxes and the end of the process for one test: every box is recorded by its
// title, every end by its exit code, and the process goes on.
class ErrorRoads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        previousPresenter = ErrorCodesMsg::setBoxPresenter(
            [this](QMessageBox::Icon, QWidget *, const QString &title, const QString &) {
                boxes << title;
                if (onBox)
                    onBox();
            });
        previousEnder = MainWindow::setProcessEnder([this](int code) { exitCodes << code; });
        runningMode = ViewerRunningMode::PatientDatabase;
        window = std::make_unique<MainWindow>(home.path());
    }
    void TearDown() override
    {
        window.reset();
        ErrorCodesMsg::setBoxPresenter(previousPresenter);
        MainWindow::setProcessEnder(previousEnder);
        runningMode = ViewerRunningMode::PatientDatabase;
    }

    PluginMenuEntry *addRunningPlugin(const QString &type, int targetID)
    {
        auto *entry = new PluginMenuEntry;
        entry->pluginType = type;
        entry->targetID = targetID;
        entry->isAvailable = true;
        entry->action = new QAction(type, window.get());
        entry->action->setCheckable(true);
        entry->action->setChecked(true);
        window->pluginActions.append(entry);
        return entry;
    }

    QTemporaryDir home;
    QStringList boxes;
    QList<int> exitCodes;
    std::function<void()> onBox;
    ErrorCodesMsg::BoxPresenter previousPresenter;
    MainWindow::ProcessEnder previousEnder;
    std::unique_ptr<MainWindow> window;
};

// What a report does in each running mode: whether a box appears, how the process ends (no end:
// empty), whether the recording is closed and whether a running plug-in is taken back.
TEST_F(ErrorRoads, ReactionPerCodeAndRunningMode)
{
    struct Case {
        int mode;
        bool silent;
        int code;
        bool box;
        QList<int> exits;
        bool closesRecording;
        bool givesUpPlugin;
    };
    const int fatal = MainWindow::fatalExitCode;
    const int silentFail = MainWindow::silentFailureExitCode;
    const Case cases[] = {
        {0, false, 100, true, {}, true, true},    // closing ends its plug-ins
        {0, false, 840, true, {}, true, true},
        {0, false, 810, true, {}, false, false},
        {0, false, 830, true, {}, false, false},
        {0, false, 401, true, {fatal}, false, true},      // spectrogram failure ends the viewer
        {0, false, 232, true, {fatal}, false, true},
        {0, false, 799, true, {fatal}, false, true},      // unknown code below 800
        {0, false, 899, true, {}, false, false},          // unknown code of 800 or more
        {0, false, 863, true, {}, false, true},           // one plug-in (target 7) given up
        {0, false, 300, true, {}, false, true},           // all plug-ins, a recording is open
        {1, false, 102, true, {}, true, true},
        {1, false, 856, true, {}, false, true},
        {2, false, 856, true, {}, false, false},          // study-file mode leaves the plug-ins
        {2, false, 100, true, {fatal}, false, true},      // a failed study-file run is a failure
        {2, false, 810, true, {}, false, false},
        {0, true, 100, false, {silentFail}, false, false}, // silent: ends without a box
        {0, true, 855, false, {silentFail}, false, false},
        {0, true, 810, true, {}, false, false},            // 810 is not fatal in a silent run
        {0, true, 830, true, {}, false, false},            // nor is 830
        {0, true, 822, false, {silentFail}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " silent " << c.silent << " code " << c.code);
        window = std::make_unique<MainWindow>(home.path());
        boxes.clear();
        exitCodes.clear();
        runningMode = c.mode;
        window->isSilentMode = c.silent;
        window->currentFiles = QStringList{QStringLiteral("/rec/a.eeg")};
        window->sessionId = 5;
        // A recording counts as open for the plug-in roads only with a main plot; a stand-in
        // widget is not needed for the single-plug-in codes.
        PluginMenuEntry *entry = addRunningPlugin(QStringLiteral("Kalvo"), 7);
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        QSignalSpy exits(window.get(), &MainWindow::sig_exitPlugin);

        window->slot_gotError(c.code, QStringLiteral("7"), QString());

        EXPECT_EQ(!boxes.isEmpty(), c.box);
        EXPECT_EQ(exitCodes, c.exits);
        EXPECT_EQ(resets.count() > 0 && window->currentFiles.isEmpty() && window->sessionId == -1,
                  c.closesRecording);
        if (c.code == 300) {
            // Without a main plot no recording is loaded: the entry stays as it was.
            EXPECT_TRUE(entry->action->isChecked());
        } else {
            EXPECT_EQ(exits.count() > 0 && !entry->action->isChecked(), c.givesUpPlugin);
        }
    }
}

TEST_F(ErrorRoads, ReportIsSuppressedOnlyWhenCodeAndSourceRepeat)
{
    struct Step { int code; const char *id; bool shown; };
    const Step steps[] = {
        {830, "1", true},
        {830, "1", false},  // the same report again
        {830, "2", true},   // the same code from another plot
        {899, "2", true},   // another code from the same plot
        {899, "2", false},
        {100, "2", true},   // the catalogue forgets after "could not be loaded"
        {100, "2", true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.code << "/" << s.id);
        boxes.clear();
        window->slot_gotError(s.code, QString::fromLatin1(s.id), QString());
        EXPECT_EQ(!boxes.isEmpty(), s.shown);
    }
    window->slot_resetErrorCodes();
    boxes.clear();
    window->slot_gotError(899, QStringLiteral("2"), QString());
    EXPECT_FALSE(boxes.isEmpty());
}

TEST_F(ErrorRoads, ReportDuringAnOpenBoxKeepsTheEarlierCatalogueAlive)
{
    bool nested = false;
    onBox = [&] {
        if (nested)
            return;
        nested = true;
        ErrorCodesMsg *first = window->errorCodes;
        QSignalSpy destroyed(first, &QObject::destroyed);
        // A second report arrives while the first box is open.
        window->slot_gotError(830, QStringLiteral("9"), QString());
        EXPECT_EQ(destroyed.count(), 0);
        EXPECT_NE(window->errorCodes, first);
    };
    window->slot_gotError(810, QStringLiteral("1"), QString());
    EXPECT_EQ(boxes.size(), 2);
    EXPECT_TRUE(window->retiredErrorCodes.isEmpty());
    EXPECT_NE(window->errorCodes, nullptr);
}

TEST_F(ErrorRoads, LostConnectionWithoutQuestionReconnects)
{
    PluginMenuEntry *entry = addRunningPlugin(QStringLiteral("Tamrix"), 3);
    QSignalSpy reconnect(window.get(), &MainWindow::sig_connectToORVDistributor);
    QSignalSpy indicator(window.get(), &MainWindow::sig_removeIndicatorLine);
    window->slot_gotError(866, QStringLiteral("-1"), QString());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(reconnect.count(), 1);
    EXPECT_GE(indicator.count(), 1);
    EXPECT_FALSE(entry->isAvailable);
    EXPECT_EQ(entry->targetID, -2);
}

TEST_F(ErrorRoads, TerminationSlotsEndWithFailure)
{
    window->slot_terminateApplicationDueCriticalErrorOfPlot();
    EXPECT_EQ(exitCodes, QList<int>{MainWindow::fatalExitCode});
    window = std::make_unique<MainWindow>(home.path());
    exitCodes.clear();
    window->isSilentMode = true;
    window->slot_terminateFromDataBaseError();
    EXPECT_EQ(exitCodes, QList<int>{MainWindow::silentFailureExitCode});
}

TEST_F(ErrorRoads, SignOutHidesEveryPatientWindowAndSignInBringsThemBack)
{
    window->show();
    window->globalMarkerList->show();
    window->videoPlayer->hide();
    window->setWindowTitle(QStringLiteral("Quorvex - Doe, Jane"));
    // Stands in for the spectrogram window or a result dialog.
    QWidget spectrogram;
    spectrogram.show();

    window->slot_userLoggedOut();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvex"));
    EXPECT_FALSE(window->centralwidget->isVisible());
    EXPECT_FALSE(window->globalMarkerList->isVisible());
    EXPECT_FALSE(spectrogram.isVisible());

    window->slot_userLoggedIn();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvex - Doe, Jane"));
    EXPECT_TRUE(window->centralwidget->isVisible());
    EXPECT_TRUE(window->globalMarkerList->isVisible());
    EXPECT_FALSE(window->videoPlayer->isVisible());
    EXPECT_TRUE(spectrogram.isVisible());
}

// The marker list's edit dialog is open when the idle sign-out comes. Once the user has signed in
// again the same dialog is shown, and saving it is the edit it was opened for: a time left as
// the dialog showed it keeps its stored microseconds, and the list does not let another row's
// edit begin underneath it.
TEST_F(ErrorRoads, AMarkerEditOpenAtSignOutIsSavedAsOpenedAfterTheSignIn)
{
    using namespace MarkerTest;
    const QString config = QStringLiteral("ORVViewer_V2_1");
    MarkerDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    writeMarkerTypeSettings(config, {{QStringLiteral("UserMarkerTypes"), QStringLiteral("Spike"),
                                      QStringLiteral("255,0,0"), QStringLiteral("allChannels")}});
    const int run = db.addRun(false, 7, QStringLiteral("quorvex"));
    ASSERT_GT(run, 0);
    MarkerList *list = window->globalMarkerList;
    ASSERT_EQ(list->connectToSessionDB(-1, 7, run, config, false, db.args()), 0);
    ASSERT_EQ(list->initMarkerList(-1, 7, run, false), 0);
    MarkerListTableView *view = list->markerListView;
    view->recordingBegin = at("2024-01-01 00:00:00");
    view->recordingEnd = at("2024-01-02 00:00:00");
    s_marker spike;
    spike.markerType = QStringLiteral("Spike");
    spike.beginTime = at("2024-01-01 10:00:00");
    spike.endTime = at("2024-01-01 10:00:01");
    spike.comment = QStringLiteral("first");
    int id = -1;
    view->markerModel->insertMarker({{NewMarkerKey, spike}}, id);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE markers SET beginTime = '2024-01-01 10:00:00.500250' WHERE markerid = ?"),
                        {id}));
    ASSERT_TRUE(view->markerModel->refresh());
    list->slot_changeTypeToDisplayFromOutside({QStringLiteral("All types")});
    window->show();
    list->show();

    int shown = 0;
    bool saved = false;
    bool hiddenWhileSignedOut = false;
    QTimer act;
    QObject::connect(&act, &QTimer::timeout, [&] {
        auto *edit = qobject_cast<MarkerEditDialog *>(QApplication::activeModalWidget());
        if (!edit || !edit->isVisible() || saved)
            return;
        if (++shown == 1) {
            edit->markerCommentTextEdit->selectAll();
            QTest::keyClicks(edit->markerCommentTextEdit, QStringLiteral("mine"));
            // The sign-in prompt runs inside the sign-out; its success brings the windows back.
            window->slot_userLoggedOut();
            hiddenWhileSignedOut = !edit->isVisible();
            window->slot_userLoggedIn();
            return;
        }
        QTest::mousePress(edit->editMarkerBtn, Qt::LeftButton);
        QTest::mouseRelease(edit->editMarkerBtn, Qt::LeftButton);
        saved = true;
    });
    act.start(20);
    view->setCurrentIndex(view->model()->index(view->indexForMarkerID(id, 0).row(), 3));
    QTest::keyClick(view, Qt::Key_F2);
    // The edit goes on after the sign-in whoever waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved; }, 5000));
    act.stop();
    EXPECT_TRUE(hiddenWhileSignedOut);
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(view->markerEditDlg->isVisible());
    ASSERT_TRUE(view->markerModel->refresh());
    const int row = view->indexForMarkerID(id, 0).row();
    EXPECT_EQ(view->markerModel->data(view->markerModel->index(row, 5)).toString().toStdString(), "mine");
    EXPECT_EQ(view->markerModel->data(view->markerModel->index(row, 3)).toString().toStdString(),
              "2024-01-01 10:00:00.500250");
}

}  // namespace
