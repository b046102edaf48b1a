/*
 * Builds a small marker database with known contents and hands out table models connected to it,
 * so that a test can compare what a model shows with what the tables hold. build() has to come
 * first: it picks the engine, creates the database and stores types, then runs, then markers,
 * since each marker row needs the keys of the other two. The remaining methods rely on the engine
 * and run keys it leaves behind.
 */
#include "MarkerTableFixture.h"

#include "UnreadableRow.h"

#include <QUuid>

namespace VeltriMarkerTest {

bool MarkerTableFixture::build(Engine kind, QString &error)
{
    // Set before any marker is added, because addMarker() goes through typeKey(), which chooses
    // its SQL by the engine.
    engine = kind;
    if (!db.create(kind, error))
        return false;
    // The types of the viewer settings: two groups hold "Twice", a vendor group holds "Vendor".
    MarkerTest::writeMarkerTypeSettings(
        MarkerTableModel::viewerConfigName(),
        {{QStringLiteral("UserMarkerTypes"), QStringLiteral("axb"), QStringLiteral("0,0,255"), QStringLiteral("allChannels")},
         {QStringLiteral("UserMarkerTypes"), QStringLiteral("a_b"), QStringLiteral("0,255,0"), QStringLiteral("x__;__B")},
         {QStringLiteral("UserMarkerTypes"), QStringLiteral("undefined"), QStringLiteral("1,2,3"), QStringLiteral("allChannels")},
         {QStringLiteral("GroupOne"), QStringLiteral("Twice"), QStringLiteral("11,12,13"), QStringLiteral("singleChannel")},
         {QStringLiteral("GroupTwo"), QStringLiteral("Twice"), QStringLiteral("21,22,23"), QStringLiteral("allChannels")},
         {QStringLiteral("EDF"), QStringLiteral("Vendor"), QStringLiteral("10,20,30"), QStringLiteral("allChannels")}});
    // "axb" first: an unescaped LIKE for "a_b" finds it before "a_b" itself.
    for (const char *name : {"axb", "a_b", "Vendor"})
        if (!db.exec(QStringLiteral("INSERT INTO markerTypes (markerTypeName, isDefaultUndefined, color, selectionType)"
                                    " VALUES (?, 0, '5,5,5', 'allChannels')"),
                     {QString::fromLatin1(name)})) {
            error = QStringLiteral("type not inserted");
            return false;
        }
    // The trend run is stored before the viewer's: tests read the runs ordered by key and take the
    // first as the trend run. The third run differs from the viewer's only in its session, 8
    // instead of 7.
    ownRun = db.addRun(false, 7, QStringLiteral("Veltri"));
    viewerRun = db.addRun(false, 7, QStringLiteral("Quorvex"));
    otherRun = db.addRun(false, 8, QStringLiteral("Quorvex"));
    // Stored out of time order: by begin time the session's markers are "a", "ac", "B", "c", so a
    // list left in key order is noticed. "a" is invisible and "c" comes from a file, which makes
    // it read-only.
    addMarker(QStringLiteral("Seizure-rhythmic"), ownRun, QStringLiteral("2024-03-05 07:08:09"), QStringLiteral("B"), 1, 0);
    addMarker(QStringLiteral("axb"), viewerRun, QStringLiteral("2024-03-05 07:00:00"), QStringLiteral("a"), 0, 0);
    addMarker(QStringLiteral("a_b"), ownRun, QStringLiteral("2024-03-05 07:10:00.500"), QStringLiteral("c"), 1, 1);
    addMarker(QStringLiteral("Seizure AC"), ownRun, QStringLiteral("2024-03-05 07:05:00"), QStringLiteral("ac"), 1, 0);
    addMarker(QStringLiteral("a_b"), otherRun, QStringLiteral("2024-03-05 07:01:00"), QStringLiteral("other"), 1, 0);
    // The results of addMarker() are not looked at above; a refused insert leaves no entry in the
    // map, so the count of five distinct comments shows it.
    if (ownRun < 0 || viewerRun < 0 || otherRun < 0 || markers.size() != 5) {
        error = QStringLiteral("runs or markers not stored");
        return false;
    }
    return true;
}

int MarkerTableFixture::typeKey(const QString &name)
{
    // Compared with "=", not LIKE, so "a_b" finds its own row although "axb" was stored first.
    const QString column = engine == Engine::Firebird ? QStringLiteral("CAST(markerTypeName AS VARCHAR(100))")
                                                      : QStringLiteral("markerTypeName");
    return db.firstValue(QStringLiteral("SELECT markertypeid FROM markerTypes WHERE ") + column + QStringLiteral(" = ?"), {name})
        .toInt();
}

int MarkerTableFixture::addMarker(const QString &type, int run, const QString &begin, const QString &comment, int visible,
                                  int fromFile)
{
    if (!db.exec(QStringLiteral("INSERT INTO markers (markertypeid, sessionWorkUpId, beginTime, endTime, comment, visible,"
                                " deleted, isFromFile) VALUES (?, ?, ?, ?, ?, ?, 0, ?)"),
                 {typeKey(type), run, begin, begin, comment, visible, fromFile}))
        return -1;
    // Takes the new row to be the one with the highest key, so nothing else may insert markers in
    // between.
    const int key = db.firstValue(QStringLiteral("SELECT MAX(markerid) FROM markers")).toInt();
    // A repeated comment replaces the earlier key in the map.
    markers[comment] = key;
    return key;
}

bool MarkerTableFixture::makeRowUnreadable(const QString &table, const QStringList &typedColumns, const QString &key,
                                           const QString &column, const QVariant &keyValue)
{
    // The row's key is bound: the third statement is the only one with a value.
    for (const QString &statement :
         QuorvexTest::unreadableRowStatements(table, typedColumns, key, column, QStringLiteral("?")))
        if (!(statement.contains(QLatin1Char('?')) ? db.exec(statement, {keyValue}) : db.exec(statement)))
            return false;
    return true;
}

std::unique_ptr<MarkerTableModel> MarkerTableFixture::makeModel()
{
    auto model = std::make_unique<MarkerTableModel>();
    model->dbConnectionArgs = db.args();
    // Qt connection names are shared by the whole process, and tests keep several models open at
    // once, so each gets its own.
    model->connectionNamePrefix = QStringLiteral("VLGUI") + QUuid::createUuid().toString(QUuid::Id128);
    model->sessionWorkUpId = ownRun;
    model->sessionId = 7;
    // init() runs only once connected. A failing refresh() below still returns the model, with the
    // failure left in its dbError.
    if (!model->connectDB() || !model->init())
        return nullptr;
    model->refresh();
    return model;
}

QStringList MarkerTableFixture::clientRows(const QStringList &columns, const QString &rest)
{
    QStringList cast;
    for (const QString &column : columns)
        cast << (engine == Engine::Firebird ? QStringLiteral("COALESCE(CAST(%1 AS VARCHAR(200)), '')").arg(column)
                                            : QStringLiteral("COALESCE(%1, '')").arg(column));
    // Without the COALESCE above, one NULL would make the whole Firebird text NULL, while
    // CONCAT_WS would skip it and shift the later columns. With it, a NULL between 1 and 2 reads
    // "1||2".
    const QString joined = engine == Engine::Firebird ? cast.join(QStringLiteral(" || '|' || "))
                                                      : QStringLiteral("CONCAT_WS('|', ") + cast.join(QStringLiteral(", ")) +
                                                            QLatin1Char(')');
    return db.clientRows(QStringLiteral("SELECT ") + joined + QLatin1Char(' ') + rest);
}

QStringList listedComments(const MarkerTableModel &model)
{
    // Column 4 holds the comment. A missing one gives an empty text, so the list has one entry per
    // row.
    QStringList comments;
    for (int row = 0; row < model.rowCount(); ++row)
        comments << model.index(row, 4).data().toString();
    return comments;
}

}  // namespace VeltriMarkerTest
