// The trend window's marker table polling with nothing new (its 2000 ms timer tick: the newest
// result stamp of the runs, then no re-read), over a session of many markers (default 10000) on
// an embedded Firebird file and, when tests/services/mariadb.sh's variables are set, on the
// MariaDB server; beside it the time-stamp query alone (the anchor) and one full re-read of the
// list, which a tick with news costs. With --icu the ICU window's marker table instead.
//   bench_veltri_marker_poll [markers] [--icu]
#include "BenchDatabases.h"
#include "BenchTiming.h"
#include "DBLayoutTable.h"
#include "MarkerTableModel.h"
#include "MarkerTableView.h"
#include "MarkerTableViewICU.h"
#include "QuorvexDBLayoutCreator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>

#include <cstring>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

// Fills a new database with one session: the needed tables, two runs and count markers shared
// between them. On success, run holds the key of the "Veltri" row, which benchEngine then gives to
// the view. A false return means the engine is left unmeasured.
bool makeSession(const DBConnectionArgs &args, int count, int &run)
{
    DatabaseConn setup;
    if (!setup.openDatabase(args, QStringLiteral("bench-setup"))) {
        std::fprintf(stderr, "cannot open the database\n");
        return false;
    }
    QuorvexDBLayoutCreator creator(&setup, QString());
    // The tables are made in the order that tables() lists them, and the rest of the layout is
    // passed over. A step result other than 0 ends the setup.
    for (const DBLayoutTable &table : QuorvexDBLayoutCreator::tables()) {
        if (table.name != QLatin1String("markers") && table.name != QLatin1String("markerTypes") &&
            table.name != QLatin1String("SessionsWorkedUp"))
            continue;
        bool created = false;
        // The lambda hands the step the default marker types. The marker rows below take their
        // type ids from that table.
        if (runDBLayoutTableStep(setup, QStringLiteral("bench"), table,
                                 [&] { return creator.insertDefaultMarkerTypes(); }, created) != 0) {
            std::fprintf(stderr, "table %s not created\n", qPrintable(table.name));
            return false;
        }
    }
    QString error;
    int viewer = -1;
    // Two runs of the same session with different result stamps: the Veltri run at 10:00 is the
    // newest, the Quorvex run lies an hour before it.
    if (!setup.executeInsertQuery(QStringLiteral("SessionsWorkedUp"), true, QStringLiteral("sessionWorkUpID"),
                                  {QStringLiteral("sessionID"), QStringLiteral("pluginName"), QStringLiteral("lastResultTimeStamp")},
                                  {1, QStringLiteral("Veltri"), QStringLiteral("2024-01-01 10:00:00")}, run, error) ||
        !setup.executeInsertQuery(QStringLiteral("SessionsWorkedUp"), true, QStringLiteral("sessionWorkUpID"),
                                  {QStringLiteral("sessionID"), QStringLiteral("pluginName"), QStringLiteral("lastResultTimeStamp")},
                                  {1, QStringLiteral("Quorvex"), QStringLiteral("2024-01-01 09:00:00")}, viewer, error)) {
        std::fprintf(stderr, "runs not stored: %s\n", qPrintable(error));
        return false;
    }
    QSqlQueryModel types;
    setup.executeSelectQueryModel(QStringLiteral("SELECT markertypeid FROM markerTypes"), types, error);
    DatabaseConn::PreparedInsert insert;
    if (!setup.beginInsertBatch(insert, QStringLiteral("markers"), false, QString(),
                                {QStringLiteral("markertypeid"), QStringLiteral("sessionWorkUpId"), QStringLiteral("beginTime"),
                                 QStringLiteral("endTime"), QStringLiteral("comment"), QStringLiteral("visible"),
                                 QStringLiteral("deleted"), QStringLiteral("isFromFile")},
                                error))
        return false;
    const boost::posix_time::ptime start = boost::posix_time::time_from_string("2024-01-01 00:00:00");
    // Markers lie 7 s apart, so marker 3 begins at 00:00:21 and, with 10000 markers, the last one
    // begins at 19:26:33 on the same day.
    for (int i = 0; i < count; ++i) {
        // Boost writes "2024-01-01T00:00:21"; the T becomes a blank to give the same form as the
        // run stamps above.
        const QString begin = QString::fromStdString(
            boost::posix_time::to_iso_extended_string(start + boost::posix_time::seconds(i * 7))).replace(QLatin1Char('T'), QLatin1Char(' '));
        int ignored = -1;
        // Types are taken in turn by i modulo their number. Odd markers go to the Veltri run and
        // even ones to the other, so 10000 markers give 5000 to each. Begin and end are the same
        // instant.
        if (!setup.executePreparedInsertQuery(insert,
                                              {types.record(i % types.rowCount()).value(0), i % 2 ? run : viewer, begin,
                                               begin, QStringLiteral("marker %1").arg(i), 1, 0, 0},
                                              ignored, error)) {
            // One failed row gives up the whole batch, so no timing is ever taken over a partly
            // filled list.
            setup.rollbackInsertBatch(insert);
            std::fprintf(stderr, "markers not stored: %s\n", qPrintable(error));
            return false;
        }
    }
    // The commit decides the result, and it comes before the close because the view opens its own
    // connection and must find the rows.
    const bool ok = setup.commitInsertBatch(insert, error);
    setup.closeDatabase();
    return ok;
}

// Measures one view class on one engine. View may be either marker table class, as long as it has
// the members set below. Failures are printed and end only this engine's measurement.
template <class View>
void benchEngine(const char *engine, const DBConnectionArgs &args, int count)
{
    std::printf("== %s, %s\n", engine, View::staticMetaObject.className());
    int run = -1;
    if (!makeSession(args, count, run))
        return;
    View view;
    // Connection, run and session must be set before init(), which connects with them.
    view.dbConnectionArgs = args;
    view.connectionNamePrefix = QStringLiteral("VLGUI");
    view.sessionWorkUpId = run;
    view.sessionId = 1;
    if (!view.init()) {
        std::fprintf(stderr, "the view did not connect\n");
        return;
    }
    // The window has received its seizure markers and the stamp was seen: a tick finds nothing new.
    view.refreshTimer->stop();
    view.newestSeizureMarkerId = 1;
    // This untimed call takes in the stamp, so that the timed polls find it already known.
    view.slot_checkForNewResults();
    // The model is reached through the view, and the cases below hold references to both, so they
    // must not outlive this function.
    MarkerTableModel &model = *view.model;
    const int rows = model.rowCount();

    std::vector<BenchTiming::Case> cases;
    // The order of the cases matters: the ratio below takes the poll and the anchor by their
    // index.
    cases.push_back({"poll with nothing new (timer tick)", [&] { view.slot_checkForNewResults(); }, 0, {}});
    cases.push_back({"anchor: time-stamp query alone", [&] {
                         boost::posix_time::ptime stamp;
                         model.getLastResultTimeStamp(stamp);
                     }, 0, {}});
    // Calls the model directly, so the list is read again although the stamp has not changed.
    cases.push_back({"re-read of the list (a tick with news)", [&] { model.refresh(); }, 0, {}});
    BenchTiming::runRounds(cases, 5, 20);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[1]);
    std::printf("rows listed: %d of %d markers\n\n", rows, count);
    // Flushed per engine, so these figures are out before the next engine starts or writes to
    // stderr.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    // Done before the QApplication exists, so that its start already runs with the scratch
    // folders.
    BenchDatabases::useScratchFolders(scratch);
    // The embedded engine's exit handlers still use its lock folder after main returns: only the
    // database and the settings are removed below, the small lock folder stays behind.
    scratch.setAutoRemove(false);
    QApplication app(argc, argv);
    int count = 10000;
    bool icu = false;
    for (int i = 1; i < argc; ++i) {
        // Options may come in any order. Whatever is not --icu is read as the marker count, and
        // the last such argument counts.
        if (std::strcmp(argv[i], "--icu") == 0)
            icu = true;
        else
            count = std::atoi(argv[i]);
    }
    // Both instances have the same signature, so one function pointer can stand for either window.
    const auto bench = icu ? &benchEngine<MarkerTableViewICU> : &benchEngine<MarkerTableView>;

    bench("Firebird (embedded)",
                DBConnectionArgs(scratch.path() + QLatin1Char('/'), QStringLiteral("bench.FDB"), QString(), QString(),
                                 QString(), false),
                count);
    // The exit code comes from this call alone; bench returns nothing, so a failed Firebird setup
    // shows only in the output.
    const int result = BenchDatabases::onScratchMariaDb(
        [&](const DBConnectionArgs &args) { bench("MariaDB", args, count); });
    // By now benchEngine has returned and its view is gone, so the database file is no longer in
    // use by it.
    QFile::remove(scratch.path() + QStringLiteral("/bench.FDB"));
    for (const char *folder : {"/user", "/machine"})
        QDir(scratch.path() + QLatin1String(folder)).removeRecursively();
    return result;
}
