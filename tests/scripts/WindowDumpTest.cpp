// The screenshots of scripts/run.sh: an X window dump (xwd) turned into a PNG by
// scripts/xwd_to_png.py, which says whether the picture was made.
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

const QString converter = QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/xwd_to_png.py");

// A dump as Xvfb's root window gives it: 32 bits per pixel, TrueColor, least significant byte
// first, no colour map; pixel (x, y) has red x, green y and blue 200. `keptBytes` cuts the pixels
// short, as a dump whose writer was stopped.
QByteArray dump(int width, int height, int keptBytes = -1)
{
    const quint32 header[25] = {100, 7, 2, 24, quint32(width), quint32(height), 0, 0, 32, 0, 32, 32,
                                quint32(width * 4), 4, 0xff0000, 0xff00, 0xff, 8, 0, 0,
                                quint32(width), quint32(height), 0, 0, 0};
    QByteArray data;
    for (quint32 field : header) {
        char be[4];
        qToBigEndian(field, be);
        data.append(be, 4);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data.append(char(200)).append(char(y)).append(char(x)).append(char(0));
    if (keptBytes >= 0)
        data.truncate(100 + keptBytes);
    return data;
}

// `fileBlocks` >= 0 limits the size of the files the converter may write (blocks of the shell's
// ulimit), as a disk that fills up while the picture is written.
int convert(const QString &in, const QString &out, QByteArray &err, int fileBlocks = -1)
{
    QByteArray stdOut;
    if (fileBlocks < 0)
        return QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), {converter, in, out}, QByteArray(), &stdOut,
                                       &err, 60000);
    return QuorvexTest::runProgram(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"),
                                    QStringLiteral("trap '' XFSZ; ulimit -f %1; exec /usr/bin/python3 \"$0\" \"$@\"")
                                        .arg(fileBlocks),
                                    converter, in, out},
                                   QByteArray(), &stdOut, &err, 60000);
}

TEST(WindowDump, AWholeDumpBecomesItsPicture)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("xwd"));
    ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/in.xwd"), dump(6, 3)));
    QByteArray err;
    ASSERT_EQ(convert(dir + QStringLiteral("/in.xwd"), dir + QStringLiteral("/out.png"), err), 0) << err.constData();
    const QByteArray png = QuorvexTest::readFile(dir + QStringLiteral("/out.png"));
    ASSERT_GT(png.size(), 24);
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 16), 6u);
    EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 20), 3u);
}

// A dump or a picture that is not whole fails the conversion, so that the run reports the
// screenshot as not taken instead of printing the path of a picture that is partly black or was
// never written.
TEST(WindowDump, WhatIsNotWholeFailsTheConversion)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("xwd"));
    const struct {
        const char *what;
        QByteArray dump;
        QString out;
        int fileBlocks;
    } cases[] = {
        {"a dump cut in its second row", dump(6, 3, 6 * 4 + 8), dir + QStringLiteral("/cut.png"), -1},
        {"a dump cut in its last pixel", dump(6, 3, 6 * 3 * 4 - 1), dir + QStringLiteral("/last.png"), -1},
        {"a picture the disk has no room for", dump(6, 3), QStringLiteral("/dev/full"), -1},
        // No file of the picture's name stays behind: the screenshot folder would hold a broken
        // picture under the name of one the run says it could not take.
        {"a picture the disk fills up under", dump(6, 3), dir + QStringLiteral("/full.png"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString in = dir + QStringLiteral("/in.xwd");
        ASSERT_TRUE(QuorvexTest::writeFile(in, c.dump));
        QByteArray err;
        EXPECT_NE(convert(in, c.out, err, c.fileBlocks), 0);
        EXPECT_FALSE(err.trimmed().isEmpty());
        if (c.out.startsWith(dir)) {
            EXPECT_FALSE(QFile::exists(c.out));
            EXPECT_EQ(QDir(dir).entryList(QDir::Files).join(QStringLiteral(", ")).toStdString(), "in.xwd");
        }
    }
}

}  // namespace
