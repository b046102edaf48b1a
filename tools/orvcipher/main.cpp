// orv-cipher: enciphers a plain algorithm file into its stored ".enc" form, or deciphers one
// back, with the installation's general key (the key file of AESKeys, else the built-in key).
// The build uses it to produce the installed algorithm files from the plain XML sources.
//
//   orv-cipher encipher <plain file> <enciphered file>
//   orv-cipher decipher <enciphered file> <plain file>
//
// Exit codes: 0 done, 1 wrong arguments, 2 a file could not be read or written, 3 the key is
// not usable.
#include "AlgorithmCipher.h"
#include "Algorithm.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: orv-cipher encipher <plain file> <enciphered file>\n"
                 "       orv-cipher decipher <enciphered file> <plain file>\n");
    return 1;
}

void report(const QString &text)
{
    std::fprintf(stderr, "orv-cipher: %s\n", qPrintable(text));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) return usage();
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString inPath = QString::fromLocal8Bit(argv[2]);
    const QString outPath = QString::fromLocal8Bit(argv[3]);
    const bool encipher = mode == QLatin1String("encipher");
    if (!encipher && mode != QLatin1String("decipher")) return usage();

    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("cannot open %1: %2").arg(inPath, in.errorString()));
        return 2;
    }
    const QByteArray bytes = in.read(Algorithm::kMaxFileBytes + 1);
    if (in.error() != QFileDevice::NoError) {
        report(QStringLiteral("cannot read %1: %2").arg(inPath, in.errorString()));
        return 2;
    }
    if (bytes.size() > Algorithm::kMaxFileBytes) {
        report(QStringLiteral("%1 is larger than %2 bytes").arg(inPath).arg(Algorithm::kMaxFileBytes));
        return 2;
    }

    QByteArray result;
    QString error;
    const bool ok = encipher ? AlgorithmCipher::encipherBytes(bytes, result, error)
                             : AlgorithmCipher::decipherBytes(bytes, result, error);
    if (!ok) {
        report(error);
        return 3;
    }
    if (!encipher) result = AlgorithmCipher::cutAfterLastTag(result);

    // Written whole or not at all, so a failed build step never leaves a truncated file behind.
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.commit()) {
        report(QStringLiteral("cannot write %1: %2").arg(outPath, out.errorString()));
        return 2;
    }
    return 0;
}
