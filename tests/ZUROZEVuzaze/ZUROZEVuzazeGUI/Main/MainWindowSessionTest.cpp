// The main window under the real user management: the idle timer's sign-out hides every
// window that shows patient data while the sign-in is asked for, a cancelled sign-in ends the
// viewer, and a list emptied while signed in brings the window back. The user list lives in an
// embedded Firebird database, as at a workstation.
#include "KalvoResultsDialog.h"
#include "MainWindow.h"
#include "TFPlotWindows.h"
#include "UserManagementTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace UserManagementTestSupport;

namespace {

class IdleSignOut : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("USERDOMAIN");
        previousEnder = MainWindow::setProcessEnder([this](int code) { exitCodes << code; });
        UserManagement::resetForTesting();
        UserManagement::setClockForTesting([this] { return now; });
        UserManagement::init(db.args, 0);
        ASSERT_TRUE(UserManagement::saveUserManagementData(
            {user(UserManagement::getCurrentWindowsUser(), QString(), 1)}, 60000));
        ASSERT_EQ(UserManagement::getStateText(), QStringLiteral("user logged in"));
    }
    void TearDown() override
    {
        UserManagement::setClockForTesting({});
        UserManagement::resetForTesting();
        MainWindow::setProcessEnder(previousEnder);
    }

    LogCapture log;
    UserDatabase db;
    QDateTime now = QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);
    QList<int> exitCodes;
    MainWindow::ProcessEnder previousEnder;
    QTemporaryDir dir;
};

TEST_F(IdleSignOut, HidesEveryPatientWindowWhileAskingAndCancelEndsTheViewer)
{
    MainWindow window(dir.path());
    ASSERT_TRUE(window.connectUserSession());
    ASSERT_TRUE(window.connectUserSession());  // a second call does not double the reaction
    window.setWindowTitle(QStringLiteral("Quorvex - Doe, Jane - 2024-02-29"));
    window.show();
    window.globalMarkerList->show();
    TFPlotWindow spectrogram;
    spectrogram.show();
    KalvoResultsDialog results;
    results.show();

    // What the user could see while the sign-in is asked for.
    int prompts = 0;
    bool spectrogramShown = true;
    bool resultsShown = true;
    bool plotsShown = true;
    bool markerListShown = true;
    QString title;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto *prompt = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!prompt || prompt == &results)
            return;
        ++prompts;
        spectrogramShown = spectrogram.isVisible();
        resultsShown = results.isVisible();
        plotsShown = window.centralwidget->isVisible();
        markerListShown = window.globalMarkerList->isVisible();
        title = window.windowTitle();
        prompt->reject();
    });
    watcher.start(20);

    UserManagement::checkIdleTime();  // the idle count starts
    now = now.addMSecs(60000);
    UserManagement::checkIdleTime();  // the idle time is reached

    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(spectrogramShown);
    EXPECT_FALSE(resultsShown);
    EXPECT_FALSE(plotsShown);
    EXPECT_FALSE(markerListShown);
    EXPECT_EQ(title, QStringLiteral("Quorvex"));
    // Nobody signed in again: the viewer ends, and not as a failure.
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_TRUE(LogCapture::contains(QtWarningMsg,
                                     QStringLiteral("MainWindow::init - unable to authenticate user, user decided to abort.")));
}

// The same signed-in viewer, for changes of the list rather than of the idle time.
class ListChange : public IdleSignOut
{
};

TEST_F(ListChange, EmptiedListWhileSignedInBringsTheWindowBack)
{
    MainWindow window(dir.path());
    ASSERT_TRUE(window.connectUserSession());
    window.setWindowTitle(QStringLiteral("Quorvex - Doe, Jane - 2024-02-29"));
    window.show();
    window.globalMarkerList->show();

    int prompts = 0;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto *prompt = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            ++prompts;
            prompt->reject();
        }
    });
    watcher.start(20);

    // The administrator empties the list (the settings page's save): the user management signs
    // the user out on the way to "no user management", where everybody works without a sign-in.
    ASSERT_TRUE(UserManagement::saveUserManagementData({}, -1)) << qPrintable(LogCapture::all());
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("no user management"));

    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(exitCodes.isEmpty()) << qPrintable(LogCapture::all());
    EXPECT_EQ(window.windowTitle().toStdString(), "Quorvex - Doe, Jane - 2024-02-29");
    EXPECT_TRUE(window.centralwidget->isVisible());
    EXPECT_TRUE(window.globalMarkerList->isVisible());
}

}  // namespace
