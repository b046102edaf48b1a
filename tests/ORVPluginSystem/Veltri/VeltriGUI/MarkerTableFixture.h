#pragma once
// A trend marker table over a real database: the viewer's marker tables on embedded Firebird or
// a fresh database of the test MariaDB server, with the trend run and the viewer run of session
// 7, a run of another session, a few marker types of the viewer settings and five markers.
#include "MarkerDatabase.h"
#include "MarkerTableModel.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace VeltriMarkerTest {

using MarkerTest::Engine;

inline std::string engineName(const ::testing::TestParamInfo<Engine> &info)
{
    return info.param == Engine::Firebird ? "Firebird" : "MySql";
}

class MarkerTableFixture
{
public:
    // False with `error` (starting with "QUORVEX_TEST_MYSQL" when the server is missing).
    bool build(Engine engine, QString &error);

    // A model as the table view sets it up: connected, types loaded, first list read.
    std::unique_ptr<MarkerTableModel> makeModel();

    // One text of the columns joined by "|", read by the engine's own client.
    QStringList clientRows(const QStringList &columns, const QString &rest);
    int typeKey(const QString &name);
    // Adds a marker of the run; its key.
    int addMarker(const QString &type, int run, const QString &begin, const QString &comment, int visible,
                  int fromFile);
    // `table` becomes a view of its copy (`table` + "Copy", with the columns `typedColumns` names
    // and types and an `unreadable` flag) in which `column` cannot be read for the row whose `key`
    // is `keyValue`: there it is a subquery that finds two rows. Embedded Firebird fetches rows
    // one by one, so a read fails only on reaching that row, after the rows before it; MySQL
    // fails the statement. Made while no model holds the file: Firebird waits to drop a table
    // in use.
    bool makeRowUnreadable(const QString &table, const QStringList &typedColumns, const QString &key,
                           const QString &column, const QVariant &keyValue);

    MarkerTest::MarkerDatabase db;
    Engine engine = Engine::Firebird;
    int ownRun = -1;
    int viewerRun = -1;
    int otherRun = -1;
    // Marker keys by their comment.
    std::map<QString, int> markers;
};

// The comments of the model's rows, in row order.
QStringList listedComments(const MarkerTableModel &model);

}  // namespace VeltriMarkerTest
