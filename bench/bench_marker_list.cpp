// The global marker list with a recording of many markers (default 100000) on an embedded
// Firebird file: filling the list, changing the sort order and the type filter, beside the same
// engine read through a plain Qt SQL query (the anchor) and memcpy of 64 MB.
#include "BenchTiming.h"
#include "DBLayoutTable.h"
#include "EditableSQLQueryModel.h"
#include "QuorvexDBLayoutCreator.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <cstring>
#include <vector>

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", (scratch.path() + QStringLiteral("/user")).toUtf8());
    qputenv("XDG_DATA_DIRS", (scratch.path() + QStringLiteral("/machine")).toUtf8());
    qputenv("FIREBIRD_LOCK", (scratch.path() + QStringLiteral("/lock")).toUtf8());
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;

    const DBConnectionArgs args(scratch.path() + QLatin1Char('/'), QStringLiteral("bench.FDB"), QString(), QString(),
                                QString(), false);
    {
        DatabaseConn setup;
        if (!setup.openDatabase(args, QStringLiteral("bench-setup"))) {
            std::fprintf(stderr, "cannot create the database\n");
            return 1;
        }
        QuorvexDBLayoutCreator creator(&setup, QString());
        for (const DBLayoutTable &table : QuorvexDBLayoutCreator::tables()) {
            if (table.name != QLatin1String("markers") && table.name != QLatin1String("markerTypes") &&
                table.name != QLatin1String("SessionsWorkedUp"))
                continue;
            bool created = false;
            runDBLayoutTableStep(setup, QStringLiteral("bench"), table, [&] { return creator.insertDefaultMarkerTypes(); },
                                 created);
        }
        QSqlQuery(setup.database).exec(QStringLiteral(
            "INSERT INTO SessionsWorkedUp (sessionID, pluginName, lastResultTimeStamp) VALUES (1, 'quorvex', '')"));
        setup.closeDatabase();
    }

    EditableSQLQueryModel model;
    if (model.connectToSessionDB(QStringLiteral("ORVViewer_V2_1"), args) != 0)
        return 1;
    model.sessionID = 1;
    model.sessionWorkUpID = 1;

    std::vector<s_marker> markers(count);
    const boost::posix_time::ptime start = boost::posix_time::time_from_string("2024-01-01 00:00:00");
    const QStringList types{QStringLiteral("Spike"), QStringLiteral("Artefact"), QStringLiteral("Seizure"),
                            QStringLiteral("Note")};
    for (int i = 0; i < count; ++i) {
        markers[i].markerType = types.at(i % types.size());
        markers[i].beginTime = start + boost::posix_time::milliseconds(i * 997LL);
        markers[i].endTime = markers[i].beginTime + boost::posix_time::seconds(1);
        markers[i].comment = QStringLiteral("marker %1").arg(count - i);
    }
    const auto storeStart = std::chrono::steady_clock::now();
    model.insertPatientMarkers(markers);
    const std::chrono::duration<double> stored = std::chrono::steady_clock::now() - storeStart;
    std::printf("markers: %d, stored in %.2f s (once)\n", model.rowCount(), stored.count());

    std::vector<char> from(64 << 20, 1), to(64 << 20);
    std::vector<BenchTiming::Case> cases;
    cases.push_back({"fill the list (refresh, begin ascending)", [&] {
                         model.sortColumn = 3;
                         model.sortOrder = 0;
                         model.currentTypes.clear();
                         model.refresh();
                     }, 0, {}});
    cases.push_back({"sort change (comment descending)", [&] {
                         model.sortColumn = 5;
                         model.sortOrder = 1;
                         model.refresh();
                     }, 0, {}});
    cases.push_back({"type filter change (Spike only)", [&] {
                         model.sortColumn = 3;
                         model.sortOrder = 0;
                         model.currentTypes = QStringList{QStringLiteral("Spike")};
                         model.refresh();
                     }, 0, {}});
    cases.push_back({"anchor: engine, plain query of the same rows", [&] {
                         QSqlQuery query(model.dbConnection.database);
                         query.setForwardOnly(true);
                         query.exec(QStringLiteral(
                             "SELECT m.markerid, m.visible, mt.markerTypeName, m.beginTime, m.endTime, m.comment, "
                             "m.deleted, m.isFromFile FROM markers m JOIN markerTypes mt ON "
                             "m.markertypeid = mt.markertypeid ORDER BY m.beginTime"));
                         int rows = 0;
                         while (query.next())
                             rows += query.value(0).toInt() > 0;
                     }, 0, {}});
    cases.push_back({"anchor: memcpy 64 MB", [&] { std::memcpy(to.data(), from.data(), from.size()); }, 64, {}});
    BenchTiming::runRounds(cases, 3, 1);
    BenchTiming::report(cases);
    std::printf("rows listed after the last case: %d\n", model.rowCount());
    return 0;
}
