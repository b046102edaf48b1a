#pragma once
// MarkerListICU: the ICU trend window's marker-list dock ("markerList"): the trend marker list's
// type filter over the ICU marker table (the form's "markerListView" is a MarkerTableViewICU);
// the menu starts with the ICU plug-in's seizure types "Seizure AC" and "Seizure ESE" ticked.
#include "MarkerList.h"

class MarkerTableViewICU;

class MarkerListICU : public MarkerList
{
    Q_OBJECT

public:
    explicit MarkerListICU(QWidget *parent = nullptr) : MarkerList(parent) {}

    // The ICU table found by init; null before.
    MarkerTableViewICU *tableView() const;

protected:
    bool startsChosen(const QString &typeName) const override;
};
