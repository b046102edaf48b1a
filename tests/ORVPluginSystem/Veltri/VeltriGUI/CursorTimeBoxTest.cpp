// The trend windows' cursor-time box in a local zone with summer time: the times of a recording
// run on from its begin, so the hour that the clocks skip in spring is shown, jumped to and typed
// like any other. The same cases run on the EMU window (this binary) and on the ICU window (the
// ICU display's binary, which builds this file with TREND_WINDOW set to its window).
#include "LocalZone.h"
#ifndef TREND_WINDOW
#include "VeltriWindow.h"
#define TREND_WINDOW VeltriWindow
#else
#include "VeltriICUWindow.h"
#endif

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;

TEST(TrendWindowCursorTime, TheBoxShowsEveryTimeOfARecordingOverTheSummerTimeChange)
{
    LocalZone zone("Europe/Berlin");
    struct Case
    {
        const char *begin;
        double fromBegin;
        const char *shown;
    };
    const Case cases[] = {
        {"2026-03-29 01:00:00", 1800, "2026-03-29 01:30:00"},
        {"2026-03-29 01:00:00", 5400, "2026-03-29 02:30:00"},  // the skipped hour
        {"2026-03-29 01:00:00", 9000, "2026-03-29 03:30:00"},
        {"2026-10-25 01:00:00", 5400, "2026-10-25 02:30:00"},  // the repeated hour
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        TREND_WINDOW window;
        const pt::ptime begin = pt::time_from_string(c.begin);
        window.patientBegin = begin;
        window.patientEnd = begin + pt::hours(4);
        // The main cursor moved by a click, then the jump to the EEG.
        window.slot_updateTimeBoxBlocked(c.fromBegin);
        EXPECT_EQ(window.cursorPosLineEdit->text().toStdString(), c.shown);
        QSignalSpy goTo(&window, &TREND_WINDOW::sig_sendGoTo);
        // The jump button's slot, as its press calls it.
        ASSERT_TRUE(QMetaObject::invokeMethod(&window, "slot_jumpToPressed"));
        ASSERT_EQ(goTo.count(), 1);
        EXPECT_TRUE(goTo.at(0).at(0).toString().contains(QString::fromLatin1(c.shown)))
            << goTo.at(0).at(0).toString().toStdString();
        // Another time, then the time typed into the box again.
        window.slot_updateTimeBoxBlocked(60);
        window.cursorPosLineEdit->setText(QString::fromLatin1(c.shown));
        QTest::keyClick(window.cursorPosLineEdit, Qt::Key_Return);
        EXPECT_EQ(window.cursorPosLineEdit->text().toStdString(), c.shown);
    }
}
