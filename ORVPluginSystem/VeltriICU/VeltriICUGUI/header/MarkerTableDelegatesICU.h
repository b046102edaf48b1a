#pragma once
// The item delegates of the ICU marker list's visible columns; they draw and act as the trend
// marker list's delegates do (visibility button, type icon with its tool tip, begin time to the
// second, comment; hidden markers grey).
#include "MarkerTableDelegates.h"

class ButtonDelegateICU : public ButtonDelegate
{
    Q_OBJECT

public:
    explicit ButtonDelegateICU(QObject *parent = nullptr) : ButtonDelegate(parent) {}
};

class ButtonMarkerTypeDelegateICU : public ButtonMarkerTypeDelegate
{
    Q_OBJECT

public:
    explicit ButtonMarkerTypeDelegateICU(QObject *parent = nullptr) : ButtonMarkerTypeDelegate(parent) {}
};

class TimeDisplayDelegateICU : public TimeDisplayDelegate
{
    Q_OBJECT

public:
    explicit TimeDisplayDelegateICU(QObject *parent = nullptr) : TimeDisplayDelegate(parent) {}
};

class MarkerTableTextDelegateICU : public MarkerTableTextDelegate
{
    Q_OBJECT

public:
    explicit MarkerTableTextDelegateICU(QObject *parent = nullptr) : MarkerTableTextDelegate(parent) {}
};
