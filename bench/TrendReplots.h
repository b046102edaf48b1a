#pragma once
// The trend plots merge the replots of results arriving one after the other (PlotBase): a window
// counts as drawn once the last of them has run.
#include "PlotBase.h"

#include <QApplication>

#include <vector>

inline void waitForMergedReplots(const std::vector<PlotBase *> &plots)
{
    const auto pending = [&plots] {
        for (const PlotBase *plot : plots)
            if (plot->replotPending())
                return true;
        return false;
    };
    while (pending())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}
