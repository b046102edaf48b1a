#pragma once
// Creating the Firebird layout takes the Dorirazedud many seconds; database tests start from a
// copy of one empty database made once per build of the creation program and shared by every
// test program of the build tree (a lock file lets one of them make it). The database holds
// entries enciphered with the keys in force, so each key file in use gets its own copy.
#include "QuorvexTest.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLockFile>
#include <QString>

namespace QuorvexTest {

// The path of the empty template database; empty when it cannot be made.
inline QString emptyFirebirdTemplate()
{
    const QString program = QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud");
    const QFileInfo info(program);
    const QString folder = QStringLiteral(QUORVEX_APP_DIR "/../tests/patient-manager-templates");
    QDir().mkpath(folder);
    QByteArray keys = QByteArrayLiteral("built-in");
    const QString keyFile = qEnvironmentVariable("QUORVEX_KEY_FILE");
    if (!keyFile.isEmpty()) {
        QFile file(keyFile);
        keys = file.open(QIODevice::ReadOnly) ? file.readAll() : keyFile.toUtf8();
    }
    const QString path = folder + QStringLiteral("/empty-%1-%2-%3.FDB")
                                      .arg(info.lastModified().toMSecsSinceEpoch())
                                      .arg(info.size())
                                      .arg(QString::fromLatin1(
                                          QCryptographicHash::hash(keys, QCryptographicHash::Sha256).toHex().left(16)));
    QLockFile lock(folder + QStringLiteral("/lock"));
    lock.setStaleLockTime(0);
    if (!lock.lock())
        return QString();
    if (QFileInfo::exists(path))
        return path;
    const QString work = newScratchDir(QStringLiteral("template")) + QLatin1Char('/');
    QByteArray out;
    if (runProgram(program, {QStringLiteral("createsilent"), QStringLiteral("firebird"), work, QStringLiteral("empty.FDB")},
                   QByteArray(), &out) != 0)
        return QString();
    if (!QFile::copy(work + QStringLiteral("empty.FDB"), path + QStringLiteral(".part"))
        || !QFile::rename(path + QStringLiteral(".part"), path))
        return QString();
    return path;
}

}  // namespace QuorvexTest
