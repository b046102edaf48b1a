// The main window's roads to a recording, offscreen, on an embedded Firebird database that the
// patient manager and the temporary session share: a second start's hand-over, a drop, the
// read-only file dialog and the patient manager's file dialog, each with files the database holds
// and files it does not; then the reset cycle, closing, and the study-file mode.
#include "MainWindow.h"

#include "OpenPatientDialog.h"

#include "CommonConfig.h"
#include "EncryptedJsonSettings.h"
#include "EEGPlot.h"
#include "ErrorCodesMsg.h"
#include "PatientTestSupport.h"
#include "Plot.h"
#include "RecordingOpening.h"
#include "SettingsPaths.h"
#include "StudySelectionDialog.h"
#include "ViewerRunningMode.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTableView>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace PatientTestSupport;

namespace {

// Answers whatever modal window a road opens: message boxes by the scripted buttons (else their
// escape button), the read-only file dialog with the files given, the study choice with a row,
// and any other dialog (the unknown-file dialog) by closing it.
class Answerer : public QObject
{
public:
    Answerer()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }
    QList<QMessageBox::StandardButton> buttons;
    QStringList chosenFiles;  // for the file dialog; empty cancels it
    int studyRow = -1;        // for the study choice; -1 cancels it
    QString openPatient;      // the patient chosen in the open-patient dialog
    QStringList titles;
    QStringList texts;
    QStringList otherDialogs;
    std::function<void(const QString &)> beforeAnswer;  // runs with a message box's title

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w->property("answered").toBool())
            return;
        w->setProperty("answered", true);
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            titles << box->windowTitle();
            texts << box->text();
            if (beforeAnswer)
                beforeAnswer(box->windowTitle());
            QAbstractButton *button = buttons.isEmpty() ? nullptr : box->button(buttons.takeFirst());
            if (!button)
                button = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
            QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
        } else if (auto *files = qobject_cast<QFileDialog *>(w)) {
            titles << files->windowTitle();
            if (chosenFiles.isEmpty()) {
                QMetaObject::invokeMethod(files, "reject", Qt::QueuedConnection);
                return;
            }
            files->setDirectory(QFileInfo(chosenFiles.first()).absolutePath());
            QStringList quoted;
            for (const QString &f : chosenFiles)
                quoted << QLatin1Char('"') + QFileInfo(f).fileName() + QLatin1Char('"');
            files->selectFile(quoted.join(QLatin1Char(' ')));
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        } else if (auto *open = qobject_cast<OpenPatientDialog *>(w)) {
            // The user picks the patient named openPatient and its first recording.
            titles << QStringLiteral("open patient");
            QMetaObject::invokeMethod(
                open,
                [this, open] {
                    QAbstractItemModel *model = open->patienttable->model();
                    for (int row = 0; row < model->rowCount(); ++row)
                        for (int column = 0; column < model->columnCount(); ++column)
                            if (model->index(row, column).data().toString() == openPatient)
                                open->patienttable->selectRow(row);
                    open->sessiontable->selectRow(0);
                    open->openRecordingBtn->click();
                    open->setProperty("answered", QVariant());
                },
                Qt::QueuedConnection);
        } else if (auto *study = qobject_cast<StudySelectionDialog *>(w)) {
            titles << QStringLiteral("study choice");
            if (studyRow < 0) {
                QMetaObject::invokeMethod(study, "reject", Qt::QueuedConnection);
                return;
            }
            study->studyTableWidget->selectRow(studyRow);
            QMetaObject::invokeMethod(study->openSelectedStudyBtn, "click", Qt::QueuedConnection);
        } else if (auto *dialog = qobject_cast<QDialog *>(w)) {
            otherDialogs << dialog->metaObject()->className();
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            // The patient manager's dialogs are kept and shown again by later roads.
            QMetaObject::invokeMethod(
                dialog, [dialog] { dialog->setProperty("answered", QVariant()); }, Qt::QueuedConnection);
        }
    }
    QTimer timer;
};

// The window with its drop handlers in reach: the application delivers a drop only to the
// widget that took the drag's entry, and each handler's own refusal is what is checked here.
class TestWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;
    using MainWindow::dragEnterEvent;
    using MainWindow::dropEvent;
};

class OpeningRoads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(layoutDatabase(db, Kind::Firebird));
        {
            // The viewer finds its database (and the temporary session's) through the common
            // configuration.
            CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
            config.setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
            config.setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), db.args.hostOrFolder);
            config.setValue(QStringLiteral("DatabaseConfig/DatabaseName"), db.args.databaseName);
            ASSERT_TRUE(config.sync());
        }
        folder = QuorvexTest::newScratchDir(QStringLiteral("roads"));
        previousPresenter = ErrorCodesMsg::setBoxPresenter(
            [this](QMessageBox::Icon, QWidget *, const QString &title, const QString &) { criticalBoxes << title; });
        previousEnder = MainWindow::setProcessEnder([this](int code) { exitCodes << code; });
        runningMode = ViewerRunningMode::PatientDatabase;
        window = std::make_unique<TestWindow>(folder);
        auto *manager = new TestPatientManager(window.get());
        ASSERT_TRUE(manager->init(db.driver, db.args, false, QString()));
        window->patientManager = manager;
        // The connection the initialisation makes: the patient manager's choice reaches the window.
        ASSERT_TRUE(QObject::connect(manager, &PatientManager::sig_openFilesFromSession, window.get(),
                                     &MainWindow::slot_openFilesFromSession));
        // The stored recording: two files of one session.
        stored = QStringList{makeFile(folder, "stored1.TRC"), makeFile(folder, "stored2.TRC")};
        manager->slot_createNewPatient(QStringLiteral("P-1"), QStringLiteral("Erika"), QStringLiteral("Muster"),
                                       QStringLiteral("1970-01-01"), QStringLiteral("Night"),
                                       QStringLiteral("2024-01-01 22:00:00"), QStringLiteral("Cz"), false, stored, {});
        other = QStringList{makeFile(folder, "other.TRC")};
        manager->slot_createNewPatient(QStringLiteral("P-2"), QStringLiteral("Ann"), QStringLiteral("Other"),
                                       QStringLiteral("1980-01-01"), QStringLiteral("Day"),
                                       QStringLiteral("2024-02-01 09:00:00"), QStringLiteral("Unknown"), false, other,
                                       {});
        unknown = QStringList{makeFile(folder, "unknown1.TRC"), makeFile(folder, "unknown2.TRC")};
        fresh = QStringList{makeFile(folder, "fresh1.TRC"), makeFile(folder, "fresh2.TRC")};
        ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM sessions")), 2);
    }
    void TearDown() override
    {
        window.reset();
        ErrorCodesMsg::setBoxPresenter(previousPresenter);
        MainWindow::setProcessEnder(previousEnder);
        runningMode = ViewerRunningMode::PatientDatabase;
    }

    // One number read through a connection of its own (the embedded engine keeps the file open
    // for the window's connections, so no client of another process can read it meanwhile).
    int count(const QString &select, const QVariant &value = QVariant())
    {
        DatabaseConn conn;
        if (!conn.openDatabase(db.args, QStringLiteral("roads-read-back")))
            return -1;
        QSqlQuery query(conn.database);
        if (!query.prepare(select))
            return -1;
        if (value.isValid())
            query.addBindValue(value);
        if (!query.exec() || !query.next())
            return -1;
        return query.value(0).toInt();
    }
    int temporarySessions()
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE sessionLabel = ?"),
                     RecordingOpening::temporarySessionLabel());
    }
    // Runs a road and returns whether it asked to open a recording (the first phase ran).
    void drop(const QStringList &files)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &f : files)
            urls << QUrl::fromLocalFile(f);
        data.setUrls(urls);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        window->dropEvent(&event);
    }
    bool dragAccepted(const QStringList &files)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &f : files)
            urls << QUrl::fromLocalFile(f);
        data.setUrls(urls);
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        window->dragEnterEvent(&event);
        return event.isAccepted();
    }

    // The patient editor of another program deletes the recording with its files and runs.
    void deleteRecordingAsTheEditorDoes(int session)
    {
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(db.args, QStringLiteral("editor-stand-in")));
        for (const char *sql : {"DELETE FROM fileassociations WHERE sessionID = ?",
                                "DELETE FROM SessionsWorkedUp WHERE sessionID = ?",
                                "DELETE FROM sessions WHERE sessionID = ?"}) {
            QSqlQuery query(conn.database);
            ASSERT_TRUE(query.prepare(QString::fromLatin1(sql)));
            query.addBindValue(session);
            ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        }
    }

    EngineDatabase db;
    QString folder;
    QStringList stored, other, unknown, fresh;
    QStringList criticalBoxes;
    QList<int> exitCodes;
    ErrorCodesMsg::BoxPresenter previousPresenter;
    MainWindow::ProcessEnder previousEnder;
    std::unique_ptr<TestWindow> window;
};

QStringList sorted(QStringList l)
{
    l.sort(Qt::CaseSensitive);
    return l;
}

// Every road with files the database holds opens that recording's session in mode 0; with files
// it does not hold (or holds only in part) the temporary session in mode 1 - except the patient
// manager's file dialog and a program's hand-over, which offer to register them instead.
TEST_F(OpeningRoads, EachRoadOpensTheRecordingOfItsFiles)
{
    enum Road { HandOver, HandOverByProgram, Drop, ReadOnlyDialog, PatientManagerDialog };
    struct Case
    {
        const char *name;
        Road road;
        QStringList files;
        bool opens;            // the first phase of opening ran
        int mode;              // running mode afterwards
        bool temporary;        // in the temporary session
        bool associateDialog;  // the unknown-file dialog was offered
        QStringList shown;     // the files to open of a stored recording
        QString extra;         // a further argument of a program's hand-over
    };
    const QStringList mixed{stored.first(), unknown.first(), stored.last()};
    const Case cases[] = {
        {"hand-over, stored", HandOver, stored, true, 0, false, false, stored, {}},
        {"hand-over, unknown", HandOver, unknown, true, 1, true, false, {}, {}},
        {"hand-over, two of three stored", HandOver, mixed, true, 1, true, false, {}, {}},
        {"hand-over, one stored file", HandOver, {stored.last()}, true, 0, false, false, stored, {}},
        {"drop, stored", Drop, stored, true, 0, false, false, stored, {}},
        {"drop, unknown", Drop, unknown, true, 1, true, false, {}, {}},
        {"read-only dialog, stored", ReadOnlyDialog, stored, true, 0, false, false, stored, {}},
        {"read-only dialog, unknown", ReadOnlyDialog, unknown, true, 1, true, false, {}, {}},
        {"patient manager dialog, stored", PatientManagerDialog, stored, true, 0, false, false, stored, {}},
        {"patient manager dialog, unknown", PatientManagerDialog, unknown, false, 0, false, true, {}, {}},
        // A program that names the patient has its files registered and opened at once; a
        // command line that cannot be registered (a birth date that is no day) offers the dialog.
        {"hand-over by a program, refused", HandOverByProgram, fresh, false, 0, false, true, {},
         QStringLiteral("/PATBDATE:31/02/1999")},
        {"hand-over by a program", HandOverByProgram, fresh, true, 0, false, false, fresh, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runningMode = ViewerRunningMode::PatientDatabase;
        window->currentFiles.clear();
        window->sessionId = -1;
        window->sessionLabel.clear();
        window->filesToOpen.clear();
        Answerer answers;
        answers.chosenFiles = c.files;
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        switch (c.road) {
        case HandOver:
            window->slot_openFileFromExplorer(QStringList{QString()} + c.files);
            break;
        case HandOverByProgram: {
            QStringList args{QString(), QStringLiteral("/TID:7"), QStringLiteral("/PID:X-1"),
                             QStringLiteral("/PATFNAME:Max"), QStringLiteral("/PATLNAME:Program"),
                             QStringLiteral("/FNAME:") + c.files.join(QStringLiteral("-;-"))};
            if (!c.extra.isEmpty())
                args << c.extra;
            window->slot_openFileFromExplorer(args);
            EXPECT_TRUE(window->isStartedWithTargetID);
            break;
        }
        case Drop:
            drop(c.files);
            break;
        case ReadOnlyDialog:
            window->slot_openPatientRecordingReadOnly();
            break;
        case PatientManagerDialog:
            window->slot_loadPatientEEG(c.files);
            break;
        }
        EXPECT_EQ(resets.count() > 0, c.opens);
        EXPECT_EQ(answers.otherDialogs.contains(QStringLiteral("AssociateUnkownFileDialog")), c.associateDialog)
            << answers.otherDialogs.join(QLatin1Char(',')).toStdString();
        if (!c.opens)
            continue;
        EXPECT_EQ(runningMode, c.mode);
        EXPECT_EQ(window->sessionLabel == RecordingOpening::temporarySessionLabel(), c.temporary);
        if (c.temporary) {
            // The read-only files are all shown, the stored ones among them too.
            EXPECT_EQ(window->filesToOpen, sorted(c.files));
        } else {
            // A stored recording opens with all of its files, whichever of them were named.
            EXPECT_EQ(window->filesToOpen, sorted(c.shown));
            EXPECT_GT(window->sessionId, 0);
            EXPECT_NE(window->sessionLabel, RecordingOpening::temporarySessionLabel());
        }
        EXPECT_EQ(window->referenceElectrode.isEmpty(), true);  // cleared until the views report
    }
    // All the temporary opens shared one session.
    EXPECT_EQ(temporarySessions(), 1);
    EXPECT_TRUE(criticalBoxes.isEmpty()) << criticalBoxes.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(exitCodes.isEmpty());
}

// The patient manager's recording list: the window asks for it, the user picks a patient and its
// recording, and the window opens that recording's session; not in the study-file mode.
TEST_F(OpeningRoads, OpenPatientDialogOpensTheChosenRecording)
{
    ASSERT_TRUE(QObject::connect(window.get(), &MainWindow::sig_openPatientRecording, window->patientManager,
                                 &PatientManager::slot_openPatientRecording));
    Answerer answers;
    answers.openPatient = QStringLiteral("Muster");
    QSignalSpy resets(window.get(), &MainWindow::sig_reset);
    window->slot_openPatientRecording();
    EXPECT_EQ(answers.titles, QStringList{QStringLiteral("open patient")});
    ASSERT_EQ(resets.count(), 1);
    EXPECT_EQ(window->filesToOpen, sorted(stored));
    EXPECT_EQ(window->sessionLabel, QStringLiteral("Night"));
    EXPECT_EQ(runningMode, ViewerRunningMode::PatientDatabase);
    window->slot_resetFinished(0);
    EXPECT_EQ(window->currentFiles, sorted(stored));
    EXPECT_EQ(window->referenceElectrode, QStringLiteral("Cz"));

    runningMode = ViewerRunningMode::StudyFile;
    window->slot_openPatientRecording();
    EXPECT_EQ(answers.titles.size(), 1);
    EXPECT_EQ(resets.count(), 1);
}

// The marker list that cannot reach the database when the recording is loaded closes it: the
// window then shows no recording, and none of the open recording's commands is offered.
TEST_F(OpeningRoads, AMarkerListThatCannotConnectLeavesNoRecordingShown)
{
    Answerer answers;
    window->markerList = nullptr;
    window->slot_openFileFromExplorer(QStringList{QString()} + stored);
    ASSERT_EQ(window->filesToOpen, sorted(stored));
    {
        // The database is out of reach by the time the views have reported.
        CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
        config.setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), stored.first() + QStringLiteral("/gone/"));
        ASSERT_TRUE(config.sync());
    }
    window->markerList = window->globalMarkerList;
    window->slot_resetFinished(0);
    EXPECT_EQ(criticalBoxes, QStringList{QStringLiteral("Markerlist error")});
    EXPECT_TRUE(window->currentFiles.isEmpty());
    EXPECT_EQ(window->sessionId, -1);
    EXPECT_FALSE(window->actionSplit_Plot->isEnabled());
    EXPECT_FALSE(window->actionClose_File->isEnabled());
    EXPECT_FALSE(window->actionTFPlot->isEnabled());
    EXPECT_TRUE(window->globalMarkerList->isHidden());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvex 2.1.2 - not for clinical use"));
    criticalBoxes.clear();
}

// A recording picked from the list whose files are gone by the time it is opened (the last one
// vanished while the user read that another one is missing) is refused naming its files; the
// shown recording stays as it was.
TEST_F(OpeningRoads, ARecordingWhoseFilesVanishedOnTheWayIsRefusedAndTheShownOneKept)
{
    ASSERT_TRUE(QObject::connect(window.get(), &MainWindow::sig_openPatientRecording, window->patientManager,
                                 &PatientManager::slot_openPatientRecording));
    const QStringList vanishing{makeFile(folder, "vanish1.TRC"), makeFile(folder, "vanish2.TRC")};
    static_cast<TestPatientManager *>(window->patientManager)
        ->slot_createNewPatient(QStringLiteral("P-3"), QStringLiteral("Vera"), QStringLiteral("Gone"),
                                QStringLiteral("1990-01-01"), QStringLiteral("Evening"),
                                QStringLiteral("2024-03-01 18:00:00"), QStringLiteral("Cz"), false, vanishing, {});
    Answerer answers;
    window->slot_openFileFromExplorer(QStringList{QString()} + stored);
    window->slot_resetFinished(0);
    ASSERT_EQ(window->currentFiles, sorted(stored));
    const QString title = window->windowTitle();
    const int session = window->sessionId;
    ASSERT_TRUE(QFile::remove(vanishing.first()));
    answers.titles.clear();
    answers.texts.clear();
    answers.openPatient = QStringLiteral("Gone");
    answers.beforeAnswer = [&vanishing](const QString &boxTitle) {
        if (boxTitle == QLatin1String("Recording open warning"))
            QFile::remove(vanishing.last());
    };
    QSignalSpy resets(window.get(), &MainWindow::sig_reset);
    window->slot_openPatientRecording();
    QTest::qWait(50);
    EXPECT_EQ(answers.titles.join(QLatin1Char(',')).toStdString(),
              "open patient,Recording open warning,Files cannot be opened");
    EXPECT_EQ(answers.texts.value(1), QStringLiteral("Quorvex cannot read the following files:\n") +
                                          vanishing.first() + QStringLiteral(": the file does not exist\n") +
                                          vanishing.last() + QStringLiteral(": the file does not exist\n"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(window->currentFiles, sorted(stored));
    EXPECT_EQ(window->filesToOpen, sorted(stored));
    EXPECT_EQ(window->sessionId, session);
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(runningMode, ViewerRunningMode::PatientDatabase);
}

// Files that vanish while the user answers whether the shown recording is to be replaced (a drop,
// a second start's hand-over) are refused when they are opened: the shown recording keeps its
// files, title and mode, and no temporary session is made for them.
TEST_F(OpeningRoads, FilesThatVanishDuringTheReplaceQuestionLeaveTheShownRecordingAsItWas)
{
    Answerer answers;
    window->slot_openFileFromExplorer(QStringList{QString()} + stored);
    window->slot_resetFinished(0);
    ASSERT_EQ(window->currentFiles, sorted(stored));
    const QString title = window->windowTitle();
    const int session = window->sessionId;
    enum Road { Drop, HandOver };
    const struct
    {
        const char *name;
        Road road;
        QStringList files;
    } cases[] = {
        {"drop, unknown files", Drop, {fresh.first()}},
        {"hand-over, unknown files", HandOver, {fresh.last()}},
        {"drop, a stored recording", Drop, other},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answers.titles.clear();
        answers.buttons = {QMessageBox::Yes};
        const QStringList vanishing = c.files;
        answers.beforeAnswer = [&vanishing](const QString &boxTitle) {
            if (boxTitle == QLatin1String("Open new recording"))
                for (const QString &f : vanishing)
                    QFile::remove(f);
        };
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        if (c.road == Drop)
            drop(c.files);
        else
            window->slot_openFileFromExplorer(QStringList{QString()} + c.files);
        QTest::qWait(20);
        EXPECT_TRUE(answers.titles.contains(QStringLiteral("Files cannot be opened")))
            << answers.titles.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(window->currentFiles, sorted(stored));
        EXPECT_EQ(window->filesToOpen, sorted(stored));
        EXPECT_TRUE(window->missingFiles.isEmpty()) << window->missingFiles.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(window->sessionId, session);
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_EQ(runningMode, ViewerRunningMode::PatientDatabase);
        EXPECT_EQ(temporarySessions(), 0);
    }
}

// Files of the patient manager's file dialog that are gone by the time they are opened, and a
// pipe picked in the read-only dialog, are refused naming them, as on the other roads: nothing is
// closed, registered or offered, and the shown recording keeps its files and title.
TEST_F(OpeningRoads, PickedFilesThatCannotBeReadAreRefusedAndTheShownOneKept)
{
    const QString pipe = folder + QStringLiteral("/pipe.TRC");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    Answerer answers;
    window->slot_openFileFromExplorer(QStringList{QString()} + stored);
    window->slot_resetFinished(0);
    ASSERT_EQ(window->currentFiles, sorted(stored));
    const QString title = window->windowTitle();
    const int session = window->sessionId;
    for (const QString &f : fresh + other)
        ASSERT_TRUE(QFile::remove(f));
    enum Road { PatientManagerDialog, ReadOnlyDialog };
    const struct
    {
        const char *name;
        Road road;
        QStringList files;
        QString lines;
    } cases[] = {
        {"patient manager dialog, unknown files gone", PatientManagerDialog, fresh,
         fresh.first() + QStringLiteral(": the file does not exist\n") + fresh.last() +
             QStringLiteral(": the file does not exist\n")},
        {"patient manager dialog, stored file gone", PatientManagerDialog, other,
         other.first() + QStringLiteral(": the file does not exist\n")},
        {"read-only dialog, a pipe", ReadOnlyDialog, {pipe}, pipe + QStringLiteral(": this is no regular file\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answers.titles.clear();
        answers.texts.clear();
        answers.otherDialogs.clear();
        answers.chosenFiles = c.files;
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        if (c.road == PatientManagerDialog)
            window->slot_loadPatientEEG(c.files);
        else
            window->slot_openPatientRecordingReadOnly();
        const QString box = c.road == ReadOnlyDialog ? answers.titles.value(1) : answers.titles.value(0);
        EXPECT_EQ(box.toStdString(), "Files cannot be opened");
        EXPECT_EQ(answers.texts.value(0), QStringLiteral("Quorvex cannot read the following files:\n") + c.lines);
        EXPECT_TRUE(answers.otherDialogs.isEmpty()) << answers.otherDialogs.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(window->currentFiles, sorted(stored));
        EXPECT_EQ(window->filesToOpen, sorted(stored));
        EXPECT_EQ(window->sessionId, session);
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_EQ(runningMode, ViewerRunningMode::PatientDatabase);
    }
    EXPECT_EQ(temporarySessions(), 0);
}

TEST_F(OpeningRoads, FilesOfTwoRecordingsOpenNothing)
{
    Answerer answers;
    QSignalSpy resets(window.get(), &MainWindow::sig_reset);
    window->slot_openFileFromExplorer({QString(), stored.first(), other.first()});
    drop({stored.first(), other.first()});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(answers.titles, (QStringList{QStringLiteral("Files from different recordings"),
                                           QStringLiteral("Files from different recordings")}));
    EXPECT_EQ(temporarySessions(), 0);
}

// The road a refusal stops leaves the window as it was: the shown recording keeps its title and
// its files, and with nothing shown no recording's command becomes usable.
TEST_F(OpeningRoads, FilesOfTwoRecordingsLeaveTheWindowAsItWas)
{
    ASSERT_TRUE(QObject::connect(window.get(), &MainWindow::sig_updateRunningMode, window.get(),
                                 &MainWindow::slot_updateRunningMode));
    Answerer answers;
    window->slot_openFileFromExplorer(QStringList{QString()} + stored);
    window->slot_resetFinished(0);
    ASSERT_EQ(window->currentFiles, sorted(stored));
    const QString title = window->windowTitle();
    drop({other.first(), unknown.first(), stored.first()});
    window->slot_openFileFromExplorer({QString(), stored.first(), other.first()});
    // The patient manager's file dialog too.
    window->slot_loadPatientEEG({other.first(), stored.first()});
    EXPECT_EQ(answers.titles.count(QStringLiteral("Files from different recordings")), 3);
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(window->filesToOpen, sorted(stored));
    EXPECT_EQ(window->currentFiles, sorted(stored));

    window->slot_unloadPatientEEG();
    ASSERT_TRUE(window->currentFiles.isEmpty());
    ASSERT_FALSE(window->actionClose_File->isEnabled());
    drop({stored.first(), other.first()});
    EXPECT_TRUE(window->filesToOpen.isEmpty());
    EXPECT_FALSE(window->actionClose_File->isEnabled());
    EXPECT_FALSE(window->actionEmpty_Recycle_Bin->isEnabled());
    EXPECT_FALSE(window->actionShow_deleted_markers->isEnabled());
}

// A second start while the viewer is signed out (the idle lock): nothing of the recording shows
// on the locked screen; the hand-over is taken once the user has signed in.
TEST_F(OpeningRoads, AHandOverWhileSignedOutWaitsForTheSignIn)
{
    Answerer answers;
    window->show();
    window->slot_userLoggedOut();
    QSignalSpy resets(window.get(), &MainWindow::sig_reset);
    window->slot_openFileFromExplorer(QStringList{QString()} + stored);
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(window->filesToOpen.isEmpty());
    EXPECT_FALSE(window->globalMarkerList->isVisible());
    window->slot_userLoggedIn();
    QTest::qWait(50);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(window->filesToOpen, sorted(stored));
}

// The views report their reset after the idle sign-out came (the opening had begun before it):
// the recording is loaded, but its marker list stays off the locked screen and comes with the
// sign-in, as the list of a recording shown before the sign-out does.
TEST_F(OpeningRoads, AnOpeningThatEndsWhileSignedOutShowsItsMarkerListAtTheSignIn)
{
    Answerer answers;
    window->markerList = window->globalMarkerList;
    window->actionMarker_List->setChecked(true);
    window->show();
    window->slot_openFileFromExplorer(QStringList{QString()} + stored);
    ASSERT_EQ(window->filesToOpen, sorted(stored));
    window->slot_userLoggedOut();
    ASSERT_TRUE(window->isSignedOut);
    window->slot_resetFinished(0);
    QCoreApplication::processEvents();
    ASSERT_EQ(window->currentFiles, sorted(stored));
    EXPECT_FALSE(window->globalMarkerList->isVisible());
    window->slot_userLoggedIn();
    EXPECT_TRUE(window->globalMarkerList->isVisible());
}

// While signed out the title names no patient; a title that changes meanwhile (the opening that
// ends after the sign-out, the patient editor renaming the shown recording) is the one the sign-in
// brings back, not the one from before the sign-out.
TEST_F(OpeningRoads, ATitleChangedWhileSignedOutIsShownAtTheSignIn)
{
    Answerer answers;
    window->show();
    const struct
    {
        const char *what;
        std::function<void()> change;
        const char *title;
    } cases[] = {
        {"an opening ends",
         [this] {
             window->slot_openFileFromExplorer(QStringList{QString()} + stored);
             window->slot_userLoggedOut();
             window->slot_resetFinished(0);
         },
         "Quorvex 2.1.2 - not for clinical use - Recording: P-1 - Erika Muster - Night"},
        {"the recording is renamed",
         [this] {
             window->slot_userLoggedOut();
             DatabaseConn conn;
             ASSERT_TRUE(conn.openDatabase(db.args, QStringLiteral("editor-stand-in")));
             QSqlQuery query(conn.database);
             ASSERT_TRUE(query.exec(QStringLiteral("UPDATE sessions SET sessionLabel = 'Morning' WHERE sessionLabel = 'Night'")))
                 << query.lastError().text().toStdString();
             window->slot_recordingInfoChanged();
         },
         "Quorvex 2.1.2 - not for clinical use - Recording: P-1 - Erika Muster - Morning"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(window->isSignedOut);
        EXPECT_EQ(window->windowTitle().toStdString(), "Quorvex");
        window->slot_userLoggedIn();
        EXPECT_EQ(window->windowTitle().toStdString(), c.title);
    }
}

TEST_F(OpeningRoads, HandOverFiltersNamesAndRefusesSilentWithoutProgram)
{
    const QString text = makeFile(folder, "notes.txt");
    {
        // Only unsupported names: the warning lists them, nothing opens.
        Answerer answers;
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        window->slot_openFileFromExplorer({QString(), text});
        EXPECT_EQ(resets.count(), 0);
        ASSERT_EQ(answers.titles, QStringList{QStringLiteral("Unsupported file format")});
        EXPECT_EQ(answers.texts.first(), QStringLiteral("Quorvex was not able to open the following files:\n") + text +
                                             QStringLiteral("\n"));
    }
    {
        // A text file beside a recording is dropped without a word.
        Answerer answers;
        window->slot_openFileFromExplorer({QString(), unknown.first(), text});
        EXPECT_TRUE(answers.titles.isEmpty()) << answers.titles.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(window->filesToOpen, QStringList{unknown.first()});
    }
    {
        Answerer answers;
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        window->slot_openFileFromExplorer({QString(), QStringLiteral("/SILENT:TRUE"), stored.first()});
        EXPECT_EQ(answers.titles, QStringList{QStringLiteral("Invalid parameters")});
        EXPECT_EQ(resets.count(), 0);
    }
}

// A folder named like a recording, a named pipe and a path that does not exist are refused with
// a message naming the path, on every road that names files, before anything is closed,
// registered or offered: never the unknown-file dialog, and the shown recording stays.
TEST_F(OpeningRoads, FilesThatCannotBeReadAreRefusedNamingThePath)
{
    const QString directory = folder + QStringLiteral("/folder.TRC");
    ASSERT_TRUE(QDir().mkpath(directory));
    const QString pipe = folder + QStringLiteral("/pipe.TRC");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString absent = folder + QStringLiteral("/absent.TRC");
    const struct
    {
        QString path;
        const char *reason;
    } paths[] = {{directory, "this is a folder, not a file"},
                 {pipe, "this is no regular file"},
                 {absent, "the file does not exist"}};
    enum Road { HandOver, HandOverByProgram, OwnStartByProgram, Drop };
    const int sessionsBefore = count(QStringLiteral("SELECT COUNT(*) FROM sessions"));
    window->currentFiles = sorted(unknown);
    for (const auto &p : paths) {
        for (Road road : {HandOver, HandOverByProgram, OwnStartByProgram, Drop}) {
            SCOPED_TRACE(p.path.toStdString() + " on road " + std::to_string(int(road)));
            Answerer answers;
            answers.buttons = {QMessageBox::Ok};
            QSignalSpy resets(window.get(), &MainWindow::sig_reset);
            const QStringList program{QStringLiteral("/TID:8"), QStringLiteral("/PID:X-2"),
                                      QStringLiteral("/PATFNAME:Max"), QStringLiteral("/PATLNAME:Program"),
                                      QStringLiteral("/FNAME:") + p.path};
            switch (road) {
            case HandOver:
                window->slot_openFileFromExplorer({QString(), p.path});
                break;
            case HandOverByProgram:
                window->slot_openFileFromExplorer(QStringList{QString()} + program);
                break;
            case OwnStartByProgram:
                window->isCommandLinePending = true;
                window->evaluateCommandLine(QStringList{QStringLiteral("Quorvex")} + program);
                break;
            case Drop:
                drop({p.path});
                break;
            }
            // "/FNAME:" names a folder's "EEG.edf", which is not there.
            const bool folderOfProgram = p.path == directory && (road == HandOverByProgram || road == OwnStartByProgram);
            const QString line = folderOfProgram ? directory + QStringLiteral("/EEG.edf: the file does not exist")
                                                 : p.path + QStringLiteral(": ") + QLatin1String(p.reason);
            EXPECT_EQ(answers.titles, QStringList{QStringLiteral("Files cannot be opened")});
            EXPECT_EQ(answers.texts.value(0),
                      QStringLiteral("Quorvex cannot read the following files:\n") + line + QStringLiteral("\n"));
            EXPECT_TRUE(answers.otherDialogs.isEmpty()) << answers.otherDialogs.join(QLatin1Char(',')).toStdString();
            EXPECT_EQ(resets.count(), 0);
            EXPECT_EQ(window->currentFiles, sorted(unknown));
        }
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM sessions")), sessionsBefore);
    EXPECT_TRUE(exitCodes.isEmpty());
}

// Another program's start naming an EMS recording by "/FNAME:" registers and opens it, as Open
// Patient does; a start whose names are no recording's says so instead of doing nothing.
TEST_F(OpeningRoads, OwnStartByProgramOpensAnEmsRecordingAndReportsUnsupportedNames)
{
    const QString ems = makeFile(folder, "S0001.EMS");
    {
        Answerer answers;
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        window->isCommandLinePending = true;
        window->evaluateCommandLine({QStringLiteral("Quorvex"), QStringLiteral("/TID:night"), QStringLiteral("/PID:E-1"),
                                     QStringLiteral("/PATFNAME:Max"), QStringLiteral("/PATLNAME:Ems"),
                                     QStringLiteral("/FNAME:") + ems});
        EXPECT_TRUE(answers.titles.isEmpty()) << answers.titles.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(resets.count(), 1);
        EXPECT_EQ(window->filesToOpen, QStringList{ems});
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE sessionLabel = ?"), QStringLiteral("night")),
                  1);
        EXPECT_FALSE(window->isCommandLinePending);
    }
    {
        const QString text = makeFile(folder, "notes.txt");
        Answerer answers;
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        window->isCommandLinePending = true;
        window->evaluateCommandLine({QStringLiteral("Quorvex"), QStringLiteral("/TID:other"), QStringLiteral("/PID:E-1"),
                                     QStringLiteral("/FNAME:") + text});
        EXPECT_EQ(answers.titles, QStringList{QStringLiteral("Unsupported file format")});
        EXPECT_EQ(answers.texts.value(0),
                  QStringLiteral("Quorvex was not able to open the following files:\n") + text + QStringLiteral("\n"));
        EXPECT_EQ(resets.count(), 0);
    }
}

// A hand-over onto a shown recording asks first; the same files again reopen nothing; a minimised
// window comes back for a hand-over.
TEST_F(OpeningRoads, HandOverOntoAShownRecording)
{
    window->show();
    window->currentFiles = sorted(unknown);
    window->showMinimized();
    {
        Answerer answers;
        answers.buttons = {QMessageBox::No};
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        QSignalSpy modes(window.get(), &MainWindow::sig_updateRunningMode);
        window->slot_openFileFromExplorer({QString(), stored.first()});
        EXPECT_EQ(answers.titles, QStringList{QStringLiteral("Open new recording")});
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(modes.count(), 1);
        EXPECT_FALSE(window->isMinimized());
        EXPECT_FALSE(window->isCommandLinePending);
    }
    {
        // Yes with the same files: nothing is opened again.
        Answerer answers;
        answers.buttons = {QMessageBox::Yes};
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        window->slot_openFileFromExplorer({QString(), unknown.last(), unknown.first()});
        EXPECT_EQ(answers.titles, QStringList{QStringLiteral("Open new recording")});
        EXPECT_EQ(resets.count(), 0);
    }
    {
        // A running plug-in is asked about once more; No keeps everything.
        auto *entry = new PluginMenuEntry;
        entry->pluginType = QStringLiteral("Kalvo");
        entry->action = new QAction(window.get());
        entry->targetID = 4;
        window->pluginActions.append(entry);
        Answerer answers;
        answers.buttons = {QMessageBox::Yes, QMessageBox::No};
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        QSignalSpy exits(window.get(), &MainWindow::sig_exitPlugin);
        window->slot_openFileFromExplorer({QString(), stored.first()});
        EXPECT_EQ(answers.titles,
                  (QStringList{QStringLiteral("Open new recording"), QStringLiteral("Running plugins")}));
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(exits.count(), 0);
        // The same question when the patient editor asks for the unload: No keeps the recording,
        // and the editor learns that it was kept.
        ASSERT_NE(window->patientManager, nullptr);
        window->patientManager->openRecordingKept = false;
        answers.buttons = {QMessageBox::No};
        window->slot_unloadPatientEEG();
        EXPECT_TRUE(window->patientManager->openRecordingKept);
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(exits.count(), 0);
        // Yes twice: the recording is replaced and the plug-in of the old one ends.
        answers.buttons = {QMessageBox::Yes, QMessageBox::Yes};
        window->slot_openFileFromExplorer({QString(), stored.first()});
        EXPECT_EQ(resets.count(), 1);
        EXPECT_EQ(exits.count(), 1);
        EXPECT_EQ(entry->targetID, -2);
        EXPECT_EQ(entry->action->text(), QStringLiteral("Spikes"));
    }
}

TEST_F(OpeningRoads, DropsAreRefusedInTheStudyFileModeAndForUnsupportedNames)
{
    EXPECT_TRUE(dragAccepted(unknown));
    EXPECT_FALSE(dragAccepted({makeFile(folder, "notes.txt")}));
    runningMode = ViewerRunningMode::StudyFile;
    EXPECT_FALSE(dragAccepted(unknown));
    QSignalSpy resets(window.get(), &MainWindow::sig_reset);
    drop(unknown);
    EXPECT_EQ(resets.count(), 0);
    // In the study-file mode a hand-over without a study list is ignored too.
    window->slot_openFileFromExplorer({QString(), unknown.first()});
    EXPECT_EQ(resets.count(), 0);
}

// The second phase: the views' reports complete the reset, the recording is shown with its
// title, and the temporary session's markers of an earlier use are gone.
TEST_F(OpeningRoads, ResetReportOpensAndClosingEmptiesTheWindow)
{
    Answerer answers;
    window->markerList = window->globalMarkerList;
    window->slot_openFileFromExplorer(QStringList{QString()} + stored);
    ASSERT_EQ(window->filesToOpen, sorted(stored));
    EXPECT_TRUE(window->currentFiles.isEmpty());
    QSignalSpy sessionInfo(window.get(), &MainWindow::sig_sendSessionInfo);
    // The time-frequency manager's report never opens.
    window->slot_resetFinished(3);
    EXPECT_TRUE(window->currentFiles.isEmpty());
    window->slot_resetFinished(0);
    EXPECT_EQ(window->currentFiles, sorted(stored));
    ASSERT_EQ(sessionInfo.count(), 1);
    EXPECT_EQ(sessionInfo.first().at(0).toString(), QString::number(window->sessionId));
    EXPECT_EQ(sessionInfo.first().at(2).toStringList(), stored);
    EXPECT_EQ(sessionInfo.first().at(3).toStringList(), (QStringList{QStringLiteral("EEG"), QStringLiteral("EEG")}));
    EXPECT_EQ(window->referenceElectrode, QStringLiteral("Cz"));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Quorvex 2.1.2 - not for clinical use - Recording: ")))
        << window->windowTitle().toStdString();
    EXPECT_TRUE(window->actionClose_File->isEnabled());
    EXPECT_TRUE(window->actionMarker_List->isEnabled());
    {
        EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        EXPECT_EQ(user.value(QStringLiteral("UserSettings/LastOpenPath")).toString(), QFileInfo(stored.first()).absolutePath());
    }

    // Closing: the views are reset, and their reports open nothing.
    QSignalSpy resets(window.get(), &MainWindow::sig_reset);
    window->slot_unloadPatientEEG();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(window->sessionId, -1);
    EXPECT_TRUE(window->currentFiles.isEmpty());
    EXPECT_FALSE(window->actionMarker_List->isEnabled());
    EXPECT_FALSE(window->actionClose_File->isEnabled());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvex 2.1.2 - not for clinical use"));
    window->slot_resetFinished(0);
    EXPECT_TRUE(window->currentFiles.isEmpty());
    EXPECT_TRUE(criticalBoxes.isEmpty()) << criticalBoxes.join(QLatin1Char(',')).toStdString();
}

// A road whose files end in the unknown-file dialog, cancelled there, opens nothing: with no
// recording shown, the commands that act on one (split, close, curve distance, the time-frequency
// analysis) stay disabled once the road has refreshed the menus for the running mode.
TEST_F(OpeningRoads, RoadCancelledInTheUnknownFileDialogLeavesTheRecordingCommandsDisabled)
{
    // As the window's initialisation connects it.
    ASSERT_TRUE(QObject::connect(window.get(), &MainWindow::sig_updateRunningMode, window.get(),
                                 &MainWindow::slot_updateRunningMode));
    const struct
    {
        const char *name;
        QStringList args;
    } cases[] = {
        {"hand-over by a program that cannot be registered",
         {QString(), QStringLiteral("/TID:7"), QStringLiteral("/PID:X-1"), QStringLiteral("/PATFNAME:Max"),
          QStringLiteral("/PATLNAME:Program"), QStringLiteral("/FNAME:") + fresh.join(QStringLiteral("-;-")),
          QStringLiteral("/PATBDATE:31/02/1999")}},
        {"patient manager's file dialog", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window->updateMenuState(true);
        Answerer answers;
        if (c.args.isEmpty())
            window->slot_loadPatientEEG(unknown);
        else
            window->slot_openFileFromExplorer(c.args);
        ASSERT_TRUE(answers.otherDialogs.contains(QStringLiteral("AssociateUnkownFileDialog")))
            << answers.otherDialogs.join(QLatin1Char(',')).toStdString();
        ASSERT_TRUE(window->currentFiles.isEmpty());
        EXPECT_TRUE(window->filesToOpen.isEmpty()) << window->filesToOpen.join(QLatin1Char(',')).toStdString();
        for (QAction *action : {window->actionSplit_Plot, window->actionClose_File, window->actionSet_curve_distance,
                                window->actionGroup_Gaps, window->actionCurve_colors, window->actionPlot_ShowPlotGrid,
                                window->actionConnect_Plots, window->actionTFPlot})
            EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    }
}

// A recording closed by a failure (its loading, the marker list, the user cancelling the
// loading, its deletion in the patient editor) takes the marker-list and video commands with it,
// as closing it from the menu does: they would show the list and the video of a closed recording.
TEST_F(OpeningRoads, RecordingClosedByAFailureDisablesTheMarkerListAndVideoCommands)
{
    const struct
    {
        const char *name;
        std::function<void()> close;
    } cases[] = {
        {"file could not be loaded", [this] { window->slot_gotError(100, QStringLiteral("0"), QString()); }},
        {"unsupported format", [this] { window->slot_gotError(820, QStringLiteral("0"), QString()); }},
        {"loading cancelled", [this] { window->slot_loadingCancelled(0); }},
        {"marker list error", [this] { window->slot_closeRecordingBecauseOfErrorFromMarkerList(); }},
        {"deleted in the patient editor",
         [this] {
             ASSERT_NO_FATAL_FAILURE(deleteRecordingAsTheEditorDoes(window->sessionId));
             window->slot_recordingInfoChanged();
         }},
    };
    Answerer answers;
    window->markerList = window->globalMarkerList;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window->slot_openFileFromExplorer(QStringList{QString()} + stored);
        window->slot_resetFinished(0);
        ASSERT_EQ(window->currentFiles, sorted(stored));
        ASSERT_TRUE(window->actionMarker_List->isEnabled());
        ASSERT_TRUE(window->actionVideo_Player->isEnabled());
        c.close();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(window->sessionId, -1);
        EXPECT_TRUE(window->currentFiles.isEmpty());
        EXPECT_FALSE(window->actionMarker_List->isEnabled());
        EXPECT_FALSE(window->actionVideo_Player->isEnabled());
    }
}

// A recording is asked for while the one shown is still loading: the failure of that loading,
// which the view reports only once its answer comes, is told, but it closes the recording it
// belongs to, not the one now opening, which its views' reports then show.
TEST_F(OpeningRoads, ALoadingFailureOfTheReplacedRecordingLeavesTheNewOneOpening)
{
    const struct
    {
        const char *name;
        int code;
    } cases[] = {{"file could not be loaded", 100}, {"unsupported format", 820}};
    Answerer answers;
    window->markerList = window->globalMarkerList;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window->slot_unloadPatientEEG();
        window->slot_openFileFromExplorer(QStringList{QString()} + stored);
        window->slot_resetFinished(0);
        ASSERT_EQ(window->currentFiles, sorted(stored));
        answers.buttons = {QMessageBox::Yes};
        window->slot_openFileFromExplorer(QStringList{QString()} + other);
        ASSERT_EQ(window->filesToOpen, other);
        criticalBoxes.clear();
        window->slot_gotError(c.code, QStringLiteral("0"), QString());
        EXPECT_FALSE(criticalBoxes.isEmpty());
        EXPECT_EQ(window->filesToOpen, other);
        window->slot_resetFinished(0);
        EXPECT_EQ(window->currentFiles, other);
        EXPECT_GT(window->sessionId, 0);
        EXPECT_TRUE(window->actionMarker_List->isEnabled());
        // The same failure of the recording shown closes it.
        window->slot_gotError(c.code, QStringLiteral("0"), QString());
        EXPECT_TRUE(window->currentFiles.isEmpty());
        EXPECT_EQ(window->sessionId, -1);
        window->slot_resetErrorCodes();
    }
}

// The patient editor changed the shown recording: a new reference electrode reaches the window,
// its plots' previous one is the one shown before, and a deleted recording is closed.
TEST_F(OpeningRoads, RecordingInfoChangesFollowTheDatabase)
{
    Answerer answers;
    window->slot_openFileFromExplorer(QStringList{QString()} + stored);
    window->slot_resetFinished(0);
    ASSERT_EQ(window->referenceElectrode, QStringLiteral("Cz"));
    const int session = window->sessionId;
    const auto execute = [this](const QString &sql, const QVariant &value) {
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(db.args, QStringLiteral("editor-stand-in")));
        QSqlQuery query(conn.database);
        ASSERT_TRUE(query.prepare(sql));
        query.addBindValue(value);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    };
    // Stored under the translated "Unknown" in another case: shown as "Unknown".
    execute(QStringLiteral("UPDATE sessions SET referenceElectrode = 'UNKNOWN' WHERE sessionID = ?"), session);
    QSignalSpy updates(window.get(), &MainWindow::sig_sendUpdateInfoForSession);
    window->markerList = window->globalMarkerList;
    window->slot_recordingInfoChanged();
    EXPECT_EQ(window->referenceElectrode, QStringLiteral("Unknown"));
    ASSERT_EQ(updates.count(), 1);
    EXPECT_EQ(updates.first().at(3).toString(), QStringLiteral("Unknown"));
    // Nothing changed: nothing is sent again.
    window->slot_recordingInfoChanged();
    EXPECT_EQ(updates.count(), 1);
    EXPECT_TRUE(answers.titles.isEmpty());

    execute(QStringLiteral("DELETE FROM fileassociations WHERE sessionID = ?"), session);
    execute(QStringLiteral("DELETE FROM SessionsWorkedUp WHERE sessionID = ?"), session);
    execute(QStringLiteral("DELETE FROM sessions WHERE sessionID = ?"), session);
    QSignalSpy resets(window.get(), &MainWindow::sig_reset);
    window->slot_recordingInfoChanged();
    EXPECT_EQ(answers.titles, QStringList{QStringLiteral("Current opened Recording")});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(window->sessionId, -1);
    EXPECT_TRUE(window->currentFiles.isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvex 2.1.2 - not for clinical use"));
}

// The patient editor deletes the shown recording while the idle sign-out holds the screen: the
// recording is closed at once, and the box that says so waits for the sign-in instead of
// opening over the sign-in prompt.
TEST_F(OpeningRoads, ARecordingDeletedWhileSignedOutIsClosedAndReportedAtTheSignIn)
{
    Answerer answers;
    QStringList askedSignedOut;
    answers.beforeAnswer = [this, &askedSignedOut](const QString &title) {
        if (window->isSignedOut)
            askedSignedOut << title;
    };
    window->show();
    window->slot_openFileFromExplorer(QStringList{QString()} + stored);
    window->slot_resetFinished(0);
    const int session = window->sessionId;
    ASSERT_GT(session, 0);
    window->slot_userLoggedOut();
    ASSERT_TRUE(window->isSignedOut);
    ASSERT_NO_FATAL_FAILURE(deleteRecordingAsTheEditorDoes(session));
    window->slot_recordingInfoChanged();
    QTest::qWait(50);
    EXPECT_EQ(askedSignedOut.join(QLatin1Char(',')).toStdString(), "");
    EXPECT_EQ(window->sessionId, -1);
    EXPECT_TRUE(window->currentFiles.isEmpty());
    window->slot_userLoggedIn();
    EXPECT_TRUE(QTest::qWaitFor([&answers] { return !answers.titles.isEmpty(); }, 2000));
    EXPECT_EQ(answers.titles, QStringList{QStringLiteral("Current opened Recording")});
    EXPECT_TRUE(askedSignedOut.isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvex 2.1.2 - not for clinical use"));
}

// The marker list was open beside the recording when the idle sign-out hid it; the recording is
// deleted in the patient editor while signed out and so closed. The sign-in shows the window as
// a recording closed while signed in leaves it: no empty marker list of the closed recording.
TEST_F(OpeningRoads, ARecordingClosedWhileSignedOutBringsBackNoMarkerList)
{
    Answerer answers;
    window->show();
    window->slot_openFileFromExplorer(QStringList{QString()} + stored);
    window->slot_resetFinished(0);
    const int session = window->sessionId;
    ASSERT_GT(session, 0);
    ASSERT_TRUE(window->globalMarkerList->isVisible());
    window->slot_userLoggedOut();
    ASSERT_TRUE(window->isSignedOut);
    ASSERT_NO_FATAL_FAILURE(deleteRecordingAsTheEditorDoes(session));
    window->slot_recordingInfoChanged();
    ASSERT_TRUE(window->currentFiles.isEmpty());
    window->slot_userLoggedIn();
    EXPECT_TRUE(QTest::qWaitFor([&answers] { return !answers.titles.isEmpty(); }, 5000));
    EXPECT_FALSE(window->globalMarkerList->isVisible()) << "the closed recording's marker list is shown again";
    EXPECT_FALSE(window->actionMarker_List->isEnabled());
}

// A marker outside the shown recording offers to reload it; with a plug-in running the close is
// asked about too, and only a Yes there lets the recording be reloaded and the plug-in end.
TEST_F(OpeningRoads, ReloadForAMarkerOutsideTheRecordingKeepsARecordingTheUserKept)
{
    namespace pt = boost::posix_time;
    const struct
    {
        const char *name;
        QMessageBox::StandardButton runningPlugins;
        bool reloads;
    } cases[] = {{"plug-ins kept", QMessageBox::No, false}, {"plug-ins exited", QMessageBox::Yes, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window->currentFiles.clear();
        window->filesToOpen.clear();
        window->sessionId = -1;
        Answerer answers;
        window->slot_openFileFromExplorer(QStringList{QString()} + stored);
        window->slot_resetFinished(0);
        ASSERT_EQ(window->currentFiles, sorted(stored));
        const int session = window->sessionId;
        ASSERT_GT(session, 0);
        // The main view shows ten minutes of the recording.
        if (!window->mainPlot) {
            window->mainPlot = new Plot(std::vector<QString>(), viewerapplyableMontages(), window->plotsplitter,
                                        false, 1600, 0, nullptr, nullptr);
            ASSERT_EQ(window->mainPlot->init(), 0);
        }
        const pt::ptime begin = pt::time_from_string("2024-01-01 22:00:00");
        window->mainPlot->recordingBeginTime = begin;
        window->mainPlot->recordingEndTime = begin + pt::minutes(10);
        window->mainPlot->canvasWidget()->curvesInitialised = true;
        auto *entry = new PluginMenuEntry;
        entry->pluginType = QStringLiteral("Kalvo");
        entry->action = new QAction(window.get());
        entry->targetID = 4;
        window->pluginActions = {entry};

        answers.buttons = {QMessageBox::Yes, c.runningPlugins};
        QSignalSpy resets(window.get(), &MainWindow::sig_reset);
        QSignalSpy exits(window.get(), &MainWindow::sig_exitPlugin);
        window->slot_jumpToEEG(QStringLiteral("2024-01-01 23:00:00"));
        QTest::qWait(100);  // the reload runs on a later turn of the event loop
        EXPECT_EQ(answers.titles, (QStringList{QStringLiteral("Warning"), QStringLiteral("Running plugins")}));
        EXPECT_EQ(exits.count(), c.reloads ? 1 : 0);
        EXPECT_EQ(entry->targetID, c.reloads ? -2 : 4);
        EXPECT_EQ(window->sessionId, session);
        EXPECT_EQ(window->filesToOpen, sorted(stored));
        // Kept: nothing is reset. Reloaded: the close and the reopen each reset the views.
        EXPECT_EQ(resets.count(), c.reloads ? 2 : 0);
        window->pluginActions.clear();
        delete entry;
    }
    EXPECT_TRUE(criticalBoxes.isEmpty()) << criticalBoxes.join(QLatin1Char(',')).toStdString();
}

TEST_F(OpeningRoads, TemporarySessionIsReusedAndItsOldMarkersRemoved)
{
    Answerer answers;
    window->slot_openFileFromExplorer(QStringList{QString()} + unknown);
    const int session = window->sessionId;
    const int run = window->sessionWorkUpId;
    ASSERT_GT(session, 0);
    ASSERT_GT(run, 0);
    {
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(db.args, QStringLiteral("markers-of-temporary")));
        QSqlQuery insert(conn.database);
        ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO markers (sessionWorkUpID, comment) VALUES (?, ?)")));
        insert.addBindValue(run);
        insert.addBindValue(QStringLiteral("left behind"));
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM markers WHERE sessionWorkUpID = ?"), run), 1);
    window->currentFiles.clear();
    drop({unknown.first()});
    EXPECT_EQ(window->sessionId, session);
    EXPECT_EQ(window->sessionWorkUpId, run);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM markers WHERE sessionWorkUpID = ?"), run), 0);
    EXPECT_EQ(temporarySessions(), 1);
}

// ---- the study-file mode ---------------------------------------------------------------------------

QString studyList(const QStringList &studies)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZelStudyList><Studies>") +
           studies.join(QString()) + QStringLiteral("</Studies></ZelStudyList>");
}

QString study(const QString &uid, const QString &comment, const QString &first, const QString &last,
              const QList<QPair<QString, QStringList>> &series)
{
    QString s = QStringLiteral("<Study><StudyInstanceUID>") + uid + QStringLiteral("</StudyInstanceUID><StudyComment>") +
                comment + QStringLiteral("</StudyComment><Patient-data><LastName>") + last +
                QStringLiteral("</LastName><FirstName>") + first +
                QStringLiteral("</FirstName><BirthDate>19800131</BirthDate></Patient-data><Series>");
    for (const auto &serie : series) {
        s += QStringLiteral("<Serie><SeriesInstanceUID>s</SeriesInstanceUID><Modality>") + serie.first +
             QStringLiteral("</Modality><Objects>");
        for (const QString &path : serie.second)
            s += QStringLiteral("<Object><CompletePath>") + path.toHtmlEscaped() + QStringLiteral("</CompletePath></Object>");
        s += QStringLiteral("</Objects></Serie>");
    }
    return s + QStringLiteral("</Series></Study>");
}

TEST_F(OpeningRoads, StudyFileFailuresEndTheViewerWithAFailureCode)
{
    const QString eeg = makeFile(folder, "z1.TRC");
    const QString ecgOnly = folder + QStringLiteral("/ecg.xml");
    QuorvexTest::writeFile(ecgOnly, studyList({study(QStringLiteral("1"), QStringLiteral("c"), QStringLiteral("A"),
                                                     QStringLiteral("B"), {{QStringLiteral("ecg"), {eeg}}})})
                                        .toUtf8());
    const QString noStudy = folder + QStringLiteral("/none.XML");
    QuorvexTest::writeFile(noStudy, studyList({}).toUtf8());
    const QString broken = folder + QStringLiteral("/broken.xml");
    QuorvexTest::writeFile(broken, "<ZelStudyList><Studies>");
    const QString wrongSuffix = folder + QStringLiteral("/list.sdg");
    QuorvexTest::writeFile(wrongSuffix, studyList({}).toUtf8());
    const QString folderNamedXml = folder + QStringLiteral("/dir.xml");
    QDir().mkpath(folderNamedXml);
    // Paths of the list that are not clean absolute paths of existing files are left out.
    const QString outside = folder + QStringLiteral("/../") + QFileInfo(folder).fileName() + QStringLiteral("/z1.TRC");
    const QString dirtyPaths = folder + QStringLiteral("/dirty.xml");
    QuorvexTest::writeFile(dirtyPaths, studyList({study(QStringLiteral("1"), QStringLiteral("c"), QStringLiteral("A"),
                                                        QStringLiteral("B"),
                                                        {{QStringLiteral("EEG"), {outside, QStringLiteral("z1.TRC"),
                                                                                  folder + QStringLiteral("/gone.TRC")}}})})
                                           .toUtf8());
    const QString p = QStringLiteral("prog");
    const QString z = QStringLiteral("ZEL");
    struct Case
    {
        const char *name;
        QStringList args;
        const char *message;
    };
    const Case cases[] = {
        {"three arguments", {p, z, p}, "but argument for SDG/XML file containing EEG files to load is missing."},
        {"four arguments: no list path", {p, z, p, p}, "SDG/XML file given as argument not existing"},
        {"suffix sdg", {p, z, p, p, wrongSuffix}, "SDG/XML file given as argument not existing"},
        {"missing list", {p, z, p, p, folder + QStringLiteral("/missing.xml")}, "SDG/XML file given as argument not existing"},
        {"a folder named .xml", {p, z, p, p, folderNamedXml}, "SDG/XML file given as argument not existing"},
        {"not well formed", {p, z, p, p, broken}, "unable to parse SDG/XML file given as argument."},
        {"no study", {p, z, p, p, noStudy}, "unable to retrieve a study from file."},
        {"only ECG", {p, z, p, p, ecgOnly}, "refers to files, not existing."},
        {"only unusable paths", {p, z, p, p, dirtyPaths}, "refers to files, not existing."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window = std::make_unique<TestWindow>(folder);
        exitCodes.clear();
        Answerer answers;
        QStringList files, all, modalities;
        window->obtainFileInfoFromZELXML(c.args, files, all, modalities);
        EXPECT_EQ(exitCodes, QList<int>{MainWindow::fatalExitCode});
        ASSERT_EQ(answers.titles, QStringList{QStringLiteral("Critical error")});
        EXPECT_TRUE(answers.texts.first().startsWith(QStringLiteral("Quorvex started in 'ZEL' mode, ")));
        EXPECT_TRUE(answers.texts.first().contains(QString::fromLatin1(c.message)))
            << answers.texts.first().toStdString();
    }
}

TEST_F(OpeningRoads, StudyFileChoiceFilesAndTitle)
{
    const QString a = makeFile(folder, "a.TRC"), b = makeFile(folder, "b.TRC"), c = makeFile(folder, "c.TRC");
    const QString x = makeFile(folder, "x.dat"), e = makeFile(folder, "e.TRC");
    const QString list = folder + QStringLiteral("/studies.Xml");
    QuorvexTest::writeFile(
        list, studyList({study(QStringLiteral("1.1"), QStringLiteral("first comment"), QStringLiteral("Erika"),
                               QStringLiteral("Muster"), {{QStringLiteral("EEG"), {e}}}),
                         study(QStringLiteral("2.2"), QStringLiteral("second comment"), QStringLiteral("Other"),
                               QStringLiteral("Name"),
                               {{QStringLiteral("EEG"), {a, b, c}}, {QStringLiteral("XC"), {x}}})})
                  .toUtf8());
    const QStringList args{QStringLiteral("prog"), QStringLiteral("zel"), QStringLiteral("1"), QStringLiteral("2"), list};
    {
        // Cancelling the choice ends the viewer; nothing was chosen, so that is no success either.
        Answerer answers;
        QStringList files, all, modalities;
        window->obtainFileInfoFromZELXML(args, files, all, modalities);
        EXPECT_EQ(answers.titles, QStringList{QStringLiteral("study choice")});
        EXPECT_EQ(exitCodes, QList<int>{MainWindow::fatalExitCode});
    }
    exitCodes.clear();
    window = std::make_unique<TestWindow>(folder);
    Answerer answers;
    answers.studyRow = 1;
    QStringList files, all, modalities;
    window->obtainFileInfoFromZELXML(args, files, all, modalities);
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_EQ(files, (QStringList{a, b, c}));
    EXPECT_EQ(all, (QStringList{a, b, c, x}));
    EXPECT_EQ(modalities, (QStringList{QStringLiteral("EEG"), QStringLiteral("EEG"), QStringLiteral("EEG"), QStringLiteral("XC")}));
    // Names and birth date of the first study, the comment of the chosen one.
    EXPECT_EQ(window->studyTitle, QStringLiteral("Erika - Muster - 1980-01-31 - second comment"));
}

// A hand-over naming a study list enters the study-file mode, opens the study's EEG in the
// temporary session and never leaves the mode; the menus of the mode hide the recording actions.
TEST_F(OpeningRoads, StudyFileHandOverOpensTheStudyReadOnly)
{
    const QString e = makeFile(folder, "study.TRC");
    const QString list = folder + QStringLiteral("/one.sgd");
    QuorvexTest::writeFile(list, studyList({study(QStringLiteral("9"), QStringLiteral("only"), QStringLiteral("F"),
                                                  QStringLiteral("L"), {{QStringLiteral("EEG"), {e}}})})
                                     .toUtf8());
    Answerer answers;
    QSignalSpy meta(window.get(), &MainWindow::sig_sendMetaData);
    window->slot_openFileFromExplorer({QString(), QStringLiteral("ZEL"), QStringLiteral("a"), QStringLiteral("b"), list});
    EXPECT_EQ(runningMode, ViewerRunningMode::StudyFile);
    ASSERT_EQ(meta.count(), 1);
    EXPECT_EQ(meta.first().at(0).toStringList(), QStringList{e});
    EXPECT_EQ(window->sessionLabel, RecordingOpening::temporarySessionLabel());
    EXPECT_EQ(window->filesToOpen, QStringList{e});
    EXPECT_FALSE(window->actionOpen_patient_recording->isVisible());
    // A patient-database session opened later keeps the mode.
    window->slot_openFilesFromSession(stored, 1, 1, QStringLiteral("Night"), QStringLiteral("Cz"));
    EXPECT_EQ(runningMode, ViewerRunningMode::StudyFile);
    EXPECT_TRUE(exitCodes.isEmpty());
}

// The calling system starts the viewer again with a study list (the same one re-read) while the
// study choice of the first start is still open: that hand-over is dropped, as one arriving while
// the question of an earlier hand-over is open, and the open choice decides. Before, a second
// choice opened on top, and cancelling it ended the viewer as failed while the user went on to
// choose a study in the first.
TEST_F(OpeningRoads, StudyFileHandOverWhileTheStudyChoiceIsOpenIsDropped)
{
    const QString a = makeFile(folder, "a.TRC"), e = makeFile(folder, "e.TRC");
    const QString list = folder + QStringLiteral("/studies.xml");
    QuorvexTest::writeFile(list, studyList({study(QStringLiteral("1.1"), QStringLiteral("first"), QStringLiteral("F"),
                                                  QStringLiteral("L"), {{QStringLiteral("EEG"), {e}}}),
                                            study(QStringLiteral("2.2"), QStringLiteral("second"), QStringLiteral("F"),
                                                  QStringLiteral("L"), {{QStringLiteral("EEG"), {a}}})})
                                     .toUtf8());
    const QStringList args{QString(), QStringLiteral("ZEL"), QStringLiteral("a"), QStringLiteral("b"), list};
    // The first choice shown gets the second start and then the user's choice of the second
    // study; any further choice is cancelled.
    QList<QWidget *> choices;
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto *choice = qobject_cast<StudySelectionDialog *>(QApplication::activeModalWidget());
        if (!choice || choices.contains(choice))
            return;
        choices << choice;
        if (choices.size() > 1) {
            QMetaObject::invokeMethod(choice, "reject", Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(window.get(), [&] { window->slot_openFileFromExplorer(args); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            choice,
            [choice] {
                choice->studyTableWidget->selectRow(1);
                choice->openSelectedStudyBtn->click();
            },
            Qt::QueuedConnection);
    });
    answerer.start();
    window->slot_openFileFromExplorer(args);
    EXPECT_EQ(choices.size(), 1);
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_EQ(window->filesToOpen, QStringList{a});
    EXPECT_EQ(window->studyTitle, QStringLiteral("F - L - 1980-01-31 - second"));
}

}  // namespace
