#pragma once
// Helvic: the source-localisation plug-in class, one object per process on the GUI thread. It
// checks the initial configuration (a spike or seizure marker and the EEG around it), writes the
// processor set-up for the pipeline runner, creates the window and the calculation thread
// (TamrixCalcCore), wires them, and answers the client: acknowledgements, errors, binary results
// (the plug-in name in 20 bytes, then the core's result array), GoTo requests and the exit
// request.
//
// The run ends from the calculation thread: the exit record stops the core, the end of its
// thread deletes this object, whose destructor quits the application. Without a core (exit
// before any accepted initial configuration) the exit deletes this object at once.
#include "PluginBase.h"
#include "PluginBaseApp.h"
#include "Rational.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TamrixCalcCore;
class TamrixWindow;

class Helvic : public PluginBase
{
    Q_OBJECT

public:
    explicit Helvic(QStringList arguments);
    ~Helvic() override;

    bool init() override;
    int createUI();
    int createWorkingThread(QString setupXml);

    // One cycle of the pipeline: a quarter of a second rounded half up to whole samples, in
    // seconds; false for a rate without samples.
    static bool secondsPerCycleOf(const Rational::Rational<int> &samplesPerSecond, Rational::Rational<int> &cycle);
    // "Spike" or "Seizure" for those words in any letter case; empty for anything else.
    static QString normalisedMode(const QString &mode);
    // The processor set-up for the runner in one line; mode is normalised.
    static QString processorSetupXml(const QString &mode, const Rational::Rational<int> &secondsPerCycle,
                                     const QString &resourcesFolder, const QString &modulesFolder);
    // The binary result payload: the name in 20 bytes filled with blanks, then the result.
    static QByteArray binaryPayload(const QString &name, const QByteArray &result);

signals:
    void sig_exitDO();

public slots:
    void slot_processorStarted(bool success);
    void slot_gotErrorFromGUI();
    void slot_exitGUITamrix();
    int slot_pluginSpecificMessage(QString messageType, QString xmlString) override;
    void slot_SendAcknowledge(QString type) override;
    void slot_exitPlugin() override;
    int slot_pausePlugin() override;
    int slot_continuePlugin() override;
    void slot_sendResult(QByteArray result);
    void slot_stopThreadOnFinish();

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
    void fail(const QString &text);
    void setLastCommand(const QString &command);
    // Checks the marker inside the EEG sent and hands it to the window; -1 (reported) when it
    // does not read or ends before it begins.
    int startMarker(const QString &mode);
    // The answer to an InitialConfig once the calculation core exists: -1, reported.
    int refuseAsInitialized();

public:
    TamrixCalcCore *calcCore = nullptr;
    // An InitialConfig is being applied (its channel warning may be open).
    bool initialising = false;
    TamrixWindow *window = nullptr;
    Rational::Rational<int> secondsPerCycle = Rational::Rational<int>(1, 4);
};

class TamrixApp : public PluginBaseApp
{
    Q_OBJECT

public:
    TamrixApp(int &argc, char **argv)
        : PluginBaseApp(argc, argv)
    {}
    bool init() override;

    Helvic *plugin = nullptr;
};
