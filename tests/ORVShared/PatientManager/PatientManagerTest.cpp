// The patient manager against real engines: embedded Firebird and the MariaDB server of the test
// services. Every creation is read back with the engines' own command-line clients and the
// patient fields are deciphered with openssl under the patient key of the test's key file.
#include "PatientManager.h"

#include "MicromedFixture.h"
#include "PatientTestSupport.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLockFile>
#include <QSignalSpy>

#include <memory>

using namespace DatabaseTestSupport;

using namespace PatientTestSupport;

namespace {

class PatientManagerEngines : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        if (!db.setUp(GetParam()))
            GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
        manager = std::make_unique<TestPatientManager>();
        ASSERT_TRUE(manager->init(db.driver, db.args, true, QStringLiteral("ORVViewer_V2_1")));
        folder = QuorvexTest::newScratchDir(QStringLiteral("recordings"));
    }
    // The client programs read the database as it is stored; on Firebird the embedded engine
    // keeps the file to itself while the manager's connection is open.
    void closeManager() { manager.reset(); }

    EngineDatabase db;
    std::unique_ptr<TestPatientManager> manager;
    QString folder;
};

}  // namespace

// At its start the manager checks its database (making it when missing) and opens it once: every
// check opens and closes a connection of its own, on Firebird a start of the engine's database.
TEST_P(PatientManagerEngines, StartChecksAndOpensTheDatabaseOnce)
{
    closeManager();
    LogCapture log;
    auto started = std::make_unique<TestPatientManager>();
    ASSERT_TRUE(started->init(db.driver, db.args, true, QStringLiteral("ORVViewer_V2_1")));
    int checks = 0;
    for (const LogCapture::Entry &e : LogCapture::entries())
        checks += e.text.startsWith(QLatin1String("Transaction: Attempting to create database name: ")) ? 1 : 0;
    EXPECT_EQ(checks, 1) << LogCapture::all().toStdString();
}

// A new patient with a recording and files: the patient fields are stored enciphered under the
// patient key, every other column plain, the viewer's run row as the analyses expect it, and no
// name or birth date reaches the log outside the audit trail.
TEST_P(PatientManagerEngines, NewPatientIsStoredWithRecordingRunRowAndFiles)
{
    const QString a = makeFile(folder, QStringLiteral("Müller_1.TRC"));
    const QString b = makeFile(folder, QStringLiteral("Müller_2.TRC"));
    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    LogCapture log;
    manager->slot_createNewPatient(QStringLiteral("P-17"), QStringLiteral("Jürgen"), QStringLiteral("Müller-Łukasz"),
                                   QStringLiteral("1970-03-04"), QStringLiteral("R1"),
                                   QStringLiteral("2024-05-06 07:08:09"), QStringLiteral("Cz"), false, {a, b},
                                   {QStringLiteral("2024-05-06 07:08:09.250"), QStringLiteral("2024-05-06 09:00:00")});
    EXPECT_EQ(terminate.count(), 0);
    // The audit trail (the enciphered audit log) names the patient as entered; nothing else does.
    EXPECT_TRUE(LogCapture::contains(QtInfoMsg, QStringLiteral("Transaction: Inserted patient into database: patientLabel, "
                                                               "forename, surname, birthdate:  P-17 Jürgen "
                                                               "Müller-Łukasz 1970-03-04")));
    for (const LogCapture::Entry &e : LogCapture::entries()) {
        if (e.text.startsWith(QLatin1String("Transaction:")))
            continue;
        EXPECT_FALSE(e.text.contains(QStringLiteral("Jürgen"))) << e.text.toStdString();
        EXPECT_FALSE(e.text.contains(QStringLiteral("Müller-Łukasz"))) << e.text.toStdString();
        EXPECT_FALSE(e.text.contains(QStringLiteral("1970-03-04"))) << e.text.toStdString();
        EXPECT_FALSE(e.text.contains(QStringLiteral("P-17"))) << e.text.toStdString();
    }

    int patientID = -1;
    ASSERT_TRUE(manager->isPatientWithSameNamePresent(patientID, QStringLiteral("p-17"), QString(), QString(), QString()));
    int byName = -1;
    EXPECT_TRUE(manager->isPatientWithSameNamePresent(byName, QString(), QStringLiteral("JÜRGEN"),
                                                      QStringLiteral("müller-łukasz"), QStringLiteral("1970-03-04")));
    EXPECT_EQ(byName, patientID);
    std::vector<int> sessions;
    ASSERT_TRUE(manager->getSessionIDsForPatient(patientID, sessions));
    ASSERT_EQ(sessions.size(), 1u);
    const int sessionID = sessions.front();
    EXPECT_EQ(manager->generateWindowTitle(sessionID), QStringLiteral("P-17 - Jürgen Müller-Łukasz - R1"));
    EXPECT_EQ(manager->getReferenceElectrode(sessionID), QStringLiteral("Cz"));
    EXPECT_EQ(manager->getReferenceElectrode(sessionID + 1000), QStringLiteral("DELETED"));
    EXPECT_EQ(manager->generateWindowTitle(sessionID + 1000), QStringLiteral("DELETED"));
    EXPECT_TRUE(manager->isSessionWithSameNamePresent(patientID, QStringLiteral("r1")));
    EXPECT_FALSE(manager->isSessionWithSameNamePresent(patientID, QStringLiteral("R2")));
    bool empty = true;
    ASSERT_TRUE(manager->isDatabaseEmpty(empty));
    EXPECT_FALSE(empty);

    // A second recording of the same patient: three files with two start times store none.
    const QString c = makeFile(folder, QStringLiteral("second_1.TRC"));
    const QString d = makeFile(folder, QStringLiteral("second_2.TRC"));
    const QString e = makeFile(folder, QStringLiteral("second_3.TRC"));
    manager->slot_createNewSession(patientID, QStringLiteral("R2"), QStringLiteral("2024-06-01 00:00:00"),
                                   QStringLiteral("Unknown"), false, {c, d, e},
                                   {QStringLiteral("2024-06-01 00:00:00"), QStringLiteral("2024-06-01 01:00:00")});
    EXPECT_EQ(terminate.count(), 0);
    closeManager();

    QString error;
    const QStringList patients = db.rows(QStringLiteral("patients"),
                                         {QStringLiteral("patientID"), QStringLiteral("patientLabel"),
                                          QStringLiteral("forename"), QStringLiteral("surname"),
                                          QStringLiteral("birthdate")},
                                         &error);
    ASSERT_EQ(patients.size(), 1) << error.toStdString() << patients.join('\n').toStdString();
    const QStringList p = patients.first().split(QLatin1Char('|'));
    ASSERT_EQ(p.size(), 5);
    EXPECT_EQ(p[0].toInt(), patientID);
    EXPECT_NE(p[1], QStringLiteral("P-17"));  // stored enciphered, not plain
    EXPECT_EQ(decipher(p[1]), QStringLiteral("P-17"));
    EXPECT_EQ(decipher(p[2]), QStringLiteral("Jürgen"));
    EXPECT_EQ(decipher(p[3]), QStringLiteral("Müller-Łukasz"));
    EXPECT_EQ(decipher(p[4]), QStringLiteral("1970-03-04"));

    EXPECT_EQ(db.rows(QStringLiteral("sessions"),
                      {QStringLiteral("sessionID"), QStringLiteral("patientID"), QStringLiteral("sessionLabel"),
                       QStringLiteral("sessiondate"), QStringLiteral("referenceElectrode")}),
              QStringList({QStringLiteral("%1|%2|R1|2024-05-06 07:08:09|Cz").arg(sessionID).arg(patientID),
                           QStringLiteral("%1|%2|R2|2024-06-01 00:00:00|Unknown").arg(sessionID + 1).arg(patientID)}));

    const QStringList runs = db.rows(QStringLiteral("SessionsWorkedUp"),
                                     {QStringLiteral("sessionID"), QStringLiteral("sessionIDString"),
                                      QStringLiteral("pluginName"), QStringLiteral("processedBegin"),
                                      QStringLiteral("processedEnd"), QStringLiteral("referenceElectrode"),
                                      QStringLiteral("pluginInfoVersionID")});
    EXPECT_EQ(runs, QStringList({QStringLiteral("%1|%1|quorvex|2024-05-06 07:08:09|2024-05-06 07:08:09|Cz|2.1.2")
                                     .arg(sessionID),
                                 QStringLiteral("%1|%1|quorvex|2024-06-01 00:00:00|2024-06-01 00:00:00|Unknown|2.1.2")
                                     .arg(sessionID + 1)}));

    const QStringList files = db.rows(QStringLiteral("fileassociations"),
                                      {QStringLiteral("filepath"), QStringLiteral("sessionid"),
                                       QStringLiteral("startTime"), QStringLiteral("modality")});
    EXPECT_EQ(files, QStringList({QStringLiteral("%1|%2|2024-05-06 07:08:09.250|EEG").arg(a).arg(sessionID),
                                  QStringLiteral("%1|%2|2024-05-06 09:00:00|EEG").arg(b).arg(sessionID),
                                  QStringLiteral("%1|%2||EEG").arg(c).arg(sessionID + 1),
                                  QStringLiteral("%1|%2||EEG").arg(d).arg(sessionID + 1),
                                  QStringLiteral("%1|%2||EEG").arg(e).arg(sessionID + 1)}));
}

// A creation that fails part-way leaves nothing behind on either engine: here the second file
// repeats the first, which the unique file path refuses after patient, recording and run row
// were already written.
TEST_P(PatientManagerEngines, FailedCreationLeavesNoRows)
{
    const QString a = makeFile(folder, QStringLiteral("a.TRC"));
    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    manager->slot_createNewPatient(QStringLiteral("P1"), QStringLiteral("F"), QStringLiteral("S"),
                                   QStringLiteral("2000-01-01"), QStringLiteral("R1"),
                                   QStringLiteral("2024-05-06 07:08:09"), QStringLiteral("Cz"), false, {a, a}, {});
    EXPECT_EQ(terminate.count(), 1);
    bool empty = false;
    ASSERT_TRUE(manager->isDatabaseEmpty(empty));
    EXPECT_TRUE(empty);

    // The connection is usable afterwards, and a good creation then stores its rows.
    manager->slot_createNewPatient(QStringLiteral("P1"), QStringLiteral("F"), QStringLiteral("S"),
                                   QStringLiteral("2000-01-01"), QStringLiteral("R1"),
                                   QStringLiteral("2024-05-06 07:08:09"), QStringLiteral("Cz"), false, {a}, {});
    EXPECT_EQ(terminate.count(), 1);
    closeManager();
    for (const char *table : {"patients", "sessions", "SessionsWorkedUp", "fileassociations"})
        EXPECT_EQ(db.rows(QString::fromLatin1(table), {QStringLiteral("1")}).size(), 1) << table;
}

// A recording's file is found by its whole path only, letter case and every character as
// stored: wildcard characters of LIKE, suffixes, prefixes, case variants and other names of the
// same file all miss; relative names are made absolute first.
TEST_P(PatientManagerEngines, FileLookupMatchesTheWholePathExactly)
{
    const QStringList stored{makeFile(folder, QStringLiteral("x.TRC")), makeFile(folder, QStringLiteral("a_b.TRC")),
                             makeFile(folder, QStringLiteral("100%.TRC")),
                             makeFile(folder, QStringLiteral("Müller Ä.TRC"))};
    manager->slot_createNewPatient(QStringLiteral("P1"), QStringLiteral("F"), QStringLiteral("S"),
                                   QStringLiteral("2000-01-01"), QStringLiteral("R1"),
                                   QStringLiteral("2024-05-06 07:08:09"), QStringLiteral("Cz"), false, stored, {});
    std::vector<int> sessions;
    int patientID = -1;
    ASSERT_TRUE(manager->isPatientWithSameNamePresent(patientID, QStringLiteral("P1"), {}, {}, {}));
    ASSERT_TRUE(manager->getSessionIDsForPatient(patientID, sessions));
    ASSERT_EQ(sessions.size(), 1u);

    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/x.TRC"), folder + QStringLiteral("/link.TRC")));
    ASSERT_TRUE(QDir::setCurrent(folder));

    struct Case
    {
        QString file;
        bool found;
    };
    const QList<Case> cases{
        {folder + QStringLiteral("/x.TRC"), true},
        {folder + QStringLiteral("/x.trc"), false},
        {folder + QStringLiteral("/X.TRC"), false},
        {folder + QStringLiteral("/x.TRC.bak"), false},
        {folder + QStringLiteral("/x_TRC"), false},
        {folder + QStringLiteral("/x.TR"), false},
        {folder + QStringLiteral("/x.TRC "), false},
        {QStringLiteral("/x.TRC"), false},
        {folder + QStringLiteral("/a_b.TRC"), true},
        {folder + QStringLiteral("/axb.TRC"), false},
        {folder + QStringLiteral("/a%.TRC"), false},
        {folder + QStringLiteral("/100%.TRC"), true},
        {folder + QStringLiteral("/1000.TRC"), false},
        {folder + QStringLiteral("/Müller Ä.TRC"), true},
        {folder + QStringLiteral("/MÜLLER Ä.TRC"), false},
        {folder + QStringLiteral("/Muller A.TRC"), false},
        {folder + QStringLiteral("/link.TRC"), false},  // another name of the same file
        {QStringLiteral("x.TRC"), true},                // relative to the working folder
        {QStringLiteral("./sub/../x.TRC"), true},
    };
    for (const Case &c : cases) {
        int sessionID = -7;
        QString file = c.file;
        EXPECT_EQ(manager->isFileCapturedByPatientTable(sessionID, file), c.found) << c.file.toStdString();
        EXPECT_EQ(sessionID, c.found ? sessions.front() : -1) << c.file.toStdString();
        EXPECT_TRUE(QDir::isAbsolutePath(file)) << file.toStdString();

        int anySession = -7;
        QString label, forename, surname, sessionLabel;
        EXPECT_EQ(manager->isFileCapturedByAnyRecording(anySession, label, forename, surname, sessionLabel, c.file),
                  c.found)
            << c.file.toStdString();
        if (c.found) {
            EXPECT_EQ(anySession, sessions.front());
            EXPECT_EQ(label, QStringLiteral("P1"));
            EXPECT_EQ(forename, QStringLiteral("F"));
            EXPECT_EQ(surname, QStringLiteral("S"));
            EXPECT_EQ(sessionLabel, QStringLiteral("R1"));
        }
    }
}

// In open mode the files another recording already holds are left out, named in the warning
// from the nearest to the start of the list, and the new recording is handed over for opening
// with the files read back from the database.
TEST_P(PatientManagerEngines, OpenModeLeavesOutFilesOfOtherRecordingsAndOpensTheNewOne)
{
    const QString a = makeFile(folder, QStringLiteral("a.TRC"));
    const QString b = makeFile(folder, QStringLiteral("b.TRC"));
    const QString c = makeFile(folder, QStringLiteral("c.TRC"));
    manager->slot_createNewPatient(QStringLiteral("P1"), QStringLiteral("F"), QStringLiteral("S"),
                                   QStringLiteral("2000-01-01"), QStringLiteral("Old"),
                                   QStringLiteral("2024-05-06 07:08:09"), QStringLiteral("Cz"), false, {b, c}, {});
    int patientID = -1;
    ASSERT_TRUE(manager->isPatientWithSameNamePresent(patientID, QStringLiteral("P1"), {}, {}, {}));

    QSignalSpy open(manager.get(), &PatientManager::sig_openFilesFromSession);
    manager->setActuallyFilesToOpen({a, b, c});
    manager->slot_createNewSession(patientID, QStringLiteral("New"), QStringLiteral("2024-07-01 00:00:00"),
                                   QStringLiteral("Fz"), true, {}, {});
    EXPECT_EQ(manager->getActuallyFilesToOpen(), QStringList{a});
    ASSERT_EQ(open.count(), 1);
    const QList<QVariant> args = open.first();
    EXPECT_EQ(args.at(0).toStringList(), QStringList{a});
    EXPECT_EQ(args.at(3).toString(), QStringLiteral("New"));
    EXPECT_EQ(args.at(4).toString(), QStringLiteral("Fz"));
    std::map<int, QString> runs;
    ASSERT_TRUE(manager->getSessionWorkUpIDsForSession(args.at(1).toInt(), runs));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.begin()->first, args.at(2).toInt());
    EXPECT_EQ(runs.begin()->second, QStringLiteral("quorvex"));

    // Every file already held: nothing is stored and nothing opened.
    manager->setActuallyFilesToOpen({a, b});
    manager->slot_createNewSession(patientID, QStringLiteral("Third"), QStringLiteral("2024-08-01 00:00:00"),
                                   QStringLiteral("Fz"), true, {}, {});
    EXPECT_EQ(open.count(), 1);
    EXPECT_FALSE(manager->isSessionWithSameNamePresent(patientID, QStringLiteral("Third")));
}

// Recordings from the command line: the first start registers patient and recording and opens
// it, a repeated start with the same labels registers nothing, a new recording label adds a
// recording to the same patient, and a command line naming a missing file registers nothing.
TEST_P(PatientManagerEngines, CommandLineRegistration)
{
    const QString a = makeFile(folder, QStringLiteral("cmd_a.TRC"));
    // A real recording is dated by its start; a file whose start cannot be read keeps the fixed date.
    const QString b = folder + QStringLiteral("/cmd_b.TRC");
    QString fixtureError;
    ASSERT_TRUE(MicromedFixture::write(
        b, QJsonObject{{"channels", 2}, {"frames", 256}, {"start", QJsonArray{2023, 5, 17, 10, 20, 30}}}, fixtureError))
        << fixtureError.toStdString();
    QSignalSpy open(manager.get(), &PatientManager::sig_openFilesFromSession);

    EXPECT_EQ(manager->insertNewRecordingBySilentCMD({QStringLiteral("viewer"), QStringLiteral("/FNAME:") + a + QStringLiteral("/missing.TRC"),
                                                      QStringLiteral("/PID:P9"), QStringLiteral("/TID:T1")}),
              -2);
    bool empty = false;
    ASSERT_TRUE(manager->isDatabaseEmpty(empty));
    EXPECT_TRUE(empty);

    const QStringList first{QStringLiteral("viewer"), QStringLiteral("/FNAME:") + a, QStringLiteral("/pid:P9"),
                            QStringLiteral("/TID:T1"), QStringLiteral("/PATFNAME:Anna"), QStringLiteral("/PATLNAME:Berg"),
                            QStringLiteral("/PATBDATE:31/12/1970")};
    manager->setActuallyFilesToOpen({a});
    EXPECT_EQ(manager->insertNewRecordingBySilentCMD(first), 0);
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open.first().at(0).toStringList(), QStringList{a});
    EXPECT_EQ(open.first().at(4).toString(), QStringLiteral("Unknown"));

    manager->setActuallyFilesToOpen({a});
    EXPECT_EQ(manager->insertNewRecordingBySilentCMD(first), -1);
    EXPECT_EQ(open.count(), 1);

    manager->setActuallyFilesToOpen({b});
    EXPECT_EQ(manager->insertNewRecordingBySilentCMD({QStringLiteral("/FNAME:") + b, QStringLiteral("/PID:P9"),
                                                      QStringLiteral("/TID:T2")}),
              0);
    EXPECT_EQ(open.count(), 2);
    int patientID = -1;
    ASSERT_TRUE(manager->isPatientWithSameNamePresent(patientID, QStringLiteral("P9"), {}, {}, {}));
    std::vector<int> sessions;
    ASSERT_TRUE(manager->getSessionIDsForPatient(patientID, sessions));
    EXPECT_EQ(sessions.size(), 2u);
    closeManager();

    const QStringList patients = db.rows(QStringLiteral("patients"),
                                         {QStringLiteral("patientID"), QStringLiteral("forename"),
                                          QStringLiteral("surname"), QStringLiteral("birthdate")});
    ASSERT_EQ(patients.size(), 1);
    const QStringList p = patients.first().split(QLatin1Char('|'));
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(decipher(p[1]), QStringLiteral("Anna"));
    EXPECT_EQ(decipher(p[2]), QStringLiteral("Berg"));
    EXPECT_EQ(decipher(p[3]), QStringLiteral("1970-12-31"));
    EXPECT_EQ(db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionLabel"), QStringLiteral("sessiondate")}),
              QStringList({QStringLiteral("T1|1970-01-01 00:00:00"), QStringLiteral("T2|2023-05-17 10:20:30")}));
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath")}), QStringList({a, b}));
}

// Values handed over with blanks around them ("/PID: P9") are stored as given; the next
// recording with the same values joins that patient instead of registering the patient again.
TEST_P(PatientManagerEngines, CommandLineValuesWithBlanksFindTheirPatient)
{
    struct Case
    {
        const char *name;
        QStringList values;
    };
    const QList<Case> cases{
        {"label", {QStringLiteral("/PID: P9 ")}},
        {"names", {QStringLiteral("/PATFNAME: Anna"), QStringLiteral("/PATLNAME:Berg "),
                   QStringLiteral("/PATBDATE:31/12/1970")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *recording : {"T1", "T2"}) {
            const QString file = makeFile(folder, QLatin1String(c.name) + QLatin1String(recording) + QStringLiteral(".TRC"));
            manager->setActuallyFilesToOpen({file});
            EXPECT_EQ(manager->insertNewRecordingBySilentCMD(QStringList{QStringLiteral("/FNAME:") + file,
                                                                         QStringLiteral("/TID:") + QLatin1String(recording)}
                                                             + c.values),
                      0);
        }
    }
    closeManager();
    EXPECT_EQ(db.rows(QStringLiteral("patients"), {QStringLiteral("patientID")}).size(), 2);
    EXPECT_EQ(db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionID"), QStringLiteral("patientID")}),
              QStringList({"1|1", "2|1", "3|2", "4|2"}));
}

// A recording label handed over with blanks around it ("/TID: T1") is the same recording as the
// one registered under it: a further file under that label is refused instead of making the
// patient a second recording of the same name.
TEST_P(PatientManagerEngines, CommandLineRecordingLabelWithBlanksIsNotRegisteredTwice)
{
    const QStringList labels{QStringLiteral("/TID: T1"), QStringLiteral("/TID: T1"), QStringLiteral("/TID:T1 ")};
    QList<int> results;
    for (int i = 0; i < labels.size(); ++i) {
        const QString file = makeFile(folder, QStringLiteral("blank%1.TRC").arg(i));
        manager->setActuallyFilesToOpen({file});
        results << manager->insertNewRecordingBySilentCMD(
            {QStringLiteral("/FNAME:") + file, QStringLiteral("/PID:P9"), labels.at(i)});
    }
    EXPECT_EQ(results, QList<int>({0, -1, -1}));
    closeManager();
    EXPECT_EQ(db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionID")}).size(), 1);
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath")}).size(), 1);
}

// A stored recording is opened by the exact path of its first file, with the viewer's run row;
// a recording that lost its run row gets a new one; a case variant of the path opens nothing.
TEST_P(PatientManagerEngines, OpensTheRecordingOfAStoredFile)
{
    const QString a = makeFile(folder, QStringLiteral("open_a.TRC"));
    const QString b = makeFile(folder, QStringLiteral("open_b.TRC"));
    manager->slot_createNewPatient(QStringLiteral("P1"), QStringLiteral("F"), QStringLiteral("S"),
                                   QStringLiteral("2000-01-01"), QStringLiteral("R1"),
                                   QStringLiteral("2024-05-06 07:08:09"), QStringLiteral("Cz"), false, {a, b}, {});
    int sessionID = -1;
    QString file = b;
    ASSERT_TRUE(manager->isFileCapturedByPatientTable(sessionID, file));
    std::map<int, QString> runs;
    ASSERT_TRUE(manager->getSessionWorkUpIDsForSession(sessionID, runs));
    ASSERT_EQ(runs.size(), 1u);

    QSignalSpy open(manager.get(), &PatientManager::sig_openFilesFromSession);
    manager->setActuallyFilesToOpen({b});
    manager->openSpecificSessionByFileNames();
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open.first().at(0).toStringList(), QStringList({a, b}));
    EXPECT_EQ(open.first().at(1).toInt(), sessionID);
    EXPECT_EQ(open.first().at(2).toInt(), runs.begin()->first);

    manager->setActuallyFilesToOpen({b.toUpper()});
    manager->openSpecificSessionByFileNames();
    EXPECT_EQ(open.count(), 1);

    QSqlQuery drop(manager->connection().database);
    ASSERT_TRUE(drop.exec(QStringLiteral("DELETE FROM SessionsWorkedUp")));
    manager->setActuallyFilesToOpen({a});
    manager->openSpecificSessionByFileNames();
    ASSERT_EQ(open.count(), 2);
    runs.clear();
    ASSERT_TRUE(manager->getSessionWorkUpIDsForSession(sessionID, runs));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(open.last().at(2).toInt(), runs.begin()->first);
    EXPECT_EQ(runs.begin()->second, QStringLiteral("quorvex"));

    // A start of the viewer names its files as they were typed: other names of the stored path
    // (relative to the working folder, with "." or a doubled separator) open the same recording,
    // as the look-up that found them registered said.
    ASSERT_TRUE(QDir::setCurrent(folder));
    for (const QString &name : {QStringLiteral("open_b.TRC"), QStringLiteral("./open_b.TRC"),
                                folder + QStringLiteral("/./open_b.TRC"), folder + QStringLiteral("//open_b.TRC")}) {
        int found = -1;
        QString cleaned = name;
        ASSERT_TRUE(manager->isFileCapturedByPatientTable(found, cleaned)) << name.toStdString();
        const int before = open.count();
        manager->setActuallyFilesToOpen({name});
        manager->openSpecificSessionByFileNames();
        ASSERT_EQ(open.count(), before + 1) << name.toStdString();
        EXPECT_EQ(open.last().at(0).toStringList(), QStringList({a, b})) << name.toStdString();
        EXPECT_EQ(open.last().at(1).toInt(), sessionID) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PatientManagerEngines, ::testing::Values(Kind::Firebird, Kind::MySql),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return info.param == Kind::Firebird ? std::string("Firebird") : std::string("MySql");
                         });

// The warning about files of other recordings, word for word.
TEST(PatientManagerWarning, CapturedFilesText)
{
    struct Probe : PatientManager
    {
        using PatientManager::capturedFilesWarning;
    };
    EXPECT_EQ(Probe::capturedFilesWarning({QStringLiteral("/d/c.TRC"), QStringLiteral("/d/b.TRC")},
                                          QStringLiteral("R1"), QStringLiteral("L"), QStringLiteral("F"),
                                          QStringLiteral("S")),
              QStringLiteral("The files:\n/d/c.TRC; \n/d/b.TRC; \nare already captured by another recording.  See "
                             "recording R1 of patient \nPatientLabel: L\nFirstname: F\nLastname: S\n\nThe files, "
                             "which already exist in another recording, will not be inserted."));
}

// Local paths come back absolute and cleaned with 0; an empty list is a failure with its text.
TEST(PatientManagerPaths, CleanPaths)
{
    PatientManager manager;
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("clean"));
    ASSERT_TRUE(QDir::setCurrent(folder));
    QStringList clean;
    QString error;
    EXPECT_EQ(manager.obtainNetworkCleanPaths({QStringLiteral("a/../b.TRC"), folder + QStringLiteral("//c.TRC")},
                                              clean, error),
              0);
    EXPECT_EQ(clean, QStringList({folder + QStringLiteral("/b.TRC"), folder + QStringLiteral("/c.TRC")}));
    clean.clear();
    EXPECT_EQ(manager.obtainNetworkCleanPaths({}, clean, error), -1);
    EXPECT_EQ(error, QStringLiteral("PatientManager::obtainNetworkCleanPaths - No output generated.\n"));
}

// How a command line is read: files in their three forms made absolute and required to exist,
// switches used only when given once, birth dates only when they are a real day/month/year.
TEST(PatientManagerCommandLine, Pieces)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("cmdline"));
    const QString a = makeFile(dir, QStringLiteral("a.TRC"));
    const QString b = makeFile(dir, QStringLiteral("b b.TRC"));
    QDir().mkpath(dir + QStringLiteral("/sub"));
    const QString edf = makeFile(dir + QStringLiteral("/sub"), QStringLiteral("EEG.edf"));
    QuorvexTest::writeFile(dir + QStringLiteral("/list.files"), "a.TRC\r\n\n  " + b.toUtf8() + "  \n");
    ASSERT_TRUE(QDir::setCurrent(dir));

    struct Case
    {
        QStringList arguments;
        bool ok;
        QStringList files;
        QString birthDate;
        QString patientLabel;
    };
    const QList<Case> cases{
        {{QStringLiteral("/FNAME:a.TRC"), QStringLiteral("/PATBDATE:31/12/1970"), QStringLiteral("/PID:")}, true, {a},
         QStringLiteral("1970-12-31"), QString()},
        {{QStringLiteral("/FNAME:a.TRC-;-") + b}, true, {a, b}, QStringLiteral("1900-01-01"), QString()},
        {{QStringLiteral("/fname:") + dir + QStringLiteral("/list.files"), QStringLiteral("/PID:L1")}, true, {a, b},
         QStringLiteral("1900-01-01"), QStringLiteral("L1")},
        {{QStringLiteral("/FNAME:sub")}, true, {edf}, QStringLiteral("1900-01-01"), QString()},
        {{QStringLiteral("/FNAME:a.TRC"), QStringLiteral("/FNAME:b.TRC")}, true, {}, QStringLiteral("1900-01-01"), QString()},
        {{QStringLiteral("/PATBDATE:1970-12-31")}, true, {}, QStringLiteral("1900-01-01"), QString()},
        {{QStringLiteral("/PATBDATE:1/2/1970")}, true, {}, QStringLiteral("1970-02-01"), QString()},
        {{QStringLiteral("/FNAME:a.TRC-;-missing.TRC")}, false, {}, {}, {}},
        {{QStringLiteral("/FNAME:a.TRC-;-")}, false, {}, {}, {}},
        {{QStringLiteral("/FNAME:") + dir + QStringLiteral("/absent.files")}, false, {}, {}, {}},
        {{QStringLiteral("/FNAME:") + dir + QStringLiteral("/empty")}, false, {}, {}, {}},
        {{QStringLiteral("/PATBDATE:31/02/1970")}, false, {}, {}, {}},
        {{QStringLiteral("/PATBDATE:x/12/1970")}, false, {}, {}, {}},
        {{QStringLiteral("/PATBDATE:1/12/70")}, false, {}, {}, {}},
    };
    for (const Case &c : cases) {
        PatientManager::s_commandLineRecording r;
        QString error;
        EXPECT_EQ(PatientManager::parseRecordingCommandLine(c.arguments, r, error), c.ok)
            << c.arguments.join(' ').toStdString() << " " << error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(r.files, c.files) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(r.birthDate, c.birthDate) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(r.patientLabel, c.patientLabel) << c.arguments.join(' ').toStdString();
    }
}

// A list file names its files in the encoding of this system's file names (UTF-8), as the
// acquisition system writes it here; a list in Latin-1 still names the same files.
TEST(PatientManagerCommandLine, AListFileNamesFilesWithLettersOutsideAscii)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("cmdlist"));
    const QString file = makeFile(dir, QStringLiteral("M\u00fcller \u00c5se.TRC"));
    struct Case
    {
        const char *name;
        QByteArray line;
    };
    const Case cases[] = {
        {"utf8.files", file.toUtf8()},
        {"latin1.files", file.toLatin1()},
        {"relative-utf8.files", QByteArray("M\xc3\xbcller \xc3\x85se.TRC\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString list = dir + QLatin1Char('/') + QLatin1String(c.name);
        QuorvexTest::writeFile(list, c.line + "\n");
        PatientManager::s_commandLineRecording r;
        QString error;
        EXPECT_TRUE(PatientManager::parseRecordingCommandLine({QStringLiteral("/FNAME:") + list}, r, error))
            << error.toStdString();
        EXPECT_EQ(r.files.join(QLatin1Char('|')).toStdString(), file.toStdString());
    }
}

// A birth date from the command line that is refused is the patient's all the same (a day and a
// month given the other way round): the warning says what was refused without quoting it.
TEST(PatientManagerCommandLine, RefusedBirthDateStaysOutOfTheLog)
{
    const char *const dates[] = {"1/13/1970", "31/02/1970", "4/3/70", "x/12/1970"};
    for (const char *date : dates) {
        SCOPED_TRACE(date);
        LogCapture log;
        TestPatientManager manager(nullptr);
        EXPECT_EQ(manager.insertNewRecordingBySilentCMD(
                      {QStringLiteral("/PID:P9"), QStringLiteral("/TID:T1"), QStringLiteral("/PATBDATE:") + QLatin1String(date)}),
                  -2);
        EXPECT_TRUE(LogCapture::anyContains(QStringLiteral("is no day/month/year. Nothing was registered.")))
            << LogCapture::all().toStdString();
        for (const LogCapture::Entry &e : LogCapture::entries())
            EXPECT_FALSE(e.text.contains(QLatin1String(date))) << e.text.toStdString();
    }
}
