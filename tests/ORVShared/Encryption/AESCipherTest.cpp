// The text cipher against FIPS-197 and against openssl as an independent implementation.
#include "CipherTestSupport.h"

// The block routines are internal to the library; the tests reach them to check both routes.
#include "../../../ORVShared/Encryption/sources/AESCore.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstring>
#include <vector>

using namespace CipherTestSupport;

namespace {

QByteArray hex(const char *digits) { return QByteArray::fromHex(digits); }

// A fixed test key; the role keys of the build are checked in the key tests.
const QByteArray kTestKey = hex("8f1c2e7a9b3d4c5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7a8b9cadbecfd0");

}  // namespace

// FIPS-197 Appendix C.3 (AES-256) through the block-level operations of both hierarchies.
TEST(AESBlock, Fips197Aes256KnownAnswer)
{
    const QByteArray key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray plain = hex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = hex("8ea2b7ca516745bfeafc49904b496089");

    KeyedEncrypt enc(key);
    enc.keyExpansion();
    EXPECT_EQ(enc.nk(), 8);
    EXPECT_EQ(enc.nr(), 14);
    EXPECT_EQ(enc.roundKeys(0), key.left(16));
    EXPECT_EQ(enc.roundKeys(1), key.mid(16));
    EXPECT_EQ(enc.roundKeys(14).toHex(), QByteArray("24fc79ccbf0979e9371ac23c6d68de36"));
    enc.setInput(plain);
    enc.encryptBlock();
    EXPECT_EQ(enc.output().toHex(), cipher.toHex());
    EXPECT_EQ(enc.stateAsBlock().toHex(), cipher.toHex());

    KeyedDecrypt dec(key);
    dec.keyExpansion();
    EXPECT_EQ(dec.nk(), 8);
    EXPECT_EQ(dec.nr(), 14);
    EXPECT_EQ(dec.roundKeys(14).toHex(), QByteArray("24fc79ccbf0979e9371ac23c6d68de36"));
    dec.setInput(cipher);
    dec.decryptBlock();
    EXPECT_EQ(dec.output().toHex(), plain.toHex());
    EXPECT_EQ(dec.stateAsBlock().toHex(), plain.toHex());
}

// Both bulk routes (processor instructions and tables) on many random blocks, against openssl.
// The block count is no multiple of the eight-block batches, so the tail loop runs as well.
TEST(AESBlock, BulkRoutesMatchOpenssl)
{
    QRandomGenerator random(20240611);
    const QByteArray key = randomBytes(random, 32);
    const QByteArray plain = randomBytes(random, 16 * 1037);

    unsigned char roundKey[AESCore::kRoundKeyBytes];
    AESCore::expandKey(reinterpret_cast<const unsigned char *>(key.constData()), roundKey);

    QString error;
    const QByteArray expected = QByteArray::fromBase64(opensslEncrypt(key, plain, error));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(expected.size(), plain.size());

    std::vector<AESCore::Route> routes{AESCore::Route::Portable, AESCore::Route::Auto};
    if (AESCore::hardwareAvailable()) routes.push_back(AESCore::Route::Hardware);
    for (AESCore::Route route : routes) {
        SCOPED_TRACE(static_cast<int>(route));
        QByteArray data = plain;
        auto *bytes = reinterpret_cast<unsigned char *>(data.data());
        AESCore::encryptBlocks(roundKey, bytes, 1037, route);
        EXPECT_TRUE(data == expected);
        AESCore::decryptBlocks(roundKey, bytes, 1037, route);
        EXPECT_TRUE(data == plain);
    }

    // The single-block routines work in place too.
    QByteArray block = plain.left(16);
    auto *bytes = reinterpret_cast<unsigned char *>(block.data());
    AESCore::encryptBlock(roundKey, bytes, bytes);
    EXPECT_EQ(block.toHex(), expected.left(16).toHex());
    AESCore::decryptBlock(roundKey, bytes, bytes);
    EXPECT_EQ(block.toHex(), plain.left(16).toHex());
}

namespace {

struct TextCase
{
    const char *name;
    QString text;
    QString comesBack;
    int base64Length;
};

QString longText()
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("Zeile %1: Überwachung läuft, Kanäle Fp1-F3 gemessen.\n").arg(i);
    return text;
}

}  // namespace

// Enciphered forms equal openssl's on the zero-padded UTF-8 bytes, have the stated length and
// decipher back (cut at U+0000 where the text holds one).
TEST(AESText, MatchesOpensslAndRoundTrips)
{
    const QString withNul = QStringLiteral("vorher") + QChar(0) + QStringLiteral("nachher");
    const QString umlauts = QString::fromUtf8("Größe: Übermaß, ähnlich, Öl");
    const QString longer = longText();
    auto lengthFor = [](int utf8Bytes) { return 4 * ((16 * (utf8Bytes / 16 + 1) + 2) / 3); };

    const TextCase cases[] = {
        {"empty", QString(), QString(), 24},
        {"15 bytes", QStringLiteral("fifteen bytes!!"), QStringLiteral("fifteen bytes!!"), 24},
        {"16 bytes", QStringLiteral("sixteen bytes!!!"), QStringLiteral("sixteen bytes!!!"), 44},
        {"17 bytes", QStringLiteral("seventeen bytes!!"), QStringLiteral("seventeen bytes!!"), 44},
        {"32 bytes, two equal blocks", QStringLiteral("0123456789abcdef0123456789abcdef"),
         QStringLiteral("0123456789abcdef0123456789abcdef"), 64},
        {"umlauts", umlauts, umlauts, lengthFor(umlauts.toUtf8().size())},
        {"U+0000 inside", withNul, QStringLiteral("vorher"), lengthFor(withNul.toUtf8().size())},
        {"long", longer, longer, lengthFor(longer.toUtf8().size())},
    };

    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString ours = KeyedEncrypt(kTestKey).encryptToBase64(c.text);
        EXPECT_EQ(ours.size(), c.base64Length);

        QString error;
        const QByteArray reference = opensslEncrypt(kTestKey, zeroPadded(c.text.toUtf8()), error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(ours.toLatin1(), reference);

        EXPECT_EQ(KeyedDecrypt(kTestKey).decryptFromBase64(ours), c.comesBack);
        // Same text, same key: the same stored form, every time.
        EXPECT_EQ(KeyedEncrypt(kTestKey).encryptToBase64(c.text), ours);
    }

    EXPECT_TRUE(KeyedEncrypt(kTestKey).encryptToBase64(QString()).endsWith(QStringLiteral("==")));
}

// Stored forms that went through editors or mail: every character outside the Base64 alphabet
// is skipped, and input with nothing decodable gives the empty text.
TEST(AESText, LenientBase64)
{
    const QString text = longText();
    const QString stored = KeyedEncrypt(kTestKey).encryptToBase64(text);

    QString broken = QStringLiteral("  \t");
    for (int i = 0; i < stored.size(); ++i) {
        broken += stored.at(i);
        if (i % 76 == 75) broken += QStringLiteral("\r\n");
        else if (i % 29 == 28) broken += QStringLiteral(" ");
        else if (i % 101 == 100) broken += QString::fromUtf8("\t*ä=\n");
    }
    broken += QStringLiteral("\n\n");
    EXPECT_EQ(KeyedDecrypt(kTestKey).decryptFromBase64(broken), text);

    const QString nothingDecodable[] = {QString(), QStringLiteral(" \r\n\t"),
                                        QString::fromUtf8("*!?.,;: äöü ===")};
    for (const QString &input : nothingDecodable) {
        SCOPED_TRACE(input.toStdString());
        const QString result = KeyedDecrypt(kTestKey).decryptFromBase64(input);
        EXPECT_TRUE(result.isEmpty());
    }
}

// The exact reading tells a stored form of this key from every other text: the form the cipher
// writes reads back, anything more, less or different is refused (the stored forms are made by
// openssl).
TEST(AESText, ExactReadingTakesOnlyTheStoredForm)
{
    QString error;
    auto stored = [&](const QByteArray &plain) {
        const QByteArray form = opensslEncrypt(kTestKey, plain, error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return form;
    };
    // 40 bytes of text and 8 of padding: 48 bytes, Base64 without '='.
    const QByteArray text48 = QByteArray(40, 'x');
    const QByteArray form48 = stored(zeroPadded(text48));
    // "hallo" and 11 bytes of padding: 16 bytes, Base64 ending in "==".
    const QByteArray form16 = stored(zeroPadded(QByteArrayLiteral("hallo")));
    ASSERT_FALSE(form48.contains('='));
    ASSERT_TRUE(form16.endsWith("=="));
    // 20 bytes of text and 12 of padding: 32 bytes, Base64 ending in one '='.
    const QByteArray form32 = stored(zeroPadded(QByteArray(20, 'y')));
    ASSERT_TRUE(form32.endsWith("=") && !form32.endsWith("=="));
    // The same bytes with the bits that the last character before '=' carries beyond them set:
    // decoders that look at whole bytes only read them as the stored form.
    auto unusedBitsSet = [](const QByteArray &form) {
        static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const int fill = form.endsWith("==") ? 2 : 1;
        QByteArray noisy = form;
        const int at = form.size() - fill - 1;
        noisy[at] = alphabet.at(alphabet.indexOf(form.at(at)) | (fill == 2 ? 0x0f : 0x03));
        return noisy;
    };
    ASSERT_EQ(QByteArray::fromBase64(unusedBitsSet(form16)), QByteArray::fromBase64(form16));
    ASSERT_EQ(QByteArray::fromBase64(unusedBitsSet(form32)), QByteArray::fromBase64(form32));

    struct Case
    {
        const char *name;
        QByteArray base64;
        bool exact;
        QByteArray text;  // when exact
    };
    const Case cases[] = {
        {"empty input", QByteArray(), true, QByteArray()},
        {"whole blocks, no '='", form48, true, text48},
        {"padded Base64", form16, true, QByteArrayLiteral("hallo")},
        {"padded by one '='", form32, true, QByteArray(20, 'y')},
        {"unused bits set before '=='", unusedBitsSet(form16), false, {}},
        {"unused bits set before '='", unusedBitsSet(form32), false, {}},
        {"UTF-8 text", stored(zeroPadded(QString::fromUtf8("Größe €").toUtf8())), true,
         QString::fromUtf8("Größe €").toUtf8()},
        {"blank in front", " " + form48, false, {}},
        {"line break after", form48 + "\n", false, {}},
        {"dashes after", form48 + "----", false, {}},
        {"dashes after '='", form16 + "----", false, {}},
        {"'=' inside", form48.left(20) + "=" + form48.mid(21), false, {}},
        {"'=' missing", form16.left(form16.size() - 2), false, {}},
        {"cut by a group", form48.left(form48.size() - 4), false, {}},
        {"no zero padding", stored(QByteArray(16, 'A')), false, {}},
        {"zero inside the text", stored(zeroPadded(QByteArray("ab\0cd", 5))), false, {}},
        {"no UTF-8", stored(zeroPadded(QByteArray("\xff\xfe", 2))), false, {}},
        {"17 bytes of padding", stored(QByteArray("abcdefghijklmno", 15) + QByteArray(17, '\0')), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray utf8 = "stale";
        EXPECT_EQ(KeyedDecrypt(kTestKey).decryptExactlyFromBase64(c.base64, utf8), c.exact);
        EXPECT_EQ(utf8, c.exact ? c.text : QByteArray());
    }
}

// Decoded data not made by our encipherment: no zero byte at all gives the empty text, and a
// length that is no multiple of 16 deciphers its short last block zero-completed and cut back.
TEST(AESText, ForeignCipherData)
{
    QString error;
    const QByteArray noZero = opensslEncrypt(kTestKey, QByteArray(32, 'A'), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(KeyedDecrypt(kTestKey).decryptFromBase64(QString::fromLatin1(noZero)).isEmpty());

    // A proper first block, then four stray bytes: the text still ends at the first block's zero.
    QByteArray data =
        QByteArray::fromBase64(opensslEncrypt(kTestKey, zeroPadded(QByteArrayLiteral("hallo")), error));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    data += QByteArrayLiteral("\x11\x22\x33\x44");
    EXPECT_EQ(KeyedDecrypt(kTestKey).decryptFromBase64(QString::fromLatin1(data.toBase64())),
              QStringLiteral("hallo"));

    // A zero-free first block followed by a short one: the result is whatever openssl gives for
    // the zero-completed blocks, cut to the decoded length and then at the first zero byte.
    const QByteArray firstBlock =
        QByteArray::fromBase64(opensslEncrypt(kTestKey, QByteArrayLiteral("ABCDEFGHIJKLMNOP"), error));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    // Most short blocks decipher to bytes without a zero, which ends in the empty text whatever
    // the details; one whose zero-completed form deciphers to a zero inside the kept bytes makes
    // the decoded length and the completion visible in the result.
    unsigned char roundKey[AESCore::kRoundKeyBytes];
    AESCore::expandKey(reinterpret_cast<const unsigned char *>(kTestKey.constData()), roundKey);
    QRandomGenerator random(7);
    QByteArray revealingTail;
    while (revealingTail.isEmpty()) {
        QByteArray candidate = randomBytes(random, 15) + QByteArray(1, '\0');
        unsigned char plain[16];
        AESCore::decryptBlock(roundKey, reinterpret_cast<const unsigned char *>(candidate.constData()), plain);
        if (std::memchr(plain, 0, 15)) revealingTail = candidate.left(15);
    }

    for (const QByteArray &tail : {QByteArray("\x01"), QByteArray("\x5a\xa5\x0f\xf0\x77"), revealingTail}) {
        SCOPED_TRACE(tail.toHex().toStdString());
        const QByteArray decoded = firstBlock + tail;
        QByteArray completed = decoded;
        completed.append(QByteArray(16 - tail.size(), '\0'));
        const QByteArray plain =
            opensslDecrypt(kTestKey, completed.toBase64(), error).left(decoded.size());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        const int zero = plain.indexOf('\0');
        const QString expected = zero < 0 ? QString() : QString::fromUtf8(plain.left(zero));
        if (tail == revealingTail) {
            EXPECT_TRUE(expected.startsWith(QStringLiteral("ABCDEFGHIJKLMNOP")));
        }

        // The same bytes written with padding, without it, with '=' and blanks between the
        // characters, and with the unused low bits of the last character set; Qt's lenient
        // decoding serves as the reference for what they hold.
        const QString padded = QString::fromLatin1(decoded.toBase64());
        const QString unpadded = QString::fromLatin1(decoded.toBase64(QByteArray::OmitTrailingEquals));
        QString scattered;
        for (QChar ch : padded) scattered += QStringLiteral("= ") + ch;
        QStringList forms{padded, unpadded, scattered};
        const int unusedBits = (6 * unpadded.size()) % 8;
        if (unusedBits > 0) {
            static const QString alphabet =
                QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
            QString noisy = unpadded;
            const int last = alphabet.indexOf(noisy.back());
            noisy.back() = alphabet.at(last | ((1 << unusedBits) - 1));
            forms << noisy;
        }
        for (const QString &stored : forms) {
            SCOPED_TRACE(stored.toStdString());
            ASSERT_EQ(QByteArray::fromBase64(stored.toUtf8()), decoded);
            EXPECT_EQ(KeyedDecrypt(kTestKey).decryptFromBase64(stored), expected);
        }
    }
}

// The six classes pair up by role: only the matching role reads a text back, and the others
// neither fail loudly nor reveal it.
TEST(AESText, RolesOnlyReadTheirOwnTexts)
{
    const QString text = QStringLiteral("host=db01;password=Ge4eim!");
    const QString stored[3] = {AES_Encrypt().encryptToBase64(text),
                               AES_Encrypt_Config().encryptToBase64(text),
                               AES_Encrypt_PHI().encryptToBase64(text)};
    EXPECT_NE(stored[0], stored[1]);
    EXPECT_NE(stored[0], stored[2]);
    EXPECT_NE(stored[1], stored[2]);

    for (int enc = 0; enc < 3; ++enc) {
        const QString back[3] = {AES_Decrypt().decryptFromBase64(stored[enc]),
                                 AES_Decrypt_Config().decryptFromBase64(stored[enc]),
                                 AES_Decrypt_PHI().decryptFromBase64(stored[enc])};
        for (int dec = 0; dec < 3; ++dec) {
            SCOPED_TRACE(testing::Message() << "enciphered by role " << enc << ", deciphered by " << dec);
            if (enc == dec) EXPECT_EQ(back[dec], text);
            else EXPECT_FALSE(back[dec].contains(QStringLiteral("password")));
        }
    }
}
