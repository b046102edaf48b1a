#pragma once
// Test helpers of the segment decoders: the blocks written by tests/fixtures/segment_fixture.py
// with what a reader must make of them, a capture of the decoders' log lines and the loop that
// runs a table of block cases through bin2segments.
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

#include <ostream>

// Readable failure output of the comparisons below.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace SegmentTest {

// Log lines (level and text) written while the object lives.
class LogCapture
{
public:
    LogCapture()
    {
        lines().clear();
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static std::vector<std::pair<QString, QString>> &lines()
    {
        static std::vector<std::pair<QString, QString>> captured;
        return captured;
    }
    void clear() { lines().clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        const char *level = type == QtCriticalMsg ? "critical"
                            : type == QtWarningMsg ? "warning"
                            : type == QtFatalMsg   ? "fatal"
                                                   : "other";
        lines().emplace_back(QString::fromLatin1(level), message);
    }
    QtMessageHandler previous = nullptr;
};

// The generated cases, written once per test process.
class Fixture
{
public:
    static const Fixture &instance()
    {
        static Fixture fixture;
        return fixture;
    }

    bool ok() const { return error.isEmpty(); }
    QString error;
    QString dir;
    QJsonArray decodeCases;
    QJsonArray encodeCases;
    QByteArray blocks;

    // A case's bytes, as a block of its own so that reading past it cannot go unnoticed.
    QByteArray bytes(const QJsonObject &c) const
    {
        const QByteArray b = blocks.mid(c.value("offset").toInt(), c.value("size").toInt());
        return QByteArray(b.constData(), b.size());
    }

    // The decode cases of one kind whose name does or does not contain part.
    std::vector<QJsonObject> cases(const QString &kind, const QString &part, bool containing) const
    {
        std::vector<QJsonObject> out;
        for (const auto &v : decodeCases) {
            const QJsonObject c = v.toObject();
            if (c.value("kind").toString() == kind
                && c.value("name").toString().contains(part) == containing)
                out.push_back(c);
        }
        return out;
    }

private:
    Fixture()
    {
        dir = QuorvexTest::newScratchDir(QStringLiteral("segments"));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("python3"),
                {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/segment_fixture.py"), dir});
        if (!p.waitForStarted(30000) || !p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit
            || p.exitCode() != 0) {
            error = QStringLiteral("segment_fixture.py failed: ") + QString::fromLocal8Bit(p.readAll());
            return;
        }
        QFile f(dir + "/cases.json");
        if (!f.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cases.json missing");
            return;
        }
        const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        QFile b(dir + "/blocks.bin");
        if (!b.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("blocks.bin missing");
            return;
        }
        blocks = b.readAll();
        decodeCases = root.value("decode").toArray();
        encodeCases = root.value("encode").toArray();
        if (decodeCases.isEmpty()) error = QStringLiteral("cases.json holds no cases");
    }
};

// JSON helpers for the segment descriptions: absent fields are the default.
inline std::vector<double> doubles(const QJsonObject &seg, const char *field)
{
    std::vector<double> out;
    for (const auto &v : seg.value(field).toArray()) out.push_back(v.toDouble());
    return out;
}

inline std::vector<qint16> int16s(const QJsonObject &seg, const char *field)
{
    std::vector<qint16> out;
    for (const auto &v : seg.value(field).toArray()) out.push_back(qint16(v.toInt()));
    return out;
}

template <typename Cyple>
Cyple cyple(const QJsonObject &seg, const char *field)
{
    Cyple c;
    const QJsonArray a = seg.value(field).toArray();
    if (a.size() == 3) {
        c.cycleNum = quint32(a.at(0).toDouble());
        c.sampleOffset = a.at(1).toDouble();
        c.samplesPerCycle = quint32(a.at(2).toDouble());
    }
    return c;
}

template <typename Cyple>
void expectCypleEq(const Cyple &expected, const Cyple &actual, const char *field)
{
    SCOPED_TRACE(field);
    EXPECT_EQ(expected.cycleNum, actual.cycleNum);
    EXPECT_EQ(expected.sampleOffset, actual.sampleOffset);
    EXPECT_EQ(expected.samplesPerCycle, actual.samplesPerCycle);
}

inline std::vector<std::pair<QString, QString>> expectedLog(const QJsonObject &c)
{
    std::vector<std::pair<QString, QString>> out;
    for (const auto &v : c.value("log").toArray()) {
        const QJsonArray line = v.toArray();
        out.emplace_back(line.at(0).toString(), line.at(1).toString());
    }
    return out;
}

// Runs every case through the block reader: result, decoded segments and log lines.
template <typename Seg>
void runDecodeCases(const std::vector<QJsonObject> &cases, int (*reader)(const QByteArray &, std::vector<Seg> &),
                    const std::function<Seg(const QJsonObject &)> &fromJson,
                    const std::function<void(const Seg &, const Seg &)> &expectEqual)
{
    ASSERT_FALSE(cases.empty());
    const Fixture &fx = Fixture::instance();
    for (const QJsonObject &c : cases) {
        SCOPED_TRACE(c.value("name").toString().toStdString());
        const QByteArray block = fx.bytes(c);
        // Decoding also has to clear what the vector held before.
        std::vector<Seg> segments(3);
        LogCapture log;
        const int result = reader(block, segments);
        const auto lines = LogCapture::lines();
        EXPECT_EQ(c.value("result").toInt(), result);
        EXPECT_EQ(expectedLog(c), lines);
        const QJsonArray expected = c.value("segments").toArray();
        ASSERT_EQ(std::size_t(expected.size()), segments.size());
        for (int i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            expectEqual(fromJson(expected.at(i).toObject()), segments[std::size_t(i)]);
        }
    }
}

// Damages a valid block in many ways (hostile counts written over its bytes, random bytes, cut
// short) and checks that every one decodes to 0 or to -1 with the block's failure as its last
// log line, never more segments than the count allows. Run under the address sanitizer this
// also shows that no read leaves the block.
template <typename Seg>
void runMutations(const QByteArray &valid, int (*reader)(const QByteArray &, std::vector<Seg> &))
{
    ASSERT_GT(valid.size(), 8);
    const quint32 hostile[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFEu, 0x7FFFFFFDu, 0x80000000u,
                               1001u, 1000u, 1u, 3u, 12u, 0u};
    quint64 state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    LogCapture log;
    for (int round = 0; round < 4000; ++round) {
        QByteArray block = valid;
        const int edits = 1 + int(next() % 3);
        for (int e = 0; e < edits; ++e) {
            const int at = int(next() % quint64(block.size()));
            switch (next() % 3) {
            case 0: {
                const quint32 v = hostile[next() % (sizeof(hostile) / sizeof(hostile[0]))];
                for (int b = 0; b < 4 && at + b < block.size(); ++b) block[at + b] = char((v >> (8 * b)) & 0xFF);
                break;
            }
            case 1:
                block[at] = char(next() & 0xFF);
                break;
            default:
                block.truncate(at);
                break;
            }
            if (block.isEmpty()) break;
        }
        log.clear();
        std::vector<Seg> segments;
        const int result = reader(block, segments);
        SCOPED_TRACE(round);
        ASSERT_TRUE(result == 0 || result == -1);
        EXPECT_LE(segments.size(), std::size_t(1000));
        const auto &lines = LogCapture::lines();
        if (result == 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(lines.back().second.startsWith("DorvikCommon / bin2structarray_DorvikSeg => "))
                << lines.back().second.toStdString();
        }
    }
}

}  // namespace SegmentTest
