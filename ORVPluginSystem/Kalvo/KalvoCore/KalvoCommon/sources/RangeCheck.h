#pragma once
// Range checks of module parameters in init. Each call checks one parameter and logs the
// offending one by name ("Module <name>: Module parameter "<parameter>" out of range."); the
// module combines the results and fails its init when any check failed. A value that is not a
// number is never out of range.
#include <QString>

class ModuleBase;

// 0 when lower <= value <= upper (strict at a bound whose exclude flag is set), -1 otherwise.
int checkIfWithinRange(ModuleBase *module, double lower, double upper, double value,
                       QString parameterName, bool excludeLower, bool excludeUpper);
// The same with a lower bound only.
int checkIfWithinRange(ModuleBase *module, double lower, double value, QString parameterName,
                       bool excludeLower);
