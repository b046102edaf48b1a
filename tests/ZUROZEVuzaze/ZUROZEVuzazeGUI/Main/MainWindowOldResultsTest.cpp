// Stored spike results of an older spike plug-in, as the main window meets them: on the single-user
// embedded Firebird database of the common configuration (laid out by the real Dorirazedud), with
// the run row and the spike markers written through the shared database layer. Two roads: the
// spike plug-in reports ranges that do not cover the recording (old results: review only; current
// results: the range question), and the start of spike detection asks what to do with old results.
// What stays and what goes in the database is read back with isql-fb.
#include "MainWindow.h"

#include "CommonConfig.h"
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"
#include "ErrorCodesMsg.h"
#include "FirebirdTemplate.h"
#include "KalvoResultsDialog.h"
#include "Plot.h"
#include "QuorvexTest.h"
#include "UnreadableRow.h"
#include "ViewerRunningMode.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

namespace pt = boost::posix_time;

const int kSession = 7;
const int kTarget = 11;
const pt::ptime recBegin = pt::time_from_string("2024-02-03 09:00:00");
const pt::ptime recEnd = recBegin + pt::hours(2);

QString text(const pt::ptime &t)
{
    return QString::fromStdString(pt::to_iso_extended_string(t)).replace(10, 1, QStringLiteral(" "));
}

// Does, on the first modal window that opens meanwhile, what `act` does with it, and remembers what
// kind of window it was.
struct ModalAnswer
{
    explicit ModalAnswer(std::function<void(QWidget *)> act)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, act]() {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || opened)
                return;
            opened = true;
            rangeQuestion = qobject_cast<KalvoResultsDialog *>(modal) != nullptr;
            title = modal->windowTitle();
            parent = modal->parentWidget();
            modality = modal->windowModality();
            act(modal);
        });
        timer.start(20);
    }
    QTimer timer;
    bool opened = false;
    bool rangeQuestion = false;
    QString title;
    QWidget *parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
};

void clickBoxButton(QWidget *modal, const QString &buttonText)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (!box)
        return;
    for (QAbstractButton *button : box->buttons())
        if (button->text() == buttonText) {
            button->click();
            return;
        }
    QTest::keyClick(box, Qt::Key_Escape);
}

class OldSpikeResults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
        fresh();
    }

    void TearDown() override { closeAll(); }

    void closeAll()
    {
        if (window)
            window->pluginActions.clear();
        window.reset();
        writer.closeDatabase();
    }

    // The spike detection started from its menu entry, its progress window shown while it waits.
    void startSpikeDetection()
    {
        window->show();
        QSignalSpy started(window.get(), &MainWindow::sig_startUpPlugin);
        window->slot_startUpPlugin(&action);
        ASSERT_EQ(started.count(), 1);
        ASSERT_NE(window->pluginStartProgressDialog, nullptr);
        ASSERT_TRUE(window->pluginStartProgressDialog->isVisible());
    }

    // An empty database of the installation's layout as the configured one, and a window on the
    // session whose spike plug-in is being started.
    void fresh()
    {
        closeAll();
        const QString folder = home.path() + QStringLiteral("/db");
        ASSERT_TRUE(QDir().mkpath(folder));
        fdbPath = folder + QStringLiteral("/quorvex_V2_1.FDB");
        QFile::remove(fdbPath);
        const QString empty = QuorvexTest::emptyFirebirdTemplate();
        ASSERT_FALSE(empty.isEmpty());
        ASSERT_TRUE(QFile::copy(empty, fdbPath));
        QFile::setPermissions(fdbPath, QFile::ReadOwner | QFile::WriteOwner);
        {
            CommonConfig common(QStringLiteral("CommonConfig_V2_1"));
            common.setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
            common.setValue(QStringLiteral("DatabaseConfig/DatabaseDriver"), QStringLiteral("QIBASE"));
            common.setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), folder);
            common.setValue(QStringLiteral("DatabaseConfig/DatabaseName"), QStringLiteral("quorvex_V2_1.FDB"));
            ASSERT_TRUE(common.sync());
        }
        args = getDBConnectionArgsFromConfig(CommonConfig(QStringLiteral("CommonConfig_V2_1")));
        ASSERT_TRUE(writer.openDatabase(args, QStringLiteral("old-results-writer"), false));
        // The running mode is the process's: a test before this one may have left a temporary
        // session, in which no plug-in starts.
        runningMode = ViewerRunningMode::PatientDatabase;
        window = std::make_unique<MainWindow>(home.path());
        window->sessionId = kSession;
        window->recordingBegin = recBegin;
        window->recordingEnd = recEnd;
        entry.pluginType = QStringLiteral("Kalvo");
        entry.targetID = kTarget;
        action.setCheckable(true);
        action.setChecked(true);
        action.setText(QStringLiteral("Spikes"));
        entry.action = &action;
        window->pluginActions = {&entry};
        viewerRun = -1;
        spikeRun = -1;
    }

    // A run row of a plug-in for the session, as the plug-ins leave it; empty version: none.
    int runRow(const QString &plugin, const QString &version)
    {
        int id = -1;
        QString error;
        QStringList columns{QStringLiteral("sessionID"), QStringLiteral("sessionIDString"), QStringLiteral("pluginName"),
                            QStringLiteral("isCalculating")};
        QList<QVariant> values{kSession, QString::number(kSession), plugin, 0};
        if (!version.isNull()) {
            columns << QStringLiteral("pluginInfoVersionID");
            values << version;
        }
        EXPECT_TRUE(writer.executeInsertQuery(QStringLiteral("SessionsWorkedUp"), true, QStringLiteral("sessionWorkUpID"),
                                              columns, values, id, error))
            << error.toStdString();
        return id;
    }

    int markerTypeID(const QString &name)
    {
        QSqlQuery query(writer.database);
        query.prepare(QStringLiteral("SELECT markertypeid FROM markerTypes WHERE markerTypeName = ?"));
        query.addBindValue(name);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    }

    // The spike markers of a run: one every 10 s from the recording begin.
    void spikeMarkers(int run, int count)
    {
        const int type = markerTypeID(QStringLiteral("Spike-Kalvo"));
        ASSERT_GE(type, 0);
        for (int i = 0; i < count; ++i) {
            const QString at = text(recBegin + pt::seconds(10 * i));
            int id = -1;
            QString error;
            ASSERT_TRUE(writer.executeInsertQuery(
                QStringLiteral("markers"), true, QStringLiteral("markerid"),
                {QStringLiteral("markertypeid"), QStringLiteral("montageid"), QStringLiteral("sessionWorkUpId"),
                 QStringLiteral("beginTime"), QStringLiteral("endTime"), QStringLiteral("comment"),
                 QStringLiteral("visible"), QStringLiteral("deleted"), QStringLiteral("channelInfo"),
                 QStringLiteral("creationtimeStamp"), QStringLiteral("isFromFile")},
                {type, -1, run, at, at, QStringLiteral("spike %1").arg(i), 1, 0, QStringLiteral("Fp1"),
                 QStringLiteral("2024-02-04 10:00:00"), 0},
                id, error))
                << error.toStdString();
        }
    }

    // Old spike results of the session: a run row of the spike plug-in of that version with
    // three spike markers, beside the viewer's own run row.
    void storedSpikeResults(const QString &version)
    {
        viewerRun = runRow(QStringLiteral("quorvex"), QStringLiteral("2.1.0"));
        spikeRun = runRow(QStringLiteral("Gorvane"), version);
        spikeMarkers(spikeRun, 3);
    }

    // What is stored of the spike plug-in's results, read with isql-fb in one run: its spike
    // markers, its run row, and the backup markers on the viewer's run row. The embedded engine
    // keeps the file to itself while a connection of this process is open, so the writer's
    // connection is closed first.
    struct Stored
    {
        int oldMarkers = -1;
        int oldRunRows = -1;
        int backupMarkers = -1;
    };
    Stored stored()
    {
        writer.closeDatabase();
        const QString sql =
            QStringLiteral("SET HEADING OFF;\n"
                           "SELECT COUNT(*) FROM markers WHERE sessionWorkUpId = %1;\n"
                           "SELECT COUNT(*) FROM SessionsWorkedUp WHERE sessionWorkUpID = %1;\n"
                           "SELECT COUNT(*) FROM markers m JOIN markerTypes t ON t.markertypeid = m.markertypeid "
                           "WHERE m.sessionWorkUpId = %2 AND t.markerTypeName = 'Spike-Kalvo-Backup';\n")
                .arg(spikeRun)
                .arg(viewerRun);
        QByteArray out;
        QByteArray err;
        const int code = QuorvexTest::runProgram(QStringLiteral("isql-fb"),
                                                 {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                                  QStringLiteral("-ch"), QStringLiteral("UTF8"), fdbPath},
                                                 sql.toUtf8(), &out, &err);
        EXPECT_EQ(code, 0) << err.constData();
        const QStringList numbers = QString::fromUtf8(out).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                 Qt::SkipEmptyParts);
        Stored result;
        if (numbers.size() == 3) {
            result.oldMarkers = numbers.at(0).toInt();
            result.oldRunRows = numbers.at(1).toInt();
            result.backupMarkers = numbers.at(2).toInt();
        }
        return result;
    }

    QTemporaryDir home;
    QString fdbPath;
    DBConnectionArgs args;
    DatabaseConn writer;
    std::unique_ptr<MainWindow> window;
    PluginMenuEntry entry;
    QAction action{QStringLiteral("Spikes")};
    int viewerRun = -1;
    int spikeRun = -1;
};

// Ranges that leave the last 30 minutes of the recording unprocessed, and ranges with a gap of
// 1.2 s between them: neither covers the recording.
const viewerprocessedRanges lastHalfHourMissing{{text(recBegin), text(recEnd - pt::minutes(30))}};
const viewerprocessedRanges gapOfOnePointTwo{{text(recBegin), text(recBegin + pt::minutes(30))},
                                             {text(recBegin + pt::minutes(30) + pt::milliseconds(1200)), text(recEnd)}};

TEST_F(OldSpikeResults, PartialRangesAreReviewedWhenOldResultsAreStoredAndAskedAboutOtherwise)
{
    const struct
    {
        const char *what;
        const char *version;  // of the spike plug-in's run row; nullptr: no run row
        viewerprocessedRanges ranges;
        bool reviewed;  // true: reviewed at once; false: the range question comes
    } cases[] = {
        {"old results, end missing", "1.9.3", lastHalfHourMissing, true},
        {"old results, gap of 1.2 s", "1.0", gapOfOnePointTwo, true},
        {"current results, end missing", "2.1.2", lastHalfHourMissing, false},
        {"current results, gap of 1.2 s", "2.0", gapOfOnePointTwo, false},
        {"no run row of the spike plug-in", nullptr, lastHalfHourMissing, false},
        // A run row without a version counts as old.
        {"run row without version", "", lastHalfHourMissing, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        if (c.version)
            storedSpikeResults(QString::fromLatin1(c.version));
        QSignalSpy review(window.get(), &MainWindow::sig_pluginIsReview);
        QSignalSpy configure(window.get(), &MainWindow::sig_sendKalvoConfigureWindow);
        QSignalSpy range(window.get(), &MainWindow::sig_calculateKalvoFromTimeRange);
        QSignalSpy finished(window.get(), &MainWindow::sig_sendIsFinished);
        // The range question is left with Cancel: the start is refused.
        ModalAnswer answer([](QWidget *modal) {
            if (auto *dialog = qobject_cast<KalvoResultsDialog *>(modal))
                dialog->cancelBtn->click();
        });
        window->slot_resultsAvailableKalvo(c.ranges, false, kTarget, QStringLiteral("Kalvo"));
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(range.count(), 0);
        if (c.reviewed) {
            EXPECT_FALSE(answer.opened);
            ASSERT_EQ(review.count(), 1);
            EXPECT_EQ(review.at(0).at(0).toInt(), kTarget);
            ASSERT_EQ(configure.count(), 1);
            EXPECT_TRUE(action.isChecked());
        } else {
            ASSERT_TRUE(answer.opened);
            EXPECT_TRUE(answer.rangeQuestion);
            // With ranges the question belongs to the window and blocks the whole application.
            EXPECT_EQ(answer.parent, window.get());
            EXPECT_EQ(answer.modality, Qt::ApplicationModal);
            EXPECT_EQ(review.count(), 0);
            EXPECT_EQ(configure.count(), 0);
            EXPECT_FALSE(action.isChecked());
        }
        // Judging the results changes nothing stored.
        if (c.version) {
            const Stored now = stored();
            EXPECT_EQ(now.oldMarkers, 3);
            EXPECT_EQ(now.oldRunRows, 1);
        }
    }
}

// The range question is open when the idle sign-out comes: it is hidden and its execution ends
// without an outcome. After the sign-in it is shown again, and its answer goes to the plug-in.
TEST_F(OldSpikeResults, ARangeQuestionEndedByAnIdleSignOutIsAskedAgain)
{
    storedSpikeResults(QStringLiteral("2.1.2"));
    QList<int> exits;
    const auto previousEnder = MainWindow::setProcessEnder([&exits](int code) { exits << code; });
    QSignalSpy range(window.get(), &MainWindow::sig_calculateKalvoFromTimeRange);
    int shown = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [this, &shown]() {
        auto *dialog = qobject_cast<KalvoResultsDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (++shown == 1) {
            // The sign-in prompt runs inside the sign-out; its success brings the windows back.
            window->slot_userLoggedOut();
            window->slot_userLoggedIn();
        } else {
            dialog->startBtn->click();
        }
    });
    timer.start(20);
    window->slot_resultsAvailableKalvo(lastHalfHourMissing, false, kTarget, QStringLiteral("Kalvo"));
    timer.stop();
    MainWindow::setProcessEnder(previousEnder);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(range.count(), 1);
}

TEST_F(OldSpikeResults, OldResultsQuestionKeepsDeletesOrBacksUpTheStoredSpikes)
{
    const struct
    {
        const char *answer;  // button text; empty: Escape
        bool cancelled;
        int oldMarkers;  // left on the spike plug-in's run row
        int oldRunRows;
        int backupMarkers;  // on the viewer's run row
    } cases[] = {
        {"Read Only", false, 3, 1, 0},
        {"Delete && Calculate", false, 0, 0, 0},
        {"Backup && Calculate", false, 0, 0, 3},
        {"Cancel", true, 3, 1, 0},
        {"", true, 3, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        fresh();
        storedSpikeResults(QStringLiteral("1.9.3"));
        const QString answerText = QString::fromLatin1(c.answer);
        ModalAnswer answer([answerText](QWidget *modal) { clickBoxButton(modal, answerText); });
        bool cancelled = !c.cancelled;
        ASSERT_TRUE(window->migrateOldKalvoResults(QStringLiteral("Kalvo"), cancelled));
        ASSERT_TRUE(answer.opened);
        EXPECT_EQ(answer.title, QStringLiteral("Old spike detection results available"));
        EXPECT_EQ(answer.parent, window.get());
        EXPECT_EQ(cancelled, c.cancelled);
        const Stored now = stored();
        EXPECT_EQ(now.oldMarkers, c.oldMarkers);
        EXPECT_EQ(now.oldRunRows, c.oldRunRows);
        EXPECT_EQ(now.backupMarkers, c.backupMarkers);
    }
}

TEST_F(OldSpikeResults, CurrentOrNoSpikeResultsStartWithoutAQuestion)
{
    const char *versions[] = {"2.1.2", nullptr};
    for (const char *version : versions) {
        SCOPED_TRACE(version ? version : "(no run row)");
        fresh();
        if (version)
            storedSpikeResults(QString::fromLatin1(version));
        ModalAnswer answer([](QWidget *modal) { clickBoxButton(modal, QStringLiteral("Delete && Calculate")); });
        bool cancelled = true;
        ASSERT_TRUE(window->migrateOldKalvoResults(QStringLiteral("Kalvo"), cancelled));
        EXPECT_FALSE(cancelled);
        EXPECT_FALSE(answer.opened);
        if (version) {
            EXPECT_EQ(stored().oldMarkers, 3);
        }
    }
}

// The look at the stored results of an incomplete recording, whose run row of the spike plug-in
// cannot be read, ends the viewer as a failed query does: it is not "no results", which refuses
// the start of a plug-in whose results are stored.
TEST_F(OldSpikeResults, StoredResultsOfAnIncompleteRecordingThatCannotBeReadEndTheViewer)
{
    const int run = runRow(QStringLiteral("Gorvane"), QStringLiteral("2.1.2"));
    {
        QSqlQuery query(writer.database);
        ASSERT_TRUE(query.exec(QStringLiteral("UPDATE SessionsWorkedUp SET parameterBlocks = 'blocks' WHERE "
                                              "sessionWorkUpID = %1")
                                   .arg(run)))
            << query.lastError().text().toStdString();
        for (const QString &statement : QuorvexTest::unreadableRowStatements(
                 QStringLiteral("SessionsWorkedUp"),
                 {QStringLiteral("sessionWorkUpID INTEGER"), QStringLiteral("sessionIDString VARCHAR(255)"),
                  QStringLiteral("pluginName VARCHAR(30)"), QStringLiteral("processedBegin VARCHAR(30)"),
                  QStringLiteral("processedEnd VARCHAR(30)"), QStringLiteral("isCalculating INTEGER"),
                  QStringLiteral("stillAliveTimeStamp VARCHAR(30)"), QStringLiteral("parameterBlocks VARCHAR(4000)")},
                 QStringLiteral("sessionWorkUpID"), QStringLiteral("parameterBlocks"), QString::number(run)))
            ASSERT_TRUE(query.exec(statement)) << statement.toStdString() << query.lastError().text().toStdString();
    }
    QList<int> exits;
    QStringList boxes;
    const auto previousEnder = MainWindow::setProcessEnder([&exits](int code) { exits << code; });
    const auto previousPresenter = ErrorCodesMsg::setBoxPresenter(
        [&boxes](QMessageBox::Icon, QWidget *, const QString &title, const QString &) { boxes << title; });
    window->missingFiles = QStringList{QStringLiteral("/recordings/b.bsf")};
    QSignalSpy started(window.get(), &MainWindow::sig_startUpPlugin);
    // The refusal's box, should it come.
    ModalAnswer answer([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    window->slot_startUpPlugin(&action);
    MainWindow::setProcessEnder(previousEnder);
    ErrorCodesMsg::setBoxPresenter(previousPresenter);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Critical error")}) << answer.title.toStdString();
    EXPECT_EQ(exits, QList<int>{MainWindow::fatalExitCode});
    EXPECT_EQ(started.count(), 0);
}

// The spike detection's start is waiting for its plug-in when the idle sign-out comes; the sign-out
// hides its progress window with the others. The start ends while signed out, by a failure of
// the plug-in or by the lost connection to the Dorirazedud: the sign-in does not bring the
// progress window back, which, modal to the whole viewer and without a cancel button, would
// block the viewer for good.
TEST_F(OldSpikeResults, AStartEndedWhileSignedOutLeavesNoProgressWindowAfterTheSignIn)
{
    const struct
    {
        const char *what;
        int code;
        const char *source;
    } cases[] = {
        {"the plug-in failed", 856, "11"},
        {"the connection to the Dorirazedud was lost", 866, "-1"},
    };
    QList<int> exits;
    const auto previousEnder = MainWindow::setProcessEnder([&exits](int code) { exits << code; });
    const auto previousPresenter =
        ErrorCodesMsg::setBoxPresenter([](QMessageBox::Icon, QWidget *, const QString &, const QString &) {});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        ASSERT_NO_FATAL_FAILURE(startSpikeDetection());
        // The sign-in prompt runs inside the sign-out; here it ends at once, still signed out.
        window->slot_userLoggedOut();
        EXPECT_FALSE(window->pluginStartProgressDialog->isVisible());
        window->slot_gotError(c.code, QString::fromLatin1(c.source), QString());
        window->slot_userLoggedIn();
        QTest::qWait(50);
        EXPECT_FALSE(window->pluginStartProgressDialog->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    MainWindow::setProcessEnder(previousEnder);
    ErrorCodesMsg::setBoxPresenter(previousPresenter);
}

// The spike detection's start is waiting for its plug-in, which ends before it answers: it asks
// to end, or its program quits by itself (the hub acknowledges an exit the viewer never asked
// for). The progress window goes with it, instead of staying, modal to the whole viewer and
// without a cancel button, with nothing left to wait for. The end of another target leaves it.
TEST_F(OldSpikeResults, ASpikePluginThatEndsDuringItsStartTakesItsProgressWindowAlong)
{
    ASSERT_NO_FATAL_FAILURE(startSpikeDetection());

    window->slot_exitPluginRequested(kTarget + 1);
    EXPECT_TRUE(window->pluginStartProgressDialog->isVisible());

    window->slot_exitPluginRequested(kTarget);
    QTest::qWait(50);
    EXPECT_FALSE(window->pluginStartProgressDialog->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(action.isChecked());
}

}  // namespace
