// The main window's decision on a trend plug-in's stored period, as the plug-in manager sees it
// through the signals it receives: finished within 1081 s of the end, the question otherwise, and
// the acute-care continuation one hour back but never before the recording begin.
#include "MainWindow.h"
#include "MontageEditor.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

using boost::posix_time::minutes;
using boost::posix_time::ptime;

namespace {
const ptime recBegin = boost::posix_time::time_from_string("2026-03-04 08:00:00");
const ptime recEnd = recBegin + boost::posix_time::hours(6);

QString text(const ptime &t)
{
    return QString::fromStdString(boost::posix_time::to_iso_extended_string(t)).replace(10, 1, " ");
}

// Answers the next question box with the button of the given text; empty text presses Escape.
void answerNextBox(const QString &buttonText)
{
    QTimer::singleShot(0, [buttonText] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton *b : box->buttons())
            if (!buttonText.isEmpty() && b->text() == buttonText) return b->click();
        QTest::keyClick(box, Qt::Key_Escape);
    });
}

struct Fixture
{
    QTemporaryDir dir;
    MainWindow window{dir.path()};
    PluginMenuEntry entry;
    QAction action{"Trends&&Seizures", nullptr};
    Fixture(const QString &type)
    {
        window.recordingBegin = recBegin;
        window.recordingEnd = recEnd;
        entry.pluginType = type;
        entry.action = &action;
        entry.targetID = 5;
        window.pluginActions = {&entry};
    }
    ~Fixture() { window.pluginActions.clear(); }
};
}  // namespace

TEST(MainWindowResults, TrendDecisionByProcessedEnd)
{
    const struct
    {
        const char *what;
        bool silent;
        ptime end;
        const char *answer;  // nullptr: no question expected
        const char *decision;
    } cases[] = {
        {"17 min before the end", false, recEnd - minutes(17), nullptr, "finished"},
        {"19 min before, Escape", false, recEnd - minutes(19), "", "review"},
        {"19 min before, Recalculate", false, recEnd - minutes(19), "Recalculate", "recalc"},
        {"19 min before, Continue", false, recEnd - minutes(19), "Continue", "continue"},
        {"silent, finished", true, recEnd - minutes(17), nullptr, "recalc"},
        {"silent, not finished", true, recEnd - minutes(19), nullptr, "recalc"},
    };
    for (const auto &c : cases) {
        Fixture f("Veltri");
        f.window.isSilentMode = c.silent;
        QSignalSpy review(&f.window, &MainWindow::sig_pluginIsReview);
        QSignalSpy recalc(&f.window, &MainWindow::sig_recalcVeltri);
        QSignalSpy finished(&f.window, &MainWindow::sig_sendIsFinished);
        QSignalSpy cont(&f.window, &MainWindow::sig_calculateVeltriFromLastResult);
        if (c.answer) answerNextBox(c.answer);
        f.window.slot_resultsAvailableVeltri(text(recBegin), text(c.end), false, 5, "Veltri");
        const std::string d = c.decision;
        EXPECT_EQ(finished.count(), d == "finished" ? 1 : 0) << c.what;
        EXPECT_EQ(review.count(), d == "finished" || d == "review" ? 1 : 0) << c.what;
        EXPECT_EQ(recalc.count(), d == "recalc" ? 1 : 0) << c.what;
        ASSERT_EQ(cont.count(), d == "continue" ? 1 : 0) << c.what;
        if (d == "continue") {
            EXPECT_EQ(cont[0][1].value<ptime>(), c.end);
        }
        if (d == "finished") {
            EXPECT_EQ(f.action.text(), QString("Trends&&Seizures finished"));
        }
    }
}

// The idle sign-out comes while the question is open: it hides the box, which ends its execution
// without an answer. Once signed in again the user is asked again; nothing is recalculated.
TEST(MainWindowResults, AnIdleSignOutDuringTheQuestionAsksAgain)
{
    Fixture f("Veltri");
    QList<int> exits;
    const auto previousEnder = MainWindow::setProcessEnder([&exits](int code) { exits << code; });
    QSignalSpy recalc(&f.window, &MainWindow::sig_recalcVeltri);
    QSignalSpy cont(&f.window, &MainWindow::sig_calculateVeltriFromLastResult);
    QTimer::singleShot(0, [&f] {
        if (!qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) return;
        // The sign-in prompt runs inside the sign-out; its success brings the windows back.
        f.window.slot_userLoggedOut();
        f.window.slot_userLoggedIn();
        QTimer::singleShot(300, [] { answerNextBox("Continue"); });
    });
    f.window.slot_resultsAvailableVeltri(text(recBegin), text(recEnd - minutes(19)), false, 5, "Veltri");
    MainWindow::setProcessEnder(previousEnder);
    EXPECT_EQ(recalc.count(), 0);
    EXPECT_EQ(cont.count(), 1);
}

TEST(MainWindowResults, UnreadableProcessedEndDecidesNothing)
{
    Fixture f("Veltri");
    f.window.isSilentMode = true;
    QSignalSpy recalc(&f.window, &MainWindow::sig_recalcVeltri);
    QSignalSpy review(&f.window, &MainWindow::sig_pluginIsReview);
    f.window.slot_resultsAvailableVeltri(text(recBegin), "not-a-date-time", false, 5, "Veltri");
    EXPECT_EQ(recalc.count() + review.count(), 0);
}

TEST(MainWindowResults, AcuteCareContinueIsClampedToTheRecordingBegin)
{
    const struct
    {
        ptime end;
        ptime expectedBegin;
    } cases[] = {
        {recBegin + minutes(30), recBegin},
        {recBegin + boost::posix_time::hours(5), recBegin + boost::posix_time::hours(4)},
    };
    for (const auto &c : cases) {
        Fixture f("VeltriICU");
        QSignalSpy cont(&f.window, &MainWindow::sig_calculateVeltriICUFromLastResult);
        answerNextBox("Continue");
        f.window.slot_resultsAvailableVeltriICU(text(recBegin), text(c.end), false, 5, "VeltriICU");
        ASSERT_EQ(cont.count(), 1);
        EXPECT_EQ(cont[0][1].value<ptime>(), c.expectedBegin);
        EXPECT_EQ(cont[0][2].toString(), text(c.expectedBegin));
    }
}

// A plug-in refused after its start (here: the spike results dialog aborted) is no running
// plug-in any more: it is told to exit, and the montage editor, closed to the user while plug-ins
// run, is available again.
TEST(MainWindowResults, RefusedPluginNoLongerKeepsTheMontageEditorClosed)
{
    Fixture f("Kalvo");
    f.entry.targetID = -2;
    f.action.setCheckable(true);
    f.window.montageEditor = new MontageEditor(nullptr);
    f.window.slot_startedUpForTarget(5, "Kalvo");
    ASSERT_TRUE(f.window.montageEditor->pluginsRunning);
    QSignalSpy exits(&f.window, &MainWindow::sig_exitPlugin);

    f.window.slot_kalvoResultsDialogAborted(5);

    ASSERT_EQ(exits.count(), 1);
    EXPECT_EQ(exits[0][0].toInt(), 5);
    EXPECT_EQ(f.entry.targetID, -2);
    EXPECT_FALSE(f.action.isChecked());
    EXPECT_FALSE(f.window.montageEditor->pluginsRunning);
}

// The answer of a plug-in the window no longer follows (ended when its recording was closed, or
// replaced on its button by a newer start) arrives queued after the change. It decides nothing:
// no "finished" on the button, no review or recalculation sent, no progress dialog of the newer
// start hidden, no question about the recording shown now.
TEST(MainWindowResults, AnswerOfAPluginNoLongerFollowedDecidesNothing)
{
    const struct
    {
        const char *what;
        const char *type;
        int entryTarget;  // what the button holds when the answer of target 5 comes
    } cases[] = {
        {"trend plug-in ended with its recording", "Veltri", -2},
        {"trend plug-in replaced by a newer start", "Veltri", 7},
        {"acute-care plug-in ended with its recording", "VeltriICU", -2},
        {"spike plug-in replaced by a newer start", "Kalvo", 7},
    };
    for (const auto &c : cases) {
        Fixture f(c.type);
        f.entry.targetID = c.entryTarget;
        f.action.setText("shown text");
        QSignalSpy review(&f.window, &MainWindow::sig_pluginIsReview);
        QSignalSpy finished(&f.window, &MainWindow::sig_sendIsFinished);
        QSignalSpy recalc(&f.window, &MainWindow::sig_recalcVeltri);
        QSignalSpy recalcIcu(&f.window, &MainWindow::sig_recalcVeltriICU);
        QSignalSpy range(&f.window, &MainWindow::sig_calculateKalvoFromTimeRange);
        const QString type = c.type;
        if (type == "Kalvo") {
            // Complete ranges: on a followed run, "finished" and review without a question.
            f.window.slot_resultsAvailableKalvo({{text(recBegin), text(recEnd)}}, false, 5, type);
        } else {
            // 17 minutes before the end: on a followed run, "finished" and review without a question.
            if (type == "Veltri")
                f.window.slot_resultsAvailableVeltri(text(recBegin), text(recEnd - minutes(17)), false, 5, type);
            else
                f.window.slot_resultsAvailableVeltriICU(text(recBegin), text(recEnd - minutes(17)), false, 5, type);
        }
        EXPECT_EQ(review.count() + finished.count() + recalc.count() + recalcIcu.count() + range.count(), 0)
            << c.what;
        EXPECT_EQ(f.action.text().toStdString(), "shown text") << c.what;
        EXPECT_EQ(f.entry.targetID, c.entryTarget) << c.what;
    }
}

// In silent mode the spike plug-in calculates the whole recording from the two times as texts,
// which carry whole seconds. The times sent beside them are those texts' times, as the plug-in
// manager measures the run's progress to its end by them: a recording end on a fraction of a
// second left the run short of that end for good.
TEST(MainWindowResults, SilentSpikeRunIsSentTheTimesItsTextsName)
{
    Fixture f("Kalvo");
    f.window.isSilentMode = true;
    f.window.recordingBegin = recBegin + boost::posix_time::milliseconds(250);
    f.window.recordingEnd = recEnd + boost::posix_time::milliseconds(500);
    QSignalSpy range(&f.window, &MainWindow::sig_calculateKalvoFromTimeRange);
    f.window.slot_resultsAvailableKalvo({}, false, 5, "Kalvo");
    ASSERT_EQ(range.count(), 1);
    EXPECT_EQ(range[0][2].toString().toStdString(), "2026-03-04 08:00:00");
    EXPECT_EQ(range[0][4].toString().toStdString(), "2026-03-04 14:00:00");
    EXPECT_EQ(boost::posix_time::to_simple_string(range[0][1].value<ptime>()), "2026-Mar-04 08:00:00");
    EXPECT_EQ(boost::posix_time::to_simple_string(range[0][3].value<ptime>()), "2026-Mar-04 14:00:00");
}

// The plug-in's answer about its stored results comes while the idle sign-out holds the screen
// (the plug-in's start took longer than the idle time). Nothing of it is shown over the sign-in
// prompt, where anybody could answer it; the question is asked once somebody has signed in
// again.
TEST(MainWindowResults, AResultsAnswerArrivingWhileSignedOutIsAskedAfterTheSignIn)
{
    const struct
    {
        const char *type;
        const char *question;  // the title of what is asked
    } cases[] = {
        {"Veltri", "Trends&Seizures results available"},
        {"VeltriICU", "Acute Care Trends results available"},
        {"Kalvo", "Spike detection"},
    };
    QList<int> exits;
    const auto previousEnder = MainWindow::setProcessEnder([&exits](int code) { exits << code; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        Fixture f(c.type);
        const QString type = c.type;
        // Every question is recorded with whether it came while signed out, and sent away.
        QStringList askedSignedOut;
        QStringList askedSignedIn;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            (f.window.isSignedOut ? askedSignedOut : askedSignedIn) << modal->windowTitle();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        answer.start(20);
        // The sign-in prompt runs inside the sign-out; here it ends at once, still signed out.
        f.window.slot_userLoggedOut();
        ASSERT_TRUE(f.window.isSignedOut);
        if (type == "Kalvo")
            f.window.slot_resultsAvailableKalvo({}, false, 5, type);
        else if (type == "Veltri")
            f.window.slot_resultsAvailableVeltri(text(recBegin), text(recEnd - minutes(19)), false, 5, type);
        else
            f.window.slot_resultsAvailableVeltriICU(text(recBegin), text(recEnd - minutes(19)), false, 5, type);
        QTest::qWait(200);
        EXPECT_EQ(askedSignedOut.join(" | ").toStdString(), "");
        f.window.slot_userLoggedIn();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !askedSignedIn.isEmpty(); }, 5000));
        answer.stop();
        EXPECT_EQ(askedSignedIn.join(" | ").toStdString(), c.question);
    }
    MainWindow::setProcessEnder(previousEnder);
}
