#pragma once
// The marker dock as the viewer's main window form builds it: the contents widget with the type
// filter button above the marker view, the view set up as the window's form describes it.
// Windows that host the dock call setupUi once, right after constructing the dock.
class MarkerList;
class MarkerListTableView;
class QGridLayout;
class QToolButton;
class QWidget;

namespace Ui {

class markerListDock
{
public:
    QWidget *dockWidgetContents = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QToolButton *filterTypeToolBtn = nullptr;
    MarkerListTableView *markerListView = nullptr;

    void setupUi(MarkerList *dock);
};

}  // namespace Ui
