#pragma once
// Statistics: the table of the spike review's summary that shows how the spikes of the review
// range split over the left hemisphere, the midline and the right hemisphere. The window's form
// gives it its columns ("Type", "Left Hemisphere", "Midline", "Right Hemisphere", "Total") and
// its row; the first column shows the spike type's icon.
#include "PreProcStatistics.h"

#include <QTableWidget>

class Statistics : public QTableWidget
{
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;

    bool init();
    // Two entries, single spikes first; any other count is reported and changes nothing.
    void updateStatistics(QList<s_spikeStatistic> statistics);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void sig_sendGUIError(QString error);
};
