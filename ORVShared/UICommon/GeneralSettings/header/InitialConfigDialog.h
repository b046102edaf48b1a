#pragma once
// The first-run configuration: where the installation's database is and whether the viewer
// starts the Dorirazedud itself. Shown when the configured database cannot be opened; on a first
// run the main window takes its defaults without showing it.
#include <QDialog>

#include <functional>

class DatabaseSettingsPage;
class QCheckBox;
class QLineEdit;
class QPushButton;

class InitialConfigDialog : public QDialog
{
    Q_OBJECT

public:
    InitialConfigDialog(QString commonConfigName, QString userConfigName, QWidget *parent = nullptr);

    // defaultMontageFile: the montage file a database created from here starts with; a non-empty
    // one (the study-file mode's) also means the viewer never starts the Dorirazedud itself.
    bool init(QString defaultMontageFile);

    DatabaseSettingsPage *databasePage() const { return page; }
    QCheckBox *startDistributorBox = nullptr;
    QLineEdit *distributorPortEdit = nullptr;
    QPushButton *okButton = nullptr;

    // How the dialog ends the process when the user declines to configure; tests replace it.
    static std::function<void(int)> exitProcess;
    // How the dialog tells the user what is wrong; tests capture it instead of a modal box.
    std::function<void(const QString &, const QString &)> showWarning;

    // True once the configuration was stored.
    bool saved() const { return wasSaved; }

signals:
    void sig_terminateApplicationDueCriticalError();

public slots:
    void slot_okPressed();
    void slot_exit();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString commonConfigName;
    QString userConfigName;
    DatabaseSettingsPage *page = nullptr;
    bool wasSaved = false;
};
