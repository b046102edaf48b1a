#pragma once
// The delegates of the spike review's cluster and spike tables: a validity button that toggles
// on a click, the spike-type icon of a cluster, text black for valid and grey for invalid rows,
// a spike count with its share of all spikes of the table and a marker begin time in whole
// seconds. The models deliver raw database values; these decide how they look.
#include "ValidityCells.h"

#include <QItemDelegate>
#include <QStyledItemDelegate>

class ButtonDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
signals:
    void sig_sendGUIError(QString error);
};

class SpikeTypeDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
signals:
    void sig_sendGUIError(QString error);
};

class ClusterTableTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
signals:
    void sig_sendGUIError(QString error);
};

class NumSpikesDisplayDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // "N (P.P %)": the count and its share of the sum of column 4 over the parent view's rows.
    QString displayText(const QVariant &value, const QLocale &locale) const override;
signals:
    void sig_sendGUIError(QString error);
};

class SpikeTableTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The styled delegate's editor, holding a comment of any length.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Stores the editor's text only when it differs from the comment the cell shows.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
signals:
    void sig_sendGUIError(QString error);
};

class TimeDisplayDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A marker begin "yyyy-MM-dd HH:mm:ss", with or without a fraction, as "yyyy-MM-dd HH:mm:ss";
    // any other text shows empty.
    QString displayText(const QVariant &value, const QLocale &locale) const override;
signals:
    void sig_sendGUIError(QString error);
};
