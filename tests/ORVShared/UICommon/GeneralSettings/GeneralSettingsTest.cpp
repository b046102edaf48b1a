/*
 * Exercises the storing of database, language and hub settings at three levels: the model that
 * validates, loads and saves, the page that edits it, and the first-run and settings dialogs
 * around that page. Most checks look past the classes under test and read the settings file
 * itself, as JSON or as raw bytes, so a wrong file shows even where the classes agree with each
 * other. A listener empties the temporary settings folders before each test, and without that the
 * first-run expectations would depend on the order of the tests. The tests also share process-wide
 * state: the running mode, the exit handler and the path of the creation program. Warnings are
 * caught by replacing showWarning before the slot under test is called.
 */
#include "AES_Decrypt.h"
#include "AES_Encrypt.h"
#include "DatabaseConn.h"
#include "DatabaseSettingsModel.h"
#include "DatabaseSettingsPage.h"
#include "EncryptedJsonSettings.h"
#include "InitialConfigDialog.h"
#include "QuorvexTest.h"
#include "SettingsDialog.h"
#include "SettingsFileJson.h"
#include "SettingsPaths.h"
#include "ViewerRunningMode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using QuorvexTest::readFile;
using QuorvexTest::runProgram;
using QuorvexTest::writeFile;

namespace {

// Names the one settings file that the models, the dialogs and the direct reads below have in
// common. Using another name in one place would make a test look at a different file from the one
// that was written.
const QString kCommon = QStringLiteral("CommonConfig_V2_1");

// Reads the file anew on each call, so a result taken before a save does not show what the save
// wrote; call it after the step being checked.
QJsonObject commonFileAsJson()
{
    return SettingsFileJson::machineFile(kCommon);
}

using SettingsFileJson::at;

// Deciphers a stored value with the cipher class directly instead of through the settings model,
// so the test can tell what stands in the file from what the model makes of it.
QString generalDecrypt(const QString &base64)
{
    AES_Decrypt cipher;
    return cipher.decryptFromBase64(base64);
}

// Every case starts without settings files, as it does in a run of its own: the cases write and
// damage the files of the program's temporary data folders.
class FreshSettingsFolders : public ::testing::EmptyTestEventListener
{
    // GoogleTest calls this before a test's fixture is built and its body runs, and for every test
    // of the program, whichever source file it comes from. It runs once per test, not once per
    // table row, so tests that loop over cases have to clear the file between rows themselves.
    void OnTestStart(const ::testing::TestInfo &) override
    {
        // The deletion is recursive, so it is limited to locations below the temporary folder; if
        // the data folders were not redirected there, nothing is removed. The added slash keeps a
        // sibling out: with a temporary path of /tmp, /tmp/x matches but /tmpdata does not.
        for (const QString &location : {machineDataLocation(), userDataLocation()})
            if (location.startsWith(QDir::tempPath() + QLatin1Char('/')))
                QDir(location + QStringLiteral("/ORV")).removeRecursively();
    }
};

// The constant exists for its initialiser, which registers the listener during static
// initialisation, before the tests run. Append hands the listener over to GoogleTest, which
// deletes it, so it must be created with new and not deleted here.
const bool freshSettingsFolders = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettingsFolders);
    return true;
}();

} // namespace

// Each row is a complete set of entries with the expected verdict; the reason given in the row is
// printed when the verdict differs.
TEST(DatabaseSettingsModelTest, RefusesWhatTheConnectorCouldNotOpenAsTheChosenKind)
{
    struct Case {
        DatabaseKind kind;
        QString host, port, name, location;
        bool valid;
        const char *why;
    };
    // A real absolute folder is used for the Firebird rows so that the location is acceptable and
    // the file name alone decides, except in the row that tests a relative folder.
    const QString folder = QuorvexTest::newScratchDir("db");
    const Case cases[] = {
        {DatabaseKind::Firebird, "", "", "quorvex_V2_1.FDB", folder, true, "local default"},
        {DatabaseKind::Firebird, "", "", "quorvex.fdb", folder, true, "ending in any case"},
        {DatabaseKind::Firebird, "", "", "quorvex.db", folder, false, "not recognised as Firebird"},
        {DatabaseKind::Firebird, "", "", "../x.FDB", folder, false, "name leaves the folder"},
        {DatabaseKind::Firebird, "", "", "sub/x.FDB", folder, false, "name holds a folder"},
        {DatabaseKind::Firebird, "", "", "x.FDB", "relative/folder", false, "relative folder"},
        {DatabaseKind::Firebird, "", "", "", folder, false, "no name"},
        {DatabaseKind::MySQL, "127.0.0.1", "3306", "quorvex", "", true, "numeric address"},
        {DatabaseKind::MySQL, "::1", "3306", "quorvex", "", true, "IPv6 address"},
        {DatabaseKind::MySQL, "dbserver", "3306", "quorvex", "", false, "host name would go to ODBC"},
        // Forms the address parser of the toolkit reads as an address but the connector does not.
        {DatabaseKind::MySQL, "192.168.001.010", "3306", "quorvex", "", false, "zero-padded address would go to ODBC"},
        {DatabaseKind::MySQL, "10.1.5", "3306", "quorvex", "", false, "short address would go to ODBC"},
        {DatabaseKind::MySQL, "fe80::1%eth0", "3306", "quorvex", "", false, "address with a scope would go to ODBC"},
        {DatabaseKind::MySQL, "127.0.0.1", "0", "quorvex", "", false, "port 0"},
        {DatabaseKind::MySQL, "127.0.0.1", "70000", "quorvex", "", false, "port too large"},
        {DatabaseKind::MySQL, "127.0.0.1", "33a", "quorvex", "", false, "port not a number"},
        {DatabaseKind::MSSQL, "QuorvexDSN", "", "quorvex", "", true, "data source name"},
        {DatabaseKind::MSSQL, "10.0.0.5", "", "quorvex", "", false, "address would go to MySQL"},
        {DatabaseKind::MSSQL, "2021", "", "quorvex", "", true, "data source named by digits"},
        {DatabaseKind::MSSQL, "0x0a.0.0.5", "", "quorvex", "", true, "data source that looks like an address"},
        {DatabaseKind::MSSQL, "", "", "quorvex", "", false, "no data source"},
    };
    for (const Case &c : cases) {
        DatabaseSettingsModel model(kCommon);
        // The kind comes first because current() gives access to the profile of the chosen kind;
        // filling the fields before choosing would put them into another kind's profile.
        model.setKind(c.kind);
        model.current().hostname = c.host;
        model.current().port = c.port;
        model.current().databaseName = c.name;
        model.current().location = c.location;
        QString title, error;
        EXPECT_EQ(model.validate(title, error), c.valid) << c.why;
        // Verdict and message must agree: a refusal has to come with a text for the user, and an
        // accepted entry must leave the error empty. The title is passed along but not checked.
        EXPECT_EQ(error.isEmpty(), c.valid) << c.why;
    }
}

TEST(DatabaseSettingsModelTest, KeepsOneProfilePerKindAndWritesEveryValueAsEncipheredOrPlainText)
{
    // No settings file exists at this point, so loading has to succeed with defaults; a missing
    // file is a first run, unlike a damaged one, which a later test expects to be refused.
    DatabaseSettingsPage page(kCommon);
    QString error;
    ASSERT_TRUE(page.loadFromConfig(error)) << error.toStdString();
    // First run: the single-user database in the machine-wide folder.
    EXPECT_EQ(page.kindBox->currentIndex(), int(DatabaseKind::Firebird));
    EXPECT_EQ(page.locationEdit->text(), QDir(machineDataLocation() + "/ORV").absolutePath());
    EXPECT_EQ(page.nameEdit->text(), QStringLiteral("quorvex_V2_1.FDB"));

    // Typing for MySQL, looking at SQL Server and coming back keeps what was typed.
    page.kindBox->setCurrentIndex(int(DatabaseKind::MySQL));
    // Nothing was typed into the port box, so 3306 is the default that belongs to the MySQL
    // profile.
    EXPECT_EQ(page.portEdit->text(), QStringLiteral("3306"));
    page.hostEdit->setText("127.0.0.1");
    page.nameEdit->setText("quorvex");
    page.userEdit->setText(QStringLiteral("röntgen"));
    page.passwordEdit->setText("s3cret \"pw\"");
    page.kindBox->setCurrentIndex(int(DatabaseKind::MSSQL));
    // An empty host box shows that the MySQL host was not carried over into the SQL Server
    // profile; the return to MySQL then shows that it was not lost either.
    EXPECT_TRUE(page.hostEdit->text().isEmpty());
    page.kindBox->setCurrentIndex(int(DatabaseKind::MySQL));
    EXPECT_EQ(page.hostEdit->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(page.passwordEdit->text(), QStringLiteral("s3cret \"pw\""));

    // Written without creating anything (the server is not reachable here).
    DatabaseSettingsModel &model = page.settingsModel();
    // Replaces the whole profile in one go, in the order host, port, database name, user,
    // password, location and certificate trust. The empty text is the location, which a server
    // database does not need, and the final true is what TrustServerCertificate is checked against
    // below.
    model.current() = {"127.0.0.1", "3306", "quorvex", QStringLiteral("röntgen"), "s3cret \"pw\"", "", true};
    ASSERT_TRUE(model.save(error)) << error.toStdString();

    const QJsonObject json = commonFileAsJson();
    ASSERT_FALSE(json.isEmpty());
    // A save writes the chosen database twice, once as the current configuration and once as the
    // stored profile of its kind, and both copies have to carry the same values.
    for (const QString &prefix : {QStringLiteral("DatabaseConfig/"), QStringLiteral("DatabaseStoredConfigs/StoredConfigMySQL/")}) {
        EXPECT_EQ(at(json, prefix + "storageMode").toString(), QStringLiteral("multiuser"));
        EXPECT_EQ(at(json, prefix + "DatabaseDriver").toString(), QStringLiteral("QMYSQL"));
        EXPECT_EQ(at(json, prefix + "DatabaseHostname").toString(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(at(json, prefix + "TrustServerCertificate").toString(), QStringLiteral("true"));
        // The password never stands in the file as it was typed.
        const QString storedPassword = at(json, prefix + "DatabasePassword").toString();
        EXPECT_FALSE(storedPassword.contains("s3cret"));
        // Missing plain text alone would also hold for an empty or garbled value, so the stored
        // text is deciphered as well. The quotes and the space in the password and the umlaut in
        // the user name show that such characters survive the round trip.
        EXPECT_EQ(generalDecrypt(storedPassword), QStringLiteral("s3cret \"pw\""));
        EXPECT_EQ(generalDecrypt(at(json, prefix + "DatabaseUser").toString()), QStringLiteral("röntgen"));
    }
    // Every value the page wrote is a JSON string, as the other programs read them.
    const QJsonObject current = json.value("DatabaseConfig").toObject();
    // The count catches a key that was added or dropped, which the checks on single keys above
    // would not notice.
    EXPECT_EQ(current.size(), 10);
    for (auto it = current.begin(); it != current.end(); ++it)
        EXPECT_TRUE(it.value().isString()) << it.key().toStdString();

    // The next opening shows the stored database, with its profile for the other kinds.
    DatabaseSettingsModel again(kCommon);
    ASSERT_TRUE(again.load(error));
    EXPECT_EQ(again.kind(), DatabaseKind::MySQL);
    EXPECT_EQ(again.current().password, QStringLiteral("s3cret \"pw\""));
    // Saving while MySQL was chosen must not disturb the Firebird profile, which still has its
    // default file name after reloading.
    EXPECT_EQ(again.profile(DatabaseKind::Firebird).databaseName, QStringLiteral("quorvex_V2_1.FDB"));
}

TEST(DatabaseSettingsModelTest, ASettingsFileThatCannotBeReadIsNeverOverwritten)
{
    const QString path = machineSettingsFilePath(kCommon);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Content that cannot be read as settings. It is kept in a variable because the last check
    // compares the file with it byte for byte.
    const QByteArray damaged = "bm90IGEgc2V0dGluZ3MgZmlsZQ==";
    ASSERT_TRUE(writeFile(path, damaged));

    DatabaseSettingsModel model(kCommon);
    QString error;
    EXPECT_FALSE(model.load(error));
    EXPECT_FALSE(error.isEmpty());
    // A save after a failed load has to fail too. Otherwise the defaults held by the model would
    // replace a file whose contents the user may still want to recover.
    EXPECT_FALSE(model.save(error));

    SettingsDialog dialog(nullptr, kCommon, "ORVViewer_V2_1");
    // The dialog itself can be set up; it is reading the user's settings that reports the damaged
    // file. The save is tried all the same, to show that it does not depend on the caller heeding
    // that result.
    ASSERT_TRUE(dialog.init(QString()));
    EXPECT_FALSE(dialog.initFromUserSettings());
    QStringList warnings;
    dialog.showWarning = [&](const QString &, const QString &text) { warnings << text; };
    runningMode = ViewerRunningMode::StudyFile;   // only the general page would be written
    dialog.slot_updateRunningMode();
    dialog.slot_save();
    // The running mode is a global that later tests read as well, so it is put back as soon as the
    // save is over.
    runningMode = ViewerRunningMode::PatientDatabase;
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(readFile(path), damaged);
}

// A section that holds another value than an object cannot take the database's keys; the save
// says so and leaves the file as it was, instead of writing only some keys or none and
// reporting success.
TEST(DatabaseSettingsModelTest, ASectionThatCannotTakeTheKeysFailsTheSaveAndWritesNothing)
{
    // The unusable value sits at three depths: in the section of the current configuration, in the
    // parent of the stored profiles, and in the MySQL profile alone. The last one is reached
    // because the model is switched to MySQL before saving.
    const struct {
        const char *key;
        QVariant value;
    } cases[] = {
        {"DatabaseConfig", "an older text"},
        {"DatabaseStoredConfigs", QVariant()},   // JSON null
        {"DatabaseStoredConfigs/StoredConfigMySQL", QVariantList{"a"}},
    };
    const QString path = machineSettingsFilePath(kCommon);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // The listener clears the folders once per test, so without this the value written for the
        // previous row would still be in the file.
        QFile::remove(path);
        {
            EncryptedJsonSettings settings(path);
            // An unrelated key gives the file something worth keeping; a save that started again
            // from an empty file would lose it and fail the comparison of bytes.
            ASSERT_TRUE(settings.setValue("Localisation/isGerman", "true"));
            ASSERT_TRUE(settings.setValue(c.key, c.value));
            ASSERT_TRUE(settings.sync());
        }
        const QByteArray before = readFile(path);

        DatabaseSettingsModel model(kCommon);
        QString error;
        // Loading has to accept such a file, since it is readable as a whole. The refusal is
        // expected from save, and the entries set below are valid, so the section is what stops
        // it.
        ASSERT_TRUE(model.load(error)) << error.toStdString();
        model.setKind(DatabaseKind::MySQL);
        model.current() = {"127.0.0.1", "3306", "quorvex", "user", "pw", "", false};
        EXPECT_FALSE(model.save(error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readFile(path), before);
    }
}

TEST(InitialConfigDialogTest, FirstRunCreatesTheSingleUserDatabaseAndStoresTheHubChoice)
{
    // The Database folder below the scratch folder is not created here, so accepting the dialog
    // has to bring about both the folder and the database file.
    const QString folder = QuorvexTest::newScratchDir("firstrun") + "/Database";
    // The viewer finds the creation program beside itself; this test program lives elsewhere.
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    InitialConfigDialog dialog(kCommon, "ORVViewer_V2_1");
    ASSERT_TRUE(dialog.init(QString()));
    EXPECT_TRUE(dialog.startDistributorBox->isChecked());
    // isHidden is asked rather than isVisible because the dialog is never shown: a child of a
    // window that is not shown is not visible, even if nobody has hidden it.
    EXPECT_FALSE(dialog.startDistributorBox->isHidden());
    EXPECT_EQ(dialog.distributorPortEdit->text(), QStringLiteral("7000"));

    dialog.databasePage()->locationEdit->setText(folder);
    // Blanks around and inside the number are tolerated: this entry has to arrive in the file as
    // 7001, which the last check of the test confirms.
    dialog.distributorPortEdit->setText(" 70 01 ");
    QStringList warnings;
    // Collects the messages in a list, so the test can count and print them and does not wait for
    // somebody to close a message box.
    dialog.showWarning = [&](const QString &, const QString &text) { warnings << text; };
    dialog.slot_okPressed();
    ASSERT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    EXPECT_TRUE(dialog.saved());

    // The database file exists and answers with the current layout through isql-fb.
    const QString file = folder + "/quorvex_V2_1.FDB";
    ASSERT_TRUE(QFileInfo::exists(file));
    QByteArray out;
    ASSERT_EQ(runProgram("isql-fb", {"-q", "-user", "SYSDBA", file}, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0;\n", &out), 0);
    // isql-fb prints a heading, a ruler and the number, so after the white space is collapsed the
    // last word is the count: "COUNT ===== 42" gives 42. If the last word is no number, toInt
    // returns 0 and the check fails. More than 10 user tables means the layout was created, not
    // just an empty database.
    EXPECT_GT(out.simplified().split(' ').last().toInt(), 10) << out.toStdString();

    const QJsonObject json = commonFileAsJson();
    EXPECT_EQ(at(json, "DatabaseConfig/storageMode").toString(), QStringLiteral("singleuser"));
    EXPECT_EQ(at(json, "DatabaseConfig/DatabaseDriver").toString(), QStringLiteral("QIBASE"));
    EXPECT_EQ(at(json, "DatabaseConfig/DatabaseLocation").toString(), folder);
    EXPECT_EQ(at(json, "Dorirazedud/autoStartUp").toString(), QStringLiteral("true"));
    EXPECT_EQ(at(json, "Dorirazedud/port").toString(), QStringLiteral("7001"));
}

// A hub port that is no port (junk among the digits, 0, more than 65535) is refused as the
// settings dialog refuses it, before the database is created or anything is written, instead of
// being stored for a hub that no viewer then reaches.
TEST(InitialConfigDialogTest, AHubPortThatIsNoPortIsRefusedAndNothingIsWritten)
{
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    // The entries cover letters inside and after the digits, a number above 65535, zero and a
    // negative number. "7000abc" matters because a lenient parser would stop at the letters and
    // accept 7000.
    for (const char *typed : {"70o0", "7000abc", "99999", "0", "-7000"}) {
        SCOPED_TRACE(typed);
        const QString folder = QuorvexTest::newScratchDir("hubport") + "/Database";
        InitialConfigDialog dialog(kCommon, "ORVViewer_V2_1");
        ASSERT_TRUE(dialog.init(QString()));
        dialog.databasePage()->locationEdit->setText(folder);
        dialog.distributorPortEdit->setText(QString::fromLatin1(typed));
        QStringList warnings;
        dialog.showWarning = [&](const QString &, const QString &text) { warnings << text; };
        dialog.slot_okPressed();
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("1 to 65535"))) << warnings.first().toStdString();
        EXPECT_FALSE(dialog.saved());
        // Neither the settings file nor the database may exist after a refusal, so the port has to
        // be checked before the first step that leaves a trace. Settings written for one row would
        // also make the rows after it fail here.
        EXPECT_FALSE(QFileInfo::exists(machineSettingsFilePath(kCommon)));
        EXPECT_FALSE(QFileInfo::exists(folder + "/quorvex_V2_1.FDB"));
    }
}

TEST(InitialConfigDialogTest, StudyFileModeHidesTheHubChoiceAndCancellingEndsTheProgram)
{
    int exitCode = 0;
    // The handler is a static member shared by all instances of the dialog. The replacement
    // records the code instead of ending the test program, and it refers to a local variable, so
    // it must be exchanged again before this function returns.
    InitialConfigDialog::exitProcess = [&](int code) { exitCode = code; };
    {
        InitialConfigDialog dialog(kCommon, "ORVViewer_V2_1");
        // Passing a file name to init selects the study-file mode; the other tests pass an empty
        // text and get the database mode with the hub choice visible.
        ASSERT_TRUE(dialog.init("DefaultMontages_ZIZ.xml"));
        EXPECT_FALSE(dialog.startDistributorBox->isChecked());
        EXPECT_TRUE(dialog.startDistributorBox->isHidden());
        dialog.show();
        // Escape rejects a QDialog, and on a first run that means leaving the program, reported as
        // exit code -1.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(exitCode, -1);
    }
    // Invalid entries are shown to the user and nothing is written.
    exitCode = 0;
    InitialConfigDialog dialog(kCommon, "ORVViewer_V2_1");
    ASSERT_TRUE(dialog.init(QString()));
    // The model refuses this name for Firebird because of its ending, so the dialog has to show
    // one message and stay unsaved.
    dialog.databasePage()->nameEdit->setText("quorvex.db");
    QStringList warnings;
    dialog.showWarning = [&](const QString &, const QString &text) { warnings << text; };
    dialog.slot_okPressed();
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_FALSE(dialog.saved());
    EXPECT_FALSE(QFileInfo::exists(machineSettingsFilePath(kCommon)));
    // A refused entry lets the user correct it and must not be treated like cancelling, so the
    // exit handler has not been called.
    EXPECT_EQ(exitCode, 0);
    // Puts a real exit back for the tests that follow.
    InitialConfigDialog::exitProcess = [](int code) { std::exit(code); };
}

TEST(SettingsDialogTest, StudyFileModeLeavesOnlyTheGeneralPageAndSavingResumesThePlots)
{
    SettingsDialog dialog(nullptr, kCommon, "ORVViewer_V2_1");
    ASSERT_TRUE(dialog.init(QString()));
    ASSERT_TRUE(dialog.initFromUserSettings());
    EXPECT_EQ(dialog.pages->count(), 3);
    QSignalSpy paused(&dialog, &SettingsDialog::sig_setPausedAndSaveState);
    QSignalSpy markerTypes(&dialog, &SettingsDialog::sig_updateMarkerTypes);
    QStringList warnings;
    dialog.showWarning = [&](const QString &, const QString &text) { warnings << text; };

    // A port that is no port is refused before anything is written.
    dialog.distributorPortEdit->setText("70x");
    dialog.slot_save();
    EXPECT_EQ(warnings.size(), 1);
    // No signal may be sent for a refused save: the plots are resumed only when the dialog is
    // finished.
    EXPECT_EQ(paused.count(), 0);

    runningMode = ViewerRunningMode::StudyFile;
    dialog.slot_updateRunningMode();
    runningMode = ViewerRunningMode::PatientDatabase;
    // The mode was already set back, yet one page remains: the dialog adapts when
    // slot_updateRunningMode is called, not whenever the global changes.
    ASSERT_EQ(dialog.pages->count(), 1);
    EXPECT_EQ(dialog.pages->widget(0), dialog.generalPage);

    dialog.germanButton->setChecked(true);
    // The port box still holds "70x", which stopped the first save. In study-file mode the hub
    // settings are not saved, so the entry must no longer stand in the way.
    dialog.slot_save();
    ASSERT_EQ(paused.count(), 1);
    // The argument is the paused state, so false means that the plots run again.
    EXPECT_FALSE(paused.at(0).at(0).toBool());
    EXPECT_EQ(markerTypes.count(), 1);
    const QJsonObject json = commonFileAsJson();
    EXPECT_EQ(at(json, "Localisation/isGerman").toString(), QStringLiteral("true"));
    EXPECT_EQ(at(json, "Localisation/isEnglish").toString(), QStringLiteral("false"));
    // The pages that were taken away wrote nothing.
    EXPECT_TRUE(at(json, "DatabaseConfig/storageMode").isUndefined());

    // Closed with its button or with Escape, the dialog resumes the plots once.
    dialog.show();
    dialog.close();
    // Close button and Escape are separate ways out of a dialog that can lead to the same
    // handling. Counting one more signal for each shows that neither is missed nor answered twice:
    // the count goes from 1 to 2, then to 3.
    EXPECT_EQ(paused.count(), 2);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(paused.count(), 3);
    EXPECT_FALSE(paused.at(2).at(0).toBool());
}

namespace {

// A common configuration whose section holds another value than an object, beside a key of its
// own; the bytes of the file as written.
QByteArray writeCommonWithSection(const char *section, const QVariant &value)
{
    const QString path = machineSettingsFilePath(kCommon);
    // Callers use this in loops, so the file of the previous row has to go first.
    QFile::remove(path);
    {
        EncryptedJsonSettings settings(path);
        settings.setValue("PlotConfig/MaximumChannelAllocation", "260");
        settings.setValue(section, value);
        // Writes the file out, and the block then ends the life of the settings object, before the
        // bytes are read back for the later comparison.
        settings.sync();
    }
    return readFile(path);
}

} // namespace

// The language and the hub's keys go below sections of their own; one that holds a text, null or
// a list cannot take them. Saving says so and leaves the file as it was, instead of storing the
// database keys alone (or nothing) and reporting success.
TEST(SettingsDialogTest, ASectionThatCannotTakeTheKeysFailsTheSaveAndWritesNothing)
{
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    const struct {
        const char *section;
        QVariant value;
        bool studyFile;
    } cases[] = {
        {"Localisation", "an older text", true},
        {"Dorirazedud", QVariant(), false},   // JSON null
        {"Localisation", QVariantList{"a"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.section);
        const QString folder = QuorvexTest::newScratchDir("settingsdb") + "/Database";
        const QByteArray before = writeCommonWithSection(c.section, c.value);

        SettingsDialog dialog(nullptr, kCommon, "ORVViewer_V2_1");
        ASSERT_TRUE(dialog.init(QString()));
        ASSERT_TRUE(dialog.initFromUserSettings());
        // With the general page alone, the language is what gets saved, so its section has to
        // cause the refusal by itself. The other rows keep the database page, where the save could
        // also create a database.
        if (c.studyFile) {
            runningMode = ViewerRunningMode::StudyFile;
            dialog.slot_updateRunningMode();
            runningMode = ViewerRunningMode::PatientDatabase;
        }
        dialog.databasePage->locationEdit->setText(folder);
        QSignalSpy paused(&dialog, &SettingsDialog::sig_setPausedAndSaveState);
        QSignalSpy terminate(&dialog, &SettingsDialog::sig_terminateApplicationDueCriticalError);
        QStringList warnings;
        dialog.showWarning = [&](const QString &, const QString &text) { warnings << text; };
        dialog.germanButton->setChecked(true);
        dialog.slot_save();

        EXPECT_EQ(warnings.size(), 1);
        EXPECT_EQ(paused.count(), 0);
        EXPECT_EQ(terminate.count(), 0);
        EXPECT_EQ(readFile(machineSettingsFilePath(kCommon)), before);
        // The sections have to be tested before the database is created; otherwise a failed save
        // would leave a new database file that no configuration mentions.
        EXPECT_FALSE(QFileInfo::exists(folder + "/quorvex_V2_1.FDB"));
    }
}

TEST(InitialConfigDialogTest, AHubSectionThatCannotTakeTheKeysFailsTheSaveAndWritesNothing)
{
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    // A text, JSON null and a list: three values that exist in the file but cannot hold the hub's
    // keys. Null is the one easily mistaken for a missing section, which could simply be created.
    const QVariant values[] = {QVariant("an older text"), QVariant(), QVariant(QVariantList{"a"})};
    for (const QVariant &value : values) {
        SCOPED_TRACE(value.toString().toStdString());
        const QString folder = QuorvexTest::newScratchDir("firstrundb") + "/Database";
        const QByteArray before = writeCommonWithSection("Dorirazedud", value);

        InitialConfigDialog dialog(kCommon, "ORVViewer_V2_1");
        ASSERT_TRUE(dialog.init(QString()));
        dialog.databasePage()->locationEdit->setText(folder);
        QSignalSpy terminate(&dialog, &InitialConfigDialog::sig_terminateApplicationDueCriticalError);
        QStringList warnings;
        dialog.showWarning = [&](const QString &, const QString &text) { warnings << text; };
        dialog.slot_okPressed();

        EXPECT_EQ(warnings.size(), 1);
        EXPECT_FALSE(dialog.saved());
        // The refusal is an ordinary message that leaves the dialog open to another try, not a
        // critical error that ends the program.
        EXPECT_EQ(terminate.count(), 0);
        EXPECT_EQ(readFile(machineSettingsFilePath(kCommon)), before);
        EXPECT_FALSE(QFileInfo::exists(folder + "/quorvex_V2_1.FDB"));
    }
}
