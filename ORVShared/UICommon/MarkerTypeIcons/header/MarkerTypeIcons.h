#pragma once
// The little pictures of marker types shared by the marker tables and type filter menus of the
// viewer and the trend display: a square in the type's colour, a symbol picture for the types of
// the analysis plug-ins and the recording formats, or the type's one-letter symbol drawn in white.
#include <QColor>
#include <QPixmap>
#include <QString>

namespace MarkerTypeIcons {

// The colour of a settings or table text "r,g,b": exactly three parts give that colour with
// alpha 255, any other text black.
QColor colorFromText(const QString &text);

// The letter after "__;__" when the selection type splits into exactly two parts (may be
// empty); a null text otherwise.
QString symbolLetter(const QString &selectionType);
// A 20 x 20 square in `color`.
QPixmap colorSquare(const QColor &color);
// Draws `letter` in white bold Arial, centred over the whole pixmap.
void drawLetter(QPixmap &pixmap, const QString &letter);
// `picture` (a resource path) drawn over the colour square at (0, 0), on a fresh 20 x 20 pixmap.
QPixmap squareWithPicture(const QColor &color, const QPixmap &picture);

}  // namespace MarkerTypeIcons
