// Editing and deletion against real engines: deleting recordings and patients with every run
// and result, the editor's changes as one transaction until Save, Discard, and a change that
// fails inside the editor. Read back with isql-fb, mariadb and openssl. The SQL Server side runs
// over unixODBC (an SQLite engine behind the driver entry) and is checked in unixODBC's trace.
#include "PatientTestSupport.h"

#include "../DatabaseConnector/LostCommit.h"
#include "UnreadableRow.h"
#include "LocalZone.h"

#include <algorithm>
#include <functional>

#include <QDateTime>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace PatientTestSupport;

namespace {

// A plain connection of its own to the test's database, as another workstation has it.
class OtherConnection
{
public:
    // The outcome of the open is kept in opened instead of being asserted here, so a test must
    // check that field before it reads or writes through the object. The local handle c is gone
    // when the constructor returns, which lets the destructor remove the connection by its name.
    explicit OtherConnection(const EngineDatabase &db)
    {
        // Qt keeps connections in a registry keyed by name, and adding one under a name in use
        // replaces the older one. A fresh UUID, in the form without braces and dashes, keeps this
        // connection apart from the manager's and from those of earlier rounds.
        name = QStringLiteral("other-") + QUuid::createUuid().toString(QUuid::Id128);
        QSqlDatabase c = QSqlDatabase::addDatabase(db.kind == Kind::Firebird ? QStringLiteral("QIBASE")
                                                                             : QStringLiteral("QMYSQL"),
                                                   name);
        // Firebird is reached by the path of its database file, MariaDB through a server. db.mysql
        // is dereferenced in the server branch alone.
        if (db.kind == Kind::Firebird) {
            c.setDatabaseName(db.fdbPath);
            c.setUserName(QStringLiteral("SYSDBA"));
        } else {
            c.setHostName(db.server.host);
            c.setPort(db.server.port.toInt());
            c.setUserName(db.server.user);
            c.setPassword(db.server.password);
            c.setDatabaseName(db.mysql->name);
        }
        opened = c.open();
        // A statement that meets a row lock of the manager's transaction fails after two seconds,
        // not after InnoDB's default of fifty. A test that expects this connection to get through
        // without waiting then ends in a readable lock error rather than a long stall.
        if (opened && db.kind == Kind::MySql)
            QSqlQuery(c).exec(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 2"));
    }
    // Qt warns and leaves queries unusable when a connection is removed while handles to it are
    // alive. That is why database() hands out temporaries and the queries of column() and exec()
    // are locals that end with the call.
    ~OtherConnection() { QSqlDatabase::removeDatabase(name); }
    // Looks the connection up by name on each call. QSqlDatabase::database() opens a closed
    // connection again by default, so a query made after close() would connect anew.
    QSqlDatabase database() const { return QSqlDatabase::database(name); }
    // Returns the first selected column of every row as text, the values bound in the order of the
    // question marks. Further columns of the statement are ignored.
    QStringList column(const QString &sql, const QList<QVariant> &values = {}) const
    {
        QSqlQuery q(database());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        QStringList out;
        // A failed query becomes a single "error: ..." entry. A comparison with the expected rows
        // then fails and prints the driver's message, where an empty list could pass for a table
        // without rows.
        if (!q.exec())
            return {QStringLiteral("error: ") + q.lastError().text()};
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // Runs one statement outside any transaction, so the driver commits it at once and the manager
    // can meet its effect in its next statement. The error text is written on success too, where
    // it is empty.
    bool exec(const QString &sql, QString *error = nullptr) const
    {
        QSqlQuery q(database());
        const bool ok = q.exec(sql);
        if (error)
            *error = q.lastError().text();
        return ok;
    }
    void close()
    {
        database().close();
    }

    QString name;
    bool opened = false;
};

// Rows keyed by a run, put straight into the tables a program would fill.
class ResultFixture
{
public:
    // Copies of a QSqlDatabase share one connection, so rows written through the fixture go over
    // the manager's own connection. The copy also counts as a live handle for as long as the
    // fixture exists.
    explicit ResultFixture(QSqlDatabase db) : db(std::move(db)) {}
    // The caller chooses the run's key, so that result rows can be attached to it and found again
    // by a known number such as 9001. The runs the manager creates get keys the tests have to ask
    // for.
    bool run(int runID, int sessionID, const QString &plugin)
    {
        return exec(QStringLiteral("INSERT INTO SessionsWorkedUp (sessionWorkUpID, sessionID, pluginName) VALUES (?, ?, ?)"),
                    {runID, sessionID, plugin});
    }
    // Fills in the run key alone and leaves the other columns at their defaults, enough for a test
    // that counts rows by run. The table's name goes into the text because a placeholder cannot
    // stand for an identifier. The first insert that fails ends the loop with its message in
    // error.
    bool rows(const QString &table, int runID, int count)
    {
        for (int i = 0; i < count; ++i)
            if (!exec(QStringLiteral("INSERT INTO %1 (sessionWorkUpID) VALUES (?)").arg(table), {runID}))
                return false;
        return true;
    }
    // Spike rows with their EEG blobs under the IDs first, first+1, ...
    bool spikes(int runID, int first, int count)
    {
        // One transaction around all pairs saves a commit per row and keeps a spike and its blob
        // together: either both are stored or neither.
        db.transaction();
        QSqlQuery spike(db), blob(db);
        bool ok = spike.prepare(QStringLiteral("INSERT INTO KalvoMarkers (sessionWorkUpID, spikeEEGID) VALUES (?, ?)"))
                  && blob.prepare(QStringLiteral("INSERT INTO KalvoMarkerSpikeEEGBlobs (spikeEEGBlobsID) VALUES (?)"));
        // The same number is the spike's spikeEEGID and the blob's key. That is the one link
        // between the two tables, as a blob row names no run. spikes(9001, 1, 257) gives the IDs 1
        // to 257 in both.
        for (int id = first; ok && id < first + count; ++id) {
            spike.bindValue(0, runID);
            spike.bindValue(1, id);
            blob.bindValue(0, id);
            ok = spike.exec() && blob.exec();
        }
        // Either statement may be the one that failed, and the one that did not contributes an
        // empty text, so the two messages are simply joined. ok is also false when a prepare
        // failed, in which case the loop was not entered.
        if (!ok) {
            error = spike.lastError().text() + blob.lastError().text();
            db.rollback();
            return false;
        }
        return db.commit();
    }
    bool exec(const QString &sql, const QList<QVariant> &values)
    {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            error = q.lastError().text();
            return false;
        }
        return true;
    }
    // Open to the tests so that they can set it to an empty QSqlDatabase and let go of the
    // manager's connection before the manager is closed.
    QSqlDatabase db;
    // Message of the last failure. A later success does not clear it, so it has a meaning only
    // next to a call that returned false.
    QString error;
};

// The result tables that carry a sessionWorkUpID column. The first test reads each of them for
// leftovers, so a new result table has to be added here or rows left in it go unnoticed.
// SessionsWorkedUp is appended where the list is used, and the spike blobs are read apart because
// their key is the spike's ID, not the run's.
const QStringList kRunKeyed{QStringLiteral("markers"),          QStringLiteral("KalvoMarkers"),
                            QStringLiteral("KalvoClusters"),    QStringLiteral("ProcessedRanges"),
                            QStringLiteral("aEEGResults"),      QStringLiteral("heartRateResults"),
                            QStringLiteral("seizureICUResults"), QStringLiteral("acnsMarkers"),
                            QStringLiteral("acnsicubgMarkers"), QStringLiteral("ossingResults"),
                            QStringLiteral("timeSeriesMetaData")};

// Runs each test once per engine on a database of its own. Data is stored through the manager's
// slots, as the program does it, while runs and results are put in by SQL. Most tests then close
// the manager and read the tables back through db, so that they see what was committed and not
// what the manager holds.
class PatientEditing : public ::testing::TestWithParam<Kind>
{
protected:
    // A false from db.setUp() means that the MariaDB server's settings are absent and skips the
    // test. A skip or a failed assertion in SetUp keeps gtest from running the test's body, so the
    // bodies can use manager without a check.
    void SetUp() override
    {
        if (!db.setUp(GetParam()))
            GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
        manager = std::make_unique<TestPatientManager>();
        ASSERT_TRUE(manager->init(db.driver, db.args, true, QStringLiteral("ORVViewer_V2_1")));
        folder = QuorvexTest::newScratchDir(QStringLiteral("recordings"));
    }
    // Destroys the manager together with whatever it had not committed. Called before the tables
    // are read back from outside.
    void closeManager() { manager.reset(); }
    // A new database, its tables as made, under a new manager.
    void renewDatabase()
    {
        // The manager is destroyed first, as it still works on the database that is about to be
        // replaced. The folder stays the same, so file names may be used again while the new
        // tables know none of them. An assertion that fails here leaves just this function, hence
        // the ASSERT_NO_FATAL_FAILURE around each call.
        closeManager();
        db = EngineDatabase();
        ASSERT_TRUE(db.setUp(GetParam()));
        manager = std::make_unique<TestPatientManager>();
        ASSERT_TRUE(manager->init(db.driver, db.args, true, QStringLiteral("ORVViewer_V2_1")));
    }
    // The row of table whose key is keyValue made unreadable in column (see UnreadableRow.h).
    void makeRowUnreadable(const QString &table, const QStringList &typedColumns, const QString &key,
                           const QString &column, int keyValue)
    {
        // Runs over the manager's connection and leaves a view under the table's name, with the
        // rows kept in a table of that name plus "Copy". Tests call this after their data is in
        // place, since the manager reads through the view from then on.
        QSqlQuery q(manager->connection().database);
        for (const QString &statement :
             QuorvexTest::unreadableRowStatements(table, typedColumns, key, column, QString::number(keyValue)))
            ASSERT_TRUE(q.exec(statement)) << statement.toStdString() << ": " << q.lastError().text().toStdString();
    }

    // A committed patient with one recording per entry of recordings (label -> file names).
    int patient(const QString &label, const QList<QPair<QString, QStringList>> &recordings)
    {
        // The first entry creates the patient together with its recording, the later ones add
        // recordings to it. Forename and surname are derived from the label, P1 giving F-P1 and
        // S-P1, and every recording gets the same date and the reference Cz; tests compare with
        // these values. An empty list creates nothing and returns -1.
        bool first = true;
        int patientID = -1;
        for (const auto &r : recordings) {
            QStringList files;
            for (const QString &f : r.second)
                files << makeFile(folder, f);
            if (first)
                manager->slot_createNewPatient(label, QStringLiteral("F-") + label, QStringLiteral("S-") + label,
                                               QStringLiteral("1970-01-01"), r.first,
                                               QStringLiteral("2024-05-06 07:08:09"), QStringLiteral("Cz"), false,
                                               files, {});
            else
                manager->slot_createNewSession(patientID, r.first, QStringLiteral("2024-05-06 07:08:09"),
                                               QStringLiteral("Cz"), false, files, {});
            // The slot returns nothing, so the new key is found by looking the label up. Labels
            // must therefore differ between the patients of one database. EXPECT is used because
            // ASSERT cannot stand in a function that returns a value.
            if (first) {
                EXPECT_TRUE(manager->isPatientWithSameNamePresent(patientID, label, {}, {}, {}));
            }
            first = false;
        }
        return patientID;
    }
    // Sorting the keys puts the recordings in the order they were created, so index 0 is the first
    // entry given to patient(). An index past the end gives -1 instead of reading outside the
    // vector.
    int session(int patientID, int index)
    {
        std::vector<int> ids;
        EXPECT_TRUE(manager->getSessionIDsForPatient(patientID, ids));
        std::sort(ids.begin(), ids.end());
        return index < int(ids.size()) ? ids[size_t(index)] : -1;
    }
    // Compares the full path, which is stored in plain text, unlike the patient's names. Gives -1
    // when the query fails or the file has no row. It reads over the manager's connection.
    int fileID(const QString &name)
    {
        QSqlQuery q(manager->connection().database);
        q.prepare(QStringLiteral("SELECT fileassocid FROM fileassociations WHERE filepath = ?"));
        q.addBindValue(folder + QLatin1Char('/') + name);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }
    QString file(const QString &name) const { return folder + QLatin1Char('/') + name; }

    // Members are destroyed in reverse order, so a manager that a test left open goes before the
    // database it works on. Keep db declared ahead of manager.
    EngineDatabase db;
    std::unique_ptr<TestPatientManager> manager;
    QString folder;
};

}  // namespace

// Deleting a recording removes its files, its row, and every run that points at it with every
// row those runs left in any result table, whatever program made the run (the ICU trends and
// unnamed programs included), spike blobs in bounded batches; the other recording keeps all.
TEST_P(PatientEditing, DeletingARecordingLeavesNoRowOfItsRuns)
{
    // R1, with two files, is the recording to delete. R2 belongs to the same patient and shows
    // that the deletion stops at the recording.
    const int p = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC"), QStringLiteral("b.TRC")}},
                                                {QStringLiteral("R2"), {QStringLiteral("c.TRC")}}});
    const int s1 = session(p, 0);
    const int s2 = session(p, 1);
    // session() sorts its keys, so this fails when the second recording is missing and its key
    // came back as -1.
    ASSERT_GT(s2, s1);
    ResultFixture fx(manager->connection().database);
    EXPECT_FALSE(manager->areResultsPresentInSession(s1));  // only the viewer's run, no marker
    // One marker under the viewer's own run turns the answer from no to yes, while the bare run
    // row just before did not count as a result.
    ASSERT_TRUE(fx.rows(QStringLiteral("markers"), manager->getQuorvexSessionWorkIDToSession(s1), 1)) << fx.error.toStdString();
    EXPECT_TRUE(manager->areResultsPresentInSession(s1));

    // The 257 blobs can be found only through the spikeEEGID of the run's KalvoMarkers rows, so a
    // deletion that removed the markers first without noting their IDs would strand them. This
    // program name is in capitals, while the run 9101 of the other recording spells it Gorvane.
    ASSERT_TRUE(fx.run(9001, s1, QStringLiteral("GORVANE")) && fx.spikes(9001, 1, 257)
                && fx.rows(QStringLiteral("KalvoClusters"), 9001, 2) && fx.rows(QStringLiteral("ProcessedRanges"), 9001, 1)
                && fx.rows(QStringLiteral("markers"), 9001, 2))
        << fx.error.toStdString();
    ASSERT_TRUE(fx.run(9002, s1, QStringLiteral("Cindor")) && fx.rows(QStringLiteral("aEEGResults"), 9002, 2)
                && fx.rows(QStringLiteral("heartRateResults"), 9002, 1) && fx.rows(QStringLiteral("acnsMarkers"), 9002, 1)
                && fx.rows(QStringLiteral("acnsicubgMarkers"), 9002, 1)
                && fx.rows(QStringLiteral("timeSeriesMetaData"), 9002, 1))
        << fx.error.toStdString();
    // Runs 9002 and 9003 come from different programs and both fill aEEGResults and
    // timeSeriesMetaData. A deletion that picked the tables by the program's name could miss one
    // of them; picking them by the run's key does not.
    ASSERT_TRUE(fx.run(9003, s1, QStringLiteral("Ambrel")) && fx.rows(QStringLiteral("seizureICUResults"), 9003, 2)
                && fx.rows(QStringLiteral("aEEGResults"), 9003, 1) && fx.rows(QStringLiteral("timeSeriesMetaData"), 9003, 1))
        << fx.error.toStdString();
    ASSERT_TRUE(fx.run(9004, s1, QStringLiteral("OssingPlugin")) && fx.rows(QStringLiteral("ossingResults"), 9004, 1))
        << fx.error.toStdString();
    ASSERT_TRUE(fx.run(9005, s1, QStringLiteral("VeltriECOGPlugin")) && fx.rows(QStringLiteral("markers"), 9005, 1))
        << fx.error.toStdString();
    // The second recording's results must all stay.
    ASSERT_TRUE(fx.run(9100, s2, QStringLiteral("Ambrel")) && fx.rows(QStringLiteral("seizureICUResults"), 9100, 1)
                && fx.run(9101, s2, QStringLiteral("Gorvane")) && fx.spikes(9101, 5000, 1))
        << fx.error.toStdString();

    // The manager's slots return nothing, so this signal is how a test learns that one of them
    // failed. A count of zero after the call stands for success.
    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    manager->slot_deleteSession(s1);
    EXPECT_EQ(terminate.count(), 0);
    // The fixture's copy of the connection is released first, so that it does not outlive the
    // manager that is closed next.
    fx.db = QSqlDatabase();
    closeManager();

    // Every row keyed by a run, of every table, in one read.
    QStringList parts;
    // Each table contributes its name as a literal next to the run's key, so a leftover row shows
    // where it was left, for example "markers|9001". UNION ALL keeps equal rows, so two leftovers
    // of one run both appear.
    for (const QString &table : kRunKeyed + QStringList{QStringLiteral("SessionsWorkedUp")})
        parts << QStringLiteral("SELECT '%1' AS t, sessionWorkUpID AS r FROM %1").arg(table);
    parts << QStringLiteral("SELECT 'blob' AS t, spikeEEGBlobsID AS r FROM KalvoMarkerSpikeEEGBlobs");
    parts << QStringLiteral("SELECT 'session' AS t, sessionID AS r FROM sessions");
    // db.rows() takes the name of a table, and a bracketed query with the alias x can stand in its
    // place.
    QStringList left = db.rows(QStringLiteral("(") + parts.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(") x"),
                                     {QStringLiteral("t"), QStringLiteral("r")});
    left.replaceInStrings(QRegularExpression(QStringLiteral(" +\\|")), QStringLiteral("|"));  // Firebird pads the names
    // What belongs to the second recording: its two runs, one spike with blob 5000, one seizure
    // row and the recording itself. The viewer's own run of that recording is missing from the
    // list because the database chose its key.
    QStringList expected{QStringLiteral("KalvoMarkers|9101"), QStringLiteral("SessionsWorkedUp|9100"),
                         QStringLiteral("SessionsWorkedUp|9101"), QStringLiteral("blob|5000"),
                         QStringLiteral("seizureICUResults|9100"), QStringLiteral("session|%1").arg(s2)};
    // Takes up any run row not yet listed, so this loop by itself would also accept a run the
    // deletion left behind. The count of three further down closes that gap: 9100, 9101 and the
    // viewer's run. With 9002 left over it would be four.
    for (const QString &run : left)
        if (run.startsWith(QStringLiteral("SessionsWorkedUp|")) && !expected.contains(run))
            expected << run;  // the viewer's own run of the second recording
    // The union has no ORDER BY, so its rows may come in any order. Both lists are sorted before
    // the comparison, while the failure message keeps the order as read.
    QStringList sortedLeft = left;
    sortedLeft.sort();
    expected.sort();
    EXPECT_EQ(sortedLeft, expected) << left.join('\n').toStdString();
    EXPECT_EQ(sortedLeft.filter(QStringLiteral("SessionsWorkedUp|")).size(), 3);
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath")}), QStringList{file(QStringLiteral("c.TRC"))});
    EXPECT_EQ(db.rows(QStringLiteral("patients"), {QStringLiteral("patientID")}), QStringList{QString::number(p)});
}

// A patient's deletion is one unit: when its second recording cannot be deleted (a trigger of
// the database refuses it), the first recording, its runs, results and files are all still there.
TEST_P(PatientEditing, AFailedPatientDeletionChangesNothing)
{
    // The label LOCKED is what the trigger below looks for. R1 comes first and can be deleted, so
    // the failure arrives when part of the work may already be done.
    const int p = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC")}},
                                                {QStringLiteral("LOCKED"), {QStringLiteral("b.TRC")}}});
    const int s1 = session(p, 0);
    const int session2 = session(p, 1);
    ResultFixture fx(manager->connection().database);
    ASSERT_TRUE(fx.run(9001, s1, QStringLiteral("Cindor")) && fx.rows(QStringLiteral("aEEGResults"), 9001, 3))
        << fx.error.toStdString();
    QSqlQuery ddl(manager->connection().database);
    // Both triggers refuse a deletion by the row's label, so R1 passes and LOCKED fails on either
    // engine. The manager thus meets a genuine database error in the middle of its work, without
    // any hook in its own code.
    if (db.kind == Kind::Firebird) {
        // Firebird raises named exceptions, and the name has to exist before a trigger can refer
        // to it.
        ASSERT_TRUE(ddl.exec(QStringLiteral("CREATE EXCEPTION E_LOCKED 'recording locked'"))) << ddl.lastError().text().toStdString();
        ASSERT_TRUE(ddl.exec(QStringLiteral("CREATE TRIGGER T_LOCKED FOR SESSIONS ACTIVE BEFORE DELETE POSITION 0 AS "
                                            "BEGIN IF (OLD.SESSIONLABEL = 'LOCKED') THEN EXCEPTION E_LOCKED; END")))
            << ddl.lastError().text().toStdString();
    } else {
        // SQLSTATE 45000 is the class MySQL and MariaDB keep for errors raised by a user, and the
        // deleting statement fails with it.
        ASSERT_TRUE(ddl.exec(QStringLiteral("CREATE TRIGGER t_locked BEFORE DELETE ON sessions FOR EACH ROW BEGIN IF "
                                            "OLD.sessionLabel = 'LOCKED' THEN SIGNAL SQLSTATE '45000' SET "
                                            "MESSAGE_TEXT = 'recording locked'; END IF; END")))
            << ddl.lastError().text().toStdString();
    }

    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    manager->slot_deletePatient(p);
    // One report for the whole deletion, not one for each recording or table.
    EXPECT_EQ(terminate.count(), 1);
    closeManager();
    EXPECT_EQ(db.rows(QStringLiteral("patients"), {QStringLiteral("patientID")}).size(), 1);
    EXPECT_EQ(db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionID"), QStringLiteral("sessionLabel")}),
              QStringList({QStringLiteral("%1|R1").arg(s1), QStringLiteral("%1|LOCKED").arg(session2)}));
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath")}).size(), 2);
    // Three runs: the viewer's own run for each of the two recordings, and 9001. A deletion that
    // kept R1's work would leave fewer.
    EXPECT_EQ(db.rows(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("sessionWorkUpID")}).size(), 3);
    EXPECT_EQ(db.rows(QStringLiteral("aEEGResults"), {QStringLiteral("sessionWorkUpID")}).size(), 3);
}

// A connection lost while a patient's deletion runs (MariaDB's client would reconnect by itself
// and store the rest of the deletion statement by statement): the deletion fails as a whole and
// every row of the patient is still there.
TEST_P(PatientEditing, AConnectionLostDuringAPatientsDeletionDeletesNothing)
{
    // SetUp has already prepared the Firebird database at this point; the body alone is skipped.
    if (db.kind != Kind::MySql)
        GTEST_SKIP() << "the MariaDB client's reconnection";
    const int p = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC")}}});
    const int s1 = session(p, 0);
    ResultFixture fx(manager->connection().database);
    // The rows hang on the viewer's own run, so no further run is needed. Ten rows in
    // ossingResults set how long the slowed deletion lasts.
    ASSERT_TRUE(fx.rows(QStringLiteral("markers"), manager->getQuorvexSessionWorkIDToSession(s1), 3) &&
                fx.rows(QStringLiteral("ossingResults"), manager->getQuorvexSessionWorkIDToSession(s1), 10))
        << fx.error.toStdString();
    // The results' deletion is slowed, so the connection can be cut while it runs.
    QSqlQuery ddl(manager->connection().database);
    // The trigger runs once per deleted row, so ten rows at 0.3 seconds hold the deletion for
    // about three seconds. That is the window in which the connection has to be cut. Fewer rows or
    // a shorter sleep would make the test depend on timing.
    ASSERT_TRUE(ddl.exec(QStringLiteral("CREATE TRIGGER slow_ossing BEFORE DELETE ON ossingResults FOR EACH ROW DO "
                                        "SLEEP(0.3)")))
        << ddl.lastError().text().toStdString();
    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    {
        // The pattern is the start of the trigger's own statement, so it fits while rows of
        // ossingResults are being deleted and not an earlier step. It must follow any change to
        // the trigger's text. The block ends the helper before the result is judged.
        DatabaseTestSupport::LostStatement lost(db.server, db.mysql->name, QStringLiteral("DO SLEEP(0.3)%"));
        manager->slot_deletePatient(p);
        ASSERT_TRUE(lost.join());
    }
    // The counts below are those the data was built with: one patient, recording and file, three
    // markers and ten ossing rows. A client that reconnected and went on would have left fewer.
    EXPECT_EQ(terminate.count(), 1);
    fx.db = QSqlDatabase();
    closeManager();
    EXPECT_EQ(db.rows(QStringLiteral("patients"), {QStringLiteral("patientID")}).size(), 1);
    EXPECT_EQ(db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionID")}).size(), 1);
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath")}).size(), 1);
    EXPECT_EQ(db.rows(QStringLiteral("markers"), {QStringLiteral("sessionWorkUpID")}).size(), 3);
    EXPECT_EQ(db.rows(QStringLiteral("ossingResults"), {QStringLiteral("sessionWorkUpID")}).size(), 10);
}

// A deletion whose read of the recordings of a patient, the runs of a recording or the spikes of a
// run ends on a row that cannot be read fails as a whole: on Firebird the rows before it were
// read, and taking them for all would delete those and leave the rest pointing at nothing.
TEST_P(PatientEditing, ADeletionWhoseReadFailsPartWayDeletesNothing)
{
    // One case for each read on which a deletion builds its list of what to remove. The table, key
    // and column say which cell makes that read break off.
    struct Case
    {
        const char *name;
        QString table;
        // Column names with their SQL types, as makeRowUnreadable() hands them on. The reads of
        // the operation under test have to find their columns among them.
        QStringList typedColumns;
        QString key;
        QString column;
        bool patient;  // the patient's deletion, else its first recording's
    };
    const QStringList runColumns{QStringLiteral("sessionWorkUpID INTEGER"), QStringLiteral("sessionID INTEGER"),
                                 QStringLiteral("pluginName VARCHAR(100)")};
    const QList<Case> cases{
        {"recordings of the patient", QStringLiteral("sessions"),
         {QStringLiteral("sessionID INTEGER"), QStringLiteral("patientID INTEGER"), QStringLiteral("sessionLabel VARCHAR(100)")},
         QStringLiteral("sessionID"), QStringLiteral("patientID"), true},
        {"runs of the recording", QStringLiteral("SessionsWorkedUp"), runColumns, QStringLiteral("sessionWorkUpID"),
         QStringLiteral("sessionID"), false},
        {"spikes of a run", QStringLiteral("KalvoMarkers"),
         {QStringLiteral("sessionWorkUpID INTEGER"), QStringLiteral("spikeEEGID INTEGER")}, QStringLiteral("spikeEEGID"),
         QStringLiteral("spikeEEGID"), false},
    };
    // What the deletion must leave as it was, a table that became a view read through its copy.
    const QList<QPair<QString, QString>> kept{
        {QStringLiteral("patients"), QStringLiteral("patientID")},
        {QStringLiteral("sessions"), QStringLiteral("sessionID")},
        {QStringLiteral("fileassociations"), QStringLiteral("fileassocid")},
        {QStringLiteral("SessionsWorkedUp"), QStringLiteral("sessionWorkUpID")},
        {QStringLiteral("aEEGResults"), QStringLiteral("sessionWorkUpID")},
        {QStringLiteral("KalvoMarkers"), QStringLiteral("spikeEEGID")},
        {QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QStringLiteral("spikeEEGBlobsID")}};
    // The first case uses the database from SetUp. The others need a new one, because the case
    // before left a view in the place of one of its tables.
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            ASSERT_NO_FATAL_FAILURE(renewDatabase());
        }
        first = false;
        const int p = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC")}},
                                                    {QStringLiteral("R2"), {QStringLiteral("b.TRC")}}});
        const int s1 = session(p, 0), s2 = session(p, 1);
        const int run = 9001;
        ResultFixture fx(manager->connection().database);
        // Run 9001 has the spikes 100, 101 and 102 and one aEEG row, run 9002 two aEEG rows, all
        // in the first recording. There is something to lose in each table a deletion of that
        // recording goes through.
        ASSERT_TRUE(fx.run(run, s1, QStringLiteral("Gorvane")) && fx.spikes(run, 100, 3)
                    && fx.run(run + 1, s1, QStringLiteral("Cindor")) && fx.rows(QStringLiteral("aEEGResults"), run + 1, 2)
                    && fx.rows(QStringLiteral("aEEGResults"), run, 1))
            << fx.error.toStdString();
        // The recording's last run, the patient's second recording, the run's second spike.
        const int unreadable = c.table == QLatin1String("sessions") ? s2
                               : c.table == QLatin1String("SessionsWorkedUp") ? run + 1
                                                                             : 101;
        // By key, each chosen row has a readable one before it: the first recording before the
        // second, run 9001 before 9002, spike 100 before 101. The read can thus yield rows and
        // then break off, which is the situation the test is after.
        ASSERT_NO_FATAL_FAILURE(makeRowUnreadable(c.table, c.typedColumns, c.key, c.column, unreadable));
        // Renders the key of every row in the kept tables as one text, so that a single comparison
        // covers them all and a failure prints both states. A query that fails leaves its error in
        // the text.
        const auto rows = [&]() {
            QStringList all;
            for (const auto &t : kept) {
                // The replaced table's name now leads to the view, and reading that would stop at
                // the unreadable row. Its copy can be read in full.
                const QString table = t.first == c.table ? t.first + QStringLiteral("Copy") : t.first;
                QSqlQuery q(manager->connection().database);
                if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(t.second, table)))
                    all << table + QStringLiteral(" error: ") + q.lastError().text();
                while (q.next())
                    all << table + QLatin1Char('|') + q.value(0).toString();
            }
            return all.join(QLatin1Char(' ')).toStdString();
        };
        // Taken after the row was made unreadable, not before, because the copy can hold a row the
        // fixture added. What counts is that the deletion changes nothing from here on.
        const std::string before = rows();

        QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
        if (c.patient)
            manager->slot_deletePatient(p);
        else
            manager->slot_deleteSession(s1);
        EXPECT_EQ(terminate.count(), 1);
        EXPECT_EQ(rows(), before);
    }
}

// A look-up whose read ends on a row that cannot be read is reported as the query's failure. On
// Firebird the rows before it were read, and taken for all they would give a wrong answer as if
// all went well: no patient or recording of that label (a second one would be made), a file in
// no recording, a recording short of files, not analysed, online or with results, gone.
TEST_P(PatientEditing, ALookUpWhoseReadFailsPartWayIsReported)
{
    // These lists name the columns the look-ups of this test ask for, with types wide enough for
    // the stored text. A look-up that starts to read another column needs it added here.
    const QStringList patientColumns{QStringLiteral("patientID INTEGER"), QStringLiteral("patientLabel VARCHAR(1000)"),
                                     QStringLiteral("forename VARCHAR(1000)"), QStringLiteral("surname VARCHAR(1000)"),
                                     QStringLiteral("birthdate VARCHAR(1000)")};
    const QStringList sessionColumns{QStringLiteral("sessionID INTEGER"), QStringLiteral("patientID INTEGER"),
                                     QStringLiteral("sessionLabel VARCHAR(100)"), QStringLiteral("sessiondate VARCHAR(50)"),
                                     QStringLiteral("referenceElectrode VARCHAR(50)"), QStringLiteral("onlineFlag VARCHAR(10)")};
    const QStringList fileColumns{QStringLiteral("fileassocid INTEGER"), QStringLiteral("sessionid INTEGER"),
                                  QStringLiteral("filepath VARCHAR(1000)"), QStringLiteral("modality VARCHAR(50)")};
    const QStringList runColumns{QStringLiteral("sessionWorkUpID INTEGER"), QStringLiteral("sessionID INTEGER"),
                                 QStringLiteral("pluginName VARCHAR(100)"), QStringLiteral("isCalculating INTEGER")};
    // Patient P1 (recordings R1 with a.TRC and b.TRC, R2 with c.TRC) and P2; R1 has the viewer's
    // run and a calculating run 9001; R2 is acquired online, its viewer's run has a marker.
    struct Ids
    {
        // Keys of one case's data. They are new in each round because each round builds its rows
        // in a new database.
        int p1, p2, r1, r2, viewerRun, r2ViewerRun, fileA, fileB;
    };
    struct Case
    {
        const char *name;
        QString table;
        QString key;
        QString column;
        // A function rather than a number: the list of cases is written before any row exists, and
        // the key is known once the round has stored its data.
        std::function<int(const Ids &)> unreadable;
        // Runs the look-up; true when it reported a failure (the terminate signal or its result).
        std::function<bool(TestPatientManager &, const Ids &, QSignalSpy &)> reported;
    };
    // Exactly one signal. The spy is made after the data is in place, so it counts the look-up's
    // own report and nothing from the preparation.
    const auto terminated = [](QSignalSpy &terminate) { return terminate.count() == 1; };
    // The lambdas hold references to terminated and use the test's file(), so the list must not
    // outlive this body. In most cases the row asked for is there, and an answer of "no" is
    // acceptable just when the signal comes with it.
    const QList<Case> cases{
        {"patient of the same label", QStringLiteral("patients"), QStringLiteral("patientID"),
         QStringLiteral("patientLabel"), [](const Ids &i) { return i.p1; },
         [&](TestPatientManager &m, const Ids &, QSignalSpy &t) {
             // P2 exists, while P1's row is the one that cannot be read. The result false is also
             // what an unknown label gives, so the signal is what tells the two apart.
             int id = -1;
             return !m.isPatientWithSameNamePresent(id, QStringLiteral("P2"), {}, {}, {}) && terminated(t);
         }},
        {"recording of the same label", QStringLiteral("sessions"), QStringLiteral("sessionID"),
         QStringLiteral("sessionLabel"), [](const Ids &i) { return i.r1; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             return !m.isSessionWithSameNamePresent(i.p1, QStringLiteral("R2")) && terminated(t);
         }},
        {"recording of a file", QStringLiteral("fileassociations"), QStringLiteral("fileassocid"),
         QStringLiteral("filepath"), [](const Ids &i) { return i.fileA; },
         [&](TestPatientManager &m, const Ids &, QSignalSpy &t) {
             // Asks for b.TRC while the row of a.TRC cannot be read. Without the signal the answer
             // would say that b.TRC belongs to no recording.
             int sessionID = -1;
             QString path = file(QStringLiteral("b.TRC"));
             return !m.isFileCapturedByPatientTable(sessionID, path) && terminated(t);
         }},
        {"files of a recording", QStringLiteral("fileassociations"), QStringLiteral("fileassocid"),
         QStringLiteral("filepath"), [](const Ids &i) { return i.fileB; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             // The row of a.TRC comes before the unreadable one of b.TRC, so a partial list with
             // one file is the wrong answer to catch.
             QStringList files;
             return !m.getAllFilesOfSession(i.r1, files) && terminated(t);
         }},
        {"files of a recording of every modality", QStringLiteral("fileassociations"), QStringLiteral("fileassocid"),
         QStringLiteral("filepath"), [](const Ids &i) { return i.fileB; },
         [](TestPatientManager &m, const Ids &i, QSignalSpy &) {
             // This look-up reports through its return value, and the number of signals is not
             // looked at.
             QStringList files, modalities;
             return !m.getFilesListAllModalities(i.r1, files, modalities);
         }},
        {"files shown for a recording", QStringLiteral("fileassociations"), QStringLiteral("fileassocid"),
         QStringLiteral("filepath"), [](const Ids &i) { return i.fileB; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             m.slot_updateFileAssocView(i.r1);
             return terminated(t);
         }},
        {"files opened for a recording", QStringLiteral("fileassociations"), QStringLiteral("fileassocid"),
         QStringLiteral("filepath"), [](const Ids &i) { return i.fileB; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             // A spy of its own inside the case: besides the report, no list of files may reach
             // the viewer, not even one short of b.TRC.
             QSignalSpy opened(&m, &PatientManager::sig_openFilesFromSession);
             m.slot_openSession(i.r1);
             return opened.isEmpty() && terminated(t);
         }},
        {"recordings shown for a patient", QStringLiteral("sessions"), QStringLiteral("sessionID"),
         QStringLiteral("sessionLabel"), [](const Ids &i) { return i.r2; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             m.slot_updateSessionView(i.p1);
             return terminated(t);
         }},
        {"recording analysed", QStringLiteral("SessionsWorkedUp"), QStringLiteral("sessionWorkUpID"),
         QStringLiteral("isCalculating"), [](const Ids &i) { return i.viewerRun; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             // Run 9001 of this recording is calculating, so the true answer is yes. The viewer's
             // run is the row that breaks the read, and a plain "no" would release a recording
             // that is still being worked on.
             return !m.isSessionCurrentlyAnalyzed(i.r1) && terminated(t);
         }},
        {"recording with results", QStringLiteral("SessionsWorkedUp"), QStringLiteral("sessionWorkUpID"),
         QStringLiteral("sessionID"), [](const Ids &) { return 9001; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             // R1 has no marker, so run 9001 is what makes it a recording with results. That is
             // the row that cannot be read here.
             return !m.areResultsPresentInSession(i.r1) && terminated(t);
         }},
        {"recording with markers", QStringLiteral("markers"), QStringLiteral("sessionWorkUpID"),
         QStringLiteral("markerid"), [](const Ids &i) { return i.r2ViewerRun; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             // R2 has no run but the viewer's, so its answer rests on the marker alone. The row is
             // picked by its run because the fixture does not know the marker's own key.
             return !m.areResultsPresentInSession(i.r2) && terminated(t);
         }},
        {"recording handed over", QStringLiteral("sessions"), QStringLiteral("sessionID"),
         QStringLiteral("sessionLabel"), [](const Ids &i) { return i.r1; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             QSignalSpy opened(&m, &PatientManager::sig_openFilesFromSession);
             m.slot_openSession(i.r1);
             return opened.isEmpty() && terminated(t);
         }},
        {"recording of a file with its label", QStringLiteral("sessions"), QStringLiteral("sessionID"),
         QStringLiteral("sessionLabel"), [](const Ids &i) { return i.r1; },
         [&](TestPatientManager &m, const Ids &, QSignalSpy &t) {
             // The look-up goes from the file to its recording and on to the patient. This case
             // breaks the step to the recording, the next one the step to the patient. The five
             // variables only receive the results.
             int sessionID = -1;
             QString label, forename, surname, sessionLabel;
             return !m.isFileCapturedByAnyRecording(sessionID, label, forename, surname, sessionLabel,
                                                    file(QStringLiteral("a.TRC")))
                    && terminated(t);
         }},
        {"patient of a file", QStringLiteral("patients"), QStringLiteral("patientID"), QStringLiteral("patientLabel"),
         [](const Ids &i) { return i.p1; },
         [&](TestPatientManager &m, const Ids &, QSignalSpy &t) {
             int sessionID = -1;
             QString label, forename, surname, sessionLabel;
             return !m.isFileCapturedByAnyRecording(sessionID, label, forename, surname, sessionLabel,
                                                    file(QStringLiteral("a.TRC")))
                    && terminated(t);
         }},
        {"recording online", QStringLiteral("sessions"), QStringLiteral("sessionID"), QStringLiteral("onlineFlag"),
         [](const Ids &i) { return i.r2; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) { return !m.isSessionOnline(i.r2) && terminated(t); }},
        {"reference of a recording", QStringLiteral("sessions"), QStringLiteral("sessionID"),
         QStringLiteral("referenceElectrode"), [](const Ids &i) { return i.r1; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             // The result is a text, so an empty one together with the signal is the failure. R1
             // has Cz stored, and an empty text alone could be taken for a recording without a
             // reference.
             return m.getReferenceElectrode(i.r1).isEmpty() && terminated(t);
         }},
        {"window title of a recording", QStringLiteral("sessions"), QStringLiteral("sessionID"),
         QStringLiteral("sessionLabel"), [](const Ids &i) { return i.r1; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             return m.generateWindowTitle(i.r1).isEmpty() && terminated(t);
         }},
        {"window title of a recording's patient", QStringLiteral("patients"), QStringLiteral("patientID"),
         QStringLiteral("patientLabel"), [](const Ids &i) { return i.p1; },
         [&](TestPatientManager &m, const Ids &i, QSignalSpy &t) {
             // The title needs the patient's row besides the recording's, so a failure there must
             // empty the whole title instead of leaving it half filled.
             return m.generateWindowTitle(i.r1).isEmpty() && terminated(t);
         }},
    };
    // One set of columns per table, shared by the cases that break that table. A case on another
    // table needs an entry here, as value() gives an empty list for an unknown name.
    const QMap<QString, QStringList> typedColumns{{QStringLiteral("patients"), patientColumns},
                                                  {QStringLiteral("sessions"), sessionColumns},
                                                  {QStringLiteral("fileassociations"), fileColumns},
                                                  {QStringLiteral("SessionsWorkedUp"), runColumns},
                                                  {QStringLiteral("markers"),
                                                   {QStringLiteral("markerid INTEGER"), QStringLiteral("sessionWorkUpID INTEGER")}}};
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            ASSERT_NO_FATAL_FAILURE(renewDatabase());
        }
        first = false;
        Ids ids;
        // P2 is there for the label look-up, which has to get past P1's row to find it.
        ids.p1 = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC"), QStringLiteral("b.TRC")}},
                                                {QStringLiteral("R2"), {QStringLiteral("c.TRC")}}});
        ids.p2 = patient(QStringLiteral("P2"), {{QStringLiteral("R3"), {QStringLiteral("d.TRC")}}});
        ids.r1 = session(ids.p1, 0);
        ids.r2 = session(ids.p1, 1);
        ids.viewerRun = manager->getQuorvexSessionWorkIDToSession(ids.r1);
        ids.r2ViewerRun = manager->getQuorvexSessionWorkIDToSession(ids.r2);
        ids.fileA = fileID(QStringLiteral("a.TRC"));
        ids.fileB = fileID(QStringLiteral("b.TRC"));
        ResultFixture fx(manager->connection().database);
        // The online recording gets the present time as its date, because an online flag with a
        // start more than ten days back is cleared and the case would then ask about a recording
        // that is offline.
        ASSERT_TRUE(fx.run(9001, ids.r1, QStringLiteral("Gorvane")) && fx.rows(QStringLiteral("markers"), ids.r2ViewerRun, 1)
                    && fx.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 1 WHERE sessionWorkUpID = 9001"), {})
                    && fx.exec(QStringLiteral("UPDATE sessions SET onlineFlag = '1', sessiondate = ? WHERE sessionID = ?"),
                               {QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), ids.r2}))
            << fx.error.toStdString();
        // Last step of the preparation: the keys must be known and every insert and update done
        // before the table gives way to the view.
        ASSERT_NO_FATAL_FAILURE(makeRowUnreadable(c.table, typedColumns.value(c.table), c.key, c.column, c.unreadable(ids)));
        QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
        EXPECT_TRUE(c.reported(*manager, ids, terminate)) << "terminate signals: " << terminate.count();
    }
}

// The viewer's run row of a recording is looked up before a recording is opened, and made when
// the recording has none. A look-up whose read fails is reported and makes no second run row:
// the failed read is no "none there".
TEST_P(PatientEditing, AFailedLookUpOfTheViewersRunMakesNoSecondOne)
{
    // The first look-up gives the run its key while the table is still whole. The same call is
    // repeated after the row became unreadable, so the two results differ by the failed read
    // alone.
    const int p1 = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC")}}});
    const int r1 = session(p1, 0);
    const int run = manager->getQuorvexSessionWorkIDToSession(r1);
    ASSERT_GT(run, 0);
    ASSERT_NO_FATAL_FAILURE(makeRowUnreadable(
        QStringLiteral("SessionsWorkedUp"),
        {QStringLiteral("sessionWorkUpID INTEGER"), QStringLiteral("sessionID INTEGER"),
         QStringLiteral("sessionIDString VARCHAR(100)"), QStringLiteral("pluginName VARCHAR(100)"),
         QStringLiteral("processedBegin VARCHAR(50)"), QStringLiteral("processedEnd VARCHAR(50)"),
         QStringLiteral("referenceElectrode VARCHAR(50)"), QStringLiteral("pluginInfoVersionID VARCHAR(50)"),
         QStringLiteral("isCalculating INTEGER")},
        QStringLiteral("sessionWorkUpID"), QStringLiteral("sessionWorkUpID"), run));
    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    // The value -1 stands for "no run", and the signal tells that the reason was a failure.
    EXPECT_EQ(manager->getQuorvexSessionWorkIDToSession(r1), -1);
    EXPECT_EQ(terminate.count(), 1);
    OtherConnection other(db);
    ASSERT_TRUE(other.opened);
    // The run row and its unreadable twin of the fixture, nothing more.
    EXPECT_EQ(other.column(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUpCopy")), QStringList{QStringLiteral("2")});
}

// A stored recording asked for by its first file is opened, or its read's failure reported: a
// read that fails on the file's row or on the recording's row opens nothing without a word.
TEST_P(PatientEditing, OpeningAStoredRecordingWhoseReadFailsIsReported)
{
    struct Case
    {
        const char *name;
        QString table;
        QStringList typedColumns;
        QString key;
        QString column;
    };
    // Opening by file name first finds the file's row, which leads to the recording, and then
    // reads the recording. Each case breaks one of these steps.
    const QList<Case> cases{
        {"file", QStringLiteral("fileassociations"),
         {QStringLiteral("fileassocid INTEGER"), QStringLiteral("sessionid INTEGER"),
          QStringLiteral("filepath VARCHAR(1000)"), QStringLiteral("modality VARCHAR(50)")},
         QStringLiteral("fileassocid"), QStringLiteral("sessionid")},
        {"recording", QStringLiteral("sessions"),
         {QStringLiteral("sessionID INTEGER"), QStringLiteral("patientID INTEGER"),
          QStringLiteral("sessionLabel VARCHAR(100)"), QStringLiteral("referenceElectrode VARCHAR(50)")},
         QStringLiteral("sessionID"), QStringLiteral("sessionLabel")},
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            ASSERT_NO_FATAL_FAILURE(renewDatabase());
        }
        first = false;
        const int p1 = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC")}}});
        const int r1 = session(p1, 0);
        ASSERT_GT(manager->getQuorvexSessionWorkIDToSession(r1), 0);
        // The unreadable row is the one the opening needs, and it is the first of its table. A
        // read that fails there yields no row at all, just like a file or recording that does not
        // exist.
        const int key = c.table == QStringLiteral("sessions") ? r1 : fileID(QStringLiteral("a.TRC"));
        ASSERT_NO_FATAL_FAILURE(makeRowUnreadable(c.table, c.typedColumns, c.key, c.column, key));
        // The opening takes no argument: it works on the list of files set here, so this call has
        // to come first.
        manager->setActuallyFilesToOpen({file(QStringLiteral("a.TRC"))});
        QSignalSpy opened(manager.get(), &PatientManager::sig_openFilesFromSession);
        QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
        manager->openSpecificSessionByFileNames();
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(terminate.count(), 1);
    }
}

// The editor is told the patient of the recording the viewer has open, so that deleting that
// patient first closes the recording. A read of that patient that fails is reported and opens no
// editor, instead of opening it as if no recording of any patient were open.
TEST_P(PatientEditing, AFailedLookUpOfTheOpenRecordingsPatientOpensNoEditor)
{
    // The patient's ID is the unreadable column, since it is the one value the manager needs from
    // the recording before it asks for the editor.
    const int p1 = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC")}}});
    const int r1 = session(p1, 0);
    ASSERT_NO_FATAL_FAILURE(makeRowUnreadable(QStringLiteral("sessions"),
                                              {QStringLiteral("sessionID INTEGER"), QStringLiteral("patientID INTEGER"),
                                               QStringLiteral("sessionLabel VARCHAR(100)")},
                                              QStringLiteral("sessionID"), QStringLiteral("patientID"), r1));
    // The editor's own slot would run its dialog; the request is watched instead.
    QObject::disconnect(manager.get(), &PatientManager::sig_openPatientEditor, nullptr, nullptr);
    // Made after the disconnect on purpose. Disconnecting the signal with a null receiver cuts
    // every connection to it, and a spy made earlier would be cut off as well and count zero
    // whatever happened.
    QSignalSpy editor(manager.get(), &PatientManager::sig_openPatientEditor);
    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    manager->slot_openPatientEditor(r1);
    EXPECT_EQ(terminate.count(), 1);
    EXPECT_EQ(editor.count(), 0) << "patient: " << (editor.isEmpty() ? 0 : editor.first().at(0).toInt());
}

// A command line whose look-up of the patient, or of the patient's recordings, fails registers
// nothing and says so: the failed read is no "not there", after which the patient or the
// recording would be created a second time and the registration counted as handed over.
TEST_P(PatientEditing, ACommandLineWhoseLookUpFailsRegistersNothing)
{
    struct Case
    {
        const char *name;
        QString table;
        QStringList typedColumns;
        QString key;
        QString column;
    };
    const QList<Case> cases{
        {"patients", QStringLiteral("patients"),
         {QStringLiteral("patientID INTEGER"), QStringLiteral("patientLabel VARCHAR(1000)"),
          QStringLiteral("forename VARCHAR(1000)"), QStringLiteral("surname VARCHAR(1000)"),
          QStringLiteral("birthdate VARCHAR(1000)")},
         QStringLiteral("patientID"), QStringLiteral("patientLabel")},
        {"recordings", QStringLiteral("sessions"),
         {QStringLiteral("sessionID INTEGER"), QStringLiteral("patientID INTEGER"),
          QStringLiteral("sessionLabel VARCHAR(100)"), QStringLiteral("sessiondate VARCHAR(50)")},
         QStringLiteral("sessionID"), QStringLiteral("sessionLabel")},
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            ASSERT_NO_FATAL_FAILURE(renewDatabase());
        }
        first = false;
        const int p1 = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC")}}});
        // The row that breaks the read is the very patient, or recording, the command line names
        // below.
        const int key = c.table == QStringLiteral("patients") ? p1 : session(p1, 0);
        ASSERT_NO_FATAL_FAILURE(makeRowUnreadable(c.table, c.typedColumns, c.key, c.column, key));
        // A file no recording has yet, so the registration is not settled by finding the file in
        // the database and has to look up the patient and the recording.
        const QString again = makeFile(folder, QStringLiteral("again.TRC"));
        manager->setActuallyFilesToOpen({again});
        QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
        QSignalSpy opened(manager.get(), &PatientManager::sig_openFilesFromSession);
        // Patient P1 and recording R1 both exist. Taking the failed read for "not there" would
        // create one of them again, which is what the result -2, the single signal and the empty
        // spy rule out together.
        EXPECT_EQ(manager->insertNewRecordingBySilentCMD(
                      {QStringLiteral("/FNAME:") + again, QStringLiteral("/PID:P1"), QStringLiteral("/TID:R1")}),
                  -2);
        // The look-up's own report only; no creation was tried after it.
        EXPECT_EQ(terminate.count(), 1);
        EXPECT_TRUE(opened.isEmpty());
    }
}

// The database is empty (the open-patient dialog then offers the import into it) only when both
// reads went well: a read of the patients or of the runs that fails on its first row is reported,
// not taken for a table without rows.
TEST_P(PatientEditing, AnUnreadableRowLeavesTheDatabaseNotEmpty)
{
    struct Case
    {
        const char *name;
        bool withPatient;  // else a run of a program only
        QString table;
        QStringList typedColumns;
        QString key;
    };
    const QList<Case> cases{
        {"patients", true, QStringLiteral("patients"),
         {QStringLiteral("patientID INTEGER"), QStringLiteral("patientLabel VARCHAR(1000)")}, QStringLiteral("patientID")},
        {"runs", false, QStringLiteral("SessionsWorkedUp"),
         {QStringLiteral("sessionWorkUpID INTEGER"), QStringLiteral("sessionID INTEGER")}, QStringLiteral("sessionWorkUpID")},
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            ASSERT_NO_FATAL_FAILURE(renewDatabase());
        }
        first = false;
        // Serves as the run's key in the second case and is replaced by the patient's key in the
        // first.
        int key = 9001;
        if (c.withPatient) {
            key = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC")}}});
        } else {
            // In this case the run is the database's single entry, so a failed read of the runs
            // must not count as empty just because there are no patients. The inner scope ends the
            // fixture's hold on the connection before the table is changed.
            ResultFixture fx(manager->connection().database);
            ASSERT_TRUE(fx.run(key, 1, QStringLiteral("Gorvane"))) << fx.error.toStdString();
        }
        // The first typed column is the key itself. section() cuts its name off the type, so
        // "patientID INTEGER" becomes "patientID", and the key is the column made unreadable.
        ASSERT_NO_FATAL_FAILURE(makeRowUnreadable(c.table, c.typedColumns, c.key, c.typedColumns.first().section(' ', 0, 0), key));
        QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
        // What counts is the return value: empty has a meaning only when the call returns true. It
        // starts as true and is printed on failure.
        bool empty = true;
        const bool read = manager->isDatabaseEmpty(empty);
        EXPECT_FALSE(read) << "empty: " << empty;
        EXPECT_EQ(terminate.count(), 1);
    }
}

// The editor's changes are one transaction: until Save another connection reads the database as
// it was, without waiting; Save then stores every change in one go, rows created in the editor
// under the keys the editor was given, audit lines written once, at Save, with the values as
// entered.
TEST_P(PatientEditing, EditorChangesAreOneTransactionUntilSave)
{
    // The data gives each kind of change a target of its own: R1 is edited, b.TRC, R2 and P2 are
    // deleted, and P3 is created in the editor. An error in one step then shows up in its own
    // rows.
    const int p1 = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC"), QStringLiteral("b.TRC")}},
                                                 {QStringLiteral("R2"), {QStringLiteral("c.TRC")}}});
    const int p2 = patient(QStringLiteral("P2"), {{QStringLiteral("R3"), {QStringLiteral("d.TRC")}}});
    const int s1 = session(p1, 0);
    const int s2 = session(p1, 1);
    const int fileA = fileID(QStringLiteral("a.TRC"));
    const int fileB = fileID(QStringLiteral("b.TRC"));
    const QString moved = makeFile(folder, QStringLiteral("a-moved.TRC"));
    const QString e = makeFile(folder, QStringLiteral("e.TRC"));

    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    QSignalSpy changed(manager.get(), &PatientManager::sig_recordingInfoChanged);
    // Capturing starts before the editor does, so an audit line written too early is caught as
    // well as those written at Save.
    LogCapture log;
    manager->slot_startTransaction();
    // The second argument is the column as the tables show it. For a patient 0 is the label and 1
    // the forename, for a recording 0 is the label and 1 the date, and for a file 0 is the path.
    // The audit texts expected below name the same fields.
    manager->slot_patientRowChanged(p1, 1, QStringLiteral("Jürgen"));
    manager->slot_sessionRowChanged(s1, 0, QStringLiteral("R1-renamed"));
    manager->slot_sessionRowChanged(s1, 1, QStringLiteral("2023-01-02 03:04:05"));
    manager->slot_fileRowChanged(fileA, 0, moved);
    manager->slot_deleteFile(fileB);
    manager->slot_deleteSession(s2);
    manager->slot_deletePatient(p2);
    manager->slot_createNewPatient(QStringLiteral("P3"), QStringLiteral("Neu"), QStringLiteral("Frau"),
                                   QStringLiteral("1980-02-02"), QStringLiteral("R9"),
                                   QStringLiteral("2024-07-01 00:00:00"), QStringLiteral("Fz"), false, {e}, {});
    // The new patient can be found through the manager before Save, and its key is used for the
    // next edit as that of any stored patient.
    int p3 = -1;
    ASSERT_TRUE(manager->isPatientWithSameNamePresent(p3, QStringLiteral("P3"), {}, {}, {}));
    manager->slot_patientRowChanged(p3, 0, QStringLiteral("P3b"));
    int again = -1;
    EXPECT_TRUE(manager->isPatientWithSameNamePresent(again, QStringLiteral("P3b"), {}, {}, {}));
    EXPECT_EQ(again, p3);  // the pending patient keeps its key from step to step
    int sessionOfE = -1;
    QString l, f, s, sl;
    // The rows created along with the patient are visible as well: the new file leads to the
    // pending recording R9.
    EXPECT_TRUE(manager->isFileCapturedByAnyRecording(sessionOfE, l, f, s, sl, e));
    EXPECT_EQ(sl, QStringLiteral("R9"));
    EXPECT_EQ(terminate.count(), 0);

    {
        // Reads while the editor's changes are pending. On MariaDB a lock held by the editor would
        // show up as an error text within two seconds. The expected lists hold neither P3 nor
        // a-moved.TRC, and still hold all that the editor deleted.
        OtherConnection other(db);
        ASSERT_TRUE(other.opened);
        EXPECT_EQ(other.column(QStringLiteral("SELECT patientID FROM patients ORDER BY patientID")),
                  QStringList({QString::number(p1), QString::number(p2)}));
        const QStringList forename = other.column(QStringLiteral("SELECT forename FROM patients WHERE patientID = ?"), {p1});
        ASSERT_EQ(forename.size(), 1);
        // Patients' names are stored enciphered, so the value has to be deciphered before it is
        // compared. Labels of recordings and file paths are compared as they stand.
        EXPECT_EQ(decipher(forename.first()), QStringLiteral("F-P1"));
        EXPECT_EQ(other.column(QStringLiteral("SELECT sessionLabel FROM sessions WHERE patientID = ? ORDER BY sessionID"), {p1}),
                  QStringList({QStringLiteral("R1"), QStringLiteral("R2")}));
        EXPECT_EQ(other.column(QStringLiteral("SELECT filepath FROM fileassociations ORDER BY filepath")),
                  QStringList({file(QStringLiteral("a.TRC")), file(QStringLiteral("b.TRC")), file(QStringLiteral("c.TRC")),
                               file(QStringLiteral("d.TRC"))}));
        other.close();
    }
    // Nothing of the editor is in the audit trail before Save.
    EXPECT_FALSE(LogCapture::anyContains(QStringLiteral("Transaction:")));

    // The point where all becomes visible to others. The single sig_recordingInfoChanged stands
    // for the whole set of changes, not for each of them.
    manager->slot_finishTransaction();
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_EQ(changed.count(), 1);
    closeManager();

    const QStringList patients = db.rows(QStringLiteral("patients"), {QStringLiteral("patientID"), QStringLiteral("patientLabel"),
                                                                      QStringLiteral("forename")});
    // P1 and the new P3 remain, P2 is gone. The assertion guards the two accesses by index that
    // follow.
    ASSERT_EQ(patients.size(), 2) << patients.join('\n').toStdString();
    const QStringList first = patients[0].split('|');
    const QStringList third = patients[1].split('|');
    EXPECT_EQ(first[0].toInt(), p1);
    EXPECT_EQ(decipher(first[2]), QStringLiteral("Jürgen"));
    // The stored key equals the one looked up before Save. Had Save given the patient a new key,
    // the rename to P3b and the recording's reference would have pointed elsewhere.
    EXPECT_EQ(third[0].toInt(), p3);
    EXPECT_EQ(decipher(third[1]), QStringLiteral("P3b"));
    EXPECT_EQ(decipher(third[2]), QStringLiteral("Neu"));

    const QStringList sessions = db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionID"), QStringLiteral("patientID"),
                                                                      QStringLiteral("sessionLabel"), QStringLiteral("sessiondate"),
                                                                      QStringLiteral("referenceElectrode")});
    ASSERT_EQ(sessions.size(), 2) << sessions.join('\n').toStdString();
    EXPECT_EQ(sessions[0], QStringLiteral("%1|%2|R1-renamed|2023-01-02 03:04:05|Cz").arg(s1).arg(p1));
    // The test did not ask for the new recording's key, so just the part after it is compared,
    // beginning with the patient it belongs to.
    EXPECT_TRUE(sessions[1].endsWith(QStringLiteral("|%1|R9|2024-07-01 00:00:00|Fz").arg(p3))) << sessions[1].toStdString();
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath")}), QStringList({moved, e}));
    const QStringList runs = db.rows(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("sessionID"), QStringLiteral("pluginName")});
    // One viewer's run each for R1 and for the new R9. The runs of R2 and of P2's recording went
    // with their recordings.
    EXPECT_EQ(runs.size(), 2) << runs.join('\n').toStdString();

    QStringList audit;
    for (const LogCapture::Entry &entry : LogCapture::entries())
        if (entry.text.startsWith(QLatin1String("Transaction:")))
            audit << entry.text;
    // The first six changes, in the order they were made. Each "error: " ends with nothing after
    // it, as the statement succeeded. The names are in plain text here, while the table holds them
    // enciphered.
    const QStringList expectedAudit{
        QStringLiteral("Transaction: database update for patient: %1, field: forename, value: Jürgen, error: ").arg(p1),
        QStringLiteral("Transaction: database update for session: %1, field: sessionLabel, value: R1-renamed, error: ").arg(s1),
        QStringLiteral("Transaction: database update for session: %1, field: sessiondate, value: 2023-01-02 03:04:05, "
                       "error: ").arg(s1),
        QStringLiteral("Transaction: database update for fileassocid: %1, field: filepath, value: %2, error: ").arg(fileA).arg(moved),
        QStringLiteral("Transaction: Deleted file from database: fileassocid: %1").arg(fileB),
        QStringLiteral("Transaction: Deleted recording with its files and runs: sessionid: %1").arg(s2)};
    // The six lines must come first and in this order. The deletion of P2, the creation of P3 with
    // its rows and the last rename follow, and for them just a minimum of five lines is asked, so
    // that their exact number may vary.
    ASSERT_GE(audit.size(), expectedAudit.size() + 5) << audit.join('\n').toStdString();
    EXPECT_EQ(audit.mid(0, expectedAudit.size()), expectedAudit) << audit.join('\n').toStdString();
    EXPECT_TRUE(audit.contains(QStringLiteral("Transaction: Inserted patient into database: patientLabel, forename, "
                                              "surname, birthdate:  P3 Neu Frau 1980-02-02")))
        << audit.join('\n').toStdString();
    // The rename was the last change made and must be the last one written, which shows that Save
    // keeps the order. It names the key the pending patient already had.
    EXPECT_EQ(audit.last(), QStringLiteral("Transaction: database update for patient: %1, field: patientLabel, value: P3b, "
                                           "error: ").arg(p3));
}

// Discard drops every collected change: the database is as it was before the editor opened.
TEST_P(PatientEditing, DiscardLeavesTheDatabaseAsItWas)
{
    // One change of each sort, an edit, a creation and a deletion, is collected for the same
    // patient, so that an incomplete Discard leaves a trace in at least one table.
    const int p1 = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC")}}});
    const int s1 = session(p1, 0);
    QSignalSpy changed(manager.get(), &PatientManager::sig_recordingInfoChanged);
    manager->slot_startTransaction();
    manager->slot_patientRowChanged(p1, 0, QStringLiteral("P1-new"));
    manager->slot_sessionRowChanged(s1, 2, QStringLiteral("Fz"));
    manager->slot_createNewSession(p1, QStringLiteral("R2"), QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("Cz"),
                                   false, {makeFile(folder, QStringLiteral("b.TRC"))}, {});
    // Deletes the patient after the edits to it. Inside the editor it can then no longer be found,
    // which the next check relies on before Discard brings it back.
    manager->slot_deletePatient(p1);
    int gone = -1;
    EXPECT_FALSE(manager->isPatientWithSameNamePresent(gone, QStringLiteral("P1"), {}, {}, {}));
    // No sig_recordingInfoChanged may follow, as nothing was stored. The look-up after it goes
    // through the same manager, so it also shows that the manager itself has forgotten the
    // changes.
    manager->slot_rollbackTransaction();
    EXPECT_EQ(changed.count(), 0);
    int back = -1;
    EXPECT_TRUE(manager->isPatientWithSameNamePresent(back, QStringLiteral("P1"), {}, {}, {}));
    closeManager();

    const QStringList patients = db.rows(QStringLiteral("patients"), {QStringLiteral("patientID"), QStringLiteral("patientLabel")});
    ASSERT_EQ(patients.size(), 1);
    EXPECT_EQ(decipher(patients[0].split('|')[1]), QStringLiteral("P1"));
    EXPECT_EQ(db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionLabel"), QStringLiteral("referenceElectrode")}),
              QStringList{QStringLiteral("R1|Cz")});
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath")}), QStringList{file(QStringLiteral("a.TRC"))});
}

// A change that fails inside the editor (another workstation took the file path the editor moves
// a file to) ends in the critical error, and Save afterwards stores none of the editor's changes.
TEST_P(PatientEditing, AFailedChangeInTheEditorStoresNothing)
{
    // P1 is edited before the failure and after it, which covers a change already collected and
    // one that arrives late. P2 provides the recording the other workstation puts the path into.
    const int p1 = patient(QStringLiteral("P1"), {{QStringLiteral("R1"), {QStringLiteral("a.TRC")}}});
    const int p2 = patient(QStringLiteral("P2"), {{QStringLiteral("R2"), {QStringLiteral("b.TRC")}}});
    const int s2 = session(p2, 0);
    const QString target = makeFile(folder, QStringLiteral("taken.TRC"));
    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    manager->slot_startTransaction();
    manager->slot_patientRowChanged(p1, 1, QStringLiteral("Changed"));
    {
        // The other connection writes while the editor has changes pending. That its insert
        // succeeds at once shows that the editor does not hold the table against others.
        OtherConnection other(db);
        ASSERT_TRUE(other.opened);
        QString error;
        ASSERT_TRUE(other.exec(QStringLiteral("INSERT INTO fileassociations (sessionid, filepath, modality) VALUES (%1, '%2', 'EEG')")
                                   .arg(s2)
                                   .arg(target),
                               &error))
            << error.toStdString();
        other.close();
    }
    manager->slot_fileRowChanged(fileID(QStringLiteral("a.TRC")), 0, target);
    EXPECT_EQ(terminate.count(), 1);
    // A change after the failure is not taken up quietly: this edit and Save bring two more
    // signals, three in all.
    manager->slot_sessionRowChanged(session(p1, 0), 0, QStringLiteral("R1-late"));
    manager->slot_finishTransaction();
    EXPECT_EQ(terminate.count(), 3);
    // The failed Save still ends the transaction, so the manager is not left collecting changes
    // for an editor that is done.
    EXPECT_FALSE(manager->isTransactionRunning());
    closeManager();
    const QStringList patients = db.rows(QStringLiteral("patients"), {QStringLiteral("patientID"), QStringLiteral("forename")});
    ASSERT_EQ(patients.size(), 2);
    EXPECT_EQ(decipher(patients[0].split('|')[1]), QStringLiteral("F-P1"));
    EXPECT_EQ(db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionLabel")}),
              QStringList({QStringLiteral("R1"), QStringLiteral("R2")}));
    // The path taken.TRC is there once, in the row the other workstation stored, and a.TRC keeps
    // its own path.
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath")}),
              QStringList({file(QStringLiteral("a.TRC")), file(QStringLiteral("b.TRC")), target}));
}

// An edit in place of a patient, recording or file that another workstation deleted meanwhile
// stores nothing: it ends in the critical error like any failed change, in its own unit and in the
// editor's, and Save then stores none of the editor's changes. An edit that gives a row the value
// it already holds (MySQL counts no changed row for it) is stored as any other.
TEST_P(PatientEditing, AnEditOfARowAnotherWorkstationDeletedIsReported)
{
    // The table and its key serve the other workstation's deletion, failure is the start of the
    // log line expected for this kind of row, and edit makes the change through the manager.
    struct Case
    {
        const char *table;
        const char *key;
        const char *failure;
        std::function<void(TestPatientManager &, int)> edit;
    };
    const std::vector<Case> cases{
        {"patients", "patientID", "Transaction: database update failed for patient: ",
         [](TestPatientManager &m, int id) { m.slot_patientRowChanged(id, 1, QStringLiteral("Changed")); }},
        {"sessions", "sessionID", "Transaction: database update failed for session: ",
         [](TestPatientManager &m, int id) { m.slot_sessionRowChanged(id, 0, QStringLiteral("R-changed")); }},
        {"fileassociations", "fileassocid", "Transaction: database update failed for fileassocid: ",
         [](TestPatientManager &m, int id) { m.slot_fileRowChanged(id, 0, QStringLiteral("/elsewhere/x.TRC")); }},
    };
    // All six rounds share one database, so the counter gives each its own patient and file name,
    // P1 to P6. A repeated label would be found twice.
    int n = 0;
    for (const Case &c : cases) {
        for (const bool inEditor : {false, true}) {
            SCOPED_TRACE(std::string(c.table) + (inEditor ? " in the editor" : " on its own"));
            const QString label = QStringLiteral("P%1").arg(++n);
            const QString fileName = label + QStringLiteral(".TRC");
            const int p = patient(label, {{QStringLiteral("R1"), {fileName}}});
            // In the same order as the cases: patient, recording, file. Adding or moving a case
            // means changing this list too.
            const int keys[] = {p, session(p, 0), fileID(fileName)};
            // The position of the case comes from its address within the vector, which holds only
            // as long as the loop takes the cases by reference.
            const int id = keys[&c - cases.data()];
            // A second patient that nobody deletes. Its recording is edited in the same
            // transaction and shows whether a valid change slips through when another one fails.
            const int keep = patient(label + QStringLiteral("-kept"), {{QStringLiteral("R1"), {label + QStringLiteral("k.TRC")}}});
            {
                OtherConnection other(db);
                ASSERT_TRUE(other.opened);
                QString error;
                ASSERT_TRUE(other.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(c.table, c.key).arg(id), &error))
                    << error.toStdString();
                other.close();
            }
            QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
            LogCapture log;
            if (inEditor) {
                manager->slot_startTransaction();
                // A valid change, collected before the one that fails. Save must drop it as well.
                manager->slot_sessionRowChanged(session(keep, 0), 0, QStringLiteral("R1-renamed"));
            }
            c.edit(*manager, id);
            EXPECT_EQ(terminate.count(), 1);
            int failures = 0;
            // Adds one for each critical entry that begins with the expected text. Exactly one
            // means that the failure was logged, and not twice.
            for (const LogCapture::Entry &entry : LogCapture::entries())
                failures += entry.type == QtCriticalMsg && entry.text.startsWith(QLatin1String(c.failure));
            EXPECT_EQ(failures, 1) << LogCapture::all().toStdString();
            if (inEditor) {
                manager->slot_finishTransaction();
                EXPECT_FALSE(manager->isTransactionRunning());
                OtherConnection other(db);
                ASSERT_TRUE(other.opened);
                // Read over another connection, since the manager stays open for the next round.
                // The label is still R1, so the renaming was not stored.
                EXPECT_EQ(other.column(QStringLiteral("SELECT sessionLabel FROM sessions WHERE sessionID = ?"),
                                       {session(keep, 0)}),
                          QStringList{QStringLiteral("R1")});
                other.close();
            }
        }
    }

    // The same value again: stored, no error.
    const int p = patient(QStringLiteral("Same"), {{QStringLiteral("R1"), {QStringLiteral("same.TRC")}}});
    // A new spy, so the failures of the rounds above are not counted. The same label and path are
    // written on their own and once more inside the editor. The number of changed rows can be zero
    // there, and that must not be taken for a missing row.
    QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
    manager->slot_sessionRowChanged(session(p, 0), 0, QStringLiteral("R1"));
    manager->slot_fileRowChanged(fileID(QStringLiteral("same.TRC")), 0, file(QStringLiteral("same.TRC")));
    manager->slot_startTransaction();
    manager->slot_sessionRowChanged(session(p, 0), 0, QStringLiteral("R1"));
    manager->slot_finishTransaction();
    EXPECT_EQ(terminate.count(), 0);
}

// A recording created for a patient another workstation deleted meanwhile ends in the critical
// error, on its own and in the editor, and leaves no recording, run or file row for a patient
// nobody can reach.
TEST_P(PatientEditing, ARecordingForAPatientAnotherWorkstationDeletedIsNotStored)
{
    // Both rounds use the same database and must leave it empty of recordings, which is what the
    // final check reads.
    for (const bool inEditor : {false, true}) {
        SCOPED_TRACE(inEditor ? "in the editor" : "on its own");
        const QString label = inEditor ? QStringLiteral("Gone2") : QStringLiteral("Gone1");
        const int p = patient(label, {{QStringLiteral("R1"), {label + QStringLiteral(".TRC")}}});
        {
            OtherConnection other(db);
            ASSERT_TRUE(other.opened);
            QString error;
            // The rows that refer to others go first and the patient last, so at no step does a
            // row point at one already gone. Every statement takes the patient's key in the place
            // of %1.
            for (const QString &statement :
                 {QStringLiteral("DELETE FROM fileassociations WHERE sessionid IN (SELECT sessionID FROM sessions WHERE "
                                 "patientID = %1)"),
                  QStringLiteral("DELETE FROM SessionsWorkedUp WHERE sessionID IN (SELECT sessionID FROM sessions "
                                 "WHERE patientID = %1)"),
                  QStringLiteral("DELETE FROM sessions WHERE patientID = %1"),
                  QStringLiteral("DELETE FROM patients WHERE patientID = %1")})
                ASSERT_TRUE(other.exec(statement.arg(p), &error)) << error.toStdString();
            other.close();
        }
        QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
        if (inEditor)
            manager->slot_startTransaction();
        manager->slot_createNewSession(p, QStringLiteral("R2"), QStringLiteral("2024-01-01 00:00:00"),
                                       QStringLiteral("Cz"), false,
                                       {makeFile(folder, label + QStringLiteral("-new.TRC"))}, {});
        // In the editor the report comes with the creation itself, before Save, so the user learns
        // of it at the step that caused it.
        EXPECT_EQ(terminate.count(), 1);
        if (inEditor) {
            manager->slot_finishTransaction();
            EXPECT_FALSE(manager->isTransactionRunning());
        }
    }
    closeManager();
    // The other workstation removed the recordings the rounds began with, so a row found here
    // could only come from one of the two refused creations.
    EXPECT_EQ(db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionID")}), QStringList());
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath")}), QStringList());
}

// Whether a recording is being analysed: still acquiring (online for up to ten days, after which
// the stale flag is cleared in the database) or a run that calculates.
TEST_P(PatientEditing, RecordingsBeingAnalysed)
{
    // One recording for each situation, named after it. They belong to one patient, so the
    // question about the whole patient can be asked at the end.
    const int p = patient(QStringLiteral("P1"), {{QStringLiteral("Old"), {QStringLiteral("a.TRC")}},
                                                {QStringLiteral("Recent"), {QStringLiteral("b.TRC")}},
                                                {QStringLiteral("Calc"), {QStringLiteral("c.TRC")}},
                                                {QStringLiteral("Fraction"), {QStringLiteral("d.TRC")}},
                                                {QStringLiteral("Unreadable"), {QStringLiteral("e.TRC")}}});
    const int old = session(p, 0), recent = session(p, 1), calc = session(p, 2);
    const int fraction = session(p, 3), unreadable = session(p, 4);
    const QString fmt = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    ResultFixture fx(manager->connection().database);
    // Eleven and nine days lie on either side of the ten-day limit, with a day to spare so that
    // the time the test takes does not matter.
    ASSERT_TRUE(fx.exec(QStringLiteral("UPDATE sessions SET onlineFlag = '1', sessiondate = ? WHERE sessionID = ?"),
                        {QDateTime::currentDateTime().addDays(-11).toString(fmt), old}));
    ASSERT_TRUE(fx.exec(QStringLiteral("UPDATE sessions SET onlineFlag = '1', sessiondate = ? WHERE sessionID = ?"),
                        {QDateTime::currentDateTime().addDays(-9).toString(fmt), recent}));
    // A start with a fraction of a second ("hh:mm:ss.zzz", as a file's start can give it) and a
    // date that cannot be read both leave a recording that is still acquired online.
    ASSERT_TRUE(fx.exec(QStringLiteral("UPDATE sessions SET onlineFlag = '1', sessiondate = ? WHERE sessionID = ?"),
                        {QDateTime::currentDateTime().addSecs(-60).toString(fmt) + QStringLiteral(".123"), fraction}));
    // A start that cannot be read gives no age, and the recording then counts as still online. The
    // other way round, a recording in progress could be treated as finished.
    ASSERT_TRUE(fx.exec(QStringLiteral("UPDATE sessions SET onlineFlag = '1', sessiondate = ? WHERE sessionID = ?"),
                        {QStringLiteral("unknown"), unreadable}));
    // Changes the run row that already exists for the recording, so this one is busy because of a
    // calculation and not because of its online flag.
    ASSERT_TRUE(fx.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 1 WHERE sessionID = ?"), {calc}));

    // This question also writes: it clears the flag of the old recording, which the read of the
    // tables further down confirms. That recording then counts as neither online nor analysed.
    EXPECT_FALSE(manager->isSessionOnline(old));
    EXPECT_TRUE(manager->isSessionOnline(recent));
    EXPECT_FALSE(manager->isSessionCurrentlyAnalyzed(old));
    EXPECT_TRUE(manager->isSessionCurrentlyAnalyzed(recent));
    EXPECT_TRUE(manager->isSessionCurrentlyAnalyzed(calc));
    EXPECT_TRUE(manager->isSessionOnline(fraction));
    EXPECT_TRUE(manager->isSessionOnline(unreadable));
    EXPECT_TRUE(manager->isPatientCurrentlyAnalyzed(p));
    // The recording that is gone gets no run row of the viewer.
    EXPECT_EQ(manager->getQuorvexSessionWorkIDToSession(calc + 100), -1);
    closeManager();
    // The flag is empty for the old recording, where it was cleared, and for Calc, where it was
    // not set. The three that are still online keep theirs, so clearing touched one row.
    EXPECT_EQ(db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionID"), QStringLiteral("onlineFlag")}),
              QStringList({QStringLiteral("%1|").arg(old), QStringLiteral("%1|1").arg(recent), QStringLiteral("%1|").arg(calc),
                           QStringLiteral("%1|1").arg(fraction), QStringLiteral("%1|1").arg(unreadable)}));
    // One run for each of the five recordings, so the request for a recording that does not exist
    // added none.
    EXPECT_EQ(db.rows(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("sessionID")}).size(), 5);
}

// A recording flagged online whose start, a local wall-clock time as its files give it, falls in
// the hour skipped when summer time begins (a recorder that kept standard time) or in the hour
// that summer time's end repeats, and lies more than ten days back, is over: its flag is cleared
// as for any other old start.
TEST_P(PatientEditing, AnOldRecordingStartedInAnHourSummerTimeSkipsOrRepeatsIsNoLongerOnline)
{
    // Sets the time zone for the length of the test, so that the two dates below fall into its
    // changes of the clock whatever zone the machine uses. It has to come before any time is
    // computed.
    const LocalZone vienna("Europe/Vienna");
    const int p = patient(QStringLiteral("P1"), {{QStringLiteral("Skipped"), {QStringLiteral("a.TRC")}},
                                                {QStringLiteral("Repeated"), {QStringLiteral("b.TRC")}}});
    const int skipped = session(p, 0), repeated = session(p, 1);
    ResultFixture fx(manager->connection().database);
    // In this zone the clock went from 02:00 to 03:00 on 26 March 2023, so 02:30 did not exist
    // that day. On 29 October it went from 03:00 back to 02:00, so 02:30 came twice. The second
    // value also has a fraction of a second.
    for (const auto &c : {qMakePair(skipped, QStringLiteral("2023-03-26 02:30:00")),
                          qMakePair(repeated, QStringLiteral("2023-10-29 02:30:00.250"))})
        ASSERT_TRUE(fx.exec(QStringLiteral("UPDATE sessions SET onlineFlag = '1', sessiondate = ? WHERE sessionID = ?"),
                            {c.second, c.first}));
    // Compared as a pair, so both questions are asked and a failure shows both answers at once.
    EXPECT_EQ(std::make_pair(manager->isSessionOnline(skipped), manager->isSessionOnline(repeated)),
              std::make_pair(false, false));
    closeManager();
    EXPECT_EQ(db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionID"), QStringLiteral("onlineFlag")}),
              QStringList({QStringLiteral("%1|").arg(skipped), QStringLiteral("%1|").arg(repeated)}));
}

// The generator names the variants by engine, so a test can be selected by that name in gtest's
// filter instead of by an index.
INSTANTIATE_TEST_SUITE_P(Engines, PatientEditing, ::testing::Values(Kind::Firebird, Kind::MySql),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return info.param == Kind::Firebird ? std::string("Firebird") : std::string("MySql");
                         });

// SQL Server's identity columns refuse a key named in an insert. Through the connector's SQL
// Server driver, the editor's creations, edits and their Save send every insert without the
// table's key column and each of them once; the rows are there after Save.
TEST(PatientEditingSqlServer, EditorInsertsLeaveTheKeysToTheDatabase)
{
    // These tests do not go through EngineDatabase or the fixture, so they set the keys for the
    // patients' values themselves.
    useTestKeys();
    OdbcConfiguration odbc;
    odbc.addDriver(QStringLiteral("ODBC Driver 18 for SQL Server"), sqliteOdbcLibrary());
    // Driver and trace have to be set up before the connection is opened, since unixODBC reads its
    // configuration when it connects.
    odbc.enableTrace();
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("sqlserver"));
    const QString database = folder + QStringLiteral("/eeg.db");
    TestPatientManager manager;
    DatabaseConn &conn = manager.connection();
    ASSERT_TRUE(conn.openDatabase(DBConnectionArgs(QStringLiteral("localhost"), database, QString(), QString(), QString(),
                                                   false),
                                  QStringLiteral("PatientManager"), true));
    // Confirms that the connector took its SQL Server path. Without it the test could pass on
    // statements meant for another engine.
    ASSERT_TRUE(conn.isMsSql);
    // The tables the editor writes, each key filled by the engine as an identity column is.
    for (const char *ddl :
         {"CREATE TABLE patients (patientID INTEGER PRIMARY KEY AUTOINCREMENT, patientLabel TEXT, forename TEXT, "
          "surname TEXT, birthdate TEXT)",
          "CREATE TABLE sessions (sessionID INTEGER PRIMARY KEY AUTOINCREMENT, patientID INTEGER, sessionLabel TEXT, "
          "sessiondate TEXT, referenceElectrode TEXT, onlineFlag TEXT)",
          "CREATE TABLE fileassociations (fileassocid INTEGER PRIMARY KEY AUTOINCREMENT, sessionid INTEGER, "
          "filepath TEXT UNIQUE, startTime TEXT, modality TEXT)",
          "CREATE TABLE SessionsWorkedUp (sessionWorkUpID INTEGER PRIMARY KEY AUTOINCREMENT, sessionID INTEGER, "
          "sessionIDString TEXT, pluginName TEXT, processedBegin TEXT, processedEnd TEXT, referenceElectrode TEXT, "
          "pluginInfoVersionID TEXT, lastResultTimeStamp TEXT, isCalculating INTEGER)",
          "INSERT INTO patients (patientLabel, forename, surname, birthdate) VALUES ('x', 'x', 'x', 'x')",
          "INSERT INTO sessions (patientID, sessionLabel, sessiondate, referenceElectrode) VALUES (1, 'R1', "
          "'2024-01-01 00:00:00', 'Cz')"}) {
        // SQLite fills the keys in by itself but would also accept a key named in an insert, which
        // SQL Server refuses. A successful Save therefore proves nothing about the key columns,
        // and the statements have to be read from the trace.
        QSqlQuery q(conn.database);
        ASSERT_TRUE(q.exec(QString::fromLatin1(ddl))) << q.lastError().text().toStdString();
    }
    // Remembers how long the trace is now, so that the inserts just made for the tables are cut
    // off and not counted as the editor's.
    const QString traceBefore = odbc.trace();

    QSignalSpy terminate(&manager, &PatientManager::sig_terminateApplicationDueCriticalError);
    // Creates a patient with one recording and two files, then a recording with one file for the
    // patient already there, and edits both existing rows. Each of the four tables gets at least
    // one insert.
    manager.slot_startTransaction();
    manager.slot_createNewPatient(QStringLiteral("P2"), QStringLiteral("Neu"), QStringLiteral("Frau"),
                                  QStringLiteral("1980-02-02"), QStringLiteral("R9"),
                                  QStringLiteral("2024-07-01 00:00:00"), QStringLiteral("Fz"), false,
                                  {makeFile(folder, QStringLiteral("e.TRC")), makeFile(folder, QStringLiteral("f.TRC"))},
                                  {});
    manager.slot_createNewSession(1, QStringLiteral("R2"), QStringLiteral("2024-06-01 00:00:00"), QStringLiteral("Cz"),
                                  false, {makeFile(folder, QStringLiteral("g.TRC"))}, {});
    manager.slot_patientRowChanged(1, 1, QStringLiteral("Jürgen"));
    manager.slot_sessionRowChanged(1, 0, QStringLiteral("R1-renamed"));
    manager.slot_finishTransaction();
    EXPECT_EQ(terminate.count(), 0);

    // Every insert the editor sent, as unixODBC saw it prepared.
    const QString trace = odbc.trace().mid(traceBefore.size());
    // Captures the table and the text between the first pair of brackets, the list of columns. An
    // insert without such a list would not match and would show up as a missing count.
    const QRegularExpression insert(QStringLiteral("INSERT INTO (\\w+) \\(([^)]*)\\)"),
                                    QRegularExpression::CaseInsensitiveOption);
    // Names are in lower case on both sides, because the spelling of a table in the statement may
    // differ from the one here.
    const QMap<QString, QString> keyOf{{QStringLiteral("patients"), QStringLiteral("patientid")},
                                       {QStringLiteral("sessions"), QStringLiteral("sessionid")},
                                       {QStringLiteral("fileassociations"), QStringLiteral("fileassocid")},
                                       {QStringLiteral("sessionsworkedup"), QStringLiteral("sessionworkupid")}};
    QMap<QString, int> inserts;
    for (auto it = insert.globalMatch(trace); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString table = m.captured(1).toLower();
        ++inserts[table];
        // The list is split at its commas and each name trimmed, so a column is compared as a
        // whole. In sessions, patientID is a reference and allowed, while sessionID is the key and
        // is not.
        for (const QString &column : m.captured(2).split(QLatin1Char(',')))
            EXPECT_NE(column.trimmed().toLower(), keyOf.value(table)) << m.captured(0).toStdString();
    }
    // One patient; the recordings R9 and R2, each with its run; and the files e, f and g. An
    // insert sent a second time would raise its count even if the rows came out right.
    const QMap<QString, int> expected{{QStringLiteral("patients"), 1},
                                      {QStringLiteral("sessions"), 2},
                                      {QStringLiteral("sessionsworkedup"), 2},
                                      {QStringLiteral("fileassociations"), 3}};
    EXPECT_EQ(inserts, expected) << trace.right(4000).toStdString();

    QSqlQuery count(conn.database);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        ASSERT_TRUE(count.exec(QStringLiteral("SELECT COUNT(*) FROM ") + it.key()) && count.next()) << it.key().toStdString();
        // The comparison in brackets is a bool and adds one for patients and sessions, the two
        // tables that began with a row. That makes 2 patients and 3 recordings, with 2 runs and 3
        // files.
        EXPECT_EQ(count.value(0).toInt(), it.value() + (it.key() == QLatin1String("patients")
                                                                || it.key() == QLatin1String("sessions")))
            << it.key().toStdString();
    }
    count = QSqlQuery();
}

// Through the SQL Server driver as on the other engines: an edit of a recording that is gone ends
// in the critical error; one that gives a recording the label it already has is stored.
TEST(PatientEditingSqlServer, AnEditOfARecordingThatIsGoneIsReported)
{
    // The trace is not needed here, as the outcome shows in the signal alone.
    useTestKeys();
    OdbcConfiguration odbc;
    odbc.addDriver(QStringLiteral("ODBC Driver 18 for SQL Server"), sqliteOdbcLibrary());
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("sqlserver"));
    TestPatientManager manager;
    DatabaseConn &conn = manager.connection();
    ASSERT_TRUE(conn.openDatabase(DBConnectionArgs(QStringLiteral("localhost"), folder + QStringLiteral("/eeg.db"),
                                                   QString(), QString(), QString(), false),
                                  QStringLiteral("PatientManager"), true));
    ASSERT_TRUE(conn.isMsSql);
    // The recordings' table is all that this edit needs. It holds one row, which gets the key 1.
    for (const char *ddl :
         {"CREATE TABLE sessions (sessionID INTEGER PRIMARY KEY AUTOINCREMENT, patientID INTEGER, sessionLabel TEXT, "
          "sessiondate TEXT, referenceElectrode TEXT, onlineFlag TEXT)",
          "INSERT INTO sessions (patientID, sessionLabel, sessiondate, referenceElectrode) VALUES (1, 'R1', "
          "'2024-01-01 00:00:00', 'Cz')"}) {
        QSqlQuery q(conn.database);
        ASSERT_TRUE(q.exec(QString::fromLatin1(ddl))) << q.lastError().text().toStdString();
    }
    QSignalSpy terminate(&manager, &PatientManager::sig_terminateApplicationDueCriticalError);
    // Row 1 already has the label R1, so the edit changes nothing and must still count as stored.
    // The count is checked before the next edit, so the single signal at the end belongs to row 2,
    // which does not exist.
    manager.slot_sessionRowChanged(1, 0, QStringLiteral("R1"));
    EXPECT_EQ(terminate.count(), 0);
    manager.slot_sessionRowChanged(2, 0, QStringLiteral("R2"));
    EXPECT_EQ(terminate.count(), 1);
}
