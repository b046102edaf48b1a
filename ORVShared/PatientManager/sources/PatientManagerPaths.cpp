// File paths of recordings: cleaning, removable media, and the exact look-up of stored paths.
#include "PatientManager.h"

#include "PHISqlQueryModel.h"
#include "PlatformSystem.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

namespace {

// The device (major:minor) of the mount that holds a canonical path, from mountinfo: the longest
// mount point containing the path; of equal ones the last listed is the visible one.
QString mountDevice(const QString &canonicalPath, QString &fsType)
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString best;
    QString bestPoint;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 10)
            continue;
        // Mount points escape blanks and other bytes as octal (\040).
        QString point = QString::fromUtf8(f.at(4));
        point.replace(QStringLiteral("\\040"), QStringLiteral(" "));
        point.replace(QStringLiteral("\\011"), QStringLiteral("\t"));
        point.replace(QStringLiteral("\\134"), QStringLiteral("\\"));
        const bool contains = point == QStringLiteral("/") || canonicalPath == point
                              || canonicalPath.startsWith(point + QLatin1Char('/'));
        if (!contains || point.size() < bestPoint.size())
            continue;
        const int dash = f.indexOf("-");
        if (dash < 0 || dash + 1 >= f.size())
            continue;
        bestPoint = point;
        best = QString::fromLatin1(f.at(2));
        fsType = QString::fromLatin1(f.at(dash + 1));
    }
    return best;
}

}  // namespace

bool PatientManager::isOnRemovableMedia(const QString &absolutePath)
{
    // The nearest existing parent stands for a path that does not exist (yet).
    QFileInfo info(absolutePath);
    while (!info.exists() && info.absoluteFilePath() != QStringLiteral("/"))
        info = QFileInfo(info.absolutePath());
    const QString canonical = info.canonicalFilePath();
    QString fsType;
    const QString device = mountDevice(canonical.isEmpty() ? QStringLiteral("/") : canonical, fsType);
    if (fsType == QStringLiteral("iso9660") || fsType == QStringLiteral("udf"))
        return true;
    if (device.isEmpty())
        return false;
    // A partition's own folder has no "removable"; its disk's folder (the parent) has.
    const QString sys = QStringLiteral("/sys/dev/block/") + device;
    for (const QString &candidate : {sys + QStringLiteral("/removable"), sys + QStringLiteral("/../removable")}) {
        QFile flag(candidate);
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
    }
    return false;
}

int PatientManager::obtainNetworkCleanPaths(QStringList paths, QStringList &cleanPaths, QString &error)
{
    error.clear();
    bool removable = false;
    // Network shares are mounted under the same folder on every workstation of an installation,
    // so the absolute path already is the name every workstation stores and finds.
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        const QString absolute = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
        if (isOnRemovableMedia(absolute))
            removable = true;
        cleanPaths.append(absolute);
    }
    if (cleanPaths.isEmpty()) {
        error = QStringLiteral("PatientManager::obtainNetworkCleanPaths - No output generated.\n");
        return -1;
    }
    return removable ? 1 : 0;
}

bool PatientManager::findFileRow(const QString &path, int &sessionID, QString &errorText)
{
    sessionID = -1;
    // The database narrows the rows by the indexed column; the comparison that decides is ours,
    // because MySQL compares with trailing blanks ignored (and, in databases made before the
    // column got its binary collation, letter case as well).
    QSqlQueryModel model;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionid, filepath FROM fileassociations WHERE filepath = ?"),
            {path}, model, errorText)
        || !DatabaseConn::fetchAllRows(model, errorText))
        return false;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.data(model.index(row, 1)).toString() == path) {
            sessionID = model.data(model.index(row, 0)).toInt();
            return true;
        }
    }
    return true;
}

bool PatientManager::isFileCapturedByPatientTable(int &sessionID, QString &file)
{
    sessionID = -1;
    QStringList clean;
    QString error;
    if (obtainNetworkCleanPaths({file}, clean, error) == -1) {
        qCritical().noquote() << QStringLiteral("PatientManager::isFileCapturedByPatientTable() - ") + error;
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    file = clean.first();
    int found = -1;
    if (!findFileRow(file, found, error))
        return queryFailed(error);
    sessionID = found;
    return found != -1;
}

bool PatientManager::isFileCapturedByAnyRecording(int &sessionID, QString &patientLabel, QString &forename,
                                                  QString &surname, QString &sessionLabel, QString file)
{
    QStringList clean;
    QString error;
    if (obtainNetworkCleanPaths({file}, clean, error) == -1) {
        qCritical().noquote() << QStringLiteral("PatientManager::isFileCapturedByAnyRecording() - ") + error;
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    int found = -1;
    if (!findFileRow(clean.first(), found, error))
        return queryFailed(error);
    if (found == -1)
        return false;

    QSqlQueryModel session;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionLabel, patientID FROM sessions WHERE sessionID = ?"), {found},
            session, error)
        || !DatabaseConn::fetchAllRows(session, error))
        return queryFailed(error);
    if (session.rowCount() == 0)
        return false;
    PHISqlQueryModel patient({0, 1, 2, 3});
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT patientLabel, forename, surname, birthdate FROM patients WHERE patientID = ?"),
            {session.data(session.index(0, 1)).toInt()}, patient, error)
        || !DatabaseConn::fetchAllRows(patient, error))
        return queryFailed(error);
    sessionID = found;
    sessionLabel = session.data(session.index(0, 0)).toString();
    if (patient.rowCount() > 0) {
        patientLabel = patient.data(patient.index(0, 0)).toString();
        forename = patient.data(patient.index(0, 1)).toString();
        surname = patient.data(patient.index(0, 2)).toString();
    }
    return true;
}

bool PatientManager::areFilesOnNetworkDrives(QStringList files, bool &isSingleUser)
{
    isSingleUser = storageMode.compare(QStringLiteral("singleuser"), Qt::CaseInsensitive) == 0;
    for (const QString &f : files) {
        const QString type = PlatformSystem::fileSystemType(QFileInfo(f).absoluteFilePath());
        if (!type.isEmpty() && !PlatformSystem::isNetworkFileSystemType(type))
            return false;
    }
    return true;
}

int PatientManager::getQuorvexSessionWorkIDToSession(int sessionID)
{
    QString error;
    QSqlQueryModel runs;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE sessionID = ? AND (pluginName = ? OR pluginName = ?)"),
            {sessionID, QStringLiteral("Quorvex"), QStringLiteral("quorvex")}, runs, error)
        || !DatabaseConn::fetchAllRows(runs, error)) {
        // A read that fails on its row shows none: the recording would get a second run row.
        queryFailed(error);
        return -1;
    }
    if (runs.rowCount() > 0)
        return runs.data(runs.index(0, 0)).toInt();
    QSqlQueryModel session;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionLabel, sessiondate, referenceElectrode FROM sessions WHERE sessionID = ?"),
            {sessionID}, session, error)
        || !DatabaseConn::fetchAllRows(session, error)) {
        queryFailed(error);
        return -1;
    }
    // A recording that is gone gets no run row: it would point at nothing.
    if (session.rowCount() == 0)
        return -1;
    const QString date = session.data(session.index(0, 1)).toString();
    const QString refElec = session.data(session.index(0, 2)).toString();
    int newId = -1;
    if (!dbConn.executeInsertQuery(
            QStringLiteral("SessionsWorkedUp"), true, QStringLiteral("sessionWorkUpID"),
            {QStringLiteral("sessionid"), QStringLiteral("sessionIDString"), QStringLiteral("pluginName"),
             QStringLiteral("processedBegin"), QStringLiteral("processedEnd"), QStringLiteral("referenceElectrode"),
             QStringLiteral("pluginInfoVersionID")},
            {sessionID, QString::number(sessionID), QStringLiteral("quorvex"), date, date, refElec,
             DatabaseConn::currentDBVersion()},
            newId, error)) {
        qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
        emit sig_terminateApplicationDueCriticalError();
        return -1;
    }
    return newId;
}

void PatientManager::openSpecificSessionByFileNames()
{
    if (actuallyFilesToOpen.isEmpty() || actuallyFilesToOpen.first().isEmpty())
        return;
    // The viewer's start names its files as they were typed (relative, with "." or doubled
    // separators); they were found registered under their cleaned path, which is the one stored.
    QStringList clean;
    QString error;
    if (obtainNetworkCleanPaths({actuallyFilesToOpen.first()}, clean, error) == -1) {
        queryFailed(error);
        return;
    }
    const QString first = clean.first();
    QSqlQueryModel model;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionid, filepath FROM fileassociations WHERE filepath = ? AND modality LIKE ?"),
            {first, QStringLiteral("EEG")}, model, error)
        || !DatabaseConn::fetchAllRows(model, error)) {
        queryFailed(error);
        return;
    }
    int sessionID = -1;
    for (int row = 0; row < model.rowCount() && sessionID == -1; ++row)
        if (model.data(model.index(row, 1)).toString() == first)
            sessionID = model.data(model.index(row, 0)).toInt();
    if (sessionID == -1)
        return;
    const int run = getQuorvexSessionWorkIDToSession(sessionID);
    if (run == -1)
        return;
    openStoredSession(sessionID, run);
}
