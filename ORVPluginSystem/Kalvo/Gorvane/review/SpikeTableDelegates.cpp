/*
 * Paints table cells through item delegates and carries their edits to the model. The icon
 * delegates pick a picture from the cell's value, and a click on a validity picture writes the
 * flipped value. The text delegates leave the drawing to paintValidityColoured() and differ in the
 * last argument they pass and in the text they build. No delegate here keeps a cell's value: each
 * call reads the model again, so a changed value shows at the next paint.
 */
#include "SpikeTableDelegates.h"

#include "ValidityCells.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyleOptionButton>

namespace {

// Side of the validity picture in pixels. Painting and hit test share it, so the area that reacts
// matches the size drawn.
constexpr int kButton = 20;

}  // namespace

void ButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != 1 && index.column() != 2)
        return;
    const bool valid = index.data().toInt() == 1;
    paintCellButton(painter, option,
                QIcon(valid ? QStringLiteral(":file_/Resources/Common/Validity/valid.png")
                            : QStringLiteral(":file_/Resources/Common/Validity/invalid.png")),
                QSize(kButton, kButton));
}

// Flips the validity when the left button is released on the picture. A release elsewhere in the
// same cell counts as handled, by returning true, but changes nothing.
bool ButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease || (index.column() != 1 && index.column() != 2))
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QRect square = validityButtonRect(option.rect);
    const QPoint p = mouse->pos();
    // The edges are excluded: a square whose left is 40 accepts x from 41 to 59.
    if (!(p.x() > square.left() && p.x() < square.left() + kButton && p.y() > square.top() &&
          p.y() < square.top() + kButton))
        return true;
    const QString value = index.data().toInt() != 0 ? QStringLiteral("0") : QStringLiteral("1");
    // After a refused write the picture still follows the model, as nothing was changed on this
    // side; the user is told through the signal.
    if (model->setData(index, value, Qt::EditRole))
        return true;
    const QString text = QStringLiteral("ButtonDelegate::editorEvent - setData to model failed. Change not applied.");
    qCritical().noquote() << text;
    emit sig_sendGUIError(text);
    return false;
}

void SpikeTypeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != 3)
        return;
    // Any other text, an empty one included, gets the polySpike picture.
    const bool single = index.data().toString() == QLatin1String("singleSpike");
    paintCellButton(painter, option,
                QIcon(single ? QStringLiteral(":file_/Resources/Kalvo/spikeTypes/singleSpike.png")
                             : QStringLiteral(":file_/Resources/Kalvo/spikeTypes/polySpike.png")),
                QSize(35, 20));
}

void ClusterTableTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    paintValidityColoured(this, painter, option, index, 1);
}

void NumSpikesDisplayDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    paintValidityColoured(this, painter, option, index, 1);
}

// Shows the count with its share of all rows: for counts of 30, 50 and 120 the sum is 200, and 30
// becomes "30 (15.0 %)". The sum is taken anew on each call, over the rows the model holds at that
// moment, so it follows every change of the table.
QString NumSpikesDisplayDelegate::displayText(const QVariant &value, const QLocale &) const
{
    if (value.isNull())
        return QString();
    int sum = 0;
    // displayText() gets no index, so the model is reached through the parent, which must be the
    // view. With another parent, or a sum of zero, the share is shown as 0.0.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(parent())) {
        if (const QAbstractItemModel *model = view->model())
            for (int row = 0; row < model->rowCount(); ++row)
                sum += model->index(row, 4).data().toInt();
    }
    const int count = value.toInt();
    const float share = sum > 0 ? float(count) * 100.0f / float(sum) : 0.0f;
    return QString::number(count) + QStringLiteral(" (") + QString::number(share, 'f', 1) + QStringLiteral(" %)");
}

void SpikeTableTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    paintValidityColoured(this, painter, option, index, 2);
}

QWidget *SpikeTableTextDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    return holdingAnyLength(QStyledItemDelegate::createEditor(parent, option, index));
}

void SpikeTableTextDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // The table is not re-read while the editor is open, so the comment it opened with may be
    // older than the stored one (another viewer's edit): an editor left without a change writes
    // nothing, so that it does not put the old comment back over the newer one.
    const QByteArray property = editor->metaObject()->userProperty().name();
    // Compared as text, so a null comment and an empty editor count as equal and null is not
    // replaced by an empty text.
    if (editor->property(property.constData()).toString() == index.data(Qt::EditRole).toString())
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}

void TimeDisplayDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    paintValidityColoured(this, painter, option, index, 2);
}

// Drops the fraction: a value ending in "10:15:30.250" is shown ending in "10:15:30". Null, and
// text of another form, give an empty cell.
QString TimeDisplayDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    if (value.isNull())
        return QString();
    // A begin at a whole second is stored without a fraction; it is shown all the same.
    static const QRegularExpression form(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)(\\.\\d*)?$"));
    // The first group of a match has a fixed length of 19 characters, so the date is its first 10
    // and the time of day starts at 11, after the blank.
    const QRegularExpressionMatch match = form.match(value.toString().trimmed());
    if (!match.hasMatch())
        return QString();
    // As a wall-clock reading: valid also inside a daylight-saving gap.
    const QDateTime time(QDate::fromString(match.captured(1).left(10), QStringLiteral("yyyy-MM-dd")),
                         QTime::fromString(match.captured(1).mid(11), QStringLiteral("HH:mm:ss")), Qt::UTC);
    // The pattern checks digits only, so a month 13 or an hour 25 gets this far and is turned away
    // here.
    if (!time.isValid())
        return QString();
    return locale.toString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
