#pragma once
// ButtonMarkerTypeDelegate: draws a marker's type (column 2) as a 20 x 20 icon in the type's
// colour with its plug-in picture or letter, and shows the type name as tooltip when the cell is
// too narrow for it. In the Marwel layout it also draws the rating column as rating icons.
#include "ViewerRecords.h"

#include <QItemDelegate>
#include <QString>

#include <map>

class ButtonMarkerTypeDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit ButtonMarkerTypeDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    void setMarkerTypes(std::map<QString, s_markerType> types) { markerTypes = std::move(types); }

    // The icon of a type cell (null pixmap when the type is unknown).
    QPixmap typePixmap(const QString &typeName) const;
    // The rating icon's resource path for a rating value.
    static QString ratingIconPath(int rating);
    // The Tovrane types are shown under their Seizure names.
    static QString shownTypeName(const QString &typeName);

    std::map<QString, s_markerType> markerTypes;
    bool isRatingColumn = false;

signals:
    void sig_closeRecording();
};
