// The global marker list with a recording of many markers (default 100000), on an embedded
// Firebird file and, when tests/services/mariadb.sh's variables are set, on the MariaDB server:
// the model's own listing, sort and filter changes, and the marker view as the viewer drives it
// (filling the list with its time index, a sort change through the header, a type filter change,
// the markers of one plot page, its check for new results), beside the same rows read through a
// plain Qt SQL query of the engine (the anchor) and memcpy of 64 MB.
#include "BenchDatabases.h"
#include "BenchTiming.h"
#include "DBLayoutTable.h"
#include "EditableSQLQueryModel.h"
#include "MarkerListTableView.h"
#include "QuorvexDBLayoutCreator.h"

#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstring>
#include <vector>

namespace {

// Creates only the tables this benchmark needs instead of the whole layout, and stops at the first
// one that fails.
bool makeTables(const DBConnectionArgs &args)
{
    DatabaseConn setup;
    if (!setup.openDatabase(args, QStringLiteral("bench-setup"))) {
        std::fprintf(stderr, "cannot open the database\n");
        return false;
    }
    QuorvexDBLayoutCreator creator(&setup, QString());
    for (const DBLayoutTable &table : QuorvexDBLayoutCreator::tables()) {
        if (table.name != QLatin1String("markers") && table.name != QLatin1String("markerTypes") &&
            table.name != QLatin1String("SessionsWorkedUp") && table.name != QLatin1String("marwel_EEGImageInfos"))
            continue;
        bool created = false;
        // The step gets the insertion of the default marker types as a callback.
        if (runDBLayoutTableStep(setup, QStringLiteral("bench"), table,
                                 [&] { return creator.insertDefaultMarkerTypes(); }, created) != 0) {
            std::fprintf(stderr, "table %s not created\n", qPrintable(table.name));
            return false;
        }
    }
    // The query is a temporary that ends with this statement, so none is left on the connection
    // when it closes.
    QSqlQuery(setup.database).exec(QStringLiteral(
        "INSERT INTO SessionsWorkedUp (sessionID, pluginName, lastResultTimeStamp) VALUES (1, 'quorvex', '')"));
    setup.closeDatabase();
    return true;
}

// Stores the markers once, then times all cases on one view, model and connection. Each case
// therefore starts from the sort order, filter and rows the previous one left, and has to set
// whatever it depends on.
void benchEngine(const char *engine, const DBConnectionArgs &args, int count)
{
    std::printf("== %s\n", engine);
    if (!makeTables(args))
        return;
    const QString config = QStringLiteral("ORVViewer_V2_1");
    MarkerListTableView view;
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.resize(600, 800);
    // The order matters, and || keeps it: each step runs only if the one before returned 0.
    if (view.init() != 0 || view.connectToSessionDB(1, 1, 1, config, args) != 0 ||
        view.initTableFromDB(1, 1, 1, QStringLiteral("EDF")) != 0) {
        std::fprintf(stderr, "the view did not connect\n");
        return;
    }
    // This is the view's own model, not a copy, so the cases that drive the model directly also
    // change what the view lists.
    EditableSQLQueryModel &model = *view.markerModel;

    std::vector<s_marker> markers(static_cast<std::size_t>(count));
    const boost::posix_time::ptime start = boost::posix_time::time_from_string("2024-01-01 00:00:00");
    const QStringList types{QStringLiteral("Spike"), QStringLiteral("Artefact"), QStringLiteral("Seizure"),
                            QStringLiteral("Note")};
    for (int i = 0; i < count; ++i) {
        // The four types take turns, so each has a quarter of the markers: 25,000 of 100,000 are
        // Spike.
        markers[std::size_t(i)].markerType = types.at(i % types.size());
        // Marker 1000 begins 997 s after the start. The LL keeps the product in 64 bits; in int it
        // would overflow beyond about 2.15 million markers. Each marker lasts 1 s and so overlaps
        // the next by 3 ms.
        markers[std::size_t(i)].beginTime = start + boost::posix_time::milliseconds(i * 997LL);
        markers[std::size_t(i)].endTime = markers[std::size_t(i)].beginTime + boost::posix_time::seconds(1);
        // The numbers count down while the begin times go up, so the comments do not simply repeat
        // the time order.
        markers[std::size_t(i)].comment = QStringLiteral("marker %1").arg(count - i);
    }
    // Storing is timed by hand and once only, since another run would add the markers again.
    const auto storeStart = std::chrono::steady_clock::now();
    view.slot_patientMarkers(markers, QStringLiteral("EDF"));
    const std::chrono::duration<double> stored = std::chrono::steady_clock::now() - storeStart;
    std::printf("markers: %d, stored in %.2f s (once)\n", model.rowCount(), stored.count());
    view.slot_initMontages({}, QString(), false);
    view.initListOfMarkerTypes();

    // Both buffers are filled here, so their memory is already in use before the copy is timed.
    std::vector<char> from(64 << 20, 1), to(64 << 20);
    std::vector<BenchTiming::Case> cases;
    // 100,000 markers give 99,700 s, about 27.7 hours. The 64-bit product keeps large counts from
    // overflowing.
    const qint64 recordingSeconds = qint64(count) * 997 / 1000;
    int page = 0;
    std::size_t pageMarkers = 0;
    bool descending = false;
    // Sort column, order and type filter are all set again, because the sort and filter cases
    // leave other values behind when the rounds repeat.
    cases.push_back({"model: list (refresh, begin ascending)", [&] {
                         model.sortColumn = 3;
                         model.sortOrder = 0;
                         model.currentTypes.clear();
                         model.refresh();
                     }, 0, {}});
    cases.push_back({"view: fill (refresh and time index)", [&] {
                         view.connectToSessionDB(1, 1, 1, config);
                     }, 0, {}});
    // The flag flips on each run, so every run asks for another order than the last: first column
    // 5 descending, then column 3 ascending, and so on.
    cases.push_back({"view: sort change through the header", [&] {
                         descending = !descending;
                         view.horizontalHeader()->setSortIndicator(descending ? 5 : 3,
                                                                   descending ? Qt::DescendingOrder : Qt::AscendingOrder);
                     }, 0, {}});
    cases.push_back({"view: type filter change to Spike (1/4 of rows)", [&] {
                         view.slot_typeToDisplayChanged({QStringLiteral("Spike")});
                     }, 0, {}});
    cases.push_back({"view: type filter change to all types", [&] {
                         view.slot_typeToDisplayChanged({QStringLiteral("All types")});
                     }, 0, {}});
    // With 99,700 s the start is taken modulo 99,670, so a page never runs past the end: the
    // starts go 7919, 15838 and so on, and the 13th wraps round to 3277. The recording must be
    // longer than 30 s.
    cases.push_back({"view: markers of one 30 s plot page", [&] {
                         // A new page each time, spread over the recording.
                         page = (page + 7919) % int(recordingSeconds - 30);
                         const auto begin = start + boost::posix_time::seconds(page);
                         view.slot_markerUpdateRequested(0, begin, begin + boost::posix_time::seconds(30));
                     }, 0, {}});
    // The check runs on the list's own thread; timed here from the tick until it reported.
    cases.push_back({"view: the 2-s check for new results, nothing new", [&] {
                         // The loop turns the asynchronous check into a timed call: exec handles
                         // events until the signal quits it. The signal has to arrive after exec
                         // has begun, as quitting a loop that is not running does nothing. The
                         // connection ends with the loop, so runs do not pile up connections.
                         QEventLoop wait;
                         QObject::connect(&view, &MarkerListTableView::sig_resultsChecked, &wait, &QEventLoop::quit);
                         QMetaObject::invokeMethod(&view, "slot_checkForNewResults");
                         wait.exec();
                     }, 0, {}});
    cases.push_back({"anchor: engine, plain query of the same rows", [&] {
                         QSqlQuery query(model.dbConnection.database);
                         // Has to be set before exec; it lets Qt drop rows once they are read
                         // instead of keeping the whole result in memory.
                         query.setForwardOnly(true);
                         query.exec(QStringLiteral(
                             "SELECT m.markerid, m.visible, mt.markerTypeName, m.beginTime, m.endTime, m.comment, "
                             "m.deleted, m.isFromFile FROM markers m JOIN markerTypes mt ON "
                             "m.markertypeid = mt.markertypeid ORDER BY m.beginTime"));
                         int rows = 0;
                         // Reading a value of each row makes the anchor fetch the full result and
                         // not merely run the query.
                         while (query.next())
                             rows += query.value(0).toInt() > 0;
                     }, 0, {}});
    cases.push_back({"anchor: memcpy 64 MB", [&] { std::memcpy(to.data(), from.data(), from.size()); }, 64, {}});
    // Receives the markers the view sends for a plot page and keeps only their number, so the last
    // line shows whether the page case found any. A 30 s page should hold about 30.
    QObject::connect(&view, &MarkerListTableView::sig_plotMarkerUpdate,
                     [&](qulonglong, std::map<int, s_marker> sent) { pageMarkers = sent.size(); });
    BenchTiming::runRounds(cases, 3, 1);
    BenchTiming::report(cases);
    // The indexes follow the order of the push_back calls: 1 is the view's fill, 7 the plain
    // query. A case inserted before either one shifts them.
    BenchTiming::ratio(cases[1], cases[7]);
    std::printf("rows listed after the last case: %d; markers on the last plot page: %zu\n\n", model.rowCount(),
                pageMarkers);
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    BenchDatabases::useScratchFolders(scratch);
    // A full QApplication is needed because the list is a widget.
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;

    // A failure on Firebird is only printed, and the run goes on to MariaDB with the same count,
    // so the two engines' figures can be compared.
    benchEngine("Firebird (embedded)",
                DBConnectionArgs(scratch.path() + QLatin1Char('/'), QStringLiteral("bench.FDB"), QString(), QString(),
                                 QString(), false),
                count);
    return BenchDatabases::onScratchMariaDb(
        [&](const DBConnectionArgs &args) { benchEngine("MariaDB", args, count); });
}
