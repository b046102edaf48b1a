#pragma once
// The viewer's settings dialog: general options, the database of the installation with one kept
// profile per kind of database, and the Dorirazedud. In the study-file mode only the general page
// remains, since that mode's database and hub belong to the host that started the viewer.
#include <QDialog>

#include <functional>

class DatabaseSettingsPage;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(QWidget *parent, QString commonConfigName, QString userConfigName);

    bool init(QString error);
    bool initFromUserSettings();

    QTabWidget *pages = nullptr;
    DatabaseSettingsPage *databasePage = nullptr;
    QWidget *generalPage = nullptr;
    QWidget *distributorPage = nullptr;
    QRadioButton *englishButton = nullptr;
    QRadioButton *germanButton = nullptr;
    QCheckBox *autoStartBox = nullptr;
    QLineEdit *distributorHostEdit = nullptr;
    QLineEdit *distributorPortEdit = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *closeButton = nullptr;

    // How the dialog tells the user what is wrong; tests capture it instead of a modal box.
    std::function<void(const QString &, const QString &)> showWarning;

signals:
    void sig_setPausedAndSaveState(bool pause);
    void sig_updateMarkerTypes();
    void sig_terminateApplicationDueCriticalError();

public slots:
    void slot_updateRunningMode();
    void slot_save();
    // Every way the dialog closes (its Close button, the title bar, Escape, a sign-out) resumes
    // the plots it paused.
    void reject() override;

private:
    QString commonConfigName;
    QString userConfigName;
};
