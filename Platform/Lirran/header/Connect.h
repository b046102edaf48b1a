#pragma once
// One connection of a module's connector, as the algorithm files describe it and as the module
// framework hands it to every module's create export. Modules only pass these records on to
// ModuleBase; the pipeline runner and the algorithm-file reader fill them.
#include <QString>

struct s_connect
{
    QString module;       // module that provides the data
    QString source;       // connector of that module
    QString destination;  // connector of the module that owns the record
    QString type;         // connector type text (dynamic connectors only)
    bool reliabilityOn = true;
};
