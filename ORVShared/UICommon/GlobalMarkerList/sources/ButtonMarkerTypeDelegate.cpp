/*
 * Draws the symbol of a marker type in column 2 and, when isRatingColumn is set, the rating icon
 * in column 1, both as flat buttons in the square that ButtonDelegate computes. The type's symbol
 * is looked up in markerTypes under the name held by the model, so that map has to be filled
 * before types get an icon. Names are translated for display in the tooltip alone, which appears
 * when the column is too narrow for the text.
 */
#include "ButtonMarkerTypeDelegate.h"

#include "ButtonDelegate.h"
#include "MarkerTypeIcons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>

namespace {

// The plug-in types that carry a picture of their own instead of a letter.
QString pictureOfType(const QString &name)
{
    // Built once, on the first call. The names must match exactly, including case and the trailing
    // " +"; several names share one picture.
    static const std::map<QString, QString> pictures{
        {QStringLiteral("Spike-Kalvo"), QStringLiteral(":file_/Resources/Viewer/kalvomarkertypeicon.png")},
        {QStringLiteral("Seizure-rhythmic"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_R_20x20.png")},
        {QStringLiteral("Tovrane-rhythmic"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_R_20x20.png")},
        {QStringLiteral("Seizure-rhythmic +"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_Rplus_20x20.png")},
        {QStringLiteral("Tovrane-rhythmic +"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_Rplus_20x20.png")},
        {QStringLiteral("Seizure-tachycardia"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_C_20x20.png")},
        {QStringLiteral("Tovrane-tachycardia"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_C_20x20.png")},
        {QStringLiteral("Seizure-tonic"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_T_20x20.png")},
        {QStringLiteral("Tovrane-tonic"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_T_20x20.png")},
        {QStringLiteral("Seizure-highSens"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_S_20x20.png")},
        {QStringLiteral("Seizure AC"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_S_20x20.png")},
        {QStringLiteral("Seizure ESE"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_S_20x20.png")},
        {QStringLiteral("Impedance"), QStringLiteral(":file_/Resources/Viewer/impedanceIcon_20x20.png")},
        {QStringLiteral("Pattern-Rhythmic-Delta-SW"), QStringLiteral(":file_/Resources/Viewer/pattern_deltaplus_20x20.png")},
        {QStringLiteral("Pattern-Rhythmic-Theta"), QStringLiteral(":file_/Resources/Viewer/pattern_theta_20x20.png")},
        {QStringLiteral("Pattern-Rhythmic-Alpha"), QStringLiteral(":file_/Resources/Viewer/pattern_alpha_20x20.png")},
    };
    const auto found = pictures.find(name);
    // An empty result tells typePixmap to go on with a letter or the recording-file picture.
    return found == pictures.end() ? QString() : found->second;
}

}  // namespace

ButtonMarkerTypeDelegate::ButtonMarkerTypeDelegate(QObject *parent) : QItemDelegate(parent) {}

// Maps four stored names to the ones shown to the user and returns others unchanged. The result is
// for display: looking it up in markerTypes instead of the stored name could find a different
// entry or none.
QString ButtonMarkerTypeDelegate::shownTypeName(const QString &typeName)
{
    if (typeName == QLatin1String("Tovrane-rhythmic"))
        return QStringLiteral("Seizure-rhythmic");
    if (typeName == QLatin1String("Tovrane-rhythmic +"))
        return QStringLiteral("Seizure-rhythmic +");
    if (typeName == QLatin1String("Tovrane-tachycardia"))
        return QStringLiteral("Seizure-tachycardia");
    if (typeName == QLatin1String("Tovrane-tonic"))
        return QStringLiteral("Seizure-tonic");
    return typeName;
}

// Any value outside 0 to 3, negative ones included, gets the locked icon.
QString ButtonMarkerTypeDelegate::ratingIconPath(int rating)
{
    const QString base = QStringLiteral(":file_/Resources/Common/MarkerRating/");
    switch (rating) {
    case 0: return base + QStringLiteral("createdIcon20x20.png");
    case 1: return base + QStringLiteral("rejectIcon20x20.png");
    case 2: return base + QStringLiteral("approveIcon20x20.png");
    case 3: return base + QStringLiteral("uncertainIcon20x20.png");
    default: return base + QStringLiteral("lockedIcon20x20.png");
    }
}

// Builds the symbol in order of precedence: a picture of the type's own, then the external-marker
// picture for types from recording files, then a plain colour square. The last two carry the
// selection type's letter if there is one. A name missing from markerTypes gives a null pixmap,
// and paint then leaves the button without an icon.
QPixmap ButtonMarkerTypeDelegate::typePixmap(const QString &typeName) const
{
    const auto found = markerTypes.find(typeName);
    if (found == markerTypes.end())
        return QPixmap();
    const s_markerType &type = found->second;
    const QString picture = pictureOfType(typeName);
    if (!picture.isEmpty())
        return MarkerTypeIcons::squareWithPicture(type.color, QPixmap(picture));

    QPixmap square = MarkerTypeIcons::colorSquare(type.color);
    const QString letter = MarkerTypeIcons::symbolLetter(type.selectionType);
    if (type.isRecordingFileType) {
        QPixmap external(QStringLiteral(":file_/Resources/Viewer/externalMarker_20x20.png"));
        // The letter goes onto the picture before that is laid on the colour square. A picture
        // that failed to load is skipped, since a null pixmap cannot be painted on.
        if (!letter.isNull() && !external.isNull())
            MarkerTypeIcons::drawLetter(external, letter);
        return MarkerTypeIcons::squareWithPicture(type.color, external);
    }
    if (!letter.isNull())
        MarkerTypeIcons::drawLetter(square, letter);
    return square;
}

void ButtonMarkerTypeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    QStyleOptionButton button;
    button.rect = ButtonDelegate::buttonSquare(option.rect);
    button.state = QStyle::State_Enabled | QStyle::State_Off;
    button.features = QStyleOptionButton::Flat;
    button.iconSize = QSize(20, 20);
    // Filled before the button is drawn, so that the icon of a selected row stays visible on the
    // highlight.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.highlight());

    if (index.column() == 2) {
        const QPixmap pixmap = typePixmap(index.data().toString());
        if (!pixmap.isNull())
            button.icon = QIcon(pixmap);
    }
    // The flag keeps column 1 without an icon in a delegate not meant for ratings. Text that is no
    // number converts to 0 and shows the icon of rating 0.
    if (isRatingColumn && index.column() == 1)
        button.icon = QIcon(ratingIconPath(index.data().toInt()));
    button.text = QString();
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, nullptr);
}

bool ButtonMarkerTypeDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                         const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!event || !view)
        return false;
    if (event->type() != QEvent::ToolTip)
        return QItemDelegate::helpEvent(event, view, option, index);
    const QVariant shown = index.data(Qt::DisplayRole);
    // Compares the visible cell with the width the text would need: 60 pixels against a hint of 95
    // shows the full name, while 120 pixels fall through to the base class.
    if (index.column() == 2 && view->visualRect(index).width() < QItemDelegate::sizeHint(option, index).width() &&
        shown.canConvert<QString>()) {
        // The tooltip is rich text: the name goes in escaped, so that "<", "&" and quotes of a
        // type name are shown and not taken for markup.
        QToolTip::showText(event->globalPos(),
                           QStringLiteral("<div>%1</div>").arg(shownTypeName(shown.toString()).toHtmlEscaped()), view);
        return true;
    }
    // When the base class has no tooltip to show for this cell, one left over from a neighbouring
    // cell is taken down. The event counts as handled either way.
    if (!QItemDelegate::helpEvent(event, view, option, index))
        QToolTip::hideText();
    return true;
}
