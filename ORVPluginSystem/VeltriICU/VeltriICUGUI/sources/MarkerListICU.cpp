#include "MarkerListICU.h"

#include "MarkerTableViewICU.h"

MarkerTableViewICU *MarkerListICU::tableView() const
{
    return qobject_cast<MarkerTableViewICU *>(markerTableView);
}
