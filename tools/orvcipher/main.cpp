// orv-cipher: enciphers a plain algorithm file into its stored ".enc" form, or deciphers one
// back, with the installation's general key (the key file of AESKeys, else the built-in key).
// The build uses it to produce the installed algorithm files from the plain XML sources.
//
//   orv-cipher encipher <plain file> <enciphered file>
//   orv-cipher decipher <enciphered file> <plain file>
//   orv-cipher encipher-model <network file> <enciphered ".dat" file>
//
// encipher-model writes a trained network as the model runners read it: AES-256 in ECB mode
// with the installation's model key over the bytes zero-filled to whole blocks, no other framing
// (the runner cuts the deciphered bytes to the model byte size of its parameter file).
//
// Exit codes: 0 done, 1 wrong arguments, 2 a file could not be read or written, 3 the key is
// not usable.
#include "AlgorithmCipher.h"
#include "Algorithm.h"
#include "AESKeys.h"
#include "AES_Encrypt.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: orv-cipher encipher <plain file> <enciphered file>\n"
                 "       orv-cipher decipher <enciphered file> <plain file>\n"
                 "       orv-cipher encipher-model <network file> <enciphered file>\n");
    return 1;
}

void report(const QString &text)
{
    std::fprintf(stderr, "orv-cipher: %s\n", qPrintable(text));
}

// A network file far beyond what the runners load is a wrong path, not a network.
constexpr qint64 kMaxNetworkBytes = qint64(512) * 1024 * 1024;

class ModelBlocks : public AES_Encrypt_Model
{
public:
    QByteArray encipher(const QByteArray &plain)
    {
        keyExpansion();
        QByteArray padded = plain;
        padded.append(QByteArray((16 - padded.size() % 16) % 16, '\0'));
        QByteArray result(padded.size(), '\0');
        for (int at = 0; at < padded.size(); at += 16) {
            std::memcpy(in, padded.constData() + at, 16);
            encryptBlock();
            std::memcpy(result.data() + at, out, 16);
        }
        return result;
    }
};

int encipherModel(const QString &inPath, const QString &outPath)
{
    if (!AESKeys::isUsable()) {
        report(QStringLiteral("the model key is not usable: ") + AESKeys::errorText());
        return 3;
    }
    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("cannot open %1: %2").arg(inPath, in.errorString()));
        return 2;
    }
    const QByteArray bytes = in.read(kMaxNetworkBytes + 1);
    if (in.error() != QFileDevice::NoError || bytes.isEmpty() || bytes.size() > kMaxNetworkBytes) {
        report(QStringLiteral("cannot read %1 as a network file (%2 bytes): %3")
                   .arg(inPath)
                   .arg(bytes.size())
                   .arg(in.errorString()));
        return 2;
    }
    const QByteArray result = ModelBlocks().encipher(bytes);
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.commit()) {
        report(QStringLiteral("cannot write %1: %2").arg(outPath, out.errorString()));
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) return usage();
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString inPath = QString::fromLocal8Bit(argv[2]);
    const QString outPath = QString::fromLocal8Bit(argv[3]);
    if (mode == QLatin1String("encipher-model")) return encipherModel(inPath, outPath);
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
