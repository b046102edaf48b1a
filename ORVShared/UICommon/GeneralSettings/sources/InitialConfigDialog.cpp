/*
 * Asks for the database and the Dorirazedud settings and ends the whole process if the user leaves
 * without saving. init builds the form around a DatabaseSettingsPage and must return true before
 * the dialog is shown. OK runs its own checks first, then lets the database page save, and last
 * writes the Dorirazedud keys to the common configuration. Cancel, Escape and closing the window
 * all end in slot_exit, and wasSaved tells that path apart from a dialog that closes after a
 * successful save.
 */
#include "InitialConfigDialog.h"

#include "DatabaseSettingsPage.h"
#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

// Held in a replaceable static function, shared by all instances of the dialog, so the exit can be
// exchanged for another action. Such a replacement may return, and the code after the call then
// goes on.
std::function<void(int)> InitialConfigDialog::exitProcess = [](int code) { std::exit(code); };

InitialConfigDialog::InitialConfigDialog(QString commonConfigName, QString userConfigName, QWidget *parent)
    : QDialog(parent), commonConfigName(std::move(commonConfigName)), userConfigName(std::move(userConfigName))
{
    setObjectName(QStringLiteral("InitialConfigDialog"));
    setWindowTitle(tr("Initial configuration"));
    setModal(true);
    // Warnings go through this member, so slot_okPressed does not depend on a message box
    // directly.
    showWarning = [this](const QString &title, const QString &text) {
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
    };
}

bool InitialConfigDialog::init(QString defaultMontageFile)
{
    auto *layout = new QVBoxLayout(this);
    page = new DatabaseSettingsPage(commonConfigName, this);
    page->setMontageFile(defaultMontageFile);
    layout->addWidget(page);

    auto *distributor = new QFormLayout;
    startDistributorBox = new QCheckBox(tr("Start the Dorirazedud with the viewer"), this);
    startDistributorBox->setObjectName(QStringLiteral("startDistributorBox"));
    distributorPortEdit = new QLineEdit(this);
    distributorPortEdit->setObjectName(QStringLiteral("distributorPortEdit"));
    distributor->addRow(QString(), startDistributorBox);
    distributor->addRow(tr("Dorirazedud port"), distributorPortEdit);
    layout->addLayout(distributor);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);

    // The Cancel button reaches slot_exit directly, whereas Escape goes through QDialog::reject
    // and its rejected signal. Both connections are needed for the two ways out to end the same.
    if (!connect(buttons, &QDialogButtonBox::accepted, this, &InitialConfigDialog::slot_okPressed)
        || !connect(buttons, &QDialogButtonBox::rejected, this, &InitialConfigDialog::slot_exit)
        || !connect(this, &QDialog::rejected, this, &InitialConfigDialog::slot_exit)) {
        qCritical("InitialConfigDialog::init() - not all connects successful.");
        return false;
    }

    QString error;
    if (!page->loadFromConfig(error)) {
        qCritical().noquote() << "InitialConfigDialog::init() - " + error;
        return false;
    }
    {
        EncryptedJsonSettings common(machineSettingsFilePath(commonConfigName));
        const QString port = common.value(QStringLiteral("Dorirazedud/port")).toString().trimmed();
        // An absent or blank port shows 7000, the same number slot_okPressed stores for an empty
        // field.
        distributorPortEdit->setText(port.isEmpty() ? QStringLiteral("7000") : port);
    }
    // The study-file mode runs against a Dorirazedud of its own host, never one the viewer starts.
    const bool studyFileMode = !defaultMontageFile.isEmpty();
    // The hidden box is also unchecked, because slot_okPressed reads it even while hidden and then
    // stores "false" for autoStartUp.
    startDistributorBox->setChecked(!studyFileMode);
    startDistributorBox->setVisible(!studyFileMode);
    return true;
}

void InitialConfigDialog::slot_okPressed()
{
    QString title, error;
    const QString path = machineSettingsFilePath(commonConfigName);
    // The port as the settings dialog takes it, checked before the database page writes: a text
    // that is no port would be stored for a hub that no viewer then reaches.
    QString port = distributorPortEdit->text();
    // Spaces inside the number are dropped as well: "70 00" is stored as 7000.
    port.remove(QLatin1Char(' '));
    bool portOk = false;
    const int portNumber = port.toInt(&portOk);
    // toInt fails on an empty text, so emptiness is tested first; an empty field is allowed and
    // becomes 7000 further down.
    if (!port.isEmpty() && (!portOk || portNumber < 1 || portNumber > 65535)) {
        showWarning(tr("Dorirazedud"), tr("Please enter the port of the Dorirazedud (1 to 65535)."));
        return;
    }
    // A "Dorirazedud" section that holds a text, null or a list would take none of the hub's keys;
    // checked before the database page writes, so that a save that cannot be whole writes nothing.
    {
        // Lives only in this block and is used for reading, so it is gone before the database page
        // writes.
        const EncryptedJsonSettings current(path);
        const QString section = QStringLiteral("Dorirazedud");
        if (current.contains(section) && current.value(section).userType() != QMetaType::QVariantMap) {
            error = tr("The settings file %1 could not be written.").arg(path);
            qWarning().noquote() << "InitialConfigDialog::slot_okPressed() - " + error;
            showWarning(tr("Initial configuration"), error);
            return;
        }
    }
    // The page fills title and error itself. Nothing of the Dorirazedud settings has been written
    // yet, and the dialog stays open for a correction.
    if (!page->save(title, error)) {
        qWarning().noquote() << "InitialConfigDialog::slot_okPressed() - " + error;
        showWarning(title, error);
        return;
    }
    if (port.isEmpty()) port = QStringLiteral("7000");
    // A new object made after the page has saved, so it does not carry a state from before that
    // save into sync.
    EncryptedJsonSettings common(path);
    common.setValue(QStringLiteral("Dorirazedud/autoStartUp"),
                    startDistributorBox->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    common.setValue(QStringLiteral("Dorirazedud/port"), port);
    // By now the database page has saved its part, so a failure here leaves the configuration
    // incomplete. It is raised as a critical error and not as a warning the user could correct;
    // wasSaved stays false.
    if (!common.sync()) {
        qCritical().noquote() << "InitialConfigDialog::slot_okPressed() - the common configuration could not "
                                 "be written.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    // Set before the dialog closes, because slot_exit and closeEvent read it: while it is false,
    // leaving the dialog ends the process.
    wasSaved = true;
    hide();
    done(QDialog::Accepted);
}

void InitialConfigDialog::slot_exit()
{
    // After a successful save this slot does nothing, whichever signal calls it.
    if (wasSaved) return;
    // The dialog's scratch file, named after the user settings, goes with it.
    QFile::remove(QDir::temp().filePath(userConfigName + QStringLiteral(".xml")));
    qWarning("InitialConfigDialog::slot_exit() - the configuration was cancelled; the viewer ends.");
    exitProcess(-1);
}

void InitialConfigDialog::closeEvent(QCloseEvent *event)
{
    if (wasSaved) {
        event->accept();
        return;
    }
    // The event is refused and the base class is not called, since QDialog would answer it with
    // reject and reach slot_exit through the rejected signal. If exitProcess returns, the dialog
    // therefore stays open.
    event->ignore();
    slot_exit();
}
