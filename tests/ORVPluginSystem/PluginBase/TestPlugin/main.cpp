/*
 * Hands control to pluginProgramMain, whose result becomes the exit code.
 */
#include "TestPlugin.h"

int main(int argc, char *argv[])
{
    return pluginProgramMain<TestPluginApp>(argc, argv, QStringLiteral("TestPlugin"));
}
