// orv-cipher as a child process: an enciphered file deciphers back to its document; a file cut
// short fails the run with a message and leaves the earlier plain file.
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QFile>

#include <string>

namespace {

const QString kProgram = QStringLiteral(ORV_CIPHER_PROGRAM);

struct CipherRun
{
    int code = -1;
    QByteArray err;
};

CipherRun cipher(const QString &mode, const QString &in, const QString &out)
{
    CipherRun r;
    QByteArray stdOut;
    r.code = QuorvexTest::runProgram(kProgram, {mode, in, out}, QByteArray(), &stdOut, &r.err);
    return r;
}

// A document of whole blocks followed by a line end, so that its last block holds nothing but
// the line end and the filler: a cut inside that block loses no character of the document.
QByteArray documentEndingAtABlock()
{
    QByteArray doc("<algorithm><name>Spikes</name></algorithm>");
    doc.insert(doc.indexOf("</name>"), QByteArray((16 - doc.size() % 16) % 16, 'x'));
    EXPECT_EQ(doc.size() % 16, 0);
    return doc + '\n';
}

TEST(OrvCipher, AWholeFileDeciphersToItsDocument)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("cipher_whole"));
    const QByteArray doc = documentEndingAtABlock();
    ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/plain.xml"), doc));
    const CipherRun enc = cipher(QStringLiteral("encipher"), dir + QStringLiteral("/plain.xml"), dir + QStringLiteral("/alg.enc"));
    ASSERT_EQ(enc.code, 0) << enc.err.toStdString();
    EXPECT_EQ(QuorvexTest::readFile(dir + QStringLiteral("/alg.enc")).size() % 16, 0);
    const CipherRun dec = cipher(QStringLiteral("decipher"), dir + QStringLiteral("/alg.enc"), dir + QStringLiteral("/back.xml"));
    EXPECT_EQ(dec.code, 0) << dec.err.toStdString();
    EXPECT_EQ(QuorvexTest::readFile(dir + QStringLiteral("/back.xml")), doc.trimmed());
}

// The tool writes whole blocks only; a file whose length is not a whole number of blocks has
// lost bytes (a copy broken off), even where what deciphers of it still reads as a document.
TEST(OrvCipher, AFileCutInsideItsLastBlockFails)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("cipher_cut"));
    ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/plain.xml"), documentEndingAtABlock()));
    const CipherRun enc = cipher(QStringLiteral("encipher"), dir + QStringLiteral("/plain.xml"), dir + QStringLiteral("/alg.enc"));
    ASSERT_EQ(enc.code, 0) << enc.err.toStdString();
    const QByteArray whole = QuorvexTest::readFile(dir + QStringLiteral("/alg.enc"));
    ASSERT_EQ(whole.size() % 16, 0);
    for (const int lost : {1, 8, 15}) {
        SCOPED_TRACE(lost);
        const QString cut = dir + QStringLiteral("/cut.enc");
        const QString target = dir + QStringLiteral("/old.xml");
        ASSERT_TRUE(QuorvexTest::writeFile(cut, whole.left(whole.size() - lost)));
        ASSERT_TRUE(QuorvexTest::writeFile(target, "<old/>"));
        const CipherRun dec = cipher(QStringLiteral("decipher"), cut, target);
        EXPECT_EQ(dec.code, 2) << dec.err.toStdString();
        EXPECT_TRUE(dec.err.contains("cut")) << dec.err.toStdString();
        EXPECT_EQ(QuorvexTest::readFile(target), QByteArray("<old/>"));
    }
}

// The input named again as the output, by its path or through a link to it: whatever the mode,
// the result would take the input's place (a plain source gone for its enciphered form). The
// command line is refused and the input stays as it was.
TEST(OrvCipher, TheInputIsNeverTheOutput)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("cipher_same"));
    const QByteArray doc = documentEndingAtABlock();
    ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/plain.xml"), doc));
    ASSERT_EQ(cipher(QStringLiteral("encipher"), dir + QStringLiteral("/plain.xml"), dir + QStringLiteral("/alg.enc")).code, 0);
    const QByteArray enciphered = QuorvexTest::readFile(dir + QStringLiteral("/alg.enc"));
    struct Case
    {
        const char *mode;
        const char *input;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"encipher", "plain.xml", doc},
        {"decipher", "alg.enc", enciphered},
        {"encipher-model", "plain.xml", doc},
    };
    for (const Case &c : cases)
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string(c.mode) + (throughLink ? " through a link" : " by its path"));
            const QString input = dir + QLatin1Char('/') + QLatin1String(c.input);
            ASSERT_TRUE(QuorvexTest::writeFile(input, c.bytes));
            QString output = input;
            if (throughLink) {
                output = dir + QStringLiteral("/link");
                QFile::remove(output);
                ASSERT_TRUE(QFile::link(input, output));
            }
            const CipherRun r = cipher(QLatin1String(c.mode), input, output);
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("is the input")) << r.err.toStdString();
            EXPECT_EQ(QuorvexTest::readFile(input), c.bytes);
        }
}

}  // namespace
