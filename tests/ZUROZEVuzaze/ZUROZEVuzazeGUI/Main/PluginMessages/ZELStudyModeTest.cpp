// The customer study-file mode: study lists with real files in a scratch folder (paths that
// point elsewhere or are not clean are refused), and the study selection dialog offscreen.
#include "StudySelectionDialog.h"
#include "ZELXMLParser.h"

#include "LogCapture.h"
#include "QuorvexTest.h"

#include "LocalZone.h"
#include "XvfbChild.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

namespace {

// Gives the parser tests real files in a scratch folder and builders for the study-list XML. The
// builders nest as plain text: list() wraps what study() returns, and study() wraps what serie()
// returns, so several studies or series are joined with +. Real files are needed because the
// parser hands out a path only when it names an existing file, however well formed the XML around
// it is.
class StudyFiles : public ::testing::Test
{
public:
    void SetUp() override
    {
        folder = QuorvexTest::newScratchDir(QStringLiteral("zel"));
        // The checks compare paths and never the content, so the same few bytes do for every file.
        for (const char *name : {"a.eeg", "b.eeg", "c.ecg", "d.emg", "e.xc", "f.avi"})
            QuorvexTest::writeFile(path(name), "data");
        // The directory serves two refusals: "/sub" exists but is not a file, and "/sub/../a.eeg"
        // needs it to lead to a real file.
        QDir().mkpath(folder + QStringLiteral("/sub"));
    }
    QString path(const char *name) const { return folder + QLatin1Char('/') + QLatin1String(name); }

    // One Serie of a modality with its objects' paths.
    static QString serie(const QString &modality, const QStringList &paths)
    {
        QString objects;
        // The paths are escaped so that a character such as & in the scratch folder's name stays
        // text. The modality is inserted as it is, so callers must pass text that is valid in XML.
        for (const QString &p : paths)
            objects += QStringLiteral("<Object><SopInstanceUID>s</SopInstanceUID><CompletePath>") + p.toHtmlEscaped()
                       + QStringLiteral("</CompletePath></Object>");
        return QStringLiteral("<Serie><SeriesInstanceUID>ser</SeriesInstanceUID><Modality>") + modality
               + QStringLiteral("</Modality><Objects>") + objects + QStringLiteral("</Objects></Serie>");
    }
    // The UID is written ahead of the series, which matters: the parser files paths under the UID
    // it has read by then. A test that needs another order has to write the Study element itself.
    // The extra elements go between the two.
    static QString study(const QString &uid, const QString &series, const QString &extra = QString())
    {
        return QStringLiteral("<Study><StudyInstanceUID>") + uid + QStringLiteral("</StudyInstanceUID>") + extra
               + QStringLiteral("<Series>") + series + QStringLiteral("</Series></Study>");
    }
    // The declaration names UTF-8 in exactly this spelling, and the encoding test searches for
    // that text to replace it.
    static QString list(const QString &studies)
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZelStudyList><Studies>") + studies
               + QStringLiteral("</Studies></ZelStudyList>");
    }

    QString folder;
};

// Covers the two results of a parse: the records, one for each Study element, and the path lists,
// which are merged by UID and modality.
TEST_F(StudyFiles, PathsAreFiledByStudyAndModality)
{
    // The input mixes the cases that decide the filing: "eeg" and "Emg" in other letter case, "EEG
    // " with a trailing blank, VIDEO without a list of its own, a path named twice, and the UID
    // 2.B used by two studies. The StudyComment inside Unknown must not replace "first", and the
    // empty Extra element must not disturb the patient data.
    const QString xml = list(
        study(QStringLiteral("2.B"),
              serie(QStringLiteral("eeg"), {path("a.eeg"), path("b.eeg"), path("a.eeg")}) + serie(QStringLiteral("ECG"), {path("c.ecg")})
                  + serie(QStringLiteral("EEG "), {path("b.eeg")}) + serie(QStringLiteral("VIDEO"), {path("f.avi")}),
              QStringLiteral("<StudyComment>first</StudyComment><Unknown><StudyComment>hidden</StudyComment></Unknown>"
                             "<Patient-data><LastName>Doe</LastName><BirthDate>19800131</BirthDate><Extra/></Patient-data>"))
        + study(QStringLiteral("1.A"), serie(QStringLiteral("Emg"), {path("d.emg")}) + serie(QStringLiteral("xc"), {path("e.xc")}))
        + study(QStringLiteral("2.B"), serie(QStringLiteral("EEG"), {path("b.eeg")})));
    ZELXMLParser parser;
    std::vector<s_ZEL_StudyInfo> studies;
    ASSERT_TRUE(parser.parseXML(xml, studies));
    // The two studies with UID 2.B stay separate records; merging happens in the path lists alone.
    ASSERT_EQ(studies.size(), 3u);
    EXPECT_EQ(studies[0].StudyComment, QStringLiteral("first"));
    EXPECT_EQ(studies[0].LastName, QStringLiteral("Doe"));
    EXPECT_EQ(studies[0].BirthDate, QStringLiteral("19800131"));
    ASSERT_EQ(studies[0].series.size(), 4u);
    EXPECT_EQ(studies[0].series[3].objects.at(0).CompletePath, path("f.avi"));  // kept in the record only

    // Two studies with one UID share their lists; "EEG " with a blank files nothing.
    EXPECT_EQ(parser.getEEGFilesOfStudy(QStringLiteral("2.B")), (QStringList{path("a.eeg"), path("b.eeg"), path("a.eeg"), path("b.eeg")}));
    EXPECT_EQ(parser.getECGFilesOfStudy(QStringLiteral("2.B")), QStringList{path("c.ecg")});
    EXPECT_EQ(parser.getEMGFilesOfStudy(QStringLiteral("1.A")), QStringList{path("d.emg")});
    EXPECT_EQ(parser.getXCFilesOfStudy(QStringLiteral("1.A")), QStringList{path("e.xc")});
    // An unknown UID gives nothing and becomes an empty entry; an empty UID takes the smallest key.
    EXPECT_EQ(parser.getEEGFilesOfStudy(QStringLiteral("0.unknown")), QStringList());
    // The order of these calls counts. The lookup of "0.unknown" has just left an empty entry that
    // sorts before "2.B", so the empty UID now finds that entry and returns nothing. The EMG lists
    // were not touched by that lookup, so their smallest key is still "1.A" and gives d.emg.
    EXPECT_EQ(parser.getEEGFilesOfStudy(QString()), QStringList());
    EXPECT_EQ(parser.getEMGFilesOfStudy(QString()), QStringList{path("d.emg")});

    // A second file appends its studies; the maps hold only its paths.
    ASSERT_TRUE(parser.parseXML(list(study(QStringLiteral("3.C"), serie(QStringLiteral("EEG"), {path("a.eeg")}))), studies));
    // The vector belongs to the caller and grows from 3 to 4 records, while the parser's path
    // lists start afresh. The empty UID therefore finds 3.C now, and neither "0.unknown" nor 2.B
    // is left over from the first list.
    EXPECT_EQ(studies.size(), 4u);
    EXPECT_EQ(parser.getEEGFilesOfStudy(QString()), QStringList{path("a.eeg")});
    EXPECT_EQ(parser.getECGFilesOfStudy(QStringLiteral("2.B")), QStringList());
}

// Pins down what happens when the elements come in the other order: the record still receives its
// UID, but the paths were already filed under the UID known at that moment, which was empty.
TEST_F(StudyFiles, UIDAfterTheSeriesFilesUnderTheEmptyUID)
{
    const QString xml = list(QStringLiteral("<Study><Series>") + serie(QStringLiteral("EEG"), {path("a.eeg")})
                             + QStringLiteral("</Series><StudyInstanceUID>late</StudyInstanceUID></Study>"));
    ZELXMLParser parser;
    std::vector<s_ZEL_StudyInfo> studies;
    ASSERT_TRUE(parser.parseXML(xml, studies));
    EXPECT_EQ(studies.at(0).StudyInstanceUID, QStringLiteral("late"));
    EXPECT_EQ(parser.getEEGFilesOfStudy(QStringLiteral("late")), QStringList());
    // The map is read directly because the getter treats an empty UID as a request for the
    // smallest key, which would not prove that the key itself is empty.
    EXPECT_EQ(parser.eegFilesByStudy.at(QString()), QStringList{path("a.eeg")});
}

// The list reaches the parser as text, already decoded from the file; whatever encoding its
// declaration names, the names and paths are those of the text.
TEST_F(StudyFiles, TheDeclaredEncodingOfTheTextIsNotAppliedAgain)
{
    // Written as UTF-8 bytes so that the letters do not depend on the encoding of the source. Each
    // non-ASCII letter takes two bytes, so decoding them again as a single-byte encoding would
    // turn one letter into two characters.
    const QString name = QString::fromUtf8("M\xc3\xbcller \xc3\x86sa");
    const QString file = folder + QStringLiteral("/") + name + QStringLiteral(".eeg");
    // The file has to exist under this very name: a garbled path would be refused, and the list of
    // the study would come back empty.
    QuorvexTest::writeFile(file, "data");
    for (const char *encoding : {"UTF-8", "ISO-8859-1", "windows-1252", "UTF-16"}) {
        SCOPED_TRACE(encoding);
        QString xml = list(study(QStringLiteral("1"), serie(QStringLiteral("EEG"), {file}),
                                 QStringLiteral("<Patient-data><LastName>") + name + QStringLiteral("</LastName></Patient-data>")));
        // Changes the name in the declaration and nothing else; the text handed to the parser
        // remains the same QString content.
        xml.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"") + QLatin1String(encoding) + QLatin1Char('"'));
        ZELXMLParser parser;
        std::vector<s_ZEL_StudyInfo> studies;
        ASSERT_TRUE(parser.parseXML(xml, studies));
        ASSERT_EQ(studies.size(), 1u);
        EXPECT_EQ(studies[0].LastName.toStdString(), name.toStdString());
        EXPECT_EQ(parser.getEEGFilesOfStudy(QStringLiteral("1")).join(QLatin1Char('|')).toStdString(), file.toStdString());
    }
}

TEST_F(StudyFiles, PathsThatAreNotPlainExistingFilesAreRefused)
{
    // Several of these lead to the existing a.eeg, namely those with "..", "." or a double slash,
    // so a check for existence alone would let them through. The others are relative, missing, a
    // directory, followed by a line break, or empty.
    const QStringList refused = {
        QStringLiteral("relative/a.eeg"),
        folder + QStringLiteral("/sub/../a.eeg"),
        folder + QStringLiteral("/./a.eeg"),
        folder + QStringLiteral("//a.eeg"),
        folder + QStringLiteral("/missing.eeg"),
        folder + QStringLiteral("/sub"),
        folder + QStringLiteral("/a.eeg\n"),
        QString(),
    };
    for (const QString &p : refused) {
        SCOPED_TRACE(p.toStdString());
        ZELXMLParser parser;
        std::vector<s_ZEL_StudyInfo> studies;
        LogCapture log;
        // The good path b.eeg follows the refused one in the same Serie, which shows that a
        // refusal drops a single path and neither the rest of the series nor the parse.
        ASSERT_TRUE(parser.parseXML(list(study(QStringLiteral("1"), serie(QStringLiteral("EEG"), {p, path("b.eeg")}))), studies));
        EXPECT_EQ(parser.getEEGFilesOfStudy(QStringLiteral("1")), QStringList{path("b.eeg")});
        // The record keeps the path exactly as the list gave it, even when it is refused. Code
        // that opens files has to take them from the parser's getters, not from the records.
        EXPECT_EQ(studies.at(0).series.at(0).objects.at(0).CompletePath, p);
        EXPECT_TRUE(log.anyContains(QStringLiteral("not used"))) << log.all().toStdString();
    }
}

TEST_F(StudyFiles, BrokenListsFailAndKeepWhatWasRead)
{
    // One broken list with the number of records it must still leave behind and the beginning of
    // its single log message.
    struct Case
    {
        const char *name;
        QString xml;
        size_t studies;
        QString message;
    };
    // A record is added as soon as its Study element begins, not when it ends. The cut-off list
    // therefore gives 2, the finished study and the one that has just its UID, and the list with
    // an element inside StudyComment gives 1. With the wrong root no study is reached at all.
    const Case cases[] = {
        {"wrong root", QStringLiteral("<StudyList><Studies><Study/></Studies></StudyList>"), 0,
         QStringLiteral("ZELXMLParser::parseXML : error while parsing ZEL XML message.")},
        {"empty text", QString(), 0, QStringLiteral("ZELXMLParser::parseXML : error while parsing ZEL XML message.")},
        {"cut off after the first study",
         QStringLiteral("<ZelStudyList><Studies>") + study(QStringLiteral("1"), serie(QStringLiteral("EEG"), {path("a.eeg")}))
             + QStringLiteral("<Study><StudyInstanceUID>2</StudyInstanceUID>"),
         2, QStringLiteral("ZELXMLParser::parseXML : error while parsing ZEL XML message. Error string: ")},
        {"element inside a text element",
         list(QStringLiteral("<Study><StudyComment>a<b/></StudyComment></Study>")), 1,
         QStringLiteral("ZELXMLParser::parseXML : error while parsing ZEL XML message. Error string: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZELXMLParser parser;
        std::vector<s_ZEL_StudyInfo> studies;
        LogCapture log;
        EXPECT_FALSE(parser.parseXML(c.xml, studies));
        EXPECT_EQ(studies.size(), c.studies);
        // One failure must give one message, so an error may not be logged again on the way out of
        // nested elements.
        ASSERT_EQ(log.entries().size(), 1) << log.all().toStdString();
        EXPECT_EQ(log.entries().at(0).type, QtCriticalMsg);
        EXPECT_TRUE(log.entries().at(0).text.startsWith(c.message)) << log.all().toStdString();
    }
    // What was read before the error stays.
    ZELXMLParser parser;
    std::vector<s_ZEL_StudyInfo> studies;
    // Index 2 is the cut-off list, so the order of the cases matters here. Its failing result has
    // been checked in the loop above.
    parser.parseXML(cases[2].xml, studies);
    EXPECT_EQ(parser.getEEGFilesOfStudy(QStringLiteral("1")), QStringList{path("a.eeg")});
}

// Two studies that differ where the dialog has to decide something. The first has the patient's
// data and a creation date in the compact form; the second has no patient data, a physician, and a
// date with dashes, which the dialog cannot read and shows as an empty cell.
std::vector<s_ZEL_StudyInfo> twoStudies()
{
    s_ZEL_StudyInfo a;
    a.StudyInstanceUID = QStringLiteral("1.A");
    a.StudyComment = QStringLiteral("first");
    a.StudyCreationDate = QStringLiteral("20230405130709");
    a.FirstName = QStringLiteral("Jane");
    a.LastName = QStringLiteral("Doe");
    a.BirthDate = QStringLiteral("19800131");
    a.SVNR = QStringLiteral("1234");
    s_ZEL_StudyInfo b;
    b.StudyInstanceUID = QStringLiteral("2.B");
    b.StudyComment = QStringLiteral("second");
    b.StudyCreationDate = QStringLiteral("2023-04-05");
    b.StudyPhysician = QStringLiteral("Dr. X");
    return {a, b};
}

TEST(StudySelectionDialog, ShowsThePatientAndTheStudies)
{
    EXPECT_EQ(StudySelectionDialog::birthDateText(QStringLiteral("19800131")), QStringLiteral("1980-01-31"));
    // Month 13 does not exist, so the text is empty rather than a date rolled over into the next
    // year. The hour 25 further down is treated the same way.
    EXPECT_EQ(StudySelectionDialog::birthDateText(QStringLiteral("19801331")), QString());
    EXPECT_EQ(StudySelectionDialog::creationDateText(QStringLiteral("20230405130709")), QStringLiteral("2023-04-05 13:07:09"));
    EXPECT_EQ(StudySelectionDialog::creationDateText(QStringLiteral("20230405250709")), QString());
    {
        // The study file's times carry no zone: one of the hour the local clocks skip in spring,
        // and one of the hour they repeat in autumn, are shown as written.
        LocalZone zone("Europe/Vienna");
        // On this day the clocks in Vienna go from 02:00 straight to 03:00, so a conversion
        // through local time would have no 02:30 to show and could move it by an hour.
        EXPECT_EQ(StudySelectionDialog::creationDateText(QStringLiteral("20230326023000")),
                  QStringLiteral("2023-03-26 02:30:00"));
        // On this day the hour from 02:00 to 03:00 occurs twice; the text must not depend on which
        // of the two is meant.
        EXPECT_EQ(StudySelectionDialog::creationDateText(QStringLiteral("20231029023000")),
                  QStringLiteral("2023-10-29 02:30:00"));
    }

    StudySelectionDialog dialog;
    {
        LogCapture log;
        // An empty list is refused with one critical message. The same dialog is then filled
        // successfully, so a refused init() does not spoil a later one.
        EXPECT_FALSE(dialog.init({}));
        EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("StudySelectionDialog::init() - list of available patient studies is empty. This is invalid.")), 1);
    }
    ASSERT_TRUE(dialog.init(twoStudies()));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Study Selection"));
    // The patient's labels come from the first study; the second one has no name, birth date or
    // number that could fill them.
    EXPECT_EQ(dialog.firstNameLbl->text(), QStringLiteral("Jane"));
    EXPECT_EQ(dialog.birthDateLbl->text(), QStringLiteral("1980-01-31"));
    EXPECT_EQ(dialog.SVNRLbl->text(), QStringLiteral("1234"));
    QTableWidget *table = dialog.studyTableWidget;
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("2023-04-05 13:07:09"));
    EXPECT_EQ(table->item(1, 0)->text(), QString());
    EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("Dr. X"));
    // The cells are for choosing a study, so typing must not be able to change their text.
    EXPECT_FALSE(table->item(0, 1)->flags() & Qt::ItemIsEditable);
}

TEST(StudySelectionDialog, OnlyTheOpenButtonAccepts)
{
    {
        // Accepted without a selection change: the first study.
        StudySelectionDialog dialog;
        ASSERT_TRUE(dialog.init(twoStudies()));
        dialog.show();
        // A press without a release is enough to accept, so the checks follow directly and no
        // click is completed.
        QTest::mousePress(dialog.openSelectedStudyBtn, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        // init() already sets the choice to the first study, so pressing the button without
        // touching the table still yields a UID and a comment.
        EXPECT_EQ(dialog.selectedStudyUID, QStringLiteral("1.A"));
        EXPECT_EQ(dialog.selectedStudyComment, QStringLiteral("first"));
    }
    {
        StudySelectionDialog dialog;
        ASSERT_TRUE(dialog.init(twoStudies()));
        dialog.show();
        // Selecting the row updates UID and comment at once, before the dialog is accepted.
        dialog.studyTableWidget->selectRow(1);
        EXPECT_EQ(dialog.selectedStudyUID, QStringLiteral("2.B"));
        EXPECT_EQ(dialog.selectedStudyComment, QStringLiteral("second"));
        dialog.studyTableWidget->clearSelection();  // selecting nothing keeps the choice
        EXPECT_EQ(dialog.selectedStudyUID, QStringLiteral("2.B"));
        QTest::mousePress(dialog.openSelectedStudyBtn, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // The Cancel button and the Escape key must end the same way.
    for (bool escape : {false, true}) {
        StudySelectionDialog dialog;
        ASSERT_TRUE(dialog.init(twoStudies()));
        dialog.show();
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mousePress(dialog.cancelBtn, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // This is the check that shows the dialog has closed: a QDialog's result is Rejected from
        // the start, so the result alone would also hold if nothing had happened.
        EXPECT_FALSE(dialog.isVisible());
    }
}

// A study chosen with the keys and confirmed with Return or Enter is opened, instead of the key
// pressing Cancel, the dialog's first button, and ending the viewer without a study.
TEST(StudySelectionDialog, ReturnOpensTheStudyChosenWithTheKeys)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        StudySelectionDialog dialog;
        ASSERT_TRUE(dialog.init(twoStudies()));
        dialog.show();
        // The window must be active before the focus can be asserted. The keys are sent to the
        // table directly, so without the focus check the test could pass although a user's keys
        // would go to another widget.
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        ASSERT_EQ(QApplication::focusWidget(), dialog.studyTableWidget);
        // Down moves from the first row to the second, hence 2.B below. If no row were current
        // when the dialog opens, this key would reach just the first.
        QTest::keyClick(dialog.studyTableWidget, Qt::Key_Down);
        QTest::keyClick(dialog.studyTableWidget, key);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.selectedStudyUID, QStringLiteral("2.B"));
    }
}

// Tells the parent run from the child that runChildOnXvfb() starts. The on-screen test runs if the
// variable is set and the Xvfb test if it is not, so the child never starts another child.
const char *const kChildVariable = "ZEL_STUDY_SELECTION_ON_SCREEN";

// The columns' headers, and the creation dates by which the user tells the studies apart, are
// shown in full with the fonts of a real X server, instead of the 120 pixels of every column
// cutting the time off a date and the end off "Creation Date".
TEST(StudySelectionDialogOnScreen, HeadersAndCreationDatesAreShownInFull)
{
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "runs as a child of StudySelectionDialogUnderXvfb.EveryCheckPassesOnTheScreen";
    StudySelectionDialog dialog;
    std::vector<s_ZEL_StudyInfo> studies = twoStudies();
    // The date from twoStudies() would leave this cell empty, and an empty text fits any width, so
    // a readable date takes its place.
    studies[1].StudyCreationDate = QStringLiteral("20231228225858");
    ASSERT_TRUE(dialog.init(studies));
    dialog.show();
    // Lets the pending show and layout events run, so that the widths measured below are those of
    // the shown table.
    QApplication::processEvents();
    QTableWidget *table = dialog.studyTableWidget;
    for (int column = 0; column < table->columnCount(); ++column) {
        SCOPED_TRACE(table->horizontalHeaderItem(column)->text().toStdString());
        // The size hint is the width the header needs for its text with the font and style in use,
        // so no pixel number is fixed here.
        EXPECT_GE(table->columnWidth(column), table->horizontalHeader()->sectionSizeHint(column));
    }
    // A cell's text has the cell less the focus frame's margins on either side.
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *date = table->item(row, 0);
        SCOPED_TRACE(date->text().toStdString());
        EXPECT_GE(table->visualItemRect(date).width() - margins, table->fontMetrics().horizontalAdvance(date->text()));
    }
    // Confirms that the width check above measured a real date and not an empty cell.
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("2023-12-28 22:58:58"));
}

TEST(StudySelectionDialogUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs the checks themselves";
    // Without Xvfb the checks cannot run at all, so the test is skipped rather than failed.
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    // The filter has to match the name of the on-screen suite; renaming that suite means changing
    // this text too.
    const QuorvexTest::XvfbChildRun run =
        QuorvexTest::runChildOnXvfb(kChildVariable, QStringLiteral("StudySelectionDialogOnScreen.*"), 60000);
    // The order of the checks narrows down the cause: first the display, then whether the child
    // came to an end, then its result.
    ASSERT_TRUE(run.started) << "Xvfb gave no display";
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // An exit code of 0 is not enough, since a Google Test run whose tests were all skipped also
    // ends with 0. The summary line must be there and nothing may have been skipped.
    EXPECT_TRUE(run.output.contains("[  PASSED  ]") && !run.skipped) << run.output.toStdString();
}

}  // namespace
