// orv-cipher: enciphers a plain algorithm file into its stored ".enc" form, or deciphers one
// back, with the installation's general key (the key file of AESKeys, else the built-in key).
// The build uses it to produce the installed algorithm files from the plain XML sources.
//
//   orv-cipher encipher <plain file> <enciphered file>
//   orv-cipher decipher <enciphered file> <plain file>
//   orv-cipher encipher-model <network file> <enciphered ".dat" file> [<plain byte size>]
//
// encipher-model writes a trained network as the model runners read it: AES-256 in ECB mode
// with the installation's model key over the bytes zero-filled to whole blocks, no other framing
// (the runner cuts the deciphered bytes to the model byte size of its parameter file). With a
// plain byte size (for a reader that cuts at a fixed size), the network is first filled up to
// exactly that size with one length-delimited field of a number no network format uses, which
// protocol-buffer readers skip; a network larger than that size is refused.
//
// Exit codes: 0 done, 1 wrong arguments (an output that is the input included), 2 a file could
// not be read or written, 3 the key is not usable.
#include "AlgorithmCipher.h"
#include "Algorithm.h"
#include "AESKeys.h"
#include "AES_Encrypt.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: orv-cipher encipher <plain file> <enciphered file>\n"
                 "       orv-cipher decipher <enciphered file> <plain file>\n"
                 "       orv-cipher encipher-model <network file> <enciphered file> [<plain byte size>]\n");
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

int varintBytes(qint64 value)
{
    int n = 1;
    while (value >= 128) {
        value >>= 7;
        ++n;
    }
    return n;
}

// The network followed by an unknown field (number 1000, length-delimited) that makes it exactly
// `size` bytes (the network itself when it has that size); empty when no such field fits (one
// or two bytes of room). Where the length's shortest varint would leave the field a byte short or
// over, the length is written with more bytes than it needs (continuation bits over zero
// groups), which protocol-buffer readers take as the same number: every room of three bytes or
// more fits.
QByteArray fillNetwork(const QByteArray &network, qint64 size)
{
    const qint64 room = size - network.size();
    if (room == 0)  // already the size: nothing to add
        return network;
    const unsigned char tag[] = {0xC2, 0x3E};  // (1000 << 3) | 2 as a varint
    for (int lengthBytes = 1; lengthBytes <= 5; ++lengthBytes) {
        const qint64 payload = room - qint64(sizeof tag) - lengthBytes;
        if (payload < 0 || varintBytes(payload) > lengthBytes) continue;
        QByteArray out = network;
        out.append(reinterpret_cast<const char *>(tag), int(sizeof tag));
        qint64 v = payload;
        for (int i = 0; i < lengthBytes; ++i) {
            out.append(char((v & 0x7F) | (i + 1 < lengthBytes ? 0x80 : 0)));
            v >>= 7;
        }
        out.append(QByteArray(int(payload), '\0'));
        return out;
    }
    return QByteArray();
}

int encipherModel(const QString &inPath, const QString &outPath, qint64 plainSize)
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
    QByteArray plain = bytes;
    if (plainSize > 0) {
        plain = plainSize <= kMaxNetworkBytes ? fillNetwork(bytes, plainSize) : QByteArray();
        if (plain.isEmpty()) {
            report(QStringLiteral("%1 (%2 bytes) cannot be filled up to %3 bytes").arg(inPath).arg(bytes.size()).arg(plainSize));
            return 2;
        }
    }
    const QByteArray result = ModelBlocks().encipher(plain);
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.flush() || !out.commit()) {
        report(QStringLiteral("cannot write %1: %2").arg(outPath, out.errorString()));
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) return usage();
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString inPath = QString::fromLocal8Bit(argv[2]);
    const QString outPath = QString::fromLocal8Bit(argv[3]);
    // The result takes the output's place: named as the input (by another spelling or through a
    // link as well), it would replace the file it was made from.
    const QString inCanonical = QFileInfo(inPath).canonicalFilePath();
    if (!inCanonical.isEmpty() && inCanonical == QFileInfo(outPath).canonicalFilePath()) {
        report(QStringLiteral("%1 is the input; the result is written to another file").arg(outPath));
        return 1;
    }
    if (mode == QLatin1String("encipher-model")) {
        qint64 plainSize = 0;
        if (argc == 5) {
            bool ok = false;
            plainSize = QString::fromLocal8Bit(argv[4]).toLongLong(&ok);
            if (!ok || plainSize <= 0) return usage();
        }
        return encipherModel(inPath, outPath, plainSize);
    }
    if (argc != 4) return usage();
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
    if (!encipher) {
        result = AlgorithmCipher::cutAfterLastTag(result);
        // Bytes enciphered with another key, or not enciphered at all, decipher to noise, not to
        // XML: written, it would replace a good file as if it had been deciphered.
        // An editor may start the plain file with the UTF-8 byte order mark, which XML allows.
        QByteArray text = result;
        if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
        text = text.trimmed();
        if (!bytes.isEmpty() && (!text.startsWith('<') || result.contains('\0'))) {
            report(QStringLiteral("%1 holds no algorithm enciphered with this installation's key").arg(inPath));
            return 2;
        }
        // encipher writes whole 16-byte blocks only: an enciphered file that ends inside a block
        // has lost bytes, even where the filler was all it lost and the rest still reads as a
        // document.
        if (bytes.size() % 16 != 0) {
            report(QStringLiteral("%1 is cut short: its %2 bytes end inside a 16-byte block").arg(inPath).arg(bytes.size()));
            return 2;
        }
        // A cut or altered file deciphers to a document that breaks off or holds noise where
        // blocks are missing or changed.
        QXmlStreamReader reader(result);
        while (!bytes.isEmpty() && !reader.atEnd()) reader.readNext();
        if (reader.hasError()) {
            report(QStringLiteral("%1 deciphers to no whole XML document (cut short or damaged): %2")
                       .arg(inPath, reader.errorString()));
            return 2;
        }
    }

    // Written whole or not at all, so a failed build step never leaves a truncated file behind. A
    // small result is only buffered by write, and commit does not report a failure to write it
    // out: the flush does.
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.flush() || !out.commit()) {
        report(QStringLiteral("cannot write %1: %2").arg(outPath, out.errorString()));
        return 2;
    }
    return 0;
}
