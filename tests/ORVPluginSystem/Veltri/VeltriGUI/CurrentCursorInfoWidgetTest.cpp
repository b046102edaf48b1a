// The read-out panel: the values of each info type as the user reads them, the groups shown, the
// panel's height, and a position that is no date and time.
#include "CurrentCursorInfoWidget.h"
#include "LogCapture.h"
#include "XvfbChild.h"

#include <QApplication>
#include <QLabel>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace pt = boost::posix_time;

namespace {

// Ties two tests together: the on-screen test skips while this environment variable is empty, and
// the test that starts the child skips while it is set. The same name goes to runChildOnXvfb, so
// all three uses must stay in step.
const char *const kChildVariable = "VELTRI_CURSOR_INFO_ON_SCREEN";

// The panel's parts by their object names, as the form names them.
QString text(const QWidget &panel, const char *name)
{
    const auto *label = panel.findChild<QLabel *>(QLatin1String(name));
    // A label that can't be found reads as "(missing)" and not as an empty string, so checks that
    // expect an empty label still fail when an object name has changed.
    return label ? label->text() : QStringLiteral("(missing)");
}

bool shown(const QWidget &panel, const char *name)
{
    // isVisible is true only when every ancestor is shown too, so the trend widget must be shown
    // before this is asked. A name that finds nothing counts as not shown.
    const auto *w = panel.findChild<QWidget *>(QLatin1String(name));
    return w && w->isVisible();
}

} // namespace

TEST(CurrentCursorInfoWidget, ValuesOfEachInfoTypeAsShown)
{
    QWidget trendWidget;  // the panel lives as a child of the trend widget
    trendWidget.resize(600, 600);
    // The trend widget owns the panel through Qt's parent link and deletes it at the end of the
    // scope, so the reference must not be deleted here.
    CurrentCursorInfoWidget &panel = *new CurrentCursorInfoWidget(&trendWidget);
    trendWidget.show();
    EXPECT_EQ(panel.infoType, 1);
    panel.infoType = 2;
    // Halves round up: 12.5 reads as 13, where rounding to even would give 12. The last four
    // arguments pick the amplitude text: 0 gives the lowest range and 4 the highest, while 5 and
    // -1, just outside on either side, give an empty text.
    panel.setBGFrequencyValues(12.5f, 0.4f, 49.5f, 37.6f, 0, 4, 5, -1);
    // The quarter second is there to be dropped: the position is shown to whole seconds.
    panel.setPositionInTime(pt::time_from_string("2024-03-05 12:30:07.250"));
    EXPECT_EQ(text(panel, "positionLbl"), QStringLiteral("2024-03-05 12:30:07"));
    EXPECT_EQ(text(panel, "deltaLbl"), QStringLiteral("13 %"));
    EXPECT_EQ(text(panel, "thetaLbl"), QStringLiteral("0 %"));
    EXPECT_EQ(text(panel, "alphaLbl"), QStringLiteral("50 %"));
    EXPECT_EQ(text(panel, "betaLbl"), QStringLiteral("38 %"));
    EXPECT_EQ(text(panel, "deltaDescLbl"), QStringLiteral("(0-20 uV)"));
    EXPECT_EQ(text(panel, "thetaDescLbl"), QStringLiteral("(> 200 uV)"));
    EXPECT_EQ(text(panel, "alphaDescLbl"), QString());
    EXPECT_EQ(text(panel, "betaDescLbl"), QString());
    EXPECT_TRUE(shown(panel, "bgFequencyWidget"));
    EXPECT_FALSE(shown(panel, "patternLbl"));
    EXPECT_EQ(panel.height(), 125);

    panel.infoType = 3;
    // With another info type set, the call leaves the percentage empty and the description as it
    // was: the text still belongs to code 0 from the earlier call, not to the 1 passed here.
    panel.setBGFrequencyValues(1, 2, 3, 4, 1, 1, 1, 1);
    EXPECT_EQ(text(panel, "deltaLbl"), QString());
    EXPECT_EQ(text(panel, "deltaDescLbl"), QStringLiteral("(0-20 uV)"));
    panel.setPositionInTime(pt::time_from_string("2024-03-05 12:30:08"));
    // The values aren't merely rounded: 7.4 reads as 7 uV, but 17 reads as 50 uV.
    panel.setAEEGValues({pt::time_from_string("2024-03-05 12:30:08"), 7.4, 17});
    EXPECT_EQ(text(panel, "minLbl"), QStringLiteral("7 uV"));
    EXPECT_EQ(text(panel, "maxLbl"), QStringLiteral("50 uV"));
    EXPECT_TRUE(shown(panel, "aEEGLRWidget"));
    EXPECT_FALSE(shown(panel, "aEEGWidget"));
    EXPECT_EQ(panel.height(), 80);

    panel.infoType = 5;
    panel.setPositionInTime(pt::time_from_string("2024-03-05 12:30:09"));
    // Zero is a value like any other here and must read as "0 bpm", not as an empty label.
    panel.setHeartRateValue({pt::time_from_string("2024-03-05 12:30:09"), 0});
    EXPECT_EQ(text(panel, "bpmLbl"), QStringLiteral("0 bpm"));
    EXPECT_EQ(panel.height(), 55);

    panel.infoType = 0;
    panel.setPositionInTime(pt::time_from_string("2024-03-05 12:30:10"));
    panel.setSeizureType({pt::time_from_string("2024-03-05 12:30:10"), QStringLiteral("Seizure-tonic"), QString()});
    EXPECT_EQ(text(panel, "seizureTypeLbl"), QStringLiteral("Seizure-tonic"));
    EXPECT_TRUE(shown(panel, "seizureWidget"));
    EXPECT_FALSE(shown(panel, "heartRateWidget"));

    panel.infoType = 1;
    // This type takes its text straight from the argument, and the call must also hide the seizure
    // group left from type 0.
    panel.showInfoGroups(QStringLiteral("LPD, 1.5 Hz, 48 uV"));
    EXPECT_EQ(text(panel, "patternLbl"), QStringLiteral("LPD, 1.5 Hz, 48 uV"));
    EXPECT_TRUE(shown(panel, "patternLbl"));
    EXPECT_FALSE(shown(panel, "seizureWidget"));
}

TEST(CurrentCursorInfoWidget, ContinuityHeightFollowsTheBurstSuppressionLine)
{
    for (bool flag : {true, false}) {
        QWidget trendWidget;
        trendWidget.resize(600, 600);
        CurrentCursorInfoWidget &panel = *new CurrentCursorInfoWidget(&trendWidget);
        trendWidget.show();
        panel.infoType = 4;
        // The flag alone makes the difference in height, 95 against 80; both percentages must read
        // the same either way. 74.5 must become 75, which rounding to even would miss.
        panel.setContinuityValues(flag, 74.5f, 41.f);
        panel.setPositionInTime(pt::time_from_string("2024-03-05 12:30:07"));
        EXPECT_EQ(panel.height(), flag ? 95 : 80);
        EXPECT_EQ(text(panel, "percAmpDropLbl"), QStringLiteral("75 %"));
        EXPECT_EQ(text(panel, "percSuppTimeLbl"), QStringLiteral("41 %"));
    }
}

// A share or ratio that is no number (a segment whose burst voltage or burst and interburst
// times are all 0 divides by zero) has no value to read: its label stays empty, no number and no
// unit, beside the values that are numbers.
TEST(CurrentCursorInfoWidget, AValueThatIsNoNumberShowsNoValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Both infinities are tried beside NaN because a test for NaN alone would let them through.
    // Each pass builds a new panel, so no text carries over from the number before.
    for (float noNumber : {nan, inf, -inf}) {
        QWidget trendWidget;
        trendWidget.resize(600, 600);
        CurrentCursorInfoWidget &panel = *new CurrentCursorInfoWidget(&trendWidget);
        trendWidget.show();
        const std::string which = std::to_string(noNumber);

        panel.infoType = 4;
        panel.setContinuityValues(false, noNumber, 41.f);
        EXPECT_EQ(text(panel, "percAmpDropLbl").toStdString(), "") << which;
        EXPECT_EQ(text(panel, "percSuppTimeLbl").toStdString(), "41 %") << which;
        // The bad value changes sides on the same panel, so "41 %" has to be cleared and the empty
        // label filled again. No position is set in this test: the value setters must write the
        // labels themselves.
        panel.setContinuityValues(false, 74.5f, noNumber);
        EXPECT_EQ(text(panel, "percAmpDropLbl").toStdString(), "75 %") << which;
        EXPECT_EQ(text(panel, "percSuppTimeLbl").toStdString(), "") << which;

        panel.infoType = 2;
        // Bad and good shares alternate, so one bad share must not blank its neighbours.
        panel.setBGFrequencyValues(noNumber, 0.4f, noNumber, 37.6f, 0, 1, 2, 3);
        EXPECT_EQ(text(panel, "deltaLbl").toStdString(), "") << which;
        EXPECT_EQ(text(panel, "thetaLbl").toStdString(), "0 %") << which;
        EXPECT_EQ(text(panel, "alphaLbl").toStdString(), "") << which;
        EXPECT_EQ(text(panel, "betaLbl").toStdString(), "38 %") << which;

        panel.infoType = 3;
        panel.setAEEGValues({pt::time_from_string("2024-03-05 12:30:08"), 7.4, double(noNumber)});
        EXPECT_EQ(text(panel, "minLbl").toStdString(), "7 uV") << which;
        EXPECT_EQ(text(panel, "maxLbl").toStdString(), "") << which;
    }
}

TEST(CurrentCursorInfoWidget, APositionThatIsNoTimeKeepsThePreviousOne)
{
    CurrentCursorInfoWidget panel;
    panel.setPositionInTime(pt::time_from_string("2024-03-05 12:30:07"));
    LogCapture log;
    // A default-constructed ptime is not_a_date_time. The capture is created after the valid call,
    // so that the count is about this call.
    panel.setPositionInTime(pt::ptime());
    EXPECT_EQ(text(panel, "positionLbl"), QStringLiteral("2024-03-05 12:30:07"));
    // The whole message is matched and must come exactly once, so a change to its wording has to
    // be made here too.
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("CurrentCursorInfoWidget::setPositionInTime:: Position in time for "
                                                    "currentinfowidget not set because overgiven time is not a date time.")),
              1);
}

// Every text of the group shown, with the widest values each line takes, in full inside the
// panel, with the fonts of a real X server.
TEST(CurrentCursorInfoWidgetOnScreen, EveryTextOfEachInfoTypeFitsThePanel)
{
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "runs as a child of CurrentCursorInfoWidgetUnderXvfb.EveryCheckPassesOnTheScreen";
    for (int type = 0; type <= 5; ++type) {
        SCOPED_TRACE("info type " + std::to_string(type));
        QWidget trendWidget;
        trendWidget.resize(800, 600);
        CurrentCursorInfoWidget &panel = *new CurrentCursorInfoWidget(&trendWidget);
        trendWidget.show();
        panel.infoType = type;
        const pt::ptime t = pt::time_from_string("2024-12-28 22:58:58");
        // Every setter is called whatever the type; the loop below then looks only at the labels
        // that the type shows.
        panel.setBGFrequencyValues(100, 100, 100, 100, 3, 3, 3, 3);
        panel.setAEEGValues({t, 50, 50});
        panel.setContinuityValues(true, 100, 100);
        panel.setHeartRateValue({t, 250});
        panel.setSeizureType({t, QStringLiteral("Tovrane-rhythmic +"), QString()});
        panel.setPositionInTime(t);
        if (type == 1)
            panel.showInfoGroups(QStringLiteral("LRDA+S, 12.5 Hz, 288 uV"));
        panel.show();
        // Lets pending show and layout events run, so that the widths measured below are the
        // laid-out ones.
        QApplication::processEvents();
        for (const QLabel *label : panel.findChildren<QLabel *>()) {
            // isVisibleTo asks about visibility relative to the panel, which leaves out labels in
            // hidden groups.
            if (!label->isVisibleTo(&panel) || label->text().isEmpty())
                continue;
            SCOPED_TRACE(label->objectName().toStdString() + " \"" + label->text().toStdString() + "\"");
            // A label narrower than its minimum size hint would cut off its text.
            EXPECT_GE(label->width(), label->minimumSizeHint().width());
            // A label can be wide enough and still run past the panel's edge. Its right end is
            // mapped to panel coordinates first, since labels may sit inside nested group widgets.
            EXPECT_LE(label->mapTo(&panel, QPoint(label->width(), 0)).x(), panel.width());
        }
    }
}

TEST(CurrentCursorInfoWidgetUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    // The filter must match the suite name of the on-screen test above; it leaves this test out of
    // the child's run.
    const QuorvexTest::XvfbChildRun run =
        QuorvexTest::runChildOnXvfb(kChildVariable, QStringLiteral("CurrentCursorInfoWidgetOnScreen.*"), 60000);
    // The asserts stop the test here, since an exit code means nothing for a child that never
    // started or did not end.
    ASSERT_TRUE(run.started) << "Xvfb gave no display";
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // GoogleTest also exits with 0 when tests are skipped, so the exit code alone would accept a
    // child that checked nothing.
    EXPECT_TRUE(run.output.contains("[  PASSED  ]") && !run.skipped) << run.output.toStdString();
}
