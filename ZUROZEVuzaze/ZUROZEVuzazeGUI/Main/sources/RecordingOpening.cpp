#include "RecordingOpening.h"

#include "DatabaseConn.h"
#include "ListFileText.h"
#include "SqlIdentifier.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <QSet>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTextStream>

namespace RecordingOpening {

namespace {

const char *const kConnectionName = "ObtainDummySession";
const char *const kFixedTime = "2018-01-01 00:00:00";

// Every row of a select, the driver's lazy fetching done.
bool selectIds(DatabaseConn &connection, const QString &select, const QList<QVariant> &values, QList<int> &ids,
               QString &errorText)
{
    ids.clear();
    QSqlQueryModel model;
    if (!connection.executePreparedSelectQueryModel(select, values, model, errorText))
        return false;
    while (model.canFetchMore())
        model.fetchMore();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QVariant value = model.data(model.index(row, 0));
        bool ok = false;
        const int id = value.toInt(&ok);
        // A row without a usable key is not ours to use (and never a target of a delete).
        if (!value.isNull() && ok && id > 0)
            ids.append(id);
    }
    return true;
}

QString temporarySessionQuery()
{
    return QStringLiteral("SELECT sessionid FROM sessions WHERE sessionLabel LIKE ? ESCAPE '!' ORDER BY sessionid");
}

QString temporarySessionPattern(const DatabaseConn &connection)
{
    const SqlDialect dialect = connection.isFirebird ? SqlDialect::Firebird
                               : connection.isMsSql  ? SqlDialect::SqlServer
                                                     : SqlDialect::MySql;
    return escapeLikeValue(temporarySessionLabel(), dialect);
}

bool insertWorkUpRow(DatabaseConn &connection, int sessionID, int &sessionWorkUpID, QString &errorText)
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return connection.executeInsertQuery(
               QStringLiteral("SessionsWorkedUp"), true, QStringLiteral("sessionWorkUpID"),
               {QStringLiteral("sessionid"), QStringLiteral("sessionIDString"), QStringLiteral("pluginName"),
                QStringLiteral("processedBegin"), QStringLiteral("processedEnd"), QStringLiteral("referenceElectrode"),
                QStringLiteral("pluginInfoVersionID"), QStringLiteral("lastResultTimeStamp")},
               {sessionID, QString::number(sessionID), QStringLiteral("Quorvex"), QLatin1String(kFixedTime),
                QLatin1String(kFixedTime), QStringLiteral("Unkown"), QStringLiteral("2.1.2"), now},
               sessionWorkUpID, errorText) &&
           sessionWorkUpID > 0;
}

bool fail(DatabaseConn &connection, const QString &text, QString &errorText)
{
    connection.database.rollback();
    qCritical().noquote() << text;
    errorText = text;
    return false;
}

// One attempt inside one transaction; `created` tells whether new rows were made.
bool findOrCreate(DatabaseConn &connection, int &sessionID, int &sessionWorkUpID, bool &created, QString &errorText)
{
    created = false;
    sessionID = -1;
    sessionWorkUpID = -1;
    QString error;
    if (!connection.database.transaction())
        return fail(connection, QStringLiteral("Query failed. Error: no transaction could be started."), errorText);
    // LIKE with the label's "_" escaped: the label matches only itself, and SQL Server compares
    // its long-text column with LIKE only.
    QList<int> sessions;
    if (!selectIds(connection, temporarySessionQuery(), {temporarySessionPattern(connection)}, sessions, error))
        return fail(connection, QStringLiteral("Query failed. Error: ") + error, errorText);
    if (!sessions.isEmpty()) {
        sessionID = sessions.first();
        QList<int> workUps;
        if (!selectIds(connection,
                       QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE sessionid = ? ORDER BY "
                                      "sessionWorkUpID"),
                       {sessionID}, workUps, error))
            return fail(connection, QStringLiteral("Query failed. Error: ") + error, errorText);
        if (workUps.isEmpty()) {
            // The work-up row was removed by hand: a new one is made, so the markers of the
            // temporary session never land under an id that is not the session's.
            if (!insertWorkUpRow(connection, sessionID, sessionWorkUpID, error))
                return fail(connection, QStringLiteral("Query failed. - DB Error: ") + error, errorText);
        } else {
            sessionWorkUpID = workUps.first();
            QSqlQuery query(connection.database);
            if (!connection.executePreparedDeleteQuery(
                    QStringLiteral("DELETE FROM markers WHERE sessionWorkUpID = ?"), {sessionWorkUpID}, query, error))
                return fail(connection, QStringLiteral("Delete query failed. DB Error: ") + error, errorText);
        }
    } else {
        if (!connection.executeInsertQuery(
                QStringLiteral("sessions"), true, QStringLiteral("sessionid"),
                {QStringLiteral("patientid"), QStringLiteral("sessionLabel"), QStringLiteral("sessiondate"),
                 QStringLiteral("referenceElectrode")},
                {0, temporarySessionLabel(), QLatin1String(kFixedTime), QStringLiteral("Unknown")}, sessionID, error) ||
            sessionID <= 0)
            return fail(connection, QStringLiteral("Query failed. - DB Error: ") + error, errorText);
        if (!insertWorkUpRow(connection, sessionID, sessionWorkUpID, error))
            return fail(connection, QStringLiteral("Query failed. - DB Error: ") + error, errorText);
        created = true;
    }
    if (!connection.database.commit()) {
        connection.rollbackAfterFailedCommit();
        return fail(connection, QStringLiteral("Query failed. - DB Error: the transaction was not committed."),
                    errorText);
    }
    return true;
}

// Removes the pair a viewer made while another viewer made its own at the same time.
bool removeOwnPair(DatabaseConn &connection, int sessionID, QString &errorText)
{
    QString error;
    if (!connection.database.transaction())
        return fail(connection, QStringLiteral("Delete query failed. DB Error: no transaction."), errorText);
    QSqlQuery query(connection.database);
    if (!connection.executePreparedDeleteQuery(QStringLiteral("DELETE FROM SessionsWorkedUp WHERE sessionid = ?"),
                                               {sessionID}, query, error) ||
        !connection.executePreparedDeleteQuery(QStringLiteral("DELETE FROM sessions WHERE sessionid = ?"),
                                               {sessionID}, query, error))
        return fail(connection, QStringLiteral("Delete query failed. DB Error: ") + error, errorText);
    if (!connection.database.commit()) {
        connection.rollbackAfterFailedCommit();
        return fail(connection, QStringLiteral("Delete query failed. DB Error: not committed."), errorText);
    }
    return true;
}

}  // namespace

QString temporarySessionLabel()
{
    return QStringLiteral("FybhPnyfh_gmr9wwtklxg5kxg29pciwa6c2b");
}

bool isAcceptedRecordingName(const QString &name)
{
    // The classic syntax and a search anywhere in the name, as the file filter has always matched.
    static const QRegExp pattern(
        QStringLiteral("(^.*\\.(edf|bdf|bsf|alp|trc|eeg|rec|e|nkd|nkt|dcm|\\d|\\d\\d|\\d\\d\\d)$)|(patient.info)"),
        Qt::CaseInsensitive, QRegExp::RegExp);
    QRegExp local(pattern);  // QRegExp keeps match state; a copy per call stays re-entrant
    // EMS recordings have no suffix in the pattern, yet the file dialogs offer them and their
    // reader opens them; a program that names one must not see it dropped without a word.
    return local.indexIn(name) >= 0 || name.endsWith(QStringLiteral(".ems"), Qt::CaseInsensitive);
}

QString unreadableReason(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("the file does not exist");
    if (info.isDir())
        return QStringLiteral("this is a folder, not a file");
    // A named pipe or a device would block or never end when read.
    if (!info.isFile())
        return QStringLiteral("this is no regular file");
    if (!info.isReadable())
        return QStringLiteral("the file cannot be read");
    return QString();
}

QString unreadableFilesText(const QStringList &files)
{
    // A recording with some of its files missing still opens, incomplete, and names the missing
    // ones; a request none of whose files exists has nothing to open and is refused for them.
    bool anyExists = false;
    for (const QString &file : files)
        anyExists = anyExists || QFileInfo::exists(file);
    QString text;
    for (const QString &file : files) {
        if (anyExists && !QFileInfo::exists(file))
            continue;
        const QString reason = unreadableReason(file);
        if (!reason.isEmpty())
            text += file + QStringLiteral(": ") + reason + QLatin1Char('\n');
    }
    return text;
}

QStringList acceptedRecordingNames(const QStringList &names)
{
    QStringList accepted;
    for (const QString &name : names)
        if (isAcceptedRecordingName(name))
            accepted.append(name);
    return accepted;
}

QString readOnlyDialogFilter()
{
    return QStringLiteral("EEG (*.edf *.bdf *.bsf *.alp *.trc *.eeg *.rec *.nkt *.nkd *.ems *.dcm *.0* *.1* *.2* "
                          "*.3* *.4* *.5* *.6* *.7* *.8* *.9* patient.info)");
}

bool isSwitch(const QString &argument, const QString &name)
{
    return argument.startsWith(name, Qt::CaseInsensitive);
}

bool hasSwitch(const QStringList &args, const QString &name)
{
    return !switchArguments(args, name).isEmpty();
}

QStringList switchArguments(const QStringList &args, const QString &name)
{
    QStringList found;
    for (const QString &arg : args)
        if (isSwitch(arg, name))
            found.append(arg);
    return found;
}

QStringList parseCMDFileList(const QStringList &args)
{
    QStringList files;
    const QString key = QStringLiteral("/FNAME:");
    const QStringList carrying = switchArguments(args, key);
    if (carrying.size() != 1)
        return files;
    QString value;
    for (const QString &piece : carrying.first().split(key, Qt::KeepEmptyParts, Qt::CaseInsensitive))
        if (!piece.isEmpty()) {
            value = piece;
            break;
        }
    const QStringList pieces = value.split(QStringLiteral("-;-"), Qt::KeepEmptyParts, Qt::CaseSensitive);
    const QString suffix = QFileInfo(value).suffix();
    if (pieces.size() == 1 && suffix != QLatin1String("files") && !value.trimmed().isEmpty()) {
        const QFileInfo info(value);
        files.append(info.isDir() ? QDir(info.absoluteFilePath()).absoluteFilePath(QStringLiteral("EEG.edf"))
                                  : info.absoluteFilePath());
        return files;
    }
    if (suffix == QLatin1String("files")) {
        QFile list(value);
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qWarning().noquote() << "MainWindow::parseCMDFileList - file '" + value +
                                        "' does not exist. It will be not evaluated.";
            return files;
        }
        // Lines name files beside the list unless they are absolute; a line naming no existing
        // file never reaches the database or a reader.
        const QDir listFolder = QFileInfo(value).absoluteDir();
        // File names on this system are UTF-8, and so is a list written here; a line that is no
        // UTF-8 is Latin-1 text.
        for (const QByteArray &raw : list.readAll().split('\n')) {
            const QString line = ListFileText::textOfListLine(raw).trimmed();
            if (line.isEmpty())
                continue;
            const QFileInfo info(listFolder, line);
            if (!info.isFile()) {
                qWarning().noquote() << "MainWindow::parseCMDFileList - '" + line + "' of the list file '" + value +
                                            "' is no existing file; it is left out.";
                continue;
            }
            files.append(info.absoluteFilePath());
        }
        return files;
    }
    // A blank piece would become the working folder itself, which is no recording.
    for (const QString &piece : pieces)
        if (!piece.trimmed().isEmpty())
            files.append(QFileInfo(piece).absoluteFilePath());
    return files;
}

QStringList absoluteStartArguments(const QStringList &args, const QString &folder)
{
    const QDir base(folder);
    const QString key = QStringLiteral("/FNAME:");
    QStringList out;
    for (const QString &arg : args) {
        if (isSwitch(arg, key)) {
            const QString value = arg.mid(key.size());
            QStringList pieces = value.split(QStringLiteral("-;-"), Qt::KeepEmptyParts, Qt::CaseSensitive);
            for (QString &piece : pieces)
                if (!piece.trimmed().isEmpty() && QFileInfo(piece).isRelative())
                    piece = QDir::cleanPath(base.absoluteFilePath(piece));
            out << arg.left(key.size()) + pieces.join(QStringLiteral("-;-"));
            continue;
        }
        if (!arg.isEmpty() && QFileInfo(arg).isRelative() && QFileInfo::exists(base.absoluteFilePath(arg)))
            out << QDir::cleanPath(base.absoluteFilePath(arg));
        else
            out << arg;
    }
    return out;
}

QStringList pluginsToStart(const QStringList &args)
{
    const QString key = QStringLiteral("/PLUGINS:");
    const QStringList carrying = switchArguments(args.mid(1), key);
    if (carrying.size() != 1)
        return {};
    for (const QString &piece : carrying.first().split(key, Qt::KeepEmptyParts, Qt::CaseInsensitive))
        if (!piece.isEmpty())
            return piece.split(QLatin1Char(','), Qt::KeepEmptyParts);
    return {};
}

bool namesStudyFileMode(const QStringList &args)
{
    // The word of the customer's system, not a value of one of the viewer's own switches.
    static const char *const viewerSwitches[] = {"/FNAME:",    "/TID:",     "/PID:",     "/PATFNAME:",
                                                 "/PATLNAME:", "/PATBDATE:", "/PLUGINS:", "/SILENT:"};
    for (const QString &arg : args) {
        if (!arg.contains(QStringLiteral("ZEL"), Qt::CaseInsensitive) || isAcceptedRecordingName(arg))
            continue;
        bool isViewerSwitch = false;
        for (const char *name : viewerSwitches)
            isViewerSwitch = isViewerSwitch || isSwitch(arg, QString::fromLatin1(name));
        if (!isViewerSwitch)
            return true;
    }
    return false;
}

HandOverRequest readHandOver(const QStringList &args)
{
    HandOverRequest request;
    const QStringList rest = args.mid(1);
    request.studyFile = namesStudyFileMode(rest);
    request.startedByProgram = hasSwitch(rest, QStringLiteral("/TID:"));
    request.silent = hasSwitch(rest, QStringLiteral("/SILENT:TRUE"));
    request.silentWithoutProgram = request.silent && !request.startedByProgram;
    if (request.studyFile || request.silentWithoutProgram || args.size() <= 1)
        return request;
    if (request.startedByProgram) {
        request.files = parseCMDFileList(args);
        request.pluginsToStart = pluginsToStart(args);
    } else {
        request.files = rest;
    }
    return request;
}

QString rejectedNamesText(const QStringList &requested, const QStringList &accepted)
{
    QString text;
    QSet<QString> listed;
    for (const QString &name : requested)
        if (!accepted.contains(name) && !listed.contains(name)) {
            listed.insert(name);
            text += name + QLatin1Char('\n');
        }
    return text;
}

FileClass classifyFiles(const QStringList &files, const std::function<bool(const QString &, int &)> &sessionOf)
{
    QSet<int> sessions;
    bool allHeld = true;
    for (const QString &file : files) {
        int session = -1;
        if (sessionOf(QFileInfo(file).absoluteFilePath(), session))
            sessions.insert(session);
        else
            allHeld = false;
    }
    if (sessions.size() > 1)
        return FileClass::DifferentRecordings;
    return allHeld ? FileClass::Registered : FileClass::Unregistered;
}

bool haveMixedSuffixes(QStringList files)
{
    files.sort(Qt::CaseSensitive);
    for (int i = 1; i < files.size(); ++i)
        if (QFileInfo(files.at(i - 1)).suffix().trimmed().compare(QFileInfo(files.at(i)).suffix().trimmed(),
                                                                   Qt::CaseInsensitive) != 0)
            return true;
    return false;
}

QString recordingTitle(const QString &firstName, const QString &lastName, const QString &patientLabel)
{
    QString title = firstName;
    if (!lastName.isEmpty())
        title += QStringLiteral(" - ") + lastName;
    if (!patientLabel.isEmpty())
        title += QStringLiteral(" - ") + patientLabel;
    return title;
}

bool resetCycleComplete(qulonglong reportingPlotID, const ResetState &state)
{
    if (!state.filesPending)
        return false;
    if (!state.splitPlotsPending.isEmpty()) {
        // With split plots the last report opens, whoever sends it (the time-frequency manager
        // too): otherwise an order in which it reports last would leave the recording unopened.
        if (state.mainPlotPending || state.tfManagerPending)
            return false;
        for (bool pending : state.splitPlotsPending)
            if (pending)
                return false;
        return true;
    }
    // Without split plots the main plot's report opens; the time-frequency manager never does.
    return reportingPlotID != 3;
}

bool obtainTemporarySession(const DBConnectionArgs &args, int &sessionID, int &sessionWorkUpID, QString &errorText)
{
    sessionID = -1;
    sessionWorkUpID = -1;
    errorText.clear();
    DatabaseConn connection;
    if (!connection.openDatabase(args, QLatin1String(kConnectionName))) {
        errorText = QStringLiteral("MainWindow::obtainDummySession - unable to open database");
        qCritical().noquote() << errorText;
        return false;
    }
    bool created = false;
    if (!findOrCreate(connection, sessionID, sessionWorkUpID, created, errorText))
        return false;
    if (!created)
        return true;
    // Another viewer may have made its pair at the same time: the lowest session number wins
    // and the others give theirs up, so every viewer shows its files in the same session.
    QList<int> sessions;
    QString error;
    if (!selectIds(connection, temporarySessionQuery(), {temporarySessionPattern(connection)}, sessions, error)) {
        errorText = QStringLiteral("Query failed. Error: ") + error;
        qCritical().noquote() << errorText;
        return false;
    }
    if (sessions.isEmpty() || sessions.first() == sessionID)
        return true;
    const int own = sessionID;
    if (!removeOwnPair(connection, own, errorText))
        return false;
    return findOrCreate(connection, sessionID, sessionWorkUpID, created, errorText);
}

}  // namespace RecordingOpening
