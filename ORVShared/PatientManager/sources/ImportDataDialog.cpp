#include "ImportDataDialog.h"

#include "SettingsPaths.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QPointer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include <arpa/inet.h>

namespace {

QMutex programPathMutex;
QString programPathOverride;

bool isHostAddress(const QString &text)
{
    const QByteArray address = text.toLatin1();
    unsigned char buffer[16];
    return inet_pton(AF_INET, address.constData(), buffer) == 1 || inet_pton(AF_INET6, address.constData(), buffer) == 1;
}

QString joinDescription(const QStringList &parts)
{
    return parts.join(QLatin1Char(','));
}

}  // namespace

// --- HelperThread ----------------------------------------------------------------------------

HelperThread::HelperThread(QObject *parent) : QThread(parent) {}

HelperThread::~HelperThread()
{
    if (process) {
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }
}

QString HelperThread::migrationProgramPath()
{
    QMutexLocker lock(&programPathMutex);
    return programPathOverride.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/quorvexdmt")
                                         : programPathOverride;
}

void HelperThread::setMigrationProgramPath(const QString &path)
{
    QMutexLocker lock(&programPathMutex);
    programPathOverride = path;
}

void HelperThread::slot_startMigration()
{
    if (abortRequested) {
        emit sig_importSuccessfullyAbortedByUser();
        return;
    }
    process = new (std::nothrow) QProcess();
    if (!process || !connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                             &HelperThread::slot_isFinished)) {
        qCritical().noquote() << QStringLiteral("ImportDataDialog::slot_importDataPressed - quorvexdmt QProcess object could not be allocated.");
        delete process;
        process = nullptr;
        emit sig_importDataFinishedWithError(QStringLiteral("Error: bad allocation."));
        return;
    }
    if (abortRequested) {
        delete process;
        process = nullptr;
        emit sig_importSuccessfullyAbortedByUser();
        return;
    }
    process->start(program, arguments, QIODevice::ReadWrite);
    if (!process->waitForStarted()) {
        const QString why = process->errorString();
        delete process;
        process = nullptr;
        emit sig_importDataFinishedWithError(QStringLiteral("Error: the import program could not be started: ") + why);
        return;
    }
    programStarted = true;
    process->write(standardInput);
    process->closeWriteChannel();
}

void HelperThread::slot_killMigration()
{
    if (process)
        process->kill();
}

void HelperThread::slot_isFinished(int exitCode, QProcess::ExitStatus exitst)
{
    QProcess *finished = process;
    process = nullptr;
    // An import that completed just as the user cancelled has changed the data: it is reported
    // as what it is.
    const bool completed = exitst == QProcess::NormalExit && exitCode == 0;
    if (abortRequested && !completed) {
        finished->deleteLater();
        emit sig_importSuccessfullyAbortedByUser();
        return;
    }
    if (!completed) {
        const QString text = QString::fromUtf8(finished->readAllStandardError()).trimmed();
        finished->deleteLater();
        qCritical().noquote() << QStringLiteral("ImportDataDialog::slot_importDataPressed - import of data failed.");
        emit sig_importDataFinishedWithError(QStringLiteral("Error: ")
                                             + (text.isEmpty() && exitst != QProcess::NormalExit
                                                    ? QStringLiteral("the import program crashed.")
                                                    : text));
        return;
    }
    emit sig_importDataFinishedSuccessfully();
    finished->deleteLater();
}

// --- the form ----------------------------------------------------------------------------------

void Ui::importData::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("importData"));
    dialog->resize(498, 670);
    dialog->setWindowTitle(QStringLiteral("Import data"));
    dialog->setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png")));
    auto *layout = new QVBoxLayout(dialog);

    singleuserdescLbl = new QLabel(QStringLiteral("<html><head/><body><p>Specify the database from which you want to "
                                                  "import data.</p></body></html>"),
                                   dialog);
    singleuserdescLbl->setObjectName(QStringLiteral("singleuserdescLbl"));
    layout->addWidget(singleuserdescLbl);
    firebirdRadioBtn = new QRadioButton(QStringLiteral("Import from Firebird"), dialog);
    firebirdRadioBtn->setObjectName(QStringLiteral("firebirdRadioBtn"));
    firebirdRadioBtn->setChecked(true);
    mysqlRadioBtn = new QRadioButton(QStringLiteral("Import from MySQL"), dialog);
    mysqlRadioBtn->setObjectName(QStringLiteral("mysqlRadioBtn"));
    odbcRadioBtn = new QRadioButton(QStringLiteral("Import SQL Server over ODBC"), dialog);
    odbcRadioBtn->setObjectName(QStringLiteral("odbcRadioBtn"));
    layout->addWidget(firebirdRadioBtn);
    layout->addWidget(mysqlRadioBtn);
    layout->addWidget(odbcRadioBtn);

    auto frame = [dialog](const QString &name) {
        auto *f = new QFrame(dialog);
        f->setObjectName(name);
        f->setMinimumHeight(110);
        return f;
    };
    auto row = [](QGridLayout *grid, int r, const QString &caption, QWidget *w) {
        grid->addWidget(new QLabel(caption), r, 0);
        grid->addWidget(w, r, 1);
    };
    auto edit = [](const QString &name) {
        auto *e = new QLineEdit();
        e->setObjectName(name);
        return e;
    };

    firebirdSettings = frame(QStringLiteral("firebirdSettings"));
    auto *fbGrid = new QGridLayout(firebirdSettings);
    databaseHostAndName = edit(QStringLiteral("databaseHostAndName"));
    databaseHostAndName->setText(QStringLiteral("C:/ProgramData/ORV/"));
    browsedbBtn = new QPushButton(QStringLiteral("..."));
    browsedbBtn->setObjectName(QStringLiteral("browsedbBtn"));
    row(fbGrid, 0, QStringLiteral("Firebird database file: "), databaseHostAndName);
    fbGrid->addWidget(browsedbBtn, 0, 2);
    layout->addWidget(firebirdSettings);

    ODBCSettings = frame(QStringLiteral("ODBCSettings"));
    auto *odbcGrid = new QGridLayout(ODBCSettings);
    odbcObject = edit(QStringLiteral("odbcObject"));
    databaseNameOdbc = edit(QStringLiteral("databaseNameOdbc"));
    databaseUserNameodbc = edit(QStringLiteral("databaseUserNameodbc"));
    databasePasswordodbc = edit(QStringLiteral("databasePasswordodbc"));
    databasePasswordodbc->setEchoMode(QLineEdit::Password);
    trustServerCertificate = new QCheckBox(QStringLiteral("always trust Server Certificate"));
    trustServerCertificate->setObjectName(QStringLiteral("trustServerCertificate"));
    row(odbcGrid, 0, QStringLiteral("ODBC Object:"), odbcObject);
    row(odbcGrid, 1, QStringLiteral("Database name: "), databaseNameOdbc);
    row(odbcGrid, 2, QStringLiteral("Username: "), databaseUserNameodbc);
    row(odbcGrid, 3, QStringLiteral("Password: "), databasePasswordodbc);
    odbcGrid->addWidget(trustServerCertificate, 4, 1);
    layout->addWidget(ODBCSettings);

    mySQLSettings = frame(QStringLiteral("mySQLSettings"));
    auto *myGrid = new QGridLayout(mySQLSettings);
    databaseIP = edit(QStringLiteral("databaseIP"));
    databaseIP->setInputMask(QStringLiteral("000.000.000.000"));
    databasePort = edit(QStringLiteral("databasePort"));
    databasePort->setInputMask(QStringLiteral("00000"));
    databaseName = edit(QStringLiteral("databaseName"));
    databaseUserName = edit(QStringLiteral("databaseUserName"));
    databasePassword = edit(QStringLiteral("databasePassword"));
    databasePassword->setEchoMode(QLineEdit::Password);
    row(myGrid, 0, QStringLiteral("IP address: "), databaseIP);
    row(myGrid, 1, QStringLiteral(" Port: "), databasePort);
    row(myGrid, 2, QStringLiteral("Database name: "), databaseName);
    row(myGrid, 3, QStringLiteral("Username: "), databaseUserName);
    row(myGrid, 4, QStringLiteral("Password: "), databasePassword);
    layout->addWidget(mySQLSettings);

    label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("label"));
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral(
        "<html><head/><body><p>By default all data is imported. That includes patient data as names and <br/>results "
        "created by the user and plugins.</p><p>Notice: When importing from a old database created with quorvex "
        "V1.2,<br/>results of spike detection plugin are not imported due leak of compatibility with the<br/>current "
        "version.</p><p>Enabling the below option causes only an import of patient data. <br/>Results of plugins are "
        "then not imported.</p></body></html>"));
    layout->addWidget(label);
    onlyPatientsChb = new QCheckBox(QStringLiteral("only import patient data without results"), dialog);
    onlyPatientsChb->setObjectName(QStringLiteral("onlyPatientsChb"));
    layout->addWidget(onlyPatientsChb);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    startImportBtn = new QPushButton(QStringLiteral("Start Import"), dialog);
    startImportBtn->setObjectName(QStringLiteral("startImportBtn"));
    cancelBtn = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    buttons->addWidget(startImportBtn);
    buttons->addWidget(cancelBtn);
    layout->addLayout(buttons);
}

// --- the dialog ------------------------------------------------------------------------------------

ImportDataDialog::ImportDataDialog(QString databaseDriver, QString storageMode, const DBConnectionArgs &targetArgs,
                                   QWidget *parent)
    : QDialog(parent), databaseDriver(std::move(databaseDriver)), storageMode(std::move(storageMode)),
      targetArgs(targetArgs)
{
    setupUi(this);
    setModal(true);
    databaseHostAndName->setText(databaseHostAndName->text() + QStringLiteral("quorvex_V2_1.FDB"));
}

ImportDataDialog::~ImportDataDialog()
{
    stopImportThread();
    releaseProgressDialog();
}

int ImportDataDialog::exec()
{
    // The idle sign-out hides every window, which ends the execution, and the sign-in shows them
    // again: a dialog back on the screen still has its import running (or its end to tell) and
    // is waited for again, instead of returning to a caller whose clean-up would kill the import.
    QPointer<ImportDataDialog> self(this);
    for (;;) {
        hiddenDuringExec = false;
        const int answer = QDialog::exec();
        if (!self || !hiddenDuringExec || !isVisible())
            return answer;
    }
}

void ImportDataDialog::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        hiddenDuringExec = true;
    QDialog::hideEvent(event);
}

void ImportDataDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (heldReport)
        QTimer::singleShot(0, this, [this]() {
            const std::function<void()> report = std::move(heldReport);
            heldReport = nullptr;
            if (report)
                report();
        });
}

bool ImportDataDialog::holdWhileHidden(std::function<void()> report)
{
    // An import that ends while the windows are hidden by the idle sign-out is told to whoever
    // signs in again, not over the sign-in prompt; its progress window has nothing left to show.
    if (isVisible())
        return false;
    releaseProgressDialog();
    heldReport = std::move(report);
    return true;
}

bool ImportDataDialog::init()
{
    bool ok = bool(connect(startImportBtn, &QPushButton::pressed, this, &ImportDataDialog::slot_importDataPressed));
    ok &= bool(connect(browsedbBtn, &QPushButton::pressed, this, &ImportDataDialog::slot_browsedbBtnPressed));
    ok &= bool(connect(firebirdRadioBtn, &QRadioButton::toggled, this, &ImportDataDialog::slot_firebirdDatabaseToggled));
    ok &= bool(connect(mysqlRadioBtn, &QRadioButton::toggled, this, &ImportDataDialog::slot_mySQLDatabaseToggled));
    ok &= bool(connect(odbcRadioBtn, &QRadioButton::toggled, this, &ImportDataDialog::slot_odbcDatabaseToggled));
    ok &= bool(connect(this, &QDialog::rejected, this, &ImportDataDialog::slot_exit));
    ok &= bool(connect(cancelBtn, &QPushButton::pressed, this, &ImportDataDialog::slot_exit));
    if (!ok) {
        qCritical().noquote() << QStringLiteral("ImportDataDialog::ImportDataDialog -> Not all connections were successfull.");
        return false;
    }
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    importThread = nullptr;
    if (mysqlRadioBtn->isChecked()) {
        slot_mySQLDatabaseToggled(true);
        databasePort->setText(QStringLiteral("3306"));
    } else if (odbcRadioBtn->isChecked()) {
        slot_odbcDatabaseToggled(true);
    } else {
        slot_firebirdDatabaseToggled(true);
    }
    return true;
}

void ImportDataDialog::slot_firebirdDatabaseToggled(bool state)
{
    if (!state)
        return;
    for (QWidget *w : {static_cast<QWidget *>(databaseHostAndName), static_cast<QWidget *>(browsedbBtn)})
        w->setEnabled(true);
    for (QWidget *w : std::initializer_list<QWidget *>{databaseIP, databaseName, databasePort, databaseUserName,
                                                       databasePassword, odbcObject, databaseNameOdbc,
                                                       databaseUserNameodbc, databasePasswordodbc, trustServerCertificate})
        w->setEnabled(false);
    firebirdSettings->show();
    mySQLSettings->hide();
    ODBCSettings->hide();
}

void ImportDataDialog::slot_mySQLDatabaseToggled(bool state)
{
    if (!state)
        return;
    for (QWidget *w : std::initializer_list<QWidget *>{databaseIP, databaseName, databasePort, databaseUserName,
                                                       databasePassword})
        w->setEnabled(true);
    for (QWidget *w : std::initializer_list<QWidget *>{odbcObject, databaseNameOdbc, databaseUserNameodbc,
                                                       databasePasswordodbc, trustServerCertificate,
                                                       databaseHostAndName, browsedbBtn})
        w->setEnabled(false);
    mySQLSettings->show();
    firebirdSettings->hide();
    ODBCSettings->hide();
}

void ImportDataDialog::slot_odbcDatabaseToggled(bool state)
{
    if (!state)
        return;
    for (QWidget *w : std::initializer_list<QWidget *>{odbcObject, databaseNameOdbc, databaseUserNameodbc,
                                                       databasePasswordodbc, trustServerCertificate})
        w->setEnabled(true);
    for (QWidget *w : std::initializer_list<QWidget *>{databaseIP, databaseName, databasePort, databaseUserName,
                                                       databasePassword, databaseHostAndName, browsedbBtn})
        w->setEnabled(false);
    ODBCSettings->show();
    firebirdSettings->hide();
    mySQLSettings->hide();
}

void ImportDataDialog::slot_browsedbBtnPressed()
{
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Browse database"),
                                                      settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")),
                                                      QStringLiteral("*.FDB"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!file.isEmpty())
        databaseHostAndName->setText(file);
}

ImportDataDialog::s_commandLine ImportDataDialog::buildCommandLine(bool patientsOnly, const QString &sourceKind,
                                                                   const DBConnectionArgs &source,
                                                                   const QString &storageMode,
                                                                   const QString &databaseDriver,
                                                                   const DBConnectionArgs &target)
{
    // Password fields stay empty: the passwords travel on the program's standard input.
    auto describe = [](const QString &kind, const DBConnectionArgs &a) {
        if (kind == QLatin1String("firebird"))
            return QStringLiteral("firebird,") + a.hostOrFolder + a.databaseName;
        if (kind == QLatin1String("mysql"))
            return joinDescription({kind, a.hostOrFolder, a.port, a.databaseName, a.user, QString()});
        if (kind == QLatin1String("odbc"))
            return joinDescription({kind, a.hostOrFolder, a.databaseName, a.user, QString(),
                                    a.trustServerCertificate ? QStringLiteral("true") : QStringLiteral("false")});
        return QString();
    };
    QString targetKind;
    if (storageMode.compare(QStringLiteral("singleuser"), Qt::CaseInsensitive) == 0)
        targetKind = QStringLiteral("firebird");
    else if (databaseDriver == QLatin1String("QMYSQL"))
        targetKind = QStringLiteral("mysql");
    else if (databaseDriver == QLatin1String("ODBC"))
        targetKind = QStringLiteral("odbc");
    s_commandLine line;
    line.arguments = QStringList{patientsOnly ? QStringLiteral("--patientsonly") : QStringLiteral("--patients"),
                      QStringLiteral("all"),
                      QStringLiteral("--source"),
                      describe(sourceKind, source),
                      QStringLiteral("--target"),
                      describe(targetKind, target),
                      QStringLiteral("-copy"),
                      QStringLiteral("-replace"),
                      QStringLiteral("-force"),
                      QStringLiteral("--passwords-on-stdin")};
    line.standardInput = source.password.toUtf8() + '\n' + target.password.toUtf8() + '\n';
    return line;
}

bool ImportDataDialog::databaseDigest(DatabaseConn &connection, QByteArray &digest, QString &errorText)
{
    QSqlDatabase &db = connection.database;
    QStringList tables = db.tables(QSql::Tables);
    std::sort(tables.begin(), tables.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &table : tables) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        const QString name = db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
        if (!query.exec(QStringLiteral("SELECT * FROM ") + name + QStringLiteral(" ORDER BY 1"))) {
            errorText = table + QStringLiteral(": ") + query.lastError().text();
            return false;
        }
        hash.addData(table.toUtf8() + '\x1e');
        const int columns = query.record().count();
        while (query.next()) {
            for (int c = 0; c < columns; ++c) {
                const QVariant v = query.value(c);
                hash.addData(v.isNull() ? QByteArray("\x1f") : v.toString().toUtf8() + '\x1d');
            }
            hash.addData("\x1c", 1);
        }
    }
    digest = hash.result();
    return true;
}

bool ImportDataDialog::targetDigest(QByteArray &digest, QString &errorText)
{
    DatabaseConn target;
    if (!target.openDatabase(targetArgs, QStringLiteral("ImportDataTarget"))) {
        errorText = target.database.lastError().text();
        return false;
    }
    const bool ok = databaseDigest(target, digest, errorText);
    target.closeDatabase();
    return ok;
}

bool ImportDataDialog::testSource(QString &sourceKind, DBConnectionArgs &source)
{
    // The source is opened as it is and closed again: nothing is created or changed there.
    if (mysqlRadioBtn->isChecked()) {
        sourceKind = QStringLiteral("mysql");
        source = DBConnectionArgs(databaseIP->text().remove(QLatin1Char(' ')), databaseName->text().trimmed(),
                                  databasePort->text().trimmed(), databaseUserName->text().trimmed(),
                                  databasePassword->text().trimmed(), trustServerCertificate->isChecked());
        if (!importConnection.openDatabase(source, QStringLiteral("ImportDataConnection"))) {
            qCritical().noquote() << QStringLiteral("ImportDataDialog::slot_importDataPressed - MySQL Database access error.");
            QMessageBox::critical(this, QStringLiteral("Database access error"),
                                  QStringLiteral("It seems that the specified MySQL Server is not reachable. Please "
                                                 "check the specified values or contact your administrator. "));
            return false;
        }
    } else if (odbcRadioBtn->isChecked()) {
        sourceKind = QStringLiteral("odbc");
        source = DBConnectionArgs(odbcObject->text().trimmed(), databaseNameOdbc->text().trimmed(), QString(),
                                  databaseUserNameodbc->text().trimmed(), databasePasswordodbc->text().trimmed(),
                                  trustServerCertificate->isChecked());
        if (!importConnection.openDatabase(source, QStringLiteral("ImportDataConnection"))) {
            qCritical().noquote() << QStringLiteral("ImportDataDialog::slot_importDataPressed - ODBC Database access error.");
            QMessageBox::critical(this, QStringLiteral("Database access error"),
                                  QStringLiteral("It seems that the specified ODBC Server is not reachable. Please "
                                                 "check the specified values or contact your administrator."));
            return false;
        }
    } else {
        sourceKind = QStringLiteral("firebird");
        const QFileInfo info(databaseHostAndName->text().trimmed());
        if (info.fileName().isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("Specify valid data base name"),
                                 QStringLiteral("Please specify a valid database name."));
            return false;
        }
        QString fileName = info.fileName();
        if (info.suffix().compare(QStringLiteral("FDB"), Qt::CaseInsensitive) != 0)
            fileName += QStringLiteral(".FDB");
        source = DBConnectionArgs(info.absolutePath() + QLatin1Char('/'), fileName, QString(), QString(), QString(), false);
        // The connector would make a missing file; a source that is not there is refused instead.
        if (!QFileInfo(source.hostOrFolder + source.databaseName).isFile()
            || !importConnection.openDatabase(source, QStringLiteral("IntialConnection"))) {
            qCritical().noquote() << QStringLiteral("ImportDataDialog::slot_importDataPressed - Firebird Database access error.");
            QMessageBox::critical(this, QStringLiteral("Database access error"),
                                  QStringLiteral("It seems that the specified Firebird database cannot be opened."));
            return false;
        }
    }
    importConnection.closeDatabase();
    return true;
}

void ImportDataDialog::slot_importDataPressed()
{
    if (mysqlRadioBtn->isChecked()) {
        if (!isHostAddress(databaseIP->text().remove(QLatin1Char(' ')))) {
            QMessageBox::warning(this, QStringLiteral("Specify valid IP"), QStringLiteral("Please specify a valid MySQL Server."));
            return;
        }
    } else if (odbcRadioBtn->isChecked()) {
        if (odbcObject->text().isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("Specify valid ODBC Object"),
                                 QStringLiteral("Please specify a valid ODBC Object."));
            return;
        }
    } else if (databaseHostAndName->text().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Specify valid location"), QStringLiteral("Please specify a valid location."));
        return;
    }
    QString sourceKind;
    DBConnectionArgs source;
    if (!testSource(sourceKind, source))
        return;

    // The state the current database has before the import, for the check after a cancellation.
    QString error;
    if (!targetDigest(digestBefore, error)) {
        QMessageBox::critical(this, QStringLiteral("Database access error"),
                              QStringLiteral("The current database cannot be read: ") + error);
        return;
    }

    const s_commandLine line = buildCommandLine(onlyPatientsChb->isChecked(), sourceKind, source, storageMode,
                                                databaseDriver, targetArgs);
    importThread = new HelperThread();
    importThread->arguments = line.arguments;
    importThread->program = HelperThread::migrationProgramPath();
    importThread->standardInput = line.standardInput;
    importThread->moveToThread(importThread);
    bool ok = bool(connect(importThread, &QThread::started, importThread, &HelperThread::slot_startMigration));
    ok &= bool(connect(importThread, &HelperThread::sig_importDataFinishedSuccessfully, this,
                       &ImportDataDialog::slot_importDataFinishedSuccessfully, Qt::QueuedConnection));
    ok &= bool(connect(importThread, &HelperThread::sig_importDataFinishedWithError, this,
                       &ImportDataDialog::slot_importDataFinishedWithError, Qt::QueuedConnection));
    ok &= bool(connect(importThread, &HelperThread::sig_importSuccessfullyAbortedByUser, this,
                       &ImportDataDialog::slot_importSuccessfullyAbortedByUser, Qt::QueuedConnection));
    importThread->start(QThread::InheritPriority);
    if (!importThread->isRunning()) {
        qCritical().noquote() << QStringLiteral("ImportDataDialog::slot_importDataPressed - dataobject thread not running.");
        return;
    }

    progressDialog = new (std::nothrow) QProgressDialog();
    if (!progressDialog) {
        qCritical().noquote() << QStringLiteral("ImportDataDialog::init() - allocation of object failed.");
        return;
    }
    progressDialog->setWindowTitle(QStringLiteral("Import data"));
    progressDialog->setLabelText(QStringLiteral("Importing data..."));
    progressDialog->setRange(0, 0);
    progressDialog->setWindowModality(Qt::ApplicationModal);
    progressDialog->setFixedSize(400, 90);
    auto *cancel = new (std::nothrow) QPushButton(QStringLiteral("Cancel import"));
    if (!cancel) {
        qCritical().noquote() << QStringLiteral("ImportDataDialog::init() - allocation of object failed.");
    } else {
        progressDialog->setCancelButton(cancel);
        progressDialog->setLabelText(QStringLiteral("The import may take some time depending on the amount of data."));
        ok &= bool(connect(cancel, &QPushButton::pressed, this, &ImportDataDialog::slot_abortImport));
    }
    // The progress dialog's own cancel handling would only hide it; the import is ended here.
    disconnect(progressDialog, &QProgressDialog::canceled, progressDialog, &QProgressDialog::cancel);
    ok &= bool(connect(progressDialog, &QDialog::rejected, this, &ImportDataDialog::slot_abortImport));
    if (!ok)
        qCritical().noquote() << QStringLiteral("ImportDataDialog::slot_importDataPressed() -> not all connects of dataobject are sucessfull.");
    progressDialog->move(x() + width() / 2 - progressDialog->width() / 2, y() + height() / 2 - progressDialog->height() / 2);
    progressDialog->show();
}

void ImportDataDialog::releaseProgressDialog()
{
    if (!progressDialog)
        return;
    QProgressDialog *dialog = progressDialog;
    progressDialog = nullptr;
    dialog->hide();
    dialog->deleteLater();
}

void ImportDataDialog::stopImportThread()
{
    if (!importThread)
        return;
    importThread->quit();
    importThread->wait();
    delete importThread;
    importThread = nullptr;
}

void ImportDataDialog::slot_abortImport()
{
    releaseProgressDialog();
    if (!importThread)
        return;
    importThread->abortRequested = true;
    QMetaObject::invokeMethod(importThread, &HelperThread::slot_killMigration, Qt::QueuedConnection);
}

void ImportDataDialog::slot_importDataFinishedSuccessfully()
{
    if (holdWhileHidden([this]() { slot_importDataFinishedSuccessfully(); }))
        return;
    releaseProgressDialog();
    QMessageBox::information(this, QStringLiteral("Data import"), QStringLiteral("Import was successfull."));
    stopImportThread();
    close();
}

void ImportDataDialog::slot_importDataFinishedWithError(QString errorMsg)
{
    if (holdWhileHidden([this, errorMsg]() { slot_importDataFinishedWithError(errorMsg); }))
        return;
    releaseProgressDialog();
    QMessageBox::warning(this, QStringLiteral("Data import"), QStringLiteral("Import of data failed.\n%1").arg(errorMsg));
    stopImportThread();
    close();
}

void ImportDataDialog::slot_importSuccessfullyAbortedByUser()
{
    if (holdWhileHidden([this]() { slot_importSuccessfullyAbortedByUser(); }))
        return;
    stopImportThread();
    // "No data changed" is said only when the current database reads as it did before.
    QByteArray after;
    QString error;
    if (targetDigest(after, error) && after == digestBefore)
        QMessageBox::information(this, QStringLiteral("Data import"), QStringLiteral("Import is canceled. No data changed."));
    else
        QMessageBox::warning(this, QStringLiteral("Data import"),
                             QStringLiteral("The import was canceled, but the current database does not read as before "
                                            "the import. Please check the patient data.")
                                 + (error.isEmpty() ? QString() : QStringLiteral("\n") + error));
    close();
}

void ImportDataDialog::slot_exit()
{
    releaseProgressDialog();
    close();
}

void ImportDataDialog::closeEvent(QCloseEvent *event)
{
    releaseProgressDialog();
    QDialog::closeEvent(event);
}
