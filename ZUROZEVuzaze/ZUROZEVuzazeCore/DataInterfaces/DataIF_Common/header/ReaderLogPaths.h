#pragma once
// Recording paths in the log lines of the data-interface libraries. A reader library is loaded
// into a program that may keep its recording paths out of its plain application log
// (RecordingLogPaths of the recording access); the reader cannot link that switch, so the switch
// is also kept as a property of the application object, which every library of the process sees.
// A reader passes each log line that quotes a path through scrub(); the error text it returns to
// its caller keeps the path, since that text is what the user is shown.
//
// Header code only, like the rest of the data-interface contract.
#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace ReaderLogPaths {

inline const char *propertyName()
{
    return "quorvexRecordingPathsInLog";
}

// Process-wide; on by default and in a process without an application object.
inline void setPathsInLog(bool on)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->setProperty(propertyName(), on);
}

inline bool pathsInLog()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return true;
    const QVariant on = app->property(propertyName());
    return !on.isValid() || on.toBool();
}

// "<file " + the first 8 hex digits of the path's SHA-256 + ">": the name a log line gives a
// file while paths are kept out of the log; it still tells two files apart.
inline QString digestName(const QString &path)
{
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("<file ") + QString::fromLatin1(digest.left(8)) + QStringLiteral(">");
}

// text with every occurrence of path (and of its file name) replaced by its digest name unless
// withPaths; the loader passes its own switch, a reader the process-wide one below.
inline QString scrub(const QString &text, const QString &path, bool withPaths)
{
    if (path.isEmpty() || withPaths)
        return text;
    QString result = text;
    const QString placeholder = digestName(path);
    result.replace(path, placeholder);
    const QString name = QFileInfo(path).fileName();
    if (!name.isEmpty())
        result.replace(name, placeholder);
    return result;
}

// The same while this process keeps paths out of its log.
inline QString scrub(const QString &text, const QString &path)
{
    return scrub(text, path, pathsInLog());
}

// The same for a line that names several files; a file inside another's folder comes first.
inline QString scrubAll(QString text, std::initializer_list<QString> paths)
{
    for (const QString &path : paths)
        text = scrub(text, path);
    return text;
}

}  // namespace ReaderLogPaths
