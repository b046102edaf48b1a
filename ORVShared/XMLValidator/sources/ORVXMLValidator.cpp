#include "ORVXMLValidator.h"
#include "ParserErrorHandler.h"

#include <QtGlobal>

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

// XercesDOMParser of Xerces-C 3.2 has no switch for refusing a DOCTYPE; its scanner has one.
class RestrictedDOMParser : public XercesDOMParser
{
public:
    RestrictedDOMParser() : XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr) {}

    void refuseDoctype() { getScanner()->setDisallowDTD(true); }
};

}  // namespace

ParserErrorHandler::~ParserErrorHandler() = default;

void ParserErrorHandler::warning(const SAXParseException &exc) { reportParseException(exc); }

void ParserErrorHandler::error(const SAXParseException &exc) { reportParseException(exc); }

void ParserErrorHandler::fatalError(const SAXParseException &exc) { reportParseException(exc); }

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

    Grammar *grammar = nullptr;
    try {
        grammar = parser.loadGrammar(toXMLCh(schemaPath), Grammar::SchemaGrammarType, false);
    } catch (...) {
        // Without an error handler the parser throws on the schema's first fatal error; that is
        // a schema that could not be loaded like any other.
        grammar = nullptr;
    }
    if (!grammar) {
        logCritical(QStringLiteral("ORVXMLValidator::validateXMLfile: couldn't load schema file: ") + schemaPath);
        return -2;
    }

    ParserErrorHandler handler;
    parser.setErrorHandler(&handler);
    parser.setValidationScheme(XercesDOMParser::Val_Auto);
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    parser.setValidationConstraintFatal(true);
    parser.setExternalNoNamespaceSchemaLocation(toXMLCh(schemaPath));

    // The text ends at its first zero byte (QByteArray always carries one after its data).
    const XMLSize_t length = qstrlen(xml.constData());
    MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.constData()), length, "xml_in_memory");

    XMLSize_t errorCount = 0;
    try {
        parser.parse(source);
        errorCount = parser.getErrorCount();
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
    parser.setErrorHandler(nullptr);
    parser.setXMLEntityResolver(nullptr);
    return errorCount == 0 ? 0 : -1;
}
