#pragma once
// The column delegates of the seizure results table: the validity button (column 1, clicked to
// mark a result valid or invalid), the marker-type button with the type's colour and letter
// (column 2), the begin time to the second (column 3) and the comment (column 4). Invalid
// results are drawn in grey.
#include "ValidityCells.h"  // validityButtonRect: where the validity button lies in a cell
#include "ViewerRecords.h"

#include <QItemDelegate>
#include <QMap>
#include <QStyledItemDelegate>

class ButtonDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};

class ButtonMarkerTypeDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    QMap<QString, s_markerType> typeMap;

signals:
    void sig_sendGUIError(QString text);
};

class TimeDisplayDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
};

class TableTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The styled delegate's editor, holding a comment of any length.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Stores the editor's text only when it differs from the comment the cell shows.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};
