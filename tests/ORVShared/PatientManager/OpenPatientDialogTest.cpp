// The open-patient dialog over a real patient database (embedded Firebird and MariaDB): the
// patient manager fills its tables, the search runs over the deciphered patient values, and the
// recording the user opens is handed to the viewer with its files. Driven offscreen.
#include "OpenPatientDialog.h"
#include "PHISqlQueryModel.h"
#include "DialogTestSupport.h"
#include "PatientTestSupport.h"
#include "SortFilterProxyModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QSqlError>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace PatientTestSupport;
using DialogTestSupport::MessageBoxAnswerer;

namespace {

// ---------------------------------------------------------------------------------------------
// The search rule on its own.

QStandardItemModel *patientsModel(QObject *parent)
{
    auto *model = new QStandardItemModel(0, 5, parent);
    const QList<QStringList> rows{{QStringLiteral("17"), QStringLiteral("A-1"), QStringLiteral("Jürgen"),
                                   QStringLiteral("Müller"), QStringLiteral("1970-03-04")},
                                  {QStringLiteral("18"), QStringLiteral("B_2"), QStringLiteral("Anna"),
                                   QStringLiteral("Smith"), QStringLiteral("1985-11-30")},
                                  {QStringLiteral("19"), QStringLiteral("C%3"), QStringLiteral("Zoë"),
                                   QStringLiteral("Ång"), QStringLiteral("2001-01-17")}};
    for (const QStringList &r : rows) {
        QList<QStandardItem *> items;
        for (const QString &v : r)
            items << new QStandardItem(v);
        model->appendRow(items);
    }
    return model;
}

QStringList visibleIds(const QSortFilterProxyModel &proxy)
{
    QStringList ids;
    for (int row = 0; row < proxy.rowCount(); ++row)
        ids << proxy.index(row, 0).data().toString();
    return ids;
}

TEST(SortFilterProxyModel, SearchesVisibleColumnsAsFixedTextIgnoringCase)
{
    QObject owner;
    SortFilterProxyModel proxy(&owner);
    proxy.setSourceModel(patientsModel(&owner));
    proxy.setFilterKeyColumn(-1);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setExcludedColumns({0});

    struct Case
    {
        QString search;
        QStringList ids;
    };
    const Case cases[] = {
        {QString(), {QStringLiteral("17"), QStringLiteral("18"), QStringLiteral("19")}},
        {QStringLiteral("MÜLLER"), {QStringLiteral("17")}},   // letter case outside ASCII
        {QStringLiteral("ång"), {QStringLiteral("19")}},
        {QStringLiteral("17"), {QStringLiteral("19")}},       // the hidden ID is not searched; the birth date is
        {QStringLiteral("18"), {}},
        {QStringLiteral("_"), {QStringLiteral("18")}},        // no wildcard: "_" and "%" are themselves
        {QStringLiteral("%"), {QStringLiteral("19")}},
        {QStringLiteral("."), {}},                            // no expression syntax either
        {QStringLiteral("a*"), {}},
        {QStringLiteral("-"), {QStringLiteral("17"), QStringLiteral("18"), QStringLiteral("19")}},
        {QStringLiteral("nobody"), {}},
    };
    for (const Case &c : cases) {
        proxy.setFilterFixedString(c.search);
        EXPECT_EQ(visibleIds(proxy), c.ids) << c.search.toStdString();
    }

    // A new list of excluded columns applies at once to the current search.
    proxy.setFilterFixedString(QStringLiteral("18"));
    proxy.setExcludedColumns({});
    EXPECT_EQ(visibleIds(proxy), QStringList{QStringLiteral("18")});

    // With one key column only that column decides; a column past the model's accepts all.
    proxy.setFilterKeyColumn(2);
    proxy.setFilterFixedString(QStringLiteral("an"));
    EXPECT_EQ(visibleIds(proxy), QStringList{QStringLiteral("18")});
    proxy.setFilterKeyColumn(9);
    EXPECT_EQ(visibleIds(proxy).size(), 3);
}

TEST(OpenPatientDialogFiles, SortedChoiceIsRefusedWhenSuffixesDiffer)
{
    struct Case
    {
        QStringList chosen;
        bool accepted;
        QStringList sorted;
    };
    const Case cases[] = {
        {{QStringLiteral("/d/b.edf"), QStringLiteral("/d/a.EDF")}, true,
         {QStringLiteral("/d/a.EDF"), QStringLiteral("/d/b.edf")}},
        {{QStringLiteral("/d/a.edf"), QStringLiteral("/d/b.TRC")}, false, {}},
        {{QStringLiteral("/d/x.001"), QStringLiteral("/d/x.002")}, false, {}},
        {{QStringLiteral("/d/one.trc")}, true, {QStringLiteral("/d/one.trc")}},
    };
    for (const Case &c : cases) {
        QStringList files = c.chosen;
        EXPECT_EQ(OpenPatientDialog::sortAndCheckSuffixes(files), c.accepted) << c.chosen.join(' ').toStdString();
        if (c.accepted) {
            EXPECT_EQ(files, c.sorted);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The dialog with the patient manager on both engines.

class OpenPatientDialogEngines : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        if (!db.setUp(GetParam()))
            GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
        folder = QuorvexTest::newScratchDir(QStringLiteral("recordings"));
    }
    void TearDown() override { manager.reset(); }

    void startManager()
    {
        manager = std::make_unique<TestPatientManager>();
        ASSERT_TRUE(manager->init(db.driver, db.args, false, QStringLiteral("ORVViewer_V2_1")));
        dialog = manager->getOpenPatientDialog();
        ASSERT_NE(dialog, nullptr);
    }

    // Three patients: "B-2" with two recordings, "A-1" with one, "C-3" with none.
    void storePatients()
    {
        manager->slot_createNewPatient(QStringLiteral("B-2"), QStringLiteral("Anna"), QStringLiteral("Smith"),
                                       QStringLiteral("1985-11-30"), QStringLiteral("First"),
                                       QStringLiteral("2024-01-01 10:00:00"), QStringLiteral("Cz"), false,
                                       {makeFile(folder, QStringLiteral("anna1.TRC"))}, {});
        int anna = -1;
        ASSERT_TRUE(manager->isPatientWithSameNamePresent(anna, QStringLiteral("B-2"), {}, {}, {}));
        manager->slot_createNewSession(anna, QStringLiteral("Second"), QStringLiteral("2024-02-01 10:00:00"),
                                       QStringLiteral("Pz"), false,
                                       {makeFile(folder, QStringLiteral("anna2_b.TRC")),
                                        makeFile(folder, QStringLiteral("anna2_a.TRC"))},
                                       {});
        manager->slot_createNewPatient(QStringLiteral("A-1"), QStringLiteral("Jürgen"), QStringLiteral("Müller"),
                                       QStringLiteral("1970-03-04"), QStringLiteral("Only"),
                                       QStringLiteral("2023-05-06 07:08:09"), QStringLiteral("Fz"), false,
                                       {makeFile(folder, QStringLiteral("juergen.TRC"))}, {});
        manager->slot_createNewPatient(QStringLiteral("C-3"), QStringLiteral("Zoë"), QStringLiteral("Ång"),
                                       QStringLiteral("2001-01-17"), QStringLiteral("Gone"),
                                       QStringLiteral("2022-01-01 00:00:00"), QStringLiteral("Oz"), false,
                                       {makeFile(folder, QStringLiteral("zoe.TRC"))}, {});
        int zoe = -1;
        ASSERT_TRUE(manager->isPatientWithSameNamePresent(zoe, QStringLiteral("C-3"), {}, {}, {}));
        std::vector<int> sessions;
        ASSERT_TRUE(manager->getSessionIDsForPatient(zoe, sessions));
        QSqlQuery q(manager->connection().database);
        for (const char *sql : {"DELETE FROM fileassociations WHERE sessionid = ?",
                                "DELETE FROM SessionsWorkedUp WHERE sessionID = ?",
                                "DELETE FROM sessions WHERE sessionID = ?"}) {
            ASSERT_TRUE(q.prepare(QString::fromLatin1(sql)));
            q.addBindValue(sessions.front());
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        manager->slot_updatePatientData();
    }

    QStringList column(const QAbstractItemModel *model, int col)
    {
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row)
            values << model->index(row, col).data().toString();
        return values;
    }
    QStringList sessionLabels() { return column(dialog->sessiontable->model(), 0); }
    QStringList fileRows() { return column(dialog->filetable->model(), 0); }

    EngineDatabase db;
    std::unique_ptr<TestPatientManager> manager;
    OpenPatientDialog *dialog = nullptr;
    QString folder;
};

TEST_P(OpenPatientDialogEngines, EmptyDatabaseOffersSelectionAndImportOnly)
{
    startManager();
    QTimer::singleShot(0, dialog, [this]() {
        EXPECT_TRUE(dialog->importGroup->isVisible());
        EXPECT_FALSE(dialog->eegSelectGroup->isVisible());
        EXPECT_FALSE(dialog->openRecordingBtn->isVisible());
        EXPECT_FALSE(dialog->eegfilesDescLbl->isVisible());
        EXPECT_EQ(dialog->patienttable->model()->rowCount(), 0);
        QTest::mousePress(dialog->cancelBtn, Qt::LeftButton);
    });
    // The manager sets the database state, then its signal runs the dialog modally; cancel hides
    // it and ends the run.
    manager->slot_openPatientRecording();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_P(OpenPatientDialogEngines, PatientsRecordingsAndFilesFollowTheSelectionAndTheSearch)
{
    startManager();
    storePatients();
    dialog->show();

    // Deciphered, sorted by label, the first patient selected with its first recording and files.
    const QAbstractItemModel *patients = dialog->patienttable->model();
    EXPECT_TRUE(dialog->patienttable->isColumnHidden(0));
    EXPECT_EQ(column(patients, 1), QStringList({"A-1", "B-2", "C-3"}));
    EXPECT_EQ(column(patients, 3), QStringList({"Müller", "Smith", "Ång"}));
    EXPECT_EQ(patients->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Last name"));
    // Every visible title of the three tables fits its column beside the sort arrow (the
    // header's height is the room the arrow takes).
    for (const QTableView *table : {static_cast<QTableView *>(dialog->patienttable),
                                    static_cast<QTableView *>(dialog->sessiontable),
                                    static_cast<QTableView *>(dialog->filetable)}) {
        const QHeaderView *header = table->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const QString title = table->model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title) + header->height())
                << title.toStdString();
        }
    }
    EXPECT_EQ(sessionLabels(), QStringList({"Only"}));
    EXPECT_EQ(fileRows(), QStringList({folder + "/juergen.TRC"}));
    EXPECT_NE(dialog->getCurrentSessionID(), -1);

    // Selecting the second patient loads its recordings; the first is selected with its files.
    dialog->patienttable->selectRow(1);
    EXPECT_EQ(sessionLabels(), QStringList({"First", "Second"}));
    EXPECT_EQ(dialog->sessiontable->item(0, 2)->text(), QStringLiteral("Cz"));
    // Each recording shows its own date as it was stored.
    EXPECT_EQ(dialog->sessiontable->item(0, 1)->text(), QStringLiteral("2024-01-01 10:00:00"));
    EXPECT_EQ(dialog->sessiontable->item(1, 1)->text(), QStringLiteral("2024-02-01 10:00:00"));
    EXPECT_EQ(fileRows(), QStringList({folder + "/anna1.TRC"}));
    dialog->sessiontable->selectRow(1);
    EXPECT_EQ(fileRows(), QStringList({folder + "/anna2_a.TRC", folder + "/anna2_b.TRC"}));

    // The search compares deciphered values without regard to case, never the patient ID.
    MessageBoxAnswerer answerer;
    QTest::keyClicks(dialog->patientsearch, QStringLiteral("smi"));
    EXPECT_EQ(column(patients, 1), QStringList({"B-2"}));
    dialog->patientsearch->setText(QStringLiteral("müLLER"));
    EXPECT_EQ(column(patients, 1), QStringList({"A-1"}));
    const QString hiddenId = patients->index(0, 0).data().toString();
    dialog->patientsearch->setText(QStringLiteral("no such patient"));
    EXPECT_EQ(patients->rowCount(), 0);
    dialog->patientsearch->setText(QStringLiteral("|") + hiddenId + QStringLiteral("|"));
    EXPECT_EQ(patients->rowCount(), 0);
    // The table emptied while a search text stands: no "Select patient" question.
    QApplication::processEvents();
    EXPECT_TRUE(answerer.boxes.isEmpty()) << answerer.boxes.join('\n').toStdString();
}

TEST_P(OpenPatientDialogEngines, OpeningHandsTheRecordingWithItsFilesToTheViewer)
{
    startManager();
    storePatients();
    dialog->show();
    QSignalSpy opened(manager.get(), &PatientManager::sig_openFilesFromSession);
    MessageBoxAnswerer answerer;

    // A double-click on a patient opens that patient's first recording.
    dialog->patienttable->selectRow(1);
    const QRect cell = dialog->patienttable->visualRect(dialog->patienttable->model()->index(1, 1));
    QTest::mouseDClick(dialog->patienttable->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(opened.count(), 1) << answerer.boxes.join('\n').toStdString();
    EXPECT_EQ(opened.at(0).at(0).toStringList(), QStringList({folder + "/anna1.TRC"}));
    EXPECT_EQ(opened.at(0).at(3).toString(), QStringLiteral("First"));
    EXPECT_EQ(opened.at(0).at(4).toString(), QStringLiteral("Cz"));
    EXPECT_FALSE(dialog->isVisible());

    // Enter in the dialog acts as the open button, on the selected recording.
    dialog->show();
    dialog->sessiontable->selectRow(1);
    QTest::keyClick(dialog, Qt::Key_Return);
    for (int i = 0; i < 100 && opened.count() < 2; ++i)
        QTest::qWait(20);  // the default button's animated click releases after a moment
    ASSERT_EQ(opened.count(), 2) << answerer.boxes.join('\n').toStdString();
    EXPECT_EQ(opened.at(1).at(3).toString(), QStringLiteral("Second"));
    EXPECT_EQ(opened.at(1).at(0).toStringList().size(), 2);

    // A patient without recordings: nothing to open, the user is told so.
    dialog->show();
    dialog->patienttable->selectRow(2);
    EXPECT_EQ(dialog->sessiontable->rowCount(), 0);
    EXPECT_EQ(dialog->getCurrentSessionID(), -1);
    QTest::mouseClick(dialog->openRecordingBtn, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(answerer.boxes, QStringList({"Select recording: Please select the recording you want to open."}));

    // Cancel hides the dialog; showing it again keeps the patient and reloads its recordings.
    QTest::mousePress(dialog->cancelBtn, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    QTimer::singleShot(0, dialog, [this]() {
        EXPECT_EQ(dialog->patienttable->selectionModel()->selectedRows().first().row(), 2);
        dialog->hide();
    });
    manager->slot_openPatientRecording();
}

TEST_P(OpenPatientDialogEngines, APressDraggedOffTheOpenButtonOpensNothing)
{
    startManager();
    storePatients();
    dialog->show();
    QSignalSpy opened(manager.get(), &PatientManager::sig_openFilesFromSession);
    MessageBoxAnswerer answerer;
    dialog->patienttable->selectRow(1);
    ASSERT_EQ(sessionLabels(), QStringList({"First", "Second"}));

    // The user presses the open button, thinks better of it and leaves the button before letting
    // go: the press is cancelled and nothing is opened, the dialog stays.
    QPushButton *button = dialog->openRecordingBtn;
    const QPoint inside = button->rect().center();
    const QPoint outside(button->width() + 40, button->height() + 40);
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    QMouseEvent move(QEvent::MouseMove, outside, button->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(button, &move);
    QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
    QApplication::processEvents();
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(dialog->isVisible());

    // A whole click opens the selected recording.
    QTest::mouseClick(button, Qt::LeftButton, {}, inside);
    ASSERT_EQ(opened.count(), 1) << answerer.boxes.join('\n').toStdString();
    EXPECT_EQ(opened.at(0).at(3).toString(), QStringLiteral("First"));
    EXPECT_TRUE(answerer.boxes.isEmpty()) << answerer.boxes.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, OpenPatientDialogEngines, ::testing::Values(Kind::Firebird, Kind::MySql),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return info.param == Kind::Firebird ? "Firebird" : "MariaDB";
                         });

}  // namespace
