#include "ORVXMLValidator.h"
#include "ParserErrorHandler.h"

#include <QtGlobal>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>

using namespace xercesc;

namespace {

static_assert(sizeof(XMLCh) == sizeof(ushort), "Xerces-C must use UTF-16 code units");

QString toQString(const XMLCh *text)
{
    return text ? QString::fromUtf16(reinterpret_cast<const char16_t *>(text)) : QString();
}

const XMLCh *toXMLCh(const QString &text)
{
    return reinterpret_cast<const XMLCh *>(text.utf16());
}

// Messages come from the parser and quote parts of outside documents; they are logged as they
// are and never used as a format.
void logCritical(const QString &message)
{
    qCritical("%s", qUtf8Printable(message));
}

// The platform is initialised once per process and stays initialised: other threads may be
// validating at any time, so it is never terminated.
bool initialisePlatform(QString &errorText)
{
    static std::once_flag once;
    static QString initError;
    std::call_once(once, [] {
        try {
            XMLPlatformUtils::Initialize();
        } catch (const XMLException &e) {
            initError = toQString(e.getMessage());
            if (initError.isEmpty()) initError = QStringLiteral("unknown error");
        } catch (...) {
            initError = QStringLiteral("unknown error");
        }
    });
    errorText = initError;
    return initError.isEmpty();
}

// Resolves the caller's schema and nothing else. Document-supplied schema location hints,
// external entities and includes are refused, and because default resolution is switched off the
// parser does not fall back to opening them itself.
class SchemaOnlyResolver : public XMLEntityResolver
{
public:
    explicit SchemaOnlyResolver(const QString &schemaPath) : schemaPath(schemaPath) {}

    InputSource *resolveEntity(XMLResourceIdentifier *resource) override
    {
        // The schema arrives here as an external entity when it is loaded and as a schema
        // grammar when the parser looks it up for a document; only the path matters.
        if (!resource || toQString(resource->getSystemId()) != schemaPath) return nullptr;
        return new LocalFileInputSource(toXMLCh(schemaPath));
    }

private:
    const QString schemaPath;
};

// The end of the first occurrence of `terminator` at or after `from`, or `end`.
const char *skipPast(const char *from, const char *end, const char *terminator, size_t length)
{
    const void *found = memmem(from, static_cast<size_t>(end - from), terminator, length);
    return found ? static_cast<const char *>(found) + length : end;
}

// Whether elements of the text nest deeper than `limit`, found in one pass over the bytes
// without building anything. Comments, CDATA sections, processing instructions and quoted
// attribute values are stepped over, so markup inside them is not counted. The parser still
// judges well-formedness; for a text that is not well-formed this count only decides whether
// the parser gets to see it. A DOCTYPE ends the count: the parser refuses it anyway.
bool nestsDeeperThan(const char *p, const char *end, int limit)
{
    int depth = 0;
    while (p < end) {
        p = static_cast<const char *>(memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p || ++p == end) return false;
        if (*p == '/') {
            --depth;
            p = skipPast(p, end, ">", 1);
        } else if (*p == '?') {
            p = skipPast(p, end, "?>", 2);
        } else if (*p == '!') {
            if (end - p >= 3 && memcmp(p, "!--", 3) == 0)
                p = skipPast(p + 3, end, "-->", 3);
            else if (end - p >= 8 && memcmp(p, "![CDATA[", 8) == 0)
                p = skipPast(p + 8, end, "]]>", 3);
            else
                return false;
        } else {
            char quote = 0;
            const char *q = p;
            for (; q < end; ++q) {
                if (quote) {
                    if (*q == quote) quote = 0;
                } else if (*q == '"' || *q == '\'') {
                    quote = *q;
                } else if (*q == '>') {
                    break;
                }
            }
            if (q == end) return false;
            if (q[-1] != '/' && ++depth > limit) return true;
            p = q + 1;
        }
    }
    return false;
}

// Thrown out of the parse at the first element past the nesting limit.
struct NestedTooDeep {};

// Thrown out of the parse at a declaration of an encoding other than UTF-8.
struct EncodingRefused
{
    QString encoding;
};

bool isUtf8Name(const QString &encoding)
{
    return encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
           || encoding.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}

// XercesDOMParser of Xerces-C 3.2 has no switch for refusing a DOCTYPE; its scanner has one.
//
// The parser also keeps to the nesting limit itself: the count over the bytes reads only texts
// whose markup is written in ASCII, and the parser decodes others too (a text of ASCII letters in
// UTF-7 spells every tag with letters and signs, an EBCDIC text has other bytes altogether).
// Elements are counted as the byte count does: an empty element opens no level.
class RestrictedDOMParser : public XercesDOMParser
{
public:
    RestrictedDOMParser() : XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr) {}

    void refuseDoctype() { getScanner()->setDisallowDTD(true); }

    void startElement(const XMLElementDecl &elemDecl, const unsigned int urlId, const XMLCh *const elemPrefix,
                      const RefVectorOf<XMLAttr> &attrList, const XMLSize_t attrCount, const bool isEmpty,
                      const bool isRoot) override
    {
        if (!isEmpty && ++depth > ORVXMLValidator::maximumNestingDepth) throw NestedTooDeep();
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    }

    void endElement(const XMLElementDecl &elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh *const elemPrefix) override
    {
        --depth;
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

    // The callers read the text as UTF-8 (a message is a QString handed over as its UTF-8 bytes),
    // whatever its declaration says: a document declaring another encoding would be checked as
    // another text than the one read (in UTF-7, "+ADw-" is a '<' to the parser and text to the
    // reader), so it is refused as soon as its declaration is read.
    void XMLDecl(const XMLCh *const versionStr, const XMLCh *const encodingStr, const XMLCh *const standaloneStr,
                 const XMLCh *const actualEncStr) override
    {
        const QString declared = toQString(encodingStr);
        if (!declared.isEmpty() && !isUtf8Name(declared)) throw EncodingRefused{declared};
        XercesDOMParser::XMLDecl(versionStr, encodingStr, standaloneStr, actualEncStr);
    }

private:
    int depth = 0;
};

void logEncodingRefused(const QString &encoding)
{
    logCritical(QStringLiteral("ORVXMLValidator::validateXMLfile: a document in the encoding '%1' refused; only UTF-8 "
                               "documents are read")
                    .arg(encoding));
}

void logNestingRefused()
{
    logCritical(QStringLiteral("ORVXMLValidator::validateXMLfile: elements nested deeper than %1 levels refused")
                    .arg(ORVXMLValidator::maximumNestingDepth));
}

}  // namespace

ParserErrorHandler::~ParserErrorHandler() = default;

void ParserErrorHandler::warning(const SAXParseException &exc) { reportParseException(exc); }

void ParserErrorHandler::error(const SAXParseException &exc)
{
    ++counted;
    reportParseException(exc);
}

void ParserErrorHandler::fatalError(const SAXParseException &exc)
{
    ++counted;
    reportParseException(exc);
}

void ParserErrorHandler::resetErrors() {}

void ParserErrorHandler::reportParseException(const SAXParseException &exc)
{
    logCritical(QStringLiteral("ParserErrorHandler::reportParseException: ") + toQString(exc.getMessage()));
}

int ORVXMLValidator::validateXMLfile(QByteArray xml, const QString &schemaPath)
{
    QString initError;
    if (!initialisePlatform(initError)) {
        logCritical(QStringLiteral("ORVXMLValidator::validateXMLfile: couldn't initialise the XML parser: ")
                    + initError);
        return -2;
    }

    RestrictedDOMParser parser;
    SchemaOnlyResolver resolver(schemaPath);
    parser.setXMLEntityResolver(&resolver);
    parser.setDisableDefaultEntityResolution(true);
    parser.setLoadExternalDTD(false);
    parser.refuseDoctype();

    // A schema with errors (a type it names but does not define, say) still gives a grammar, one
    // that lets the broken parts through; such a schema is one that could not be loaded.
    ParserErrorHandler handler;
    parser.setErrorHandler(&handler);
    Grammar *grammar = nullptr;
    try {
        grammar = parser.loadGrammar(toXMLCh(schemaPath), Grammar::SchemaGrammarType, false);
    } catch (...) {
        // The parser throws on the schema's first fatal error; that is a schema that could not
        // be loaded like any other.
        grammar = nullptr;
    }
    parser.setErrorHandler(nullptr);
    if (!grammar || handler.errorCount() != 0) {
        parser.setXMLEntityResolver(nullptr);
        logCritical(QStringLiteral("ORVXMLValidator::validateXMLfile: couldn't load schema file: ") + schemaPath);
        return -2;
    }

    // The text ends at its first zero byte (QByteArray always carries one after its data); the
    // search for it stops one byte past the limit.
    const size_t length = strnlen(xml.constData(), static_cast<size_t>(maximumDocumentBytes) + 1);
    if (length > static_cast<size_t>(maximumDocumentBytes)) {
        logCritical(QStringLiteral("ORVXMLValidator::validateXMLfile: document larger than %1 bytes refused")
                        .arg(maximumDocumentBytes));
        return -1;
    }
    if (nestsDeeperThan(xml.constData(), xml.constData() + length, maximumNestingDepth)) {
        logNestingRefused();
        return -1;
    }

    handler.clearCount();
    parser.setErrorHandler(&handler);
    parser.setValidationScheme(XercesDOMParser::Val_Auto);
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    parser.setValidationConstraintFatal(true);
    parser.setExternalNoNamespaceSchemaLocation(toXMLCh(schemaPath));

    MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.constData()), length, "xml_in_memory");

    XMLSize_t errorCount = 0;
    try {
        parser.parse(source);
        errorCount = std::max<XMLSize_t>(parser.getErrorCount(), handler.errorCount());
    } catch (const NestedTooDeep &) {
        logNestingRefused();
        errorCount = 1;
    } catch (const EncodingRefused &refused) {
        logEncodingRefused(refused.encoding);
        errorCount = 1;
    } catch (const XMLException &e) {
        logCritical(QStringLiteral("ORVXMLValidator::validateXMLfile: ") + toQString(e.getMessage()));
        errorCount = 1;
    } catch (const OutOfMemoryException &) {
        logCritical(QStringLiteral("ORVXMLValidator::validateXMLfile: out of memory"));
        errorCount = 1;
    } catch (...) {
        logCritical(QStringLiteral("ORVXMLValidator::validateXMLfile: unexpected parser failure"));
        errorCount = 1;
    }
    // A document without a declaration is decoded by what its first bytes show (a UTF-16 byte
    // order mark, say); it too must have been read as UTF-8.
    if (errorCount == 0 && parser.getDocument()) {
        const QString used = toQString(parser.getDocument()->getInputEncoding());
        if (!used.isEmpty() && !isUtf8Name(used)) {
            logEncodingRefused(used);
            errorCount = 1;
        }
    }
    parser.setErrorHandler(nullptr);
    parser.setXMLEntityResolver(nullptr);
    return errorCount == 0 ? 0 : -1;
}
