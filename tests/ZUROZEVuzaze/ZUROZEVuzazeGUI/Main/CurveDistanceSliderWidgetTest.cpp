// The curve-distance panel as the user drives it: what the plots are told while the slider moves,
// what Save stores and what Cancel restores.
#include "CurveDistanceSliderWidget.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Plays the user's part on the panel and compares the signals sent to the plots, and the value
// left in the settings, with what each action should cause. Each test builds a panel, initialises
// it, resets the slider to the stored value and shows it, then moves the slider and presses Save
// or Cancel. The stored setting lives outside the panel, so a test that depends on its value
// writes it first, and the first test depends on there being none.
struct Report
{
    double value;
    bool first;
    bool last;
    // Exact comparison of the doubles is fine here, as the slider yields whole numbers.
    bool operator==(const Report &o) const { return value == o.value && first == o.first && last == o.last; }
};

std::vector<Report> reports(const QSignalSpy &spy)
{
    std::vector<Report> out;
    for (const QList<QVariant> &args : spy)
        out.push_back({args[0].toDouble(), args[1].toBool(), args[2].toBool()});
    return out;
}

// Reads through a settings object of its own, so the tests see what was saved and not what the
// panel remembers.
QString stored()
{
    EncryptedJsonSettings settings(userConfigFilePath(CurveDistanceSliderWidget::userSettingsName()));
    return settings.value(CurveDistanceSliderWidget::settingsKey()).toString();
}

void store(const QString &value)
{
    EncryptedJsonSettings settings(userConfigFilePath(CurveDistanceSliderWidget::userSettingsName()));
    ASSERT_TRUE(settings.setValue(CurveDistanceSliderWidget::settingsKey(), value));
    // Written out before the panel is built, as the panel reads the setting through another
    // object.
    ASSERT_TRUE(settings.sync());
}

// How a report is printed when an expectation fails (found next to Report).
std::ostream &operator<<(std::ostream &os, const Report &r)
{
    return os << "(" << r.value << ", " << r.first << ", " << r.last << ")";
}

}  // namespace

TEST(CurveDistanceSliderWidget, MissingSettingOpensAt100AndSaveStoresTheSliderValue)
{
    CurveDistanceSliderWidget panel;
    ASSERT_TRUE(panel.init());
    panel.resetSlider();
    EXPECT_EQ(panel.slider->value(), 100);
    EXPECT_FALSE(panel.isVisible());
    panel.show();
    QSignalSpy spy(&panel, &CurveDistanceSliderWidget::sig_curveDistanceChanged);
    panel.slider->setValue(137);
    QTest::mouseClick(panel.saveBtn, Qt::LeftButton);
    EXPECT_EQ(stored(), QString("137"));
    EXPECT_FALSE(panel.isVisible());
    // Save adds no report of its own here: the plots already show 137 from the move.
    EXPECT_EQ(reports(spy), (std::vector<Report>{{137, true, false}}));
}

TEST(CurveDistanceSliderWidget, CancelAfterThreeMovesReturnsToTheStoredValueAsTheLastReport)
{
    store("80");
    CurveDistanceSliderWidget panel;
    ASSERT_TRUE(panel.init());
    panel.resetSlider();
    EXPECT_EQ(panel.slider->value(), 80);
    panel.show();
    QSignalSpy spy(&panel, &CurveDistanceSliderWidget::sig_curveDistanceChanged);
    panel.slider->setValue(90);
    panel.slider->setValue(100);
    panel.slider->setValue(110);
    QTest::mouseClick(panel.cancelBtn, Qt::LeftButton);
    // Cancel puts the slider back to 80, and that step is the only one marked as last. The first
    // mark belongs to the move to 90 alone.
    EXPECT_EQ(reports(spy), (std::vector<Report>{{90, true, false}, {100, false, false}, {110, false, false}, {80, false, true}}));
    EXPECT_EQ(stored(), QString("80"));
    EXPECT_FALSE(panel.isVisible());

    // Opened again with the slider where Cancel left it: nothing is reported until it moves, and
    // the first move is the first of the new showing.
    spy.clear();
    panel.resetSlider();
    panel.show();
    EXPECT_TRUE(spy.isEmpty());
    panel.slider->setValue(70);
    EXPECT_EQ(reports(spy), (std::vector<Report>{{70, true, false}}));
}

// With the slider already at the stored 120 there is nothing to undo, so the plots hear nothing,
// not even a last report.
TEST(CurveDistanceSliderWidget, CancelWithoutMovingReportsNothing)
{
    store("120");
    CurveDistanceSliderWidget panel;
    ASSERT_TRUE(panel.init());
    panel.resetSlider();
    panel.show();
    QSignalSpy spy(&panel, &CurveDistanceSliderWidget::sig_curveDistanceChanged);
    QTest::mouseClick(panel.cancelBtn, Qt::LeftButton);
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_EQ(panel.slider->value(), 120);
}

TEST(CurveDistanceSliderWidget, SaveBelowThePlotsMinimumStoresTheMinimum)
{
    CurveDistanceSliderWidget panel;
    ASSERT_TRUE(panel.init());
    panel.resetSlider();
    panel.show();
    panel.slider->setValue(50);
    // The signal carries no number; the panel takes 50, where the slider stands at this moment, as
    // the smallest distance.
    panel.slot_minCurveDistanceReached(true);
    panel.slider->setValue(30);
    // Created after the moves, so it holds only what Save causes.
    QSignalSpy spy(&panel, &CurveDistanceSliderWidget::sig_curveDistanceChanged);
    QTest::mouseClick(panel.saveBtn, Qt::LeftButton);
    EXPECT_EQ(stored(), QString("50"));
    EXPECT_EQ(panel.slider->value(), 50);
    const std::vector<Report> got = reports(spy);
    // Save first brings the slider from 30 back to 50, then reports 50 once more as the last
    // value. Further reports are tolerated, but these two must come first and in this order.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], (Report{50, true, false}));
    EXPECT_EQ(got[1], (Report{50, false, true}));
}
