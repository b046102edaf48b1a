#pragma once
// ImpedanceDialog: shows one impedance measurement of the open recording (electrode and value
// text per row, the time of the measurement above). The marker view opens it for a marker of
// the type "Impedance"; it only displays.
#include "ViewerRecords.h"

#include <QDialog>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QTableWidget;

namespace Ui {

class impadanceDialog
{
public:
    QGridLayout *gridLayout_2 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *impedanceAtDescLbl = nullptr;
    QLabel *impdanceMeasurementTimeLbl = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QGridLayout *gridLayout = nullptr;
    QTableWidget *impedanceTableWidget = nullptr;
    QSpacerItem *horizontalSpacer_2 = nullptr;
    QPushButton *closeBtn = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

}  // namespace Ui

class ImpedanceDialog : public QDialog, public Ui::impadanceDialog
{
    Q_OBJECT

public:
    explicit ImpedanceDialog(QWidget *parent = nullptr);

    // Fills the table and the time line; false (logged) when the measurement cannot be shown,
    // the caller then reports the error instead of showing the dialog.
    bool init(s_impedanceMeasurement measurement);
    // "yyyy-MM-dd HH:mm:ss" with ".zzz" (cut) when the time has a fraction.
    static QString measurementTimeText(const boost::posix_time::ptime &time);

signals:
    void sig_terminateApplicationDueCriticalError();

public slots:
    void slot_rejected();
};
