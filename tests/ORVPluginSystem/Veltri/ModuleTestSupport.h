#pragma once
// Loading a processing module the way the pipeline runner does (its library from the
// application folder's Modules/, by absolute path, through the create and destroy exports) and
// catching the lines it logs.
#include "ModuleBase.h"
#include "ModuleHarness.h"

#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace ModuleTest {

class LoadedModule
{
public:
    LoadedModule(const QString &library, const QString &instance,
                 const std::map<QString, QString> &parameters = {})
        : m_lib(QStringLiteral(QUORVEX_APP_DIR "/Modules/lib") + library + QStringLiteral(".so"))
    {
        auto create = reinterpret_cast<ModuleCreateFunction>(m_lib.resolve("create"));
        m_destroy = reinterpret_cast<ModuleDestroyFunction>(m_lib.resolve("destroy"));
        if (create && m_destroy) m_module = create(instance, parameters, {}, {});
    }
    ~LoadedModule()
    {
        if (m_module && m_destroy) m_destroy(m_module);
    }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

    ModuleBase *get() const { return m_module; }
    ModuleBase *operator->() const { return m_module; }
    QString loadError() const { return m_lib.errorString(); }

private:
    QLibrary m_lib;
    ModuleDestroyFunction m_destroy = nullptr;
    ModuleBase *m_module = nullptr;
};

// Collects every critical and warning line while it lives.
class LogCapture
{
public:
    LogCapture() { s_current = this; m_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture() { qInstallMessageHandler(m_previous); s_current = nullptr; }

    QStringList lines() const { QMutexLocker l(&m_mutex); return m_lines; }
    bool contains(const QString &text) const
    {
        for (const QString &line : lines())
            if (line.contains(text)) return true;
        return false;
    }
    QString all() const { return lines().join(QLatin1Char('\n')); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtDebugMsg || type == QtInfoMsg || !s_current) return;
        QMutexLocker l(&s_current->m_mutex);
        s_current->m_lines << text;
    }
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// A source description: `channels` EEG channels labelled by `labels` (or "C1", "C2", ...).
inline TimeSeriesInfo<2> source(int samplesPerCycle, int channels, const QStringList &labels = {},
                                const Rational::Rational<int> &delay = Rational::Rational<int>())
{
    TimeSeriesInfo<2> info;
    info.timeDim = 0;
    info.samplesPerCycle = samplesPerCycle;
    info.first = {1 - samplesPerCycle, 0};
    info.last = {0, channels - 1};
    info.delay = delay;
    for (int c = 0; c < channels; ++c) {
        s_TSChannel ch;
        ch.label = c < labels.size() ? labels[c] : QStringLiteral("C%1").arg(c + 1);
        ch.type = ELEC_EEG;
        info.channels.push_back(ch);
    }
    return info;
}

}  // namespace ModuleTest

#include "QuorvexTest.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace ModuleTest {

// Runs a reference script of tests/ORVPluginSystem/Veltri/VeltriCore (Debian's python3 with
// numpy and scipy) in `mode` over x (channel after channel, float32) and returns its figures;
// empty with `error` when the reference could not run. reference() runs trend_reference.py.
inline std::vector<double> referenceOf(const QString &script, const QString &mode, const QJsonObject &params,
                                       const std::vector<float> &x, QString &error)
{
    const QString dir = QuorvexTest::newScratchDir(mode);
    QuorvexTest::writeFile(dir + QStringLiteral("/params.json"), QJsonDocument(params).toJson());
    QuorvexTest::writeFile(dir + QStringLiteral("/x.bin"),
                           QByteArray(reinterpret_cast<const char *>(x.data()), int(x.size() * sizeof(float))));
    QByteArray out, err;
    const int code = QuorvexTest::runProgram(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/Veltri/VeltriCore/") + script, mode, dir},
        QByteArray(), &out, &err);
    std::vector<double> result;
    if (code != 0) {
        error = QString::fromUtf8(err);
        return result;
    }
    const QByteArray bytes = QuorvexTest::readFile(dir + QStringLiteral("/out.bin"));
    result.resize(size_t(bytes.size()) / sizeof(double));
    std::copy(bytes.constData(), bytes.constData() + result.size() * sizeof(double),
              reinterpret_cast<char *>(result.data()));
    return result;
}

inline std::vector<double> reference(const QString &mode, const QJsonObject &params, const std::vector<float> &x,
                                     QString &error)
{
    return referenceOf(QStringLiteral("trend_reference.py"), mode, params, x, error);
}

}  // namespace ModuleTest
