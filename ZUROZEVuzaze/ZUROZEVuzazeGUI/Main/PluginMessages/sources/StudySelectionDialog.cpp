/*
 * Lets the user choose one of several studies: a form shows the patient's data above a table with
 * one row per study. The constructor builds the widgets and their fixed texts; init() then has to
 * run once before the dialog is shown, because it makes the connections, fills in labels and rows
 * and selects the first row. From then on, each newly selected row is copied into selectedStudyUID
 * and selectedStudyComment, which hold the choice once the dialog has ended.
 */
#include "StudySelectionDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QtDebug>

namespace {

// The dialog passed as parent owns the label and deletes it. The label starts without text:
// retranslateUi() fills the captions, init() the patient's values.
QLabel *label(QDialog *dialog, const char *name)
{
    auto *l = new QLabel(dialog);
    l->setObjectName(QLatin1String(name));
    return l;
}

}  // namespace

// The inner grid has four columns, caption and value twice. Rows 0 to 3 hold the patient's data;
// rows 4 to 6 span all four columns with the prompt, the table and the buttons. Widgets have to
// exist before the closing retranslateUi() call, which writes to them.
void Ui::studySelectionZELDialog::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("studySelectionZELDialog"));
    dialog->resize(1113, 453);
    dialog->setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png")));
    gridLayout_2 = new QGridLayout(dialog);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    firstNameDescLbl = label(dialog, "firstNameDescLbl");
    firstNameLbl = label(dialog, "firstNameLbl");
    sexDescLbl = label(dialog, "sexDescLbl");
    sexLbl = label(dialog, "sexLbl");
    lastNameDescLbl = label(dialog, "lastNameDescLbl");
    lastNameLbl = label(dialog, "lastNameLbl");
    birthDateDescLbl = label(dialog, "birthDateDescLbl");
    birthDateLbl = label(dialog, "birthDateLbl");
    SAPPatientIDDescLbl = label(dialog, "SAPPatientIDDescLbl");
    SAPPatientIDLbl = label(dialog, "SAPPatientIDLbl");
    SVNRDescLbl = label(dialog, "SVNRDescLbl");
    SVNRLbl = label(dialog, "SVNRLbl");
    KISAIDDescLbl = label(dialog, "KISAIDDescLbl");
    KISAIDLbl = label(dialog, "KISAIDLbl");
    descriptionTextDescLbl = label(dialog, "descriptionTextDescLbl");
    descriptionTextDescLbl->setWordWrap(true);
    gridLayout->addWidget(firstNameDescLbl, 0, 0);
    gridLayout->addWidget(firstNameLbl, 0, 1);
    gridLayout->addWidget(sexDescLbl, 0, 2);
    gridLayout->addWidget(sexLbl, 0, 3);
    gridLayout->addWidget(lastNameDescLbl, 1, 0);
    gridLayout->addWidget(lastNameLbl, 1, 1);
    gridLayout->addWidget(birthDateDescLbl, 1, 2);
    gridLayout->addWidget(birthDateLbl, 1, 3);
    gridLayout->addWidget(SAPPatientIDDescLbl, 2, 0);
    gridLayout->addWidget(SAPPatientIDLbl, 2, 1);
    gridLayout->addWidget(SVNRDescLbl, 2, 2);
    gridLayout->addWidget(SVNRLbl, 2, 3);
    gridLayout->addWidget(KISAIDDescLbl, 3, 0);
    gridLayout->addWidget(KISAIDLbl, 3, 1);
    gridLayout->addWidget(descriptionTextDescLbl, 4, 0, 1, 4);

    studyTableWidget = new QTableWidget(dialog);
    studyTableWidget->setObjectName(QStringLiteral("studyTableWidget"));
    studyTableWidget->setColumnCount(5);
    // retranslateUi() writes into these header items without a null check, so every one of the
    // five columns needs its item here.
    for (int c = 0; c < 5; ++c)
        studyTableWidget->setHorizontalHeaderItem(c, new QTableWidgetItem());
    studyTableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    studyTableWidget->setAlternatingRowColors(true);
    studyTableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    studyTableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows stay in the order init() inserts them. With sorting on, a row could move as soon as its
    // sort cell is set, and its remaining cells would land in another row.
    studyTableWidget->setSortingEnabled(false);
    studyTableWidget->horizontalHeader()->setDefaultSectionSize(120);
    studyTableWidget->horizontalHeader()->setStretchLastSection(true);
    studyTableWidget->verticalHeader()->setVisible(false);
    gridLayout->addWidget(studyTableWidget, 5, 0, 1, 4);

    buttonGridLayout = new QGridLayout();
    buttonGridLayout->setObjectName(QStringLiteral("buttonGridLayout"));
    buttonGridLayout->setContentsMargins(9, 9, 9, 9);
    // The expanding spacer takes the spare width in column 0 and so keeps both buttons at the
    // right edge.
    buttonGridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    cancelBtn = new QPushButton(dialog);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    buttonGridLayout->addWidget(cancelBtn, 0, 1);
    openSelectedStudyBtn = new QPushButton(dialog);
    openSelectedStudyBtn->setObjectName(QStringLiteral("openSelectedStudyBtn"));
    // Return in the table confirms the study chosen there; Cancel, first in the chain, would
    // otherwise take the key.
    openSelectedStudyBtn->setDefault(true);
    buttonGridLayout->addWidget(openSelectedStudyBtn, 0, 2);
    gridLayout->addLayout(buttonGridLayout, 6, 0, 1, 4);
    gridLayout->setColumnStretch(1, 1);
    gridLayout->setColumnStretch(3, 1);
    gridLayout_2->addLayout(gridLayout, 0, 0);
    retranslateUi(dialog);
}

void Ui::studySelectionZELDialog::retranslateUi(QDialog *dialog)
{
    // Translations are looked up under this context name; a text without a translation is shown as
    // written here.
    auto tr = [](const char *text) { return QCoreApplication::translate("studySelectionZELDialog", text); };
    dialog->setWindowTitle(tr("Study Selection"));
    firstNameDescLbl->setText(tr("First name:"));
    sexDescLbl->setText(tr("Sex:"));
    lastNameDescLbl->setText(tr("Last name:"));
    birthDateDescLbl->setText(tr("Birth date:"));
    SAPPatientIDDescLbl->setText(tr("SAP Patient ID:"));
    SVNRDescLbl->setText(tr("SVNR:"));
    KISAIDDescLbl->setText(tr("KIS AID:"));
    descriptionTextDescLbl->setText(tr("There are multiple studies available. Please select the one you want to open."));
    // This order is shared with the cells array in init() and with the column numbers 1 and 4 in
    // slot_selectionChanged(); all three have to change together.
    const char *headers[] = {"Creation Date", "Comment", "Procedure", "Physician", "Study Instance UID"};
    for (int c = 0; c < 5; ++c)
        studyTableWidget->horizontalHeaderItem(c)->setText(tr(headers[c]));
    cancelBtn->setText(tr("Cancel"));
    openSelectedStudyBtn->setText(tr("Open selected study"));
}

StudySelectionDialog::StudySelectionDialog(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
}

StudySelectionDialog::~StudySelectionDialog() = default;

// Turns "20010203" into "2001-02-03". Text that does not fit the pattern, or names no calendar day
// such as "20010230", gives an empty string and so an empty label.
QString StudySelectionDialog::birthDateText(const QString &text)
{
    const QDate date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// Expects exactly 14 characters, 8 for the date and 6 for the time: "20010203040506" becomes
// "2001-02-03 04:05:06". Any other length, or an impossible day or hour, gives an empty cell; the
// study's row is still listed.
QString StudySelectionDialog::creationDateText(const QString &text)
{
    // The study file's times carry no zone: read as local times, those of the hour the clocks
    // skip in spring would be none.
    if (text.size() != 14)
        return QString();
    const QDate date = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(text.mid(8), QStringLiteral("hhmmss"));
    return date.isValid() && time.isValid()
               ? QDateTime(date, time, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
               : QString();
}

// Returns false for an empty list or a failed connection, before any label or row is filled. A
// second call would connect the slots again and append its studies below the rows already there.
bool StudySelectionDialog::init(const std::vector<s_ZEL_StudyInfo> studies)
{
    if (studies.empty()) {
        qCritical().noquote() << "StudySelectionDialog::init() - list of available patient studies is empty. This is invalid.";
        return false;
    }
    bool ok = true;
    // connect() stands left of && so that it runs even after an earlier one has failed; with ok
    // first, the rest would be skipped.
    ok = connect(this, &QDialog::rejected, this, &StudySelectionDialog::slot_rejected) && ok;
    ok = connect(cancelBtn, &QPushButton::pressed, this, &QDialog::reject) && ok;
    ok = connect(openSelectedStudyBtn, &QPushButton::pressed, this, &StudySelectionDialog::slot_openSelectedStudyBtnPressed)
         && ok;
    // Connected before selectRow(0) below, so that the first selection already passes through the
    // slot.
    ok = connect(studyTableWidget->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                 &StudySelectionDialog::slot_selectionChanged)
         && ok;
    if (!ok) {
        qCritical().noquote() << "StudySelectionDialog::init() - not all connects successful.";
        return false;
    }
    // setWindowFlags() hides a window that is already visible, one more reason to call init()
    // before showing the dialog.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The patient's labels come from the first study alone; patient data in the other entries is
    // not displayed.
    const s_ZEL_StudyInfo &first = studies.front();
    firstNameLbl->setText(first.FirstName);
    lastNameLbl->setText(first.LastName);
    SAPPatientIDLbl->setText(first.SAPPatientID);
    KISAIDLbl->setText(first.KISAID);
    sexLbl->setText(first.Sex);
    SVNRLbl->setText(first.SVNR);
    birthDateLbl->setText(birthDateText(first.BirthDate));

    for (const s_ZEL_StudyInfo &study : studies) {
        const int row = studyTableWidget->rowCount();
        studyTableWidget->insertRow(row);
        const QString cells[] = {creationDateText(study.StudyCreationDate), study.StudyComment, study.StudyProcedure,
                                 study.StudyPhysician, study.StudyInstanceUID};
        for (int column = 0; column < 5; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            studyTableWidget->setItem(row, column, item);
        }
    }
    // The columns keep their 120 pixels where that is enough; a header, and the creation date by
    // which the studies are told apart, that need more widen their column instead of being cut.
    QHeaderView *header = studyTableWidget->horizontalHeader();
    // resizeColumnToContents() can also shrink a column. If the dates need 90 pixels, the column
    // drops to 90 and is set back to 120; if they need 150, it stays at 150.
    const int dateWidth = studyTableWidget->columnWidth(0);
    studyTableWidget->resizeColumnToContents(0);
    if (studyTableWidget->columnWidth(0) < dateWidth)
        studyTableWidget->setColumnWidth(0, dateWidth);
    // Column 4 is left out because the last section stretches. Only the header's own size is asked
    // for, so a long comment or procedure does not widen its column.
    for (int column = 1; column < 4; ++column)
        if (header->sectionSizeHint(column) > studyTableWidget->columnWidth(column))
            studyTableWidget->setColumnWidth(column, header->sectionSizeHint(column));
    studyTableWidget->selectRow(0);
    // Row 0 shows this same study; setting both members directly means they are filled when init()
    // returns, whether or not the slot ran.
    selectedStudyUID = first.StudyInstanceUID;
    selectedStudyComment = first.StudyComment;
    return true;
}

void StudySelectionDialog::slot_rejected()
{
    close();
}

// The order matters: closing a QDialog that is still visible rejects it. accept() first hides the
// dialog and sets the Accepted result, which close() then leaves alone.
void StudySelectionDialog::slot_openSelectedStudyBtnPressed()
{
    accept();
    close();
}

void StudySelectionDialog::slot_selectionChanged(const QItemSelection &selected, const QItemSelection &)
{
    const QModelIndexList cells = selected.indexes();
    // A change that only deselects arrives with nothing in selected; the last chosen study is then
    // kept.
    if (cells.isEmpty())
        return;
    const int row = cells.first().row();
    // Both items exist, since init() fills all five cells of every row before it selects one.
    selectedStudyUID = studyTableWidget->item(row, 4)->text();
    selectedStudyComment = studyTableWidget->item(row, 1)->text();
}
