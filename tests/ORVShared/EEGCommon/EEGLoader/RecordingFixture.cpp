/*
 * Runs a Python generator to write BSF recordings, reads back the values a reader must deliver for
 * them, and builds a Firebird database whose cached rows can be filled in or spoiled. The database
 * helpers share nothing but the DBConnectionArgs: createCacheDatabase returns it, and the other
 * two each open and close their own connection with it. The tables must therefore exist before
 * rows go in. Log capturing stands apart from this and keeps one message list, guarded by one
 * mutex, for the whole process.
 */
#include "RecordingFixture.h"

#include "DatabaseConn.h"
#include "UnreadableRow.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

#include <gtest/gtest.h>

namespace RecordingFixture {

namespace {

// The side file holds a 64-bit sample count, a 32-bit channel count, then all data values and
// after them all reliabilities, both channel after channel. For 3 channels of 2560 samples, n is
// 7680 and the file takes 12 + 2 x 7680 x 4 = 61452 bytes.
bool readExpected(const QString &path, Expected &expected)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);
    // QDataStream reads a float as eight bytes by default; without this setting each read would
    // swallow two stored values.
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    qint64 samples = 0;
    qint32 channels = 0;
    in >> samples >> channels;
    expected.samples = samples;
    expected.channels = channels;
    const size_t n = static_cast<size_t>(samples * channels);
    expected.data.resize(n);
    expected.reliability.resize(n);
    for (size_t i = 0; i < n; ++i)
        in >> expected.data[i];
    for (size_t i = 0; i < n; ++i)
        in >> expected.reliability[i];
    // A read past the end sets a status that later reads don't clear, so this one check covers the
    // header and both blocks. An empty file gives counts of zero, empty vectors and false.
    return in.status() == QDataStream::Ok;
}

QMutex logMutex;
// Callers hold logMutex for as long as they use the returned reference, since Qt may call the
// handler from any thread.
QStringList &logMessages()
{
    static QStringList list;
    return list;
}

// Messages are not passed on to the previous handler, so during a capture they reach only the
// list.
void logHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&logMutex);
    logMessages().append(message);
}

}  // namespace

// The path is returned even when the generator fails: the EXPECT checks mark the test as failed
// but let it run on.
QString writeBsf(const QString &folder, const QString &name, const QStringList &options, Expected *expected)
{
    const QString path = folder + QLatin1Char('/') + name;
    QStringList args{QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/bsf_fixture.py"), path};
    args << options;
    const QString expectedPath = path + QStringLiteral(".expected");
    if (expected)
        args << QStringLiteral("--expected") << expectedPath;
    QByteArray out;
    QByteArray err;
    const int rc = QuorvexTest::runProgram(QStringLiteral("python3"), args, QByteArray(), &out, &err);
    EXPECT_EQ(rc, 0) << "bsf_fixture.py failed: " << err.toStdString();
    if (expected) {
        EXPECT_TRUE(readExpected(expectedPath, *expected)) << "unreadable side file " << expectedPath.toStdString();
    }
    return path;
}

boost::posix_time::ptime bsfStart(const QString &referenceTime, qint64 firstCycle, int num, int den)
{
    const boost::posix_time::ptime ref = boost::posix_time::time_from_string(referenceTime.toStdString());
    const qint64 product = firstCycle * num;
    // Integer division cuts towards zero, so a negative product with a remainder is moved down one
    // second to round towards the past. With firstCycle -3 and 1/2 second per cycle, -3 / 2 gives
    // -1 and the step below makes it -2; firstCycle 3 gives 1. This relies on a positive den.
    qint64 seconds = product / den;
    if (product % den != 0 && product < 0)
        --seconds;
    return ref + boost::posix_time::seconds(static_cast<long>(seconds));
}

QString referenceText(const boost::posix_time::ptime &t)
{
    // yyyy-mm-dd hh:mm:ss, which the reader and the cache both read.
    return QString::fromStdString(boost::posix_time::to_iso_extended_string(t)).replace(QLatin1Char('T'),
                                                                                       QLatin1Char(' '));
}

DBConnectionArgs createCacheDatabase()
{
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("cache-db")) + QLatin1Char('/');
    const DBConnectionArgs args(folder, QStringLiteral("cache.FDB"), QString(), QString(), QString(), false);
    // The system's own tables, made by the Dorirazedud's creation mode as on a fresh installation.
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    DatabaseConn db;
    if (db.createDatabase(args, QString()) == 0)
        return args;
    // Without a working creation mode the tables the loader reads are made here, with the
    // columns the loader relies on.
    std::fprintf(stderr, "cache database: the creation mode failed; the fixture makes the tables itself\n");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and can't be
    // used in a function that returns one.
    EXPECT_TRUE(db.openDatabase(args, QStringLiteral("RecordingFixtureCreate"), false));
    const char *statements[] = {
        "CREATE TABLE dbVersion (version VARCHAR(20))",
        "CREATE TABLE fileassociations (sessionid INTEGER, modality VARCHAR(15), filepath VARCHAR(1000), "
        "startTime VARCHAR(30), numberOfSamples INTEGER, samplingRate VARCHAR(20), channelLabels BLOB SUB_TYPE TEXT, "
        "referenceLabels BLOB SUB_TYPE TEXT, channelTypes BLOB SUB_TYPE TEXT, cacheState INTEGER, "
        "calculationState INTEGER)",
        "CREATE TABLE marwel_fileassociations (patientID INTEGER, modality VARCHAR(15), filepath VARCHAR(1000), "
        "startTime VARCHAR(30), numberOfSamples INTEGER, samplingRate VARCHAR(20), channelLabels BLOB SUB_TYPE TEXT, "
        "referenceLabels BLOB SUB_TYPE TEXT, channelTypes BLOB SUB_TYPE TEXT, cacheState INTEGER, "
        "calculationState INTEGER)",
    };
    for (const char *statement : statements) {
        QSqlQuery query(db.database);
        EXPECT_TRUE(query.exec(QString::fromLatin1(statement))) << statement;
    }
    QSqlQuery version(db.database);
    version.prepare(QStringLiteral("INSERT INTO dbVersion (version) VALUES (?)"));
    version.addBindValue(DatabaseConn::currentDBVersion());
    EXPECT_TRUE(version.exec());
    db.closeDatabase();
    return args;
}

void insertCachedRows(const DBConnectionArgs &args, const std::vector<CachedRow> &rows)
{
    DatabaseConn db;
    ASSERT_TRUE(db.openDatabase(args, QStringLiteral("RecordingFixtureInsert"), false));
    for (const CachedRow &row : rows) {
        QString error;
        int newId = -1;
        // Names and values are paired by position, so this list, the values below and the
        // additions in each branch must keep the same order.
        const QStringList common{QStringLiteral("modality"),
                                 QStringLiteral("filepath"),        QStringLiteral("startTime"),
                                 QStringLiteral("numberOfSamples"), QStringLiteral("samplingRate"),
                                 QStringLiteral("channelLabels"),   QStringLiteral("referenceLabels"),
                                 QStringLiteral("channelTypes")};
        QList<QVariant> values{row.modality,      row.filePath,
                               row.startTime,      row.numberOfSamples, row.samplingRate,
                               row.channelLabels,  row.referenceLabels, row.channelTypes};
        QStringList columns = common;
        QString table;
        // A sessionId of 0 already counts as set, and it wins when both ids are given. Session
        // rows leave cacheState and calculationState out, so those two fields of CachedRow take
        // effect only for patient rows.
        if (row.sessionId >= 0) {
            table = QStringLiteral("fileassociations");
            columns << QStringLiteral("sessionid");
            values << row.sessionId;
        } else {
            table = QStringLiteral("marwel_fileassociations");
            columns << QStringLiteral("patientID") << QStringLiteral("cacheState") << QStringLiteral("calculationState");
            values << row.patientId << row.cacheState << row.calculationState;
        }
        EXPECT_TRUE(db.executeInsertQuery(table, false, QString(), columns, values, newId, error))
            << error.toStdString();
    }
    db.closeDatabase();
}

void makeCachedRowUnreadable(const DBConnectionArgs &args, bool patientLayout, const QString &filePath)
{
    // The columns the loader reads, as both ways of making the cache database type them.
    QStringList columns{QStringLiteral("modality VARCHAR(15)"),
                        QStringLiteral("filepath VARCHAR(1000)"),
                        QStringLiteral("startTime VARCHAR(30)"),
                        QStringLiteral("numberOfSamples INTEGER"),
                        QStringLiteral("samplingRate VARCHAR(20)"),
                        QStringLiteral("channelLabels BLOB SUB_TYPE TEXT"),
                        QStringLiteral("referenceLabels BLOB SUB_TYPE TEXT"),
                        QStringLiteral("channelTypes BLOB SUB_TYPE TEXT"),
                        QStringLiteral("cacheState INTEGER"),
                        QStringLiteral("calculationState INTEGER")};
    // The id column goes first, which gives the same column order as the CREATE TABLE statements
    // above.
    columns.prepend(patientLayout ? QStringLiteral("patientID INTEGER") : QStringLiteral("sessionid INTEGER"));
    const QString table = patientLayout ? QStringLiteral("marwel_fileassociations") : QStringLiteral("fileassociations");
    DatabaseConn db;
    ASSERT_TRUE(db.openDatabase(args, QStringLiteral("RecordingFixtureUnreadable"), false));
    for (const QString &statement : QuorvexTest::unreadableRowStatements(
             table, columns, QStringLiteral("filepath"), QStringLiteral("startTime"), QStringLiteral("?"))) {
        QSqlQuery query(db.database);
        ASSERT_TRUE(query.prepare(statement)) << statement.toStdString();
        // Only statements with the placeholder get the path; binding a value to one without it
        // would make exec fail on the parameter count.
        if (statement.contains(QLatin1Char('?')))
            query.addBindValue(filePath);
        ASSERT_TRUE(query.exec()) << statement.toStdString() << ": " << query.lastError().text().toStdString();
    }
    db.closeDatabase();
}

// The list is emptied before the handler goes in, so a capture starts without messages from an
// earlier one. Starting a second capture while one is alive also empties what the first has
// collected.
LogCapture::LogCapture()
{
    {
        QMutexLocker lock(&logMutex);
        logMessages().clear();
    }
    previous = qInstallMessageHandler(logHandler);
}

// Nested captures must end in reverse order, or a handler that is no longer wanted is put back.
// The collected messages stay readable until the next capture starts.
LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
}

// Returns a copy made under the lock, so messages logged afterwards don't change what the caller
// holds.
QStringList LogCapture::messages()
{
    QMutexLocker lock(&logMutex);
    return logMessages();
}

bool LogCapture::contains(const QString &part)
{
    // Searches a snapshot without holding the lock; the part must lie within a single message, and
    // case matters.
    for (const QString &m : messages())
        if (m.contains(part))
            return true;
    return false;
}

}  // namespace RecordingFixture
