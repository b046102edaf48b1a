#pragma once
// The vertical time cursor over the stacked trend plots: a thin line ending in a small upward
// triangle, 13 pixels wide. It only paints; mouse events pass through to the plots.
#include <QColor>
#include <QWidget>

class Cursor : public QWidget
{
    Q_OBJECT
public:
    explicit Cursor(QWidget *trendWidget);

    void setMoveRange(int top, int length);
    void updateMoveRange(int top, int length);
    void setColor(const QColor &color);

    QWidget *trendWidget;
    int top = 0;
    int length = 0;
    QColor color = QColor(0, 0, 0, 255);

protected:
    void paintEvent(QPaintEvent *event) override;
};
