// The patient editor's "Add file(s) to selected recording" over a real patient database
// (embedded Firebird and MariaDB) with Micromed recordings written for the test: the chosen
// files join the editor's unsaved changes (dropped by Discard, stored by Save), files of another
// recording and files the recording already shows are left out, and the checks on type and, once
// the recording has results, on its start refuse files. Read back with isql-fb and mariadb.
#include "AES_Decrypt.h"
#include "ApplicationLogger.h"
#include "DialogTestSupport.h"
#include "PatientEditorDialog.h"
#include "RecordingFilesFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>

using namespace PatientTestSupport;
using DialogTestSupport::MessageBoxAnswerer;

namespace {

class PatientEditorAddFiles : public RecordingFilesFixture
{
protected:
    PatientEditorAddFiles()
        : RecordingFilesFixture(true, QStringLiteral("ORVViewer_V2_1"), QStringLiteral("editor-add"))
    {
    }

    void SetUp() override
    {
        RecordingFilesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        dialog = manager->getPatientEditorDialog();
        ASSERT_NE(dialog, nullptr);
        stored = recording("stored.TRC", {2023, 5, 17, 10, 0, 0});
        held = recording("held.TRC", {2023, 5, 17, 12, 0, 0});
        manager->slot_createNewPatient("P1", "Eva", "Roth", "1980-01-01", "R1", "2023-05-17 10:00:00", "Cz", false,
                                       {stored}, {"2023-05-17 10:00:00"});
        manager->slot_createNewPatient("P2", "Max", "Berg", "1970-02-02", "R2", "2023-05-17 12:00:00", "Cz", false,
                                       {held}, {"2023-05-17 12:00:00"});
        dialog->setFileChooser([this](QWidget *, const QString &caption, const QString &start, const QString &) {
            captions << caption;
            startFolders << start;
            return choice;
        });
    }
    void TearDown() override
    {
        if (dialog)
            dialog->hide();
    }

    // The editor as its opening shows it, with patient P1 and its recording R1 selected.
    void openAtR1()
    {
        manager->slot_updatePatientData();
        dialog->show();
        manager->updatePatientInfo();
        for (int row = 0; row < dialog->patienttable->rowCount(); ++row)
            if (dialog->patienttable->item(row, 0)->text() == QLatin1String("P1"))
                dialog->patienttable->selectRow(row);
        ASSERT_EQ(dialog->sessiontable->rowCount(), 1);
        dialog->sessiontable->selectRow(0);
    }

    QStringList shownFiles() const
    {
        QStringList files;
        for (int row = 0; row < dialog->filetable->rowCount(); ++row)
            files << dialog->filetable->item(row, 0)->text();
        files.sort();
        return files;
    }

    void press(QPushButton *button)
    {
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
    }

    // Stored files as "recording label|path|start", read by the engine's own client.
    QStringList storedFiles()
    {
        manager.reset();
        QMap<QString, QString> labels;
        for (const QString &row : db.rows("sessions", {"sessionID", "sessionLabel"}))
            labels.insert(row.section('|', 0, 0), row.section('|', 1));
        QStringList files;
        for (const QString &row : db.rows("fileassociations", {"fileassocid", "sessionid", "filepath", "startTime"}))
            files << labels.value(row.section('|', 1, 1)) + QLatin1Char('|') + row.section('|', 2);
        files.sort();
        return files;
    }

    // Adds the chosen files to R1 as a user does, answering the local-drive question with Yes.
    void addToR1(const QStringList &files)
    {
        choice = files;
        MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes}});
        press(dialog->addfiletorecordingBtn);
    }

    QTableWidgetItem *fileItem(const QString &path) const
    {
        for (int row = 0; row < dialog->filetable->rowCount(); ++row)
            if (dialog->filetable->item(row, 0)->text() == path)
                return dialog->filetable->item(row, 0);
        return nullptr;
    }

    QTableWidgetItem *patientItem(const QString &label, int column) const
    {
        for (int row = 0; row < dialog->patienttable->rowCount(); ++row)
            if (dialog->patienttable->item(row, 0)->text() == label)
                return dialog->patienttable->item(row, column);
        return nullptr;
    }

    QPointer<PatientEditorDialog> dialog;
    QString stored, held;
    QStringList choice, captions, startFolders;
};

TEST_P(PatientEditorAddFiles, ChosenFilesJoinTheUnsavedChanges)
{
    const QString later = recording("later.TRC", {2023, 5, 17, 11, 0, 0});
    // The same name in other letter case is another file here.
    const QString otherCase = recording("STORED.TRC", {2023, 5, 17, 11, 30, 0});
    choice = QStringList{later, held, stored, otherCase};
    openAtR1();
    {
        MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes}});
        press(dialog->addfiletorecordingBtn);
        QStringList boxes;
        for (const QString &box : answerer.boxes)
            if (!box.startsWith(QLatin1String("File access")))
                boxes << box;
        ASSERT_EQ(boxes.size(), 1) << answerer.boxes.join('\n').toStdString();
        EXPECT_EQ(boxes.first(),
                  QStringLiteral("File already present in another recording: The files:\n") + held
                      + QStringLiteral("; \nare already captured by another recording.  See recording R2 of patient "
                                       "\nPatientLabel: P2\nFirstname: Max\nLastname: Berg\n\nThe files, which "
                                       "already exist in another recording, will not be inserted."));
    }
    EXPECT_EQ(captions, QStringList{"Select patient EEG files"});
    EXPECT_TRUE(dialog->isTransactionOpen());
    EXPECT_EQ(shownFiles(), QStringList({otherCase, later, stored}));

    // Discard drops them.
    press(dialog->cancelBtn);
    EXPECT_FALSE(dialog->isTransactionOpen());
    openAtR1();
    EXPECT_EQ(shownFiles(), QStringList{stored});

    // Chosen again from the folder remembered last time, and kept by Save.
    choice = QStringList{later, otherCase};
    {
        MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes}});
        press(dialog->addfiletorecordingBtn);
    }
    EXPECT_EQ(startFolders.value(1), folder);
    press(dialog->saveBtn);
    EXPECT_EQ(storedFiles(), QStringList({"R1|" + otherCase + "|2023-05-17 11:30:00", "R1|" + later + "|2023-05-17 11:00:00",
                                          "R1|" + stored + "|2023-05-17 10:00:00", "R2|" + held + "|2023-05-17 12:00:00"}));
}

TEST_P(PatientEditorAddFiles, RefusedFilesAreNotAdded)
{
    // R1 of P1 becomes a recording with results.
    ASSERT_NO_FATAL_FAILURE(giveResults("P1"));
    const auto [other, earlier, equal] = checkedFiles();
    struct Case
    {
        QStringList files;
        QString box;  // empty: added without a message
    };
    const QList<Case> cases{
        {{}, ""},                                        // nothing chosen
        {{other}, "Files have different types"},         // another type than the recording's file
        {{equal, other}, "Files have different types"},  // two types among the chosen files
        {{earlier}, "Files cannot be added"},            // starts before the recording
        {{stored}, ""},                                  // already shown: nothing to add
        {{equal}, ""},                                   // the same start as the recording's begin passes
    };
    openAtR1();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files.join(' ').toStdString());
        choice = c.files;
        MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes}});
        press(dialog->addfiletorecordingBtn);
        QStringList titles = answerer.titles();
        titles.removeAll(QStringLiteral("File access"));
        EXPECT_EQ(titles, c.box.isEmpty() ? QStringList() : QStringList{c.box});
    }
    EXPECT_EQ(shownFiles(), QStringList({equal, stored}));
    press(dialog->saveBtn);
    EXPECT_EQ(storedFiles(), QStringList({"R1|" + equal + "|2023-05-17 10:00:00", "R1|" + stored + "|2023-05-17 10:00:00",
                                          "R2|" + held + "|2023-05-17 12:00:00"}));
}

// R1 has no results: a file that would make it longer than 10 days is still refused with the
// box, and the editor goes on with its unsaved changes.
TEST_P(PatientEditorAddFiles, FilesThatMakeARecordingWithoutResultsTooLongAreRefused)
{
    const QString late = recording("late.TRC", {2023, 5, 28, 10, 0, 0});
    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    openAtR1();
    choice = QStringList{late};
    MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes}});
    press(dialog->addfiletorecordingBtn);
    QStringList titles = answerer.titles();
    titles.removeAll(QStringLiteral("File access"));
    EXPECT_EQ(titles, QStringList{QStringLiteral("Files cannot be added")});
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_EQ(shownFiles(), QStringList{stored});
    press(dialog->saveBtn);
    EXPECT_EQ(storedFiles(), QStringList({"R1|" + stored + "|2023-05-17 10:00:00", "R2|" + held + "|2023-05-17 12:00:00"}));
}

// Files added in the editor get their keys from the database once; a file row edited before Save
// (its path changed in the table) is stored as edited.
TEST_P(PatientEditorAddFiles, FilesAddedInTheEditorCanBeEditedBeforeSave)
{
    const QString later = recording("later.TRC", {2023, 5, 17, 11, 0, 0});
    const QString moved = recording("moved.TRC", {2023, 5, 17, 11, 0, 0});
    openAtR1();
    addToR1({later});
    QTableWidgetItem *added = fileItem(later);
    ASSERT_NE(added, nullptr);
    const int key = added->data(Qt::UserRole).toInt();
    added->setText(moved);
    // The table refilled from the database still shows the row under the same key.
    manager->slot_updatePatientData();
    dialog->sessiontable->selectRow(0);
    ASSERT_NE(fileItem(moved), nullptr) << shownFiles().join('\n').toStdString();
    EXPECT_EQ(fileItem(moved)->data(Qt::UserRole).toInt(), key);
    press(dialog->saveBtn);
    EXPECT_EQ(storedFiles(), QStringList({"R1|" + moved + "|2023-05-17 11:00:00", "R1|" + stored + "|2023-05-17 10:00:00",
                                          "R2|" + held + "|2023-05-17 12:00:00"}));
}

// The audit trail holds what Save stored, with the values as the user entered them (a patient's
// name included), in the enciphered audit log only; what Discard dropped leaves no line.
TEST_P(PatientEditorAddFiles, SavedChangesAreAuditedWithTheValuesAsEntered)
{
    const QString later = recording("later.TRC", {2023, 5, 17, 11, 0, 0});
    int p1 = -1;
    ASSERT_TRUE(manager->isPatientWithSameNamePresent(p1, "P1", {}, {}, {}));
    const QString logFolder = QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log");
    int r1 = -1;
    {
        ApplicationLogger logger(QStringLiteral("quorvex"));
        logger.transactionLogEnabled = true;
        ASSERT_TRUE(logger.init(false));

        openAtR1();
        patientItem("P1", 1)->setText(QStringLiteral("Jürgen"));
        addToR1({later});
        ASSERT_EQ(shownFiles(), QStringList({later, stored}));
        press(dialog->cancelBtn);

        openAtR1();
        r1 = dialog->getSelectedSessionID();
        patientItem("P1", 1)->setText(QStringLiteral("Jürgen"));
        patientItem("P1", 3)->setText(QStringLiteral("1981-02-03"));
        addToR1({later});
        press(dialog->saveBtn);
    }

    const QStringList audits = QDir(logFolder).entryList({QStringLiteral("quorvex_*_transaction.log")}, QDir::Files);
    ASSERT_EQ(audits.size(), 1) << QDir(logFolder).entryList().join(' ').toStdString();
    const QString audit = AES_Decrypt_Config().decryptFromBase64(
        QString::fromLatin1(QuorvexTest::readFile(logFolder + QLatin1Char('/') + audits.first())));
    QStringList lines;
    for (const QString &line : audit.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Transaction:")) && !line.startsWith(QLatin1String("Transaction: Quorvex version")))
            lines << line;
    EXPECT_EQ(lines,
              QStringList({QStringLiteral("Transaction: database update for patient: %1, field: forename, value: Jürgen, "
                                          "error: ").arg(p1),
                           QStringLiteral("Transaction: database update for patient: %1, field: birthdate, value: "
                                          "1981-02-03, error: ").arg(p1),
                           QStringLiteral("Transaction: Inserted EEG file into database: sessionid, filepath, startTime, "
                                          "modality:  %1 %2 2023-05-17 11:00:00 EEG")
                               .arg(r1)
                               .arg(later)}))
        << audit.toStdString();
    // The plain application log carries no patient data.
    for (const QString &name : QDir(logFolder).entryList({QStringLiteral("quorvex_*.log")}, QDir::Files)) {
        if (!name.endsWith(QLatin1String("_transaction.log"))) {
            EXPECT_FALSE(QString::fromUtf8(QuorvexTest::readFile(logFolder + QLatin1Char('/') + name))
                             .contains(QStringLiteral("Jürgen")))
                << name.toStdString();
        }
    }
    EXPECT_EQ(storedFiles(), QStringList({"R1|" + later + "|2023-05-17 11:00:00", "R1|" + stored + "|2023-05-17 10:00:00",
                                          "R2|" + held + "|2023-05-17 12:00:00"}));
}

// Files added to a recording another workstation deleted meanwhile are not stored: on their own
// and in the editor's unsaved changes the addition ends in the critical error, and no file row is
// left behind for a recording nobody can reach any more.
TEST_P(PatientEditorAddFiles, FilesAddedToARecordingThatIsGoneAreNotStored)
{
    QStringList added;
    for (const bool inEditor : {false, true}) {
        SCOPED_TRACE(inEditor ? "in the editor" : "on their own");
        const QString later = recording(inEditor ? "later3.TRC" : "later4.TRC", {2023, 5, 17, 11, 0, 0});
        added << later;
        const QString label = inEditor ? QStringLiteral("P3") : QStringLiteral("P4");
        const QString own = recording(inEditor ? "p3.TRC" : "p4.TRC", {2023, 5, 17, 10, 0, 0});
        manager->slot_createNewPatient(label, "Ida", "Kern", "1990-03-03", "R3", "2023-05-17 10:00:00", "Cz", false,
                                       {own}, {"2023-05-17 10:00:00"});
        int patientID = -1;
        std::vector<int> sessions;
        ASSERT_TRUE(manager->isPatientWithSameNamePresent(patientID, label, {}, {}, {}));
        ASSERT_TRUE(manager->getSessionIDsForPatient(patientID, sessions));
        ASSERT_EQ(sessions.size(), 1u);
        QSqlQuery query(manager->connection().database);
        QString error;
        ASSERT_TRUE(manager->connection().executePreparedDeleteQuery(
            QStringLiteral("DELETE FROM sessions WHERE sessionID = ?"), {sessions.front()}, query, error))
            << error.toStdString();
        query = QSqlQuery();
        QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
        if (inEditor)
            manager->slot_startTransaction();
        manager->slot_addFilesToExistingSession(sessions.front(), false, {later});
        EXPECT_EQ(terminate.count(), 1);
        if (inEditor) {
            manager->slot_finishTransaction();
            EXPECT_FALSE(manager->isTransactionRunning());
        }
    }
    QStringList paths;
    for (const QString &row : db.rows("fileassociations", {"fileassocid", "filepath"}))
        paths << row.section('|', 1);
    for (const QString &path : added)
        EXPECT_FALSE(paths.contains(path)) << paths.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, PatientEditorAddFiles, ::testing::Values(Kind::Firebird, Kind::MySql),
                         RecordingFilesFixture::engineName);

}  // namespace
