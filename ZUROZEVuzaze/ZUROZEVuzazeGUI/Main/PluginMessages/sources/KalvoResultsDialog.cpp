/*
 * Builds the dialog's controls and routes their signals between the user and the model member,
 * which makes the decisions. The constructor creates the form and gives the model its message
 * boxes; init then connects the controls, copies the recording bounds into the model and fills
 * fields and table from what it works out. Pressing start passes the checked option and both field
 * texts to the model and turns the returned outcome into a signal. Cancel, Escape and closing the
 * window lead to the abort signal instead. The answered flag is shared by these paths, so
 * whichever reports first silences the others.
 */
#include "KalvoResultsDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtDebug>

// Every widget gets the dialog or analysisWidget as parent and the layouts end up under
// outerLayout, so Qt deletes them with the dialog and the member pointers must not be deleted.
void Ui::kalvoResultsDialog::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("kalvoResultsDialog"));
    dialog->resize(349, 393);
    dialog->setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png")));
    outerLayout = new QVBoxLayout(dialog);

    optionsLayout = new QVBoxLayout();
    optionsLayout->setContentsMargins(0, 18, 0, 25);
    optionsLayout->setSpacing(6);
    // The three radio buttons share the dialog as parent, which is what makes them mutually
    // exclusive. Moving one into a container of its own would let two be checked at once.
    startRadioBtn = new QRadioButton(dialog);
    startRadioBtn->setObjectName(QStringLiteral("startRadioBtn"));
    startRadioBtn->setChecked(true);
    optionsLayout->addWidget(startRadioBtn);
    optionsLayout->addSpacing(15);
    reviewRadioBtn = new QRadioButton(dialog);
    reviewRadioBtn->setObjectName(QStringLiteral("reviewRadioBtn"));
    optionsLayout->addWidget(reviewRadioBtn);
    processedRangesTableWidget = new QTableWidget(dialog);
    processedRangesTableWidget->setObjectName(QStringLiteral("processedRangesTableWidget"));
    processedRangesTableWidget->setColumnCount(2);
    processedRangesTableWidget->verticalHeader()->setVisible(false);
    processedRangesTableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    processedRangesTableWidget->setSelectionMode(QAbstractItemView::NoSelection);
    processedRangesTableWidget->setMinimumSize(325, 84);
    for (int column = 0; column < 2; ++column) {
        auto *header = new QTableWidgetItem();
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        // The table takes ownership of the header item. Both must exist before retranslateUi,
        // which dereferences them to set their texts.
        processedRangesTableWidget->setHorizontalHeaderItem(column, header);
    }
    optionsLayout->addWidget(processedRangesTableWidget);
    optionsLayout->addSpacing(15);
    specifyAnalysisRadioBtn = new QRadioButton(dialog);
    specifyAnalysisRadioBtn->setObjectName(QStringLiteral("specifyAnalysisRadioBtn"));
    optionsLayout->addWidget(specifyAnalysisRadioBtn);

    analysisWidget = new QWidget(dialog);
    analysisWidget->setObjectName(QStringLiteral("analysisWidget"));
    analysisLayout = new QGridLayout(analysisWidget);
    analysisBeginLbl = new QLabel(analysisWidget);
    analysisBeginLbl->setObjectName(QStringLiteral("analysisBeginLbl"));
    analysisEndLbl = new QLabel(analysisWidget);
    analysisEndLbl->setObjectName(QStringLiteral("analysisEndLbl"));
    analysisBeginLineEdit = new QLineEdit(analysisWidget);
    analysisBeginLineEdit->setObjectName(QStringLiteral("analysisBeginLineEdit"));
    analysisEndLineEdit = new QLineEdit(analysisWidget);
    analysisEndLineEdit->setObjectName(QStringLiteral("analysisEndLineEdit"));
    for (QLineEdit *edit : {analysisBeginLineEdit, analysisEndLineEdit}) {
        // Each 9 demands a digit, so while a position is blank the text is not acceptable and the
        // field emits no editingFinished. The text set next only fills the mask until init writes
        // the model's times.
        edit->setInputMask(QStringLiteral("9999-99-99 99:99:99"));
        edit->setText(QStringLiteral("2000-00-00 00:00:00"));
    }
    analysisLayout->addWidget(analysisBeginLbl, 0, 0);
    analysisLayout->addWidget(analysisEndLbl, 0, 1);
    analysisLayout->addWidget(analysisBeginLineEdit, 1, 0);
    analysisLayout->addWidget(analysisEndLineEdit, 1, 1);
    optionsLayout->addWidget(analysisWidget);
    outerLayout->addLayout(optionsLayout);

    buttonLayout = new QHBoxLayout();
    buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    startBtn = new QPushButton(dialog);
    startBtn->setObjectName(QStringLiteral("startBtn"));
    startBtn->setMinimumWidth(60);
    cancelBtn = new QPushButton(dialog);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn->setMinimumWidth(60);
    buttonLayout->addWidget(startBtn);
    buttonLayout->addWidget(cancelBtn);
    buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outerLayout->addLayout(buttonLayout);

    // Each call puts its second widget directly behind its first, so the pairs form one chain and
    // have to stay in this order.
    QWidget::setTabOrder(startBtn, cancelBtn);
    QWidget::setTabOrder(cancelBtn, startRadioBtn);
    QWidget::setTabOrder(startRadioBtn, reviewRadioBtn);
    QWidget::setTabOrder(reviewRadioBtn, processedRangesTableWidget);
    QWidget::setTabOrder(processedRangesTableWidget, specifyAnalysisRadioBtn);
    QWidget::setTabOrder(specifyAnalysisRadioBtn, analysisBeginLineEdit);
    QWidget::setTabOrder(analysisBeginLineEdit, analysisEndLineEdit);
    retranslateUi(dialog);
}

// The translation context is the form's name with a small k, not the dialog class name; catalogue
// entries are found only under that spelling.
void Ui::kalvoResultsDialog::retranslateUi(QDialog *dialog)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("kalvoResultsDialog", text); };
    dialog->setWindowTitle(tr("Spike detection"));
    startRadioBtn->setText(tr("Use complete time range for detection (default)"));
    reviewRadioBtn->setText(tr("Review available detection results"));
    processedRangesTableWidget->horizontalHeaderItem(0)->setText(tr("Begin"));
    processedRangesTableWidget->horizontalHeaderItem(1)->setText(tr("End"));
    specifyAnalysisRadioBtn->setText(tr("Use specific time segment for detection"));
    analysisBeginLbl->setText(tr("Begin:"));
    analysisEndLbl->setText(tr("End:"));
    startBtn->setText(tr("Continue"));
    cancelBtn->setText(tr("Cancel"));
}

KalvoResultsDialog::KalvoResultsDialog(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    processedRangesTableWidget->horizontalHeader()->setSectionsClickable(true);
    processedRangesTableWidget->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Both lambdas capture this. The model is a member and so ends with the dialog, but a copy of
    // it must not outlive the dialog.
    model.showCritical = [this](const QString &title, const QString &text) {
        QMessageBox::critical(this, title, text, QMessageBox::Ok);
    };
    model.askYesNo = [this](const QString &title, const QString &text) {
        // No is the default button, and any answer other than Yes, including dismissing the box,
        // counts as no.
        return QMessageBox::warning(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    };
}

KalvoResultsDialog::~KalvoResultsDialog() = default;

// Stores the data only. It has to run before init, which enables the review option and fills the
// table from it; a later call would leave the table showing the old ranges.
void KalvoResultsDialog::setProcessedRanges(int pluginID, std::map<QString, QString> processedRanges)
{
    model.pluginID = pluginID;
    model.processedRanges = processedRanges;
}

// Call once, before showing the dialog: a second call would connect each slot again, so one press
// would run it twice. On false the fields and the table have not been filled.
bool KalvoResultsDialog::init()
{
    bool ok = true;
    // The connect stands left of && so that it still runs after an earlier one failed.
    ok = connect(this, &QDialog::rejected, this, &KalvoResultsDialog::slot_exit) && ok;
    ok = connect(cancelBtn, &QPushButton::pressed, this, &KalvoResultsDialog::slot_exit) && ok;
    ok = connect(startBtn, &QPushButton::pressed, this, &KalvoResultsDialog::slot_startBtnPressed) && ok;
    // Without processed ranges there is nothing to review, so that option and its table are greyed
    // out and the other two remain.
    const bool haveRanges = !model.processedRanges.empty();
    reviewRadioBtn->setEnabled(haveRanges);
    processedRangesTableWidget->setEnabled(haveRanges);
    adjustSize();
    ok = connect(specifyAnalysisRadioBtn, &QRadioButton::toggled, this,
                 &KalvoResultsDialog::slot_specifyAnalysisRadioBtnToggled)
         && ok;
    ok = connect(analysisBeginLineEdit, &QLineEdit::editingFinished, this,
                 &KalvoResultsDialog::slot_analysisBeginEditFinished)
         && ok;
    ok = connect(analysisEndLineEdit, &QLineEdit::editingFinished, this, &KalvoResultsDialog::slot_analysisEndEditFinished)
         && ok;
    if (!ok) {
        qCritical().noquote() << "KalvoResultsDialog::init() - not all connects successful.";
        return false;
    }
    // Changing the flags hides a window that is already visible, another reason to run init before
    // exec.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    analysisWidget->hide();

    // The bounds must be in the model before prepare, which derives the suggested segment from
    // them and from the ranges.
    model.recordingBegin = recordingBegin;
    model.recordingEnd = recordingEnd;
    model.prepare();
    analysisBeginLineEdit->setText(model.beginText());
    analysisEndLineEdit->setText(model.endText());
    processedRangesTableWidget->setSortingEnabled(true);
    // The table is still empty here; this sets the sort column and order that are applied when
    // sorting is switched back on after filling.
    processedRangesTableWidget->sortByColumn(0, Qt::AscendingOrder);
    processedRangesTableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Read back from the fields so that the suggestion has exactly the form in which start later
    // receives the field texts.
    model.suggestedBegin = analysisBeginLineEdit->text();
    model.suggestedEnd = analysisEndLineEdit->text();

    // Rows are filled with sorting off so that each row's two cells stay together.
    processedRangesTableWidget->setSortingEnabled(false);
    processedRangesTableWidget->setRowCount(static_cast<int>(model.processedRanges.size()));
    int row = 0;
    for (const auto &range : model.processedRanges) {
        // The fraction is dropped for display only: a begin ending in 10:00:00.250000 shows as
        // 10:00:00, while the map keeps the full text. The table owns the items.
        processedRangesTableWidget->setItem(row, 0, new QTableWidgetItem(KalvoResultsModel::shownText(range.first)));
        processedRangesTableWidget->setItem(row, 1, new QTableWidgetItem(KalvoResultsModel::shownText(range.second)));
        ++row;
    }
    processedRangesTableWidget->setSortingEnabled(true);
    return true;
}

void KalvoResultsDialog::slot_startBtnPressed()
{
    KalvoResultsModel::Option option = KalvoResultsModel::Option::None;
    if (startRadioBtn->isChecked())
        option = KalvoResultsModel::Option::CompleteRange;
    else if (reviewRadioBtn->isChecked())
        option = KalvoResultsModel::Option::Review;
    else if (specifyAnalysisRadioBtn->isChecked())
        option = KalvoResultsModel::Option::SpecificSegment;
    // The fields are taken as leaving them takes them: a half-typed field reports no end of
    // editing through its input mask, and one that names no time gets its last accepted time back
    // instead of going to the plug-in as it stands.
    slot_analysisBeginEditFinished();
    slot_analysisEndEditFinished();
    const KalvoResultsModel::Outcome outcome =
        model.start(option, analysisBeginLineEdit->text(), analysisEndLineEdit->text());
    switch (outcome.kind) {
    case KalvoResultsModel::Outcome::Kind::StayOpen:
        // Neither hidden nor marked as answered, so the user can correct the input, and a later
        // cancel still reports the abort.
        return;
    case KalvoResultsModel::Outcome::Kind::Calculate:
        // Set before the signal in each case, so that a receiver closing the dialog from its slot
        // does not cause an additional abort.
        answered = true;
        emit sig_calculateTimeRangeBtnPressed(model.pluginID, outcome.begin, outcome.end);
        break;
    case KalvoResultsModel::Outcome::Kind::Recalculate:
        answered = true;
        emit sig_recalculateBtnPressed(model.pluginID);
        break;
    case KalvoResultsModel::Outcome::Kind::Review:
        answered = true;
        emit sig_reviewBtnPressed(model.pluginID);
        break;
    }
    // Hiding ends exec without an accepted result, so the owner learns the outcome from the
    // signals and not from the return value.
    hide();
}

// Replaces the typed text with the one the model accepted. With a recording from 08:00:00 to
// 09:00:00, a typed 07:30:00 of the same day comes back as 08:00:00, and an unreadable text as the
// previous time.
void KalvoResultsDialog::slot_analysisBeginEditFinished()
{
    const QString text = model.normaliseBegin(analysisBeginLineEdit->text());
    const QSignalBlocker blocker(analysisBeginLineEdit);
    analysisBeginLineEdit->setText(text);
}

void KalvoResultsDialog::slot_analysisEndEditFinished()
{
    const QString text = model.normaliseEnd(analysisEndLineEdit->text());
    // Keeps the field from announcing this rewrite as a text change.
    const QSignalBlocker blocker(analysisEndLineEdit);
    analysisEndLineEdit->setText(text);
}

// Also runs with false when another option is picked, so one slot both shows and hides the two
// fields and refits the window each time.
void KalvoResultsDialog::slot_specifyAnalysisRadioBtnToggled(bool state)
{
    analysisWidget->setVisible(state);
    adjustSize();
}

// Reached from the cancel button and from rejected, which Escape triggers. After an outcome or an
// earlier abort it only hides. The flag is never reset, so one dialog object gives one answer.
void KalvoResultsDialog::slot_exit()
{
    if (!answered) {
        answered = true;
        emit sig_dialogAborted(model.pluginID);
    }
    hide();
}

// The base handler rejects a visible dialog, which leads into slot_exit; that finds the flag set
// and stays silent. Reporting here first also covers closing a dialog that is not visible, where
// the base handler does not reject.
void KalvoResultsDialog::closeEvent(QCloseEvent *event)
{
    // Closing also rejects the dialog; the abort is reported once.
    if (!answered) {
        answered = true;
        emit sig_dialogAborted(model.pluginID);
    }
    QDialog::closeEvent(event);
}
