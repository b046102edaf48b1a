// The head-model reader: the model from its XML or enciphered form, the cache beside the
// settings read back with PyQt5's QDataStream, caches that are cut short, altered, of another
// file or planted as links, and the refusals of malformed models.
#include "HeadModelCommon.h"
#include "LogCapture.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

struct Electrode
{
    QString label, position, values;
};

QByteArray modelXml(const std::vector<Electrode> &electrodes, const QString &space)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HeadModel>\n  <Electrodes>\n";
    for (const Electrode &e : electrodes)
        xml += QStringLiteral("    <Electrode label=\"%1\" position=\"%2\">%3</Electrode>\n")
                   .arg(e.label, e.position, e.values)
                   .toUtf8();
    xml += "  </Electrodes>\n  <SourceSpace>" + space.toUtf8() + "</SourceSpace>\n</HeadModel>\n";
    return xml;
}

// Three electrodes, two source points.
const std::vector<Electrode> kSmall = {
    {"Fp1", "1.5,2,3", "0.1 0.2 0.3\n0.4 0.5 0.6"},
    {"Cz", "4,5,6", "1 2 3 4 5 6"},
    {"O2", "7,8,", "-1e-3\t2.5 3 4 5 6"},
};
const QString kSmallSpace = QStringLiteral("10 20 30 40 50 60");

struct Model
{
    QStringList labels;
    Eigen::MatrixXd lfm, space, positions;
};

// A folder with the schema and one model file.
struct Folder
{
    QString dir;
    explicit Folder(const QString &name) : dir(QuorvexTest::newScratchDir(name))
    {
        QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/Resources/HeadModel.xsd"), dir + "/HeadModel.xsd");
    }
    QString write(const QString &file, const QByteArray &content) const
    {
        QuorvexTest::writeFile(dir + "/" + file, content);
        return dir + "/" + file;
    }
    int read(const QString &file, Model &m, bool remote = false) const
    {
        return HeadModelCommon().readHeadModelXmlFile("Rastel", dir, file, m.labels, m.lfm, m.space, m.positions,
                                                      remote);
    }
};

QString cachePath(const QString &base)
{
    return QuorvexTest::machineDataDir() + "/ORV/Rastel_" + base + "_cache.dat";
}

bool parsed() { return LogCapture::anyContains("Before file open"); }

void expectSmall(const Model &m)
{
    EXPECT_EQ(m.labels, QStringList({"Fp1", "Cz", "O2"}));
    Eigen::MatrixXd lfm(3, 6);
    lfm << 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 1, 2, 3, 4, 5, 6, -1e-3, 2.5, 3, 4, 5, 6;
    Eigen::MatrixXd space(2, 3);
    space << 10, 20, 30, 40, 50, 60;
    Eigen::MatrixXd positions(3, 3);
    positions << 1.5, 2, 3, 4, 5, 6, 7, 8, 0;
    EXPECT_EQ(m.lfm, lfm);
    EXPECT_EQ(m.space, space);
    EXPECT_EQ(m.positions, positions);
}

}  // namespace

TEST(HeadModelCommonTest, ReadsTheFileThenItsCacheUntilTheFileChanges)
{
    Folder f("model");
    const QString file = f.write("Small.xml", modelXml(kSmall, kSmallSpace));
    Model m;
    {
        LogCapture log;
        ASSERT_EQ(f.read("Small.xml", m), 0) << LogCapture::all().toStdString();
        EXPECT_TRUE(parsed());
    }
    expectSmall(m);

    // The cache in the machine-wide settings folder, read by Qt's own stream class from Python.
    const QString cache = cachePath("Small");
    ASSERT_TRUE(QFileInfo(cache).isFile()) << cache.toStdString();
    const char *script = R"(
import json, sys
import numpy as np
from PyQt5.QtCore import QByteArray, QDataStream, QDateTime, QFile, QIODevice
f = QFile(sys.argv[1]); f.open(QIODevice.ReadOnly); s = QDataStream(f)
t = QDateTime(); s >> t
def matrix():
    r = s.readInt32(); c = s.readInt32(); b = QByteArray(); s >> b
    return np.frombuffer(bytes(b), '<f8').reshape(c, r).T.tolist()
space, positions, lfm = matrix(), matrix(), matrix()
labels = [s.readQString() for _ in range(s.readInt32())]
print(json.dumps({"ms": t.toMSecsSinceEpoch(), "space": space, "positions": positions, "lfm": lfm, "labels": labels}))
)";
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram("/usr/bin/python3", {"-c", script, cache}, {}, &out, &err), 0) << err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(qint64(o["ms"].toDouble()), QFileInfo(file).lastModified().toMSecsSinceEpoch());
    const auto equal = [](const QJsonArray &rows, const Eigen::MatrixXd &mat) {
        if (rows.size() != mat.rows()) return false;
        for (int r = 0; r < mat.rows(); ++r)
            for (int c = 0; c < mat.cols(); ++c)
                if (rows[r].toArray()[c].toDouble() != mat(r, c)) return false;
        return true;
    };
    EXPECT_TRUE(equal(o["space"].toArray(), m.space));
    EXPECT_TRUE(equal(o["positions"].toArray(), m.positions));
    EXPECT_TRUE(equal(o["lfm"].toArray(), m.lfm));
    EXPECT_EQ(o["labels"].toVariant().toStringList(), m.labels);

    {
        LogCapture log;
        Model again;
        ASSERT_EQ(f.read("Small.xml", again), 0);
        EXPECT_FALSE(parsed());
        expectSmall(again);
    }
    // A new modification time: parsed again, the cache rewritten with it.
    QFile touched(file);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QFileInfo(file).lastModified().addSecs(5), QFileDevice::FileModificationTime));
    touched.close();
    {
        LogCapture log;
        Model again;
        ASSERT_EQ(f.read("Small.xml", again), 0);
        EXPECT_TRUE(LogCapture::anyContains("head-model-file date changed"));
        EXPECT_TRUE(parsed());
        expectSmall(again);
    }
    {
        LogCapture log;
        Model again;
        ASSERT_EQ(f.read("Small.xml", again), 0);
        EXPECT_FALSE(parsed());
    }

    // With the reference row: one more row of zeros and "Remote" (a fresh base name, no cache).
    f.write("Remote.xml", modelXml(kSmall, kSmallSpace));
    Model r;
    ASSERT_EQ(f.read("Remote.xml", r, true), 0);
    EXPECT_EQ(r.labels, QStringList({"Fp1", "Cz", "O2", "Remote"}));
    ASSERT_EQ(r.lfm.rows(), 4);
    EXPECT_TRUE(r.lfm.row(3).isZero(0.0));
    EXPECT_EQ(r.positions.rows(), 3);
}

// A cache that is cut short or altered is never taken for the model: the file is read again
// and the cache written anew.
TEST(HeadModelCommonTest, ADamagedCacheCountsAsMissing)
{
    Folder f("damaged");
    f.write("Small.xml", modelXml(kSmall, kSmallSpace));
    Model m;
    ASSERT_EQ(f.read("Small.xml", m), 0);
    const QByteArray good = QuorvexTest::readFile(cachePath("Small"));
    ASSERT_GT(good.size(), 100);

    // The same fields with a hash that fits: only the shapes can tell.
    const auto rehashed = [](const QByteArray &body) {
        QByteArray bytes = body;
        QDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
        out << QCryptographicHash::hash(body, QCryptographicHash::Sha256);
        return bytes;
    };
    const QByteArray body = good.left(good.size() - 36);
    QByteArray flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x40);
    // The first matrix's row count (after the 13-byte time) claims more rows than its bytes hold.
    QByteArray rows = body;
    rows[13 + 3] = char(rows[13 + 3] + 1);
    // A label count far beyond the labels.
    QByteArray labels = body;
    const int at = labels.indexOf(QByteArray("\0\0\0\x03\0\0\0\x06", 8));
    ASSERT_GT(at, 0);
    labels[at + 3] = char(0x7f);

    const struct
    {
        const char *name;
        QByteArray cache;
    } cases[] = {
        {"empty", QByteArray()},
        {"time only", good.left(13)},
        {"cut in the lead field", good.left(good.size() / 2)},
        {"last byte missing", good.left(good.size() - 1)},
        {"one byte more", good + QByteArray(1, 'x')},
        {"a flipped bit", flipped},
        {"more rows than bytes", rehashed(rows)},
        {"more labels than stored", rehashed(labels)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QuorvexTest::writeFile(cachePath("Small"), c.cache));
        LogCapture log;
        Model again;
        ASSERT_EQ(f.read("Small.xml", again), 0);
        EXPECT_TRUE(parsed());
        expectSmall(again);
        EXPECT_EQ(QuorvexTest::readFile(cachePath("Small")), good);
    }
}

// The cache names its file by path and size besides the time: another model of the same base
// name, or the same file rewritten within the same second, is read from the file.
TEST(HeadModelCommonTest, TheCacheBelongsToOneFile)
{
    Folder a("first"), b("second");
    const QString fa = a.write("Model.xml", modelXml(kSmall, kSmallSpace));
    std::vector<Electrode> other = kSmall;
    other[1].values = "9 9 9 9 9 9";
    const QString fb = b.write("Model.xml", modelXml(other, kSmallSpace));
    const QDateTime when = QFileInfo(fa).lastModified();
    QFile file(fb);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();

    Model m;
    ASSERT_EQ(a.read("Model.xml", m), 0);
    ASSERT_EQ(b.read("Model.xml", m), 0);
    EXPECT_EQ(m.lfm(1, 0), 9.0);

    // Same path and time, other size.
    std::vector<Electrode> longer = other;
    longer[1].values = "9.5 9 9 9 9 9";
    b.write("Model.xml", modelXml(longer, kSmallSpace));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    LogCapture log;
    ASSERT_EQ(b.read("Model.xml", m), 0);
    EXPECT_TRUE(parsed());
    EXPECT_EQ(m.lfm(1, 0), 9.5);
}

// The new cache replaces whatever lies under its name: a link planted there is never written
// through to the file it points at.
TEST(HeadModelCommonTest, TheCacheIsReplacedNotWrittenThrough)
{
    Folder f("links");
    f.write("Small.xml", modelXml(kSmall, kSmallSpace));
    QDir().mkpath(QuorvexTest::machineDataDir() + "/ORV");
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        const QString victim = f.write(hard ? "victim-hard" : "victim-soft", "keep me");
        QFile::remove(cachePath("Small"));
        const QByteArray v = QFile::encodeName(victim), c = QFile::encodeName(cachePath("Small"));
        ASSERT_EQ(hard ? ::link(v.constData(), c.constData()) : ::symlink(v.constData(), c.constData()), 0);
        Model m;
        ASSERT_EQ(f.read("Small.xml", m), 0);
        EXPECT_EQ(QuorvexTest::readFile(victim), QByteArray("keep me"));
        EXPECT_FALSE(QFileInfo(cachePath("Small")).isSymLink());
        Model again;
        LogCapture log;
        ASSERT_EQ(f.read("Small.xml", again), 0);
        EXPECT_FALSE(parsed());
        expectSmall(again);
    }
}

TEST(HeadModelCommonTest, AnEncipheredModelReadsLikeItsPlainForm)
{
    Folder f("enciphered");
    const QString plain = f.write("plain.xml", modelXml(kSmall, kSmallSpace));
    QByteArray err;
    ASSERT_EQ(QuorvexTest::runProgram(QUORVEX_APP_DIR "/orv-cipher", {"encipher-model", plain, f.dir + "/Secret.dat"}, {},
                                      nullptr, &err),
              0)
        << err.toStdString();
    Model m;
    ASSERT_EQ(f.read("Secret.dat", m), 0) << LogCapture::all().toStdString();
    expectSmall(m);

    // Without a ">" in the deciphered bytes nothing is left to validate.
    QuorvexTest::writeFile(f.dir + "/none.txt", "no markup here at all");
    ASSERT_EQ(QuorvexTest::runProgram(QUORVEX_APP_DIR "/orv-cipher", {"encipher-model", f.dir + "/none.txt", f.dir + "/None.dat"},
                                      {}, nullptr, &err),
              0);
    LogCapture log;
    EXPECT_EQ(f.read("None.dat", m), -1);
    EXPECT_TRUE(LogCapture::anyContains("Validation of \"" + f.dir + "/None.dat\""));
}

TEST(HeadModelCommonTest, MalformedModelsFailWithTheirMessage)
{
    const auto with = [](int e, const QString &position, const QString &values) {
        std::vector<Electrode> es = kSmall;
        if (!position.isNull()) es[size_t(e)].position = position;
        if (!values.isNull()) es[size_t(e)].values = values;
        return es;
    };
    const QString ten = QStringLiteral("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30");
    const struct
    {
        const char *name;
        QByteArray xml;
        QString message;
    } cases[] = {
        {"two position parts", modelXml(with(1, "4,5", {}), kSmallSpace),
         "\"Electrode\" tag with invalid \"position\" definition. Label=Cz, position=4,5"},
        {"four position parts", modelXml(with(1, "4,5,6,7", {}), kSmallSpace), "invalid \"position\" definition"},
        {"30 then 33 numbers",
         modelXml({{"A", "0,0,0", ten}, {"B", "0,0,0", ten + " 31 32 33"}}, ten),
         "voxel count are not the same for each electrodes. (\"B\"=>11, \"A\"=>10)"},
        {"first electrode not a multiple of 3", modelXml(with(0, {}, "1 2 3 4"), kSmallSpace),
         "data count at electrode \"Fp1\" (=4) is not multiple of 3."},
        {"a source point too many", modelXml(kSmall, kSmallSpace + " 70"),
         "data count at sourcespace (7) differs from data count at electrodes (6)."},
        {"not a number", modelXml(with(2, {}, "1 2 3 4 5 six"), kSmallSpace), "data could not be interpreted as double: six"},
        {"not the schema's", QByteArray("<Other/>"), "Validation of"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Folder f("malformed");
        f.write("Bad.xml", c.xml);
        LogCapture log;
        Model m;
        EXPECT_EQ(f.read("Bad.xml", m), -1);
        EXPECT_TRUE(LogCapture::anyContains(c.message)) << LogCapture::all().toStdString();
    }

    // A missing file fails even when a cache for its base name exists.
    Folder f("missing");
    f.write("Gone.xml", modelXml(kSmall, kSmallSpace));
    Model m;
    ASSERT_EQ(f.read("Gone.xml", m), 0);
    QFile::remove(f.dir + "/Gone.xml");
    LogCapture log;
    EXPECT_EQ(f.read("Gone.xml", m), -1);
    EXPECT_TRUE(LogCapture::anyContains("error opening file \"" + f.dir + "/Gone.xml\" for read."));
}

// The cache folder is the machine-wide "ORV" folder; when it cannot be made, no read succeeds.
TEST(HeadModelCommonTest, WithoutItsCacheFolderEveryReadFails)
{
    Folder f("nofolder");
    f.write("Small.xml", modelXml(kSmall, kSmallSpace));
    const QString orv = QuorvexTest::machineDataDir() + "/ORV";
    QDir(orv).removeRecursively();
    ASSERT_TRUE(QuorvexTest::writeFile(orv, "a file where the folder belongs"));
    LogCapture log;
    Model m;
    EXPECT_EQ(f.read("Small.xml", m), -1);
    EXPECT_TRUE(LogCapture::anyContains("saveHeadModelToCacheFile() call returned error."));
    QFile::remove(orv);
}
