// The algorithm-file reader against independent tools: xmllint for the schema verdict and the
// openssl command-line tool for the enciphered form.
#include "Algorithm.h"
#include "AlgorithmCipher.h"
#include "AESKeys.h"
#include "QuorvexTest.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRandomGenerator>
#include <QVariant>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

const QString kSchema = QStringLiteral(QUORVEX_APP_DIR "/Resources/xmlAlgorithm.xsd");

QByteArray generalKey()
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i) key[i] = static_cast<char>(AESKeys::keyByte(AESKeys::Role::General, i));
    return key;
}

// Raw AES-256-ECB through the openssl tool (no padding of its own, input a multiple of 16).
QByteArray openssl(bool decrypt, const QByteArray &key, const QByteArray &input)
{
    QStringList args{QStringLiteral("enc")};
    if (decrypt) args << QStringLiteral("-d");
    args << QStringLiteral("-aes-256-ecb") << QStringLiteral("-nopad") << QStringLiteral("-K")
         << QString::fromLatin1(key.toHex());
    QByteArray out, err;
    const int code = QuorvexTest::runProgram(QStringLiteral("openssl"), args, input, &out, &err);
    EXPECT_EQ(code, 0) << err.constData();
    return out;
}

QByteArray blankFilled(QByteArray text)
{
    if (text.size() % 16) text.append(16 - text.size() % 16, ' ');
    return text;
}

QString writeScratch(const QString &name, const QByteArray &bytes)
{
    const QString path = QuorvexTest::newScratchDir(QStringLiteral("alg")) + QLatin1Char('/') + name;
    EXPECT_TRUE(QuorvexTest::writeFile(path, bytes));
    return path;
}

QByteArray fixture(const char *name)
{
    return QuorvexTest::readFile(QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVShared/Algorithm/fixtures/") +
                                 QLatin1String(name));
}

QByteArray wrap(const QByteArray &modules)
{
    return "<?xml version=\"1.0\"?>\n<Algorithm>\n" + modules + "\n</Algorithm>\n";
}

// The reader finds the schema in Resources/ beside the current folder when the program's own
// folder has none, which is the case for test programs.
class AlgorithmReader : public ::testing::Test
{
protected:
    // The reader finds its schema in the installation, whatever the working folder is.
    void SetUp() override { QDir::setCurrent(QuorvexTest::newScratchDir(QStringLiteral("elsewhere"))); }
};

void expectSameModules(const Algorithm &a, const Algorithm &b)
{
    ASSERT_EQ(a.modules.size(), b.modules.size());
    for (size_t i = 0; i < a.modules.size(); ++i) {
        const struct_algmodule &x = a.modules[i], &y = b.modules[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.library, y.library);
        EXPECT_EQ(x.params, y.params);
        ASSERT_EQ(x.connections.size(), y.connections.size());
        for (const auto &c : x.connections) {
            const s_connect &d = y.connections.at(c.first);
            EXPECT_EQ(c.second.module, d.module);
            EXPECT_EQ(c.second.source, d.source);
            EXPECT_EQ(c.second.reliabilityOn, d.reliabilityOn);
        }
        EXPECT_EQ(x.dynamicInputs.size(), y.dynamicInputs.size());
        EXPECT_EQ(x.dynamicOutputs.size(), y.dynamicOutputs.size());
    }
}

}  // namespace

TEST_F(AlgorithmReader, ReadsModulesParametersAndConnectionsInFileOrder)
{
    Algorithm alg;
    ASSERT_EQ(alg.readFromXMLfile(writeScratch(QStringLiteral("a.xml"), fixture("two_modules.xml"))), 0)
        << qPrintable(alg.errorText());
    ASSERT_EQ(alg.modules.size(), 2u);
    EXPECT_TRUE(alg.inputs.empty());
    EXPECT_TRUE(alg.outputs.empty());

    const struct_algmodule &filter = alg.modules[0];
    EXPECT_EQ(filter.name, QStringLiteral("Filter"));
    EXPECT_EQ(filter.library, QStringLiteral("BipolarMontage"));
    EXPECT_EQ(filter.params.at(QStringLiteral("fc")), QStringLiteral("0.5"));
    const s_connect &in = filter.connections.at(QStringLiteral("Input"));
    EXPECT_EQ(in.module, QStringLiteral("Engine"));
    EXPECT_EQ(in.source, QStringLiteral("EEG"));
    EXPECT_EQ(in.destination, QStringLiteral("Input"));
    EXPECT_TRUE(in.type.isEmpty());
    EXPECT_TRUE(in.reliabilityOn);

    const struct_algmodule &det = alg.modules[1];
    EXPECT_FALSE(det.connections.at(QStringLiteral("PATTERN")).reliabilityOn);
    const s_connect &dynIn = det.dynamicInputs.at(QStringLiteral("Input_imag"));
    EXPECT_EQ(dynIn.destination, QStringLiteral("Input_imag"));
    EXPECT_EQ(dynIn.type, QStringLiteral("TSuBM_FC"));
    EXPECT_EQ(dynIn.module, QStringLiteral("Filter"));
    EXPECT_EQ(dynIn.source, QStringLiteral("Imag"));
    const s_connect &dynOut = det.dynamicOutputs.at(QStringLiteral("Extra"));
    EXPECT_EQ(dynOut.type, QStringLiteral("Bin"));
    EXPECT_TRUE(dynOut.module.isEmpty());
    EXPECT_TRUE(dynOut.source.isEmpty());

    // The XML parameter is a document of its own behind a DOCTYPE named XMLParam, indented by one.
    const QString layout = det.params.at(QStringLiteral("Layout"));
    EXPECT_TRUE(layout.startsWith(QStringLiteral("<!DOCTYPE XMLParam>\n"))) << qPrintable(layout);
    EXPECT_TRUE(layout.contains(QStringLiteral("\n <Channel"))) << qPrintable(layout);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(layout));
    EXPECT_EQ(doc.doctype().name(), QStringLiteral("XMLParam"));
    const QDomElement channel = doc.documentElement().firstChildElement(QStringLiteral("Channel"));
    EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("name")), QStringLiteral("Layout"));
    EXPECT_EQ(channel.attribute(QStringLiteral("label")), QStringLiteral("Fp1"));
    EXPECT_EQ(channel.attribute(QStringLiteral("gain")), QStringLiteral("2"));
    EXPECT_FALSE(channel.firstChildElement(QStringLiteral("Sub")).isNull());
}

TEST_F(AlgorithmReader, LaterEntriesOverwriteTheFieldsTheySet)
{
    const QByteArray xml = wrap(R"(<Module name="M" library="L">
      <Param name="p" value="1"/><Param name="p" value="2"/><Param name="q"/>
      <Connect module="A" source="Out" destination="In" ReliabilityOn="false"/>
      <Connect module="B" source="Out2" destination="In"/>
      <DynOutputCon name="X" type="Bin" ReliabilityOn="FALSE"/>
      <DynInputCon name="X" type="TSuBM_FC" module="A" source="S"/>
      <DynInputCon name="Y" module="A" source="S"/>
      <DynOutputCon name="Y" type="Bin"/>
    </Module>
    <Module name="Empty" library="E"/>
    <Module/>)");
    Algorithm alg;
    ASSERT_EQ(alg.readFromXMLfile(writeScratch(QStringLiteral("b.xml"), xml)), 0) << qPrintable(alg.errorText());
    ASSERT_EQ(alg.modules.size(), 3u);
    const struct_algmodule &m = alg.modules[0];
    EXPECT_EQ(m.params.at(QStringLiteral("p")), QStringLiteral("2"));
    EXPECT_EQ(m.params.at(QStringLiteral("q")), QString());
    const s_connect &c = m.connections.at(QStringLiteral("In"));
    EXPECT_EQ(c.module, QStringLiteral("B"));
    EXPECT_EQ(c.source, QStringLiteral("Out2"));
    EXPECT_TRUE(c.reliabilityOn);
    // Same name in both dynamic maps: two separate entries.
    EXPECT_FALSE(m.dynamicOutputs.at(QStringLiteral("X")).reliabilityOn);
    EXPECT_EQ(m.dynamicOutputs.at(QStringLiteral("X")).type, QStringLiteral("Bin"));
    EXPECT_EQ(m.dynamicInputs.at(QStringLiteral("X")).type, QStringLiteral("TSuBM_FC"));
    EXPECT_TRUE(m.dynamicInputs.at(QStringLiteral("Y")).type.isEmpty());
    EXPECT_TRUE(alg.modules[1].params.empty());
    EXPECT_TRUE(alg.modules[1].connections.empty());
    EXPECT_TRUE(alg.modules[2].name.isEmpty());
    EXPECT_TRUE(alg.modules[2].library.isEmpty());
}

TEST_F(AlgorithmReader, ReliabilityIsOffOnlyForFalseInAnyCase)
{
    const struct { const char *attribute; bool on; } cases[] = {
        {"", true}, {" ReliabilityOn=\"true\"", true}, {" ReliabilityOn=\"TRUE\"", true},
        {" ReliabilityOn=\"yes\"", true}, {" ReliabilityOn=\"\"", true}, {" ReliabilityOn=\"False\"", false},
        {" ReliabilityOn=\"false\"", false}, {" ReliabilityOn=\"fAlSe\"", false}, {" ReliabilityOn=\"0\"", true},
    };
    for (const auto &c : cases) {
        const QByteArray xml = wrap(QByteArray("<Module name=\"M\"><Connect module=\"A\" source=\"S\" destination=\"D\"") +
                                    c.attribute + "/></Module>");
        Algorithm alg;
        ASSERT_EQ(alg.readFromXMLfile(writeScratch(QStringLiteral("r.xml"), xml)), 0) << c.attribute;
        EXPECT_EQ(alg.modules.at(0).connections.at(QStringLiteral("D")).reliabilityOn, c.on) << c.attribute;
    }
}

// A faulty module ends the read with its own message; modules before it stay.
TEST_F(AlgorithmReader, AFaultyModuleIsReportedAndEarlierModulesStay)
{
    const struct { const char *child; const char *message; } cases[] = {
        {"<Param value=\"1\"/>", "Algorithm::getModuleInfo: No or invalid parameter name '  '."},
        {"<Param name=\"\" value=\"1\"/>", "Algorithm::getModuleInfo: No or invalid parameter name '  '."},
        {"<XMLParam><A/></XMLParam>", "Algorithm::getModuleInfo: No or invalid parameter name '  ' for xml parameter."},
        {"<Connect source=\"S\" destination=\"D\"/>", "Algorithm::getModuleInfo: No or invalid source module name '  ' for connection."},
        {"<Connect module=\"A\" destination=\"D\"/>", "Algorithm::getModuleInfo: No or invalid source connector name '  ' for connection."},
        {"<Connect module=\"A\" source=\"S\" destination=\"\"/>", "Algorithm::getModuleInfo: No or invalid destination connector name '  ' for connection."},
        // The module is checked in order: the source module before the destination.
        {"<Connect destination=\"\"/>", "Algorithm::getModuleInfo: No or invalid source module name '  ' for connection."},
    };
    for (const auto &c : cases) {
        const QByteArray xml = wrap(QByteArray("<Module name=\"Good\" library=\"L\"><Param name=\"a\" value=\"1\"/></Module>"
                                               "<Module name=\"Bad\" library=\"L\"><Param name=\"b\" value=\"2\"/>") +
                                    c.child + "</Module><Module name=\"After\"/>");
        Algorithm alg;
        EXPECT_EQ(alg.readFromXMLfile(writeScratch(QStringLiteral("f.xml"), xml)), -1) << c.child;
        ASSERT_EQ(alg.modules.size(), 1u) << c.child;
        EXPECT_EQ(alg.modules[0].name, QStringLiteral("Good"));
        EXPECT_TRUE(alg.errorText().startsWith(QLatin1String(c.message))) << qPrintable(alg.errorText());
        EXPECT_TRUE(alg.errorText().endsWith(
            QStringLiteral("Algorithm::readFromXMLfile: Failed to read module info for module ' Bad '.")))
            << qPrintable(alg.errorText());
    }
}

TEST_F(AlgorithmReader, GetModuleInfoRefusesUnknownChildrenAndAcceptsNone)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<Module><!-- note -->text<Param name=\"a\" value=\"1\"/><Other/></Module><Empty/>")
                                   .prepend(QStringLiteral("<R>"))
                                   .append(QStringLiteral("</R>"))));
    Algorithm alg;
    struct_algmodule module;
    const QDomElement first = doc.documentElement().firstChildElement();
    EXPECT_EQ(alg.getModuleInfo(module, first.firstChild()), -1);
    EXPECT_EQ(alg.errorText(), QStringLiteral("Algorithm::getModuleInfo: Unknown element ' Other '."));
    EXPECT_EQ(module.params.at(QStringLiteral("a")), QStringLiteral("1"));

    struct_algmodule empty;
    EXPECT_EQ(alg.getModuleInfo(empty, first.nextSiblingElement().firstChild()), 0);
    EXPECT_TRUE(empty.params.empty());
}

TEST_F(AlgorithmReader, RefusesFilesThatCannotBeOpenedOrAreTooLarge)
{
    Algorithm alg;
    const QString missing = QuorvexTest::newScratchDir(QStringLiteral("m")) + QStringLiteral("/none.xml");
    EXPECT_EQ(alg.readFromXMLfile(missing), -1);
    EXPECT_EQ(alg.errorText(), QStringLiteral("Algorithm::readFromXMLfile: Failed to open algorithm file  ") + missing +
                                   QStringLiteral(" ."));

    const QString big = writeScratch(QStringLiteral("big.xml"), QByteArray());
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(Algorithm::kMaxFileBytes + 1));
    f.close();
    EXPECT_EQ(alg.readFromXMLfile(big), -1);
    EXPECT_TRUE(alg.errorText().contains(QStringLiteral("is larger than"))) << qPrintable(alg.errorText());
    EXPECT_TRUE(alg.modules.empty());
}

// A file of exactly the largest size reads whole: its one module comes after sixteen mebibytes
// of comment, so a reader that stopped short would lose it.
TEST_F(AlgorithmReader, AFileOfExactlyTheLargestSizeReads)
{
    const QByteArray head = "<?xml version=\"1.0\"?>\n<Algorithm>\n<!-- ";
    const QByteArray tail = " -->\n<Module name=\"Last\" library=\"PassThrough\"/>\n</Algorithm>\n";
    QByteArray bytes = head + QByteArray(int(Algorithm::kMaxFileBytes) - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(bytes.size(), Algorithm::kMaxFileBytes);
    const QString path = writeScratch(QStringLiteral("largest.xml"), bytes);
    Algorithm alg;
    ASSERT_EQ(alg.readFromXMLfile(path), 0) << qPrintable(alg.errorText());
    ASSERT_EQ(alg.modules.size(), 1u);
    EXPECT_EQ(alg.modules[0].name, QStringLiteral("Last"));

    // One byte more is refused.
    bytes.insert(head.size(), 'x');
    Algorithm longer;
    EXPECT_EQ(longer.readFromXMLfile(writeScratch(QStringLiteral("longer.xml"), bytes)), -1);
    EXPECT_TRUE(longer.errorText().contains(QStringLiteral("is larger than"))) << qPrintable(longer.errorText());
}

// The reader's schema verdict agrees with xmllint's on valid and invalid documents.
TEST_F(AlgorithmReader, SchemaVerdictAgreesWithXmllint)
{
    const struct { const char *name; QByteArray xml; bool valid; } cases[] = {
        {"fixture", fixture("two_modules.xml"), true},
        {"no modules", "<Algorithm/>", true},
        {"comments", "<Algorithm><!-- c --><Module name=\"a\"><!-- d --></Module></Algorithm>", true},
        {"other root", "<Pipeline><Module name=\"a\"/></Pipeline>", false},
        {"other root child", "<Algorithm><Module name=\"a\"/><Modul name=\"b\"/></Algorithm>", false},
        {"other module child", "<Algorithm><Module><Parameter name=\"a\"/></Module></Algorithm>", false},
        {"unknown attribute", "<Algorithm><Module><Param name=\"a\" unit=\"s\"/></Module></Algorithm>", false},
        {"text in module", "<Algorithm><Module>words</Module></Algorithm>", false},
        {"not well formed", "<Algorithm><Module></Algorithm>", false},
        {"xml param free content", "<Algorithm><Module><XMLParam name=\"x\" any=\"1\">t<a b=\"c\"><d/></a></XMLParam></Module></Algorithm>", true},
    };
    for (const auto &c : cases) {
        const QString path = writeScratch(QStringLiteral("s.xml"), c.xml);
        QByteArray out, err;
        const int lint = QuorvexTest::runProgram(QStringLiteral("xmllint"),
                                                 {QStringLiteral("--noout"), QStringLiteral("--schema"), kSchema, path},
                                                 QByteArray(), &out, &err);
        EXPECT_EQ(lint == 0, c.valid) << c.name << ": " << err.constData();
        Algorithm alg;
        const int result = alg.readFromXMLfile(path);
        EXPECT_EQ(result == 0, c.valid) << c.name << ": " << qPrintable(alg.errorText());
        if (!c.valid) {
            EXPECT_TRUE(alg.errorText().startsWith(QStringLiteral("Algorithm::readFromXMLfile: Invalid XML file ( ") + path))
                << qPrintable(alg.errorText());
            EXPECT_TRUE(alg.modules.empty()) << c.name;
        }
    }
}

TEST(AlgorithmReaderSchema, AnUnloadableSchemaIsAFailure)
{
    // The schema is the one beside the reader's library: a copy of the library in a folder whose
    // Resources hold a broken schema reads with that one, whatever the working folder holds.
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("res"));
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("Resources")));
    ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/Resources/xmlAlgorithm.xsd"), "<xs:schema"));
    const QString copy = dir + QStringLiteral("/libAlgorithm.so");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/libAlgorithm.so"), copy));
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    void *library = dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Read = int (*)(Algorithm *, QString);
    const auto read = reinterpret_cast<Read>(dlsym(library, "_ZN9Algorithm15readFromXMLfileE7QString"));
    ASSERT_NE(read, nullptr);
    Algorithm alg;
    EXPECT_EQ(read(&alg, writeScratch(QStringLiteral("a.xml"), fixture("two_modules.xml"))), -1);
    EXPECT_TRUE(alg.errorText().endsWith(dir + QStringLiteral("/Resources/ xmlAlgorithm.xsd)"))) << qPrintable(alg.errorText());
    // The library's own copy, with the installation's schema, reads the file whatever the
    // working folder is.
    QDir::setCurrent(dir);
    Algorithm installed;
    EXPECT_EQ(installed.readFromXMLfile(writeScratch(QStringLiteral("b.xml"), fixture("two_modules.xml"))), 0)
        << qPrintable(installed.errorText());
    dlclose(library);
}

// A file enciphered by the openssl tool with the general key reads back as the plain file does.
TEST_F(AlgorithmReader, FileEncipheredByOpensslReadsBackIdentically)
{
    const QByteArray plain = fixture("two_modules.xml");
    Algorithm fromPlain, fromCipher;
    ASSERT_EQ(fromPlain.readFromXMLfile(writeScratch(QStringLiteral("p.xml"), plain)), 0);
    const QByteArray cipher = openssl(false, generalKey(), blankFilled(plain + "\n"));
    ASSERT_EQ(cipher.size() % 16, 0);
    ASSERT_EQ(fromCipher.readFromXMLfile(writeScratch(QStringLiteral("p.enc"), cipher)), 0)
        << qPrintable(fromCipher.errorText());
    expectSameModules(fromPlain, fromCipher);
    EXPECT_EQ(fromCipher.modules[1].params, fromPlain.modules[1].params);

    // Only a lower-case ".enc" is deciphered.
    Algorithm upper;
    EXPECT_EQ(upper.readFromXMLfile(writeScratch(QStringLiteral("p.ENC"), cipher)), -1);
    Algorithm plainUpper;
    EXPECT_EQ(plainUpper.readFromXMLfile(writeScratch(QStringLiteral("q.ENC"), plain)), 0);
    EXPECT_EQ(plainUpper.modules.size(), 2u);
}

TEST_F(AlgorithmReader, OurEncipheredFormDeciphersWithOpenssl)
{
    const QByteArray plain = fixture("two_modules.xml");
    QByteArray cipher, back;
    QString error;
    ASSERT_TRUE(AlgorithmCipher::encipherBytes(plain, cipher, error)) << qPrintable(error);
    EXPECT_EQ(cipher.size() % 16, 0);
    const QByteArray viaOpenssl = openssl(true, generalKey(), cipher);
    EXPECT_EQ(viaOpenssl, blankFilled(plain));
    EXPECT_EQ(AlgorithmCipher::cutAfterLastTag(viaOpenssl), plain.trimmed());
    ASSERT_TRUE(AlgorithmCipher::decipherBytes(cipher, back, error));
    EXPECT_EQ(back, viaOpenssl);
}

// A last partial block is deciphered from a zero-filled buffer and keeps the file's length.
TEST(AlgorithmCipherBlocks, APartialLastBlockIsDecipheredFromZeroFill)
{
    QRandomGenerator random(7);
    for (int length : {1, 15, 16, 17, 37, 64}) {
        QByteArray cipher(length, '\0');
        for (char &b : cipher) b = static_cast<char>(random.bounded(256));
        QByteArray filled = cipher;
        if (filled.size() % 16) filled.append(16 - filled.size() % 16, '\0');
        const QByteArray expected = openssl(true, generalKey(), filled).left(length);
        QByteArray plain;
        QString error;
        ASSERT_TRUE(AlgorithmCipher::decipherBytes(cipher, plain, error));
        EXPECT_EQ(plain.size(), length);
        EXPECT_EQ(plain, expected) << length;
    }
    EXPECT_EQ(AlgorithmCipher::cutAfterLastTag("<a/>  x"), QByteArray("<a/>"));
    EXPECT_EQ(AlgorithmCipher::cutAfterLastTag("no tag"), QByteArray());
}

// Damage, a wrong key or a foreign file never reach the modules: the file is refused whole.
TEST_F(AlgorithmReader, DamagedOrForeignEncipheredFilesAreRefused)
{
    const QByteArray plain = fixture("two_modules.xml");
    QByteArray cipher;
    QString error;
    ASSERT_TRUE(AlgorithmCipher::encipherBytes(plain, cipher, error));

    QByteArray flipped = cipher;
    flipped[cipher.size() / 2] = static_cast<char>(flipped[cipher.size() / 2] ^ 0x01);
    QByteArray wrongKey = generalKey();
    wrongKey[0] = static_cast<char>(wrongKey[0] ^ 0x80);
    const struct { const char *name; QByteArray bytes; } cases[] = {
        {"one bit flipped", flipped},
        {"cut short", cipher.left(cipher.size() - 21)},
        {"other key", openssl(false, wrongKey, blankFilled(plain))},
        {"plain text", plain},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        Algorithm alg;
        EXPECT_EQ(alg.readFromXMLfile(writeScratch(QStringLiteral("d.enc"), c.bytes)), -1) << c.name;
        EXPECT_TRUE(alg.modules.empty()) << c.name;
        EXPECT_TRUE(alg.errorText().startsWith(QStringLiteral("Algorithm::readFromXMLfile: Invalid XML file"))) << c.name
            << ": " << qPrintable(alg.errorText());
    }
}

// orv-cipher as the build runs it, and the file the build enciphered from the plain fixture.
TEST_F(AlgorithmReader, CipherToolAndBuildStepProduceReadableFiles)
{
    const QString tool = QStringLiteral(QUORVEX_APP_DIR "/orv-cipher");
    const QString plainPath = QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVShared/Algorithm/fixtures/two_modules.xml");
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("tool"));
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(tool, {QStringLiteral("encipher"), plainPath, dir + QStringLiteral("/t.enc")},
                                      QByteArray(), &out, &err), 0) << err.constData();
    ASSERT_EQ(QuorvexTest::runProgram(tool, {QStringLiteral("decipher"), dir + QStringLiteral("/t.enc"), dir + QStringLiteral("/t.xml")},
                                      QByteArray(), &out, &err), 0) << err.constData();
    EXPECT_EQ(QuorvexTest::readFile(dir + QStringLiteral("/t.xml")), fixture("two_modules.xml").trimmed());
    // A file that is not enciphered with the key deciphers to nothing: refused, and the plain
    // file deciphered before stays.
    EXPECT_EQ(QuorvexTest::runProgram(tool, {QStringLiteral("decipher"), plainPath, dir + QStringLiteral("/t.xml")},
                                      QByteArray(), &out, &err), 2);
    EXPECT_TRUE(err.contains("holds no algorithm")) << err.constData();
    EXPECT_EQ(QuorvexTest::readFile(dir + QStringLiteral("/t.xml")), fixture("two_modules.xml").trimmed());
    // A cut or altered enciphered file deciphers to a broken document: it is refused as well
    // instead of being written as the algorithm.
    const QByteArray enciphered = QuorvexTest::readFile(dir + QStringLiteral("/t.enc"));
    QByteArray altered = enciphered;
    altered[200] = char(altered.at(200) ^ 1);
    const struct {
        const char *name;
        QByteArray bytes;
    } damaged[] = {
        {"cut inside the last block", enciphered.left(enciphered.size() - 5)},
        {"cut by a whole block", enciphered.left(enciphered.size() - 16)},
        {"cut inside an earlier block", enciphered.left(enciphered.size() - 37)},
        {"one bit changed", altered},
    };
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/d.enc"), d.bytes));
        EXPECT_EQ(QuorvexTest::runProgram(tool, {QStringLiteral("decipher"), dir + QStringLiteral("/d.enc"), dir + QStringLiteral("/t.xml")},
                                          QByteArray(), &out, &err), 2);
        EXPECT_EQ(QuorvexTest::readFile(dir + QStringLiteral("/t.xml")), fixture("two_modules.xml").trimmed());
    }
    EXPECT_EQ(QuorvexTest::runProgram(tool, {QStringLiteral("encipher"), dir + QStringLiteral("/none"), dir + QStringLiteral("/x")},
                                      QByteArray(), &out, &err), 2);
    EXPECT_EQ(QuorvexTest::runProgram(tool, {QStringLiteral("scramble"), plainPath, dir + QStringLiteral("/x")},
                                      QByteArray(), &out, &err), 1);
    // A network filled up to a fixed size: one of exactly that size needs no filler (it was
    // refused); one a byte or two short cannot take a field and is refused.
    const QByteArray network(100, '\x08');
    QuorvexTest::writeFile(dir + QStringLiteral("/net.bin"), network);
    for (const int size : {100, 103, 101}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(QuorvexTest::runProgram(tool, {QStringLiteral("encipher-model"), dir + QStringLiteral("/net.bin"),
                                                 dir + QStringLiteral("/net.dat"), QString::number(size)},
                                          QByteArray(), &out, &err),
                  size == 101 ? 2 : 0)
            << err.constData();
    }
    // A real network filled by rooms on both sides of every length where the filler's length
    // varint grows by a byte (131, 16388 and 2097157 bytes were refused, as the shortest form of
    // the length left the field a byte short or over): the deciphered bytes cut to the size are
    // the network's graph for python3-onnx, and are exactly that size. One or two bytes of room
    // take no field and are refused.
    const QString onnxPath = QStringLiteral(QUORVEX_SOURCE_DIR "/ORVPluginSystem/VeltriICU/VeltriICUCore/Cavrel/model/seizure_burden.onnx");
    const QByteArray onnx = QuorvexTest::readFile(onnxPath);
    ASSERT_FALSE(onnx.isEmpty());
    QByteArray modelKey(32, '\0');
    for (int i = 0; i < 32; ++i) modelKey[i] = static_cast<char>(AESKeys::keyByte(AESKeys::Role::Model, i));
    for (const int room : {1, 2, 3, 129, 130, 131, 132, 133, 16385, 16386, 16387, 16388, 16389, 16390, 2097156,
                           2097157}) {
        SCOPED_TRACE(room);
        const qint64 size = onnx.size() + room;
        const int refused = room < 3 ? 2 : 0;
        QFile::remove(dir + QStringLiteral("/f.dat"));
        ASSERT_EQ(QuorvexTest::runProgram(tool, {QStringLiteral("encipher-model"), onnxPath, dir + QStringLiteral("/f.dat"),
                                                 QString::number(size)},
                                          QByteArray(), &out, &err),
                  refused)
            << err.constData();
        if (refused) {
            EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/f.dat")));
            continue;
        }
        const QByteArray plain = openssl(true, modelKey, QuorvexTest::readFile(dir + QStringLiteral("/f.dat")));
        ASSERT_GE(plain.size(), size);
        EXPECT_EQ(plain.left(onnx.size()), onnx);
        QuorvexTest::writeFile(dir + QStringLiteral("/f.onnx"), plain.left(int(size)));
        EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                          {QStringLiteral("-c"),
                                           QStringLiteral("import onnx, sys; filled = onnx.load(sys.argv[1]); "
                                                          "onnx.checker.check_model(filled); "
                                                          "sys.exit(0 if filled.graph == onnx.load(sys.argv[2]).graph "
                                                          "else 'the filled network has another graph')"),
                                           dir + QStringLiteral("/f.onnx"), onnxPath},
                                          QByteArray(), &out, &err),
                  0)
            << err.constData();
    }

    // A configured key file that cannot be used stops the tool instead of enciphering with
    // another key that the installation's programs would not share.
    qputenv("QUORVEX_KEY_FILE", QByteArray(QUORVEX_SOURCE_DIR "/no-such-key-file"));
    const int keyless = QuorvexTest::runProgram(tool, {QStringLiteral("encipher"), plainPath, dir + QStringLiteral("/k.enc")},
                                                QByteArray(), &out, &err);
    qunsetenv("QUORVEX_KEY_FILE");
    EXPECT_EQ(keyless, 3) << err.constData();
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/k.enc")));

    const QString built = QStringLiteral(QUORVEX_ALGORITHM_FIXTURE_DIR "/two_modules.enc");
    EXPECT_EQ(openssl(true, generalKey(), QuorvexTest::readFile(built)), blankFilled(fixture("two_modules.xml")));
    Algorithm alg;
    ASSERT_EQ(alg.readFromXMLfile(built), 0) << qPrintable(alg.errorText());
    EXPECT_EQ(alg.modules.size(), 2u);
}

// A result that cannot be written in full (a file size limit below its size; a small result goes
// out only when the file is closed) fails every mode of the tool with exit code 2 and leaves the
// file that was there.
TEST_F(AlgorithmReader, CipherToolRefusesAResultItCouldNotWriteInFull)
{
    const QString tool = QStringLiteral(QUORVEX_APP_DIR "/orv-cipher");
    const QString plainPath = QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVShared/Algorithm/fixtures/two_modules.xml");
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("tool_limit"));
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(tool, {QStringLiteral("encipher"), plainPath, dir + QStringLiteral("/t.enc")},
                                      QByteArray(), &out, &err), 0) << err.constData();
    const QString limited = QStringLiteral("import os, resource, signal, sys\n"
                                           "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
                                           "resource.setrlimit(resource.RLIMIT_FSIZE, (256, 256))\n"
                                           "os.execv(sys.argv[1], sys.argv[1:])\n");
    const struct {
        const char *mode;
        QString input;
    } cases[] = {
        {"encipher", plainPath},
        {"decipher", dir + QStringLiteral("/t.enc")},
        {"encipher-model", plainPath},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const QString target = dir + QStringLiteral("/out-") + QString::fromLatin1(c.mode);
        ASSERT_TRUE(QuorvexTest::writeFile(target, "earlier"));
        EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                          {QStringLiteral("-c"), limited, tool, QString::fromLatin1(c.mode), c.input, target},
                                          QByteArray(), &out, &err),
                  2)
            << err.constData();
        EXPECT_EQ(QuorvexTest::readFile(target), QByteArray("earlier"));
    }
}

// An algorithm saved by an editor that starts its files with the UTF-8 byte order mark is one
// the reader loads from its enciphered form; the tool deciphers it back unchanged as well.
TEST_F(AlgorithmReader, CipherToolDeciphersAnAlgorithmThatStartsWithAByteOrderMark)
{
    const QString tool = QStringLiteral(QUORVEX_APP_DIR "/orv-cipher");
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("bom"));
    const QByteArray plain = "\xEF\xBB\xBF" + fixture("two_modules.xml").trimmed();
    ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/b.xml"), plain));
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(tool, {QStringLiteral("encipher"), dir + QStringLiteral("/b.xml"), dir + QStringLiteral("/b.enc")},
                                      QByteArray(), &out, &err), 0) << err.constData();
    Algorithm alg;
    ASSERT_EQ(alg.readFromXMLfile(dir + QStringLiteral("/b.enc")), 0) << qPrintable(alg.errorText());
    EXPECT_EQ(alg.modules.size(), 2u);
    EXPECT_EQ(QuorvexTest::runProgram(tool, {QStringLiteral("decipher"), dir + QStringLiteral("/b.enc"), dir + QStringLiteral("/back.xml")},
                                      QByteArray(), &out, &err), 0) << err.constData();
    EXPECT_EQ(QuorvexTest::readFile(dir + QStringLiteral("/back.xml")), plain);
}

// Algorithms travel through queued signals, so the type is known to Qt by its name once the
// library is loaded, and a copy inside a QVariant keeps every module.
TEST_F(AlgorithmReader, IsARegisteredMetaTypeThatCopiesWhole)
{
    // Asked by name before anything in this process has used the type.
    const int byName = QMetaType::type("Algorithm");
    EXPECT_NE(byName, int(QMetaType::UnknownType));
    EXPECT_EQ(byName, qMetaTypeId<Algorithm>());
    Algorithm alg;
    ASSERT_EQ(alg.readFromXMLfile(writeScratch(QStringLiteral("m.xml"), fixture("two_modules.xml"))), 0);
    const QVariant carried = QVariant::fromValue(alg);
    const Algorithm back = carried.value<Algorithm>();
    expectSameModules(alg, back);
    EXPECT_EQ(back.modules[1].params, alg.modules[1].params);
}
