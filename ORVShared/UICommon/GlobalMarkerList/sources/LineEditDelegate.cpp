#include "LineEditDelegate.h"

#include "EditableSQLQueryModel.h"

#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QRegularExpression>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>

LineEditDelegate::LineEditDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QString LineEditDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    if (value.isNull())
        return QString();
    QString text = value.toString();
    if (text.size() >= 23)
        text = text.left(23);
    else if (text.size() == 19)
        text += QStringLiteral(".000");
    // Read as UTC: the text is shown as it is stored, also a time of the hour that the change to
    // summer time skips on the local clock (a recording counts its times on through it).
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime clock = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss.zzz"));
    if (text.size() != 23 || text.at(10) != QLatin1Char(' ') || !date.isValid() || !clock.isValid())
        return QString();
    return locale.toString(QDateTime(date, clock, Qt::UTC), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void LineEditDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem copy(option);
    const bool black = isMarwelLayout || index.sibling(index.row(), 1).data().toInt() == 1;
    const QColor color = black ? QColor(0, 0, 0, 255) : QColor(150, 150, 150, 255);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        copy.palette.setBrush(group, QPalette::Text, QBrush(color, Qt::SolidPattern));
        copy.palette.setBrush(group, QPalette::HighlightedText, QBrush(color, Qt::SolidPattern));
    }
    QStyledItemDelegate::paint(painter, copy, index);
}

void LineEditDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    const QString typed = line->text().trimmed();
    // The time parser carries an hour 24, a minute 60 or a second 60 over into the next day, hour
    // or minute: such a clock time is none, and the marker keeps its time.
    static const QRegularExpression clock(QStringLiteral("^\\S+\\s+(\\d+):(\\d+):(\\d+)"));
    const QRegularExpressionMatch fields = clock.match(typed);
    const bool impossible = fields.hasMatch()
                            && (fields.captured(1).toInt() > 23 || fields.captured(2).toInt() > 59
                                || fields.captured(3).toInt() > 59);
    boost::posix_time::ptime time;
    try {
        if (!impossible)
            time = boost::posix_time::time_from_string(typed.toStdString());
    } catch (...) {
        time = boost::posix_time::ptime();
    }
    if (time.is_special()) {
        qWarning().noquote() << "LineEditDelegate::setModelData - the text is no time; the marker keeps its time.";
        return;
    }
    if (!recordingBegin.is_special() && !recordingEnd.is_special())
        time = std::min(std::max(time, recordingBegin), recordingEnd);
    model->setData(index, EditableSQLQueryModel::timeText(time), Qt::EditRole);
}

void LineEditDelegate::setValidBeginAndEndTime(boost::posix_time::ptime begin, boost::posix_time::ptime end)
{
    if (begin.is_not_a_date_time() || end.is_not_a_date_time()) {
        qCritical().noquote()
            << "LineEditDelegate::setValidBeginAndEndTime - overgiven parameters begin and end time are not date times.";
        emit sig_closeRecording();
        return;
    }
    recordingBegin = begin;
    recordingEnd = end;
}
