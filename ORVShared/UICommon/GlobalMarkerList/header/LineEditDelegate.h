#pragma once
// LineEditDelegate: the begin and end times of the marker table, shown to the second; times of
// markers in the recycle bin are grey (viewer layout).
#include <QStyledItemDelegate>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class LineEditDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit LineEditDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
    // A typed time is stored only when it is one: an empty or unreadable text is refused and the
    // stored time stays; a time outside the recording (once its range is known) is bound to the
    // nearest end of the recording.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    void setValidBeginAndEndTime(boost::posix_time::ptime begin, boost::posix_time::ptime end);

    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    bool isMarwelLayout = false;

signals:
    void sig_closeRecording();
};
