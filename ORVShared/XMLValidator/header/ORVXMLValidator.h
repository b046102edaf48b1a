#pragma once
// Checks an XML text against an XML schema before the system reads it: configuration and resource
// files from Resources/ as well as the messages that plug-in programs receive. The first error is
// written to the application log; callers treat every result other than 0 as a failed check.
//
// The text is outside input, so the check never reaches beyond the schema the caller names:
// documents with a DOCTYPE declaration are refused (no entity of any kind can be declared), and no
// other file, URL or schema location hint is ever opened while a document is checked. The text is
// read as UTF-8, as every caller reads it: a document whose declaration (or byte order mark)
// names another encoding is refused, since the parser would check another text than the one the
// caller reads (in UTF-7 "+ADw-" is a '<' to the parser, and letters to the caller).
#include <QByteArray>
#include <QString>

//
// Documents longer than maximumDocumentBytes or with elements nested deeper than
// maximumNestingDepth are refused before the parser builds anything from them: every file and
// message of the system stays far below both, and a parser fed a hostile document would spend
// memory and stack in proportion to it. The nesting of a text whose markup is not written in
// ASCII bytes (UTF-7, EBCDIC) is counted by the parser instead, which stops at the first element
// past the limit.
class ORVXMLValidator
{
public:
    static constexpr int maximumDocumentBytes = 16 * 1024 * 1024;
    static constexpr int maximumNestingDepth = 256;

    // 0: parsed and valid. -1: not well-formed or not valid (at least one error counted), or
    // over one of the limits above. -2: the schema could not be loaded; the document was not
    // parsed. The text ends at its first zero byte. Safe to call on any thread.
    int validateXMLfile(QByteArray xml, const QString &schemaPath);
};
