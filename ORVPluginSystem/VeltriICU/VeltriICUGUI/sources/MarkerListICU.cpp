/*
 * Gives the list its table as the ICU view class and marks two exact type names as chosen.
 */
#include "MarkerListICU.h"

#include "MarkerTableViewICU.h"

MarkerTableViewICU *MarkerListICU::tableView() const
{
    return qobject_cast<MarkerTableViewICU *>(markerTableView);
}

bool MarkerListICU::startsChosen(const QString &typeName) const
{
    return typeName == QLatin1String("Seizure AC") || typeName == QLatin1String("Seizure ESE");
}
