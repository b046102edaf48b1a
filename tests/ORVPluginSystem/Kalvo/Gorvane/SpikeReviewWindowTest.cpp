// The spike review window as the plug-in shows it: the real window on an Xvfb display (the xcb
// platform) over a run written by the plug-in's own storage, on both engines, driven with QTest
// keys and mouse clicks. What it writes is read back with isql-fb and mariadb, its GoTo texts are
// parsed with python3's ElementTree and its settings land in the installation's machine-wide
// settings folder.
#include "DorvikSeg.h"
#include "EEGPlot.h"
#include "EncryptedJsonSettings.h"
#include "KalvoResults.h"
#include "KalvoWindow.h"
#include "Plot.h"
#include "PlotLegend.h"
#include "PreProcInterface.h"
#include "QuorvexTest.h"
#include "ReviewTexts.h"
#include "SpikeRunFixture.h"
#include "SpikeTableViews.h"
#include "SpikeTablesWidget.h"
#include "Summary.h"
#include "TimeLine.h"
#include "XvfbChild.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QResource>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

#include <qwt_plot_textlabel.h>

#include <algorithm>
#include <vector>

using CindorTest::Engine;
using namespace SpikeReviewTest;

namespace {

const char *const kChildVariable = "SPIKE_REVIEW_WINDOW_ON_SCREEN";
const auto kBegin = boost::posix_time::time_from_string("2026-03-01 12:00:00");

// The GoTo document read by python3's ElementTree: root tag, plugin, GoTo and ComeToFront texts.
QStringList parsedGoTo(const QString &xml)
{
    const QByteArray script = "import sys, xml.etree.ElementTree as ET\n"
                              "root = ET.fromstring(sys.stdin.buffer.read())\n"
                              "print(root.tag)\nprint(root.get('plugin'))\n"
                              "print(root.find('GoTo').text)\nprint(root.find('ComeToFront').text)\n"
                              "print(len(list(root)))\n";
    QByteArray out, err;
    if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script)},
                                xml.toUtf8(), &out, &err) != 0)
        return {QStringLiteral("python failed: ") + QString::fromUtf8(err)};
    return QString::fromUtf8(out).trimmed().split(QLatin1Char('\n'));
}

class SpikeReviewWindowTest : public SpikeRunTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of SpikeReviewWindowUnderXvfb.EveryCheckPassesOnTheScreen";
        SpikeRunTest::SetUp();
        if (!ready())
            return;
        QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
        QFile::remove(KalvoWindow::settingsFilePath());
        // The database's own montages need the 10-20 electrodes; the snippets are shown as recorded.
        db.exec(QStringLiteral("UPDATE montages SET montageEnabled = '0'"));
        // Three clusters in the first hour: one beyond the plot's limit of 500 spikes.
        storeSpikes(QStringLiteral("L1"), 501, 10.0f);
        storeSpikes(QStringLiteral("R2"), 5, 600.0f);
        storeSpikes(QStringLiteral("Cz"), 3, 700.0f, nullptr, 0, QStringLiteral("polySpike"));
    }
    void TearDown() override
    {
        window.reset();
        SpikeRunTest::TearDown();
    }
    // `shownFirst`: as the plug-in does when the window comes up at start-up, it is shown before
    // the run's parameter block lets it be set up.
    void build(boost::posix_time::time_duration covered = boost::posix_time::hours(2), bool shownFirst = false)
    {
        window = std::make_unique<KalvoWindow>();
        if (shownFirst) {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        window->setConnectionArgs(db.args(), QStringLiteral("17"), runID);
        window->processedBegin = kBegin;
        window->processedEnd = kBegin + covered;
        window->dotsPerCmX = window->dotsPerCmY = 37.8f;
        requests = std::make_unique<QSignalSpy>(window.get(), &KalvoWindow::sigDoPreProcSpikeEEG);
        plotData = std::make_unique<QSignalSpy>(window.get(), &KalvoWindow::sig_updatePlotData);
        goTo = std::make_unique<QSignalSpy>(window.get(), &KalvoWindow::sig_sendGoTo);
        errors = std::make_unique<QSignalSpy>(window.get(), &KalvoWindow::sig_sendGUIError);
        ASSERT_TRUE(window->init());
        // As the controller does: the run's processed range, then the processing position.
        ProcessedRangeMap ranges;
        const float seconds = float((window->processedEnd - kBegin).total_seconds());
        ranges.emplace(0.0f, s_ProcessedRange{1, QStringLiteral("2026-03-01 12:00:00"), QString(), 0.0f, seconds});
        window->initAlreadyProcessedRanges(ranges, -1, true);
        window->updateCurrentProcRange(kBegin, kBegin);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Waits until the pre-processing is idle with its last request for `cluster`.
    bool idleWith(int cluster)
    {
        return QTest::qWaitFor([&] { return !window->preProcBusy && window->lastRequest.clusterID == cluster; }, 20000);
    }
    int clusterRow(const QString &label)
    {
        QAbstractItemModel *m = window->clusterTableView->proxy;
        for (int row = 0; row < m->rowCount(); ++row)
            if (m->index(row, 2).data().toString() == label)
                return row;
        return -1;
    }
    void clickCluster(const QString &label)
    {
        const int row = clusterRow(label);
        ASSERT_GE(row, 0) << label.toStdString();
        QTableView *view = window->clusterTableView;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(view->model()->index(row, 2)).center());
    }
    QStringList rows(const QString &select) { return db.rows(select); }
    // Before build: the run's cluster electrodes, so that the time line has rows for them.
    void storeClusterElectrodes()
    {
        s_ParamBlockType1 block;
        block.samplesPerSecond = 256.0;
        block.EEGMultiFactor = kFactor;
        for (const QString &l : kLabels)
            block.electrodes.push_back(l);
        for (const char *l : {"L1", "R2", "Cz"})
            block.electrodes4Clusters.push_back(QString::fromLatin1(l));
        QByteArray xml;
        param2xml(block, xml);
        ASSERT_TRUE(manager.storeParameterBlock(QString::fromUtf8(xml), runID));
    }
    // After build: the time line with the rows of a montage of one chain holding the clusters.
    TimeLine *timeLineWithRows()
    {
        EXPECT_TRUE(db.exec(QStringLiteral("INSERT INTO montageChains (montageChainID, montageID, montageChainOrder, "
                                           "montageChainDeleted, montageChainType, montageChainElectrodes, "
                                           "montageChainReference, montageChainSignalType, montageChainColor) VALUES "
                                           "(9001, 9001, 1, 0, 'BIPOLAR', 'L1,R2,Cz', 0, 0, '0,0,255')")));
        TimeLine *line = window->summary->timeLine;
        line->slot_updateCurrentMontage(9001, QStringLiteral("Spike_Rows"));
        return line;
    }
    const s_KalvoMarker &spikeOnTimeLine(const char *label, float seconds)
    {
        static const s_KalvoMarker none;
        for (const auto &entry : window->summary->timeLine->markers)
            if (entry.second.clusterLabel == QLatin1String(label) && entry.second.beginTime == seconds)
                return entry.second;
        ADD_FAILURE() << "no " << label << " spike at " << seconds;
        return none;
    }

    std::unique_ptr<KalvoWindow> window;
    std::unique_ptr<QSignalSpy> requests, plotData, goTo, errors;
};

}  // namespace

// The cluster with the most spikes comes up first: 501 spikes in the review range show the
// plot's notice and send nothing; a cluster of 5 is pre-processed and drawn. Toggling one spike
// and one cluster changes exactly their rows; a selected spike sends a GoTo the viewer can read.
TEST_P(SpikeReviewWindowTest, ShowsTheRunKeepsToTheSpikeLimitAndWritesExactlyWhatIsToggled)
{
    if (!ready())
        return;
    build();
    const int l1 = clusterID(QStringLiteral("L1")), r2 = clusterID(QStringLiteral("R2")),
              cz = clusterID(QStringLiteral("Cz"));
    // The first hour of the two covered hours is the review range.
    EXPECT_EQ(window->reviewBeginLineEdit->text(), QStringLiteral("2026-03-01 12:00:00"));
    EXPECT_EQ(window->reviewEndLineEdit->text(), QStringLiteral("2026-03-01 13:00:00"));
    ASSERT_TRUE(idleWith(l1));
    EXPECT_EQ(window->lastRequest.numberOfSpikes, 501);
    for (const QList<QVariant> &request : *requests)
        EXPECT_NE(request.value(2).toInt(), l1);
    const QwtPlotTextLabel *notice = window->plot->eegPlot->messageLabel();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().text().contains(QStringLiteral("501"))) << notice->text().text().toStdString();

    const int sentBefore = requests->size();
    const int drawnBefore = plotData->size();
    clickCluster(QStringLiteral("R2"));
    ASSERT_TRUE(idleWith(r2));
    ASSERT_EQ(requests->size(), sentBefore + 1);
    const QList<QVariant> sent = requests->last();
    EXPECT_EQ(sent.value(2).toInt(), r2);
    EXPECT_FLOAT_EQ(sent.value(0).toFloat(), 0.0f);
    EXPECT_FLOAT_EQ(sent.value(1).toFloat(), 3600.0f);
    EXPECT_FALSE(notice->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return plotData->size() > drawnBefore; }, 20000));
    // Overlapped: one snippet per spike of the cluster.
    window->showOverlappedRb->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !window->preProcBusy && plotData->last().value(1).value<QVector<int>>().size() == 5; }, 20000));
    EXPECT_EQ(requests->size(), sentBefore + 2);
    EXPECT_EQ(window->spikeOfClusterLbl->text(), QStringLiteral("R2"));
    // The legend's channel names are legible: white text on the legend's dark button picture,
    // not on the window's light background (the median of a grabbed button is its background,
    // its lightest pixels the text).
    QList<LegendPushButton *> names;
    // Once the legend has laid its buttons out, each as tall as its text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            names = window->plotLegend->findChildren<LegendPushButton *>();
            return !names.isEmpty() && std::all_of(names.begin(), names.end(), [](LegendPushButton *b) {
                return b->isVisible() && b->height() >= b->fontMetrics().height();
            });
        },
        5000));
    for (LegendPushButton *name : names) {
        const QImage picture = name->grab().toImage();
        std::vector<int> grey;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                grey.push_back(qGray(picture.pixel(x, y)));
        ASSERT_FALSE(grey.empty()) << name->text().toStdString();
        std::sort(grey.begin(), grey.end());
        const int background = grey[grey.size() / 2];
        const int text = grey[grey.size() * 99 / 100];
        EXPECT_LT(background, 128) << name->text().toStdString();
        EXPECT_GT(text - background, 100) << name->text().toStdString();
    }

    // The first spike of the new cluster was selected: its GoTo, read by ElementTree.
    ASSERT_FALSE(goTo->isEmpty());
    const QString firstTime = window->spikeTableView->model->index(0, 3).data().toString();
    const QStringList parsed = parsedGoTo(goTo->last().value(0).toString());
    EXPECT_EQ(parsed, (QStringList{"getResult", "Kalvo", firstTime, "false", "2"}));
    EXPECT_TRUE(goTo->last().value(0).toString().startsWith(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Kalvo\"><GoTo>")));
    // Right in the cluster table moves the spike selection and sends the next GoTo.
    window->clusterTableView->setFocus();
    QTest::keyClick(window->clusterTableView, Qt::Key_Right);
    EXPECT_EQ(window->spikeTableView->selectionModel()->selectedRows().value(0).row(), 1);
    EXPECT_EQ(parsedGoTo(goTo->last().value(0).toString()).value(2),
              window->spikeTableView->model->index(1, 3).data().toString());

    // One spike: Space in the spike table.
    const int spike = window->spikeTableView->model->index(1, 0).data().toInt();
    window->spikeTableView->setFocus();
    QTest::keyClick(window->spikeTableView, Qt::Key_Space);
    EXPECT_EQ(rows(QStringLiteral("SELECT kalvoResultID FROM KalvoMarkers WHERE isEnabled = 0")),
              QStringList{QString::number(spike)});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM markers WHERE visible = 0")), QStringList{"1"});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM KalvoClusters WHERE isEnabled = 0")), QStringList{"0"});

    // One cluster: Space in the cluster table on Cz.
    clickCluster(QStringLiteral("Cz"));
    ASSERT_TRUE(idleWith(cz));
    window->clusterTableView->setFocus();
    QTest::keyClick(window->clusterTableView, Qt::Key_Space);
    EXPECT_EQ(rows(QStringLiteral("SELECT clusterID FROM KalvoClusters WHERE isEnabled = 0")),
              QStringList{QString::number(cz)});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE isEnabled = 0 AND clusterID = ") +
                   QString::number(cz)),
              QStringList{"3"});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE isEnabled = 0")), QStringList{"4"});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM markers WHERE visible = 0")), QStringList{"4"});
    EXPECT_EQ(errors->size(), 0) << errors->value(0).value(0).toString().toStdString();

    // The filter boxes show their entries whole, the spike table its times.
    for (QComboBox *box : {window->highpassCb, window->lowpassCb})
        EXPECT_GE(box->width(), box->sizeHint().width()) << box->objectName().toStdString();
    QStyleOptionViewItem cell;
    cell.initFrom(window->spikeTableView);
    const QModelIndex time = window->spikeTableView->model->index(0, 3);
    EXPECT_GE(window->spikeTableView->columnWidth(3),
              window->spikeTableView->itemDelegateForColumn(3)->sizeHint(cell, time).width())
        << time.data().toString().toStdString();

    QImage shot = window->grab().toImage();
    // For a look by eye: QUORVEX_SCREENSHOT_DIR names a folder to keep the picture in.
    if (!qEnvironmentVariableIsEmpty("QUORVEX_SCREENSHOT_DIR"))
        shot.save(qEnvironmentVariable("QUORVEX_SCREENSHOT_DIR") + QStringLiteral("/kalvo-window-") +
                  QString::fromStdString(CindorTest::engineName({GetParam(), 0})) + QStringLiteral(".png"));
    EXPECT_GT(shot.width(), 1000);
}

// While the database counts as lost, and when a write fails, an edit is not stored: the cell
// keeps the stored value and the window says so.
TEST_P(SpikeReviewWindowTest, AnEditThatIsNotStoredRevertsAndSaysSo)
{
    if (!ready())
        return;
    build();
    // The largest cluster comes up by itself first.
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("L1"))));
    clickCluster(QStringLiteral("R2"));
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("R2"))));
    SpikeTableView *spikes = window->spikeTableView;
    spikes->selectRow(0);
    const int idsBefore = requests->size();

    window->setDatabaseLost(true);
    spikes->setFocus();
    QTest::keyClick(spikes, Qt::Key_Space);
    EXPECT_EQ(spikes->model->index(0, 2).data().toInt(), 1);
    ASSERT_FALSE(errors->isEmpty());
    EXPECT_EQ(errors->last().value(0).toString(), ReviewTexts::notStored());
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE isEnabled = 0")), QStringList{"0"});
    // Nothing is asked of the pre-processing while the database is lost.
    window->notchBtn->click();
    EXPECT_EQ(requests->size(), idsBefore);
    window->notchBtn->click();
    window->setDatabaseLost(false);

    // A write the database refuses.
    if (db.engine() == Engine::Firebird) {
        db.exec(QStringLiteral("CREATE EXCEPTION no_review 'no review'"));
        db.exec(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER no_review_update FOR KalvoMarkers BEFORE UPDATE AS "
                               "BEGIN EXCEPTION no_review; END^\nSET TERM ; ^"));
    } else {
        db.exec(QStringLiteral("CREATE TRIGGER no_review_update BEFORE UPDATE ON KalvoMarkers FOR EACH ROW SIGNAL "
                               "SQLSTATE '45000' SET MESSAGE_TEXT = 'no review'"));
    }
    const int errorsBefore = errors->size();
    spikes->selectRow(0);
    spikes->setFocus();
    QTest::keyClick(spikes, Qt::Key_Space);
    EXPECT_EQ(spikes->model->index(0, 2).data().toInt(), 1);
    ASSERT_GE(errors->size(), errorsBefore + 2);
    EXPECT_TRUE(errors->at(errorsBefore).value(0).toString().contains(QStringLiteral("Query failed")));
    EXPECT_EQ(errors->last().value(0).toString(), ReviewTexts::notStored());
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE isEnabled = 0")), QStringList{"0"});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM markers WHERE visible = 0")), QStringList{"0"});
}

// The review range: the first hour of a longer covered range, all of a shorter one; typed times
// are kept inside the covered range and begin and end never cross.
TEST_P(SpikeReviewWindowTest, TheReviewRangeStaysInsideTheCoveredRange)
{
    if (!ready())
        return;
    build(boost::posix_time::minutes(59));
    SpikeTablesWidget *tables = window->spikeTables;
    EXPECT_EQ(window->reviewEndLineEdit->text(), QStringLiteral("2026-03-01 12:59:00"));
    const auto type = [](QLineEdit *edit, const QString &text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString(text).remove(QLatin1Char('-')).remove(QLatin1Char(' ')).remove(QLatin1Char(':')));
        QTest::keyClick(edit, Qt::Key_Return);
    };
    struct Case
    {
        const char *begin, *end;  // typed, nullptr: not typed
        const char *shownBegin, *shownEnd;
    } cases[] = {
        {"2026-03-01 12:10:00", nullptr, "2026-03-01 12:10:00", "2026-03-01 12:59:00"},
        {nullptr, "2026-03-01 12:20:00", "2026-03-01 12:10:00", "2026-03-01 12:20:00"},
        // A begin after the end moves the end; an end before the begin moves the begin.
        {"2026-03-01 12:30:00", nullptr, "2026-03-01 12:30:00", "2026-03-01 12:30:00"},
        {nullptr, "2026-03-01 12:05:00", "2026-03-01 12:05:00", "2026-03-01 12:05:00"},
        // Outside the covered range: its limits.
        {"2026-02-28 09:00:00", "2026-03-02 00:00:00", "2026-03-01 12:00:00", "2026-03-01 12:59:00"},
        // No date at all: the previous text.
        {"2000-00-00 00:00:00", nullptr, "2026-03-01 12:00:00", "2026-03-01 12:59:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.begin ? c.begin : "-") + " / " + (c.end ? c.end : "-"));
        if (c.begin)
            type(window->reviewBeginLineEdit, QLatin1String(c.begin));
        if (c.end)
            type(window->reviewEndLineEdit, QLatin1String(c.end));
        EXPECT_EQ(window->reviewBeginLineEdit->text(), QLatin1String(c.shownBegin));
        EXPECT_EQ(window->reviewEndLineEdit->text(), QLatin1String(c.shownEnd));
    }
    EXPECT_FLOAT_EQ(tables->getReviewBeginSeconds(), 0.0f);
    EXPECT_FLOAT_EQ(tables->getReviewEndSeconds(), 3540.0f);
    // A wider covered range keeps both texts; a dragged end moves the end only.
    window->updateCurrentProcRange(kBegin, kBegin + boost::posix_time::hours(3));
    EXPECT_EQ(window->reviewEndLineEdit->text(), QStringLiteral("2026-03-01 12:59:00"));
    tables->slot_spikeTableUpdateReviewEndTime(kBegin + boost::posix_time::minutes(150));
    EXPECT_EQ(window->reviewEndLineEdit->text(), QStringLiteral("2026-03-01 14:30:00"));
    // The viewer's marker selects its spike; an unknown time changes nothing.
    EXPECT_EQ(tables->selectMarkerAtTime(QStringLiteral("2026-03-01 11:00:00")), -1);
    EXPECT_EQ(tables->selectMarkerAtTime(QStringLiteral("2026-03-01 12:10:02")), 0);
    EXPECT_EQ(window->clusterTableView->currentClusterID, clusterID(QStringLiteral("R2")));
    EXPECT_EQ(window->spikeTableView->currentSpikeID,
              rows(QStringLiteral("SELECT kalvoResultID FROM KalvoMarkers WHERE beginTime = 602")).value(0).toInt());
}

// The database is reported lost while the EEG of a cluster is prepared, and the pre-processing's
// read of it then fails: the failure is not reported again, but the request has ended. Once the
// database is back, the EEG of the same choice is asked for and drawn again, and so is the next.
TEST_P(SpikeReviewWindowTest, AnEEGRequestFailingWhileTheDatabaseIsLostLetsTheNextOnesThroughAfterItsReturn)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("L1"))));
    clickCluster(QStringLiteral("R2"));
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("R2"))));
    // The request below reaches no pre-processing: its answer is the failure delivered by hand.
    const char *const request = SIGNAL(sigDoPreProcSpikeEEG(float, float, int, bool, bool, float, float, bool, QString));
    ASSERT_TRUE(QObject::disconnect(window.get(), request, window->preProcInterface, static_cast<const char *>(nullptr)));
    const int sentBefore = requests->size();
    window->notchBtn->click();
    ASSERT_EQ(requests->size(), sentBefore + 1);
    ASSERT_TRUE(window->preProcBusy);
    window->setDatabaseLost(true);
    const int errorsBefore = errors->size();
    window->slotError(0, QStringLiteral("PreProcSpikeEEG::slotDoPreProcSpikeEEG - unable to read raw EEG data from the "
                                        "database. Error message: Query failed. Error: connection lost"));
    EXPECT_EQ(errors->size(), errorsBefore) << "the loss is known already";
    ASSERT_TRUE(QObject::connect(window.get(), request, window->preProcInterface,
                                 SLOT(slotDoPreProcSpikeEEG(float, float, int, bool, bool, float, float, bool, QString))));
    window->setDatabaseLost(false);

    const struct
    {
        const char *what;
        std::function<void()> ask;
        const char *cluster;
    } steps[] = {
        // As the poll asks when results came in: the choice that failed.
        {"the same choice", [&] { emit window->plot->sig_requestPreProcEEG(); }, "R2"},
        {"another cluster", [&] { clickCluster(QStringLiteral("Cz")); }, "Cz"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const int sent = requests->size(), drawn = plotData->size();
        step.ask();
        EXPECT_EQ(requests->size(), sent + 1) << "the EEG is asked for";
        EXPECT_TRUE(idleWith(clusterID(QLatin1String(step.cluster))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return plotData->size() > drawn; }, 20000)) << "and drawn";
    }
}

// The pre-processing answers a request with the warning that its montage removes every channel,
// or with the error that one of its snippets could not be read, while the user has already chosen
// another cluster: the report is the old choice's, and the cluster chosen meanwhile is asked for
// and drawn, not left without its EEG.
TEST_P(SpikeReviewWindowTest, AnEEGRequestEndingWithAWarningOrAnErrorLetsTheChoiceMadeMeanwhileThrough)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("L1"))));
    clickCluster(QStringLiteral("R2"));
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("R2"))));
    const struct
    {
        int severity;
        const char *report;
        const char *chosenMeanwhile;
        int errorsShown;
    } cases[] = {
        {1, "PreProcSpikeEEG::slotDoPreProcSpikeEEG - unable to apply montage Bipolar A on EEG data. Warning: no "
            "channel left",
         "Cz", 0},
        {0, "PreProcSpikeEEG::slotDoPreProcSpikeEEG - unable to read raw EEG data from the database. Error message: "
            "Number of read spike bytes from the database (10) does not agree with the expected number of bytes! 512",
         "R2", 1},
    };
    // The requests below reach no pre-processing: their answer is the report delivered by hand.
    const char *const request = SIGNAL(sigDoPreProcSpikeEEG(float, float, int, bool, bool, float, float, bool, QString));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.report);
        ASSERT_TRUE(
            QObject::disconnect(window.get(), request, window->preProcInterface, static_cast<const char *>(nullptr)));
        const int sentBefore = requests->size();
        const int errorsBefore = errors->size();
        window->notchBtn->click();
        ASSERT_EQ(requests->size(), sentBefore + 1);
        ASSERT_TRUE(window->preProcBusy);
        ASSERT_TRUE(QObject::connect(window.get(), request, window->preProcInterface,
                                     SLOT(slotDoPreProcSpikeEEG(float, float, int, bool, bool, float, float, bool,
                                                                QString))));
        clickCluster(QLatin1String(c.chosenMeanwhile));
        ASSERT_EQ(requests->size(), sentBefore + 1) << "the choice waits for the answer of the request before it";
        const int drawn = plotData->size();
        window->slotError(c.severity, QLatin1String(c.report));
        EXPECT_EQ(requests->size(), sentBefore + 2) << "the cluster chosen meanwhile is asked for";
        EXPECT_TRUE(idleWith(clusterID(QLatin1String(c.chosenMeanwhile))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return plotData->size() > drawn; }, 20000)) << "and drawn";
        EXPECT_EQ(errors->size(), errorsBefore + c.errorsShown);
    }
}

// The statistics report their failures through the same channel as the EEG's pre-processing, but
// a failed statistics read ends no EEG request: while the EEG of one choice is still prepared,
// another choice waits for it, in use or with the database lost, and is asked for once it came.
// Sent at once, two EEGs would be on their way, and the first would be drawn for the second.
TEST_P(SpikeReviewWindowTest, AFailedStatisticsReadLeavesTheEEGRequestOnItsWay)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("L1"))));
    const char *const request = SIGNAL(sigDoPreProcSpikeEEG(float, float, int, bool, bool, float, float, bool, QString));
    const QString failure = QStringLiteral("PreProcStatistics::slotDoPreProcStatistics: Kalvo - Query failed.");
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "the database lost" : "the database in use");
        clickCluster(QStringLiteral("R2"));
        ASSERT_TRUE(idleWith(clusterID(QStringLiteral("R2"))));
        // The request below reaches no pre-processing: its answer is delivered by hand.
        ASSERT_TRUE(
            QObject::disconnect(window.get(), request, window->preProcInterface, static_cast<const char *>(nullptr)));
        const int sentBefore = requests->size();
        window->notchBtn->click();
        ASSERT_EQ(requests->size(), sentBefore + 1);
        ASSERT_TRUE(window->preProcBusy);
        ASSERT_TRUE(QObject::connect(window.get(), request, window->preProcInterface,
                                     SLOT(slotDoPreProcSpikeEEG(float, float, int, bool, bool, float, float, bool, QString))));
        if (lost)
            window->setDatabaseLost(true);
        window->slotError(0, failure);
        if (lost)
            window->setDatabaseLost(false);
        EXPECT_TRUE(window->preProcBusy) << "the EEG is still on its way";
        clickCluster(QStringLiteral("Cz"));
        EXPECT_EQ(requests->size(), sentBefore + 1) << "the next choice waits for it";
        window->slotPreProcSpikeEEGFinished(-1, QVector<int>(), 256.0f, QVector<double>(), s_channelSetup());
        EXPECT_EQ(requests->size(), sentBefore + 2) << "and is asked for once it came";
        EXPECT_TRUE(idleWith(clusterID(QStringLiteral("Cz"))));
    }
}

// A recording without an end yet: the review end moves along with the processed end until the
// user sets it back, by dragging it on the time line or by typing it, and follows again once it
// is set to the processed end.
TEST_P(SpikeReviewWindowTest, ATypedReviewEndStaysWhileTheAnalysisGoesOn)
{
    if (!ready())
        return;
    build(boost::posix_time::time_duration(0, 0, 0));
    const auto type = [](QLineEdit *edit, const QString &text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString(text).remove(QLatin1Char('-')).remove(QLatin1Char(' ')).remove(QLatin1Char(':')));
        QTest::keyClick(edit, Qt::Key_Return);
    };
    struct Step
    {
        const char *what;
        std::function<void()> act;
        int processedMinutes;  // then processed up to this minute
        const char *shownEnd;
    } steps[] = {
        {"nothing", [] {}, 30, "2026-03-01 12:30:00"},
        {"end typed back", [&] { type(window->reviewEndLineEdit, QStringLiteral("2026-03-01 12:10:00")); }, 40,
         "2026-03-01 12:10:00"},
        {"end typed on the processed end", [&] { type(window->reviewEndLineEdit, QStringLiteral("2026-03-01 12:40:00")); },
         50, "2026-03-01 12:50:00"},
        {"end dragged back",
         [&] { window->summary->timeLine->slot_updateReviewEndTime(kBegin + boost::posix_time::minutes(20)); }, 60,
         "2026-03-01 12:20:00"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        window->updateCurrentProcRange(kBegin, kBegin + boost::posix_time::minutes(step.processedMinutes));
        EXPECT_EQ(window->reviewEndLineEdit->text(), QString::fromLatin1(step.shownEnd));
    }
}

// An analysis that starts earlier moves the run's time base, and the storage the stored spike
// seconds with it: the review range keeps its clock times, and both tables go on listing the
// spikes of those times, not those of the same seconds after the new begin.
TEST_P(SpikeReviewWindowTest, AnEarlierRecordingBeginKeepsTheTablesOnTheReviewRangesClockTimes)
{
    if (!ready())
        return;
    build();
    const double moved = 3000.0;
    ASSERT_TRUE(manager.updateMarkerBeginAndEndTime(float(moved), runID));
    window->updateCurrentProcRange(kBegin - boost::posix_time::seconds(long(moved)), kBegin);
    EXPECT_EQ(window->reviewBeginLineEdit->text(), QStringLiteral("2026-03-01 12:00:00"));
    EXPECT_EQ(window->reviewEndLineEdit->text(), QStringLiteral("2026-03-01 13:00:00"));
    EXPECT_FLOAT_EQ(window->spikeTables->getReviewBeginSeconds(), 3000.0f);
    EXPECT_FLOAT_EQ(window->spikeTables->getReviewEndSeconds(), 6600.0f);
    // All three clusters still lie in the first hour from 12:00.
    clickCluster(QStringLiteral("R2"));
    EXPECT_EQ(window->spikeTableView->model->rowCount(), 5);
    // A new result (a Cz spike at 12:01:50) brings the poll's refresh of the cluster table.
    storeSpikes(QStringLiteral("Cz"), 1, float(moved) + 110.0f, nullptr, 0, QStringLiteral("polySpike"));
    QAbstractItemModel *clusters = window->clusterTableView->proxy;
    const auto count = [&](const char *label) {
        return clusters->index(clusterRow(QLatin1String(label)), 4).data().toInt();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("Cz") != 3; }, 10000));
    EXPECT_EQ(count("L1"), 501);
    EXPECT_EQ(count("R2"), 5);
    EXPECT_EQ(count("Cz"), 4);
}

// Both bounds typed while the EEG of the first is still prepared: the range then holds as many
// of the cluster's spikes as the one the pending EEG was asked for, but other ones. The plot ends
// with the snippets of the spikes the range holds now, not with those of the earlier range.
TEST_P(SpikeReviewWindowTest, AReviewRangeOfOtherSpikesBringsTheirEEGAlsoWhenTheirNumberStays)
{
    if (!ready())
        return;
    // R2: five spikes at 12:10:00 and five more at 12:25:00.
    storeSpikes(QStringLiteral("R2"), 5, 1500.0f);
    build();
    const int r2 = clusterID(QStringLiteral("R2"));
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("L1"))));
    clickCluster(QStringLiteral("R2"));
    ASSERT_TRUE(idleWith(r2));
    window->showOverlappedRb->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->preProcBusy; }, 20000));
    const auto type = [](QLineEdit *edit, const QString &text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString(text).remove(QLatin1Char('-')).remove(QLatin1Char(' ')).remove(QLatin1Char(':')));
        QTest::keyClick(edit, Qt::Key_Return);
    };
    // No event is handled between the three edits: the first one's EEG is still on its way.
    type(window->reviewEndLineEdit, QStringLiteral("2026-03-01 12:20:00"));
    ASSERT_TRUE(window->preProcBusy);
    type(window->reviewBeginLineEdit, QStringLiteral("2026-03-01 12:20:00"));
    type(window->reviewEndLineEdit, QStringLiteral("2026-03-01 12:30:00"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->preProcBusy; }, 20000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->preProcBusy; }, 20000));

    const QStringList expected =
        rows(QStringLiteral("SELECT kalvoResultID FROM KalvoMarkers WHERE beginTime >= 1500 AND clusterID = ") +
             QString::number(r2) + QStringLiteral(" ORDER BY kalvoResultID"));
    ASSERT_EQ(expected.size(), 5);
    EXPECT_EQ(window->spikeTableView->model->rowCount(), 5);
    QStringList drawn;
    for (int id : plotData->last().value(1).value<QVector<int>>())
        drawn << QString::number(id);
    EXPECT_EQ(drawn, expected) << "the plot shows the snippets of the spikes of the range";
}

// A spike clicked on the time line, of another cluster than the selected one and outside the
// review range (R2 at 13:23:20, the range ends at 13:00:00): the viewer is sent to that spike and
// the time line's mark stays on it, although the spike table shows the cluster's spikes of the
// range only; a spike of another cluster inside the range is selected in the table and sent.
TEST_P(SpikeReviewWindowTest, ASpikeClickedOnTheTimeLineIsTheOneTheViewerGoesTo)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("R2"), 1, 5000.0f);
    storeClusterElectrodes();
    build();
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("L1"))));
    TimeLine *line = timeLineWithRows();
    const auto click = [&](const s_KalvoMarker &spike) {
        const QPoint canvasPoint(int(std::lround(line->canvasMap(QwtPlot::xBottom).transform(spike.shape->rect.left()))),
                                 int(std::lround(line->canvasMap(QwtPlot::yLeft).transform(spike.shape->rect.center().y()))));
        QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, line->canvas()->mapTo(line, canvasPoint));
        QCoreApplication::processEvents();
    };
    const struct
    {
        const char *label;
        float seconds;
        const char *clock;  // of the GoTo
        bool inTable;
    } cases[] = {{"R2", 5000.0f, "2026-03-01 13:23:20", false}, {"CZ", 700.0f, "2026-03-01 12:11:40", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clock);
        const s_KalvoMarker &spike = spikeOnTimeLine(c.label, c.seconds);
        ASSERT_TRUE(spike.shape.has_value());
        const int sent = goTo->size();
        click(spike);
        ASSERT_GT(goTo->size(), sent);
        const QString time = parsedGoTo(goTo->last().value(0).toString()).value(2);
        EXPECT_TRUE(time.startsWith(QLatin1String(c.clock))) << time.toStdString();
        EXPECT_EQ(window->clusterTableView->currentClusterID, spike.clusterID);
        ASSERT_NE(line->selectionCursor, nullptr);
        EXPECT_EQ(line->selectionCursor->value, spike.shape->rect.left());
        const QModelIndexList selected = window->spikeTableView->selectionModel()->selectedRows();
        if (c.inTable) {
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.first().data().toInt(), spike.resultID);
        }
    }
}

// A spike marker selected in the viewer, of another cluster and outside the review range (R2 at
// 13:23:20): the time line marks that spike, not the first spike of its cluster in the range that
// the spike table selects; the viewer is sent nowhere, it chose the spike itself.
TEST_P(SpikeReviewWindowTest, AMarkerSelectedInTheViewerIsTheSpikeTheTimeLineMarks)
{
    if (!ready())
        return;
    storeSpikes(QStringLiteral("R2"), 1, 5000.0f);
    storeClusterElectrodes();
    build();
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("L1"))));
    TimeLine *line = timeLineWithRows();
    const int sent = goTo->size();
    const struct
    {
        const char *label;
        float seconds;
        const char *time;
    } cases[] = {{"R2", 5000.0f, "2026-03-01 13:23:20"}, {"R2", 603.0f, "2026-03-01 12:10:03"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time);
        const s_KalvoMarker &spike = spikeOnTimeLine(c.label, c.seconds);
        ASSERT_TRUE(spike.shape.has_value());
        ASSERT_EQ(window->spikeTables->selectMarkerAtTime(QLatin1String(c.time)), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->clusterTableView->currentClusterID, spike.clusterID);
        ASSERT_NE(line->selectionCursor, nullptr);
        EXPECT_TRUE(line->highlightShown);
        EXPECT_EQ(line->selectionCursor->value, spike.shape->rect.left());
    }
    EXPECT_EQ(goTo->size(), sent);
}

// Settings: "KalvoSettings" in the machine-wide settings folder; a geometry is restored only on
// a present screen; filters come back as stored.
TEST_P(SpikeReviewWindowTest, SettingsLiveInTheMachineWideFolderAndAGeometryOffTheScreensIsNotRestored)
{
    if (!ready())
        return;
    EXPECT_EQ(KalvoWindow::settingsFilePath(), QuorvexTest::machineDataDir() + QStringLiteral("/ORV/KalvoSettings.cfg"));
    // The window's least width follows its content: the channel legend of a cluster's EEG widens
    // it by some 40 px once the pre-processing delivers. The stored size holds the widest content
    // (narrower, the layout would widen the restored window), and the geometry is compared once
    // the pre-processing of the selection has ended.
    const auto settled = [this] {
        return QTest::qWaitFor([this] { return requests->count() > 0 && !window->preProcBusy; }, 20000);
    };
    build();
    window->setGeometry(40, 60, 1220, 620);
    window->lowpassCb->setCurrentText(QStringLiteral("30 Hz"));
    window->highpassCb->setCurrentText(QStringLiteral("None"));
    window->notchBtn->setChecked(false);
    window->showOverlappedRb->setChecked(true);
    ASSERT_TRUE(settled());
    window->saveSettings();
    ASSERT_TRUE(QFile::exists(KalvoWindow::settingsFilePath()));
    const QRect saved = window->geometry();
    ASSERT_EQ(saved, QRect(40, 60, 1220, 620));
    const QByteArray geometry = window->saveGeometry();
    window.reset();

    build();
    ASSERT_TRUE(settled());
    EXPECT_EQ(window->geometry(), saved);
    EXPECT_EQ(window->lowpassCb->currentText(), QStringLiteral("30 Hz"));
    EXPECT_EQ(window->highpassCb->currentText(), QStringLiteral("None"));
    EXPECT_FALSE(window->notchBtn->isChecked());
    EXPECT_TRUE(window->showOverlappedRb->isChecked());
    window.reset();

    // The same window moved far beyond the 1280 x 800 screen: the form's place stays.
    {
        QWidget probe;
        probe.restoreGeometry(geometry);
        probe.setGeometry(5000, 3000, 1240, 720);
        EncryptedJsonSettings settings(KalvoWindow::settingsFilePath());
        settings.setValue(QStringLiteral("Kalvo/Geometry"), QString::fromLatin1(probe.saveGeometry().toBase64()));
        settings.setValue(QStringLiteral("Kalvo/Filters/LowPass"), QStringLiteral("31 Hz"));
    }
    build();
    EXPECT_NE(window->size(), QSize(1240, 720));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(window->frameGeometry().center()));
    // A stored text that is no entry leaves the form's choice.
    EXPECT_EQ(window->lowpassCb->currentText(), QStringLiteral("70 Hz"));
}

// The window shown before its set-up restores the stored filters into its controls before they
// are wired: the notch button's text and the EEG plot's drawing of the spikes (averaged in the
// colours of the channel groups, or overlapped in grey) follow the controls all the same.
TEST_P(SpikeReviewWindowTest, FiltersRestoredBeforeTheSetUpAreTheOnesShownAndDrawn)
{
    if (!ready())
        return;
    const struct
    {
        const char *stored;
        bool notch, averaged;
    } cases[] = {{"nothing stored", true, true}, {"notch off, averaged", false, true},
                 {"notch off, overlapped", false, false}, {"notch on, overlapped", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        QFile::remove(KalvoWindow::settingsFilePath());
        if (QLatin1String(c.stored) != QLatin1String("nothing stored")) {
            EncryptedJsonSettings settings(KalvoWindow::settingsFilePath());
            settings.setValue(QStringLiteral("Kalvo/Filters/Notch"), c.notch);
            settings.setValue(QStringLiteral("Kalvo/Filters/Average"), c.averaged);
        }
        build(boost::posix_time::hours(2), true);
        EXPECT_EQ(window->notchBtn->isChecked(), c.notch);
        EXPECT_EQ(window->notchBtn->text().toStdString(), c.notch ? "On" : "Off");
        EXPECT_EQ(window->showAveragedRb->isChecked(), c.averaged);
        EXPECT_EQ(window->plot->eegPlot->isAveraged(), c.averaged);
        // The first EEG asked for is filtered and drawn as the controls say.
        ASSERT_GE(requests->count(), 1);
        EXPECT_EQ(requests->first().at(4).toBool(), c.notch);
        EXPECT_EQ(requests->first().at(7).toBool(), c.averaged);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->preProcBusy; }, 20000));
        window.reset();
    }
}

// The set-up asks for the EEG once, when its controls show the stored filters, whether the window
// was shown first or is hidden; the largest cluster's EEG follows once. No request carries the
// form's filters from before the stored ones came back, and none prepares the set-up's EEG again.
// The run has 8 spikes, all below the plot's limit.
TEST_P(SpikeReviewWindowTest, TheSetUpAsksForTheEEGOnceAndWithTheStoredFilters)
{
    if (!ready())
        return;
    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM KalvoMarkers WHERE clusterID = ") +
                        QString::number(clusterID(QStringLiteral("L1")))));
    const int r2 = clusterID(QStringLiteral("R2"));
    const struct
    {
        const char *stored;
        bool notch, averaged;
    } filters[] = {{"notch off, averaged", false, true}, {"notch on, overlapped", true, false}};
    for (const bool shownFirst : {false, true}) {
        for (const auto &f : filters) {
            SCOPED_TRACE(std::string(shownFirst ? "shown first, " : "hidden, ") + f.stored);
            QFile::remove(KalvoWindow::settingsFilePath());
            {
                EncryptedJsonSettings settings(KalvoWindow::settingsFilePath());
                settings.setValue(QStringLiteral("Kalvo/Filters/Notch"), f.notch);
                settings.setValue(QStringLiteral("Kalvo/Filters/Average"), f.averaged);
            }
            build(boost::posix_time::hours(2), shownFirst);
            ASSERT_TRUE(idleWith(r2));
            int forR2 = 0;
            for (int i = 0; i < requests->count(); ++i) {
                const QList<QVariant> &r = requests->at(i);
                SCOPED_TRACE(i);
                EXPECT_EQ(r.at(4).toBool(), f.notch);
                EXPECT_EQ(r.at(7).toBool(), f.averaged);
                forR2 += r.at(2).toInt() == r2;
            }
            EXPECT_EQ(forR2, 1) << "the selected cluster's EEG is asked for once";
            EXPECT_EQ(requests->count(), 2) << "the set-up's own request and the selected cluster's";
            window.reset();
        }
    }
}

TEST(SpikeReviewWindow, TheGoToTextIsWrittenAsXml)
{
    for (const QString &time : {QStringLiteral("2024-01-02 03:04:05"), QStringLiteral("a<b>&\"c'"), QString()}) {
        const QString xml = KalvoWindow::goToMessage(time);
        EXPECT_EQ(parsedGoTo(xml), (QStringList{"getResult", "Kalvo",
                                                time.isEmpty() ? QStringLiteral("None") : time,
                                                "false", "2"}))
            << xml.toStdString();
    }
    EXPECT_EQ(KalvoWindow::goToMessage(QStringLiteral("2024-01-02 03:04:05")),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Kalvo\"><GoTo>2024-01-02 "
                             "03:04:05</GoTo><ComeToFront>false</ComeToFront></getResult>"));
}

TEST(SpikeReviewWindow, RequestsDifferOnlyBeyondTheirTolerances)
{
    s_preProcRequest a;
    a.clusterID = 4;
    a.hp = 0.5f;
    a.lp = 70.0f;
    a.montage = QStringLiteral("Banana");
    a.numberOfSpikes = 12;
    a.reviewBegin = 0.0f;
    a.reviewEnd = 3600.0f;
    struct Case
    {
        const char *what;
        std::function<void(s_preProcRequest &)> change;
        bool differs;
    } cases[] = {
        {"nothing", [](s_preProcRequest &) {}, false},
        {"high-pass by 0.005 Hz", [](s_preProcRequest &r) { r.hp += 0.005f; }, false},
        {"high-pass 0.2 instead of 0", [](s_preProcRequest &r) { r.hp = 0.2f; }, true},
        {"low-pass by 0.02 Hz", [](s_preProcRequest &r) { r.lp += 0.02f; }, true},
        {"montage case", [](s_preProcRequest &r) { r.montage = QStringLiteral("BANANA"); }, false},
        {"montage", [](s_preProcRequest &r) { r.montage = QStringLiteral("Average"); }, true},
        {"spike count", [](s_preProcRequest &r) { r.numberOfSpikes = 13; }, true},
        {"notch", [](s_preProcRequest &r) { r.notch = true; }, true},
        {"averaged", [](s_preProcRequest &r) { r.averaged = true; }, true},
        {"cluster", [](s_preProcRequest &r) { r.clusterID = 5; }, true},
        {"review begin", [](s_preProcRequest &r) { r.reviewBegin = 1200.0f; }, true},
        {"review end", [](s_preProcRequest &r) { r.reviewEnd = 1800.0f; }, true},
    };
    for (const Case &c : cases) {
        s_preProcRequest b = a;
        c.change(b);
        EXPECT_EQ(b.differsFrom(a), c.differs) << c.what;
    }
}

// Runs the screen checks above as a child of this program on an Xvfb display.
// Up and Down pressed in a spike's comment editor store the typed comment and select the spike
// above or below, made current, as the keys do without an editor.
TEST_P(SpikeReviewWindowTest, UpAndDownInACommentEditorStoreItAndStepToTheNextSpike)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("L1"))));
    clickCluster(QStringLiteral("R2"));
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("R2"))));
    SpikeTableView *view = window->spikeTableView;
    const struct
    {
        const char *name;
        Qt::Key key;
        int to;
    } cases[] = {{"Up", Qt::Key_Up, 1}, {"Down", Qt::Key_Down, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString marker = view->model->index(2, 1).data().toString();
        const int target = view->model->index(c.to, 0).data().toInt();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model->index(2, 3)).center());
        QTest::keyClick(view, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(view->model->index(2, 4)));
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, QString::fromLatin1(c.name));
        QTest::keyClick(editor, c.key);
        QTest::qWait(50);
        EXPECT_EQ(rows(QStringLiteral("SELECT comment FROM markers WHERE markerid = ") + marker),
                  QStringList{QString::fromLatin1(c.name)});
        ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(view->selectionModel()->selectedRows().first().data().toInt(), target);
        EXPECT_EQ(view->model->index(view->currentIndex().row(), 0).data().toInt(), target);
    }
}

TEST(SpikeReviewWindowUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed; the screen test needs it";
    const QuorvexTest::XvfbChildRun run =
        QuorvexTest::runChildOnXvfb(kChildVariable, QStringLiteral("*SpikeReviewWindowTest.*"), 240000);
    ASSERT_TRUE(run.started && run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("ShowsTheRunKeepsToTheSpikeLimitAndWritesExactlyWhatIsToggled/Firebird (") &&
                !run.output.contains("[  FAILED  ]"))
        << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, SpikeReviewWindowTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);

// The review range's boxes show the whole date and time of their bounds, in the desktop's font
// as in a larger one: none of their characters is scrolled out of sight.
TEST(SpikeReviewWindow, TheReviewRangeBoxesShowTheWholeDateAndTime)
{
    const QFont applicationFont = QApplication::font();
    for (const int pointSize : {0, 12, 16}) {
        SCOPED_TRACE(pointSize);
        if (pointSize > 0) {
            QFont larger = applicationFont;
            larger.setPointSize(pointSize);
            QApplication::setFont(larger);
        }
        {
            KalvoWindow window;
            window.show();
            QApplication::processEvents();
            for (QLineEdit *box : {window.reviewBeginLineEdit, window.reviewEndLineEdit}) {
                box->setText(QStringLiteral("2023-05-17 10:20:41"));
                // The distance from the text's first to its last cursor place is the text's width
                // only while the box shows it from its first to its last character.
                box->end(false);
                box->repaint();
                const int atEnd = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
                box->home(false);
                box->repaint();
                const int atHome = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
                EXPECT_NEAR(atEnd - atHome, QFontMetrics(box->font()).horizontalAdvance(box->text()), 1)
                    << box->objectName().toStdString() << " " << box->width() << " pixels wide";
            }
        }
        QApplication::setFont(applicationFont);
    }
}

// The program's end waits for the window's pre-processing thread; a window that never got its
// run (no parameter block before the exit) has none, and says so at once.
TEST(SpikeReviewWindow, AWindowNeverInitialisedStillLetsTheProgramEnd)
{
    KalvoWindow window;
    QSignalSpy finished(&window, &KalvoWindow::sig_preProcInterfaceFinished);
    QSignalSpy asked(&window, &KalvoWindow::sigFinishPreProc);
    window.finishPreProc();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(asked.size(), 0);
}

// A spike lying exactly on a typed bound of the review range is inside it in every view: the
// bound's seconds after the covered range's begin (here with a fraction of a second) are the very
// float the plug-in stores as the spike's seconds after the recording's begin. Each time is one
// whose bound came out one float step beside the spike's seconds, outside the range.
TEST(SpikeReviewWindow, ASpikeExactlyOnATypedReviewBoundIsInsideTheRange)
{
    const struct
    {
        const char *recordingBegin;  // 12:00:00 and a fraction
        int typedAfter;              // the typed bound, whole seconds after 12:00:00
    } cases[] = {
        {"2026-03-01 12:00:00.105011", 906}, {"2026-03-01 12:00:00.427063", 1031},
        {"2026-03-01 12:00:00.307312", 1093}, {"2026-03-01 12:00:00.177124", 3208},
        {"2026-03-01 12:00:00.088501", 3459}, {"2026-03-01 12:00:00.417773", 6},
    };
    const boost::posix_time::ptime whole = boost::posix_time::time_from_string("2026-03-01 12:00:00");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.recordingBegin) + " + " + std::to_string(c.typedAfter) + " s");
        const boost::posix_time::ptime begin = boost::posix_time::time_from_string(c.recordingBegin);
        // The plug-in's own records of one spike beginning and one ending on the bound.
        KalvoResultConverter converter;
        converter.startTime = whole;
        converter.secondsPerCycleNum = converter.secondsPerCycleDen = 1;
        converter.beginTimeText = QString::fromLatin1(c.recordingBegin);
        ASSERT_EQ(converter.readParameterBlock(QStringLiteral("<ParameterBlock><Electrode Label=\"Fp1\"/>"
                                                              "<Electrodes4Clusters Name=\"Fp1\"/></ParameterBlock>")),
                  0);
        std::vector<DorvikSeg> segments(2);
        segments[0].Begin = {quint32(c.typedAfter), 0.0, 128};
        segments[0].End = {quint32(c.typedAfter), 38.4, 128};
        segments[1].Begin = {quint32(c.typedAfter - 1), 89.6, 128};
        segments[1].End = {quint32(c.typedAfter), 0.0, 128};
        int size = 4;
        for (DorvikSeg &s : segments) {
            s.Id = {double(&s - segments.data())};
            s.spikeType = {1.0};
            s.ClusterId = {0.0};
            s.RawEEGofSpike.assign(kSpikeSnippetSamples, 0);
            size += s.encodedSize();
        }
        QByteArray packet(size, '\0');
        qToLittleEndian<quint32>(quint32(segments.size()), packet.data());
        char *out = packet.data() + 4;
        for (const DorvikSeg &s : segments)
            s.encode(out);
        const unsigned sizes[] = {unsigned(packet.size())};
        const std::vector<s_KalvoResultMarker> spikes = converter.convert(1, packet.constData(), sizes);
        ASSERT_EQ(spikes.size(), 2u);

        SpikeTablesWidget tables;
        tables.rangeBegin = begin;
        tables.rangeEnd = whole + boost::posix_time::hours(2);
        tables.reviewBeginLineEdit = new QLineEdit(&tables);
        tables.reviewEndLineEdit = new QLineEdit(&tables);
        tables.reviewBeginTimeEdit = new QDateTimeEdit(&tables);
        tables.reviewEndTimeEdit = new QDateTimeEdit(&tables);
        const QString typed = SpikeTablesWidget::reviewTimeText(whole + boost::posix_time::seconds(c.typedAfter));
        for (QDateTimeEdit *clamp : {tables.reviewBeginTimeEdit, tables.reviewEndTimeEdit})
            clamp->setTimeSpec(Qt::UTC);
        tables.reviewBeginLineEdit->setText(typed);
        tables.reviewEndLineEdit->setText(typed);
        const auto digits = [](float v) { return QString::number(double(v), 'g', 9).toStdString(); };
        EXPECT_EQ(digits(tables.getReviewBeginSeconds()), digits(spikes[0].beginSeconds));
        EXPECT_EQ(digits(tables.getReviewEndSeconds()), digits(spikes[1].endSeconds));
    }
}

// The review boxes show whole seconds. A covered range whose begin and end have a fraction of a
// second opens with the whole range shown as its begin and end cut to the second: those bounds
// stand for the covered range's own begin and end, so its last spikes (after 12:30:00, before the
// end at 12:30:00.750) lie inside the review range; a bound typed inside the range, or a begin
// typed at the range's last second, is taken as typed.
TEST(SpikeReviewWindow, AReviewBoundShownAsTheCoveredRangesEndReachesItsFraction)
{
    using boost::posix_time::time_from_string;
    const boost::posix_time::ptime begin = time_from_string("2026-03-01 12:00:00.250");
    const boost::posix_time::ptime end = time_from_string("2026-03-01 12:30:00.750");
    const struct
    {
        const char *begin;  // shown in the begin box
        const char *end;    // shown in the end box
        const char *from;   // the review range's times
        const char *to;
    } cases[] = {
        {"2026-03-01 12:00:00", "2026-03-01 12:30:00", "2026-03-01 12:00:00.250", "2026-03-01 12:30:00.750"},
        {"2026-03-01 12:10:00", "2026-03-01 12:20:00", "2026-03-01 12:10:00", "2026-03-01 12:20:00"},
        {"2026-03-01 12:00:00", "2026-03-01 12:29:59", "2026-03-01 12:00:00.250", "2026-03-01 12:29:59"},
        // A begin at the range's last second is that second: the spikes after it are reviewed.
        {"2026-03-01 12:30:00", "2026-03-01 12:30:00", "2026-03-01 12:30:00", "2026-03-01 12:30:00.750"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.begin) + " to " + c.end);
        SpikeTablesWidget tables;
        tables.reviewBeginLineEdit = new QLineEdit(&tables);
        tables.reviewEndLineEdit = new QLineEdit(&tables);
        tables.reviewBeginTimeEdit = new QDateTimeEdit(&tables);
        tables.reviewEndTimeEdit = new QDateTimeEdit(&tables);
        for (QDateTimeEdit *clamp : {tables.reviewBeginTimeEdit, tables.reviewEndTimeEdit})
            clamp->setTimeSpec(Qt::UTC);
        tables.updateRecordingInfo(begin, end);
        tables.reviewBeginLineEdit->setText(QString::fromLatin1(c.begin));
        tables.reviewEndLineEdit->setText(QString::fromLatin1(c.end));
        const auto digits = [](float v) { return QString::number(double(v), 'g', 9).toStdString(); };
        EXPECT_EQ(digits(tables.getReviewBeginSeconds()),
                  digits(KalvoResultConverter::resultSeconds(begin, time_from_string(c.from))));
        EXPECT_EQ(digits(tables.getReviewEndSeconds()),
                  digits(KalvoResultConverter::resultSeconds(begin, time_from_string(c.to))));
    }
}

// Up and Down in the open drop-down list of a plot menu box move in that list, as in every other
// list: they leave the spike table's selection where it is and send the viewer nowhere.
TEST_P(SpikeReviewWindowTest, UpAndDownInAnOpenDropDownListMoveInTheList)
{
    if (!ready())
        return;
    build();
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("L1"))));
    clickCluster(QStringLiteral("R2"));
    ASSERT_TRUE(idleWith(clusterID(QStringLiteral("R2"))));
    SpikeTableView *spikes = window->spikeTableView;
    spikes->selectNextSpike();
    ASSERT_EQ(spikes->selectionModel()->selectedRows().value(0).row(), 1);
    // The run's database enables no montage: the montage box gets two names as its start would.
    {
        const QSignalBlocker blocker(window->montageCb);
        window->montageCb->addItems({QStringLiteral("Bipolar A"), QStringLiteral("Bipolar B")});
    }
    for (QComboBox *box : {window->montageCb, window->highpassCb, window->lowpassCb}) {
        SCOPED_TRACE(box->objectName().toStdString());
        const int goTos = goTo->size();
        box->showPopup();
        QAbstractItemView *list = box->view();
        ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 2000));
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->currentIndex().row(), 1);
        QTest::keyClick(list, Qt::Key_Up);
        EXPECT_EQ(list->currentIndex().row(), 0);
        box->hidePopup();
        EXPECT_EQ(spikes->selectionModel()->selectedRows().value(0).row(), 1);
        EXPECT_EQ(goTo->size(), goTos);
    }
}
