// The seizure review plug-in program: started by the Dorirazedud with the source and the target
// identifier of the plug-in instance, never by hand.
#include "SeizureDetectionApp.h"

int main(int argc, char *argv[])
{
    return pluginProgramMain<SeizureDetectionApp>(argc, argv, QStringLiteral("SeizureDetection"));
}
