#pragma once
// KalvoResultsDialog: asks how spike detection continues on the open recording once the spike
// plug-in has told which ranges it processed: the missing time (default), a review of the
// results, or a typed segment; cancelling is the fourth outcome. Each outcome emits exactly one
// signal and hides the dialog. The logic lives in KalvoResultsModel; the dialog binds controls.
//
// Owner's order: construct, setProcessedRanges, set recordingBegin and recordingEnd, make modal,
// init, connect the four signals, exec.
#include "KalvoResultsModel.h"

#include <QDialog>
#include <QString>

#include <boost/date_time/posix_time/ptime.hpp>

#include <map>

class QCloseEvent;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace Ui {

// The dialog's form.
class kalvoResultsDialog
{
public:
    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);

    QVBoxLayout *outerLayout = nullptr;
    QVBoxLayout *optionsLayout = nullptr;
    QRadioButton *startRadioBtn = nullptr;
    QRadioButton *reviewRadioBtn = nullptr;
    QTableWidget *processedRangesTableWidget = nullptr;
    QRadioButton *specifyAnalysisRadioBtn = nullptr;
    QWidget *analysisWidget = nullptr;
    QGridLayout *analysisLayout = nullptr;
    QLabel *analysisBeginLbl = nullptr;
    QLabel *analysisEndLbl = nullptr;
    QLineEdit *analysisBeginLineEdit = nullptr;
    QLineEdit *analysisEndLineEdit = nullptr;
    QHBoxLayout *buttonLayout = nullptr;
    QPushButton *startBtn = nullptr;
    QPushButton *cancelBtn = nullptr;
};

}  // namespace Ui

class KalvoResultsDialog : public QDialog, public Ui::kalvoResultsDialog
{
    Q_OBJECT

public:
    explicit KalvoResultsDialog(QWidget *parent = nullptr);
    ~KalvoResultsDialog() override;

    void setProcessedRanges(int pluginID, std::map<QString, QString> processedRanges);
    bool init();

    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    KalvoResultsModel model;

signals:
    void sig_calculateTimeRangeBtnPressed(int pluginID, QString beginTimeSelected, QString endTimeSelected);
    void sig_recalculateBtnPressed(int pluginID);
    void sig_reviewBtnPressed(int pluginID);
    void sig_dialogAborted(int pluginID);

public:
    // An outcome or the abort was reported.
    bool isAnswered() const { return answered; }

public slots:
    void slot_startBtnPressed();
    void slot_analysisBeginEditFinished();
    void slot_analysisEndEditFinished();
    void slot_specifyAnalysisRadioBtnToggled(bool state);

private slots:
    void slot_exit();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Cancel, Escape and closing each report one abort; an outcome already reported ends it.
    bool answered = false;
};
