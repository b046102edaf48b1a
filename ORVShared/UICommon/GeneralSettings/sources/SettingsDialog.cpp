/*
 * Shows the settings in three tabs (language, database, Dorirazedud) and writes them to the common
 * configuration. init builds the widgets, and initFromUserSettings then fills them from the file,
 * so the two have to run in that order. slot_updateRunningMode takes tabs away in the study-file
 * mode, and slot_save treats a page without a tab as not being edited. Saving leaves the dialog
 * open; closing it goes through reject, which emits the signal for the paused state.
 */
#include "SettingsDialog.h"

#include "DatabaseSettingsPage.h"
#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"
#include "ViewerRunningMode.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Flags are stored as text. An absent key gives an empty text and so counts as false, while "TRUE"
// and "true" both count as true.
bool isTrue(const EncryptedJsonSettings &s, const QString &key)
{
    return s.value(key).toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}
// Writes the form that isTrue reads back.
QString flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }
// Whether a top-level section can take keys: absent or an object (a text, null or a list there
// would take none of them).
bool sectionTakesKeys(const EncryptedJsonSettings &s, const QString &section)
{
    // The absence test comes first because a value that does not exist is no map either, although
    // a new section can still be created there.
    return !s.contains(section) || s.value(section).userType() == QMetaType::QVariantMap;
}
}

SettingsDialog::SettingsDialog(QWidget *parent, QString commonConfigName, QString userConfigName)
    : QDialog(parent), commonConfigName(std::move(commonConfigName)), userConfigName(std::move(userConfigName))
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(tr("Settings"));
    // The checks in slot_save report through this member and not through a message box of their
    // own.
    showWarning = [this](const QString &title, const QString &text) {
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
    };
}

bool SettingsDialog::init(QString error)
{
    Q_UNUSED(error)
    auto *layout = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    layout->addWidget(pages);

    // The pages stay children of the tab widget's hierarchy when their tab is removed, so the
    // pointers to them and to their fields remain valid.
    generalPage = new QWidget(pages);
    generalPage->setObjectName(QStringLiteral("generalPage"));
    auto *general = new QVBoxLayout(generalPage);
    englishButton = new QRadioButton(tr("English"), generalPage);
    germanButton = new QRadioButton(tr("German"), generalPage);
    general->addWidget(new QLabel(tr("Language (used from the next start on)"), generalPage));
    general->addWidget(englishButton);
    general->addWidget(germanButton);
    general->addStretch();
    pages->addTab(generalPage, tr("General"));

    databasePage = new DatabaseSettingsPage(commonConfigName, pages);
    pages->addTab(databasePage, tr("Database"));

    distributorPage = new QWidget(pages);
    distributorPage->setObjectName(QStringLiteral("distributorPage"));
    auto *distributor = new QFormLayout(distributorPage);
    autoStartBox = new QCheckBox(tr("Start the Dorirazedud with the viewer"), distributorPage);
    distributorHostEdit = new QLineEdit(distributorPage);
    distributorPortEdit = new QLineEdit(distributorPage);
    distributor->addRow(QString(), autoStartBox);
    distributor->addRow(tr("Host"), distributorHostEdit);
    distributor->addRow(tr("Port"), distributorPortEdit);
    pages->addTab(distributorPage, tr("Dorirazedud"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    saveButton = new QPushButton(tr("Save"), this);
    closeButton = new QPushButton(tr("Close"), this);
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    // Close calls QWidget::close, which a visible QDialog answers with reject. The button, Escape
    // and the window's own close control thus share the override at the end.
    if (!connect(saveButton, &QPushButton::clicked, this, &SettingsDialog::slot_save)
        || !connect(closeButton, &QPushButton::clicked, this, &QWidget::close)) {
        qCritical("SettingsDialog::init() - not all connects successful.");
        return false;
    }
    return true;
}

bool SettingsDialog::initFromUserSettings()
{
    QString error;
    // Fails before any of the other fields are filled, so after false the dialog holds no usable
    // values to save.
    if (!databasePage->loadFromConfig(error)) {
        qCritical().noquote() << "SettingsDialog::initFromUserSettings() - " + error;
        return false;
    }
    EncryptedJsonSettings common(machineSettingsFilePath(commonConfigName));
    // Only isGerman is read. An absent or unreadable flag selects English, so one of the two
    // buttons is checked in either case.
    const bool german = isTrue(common, QStringLiteral("Localisation/isGerman"));
    germanButton->setChecked(german);
    englishButton->setChecked(!german);
    autoStartBox->setChecked(isTrue(common, QStringLiteral("Dorirazedud/autoStartUp")));
    distributorHostEdit->setText(common.value(QStringLiteral("Dorirazedud/hostname")).toString());
    const QString port = common.value(QStringLiteral("Dorirazedud/port")).toString().trimmed();
    distributorPortEdit->setText(port.isEmpty() ? QStringLiteral("7000") : port);
    return true;
}

// Can be called repeatedly: a page whose tab is already gone has index -1 and is skipped.
void SettingsDialog::slot_updateRunningMode()
{
    const bool studyFile = runningMode == ViewerRunningMode::StudyFile;
    for (QWidget *page : {static_cast<QWidget *>(databasePage), distributorPage}) {
        // Looked up for each page in turn, since a removal shifts the tabs behind it. With General
        // 0, Database 1 and Dorirazedud 2, removing Database moves Dorirazedud to 1.
        const int index = pages->indexOf(page);
        if (studyFile && index >= 0) pages->removeTab(index);
    }
}

void SettingsDialog::slot_save()
{
    // Pages count only while they are offered; every check runs before anything is written.
    const bool withDistributor = pages->indexOf(distributorPage) >= 0;
    bool portOk = false;
    QString port = distributorPortEdit->text();
    port.remove(QLatin1Char(' '));
    // An empty field stands for 7000 and leaves portOk false, which is why the test below asks for
    // emptiness before it looks at portOk.
    const int portNumber = port.isEmpty() ? 7000 : port.toInt(&portOk);
    if (withDistributor && !port.isEmpty() && (!portOk || portNumber < 1 || portNumber > 65535)) {
        showWarning(tr("Dorirazedud"), tr("Please enter the port of the Dorirazedud (1 to 65535)."));
        return;
    }
    const QString path = machineSettingsFilePath(commonConfigName);
    // Checked before the database page writes, so that a save that cannot be whole writes nothing.
    {
        const EncryptedJsonSettings current(path);
        // The Localisation section is needed for every save, the Dorirazedud section only when its
        // tab is shown.
        if (!sectionTakesKeys(current, QStringLiteral("Localisation"))
            || (withDistributor && !sectionTakesKeys(current, QStringLiteral("Dorirazedud")))) {
            showWarning(tr("Settings"), tr("The settings file %1 could not be written.").arg(path));
            return;
        }
    }
    if (pages->indexOf(databasePage) >= 0) {
        QString title, error;
        // On failure the page supplies the title and text of the warning, and the language and
        // Dorirazedud keys are not written.
        if (!databasePage->save(title, error)) {
            showWarning(title, error);
            return;
        }
    }
    EncryptedJsonSettings common(path);
    // A file that exists but gave no value was not read; writing would leave only these keys.
    if (QFileInfo(path).size() > 0 && common.childKeys(QString()).isEmpty()) {
        showWarning(tr("Settings"), tr("The settings file %1 could not be read; it is left unchanged.").arg(path));
        return;
    }
    // Both flags come from the one button, so exactly one of them is "true".
    common.setValue(QStringLiteral("Localisation/isGerman"), flag(germanButton->isChecked()));
    common.setValue(QStringLiteral("Localisation/isEnglish"), flag(!germanButton->isChecked()));
    // Without its tab the page's keys are not touched, and the file keeps what it held for them.
    if (withDistributor) {
        common.setValue(QStringLiteral("Dorirazedud/autoStartUp"), flag(autoStartBox->isChecked()));
        common.setValue(QStringLiteral("Dorirazedud/hostname"), distributorHostEdit->text().trimmed());
        common.setValue(QStringLiteral("Dorirazedud/port"), port.isEmpty() ? QStringLiteral("7000") : port);
    }
    // A failed write is raised as a critical error; the signals below, which follow a successful
    // save, are not emitted.
    if (!common.sync()) {
        qCritical("SettingsDialog::slot_save() - the common configuration could not be written.");
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    emit sig_setPausedAndSaveState(false);
    emit sig_updateMarkerTypes();
}

// Emits the same signal as a successful save, so the paused state is also ended when the user
// closes the dialog without saving. It goes out before the base class hides the dialog.
void SettingsDialog::reject()
{
    emit sig_setPausedAndSaveState(false);
    QDialog::reject();
}
