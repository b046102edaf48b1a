// The main window's start-up: the first run against an empty configuration, the database
// question when the configured database cannot be used, the restored geometry, the fixed
// connections, the command line once the main plot is ready, and the first data of a recording.
#include "MainWindow.h"

#include "CommonConfig.h"
#include "DatabaseConn.h"
#include "EncryptedJsonSettings.h"
#include "FirebirdTemplate.h"
#include "MarkerList.h"
#include "ORVViewerApp.h"
#include "PatientManager.h"
#include "Plot.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"
#include "SingleInstance.h"
#include "UserManagement.h"
#include "ViewerRunningMode.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QtEndian>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Takes the URLs the desktop would be asked to open, so no PDF program starts in a test.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

struct ShownBox
{
    QString title;
    QString text;
};

// Each test starts from empty settings folders of its own, with the viewer's defaults written
// as the start writes them and the Dorirazedud not started automatically; boxes and process
// ends are recorded instead of shown and done.
class MainWindowStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        userDir = QuorvexTest::newScratchDir(QStringLiteral("user"));
        machineDir = QuorvexTest::newScratchDir(QStringLiteral("machine"));
        qputenv("XDG_DATA_HOME", userDir.toUtf8());
        qputenv("XDG_DATA_DIRS", machineDir.toUtf8());
        ORVViewerApp::writeViewerUserDefaults();
        ORVViewerApp::writeCommonConfigDefaults();
        setCommon(QStringLiteral("Dorirazedud/autoStartUp"), QStringLiteral("false"));
        previousPresenter = MainWindow::setInitBoxPresenter(
            [this](QMessageBox::Icon, const QString &title, const QString &text, QMessageBox::StandardButtons) {
                boxes.append({title, text});
                return answer;
            });
        previousEnder = MainWindow::setProcessEnder([this](int code) { exitCodes << code; });
        runningMode = ViewerRunningMode::PatientDatabase;
    }

    void TearDown() override
    {
        window.reset();
        MainWindow::setInitBoxPresenter(previousPresenter);
        MainWindow::setProcessEnder(previousEnder);
        runningMode = ViewerRunningMode::PatientDatabase;
    }

    static void setCommon(const QString &key, const QString &value)
    {
        EncryptedJsonSettings common(machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1")));
        common.setValue(key, value);
        ASSERT_TRUE(common.sync());
    }

    // The single-user database where the first run puts it, made from the shared empty layout.
    bool placeDefaultDatabase()
    {
        const QString source = QuorvexTest::emptyFirebirdTemplate();
        if (source.isEmpty())
            return false;
        const QString folder = settingsIniDirectory(QStringLiteral("ORVViewer_V2_1"));
        QDir().mkpath(folder);
        return QFile::copy(source, folder + QStringLiteral("/quorvex_V2_1.FDB"));
    }

    MainWindow &newWindow()
    {
        window = std::make_unique<MainWindow>(settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")));
        return *window;
    }

    QString userDir;
    QString machineDir;
    QList<ShownBox> boxes;
    QList<int> exitCodes;
    QMessageBox::StandardButton answer = QMessageBox::No;
    MainWindow::InitBoxPresenter previousPresenter;
    MainWindow::ProcessEnder previousEnder;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowStart, FirstRunConfiguresTheLocalDatabaseWithoutAnyDialog)
{
    ASSERT_TRUE(placeDefaultDatabase());
    MainWindow &w = newWindow();
    ASSERT_TRUE(w.init());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_EQ(CommonConfig(QStringLiteral("CommonConfig_V2_1")).getStorageMode().toLower(), QStringLiteral("singleuser"));
    EXPECT_EQ(w.markerList, w.globalMarkerList);
    ASSERT_NE(w.patientManager, nullptr);
    ASSERT_NE(w.errorTimer, nullptr);
    // The first-run dialog keeps its own choice of the automatic start; without it no timer.
    EXPECT_FALSE(w.markerList->isVisible());
    EXPECT_FALSE(w.videoPlayer->isVisible());
    EXPECT_FALSE(w.actionMarker_List->isEnabled());
    EXPECT_FALSE(w.actionVideo_Player->isEnabled());
    int rightEdge = 0;
    for (int i = 0; i < w.desktop->numScreens(); ++i)
        rightEdge = std::max(rightEdge, w.desktop->availableGeometry(i).right() + 1);
    EXPECT_EQ(w.desktopWidth, rightEdge);
    // Nothing saved yet: the window opens over the whole screen, not at the form's 984 x 674.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(w.isMaximized());
    const QRect available = w.desktop->availableGeometry(&w);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.frameGeometry().size() == available.size(); }, 5000));
    EXPECT_EQ(w.frameGeometry().size(), available.size());
}

// A first run whose configuration cannot be stored (the common file's hub section is a text, so
// the configuration refuses to write) ends the start-up there: the user has been told by the
// configuration's own box, and no database question about a server nobody configured follows.
TEST_F(MainWindowStart, FirstRunWhoseConfigurationCannotBeStoredFailsTheStartUp)
{
    setCommon(QStringLiteral("Dorirazedud"), QStringLiteral("broken"));
    ASSERT_TRUE(CommonConfig(QStringLiteral("CommonConfig_V2_1")).getStorageMode().isEmpty());
    QStringList configurationBoxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        configurationBoxes << box->windowTitle() + QStringLiteral(": ") + box->text();
        box->reject();
    });
    closer.start(20);
    answer = QMessageBox::No;
    MainWindow &w = newWindow();
    EXPECT_FALSE(w.init());
    closer.stop();
    EXPECT_EQ(configurationBoxes.size(), 1) << qPrintable(configurationBoxes.join(QLatin1String(" | ")));
    QStringList questions;
    for (const ShownBox &box : boxes)
        questions << box.title + QStringLiteral(": ") + box.text;
    EXPECT_TRUE(questions.isEmpty()) << qPrintable(questions.join(QLatin1String(" | ")));
    // Not the end of a user's No: the start-up reports its failure.
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_EQ(w.startUpDistributorTimer, nullptr);
}

TEST_F(MainWindowStart, AutomaticDistributorStartHasItsTimerOnlyWhenConfigured)
{
    ASSERT_TRUE(placeDefaultDatabase());
    {
        MainWindow &w = newWindow();
        ASSERT_TRUE(w.init());
        // The first run stored its own choice; the test decides afterwards.
    }
    for (const bool autoStart : {false, true}) {
        setCommon(QStringLiteral("Dorirazedud/autoStartUp"), autoStart ? QStringLiteral("true") : QStringLiteral("false"));
        MainWindow &w = newWindow();
        ASSERT_TRUE(w.init());
        EXPECT_EQ(w.startUpDistributorTimer != nullptr, autoStart);
    }
}

// What the user is asked when the configured database cannot be used, and that No ends the
// program with 0.
TEST_F(MainWindowStart, DatabaseQuestionNamesTheLocationAndNoEndsTheProgram)
{
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("db"));
    // A database of an older layout: it opens, but its version is not the current one.
    {
        const QString source = QuorvexTest::emptyFirebirdTemplate();
        ASSERT_FALSE(source.isEmpty());
        ASSERT_TRUE(QFile::copy(source, folder + QStringLiteral("/old.FDB")));
        DatabaseConn connection;
        DBConnectionArgs args(folder + QLatin1Char('/'), QStringLiteral("old.FDB"), QString(), QString(), QString(),
                              false);
        args.isInitialized = true;
        ASSERT_TRUE(connection.openDatabase(args, QStringLiteral("MakeOldLayout"), false));
        QSqlQuery query(connection.database);
        ASSERT_TRUE(query.exec(QStringLiteral("UPDATE dbVersion SET version = '1.0'")));
        connection.closeDatabase();
    }
    struct Case
    {
        QString mode;
        QString location;
        QString name;
        QString expectedStart;
        QString expectedPart;
    };
    const QList<Case> cases{
        {QStringLiteral("singleuser"), folder, QStringLiteral("missing.FDB"),
         QStringLiteral("Unable to open database.\nDatabase at location: "), folder + QStringLiteral("/missing.FDB")},
        {QStringLiteral("SingleUser"), folder, QStringLiteral("old.FDB"),
         QStringLiteral("Wrong database layout version.\nUnable to open database.\nDatabase at location: "),
         folder + QStringLiteral("/old.FDB")},
        {QStringLiteral("multiuser"), QString(), QStringLiteral("quorvex"),
         QStringLiteral("Unable to open database.\nLocation for patient database: "),
         QStringLiteral("\nServer: 127.0.0.1\nDatabase name: quorvex\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode.toStdString() + " " + c.name.toStdString());
        setCommon(QStringLiteral("DatabaseConfig/storageMode"), c.mode);
        setCommon(QStringLiteral("DatabaseConfig/DatabaseLocation"), c.location);
        setCommon(QStringLiteral("DatabaseConfig/DatabaseName"), c.name);
        setCommon(QStringLiteral("DatabaseConfig/DatabaseDriver"), c.mode == QStringLiteral("multiuser")
                                                                    ? QStringLiteral("QMYSQL")
                                                                    : QStringLiteral("QIBASE"));
        setCommon(QStringLiteral("DatabaseConfig/DatabaseHostname"), QStringLiteral("127.0.0.1"));
        // A port nobody listens on.
        setCommon(QStringLiteral("DatabaseConfig/DatabasePort"), QStringLiteral("1"));
        boxes.clear();
        exitCodes.clear();
        MainWindow &w = newWindow();
        EXPECT_FALSE(w.init());
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.first().title, QStringLiteral("Unable to open database"));
        EXPECT_TRUE(boxes.first().text.startsWith(c.expectedStart)) << boxes.first().text.toStdString();
        EXPECT_TRUE(boxes.first().text.contains(c.expectedPart)) << boxes.first().text.toStdString();
        EXPECT_EQ(exitCodes, QList<int>{0});
        // Nothing after the question ran: no sign-in, no patient database.
        EXPECT_EQ(w.startUpDistributorTimer, nullptr);
    }
}

TEST_F(MainWindowStart, SavedGeometryIsRestoredAndAWindowOffTheScreensComesBack)
{
    ASSERT_TRUE(placeDefaultDatabase());
    const QRect screen = QApplication::desktop()->screenGeometry(-1);
    struct Case
    {
        QRect saved;
        bool kept;
    };
    const QList<Case> cases{{QRect(60, 40, screen.width() / 2, screen.height() / 2), true},
                            {QRect(screen.right() + 400, 80, 700, 500), false},
                            {QRect(-2000, 80, 700, 500), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.saved.x());
        QByteArray geometry;
        {
            MainWindow saved(QDir::tempPath());
            saved.setGeometry(c.saved);
            geometry = saved.saveGeometry();
        }
        {
            EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
            user.setValue(QStringLiteral("UserSettings/geometry"), QString::fromLatin1(geometry.toBase64()));
            ASSERT_TRUE(user.sync());
        }
        MainWindow &w = newWindow();
        ASSERT_TRUE(w.init());
        if (c.kept) {
            EXPECT_EQ(w.geometry(), c.saved);
        } else {
            // Wherever it was saved, the window's right edge lies on the desktop.
            const QRect inner = w.geometry();
            EXPECT_GE(inner.x() + inner.width(), 0);
            EXPECT_LE(inner.x() + inner.width(), w.desktopWidth);
        }
    }
}

// The fixed connections that relay to the marker list and the patient manager, driven from
// their senders.
TEST_F(MainWindowStart, MenuCommandsReachTheMarkerListAndPatientManager)
{
    ASSERT_TRUE(placeDefaultDatabase());
    MainWindow &w = newWindow();
    ASSERT_TRUE(w.init());
    QSignalSpy deleted(w.markerList, &MarkerList::sig_showDeletedMarkers);
    QSignalSpy recycle(w.markerList, &MarkerList::sig_emptyRecycleBin);
    QSignalSpy sessionInfo(w.markerList, &MarkerList::sig_sendUpdateInfoForSession);
    w.actionShow_deleted_markers->toggle();
    w.actionEmpty_Recycle_Bin->trigger();
    emit w.sig_sendUpdateInfoForSession(7, 8, 9, QStringLiteral("Cz"));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_TRUE(deleted.first().first().toBool());
    EXPECT_EQ(recycle.size(), 1);
    ASSERT_EQ(sessionInfo.size(), 1);
    EXPECT_EQ(sessionInfo.first().at(2).toInt(), 9);
    EXPECT_EQ(sessionInfo.first().at(3).toString(), QStringLiteral("Cz"));

    // The marker list's own close button unchecks its action.
    w.actionMarker_List->setEnabled(true);
    w.actionMarker_List->setChecked(true);
    emit w.markerList->sig_setMarkerWindowUnchecked();
    EXPECT_FALSE(w.actionMarker_List->isChecked());
}

// Help > "Quorvex Help" and "Direction of use", picked by the texts the user sees, ask the desktop
// to open the two documents beside the program, by absolute path; the build puts them there.
TEST_F(MainWindowStart, HelpMenuOpensTheDocumentsBesideTheProgram)
{
    ASSERT_TRUE(placeDefaultDatabase());
    MainWindow &w = newWindow();
    ASSERT_TRUE(w.init());
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    QStringList picked;
    for (QAction *entry : w.menuHelp->actions())
        if (entry->text() == QLatin1String("Quorvex Help") || entry->text() == QLatin1String("Direction of use")) {
            picked << entry->text();
            entry->trigger();
        }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(picked, (QStringList{QStringLiteral("Direction of use"), QStringLiteral("Quorvex Help")}));
    ASSERT_EQ(opened.urls.size(), 2);
    const QString folder = QCoreApplication::applicationDirPath();
    EXPECT_EQ(opened.urls.at(0).toString().toStdString(),
              QUrl::fromLocalFile(folder + QStringLiteral("/Directions_of_use.pdf")).toString().toStdString());
    EXPECT_EQ(opened.urls.at(1).toString().toStdString(),
              QUrl::fromLocalFile(folder + QStringLiteral("/QuorvexHelp.pdf")).toString().toStdString());
    for (const QUrl &url : opened.urls) {
        EXPECT_TRUE(QFileInfo(url.toLocalFile()).isAbsolute());
        const QString name = QFileInfo(url.toLocalFile()).fileName();
        EXPECT_TRUE(QFileInfo(QStringLiteral(QUORVEX_APP_DIR "/") + name).isFile()) << name.toStdString();
    }
}

// The command line once the main plot is ready: which arguments open something, and what is
// refused with the command line left pending.
TEST_F(MainWindowStart, CommandLineOpensAcceptedFilesInTheTemporarySession)
{
    ASSERT_TRUE(placeDefaultDatabase());
    MainWindow &w = newWindow();
    ASSERT_TRUE(w.init());
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("files"));
    const QString upper = dir + QStringLiteral("/b.TRC");
    const QString lower = dir + QStringLiteral("/a.trc");
    // A real recording: the window title reads the first file of a temporary session.
    QByteArray err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/viewer_eeg_fixture.py"), upper,
                                       QStringLiteral("--kind"), QStringLiteral("calibration"), QStringLiteral("--channels"),
                                       QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("30")},
                                      QByteArray(), nullptr, &err),
              0)
        << err.constData();
    const QString program = QStringLiteral("/opt/Quorvex");

    struct Refused
    {
        QStringList arguments;
        int boxes;
        QString title;
    };
    // A start naming only files that are no recording's is told so and stays pending.
    const QList<Refused> refused{
        {{program}, 0, QString()},
        {{program, dir + QStringLiteral("/notes.txt")}, 1, QStringLiteral("Unsupported file format")},
        {{program, QStringLiteral("/SILENT:TRUE"), upper}, 1, QStringLiteral("Invalid parameters")},
        {{program, QStringLiteral("/silent:true"), QStringLiteral("/TID:7")}, 0, QString()},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.arguments.join(QLatin1Char(' ')).toStdString());
        boxes.clear();
        QSignalSpy mode(&w, &MainWindow::sig_updateRunningMode);
        w.evaluateCommandLine(r.arguments);
        EXPECT_TRUE(w.isCommandLinePending);
        EXPECT_EQ(mode.size(), 0);
        EXPECT_EQ(boxes.size(), r.boxes);
        if (r.boxes == 1) {
            EXPECT_EQ(boxes.first().title, r.title);
        }
        EXPECT_FALSE(w.actionClose_File->isEnabled());
    }

    // Both spellings of the suffix pass, the text file does not; the list is sorted, and the
    // names that exist are told apart from those that do not.
    QSignalSpy mode(&w, &MainWindow::sig_updateRunningMode);
    QSignalSpy meta(&w, &MainWindow::sig_sendMetaData);
    w.evaluateCommandLine({program, upper, dir + QStringLiteral("/notes.txt"), lower});
    EXPECT_FALSE(w.isCommandLinePending);
    // The opening announces the temporary session itself; the command line's end announces it too.
    EXPECT_GE(mode.size(), 1);
    EXPECT_EQ(meta.size(), 1);
    EXPECT_EQ(runningMode, ViewerRunningMode::TemporarySession);
    EXPECT_EQ(w.filesToOpen, QStringList{upper});
    EXPECT_EQ(w.missingFiles, QStringList{lower});
    EXPECT_TRUE(w.actionClose_File->isEnabled());
    EXPECT_FALSE(w.isStartedWithTargetID);
}

TEST_F(MainWindowStart, FirstDataTakesTheRecordingOverAndPlacesTheMainPlot)
{
    ASSERT_TRUE(placeDefaultDatabase());
    MainWindow &w = newWindow();
    ASSERT_TRUE(w.init());
    int session = -1;
    int run = -1;
    ASSERT_TRUE(w.obtainDummySession(session, run));
    w.sessionId = session;
    w.sessionWorkUpId = run;
    w.referenceElectrode = QStringLiteral("A1");
    w.mainPlot = new Plot(std::vector<QString>(), viewerapplyableMontages(), nullptr, false, w.desktopWidth, 0,
                          nullptr, nullptr);
    w.mainPlot->recordingFiles = QStringList{QStringLiteral("/data/a.TRC")};
    w.mainPlot->channelLabels = {QStringLiteral("Fp1"), QStringLiteral("Fp2")};
    w.mainPlot->recordingBeginTime = boost::posix_time::time_from_string("2024-03-01 10:00:00");
    w.mainPlot->recordingEndTime = boost::posix_time::time_from_string("2024-03-01 11:00:00");
    w.mainPlot->referenceElectrode = QStringLiteral("A1");
    ASSERT_TRUE(w.showInitProgressDialog());
    for (QAction *action : {w.actionSplit_Plot, w.actionGroup_Gaps, w.actionSet_curve_distance})
        action->setEnabled(false);

    QSignalSpy sessionInfo(&w, &MainWindow::sig_sendSessionInfo);
    w.slot_initialDataProcessed();
    EXPECT_EQ(w.currentFiles, QStringList{QStringLiteral("/data/a.TRC")});
    EXPECT_EQ(w.channelLabels.size(), 2u);
    EXPECT_EQ(w.recordingEnd, w.mainPlot->recordingEndTime);
    ASSERT_EQ(sessionInfo.size(), 1);
    EXPECT_EQ(sessionInfo.first().first().toString(), QString::number(session));
    EXPECT_EQ(w.plotsplitter->widget(0), w.mainPlot);
    // The temporary session records no reference: the plot keeps the old one as its previous.
    EXPECT_EQ(w.mainPlot->previousReferenceElectrode, QStringLiteral("A1"));
    EXPECT_EQ(w.mainPlot->referenceElectrode, w.referenceElectrode);
    for (QAction *action : {w.actionSplit_Plot, w.actionGroup_Gaps, w.actionSet_curve_distance})
        EXPECT_TRUE(action->isEnabled());
    EXPECT_TRUE(w.initProgressDialog->isHidden());

    // A second recording's first data does not place the plot twice.
    w.slot_initialDataProcessed();
    EXPECT_EQ(w.plotsplitter->count(), 1);
}

// A second start hands a recording over while the first sign-in of this start is asked for:
// nobody has signed in and the patient manager is not set up yet, so nothing may be opened; the
// sign-in is cancelled, and the viewer ends without having opened it.
TEST_F(MainWindowStart, HandOverDuringTheFirstSignInOpensNothing)
{
    ASSERT_TRUE(placeDefaultDatabase());
    {
        MainWindow &configured = newWindow();
        ASSERT_TRUE(configured.init());
    }
    // The list names this account: the next start asks for its password.
    ASSERT_TRUE(UserManagement::saveUserManagementData({User{UserManagement::getCurrentWindowsUser(), QString(), 1}}, 60000));
    const QString recording = QuorvexTest::newScratchDir(QStringLiteral("files")) + QStringLiteral("/handed.TRC");
    QByteArray err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/viewer_eeg_fixture.py"), recording,
                                       QStringLiteral("--kind"), QStringLiteral("calibration"), QStringLiteral("--channels"),
                                       QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("30")},
                                      QByteArray(), nullptr, &err),
              0)
        << err.constData();

    // The hand-over wired as the start wires it: the rendezvous, the receiver window, the slot.
    SingleInstance rendezvous(QStringLiteral("ZurOZEVuzaze.handover-test"));
    ASSERT_EQ(rendezvous.start({}), SingleInstance::Role::First) << rendezvous.errorText().toStdString();
    EventReceiverWindow receiver;
    QObject::connect(&rendezvous, &SingleInstance::sig_eventData, &receiver, &EventReceiverWindow::sig_eventData,
                     Qt::DirectConnection);
    MainWindow &w = newWindow();
    ASSERT_TRUE(QObject::connect(&receiver, SIGNAL(sig_eventData(QStringList)), &w,
                                 SLOT(slot_openFileFromExplorer(QStringList))));
    QSignalSpy mode(&w, &MainWindow::sig_updateRunningMode);

    int prompts = 0;
    QByteArray reply;
    QPointer<QDialog> signInPrompt;
    QStringList filesWhileAsking;
    QStringList otherWindows;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto *prompt = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!prompt || prompts > 0)
            return;
        ++prompts;
        signInPrompt = prompt;
        // The second start, as it talks to the running viewer.
        QLocalSocket second;
        second.connectToServer(rendezvous.socketPath());
        ASSERT_TRUE(second.waitForConnected(2000)) << second.errorString().toStdString();
        const QByteArray payload = SingleInstance::encodePayload({recording});
        QByteArray length(4, '\0');
        qToBigEndian<quint32>(quint32(payload.size()), reinterpret_cast<uchar *>(length.data()));
        second.write(length + payload);
        second.flush();
        QTest::qWaitFor([&] { return second.bytesAvailable() > 0 || second.state() != QLocalSocket::ConnectedState; },
                        5000);
        reply = second.readAll();
        filesWhileAsking = w.filesToOpen;
        prompt->reject();
    });
    watcher.start(20);
    // Anything else that opens while the prompt's watcher waits for the answer is noted and
    // closed (a timer does not fire again inside its own handler).
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !signInPrompt || box == signInPrompt)
            return;
        const auto *message = qobject_cast<QMessageBox *>(box);
        otherWindows << box->windowTitle() + QStringLiteral(": ") + (message ? message->text() : QString());
        box->reject();
    });
    closer.start(20);

    EXPECT_FALSE(w.init());
    watcher.stop();
    closer.stop();
    QTest::qWait(50);

    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(otherWindows.isEmpty()) << qPrintable(otherWindows.join(QLatin1String(" | ")));
    // The second start is answered (it ends and does not wait on the sign-in).
    EXPECT_EQ(reply, QByteArray("1"));
    EXPECT_TRUE(filesWhileAsking.isEmpty()) << qPrintable(filesWhileAsking.join(QLatin1Char(' ')));
    EXPECT_TRUE(w.filesToOpen.isEmpty()) << qPrintable(w.filesToOpen.join(QLatin1Char(' ')));
    EXPECT_EQ(runningMode, ViewerRunningMode::PatientDatabase);
    EXPECT_EQ(mode.size(), 0);
    EXPECT_TRUE(w.isCommandLinePending);
    EXPECT_FALSE(w.actionClose_File->isEnabled());
    // The cancelled sign-in ends the viewer, and not as a failure.
    EXPECT_EQ(exitCodes, QList<int>{0});
    UserManagement::resetForTesting();
}

}  // namespace

#include "MainWindowInitTest.moc"
