#pragma once
// ImportDataDialog: copies patients, recordings and (unless told otherwise) results from an
// existing database of the system into the current one. The user names the source (a Firebird
// file, a MySQL server or an SQL Server through ODBC); the dialog checks that it opens, without
// ever creating a database there, and runs the import program "quorvexdmt" of the installation
// from HelperThread, with both passwords on the program's standard input, never on its command
// line. The program imports in one transaction; a cancelled import is killed, and the dialog
// says "No data changed" only after it has compared the current database with its state before
// the import.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"

#include <QByteArray>
#include <QDialog>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QRadioButton;

class HelperThread : public QThread
{
    Q_OBJECT

public:
    explicit HelperThread(QObject *parent = nullptr);
    ~HelperThread() override;

    // The program by absolute path: "<application folder>/quorvexdmt" unless set (tests, tools).
    static QString migrationProgramPath();
    static void setMigrationProgramPath(const QString &path);

    QStringList arguments;
    QString program;
    QByteArray standardInput;  // the passwords, written once the program runs
    QProcess *process = nullptr;
    std::atomic<bool> abortRequested{false};
    std::atomic<bool> programStarted{false};

signals:
    void sig_importDataFinishedSuccessfully();
    void sig_importDataFinishedWithError(QString errorMsg);
    void sig_importSuccessfullyAbortedByUser();

public slots:
    void slot_isFinished(int exitCode, QProcess::ExitStatus exitst);
    void slot_startMigration();
    // Runs in the import thread: kills the program when it runs, else reports the abort.
    void slot_killMigration();
};

namespace Ui {
class importData
{
public:
    void setupUi(QDialog *dialog);

    QLabel *singleuserdescLbl = nullptr;
    QRadioButton *firebirdRadioBtn = nullptr;
    QRadioButton *mysqlRadioBtn = nullptr;
    QRadioButton *odbcRadioBtn = nullptr;
    QFrame *firebirdSettings = nullptr;
    QLineEdit *databaseHostAndName = nullptr;
    QPushButton *browsedbBtn = nullptr;
    QFrame *ODBCSettings = nullptr;
    QLineEdit *odbcObject = nullptr;
    QLineEdit *databaseNameOdbc = nullptr;
    QLineEdit *databaseUserNameodbc = nullptr;
    QLineEdit *databasePasswordodbc = nullptr;
    QCheckBox *trustServerCertificate = nullptr;
    QFrame *mySQLSettings = nullptr;
    QLineEdit *databaseIP = nullptr;
    QLineEdit *databasePort = nullptr;
    QLineEdit *databaseName = nullptr;
    QLineEdit *databaseUserName = nullptr;
    QLineEdit *databasePassword = nullptr;
    QLabel *label = nullptr;
    QCheckBox *onlyPatientsChb = nullptr;
    QPushButton *startImportBtn = nullptr;
    QPushButton *cancelBtn = nullptr;
};
}  // namespace Ui

class ImportDataDialog : public QDialog, public Ui::importData
{
    Q_OBJECT

public:
    ImportDataDialog(QString databaseDriver, QString storageMode, const DBConnectionArgs &targetArgs,
                     QWidget *parent = nullptr);
    ~ImportDataDialog() override;

    bool init();
    // Runs the dialog until the import it started has ended and been told, across an idle
    // sign-out that hides it and the sign-in that shows it again.
    int exec() override;

    // The program's command line (passwords left out) and what goes to its standard input.
    struct s_commandLine
    {
        QStringList arguments;
        QByteArray standardInput;
    };
    static s_commandLine buildCommandLine(bool patientsOnly, const QString &sourceKind, const DBConnectionArgs &source,
                                          const QString &storageMode, const QString &databaseDriver,
                                          const DBConnectionArgs &target);
    // A digest of every row of every table, to tell whether a database changed.
    static bool databaseDigest(DatabaseConn &connection, QByteArray &digest, QString &errorText);

    QProgressDialog *getProgressDialog() const { return progressDialog; }

signals:
    void sig_terminateApplicationDueCriticalError();

public slots:
    void slot_importDataFinishedSuccessfully();
    void slot_importDataFinishedWithError(QString errorMsg);
    void slot_importDataPressed();
    void slot_importSuccessfullyAbortedByUser();
    void slot_abortImport();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void slot_exit();
    void slot_browsedbBtnPressed();
    void slot_firebirdDatabaseToggled(bool state);
    void slot_mySQLDatabaseToggled(bool state);
    void slot_odbcDatabaseToggled(bool state);

private:
    bool testSource(QString &sourceKind, DBConnectionArgs &source);
    bool targetDigest(QByteArray &digest, QString &errorText);
    void stopImportThread();
    void releaseProgressDialog();
    bool holdWhileHidden(std::function<void()> report);

    DatabaseConn importConnection;
    QString databaseDriver;
    QString storageMode;
    DBConnectionArgs targetArgs;
    HelperThread *importThread = nullptr;
    QProgressDialog *progressDialog = nullptr;
    QByteArray digestBefore;
    bool hiddenDuringExec = false;
    std::function<void()> heldReport;  // the import's end, told when the dialog is shown again
};
