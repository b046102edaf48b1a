// The patient editor's table delegates: a table of entries per column, each either written into
// the item (and how) or refused with its message, driven through the delegate's own editor.
#include "ModalAnswerer.h"
#include "PatientEditorDialog.h"
#include "PatientTestSupport.h"
#include "PatientTableDelegates.h"

#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

using namespace PatientTestSupport;

namespace {

struct Case
{
    int row;
    int column;
    QString entry;
    QString stored;       // the item's text afterwards
    QString refusal;      // title of the box that refused it; empty when none
};

// Edits one cell through its delegate as a user would: editor made and filled from the item,
// text typed, value handed back.
QString edit(QTableWidget *table, int row, int column, const QString &entry)
{
    QAbstractItemDelegate *delegate = table->itemDelegateForColumn(column);
    const QModelIndex index = table->model()->index(row, column);
    QStyleOptionViewItem option;
    QWidget *editor = delegate->createEditor(table->viewport(), option, index);
    if (!editor)
        return QStringLiteral("<no editor>");
    delegate->setEditorData(editor, index);
    auto *line = qobject_cast<QLineEdit *>(editor);
    line->setInputMask(QString());
    line->setText(entry);
    delegate->setModelData(editor, table->model(), index);
    delete editor;
    return table->item(row, column)->text();
}

// Edits one cell as the user does in the shown dialog: the view opens the cell's own editor (with
// its input mask), the entry is typed over the selected text and Return ends the editing.
QString type(QTableWidget *table, int row, int column, const QString &typed)
{
    table->setFocus();
    table->edit(table->model()->index(row, column));
    auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!line)
        return QStringLiteral("<no editor>");
    line->selectAll();
    QTest::keyClicks(line, typed);
    QTest::keyClick(line, Qt::Key_Return);
    QApplication::processEvents();
    return table->item(row, column)->text();
}

void fill(QTableWidget *table, const QList<QStringList> &rows)
{
    table->setSortingEnabled(false);
    table->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            auto *item = new QTableWidgetItem(rows[r][c]);
            item->setData(Qt::UserRole, r + 1);
            table->setItem(r, c, item);
        }
}

void run(QTableWidget *table, const QList<QStringList> &rows, const QList<Case> &cases)
{
    for (const Case &c : cases) {
        fill(table, rows);
        ModalAnswerer answerer;
        EXPECT_EQ(edit(table, c.row, c.column, c.entry), c.stored)
            << "row " << c.row << " column " << c.column << " entry '" << c.entry.toStdString() << "'";
        EXPECT_EQ(answerer.titles(), c.refusal.isEmpty() ? QStringList() : QStringList{c.refusal})
            << "entry '" << c.entry.toStdString() << "'";
    }
}

const QString kChange = QStringLiteral("Change not possible");

}  // namespace

TEST(PatientTableDelegates, PatientFields)
{
    PatientEditorDialog dialog;
    const QList<QStringList> rows{{"P1", "Anna", "Berg", "1970-01-01"},
                                  {"", "Carl", "Dorn", "1980-01-01"},
                                  {"", "Eva", "dorn", "1980-01-01"}};
    run(dialog.patienttable, rows,
        {
            {0, 0, " p1 ", " p1 ", {}},                // its own label again, as typed
            {1, 0, "P1", "", kChange},                 // another patient's label
            {1, 0, "P2", "P2", {}},
            {2, 1, " carl", "Eva", kChange},           // same names and birth date as row 1
            {0, 1, "Carl", "Carl", {}},                // labelled patients differ by label
            {2, 3, "x", "1980-01-01", {}},             // the birth-date column keeps a real date
            {1, 1, "  ", "Carl", kChange},             // no label: the first name stays
            {1, 2, "", "Dorn", kChange},
            {0, 1, "", "", {}},                        // with a label the name may go
            {0, 0, "", "", {}},                        // names present: the label may go
        });
}

TEST(PatientTableDelegates, Dates)
{
    PatientEditorDialog dialog;
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    run(dialog.patienttable, {{"P1", "A", "B", "1990-05-06"}},
        {
            {0, 3, "2001-02-03", "2001-02-03", {}},
            {0, 3, "2001-02-30", "1990-05-06", {}},  // no such day: the cell keeps its date
            {0, 3, "2999-01-01", today, {}},         // later than today: today
        });
    // A patient without a birth date, edited after one with a date: the column's one hidden
    // editor still holds that other patient's date, which must not become this one's.
    run(dialog.patienttable, {{"P1", "A", "B", "1990-05-06"}, {"P2", "C", "D", ""}},
        {
            {0, 3, "1990-05-06", "1990-05-06", {}},
            {1, 3, "", "", {}},
            {1, 3, "2001-02-30", "", {}},
            {1, 3, "2001-02-03", "2001-02-03", {}},
        });
    const QList<QStringList> recordings{{"R1", "2020-01-02 03:04:05", "Cz"}};
    fill(dialog.sessiontable, recordings);
    EXPECT_EQ(edit(dialog.sessiontable, 0, 1, "2021-12-31 23:59:58"), "2021-12-31 23:59:58");
    fill(dialog.sessiontable, recordings);
    EXPECT_EQ(edit(dialog.sessiontable, 0, 1, "2021-12-31 24:00:00"), "2020-01-02 03:04:05");
    fill(dialog.sessiontable, recordings);
    // A recording without a start time, after one with a time: it stays without one.
    fill(dialog.sessiontable, {{"R1", "2020-01-02 03:04:05", "Cz"}, {"R2", "", "Cz"}});
    EXPECT_EQ(edit(dialog.sessiontable, 0, 1, "2020-01-02 03:04:05"), "2020-01-02 03:04:05");
    EXPECT_EQ(edit(dialog.sessiontable, 1, 1, ""), "");
    fill(dialog.sessiontable, recordings);
    const QString later = edit(dialog.sessiontable, 0, 1, "2999-01-01 00:00:00");
    EXPECT_LE(QDateTime::fromString(later, QStringLiteral("yyyy-MM-dd HH:mm:ss")), QDateTime::currentDateTime());
    EXPECT_GE(QDateTime::fromString(later, QStringLiteral("yyyy-MM-dd HH:mm:ss")), QDateTime::currentDateTime().addSecs(-60));
}

TEST(PatientTableDelegates, RecordingLabelsAndReferences)
{
    PatientEditorDialog dialog;
    const QString charsTitle = QStringLiteral("Reference electrode contains invalid characters.");
    const QString longTitle = QStringLiteral("Reference electrode to long.");
    run(dialog.sessiontable, {{"R1", "2020-01-02 03:04:05", "Cz"}, {"R2", "2020-01-03 03:04:05", "Cz"}},
        {
            {0, 0, "A", "R1", QStringLiteral("Name of label is too short")},
            {0, 0, " r2", "R1", kChange},
            {0, 0, "r1", "r1", {}},
            {0, 0, "   ", "R1", {}},
            {0, 2, "Fp1-Ref", "Fp1-Ref", {}},
            {0, 2, "Fp1/Ref", "Cz", charsTitle},
            {0, 2, "abcdefghij_ 123", "abcdefghij_ 123", {}},
            {0, 2, "abcdefghij_ 1234", "Cz", longTitle},
            {0, 2, "Ä", "Cz", charsTitle},
            {0, 2, " ", "Cz", {}},
        });
    // The completer offers the standard labels with BIPOLAR and Unknown, sorted.
    dialog.setStandardElectrodes({"Fz", "Cz"});
    EXPECT_EQ(dialog.refElecDelegate()->standardElectrodeList(), QStringList({"BIPOLAR", "Cz", "Fz", "Unknown"}));
}

TEST(PatientTableDelegates, FilePathsWithoutOtherRecordings)
{
    PatientEditorDialog dialog;
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("delegate-files"));
    const QString a = makeFile(dir, QStringLiteral("a.TRC"));
    const QString b = makeFile(dir, QStringLiteral("b.TRC"));
    ASSERT_TRUE(QDir::setCurrent(dir));
    run(dialog.filetable, {{a}},
        {
            {0, 0, b, b, {}},
            {0, 0, QStringLiteral("b.TRC"), b, {}},  // stored absolute
            {0, 0, dir + QStringLiteral("/missing.TRC"), a, kChange},
            {0, 0, QString(), a, kChange},
            {0, 0, dir, a, kChange},  // a folder is no recording file
            {0, 0, QStringLiteral("."), a, kChange},
        });
}

// With the manager behind the editor: a file another recording holds is refused with the
// recording's names, and so is another spelling of the own path, which on this platform is
// another file that may belong to another recording.
TEST(PatientTableDelegates, FilePathsHeldByOtherRecordings)
{
    EngineDatabase db;
    ASSERT_TRUE(db.setUp(Kind::Firebird));
    TestPatientManager manager;
    ASSERT_TRUE(manager.init(db.driver, db.args, true, QStringLiteral("ORVViewer_V2_1")));
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("delegate-held"));
    const QString own = makeFile(dir, QStringLiteral("x.trc"));
    const QString other = makeFile(dir, QStringLiteral("X.TRC"));
    const QString free = makeFile(dir, QStringLiteral("free.TRC"));
    manager.slot_createNewPatient("P1", "Anna", "Berg", "1970-01-01", "R1", "2024-01-01 00:00:00", "Cz", false, {own}, {});
    manager.slot_createNewPatient("P2", "Carl", "Dorn", "1980-01-01", "R2", "2024-01-01 00:00:00", "Cz", false, {other}, {});
    PatientEditorDialog *dialog = manager.getPatientEditorDialog();
    ASSERT_NE(dialog, nullptr);
    run(dialog->filetable, {{own}},
        {
            {0, 0, free, free, {}},
            {0, 0, own, own, {}},
            {0, 0, other, own, kChange},
        });
    fill(dialog->filetable, {{own}});
    ModalAnswerer answerer;
    edit(dialog->filetable, 0, 0, other);
    ASSERT_EQ(answerer.asked.size(), 1);
    EXPECT_EQ(answerer.asked[0].text, LineEditFilesDelegate::capturedText(other, "P2", "Carl", "Dorn", "R2"));
    EXPECT_EQ(answerer.asked[0].text,
              QStringLiteral("The file :\n%1; \nis already captured by another recording. First file already present "
                             "found in patient with \nPatient label: P2\nFirstname: Carl\nLastname: Dorn\nSessionlabel: "
                             "R2\n\nThe files, which already exist in another recording, will not be inserted.")
                  .arg(other));
}

// The birth date column's delegate lives as long as the editor, that is as long as the viewer,
// which runs for days on a ward. A child born after the local date has moved on since it was
// made (here: the same moment seen from a zone 26 hours ahead) keeps the birth date entered
// for it, instead of getting the date on which the viewer was started.
TEST(PatientTableDelegates, ABirthDateAfterTheDelegateWasMadeIsKept)
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Etc/GMT+12");
    tzset();
    const QDate madeOn = QDate::currentDate();
    PatientEditorDialog dialog;
    qputenv("TZ", "Etc/GMT-14");
    tzset();
    const QDate today = QDate::currentDate();
    ASSERT_GT(today, madeOn);
    const QString born = today.toString(QStringLiteral("yyyy-MM-dd"));
    fill(dialog.patienttable, {{"P1", "Baby", "Berg", "1970-01-01"}});
    const QString stored = edit(dialog.patienttable, 0, 3, born);
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
    EXPECT_EQ(stored.toStdString(), born.toStdString());
}

// A date earlier than the hidden editors hold (they reach back to 14 September 1752) is a date
// all the same: typed, or stored and its cell's editor opened and left unchanged, it is kept as
// it stands, instead of being replaced by that lowest date, which nobody typed.
TEST(PatientTableDelegates, ADateBeforeTheEditorsLowestDateIsKept)
{
    PatientEditorDialog dialog;
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    const struct
    {
        QTableWidget *table;
        int column;
        const char *stored;
        const char *typed;
        const char *kept;
    } cases[] = {
        {dialog.patienttable, 3, "1990-05-06", "17000101", "1700-01-01"},
        {dialog.patienttable, 3, "1700-01-01", "", "1700-01-01"},
        {dialog.patienttable, 3, "1990-05-06", "17520913", "1752-09-13"},
        {dialog.sessiontable, 1, "2020-01-02 03:04:05", "17000101120000", "1700-01-01 12:00:00"},
        {dialog.sessiontable, 1, "1700-01-01 12:00:00", "", "1700-01-01 12:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " typed " + c.typed);
        if (c.table == dialog.patienttable)
            fill(c.table, {{"P1", "A", "B", QString::fromLatin1(c.stored)}});
        else
            fill(c.table, {{"R1", QString::fromLatin1(c.stored), "Cz"}});
        ModalAnswerer answerer;
        EXPECT_EQ(type(c.table, 0, c.column, QString::fromLatin1(c.typed)).toStdString(), c.kept);
        EXPECT_EQ(answerer.titles(), QStringList());
    }
}

// A recording whose files start in the hour skipped when summer time begins is stored with that
// start (the add dialog takes it from the files). Its cell's editor shows that start, and such a
// start typed into a cell is taken, instead of the editor opening empty and the typed time being
// dropped as no time; the other cells behave as before.
TEST(PatientTableDelegates, ARecordingDateInTheSkippedSummerTimeHourIsShownAndTaken)
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Vienna");
    tzset();
    std::vector<std::string> shown, stored;
    {
        PatientEditorDialog dialog;
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QTableWidget *table = dialog.sessiontable;
        for (const auto &c : {std::make_pair("2023-03-26 02:30:00", ""),
                              std::make_pair("2023-03-20 10:00:00", "20230326021500"),
                              std::make_pair("2023-10-29 02:30:00", "20231029023001")}) {
            fill(table, {{"R1", QString::fromLatin1(c.first), "Cz"}});
            table->setFocus();
            table->edit(table->model()->index(0, 1));
            auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            shown.push_back(line ? line->text().toStdString() : "<no editor>");
            stored.push_back(type(table, 0, 1, QString::fromLatin1(c.second)).toStdString());
        }
    }
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
    EXPECT_EQ(shown, (std::vector<std::string>{"2023-03-26 02:30:00", "2023-03-20 10:00:00", "2023-10-29 02:30:00"}));
    EXPECT_EQ(stored, (std::vector<std::string>{"2023-03-26 02:30:00", "2023-03-26 02:15:00", "2023-10-29 02:30:01"}));
}

// Where summer time begins at midnight (Sao Paulo, 4 November 2018) that day has no 00:00. A
// birth on that day, typed into its cell or stored and its cell's editor left unchanged, keeps
// its day, instead of the date editor moving it to the day before.
TEST(PatientTableDelegates, ABirthDateOnADayWithoutMidnightKeepsItsDay)
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    std::vector<std::string> stored;
    {
        PatientEditorDialog dialog;
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        for (const auto &c : {std::make_pair("1990-05-06", "20181104"), std::make_pair("2018-11-04", "")}) {
            fill(dialog.patienttable, {{"P1", "A", "B", QString::fromLatin1(c.first)}});
            stored.push_back(type(dialog.patienttable, 0, 3, QString::fromLatin1(c.second)).toStdString());
        }
    }
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
    EXPECT_EQ(stored, (std::vector<std::string>{"2018-11-04", "2018-11-04"}));
}

// A recording's start may carry a fraction of a second (an acquisition writes it so). The cell's
// editor shows it to the second, as the box holds it, instead of opening empty; left as it
// opened it keeps the stored fraction, and only a time typed over it is written.
TEST(PatientTableDelegates, ARecordingStartWithAFractionOpensToTheSecondAndKeepsItsFraction)
{
    PatientEditorDialog dialog;
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QTableWidget *table = dialog.sessiontable;
    const struct
    {
        const char *stored;
        const char *typed;  // typed over the editor's text; empty: left as it opened
        const char *shown;
        const char *kept;
    } cases[] = {
        {"2020-01-02 03:04:05.500", "", "2020-01-02 03:04:05", "2020-01-02 03:04:05.500"},
        {"2020-01-02 03:04:05.250125", "", "2020-01-02 03:04:05", "2020-01-02 03:04:05.250125"},
        {"2020-01-02 03:04:05.500", "20200102030406", "2020-01-02 03:04:05", "2020-01-02 03:04:06"},
        {"2020-01-02 03:04:05", "", "2020-01-02 03:04:05", "2020-01-02 03:04:05"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " typed " + c.typed);
        fill(table, {{"R1", QString::fromLatin1(c.stored), "Cz"}});
        table->setFocus();
        table->edit(table->model()->index(0, 1));
        auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text().toStdString(), c.shown);
        ModalAnswerer answerer;
        if (*c.typed) {
            line->selectAll();
            QTest::keyClicks(line, QString::fromLatin1(c.typed));
        }
        QTest::keyClick(line, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(table->item(0, 1)->text().toStdString(), c.kept);
        EXPECT_EQ(answerer.titles(), QStringList());
    }
}
