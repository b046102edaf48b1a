#pragma once
// A Resources folder of the seizure-burden runner for a test: the test networks of
// tests/fixtures/cavrel_reference.py, enciphered with the installation's model key by the build's
// own cipher tool into the file name the runner reads, and a parameter file.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace CavrelTest {

inline QString python() { return QStringLiteral("/usr/bin/python3"); }
inline QString fixture() { return QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/cavrel_reference.py"); }

// Runs a program; its standard error on failure.
inline bool run(const QString &program, const QStringList &arguments, QString &error)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

// Writes folder/<name>.onnx (see the fixture's "net" command).
inline bool makeNet(const QString &folder, const QString &name, const QList<int> &shape, const QStringList &options,
                    QString &error)
{
    QStringList args{fixture(), QStringLiteral("net"), folder, name};
    for (int v : shape) args << QString::number(v);
    return run(python(), args + options, error);
}

// The network enciphered as the runner's model file in `resources`.
inline bool installNet(const QString &onnx, const QString &resources, QString &error)
{
    QDir().mkpath(resources);
    return run(QStringLiteral(QUORVEX_APP_DIR "/orv-cipher"),
               {QStringLiteral("encipher-model"), onnx, resources + QStringLiteral("/seizure_burden_c_api.dat")}, error);
}

inline QJsonObject parameters(int modelByteSize, int T, int L, int W, double timeUnit, bool allowMissing,
                              const QList<QStringList> &montages)
{
    QJsonArray m;
    for (const QStringList &montage : montages) m.append(QJsonArray::fromStringList(montage));
    return QJsonObject{{"model_byte_size", modelByteSize},
                       {"units_per_tf_session", T},
                       {"delay_units", L},
                       {"units_per_window", W},
                       {"time_unit", timeUnit},
                       {"allow_non_available_channels", allowMissing},
                       {"input_montage", m}};
}

inline bool writeParameters(const QString &resources, const QByteArray &text)
{
    QDir().mkpath(resources);
    QFile f(resources + QStringLiteral("/seizure_burden_params.json"));
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

inline bool writeParameters(const QString &resources, const QJsonObject &o)
{
    return writeParameters(resources, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

}  // namespace CavrelTest
