#pragma once
// InformationWidget: the panel at the top of the seizure review window. It shows the patient's
// names, the range the trend plug-in has processed so far with a busy bar while it calculates,
// and "database connection lost" in place of the range while the database is lost. The window's
// form creates its children; init finds them by object name.
#include <QWidget>

#include <boost/date_time/posix_time/posix_time.hpp>

class QGridLayout;
class QLabel;
class QProgressBar;

class InformationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit InformationWidget(QWidget *parent = nullptr);
    ~InformationWidget() override;

    bool init();
    bool setProcInfo(boost::posix_time::ptime processedBegin, boost::posix_time::ptime processedEnd);
    void showDatabaseConnectionLost(bool lost);
    // The patient's names, shown at once when the labels exist (a later InitialConfig's patient).
    void setPatientNames(const QString &first, const QString &last);
    // Hides (true) or shows the busy bar, and keeps the choice for init.
    void setProgressHidden(bool hidden);

    bool progressHidden = false;
    boost::posix_time::ptime processedBegin;
    boost::posix_time::ptime processedEnd;
    QString firstName;
    QString lastName;

    QWidget *analyzingTimeWidget = nullptr;
    QGridLayout *infoWidgetLayout = nullptr;
    QProgressBar *processingPogress = nullptr;
    QLabel *currentAnalysisBeginLbl = nullptr;
    QLabel *currentAnalysisSeparatorLbl = nullptr;
    QLabel *currentAnalysisEndLbl = nullptr;
    QLabel *patientFirstNameLbl = nullptr;
    QLabel *patientLastNameLbl = nullptr;
    QLabel *lostLabel = nullptr;
};
