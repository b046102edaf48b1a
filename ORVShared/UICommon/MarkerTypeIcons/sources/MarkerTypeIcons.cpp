/*
 * Reads the colour and symbol texts of marker types and paints their 20 x 20 pictures.
 * squareWithPicture() builds on colorSquare(), while drawLetter() paints onto a pixmap the caller
 * already has.
 */
#include "MarkerTypeIcons.h"

#include <QFont>
#include <QPainter>
#include <QStringList>

namespace MarkerTypeIcons {

QColor colorFromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return QColor(0, 0, 0, 255);
    // A part that is no number counts as 0, so "255,x,0" is pure red; a part outside 0 to 255
    // makes the colour invalid.
    return QColor(parts.at(0).trimmed().toInt(), parts.at(1).trimmed().toInt(), parts.at(2).trimmed().toInt(), 255);
}

QString symbolLetter(const QString &selectionType)
{
    const QStringList parts = selectionType.split(QStringLiteral("__;__"), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // "a__;__B" gives "B"; a text with no separator or with two gives null.
    if (parts.size() != 2)
        return QString();
    // An empty letter is still a letter: the square keeps no symbol but is treated alike.
    return parts.at(1).isNull() ? QStringLiteral("") : parts.at(1);
}

QPixmap colorSquare(const QColor &color)
{
    QPixmap square(20, 20);
    square.fill(color);
    return square;
}

void drawLetter(QPixmap &pixmap, const QString &letter)
{
    QPainter painter(&pixmap);
    QFont font(QStringLiteral("Arial"));
    font.setWeight(75);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignHCenter | Qt::AlignVCenter, letter);
}

QPixmap squareWithPicture(const QColor &color, const QPixmap &picture)
{
    QPixmap result(20, 20);
    // A new pixmap has undefined content until it is filled.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, colorSquare(color));
    painter.drawPixmap(0, 0, picture);
    return result;
}

}  // namespace MarkerTypeIcons
