/*
 * Shows the patient's name, the analysed range and the progress bar of the review window, and
 * swaps the range for a red notice while the database connection is lost. The names, range and
 * progress setters may run before or after init(): each stores its value first and touches a
 * widget only once init() has found it, and init() puts the stored values on screen. The child
 * widgets must therefore exist under their object names before init() is called.
 */
#include "InformationWidget.h"

#include "SeizureDatabase.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

InformationWidget::InformationWidget(QWidget *parent) : QWidget(parent) {}

InformationWidget::~InformationWidget()
{
    // Deleting a child here takes it off this widget's child list, so the QWidget destructor does
    // not delete it a second time.
    delete lostLabel;
}

bool InformationWidget::init()
{
    analyzingTimeWidget = findChild<QWidget *>(QStringLiteral("analyzingTimeWidget"));
    infoWidgetLayout = findChild<QGridLayout *>(QStringLiteral("infoWidgetLayout"));
    processingPogress = findChild<QProgressBar *>(QStringLiteral("processingPogress"));
    currentAnalysisBeginLbl = findChild<QLabel *>(QStringLiteral("currentAnalysisBeginLbl"));
    currentAnalysisSeparatorLbl = findChild<QLabel *>(QStringLiteral("currentAnalysisSeparatorLbl"));
    currentAnalysisEndLbl = findChild<QLabel *>(QStringLiteral("currentAnalysisEndLbl"));
    patientFirstNameLbl = findChild<QLabel *>(QStringLiteral("patientFirstNameLbl"));
    patientLastNameLbl = findChild<QLabel *>(QStringLiteral("patientLastNameLbl"));
    // One missing child fails the whole init(), before lostLabel is created or a text is set.
    if (!analyzingTimeWidget || !infoWidgetLayout || !processingPogress || !currentAnalysisBeginLbl ||
        !currentAnalysisSeparatorLbl || !currentAnalysisEndLbl || !patientFirstNameLbl || !patientLastNameLbl) {
        qCritical().noquote() << QStringLiteral("InformationWidget::init() - findChild() returned with NULL.");
        return false;
    }
    currentAnalysisBeginLbl->setText(SeizureDatabase::timeText(processedBegin));
    currentAnalysisEndLbl->setText(SeizureDatabase::timeText(processedEnd));
    patientFirstNameLbl->setText(firstName);
    patientLastNameLbl->setText(lastName);
    lostLabel = new QLabel(this);
    lostLabel->setText(tr("database connection lost"));
    lostLabel->setStyleSheet(QStringLiteral("QLabel{color: #c10000}"));
    QFont font;
    font.setWeight(75);
    lostLabel->setFont(font);
    lostLabel->hide();
    // The notice goes into the form's own grid, at row 1, column 1; it stays hidden until
    // showDatabaseConnectionLost(true).
    infoWidgetLayout->addWidget(lostLabel, 1, 1);
    if (progressHidden)
        processingPogress->hide();
    analyzingTimeWidget->show();
    lostLabel->hide();
    return true;
}

bool InformationWidget::setProcInfo(boost::posix_time::ptime begin, boost::posix_time::ptime end)
{
    processedBegin = begin;
    processedEnd = end;
    // Before init() the range is only kept, which still counts as success. A begin or end that is
    // not-a-date-time leaves its label empty, as timeText gives an empty text for it.
    if (!currentAnalysisBeginLbl || !currentAnalysisEndLbl)
        return true;
    currentAnalysisBeginLbl->setText(SeizureDatabase::timeText(processedBegin));
    currentAnalysisEndLbl->setText(SeizureDatabase::timeText(processedEnd));
    return true;
}

void InformationWidget::setPatientNames(const QString &first, const QString &last)
{
    firstName = first;
    lastName = last;
    if (patientFirstNameLbl)
        patientFirstNameLbl->setText(firstName);
    if (patientLastNameLbl)
        patientLastNameLbl->setText(lastName);
}

void InformationWidget::showDatabaseConnectionLost(bool lost)
{
    if (!analyzingTimeWidget || !lostLabel)
        return;
    // The two are switched in opposite directions, so the range and the notice do not show
    // together.
    analyzingTimeWidget->setVisible(!lost);
    lostLabel->setVisible(lost);
}

void InformationWidget::setProgressHidden(bool hidden)
{
    progressHidden = hidden;
    if (processingPogress)
        processingPogress->setVisible(!hidden);
}
