// The patient editor driven as a user does (offscreen): browsing, editing in place, Save,
// Discard and Escape, and the deletions with their questions, against the manager on an embedded
// Firebird database that is read back with isql-fb afterwards.
#include "AssociateUnkownFileDialog.h"
#include "ModalAnswerer.h"
#include "OpenPatientDialog.h"
#include "PatientEditorDialog.h"
#include "PatientTestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace PatientTestSupport;

namespace {

class PatientEditorDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.setUp(Kind::Firebird));
        manager = std::make_unique<TestPatientManager>();
        ASSERT_TRUE(manager->init(db.driver, db.args, true, QStringLiteral("ORVViewer_V2_1")));
        dialog = manager->getPatientEditorDialog();
        ASSERT_NE(dialog, nullptr);
        folder = QuorvexTest::newScratchDir(QStringLiteral("editor"));
    }
    void TearDown() override
    {
        if (dialog)
            dialog->hide();
    }

    int addPatient(const QString &label, const QList<QPair<QString, QStringList>> &recordings)
    {
        int patientID = -1;
        for (const auto &r : recordings) {
            QStringList files;
            for (const QString &f : r.second)
                files << makeFile(folder, f);
            if (patientID == -1) {
                manager->slot_createNewPatient(label, "F-" + label, "S-" + label, "1970-01-01", r.first,
                                               "2024-05-06 07:08:09", "Cz", false, files, {});
                EXPECT_TRUE(manager->isPatientWithSameNamePresent(patientID, label, {}, {}, {}));
            } else {
                manager->slot_createNewSession(patientID, r.first, "2024-05-06 07:08:09", "Cz", false, files, {});
            }
        }
        return patientID;
    }

    // Shows the editor as its opening does, without running it modally.
    void open()
    {
        manager->slot_updatePatientData();
        dialog->show();
        manager->updatePatientInfo();
    }

    static QStringList column(QTableWidget *table, int c)
    {
        QStringList out;
        for (int r = 0; r < table->rowCount(); ++r)
            out << (table->item(r, c) ? table->item(r, c)->text() : QString());
        return out;
    }
    static int rowOf(QTableWidget *table, const QString &text)
    {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text() == text)
                return r;
        return -1;
    }
    static void selectRows(QTableWidget *table, const QList<int> &rows)
    {
        table->clearSelection();
        for (int r : rows)
            table->selectionModel()->select(table->model()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    static void press(QPushButton *button) { QTest::mousePress(button, Qt::LeftButton); QTest::mouseRelease(button, Qt::LeftButton); }

    QStringList storedLabels()
    {
        manager.reset();
        QStringList labels;
        for (const QString &row : db.rows(QStringLiteral("patients"), {QStringLiteral("patientID"), QStringLiteral("patientLabel")}))
            labels << decipher(row.section('|', 1));
        return labels;
    }

    EngineDatabase db;
    std::unique_ptr<TestPatientManager> manager;
    QPointer<PatientEditorDialog> dialog;
    QString folder;
};

}  // namespace

// An empty database: the import box shows, adding recordings and files is off, nothing selected.
TEST_F(PatientEditorDialogTest, EmptyDatabase)
{
    open();
    EXPECT_TRUE(dialog->importGroup->isVisibleTo(dialog));
    EXPECT_FALSE(dialog->createNewRecBtn->isEnabled());
    EXPECT_FALSE(dialog->addfiletorecordingBtn->isEnabled());
    EXPECT_EQ(dialog->getSelectedPatientID(), -1);
    EXPECT_EQ(dialog->getSelectedSessionID(), -1);
    addPatient("P1", {{"R1", {"a.TRC"}}});
    manager->slot_updatePatientData();
    EXPECT_FALSE(dialog->importGroup->isVisibleTo(dialog));
}

// Browsing follows the selection; an edit in a cell opens the editor's unit of changes; Save
// stores it, and opening and closing without changes asks for neither Save nor Discard.
TEST_F(PatientEditorDialogTest, BrowseEditAndSave)
{
    const int p1 = addPatient("P1", {{"R1", {"a.TRC", "b.TRC"}}, {"R2", {"c.TRC"}}});
    addPatient("P2", {{"R3", {"d.TRC"}}});
    QSignalSpy finish(dialog, &PatientEditorDialog::sig_finishTransaction);
    QSignalSpy rollback(dialog, &PatientEditorDialog::sig_rollbackTransaction);
    open();
    EXPECT_FALSE(dialog->importGroup->isVisibleTo(dialog));
    EXPECT_EQ(column(dialog->patienttable, 0), QStringList({"P1", "P2"}));
    EXPECT_EQ(dialog->getSelectedPatientID(), p1);
    EXPECT_EQ(column(dialog->sessiontable, 0), QStringList({"R1", "R2"}));
    EXPECT_EQ(column(dialog->filetable, 0), QStringList({folder + "/a.TRC", folder + "/b.TRC"}));

    dialog->sessiontable->selectRow(rowOf(dialog->sessiontable, "R2"));
    EXPECT_EQ(column(dialog->filetable, 0), QStringList{folder + "/c.TRC"});
    dialog->patienttable->selectRow(rowOf(dialog->patienttable, "P2"));
    EXPECT_EQ(column(dialog->sessiontable, 0), QStringList{"R3"});
    EXPECT_EQ(column(dialog->filetable, 0), QStringList{folder + "/d.TRC"});

    // Nothing changed: Escape closes without Discard.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(finish.count() + rollback.count(), 0);

    open();
    dialog->patienttable->item(rowOf(dialog->patienttable, "P1"), 1)->setText("Jürgen");
    dialog->sessiontable->item(rowOf(dialog->sessiontable, "R1"), 0)->setText("R1-new");
    EXPECT_TRUE(dialog->isTransactionOpen());
    EXPECT_EQ(manager->pendingEditorChanges(), 2);
    press(dialog->saveBtn);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(finish.count(), 1);
    EXPECT_EQ(rollback.count(), 0);
    manager.reset();
    const QStringList patients = db.rows("patients", {"patientID", "forename"});
    ASSERT_EQ(patients.size(), 2);
    EXPECT_EQ(decipher(patients[0].section('|', 1)), QStringLiteral("Jürgen"));
    EXPECT_EQ(db.rows("sessions", {"sessionID", "sessionLabel"}).join(',').contains("|R1-new"), true);
}

// The open-patient and file-association dialogs show the stored patients from the one shared
// refresh, deciphered; the editor's unsaved change stays in the editor until Save, and Save
// refreshes the other two.
TEST_F(PatientEditorDialogTest, OtherDialogsShowStoredPatientsAndFollowSave)
{
    addPatient("P1", {{"R1", {"a.TRC"}}});
    addPatient("P2", {{"R2", {"b.TRC"}}});
    OpenPatientDialog *openDialog = manager->getOpenPatientDialog();
    AssociateUnkownFileDialog *associate = manager->getAssociateUnkownFileDialog();
    ASSERT_NE(openDialog, nullptr);
    ASSERT_NE(associate, nullptr);
    // Column c of a patient table as shown (sorted by label), hidden key column included.
    const auto shown = [](QTableView *table, int c) {
        QStringList out;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            out << table->model()->index(r, c).data().toString();
        return out;
    };
    open();
    EXPECT_EQ(shown(openDialog->patienttable, 2), QStringList({"F-P1", "F-P2"}));
    EXPECT_EQ(shown(associate->patienttable, 3), QStringList({"S-P1", "S-P2"}));

    dialog->patienttable->item(rowOf(dialog->patienttable, "P1"), 1)->setText("Jürgen");
    manager->updatePatientInfo();
    EXPECT_EQ(column(dialog->patienttable, 1), QStringList({"Jürgen", "F-P2"}));
    EXPECT_EQ(shown(openDialog->patienttable, 2), QStringList({"F-P1", "F-P2"}));
    EXPECT_EQ(shown(associate->patienttable, 2), QStringList({"F-P1", "F-P2"}));

    press(dialog->saveBtn);
    EXPECT_EQ(shown(openDialog->patienttable, 2), QStringList({"Jürgen", "F-P2"}));
    EXPECT_EQ(shown(associate->patienttable, 2), QStringList({"Jürgen", "F-P2"}));
    openDialog->patientsearch->setText(QStringLiteral("jür"));
    EXPECT_EQ(shown(openDialog->patienttable, 1), QStringList{"P1"});
    // Each dialog searches on its own over the shared rows.
    EXPECT_EQ(shown(associate->patienttable, 1), QStringList({"P1", "P2"}));
}

// Discard and closing the window drop every change made in the editor.
TEST_F(PatientEditorDialogTest, DiscardAndCloseDropChanges)
{
    addPatient("P1", {{"R1", {"a.TRC"}}});
    QSignalSpy rollback(dialog, &PatientEditorDialog::sig_rollbackTransaction);
    open();
    dialog->patienttable->item(0, 0)->setText("Changed");
    press(dialog->cancelBtn);
    EXPECT_EQ(rollback.count(), 1);
    open();
    EXPECT_EQ(column(dialog->patienttable, 0), QStringList{"P1"});
    dialog->patienttable->item(0, 0)->setText("Changed again");
    dialog->close();
    EXPECT_EQ(rollback.count(), 2);
    EXPECT_EQ(manager->pendingEditorChanges(), 0);
    EXPECT_EQ(storedLabels(), QStringList{"P1"});
}

// The only recording of a patient: its deletion asks once more and takes the patient along,
// without a second question about the patient.
TEST_F(PatientEditorDialogTest, DeletingTheLastRecordingDeletesThePatient)
{
    addPatient("P1", {{"R1", {"a.TRC"}}});
    addPatient("P2", {{"R2", {"b.TRC"}}});
    open();
    dialog->patienttable->selectRow(rowOf(dialog->patienttable, "P1"));
    ModalAnswerer answerer;
    answerer.buttons = {QMessageBox::Yes, QMessageBox::Yes};
    press(dialog->deleteRecBtn);
    EXPECT_EQ(answerer.titles(), QStringList({"Delete recording", "Delete last recording"}));
    EXPECT_EQ(column(dialog->patienttable, 0), QStringList{"P2"});
    EXPECT_TRUE(dialog->sessiontable->isSortingEnabled());
    press(dialog->saveBtn);
    EXPECT_EQ(storedLabels(), QStringList{"P2"});
}

// Several patients: the typed word decides; the bottom-most row goes first, and a patient under
// analysis stops the rest while the ones before it stay deleted.
TEST_F(PatientEditorDialogTest, DeletingSeveralPatients)
{
    addPatient("A", {{"R1", {"a.TRC"}}});
    const int b = addPatient("B", {{"R2", {"b.TRC"}}});
    addPatient("C", {{"R3", {"c.TRC"}}});
    QSqlQuery(manager->connection().database)
        .exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 1 WHERE sessionID IN "
                             "(SELECT sessionID FROM sessions WHERE patientID = %1)")
                  .arg(b));
    open();
    selectRows(dialog->patienttable, {0, 1, 2});
    EXPECT_FALSE(dialog->sessionGroup->isEnabled());
    for (const QString &word : {QString("Delete"), QString(""), QString()}) {
        ModalAnswerer answerer;
        answerer.texts = {word};
        press(dialog->deletePatientBtn);
        ASSERT_EQ(answerer.asked.size(), 1);
        EXPECT_EQ(answerer.asked[0].text, QStringLiteral("If you want to delete the selected 3 patients type 'delete' and press OK"));
        EXPECT_EQ(dialog->patienttable->rowCount(), 3);
    }
    ModalAnswerer answerer;
    answerer.texts = {QStringLiteral("delete")};
    press(dialog->deletePatientBtn);
    EXPECT_EQ(answerer.titles(), QStringList({"Delete patient", "Patient is currently analysed"}));
    EXPECT_EQ(column(dialog->patienttable, 0), QStringList({"A", "B"}));
    EXPECT_TRUE(dialog->patienttable->isSortingEnabled());
    press(dialog->saveBtn);
    EXPECT_EQ(storedLabels(), QStringList({"A", "B"}));
}

// Files of a recording with results: the warning's Cancel keeps them; OK deletes exactly the
// selected rows; selecting every file leads to the recording's deletion instead.
TEST_F(PatientEditorDialogTest, DeletingFiles)
{
    const int p = addPatient("P1", {{"R1", {"f1.TRC", "f2.TRC", "f3.TRC"}}, {"R2", {"g1.TRC"}}});
    std::vector<int> sessions;
    ASSERT_TRUE(manager->getSessionIDsForPatient(p, sessions));
    QSqlQuery(manager->connection().database)
        .exec(QStringLiteral("INSERT INTO markers (sessionWorkUpId) SELECT sessionWorkUpID FROM SessionsWorkedUp "
                             "WHERE sessionID = %1")
                  .arg(*std::min_element(sessions.begin(), sessions.end())));
    open();
    dialog->sessiontable->selectRow(rowOf(dialog->sessiontable, "R1"));
    ASSERT_EQ(dialog->filetable->rowCount(), 3);
    selectRows(dialog->filetable, {2, 0});
    {
        ModalAnswerer answerer;
        answerer.buttons = {QMessageBox::Yes, QMessageBox::Cancel};
        press(dialog->deletefilefromrecordingBtn);
        EXPECT_EQ(answerer.titles(), QStringList({"Delete file", "Results existing"}));
        EXPECT_EQ(dialog->filetable->rowCount(), 3);
        EXPECT_TRUE(dialog->filetable->isSortingEnabled());
    }
    selectRows(dialog->filetable, {2, 0});
    {
        ModalAnswerer answerer;
        answerer.buttons = {QMessageBox::Yes, QMessageBox::Ok};
        press(dialog->deletefilefromrecordingBtn);
        EXPECT_EQ(column(dialog->filetable, 0), QStringList{folder + "/f2.TRC"});
    }
    selectRows(dialog->filetable, {0});
    {
        ModalAnswerer answerer;
        answerer.buttons = {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Yes};
        press(dialog->deletefilefromrecordingBtn);
        EXPECT_EQ(answerer.titles(), QStringList({"Delete file", "Delete last file", "Delete recording"}));
        EXPECT_EQ(column(dialog->sessiontable, 0), QStringList{"R2"});
    }
    press(dialog->saveBtn);
    manager.reset();
    EXPECT_EQ(db.rows("sessions", {"sessionLabel"}), QStringList{"R2"});
    EXPECT_EQ(db.rows("fileassociations", {"filepath"}), QStringList{folder + "/g1.TRC"});
    EXPECT_EQ(db.rows("markers", {"markerid"}), QStringList());
}

// A recording open in the viewer is unloaded before it is deleted; keeping it open, in the editor
// or in the viewer, stops.
TEST_F(PatientEditorDialogTest, TheOpenRecordingIsUnloadedFirst)
{
    const int p = addPatient("P1", {{"R1", {"a.TRC"}}, {"R2", {"b.TRC"}}});
    std::vector<int> sessions;
    ASSERT_TRUE(manager->getSessionIDsForPatient(p, sessions));
    const int open1 = *std::min_element(sessions.begin(), sessions.end());
    QSignalSpy unload(manager.get(), &PatientManager::sig_triggerUnloadOfOpenedRecording);
    QTimer::singleShot(0, [&] {
        ModalAnswerer answerer;
        dialog->sessiontable->selectRow(rowOf(dialog->sessiontable, "R1"));
        answerer.buttons = {QMessageBox::Yes, QMessageBox::No};
        press(dialog->deleteRecBtn);
        EXPECT_EQ(answerer.titles(), QStringList({"Delete recording", "Patient is open"}));
        EXPECT_EQ(unload.count(), 0);
        // The viewer keeps the recording (its running plug-ins' question answered No): the
        // recording is not deleted.
        const QMetaObject::Connection keeps =
            QObject::connect(manager.get(), &PatientManager::sig_triggerUnloadOfOpenedRecording,
                             [&] { manager->openRecordingKept = true; });
        answerer.buttons = {QMessageBox::Yes, QMessageBox::Yes};
        press(dialog->deleteRecBtn);
        EXPECT_EQ(unload.count(), 1);
        EXPECT_EQ(column(dialog->sessiontable, 0), (QStringList{"R1", "R2"}));
        QObject::disconnect(keeps);
        answerer.buttons = {QMessageBox::Yes, QMessageBox::Yes};
        press(dialog->deleteRecBtn);
        EXPECT_EQ(unload.count(), 2);
        EXPECT_EQ(column(dialog->sessiontable, 0), QStringList{"R2"});
        press(dialog->saveBtn);
    });
    manager->slot_openPatientEditor(open1);
    manager.reset();
    EXPECT_EQ(db.rows("sessions", {"sessionLabel"}), QStringList{"R2"});
}

// What the add dialogs hand over joins the editor's changes: the new patient and the new
// recording show at once under keys that stay theirs, can be edited before Save, and Save
// stores them as shown.
TEST_F(PatientEditorDialogTest, PatientsAndRecordingsAddedInTheEditor)
{
    const int p1 = addPatient("P1", {{"R1", {"a.TRC"}}});
    open();
    const QString b = makeFile(folder, "b.TRC");
    const QString c = makeFile(folder, "c.TRC");
    // As AddPatientSession does: its start of the transaction, then its result.
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "slot_startTransaction"));
    emit dialog->sig_createNewPatient("P2", "Neu", "Frau", "1980-02-02", "R9", "2024-07-01 00:00:00", "Fz", false, {c}, {});
    EXPECT_EQ(column(dialog->patienttable, 0), QStringList({"P1", "P2"}));
    dialog->patienttable->selectRow(rowOf(dialog->patienttable, "P1"));
    ASSERT_EQ(dialog->getSelectedPatientID(), p1);
    emit dialog->sig_createNewSession(p1, "R2", "2024-06-01 00:00:00", "Fz", false, {b}, {});
    EXPECT_EQ(column(dialog->sessiontable, 0), QStringList({"R1", "R2"}));
    dialog->sessiontable->item(rowOf(dialog->sessiontable, "R2"), 0)->setText("R2-renamed");
    dialog->patienttable->selectRow(rowOf(dialog->patienttable, "P2"));
    EXPECT_EQ(column(dialog->sessiontable, 0), QStringList{"R9"});
    EXPECT_EQ(column(dialog->filetable, 0), QStringList{c});
    dialog->patienttable->item(rowOf(dialog->patienttable, "P2"), 2)->setText("Frau-Neu");
    press(dialog->saveBtn);
    manager.reset();
    const QStringList patients = db.rows("patients", {"patientID", "patientLabel", "surname"});
    ASSERT_EQ(patients.size(), 2);
    EXPECT_EQ(decipher(patients[1].section('|', 1, 1)), QStringLiteral("P2"));
    EXPECT_EQ(decipher(patients[1].section('|', 2, 2)), QStringLiteral("Frau-Neu"));
    QStringList labels;
    for (const QString &row : db.rows("sessions", {"sessionID", "sessionLabel"}))
        labels << row.section('|', 1);
    EXPECT_EQ(labels, QStringList({"R1", "R9", "R2-renamed"}));
    EXPECT_EQ(db.rows("fileassociations", {"filepath"}).size(), 3);
}

// Opening a stored recording: every file there opens without a box; a missing file is named in
// a warning and still handed over; a recording none of whose files is there opens nothing. A
// stored "Unknown" reference in any letter case is handed over as "Unknown".
TEST_F(PatientEditorDialogTest, OpeningAStoredRecording)
{
    const int p = addPatient("P1", {{"R1", {"a.TRC", "b.TRC"}}, {"R2", {"c.TRC"}}, {"R3", {"d.TRC"}}});
    std::vector<int> ids;
    ASSERT_TRUE(manager->getSessionIDsForPatient(p, ids));
    std::sort(ids.begin(), ids.end());
    QSqlQuery(manager->connection().database)
        .exec(QStringLiteral("UPDATE sessions SET referenceElectrode = 'UNKNOWN' WHERE sessionID = %1").arg(ids[1]));
    ASSERT_TRUE(QFile::remove(folder + "/b.TRC"));
    ASSERT_TRUE(QFile::remove(folder + "/d.TRC"));
    QSignalSpy opened(manager.get(), &PatientManager::sig_openFilesFromSession);
    ModalAnswerer answerer;

    manager->slot_openSession(ids[1]);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.last().at(0).toStringList(), QStringList{folder + "/c.TRC"});
    EXPECT_EQ(opened.last().at(4).toString(), QStringLiteral("Unknown"));
    EXPECT_TRUE(answerer.asked.isEmpty());

    manager->slot_openSession(ids[0]);
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened.last().at(0).toStringList(), QStringList({folder + "/a.TRC", folder + "/b.TRC"}));
    EXPECT_EQ(opened.last().at(3).toString(), QStringLiteral("R1"));
    EXPECT_EQ(opened.last().at(4).toString(), QStringLiteral("Cz"));
    ASSERT_EQ(answerer.asked.size(), 1);
    EXPECT_EQ(answerer.asked[0].title, QStringLiteral("Recording open warning"));
    EXPECT_EQ(answerer.asked[0].text,
              QStringLiteral("It seems that one or more files associated with this recording are not existing anymore "
                             "at their file location:\n%1/b.TRC\nThe remaining recording will be opened for review "
                             "purposes only")
                  .arg(folder));

    manager->slot_openSession(ids[2]);
    EXPECT_EQ(opened.count(), 2);
    ASSERT_EQ(answerer.asked.size(), 2);
    EXPECT_EQ(answerer.asked[1].title, QStringLiteral("Recording open error"));
}

// The editor is asked for with the open recording's patient, or -1 for both without one; an
// edit of a column the patient table does not have is refused before any statement.
TEST_F(PatientEditorDialogTest, OpeningTheEditorAndRefusedColumns)
{
    const int p = addPatient("P1", {{"R1", {"a.TRC"}}});
    std::vector<int> ids;
    ASSERT_TRUE(manager->getSessionIDsForPatient(p, ids));
    QSignalSpy asked(manager.get(), &PatientManager::sig_openPatientEditor);
    for (int session : {ids.front(), -1}) {
        QTimer::singleShot(0, dialog, [this] { press(dialog->cancelBtn); });
        manager->slot_openPatientEditor(session);
    }
    ASSERT_EQ(asked.count(), 2);
    EXPECT_EQ(asked.at(0), QList<QVariant>({p, ids.front()}));
    EXPECT_EQ(asked.at(1), QList<QVariant>({-1, -1}));

    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    LogCapture log;
    manager->slot_patientRowChanged(p, 4, "x");
    EXPECT_EQ(terminate.count(), 1);
    EXPECT_EQ(LogCapture::count(QtCriticalMsg, "PatientManager::slot_patientRowChanged - Invalid table column, query can "
                                               "not be built."),
              1);
    manager.reset();
    EXPECT_EQ(db.rows("patients", {"patientID"}).size(), 1);
}

// The editor is made once, when the viewer starts, and lives as long as it. A recording stored
// later starts after that moment: opening its date cell and leaving it with Enter keeps the start,
// and Save stores it unchanged.
TEST_F(PatientEditorDialogTest, ARecordingStartedAfterTheEditorWasMadeKeepsItsStart)
{
    QTest::qWait(1100);
    const QString start = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    manager->slot_createNewPatient("P1", "F", "S", "1970-01-01", "R1", start, "Cz", false,
                                   {makeFile(folder, "a.TRC")}, {});
    open();
    QTableWidgetItem *cell = dialog->sessiontable->item(rowOf(dialog->sessiontable, "R1"), 1);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->text(), start);
    dialog->sessiontable->editItem(cell);
    auto *editor = dialog->sessiontable->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text().toStdString(), start.toStdString());
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes its editor from the event loop.
    QTest::qWait(50);
    EXPECT_EQ(dialog->sessiontable->viewport()->findChild<QLineEdit *>(), nullptr);
    EXPECT_EQ(cell->text().toStdString(), start.toStdString());
    press(dialog->saveBtn);
    manager.reset();
    EXPECT_EQ(db.rows("sessions", {"sessionID", "sessiondate"}).join(',').toStdString(), ("1|" + start).toStdString());
}
