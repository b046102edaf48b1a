#pragma once
// PluginBaseApp: the application class from which every plug-in program derives its application
// object, and the start of a plug-in program built on it.
//
// A program's main is one line:
//     int main(int argc, char *argv[]) { return pluginProgramMain<VeltriICUApp>(argc, argv, "Ambrel"); }
// Its application class derives from PluginBaseApp; its init creates the program's PluginBase
// subclass with QCoreApplication::arguments() and calls that object's init, and returns false
// (after deleting the object) when either fails. The plug-in object ends itself in the event loop
// (deleteLater when it is told to exit), before the log closes.
#include <QApplication>
#include <QString>

class PluginBaseApp : public QApplication
{
    Q_OBJECT

public:
    PluginBaseApp(int &argc, char **argv);

    // An exception thrown by an event handler is logged and the program goes on.
    bool notify(QObject *receiver, QEvent *event) override;

    virtual bool init() = 0;
};

// Runs a plug-in program on its application object: names the program, starts its plain
// application log (recording paths left out, they carry patients' names), loads its translations
// when the common configuration asks for German, calls init and runs the event loop. Returns the
// program's exit code; -1 when the log cannot start or init fails.
int runPluginProgram(PluginBaseApp &app, const QString &programName);

// Standard error is a plug-in's error channel to its client, so the messages of start-up (Qt's own
// warnings while the application object is made, the logger's before its file exists) are held
// from here on and written into the application log once it is open.
void holdPluginStartupMessages();

// Says on standard error that a plug-in program is started only by the Dorirazedud; returns -1.
int refusePluginStartWithoutArguments(const QString &programName);

template <typename App>
int pluginProgramMain(int argc, char *argv[], const QString &programName)
{
    // Started by hand, without the identifiers: nothing to talk to.
    if (argc < 2) return refusePluginStartWithoutArguments(programName);
    holdPluginStartupMessages();
    App app(argc, argv);
    return runPluginProgram(app, programName);
}
