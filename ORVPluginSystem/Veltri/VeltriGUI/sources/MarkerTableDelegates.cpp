/*
 * Draws the cells of the marker table and takes the edits made in them. The delegates read a row
 * by fixed columns: 1 is the visibility flag, 2 the type name and 5 the from-file flag. The two
 * button delegates paint a flat button through the application style instead of placing a widget
 * in the cell, so a click arrives in editorEvent and is tested against the same rectangle that was
 * painted. The time and text delegates leave drawing to Qt and change just the text colour by the
 * visibility flag. Edits go through the model's setData, which stores them.
 */
#include "MarkerTableDelegates.h"

#include "MarkerTypeIcons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QtDebug>

#include <limits>

namespace VeltriMarkerIcons {

namespace {

// Returns a resource path, or an empty text for a name without a picture of its own. The match is
// exact and case-sensitive: "Tovrane-tonic" finds "T" and gives vl_marker_icon_T_20x20.png, while
// "tovrane-tonic" gives nothing.
QString overlayOf(const QString &name)
{
    static const std::map<QString, QString> overlays{
        {QStringLiteral("Seizure-rhythmic"), QStringLiteral("R")},
        {QStringLiteral("Tovrane-rhythmic"), QStringLiteral("R")},
        {QStringLiteral("Seizure-rhythmic +"), QStringLiteral("Rplus")},
        {QStringLiteral("Tovrane-rhythmic +"), QStringLiteral("Rplus")},
        {QStringLiteral("Seizure-tachycardia"), QStringLiteral("C")},
        {QStringLiteral("Tovrane-tachycardia"), QStringLiteral("C")},
        {QStringLiteral("Seizure-tonic"), QStringLiteral("T")},
        {QStringLiteral("Tovrane-tonic"), QStringLiteral("T")},
        {QStringLiteral("Seizure-highSens"), QStringLiteral("S")}};
    // This picture's file name does not follow the pattern used below, so it is answered before
    // the lookup.
    if (name == QLatin1String("Impedance"))
        return QStringLiteral(":file_/Resources/Viewer/impedanceIcon_20x20.png");
    const auto found = overlays.find(name);
    if (found == overlays.end())
        return QString();
    return QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_%1_20x20.png").arg(found->second);
}

}  // namespace

// Picks the first form that applies: the type's own picture, then the recording-file flag, then a
// plain coloured square with a letter. A name missing from markerTypes gives a null pixmap, which
// the caller has to check.
QPixmap typePixmap(const QString &name, const std::map<QString, s_markerType> &markerTypes)
{
    const auto record = markerTypes.find(name);
    if (record == markerTypes.end())
        return QPixmap();
    const s_markerType &type = record->second;
    const QString overlay = overlayOf(name);
    if (!overlay.isEmpty())
        return MarkerTypeIcons::squareWithPicture(type.color, QPixmap(overlay));
    const QString label = MarkerTypeIcons::symbolLetter(type.selectionType);
    if (type.isRecordingFileType) {
        QPixmap flag(QStringLiteral(":file_/Resources/Viewer/externalMarker_20x20.png"));
        // A null pixmap cannot be painted on, so the letter is drawn only if the flag picture was
        // loaded.
        if (!label.isNull() && !flag.isNull())
            MarkerTypeIcons::drawLetter(flag, label);
        return MarkerTypeIcons::squareWithPicture(type.color, flag);
    }
    QPixmap square = MarkerTypeIcons::colorSquare(type.color);
    if (!label.isNull())
        MarkerTypeIcons::drawLetter(square, label);
    return square;
}

}  // namespace VeltriMarkerIcons

namespace {

void drawCellButton(QPainter *painter, const QStyleOptionViewItem &option, const QIcon &icon, bool readOnly)
{
    QStyleOptionButton button;
    button.rect = ButtonDelegate::buttonRect(option.rect);
    button.features = QStyleOptionButton::Flat;
    button.state = readOnly ? QStyle::State_ReadOnly | QStyle::State_Off : QStyle::State_Enabled | QStyle::State_Off;
    button.icon = icon;
    button.iconSize = QSize(20, 20);
    button.text = QString();
    // The delegates' paint replaces the base class's, so the selection background has to be filled
    // here. It must come before the button, or it would cover it.
    if (option.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
}

// Reads column 5 of the same row, so it works from an index in another column. A NULL there counts
// as false.
bool isFromFile(const QModelIndex &index)
{
    return index.sibling(index.row(), 5).data().toBool();
}

// Visible markers in black, hidden ones in grey, also in a selected row.
void paintByVisibility(const QStyledItemDelegate &delegate, QPainter *painter, const QStyleOptionViewItem &option,
                       const QModelIndex &index)
{
    QStyleOptionViewItem copy(option);
    // Only the value 1 is black; 0 and NULL both give grey.
    const QColor color = index.sibling(index.row(), 1).data().toInt() == 1 ? QColor(0, 0, 0) : QColor(150, 150, 150);
    copy.palette.setBrush(QPalette::All, QPalette::Text, color);
    // Qt draws a selected row's text with HighlightedText, so setting Text alone would lose the
    // grey on selection.
    copy.palette.setBrush(QPalette::All, QPalette::HighlightedText, color);
    // The qualified name bypasses virtual dispatch. A plain delegate.paint would call the override
    // that called this function and recurse without end.
    delegate.QStyledItemDelegate::paint(painter, copy, index);
}

}  // namespace

ButtonDelegate::ButtonDelegate(QObject *parent) : QItemDelegate(parent)
{
}

// Centres a 20x20 square in the cell; the cast drops the fraction. A cell with left 100 and width
// 51 gives 100 + 25.5 - 10 = 115.5, so 115. In a cell narrower than 20 the square reaches past the
// cell's edges.
QRect ButtonDelegate::buttonRect(const QRect &cell)
{
    const int left = static_cast<int>(static_cast<float>(cell.left()) + static_cast<float>(cell.width()) / 2.0f - 10.0f);
    const int top = static_cast<int>(static_cast<float>(cell.top()) + static_cast<float>(cell.height()) / 2.0f - 10.0f);
    return QRect(left, top, 20, 20);
}

void ButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != 1)
        return;
    const QString valid = QStringLiteral(":file_/Resources/Common/Validity/valid.png");
    const QString invalid = QStringLiteral(":file_/Resources/Common/Validity/invalid.png");
    // A marker from the file shows the valid picture whatever its flag holds, and is drawn without
    // the enabled state because a click does not change it.
    if (isFromFile(index)) {
        drawCellButton(painter, option, QIcon(valid), true);
        return;
    }
    drawCellButton(painter, option, QIcon(index.data().toInt() == 1 ? valid : invalid), false);
}

bool ButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease || index.column() != 1)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QRect button = buttonRect(option.rect);
    const QPoint at = mouse->pos();
    // The edges are exclusive: with left at 115, x from 116 to 134 hits. A left click beside the
    // button returns true, so it counts as handled and changes nothing.
    if (!(at.x() > button.left() && at.x() < button.left() + 20 && at.y() > button.top() && at.y() < button.top() + 20))
        return true;
    if (isFromFile(index))
        return false;
    // 0 and NULL become "1", and other numbers become "0".
    const QString newValue = index.data().toInt() == 0 ? QStringLiteral("1") : QStringLiteral("0");
    // MarkerTableModel::setData re-reads and re-sorts its rows, so index may stand for another
    // marker after this call and must not be used again.
    if (model->setData(index, newValue, Qt::EditRole))
        return true;
    const QString text = QStringLiteral("ButtonDelegate::editorEvent - setData to model failed. Change not applied.");
    qCritical().noquote() << text;
    // When the model refuses because its database error is already set, it emits nothing itself,
    // so this is the message the user gets for the lost click.
    emit sig_sendGUIError(text);
    return false;
}

// F2 on the cell would otherwise open a number editor over the button: a number typed there (5)
// was stored as the flag, a value neither the button nor the space key ever writes.
QWidget *ButtonDelegate::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return nullptr;
}

ButtonMarkerTypeDelegate::ButtonMarkerTypeDelegate(QObject *parent) : QItemDelegate(parent)
{
}

void ButtonMarkerTypeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    if (index.column() != 2)
        return;
    QIcon icon;
    const QPixmap pixmap = VeltriMarkerIcons::typePixmap(index.data().toString(), markerTypes);
    // An unknown type leaves the icon empty, and the button is still drawn, just blank.
    if (!pixmap.isNull())
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    drawCellButton(painter, option, icon, false);
}

bool ButtonMarkerTypeDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (!event || !view)
        return false;
    if (event->type() != QEvent::ToolTip)
        return QItemDelegate::helpEvent(event, view, option, index);
    // The name is shown only when the column is narrower than the cell's size hint.
    if (index.column() == 2 && view->visualRect(index).width() < sizeHint(option, index).width() &&
        index.data().canConvert<QString>()) {
        // Changes the tooltip's wording only; the name in the model stays as it is.
        static const std::map<QString, QString> shownAs{
            {QStringLiteral("Tovrane-rhythmic"), QStringLiteral("Seizure-rhythmic")},
            {QStringLiteral("Tovrane-rhythmic +"), QStringLiteral("Seizure-rhythmic +")},
            {QStringLiteral("Tovrane-tachycardia"), QStringLiteral("Seizure-tachycardia")},
            {QStringLiteral("Tovrane-tonic"), QStringLiteral("Seizure-tonic")}};
        QString name = index.data().toString();
        const auto mapped = shownAs.find(name);
        if (mapped != shownAs.end())
            name = mapped->second;
        // The div makes Qt treat the tooltip as rich text, so the name is escaped to keep a
        // character such as < from being read as markup.
        QToolTip::showText(event->globalPos(), QStringLiteral("<div>%1</div>").arg(name.toHtmlEscaped()), view);
        return true;
    }
    // If the base class has no tooltip for this cell, one left over from another cell is hidden.
    if (!QItemDelegate::helpEvent(event, view, option, index))
        QToolTip::hideText();
    return true;
}

TimeDisplayDelegate::TimeDisplayDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

QString TimeDisplayDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    if (value.isNull())
        return QString();
    QString text = value.toString();
    // Brings the text to 23 characters: "2024-03-05 14:07:09" gains ".000", and a longer fraction
    // is cut to three digits. Lengths below 19, or of 20 to 22, fail the check below and show as
    // an empty cell.
    if (text.size() > 22)
        text = text.left(23);
    else if (text.size() == 19)
        text += QStringLiteral(".000");
    // Read as a wall-clock time without a zone, so a stored time inside a daylight-saving gap of
    // the local zone still shows as stored.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime clock = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss.zzz"));
    // The size is tested first because at(10) is valid only on a text longer than ten characters.
    if (text.size() != 23 || text.at(10) != QLatin1Char(' ') || !date.isValid() || !clock.isValid())
        return QString();
    const QDateTime time(date, clock, Qt::UTC);
    // The fraction is dropped, not rounded: 14:07:09.987 shows as 14:07:09.
    return locale.toString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void TimeDisplayDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    paintByVisibility(*this, painter, option, index);
}

MarkerTableTextDelegate::MarkerTableTextDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

void MarkerTableTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    paintByVisibility(*this, painter, option, index);
}

QWidget *MarkerTableTextDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    // Qt chooses the editor by the type of the cell's value, so it is a line edit only for text,
    // hence the cast below.
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    // A line editor takes 32,767 characters by default and cuts a longer comment when it opens;
    // the cut text would then be stored as a change.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setMaxLength(std::numeric_limits<int>::max());
    return editor;
}

void MarkerTableTextDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // The poll does not re-read the list while the editor is open, so the comment it opened with
    // may be older than the stored one (another viewer's edit): an editor left without a change
    // writes nothing, so that it does not put the old comment back over the newer one.
    const QByteArray property = editor->metaObject()->userProperty().name();
    // The user property is the one the base class writes to the model, for a line edit its text. A
    // NULL comment and an empty editor compare as equal, so leaving such a cell untouched stores
    // nothing.
    if (editor->property(property.constData()).toString() == index.data(Qt::EditRole).toString())
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}
