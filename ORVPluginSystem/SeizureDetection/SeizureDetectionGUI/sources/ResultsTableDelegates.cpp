#include "ResultsTableDelegates.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolTip>

namespace {

constexpr int buttonSize = 20;

void paintCellButton(QPainter *painter, const QStyleOptionViewItem &option, const QIcon &icon)
{
    if (option.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group = option.state & QStyle::State_Enabled
                                               ? (option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive)
                                               : QPalette::Disabled;
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    QStyleOptionButton button;
    button.rect = cellButtonRect(option.rect);
    button.features = QStyleOptionButton::Flat;
    button.state = QStyle::State_Enabled | QStyle::State_Off;
    button.icon = icon;
    button.iconSize = QSize(buttonSize, buttonSize);
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
}

const char *letterOf(const QString &type)
{
    if (type == QLatin1String("Seizure-rhythmic") || type == QLatin1String("Tovrane-rhythmic"))
        return ":file_/Resources/Viewer/vl_marker_icon_R_20x20.png";
    if (type == QLatin1String("Seizure-rhythmic +") || type == QLatin1String("Tovrane-rhythmic +"))
        return ":file_/Resources/Viewer/vl_marker_icon_Rplus_20x20.png";
    if (type == QLatin1String("Seizure-tachycardia") || type == QLatin1String("Tovrane-tachycardia"))
        return ":file_/Resources/Viewer/vl_marker_icon_C_20x20.png";
    if (type == QLatin1String("Seizure-tonic") || type == QLatin1String("Tovrane-tonic"))
        return ":file_/Resources/Viewer/vl_marker_icon_T_20x20.png";
    if (type == QLatin1String("Seizure-highSens"))
        return ":file_/Resources/Viewer/vl_marker_icon_S_20x20.png";
    return nullptr;
}

void paintValidityColouredText(const QStyledItemDelegate *delegate, QPainter *painter,
                               const QStyleOptionViewItem &option, const QModelIndex &index)
{
    QStyleOptionViewItem copy(option);
    const bool valid = index.sibling(index.row(), 1).data().toInt() == 1;
    const QBrush brush(valid ? QColor(0, 0, 0) : QColor(150, 150, 150));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        copy.palette.setBrush(group, QPalette::Text, brush);
        copy.palette.setBrush(group, QPalette::HighlightedText, brush);
    }
    delegate->QStyledItemDelegate::paint(painter, copy, index);
}

}  // namespace

QRect cellButtonRect(const QRect &cell)
{
    const int left = int(float(cell.left()) + float(cell.width()) * 0.5f - 10.0f);
    const int top = int(float(cell.top()) + float(cell.height()) * 0.5f - 10.0f);
    return QRect(left, top, buttonSize, buttonSize);
}

void ButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != 1)
        return;
    const bool valid = index.data().toInt() == 1;
    paintCellButton(painter, option,
                    QIcon(valid ? QStringLiteral(":file_/Resources/Common/Validity/valid.png")
                                : QStringLiteral(":file_/Resources/Common/Validity/invalid.png")));
}

bool ButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease || index.column() != 1)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QRect button = cellButtonRect(option.rect);
    const QPoint p = mouse->pos();
    if (!(p.x() > button.left() && p.x() < button.left() + buttonSize && p.y() > button.top() &&
          p.y() < button.top() + buttonSize))
        return true;
    const QString value = index.data().toInt() != 0 ? QStringLiteral("0") : QStringLiteral("1");
    if (model->setData(index, value, Qt::EditRole))
        return true;
    qCritical().noquote() << QStringLiteral("ButtonDelegate::editorEvent - setData to model failed. Change not applied.");
    return false;
}

void ButtonMarkerTypeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    if (index.column() != 2)
        return;
    const QString name = index.data().toString();
    QIcon icon;
    const char *letter = letterOf(name);
    if (letter && typeMap.contains(name)) {
        QPixmap pixmap(buttonSize, buttonSize);
        pixmap.fill(typeMap.value(name).color);
        QPainter over(&pixmap);
        over.drawPixmap(0, 0, QPixmap(QLatin1String(letter)).scaled(buttonSize, buttonSize));
        over.end();
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    paintCellButton(painter, option, icon);
}

bool ButtonMarkerTypeDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (!event || !view)
        return false;
    if (event->type() != QEvent::ToolTip)
        return QItemDelegate::helpEvent(event, view, option, index);
    const QVariant value = index.data();
    if (index.column() == 2 && view->visualRect(index).width() < sizeHint(option, index).width() &&
        value.canConvert<QString>()) {
        QString name = value.toString();
        if (name.startsWith(QLatin1String("Tovrane-")))
            name.replace(0, 8, QStringLiteral("Seizure-"));
        QToolTip::showText(event->globalPos(), QStringLiteral("<div>%1</div>").arg(name.toHtmlEscaped()), view);
        return true;
    }
    if (!QItemDelegate::helpEvent(event, view, option, index))
        QToolTip::hideText();
    return true;
}

QString TimeDisplayDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    if (value.isNull())
        return QString();
    const QString text = value.toString().left(23);
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // The model writes whole seconds without a fraction.
    if (!time.isValid())
        time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return QString();
    return locale.toString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void TimeDisplayDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    paintValidityColouredText(this, painter, option, index);
}

void TableTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    paintValidityColouredText(this, painter, option, index);
}
