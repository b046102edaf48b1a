#pragma once
// VeltriApp: the trend plug-in program's application object. init loads the translations when
// the common configuration asks for German, then creates and initialises the plug-in object,
// which ends itself through its shut-down chain once the Dorirazedud tells it to exit.
#include "PluginBaseApp.h"

class Cindor;

class VeltriApp : public PluginBaseApp
{
    Q_OBJECT

public:
    VeltriApp(int &argc, char **argv);

    bool init() override;

private:
    Cindor *plugin = nullptr;
};
