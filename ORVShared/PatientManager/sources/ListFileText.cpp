/*
 * Decodes one line of bytes as UTF-8, falling back to Latin-1 when a byte is invalid or a
 * character is cut off.
 */
#include "ListFileText.h"

#include <QTextCodec>

namespace ListFileText {

QString textOfListLine(const QByteArray &line)
{
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(line.constData(), line.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0 ? text : QString::fromLatin1(line);
}

}  // namespace ListFileText
