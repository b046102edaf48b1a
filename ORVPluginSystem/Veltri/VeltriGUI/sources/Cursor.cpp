/*
 * Draws the cursor of the trend view, a line one pixel wide with a triangle at its foot, on a
 * strip 13 pixels wide and as high as the trend widget. The vertical range set by setMoveRange or
 * updateMoveRange is what paintEvent draws in.
 */
#include "Cursor.h"

#include <QPainter>
#include <QPainterPath>

Cursor::Cursor(QWidget *trendWidget_) : QWidget(trendWidget_), trendWidget(trendWidget_)
{
    // Lets clicks on the strip reach the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Cursor::setMoveRange(int top_, int length_)
{
    top = top_;
    length = length_;
    setGeometry(0, 0, 13, trendWidget ? trendWidget->height() : height());
}

void Cursor::updateMoveRange(int top_, int length_)
{
    setGeometry(0, 0, 13, trendWidget ? trendWidget->height() : height());
    top = top_;
    length = length_;
    update();
}

void Cursor::setColor(const QColor &color_)
{
    color = color_;
}

void Cursor::paintEvent(QPaintEvent *)
{
    QPainterPath path;
    // Line and triangle overlap: with top 0 and length 100 the line ends at 94 and the triangle
    // runs from 85 to 96. The default odd-even rule would leave the overlap unpainted.
    path.setFillRule(Qt::WindingFill);
    path.addRect(6, top, 1, length - 6);
    QPolygonF triangle;
    triangle << QPointF(0, top + length - 4) << QPointF(6, top + length - 15) << QPointF(13, top + length - 4);
    path.addPolygon(triangle);
    path.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(color, Qt::SolidPattern));
    painter.drawPath(path);
}
