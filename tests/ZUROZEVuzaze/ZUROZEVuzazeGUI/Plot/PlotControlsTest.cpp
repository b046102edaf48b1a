// The view's controls at work: every filter, montage and artefact-separation choice re-sends the
// whole request with the right keys, paging and jumps move the page, montage shortcuts, the video
// line on its overlay, and a recording shown end to end with legend, time scale and time box.
#include "EEGPlotBottomMenu.h"
#include "EEGPlotBuffer.h"
#include "EEGPlotMenu.h"
#include "EEGPlotTimeLine.h"
#include "EncryptedJsonSettings.h"
#include "Plot.h"
#include "PlotLegend.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"
#include "VideoLineOverlay.h"
#include "VideoPlayerControl.h"

#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace pt = boost::posix_time;

namespace {

const bool registered = (registerViewerCommonMetaTypes(), true);

const pt::ptime recordingBegin = pt::time_from_string("2023-05-17 10:20:30.250");

s_montage montage(const QString &name, int id, int order, const QString &eegScaling = QStringLiteral("70"))
{
    s_montage m;
    m.montageName = name;
    m.montageId = id;
    m.montageOrder = order;
    m.montageXml = QStringLiteral("<Montage name=\"%1\"><ElectrodeTypes><ElecType name=\"eeg\" scaling_uPerCm=\"%2\"/>"
                                  "</ElectrodeTypes></Montage>")
                       .arg(name, eegScaling);
    return m;
}

// A view (a split view unless told otherwise) whose requests nobody answers but the test: each
// request is answered at once, so every choice goes out as its own request.
struct ControlledView
{
    explicit ControlledView(quint64 id = 1)
    {
        view.reset(new Plot(std::vector<QString>(), viewerapplyableMontages(), nullptr, true, 1600, id, nullptr, nullptr));
        EXPECT_EQ(view->init(), 0);
        canvas = view->canvasWidget();
        sent = std::make_unique<QSignalSpy>(view.get(), &Plot::sig_getData);
        view->resize(1000, 500);
        view->samplingRate = 256.0;
        view->firstPageBegin = recordingBegin;
        view->recordingBeginTime = recordingBegin;
        view->recordingEndTime = recordingBegin + pt::minutes(10);
        canvas->samplingRate = 256.0;
        canvas->recordingBegin = recordingBegin;
        canvas->recordingEnd = view->recordingEndTime;
        canvas->recordingSamples = 600 * 256;
        canvas->curvesInitialised = true;
        view->plotBottomMenu->slot_setMaximumOfPlotScrollbar(600 * 256);
        view->plotBottomMenu->slot_setPageStepSize(2560);
    }
    // On screen and laid out, so the page has its length.
    void show()
    {
        view->show();
        canvas->show();  // the view shows its canvas with the first data
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QApplication::processEvents();
        canvas->updateSamplesPerPage();
    }
    // The first page has been requested and answered.
    void pageShown()
    {
        emit canvas->sig_requestData(recordingBegin, 2560, false);
        answer();
    }
    void answer() { view->slot_getData(ublas_matrix_fc(16, 2, 0.0f), s_channelSetup(), std::vector<ElecType>(), view->plotID); }
    s_viewerparams last() const { return sent->last().at(0).value<s_viewerparams>(); }

    std::unique_ptr<Plot> view;
    EEGPlot *canvas = nullptr;
    std::unique_ptr<QSignalSpy> sent;
};

// A controlled view whose canvas holds what it draws, answered with pages of two chains that
// step by 20 uV halfway through the page.
struct DrawnView : ControlledView
{
    DrawnView()
    {
        canvas->curvesInitialised = false;
        canvas->maxChannelAllocation = 8;
        EXPECT_TRUE(canvas->setInitialData(ublas_matrix_fc(16, 2, 0.0f), recordingBegin));
    }
    void answerChains()
    {
        s_channelSetup setup;
        s_channelGroup group;
        group.groupText = QStringLiteral("EEG");
        group.channelLabels = {QStringLiteral("Fp1-F7"), QStringLiteral("F7-T3")};
        setup.channelGroups.push_back(group);
        ublas_matrix_fc data(16, 2, 0.0f);
        for (size_t row = 8; row < data.size1(); ++row)
            data(row, 0) = data(row, 1) = 20.0f;
        view->slot_getData(data, setup, std::vector<ElecType>(), view->plotID);
    }
    // The height of the drawn step of the first chain.
    double step() const
    {
        const EEGPlotBuffer *buffer = canvas->sampleBuffer();
        return std::fabs(buffer->displayValue(0, 15) - buffer->displayValue(0, 0));
    }
};

// A main view with the video player's control, as the viewer has it for a recording with video.
struct VideoView : ControlledView
{
    VideoView()
        : ControlledView(0)
    {}
    // Attached to the control, on screen with its first page shown.
    void showWithVideo()
    {
        ASSERT_TRUE(view->setVideoPlayerControl(&control));
        show();
        pageShown();
    }
    // The line drawn on the page, the control knowing the page's length.
    void showVideoLine()
    {
        control.setPageWidthSeconds(canvas->pageDurationSeconds());
        canvas->showVideoLine();
    }

    VideoPlayerControl control;
};

void select(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
}

// Closes every modal box that opens meanwhile and counts them.
struct BoxCloser
{
    BoxCloser()
    {
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                    texts << box->text();
                    box->accept();
                }
            }
        });
        timer.start(20);
    }
    QTimer timer;
    QStringList texts;
};

}  // namespace

TEST(PlotControls, EveryChoiceResendsTheWholeRequestWithItsKeys)
{
    ControlledView c;
    c.view->referenceElectrode = QStringLiteral("Cz");
    c.view->slot_initMontages({{QStringLiteral("Longitudinal"), montage(QStringLiteral("Longitudinal"), 7, 1)},
                               {QStringLiteral("Transverse"), montage(QStringLiteral("Transverse"), 8, 0)}},
                              QStringLiteral("Recorded"), false);
    EEGPlotMenu *menu = c.view->plotMenu;
    EXPECT_EQ(menu->montageNames,
              (QStringList{QStringLiteral("Recorded"), QStringLiteral("Transverse"), QStringLiteral("Longitudinal")}));
    c.pageShown();

    struct Step
    {
        const char *what;
        std::function<void()> act;
        QString filterKey;
        QString montageName;
        QString artefactKey;
    };
    const Step steps[] = {
        {"high-pass 2.0 Hz", [&]() { select(menu->filterHighPass, QStringLiteral("2.0 Hz")); },
         QStringLiteral("notch_50,lowpass_None,highpass_2"), QStringLiteral("NONE"), QStringLiteral("off,no,Cz")},
        {"notch off", [&]() { QTest::mouseClick(menu->notchFilterCheckBox, Qt::LeftButton); },
         QStringLiteral("notch_raw,lowpass_None,highpass_2"), QStringLiteral("NONE"), QStringLiteral("off,no,Cz")},
        {"high-pass 0.5 Hz", [&]() { select(menu->filterHighPass, QStringLiteral("0.5 Hz")); },
         QStringLiteral("notch_raw,lowpass_None,highpass_05"), QStringLiteral("NONE"), QStringLiteral("off,no,Cz")},
        {"low-pass 70.0 Hz", [&]() { select(menu->filterLowPass, QStringLiteral("70.0 Hz")); },
         QStringLiteral("notch_raw,lowpass_70,highpass_05"), QStringLiteral("NONE"), QStringLiteral("off,no,Cz")},
        {"high-pass None", [&]() { select(menu->filterHighPass, QStringLiteral("None")); },
         QStringLiteral("notch_raw,lowpass_70,highpass_None"), QStringLiteral("NONE"), QStringLiteral("off,no,Cz")},
        {"notch on", [&]() { QTest::mouseClick(menu->notchFilterCheckBox, Qt::LeftButton); },
         QStringLiteral("notch_50,lowpass_70,highpass_None"), QStringLiteral("NONE"), QStringLiteral("off,no,Cz")},
        {"montage Longitudinal", [&]() { select(menu->montageComboBox, QStringLiteral("Longitudinal")); },
         QStringLiteral("notch_50,lowpass_70,highpass_None"), QStringLiteral("Longitudinal"), QStringLiteral("off,no,Cz")},
        {"montage Recorded", [&]() { select(menu->montageComboBox, QStringLiteral("Recorded")); },
         QStringLiteral("notch_50,lowpass_70,highpass_None"), QStringLiteral("NONE"), QStringLiteral("off,no,Cz")},
        {"separation on", [&]() { QTest::mouseClick(menu->artefactSepBtn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); },
         QStringLiteral("notch_50,lowpass_70,highpass_None"), QStringLiteral("NONE"), QStringLiteral("on,no,Cz")},
        {"ocular", [&]() { menu->ocularAction->trigger(); }, QStringLiteral("notch_50,lowpass_70,highpass_None"),
         QStringLiteral("NONE"), QStringLiteral("on,yes,Cz")},
        {"low-pass 30.0 Hz while separating", [&]() { select(menu->filterLowPass, QStringLiteral("30.0 Hz")); },
         QStringLiteral("notch_50,lowpass_30,highpass_None"), QStringLiteral("NONE"), QStringLiteral("on,yes,Cz")},
        {"separation off", [&]() { menu->offAction->trigger(); }, QStringLiteral("notch_50,lowpass_30,highpass_None"),
         QStringLiteral("NONE"), QStringLiteral("off,no,Cz")},
        {"separation on again", [&]() { QTest::mouseClick(menu->artefactSepBtn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); },
         QStringLiteral("notch_50,lowpass_30,highpass_None"), QStringLiteral("NONE"), QStringLiteral("on,yes,Cz")},
    };
    for (const Step &step : steps) {
        const int before = c.sent->count();
        step.act();
        ASSERT_EQ(c.sent->count(), before + 1) << step.what;
        const s_viewerparams p = c.last();
        EXPECT_EQ(p.filterSettings, step.filterKey) << step.what;
        EXPECT_EQ(p.montageName, step.montageName) << step.what;
        EXPECT_EQ(p.artefactSeparation, step.artefactKey) << step.what;
        EXPECT_TRUE(p.isDataRequest) << step.what;
        EXPECT_EQ(p.beginTime, recordingBegin) << step.what;
        if (step.montageName == QStringLiteral("Longitudinal")) {
            EXPECT_EQ(c.canvas->currentMontageId, 7);
        }
        if (step.montageName == QStringLiteral("NONE")) {
            EXPECT_EQ(c.canvas->currentMontage, QStringLiteral("Recorded"));
        }
        // While separating, the busy bar runs until the module reports.
        const bool busy = step.artefactKey.startsWith(QStringLiteral("on"));
        if (busy) {
            EXPECT_EQ(menu->clarvoprogress->maximum(), 0) << step.what;
        }
        c.answer();
        c.view->slot_artefactSeperationIsActuallyCalculating(false);
    }
    // A page turned while separating keeps the ocular kind.
    c.view->plotBottomMenu->plotScrollBar->setValue(2560);
    c.answer();
    EXPECT_EQ(c.last().artefactSeparation, QStringLiteral("on,yes,Cz"));
}

TEST(PlotControls, SeparationWithoutPageOrReferenceAsksForNoData)
{
    ControlledView c;
    QSignalSpy enabled(c.view.get(), &Plot::sig_artefactSeperationIsEnabledInAnyPlot);
    c.view->currentParams.samplesNeeded = -1;
    QTest::mouseClick(c.view->plotMenu->artefactSepBtn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(enabled.count(), 0);
    EXPECT_EQ(c.sent->count(), 0);
    c.view->plotMenu->offAction->trigger();

    c.pageShown();
    const int before = c.sent->count();
    QTest::mouseClick(c.view->plotMenu->artefactSepBtn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_EQ(enabled.at(0), (QList<QVariant>{true, 1ULL}));
    EXPECT_EQ(c.sent->count(), before);
    EXPECT_EQ(c.view->plotMenu->clarvoprogress->maximum(), 1);
}

TEST(PlotControls, MontageEditorUpdatesReadThePageAgainOnceOrTwice)
{
    struct Case
    {
        const char *what;
        viewerMontageMap update;
        QStringList requested;
        QString selected;
        int boxes;
    };
    const viewerMontageMap original{{QStringLiteral("Banana"), montage(QStringLiteral("Banana"), 3, 0)}};
    const Case cases[] = {
        {"unchanged", original, {QStringLiteral("Banana")}, QStringLiteral("Banana"), 0},
        {"changed", {{QStringLiteral("Banana"), montage(QStringLiteral("Banana"), 3, 0, QStringLiteral("100"))}},
         {QStringLiteral("NONE"), QStringLiteral("Banana")}, QStringLiteral("Banana"), 0},
        {"renamed", {{QStringLiteral("Bananas"), montage(QStringLiteral("Bananas"), 3, 0)}}, {QStringLiteral("NONE")},
         QStringLiteral("Recorded"), 1},
    };
    for (const Case &k : cases) {
        ControlledView c;
        c.view->slot_initMontages(original, QStringLiteral("Recorded"), false);
        c.pageShown();
        select(c.view->plotMenu->montageComboBox, QStringLiteral("Banana"));
        c.answer();
        const int before = c.sent->count();
        BoxCloser closer;
        c.view->slot_initMontages(k.update, QStringLiteral("Banana"), true);
        QStringList requested;
        while (c.sent->count() > before) {
            requested.prepend(c.sent->takeLast().at(0).value<s_viewerparams>().montageName);
        }
        c.answer();
        while (c.sent->count() > before)
            requested << c.sent->takeLast().at(0).value<s_viewerparams>().montageName;
        EXPECT_EQ(requested, k.requested) << k.what;
        EXPECT_EQ(c.view->plotMenu->montageComboBox->currentText(), k.selected) << k.what;
        EXPECT_EQ(closer.texts.size(), k.boxes) << k.what;
    }
}

TEST(PlotControls, PagingMovesOnlyTheMainViewAndNotWhileTheTimeBoxHasTheFocus)
{
    ControlledView main(0);
    QScrollBar *bar = main.view->plotBottomMenu->plotScrollBar;
    bar->setSingleStep(256);
    struct Step
    {
        const char *what;
        std::function<bool()> act;
        int from;
        int expected;
    };
    const int end = bar->maximum();
    const Step steps[] = {
        {"page up below one page", [&]() { return main.view->pageBackward(); }, 1000, 0},
        {"page down", [&]() { return main.view->pageForward(); }, 1000, 3560},
        {"page down at the end", [&]() { return main.view->pageForward(); }, end - 100, end},
        {"step forward", [&]() { return main.view->stepForward(); }, 1000, 1256},
        {"step backward", [&]() { return main.view->stepBackward(); }, 1000, 744},
    };
    for (const Step &step : steps) {
        bar->setValue(step.from);
        EXPECT_TRUE(step.act()) << step.what;
        EXPECT_EQ(bar->value(), step.expected) << step.what;
    }
    main.view->show();
    QApplication::setActiveWindow(main.view.get());
    main.view->plotBottomMenu->timeBox->setFocus();
    QTRY_VERIFY(main.view->plotBottomMenu->timeBox->hasFocus());
    bar->setValue(1000);
    EXPECT_FALSE(main.view->pageForward());
    EXPECT_EQ(bar->value(), 1000);

    ControlledView split(1);
    split.view->plotBottomMenu->plotScrollBar->setValue(1000);
    EXPECT_FALSE(split.view->pageForward());
    EXPECT_FALSE(split.view->stepBackward());
    EXPECT_EQ(split.view->plotBottomMenu->plotScrollBar->value(), 1000);
}

TEST(PlotControls, MontageShortcutsNeedTheMKeyHeld)
{
    ControlledView c;
    c.view->slot_initMontages({{QStringLiteral("A"), montage(QStringLiteral("A"), 1, 0)},
                               {QStringLiteral("B"), montage(QStringLiteral("B"), 2, 1)},
                               {QStringLiteral("C"), montage(QStringLiteral("C"), 3, 2)}},
                              QStringLiteral("A"), false);
    c.pageShown();
    QComboBox *box = c.view->plotMenu->montageComboBox;
    QTest::keyClick(c.view.get(), Qt::Key_3);
    EXPECT_EQ(box->currentText(), QStringLiteral("A"));
    QTest::keyPress(c.view.get(), Qt::Key_M);
    QTest::keyClick(c.view.get(), Qt::Key_3);
    EXPECT_EQ(box->currentText(), QStringLiteral("C"));
    EXPECT_EQ(c.last().montageName, QStringLiteral("C"));
    c.answer();
    QTest::keyClick(c.view.get(), Qt::Key_9);
    QTest::keyClick(c.view.get(), Qt::Key_8);
    EXPECT_EQ(box->currentText(), QStringLiteral("C"));
    QTest::keyClick(c.view.get(), Qt::Key_0);
    EXPECT_EQ(box->currentText(), QStringLiteral("Recorded"));
    EXPECT_EQ(c.last().montageName, QStringLiteral("NONE"));
    c.answer();
    QTest::keyRelease(c.view.get(), Qt::Key_M);
    QTest::keyClick(c.view.get(), Qt::Key_1);
    EXPECT_EQ(box->currentText(), QStringLiteral("Recorded"));
}

// The release of M reaches whatever has the keyboard then: M held while the user goes to another
// window is let go there. Back in the view, its digits choose no montage.
TEST(PlotControls, MontageShortcutsEndWhenTheKeyboardLeavesTheViewWithMHeld)
{
    ControlledView c;
    c.view->slot_initMontages({{QStringLiteral("A"), montage(QStringLiteral("A"), 1, 0)},
                               {QStringLiteral("B"), montage(QStringLiteral("B"), 2, 1)}},
                              QStringLiteral("A"), false);
    c.show();
    c.pageShown();
    QComboBox *box = c.view->plotMenu->montageComboBox;
    QWidget elsewhere;
    QLineEdit *outside = new QLineEdit(&elsewhere);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));

    QApplication::setActiveWindow(c.view.get());
    c.canvas->setFocus();
    QTRY_VERIFY(c.canvas->hasFocus());
    QTest::keyPress(c.view.get(), Qt::Key_M);
    QApplication::setActiveWindow(&elsewhere);
    outside->setFocus();
    QTRY_VERIFY(outside->hasFocus());
    QTest::keyRelease(outside, Qt::Key_M);
    QApplication::setActiveWindow(c.view.get());
    c.canvas->setFocus();
    QTRY_VERIFY(c.canvas->hasFocus());
    QTest::keyClick(c.view.get(), Qt::Key_2);
    EXPECT_EQ(box->currentText().toStdString(), "A");
    // M pressed again in the view chooses as before.
    QTest::keyPress(c.view.get(), Qt::Key_M);
    QTest::keyClick(c.view.get(), Qt::Key_2);
    EXPECT_EQ(box->currentText().toStdString(), "B");
    QTest::keyRelease(c.view.get(), Qt::Key_M);
}

TEST(PlotControls, JumpShowsThePageWithTheTimeNearItsMiddle)
{
    ControlledView c;
    c.view->plotsLinked = true;
    c.show();
    c.pageShown();
    c.canvas->pageBegin = recordingBegin;
    const double length = c.canvas->pageDurationSeconds();
    ASSERT_GT(length, 5.0);
    QScrollBar *bar = c.view->plotBottomMenu->plotScrollBar;
    struct Case
    {
        QString time;
        pt::ptime shownBegin;  // page begin expected, or not a date time: the time lies near the middle
    };
    const Case cases[] = {
        {QStringLiteral("2023-05-17 10:25:00.5"), pt::ptime()},
        {QStringLiteral("2023-05-17 10:21:00"), pt::ptime()},
        {QStringLiteral("2023-05-17 09:00:00"), pt::time_from_string("2023-05-17 10:20:30")},
    };
    for (const Case &k : cases) {
        c.view->slot_jumpToEEG(k.time);
        const pt::ptime begin = c.canvas->pageBegin;
        const pt::ptime t = Plot::parseTimeText(k.time);
        if (k.shownBegin.is_special()) {
            const double offset = (t - begin).total_microseconds() / 1e6;
            EXPECT_GT(offset, length / 2 - 1.0) << k.time.toStdString();
            EXPECT_LT(offset, length / 2 + 1.0) << k.time.toStdString();
        } else {
            EXPECT_EQ(bar->value(), 0) << k.time.toStdString();
        }
        c.answer();
    }
    // After the end: as far as the scroll bar goes.
    c.view->slot_jumpToEEG(QStringLiteral("2023-05-18 00:00:00"));
    EXPECT_EQ(bar->value(), bar->maximum());
    c.answer();

    // A time that is no time is shown to the user; the view stays and goes on.
    QSignalSpy shown(c.view.get(), &Plot::sig_showUserError);
    QSignalSpy terminate(c.view.get(), &Plot::sig_terminateApplicationDueCriticalError);
    const int value = bar->value();
    for (const QString &bad : {QStringLiteral("yesterday"), QStringLiteral("2023-02-30 10:00:00"), QString()})
        c.view->slot_jumpToEEG(bad);
    EXPECT_EQ(shown.count(), 3);
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_EQ(bar->value(), value);

    // Split views that are not linked do not follow jumps.
    c.view->plotsLinked = false;
    c.view->slot_jumpToEEG(QStringLiteral("2023-05-17 10:22:00"));
    EXPECT_EQ(bar->value(), value);
}

TEST(PlotControls, GoToShowsThePageFromTheTypedTimeWhateverFractionThePreviousPageBeganAt)
{
    ControlledView c;
    c.show();
    c.pageShown();
    QScrollBar *bar = c.view->plotBottomMenu->plotScrollBar;
    QLineEdit *timeBox = c.view->plotBottomMenu->timeBox;
    c.view->plotBottomMenu->timeBoxHelper->setMinimumDateTime(
        QDateTime::fromString(QStringLiteral("2023-05-17 10:20:30"), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    c.view->plotBottomMenu->setTimeBoxMaximum(QStringLiteral("2023-05-17 10:30:30"));
    // Pages beginning at several fractions of a second (the recording itself begins at .250).
    for (int previous : {0, 64, 100, 200, 255, 5000}) {
        for (const char *typed : {"2023-05-17 10:25:00", "2023-05-17 10:21:07"}) {
            SCOPED_TRACE(std::to_string(previous) + " " + typed);
            bar->setValue(previous);
            c.answer();
            timeBox->setFocus();
            timeBox->selectAll();
            QTest::keyClicks(timeBox, QString::fromLatin1(typed));
            QTest::keyClick(timeBox, Qt::Key_Return);
            c.answer();
            const pt::ptime t = pt::time_from_string(typed);
            const pt::ptime begin = c.canvas->pageBegin;
            // The page begins at the typed time, at most one sample before it, and the time box
            // names it.
            EXPECT_LE(begin, t);
            EXPECT_LT((t - begin).total_microseconds(), 1000000 / 256 + 1);
            EXPECT_EQ(timeBox->text(), QString::fromLatin1(typed));
            EXPECT_EQ(c.last().beginTime, begin);
        }
    }
}

// A typed time the page cannot begin at (past the last page's begin, before the first page's, or
// outside the recording, which the box turns into its end or begin) leaves the page where it is,
// and the box then names that page, not the time typed.
TEST(PlotControls, GoToATimeNoPageBeginsAtLeavesTheBoxNamingThePageShown)
{
    ControlledView c;
    c.show();
    c.pageShown();
    QScrollBar *bar = c.view->plotBottomMenu->plotScrollBar;
    QLineEdit *timeBox = c.view->plotBottomMenu->timeBox;
    c.view->plotBottomMenu->timeBoxHelper->setMinimumDateTime(
        QDateTime::fromString(QStringLiteral("2023-05-17 10:20:30"), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    c.view->plotBottomMenu->setTimeBoxMaximum(QStringLiteral("2023-05-17 10:30:30"));
    const int last = bar->maximum();  // the begin of the last full page
    ASSERT_GT(last, 0);
    const struct
    {
        int page;
        const char *typed;
    } cases[] = {{0, "2023-05-17 10:20:30"},      // the recording begins at .250: 10:20:31 is shown
                 {0, "2023-05-16 09:00:00"},      // the day before
                 {last, "2023-05-17 10:30:29"},   // on the last page, after its begin
                 {last, "2023-05-18 10:00:00"}};  // the day after
    for (const auto &k : cases) {
        SCOPED_TRACE(k.typed);
        bar->setValue(k.page == 0 ? 5000 : 0);
        c.answer();
        bar->setValue(k.page);
        c.answer();
        const std::string shown = timeBox->text().toStdString();
        ASSERT_NE(shown, k.typed);
        if (k.page == 0)
            ASSERT_EQ(shown, "2023-05-17 10:20:31");
        timeBox->setFocus();
        timeBox->selectAll();
        QTest::keyClicks(timeBox, QString::fromLatin1(k.typed));
        QTest::keyClick(timeBox, Qt::Key_Return);
        c.answer();
        EXPECT_EQ(bar->value(), k.page);
        EXPECT_EQ(timeBox->text().toStdString(), shown);
        EXPECT_EQ(c.view->plotBottomMenu->timeBoxHelper->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(),
                  shown);
    }
}

TEST(PlotControls, AMontageTheRecordingCannotFormReturnsTheMenuToRecordedAndReadsThePageAgain)
{
    ControlledView c(0);
    c.show();
    c.view->slot_initMontages({{QStringLiteral("Sphenoidal"), montage(QStringLiteral("Sphenoidal"), 4, 1)}},
                              QStringLiteral("Recorded"), false);
    c.pageShown();
    QComboBox *montages = c.view->plotMenu->montageComboBox;
    select(montages, QStringLiteral("Sphenoidal"));
    ASSERT_EQ(c.last().montageName, QStringLiteral("Sphenoidal"));
    QSignalSpy reported(c.view.get(), &Plot::sig_sendError);
    const int requests = c.sent->count();
    // The chain answers the page with 810: the menu shows "Recorded" again and the page is read
    // again as recorded, and the window is told so it shows the message.
    c.view->slot_sendError(810, c.view->plotID, QString());
    EXPECT_EQ(montages->currentText(), QStringLiteral("Recorded"));
    ASSERT_EQ(c.sent->count(), requests + 1);
    EXPECT_EQ(c.last().montageName, QStringLiteral("NONE"));
    EXPECT_TRUE(c.view->requestInFlight);
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported.first().at(0).toInt(), 810);
    EXPECT_EQ(c.canvas->currentMontage, QStringLiteral("Recorded"));
}

TEST(PlotControls, MarkerWorkIsNeitherInterruptedByJumpsNorCarriedAlongByScrolling)
{
    ControlledView c(0);
    c.show();
    c.pageShown();
    QScrollBar *bar = c.view->plotBottomMenu->plotScrollBar;
    bar->setValue(2560);
    c.answer();
    // A marker being edited on the overlay, or in the marker dialog: a jump from the marker list
    // leaves the page where it is.
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        c.canvas->createMarkerEditor();
        ASSERT_NE(c.canvas->markerEditor, nullptr);
        if (kind == 0)
            c.canvas->markerEditor->isEditing = true;
        else
            c.canvas->markerActionInProgress = true;
        const int requests = c.sent->count();
        c.view->slot_jumpToEEG(QStringLiteral("2023-05-17 10:27:00"));
        EXPECT_EQ(bar->value(), 2560);
        EXPECT_EQ(c.sent->count(), requests);
        c.canvas->markerActionInProgress = false;
    }
    // Scrolling ends the edit first: nothing is left open on the new page.
    ASSERT_NE(c.canvas->markerEditor, nullptr);
    c.canvas->markerEditor->isEditing = true;
    bar->setValue(5120);
    EXPECT_FALSE(c.canvas->markerWorkInProgress());
    c.answer();
    // Without marker work the jump goes through.
    c.view->slot_jumpToEEG(QStringLiteral("2023-05-17 10:27:00"));
    EXPECT_NE(bar->value(), 5120);
}

TEST(PlotControls, VideoLineFollowsTheVideoOnItsOverlayAndTurnsThePageBeyondIt)
{
    VideoView c;
    ASSERT_NO_FATAL_FAILURE(c.showWithVideo());
    c.canvas->pageBegin = recordingBegin;
    c.showVideoLine();
    VideoLineOverlay *overlay = c.canvas->videoLineOverlay();
    ASSERT_NE(overlay, nullptr);

    QSignalSpy start(c.view.get(), &Plot::sig_startVideoPlay);
    c.view->slot_videoSyncPosition(recordingBegin + pt::milliseconds(2500));
    EXPECT_DOUBLE_EQ(c.canvas->videoLinePosition, 2.5);
    // On the canvas's axis the line stands 2.5 s after the page begin (x counts from 10:20:30).
    EXPECT_DOUBLE_EQ(overlay->linePosition(), 2.75);
    const QwtScaleMap map = c.canvas->canvasMap(QwtPlot::xBottom);
    EXPECT_NEAR(overlay->linePixel(), map.transform(2.75), 0.51);
    EXPECT_EQ(start.count(), 0);  // no video files, nothing to start

    // Beyond the page: one page step forward, and the line waits for the new page.
    const int before = c.view->plotBottomMenu->plotScrollBar->value();
    c.view->slot_videoSyncPosition(recordingBegin + pt::seconds(60));
    EXPECT_TRUE(c.view->videoLineDelayed);
    EXPECT_EQ(c.view->plotBottomMenu->plotScrollBar->value(), before + c.view->plotBottomMenu->plotScrollBar->pageStep());
    c.view->slot_changeVideoLinePosition(1.0);
    EXPECT_NE(c.canvas->videoLinePosition, 1.0);
    c.answer();
    EXPECT_FALSE(c.view->videoLineDelayed);
    // The next report places the line on the new page.
    c.view->slot_videoSyncPosition(c.canvas->pageBegin + pt::milliseconds(1500));
    EXPECT_DOUBLE_EQ(c.canvas->videoLinePosition, 1.5);
    EXPECT_GE(overlay->linePixel(), 0);

    // The user scrolls 512 samples at 256 Hz: the video stops and moves by two seconds.
    QSignalSpy moved(c.view.get(), &Plot::sig_moveVideoByScrolling);
    QSignalSpy stopped(c.view.get(), &Plot::sig_stopVideoPlayByScrolling);
    const int now = c.view->plotBottomMenu->plotScrollBar->value();
    c.view->plotBottomMenu->plotScrollBar->setValue(now + 512);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(moved.at(0).at(0).toDouble(), 2.0);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_TRUE(c.control.isStoppedByScrolling());

    // A click on the page stops the video and puts the line at the clicked time.
    {
        QSignalSpy stoppedByMouse(c.view.get(), &Plot::sig_stopVideoPlayByMouse);
        const QwtScaleMap xMap = c.canvas->canvasMap(QwtPlot::xBottom);
        const double clickedX = c.canvas->pageBeginFraction() + 2.0;  // two seconds after the page begin
        const QPoint at(qRound(xMap.transform(clickedX)), c.canvas->canvas()->height() / 2);
        QTest::mouseClick(c.canvas->canvas(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(stoppedByMouse.count(), 1);
        const double pixelSeconds = std::fabs(xMap.invTransform(at.x() + 1) - xMap.invTransform(at.x()));
        EXPECT_NEAR(c.canvas->videoLinePosition, 2.0, pixelSeconds);
    }

    // A click time that is no time is shown, not fatal.
    QSignalSpy shown(c.view.get(), &Plot::sig_showUserError);
    c.view->slot_moveVideoLineToMouseClick(QStringLiteral("10:20"));
    EXPECT_EQ(shown.count(), 1);
}

// On the recording's last page a video playing past the page's end has no page to turn to: the
// line is not left waiting for a page that never comes, so a click on the page and the video's
// next report inside the page still put it where they say.
TEST(PlotControls, VideoPastTheLastPageLeavesTheVideoLineFree)
{
    VideoView c;
    ASSERT_NO_FATAL_FAILURE(c.showWithVideo());
    c.showVideoLine();
    QScrollBar *bar = c.view->plotBottomMenu->plotScrollBar;
    // The playing video has turned the pages up to the last one.
    c.view->plotBottomMenu->slot_changeValScrollBarWithAmountVideo(bar->maximum());
    c.answer();
    ASSERT_EQ(bar->value(), bar->maximum());
    ASSERT_FALSE(c.view->requestInFlight);
    const int last = bar->value();

    QSignalSpy turns(&c.control, &VideoPlayerControl::sig_changeValScrollBarOfTimeLine);
    c.view->slot_videoSyncPosition(c.canvas->pageEndTime() + pt::seconds(1));
    ASSERT_EQ(turns.count(), 1);
    EXPECT_EQ(bar->value(), last);
    EXPECT_FALSE(c.view->videoLineDelayed);

    // A click on the page, two seconds after its begin.
    const QwtScaleMap xMap = c.canvas->canvasMap(QwtPlot::xBottom);
    const double clickedX = c.canvas->pageBeginFraction() + 2.0;
    const QPoint at(qRound(xMap.transform(clickedX)), c.canvas->canvas()->height() / 2);
    QTest::mouseClick(c.canvas->canvas(), Qt::LeftButton, Qt::NoModifier, at);
    const double pixelSeconds = std::fabs(xMap.invTransform(at.x() + 1) - xMap.invTransform(at.x()));
    EXPECT_NEAR(c.canvas->videoLinePosition, 2.0, pixelSeconds);

    // The video reports a time on the page.
    c.view->slot_videoSyncPosition(c.canvas->pageBegin + pt::milliseconds(3500));
    EXPECT_DOUBLE_EQ(c.canvas->videoLinePosition, 3.5);
}

// A marker picked in the list puts the video line on the marker's time, also when the marker is
// on the page shown already and the jump then moves that page to have it near the middle.
TEST(PlotControls, VideoLineStandsOnAPickedMarkerWhereverThePageWasBeforeTheJump)
{
    VideoView c;
    ASSERT_NO_FATAL_FAILURE(c.showWithVideo());
    c.showVideoLine();
    QScrollBar *bar = c.view->plotBottomMenu->plotScrollBar;
    const double length = c.canvas->pageDurationSeconds();
    ASSERT_GT(length, 5.0);
    struct Case
    {
        const char *what;
        double secondsAfterPageBegin;  // where the marker lies, seen from the page shown before
    };
    const Case cases[] = {{"on the page, near its begin", 1.5},
                          {"on the page, near its end", length - 1.0},
                          {"on the next page", length + 20.0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        bar->setValue(5000);
        c.answer();
        const pt::ptime before = c.canvas->pageBegin;
        ASSERT_FALSE(before.is_special());
        const pt::ptime marker = before + pt::microseconds(static_cast<qint64>(k.secondsAfterPageBegin * 1e6));
        const QString text = Plot::timeText(marker);
        c.view->slot_setVideoIndicatorToMarker(text);
        c.view->slot_jumpToEEG(text);
        c.answer();
        ASSERT_NE(c.canvas->pageBegin, before);
        const double expected = (marker - c.canvas->pageBegin).total_microseconds() / 1e6;
        EXPECT_NEAR(c.canvas->videoLinePosition, expected, 1e-6);
        EXPECT_NEAR(c.control.getVideoLinePosition(), expected, 1e-6);
        EXPECT_FALSE(c.view->plotBottomMenu->videoLineLocked);
    }
    // A jump to a time the page has near its middle already (half a second before it; the page
    // shown begins on a whole second) leaves the page: the line is put on the time at once.
    const pt::ptime shown = c.canvas->pageBegin;
    const pt::ptime middle = shown + pt::microseconds(static_cast<qint64>((length / 2 - 0.5) * 1e6));
    c.view->slot_jumpToEEG(Plot::timeText(middle));
    ASSERT_EQ(c.canvas->pageBegin, shown);
    EXPECT_NEAR(c.canvas->videoLinePosition, (middle - shown).total_microseconds() / 1e6, 1e-6);
    EXPECT_FALSE(c.view->indicatorPending);
}

// A marker picked in the list whose jump leaves the page where it is (the recording's very first
// moment on its first page; a marker picked again, its page centred on it already, the list
// asking for the line after the jump) gets the line at once: no block comes to put it there
// later, and the line is not left locked, so the video follows the next scrolling again.
TEST(PlotControls, AMarkerPickedWhereThePageStaysGetsTheLineAtOnce)
{
    struct Case
    {
        const char *what;
        int scrollValue;            // page shown before the pick
        double secondsAfterBegin;   // the marker, from the recording begin
        bool lineAskedFirst;        // the list asks for the line before the jump
    };
    const Case cases[] = {{"the recording's first moment on its first page", 0, 0.0, true},
                          {"a marker picked again on its page", 5000, 25.0, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        VideoView c;
        ASSERT_NO_FATAL_FAILURE(c.showWithVideo());
        c.showVideoLine();
        QScrollBar *bar = c.view->plotBottomMenu->plotScrollBar;
        // Scrolled there (the bar reports its steps once it has moved).
        bar->setValue(k.scrollValue + 512);
        bar->setValue(k.scrollValue);
        c.canvas->pageBegin = recordingBegin + pt::microseconds(qint64(bar->value()) * 1000000 / 256);
        c.answer();
        const pt::ptime marker = recordingBegin + pt::microseconds(static_cast<qint64>(k.secondsAfterBegin * 1e6));
        const QString text = Plot::timeText(marker);
        if (!k.lineAskedFirst) {
            // The first pick moved the page to the marker.
            c.view->slot_setVideoIndicatorToMarker(text);
            c.view->slot_jumpToEEG(text);
            c.answer();
        }
        const int value = bar->value();
        if (k.lineAskedFirst) {
            c.view->slot_setVideoIndicatorToMarker(text);
            c.view->slot_jumpToEEG(text);
        } else {
            c.view->slot_jumpToEEG(text);
            c.view->slot_setVideoIndicatorToMarker(text);
        }
        ASSERT_EQ(bar->value(), value);
        const double expected = (marker - c.canvas->pageBegin).total_microseconds() / 1e6;
        EXPECT_NEAR(c.control.getVideoLinePosition(), expected, 1e-6);
        EXPECT_FALSE(c.view->indicatorPending);
        EXPECT_FALSE(c.view->plotBottomMenu->videoLineLocked);

        // The user scrolls 512 samples at 256 Hz: the video moves along by two seconds.
        QSignalSpy moved(c.view.get(), &Plot::sig_moveVideoByScrolling);
        bar->setValue(value + 512);
        EXPECT_EQ(moved.count(), 1);
        if (!moved.isEmpty())
            EXPECT_DOUBLE_EQ(moved.at(0).at(0).toDouble(), 2.0);
    }
}

// A marker picked in the list that the view does not jump to (a marker is being edited on the
// page; the marker lies after the recording's end, and the window asked whether to reload
// instead) leaves the page, and so the video line: the line is not locked against scrolling,
// waiting for a jump that never comes, and the page the user scrolls to next does not put it on
// the picked marker's time.
TEST(PlotControls, AMarkerPickedThatTheViewDoesNotJumpToLeavesTheVideoLineFree)
{
    struct Case
    {
        const char *what;
        bool markerEdited;
        pt::ptime marker;
        bool jumpAsked;  // the window passes the jump on to the view
    };
    const Case cases[] = {{"a marker being edited", true, recordingBegin + pt::minutes(6), true},
                          {"a marker after the recording's end", false, recordingBegin + pt::minutes(11), false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        VideoView c;
        ASSERT_NO_FATAL_FAILURE(c.showWithVideo());
        c.showVideoLine();
        QScrollBar *bar = c.view->plotBottomMenu->plotScrollBar;
        bar->setValue(2560);
        c.answer();
        if (k.markerEdited) {
            c.canvas->createMarkerEditor();
            ASSERT_NE(c.canvas->markerEditor, nullptr);
            c.canvas->markerEditor->isEditing = true;
        }
        const QString text = Plot::timeText(k.marker);
        // As the marker list asks: the jump, then the line.
        if (k.jumpAsked)
            c.view->slot_jumpToEEG(text);
        QSignalSpy stopped(c.view.get(), &Plot::sig_stopVideoPlayByMarker);
        c.view->slot_setVideoIndicatorToMarker(text);
        ASSERT_EQ(bar->value(), 2560);
        // The pick still stops a playing video.
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_FALSE(c.view->indicatorPending);
        EXPECT_FALSE(c.view->plotBottomMenu->videoLineLocked);

        // The user scrolls 512 samples at 256 Hz: the video moves along by two seconds, and the
        // line keeps its place on the new page.
        const double line = c.control.getVideoLinePosition();
        QSignalSpy moved(c.view.get(), &Plot::sig_moveVideoByScrolling);
        bar->setValue(2560 + 512);
        c.answer();
        EXPECT_EQ(moved.count(), 1);
        if (!moved.isEmpty())
            EXPECT_DOUBLE_EQ(moved.at(0).at(0).toDouble(), 2.0);
        EXPECT_DOUBLE_EQ(c.control.getVideoLinePosition(), line);
    }
}

// The video files belong to the recording that sent them: after the view's reset the next
// recording, which may have none, does not find the last one's files (its dock would play the
// old recording's video at the new recording's times).
TEST(PlotControls, AResetForgetsTheRecordingsVideoFiles)
{
    VideoView c;
    ASSERT_NO_FATAL_FAILURE(c.showWithVideo());
    VideoInformation file;
    file.fileName = QStringLiteral("VID_1.MP4");
    file.folder = QStringLiteral("/recordings/old");
    file.begin = recordingBegin;
    file.end = recordingBegin + pt::minutes(5);
    c.view->slot_patientVideoInformation(viewerVideoInfoVector{file});
    c.view->slot_videoSyncPosition(pt::ptime());  // no start asked for yet
    QSignalSpy start(c.view.get(), &Plot::sig_startVideoPlay);
    c.view->slot_changeVideoLinePosition(1.0);
    ASSERT_EQ(start.count(), 1);  // a file there: the dock is asked for the line's time

    c.view->slot_resetFinished(0);
    c.view->slot_videoSyncPosition(pt::ptime());  // the dock has no file to show
    start.clear();
    c.view->slot_changeVideoLinePosition(1.0);
    EXPECT_EQ(start.count(), 0);
}

TEST(PlotControls, TimeFrequencyRequestCoversTheSelectionUnfiltered)
{
    ControlledView c;
    c.view->referenceElectrode = QStringLiteral("Cz");
    c.pageShown();
    select(c.view->plotMenu->filterLowPass, QStringLiteral("30.0 Hz"));
    QSignalSpy tf(c.view.get(), &Plot::sig_startFrequencyAnalysis);
    c.view->slot_startFrequencyAnalysis(recordingBegin, recordingBegin + pt::milliseconds(2500));
    ASSERT_EQ(tf.count(), 1);
    const s_viewerparams p = tf.at(0).at(0).value<s_viewerparams>();
    EXPECT_EQ(p.samplesNeeded, 640);
    EXPECT_EQ(p.filterSettings, QStringLiteral("notch_raw,lowpass_None,highpass_None"));
    EXPECT_EQ(p.montageName, QStringLiteral("NONE"));
    EXPECT_EQ(p.artefactSeparation, QStringLiteral("off,no,Cz"));
    EXPECT_EQ(p.beginTime, recordingBegin);
}

// A marker's or page's times are whole microseconds: at 256/s a stretch of whole samples is up to
// a microsecond short of them (one sample: 3906 us for 3906.25). The request still covers every
// sample of the stretch, not one sample fewer.
TEST(PlotControls, TimeFrequencyRequestOfWholeSamplesAtAFractionalSampleTimeCountsThemAll)
{
    struct Case
    {
        const char *what;
        qint64 micros;
        qint32 samples;
    };
    const std::vector<Case> cases = {
        {"one sample", 3906, 1},
        {"257 samples", 1003906, 257},
        {"half a sample past 256", 1001953, 256},
        {"an hour and one sample", 3600003906LL, 921601},
    };
    ControlledView c;
    c.pageShown();
    QSignalSpy tf(c.view.get(), &Plot::sig_startFrequencyAnalysis);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        tf.clear();
        c.view->slot_startFrequencyAnalysis(recordingBegin, recordingBegin + pt::microseconds(k.micros));
        ASSERT_EQ(tf.count(), 1);
        EXPECT_EQ(tf.at(0).at(0).value<s_viewerparams>().samplesNeeded, k.samples);
    }
}

// The same for long stretches and for a rate whose sample time is no whole number of microseconds
// either (333/s): the length is taken with the precision of its microseconds, so that even a day
// of samples is counted to the sample.
TEST(PlotControls, TimeFrequencyRequestOfALongStretchOfWholeSamplesCountsThemAll)
{
    struct Case
    {
        const char *what;
        double rate;
        qint64 micros;
        qint32 samples;
    };
    const std::vector<Case> cases = {
        {"333/s, ten minutes and one sample", 333.0, 600003003LL, 199801},
        {"333/s, an hour and one sample", 333.0, 3600003003LL, 1198801},
        {"333/s, an hour", 333.0, 3600000000LL, 1198800},
        {"256/s, a day and one sample", 256.0, 86400003906LL, 22118401},
    };
    ControlledView c;
    c.pageShown();
    QSignalSpy tf(c.view.get(), &Plot::sig_startFrequencyAnalysis);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        c.view->samplingRate = k.rate;
        tf.clear();
        c.view->slot_startFrequencyAnalysis(recordingBegin, recordingBegin + pt::microseconds(k.micros));
        ASSERT_EQ(tf.count(), 1);
        EXPECT_EQ(tf.at(0).at(0).value<s_viewerparams>().samplesNeeded, k.samples);
    }
}

TEST(PlotControls, ShownRecordingHasItsLegendTimeScaleAndTimeBox)
{
    const QString path = QuorvexTest::newScratchDir(QStringLiteral("recording")) + QStringLiteral("/rec.TRC");
    QByteArray err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/viewer_eeg_fixture.py"), path,
                                       QStringLiteral("--kind"), QStringLiteral("demo"), QStringLiteral("--seconds"),
                                       QStringLiteral("40")},
                                      QByteArray(), nullptr, &err),
              0)
        << err.constData();
    Plot view(std::vector<QString>(), viewerapplyableMontages(), nullptr, false, 1600, 0, nullptr, nullptr);
    ASSERT_EQ(view.init(), 0);
    EEGPlot *canvas = view.canvasWidget();
    canvas->maxChannelAllocation = 260;
    QSignalSpy ready(&view, &Plot::sig_initializingFinished);
    ASSERT_TRUE(ready.count() > 0 || ready.wait(10000));
    view.resize(1000, 600);
    view.show();
    QSignalSpy shown(&view, &Plot::sig_initialDataProcessed);
    view.loadPatientData({path});
    ASSERT_TRUE(shown.wait(15000));
    QTRY_VERIFY_WITH_TIMEOUT(!view.requestInFlight && view.requestQueue.empty() && canvas->blockSamples > 0, 15000);
    QApplication::processEvents();

    // The legend names the channels in the canvas's order, each button level with its curve.
    const std::vector<QString> labels = canvas->displayedLabels();
    ASSERT_EQ(labels.size(), 19u);
    std::vector<MyPushButton *> buttons;
    for (const auto &group : view.plotLegend->channelButtons)
        buttons.insert(buttons.end(), group.begin(), group.end());
    ASSERT_EQ(buttons.size(), labels.size());
    const QwtScaleMap yMap = canvas->canvasMap(QwtPlot::yLeft);
    const double spacing = std::fabs(yMap.transform(canvas->baselineOf(1)) - yMap.transform(canvas->baselineOf(0)));
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(buttons[i]->text(), labels[i]);
        const int buttonY = buttons[i]->mapTo(&view, buttons[i]->rect().center()).y();
        const double curveY = canvas->canvas()->mapTo(&view, QPoint(0, 0)).y()
                              + yMap.transform(canvas->baselineOf(static_cast<int>(i)));
        EXPECT_NEAR(buttonY, curveY, spacing / 2) << labels[i].toStdString();
    }

    // The time scale's ticks stand on whole seconds of the page and name them.
    const QList<double> ticks = view.plotTimeLine->majorTicks();
    ASSERT_GE(ticks.size(), 3);
    const pt::ptime second(canvas->pageBegin.date(), pt::seconds(canvas->pageBegin.time_of_day().total_seconds()));
    for (double tick : ticks) {
        EXPECT_EQ(tick, std::trunc(tick));
        const pt::ptime t = second + pt::seconds(static_cast<long>(tick));
        const QString expected = QString::fromStdString(pt::to_iso_extended_string(t)).replace(QLatin1Char('T'), QLatin1Char('\n'));
        EXPECT_EQ(view.plotTimeLine->timeScaleDraw()->label(tick).text(), expected.left(19));
    }
    // Its pixel scale is the canvas's: the same x falls on the same column.
    const QwtScaleMap canvasX = canvas->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap lineX = view.plotTimeLine->canvasMap(QwtPlot::xBottom);
    EXPECT_NEAR(lineX.transform(ticks.first()) + view.plotTimeLine->canvas()->mapTo(&view, QPoint()).x(),
                canvasX.transform(ticks.first()) + canvas->canvas()->mapTo(&view, QPoint()).x(), 1.0);

    // The time box starts at the recording begin and the menu offers the recorded montage.
    EXPECT_EQ(view.plotBottomMenu->timeBox->text(), QStringLiteral("2023-05-17 10:20:30"));
    EXPECT_EQ(view.plotMenu->montageNames.first(), QStringLiteral("Recorded"));

    // Page Down through the paging method moves one page; the time box follows the page.
    const int before = view.plotBottomMenu->plotScrollBar->value();
    ASSERT_TRUE(view.pageForward());
    EXPECT_EQ(view.plotBottomMenu->plotScrollBar->value(), before + view.plotBottomMenu->plotScrollBar->pageStep());
    EXPECT_NE(view.plotBottomMenu->timeBox->text(), QStringLiteral("2023-05-17 10:20:30"));

    // The scroll range as the view itself sets it on the bar: a page is one page step of samples,
    // and the last page ends on the recording's last sample (40 s at 256 Hz).
    QScrollBar *bar = view.plotBottomMenu->plotScrollBar;
    const int lastSample = 40 * 256 - 1;
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->pageStep(), canvas->samplesPerPage);
    EXPECT_EQ(bar->maximum() + bar->pageStep() - 1, lastSample);  // the last page's last sample
    // Scrolled to its end, the view asks for exactly that page.
    QTRY_VERIFY_WITH_TIMEOUT(!view.requestInFlight && view.requestQueue.empty(), 15000);
    QSignalSpy requests(&view, &Plot::sig_getData);
    bar->setValue(bar->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(requests.count() > 0, 5000);
    const s_viewerparams last = requests.last().at(0).value<s_viewerparams>();
    EXPECT_EQ(last.beginTime, view.recordingBeginTime + pt::microseconds(qint64(bar->maximum()) * 1000000 / 256));
    EXPECT_EQ(last.samplesNeeded, bar->pageStep());
    EXPECT_EQ(last.beginTime + pt::microseconds(qint64(last.samplesNeeded - 1) * 1000000 / 256),
              view.recordingBeginTime + pt::microseconds(qint64(lastSample) * 1000000 / 256));
}

// The time box shows the whole date and time of the page, whatever the font of the desktop:
// none of its characters is scrolled out of sight, nor is the year cut to "023-05-17".
TEST(PlotControls, TimeBoxShowsTheWholeDateAndTime)
{
    for (const int pointSize : {0, 12, 16}) {
        SCOPED_TRACE(pointSize);
        const QFont applicationFont = QApplication::font();
        if (pointSize > 0) {
            QFont larger = applicationFont;
            larger.setPointSize(pointSize);
            QApplication::setFont(larger);
        }
        {
            ControlledView c;
            c.show();
            c.view->plotBottomMenu->setTimeBoxText(QStringLiteral("2023-05-17 10:20:41"));
            QApplication::processEvents();
            QLineEdit *box = c.view->plotBottomMenu->timeBox;
            ASSERT_EQ(box->text(), QStringLiteral("2023-05-17 10:20:41"));
            // The distance from the text's first to its last cursor place is the text's width
            // only while the box shows it from its first to its last character.
            // (The box scrolls its text as it paints it.)
            box->end(false);
            box->repaint();
            const int atEnd = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            box->home(false);
            box->repaint();
            const int atHome = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            EXPECT_NEAR(atEnd - atHome, QFontMetrics(box->font()).horizontalAdvance(box->text()), 1)
                << "box " << box->width() << " pixels wide";
        }
        QApplication::setFont(applicationFont);
    }
}

// The time line labels the whole seconds the canvas's grid draws its lines at, on a page that
// begins at a fraction of a second as on one that begins on a whole second, and when the page is
// so long that only every few seconds get a label: each label stands under a grid line, inside
// the page, and names the second of that line.
TEST(PlotControls, TimeLineLabelsStandUnderTheGridLinesOfThePage)
{
    const QString path = QuorvexTest::newScratchDir(QStringLiteral("recording")) + QStringLiteral("/rec.TRC");
    QByteArray err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/viewer_eeg_fixture.py"), path,
                                       QStringLiteral("--kind"), QStringLiteral("demo"), QStringLiteral("--seconds"),
                                       QStringLiteral("200")},
                                      QByteArray(), nullptr, &err),
              0)
        << err.constData();
    Plot view(std::vector<QString>(), viewerapplyableMontages(), nullptr, false, 1600, 0, nullptr, nullptr);
    ASSERT_EQ(view.init(), 0);
    EEGPlot *canvas = view.canvasWidget();
    canvas->maxChannelAllocation = 260;
    QSignalSpy ready(&view, &Plot::sig_initializingFinished);
    ASSERT_TRUE(ready.count() > 0 || ready.wait(10000));
    view.resize(1000, 600);
    view.show();
    QSignalSpy shown(&view, &Plot::sig_initialDataProcessed);
    view.loadPatientData({path});
    ASSERT_TRUE(shown.wait(15000));
    QTRY_VERIFY_WITH_TIMEOUT(!view.requestInFlight && view.requestQueue.empty() && canvas->blockSamples > 0, 15000);

    const struct
    {
        const char *secondsPerCm;
        int scrollValue;
    } cases[] = {{"0.330", 2560}, {"0.330", 2688}, {"0.330", 2561}, {"3.000", 2560}, {"3.000", 2688}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.secondsPerCm) + " s/cm from sample " + std::to_string(c.scrollValue));
        QComboBox *resolution = view.plotBottomMenu->xAxisResolutionSpin;
        resolution->setCurrentIndex(resolution->findText(QString::fromLatin1(c.secondsPerCm)));
        QTRY_VERIFY_WITH_TIMEOUT(!view.requestInFlight && view.requestQueue.empty(), 15000);
        view.plotBottomMenu->plotScrollBar->setValue(c.scrollValue);
        QTRY_VERIFY_WITH_TIMEOUT(canvas->scrollValue == c.scrollValue && !view.requestInFlight && view.requestQueue.empty(),
                                 15000);
        QApplication::processEvents();

        const QList<double> grid = canvas->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
        const QList<double> labels = view.plotTimeLine->majorTicks();
        ASSERT_GE(grid.size(), 3);
        EXPECT_EQ(labels, grid);
        const QwtScaleDiv &scale = view.plotTimeLine->axisScaleDiv(QwtPlot::xBottom);
        const pt::ptime second(canvas->pageBegin.date(), pt::seconds(canvas->pageBegin.time_of_day().total_seconds()));
        for (double tick : labels) {
            EXPECT_TRUE(scale.contains(tick)) << tick << " outside " << scale.lowerBound() << " .. " << scale.upperBound();
            const QString expected =
                QString::fromStdString(pt::to_iso_extended_string(second + pt::seconds(static_cast<long>(tick))))
                    .replace(QLatin1Char('T'), QLatin1Char('\n'));
            EXPECT_EQ(view.plotTimeLine->timeScaleDraw()->label(tick).text(), expected.left(19));
        }
    }
}

// The video control learns the recording's rate with the first data: a page step the canvas
// announces when its width changes is a page length at once. A video playing while the window is
// widened stays on the page being read for the new width, instead of turning the EEG a page
// ahead of the picture because the control still held the narrower page.
TEST(PlotControls, AWidenedPageKeepsThePlayingVideoOnItWhileItsBlockIsRead)
{
    const QString path = QuorvexTest::newScratchDir(QStringLiteral("recording")) + QStringLiteral("/rec.TRC");
    QByteArray err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/viewer_eeg_fixture.py"), path,
                                       QStringLiteral("--kind"), QStringLiteral("demo"), QStringLiteral("--seconds"),
                                       QStringLiteral("60")},
                                      QByteArray(), nullptr, &err),
              0)
        << err.constData();
    Plot view(std::vector<QString>(), viewerapplyableMontages(), nullptr, false, 1600, 0, nullptr, nullptr);
    ASSERT_EQ(view.init(), 0);
    VideoPlayerControl control;
    ASSERT_TRUE(view.setVideoPlayerControl(&control));
    EEGPlot *canvas = view.canvasWidget();
    canvas->maxChannelAllocation = 260;
    QSignalSpy ready(&view, &Plot::sig_initializingFinished);
    ASSERT_TRUE(ready.count() > 0 || ready.wait(10000));
    view.resize(900, 600);
    view.show();
    QSignalSpy shown(&view, &Plot::sig_initialDataProcessed);
    view.loadPatientData({path});
    ASSERT_TRUE(shown.wait(15000));
    QTRY_VERIFY_WITH_TIMEOUT(!view.requestInFlight && view.requestQueue.empty() && canvas->blockSamples > 0, 15000);
    QApplication::processEvents();
    const double narrow = canvas->pageDurationSeconds();
    EXPECT_NEAR(control.getPageLength(), narrow, 1.0 / 256);

    view.resize(1500, 600);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const double wide = canvas->pageDurationSeconds();
    ASSERT_GT(wide, narrow + 2.0);
    ASSERT_TRUE(view.requestInFlight);  // the page of the new width is being read
    QScrollBar *bar = view.plotBottomMenu->plotScrollBar;
    const int value = bar->value();
    QSignalSpy turns(&control, &VideoPlayerControl::sig_changeValScrollBarOfTimeLine);
    const double x = (narrow + wide) / 2;
    view.slot_videoSyncPosition(canvas->pageBegin + pt::microseconds(qint64(x * 1e6)));
    EXPECT_EQ(turns.count(), 0) << narrow << " s widened to " << wide << " s, the video at " << x << " s";
    EXPECT_EQ(bar->value(), value);
    EXPECT_FALSE(view.videoLineDelayed);
    EXPECT_NEAR(control.getPageLength(), wide, 1.0 / 256);
    EXPECT_NEAR(canvas->videoLinePosition, x, 1e-3);
}

TEST(PlotControls, SensitivitiesOfAMontageReachCanvasAndBottomBar)
{
    struct Case
    {
        const char *what;
        QString types;
        std::map<QString, QString> expected;
    };
    const Case cases[] = {
        {"lower-case names, trailing zeros",
         QStringLiteral("<ElecType name=\"eeg\" scaling_uPerCm=\"70.0\"/><ElecType name=\"ecg\" scaling_uPerCm=\"7.5\"/>"),
         {{QStringLiteral("EEG"), QStringLiteral("70")}, {QStringLiteral("ECG"), QStringLiteral("7.5")}}},
        {"the last of a name wins",
         QStringLiteral("<ElecType name=\"EMG\" scaling_uPerCm=\"100\"/><ElecType name=\"emg\" scaling_uPerCm=\"250\"/>"),
         {{QStringLiteral("EMG"), QStringLiteral("250")}}},
        {"other elements are not read",
         QStringLiteral("<ElecType name=\"EEG\" scaling_uPerCm=\"30\"/><Other name=\"EKG\" scaling_uPerCm=\"1\"/>"),
         {{QStringLiteral("EEG"), QStringLiteral("30")}}},
    };
    for (const Case &k : cases) {
        std::map<QString, QString> values;
        QString error;
        const QString xml = QStringLiteral("<Montage><ElectrodeTypes>") + k.types + QStringLiteral("</ElectrodeTypes></Montage>");
        ASSERT_TRUE(Plot::readScalingValuesOfMontage(xml, values, error)) << k.what;
        EXPECT_EQ(values, k.expected) << k.what;

        ControlledView c;
        s_montage m = montage(QStringLiteral("M"), 1, 0);
        m.montageXml = xml;
        c.view->databaseMontages = {{QStringLiteral("M"), m}};
        ASSERT_TRUE(c.view->montageScalingUpdate(QStringLiteral("M"))) << k.what;
        EXPECT_EQ(c.canvas->scalingValues, k.expected) << k.what;
        EXPECT_EQ(c.view->plotBottomMenu->defaultYScaling, k.expected) << k.what;
    }
    std::map<QString, QString> values;
    QString error;
    EXPECT_FALSE(Plot::readScalingValuesOfMontage(QStringLiteral("<Montage><ElectrodeTypes>"), values, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to parse montage file ")));

    // The recorded montage always shows EEG at 70 uV/cm.
    ControlledView c;
    c.view->montageScalingUpdate(QStringLiteral("NONE"));
    const std::map<QString, QString> recorded{{QStringLiteral("EEG"), QStringLiteral("70")}};
    EXPECT_EQ(c.canvas->scalingValues, recorded);
}

// The amplitude box names the sensitivity the curves are drawn at: after a change of montage it
// shows the new montage's, which the page read with that montage brings.
TEST(PlotControls, AmplitudeBoxShowsTheSensitivityOfTheMontageChosen)
{
    ControlledView c;
    c.view->slot_initMontages({{QStringLiteral("A"), montage(QStringLiteral("A"), 1, 0, QStringLiteral("30"))},
                               {QStringLiteral("B"), montage(QStringLiteral("B"), 2, 1, QStringLiteral("120"))}},
                              QStringLiteral("Recorded"), false);
    c.pageShown();
    const auto page = [&c](const QString &channels) {
        s_channelSetup setup;
        s_channelGroup group;
        group.groupText = QStringLiteral("EEG");
        for (const QString &label : channels.split(QLatin1Char(' ')))
            group.channelLabels.push_back(label);
        setup.channelGroups.push_back(group);
        c.view->slot_getData(ublas_matrix_fc(16, group.channelLabels.size(), 0.0f), setup, std::vector<ElecType>(),
                             c.view->plotID);
    };
    EEGPlotBottomMenu *bottom = c.view->plotBottomMenu;
    QComboBox *amplitude = bottom->yAxisResolutionSpin;
    const struct
    {
        const char *montage;
        const char *channels;  // the set-up the page read with that montage has
        const char *shown;
    } cases[] = {{"A", "Fp1-F3 F3-C3", "30"}, {"B", "Fp1-F7 F7-T3 T3-T5", "120"}, {"Recorded", "Fp1 Fp2", "70"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.montage);
        select(c.view->plotMenu->montageComboBox, QString::fromLatin1(k.montage));
        page(QString::fromLatin1(k.channels));
        EXPECT_EQ(c.canvas->scalingValues.at(QStringLiteral("EEG")).toStdString(), k.shown);
        EXPECT_EQ(bottom->yresolutionTypeDropDown->currentText().toStdString(), "EEG");
        EXPECT_EQ(amplitude->currentText().toStdString(), k.shown);
    }
}

// Montages that form the same channels (a copy drawn at another sensitivity, one whose chains
// differ only in their filters or reference) draw the page at the sensitivity of the montage
// chosen, as high as the amplitude box says; a montage that gives the channels' type no
// sensitivity draws them at 70 uV/cm.
TEST(PlotControls, AMontageOfTheSameChannelsDrawsThePageAtItsOwnSensitivity)
{
    DrawnView c;
    s_montage heartOnly = montage(QStringLiteral("H"), 4, 3);
    heartOnly.montageXml = QStringLiteral("<Montage name=\"H\"><ElectrodeTypes><ElecType name=\"ecg\" scaling_uPerCm=\"300\"/>"
                                          "</ElectrodeTypes></Montage>");
    c.view->slot_initMontages({{QStringLiteral("A"), montage(QStringLiteral("A"), 1, 0, QStringLiteral("30"))},
                               {QStringLiteral("B"), montage(QStringLiteral("B"), 2, 1, QStringLiteral("120"))},
                               {QStringLiteral("H"), heartOnly}},
                              QStringLiteral("Recorded"), false);
    c.pageShown();
    // Every montage here forms the same two chains.
    c.answerChains();
    const double at70 = c.step();
    ASSERT_GT(at70, 0.0);
    QComboBox *amplitude = c.view->plotBottomMenu->yAxisResolutionSpin;
    const struct
    {
        Qt::Key key;  // with M held
        const char *montage;
        double sensitivity;   // uV/cm the curves are drawn at
        const char *boxShows;  // for EEG; empty when the montage lists no EEG sensitivity
    } cases[] = {{Qt::Key_1, "A", 30, "30"}, {Qt::Key_2, "B", 120, "120"}, {Qt::Key_1, "A", 30, "30"},
                 {Qt::Key_3, "H", 70, ""},   {Qt::Key_2, "B", 120, "120"}, {Qt::Key_0, "Recorded", 70, "70"}};
    QTest::keyPress(c.view.get(), Qt::Key_M);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.montage);
        QTest::keyClick(c.view.get(), k.key);
        ASSERT_EQ(c.view->plotMenu->montageComboBox->currentText().toStdString(), k.montage);
        c.answerChains();
        EXPECT_NEAR(c.step(), at70 * 70.0 / k.sensitivity, 1e-6 * at70);
        if (*k.boxShows)
            EXPECT_EQ(amplitude->currentText().toStdString(), k.boxShows);
    }
    QTest::keyRelease(c.view.get(), Qt::Key_M);
}

// A page whose chains keep their labels but change their signal type or their group's colour
// (another montage of the same chains) is drawn with the new set-up: at the sensitivity of its
// type and in its group's colour.
TEST(PlotControls, APageOfTheSameChainsWithAnotherTypeOrColourIsDrawnWithIt)
{
    const auto setupOf = [](const char *type, const QColor &colour) {
        s_channelSetup setup;
        setup.setupFlags = 1;
        s_channelGroup group;
        group.groupText = QString::fromLatin1(type);
        group.groupColor = colour;
        group.channelLabels = {QStringLiteral("Fp1-F7"), QStringLiteral("F7-T3")};
        setup.channelGroups.push_back(group);
        return setup;
    };
    const auto answerWith = [](DrawnView &c, const s_channelSetup &setup) {
        ublas_matrix_fc data(16, 2, 0.0f);
        for (size_t row = 8; row < data.size1(); ++row)
            data(row, 0) = data(row, 1) = 20.0f;
        c.view->slot_getData(data, setup, std::vector<ElecType>(), c.view->plotID);
    };
    const QColor red(200, 0, 0);
    const QColor blue(0, 0, 200);
    const struct
    {
        const char *what;
        s_channelSetup next;
        double sensitivity;  // uV/cm of the page drawn with the next set-up
        QColor colour;
    } cases[] = {{"another type and colour", setupOf("ECG", blue), 700.0, blue},
                 {"another type", setupOf("ECG", red), 700.0, red},
                 {"another colour", setupOf("EEG", blue), 70.0, blue},
                 {"the same", setupOf("EEG", red), 70.0, red}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        DrawnView c;
        c.pageShown();
        answerWith(c, setupOf("EEG", red));
        const double at70 = c.step();
        ASSERT_GT(at70, 0.0);
        ASSERT_EQ(c.canvas->curves.size(), 1u);
        EXPECT_EQ(c.canvas->curves[0][0]->pen().color().name().toStdString(), red.name().toStdString());
        answerWith(c, k.next);
        EXPECT_EQ(c.canvas->channelSetup.channelGroups[0].groupText.toStdString(),
                  k.next.channelGroups[0].groupText.toStdString());
        EXPECT_NEAR(c.step(), at70 * 70.0 / k.sensitivity, 1e-6 * at70);
        ASSERT_EQ(c.canvas->curves.size(), 1u);
        EXPECT_EQ(c.canvas->curves[0][0]->pen().color().name().toStdString(), k.colour.name().toStdString());
    }
}

// A montage whose sensitivity the montage editor changed, its chains kept, draws the page read
// again at the new sensitivity.
TEST(PlotControls, AMontageEditedInItsSensitivityOnlyDrawsThePageAtTheNewOne)
{
    DrawnView c;
    c.view->slot_initMontages({{QStringLiteral("Banana"), montage(QStringLiteral("Banana"), 3, 0)}},
                              QStringLiteral("Recorded"), false);
    c.pageShown();
    select(c.view->plotMenu->montageComboBox, QStringLiteral("Banana"));
    c.answerChains();
    const double at70 = c.step();
    ASSERT_GT(at70, 0.0);
    c.view->slot_initMontages({{QStringLiteral("Banana"), montage(QStringLiteral("Banana"), 3, 0, QStringLiteral("35"))}},
                              QStringLiteral("Banana"), true);
    // The recorded page asked for first is answered once the page of the montage is asked for too.
    c.answerChains();
    c.answerChains();
    EXPECT_EQ(c.last().montageName, QStringLiteral("Banana"));
    EXPECT_NEAR(c.step(), 2 * at70, 1e-6 * at70);
    EXPECT_EQ(c.view->plotBottomMenu->yAxisResolutionSpin->currentText(), QStringLiteral("35"));
}

TEST(PlotControls, PagePlayerPausesAndResumesOnlyWhenItWasRunning)
{
    ControlledView c(0);
    QTimer *timer = c.view->plotBottomMenu->playTimer;
    timer->start();
    c.view->setPlayerPaused(true);
    EXPECT_FALSE(timer->isActive());
    c.view->setPlayerPaused(false);
    EXPECT_TRUE(timer->isActive());
    timer->stop();
    c.view->setPlayerPaused(true);
    c.view->setPlayerPaused(false);
    EXPECT_FALSE(timer->isActive());
}

TEST(PlotControls, TimeLabelFollowsThePointerInsideTheView)
{
    ControlledView c;
    c.view->move(0, 0);
    c.show();
    QLabel *label = c.view->timeInfoLabel;
    const int top = c.view->plotBottomMenu->geometry().top() - 20;
    const int width = c.view->width();
    QCursor::setPos(c.view->mapToGlobal(QPoint(500, 100)));
    c.view->slot_showTimeInfoLabel(true);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->geometry(), QRect(430, top, 140, 20));
    QCursor::setPos(c.view->mapToGlobal(QPoint(width - 30, 100)));
    c.view->slot_showTimeInfoLabel(true);
    EXPECT_EQ(label->geometry(), QRect(width - 140, top, 140, 20));
    QCursor::setPos(c.view->mapToGlobal(QPoint(width + 200, 100)));
    c.view->slot_showTimeInfoLabel(true);
    EXPECT_EQ(label->geometry(), QRect(width - 140, top, 140, 20));
    c.view->slot_showTimeInfoLabel(false);
    EXPECT_FALSE(label->isVisible());
}

TEST(PlotControls, SeparatedPageOrItsFailureTellsTheWindowAndFreesTheView)
{
    ControlledView c;
    c.view->referenceElectrode = QStringLiteral("Cz");
    c.pageShown();
    QSignalSpy calculating(c.view.get(), &Plot::sig_artefactSeperationIsActuallyCalculating);
    EEGPlotMenu *menu = c.view->plotMenu;

    // Switched on: the page is read again through the module, the busy bar runs until it answers.
    QTest::mouseClick(menu->artefactSepBtn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(c.last().artefactSeparation.startsWith(QStringLiteral("on,")));
    EXPECT_EQ(menu->clarvoprogress->maximum(), 0);
    // Meanwhile the window has held this view back (another view had started calculating).
    c.view->plotBottomMenu->playTimer->start();
    c.view->setPlayerPaused(true);
    menu->setEnabled(false);
    c.view->plotBottomMenu->setEnabled(false);
    c.canvas->setEnabled(false);
    EXPECT_TRUE(calculating.isEmpty());
    c.answer();
    ASSERT_EQ(calculating.count(), 1);
    EXPECT_EQ(calculating.at(0), (QList<QVariant>{false, 1ULL}));
    EXPECT_EQ(menu->clarvoprogress->maximum(), 1);
    EXPECT_EQ(menu->clarvoprogress->value(), 0);
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_TRUE(c.view->plotBottomMenu->isEnabled());
    EXPECT_TRUE(c.canvas->isEnabled());
    EXPECT_TRUE(c.view->plotBottomMenu->playTimer->isActive());
    c.view->plotBottomMenu->playTimer->stop();

    // A page turned by dragging is no answer of the module.
    emit c.canvas->sig_requestData(recordingBegin + pt::seconds(10), 2560, true);
    c.answer();
    EXPECT_EQ(calculating.count(), 1);

    // The module cannot separate this recording: the switch goes off and the view is usable.
    emit c.canvas->sig_requestData(recordingBegin, 2560, false);
    menu->setEnabled(false);
    c.view->plotBottomMenu->setEnabled(false);
    c.canvas->setEnabled(false);
    c.view->slot_sendError(830, 1, QString());
    ASSERT_EQ(calculating.count(), 2);
    EXPECT_EQ(calculating.at(1), (QList<QVariant>{false, 1ULL}));
    EXPECT_FALSE(menu->artefactSepBtn->isChecked());
    EXPECT_EQ(menu->artefactSepBtn->text(), QStringLiteral("Off"));
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_TRUE(c.view->plotBottomMenu->isEnabled());
    EXPECT_TRUE(c.canvas->isEnabled());
    // The request in flight stays: its page still arrives.
    EXPECT_TRUE(c.view->requestInFlight);
    // A notice of the module changes nothing.
    c.view->slot_sendError(832, 1, QString());
    EXPECT_EQ(calculating.count(), 2);
}

TEST(PlotControls, CurveAreaScrollBarReportsWhetherTheCurvesStillFit)
{
    ControlledView c;
    c.show();
    QSignalSpy reached(c.view.get(), &Plot::sig_minCurveDistanceReached);
    QWidget *area = c.view->scrollAreaWidgetContents;
    // Taller than the view: the scroll bar appears, the curves are no longer at their minimum.
    area->setMinimumHeight(c.view->height() * 4);
    QTRY_VERIFY(!reached.isEmpty());
    EXPECT_EQ(reached.last().at(0).toBool(), false);
    // Back within the view: the bar goes, the curves stand at their smallest distance.
    area->setMinimumHeight(0);
    QTRY_VERIFY(reached.last().at(0).toBool());
}

TEST(PlotControls, NewScreenCalibrationIsReadByTheCanvas)
{
    ControlledView c;
    EncryptedJsonSettings calibration(machineSettingsFilePath(QStringLiteral("ScreenCalibration")));
    calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_X"), QStringLiteral("41.25"));
    calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_Y"), QStringLiteral("52.50"));
    ASSERT_TRUE(calibration.sync());
    EXPECT_NE(c.canvas->dotsPerCmX, 41.25);
    emit c.view->sig_updateScrenCalibration();
    EXPECT_DOUBLE_EQ(c.canvas->dotsPerCmX, 41.25);
    EXPECT_DOUBLE_EQ(c.canvas->dotsPerCmY, 52.5);
}

TEST(PlotControls, LeftClickOnThePageAsksForTrendResultsAtItsMiddle)
{
    ControlledView c;
    c.show();
    c.pageShown();
    c.canvas->pageBegin = recordingBegin + pt::seconds(20);
    QSignalSpy shown(c.view.get(), &Plot::sig_showResultsInVeltri);
    QWidget *page = c.canvas->canvas();
    const QPoint middle = page->rect().center();
    QTest::mouseClick(page, Qt::RightButton, Qt::NoModifier, middle);
    EXPECT_TRUE(shown.isEmpty());
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, middle);
    ASSERT_EQ(shown.count(), 1);
    // Half the page after its begin (10:20:50.250), the fraction cut off.
    const qint64 halfPageMs = qint64(c.canvas->pageDurationSeconds() * 500.0);
    ASSERT_GT(halfPageMs, 1000);
    const QDateTime centre =
        QDateTime::fromString(QStringLiteral("2023-05-17T10:20:50.250"), Qt::ISODateWithMs).addMSecs(halfPageMs);
    EXPECT_EQ(shown.at(0).at(0).toString(), centre.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

TEST(PlotControls, AChannelMarkerCoversItsCurveAlsoOnACanvasTallerThanTheView)
{
    // Many channels (or a wider curve distance) make the canvas taller than the scroll area that
    // shows it: the band of a channel marker stays on its channel's curve, one curve spacing high,
    // whether the canvas fits the view or not.
    DrawnView c;
    c.canvas->initialised = true;
    c.show();
    c.answerChains();
    s_markerType single;
    single.markerTypeName = QStringLiteral("Arousal");
    single.color = QColor(0, 150, 0);
    single.selectionType = QStringLiteral("singleChannel");
    c.canvas->slot_initMarkerDialogMarkerTypes({{QStringLiteral("Arousal"), single}});
    s_marker marker;
    marker.markerId = 7;
    marker.markerType = QStringLiteral("Arousal");
    marker.beginTime = recordingBegin + pt::seconds(1);
    marker.endTime = marker.beginTime + pt::seconds(2);
    marker.duration = 2.0;
    marker.channelInfo = QStringLiteral("F7-T3");
    marker.montageName = c.canvas->currentMontage;
    c.canvas->slot_plotMarkerUpdate({{7, marker}});
    QWidget *content = c.view->scrollAreaWidgetContents;
    for (const int height : {0, c.view->height() * 3}) {
        SCOPED_TRACE(height == 0 ? "canvas within the view" : "canvas three times the view's height");
        content->setMinimumHeight(height);
        QApplication::processEvents();
        QApplication::processEvents();
        if (height > 0)
            ASSERT_GT(c.canvas->canvas()->height(), c.view->height());
        ASSERT_EQ(c.canvas->plotMarkers.count(7), 1u);
        const QRectF band = c.canvas->plotMarkers.at(7)->shape->boundingRect();
        EXPECT_NEAR(band.center().y(), c.canvas->baselineOf(1), 1e-6);
        EXPECT_NEAR(band.height(), c.canvas->baselineOf(0) - c.canvas->baselineOf(1), 1e-6);
    }
}
