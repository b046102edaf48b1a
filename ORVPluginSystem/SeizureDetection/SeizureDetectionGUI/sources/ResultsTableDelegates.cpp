/*
 * Draws the cells of the results table and passes clicks and edits on to the model. Column 1 is a
 * button that flips a result's validity, column 2 an icon in the colour of the seizure type, and
 * stored times are reformatted for display only. The delegates read the cell afresh from the index
 * and write through setData; ResultsTableModel stores the change there and reads the table again.
 */
#include "ResultsTableDelegates.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QHelpEvent>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolTip>

namespace {

// Side length in pixels of the icons and also of the click area tested in editorEvent; the two
// have to stay equal for a click to match what is drawn.
constexpr int buttonSize = 20;

// Picks the letter icon by the exact type name, under either of its two prefixes where both are
// listed. Any other name gives nullptr, and paint() then draws the button without an icon.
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

}  // namespace

void ButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != 1)
        return;
    // An empty or null value reads as 0 and is drawn as invalid.
    const bool valid = index.data().toInt() == 1;
    paintCellButton(painter, option,
                    QIcon(valid ? QStringLiteral(":file_/Resources/Common/Validity/valid.png")
                                : QStringLiteral(":file_/Resources/Common/Validity/invalid.png")),
                    QSize(buttonSize, buttonSize));
}

// Flips the validity when the left button is released over the icon. Other events, buttons and
// columns return false, which leaves them to the view; a left release in the cell but beside the
// icon returns true and changes nothing.
bool ButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease || index.column() != 1)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QRect button = validityButtonRect(option.rect);
    const QPoint p = mouse->pos();
    // Both edges are excluded: with button.left() at 40, x from 41 to 59 counts as a hit, while 40
    // and 60 do not.
    if (!(p.x() > button.left() && p.x() < button.left() + buttonSize && p.y() > button.top() &&
          p.y() < button.top() + buttonSize))
        return true;
    // The new value is worked out before setData, because the model re-reads its rows during that
    // call. A stored 1 becomes "0"; a 0 or null becomes "1".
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
    // Both are needed: the letter from the fixed list and the background colour from typeMap. The
    // contains() test keeps a type that was not loaded from being drawn in a default colour.
    if (letter && typeMap.contains(name)) {
        QPixmap pixmap(buttonSize, buttonSize);
        pixmap.fill(typeMap.value(name).color);
        QPainter over(&pixmap);
        over.drawPixmap(0, 0, QPixmap(QLatin1String(letter)).scaled(buttonSize, buttonSize));
        // Painting has to be finished before the icon takes its copy of the pixmap.
        over.end();
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    paintCellButton(painter, option, icon, QSize(buttonSize, buttonSize));
}

bool ButtonMarkerTypeDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (!event || !view)
        return false;
    if (event->type() != QEvent::ToolTip)
        return QItemDelegate::helpEvent(event, view, option, index);
    const QVariant value = index.data();
    // The full name pops up only when the column is narrower than the cell's size hint, so that
    // the type can be read without widening the column.
    if (index.column() == 2 && view->visualRect(index).width() < sizeHint(option, index).width() &&
        value.canConvert<QString>()) {
        QString name = value.toString();
        // The prefix is 8 characters long, so "Tovrane-tonic" is shown as "Seizure-tonic"; the
        // stored name stays as it is.
        if (name.startsWith(QLatin1String("Tovrane-")))
            name.replace(0, 8, QStringLiteral("Seizure-"));
        // The name is escaped because the tooltip is rich text, where a "<" or "&" in it would be
        // read as markup.
        QToolTip::showText(event->globalPos(), QStringLiteral("<div>%1</div>").arg(name.toHtmlEscaped()), view);
        return true;
    }
    // With no tooltip from the base class, one left over from another cell is taken down.
    if (!QItemDelegate::helpEvent(event, view, option, index))
        QToolTip::hideText();
    return true;
}

QString TimeDisplayDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    if (value.isNull())
        return QString();
    // 23 characters are a date, a space and a time with three decimals, as in "2021-03-28
    // 02:30:15.250"; further decimals are cut so that the "zzz" format can match.
    const QString text = value.toString().left(23);
    // Read as a wall-clock time without a zone: a time of the hour that the change to summer
    // time skips on the local clock is shown as stored (a recording counts its times on
    // through it).
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    // mid(11) gives an empty text when the value is too short, which makes an invalid time and not
    // an error.
    QTime clock = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss.zzz"));
    // The model writes whole seconds without a fraction.
    if (!clock.isValid())
        clock = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    // 19 is the length of "yyyy-MM-dd HH:mm:ss". The size is tested first, as at(10) must not be
    // called on a shorter text. A value in any other form shows as an empty cell.
    if (text.size() < 19 || text.at(10) != QLatin1Char(' ') || !date.isValid() || !clock.isValid())
        return QString();
    // The fraction is dropped from the display only: "02:30:15.250" appears as "02:30:15".
    return locale.toString(QDateTime(date, clock, Qt::UTC), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void TimeDisplayDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    paintValidityColoured(this, painter, option, index, 1);
}

void TableTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    paintValidityColoured(this, painter, option, index, 1);
}

QWidget *TableTextDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    return holdingAnyLength(QStyledItemDelegate::createEditor(parent, option, index));
}

void TableTextDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // The table is not re-read while the editor is open, so the comment it opened with may be
    // older than the stored one (another viewer's edit): an editor left without a change writes
    // nothing, so that it does not put the old comment back over the newer one.
    const QByteArray property = editor->metaObject()->userProperty().name();
    // The comparison is with the text the model last read, not with the database. A null comment
    // and an empty editor both become an empty string, so they count as unchanged.
    if (editor->property(property.constData()).toString() == index.data(Qt::EditRole).toString())
        return;
    // A changed text reaches ResultsTableModel::setData, which writes the comment and then
    // re-reads the table, so nothing after this call may rely on the old rows.
    QStyledItemDelegate::setModelData(editor, model, index);
}
