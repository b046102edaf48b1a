#pragma once
// The item delegates of the trend marker table's visible columns:
//   1 ButtonDelegate            a flat 20 x 20 button, valid.png / invalid.png; a click toggles
//                               the marker's visible flag through the model
//   2 ButtonMarkerTypeDelegate  a flat button with the type's colour swatch and its overlay or
//                               short label; the type name as tool tip when the column is narrow
//   3 TimeDisplayDelegate       the begin time as "yyyy-MM-dd HH:mm:ss"
//   4 MarkerTableTextDelegate   the comment
// Columns 3 and 4 are drawn black for visible and grey for hidden markers.
#include "ViewerRecords.h"

#include <QItemDelegate>
#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>

#include <map>

namespace VeltriMarkerIcons {

// The icon of a marker type as the table and the type filter draw it: the colour square with the
// overlay of the seizure types (and their Tovrane pairs), of "Impedance" or of a recording
// vendor's type, and the selection type's short label when it carries one; a null pixmap for a
// name without a record.
QPixmap typePixmap(const QString &name, const std::map<QString, s_markerType> &markerTypes);

}  // namespace VeltriMarkerIcons

class ButtonDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit ButtonDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // None: the visible flag is set by the button and the trend window's space key only.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

    // The 20 x 20 button square centred in a cell.
    static QRect buttonRect(const QRect &cell);

signals:
    void sig_sendGUIError(QString error);
};

class ButtonMarkerTypeDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit ButtonMarkerTypeDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    std::map<QString, s_markerType> markerTypes;

signals:
    void sig_sendGUIError(QString error);
};

class TimeDisplayDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TimeDisplayDelegate(QObject *parent = nullptr);

    QString displayText(const QVariant &value, const QLocale &locale) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    void sig_sendGUIError(QString error);
};

class MarkerTableTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit MarkerTableTextDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

signals:
    void sig_sendGUIError(QString error);
};
