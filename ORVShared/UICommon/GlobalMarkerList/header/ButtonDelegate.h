#pragma once
// ButtonDelegate: the flat icon buttons of the marker table. Column 1 (viewer layout) moves a
// marker to the recycle bin or restores it, column 6 deletes it after a question. Markers read
// from the recording files (column 7 true) are drawn disabled and never changed here.
#include <QItemDelegate>
#include <QRect>

class ButtonDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit ButtonDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The 20 x 20 button square centred in a cell, as painted and as hit.
    static QRect buttonSquare(const QRect &cell);

signals:
    void sig_closeRecording();
};
