// The marker edit dialog: which types keep their type, how times are shown, bounded and checked,
// what Save sends, and that the dialog always opens on a screen.
#include "MarkerEditDialog.h"
#include "MarkerDatabase.h"
#include "ModalAnswer.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"
#include "TextEdit.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>

using namespace MarkerTest;

namespace {

// One name serves both the settings file written in SetUp and dialog.init, so the plug-in type
// stored there lies under the configuration the dialog is set up with.
const QString kConfig = QStringLiteral("ORVViewer_V2_1");

// Colour and channel selection are the same for each type built here, so two types differ to the
// dialog only by their name and these two flags.
s_markerType typed(bool isDefault = false, bool fromFile = false)
{
    s_markerType t;
    t.isDefaultUndefined = isDefault;
    t.isRecordingFileType = fromFile;
    t.color = Qt::red;
    t.selectionType = QStringLiteral("allChannels");
    return t;
}

// What sig_editMarker carries after the marker's id, as texts. Only save() fills it, and only when
// it returns true.
struct Sent
{
    QString type, comment, begin, end;
};

// Each test gets a fixture of its own, hence a new dialog, with a recording from 11:00 to 12:00 on
// 2018-12-07 and six types. Tests that need another range set it before they open a marker, since
// the times are checked against the range while the marker is being opened.
class MarkerEditDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Spike-Kalvo is passed to setMarkerTypes below with the same flags as Seizure-tonic, so
        // this entry in the plug-in group is what sets it apart as a type of a plug-in. It is
        // synced before init so that the stored file is complete by then.
        EncryptedJsonSettings settings(userConfigFilePath(kConfig));
        settings.setValue(QStringLiteral("MarkerTypes/PluginMarkerTypes/Spike-Kalvo/Color"), QStringLiteral("0,0,255"));
        ASSERT_TRUE(settings.sync());
        // A fatal failure in SetUp keeps the test body from running, so no test works on a dialog
        // that was not initialised.
        ASSERT_EQ(dialog.init(kConfig), 0);
        dialog.setValidBeginAndEndTime(at("2018-12-07 11:00:00"), at("2018-12-07 12:00:00"));
        // One type for each way the dialog treats them: the default, a plain user type, a starred
        // one, one of the recording files, one of a plug-in and the impedances.
        dialog.setMarkerTypes({{QStringLiteral("Undefined"), typed(true)},
                               {QStringLiteral("Seizure-tonic"), typed()},
                               {QStringLiteral("Old*"), typed()},
                               {QStringLiteral("EDF annotation"), typed(false, true)},
                               {QStringLiteral("Spike-Kalvo"), typed()},
                               {QStringLiteral("Impedance"), typed()}});
    }
    // Presses Save and returns what the dialog sent, if anything.
    bool save(Sent &sent)
    {
        // The spy is new for each press, so the count covers this press alone even when a test
        // saves several times.
        QSignalSpy spy(&dialog, &MarkerEditDialog::sig_editMarker);
        QTest::mousePress(dialog.editMarkerBtn, Qt::LeftButton);
        QTest::mouseRelease(dialog.editMarkerBtn, Qt::LeftButton);
        // A refused save sends nothing; `sent` then keeps what it held before, so callers check
        // the result first.
        if (spy.count() != 1)
            return false;
        sent = {spy.at(0).at(1).toString(), spy.at(0).at(2).toString(), spy.at(0).at(3).toString(),
                spy.at(0).at(4).toString()};
        // The tests open their markers with id 42, so a saved edit must come back with it. EXPECT
        // lets the caller go on to compare the other fields.
        EXPECT_EQ(spy.at(0).at(0).toInt(), 42);
        return true;
    }
    MarkerEditDialog dialog;
};

}  // namespace

// Of the six types the box lists three, in alphabetical order although SetUp passes Undefined
// first. The default flag, not the position, decides which one is chosen.
TEST_F(MarkerEditDialogTest, TheTypeBoxOffersTheUsersTypesWithTheDefaultChosen)
{
    QStringList items;
    for (int i = 0; i < dialog.markerTypeComboBox->count(); ++i)
        items << dialog.markerTypeComboBox->itemText(i);
    // Plug-in types and impedances are fixed; types of the recording files are never chosen.
    EXPECT_EQ(items, (QStringList{QStringLiteral("Old*"), QStringLiteral("Seizure-tonic"), QStringLiteral("Undefined")}));
    EXPECT_EQ(dialog.markerTypeComboBox->currentText(), QStringLiteral("Undefined"));
    // The two are Spike-Kalvo, known from the settings, and Impedance.
    EXPECT_EQ(dialog.fixedMarkerTypes.size(), 2u);
    // A type of the recording files stays in the selectable map although the box leaves it out, so
    // the map may hold more entries than the box.
    EXPECT_EQ(dialog.selectableMarkerTypes.count(QStringLiteral("EDF annotation")), 1u);
}

// Two kinds of alias are checked, and they behave differently on the way back: Tovrane-tonic is
// replaced for good by its listed name Seizure-tonic, while the star of "Old*" belongs to the list
// only and is dropped again when the marker is sent.
TEST_F(MarkerEditDialogTest, TovraneAndStarredTypesAreFoundAndSentUnderTheirListedNames)
{
    Sent sent;
    dialog.setInitEditInformation(42, QStringLiteral("Tovrane-tonic"), QStringLiteral("c"),
                                  QStringLiteral("2018-12-07 11:11:11"), QStringLiteral("2018-12-07 11:11:11.123456"));
    EXPECT_EQ(dialog.markerTypeComboBox->currentText(), QStringLiteral("Seizure-tonic"));
    // A time without a fraction gets ".000", and one with six digits, .123456, is shown as .123.
    // Save sends these shown texts, so the microseconds do not survive an edit.
    EXPECT_EQ(dialog.beginTimeLineEdit->text(), QStringLiteral("2018-12-07 11:11:11.000"));
    EXPECT_EQ(dialog.endTimeLineEdit->text(), QStringLiteral("2018-12-07 11:11:11.123"));
    ASSERT_TRUE(save(sent));
    EXPECT_EQ(sent.type, QStringLiteral("Seizure-tonic"));
    EXPECT_EQ(sent.comment, QStringLiteral("c"));
    EXPECT_EQ(sent.begin, QStringLiteral("2018-12-07 11:11:11.000"));
    EXPECT_EQ(sent.end, QStringLiteral("2018-12-07 11:11:11.123"));

    // The same dialog is opened a second time without a new init, so type, comment and times must
    // all be replaced by those of the second marker.
    dialog.setInitEditInformation(42, QStringLiteral("Old"), QString(), QStringLiteral("2018-12-07 11:20:00"),
                                  QStringLiteral("2018-12-07 11:21:00"));
    EXPECT_EQ(dialog.markerTypeComboBox->currentText(), QStringLiteral("Old*"));
    ASSERT_TRUE(save(sent));
    EXPECT_EQ(sent.type, QStringLiteral("Old"));
}

// Where the clocks go forward an hour (Europe/Berlin, 2026-03-29 02:00), a recording still counts
// its times on from 02:00: a marker at 02:30 keeps its time when it is saved, and the marker
// edited before does not lend it its own.
TEST_F(MarkerEditDialogTest, AMarkerInTheHourSummerTimeSkipsKeepsItsTime)
{
    // The zone belongs to the whole process, so it is kept here and put back for the tests that
    // follow. The C library takes up a changed TZ for certain only after tzset().
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // The recording spans the skipped hour, so both markers below lie inside it and no range check
    // interferes.
    dialog.setValidBeginAndEndTime(at("2026-03-29 01:00:00"), at("2026-03-29 05:00:00"));
    Sent sent;
    // This edit leaves 01:40 and 01:41 as the last accepted times. If 02:30 were taken for no time
    // at all, the dialog would fall back to them, and the second save would show it.
    dialog.setInitEditInformation(42, QStringLiteral("Seizure-tonic"), QStringLiteral("before"),
                                  QStringLiteral("2026-03-29 01:40:00"), QStringLiteral("2026-03-29 01:41:00"));
    ASSERT_TRUE(save(sent));
    dialog.setInitEditInformation(42, QStringLiteral("Seizure-tonic"), QStringLiteral("in the hour"),
                                  QStringLiteral("2026-03-29 02:30:00"), QStringLiteral("2026-03-29 02:31:00"));
    EXPECT_EQ(dialog.beginTimeLineEdit->text(), QStringLiteral("2026-03-29 02:30:00.000"));
    // The result is held until the zone is restored, because a failing ASSERT_TRUE returns from
    // the test at once.
    const bool saved = save(sent);
    // A null array means that TZ was not set, which is not the same as set to an empty text; only
    // the first case may remove the variable.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    ASSERT_TRUE(saved);
    EXPECT_EQ(sent.begin, QStringLiteral("2026-03-29 02:30:00.000"));
    EXPECT_EQ(sent.end, QStringLiteral("2026-03-29 02:31:00.000"));
}

// The lower-case "spike-kalvo" must match the type Spike-Kalvo from the settings, yet it is sent
// back as it was given, not in the spelling of the list.
TEST_F(MarkerEditDialogTest, PluginTypesAndImpedancesKeepTheirType)
{
    for (const QString &type : {QStringLiteral("spike-kalvo"), QStringLiteral("Impedance")}) {
        Sent sent;
        dialog.setInitEditInformation(42, type, QString(), QStringLiteral("2018-12-07 11:20:00"),
                                      QStringLiteral("2018-12-07 11:21:00"));
        EXPECT_FALSE(dialog.typeIsSelectable);
        // The dialog is never shown here, so isVisible() would be false for both widgets;
        // isHidden() tells which one was hidden on purpose.
        EXPECT_TRUE(dialog.markerTypeComboBox->isHidden());
        EXPECT_FALSE(dialog.typeLabel->isHidden());
        ASSERT_TRUE(save(sent));
        EXPECT_EQ(sent.type, type);
    }
}

// A name missing from both type maps leaves the dialog nothing to offer. It reports this by the
// signal, once; the fixture connects nothing to it, so the test process runs on.
TEST_F(MarkerEditDialogTest, ATypeThatIsNeitherListedNorFixedEndsTheApplication)
{
    QSignalSpy terminate(&dialog, &MarkerEditDialog::sig_terminateApplicationDueCriticalError);
    dialog.setInitEditInformation(42, QStringLiteral("Nowhere"), QString(), QStringLiteral("2018-12-07 11:20:00"),
                                  QStringLiteral("2018-12-07 11:21:00"));
    EXPECT_EQ(terminate.count(), 1);
}

TEST_F(MarkerEditDialogTest, AMarkerBeforeTheRecordingIsWarnedAndSavedAtTheRecordingsBegin)
{
    Sent sent;
    {
        // The answer is prepared first because the box comes up inside setInitEditInformation,
        // which would otherwise wait for a click. The block ends before the save, so the count
        // belongs to the opening alone.
        auto asked = answerBoxes(QMessageBox::Ok);
        dialog.setInitEditInformation(42, QStringLiteral("Undefined"), QString(), QStringLiteral("2018-12-07 10:59:00"),
                                      QStringLiteral("2018-12-07 11:30:00"));
        EXPECT_EQ(asked->count, 1);
        EXPECT_EQ(asked->title, QStringLiteral("Marker outside recording"));
        EXPECT_TRUE(asked->text.contains(QStringLiteral("before the beginning of the recording")));
    }
    // 10:59 is moved to the recording's begin in the field itself, so the user sees the time that
    // Save will send.
    EXPECT_EQ(dialog.beginTimeLineEdit->text(), QStringLiteral("2018-12-07 11:00:00.000"));
    ASSERT_TRUE(save(sent));
    EXPECT_EQ(sent.begin, QStringLiteral("2018-12-07 11:00:00.000"));
}

// Times are stored and shown to the millisecond: a recording that begins within a millisecond
// (here half a millisecond after the whole second) has its markers at the very begin stored at
// that millisecond. Such a marker opens without a warning and its edit is saved; one before the
// recording is saved at the begin it is shown at.
TEST_F(MarkerEditDialogTest, AMarkerAtTheBeginOfARecordingStartingWithinAMillisecondIsSaved)
{
    // The begin lies 500 microseconds after the shown 11:00:00.000. A comparison by microseconds
    // would find a marker stored at .000 too early by half a millisecond.
    dialog.setValidBeginAndEndTime(at("2018-12-07 11:00:00.000500"), at("2018-12-07 12:00:00.000500"));
    const struct
    {
        const char *begin;
        int warnings;
    } cases[] = {{"2018-12-07 11:00:00.000", 0}, {"2018-12-07 10:59:00.000", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.begin);
        {
            auto asked = answerBoxes(QMessageBox::Ok);
            dialog.setInitEditInformation(42, QStringLiteral("Undefined"), QStringLiteral("first"),
                                          QString::fromLatin1(c.begin), QStringLiteral("2018-12-07 11:30:00"));
            EXPECT_EQ(asked->count, c.warnings);
        }
        // The new comment shows that the edit itself is sent, not just the marker as it was
        // opened.
        dialog.markerCommentTextEdit->setPlainText(QStringLiteral("seen"));
        Sent sent;
        // Save must ask nothing in either case; should a box come up all the same, its title and
        // text go into the failure message.
        auto asked = answerBoxes(QMessageBox::Ok);
        ASSERT_TRUE(save(sent)) << asked->title.toStdString() << ": " << asked->text.toStdString();
        EXPECT_EQ(asked->count, 0);
        EXPECT_EQ(sent.begin, QStringLiteral("2018-12-07 11:00:00.000"));
        EXPECT_EQ(sent.comment, QStringLiteral("seen"));
    }
}

// A marker without length is accepted. A begin one millisecond after the end is refused, as is an
// end one millisecond after the recording's 12:00:00.000, each under its own title.
TEST_F(MarkerEditDialogTest, TimesAreCheckedAgainstTheRecordingAndEachOther)
{
    const struct
    {
        const char *begin;
        const char *end;
        const char *title;  // null: accepted
    } cases[] = {
        {"2018-12-07 11:30:00.000", "2018-12-07 11:30:00.000", nullptr},
        {"2018-12-07 11:30:00.001", "2018-12-07 11:30:00.000", "Marker begin after marker end"},
        {"2018-12-07 12:00:00.000", "2018-12-07 12:00:00.001", "Marker outside recording"},
    };
    for (const auto &c : cases) {
        // Opening the marker again in each round gives each case the same accepted times, 11:10 to
        // 11:20, whatever the round before left in the fields.
        dialog.setInitEditInformation(42, QStringLiteral("Undefined"), QString(), QStringLiteral("2018-12-07 11:10:00"),
                                      QStringLiteral("2018-12-07 11:20:00"));
        dialog.beginTimeLineEdit->setText(QString::fromLatin1(c.begin));
        dialog.endTimeLineEdit->setText(QString::fromLatin1(c.end));
        Sent sent;
        auto asked = answerBoxes(QMessageBox::Ok);
        const bool saved = save(sent);
        // A case without a title must be saved and one with a title must not, so a box that warns
        // but still sends fails here.
        EXPECT_EQ(saved, c.title == nullptr) << c.begin << " " << c.end;
        if (c.title) {
            EXPECT_EQ(asked->title, QString::fromLatin1(c.title)) << c.begin << " " << c.end;
        } else {
            EXPECT_EQ(sent.begin, QString::fromLatin1(c.begin));
            EXPECT_EQ(sent.end, QString::fromLatin1(c.end));
        }
    }
}

// The typed begin, 11:15, is a valid time, but it is given up together with the unreadable end: an
// edit is not saved with one new and one old time when the end cannot be read.
TEST_F(MarkerEditDialogTest, AnUnreadableEndRestoresBothTimes)
{
    dialog.setInitEditInformation(42, QStringLiteral("Undefined"), QString(), QStringLiteral("2018-12-07 11:10:00.250"),
                                  QStringLiteral("2018-12-07 11:20:00"));
    dialog.beginTimeLineEdit->setText(QStringLiteral("2018-12-07 11:15:00.000"));
    dialog.endTimeLineEdit->setFocus();
    // Backspace at position 2 takes away the second digit of the year. A key press goes through
    // the field's own key handling, which setText would pass by.
    dialog.endTimeLineEdit->setCursorPosition(2);
    QTest::keyClick(dialog.endTimeLineEdit, Qt::Key_Backspace);
    Sent sent;
    ASSERT_TRUE(save(sent));
    EXPECT_EQ(sent.begin, QStringLiteral("2018-12-07 11:10:00.250"));
    EXPECT_EQ(sent.end, QStringLiteral("2018-12-07 11:20:00.000"));
}

// A typed time whose hour, minute or second names no clock time (25 o'clock, minute 75, second
// 60) is no time: it is replaced by the last accepted one, as an unreadable text is, instead of
// being carried over into the next hour or day.
TEST_F(MarkerEditDialogTest, ATypedClockFieldOutOfRangeRestoresTheLastAcceptedTime)
{
    // A bad begin is replaced alone: 11:75 returns to 11:10 and the typed end 11:50 stays. A bad
    // end takes the begin back too: with 11:19:60 the typed 11:12 also returns to 11:10. In that
    // row the end proves nothing, as 11:19:60 carried over would be 11:20:00 as well; the begin is
    // what tells.
    const struct
    {
        const char *begin;
        const char *end;
        const char *sentBegin;
        const char *sentEnd;
    } cases[] = {
        {"2018-12-07 11:75:00.000", "2018-12-07 11:50:00.000", "2018-12-07 11:10:00.000", "2018-12-07 11:50:00.000"},
        {"2018-12-07 11:12:00.000", "2018-12-07 11:19:60.000", "2018-12-07 11:10:00.000", "2018-12-07 11:20:00.000"},
        {"2018-12-07 11:12:00.000", "2018-12-07 25:00:00.000", "2018-12-07 11:10:00.000", "2018-12-07 11:20:00.000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.begin) + " " + c.end);
        dialog.setInitEditInformation(42, QStringLiteral("Undefined"), QString(), QStringLiteral("2018-12-07 11:10:00"),
                                      QStringLiteral("2018-12-07 11:20:00"));
        dialog.beginTimeLineEdit->setText(QString::fromLatin1(c.begin));
        dialog.endTimeLineEdit->setText(QString::fromLatin1(c.end));
        Sent sent;
        auto asked = answerBoxes(QMessageBox::Ok);
        const bool saved = save(sent);
        // A failed save is recorded and the loop goes on, so one bad case does not hide the
        // others; `sent` would be empty and is not compared.
        EXPECT_TRUE(saved) << asked->title.toStdString();
        if (!saved)
            continue;
        EXPECT_EQ(sent.begin, QString::fromLatin1(c.sentBegin));
        EXPECT_EQ(sent.end, QString::fromLatin1(c.sentEnd));
    }
}

// The list is kept sorted: "b", "a" becomes "a", "b". Saving the same comment twice adds one
// entry, so the size ends at 3, and the umlaut must come through unchanged for the comparison to
// find it.
TEST_F(MarkerEditDialogTest, ASavedCommentEntersTheCompletionOnce)
{
    dialog.setCompleterList({QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(dialog.completerList, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    for (int i = 0; i < 2; ++i) {
        dialog.setInitEditInformation(42, QStringLiteral("Undefined"), QStringLiteral("Fp1 \u00fcber"),
                                      QStringLiteral("2018-12-07 11:10:00"), QStringLiteral("2018-12-07 11:20:00"));
        Sent sent;
        ASSERT_TRUE(save(sent));
        EXPECT_EQ(sent.comment, QStringLiteral("Fp1 \u00fcber"));
    }
    EXPECT_EQ(dialog.completerList.count(QStringLiteral("Fp1 \u00fcber")), 1);
    EXPECT_EQ(dialog.completerList.size(), 3);
}

TEST_F(MarkerEditDialogTest, AnAnchorOnNoScreenStillOpensTheDialogOnAScreen)
{
    dialog.setInitEditInformation(42, QStringLiteral("Undefined"), QString(), QStringLiteral("2018-12-07 11:10:00"),
                                  QStringLiteral("2018-12-07 11:20:00"));
    // Far outside the screens, as an anchor on a monitor since removed might be. The position is
    // set before show(), so showing the dialog has to bring it back.
    dialog.move(-100000, -100000);
    dialog.show();
    // The frame has its final place only once the window is on the screen, so the position and the
    // focus are read after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_NE(QGuiApplication::screenAt(dialog.frameGeometry().center()), nullptr);
    EXPECT_TRUE(dialog.markerCommentTextEdit->hasFocus());
    // The press alone closes the dialog; no release is sent.
    QTest::mousePress(dialog.aboutInsertMarkerBtn, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}
