// quorvex-pdf: lays out one of our own documents (a small HTML text) as a PDF at build time.
//
//   quorvex-pdf <source.html> <output.pdf>
//
// The text is set by Qt's rich-text layout on A4 pages with the installation's sans-serif font;
// the document's <title> becomes the PDF title. The output is written beside its final name and
// moved there only when complete, so an interrupted build leaves no half document behind; a
// target that is no regular file (a device, a FIFO) is refused rather than replaced.
//
// Exit codes: 0 written; 1 the source cannot be read or the PDF cannot be written; 2 unusable
// command line (a target that is the source included).
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>

int main(int argc, char **argv)
{
    // A build machine has no display; the layout needs fonts only.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2) {
        err << "usage: quorvex-pdf <source.html> <output.pdf>\n";
        return 2;
    }
    // The finished file takes the target's place: named as the source (by another spelling or
    // through a link as well), it would replace the document it was laid out from.
    const QString sourcePath = QFileInfo(args.at(0)).canonicalFilePath();
    if (!sourcePath.isEmpty() && sourcePath == QFileInfo(args.at(1)).canonicalFilePath()) {
        err << "quorvex-pdf: " << args.at(1) << ": is the source; the document is written to another file\n";
        return 2;
    }
    QFile source(args.at(0));
    if (!source.open(QIODevice::ReadOnly)) {
        err << "quorvex-pdf: " << args.at(0) << ": " << source.errorString() << "\n";
        return 1;
    }
    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    // A read that fails part-way (a failing disk, a lost share) ends readAll early: what came is
    // no document.
    const QByteArray html = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        err << "quorvex-pdf: " << args.at(0) << ": " << source.errorString() << "\n";
        return 1;
    }
    document.setHtml(QString::fromUtf8(html));

    // The finished file is moved over the target: a target that is no regular file (a device,
    // a FIFO, also through a link) would be replaced by a regular file, so it is refused.
    const QFileInfo target(args.at(1));
    if (target.exists() && !target.isFile()) {
        err << "quorvex-pdf: " << args.at(1) << ": not a regular file; a document is written to a regular file only\n";
        return 1;
    }
    QSaveFile output(args.at(1));
    if (!output.open(QIODevice::WriteOnly)) {
        err << "quorvex-pdf: " << args.at(1) << ": " << output.errorString() << "\n";
        return 1;
    }
    {
        QPdfWriter writer(&output);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 18, 20, 18),
                                         QPageLayout::Millimeter));
        writer.setResolution(300);
        writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        writer.setCreator(QStringLiteral("Quorvex"));
        // Prints page by page; the writer finishes the file when it goes out of scope.
        document.print(&writer);
    }
    // The document's end is still in the write buffer, and commit does not report a failure to
    // write it out (a full disk): the flush does, so a cut document never takes the target's name.
    if (!output.flush() || !output.commit()) {
        err << "quorvex-pdf: " << args.at(1) << ": " << output.errorString() << "\n";
        return 1;
    }
    return 0;
}
