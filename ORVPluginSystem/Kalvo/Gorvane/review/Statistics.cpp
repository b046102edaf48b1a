/*
 * Fills a table with one spike type per row: an icon label in column 0 and four texts beside it.
 * init() creates the cells and labels that updateStatistics() later only writes into, so it has to
 * run first. The size hints ask for the header and a single row.
 */
#include "Statistics.h"

#include <QDebug>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>

namespace {

const QSize kIconSize(35, 20);

}  // namespace

bool Statistics::init()
{
    QHeaderView *header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    // Each cell gets its item here because updateStatistics() skips cells without one; the table
    // takes ownership of items and labels.
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            auto *item = new QTableWidgetItem();
            item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            setItem(row, column, item);
        }
        auto *icon = new QLabel(this);
        icon->setAlignment(Qt::AlignCenter);
        setCellWidget(row, 0, icon);
    }
    setIconSize(kIconSize);
    return true;
}

void Statistics::updateStatistics(QList<s_spikeStatistic> statistics)
{
    if (statistics.size() != 2) {
        const QString text = QStringLiteral("Statistics::updateStatistics - Invalid size of received spike statistics.");
        qCritical().noquote() << text;
        emit sig_sendGUIError(text);
        return;
    }
    // Stops at the shorter of the two: a table with one row shows only the first entry, though two
    // are required.
    for (int row = 0; row < rowCount() && row < statistics.size(); ++row) {
        const s_spikeStatistic &s = statistics[row];
        if (auto *icon = qobject_cast<QLabel *>(cellWidget(row, 0))) {
            const bool single = s.spikeType.compare(QLatin1String("singleSpike"), Qt::CaseInsensitive) == 0;
            icon->setPixmap(QIcon(single ? QStringLiteral(":file_/Resources/Kalvo/spikeTypes/singleSpike.png")
                                         : QStringLiteral(":file_/Resources/Kalvo/spikeTypes/polySpike.png"))
                                .pixmap(kIconSize));
        }
        // The empty first text stands for the icon column, so the column number is also the index:
        // column 4 takes the total.
        const QString texts[] = {QString(), s.leftHemisphere, s.midline, s.rightHemisphere, s.total};
        for (int column = 1; column < columnCount() && column < 5; ++column)
            if (QTableWidgetItem *cell = item(row, column))
                cell->setText(texts[column]);
    }
}

QSize Statistics::sizeHint() const
{
    return QSize(551, horizontalHeader()->height() + rowHeight(0));
}

QSize Statistics::minimumSizeHint() const
{
    return sizeHint();
}
