#pragma once
// The seizure review program's application object: creates the plug-in object and starts it.
#include "PluginBaseApp.h"

class Istrel;

class SeizureDetectionApp : public PluginBaseApp
{
    Q_OBJECT

public:
    SeizureDetectionApp(int &argc, char **argv) : PluginBaseApp(argc, argv) {}
    bool init() override;

    // Deletes itself at the end of its exit.
    Istrel *plugin = nullptr;
};
