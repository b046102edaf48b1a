// quorvex-pdf as a child process: a regular target (new or already there) gets the whole PDF;
// a target that is not a regular file stays the node it was and the run fails with a message.
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const QString kProgram = QStringLiteral(QUORVEX_PDF_PROGRAM);

struct PdfRun
{
    int code = -1;
    QByteArray err;
};

PdfRun layOut(const QString &source, const QString &target)
{
    PdfRun r;
    QByteArray out;
    r.code = QuorvexTest::runProgram(kProgram, {source, target}, QByteArray(), &out, &r.err);
    return r;
}

QString sourceIn(const QString &dir)
{
    const QString path = dir + QStringLiteral("/doc.html");
    EXPECT_TRUE(QuorvexTest::writeFile(path, "<html><head><title>Help</title></head><body><p>Text.</p></body></html>"));
    return path;
}

TEST(QuorvexPdf, ARegularTargetGetsTheWholeDocument)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("pdf_regular"));
    const QString source = sourceIn(dir);
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an older document" : "no document yet");
        const QString target = dir + (existing ? QStringLiteral("/old.pdf") : QStringLiteral("/new.pdf"));
        if (existing) {
            ASSERT_TRUE(QuorvexTest::writeFile(target, "an older document"));
        }
        const PdfRun r = layOut(source, target);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        const QByteArray pdf = QuorvexTest::readFile(target);
        EXPECT_TRUE(pdf.startsWith("%PDF-")) << pdf.left(32).toStdString();
        EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    }
}

// A document that cannot be written out in full (a full disk, here a file size limit just below
// its size, so that only its last buffered bytes fail) fails the run and leaves the earlier file.
TEST(QuorvexPdf, ADocumentCutShortNeverReplacesTheEarlierOne)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("pdf_limit"));
    const QString source = sourceIn(dir);
    const QString whole = dir + QStringLiteral("/whole.pdf");
    const PdfRun first = layOut(source, whole);
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const qint64 size = QFileInfo(whole).size();
    ASSERT_GT(size, 16);

    const QString target = dir + QStringLiteral("/old.pdf");
    ASSERT_TRUE(QuorvexTest::writeFile(target, "an older document"));
    const QString limited = QStringLiteral("import os, resource, signal, sys\n"
                                           "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
                                           "limit = int(sys.argv[1])\n"
                                           "resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))\n"
                                           "os.execv(sys.argv[2], sys.argv[2:])\n");
    PdfRun r;
    QByteArray out;
    r.code = QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                     {QStringLiteral("-c"), limited, QString::number(size - 8), kProgram, source, target},
                                     QByteArray(), &out, &r.err);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(QuorvexTest::readFile(target), QByteArray("an older document"))
        << "the file now holds " << QFileInfo(target).size() << " of " << size << " bytes";
}

// A source whose read fails part-way (a failing disk, a lost network share; here the program's
// own memory file, whose reading at its start fails with an I/O error) is no document: the run
// fails with the reason and the earlier PDF stays.
TEST(QuorvexPdf, ASourceWhoseReadFailsIsNoDocument)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("pdf_read_error"));
    const QString target = dir + QStringLiteral("/old.pdf");
    ASSERT_TRUE(QuorvexTest::writeFile(target, "an older document"));
    const PdfRun r = layOut(QStringLiteral("/proc/self/mem"), target);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("/proc/self/mem: ")) << r.err.toStdString();
    EXPECT_EQ(QuorvexTest::readFile(target), QByteArray("an older document"));
}

// A FIFO stands for every node that is not a regular file (a device such as /dev/null run as
// root): moving the finished file there would replace the node by a regular file.
TEST(QuorvexPdf, ATargetThatIsNoRegularFileIsNeverReplaced)
{
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "a link to a FIFO" : "a FIFO");
        const QString dir = QuorvexTest::newScratchDir(QStringLiteral("pdf_special"));
        const QString source = sourceIn(dir);
        const QString fifo = dir + QStringLiteral("/out.pdf");
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString target = fifo;
        if (throughLink) {
            target = dir + QStringLiteral("/link.pdf");
            ASSERT_TRUE(QFile::link(fifo, target));
        }
        const PdfRun r = layOut(source, target);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QFile::encodeName(target) + ": not a regular file")) << r.err.toStdString();
        struct stat node = {};
        ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &node), 0);
        EXPECT_TRUE(S_ISFIFO(node.st_mode)) << "the FIFO was replaced, mode " << std::oct << node.st_mode;
        EXPECT_EQ(QFileInfo(target).isSymLink(), throughLink);
    }
}

// The source named again as the target, by the same path, by another spelling of it or through
// a link: the finished PDF would take the source's place and the document's text would be gone.
// The run is refused as a command line that cannot be meant, and the source stays as it was.
TEST(QuorvexPdf, TheSourceIsNeverTheTarget)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("pdf_same"));
    const QString source = dir + QStringLiteral("/doc.html");
    ASSERT_TRUE(QFile::link(source, dir + QStringLiteral("/link.html")));
    for (const QString &target : {source, dir + QStringLiteral("/./doc.html"), dir + QStringLiteral("/link.html")}) {
        SCOPED_TRACE(target.toStdString());
        ASSERT_EQ(sourceIn(dir), source);
        const QByteArray text = QuorvexTest::readFile(source);
        const PdfRun r = layOut(source, target);
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("is the source")) << r.err.toStdString();
        EXPECT_EQ(QuorvexTest::readFile(source), text);
        EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/link.html")).isSymLink());
    }
}

}  // namespace
