// The main window: the study-file mode, in which a hospital system names a study list and the
// viewer shows the EEG of one of its studies read-only.
#include "MainWindow.h"

#include "StudySelectionDialog.h"
#include "ZELXMLParser.h"

#include <QDebug>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <vector>

void MainWindow::failStudyFile(const QString &text)
{
    qCritical().noquote() << "MainWindow::obtainFileInfoFromZELXML() - " + text;
    QMessageBox::critical(nullptr, tr("Critical error"), text, QMessageBox::Ok);
    // The calling system waits for the viewer's end: a study that could not be shown is a
    // failure, never a success.
    exitCode = fatalExitCode;
    slot_exit();
}

void MainWindow::obtainFileInfoFromZELXML(QStringList args, QStringList &filesToLoad, QStringList &allFiles,
                                          QStringList &modalities)
{
    if (args.size() < 4) {
        failStudyFile(tr("Quorvex started in 'ZEL' mode, but argument for SDG/XML file containing EEG files to load "
                         "is missing."));
        return;
    }
    const QString listPath = args.size() > 4 ? args.at(4) : QString();
    const QFileInfo listInfo(listPath);
    const QString suffix = listInfo.suffix();
    const bool suffixAccepted = suffix.compare(QLatin1String("XML"), Qt::CaseInsensitive) == 0 ||
                                suffix.compare(QLatin1String("SGD"), Qt::CaseInsensitive) == 0;
    // A folder or a device named like a study list is no study list.
    if (listPath.isEmpty() || !suffixAccepted || !listInfo.exists() || !listInfo.isFile()) {
        failStudyFile(tr("Quorvex started in 'ZEL' mode, SDG/XML file given as argument not existing or does not "
                         "have the file ending SDG or XML."));
        return;
    }
    QFile file(listPath);
    if (!file.open(QIODevice::ReadOnly)) {
        failStudyFile(tr("Quorvex started in 'ZEL' mode, unable to open SDG/XML file given as argument."));
        return;
    }
    const QString xmlText = QString::fromUtf8(file.readAll());
    file.close();

    ZELXMLParser parser;
    std::vector<s_ZEL_StudyInfo> studies;
    if (!parser.parseXML(xmlText, studies)) {
        failStudyFile(tr("Quorvex started in 'ZEL' mode, unable to parse SDG/XML file given as argument."));
        return;
    }
    if (studies.empty()) {
        failStudyFile(tr("Quorvex started in 'ZEL' mode, unable to retrieve a study from file. It seems the file "
                         "given does not contain a valid study entry."));
        return;
    }
    const s_ZEL_StudyInfo &first = studies.front();
    QString chosenStudy = first.StudyInstanceUID;
    QString studyComment = first.StudyComment;
    QString birthDate = first.BirthDate;
    if (birthDate.size() > 6)
        birthDate.insert(6, QLatin1Char('-'));
    if (birthDate.size() > 4)
        birthDate.insert(4, QLatin1Char('-'));
    studyTitle = first.FirstName + QStringLiteral(" - ") + first.LastName + QStringLiteral(" - ") + birthDate +
                 QStringLiteral(" - ");

    if (studies.size() > 1) {
        StudySelectionDialog dialog(this);
        if (!dialog.init(studies)) {
            qCritical().noquote()
                << "MainWindow::obtainFileInfoFromZELXML() - Function studySelectionDialog.init() returned with error.";
            exitCode = fatalExitCode;
            slot_exit();
            return;
        }
        if (dialog.exec() != QDialog::Accepted) {
            // The user chose no study: nothing is shown, and the caller learns that from the code.
            exitCode = fatalExitCode;
            slot_exit();
            return;
        }
        chosenStudy = dialog.selectedStudyUID;
        studyComment = dialog.selectedStudyComment;
    }
    studyTitle += studyComment;

    // The parser files only absolute, clean paths of existing regular files; every other path of
    // the list stays out of the lists below.
    const QStringList eeg = parser.getEEGFilesOfStudy(chosenStudy);
    const QStringList ecg = parser.getECGFilesOfStudy(chosenStudy);
    const QStringList emg = parser.getEMGFilesOfStudy(chosenStudy);
    const QStringList xc = parser.getXCFilesOfStudy(chosenStudy);
    filesToLoad = eeg;
    allFiles = eeg + ecg + emg + xc;
    for (const auto &group : {std::make_pair(eeg.size(), QStringLiteral("EEG")),
                              std::make_pair(ecg.size(), QStringLiteral("ECG")),
                              std::make_pair(emg.size(), QStringLiteral("EMG")),
                              std::make_pair(xc.size(), QStringLiteral("XC"))})
        for (int i = 0; i < group.first; ++i)
            modalities << group.second;
    if (filesToLoad.isEmpty())
        failStudyFile(tr("Quorvex started in 'ZEL' mode, XML file given as argument refers to files, not existing."));
}
