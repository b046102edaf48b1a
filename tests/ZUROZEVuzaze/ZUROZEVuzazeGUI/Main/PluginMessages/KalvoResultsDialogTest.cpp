// The spike results dialog: its logic headless (suggested segment, typed segments, the outcome
// of each option) and the widget offscreen, driven through its buttons and keys.
#include "KalvoResultsDialog.h"
#include "LocalZone.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

using boost::posix_time::time_from_string;
using Kind = KalvoResultsModel::Outcome::Kind;
using Option = KalvoResultsModel::Option;

// Every range is keyed by its begin, so the map hands them over in time order. The recording's own
// bounds carry fractions (.400 and .900) on purpose: with them the cases show that suggested texts
// drop to whole seconds and that a range starting at 10:00:00, just before the recording itself,
// still counts as starting at its begin.
KalvoResultsModel model(const std::map<QString, QString> &ranges)
{
    KalvoResultsModel m;
    m.pluginID = 4;
    m.recordingBegin = time_from_string("2023-04-05 10:00:00.400");
    m.recordingEnd = time_from_string("2023-04-05 12:00:00.900");
    m.processedRanges = ranges;
    // The suggestion is worked out here from the bounds and ranges, so the fields have to be
    // filled first. Setting them after this call would leave the suggested texts describing the
    // old values.
    m.prepare();
    return m;
}

TEST(KalvoResultsModel, SuggestedSegment)
{
    // The expected begin and end are texts in whole seconds, the form the input fields show.
    struct Case
    {
        const char *name;
        std::map<QString, QString> ranges;
        QString begin, end;
    };
    // The cases walk through the rule. Without ranges the whole recording is suggested. Otherwise
    // it is the first gap longer than a second: from 10:10:00 to 10:10:01 is exactly one second
    // and from 10:20:00.500 to 10:20:01.400 is 0.9 seconds, so both are passed over and the
    // stretch after the last range, 10:30:00 to 12:00:00, is left. With gaps at 10:20:00 and
    // 10:50:00 the earlier one wins. When one range covers everything, begin and end come out
    // equal, which stands for an empty segment.
    const Case cases[] = {
        {"no range: the whole recording", {}, "2023-04-05 10:00:00", "2023-04-05 12:00:00"},
        {"one range starting later", {{"2023-04-05 10:30:00.250", "2023-04-05 11:00:00"}}, "2023-04-05 10:00:00",
         "2023-04-05 10:30:00"},
        {"one range from the begin", {{"2023-04-05 10:00:00", "2023-04-05 11:00:00.750"}}, "2023-04-05 11:00:00",
         "2023-04-05 12:00:00"},
        // Within a second of the recording's begin a range counts as starting there, as it does
        // when the ranges are checked for completeness: the stretch after it is the one missing,
        // not the fraction of a second before it, which the fields show as no time at all.
        {"one range starting within a second of the begin", {{"2023-04-05 10:00:00.500", "2023-04-05 11:00:00.750"}},
         "2023-04-05 11:00:00", "2023-04-05 12:00:00"},
        {"one range covering everything", {{"2023-04-05 10:00:00", "2023-04-05 12:00:00.900"}}, "2023-04-05 10:00:00",
         "2023-04-05 10:00:00"},
        {"gaps of at most a second",
         {{"2023-04-05 10:00:00", "2023-04-05 10:10:00"},
          {"2023-04-05 10:10:01", "2023-04-05 10:20:00.500"},
          {"2023-04-05 10:20:01.400", "2023-04-05 10:30:00"}},
         "2023-04-05 10:30:00", "2023-04-05 12:00:00"},
        {"the first gap longer than a second",
         {{"2023-04-05 10:00:00", "2023-04-05 10:10:00"},
          {"2023-04-05 10:10:01", "2023-04-05 10:20:00"},
          {"2023-04-05 10:40:00", "2023-04-05 10:50:00"},
          {"2023-04-05 11:00:00", "2023-04-05 11:10:00"}},
         "2023-04-05 10:20:00", "2023-04-05 10:40:00"},
        {"overlapping ranges leave no gap to suggest",
         {{"2023-04-05 10:00:00", "2023-04-05 10:10:00"}, {"2023-04-05 10:05:00", "2023-04-05 10:10:00"},
          {"2023-04-05 10:10:00.500", "2023-04-05 10:20:00"}},
         "2023-04-05 10:00:00", "2023-04-05 10:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const KalvoResultsModel m = model(c.ranges);
        EXPECT_EQ(m.suggestedBegin, c.begin);
        EXPECT_EQ(m.suggestedEnd, c.end);
        // Before anything is typed, the text for the begin field is the suggestion itself.
        EXPECT_EQ(m.beginText(), c.begin);
    }
}

// Ranges that start later than the recording (a first run on a typed segment) leave its opening
// stretch unanalysed: with several ranges as with one, that stretch is suggested and the complete
// range starts at the recording's begin, instead of the opening stretch never being offered and a
// segment running backward from the recording's end being sent.
TEST(KalvoResultsModel, SeveralRangesStartingLaterSuggestTheOpeningStretch)
{
    // Two pairs are expected here because they can differ: begin and end are the suggested gap,
    // while sentBegin and sentEnd are what the complete range option hands on, which may span
    // several gaps and the ranges between them.
    struct Case
    {
        const char *name;
        std::map<QString, QString> ranges;
        QString begin, end, sentBegin, sentEnd;
    };
    // In the first case the suggestion ends at 10:30:00 but the complete range ends at 11:00:00:
    // the last range already reaches the recording's end, so the segment stops where that range
    // begins and covers 10:30 to 11:00 once more. In the second case the last range ends at 11:40,
    // so the segment runs on to 12:00:00. In the third the first range begins 0.6 seconds after
    // 10:00:00.400, so the opening counts as analysed and both pairs are the gap from 11:00 to
    // 11:20.
    const Case cases[] = {
        {"adjoining ranges up to the end",
         {{"2023-04-05 10:30:00.250", "2023-04-05 11:00:00"}, {"2023-04-05 11:00:00", "2023-04-05 12:00:00.900"}},
         "2023-04-05 10:00:00", "2023-04-05 10:30:00", "2023-04-05 10:00:00", "2023-04-05 11:00:00"},
        {"a gap between them as well",
         {{"2023-04-05 10:30:00", "2023-04-05 11:00:00"}, {"2023-04-05 11:20:00", "2023-04-05 11:40:00"}},
         "2023-04-05 10:00:00", "2023-04-05 10:30:00", "2023-04-05 10:00:00", "2023-04-05 12:00:00"},
        {"the first within a second of the begin: the gap after it",
         {{"2023-04-05 10:00:01", "2023-04-05 11:00:00"}, {"2023-04-05 11:20:00", "2023-04-05 12:00:00.900"}},
         "2023-04-05 11:00:00", "2023-04-05 11:20:00", "2023-04-05 11:00:00", "2023-04-05 11:20:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KalvoResultsModel m = model(c.ranges);
        // Compared as std::string, which a failed check prints as readable text.
        EXPECT_EQ(m.suggestedBegin.toStdString(), c.begin.toStdString());
        EXPECT_EQ(m.suggestedEnd.toStdString(), c.end.toStdString());
        // The field texts are empty because this option takes its segment from the ranges and the
        // recording, not from what is typed.
        const KalvoResultsModel::Outcome out = m.start(Option::CompleteRange, QString(), QString());
        EXPECT_EQ(out.kind, Kind::Calculate);
        EXPECT_EQ(out.begin.toStdString(), c.sentBegin.toStdString());
        EXPECT_EQ(out.end.toStdString(), c.sentEnd.toStdString());
    }
}

// The model remembers the last accepted time of each field, so the order of these checks matters:
// a later line gets back what an earlier one left behind.
TEST(KalvoResultsModel, TypedTimesStayInsideTheRecording)
{
    KalvoResultsModel m = model({});
    // A readable time outside the recording is moved to the nearer bound, in whole seconds:
    // 09:00:00 becomes 10:00:00, and a date in the next year becomes 12:00:00.
    EXPECT_EQ(m.normaliseBegin(QStringLiteral("2023-04-05 09:00:00")), QStringLiteral("2023-04-05 10:00:00"));
    EXPECT_EQ(m.normaliseEnd(QStringLiteral("2024-01-01 00:00:00")), QStringLiteral("2023-04-05 12:00:00"));
    // A time inside the recording is kept as typed and becomes the one to fall back on in the next
    // two checks.
    EXPECT_EQ(m.normaliseBegin(QStringLiteral("2023-04-05 11:15:30")), QStringLiteral("2023-04-05 11:15:30"));
    // Month 13, and hour 25 below, name no time at all. They are not clamped to a bound; the
    // previously accepted 11:15:30 comes back.
    EXPECT_EQ(m.normaliseBegin(QStringLiteral("2023-13-05 11:15:30")), QStringLiteral("2023-04-05 11:15:30"));
    EXPECT_EQ(m.normaliseBegin(QStringLiteral("2023-04-05 25:15:30")), QStringLiteral("2023-04-05 11:15:30"));
    // This is an input mask with no digits filled in. The end has its own fallback, 12:00:00, and
    // is not affected by the begins accepted above.
    EXPECT_EQ(m.normaliseEnd(QStringLiteral("    -  -     :  :  ")), QStringLiteral("2023-04-05 12:00:00"));
}

// The recording's times have no zone: in a local zone with summer time an overnight recording
// over the spring change has times in the hour the clocks skip, and they are suggested, typed and
// bound the segment like any other (as are those of the hour repeated in autumn).
TEST(KalvoResultsModel, TimesInTheHoursOfTheSummerTimeChange)
{
    // The zone has to be in place before the models are built. In Vienna the clocks skip from
    // 02:00 to 03:00 on 2026-03-29 and repeat the hour from 02:00 to 03:00 on 2026-10-25, so a
    // conversion through local time would shift or reject the times used below.
    LocalZone zone("Europe/Vienna");
    // typedEnd is what goes into normaliseEnd and keptEnd what has to come back, either unchanged
    // or moved to the recording's end.
    struct Case
    {
        const char *name;
        const char *recordingBegin, *recordingEnd;
        std::map<QString, QString> ranges;
        QString begin, end, typedEnd, keptEnd;
    };
    // In the first case 02:59:00 does not exist on a Vienna clock that night, yet it lies between
    // 00:00 and 06:00 and is kept. In the second the typed 03:10:00 is past the recording's end
    // and becomes 02:50:00, which is itself a skipped time. In the third 02:59:59 occurs twice
    // that night and is still taken as one plain time.
    const Case cases[] = {
        {"a range that ends in the skipped hour", "2026-03-29 00:00:00", "2026-03-29 06:00:00",
         {{"2026-03-29 00:00:00", "2026-03-29 02:30:00.250"}}, "2026-03-29 02:30:00", "2026-03-29 06:00:00",
         "2026-03-29 02:59:00", "2026-03-29 02:59:00"},
        {"a recording that begins in the skipped hour", "2026-03-29 02:10:00", "2026-03-29 02:50:00", {},
         "2026-03-29 02:10:00", "2026-03-29 02:50:00", "2026-03-29 03:10:00", "2026-03-29 02:50:00"},
        {"a range that begins in the repeated hour", "2026-10-25 00:00:00", "2026-10-25 06:00:00",
         {{"2026-10-25 02:30:00", "2026-10-25 06:00:00"}}, "2026-10-25 00:00:00", "2026-10-25 02:30:00",
         "2026-10-25 02:59:59", "2026-10-25 02:59:59"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The shared helper fixes the recording to one day in April, so the model is filled by
        // hand here, with prepare() again as the last step.
        KalvoResultsModel m;
        m.recordingBegin = time_from_string(c.recordingBegin);
        m.recordingEnd = time_from_string(c.recordingEnd);
        m.processedRanges = c.ranges;
        m.prepare();
        EXPECT_EQ(m.suggestedBegin.toStdString(), c.begin.toStdString());
        EXPECT_EQ(m.suggestedEnd.toStdString(), c.end.toStdString());
        EXPECT_EQ(m.normaliseEnd(c.typedEnd).toStdString(), c.keptEnd.toStdString());
    }
}

// Each case runs one option through start() and checks three things together: the kind of outcome,
// the segment that goes with it, and how many message boxes it took to get there.
TEST(KalvoResultsModel, OptionsAndTypedSegments)
{
    // The ranges end and begin on fractions of a second (.250 and .500), which makes visible where
    // a sent time was taken from: a cut at a range's edge keeps the fraction, while a suggested
    // text has lost it.
    const std::map<QString, QString> two = {{"2023-04-05 10:00:00", "2023-04-05 10:30:00.250"},
                                            {"2023-04-05 11:00:00.500", "2023-04-05 11:30:00"}};
    // sentBegin and sentEnd stay empty for outcomes that carry no segment. answerYes is the reply
    // given if a question is asked; criticals and questions are the exact numbers of boxes
    // expected.
    struct Case
    {
        const char *name;
        std::map<QString, QString> ranges;
        Option option;
        QString begin, end;
        bool answerYes;
        Kind kind;
        QString sentBegin, sentEnd;
        int criticals, questions;
    };
    // Some cases turn on small differences. 10:00:00 to 12:00:00 lies 0.4 and 0.9 seconds from the
    // recording's bounds and means recalculating everything; with 11:59:59 the end is 1.9 seconds
    // away, so it remains an ordinary segment, although it still contains ranges and needs a yes.
    // A segment that merely touches ranges is cut without a question: 10:20:00 to 11:10:00 becomes
    // 10:30:00.250 to 11:00:00.500. The closing range ends 0.7 seconds before the recording does
    // and so counts as reaching its end.
    const Case cases[] = {
        {"nothing checked", two, Option::None, "", "", false, Kind::StayOpen, "", "", 0, 0},
        {"review", two, Option::Review, "", "", false, Kind::Review, "", "", 0, 0},
        {"complete range, no range: suggestion even when edited", {}, Option::CompleteRange, "2023-04-05 10:05:00",
         "2023-04-05 10:06:00", false, Kind::Calculate, "2023-04-05 10:00:00", "2023-04-05 12:00:00", 0, 0},
        {"complete range, two ranges, none closing", two, Option::CompleteRange, "", "", false, Kind::Calculate,
         "2023-04-05 10:30:00", "2023-04-05 12:00:00", 0, 0},
        {"complete range, a closing range", {{"2023-04-05 10:00:00", "2023-04-05 10:30:00"}, {"2023-04-05 11:00:00.500", "2023-04-05 12:00:00.200"}},
         Option::CompleteRange, "", "", false, Kind::Calculate, "2023-04-05 10:30:00", "2023-04-05 11:00:00.500", 0, 0},
        {"end before begin", two, Option::SpecificSegment, "2023-04-05 11:00:00", "2023-04-05 10:59:59", false,
         Kind::StayOpen, "", "", 1, 0},
        {"end equal to begin", two, Option::SpecificSegment, "2023-04-05 11:00:00", "2023-04-05 11:00:00", false,
         Kind::StayOpen, "", "", 1, 0},
        {"no ranges: the fields as typed", {}, Option::SpecificSegment, "2023-04-05 10:10:00", "2023-04-05 10:20:00", false,
         Kind::Calculate, "2023-04-05 10:10:00", "2023-04-05 10:20:00", 0, 0},
        {"within a second of both ends: recalculate", two, Option::SpecificSegment, "2023-04-05 10:00:00",
         "2023-04-05 12:00:00", true, Kind::Recalculate, "", "", 0, 1},
        {"not within a second of the end", two, Option::SpecificSegment, "2023-04-05 10:00:00",
         "2023-04-05 11:59:59", true, Kind::Calculate, "2023-04-05 10:00:00", "2023-04-05 11:59:59", 0, 1},
        {"contains a range, answered no", two, Option::SpecificSegment, "2023-04-05 10:50:00", "2023-04-05 11:40:00", false,
         Kind::StayOpen, "", "", 0, 1},
        {"contains a range, answered yes", two, Option::SpecificSegment, "2023-04-05 10:50:00", "2023-04-05 11:40:00",
         true, Kind::Calculate, "2023-04-05 10:50:00", "2023-04-05 11:40:00", 0, 1},
        {"begins inside a range", two, Option::SpecificSegment, "2023-04-05 10:20:00", "2023-04-05 10:50:00", false,
         Kind::Calculate, "2023-04-05 10:30:00.250", "2023-04-05 10:50:00", 0, 0},
        {"reaches into a later range", two, Option::SpecificSegment, "2023-04-05 10:20:00", "2023-04-05 11:10:00", false,
         Kind::Calculate, "2023-04-05 10:30:00.250", "2023-04-05 11:00:00.500", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for every case, because start() and the callbacks would otherwise work on
        // state left by the case before.
        KalvoResultsModel m = model(c.ranges);
        int criticals = 0, questions = 0;
        // The callbacks take the place of real message boxes, which would block the run waiting
        // for a click. The critical one is expected only for a segment whose end is not after its
        // begin, hence the fixed title.
        m.showCritical = [&](const QString &title, const QString &) {
            EXPECT_EQ(title, QStringLiteral("Invalid time segment specified"));
            ++criticals;
        };
        // The answer comes from the case, so the same typed segment can be followed down both
        // paths: no keeps the dialog open, yes sends the segment.
        m.askYesNo = [&](const QString &, const QString &) {
            ++questions;
            return c.answerYes;
        };
        const KalvoResultsModel::Outcome out = m.start(c.option, c.begin, c.end);
        EXPECT_EQ(out.kind, c.kind);
        // For the outcomes without a segment this also checks that no times are left in the
        // result.
        EXPECT_EQ(out.begin, c.sentBegin);
        EXPECT_EQ(out.end, c.sentEnd);
        EXPECT_EQ(criticals, c.criticals);
        EXPECT_EQ(questions, c.questions);
    }
}

// Shows a real dialog and records its four signals. The dialog is declared before the spies
// because they attach to it: members are built in this order and destroyed in reverse, so no spy
// outlives the dialog it watches. The spies are already listening when the constructor body runs,
// so a signal sent during set-up would be counted too.
struct DialogFixture
{
    explicit DialogFixture(const std::map<QString, QString> &ranges)
    {
        // The 9 is the plug-in's ID; the tests look for it again as the first argument of the
        // signals.
        dialog.setProcessedRanges(9, ranges);
        dialog.recordingBegin = time_from_string("2023-04-05 10:00:00");
        dialog.recordingEnd = time_from_string("2023-04-05 12:00:00");
        // Modal, but opened with show() and not exec(), so control returns at once and the test
        // can press buttons itself.
        dialog.setModal(true);
        // The ranges and both recording times have to be set by now, since the form's table and
        // fields are filled from them.
        EXPECT_TRUE(dialog.init());
        dialog.show();
    }
    KalvoResultsDialog dialog;
    QSignalSpy calculate{&dialog, &KalvoResultsDialog::sig_calculateTimeRangeBtnPressed};
    QSignalSpy recalculate{&dialog, &KalvoResultsDialog::sig_recalculateBtnPressed};
    QSignalSpy review{&dialog, &KalvoResultsDialog::sig_reviewBtnPressed};
    QSignalSpy aborted{&dialog, &KalvoResultsDialog::sig_dialogAborted};
    // The sum over all four signals. A sum of 1 next to a count of 1 for the expected signal shows
    // that no other one was sent.
    int emitted() const { return calculate.count() + recalculate.count() + review.count() + aborted.count(); }
};

TEST(KalvoResultsDialog, FormStartsFromTheRanges)
{
    DialogFixture empty({});
    // Without ranges there is nothing to review, so that choice and the table are disabled and the
    // calculation is preselected.
    EXPECT_FALSE(empty.dialog.reviewRadioBtn->isEnabled());
    EXPECT_FALSE(empty.dialog.processedRangesTableWidget->isEnabled());
    EXPECT_TRUE(empty.dialog.startRadioBtn->isChecked());
    // The fields are hidden until the specific segment option is chosen, but they already hold the
    // suggestion, as the next two checks show.
    EXPECT_FALSE(empty.dialog.analysisWidget->isVisible());
    EXPECT_EQ(empty.dialog.analysisBeginLineEdit->text(), QStringLiteral("2023-04-05 10:00:00"));
    EXPECT_EQ(empty.dialog.analysisEndLineEdit->text(), QStringLiteral("2023-04-05 12:00:00"));
    EXPECT_EQ(empty.dialog.windowTitle(), QStringLiteral("Spike detection"));

    // The ranges are given in the wrong order. The map sorts them by their text, and since the
    // year comes first and every part has a fixed width, that is also the order in time.
    DialogFixture two(std::map<QString, QString>{{"2023-04-05 11:00:00.500", "2023-04-05 11:30:00"}, {"2023-04-05 10:00:00", "2023-04-05 10:30:00.250"}});
    QTableWidget *table = two.dialog.processedRangesTableWidget;
    EXPECT_TRUE(two.dialog.reviewRadioBtn->isEnabled());
    // This has to stop the test on failure: item() returns null for a row that is not there, and
    // the lines below dereference it.
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("2023-04-05 10:00:00"));
    // The table shows whole seconds; the .250 at the end of this range is dropped for display
    // only.
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("2023-04-05 10:30:00"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("2023-04-05 11:00:00"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("2023-04-05 11:30:00"));
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Begin"));
}

// Cancel, Escape, closing the window and starting are each tried on a new dialog, since every one
// of them ends it. Each has to send one signal and no more.
TEST(KalvoResultsDialog, EachWayOutReportsOnce)
{
    {
        DialogFixture f({});
        // The button acts on the press, so the signal has been sent and the dialog is gone before
        // the release below arrives. The release must not report a second time.
        QTest::mousePress(f.dialog.cancelBtn, Qt::LeftButton);
        EXPECT_EQ(f.aborted.count(), 1);
        EXPECT_EQ(f.aborted.at(0).at(0).toInt(), 9);
        EXPECT_FALSE(f.dialog.isVisible());
        QTest::mouseRelease(f.dialog.cancelBtn, Qt::LeftButton);
        EXPECT_EQ(f.emitted(), 1);
    }
    {
        DialogFixture f({});
        // QDialog turns Escape into a rejection, a different way in from the cancel button, and it
        // has to end in the same single signal.
        QTest::keyClick(&f.dialog, Qt::Key_Escape);
        EXPECT_EQ(f.aborted.count(), 1);
        EXPECT_EQ(f.emitted(), 1);
    }
    {
        DialogFixture f({});
        f.dialog.close();
        EXPECT_EQ(f.aborted.count(), 1);
        EXPECT_EQ(f.emitted(), 1);
    }
    {
        // The start button acts when pressed; the outcome is the only signal.
        DialogFixture f({});
        QTest::mousePress(f.dialog.startBtn, Qt::LeftButton);
        ASSERT_EQ(f.calculate.count(), 1);
        EXPECT_EQ(f.calculate.at(0).at(1).toString(), QStringLiteral("2023-04-05 10:00:00"));
        EXPECT_EQ(f.calculate.at(0).at(2).toString(), QStringLiteral("2023-04-05 12:00:00"));
        EXPECT_FALSE(f.dialog.isVisible());
        // Closing a dialog that has already started a calculation must not add an abort to it; the
        // sum stays at 1.
        f.dialog.close();
        EXPECT_EQ(f.emitted(), 1);
    }
}

TEST(KalvoResultsDialog, TypedSegmentIsNormalisedAndSent)
{
    DialogFixture f(std::map<QString, QString>{{"2023-04-05 10:00:00", "2023-04-05 10:30:00"}});
    // The fields can be seen only with this option chosen, and a hidden field could not take the
    // focus for the typing below.
    f.dialog.specifyAnalysisRadioBtn->setChecked(true);
    EXPECT_TRUE(f.dialog.analysisWidget->isVisible());
    QLineEdit *begin = f.dialog.analysisBeginLineEdit;
    QLineEdit *end = f.dialog.analysisEndLineEdit;
    QStringList boxes;
    f.dialog.model.showCritical = [&](const QString &title, const QString &) { boxes << title; };
    // A question would be answered with no and keep the dialog open. Together with the empty list
    // expected further down, this shows that the segment goes through without any box.
    f.dialog.model.askYesNo = [&](const QString &title, const QString &) {
        boxes << title;
        return false;
    };
    begin->setFocus();
    begin->selectAll();
    // Only digits are typed, because the field's input mask supplies the dashes, the blank and the
    // colons: these fourteen read as 2023-04-05 09:15:00. Selecting everything first makes them
    // replace the old text from its start.
    QTest::keyClicks(begin, QStringLiteral("20230405091500"));
    // Leaving the field (Return would also press the dialog's default button).
    emit begin->editingFinished();
    EXPECT_EQ(begin->text(), QStringLiteral("2023-04-05 10:00:00"));  // before the recording: its begin
    begin->selectAll();
    QTest::keyClicks(begin, QStringLiteral("20230405101500"));
    emit begin->editingFinished();
    EXPECT_EQ(begin->text(), QStringLiteral("2023-04-05 10:15:00"));
    end->setFocus();
    end->selectAll();
    QTest::keyClicks(end, QStringLiteral("20230405110000"));
    emit end->editingFinished();
    EXPECT_EQ(end->text(), QStringLiteral("2023-04-05 11:00:00"));
    QTest::mousePress(f.dialog.startBtn, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList());
    // The segment begins inside the processed range, so it starts at that range's end.
    ASSERT_EQ(f.calculate.count(), 1);
    // The plug-in's ID comes first, then begin and end. The typed begin of 10:15:00 lies in the
    // range from 10:00:00 to 10:30:00 and is moved to 10:30:00; the end lies outside it and is
    // sent as typed.
    EXPECT_EQ(f.calculate.at(0).at(0).toInt(), 9);
    EXPECT_EQ(f.calculate.at(0).at(1).toString(), QStringLiteral("2023-04-05 10:30:00"));
    EXPECT_EQ(f.calculate.at(0).at(2).toString(), QStringLiteral("2023-04-05 11:00:00"));
}

// A field left half typed (the input mask reports no end of editing for it) or naming no clock
// time when Continue is pressed is taken as leaving it takes it: the last accepted time comes
// back and is the one sent, instead of the text as it stands ("2023-04-05 10:15:") going to the
// plug-in as the segment's begin.
TEST(KalvoResultsDialog, AFieldNotReadableWhenContinueIsPressedSendsTheLastAcceptedTime)
{
    // The first text lacks the seconds and the second the minutes as well. The third fills the
    // mask but names minute 75, so being complete is not enough to be accepted.
    for (const char *typed : {"202304051015", "2023040511", "20230405107500"}) {
        SCOPED_TRACE(typed);
        DialogFixture f({});
        f.dialog.specifyAnalysisRadioBtn->setChecked(true);
        QStringList boxes;
        f.dialog.model.showCritical = [&](const QString &title, const QString &) { boxes << title; };
        QLineEdit *begin = f.dialog.analysisBeginLineEdit;
        begin->setFocus();
        begin->selectAll();
        QTest::keyClicks(begin, QString::fromLatin1(typed));
        // No end of editing is signalled before this press, so the start button itself has to
        // bring the field back to an accepted time before the segment is read.
        QTest::mousePress(f.dialog.startBtn, Qt::LeftButton);
        EXPECT_EQ(boxes, QStringList());
        ASSERT_EQ(f.calculate.count(), 1);
        EXPECT_EQ(f.calculate.at(0).at(1).toString().toStdString(), "2023-04-05 10:00:00");
        EXPECT_EQ(f.calculate.at(0).at(2).toString().toStdString(), "2023-04-05 12:00:00");
        // The field is corrected too, so what it shows agrees with what was sent.
        EXPECT_EQ(begin->text().toStdString(), "2023-04-05 10:00:00");
    }
}

}  // namespace
