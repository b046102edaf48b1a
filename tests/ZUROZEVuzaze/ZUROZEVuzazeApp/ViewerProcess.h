#pragma once
// Real viewer processes for the tests: the installed program with this test's data folders and a
// private runtime folder, and Xvfb for the tests that look at the screen.
#include "AESKeys.h"
#include "EncryptedJsonSettings.h"
#include "FirebirdTemplate.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"

#include <QDir>
#include <QDataStream>
#include <QRect>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <sys/stat.h>

namespace ViewerProcess {

inline QString program()
{
    return QStringLiteral(QUORVEX_APP_DIR "/Quorvex");
}

inline QString fixture(const QString &name)
{
    return QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/") + name;
}

// A fresh runtime folder of mode 0700, so parallel tests never meet each other's viewer.
inline QString newRuntimeDir(const QString &name)
{
    const QString dir = QuorvexTest::newScratchDir(name);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

inline QProcessEnvironment environment(const QString &runtimeDir, const QString &platform = QStringLiteral("offscreen"))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return env;
}

inline QString makeRecording(const QString &path, const QStringList &options)
{
    QByteArray err;
    const int rc = QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                           QStringList{fixture(QStringLiteral("viewer_eeg_fixture.py")), path} + options,
                                           QByteArray(), nullptr, &err);
    return rc == 0 ? path : QString::fromUtf8(err);
}

// The installation's single-user database in the machine-wide folder of the current data
// folders, configured in the common settings, with the Dorirazedud left to the installation: a
// viewer started with these folders goes straight to its window. The database is a copy of the
// shared empty layout (made once per build), so no start waits for the layout to be created.
inline bool configureDatabase()
{
    const QString folder = settingsIniDirectory(QStringLiteral("ORVViewer_V2_1"));
    const QString database = folder + QStringLiteral("/quorvex_V2_1.FDB");
    if (!QFile::exists(database)) {
        const QString empty = QuorvexTest::emptyFirebirdTemplate();
        if (empty.isEmpty() || !QDir().mkpath(folder) || !QFile::copy(empty, database))
            return false;
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
    }
    EncryptedJsonSettings common(machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1")));
    common.setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
    common.setValue(QStringLiteral("DatabaseConfig/DatabaseDriver"), QStringLiteral("QIBASE"));
    common.setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), folder);
    common.setValue(QStringLiteral("DatabaseConfig/DatabaseName"), QStringLiteral("quorvex_V2_1.FDB"));
    common.setValue(QStringLiteral("Dorirazedud/autoStartUp"), QStringLiteral("false"));
    return common.sync();
}

// Data folders of one start alone (NAME-user and NAME-machine), so that its logs hold nothing of
// other starts, with the database configured in them as configureDatabase does. The test's own
// data folders are left as they were.
inline bool configureOwnDataFolders(const QString &name, QString &user, QString &machine)
{
    user = QuorvexTest::newScratchDir(name + QStringLiteral("-user"));
    machine = QuorvexTest::newScratchDir(name + QStringLiteral("-machine"));
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", user.toUtf8());
    qputenv("XDG_DATA_DIRS", machine.toUtf8());
    const bool configured = configureDatabase();
    qputenv("XDG_DATA_HOME", home);
    qputenv("XDG_DATA_DIRS", dirs);
    return configured;
}

// The main window's saved place on a screen of the given width, in the form QWidget::saveGeometry
// writes it (format 3.0), as the viewer restores it at its start: the view is as wide as a person
// would make it on that screen.
inline bool setSavedWindowGeometry(const QRect &rect, int screenWidth)
{
    QByteArray geometry;
    QDataStream stream(&geometry, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << rect << rect << qint32(0) << quint8(0) << quint8(0)
           << qint32(screenWidth) << rect;
    EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    user.setValue(QStringLiteral("UserSettings/geometry"), QString::fromLatin1(geometry.toBase64()));
    return user.sync();
}

// The command line of another program that starts the viewer on a recording: the files by
// "/FNAME:", registered for a patient under the label `patient` with the session named by "/TID:"
// (no disclaimer on this road).
inline QStringList startedByProgram(const QString &recording, const QString &patient)
{
    return {QStringLiteral("/TID:") + patient + QStringLiteral("-session"), QStringLiteral("/FNAME:") + recording,
            QStringLiteral("/PID:") + patient, QStringLiteral("/PATFNAME:Test"), QStringLiteral("/PATLNAME:Patient"),
            QStringLiteral("/PATBDATE:07/03/1980")};
}

// The text of a file the programs encipher with the settings key (settings files, audit logs),
// deciphered by base64 and openssl; empty when either fails.
inline QByteArray decipher(const QString &path)
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(static_cast<char>(AESKeys::keyByte(AESKeys::Role::Settings, i)));
    QByteArray cipherText;
    if (QuorvexTest::runProgram(QStringLiteral("base64"), {QStringLiteral("-d")}, QuorvexTest::readFile(path),
                                &cipherText)
        != 0)
        return QByteArray();
    QByteArray plain;
    if (QuorvexTest::runProgram(QStringLiteral("openssl"),
                                {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-ecb"),
                                 QStringLiteral("-nopad"), QStringLiteral("-K"), QString::fromLatin1(key.toHex())},
                                cipherText, &plain)
        != 0)
        return QByteArray();
    // The cipher pads the text with zero bytes to whole blocks.
    while (plain.endsWith('\0'))
        plain.chop(1);
    return plain;
}

// Xvfb on a display number it picks itself; empty display when Xvfb cannot be run.
struct Xvfb
{
    QProcess process;
    QString display;

    bool start(int dpi)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        process.setProgram(xvfb);
        process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1400x900x24"), QStringLiteral("-dpi"),
                              QString::number(dpi), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && display.isEmpty(); ++i) {
            process.waitForReadyRead(100);
            const QByteArray line = process.readAllStandardOutput().trimmed();
            if (!line.isEmpty())
                display = QStringLiteral(":") + QString::fromLatin1(line);
        }
        return !display.isEmpty();
    }

    ~Xvfb()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
};

}  // namespace ViewerProcess
