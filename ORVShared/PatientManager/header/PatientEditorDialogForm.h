#pragma once
// The form of the "EEG File Management" window, written out as a form class: the layout of boxes,
// tables and buttons, and their texts.
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>

namespace Ui {

class patientEditorDialog
{
public:
    QGridLayout *gridLayout_2 = nullptr;
    QGroupBox *importGroup = nullptr;
    QGridLayout *gridLayout_5 = nullptr;
    QLabel *importDescLbl = nullptr;
    QPushButton *importDataBtn = nullptr;
    QGroupBox *patientGroup = nullptr;
    QGridLayout *gridLayout = nullptr;
    QTableWidget *patienttable = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *createNewPatBtn = nullptr;
    QPushButton *deletePatientBtn = nullptr;
    QGroupBox *sessionGroup = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QTableWidget *sessiontable = nullptr;
    QHBoxLayout *sessionGroupLayout = nullptr;
    QPushButton *createNewRecBtn = nullptr;
    QPushButton *deleteRecBtn = nullptr;
    QTableWidget *filetable = nullptr;
    QHBoxLayout *fileGroupLayout = nullptr;
    QPushButton *addfiletorecordingBtn = nullptr;
    QPushButton *deletefilefromrecordingBtn = nullptr;
    QHBoxLayout *downLayout = nullptr;
    QPushButton *saveBtn = nullptr;
    QPushButton *cancelBtn = nullptr;

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("patientEditorDialog"));
        dialog->resize(973, 554);
        dialog->setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png")));
        dialog->setStyleSheet(QString());
        dialog->setModal(true);
        gridLayout_2 = new QGridLayout(dialog);
        gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));

        importGroup = new QGroupBox(dialog);
        importGroup->setObjectName(QStringLiteral("importGroup"));
        gridLayout_5 = new QGridLayout(importGroup);
        gridLayout_5->setObjectName(QStringLiteral("gridLayout_5"));
        importDescLbl = new QLabel(importGroup);
        importDescLbl->setObjectName(QStringLiteral("importDescLbl"));
        importDescLbl->setWordWrap(true);
        gridLayout_5->addWidget(importDescLbl, 0, 0, 1, 2);
        importDataBtn = new QPushButton(importGroup);
        importDataBtn->setObjectName(QStringLiteral("importDataBtn"));
        importDataBtn->setAutoDefault(false);
        gridLayout_5->addWidget(importDataBtn, 1, 0);
        gridLayout_5->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
        gridLayout_2->addWidget(importGroup, 0, 0, 1, 2);

        patientGroup = new QGroupBox(dialog);
        patientGroup->setObjectName(QStringLiteral("patientGroup"));
        gridLayout = new QGridLayout(patientGroup);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        patienttable = new QTableWidget(patientGroup);
        patienttable->setObjectName(QStringLiteral("patienttable"));
        gridLayout->addWidget(patienttable, 0, 0);
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        createNewPatBtn = button(patientGroup, "createNewPatBtn", horizontalLayout);
        deletePatientBtn = button(patientGroup, "deletePatientBtn", horizontalLayout);
        gridLayout->addLayout(horizontalLayout, 1, 0);
        gridLayout_2->addWidget(patientGroup, 1, 0, 2, 1);

        sessionGroup = new QGroupBox(dialog);
        sessionGroup->setObjectName(QStringLiteral("sessionGroup"));
        gridLayout_3 = new QGridLayout(sessionGroup);
        gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
        sessiontable = new QTableWidget(sessionGroup);
        sessiontable->setObjectName(QStringLiteral("sessiontable"));
        gridLayout_3->addWidget(sessiontable, 0, 0);
        sessionGroupLayout = new QHBoxLayout();
        sessionGroupLayout->setObjectName(QStringLiteral("sessionGroupLayout"));
        sessionGroupLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        createNewRecBtn = button(sessionGroup, "createNewRecBtn", sessionGroupLayout);
        deleteRecBtn = button(sessionGroup, "deleteRecBtn", sessionGroupLayout);
        gridLayout_3->addLayout(sessionGroupLayout, 3, 0);
        filetable = new QTableWidget(sessionGroup);
        filetable->setObjectName(QStringLiteral("filetable"));
        gridLayout_3->addWidget(filetable, 8, 0);
        fileGroupLayout = new QHBoxLayout();
        fileGroupLayout->setObjectName(QStringLiteral("fileGroupLayout"));
        fileGroupLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        addfiletorecordingBtn = button(sessionGroup, "addfiletorecordingBtn", fileGroupLayout);
        deletefilefromrecordingBtn = button(sessionGroup, "deletefilefromrecordingBtn", fileGroupLayout);
        gridLayout_3->addLayout(fileGroupLayout, 9, 0);
        gridLayout_2->addWidget(sessionGroup, 1, 1, 2, 1);

        downLayout = new QHBoxLayout();
        downLayout->setObjectName(QStringLiteral("downLayout"));
        downLayout->setContentsMargins(0, 0, 9, 0);
        downLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        saveBtn = new QPushButton(dialog);
        saveBtn->setObjectName(QStringLiteral("saveBtn"));
        saveBtn->setDefault(true);
        downLayout->addWidget(saveBtn);
        cancelBtn = new QPushButton(dialog);
        cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
        downLayout->addWidget(cancelBtn);
        gridLayout_2->addLayout(downLayout, 3, 1);

        const QString tableStyle = QStringLiteral("QTableWidget\n{\n\tselection-background-color: #55aaff;\n}");
        for (QTableWidget *t : {patienttable, sessiontable, filetable}) {
            t->setStyleSheet(tableStyle);
            t->setAlternatingRowColors(true);
            t->setSelectionBehavior(QAbstractItemView::SelectRows);
            t->setSortingEnabled(true);
            t->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
            t->verticalHeader()->setVisible(false);
        }
        patienttable->setColumnCount(4);
        patienttable->horizontalHeader()->setDefaultSectionSize(100);
        patienttable->setSelectionMode(QAbstractItemView::ExtendedSelection);
        patienttable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        patienttable->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
        sessiontable->setColumnCount(3);
        sessiontable->horizontalHeader()->setDefaultSectionSize(150);
        sessiontable->setSelectionMode(QAbstractItemView::SingleSelection);
        sessiontable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
        filetable->setColumnCount(1);
        filetable->horizontalHeader()->setDefaultSectionSize(200);
        filetable->setSelectionMode(QAbstractItemView::ExtendedSelection);
        filetable->setTextElideMode(Qt::ElideLeft);
        filetable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);

        QWidget::setTabOrder(importDataBtn, patienttable);
        QWidget::setTabOrder(patienttable, createNewPatBtn);
        QWidget::setTabOrder(createNewPatBtn, deletePatientBtn);
        QWidget::setTabOrder(deletePatientBtn, sessiontable);
        QWidget::setTabOrder(sessiontable, createNewRecBtn);
        QWidget::setTabOrder(createNewRecBtn, deleteRecBtn);
        QWidget::setTabOrder(deleteRecBtn, filetable);
        QWidget::setTabOrder(filetable, addfiletorecordingBtn);
        QWidget::setTabOrder(addfiletorecordingBtn, deletefilefromrecordingBtn);
        QWidget::setTabOrder(deletefilefromrecordingBtn, saveBtn);
        QWidget::setTabOrder(saveBtn, cancelBtn);
        retranslateUi(dialog);
    }

    void retranslateUi(QDialog *dialog)
    {
        auto tr = [](const char *text) { return QApplication::translate("patientEditorDialog", text); };
        dialog->setWindowTitle(tr("EEG File Management"));
        importGroup->setTitle(tr("EEG File Management empty"));
        importDescLbl->setText(tr("<html><head/><body><p>To continue, select EEG file(s) to be added to the EEG File "
                                  "Management or import the files from an existing quorvex database of version 1.2 "
                                  "or higher.<br/></p></body></html>"));
        importDataBtn->setText(tr("Import from existing database"));
        patientGroup->setTitle(tr("Patients"));
        createNewPatBtn->setText(tr("Add new patient"));
        deletePatientBtn->setText(tr("Delete selected patient"));
        sessionGroup->setTitle(tr("Recordings for selected patient"));
        createNewRecBtn->setText(tr("Add new recording"));
        deleteRecBtn->setText(tr("Delete selected recording"));
        addfiletorecordingBtn->setText(tr("Add file(s) to selected recording"));
        deletefilefromrecordingBtn->setText(tr("Delete selected file(s) from recording"));
        saveBtn->setText(tr("Save changes"));
        cancelBtn->setText(tr("Discard"));
        patienttable->setHorizontalHeaderLabels(
            {tr("Patient label"), tr("First name"), tr("Last name"), tr("Birthdate")});
        sessiontable->setHorizontalHeaderLabels({tr("Recording label"), tr("Recording date"), tr("Reference")});
        filetable->setHorizontalHeaderLabels({tr("Files contained in the selected recording")});
    }

private:
    static QPushButton *button(QWidget *parent, const char *name, QHBoxLayout *layout)
    {
        auto *b = new QPushButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        layout->addWidget(b);
        return b;
    }
};

}  // namespace Ui
