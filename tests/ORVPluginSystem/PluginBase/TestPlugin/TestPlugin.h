#pragma once
// A small real plug-in program on the framework, driven by the tests through real pipes. Its
// "calculation" runs on its own thread like a real plug-in's: it takes every EEG block, reports
// the block's size and SHA-256 in a ResultInfo answer and then acknowledges it, which paces the
// sender. Every configure operation reports what it applied in a ResultInfo answer, so the tests
// see the messages arrive; ShowResults also sends the show-results time as a binary result.
//
// The plug-in type is "VeltriICU" unless QUORVEX_TEST_PLUGIN_TYPE names another. With
// QUORVEX_TEST_PLUGIN_THROW set, SelectMarker throws an exception out of its handler. With
// QUORVEX_TEST_PLUGIN_DIGEST=sum a block is reported with the sum of its samples instead of its
// SHA-256, so that a benchmark measures the framework's path and not the hash.
#include "PluginBase.h"
#include "PluginBaseApp.h"

#include <QByteArray>
#include <QObject>
#include <QThread>

class TestCalculation : public QObject
{
    Q_OBJECT

public:
    TestCalculation();

signals:
    void sig_configured();
    void sig_blockTaken(int samples, int channels, QString sha256);

public slots:
    void slot_configure();
    void slot_block(int samples, int channels, QByteArray data);

private:
    const bool sumOnly;
};

class TestPlugin : public PluginBase
{
    Q_OBJECT

public:
    explicit TestPlugin(QStringList arguments);
    ~TestPlugin() override;

    bool init() override;

public slots:
    int slot_pluginSpecificMessage(QString messageType, QString xmlString) override;
    void slot_exitPlugin() override;
    int slot_pausePlugin() override;
    int slot_continuePlugin() override;

private slots:
    void slot_configured();
    void slot_blockTaken(int samples, int channels, QString sha256);

protected:
    int initPlugin() override;
    int configureBeginTime() override;
    int configureHideWindow() override;
    int configureWindow() override;
    int configureShowResults() override;
    int configureIsFinished() override;
    int configureDatabaseIsRecovered() override;
    int configureAnalysisTimeRange() override;
    int configureSelectMarker() override;
    int configureChannelSelector() override;

private:
    // A ResultInfo answer with the given attributes.
    void report(const QString &event, const QList<QPair<QString, QString>> &attributes = {});

    QThread calculationThread;
    TestCalculation *calculation = nullptr;
    bool isInitialised = false;
};

class TestPluginApp : public PluginBaseApp
{
    Q_OBJECT

public:
    TestPluginApp(int &argc, char **argv)
        : PluginBaseApp(argc, argv)
    {}
    bool init() override;
};
