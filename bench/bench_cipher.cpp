// Throughput of the text cipher on a day's audit log (1 MiB of text), which is re-enciphered as
// a whole at every audit entry. The anchor, in the same run: OpenSSL's EVP AES-256-ECB over the
// same zero-padded bytes followed by EVP_EncodeBlock (and EVP_DecodeBlock plus EVP for the way
// back), beside a memcpy of the same size for the machine's scale.
#include "AES_Decrypt.h"
#include "AES_Encrypt.h"
#include "AESKeys.h"
#include "BenchTiming.h"

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <cstring>
#include <malloc.h>
#include <vector>

namespace {

constexpr int kTextBytes = 1024 * 1024;

QString auditLogText()
{
    QString t;
    int i = 0;
    while (t.toUtf8().size() < kTextBytes) {
        QString chunk;
        for (int k = 0; k < 256; ++k, ++i)
            chunk += QStringLiteral("2024-06-11 08:%1:%2 Transaction: Benutzer müller öffnet Aufzeichnung %3\n")
                         .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                         .arg(i);
        t += chunk;
    }
    QByteArray utf8 = t.toUtf8();
    utf8.truncate(kTextBytes);
    // Cut back to whole characters.
    while (!utf8.isEmpty() && (utf8.back() & 0xc0) == 0x80) utf8.chop(1);
    if (!utf8.isEmpty() && (utf8.back() & 0x80)) utf8.chop(1);
    return QString::fromUtf8(utf8);
}

void settingsKey(unsigned char key[32])
{
    for (int i = 0; i < 32; ++i) key[i] = AESKeys::keyByte(AESKeys::Role::Settings, i);
}

// The anchor: what the stored form needs, written straight on OpenSSL.
QByteArray opensslEncryptToBase64(const unsigned char key[32], const QByteArray &utf8)
{
    const int n = utf8.size();
    const int total = n - n % 16 + 16;
    std::vector<unsigned char> data(size_t(total), 0);
    std::memcpy(data.data(), utf8.constData(), size_t(n));
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    int written = 0;
    EVP_EncryptUpdate(context, data.data(), &written, data.data(), total);
    EVP_CIPHER_CTX_free(context);
    QByteArray text(4 * ((total + 2) / 3), Qt::Uninitialized);
    EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), data.data(), total);
    return text;
}

QByteArray opensslDecryptFromBase64(const unsigned char key[32], const QByteArray &base64)
{
    std::vector<unsigned char> data(size_t(base64.size() / 4 * 3 + 16));
    int len = EVP_DecodeBlock(data.data(), reinterpret_cast<const unsigned char *>(base64.constData()), base64.size());
    if (base64.endsWith("==")) len -= 2;
    else if (base64.endsWith('=')) len -= 1;
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(context, EVP_aes_256_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    int written = 0;
    EVP_DecryptUpdate(context, data.data(), &written, data.data(), len);
    EVP_CIPHER_CTX_free(context);
    const void *zero = std::memchr(data.data(), 0, size_t(len));
    return QByteArray(reinterpret_cast<const char *>(data.data()),
                      zero ? int(static_cast<const unsigned char *>(zero) - data.data()) : 0);
}

}  // namespace

int main(int argc, char **argv)
{
    // --steady-heap: glibc keeps freed memory instead of handing it back, for anchor and cipher
    // alike, so both are measured without the cost of faulting fresh pages in (which dominates on
    // some virtual machines). Without it the heap behaves as in the programs.
    if (argc > 1 && std::strcmp(argv[1], "--steady-heap") == 0) {
        mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
        std::printf("heap: steady (no trimming, no mmap for large blocks)\n");
    } else {
        std::printf("heap: as in the programs (run with --steady-heap to leave page faults out)\n");
    }
    const QString text = auditLogText();
    const QByteArray utf8 = text.toUtf8();
    unsigned char key[32];
    settingsKey(key);
    const QByteArray stored = AES_Encrypt_Config().encryptUtf8ToBase64(utf8);
    const QString storedText = QString::fromLatin1(stored);
    if (stored != opensslEncryptToBase64(key, utf8) || AES_Decrypt_Config().decryptFromBase64(storedText) != text) {
        std::fprintf(stderr, "the cipher and the anchor disagree\n");
        return 1;
    }
    const double mb = utf8.size() / 1e6;
    std::printf("text: %d UTF-8 bytes, stored form %d bytes\n", utf8.size(), stored.size());

    std::vector<char> from(size_t(utf8.size()), 'x');
    std::vector<char> to(size_t(utf8.size()));
    volatile int sink = 0;
    std::vector<BenchTiming::Case> cases = {
        {"memcpy 1 MiB", [&] { std::memcpy(to.data(), from.data(), from.size()); sink = sink + to[size_t(sink) % to.size()]; }, mb, {}},
        {"anchor: EVP AES-256-ECB + EVP_EncodeBlock", [&] { sink = sink + opensslEncryptToBase64(key, utf8).size(); }, mb, {}},
        {"encryptUtf8ToBase64 (UTF-8 in, Base64 bytes out)", [&] { sink = sink + AES_Encrypt_Config().encryptUtf8ToBase64(utf8).size(); }, mb, {}},
        {"encryptToBase64 (QString in and out)", [&] { sink = sink + AES_Encrypt_Config().encryptToBase64(text).size(); }, mb, {}},
        {"anchor: EVP_DecodeBlock + EVP AES-256-ECB", [&] { sink = sink + opensslDecryptFromBase64(key, stored).size(); }, mb, {}},
        {"decryptExactlyFromBase64 (bytes in and out)", [&] { QByteArray back; AES_Decrypt_Config().decryptExactlyFromBase64(stored, back); sink = sink + back.size(); }, mb, {}},
        {"decryptFromBase64 (QString in and out)", [&] { sink = sink + AES_Decrypt_Config().decryptFromBase64(storedText).size(); }, mb, {}},
    };
    BenchTiming::runRounds(cases, 21, 5);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[2], cases[1]);
    BenchTiming::ratio(cases[3], cases[1]);
    BenchTiming::ratio(cases[5], cases[4]);
    BenchTiming::ratio(cases[6], cases[4]);
    return 0;
}
