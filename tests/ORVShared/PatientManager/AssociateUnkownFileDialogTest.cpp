// The "Associate files" dialog over a real patient database (embedded Firebird and MariaDB) with
// Micromed recordings written for the test: files no recording holds are added to a stored
// recording and opened, and refused when they are of another type or, once the recording has
// results, start before it; a new patient for a recording whose channel labels carry prefixes
// gets the recording's reference electrode. Read back with isql-fb and mariadb. Driven offscreen.
#include "AddPatientSession.h"
#include "AssociateUnkownFileDialog.h"
#include "DialogTestSupport.h"
#include "RecordingFilesFixture.h"
#include "UnreadableRow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>

using namespace PatientTestSupport;
using DialogTestSupport::MessageBoxAnswerer;

namespace {

TEST(RecordingFileRules, OneTypeOfFile)
{
    struct Case
    {
        QStringList files;
        bool oneType;
    };
    const Case cases[] = {
        {{"/d/a.EEG", "/d/b.eeg"}, true},
        {{"/d/a.001", "/d/a.002", "/d/a.010"}, true},  // the parts of a split recording
        {{"/d/a.001", "/d/a.edf"}, false},
        {{"/d/a.edf", "/d/a.erd"}, false},
        {{"/d/only.trc"}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecordingFileRules::haveOneType(c.files), c.oneType) << c.files.join(' ').toStdString();
}

class AssociateUnkownFileDialogEngines : public RecordingFilesFixture
{
protected:
    AssociateUnkownFileDialogEngines() : RecordingFilesFixture(false, QString(), QStringLiteral("unknown")) {}

    void SetUp() override
    {
        RecordingFilesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        dialog = manager->getAssociateUnkownFileDialog();
        ASSERT_NE(dialog, nullptr);
        stored = recording("stored.TRC", {2023, 5, 17, 10, 0, 0});
        manager->slot_createNewPatient("P1", "Eva", "Roth", "1980-01-01", "R1", "2023-05-17 10:00:00", "Cz", false,
                                       {stored}, {"2023-05-17 10:00:00"});
    }

    // The viewer's way in: the unknown files stored in the manager, the tables refilled, the
    // dialog shown; the first patient and recording are selected.
    void showFor(const QStringList &files)
    {
        manager->setActuallyFilesToOpen(files);
        manager->updatePatientInfo();
        dialog->show();
        dialog->patienttable->selectRow(0);
        ASSERT_EQ(dialog->sessiontable->rowCount(), 1);
        dialog->sessiontable->selectRow(0);
        ASSERT_EQ(dialog->filetable->rowCount(), 1);
    }

    QStringList storedFiles()
    {
        QStringList files;
        for (const QString &row : db.rows("fileassociations", {"fileassocid", "filepath", "startTime"}))
            files << row.section('|', 1);
        return files;
    }

    AssociateUnkownFileDialog *dialog = nullptr;
    QString stored;
};

TEST_P(AssociateUnkownFileDialogEngines, FilesAreAddedToTheSelectedRecordingAndOpened)
{
    const QString later = recording("later.TRC", {2023, 5, 17, 11, 0, 0});
    MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes}});
    showFor({later});
    QSignalSpy opened(manager.get(), &PatientManager::sig_openFilesFromSession);
    QTest::mousePress(dialog->addfiletorecordingBtn, Qt::LeftButton);
    ASSERT_EQ(opened.count(), 1) << answerer.boxes.join('\n').toStdString();
    EXPECT_EQ(opened.at(0).at(0).toStringList(), QStringList({stored, later}));
    EXPECT_EQ(opened.at(0).at(3).toString(), QStringLiteral("R1"));
    EXPECT_FALSE(dialog->isVisible());
    manager.reset();
    EXPECT_EQ(storedFiles(), QStringList({stored + "|2023-05-17 10:00:00", later + "|2023-05-17 11:00:00"}));
}

TEST_P(AssociateUnkownFileDialogEngines, RefusedFilesLeaveTheRecordingAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(giveResults("P1"));
    const auto [other, earlier, equal] = checkedFiles();
    struct Case
    {
        QString file;
        QString box;  // empty: added
    };
    const QList<Case> cases{
        {other, "Files have different types"},
        {earlier, "Files cannot be added"},
        {equal, ""},  // the same start as the recording's begin passes
    };
    QSignalSpy opened(manager.get(), &PatientManager::sig_openFilesFromSession);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes}});
        showFor({c.file});
        QTest::mousePress(dialog->addfiletorecordingBtn, Qt::LeftButton);
        QStringList titles = answerer.titles();
        titles.removeAll(QStringLiteral("File access"));
        EXPECT_EQ(titles, c.box.isEmpty() ? QStringList() : QStringList{c.box});
        EXPECT_EQ(dialog->isVisible(), !c.box.isEmpty());
    }
    EXPECT_EQ(opened.count(), 1);
    manager.reset();
    QStringList paths;
    for (const QString &row : storedFiles())
        paths << row.section('|', 0, 0);
    EXPECT_EQ(paths, QStringList({stored, equal}));
}

// A recording whose runs cannot be read may have results: a file starting before it, which the
// results would refuse, is not taken for one of a recording without results. Nothing is stored
// or opened and the read failure ends the application.
TEST_P(AssociateUnkownFileDialogEngines, FilesForARecordingWhoseRunsCannotBeReadAreNotAdded)
{
    ASSERT_NO_FATAL_FAILURE(giveResults("P1"));
    const QString earlier = checkedFiles().earlier;
    QSqlQuery q(manager->connection().database);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE pluginName = 'spikes'"))
                && q.next())
        << q.lastError().text().toStdString();
    const QString run = q.value(0).toString();
    q.finish();
    for (const QString &statement : QuorvexTest::unreadableRowStatements(
             QStringLiteral("SessionsWorkedUp"),
             {QStringLiteral("sessionWorkUpID INTEGER"), QStringLiteral("sessionID INTEGER"),
              QStringLiteral("pluginName VARCHAR(100)"), QStringLiteral("isCalculating INTEGER")},
             QStringLiteral("sessionWorkUpID"), QStringLiteral("sessionID"), run))
        ASSERT_TRUE(q.exec(statement)) << statement.toStdString() << ": " << q.lastError().text().toStdString();

    MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes}});
    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    QSignalSpy opened(manager.get(), &PatientManager::sig_openFilesFromSession);
    showFor({earlier});
    QTest::mousePress(dialog->addfiletorecordingBtn, Qt::LeftButton);
    EXPECT_GE(terminate.count(), 1);
    EXPECT_EQ(opened.count(), 0);
    manager.reset();
    EXPECT_EQ(storedFiles(), QStringList({stored + "|2023-05-17 10:00:00"}));
}

// A file that would make a recording without results longer than 10 days is refused with the
// box, as for a recording with results, and the application goes on: nothing is stored.
TEST_P(AssociateUnkownFileDialogEngines, FilesThatMakeARecordingWithoutResultsTooLongAreRefused)
{
    const QString late = recording("late.TRC", {2023, 5, 28, 10, 0, 0});
    MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes}});
    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    QSignalSpy opened(manager.get(), &PatientManager::sig_openFilesFromSession);
    showFor({late});
    QTest::mousePress(dialog->addfiletorecordingBtn, Qt::LeftButton);
    QStringList titles = answerer.titles();
    titles.removeAll(QStringLiteral("File access"));
    EXPECT_EQ(titles, QStringList{QStringLiteral("Files cannot be added")});
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(dialog->isVisible());
    manager.reset();
    EXPECT_EQ(storedFiles(), QStringList({stored + "|2023-05-17 10:00:00"}));
}

// The recordings of the selected patient are listed with their own dates: the one made through
// the dialogs and one registered from the viewer's command line, each dated by its files' start.
TEST_P(AssociateUnkownFileDialogEngines, EachRecordingShowsItsOwnDate)
{
    const QString second = recording("second.TRC", {2023, 6, 2, 8, 30, 15});
    manager->setActuallyFilesToOpen({second});
    ASSERT_EQ(manager->insertNewRecordingBySilentCMD(
                  {QStringLiteral("viewer"), "/FNAME:" + second, QStringLiteral("/PID:P1"), QStringLiteral("/TID:R2")}),
              0);
    manager->setActuallyFilesToOpen({recording("unknown.TRC", {2023, 7, 1, 9, 0, 0})});
    manager->updatePatientInfo();
    dialog->show();
    dialog->patienttable->selectRow(0);
    ASSERT_EQ(dialog->sessiontable->rowCount(), 2);
    QStringList shown;
    for (int row = 0; row < 2; ++row)
        shown << dialog->sessiontable->item(row, 0)->text() + " " + dialog->sessiontable->item(row, 1)->text();
    shown.sort();
    EXPECT_EQ(shown.join(", ").toStdString(), "R1 2023-05-17 10:00:00, R2 2023-06-02 08:30:15");
}

INSTANTIATE_TEST_SUITE_P(Engines, AssociateUnkownFileDialogEngines, ::testing::Values(Kind::Firebird, Kind::MySql),
                         RecordingFilesFixture::engineName);

// A recording registered from the command line, its files named in another order than the sorted
// one they are opened and stored in: each stored file keeps its own start time (they were paired
// by position, so each file got the other's).
TEST_P(AssociateUnkownFileDialogEngines, FilesRegisteredFromTheCommandLineKeepTheirOwnStartTimes)
{
    const QString early = recording("a_early.TRC", {2023, 6, 2, 8, 0, 0});
    const QString late = recording("b_late.TRC", {2023, 6, 2, 9, 0, 0});
    manager->setActuallyFilesToOpen({early, late});
    ASSERT_EQ(manager->insertNewRecordingBySilentCMD({QStringLiteral("viewer"), QStringLiteral("/FNAME:") + late +
                                                          QStringLiteral("-;-") + early,
                                                      QStringLiteral("/PID:P9"), QStringLiteral("/TID:R9")}),
              0);
    QStringList times;
    for (const QString &row : db.rows("fileassociations", {"fileassocid", "filepath", "startTime"}))
        if (row.section('|', 1, 1) != stored)
            times << QFileInfo(row.section('|', 1, 1)).fileName() + QLatin1Char('|') + row.section('|', 2, 2).left(19);
    times.sort();
    EXPECT_EQ(times, (QStringList{QStringLiteral("a_early.TRC|2023-06-02 08:00:00"),
                                  QStringLiteral("b_late.TRC|2023-06-02 09:00:00")}));
}

// The channel prefixes the application ships ("EEG" before a label, "-REF" after it): a
// recording of unknown files whose labels read "EEG Fp1", "Fp2-REF" and "EEG F3" over a common
// reference Cz gets that reference when the user makes a new patient for it in the "Associate
// files" dialog, as the viewer offers it; the stored recording then reports its reference as one
// the file gives (so the patient editor keeps it). The prefix file is the one in the
// application's Resources folder, found from the application folder as the viewer finds it.
class ChannelPrefixes : public AssociateUnkownFileDialogEngines
{
protected:
    void SetUp() override
    {
        AssociateUnkownFileDialogEngines::SetUp();
        previousFolder = QDir::currentPath();
        QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    }
    void TearDown() override { QDir::setCurrent(previousFolder); }

    QString previousFolder;
};

TEST_P(ChannelPrefixes, ReferenceOfARecordingWithPrefixedLabels)
{
    const QString file = folder + QStringLiteral("/prefixed.EEG");
    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(QStringLiteral("python3"),
                    {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/hulvo_fixture.py"), file,
                     QStringLiteral("--channels"), QStringLiteral("4"), QStringLiteral("--labels"),
                     QStringLiteral("EEG Fp1,Fp2-REF,EEG F3,ECG"), QStringLiteral("--refs"),
                     QStringLiteral("Cz,Cz,Cz,X"), QStringLiteral("--parts"), QStringLiteral("16@0")});
    ASSERT_TRUE(generator.waitForFinished(120000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAll().toStdString();

    // What the viewer hands over once the artefact separation has named its standard electrodes.
    const std::vector<QString> standard{"Fp1", "Fp2", "F3", "F4", "C3", "C4", "Cz", "Pz", "O1", "O2"};
    QStringList labels;
    for (const QString &label : standard)
        labels << label;
    manager->setStandardElectrodeVector(standard);
    dialog->setStandardElectrodes(standard);
    dialog->setStandardElectrodeList(labels);

    manager->setActuallyFilesToOpen({file});
    manager->updatePatientInfo();
    dialog->show();
    QString shownReference;
    bool referenceEditable = true;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *add = qobject_cast<AddPatientSession *>(QApplication::activeModalWidget());
        if (!add)
            return;
        poll.stop();
        shownReference = add->recordingRefElecLineEdit->text();
        referenceEditable = add->recordingRefElecLineEdit->isEnabled();
        add->patientLabelLineEdit->setText(QStringLiteral("H1"));
        QTest::mousePress(add->insertToPatientsBtn, Qt::LeftButton);
    });
    poll.start();
    // Without the prefixes the reference stays undefined, which the dialog asks about.
    MessageBoxAnswerer answerer({{QStringLiteral("Reference electrode undefined"), QMessageBox::No}});
    QSignalSpy opened(manager.get(), &PatientManager::sig_openFilesFromSession);
    QTest::mousePress(dialog->createNewPatBtn, Qt::LeftButton);
    EXPECT_EQ(shownReference, QStringLiteral("Cz")) << answerer.boxes.join('\n').toStdString();
    EXPECT_FALSE(referenceEditable);
    ASSERT_EQ(opened.count(), 1) << answerer.boxes.join('\n').toStdString();
    EXPECT_EQ(opened.at(0).at(4).toString(), QStringLiteral("Cz"));
    EXPECT_TRUE(manager->isRefElecFromFile(opened.at(0).at(1).toInt()));

    manager.reset();
    QStringList sessions;
    for (const QString &row : db.rows("sessions", {"sessionID", "referenceElectrode"}))
        sessions << row.section('|', 1);
    EXPECT_EQ(sessions, QStringList({"Cz", "Cz"}));  // R1 as stored in SetUp, and the new recording
}

// The viewer in another language: the reading of a recording names an undefined reference in
// the translation of "Unknown". A recording whose files give no reference for two standard
// channels leaves its reference the user's to change, in English as in German.
class GermanUnknown : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        return qstrcmp(source, "Unknown") == 0 && qstrcmp(context, "AddPatientSession") == 0
                   ? QStringLiteral("Unbekannt")
                   : QString();
    }
};

TEST_P(ChannelPrefixes, AReferenceTheFilesDoNotGiveIsTheUsersInEveryLanguage)
{
    // A recording of the channels Fp1 and Fp2, each against Cz.
    const QString file = folder + QStringLiteral("/referenced.EEG");
    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(QStringLiteral("python3"),
                    {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/hulvo_fixture.py"), file,
                     QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--labels"),
                     QStringLiteral("Fp1,Fp2"), QStringLiteral("--refs"), QStringLiteral("Cz,Cz"),
                     QStringLiteral("--parts"), QStringLiteral("16@0")});
    ASSERT_TRUE(generator.waitForFinished(120000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAll().toStdString();
    manager->slot_createNewPatient("P2", "Jan", "Kohl", "1990-01-01", "R2", "2023-05-18 09:00:00", "Cz", false, {file},
                                   {});
    int patientID = -1;
    std::vector<int> sessions;
    ASSERT_TRUE(manager->isPatientWithSameNamePresent(patientID, QStringLiteral("P2"), {}, {}, {}));
    ASSERT_TRUE(manager->getSessionIDsForPatient(patientID, sessions));
    ASSERT_EQ(sessions.size(), 1u);
    struct Case
    {
        std::vector<QString> standard;
        bool fromFile;
    };
    const Case cases[] = {
        {{"Fp1", "Fp2", "Cz"}, true},
        {{"Fp1", "Cz"}, false},  // one standard channel only
        {{}, false},
    };
    for (bool german : {false, true}) {
        GermanUnknown translation;
        if (german)
            QCoreApplication::installTranslator(&translation);
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << (german ? "German, " : "English, ") << c.standard.size()
                                              << " standard labels");
            manager->setStandardElectrodeVector(c.standard);
            EXPECT_EQ(manager->isRefElecFromFile(sessions.front()), c.fromFile);
        }
        QCoreApplication::removeTranslator(&translation);
    }
}

INSTANTIATE_TEST_SUITE_P(Firebird, ChannelPrefixes, ::testing::Values(Kind::Firebird),
                         RecordingFilesFixture::engineName);

}  // namespace
