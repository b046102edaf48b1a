#include "ORVXMLValidator.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <map>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Everything the validator logs while a test runs.
std::mutex g_logMutex;
QStringList g_log;

void captureMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtCriticalMsg && type != QtWarningMsg && type != QtFatalMsg) return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << message;
}

const QByteArray kSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="config">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="name" type="xs:string"/>
        <xs:element name="count" type="xs:int"/>
        <xs:element name="rate" type="xs:decimal" minOccurs="0"/>
      </xs:sequence>
      <xs:attribute name="version" type="xs:int"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

const QByteArray kValid = "<?xml version=\"1.0\"?>\n<config version=\"2\"><name>EEG 50%</name><count>3</count></config>\n";

class XMLValidatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = QuorvexTest::newScratchDir("xml");
        schemaPath = dir + "/config.xsd";
        ASSERT_TRUE(QuorvexTest::writeFile(schemaPath, kSchema));
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        previousHandler = qInstallMessageHandler(captureMessages);
    }

    void TearDown() override { qInstallMessageHandler(previousHandler); }

    static QStringList logged()
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        return g_log;
    }

    static QStringList parserMessages()
    {
        return logged().filter(QRegularExpression("^ParserErrorHandler::reportParseException: "));
    }

    // xmllint's verdict on the same text: true when it finds the document valid.
    bool xmllintAccepts(const QByteArray &document, const QString &schema = QString())
    {
        const QString docPath = dir + QString("/doc_%1.xml").arg(++docCounter);
        EXPECT_TRUE(QuorvexTest::writeFile(docPath, document));
        QByteArray out, err;
        const int rc = QuorvexTest::runProgram("xmllint", {"--noout", "--schema", schema.isEmpty() ? schemaPath : schema, docPath},
                                               QByteArray(), &out, &err);
        EXPECT_NE(rc, -1) << "xmllint could not be run";
        return rc == 0;
    }

    QString dir;
    QString schemaPath;
    int docCounter = 0;
    QtMessageHandler previousHandler = nullptr;
};

// Runs one validation on another thread so that a validator that blocks on a file it should
// never open fails the test instead of hanging it. `release` unblocks such a validator.
int validateWithGuard(const QByteArray &document, const QString &schemaPath,
                      const std::function<void()> &release, bool *finished)
{
    auto result = std::async(std::launch::async, [document, schemaPath] {
        return ORVXMLValidator().validateXMLfile(document, schemaPath);
    });
    *finished = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!*finished) release();
    return result.get();
}

TEST_F(XMLValidatorTest, ResultsAgreeWithXmllint)
{
    struct Case {
        const char *name;
        QByteArray document;
        int expected;
        int expectedParserMessages;
    };
    const QByteArray zeroAfterRoot = kValid + QByteArray(1, '\0') + "<not xml at all";
    const std::vector<Case> cases = {
        {"valid", kValid, 0, 0},
        {"valid, optional element present",
         "<config><name>a</name><count>-4</count><rate>2.5</rate></config>", 0, 0},
        {"invalid type", "<config><name>a</name><count>three</count></config>", -1, 1},
        {"invalid attribute type", "<config version=\"x\"><name>a</name><count>1</count></config>", -1, 1},
        {"missing element", "<config><name>a</name></config>", -1, 1},
        {"element out of order", "<config><count>1</count><name>a</name></config>", -1, 1},
        {"undeclared root", "<settings><name>a</name></settings>", -1, 1},
        {"not well-formed", "<config><name>a</count></config>", -1, 1},
        {"empty text", "", -1, 1},
        {"two validity errors", "<config><name>a</name><count>x</count><rate>y</rate></config>", -1, 1},
        {"zero byte after root", zeroAfterRoot, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        const int result = ORVXMLValidator().validateXMLfile(c.document, schemaPath);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(parserMessages().size(), c.expectedParserMessages) << logged().join("\n").toStdString();
        if (c.expected == 0) {
            EXPECT_TRUE(logged().isEmpty()) << logged().join("\n").toStdString();
        }
        // xmllint reads whole files, so it is given the text up to the first zero byte: the part
        // the validator reads.
        const QByteArray asRead(c.document.constData());
        EXPECT_EQ(result == 0, xmllintAccepts(asRead));
    }
}

TEST_F(XMLValidatorTest, ParserMessagesAreLoggedUnchanged)
{
    // The offending value is quoted in the parser's message; format directives in it must reach
    // the log as they stand.
    const QByteArray document = "<config><name>a</name><count>%s%n%1%d</count></config>";
    EXPECT_EQ(ORVXMLValidator().validateXMLfile(document, schemaPath), -1);
    const QStringList messages = parserMessages();
    ASSERT_EQ(messages.size(), 1) << logged().join("\n").toStdString();
    EXPECT_TRUE(messages.first().contains("%s%n%1%d")) << messages.first().toStdString();
}

TEST_F(XMLValidatorTest, SchemaThatCannotBeLoaded)
{
    const QString brokenSchema = dir + "/broken.xsd";
    ASSERT_TRUE(QuorvexTest::writeFile(brokenSchema, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"));
    // Schemas that parse but have errors: each leaves one element unchecked if it is used anyway.
    const QString misspelledType = dir + "/misspelled.xsd";
    QByteArray misspelled = kSchema;
    misspelled.replace("name=\"count\" type=\"xs:int\"", "name=\"count\" type=\"xs:integr\"");
    ASSERT_TRUE(QuorvexTest::writeFile(misspelledType, misspelled));
    const QString undefinedType = dir + "/undefined.xsd";
    ASSERT_TRUE(QuorvexTest::writeFile(undefinedType, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                                      "<xs:element name=\"config\" type=\"nosuch\"/></xs:schema>"));
    for (const QString &path : {dir + "/missing.xsd", brokenSchema, misspelledType, undefinedType, QString()}) {
        SCOPED_TRACE(path.toStdString());
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        // A document that is not well-formed would log a parser message naming its tag if it
        // were parsed.
        EXPECT_EQ(ORVXMLValidator().validateXMLfile("<config><oops></config>", path), -2);
        EXPECT_TRUE(logged().contains("ORVXMLValidator::validateXMLfile: couldn't load schema file: " + path))
            << logged().join("\n").toStdString();
        for (const QString &message : parserMessages())
            EXPECT_FALSE(message.contains("oops")) << message.toStdString();
        // A document the schema's broken part would have let through is not taken as valid.
        EXPECT_EQ(ORVXMLValidator().validateXMLfile("<config><name>a</name><count>not a number</count></config>", path), -2);
        if (!path.isEmpty() && path != dir + "/missing.xsd") {
            EXPECT_FALSE(xmllintAccepts("<config><name>a</name><count>1</count></config>", path)) << "xmllint takes the schema";
        }
    }
}

TEST_F(XMLValidatorTest, DoctypeDeclarationsAreRefused)
{
    // Valid against the schema and accepted by xmllint, but a DOCTYPE is how entities get in.
    const QByteArray document =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE config [<!ENTITY who \"EEG\">]>\n"
        "<config><name>a</name><count>1</count></config>";
    ASSERT_TRUE(xmllintAccepts(document));
    EXPECT_EQ(ORVXMLValidator().validateXMLfile(document, schemaPath), -1);
    EXPECT_EQ(parserMessages().size(), 1);
}

// Each document names a named pipe without a writer: opening it for reading would block, so a
// validator that follows the reference hangs (and is released by the guard).
TEST_F(XMLValidatorTest, OutsideReferencesAreNeverOpened)
{
    const QString fifo = dir + "/never-read";
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray fifoUrl = "file://" + QFile::encodeName(fifo);

    struct Case {
        const char *name;
        QByteArray document;
        int expected;
    };
    const std::vector<Case> cases = {
        {"external entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE config [<!ENTITY leak SYSTEM \"" + fifoUrl + "\">]>\n"
         "<config><name>&leak;</name><count>1</count></config>",
         -1},
        {"external parameter entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE config [<!ENTITY % ext SYSTEM \"" + fifoUrl + "\"> %ext;]>\n"
         "<config><name>a</name><count>1</count></config>",
         -1},
        {"external DTD", "<?xml version=\"1.0\"?>\n<!DOCTYPE config SYSTEM \"" + fifoUrl + "\">\n"
                         "<config><name>a</name><count>1</count></config>",
         -1},
        // Schema location hints in the document are not followed; it is checked against the
        // caller's schema only.
        {"schema location hint",
         "<config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"urn:other " + fifoUrl + "\"><name>a</name><count>1</count></config>",
         0},
        {"no-namespace schema location hint",
         "<config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:noNamespaceSchemaLocation=\"" + fifoUrl + "\"><name>a</name><count>1</count></config>",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool finished = false;
        const int result = validateWithGuard(c.document, schemaPath, [&] {
            // A writer that opens and closes gives the blocked reader end of file.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }, &finished);
        EXPECT_TRUE(finished) << "the validator opened the referenced file";
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(XMLValidatorTest, SchemaPathWithBlanksAndRelativePaths)
{
    const QString spaced = dir + "/with blanks";
    ASSERT_TRUE(QDir().mkpath(spaced));
    ASSERT_TRUE(QFile::copy(schemaPath, spaced + "/config schema.xsd"));
    EXPECT_EQ(ORVXMLValidator().validateXMLfile(kValid, spaced + "/config schema.xsd"), 0);

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir));
    EXPECT_EQ(ORVXMLValidator().validateXMLfile(kValid, "config.xsd"), 0);
    EXPECT_EQ(ORVXMLValidator().validateXMLfile("<config/>", "config.xsd"), -1);
    QDir::setCurrent(previous);
}

// Each test runs in its own process, so this is also the first use of the parser platform:
// several threads race to initialise it.
TEST_F(XMLValidatorTest, ConcurrentCallsFromSeveralThreads)
{
    const QByteArray invalid = "<config><name>a</name><count>x</count></config>";
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const bool valid = (i + t) % 2 == 0;
                const int r = ORVXMLValidator().validateXMLfile(valid ? kValid : invalid, schemaPath);
                if (r != (valid ? 0 : -1)) ++wrong;
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Nested elements of any depth are valid against this schema, so the nesting limit alone
// decides; mixed content admits the text and CDATA sections of the cases.
const QByteArray kNestingSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="n">
    <xs:complexType mixed="true">
      <xs:sequence>
        <xs:element ref="n" minOccurs="0" maxOccurs="unbounded"/>
      </xs:sequence>
      <xs:attribute name="a" type="xs:string"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

QByteArray nested(int depth, const QByteArray &innermost = QByteArray())
{
    return QByteArray("<n>").repeated(depth) + innermost + QByteArray("</n>").repeated(depth);
}

TEST_F(XMLValidatorTest, NestingDeeperThanTheLimitIsRefusedBeforeParsing)
{
    const QString nestingSchema = dir + "/nesting.xsd";
    ASSERT_TRUE(QuorvexTest::writeFile(nestingSchema, kNestingSchema));
    const int limit = ORVXMLValidator::maximumNestingDepth;
    const QString refusal = QString("ORVXMLValidator::validateXMLfile: elements nested deeper than %1 levels refused").arg(limit);

    // Markup inside comments, CDATA sections, processing instructions and attribute values is
    // no element and must not count; empty elements open nothing.
    const QByteArray noise = "<!-- <n><n><n> --><?pi <n><n> ?><![CDATA[<n><n><n>]]><n a=\"&lt;n>x/>\" /><n a='>'/><n a='\"'>x</n><n a=\"'/>\"/>";
    struct Case {
        const char *name;
        QByteArray document;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"at the limit", nested(limit), false},
        {"one deeper", nested(limit + 1), true},
        {"at the limit with markup that is no element", nested(limit - 1, noise), false},
        {"at the limit beside many siblings", nested(limit - 1, QByteArray("<n>x</n>").repeated(2000)), false},
        {"one deeper after a deep sibling", "<n>" + nested(limit - 1) + nested(limit) + "</n>", true},
        {"one deeper with an XML declaration and attributes",
         "<?xml version=\"1.0\"?>\n" + QByteArray("<n a=\"1 > 0\">").repeated(limit + 1) + QByteArray("</n>").repeated(limit + 1),
         true},
        {"deep and not well-formed", QByteArray("<n>").repeated(100000), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        const int result = ORVXMLValidator().validateXMLfile(c.document, nestingSchema);
        if (c.refused) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(logged().contains(refusal)) << logged().join("\n").toStdString();
            // Refused before the parser saw it: the parser reported nothing.
            EXPECT_TRUE(parserMessages().isEmpty()) << logged().join("\n").toStdString();
        } else {
            EXPECT_EQ(result, 0) << logged().join("\n").toStdString();
            EXPECT_TRUE(xmllintAccepts(c.document, nestingSchema));
        }
    }

    // A hostile depth: 100,000 levels are turned away by the count alone.
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }
    EXPECT_EQ(ORVXMLValidator().validateXMLfile(nested(100000), nestingSchema), -1);
    EXPECT_TRUE(logged().contains(refusal));
    EXPECT_TRUE(parserMessages().isEmpty());
}

// The text as an EBCDIC document (code page 037), for the characters of nested() and its XML
// declaration.
QByteArray asEbcdic(const QByteArray &text)
{
    static const std::map<char, char> table = {
        {'\n', '\x25'}, {' ', '\x40'}, {'"', '\x7F'}, {'-', '\x60'}, {'.', '\x4B'}, {'/', '\x61'}, {'0', '\xF0'},
        {'1', '\xF1'}, {'<', '\x4C'}, {'=', '\x7E'}, {'>', '\x6E'}, {'?', '\x6F'}, {'b', '\x82'}, {'c', '\x83'},
        {'d', '\x84'}, {'e', '\x85'}, {'g', '\x87'}, {'i', '\x89'}, {'l', '\x93'}, {'m', '\x94'}, {'n', '\x95'},
        {'o', '\x96'}, {'p', '\x97'}, {'r', '\x99'}, {'s', '\xA2'}, {'u', '\xA4'}, {'v', '\xA5'}, {'x', '\xA7'},
    };
    QByteArray out;
    for (const char c : text) out += table.at(c);
    return out;
}

// The parser also reads encodings in which the markup is not written with the ASCII bytes: in
// UTF-7 a text of plain ASCII letters (such as a plug-in message) spells every tag as "+ADw-n+AD4-",
// and an EBCDIC file has other bytes altogether. Such documents are refused at their declaration,
// before anything of their nesting is parsed.
TEST_F(XMLValidatorTest, DeepDocumentsInOtherEncodingsAreRefusedAtTheirDeclaration)
{
    const QString nestingSchema = dir + "/nesting.xsd";
    ASSERT_TRUE(QuorvexTest::writeFile(nestingSchema, kNestingSchema));
    const int limit = ORVXMLValidator::maximumNestingDepth;
    const QString refusal = QString("ORVXMLValidator::validateXMLfile: elements nested deeper than %1 levels refused").arg(limit);
    const auto utf7 = [](int depth) {
        return "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<n>" + QByteArray("+ADw-n+AD4-").repeated(depth - 1)
               + QByteArray("+ADw-/n+AD4-").repeated(depth - 1) + "</n>";
    };
    const auto ebcdic = [](int depth) {
        return asEbcdic("<?xml version=\"1.0\" encoding=\"ebcdic-cp-us\"?>\n" + nested(depth));
    };
    struct Case {
        const char *name;
        QByteArray document;
    };
    const std::vector<Case> cases = {
        {"UTF-7 at the limit", utf7(limit)},
        {"UTF-7 one deeper", utf7(limit + 1)},
        {"EBCDIC at the limit", ebcdic(limit)},
        {"EBCDIC one deeper", ebcdic(limit + 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        const int result = ORVXMLValidator().validateXMLfile(c.document, nestingSchema);
        EXPECT_EQ(result, -1) << logged().join("\n").toStdString();
        EXPECT_EQ(logged().filter("only UTF-8 documents are read").size(), 1) << logged().join("\n").toStdString();
        EXPECT_FALSE(logged().contains(refusal)) << logged().join("\n").toStdString();
        // xmllint reads both encodings and takes every one of these documents.
        EXPECT_TRUE(xmllintAccepts(c.document, nestingSchema));
    }
}

TEST_F(XMLValidatorTest, DocumentsOverTheSizeLimitAreRefusedBeforeParsing)
{
    const int limit = ORVXMLValidator::maximumDocumentBytes;
    const QString refusal = QString("ORVXMLValidator::validateXMLfile: document larger than %1 bytes refused").arg(limit);
    const QByteArray head = "<config><name>";
    const QByteArray tail = "</name><count>1</count></config>";
    // A valid document of the given size, made in place (the 200 MB one exists only in memory).
    const auto document = [&](qint64 size) {
        QByteArray text(static_cast<int>(size), 'a');
        std::memcpy(text.data(), head.constData(), static_cast<size_t>(head.size()));
        std::memcpy(text.data() + size - tail.size(), tail.constData(), static_cast<size_t>(tail.size()));
        return text;
    };
    struct Case {
        const char *name;
        QByteArray document;
        int expected;
    };
    const std::vector<Case> cases = {
        {"exactly the limit", document(limit), 0},
        {"one byte over", document(limit + 1), -1},
        {"200 MB", document(200LL * 1024 * 1024), -1},
        // The text ends at its first zero byte: what follows it does not count.
        {"small text before a zero byte in a large buffer", kValid + QByteArray(1, '\0') + QByteArray(limit, 'a'), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        EXPECT_EQ(ORVXMLValidator().validateXMLfile(c.document, schemaPath), c.expected)
            << logged().join("\n").toStdString();
        EXPECT_EQ(logged().contains(refusal), c.expected != 0);
        EXPECT_TRUE(parserMessages().isEmpty());
    }
}

}  // namespace

// Every caller reads the text as UTF-8 (a message is a QString handed over as its UTF-8 bytes), so
// the check reads it so too: a document declaring another encoding would be checked as another
// text than the one read. In UTF-7 the parser takes "+ADw-" for '<' and so sees a comment where
// the reader sees three elements, one of them "zz" where a number must stand.
TEST_F(XMLValidatorTest, OnlyDocumentsReadAsUtf8PassTheCheck)
{
    const QByteArray utf7Comment =
        "<?xml version=\"1.0\" encoding=\"UTF-7\"?><config><name>a</name><count>1+ADw-!--</count><count>zz</count>"
        "<count>--+AD4-</count></config>";
    struct Case {
        const char *name;
        QByteArray document;
        int expected;
        const char *encoding;   // the encoding the refusal names
    };
    const QByteArray body = "<config><name>Zo\xC3\xAB</name><count>3</count></config>";
    const std::vector<Case> cases = {
        {"UTF-7 hiding elements in a comment", utf7Comment, -1, "UTF-7"},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, -1, "ISO-8859-1"},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body, 0, nullptr},
        {"utf-8 declared in small letters", "<?xml version='1.0' encoding='utf-8'?>" + body, 0, nullptr},
        {"no declaration", body, 0, nullptr},
        {"UTF-8 byte order mark", QByteArray("\xEF\xBB\xBF") + body, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        EXPECT_EQ(ORVXMLValidator().validateXMLfile(c.document, schemaPath), c.expected)
            << logged().join("\n").toStdString();
        const QStringList refusals = logged().filter("only UTF-8 documents are read");
        if (c.encoding)
            EXPECT_TRUE(refusals.size() == 1 && refusals.first().contains(QString("'%1'").arg(c.encoding), Qt::CaseInsensitive))
                << logged().join("\n").toStdString();
        else
            EXPECT_TRUE(refusals.isEmpty()) << refusals.join("\n").toStdString();
    }
    // What the readers see of the UTF-7 document: three counts, one of them no number, which the
    // schema refuses when the text is read as it is read.
    EXPECT_FALSE(xmllintAccepts(QByteArray(utf7Comment).replace("encoding=\"UTF-7\"", "encoding=\"UTF-8\"")));
    EXPECT_TRUE(xmllintAccepts(utf7Comment));
}
