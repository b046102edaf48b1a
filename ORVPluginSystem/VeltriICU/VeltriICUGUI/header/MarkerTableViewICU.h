#pragma once
// MarkerTableViewICU: the marker table of the ICU trend window's marker list ("markerListView").
// The trend marker table over the ICU model and delegates; it follows a running analysis through
// the result stamps of the plug-in's and the viewer's runs alone (re-reading on a grown stamp,
// while no stamp exists, and once after the first poll), and its clipboard HTML is a complete
// table.
#include "MarkerTableView.h"

class MarkerTableModelICU;

class MarkerTableViewICU : public MarkerTableView
{
    Q_OBJECT

public:
    explicit MarkerTableViewICU(QWidget *parent = nullptr);

    void selectMarker(int markerId) { selectMarkerById(markerId); }
    void setDatabaseLost(bool lost) { setDatabaseError(lost); }

    // The two clipboard texts of the given selected indexes: the trend list's texts, the HTML
    // closed after its last row.
    static void clipboardTextsICU(const QModelIndexList &indexes, QString &html, QString &plain);

public slots:
    void slot_checkForNewResults();

public:
    MarkerTableModelICU *markerModel = nullptr;
    bool firstCheckPending = true;
    // The names the ICU display uses for the trend table's members.
    DBConnectionArgs &connectionArgs = dbConnectionArgs;
    int &ownSessionWorkUpId = sessionWorkUpId;
    std::vector<int> &savedSelection = savedSelectionIds;
    int &announcedMarkerId = lastSelectedMarkerId;
    boost::posix_time::ptime &lastSeenResultStamp = lastSeenResultTimeStamp;

protected:
    MarkerTableModel *createModel() override;
    void createDelegates() override;
    void makeClipboardTexts(const QModelIndexList &indexes, QString &html, QString &plain) override;
};
