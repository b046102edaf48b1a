#pragma once
// Error handler of the schema validator: every warning, error and fatal error of the parser goes
// to the application log as a critical message. Errors and fatal errors are also counted here
// (warnings are not): the parser's own count leaves out the errors of the schema it reads.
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

    // Errors and fatal errors since construction or the last clearCount.
    unsigned long errorCount() const { return counted; }
    void clearCount() { counted = 0; }

    // Logs the parser's message unchanged after the prefix of this class.
    void reportParseException(const xercesc::SAXParseException &exc);

private:
    unsigned long counted = 0;
};
