/*
 * Both checks test the lower bound through below, the first an upper bound as well, and a
 * violation is logged and answered with -1 through outOfRange.
 */
#include "RangeCheck.h"

#include "ModuleBase.h"

#include <QDebug>

namespace {

// With a lower bound of 0, the value 0 passes unless excludeLower is set.
bool below(double lower, double value, bool excludeLower)
{
    return excludeLower ? value <= lower : value < lower;
}

// A null module is allowed and logs an empty name.
int outOfRange(ModuleBase *module, const QString &parameterName)
{
    qCritical().noquote().nospace() << "Module " << (module ? module->getName() : QString())
                                    << ": Module parameter \"" << parameterName << "\" out of range.";
    return -1;
}

}  // namespace

int checkIfWithinRange(ModuleBase *module, double lower, double upper, double value,
                       QString parameterName, bool excludeLower, bool excludeUpper)
{
    const bool above = excludeUpper ? value >= upper : value > upper;
    if (below(lower, value, excludeLower) || above) return outOfRange(module, parameterName);
    return 0;
}

int checkIfWithinRange(ModuleBase *module, double lower, double value, QString parameterName,
                       bool excludeLower)
{
    if (below(lower, value, excludeLower)) return outOfRange(module, parameterName);
    return 0;
}
