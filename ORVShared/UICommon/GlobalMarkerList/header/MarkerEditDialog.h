#pragma once
// MarkerEditDialog: the modal dialog in which the user changes the type, begin, end and comment
// of one stored marker of the marker list. The view fills it per edit (recording range, marker
// types, the marker) and runs it; Save checks the times against the recording and each other
// and sends the new values with sig_editMarker. Markers of plug-in types and impedances keep
// their type, shown in a label instead of the type box.
#include "ViewerRecords.h"

#include <QDialog>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>

class QComboBox;
class QCompleter;
class QDateTimeEdit;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class TextEdit;

namespace Ui {

class markerEditDialog
{
public:
    QGridLayout *gridLayout_2 = nullptr;
    QGridLayout *editMarkergridLayout = nullptr;
    QLabel *markerTypeLbl = nullptr;
    QComboBox *markerTypeComboBox = nullptr;
    QLabel *begintimeLbl = nullptr;
    QLineEdit *beginTimeLineEdit = nullptr;
    QLabel *endtimeLbl = nullptr;
    QLineEdit *endTimeLineEdit = nullptr;
    QLabel *commentMarkerLbl = nullptr;
    TextEdit *markerCommentTextEdit = nullptr;
    QHBoxLayout *setMarkerHLayout = nullptr;
    QPushButton *editMarkerBtn = nullptr;
    QPushButton *aboutInsertMarkerBtn = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

}  // namespace Ui

class MarkerEditDialog : public QDialog, public Ui::markerEditDialog
{
    Q_OBJECT

public:
    explicit MarkerEditDialog(QWidget *parent = nullptr);
    ~MarkerEditDialog() override;

    int init(QString viewerConfigName);
    void setCompleterList(QStringList list);
    void setValidBeginAndEndTime(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void setMarkerTypes(std::map<QString, s_markerType> types);
    void setInitEditInformation(int markerID, QString type, QString comment, QString beginTime, QString endTime);

    // Time texts of the dialog: "yyyy-MM-dd HH:mm:ss.zzz", the fraction cut to milliseconds.
    static QString editText(const boost::posix_time::ptime &time);
    // A stored or typed time text as ptime (date before the blank, time of day after it);
    // not-a-date-time when it is none.
    static boost::posix_time::ptime parseTime(const QString &text);

    QString viewerConfigName;
    std::map<QString, s_markerType> selectableMarkerTypes;
    std::map<QString, s_markerType> fixedMarkerTypes;
    QLabel *typeLabel = nullptr;
    bool typeIsSelectable = true;
    QDateTimeEdit *beginTimeEdit = nullptr;
    QDateTimeEdit *endTimeEdit = nullptr;
    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    int markerID = -1;
    QString markerType;
    QString markerComment;
    QString markerBeginTime;
    QString markerEndTime;
    QCompleter *completer = nullptr;
    QStringList completerList;

signals:
    void sig_editMarker(int markerID, QString type, QString comment, QString beginTime, QString endTime);
    void sig_terminateApplicationDueCriticalError();

public slots:
    void slot_editMarker();
    void slot_abort();
    void slot_exit();
    void slot_markerDialogRejected();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildCompleter();
    // Sets a hidden editor from a typed text (kept when it does not parse) and shows its value.
    QString normalise(QDateTimeEdit *editor, QLineEdit *line);
    void warn(const QString &title, const QString &text);
};
