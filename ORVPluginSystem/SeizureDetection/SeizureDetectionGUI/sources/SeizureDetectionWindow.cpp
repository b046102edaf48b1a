/*
 * Builds the seizure detection dialog and links its type boxes, result table and information area
 * to the rest of the plug-in. The constructor creates the widgets, but the table has no model and
 * nothing is connected until init() has run. From then on a toggled box changes the model's type
 * filter and re-reads it, and a time sent by the table leaves as an XML message. Closing does not
 * close the window: it asks for the plug-in's exit and shows a progress dialog meanwhile. The
 * window's geometry is kept in memory between hiding and showing, and in an encrypted settings
 * file between runs.
 */
#include "SeizureDetectionWindow.h"

#include "EncryptedJsonSettings.h"
#include "InformationWidget.h"
#include "ResultsTableModel.h"
#include "ResultsTableView.h"
#include "SettingsPaths.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QResource>
#include <QSpacerItem>
#include <QXmlStreamWriter>

namespace {

// Read by restoreSettings() and written by writeGeometry(): under a changed key, geometry stored
// earlier is no longer found.
const QString geometryKey = QStringLiteral("SeizureDetection/Geometry");

QLabel *label(const char *name, QWidget *parent, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

}  // namespace

SeizureDetectionWindow::SeizureDetectionWindow(QWidget *parent) : QDialog(parent)
{
    // The pictures are the viewer's, registered from the application folder.
    QResource::registerResource(QCoreApplication::applicationDirPath() + QStringLiteral("/GUI.rcc"));
    Q_INIT_RESOURCE(SeizureDetection);
    // Creates the child widgets that init() and the slots use without a null check, so it has to
    // stay in the constructor.
    setupForm();
    setModal(false);
    // Changing window flags hides a window that is already shown, which does no harm here, before
    // the first show.
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMouseTracking(true);
    QFile style(QStringLiteral(":file_/qss/stylesheet.qss"));
    if (style.open(QIODevice::ReadOnly)) {
        const QByteArray text = style.readAll();
        // The style text ends at the first NUL byte if the file has one; otherwise the whole file
        // is used.
        setStyleSheet(QString::fromUtf8(text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'))));
    }
}

SeizureDetectionWindow::~SeizureDetectionWindow()
{
    // The exit dialog is created without a parent, so Qt's parent-child clean-up does not reach
    // it. If it was never needed the pointer is null and the delete does nothing.
    delete exitDialog;
}

void SeizureDetectionWindow::setupForm()
{
    setObjectName(QStringLiteral("SeizureDetectionWindow"));
    resize(383, 510);
    setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png")));
    setWindowTitle(tr("Seizure Detection"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    infoWidget = new InformationWidget(this);
    infoWidget->setObjectName(QStringLiteral("infoWidget"));
    auto *infoLayout = new QGridLayout(infoWidget);
    infoLayout->setObjectName(QStringLiteral("infoWidgetLayout"));
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setHorizontalSpacing(6);
    infoLayout->setVerticalSpacing(0);
    QLabel *title = label("titleLbl", infoWidget,
                          tr("<html><head/><body><p><span style=\" font-size:12pt; font-weight:600; color:#000000;\">"
                             "quorvex seizure detection</span><br/></p></body></html>"));
    title->setMargin(0);
    infoLayout->addWidget(title, 0, 0, 1, 4);
    QLabel *analysed = label("currentAnalyzingDescLbl", infoWidget, tr("Analyzed:"));
    analysed->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    analysed->setMinimumWidth(70);
    infoLayout->addWidget(analysed, 1, 0);
    auto *timeWidget = new QWidget(infoWidget);
    timeWidget->setObjectName(QStringLiteral("analyzingTimeWidget"));
    auto *timeLayout = new QGridLayout(timeWidget);
    timeLayout->setObjectName(QStringLiteral("gridLayout_3"));
    timeLayout->setContentsMargins(0, 0, 0, 0);
    timeLayout->setHorizontalSpacing(6);
    timeLayout->setVerticalSpacing(0);
    // The range and the names stay empty until the panel has the run's (the window can be shown
    // while the run is still looked up, and stays up when none is found): a sample text there
    // would read as a real analysed range and patient.
    timeLayout->addWidget(label("currentAnalysisBeginLbl", timeWidget, QString()), 0, 0);
    timeLayout->addWidget(label("currentAnalysisSeparatorLbl", timeWidget, tr("to")), 0, 1);
    QLabel *end = label("currentAnalysisEndLbl", timeWidget, QString());
    end->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    timeLayout->addWidget(end, 0, 2);
    auto *progress = new QProgressBar(timeWidget);
    progress->setObjectName(QStringLiteral("processingPogress"));
    progress->setMinimumSize(0, 2);
    progress->setMaximumSize(16777215, 2);
    // With the minimum at 0 as well, a maximum of 0 turns the bar into a busy indicator that shows
    // no share of work done.
    progress->setMaximum(0);
    progress->setValue(-1);
    progress->setTextVisible(false);
    progress->setFormat(QString());
    timeLayout->addWidget(progress, 1, 0, 1, 3);
    infoLayout->addWidget(timeWidget, 1, 1);
    infoLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 4);
    auto *patient = new QWidget(infoWidget);
    patient->setObjectName(QStringLiteral("patientInfoWidget"));
    auto *patientLayout = new QGridLayout(patient);
    patientLayout->setObjectName(QStringLiteral("gridLayout_2"));
    patientLayout->setContentsMargins(0, 6, 0, 0);
    patientLayout->setHorizontalSpacing(6);
    patientLayout->setVerticalSpacing(0);
    QLabel *nameDesc = label("patientNameDescLbl", patient, tr("Patient name:"));
    nameDesc->setMinimumWidth(70);
    patientLayout->addWidget(nameDesc, 0, 0);
    QLabel *first = label("patientFirstNameLbl", patient, QString());
    first->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    patientLayout->addWidget(first, 0, 1);
    QLabel *last = label("patientLastNameLbl", patient, QString());
    last->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    patientLayout->addWidget(last, 0, 2);
    patientLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    infoLayout->addWidget(patient, 5, 0, 1, 4);
    grid->addWidget(infoWidget, 0, 0);

    // The boxes are ticked here, before init() connects their toggled signal, so building the form
    // starts no read of the table.
    const auto box = [this, grid](const char *name, const QString &text, int row) {
        auto *b = new QCheckBox(text, this);
        b->setObjectName(QLatin1String(name));
        b->setChecked(true);
        grid->addWidget(b, row, 0);
        return b;
    };
    typeSeizureRhythmicCheckbox = box("typeSeizureRhythmicCheckbox", tr(" Seizure-rhythmic"), 1);
    typeSeizureRhythmicPlusCheckbox = box("typeSeizureRhythmicPlusCheckbox", tr(" Seizure-rhythmic +"), 2);
    typeSeizureTachicardiaCheckbox = box("typeSeizureTachicardiaCheckbox", tr(" Seizure-tachycardia"), 3);
    typeSeizureTonicCheckbox = box("typeSeizureTonicCheckbox", tr(" Seizure-tonic"), 4);
    typeSeizureHighSensCheckbox = box("typeSeizureHighSensCheckbox", tr("Seizure-highSens"), 5);

    resultTable = new ResultsTableView(this);
    resultTable->setObjectName(QStringLiteral("resultTable"));
    resultTable->setStyleSheet(QStringLiteral("QTableView\n{\n\tselection-background-color: #55aaff;\n}"));
    // One selected row stands for one result: the table takes the first selected index and reads
    // the result's ID from that row.
    resultTable->setSelectionMode(QAbstractItemView::SingleSelection);
    resultTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultTable->verticalHeader()->hide();
    grid->addWidget(resultTable, 6, 0);
}

bool SeizureDetectionWindow::init()
{
    // Connected before the table's own init(), so that an error or GoTo sent while it sets itself
    // up already reaches this window's signals.
    bool ok = bool(connect(resultTable, &ResultsTableView::sig_createGoToMessage, this,
                           &SeizureDetectionWindow::slot_createGoToMessage));
    ok &= bool(connect(resultTable, &ResultsTableView::sig_sendGUIError, this, &SeizureDetectionWindow::sig_sendGUIError));
    for (QCheckBox *b : {typeSeizureRhythmicCheckbox, typeSeizureRhythmicPlusCheckbox, typeSeizureTachicardiaCheckbox,
                         typeSeizureTonicCheckbox, typeSeizureHighSensCheckbox})
        ok &= bool(connect(b, &QCheckBox::toggled, this, &SeizureDetectionWindow::slot_typeCheckbox_Toggled));
    if (!ok) {
        errorText = QStringLiteral("SeizureDetectionWindow::init() - Not all connects successful.");
        qCritical().noquote() << errorText;
        return false;
    }
    if (!infoWidget->init()) {
        errorText = QStringLiteral("SeizureDetectionWindow::init() - Init of InformationWidget returned with error.");
        qCritical().noquote() << errorText;
        return false;
    }
    // The boxes can be changed while the plug-in still looks for the run, before the table has
    // its model: the table's first read lists only the ticked types.
    if (!resultTable->resultsModel)
        resultTable->resultsModel = new ResultsTableModel(resultTable);
    resultTable->resultsModel->seizureTypeNames = checkedTypeNames();
    // The table's init() keeps a model it finds, so the one prepared above, type filter included,
    // is the one it connects, fills and shows.
    if (!resultTable->init()) {
        qCritical().noquote() << QStringLiteral("SeizureDetectionWindow::init() - Init of ResultsTableView returned with error.");
        errorText = resultTable->errorText;
        return false;
    }
    return true;
}

// The names are fixed literals, not the boxes' translated labels, so the interface language does
// not change the filter. Each of the first four boxes adds two names, one per prefix, while
// highSens adds one: with two of those four and highSens ticked the list has five entries. With no
// box ticked it is empty.
QStringList SeizureDetectionWindow::checkedTypeNames() const
{
    QStringList names;
    const auto add = [&names](const QCheckBox *box, const char *type) {
        if (box->isChecked())
            names << QStringLiteral("Seizure-") + QLatin1String(type) << QStringLiteral("Tovrane-") + QLatin1String(type);
    };
    add(typeSeizureRhythmicCheckbox, "rhythmic");
    add(typeSeizureRhythmicPlusCheckbox, "rhythmic +");
    add(typeSeizureTachicardiaCheckbox, "tachycardia");
    add(typeSeizureTonicCheckbox, "tonic");
    if (typeSeizureHighSensCheckbox->isChecked())
        names << QStringLiteral("Seizure-highSens");
    return names;
}

void SeizureDetectionWindow::slot_typeCheckbox_Toggled(bool)
{
    // No model yet means nothing to re-read, and the toggle is not lost: init() takes the state of
    // the boxes when it prepares the model.
    if (!resultTable->resultsModel)
        return;
    // The list is rebuilt from all five boxes, which is why the slot ignores its argument. It has
    // to be set before refresh(), which reads with it.
    resultTable->resultsModel->seizureTypeNames = checkedTypeNames();
    resultTable->resultsModel->refresh();
}

void SeizureDetectionWindow::slot_createGoToMessage(QString timeToGo)
{
    // A row without a time yields an empty text, and there is no place to go to for that.
    if (timeToGo.isEmpty())
        return;
    // Written by an XML writer: a time text from the database is escaped, never markup.
    QString message;
    QXmlStreamWriter xml(&message);
    xml.writeStartElement(QStringLiteral("getResult"));
    xml.writeAttribute(QStringLiteral("plugin"), QStringLiteral("SeizureDetection"));
    xml.writeTextElement(QStringLiteral("GoTo"), timeToGo);
    xml.writeTextElement(QStringLiteral("ComeToFront"), QStringLiteral("true"));
    xml.writeEndElement();
    // The writer was started at the element, without a document start, so the XML declaration is
    // put in front by hand. For a result at 2016-09-02 11:33:21 the GoTo element holds exactly
    // that text.
    emit sig_sendGoTo(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + message);
}

QString SeizureDetectionWindow::settingsFilePath()
{
    return machineSettingsFilePath(QStringLiteral("SeizureDetectionSettings"));
}

void SeizureDetectionWindow::restoreSettings()
{
    EncryptedJsonSettings settings(settingsFilePath());
    // Reverses the Base64 step of writeGeometry(). With no stored value the byte array is empty,
    // restoreGeometry() returns false and the window keeps the size it has, with a warning in the
    // log.
    const QByteArray geometry = QByteArray::fromBase64(settings.value(geometryKey).toString().toLatin1());
    if (!restoreGeometry(geometry))
        qWarning().noquote() << QStringLiteral("Warning: geometry of windows could not restored successfully. Default "
                                               "Values are used.");
}

void SeizureDetectionWindow::writeGeometry()
{
    // A hidden window writes nothing, so the geometry stored last stays in the file.
    if (!isVisible())
        return;
    EncryptedJsonSettings settings(settingsFilePath());
    settings.setValue(geometryKey, QString::fromLatin1(saveGeometry().toBase64()));
}

void SeizureDetectionWindow::saveSettings()
{
    writeGeometry();
}

void SeizureDetectionWindow::hideEvent(QHideEvent *event)
{
    // Kept for the next showEvent(), which prefers it to the settings file: a window hidden and
    // shown again in the same run returns to where it was.
    rememberedGeometry = saveGeometry();
    QDialog::hideEvent(event);
}

void SeizureDetectionWindow::showEvent(QShowEvent *event)
{
    // The remembered geometry is empty until the window has been hidden or asked to close once, so
    // the first show normally takes the stored one from the file.
    if (!rememberedGeometry.isEmpty())
        restoreGeometry(rememberedGeometry);
    else
        restoreSettings();
    QDialog::showEvent(event);
}

// Escape ends up here. QDialog's own reject() would just hide the dialog; going through close()
// brings closeEvent() and with it the plug-in's exit.
void SeizureDetectionWindow::reject()
{
    close();
}

void SeizureDetectionWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open while the exit is under way. QDialog::closeEvent()
    // is not called either, as it would call reject(), which here leads back to close().
    event->ignore();
    rememberedGeometry = saveGeometry();
    // Slots connected directly run to their end before the exit dialog is created below.
    emit sig_exitPluginSeizureDetection();
    if (!createDlgExit()) {
        qCritical().noquote() << QStringLiteral("SeizureDetectionWindow::closeEvent - Function createDlgExit() returned with error.");
        emit sig_sendGUIError(QStringLiteral("Function createDlgExit() returned with error"));
        return;
    }
    // Since the event was ignored the window is still visible, unless a slot of the exit signal
    // hid it, so the visibility check in writeGeometry() lets the write through.
    writeGeometry();
}

bool SeizureDetectionWindow::createDlgExit()
{
    // Made on the first call and used again after that; closeDlgExit() closes it without deleting
    // it.
    if (!exitDialog)
        exitDialog = new QProgressDialog();
    exitDialog->setLabelText(tr("Exit in progress.\nPlugin is exiting..."));
    exitDialog->setWindowTitle(tr("Exit in progress..."));
    // An empty range shows a busy indicator, as the exit has no measurable progress. Without a
    // cancel button and with the default window decorations turned off, the dialog offers the user
    // no button to dismiss it.
    exitDialog->setRange(0, 0);
    exitDialog->setValue(-1);
    exitDialog->setCancelButton(nullptr);
    exitDialog->setWindowFlags(Qt::CustomizeWindowHint);
    // Application-modal, so the other windows take no input while it is up. show() returns at
    // once, unlike exec(), and the exit can go on behind it.
    exitDialog->setWindowModality(Qt::ApplicationModal);
    exitDialog->show();
    return true;
}

void SeizureDetectionWindow::closeDlgExit()
{
    if (exitDialog)
        exitDialog->close();
}

void SeizureDetectionWindow::setAnalysisFinished(bool finished)
{
    // The flag is stored and also handed to the information widget, so a call with false brings
    // the progress display back for a new analysis.
    analysisFinished = finished;
    infoWidget->setProgressHidden(finished);
}
