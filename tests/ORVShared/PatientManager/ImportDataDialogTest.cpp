// The import dialog driven offscreen: the import program's command line (passwords never on it),
// a real import from a Firebird file into the MariaDB server read back with mariadb, the source
// test that never creates a database, a failing program's reason, and a cancellation that says
// "No data changed" only when the current database reads as before.
#include "DialogTestSupport.h"
#include "ImportDataDialog.h"
#include "PatientTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace PatientTestSupport;
using DialogTestSupport::MessageBoxAnswerer;

namespace {

TEST(ImportDataDialog, CommandLineKeepsPasswordsOffIt)
{
    const DBConnectionArgs fbSource(QStringLiteral("/data/old/"), QStringLiteral("old.FDB"), {}, {}, {}, false);
    const DBConnectionArgs mySource(QStringLiteral("10.0.0.5"), QStringLiteral("olddb"), QStringLiteral("3306"),
                                    QStringLiteral("reader"), QStringLiteral("s3cret,pw"), false);
    const DBConnectionArgs odbcSource(QStringLiteral("DSN1"), QStringLiteral("qx"), {}, QStringLiteral("sa"),
                                      QStringLiteral("odbcpw"), true);
    const DBConnectionArgs fbTarget(QStringLiteral("/srv/orv/"), QStringLiteral("quorvex_V2_1.FDB"), {}, {}, {}, false);
    const DBConnectionArgs myTarget(QStringLiteral("10.0.0.9"), QStringLiteral("qx"), QStringLiteral("3307"),
                                    QStringLiteral("writer"), QStringLiteral("tgtpw"), false);
    struct Case
    {
        bool patientsOnly;
        QString kind;
        DBConnectionArgs source;
        QString mode, driver;
        DBConnectionArgs target;
        QString sourceText, targetText;
        QByteArray input;
    };
    const QList<Case> cases{
        {false, "firebird", fbSource, "singleuser", "QIBASE", fbTarget, "firebird,/data/old/old.FDB",
         "firebird,/srv/orv/quorvex_V2_1.FDB", "\n\n"},
        {true, "mysql", mySource, "multiuser", "QMYSQL", myTarget, "mysql,10.0.0.5,3306,olddb,reader,",
         "mysql,10.0.0.9,3307,qx,writer,", "s3cret,pw\ntgtpw\n"},
        {false, "odbc", odbcSource, "multiuser", "ODBC", myTarget, "odbc,DSN1,qx,sa,,true", "odbc,10.0.0.9,qx,writer,,false",
         "odbcpw\ntgtpw\n"},
        {false, "firebird", fbSource, "multiuser", "QPSQL", myTarget, "firebird,/data/old/old.FDB", "", "\ntgtpw\n"},
    };
    for (const Case &c : cases) {
        const auto line =
            ImportDataDialog::buildCommandLine(c.patientsOnly, c.kind, c.source, c.mode, c.driver, c.target);
        EXPECT_EQ(line.arguments,
                  QStringList({c.patientsOnly ? "--patientsonly" : "--patients", "all", "--source", c.sourceText,
                               "--target", c.targetText, "-copy", "-replace", "-force", "--passwords-on-stdin"}));
        EXPECT_EQ(line.standardInput, c.input);
        for (const QString &a : line.arguments)
            EXPECT_FALSE(a.contains(QStringLiteral("pw"))) << a.toStdString();
    }
}

class ImportDataDialogEngines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
        HelperThread::setMigrationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/quorvexdmt"));
        MySqlServer server;
        if (!mySqlServer(server))
            GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
        ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
        ASSERT_TRUE(layoutDatabase(target, Kind::MySql));
    }
    void TearDown() override { HelperThread::setMigrationProgramPath(QString()); }

    std::unique_ptr<ImportDataDialog> dialog()
    {
        auto d = std::make_unique<ImportDataDialog>(QStringLiteral("QMYSQL"), QStringLiteral("multiuser"), target.args);
        EXPECT_TRUE(d->init());
        d->show();
        d->databaseHostAndName->setText(source.fdbPath);
        return d;
    }
    // Waits for the dialog's closing message.
    static void waitForBox(MessageBoxAnswerer &answerer, int ms = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (answerer.boxes.isEmpty() && timer.elapsed() < ms)
            QTest::qWait(20);
    }
    QStringList patients() { return target.rows("patients", {"patientID", "patientLabel", "forename"}); }

    EngineDatabase source, target;
};

TEST_F(ImportDataDialogEngines, ImportsAFirebirdFileIntoTheServer)
{
    fillSource(source);
    const QStringList expected = source.rows("patients", {"patientID", "patientLabel", "forename"});
    ASSERT_EQ(expected.size(), 2);
    auto d = dialog();
    d->onlyPatientsChb->setChecked(true);
    MessageBoxAnswerer answerer;
    QTest::mousePress(d->startImportBtn, Qt::LeftButton);
    ASSERT_NE(d->getProgressDialog(), nullptr);
    waitForBox(answerer);
    EXPECT_EQ(answerer.boxes, QStringList{"Data import: Import was successfull."});
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(patients(), expected);
    // Patients only: no run rows came along.
    EXPECT_TRUE(target.rows("SessionsWorkedUp", {"sessionWorkUpID"}).isEmpty());
}

TEST_F(ImportDataDialogEngines, RefusedSourcesStartNothing)
{
    auto d = dialog();
    MessageBoxAnswerer answerer;
    const QString missing = QuorvexTest::newScratchDir("missing") + QStringLiteral("/old");
    d->databaseHostAndName->setText(missing);
    QTest::mousePress(d->startImportBtn, Qt::LeftButton);
    EXPECT_EQ(answerer.titles(), QStringList{"Database access error"});
    EXPECT_FALSE(QFileInfo::exists(missing + QStringLiteral(".FDB")));  // nothing created while testing
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(d->getProgressDialog(), nullptr);

    d->mysqlRadioBtn->setChecked(true);
    EXPECT_FALSE(d->databaseHostAndName->isEnabled());
    EXPECT_TRUE(d->databaseIP->isEnabled());
    d->databaseIP->setText(QStringLiteral("10.1."));
    QTest::mousePress(d->startImportBtn, Qt::LeftButton);
    EXPECT_EQ(answerer.titles().last(), QStringLiteral("Specify valid IP"));
    EXPECT_TRUE(d->isVisible());
}

// The program's own reason is shown when it fails; a program killed after it changed the data
// is not reported as "No data changed".
TEST_F(ImportDataDialogEngines, FailureAndCancellationAreReportedTruthfully)
{
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("fake-dmt"));
    const QString failing = folder + QStringLiteral("/failing");
    QuorvexTest::writeFile(failing, "#!/bin/sh\necho 'broken source' >&2\nexit 3\n");
    QFile::setPermissions(failing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    HelperThread::setMigrationProgramPath(failing);
    {
        auto d = dialog();
        MessageBoxAnswerer answerer;
        QTest::mousePress(d->startImportBtn, Qt::LeftButton);
        waitForBox(answerer);
        EXPECT_EQ(answerer.boxes, QStringList{"Data import: Import of data failed.\nError: broken source"});
    }

    // A program that writes into the current database behind any transaction and then hangs.
    const QString writing = folder + QStringLiteral("/writing");
    QuorvexTest::writeFile(writing, QStringLiteral("#!/bin/sh\nmariadb -h %1 -P %2 -u %3 %4 -e \"INSERT INTO "
                                                   "markerTypes (markerTypeName) VALUES ('stray')\"\necho written\n"
                                                   "exec sleep 60\n")
                                        .arg(target.args.hostOrFolder, target.args.port, target.args.user,
                                             target.args.databaseName)
                                        .toUtf8());
    QFile::setPermissions(writing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("MYSQL_PWD", target.args.password.toUtf8());
    HelperThread::setMigrationProgramPath(writing);
    {
        auto d = dialog();
        MessageBoxAnswerer answerer;
        QTest::mousePress(d->startImportBtn, Qt::LeftButton);
        QElapsedTimer timer;
        timer.start();
        while (target.rows("markerTypes", {"markerTypeName"}).filter("stray").isEmpty() && timer.elapsed() < 60000)
            QTest::qWait(50);
        ASSERT_FALSE(target.rows("markerTypes", {"markerTypeName"}).filter("stray").isEmpty());
        ASSERT_NE(d->getProgressDialog(), nullptr);
        d->getProgressDialog()->findChild<QPushButton *>()->click();
        waitForBox(answerer);
        ASSERT_EQ(answerer.boxes.size(), 1);
        EXPECT_TRUE(answerer.boxes.first().startsWith("Data import: The import was canceled, but the current database"))
            << answerer.boxes.first().toStdString();
    }

    // The real program killed in the middle: rolled back, checked, and said so.
    fillSource(source, 8000);
    HelperThread::setMigrationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/quorvexdmt"));
    const QStringList before = patients();
    {
        auto d = dialog();
        MessageBoxAnswerer answerer;
        QTest::mousePress(d->startImportBtn, Qt::LeftButton);
        QTest::qWait(700);
        ASSERT_NE(d->getProgressDialog(), nullptr) << answerer.boxes.join('\n').toStdString();
        d->getProgressDialog()->findChild<QPushButton *>()->click();
        waitForBox(answerer);
        EXPECT_EQ(answerer.boxes, QStringList{"Data import: Import is canceled. No data changed."});
    }
    EXPECT_EQ(patients(), before);
}

// The idle sign-out hides every window while an import runs; the sign-in prompt waits inside
// it, and the sign-in shows the windows again. The import goes on across it: its end is told once
// somebody has signed in again, never over the prompt, and the dialog's execution (as the
// patient managers run it) waits for it instead of ending at the sign-in.
TEST_F(ImportDataDialogEngines, AnImportRunningAtTheSignOutReportsAfterTheSignIn)
{
    fillSource(source);
    const QStringList expected = source.rows("patients", {"patientID", "patientLabel", "forename"});
    ASSERT_EQ(expected.size(), 2);
    // The real program, started a moment late so that the sign-out comes while it runs.
    const QString late = QuorvexTest::newScratchDir(QStringLiteral("late-dmt")) + QStringLiteral("/late");
    QuorvexTest::writeFile(late, "#!/bin/sh\nsleep 1\nexec '" QUORVEX_APP_DIR "/quorvexdmt' \"$@\"\n");
    QFile::setPermissions(late, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    HelperThread::setMigrationProgramPath(late);
    struct Case
    {
        const char *name;
        bool endsWhileSignedOut;
    };
    for (const Case &c : {Case{"signed in again while it runs", false}, Case{"it ends while signed out", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(layoutDatabase(target, Kind::MySql));
        auto d = dialog();
        d->onlyPatientsChb->setChecked(true);
        MessageBoxAnswerer answerer;
        QStringList boxesWhileSignedOut;
        bool signedIn = false;
        QTimer::singleShot(0, d.get(), [&] {
            QTest::mousePress(d->startImportBtn, Qt::LeftButton);
            QTest::qWait(300);
            QList<QPointer<QWidget>> hidden;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->isVisible()) {
                    hidden << w;
                    w->hide();
                }
            }
            if (c.endsWhileSignedOut) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return patients() == expected; }, 60000));
            }
            QTest::qWait(500);
            boxesWhileSignedOut = answerer.boxes;
            for (const QPointer<QWidget> &w : hidden)
                if (w)
                    w->show();
            signedIn = true;
        });
        d->exec();
        EXPECT_TRUE(signedIn);
        EXPECT_EQ(boxesWhileSignedOut, QStringList());
        EXPECT_EQ(answerer.boxes, QStringList{"Data import: Import was successfull."});
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->getProgressDialog(), nullptr);
        EXPECT_EQ(patients(), expected);
    }
}

}  // namespace
