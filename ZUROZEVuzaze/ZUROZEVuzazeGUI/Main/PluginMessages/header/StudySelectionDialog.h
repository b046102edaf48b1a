#pragma once
// StudySelectionDialog: in the ZEL running mode, when the customer's study file holds several
// studies, shows the patient and lets the user pick one. Only the open button ends it accepted;
// the chosen study's UID and comment are left in selectedStudyUID and selectedStudyComment.
#include "ZELXMLParser.h"

#include <QDialog>
#include <QItemSelection>
#include <QString>

#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;

namespace Ui {

// The dialog's form.
class studySelectionZELDialog
{
public:
    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);

    QGridLayout *gridLayout_2 = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *firstNameDescLbl = nullptr;
    QLabel *firstNameLbl = nullptr;
    QLabel *sexDescLbl = nullptr;
    QLabel *sexLbl = nullptr;
    QLabel *lastNameDescLbl = nullptr;
    QLabel *lastNameLbl = nullptr;
    QLabel *birthDateDescLbl = nullptr;
    QLabel *birthDateLbl = nullptr;
    QLabel *SAPPatientIDDescLbl = nullptr;
    QLabel *SAPPatientIDLbl = nullptr;
    QLabel *SVNRDescLbl = nullptr;
    QLabel *SVNRLbl = nullptr;
    QLabel *KISAIDDescLbl = nullptr;
    QLabel *KISAIDLbl = nullptr;
    QLabel *descriptionTextDescLbl = nullptr;
    QTableWidget *studyTableWidget = nullptr;
    QGridLayout *buttonGridLayout = nullptr;
    QPushButton *cancelBtn = nullptr;
    QPushButton *openSelectedStudyBtn = nullptr;
};

}  // namespace Ui

class StudySelectionDialog : public QDialog, public Ui::studySelectionZELDialog
{
    Q_OBJECT

public:
    explicit StudySelectionDialog(QWidget *parent = nullptr);
    ~StudySelectionDialog() override;

    bool init(const std::vector<s_ZEL_StudyInfo> studies);

    // "yyyyMMdd" as "yyyy-MM-dd" and "yyyyMMddhhmmss" as "yyyy-MM-dd hh:mm:ss"; empty when the
    // text is no such date.
    static QString birthDateText(const QString &text);
    static QString creationDateText(const QString &text);

    QString selectedStudyUID;
    QString selectedStudyComment;

public slots:
    void slot_rejected();
    void slot_openSelectedStudyBtnPressed();
    void slot_selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
};
