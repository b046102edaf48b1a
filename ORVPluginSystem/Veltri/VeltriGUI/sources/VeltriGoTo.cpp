/*
 * Builds the XML message that asks for a jump to a time, as one getResult element with the GoTo
 * text and a true or false ComeToFront; the time text goes in as given, with markup characters
 * escaped.
 */
#include "VeltriGoTo.h"

#include <QXmlStreamWriter>

QString veltriGoToText(const QString &time, bool comeToFront)
{
    QString text;
    QXmlStreamWriter writer(&text);
    // The declaration as the viewer has always received it (lower-case encoding name).
    writer.writeProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"utf-8\""));
    writer.writeStartElement(QStringLiteral("getResult"));
    writer.writeAttribute(QStringLiteral("plugin"), QStringLiteral("Veltri"));
    writer.writeTextElement(QStringLiteral("GoTo"), time);
    writer.writeTextElement(QStringLiteral("ComeToFront"), comeToFront ? QStringLiteral("true") : QStringLiteral("false"));
    writer.writeEndElement();
    return text;
}
