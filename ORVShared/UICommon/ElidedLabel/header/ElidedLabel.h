#pragma once
// A push button's label wider than the button: the style would draw it centred with both ends
// cut off, so that only its middle shows. It is drawn from its start instead, cut with an
// ellipsis at its end.
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

// Draws `option` (the button's own, from initStyleOption) with its label so cut and returns true,
// or returns false when the label fits and the button draws itself as usual.
inline bool paintElidedButtonLabel(QPushButton *button, QStyleOptionButton option)
{
    const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    if (option.text.isEmpty() || room <= 0 || option.fontMetrics.horizontalAdvance(option.text) <= room)
        return false;
    option.text = option.fontMetrics.elidedText(option.text, Qt::ElideRight, room);
    QStylePainter painter(button);
    painter.drawControl(QStyle::CE_PushButton, option);
    return true;
}
