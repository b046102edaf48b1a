#pragma once
// AddPatientSession: the modal dialog in which the user enters a new patient with a first
// recording (mode 0) or a new recording of a stored patient (mode 1) and chooses its files. It
// fills what it can from the first recording file, takes the start time from the patient
// manager, checks every entry against its rules and the database, and hands the result over in
// one signal; the patient manager writes the rows. The dialog itself never writes to the database.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class PatientManager;
class QCompleter;
class QDateEdit;
class QDateTimeEdit;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace Ui {
// The dialog's form, built in code with the object names of the form.
class AddPatientSessionWindow
{
public:
    void setupUi(QDialog *dialog);

    QGridLayout *dialogLayout = nullptr;
    QGroupBox *patientInfoGroup = nullptr;
    QLabel *patientLbl = nullptr;
    QLineEdit *patientLabelLineEdit = nullptr;
    QLabel *forenameLbl = nullptr;
    QLineEdit *forenameLineEdit = nullptr;
    QLabel *surnameLbl = nullptr;
    QLineEdit *surnameLineEdit = nullptr;
    QLabel *birthdateLbl = nullptr;
    QDateEdit *birthdateLineEdit = nullptr;
    QGroupBox *recordingInfoGroup = nullptr;
    QLabel *recordingLbl = nullptr;
    QLineEdit *sessionLabelLineEdit = nullptr;
    QLabel *recordingDateLbl = nullptr;
    QDateTimeEdit *recordingDateTimeEdit = nullptr;
    QLabel *refelecLbl = nullptr;
    QLineEdit *recordingRefElecLineEdit = nullptr;
    QWidget *addfileRecWidget = nullptr;
    QListWidget *addedFilesList = nullptr;
    QPushButton *addFilesBtn = nullptr;
    QPushButton *removeFilesBtn = nullptr;
    QWidget *storageLocationWidget = nullptr;
    QPushButton *insertToPatientsBtn = nullptr;
    QPushButton *abortBtn = nullptr;
};
}  // namespace Ui

class AddPatientSession : public QDialog, public Ui::AddPatientSessionWindow
{
    Q_OBJECT

public:
    AddPatientSession(int mode, bool openFilesImmediatly, int patientID, QWidget *parent = nullptr);
    ~AddPatientSession() override;

    void setUserSettings(bool useLastOpenPath, QString userSettingsName);
    void setPatientManager(PatientManager *manager) { patientManager = manager; }
    void setStandardElectrodes(std::vector<QString> electrodes) { standardElectrodes = std::move(electrodes); }
    // 0 on success; -1 with the text to show in error (possibly empty).
    int setFilesToOpen(QStringList files, QString &error);
    void setStandardElectrodeList(QStringList labels);

    // What "Add files..." does once the user has chosen files (the file dialog's answer).
    void addChosenFiles(QStringList chosen);
    QStringList getFileStartTimes() const { return fileStartTimes; }
    QStringList listedFiles() const;

    // Reads the first file of the set into the fields (names, birth date, label, reference).
    int fillPatientInfo(QStringList files, QString &error);

signals:
    void sig_createNewPatient(QString patLbl, QString firstName, QString lastName, QString birthDate,
                              QString recordingLbl, QString recordDate, QString refElec, bool openFilesImmediatly,
                              QStringList fileFromEditor, QStringList fileStartTimes);
    void sig_createNewSession(int patientID, QString recordingLbl, QString recordDate, QString refElec,
                              bool openFilesImmediatly, QStringList fileFromEditor, QStringList fileStartTimes);
    void sig_startTransaction();
    void sig_terminateApplicationDueCriticalError();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void slot_insertToPatientsBtnPressed();
    void slot_abortBtnPressed();
    void slot_addFilesBtnPressed();
    void slot_removeFilesBtnPressed();

private:
    void applyRecordingLabelRule(const QString &startTime);
    bool referenceChecks();
    void clearPatientEntries();
    QWidget *boxParentOfParent() const;

    int mode = 0;
    int patientID = -1;
    bool openFilesImmediatly = false;
    PatientManager *patientManager = nullptr;
    QStringList filesToOpen;
    QStringList fileStartTimes;
    QStringList refElecLabels;
    QCompleter *refElecCompleter = nullptr;
    std::vector<QString> standardElectrodes;
    bool useLastOpenPath = false;
    QString userSettingsName;
};
