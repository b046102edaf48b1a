#include "MarkerEditDialog.h"

#include "EncryptedJsonSettings.h"
#include "MarkerDialogForm.h"
#include "SettingsPaths.h"
#include "TextEdit.h"

#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
const QString kOutside = QStringLiteral("Marker outside recording");

QString seizureName(const QString &type)
{
    if (type == QLatin1String("Tovrane-rhythmic"))
        return QStringLiteral("Seizure-rhythmic");
    if (type == QLatin1String("Tovrane-rhythmic +"))
        return QStringLiteral("Seizure-rhythmic +");
    if (type == QLatin1String("Tovrane-tachycardia"))
        return QStringLiteral("Seizure-tachycardia");
    if (type == QLatin1String("Tovrane-tonic"))
        return QStringLiteral("Seizure-tonic");
    return type;
}

// A dialog time text as the wall-clock time it names. The texts are the recording's local times
// and are never converted; held as UTC, which has no hour that the change to summer time leaves
// out, 02:30 on that day is a time like any other.
QDateTime wallClock(const QString &text)
{
    const boost::posix_time::ptime time = MarkerEditDialog::parseTime(text);
    if (time.is_special())
        return QDateTime();
    const auto day = time.date();
    const auto clock = time.time_of_day();
    const int millis = int(clock.fractional_seconds() * 1000 / boost::posix_time::time_duration::ticks_per_second());
    return QDateTime(QDate(int(day.year()), int(day.month()), int(day.day())),
                     QTime(int(clock.hours()), int(clock.minutes()), int(clock.seconds()), millis), Qt::UTC);
}

// The year of a dialog time text, 0 when it does not parse. Each field must name a real date and
// clock time: the time parser would carry an hour 25, a minute 75 or a second 60 over into the next
// day, hour or minute, and the user would get a time other than the one typed.
int yearOf(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() != kFormat.size() || trimmed.at(10) != QLatin1Char(' ') ||
        !QDate::fromString(trimmed.left(10), QStringLiteral("yyyy-MM-dd")).isValid() ||
        !QTime::fromString(trimmed.mid(11), QStringLiteral("HH:mm:ss.zzz")).isValid())
        return 0;
    const QDateTime time = wallClock(trimmed);
    return time.isValid() ? time.date().year() : 0;
}

}  // namespace

void Ui::markerEditDialog::setupUi(QDialog *dialog)
{
    // Grows with the comment the user writes.
    MarkerDialogForm::Shape shape;
    shape.objectName = QStringLiteral("markerEditDialog");
    shape.size = QSize(256, 202);
    shape.policy = QSizePolicy::Minimum;
    shape.maximumSize = QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    shape.fieldVerticalSpacing = 4;
    shape.fieldBottomMargin = 3;
    shape.acceptButtonName = QStringLiteral("editMarkerBtn");
    markerTypeComboBox = new QComboBox(dialog);
    beginTimeLineEdit = new QLineEdit(dialog);
    endTimeLineEdit = new QLineEdit(dialog);
    markerCommentTextEdit = new TextEdit(dialog);
    const MarkerDialogForm::Frame frame = MarkerDialogForm::build(
        dialog, shape,
        {{&markerTypeLbl, "markerTypeLbl", markerTypeComboBox, "markerTypeComboBox"},
         {&begintimeLbl, "begintimeLbl", beginTimeLineEdit, "beginTimeLineEdit"},
         {&endtimeLbl, "endtimeLbl", endTimeLineEdit, "endTimeLineEdit"},
         {&commentMarkerLbl, "commentMarkerLbl", markerCommentTextEdit, "markerCommentTextEdit"}});
    gridLayout_2 = frame.outer;
    editMarkergridLayout = frame.fields;
    setMarkerHLayout = frame.buttons;
    editMarkerBtn = frame.accept;
    aboutInsertMarkerBtn = frame.cancel;
    markerCommentTextEdit->setStyleSheet(QString());
    retranslateUi(dialog);
}

void Ui::markerEditDialog::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("markerEditDialog", "Edit marker"));
    markerTypeLbl->setText(QCoreApplication::translate("markerEditDialog", "Marker type"));
    begintimeLbl->setText(QCoreApplication::translate("markerEditDialog", "Begin time"));
    endtimeLbl->setText(QCoreApplication::translate("markerEditDialog", "End time"));
    commentMarkerLbl->setText(QCoreApplication::translate("markerEditDialog", "Comment"));
    editMarkerBtn->setText(QCoreApplication::translate("markerEditDialog", "Save marker"));
    aboutInsertMarkerBtn->setText(QCoreApplication::translate("markerEditDialog", "Cancel"));
}

MarkerEditDialog::MarkerEditDialog(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::CustomizeWindowHint);
    setModal(true);
}

MarkerEditDialog::~MarkerEditDialog()
{
    markerCommentTextEdit->setCompleter(nullptr);
    delete typeLabel;
    delete beginTimeEdit;
    delete endTimeEdit;
    delete completer;
}

QString MarkerEditDialog::editText(const boost::posix_time::ptime &time)
{
    if (time.is_not_a_date_time())
        return QString();
    const auto day = time.date();
    const auto clock = time.time_of_day();
    const long millis = static_cast<long>(clock.fractional_seconds() * 1000 / boost::posix_time::time_duration::ticks_per_second());
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03ld", static_cast<int>(day.year()),
                             static_cast<int>(day.month()), static_cast<int>(day.day()),
                             static_cast<int>(clock.hours()), static_cast<int>(clock.minutes()),
                             static_cast<int>(clock.seconds()), millis);
}

boost::posix_time::ptime MarkerEditDialog::parseTime(const QString &text)
{
    try {
        return boost::posix_time::time_from_string(text.trimmed().toStdString());
    } catch (...) {
        return boost::posix_time::ptime();
    }
}

int MarkerEditDialog::init(QString configName)
{
    viewerConfigName = configName;
    bool ok = static_cast<bool>(connect(aboutInsertMarkerBtn, &QPushButton::pressed, this, &MarkerEditDialog::slot_abort));
    ok &= static_cast<bool>(connect(editMarkerBtn, &QPushButton::pressed, this, &MarkerEditDialog::slot_editMarker));
    ok &= static_cast<bool>(connect(this, &QDialog::rejected, this, &MarkerEditDialog::slot_markerDialogRejected));
    if (!ok) {
        qCritical().noquote() << "MarkerEditDialog::init() - not all connects are sucessful. ";
        return -1;
    }
    typeLabel = new (std::nothrow) QLabel(this);
    if (!typeLabel) {
        qCritical().noquote() << "MarkerEditDialog::init() - not able to allocate object.";
        return -1;
    }
    typeLabel->hide();
    editMarkergridLayout->addWidget(typeLabel, 0, 1);
    beginTimeEdit = new (std::nothrow) QDateTimeEdit();
    endTimeEdit = new (std::nothrow) QDateTimeEdit();
    if (!beginTimeEdit || !endTimeEdit) {
        qCritical().noquote() << "MarkerEditDialog::init() - Not able to allocate Object.";
        return -1;
    }
    for (QDateTimeEdit *editor : {beginTimeEdit, endTimeEdit}) {
        editor->setDisplayFormat(kFormat);
        editor->setCurrentSection(QDateTimeEdit::YearSection);
        editor->setTimeSpec(Qt::UTC);
        editor->hide();
    }
    beginTimeLineEdit->setInputMask(QStringLiteral("9999-99-99 99:99:99.999;"));
    endTimeLineEdit->setInputMask(QStringLiteral("9999-99-99 99:99:99.999;"));
    return 0;
}

void MarkerEditDialog::rebuildCompleter()
{
    markerCommentTextEdit->setCompleter(nullptr);
    delete completer;
    completer = new QCompleter(completerList, parent());
    completer->setModelSorting(QCompleter::CaseSensitivelySortedModel);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setWrapAround(false);
    markerCommentTextEdit->setCompleter(completer);
}

void MarkerEditDialog::setCompleterList(QStringList list)
{
    completerList = list;
    std::sort(completerList.begin(), completerList.end());
    rebuildCompleter();
}

void MarkerEditDialog::setValidBeginAndEndTime(boost::posix_time::ptime begin, boost::posix_time::ptime end)
{
    if (begin.is_not_a_date_time() || end.is_not_a_date_time()) {
        qCritical().noquote()
            << "MarkerEditDialog::setValidBeginAndEndTime - overgiven parameters begin and end time are not date times.";
        return;
    }
    recordingBegin = begin;
    recordingEnd = end;
    const QDateTime first = wallClock(editText(begin));
    const QDateTime last = wallClock(editText(end));
    for (QDateTimeEdit *editor : {beginTimeEdit, endTimeEdit}) {
        if (!editor)
            continue;
        editor->setMinimumDateTime(first);
        editor->setMaximumDateTime(last);
    }
}

void MarkerEditDialog::setMarkerTypes(std::map<QString, s_markerType> types)
{
    markerTypeComboBox->clear();
    const QStringList pluginTypes =
        EncryptedJsonSettings(userConfigFilePath(viewerConfigName)).childKeys(QStringLiteral("MarkerTypes/PluginMarkerTypes"));
    std::map<QString, s_markerType> selectable;
    for (const auto &entry : types) {
        bool fixed = false;
        for (const QString &plugin : pluginTypes)
            if (entry.first.compare(plugin, Qt::CaseInsensitive) == 0 ||
                entry.first.compare(QStringLiteral("Impedance"), Qt::CaseInsensitive) == 0)
                fixed = true;
        if (fixed)
            fixedMarkerTypes[entry.first] = entry.second;
        else
            selectable.insert(entry);
    }
    QStringList names;
    QString defaultType;
    for (const auto &entry : selectable) {
        if (!entry.second.isRecordingFileType)
            names << entry.first;
        if (entry.second.isDefaultUndefined)
            defaultType = entry.first;
    }
    markerTypeComboBox->addItems(names);
    const int index = defaultType.isEmpty() ? -1 : markerTypeComboBox->findText(defaultType, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        markerTypeComboBox->setCurrentIndex(index);
    selectableMarkerTypes = selectable;
}

void MarkerEditDialog::setInitEditInformation(int id, QString type, QString comment, QString beginTime, QString endTime)
{
    markerID = id;
    markerType = seizureName(type);
    markerComment = comment;
    for (QString *time : {&beginTime, &endTime}) {
        if (!time->contains(QLatin1Char('.')))
            *time += QStringLiteral(".000");
        if (time->size() > 22)
            *time = time->left(23);
    }
    markerBeginTime = beginTime;
    markerEndTime = endTime;

    typeIsSelectable = true;
    for (const auto &entry : fixedMarkerTypes)
        if (entry.first.compare(markerType, Qt::CaseInsensitive) == 0)
            typeIsSelectable = false;
    if (typeIsSelectable) {
        markerTypeComboBox->show();
        if (typeLabel)
            typeLabel->hide();
        int index = markerTypeComboBox->findText(markerType, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0) {
            markerType += QLatin1Char('*');
            index = markerTypeComboBox->findText(markerType, Qt::MatchExactly | Qt::MatchCaseSensitive);
        }
        if (index < 0) {
            qCritical().noquote() << "MarkerEditDialog::setInitEditInformation() - type not found in type combobox";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        markerTypeComboBox->setCurrentIndex(index);
    } else {
        markerTypeComboBox->hide();
        beginTimeLineEdit->setText(beginTime);
        endTimeLineEdit->setText(endTime);
        if (typeLabel) {
            typeLabel->setText(markerType);
            typeLabel->show();
        }
    }
    markerCommentTextEdit->setPlainText(comment);

    const boost::posix_time::ptime begin = parseTime(beginTime);
    // Marker times are kept to the millisecond: a recording beginning within a millisecond has its
    // first markers at that millisecond, which is no time before the recording.
    const boost::posix_time::ptime shownBegin = parseTime(editText(recordingBegin));
    if (!begin.is_not_a_date_time() && !shownBegin.is_not_a_date_time() && begin < shownBegin)
        warn(kOutside, tr("It seems that the marker you are trying to edit is lying before the beginning of the "
                          "recording.\nThis can happen when a file was removed from recording.\n\nDelete the marker "
                          "or move it to a valid time within the recording."));
    if (beginTimeEdit) {
        beginTimeEdit->setDateTime(wallClock(beginTime));
        beginTimeLineEdit->setText(beginTimeEdit->dateTime().toString(kFormat));
    }
    const boost::posix_time::ptime end = parseTime(endTime);
    if (!end.is_not_a_date_time() && !recordingEnd.is_not_a_date_time() && end > recordingEnd)
        warn(kOutside, tr("It seems that the marker you are trying to edit is lying after the ending of the "
                          "recording.\nThis can happen when a file was removed from recording.\n\nDelete the marker "
                          "or move it to a valid time within the recording."));
    if (endTimeEdit) {
        endTimeEdit->setDateTime(wallClock(endTime));
        endTimeLineEdit->setText(endTimeEdit->dateTime().toString(kFormat));
    }
}

void MarkerEditDialog::warn(const QString &title, const QString &text)
{
    QMessageBox::warning(this, title, text, QMessageBox::Ok);
}

QString MarkerEditDialog::normalise(QDateTimeEdit *editor, QLineEdit *line)
{
    const QDateTime typed = wallClock(line->text());
    if (typed.isValid())
        editor->setDateTime(typed);
    line->setText(editor->dateTime().toString(kFormat));
    return line->text();
}

void MarkerEditDialog::slot_editMarker()
{
    if (!beginTimeEdit || !endTimeEdit)
        return;
    QString type = typeIsSelectable ? markerTypeComboBox->currentText() : (typeLabel ? typeLabel->text() : QString());
    type.remove(QLatin1Char('*'));
    // A marker always keeps a stored type: without one there is nothing to send.
    if (type.isEmpty()) {
        qWarning().noquote() << "MarkerEditDialog::slot_editMarker - no marker type chosen; nothing saved.";
        return;
    }
    const QString comment = markerCommentTextEdit->toPlainText();

    if (yearOf(beginTimeLineEdit->text()) > 1500 && yearOf(endTimeLineEdit->text()) > 1500) {
        const boost::posix_time::ptime b = parseTime(beginTimeLineEdit->text());
        if (!b.is_not_a_date_time()) {
            // Compared at the millisecond the times are kept to (see setInitEditInformation).
            if (b < parseTime(editText(recordingBegin))) {
                warn(kOutside, tr("The time you entered is before the begin of the recording."));
                return;
            }
            const boost::posix_time::ptime e = parseTime(endTimeLineEdit->text());
            if (!e.is_not_a_date_time() && e < b) {
                warn(tr("Marker begin after marker end"),
                     tr("The time you have entered is over the end time. \n \n Please enter a valid begin time."));
                return;
            }
        }
    } else {
        beginTimeLineEdit->setText(beginTimeEdit->dateTime().toString(kFormat));
    }
    const QString begin = normalise(beginTimeEdit, beginTimeLineEdit);

    if (yearOf(endTimeLineEdit->text()) > 1500) {
        const boost::posix_time::ptime e = parseTime(endTimeLineEdit->text());
        if (!e.is_not_a_date_time()) {
            if (e > recordingEnd) {
                warn(kOutside, tr("The edited time lies after the end of the recording."));
                return;
            }
            const boost::posix_time::ptime b = parseTime(beginTimeLineEdit->text());
            if (!b.is_not_a_date_time() && e < b) {
                warn(tr("Marker end before marker begin"),
                     tr("The time you entered is before the corresponding begin time. \n \n Please enter a valid end time."));
                return;
            }
        }
    } else {
        endTimeLineEdit->setText(endTimeEdit->dateTime().toString(kFormat));
    }
    const QString end = normalise(endTimeEdit, endTimeLineEdit);

    markerType = type;
    markerComment = comment;
    markerBeginTime = begin;
    markerEndTime = end;
    if (!markerComment.isEmpty() && !completerList.contains(markerComment, Qt::CaseSensitive)) {
        completerList << markerComment;
        std::sort(completerList.begin(), completerList.end());
        rebuildCompleter();
    }
    emit sig_editMarker(markerID, markerType, markerComment, markerBeginTime, markerEndTime);
    hide();
}

void MarkerEditDialog::slot_abort()
{
    hide();
}

void MarkerEditDialog::slot_exit()
{
    hide();
}

void MarkerEditDialog::slot_markerDialogRejected()
{
    hide();
}

void MarkerEditDialog::showEvent(QShowEvent *event)
{
    // The view places the dialog at the user's click; a place that lies on no screen (a screen
    // removed since, a position from another desktop) would open it where nobody sees it, so it
    // comes up on the screen of the application instead.
    const QRect frame = frameGeometry();
    if (!QGuiApplication::screenAt(frame.center())) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect placed = frame;
            placed.moveCenter(screen->availableGeometry().center());
            move(placed.topLeft());
        }
    }
    markerCommentTextEdit->setFocus();
    QTextCursor cursor = markerCommentTextEdit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    markerCommentTextEdit->setTextCursor(cursor);
    QDialog::showEvent(event);
}
