#pragma once
// One montage channel of the spike plot: its positive and negative electrode (the negative one
// may be empty) and its type.
#include <QString>

struct channelListUI
{
    QString Pos;
    QString Neg;
    QString Type;
};
