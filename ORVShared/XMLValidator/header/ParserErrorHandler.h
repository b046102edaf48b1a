#pragma once
// Error handler of the schema validator: every warning, error and fatal error of the parser goes
// to the application log as a critical message. Counting is left to the parser (warnings are not
// counted as errors).
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

class ParserErrorHandler : public xercesc::ErrorHandler
{
public:
    ~ParserErrorHandler() override;

    void warning(const xercesc::SAXParseException &exc) override;
    void error(const xercesc::SAXParseException &exc) override;
    void fatalError(const xercesc::SAXParseException &exc) override;
    void resetErrors() override;

    // Logs the parser's message unchanged after the prefix of this class.
    void reportParseException(const xercesc::SAXParseException &exc);
};
