// Opening the montage editor on a montage of 300 chains and painting its chain table, and the
// repaint of that page on an open editor, on the MariaDB server of the test services
// (QUORVEX_TEST_MYSQL_*). Anchors of the same run: the same 300 chain rows read by a plain
// QMYSQL query, and a memcpy of 1 MiB for the machine's scale.
#include "BenchTiming.h"
#include "MontageEditor.h"
#include "MontageEditorDelegates.h"

#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The editor's chain page for one montage, as the page flow opens it.
class BenchEditor : public MontageEditor
{
public:
    // Returns how many chain rows the model holds for the montage. rowCount() counts rows fetched
    // so far, so the loop drains the model first; otherwise a page loaded in parts could give
    // fewer than the 300 that main checks for.
    int showChainsOf(int montageID)
    {
        // Must be set before the page opens, because openChainsOfCurrentMontage() takes no
        // argument.
        currentMontageID = montageID;
        openChainsOfCurrentMontage();
        while (montageChainsModel->canFetchMore())
            montageChainsModel->fetchMore();
        return montageChainsModel->rowCount();
    }
    QTableView *chainView() const { return montageChainsView; }
    // A running count, so main reads it before and after the repaints and uses the difference.
    int lookups() const { return lookupCache->queriesRun(); }
};

// Prints the failing statement with the server's error and returns false, so that calls joined
// with && stop at the first failure.
bool exec(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery q(db);
    if (!q.exec(statement)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(statement), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, whose constructor loads the platform plugin. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString host = qEnvironmentVariable("QUORVEX_TEST_MYSQL_HOST");
    const QString port = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PORT");
    const QString user = qEnvironmentVariable("QUORVEX_TEST_MYSQL_USER");
    const QString password = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PASSWORD");
    // The password may be empty, but without the other three there is no server to measure. The
    // run then ends with status 0, so a machine without the test services does not count as a
    // failure.
    if (host.isEmpty() || port.isEmpty() || user.isEmpty()) {
        std::printf("QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env\n");
        return 0;
    }
    // Id128 gives hex digits without braces or dashes, so the name works unquoted in the SQL
    // statements below. The random part keeps runs that share a server apart: 17 fixed characters
    // plus 10 digits.
    const QString name = QStringLiteral("qx_bench_montage_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    // Stays 1 unless the measured part is reached and its checks hold, so a failed table setup
    // also ends in a failing exit status.
    int status = 1;
    {
        // The enclosing block limits the life of this handle and of the queries made on it: they
        // have to be gone before removeDatabase() at the end.
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench-admin"));
        admin.setHostName(host);
        admin.setPort(port.toInt());
        admin.setUserName(user);
        admin.setPassword(password);
        // USE makes the new database the default of this connection, so the unqualified table
        // names below land in it.
        if (!admin.open() || !exec(admin, QStringLiteral("CREATE DATABASE ") + name)
            || !exec(admin, QStringLiteral("USE ") + name)) {
            std::fprintf(stderr, "MariaDB not reachable\n");
            return 1;
        }
        // The fixed IDs tie the rows together: montage 1 has signal type 1 and reference 1, and
        // the 300 chains inserted below point to all three by the number 1.
        bool ok = exec(admin, QStringLiteral("CREATE TABLE montages (montageID INTEGER AUTO_INCREMENT PRIMARY KEY, "
                                             "montageOrder INTEGER, montageDeleted INTEGER, montageName TEXT NOT "
                                             "NULL, montageDescription TEXT, montageEnabled CHAR(1))"))
                  && exec(admin, QStringLiteral("CREATE TABLE montageChains (montageChainID INTEGER AUTO_INCREMENT "
                                                "PRIMARY KEY, montageID INTEGER, montageChainOrder INTEGER, "
                                                "montageChainDeleted INTEGER, montageChainType TEXT, "
                                                "montageChainElectrodes TEXT, montageChainReference INTEGER, "
                                                "montageChainSignalType INTEGER, montageChainColor VARCHAR(20), "
                                                "INDEX (montageID))"))
                  && exec(admin, QStringLiteral("CREATE TABLE montageReferences (referenceID INTEGER AUTO_INCREMENT "
                                                "PRIMARY KEY, montageID INTEGER, referenceDeleted INTEGER, "
                                                "referenceName TEXT, referenceType TEXT, referenceElectrodes TEXT, "
                                                "INDEX (montageID))"))
                  && exec(admin, QStringLiteral("CREATE TABLE signalTypes (signalTypesID INTEGER AUTO_INCREMENT "
                                                "PRIMARY KEY, montageID INTEGER, signalTypeDeleted INTEGER, "
                                                "signalType TEXT, scaling FLOAT, INDEX (montageID))"))
                  && exec(admin, QStringLiteral("INSERT INTO montages VALUES (1, 1, 0, 'Large', '', '1')"))
                  && exec(admin, QStringLiteral("INSERT INTO signalTypes VALUES (1, 1, 0, 'EEG', 70)"))
                  && exec(admin, QStringLiteral("INSERT INTO montageReferences VALUES (1, 1, 0, 'Cz', 'Single "
                                                "electrode', 'Cz')"));
        QSqlQuery insert(admin);
        ok = ok && insert.prepare(QStringLiteral("INSERT INTO montageChains (montageID, montageChainOrder, "
                                                 "montageChainDeleted, montageChainType, montageChainElectrodes, "
                                                 "montageChainReference, montageChainSignalType, montageChainColor) "
                                                 "VALUES (1, ?, 0, 'REFERENTIAL', ?, 1, 1, '255,0,0')"));
        for (int i = 0; ok && i < 300; ++i) {
            // Values are bound by position, order first and electrodes second; after exec() the
            // binding starts again at the first placeholder.
            insert.addBindValue(i);
            // Gives each chain its own electrode text: row 0 gets Fp0,F1 and row 299 gets
            // Fp299,F300.
            insert.addBindValue(QStringLiteral("Fp%1,F%2").arg(i).arg(i + 1));
            ok = insert.exec();
        }

        if (ok) {
            const DBConnectionArgs args(host, name, port, user, password, false);
            int rows = 0;
            std::vector<BenchTiming::Case> cases;
            cases.push_back({"editor open + 300-chain page + paint", [&] {
                                 BenchEditor editor;
                                 // A new editor for each pass, so construction, init(), the page
                                 // and also the destructor at the end of the lambda are inside the
                                 // timed work. The connection is free again before the next pass.
                                 editor.setConnectionArgs(args);
                                 editor.setMessageSink([](QMessageBox::Icon, const QString &, const QString &text) {
                                     std::fprintf(stderr, "%s\n", qPrintable(text));
                                 });
                                 if (!editor.init())
                                     std::abort();
                                 // A fixed size makes each pass paint the same part of the table.
                                 editor.resize(850, 431);
                                 rows = editor.showChainsOf(1);
                                 // grab() lays out and paints the view into a pixmap at once, with
                                 // no window shown and no event loop running.
                                 const QPixmap painted = editor.chainView()->grab();
                                 if (painted.isNull())
                                     std::abort();
                             }, 0, {}});
            cases.push_back({"anchor: QMYSQL select of the 300 chains", [&] {
                                 QSqlQuery q(admin);
                                 q.setForwardOnly(true);
                                 q.exec(QStringLiteral("SELECT * FROM montageChains WHERE montageID = 1"));
                                 int n = 0;
                                 // Column 5 is montageChainElectrodes, counted from 0 in the order
                                 // of the CREATE TABLE above, which SELECT * follows. Turning it
                                 // into a string makes the anchor fetch and decode text; as no row
                                 // has it empty, n must reach 300.
                                 while (q.next())
                                     n += q.value(5).toString().size() > 0;
                                 if (n != 300)
                                     std::abort();
                             }, 0, {}});
            cases.push_back({"anchor: memcpy 1 MiB", [] {
                                 // Static, so the buffers are allocated and filled in the first
                                 // call and later calls time the copy alone.
                                 static std::vector<char> from(1 << 20, 'x'), to(1 << 20);
                                 std::memcpy(to.data(), from.data(), from.size());
                                 // Reading a copied byte keeps the compiler from dropping the
                                 // memcpy as unused.
                                 if (to[12345] != 'x')
                                     std::abort();
                             }, 0, {}});
            BenchTiming::runRounds(cases, 7, 3);

            // The same page painted again on an open editor (the editor has one connection of its
            // name, so it is opened once the cases above are done): names come from the editor's
            // cache, so a repaint runs no statement at all.
            auto open = std::make_unique<BenchEditor>();
            open->setConnectionArgs(args);
            if (!open->init())
                std::abort();
            open->resize(850, 431);
            open->showChainsOf(1);
            open->chainView()->grab();
            // Taken after the page has been opened and painted once, so the lookups that fill the
            // cache are not counted against the repaints.
            const int lookupsBefore = open->lookups();
            std::vector<BenchTiming::Case> repaint;
            repaint.push_back({"repaint of the open 300-chain page", [&] {
                                   open->chainView()->viewport()->update();
                                   if (open->chainView()->grab().isNull())
                                       std::abort();
                               }, 0, {}});
            repaint.push_back(cases[2]);
            // The copied case brings along the times of the first rounds. Clearing them leaves
            // this anchor with times taken beside the repaints alone.
            repaint.back().seconds.clear();
            BenchTiming::runRounds(repaint, 7, 3);
            const int lookupsRun = open->lookups() - lookupsBefore;
            // Closes the editor before its database is dropped. The repaint case holds a reference
            // to this pointer, so it must not be run after this.
            open.reset();

            std::printf("chain rows shown: %d\n", rows);
            std::vector<BenchTiming::Case> all = cases;
            all.push_back(repaint[0]);
            // The rename has to precede the push_back, which stores a copy; it tells this anchor
            // from the one in cases.
            repaint[1].name = "anchor: memcpy 1 MiB (beside the repaints)";
            all.push_back(repaint[1]);
            BenchTiming::report(all);
            BenchTiming::ratio(cases[0], cases[1]);
            std::printf("statements run by the repaints: %d\n", lookupsRun);
            // The exit status rests on behaviour and not on speed: the page must show all 300 rows
            // and the repaints must run no statement.
            status = rows == 300 && lookupsRun == 0 ? 0 : 1;
        }
        // Outside the if, so the database is also dropped when creating or filling the tables
        // failed. The result does not change the status.
        exec(admin, QStringLiteral("DROP DATABASE ") + name);
        // Assigning an empty query releases the prepared statement while its connection is still
        // open.
        insert = QSqlQuery();
        admin.close();
    }
    // Called after the block, when no QSqlDatabase or QSqlQuery uses the connection any more; Qt
    // warns about a connection still in use otherwise.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    return status;
}
