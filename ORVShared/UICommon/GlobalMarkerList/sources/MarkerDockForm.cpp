#include "MarkerDockForm.h"

#include "MarkerList.h"
#include "MarkerListTableView.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QToolButton>

void Ui::markerListDock::setupUi(MarkerList *dock)
{
    dock->setObjectName(QStringLiteral("globalMarkerList"));
    dock->setMinimumSize(130, 158);
    dock->setBaseSize(450, 0);
    dock->setAcceptDrops(true);
    dock->setAllowedAreas(Qt::RightDockWidgetArea);
    dockWidgetContents = new QWidget();
    dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    gridLayout_2 = new QGridLayout(dockWidgetContents);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(0);
    gridLayout_2->setContentsMargins(0, 0, 0, 0);

    filterTypeToolBtn = new QToolButton(dockWidgetContents);
    filterTypeToolBtn->setObjectName(QStringLiteral("filterTypeToolBtn"));
    filterTypeToolBtn->setSizePolicy(QSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed));
    filterTypeToolBtn->setMinimumWidth(130);
    filterTypeToolBtn->setMaximumSize(130, 22);
    QIcon icon;
    icon.addFile(QStringLiteral(":/file_/Resources/Viewer/multifiltericon.png"), QSize(), QIcon::Normal, QIcon::Off);
    filterTypeToolBtn->setIcon(icon);
    filterTypeToolBtn->setIconSize(QSize(16, 16));
    filterTypeToolBtn->setCheckable(false);
    filterTypeToolBtn->setPopupMode(QToolButton::MenuButtonPopup);
    filterTypeToolBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    filterTypeToolBtn->setAutoRaise(false);
    gridLayout_2->addWidget(filterTypeToolBtn, 0, 0);

    markerListView = new MarkerListTableView(dockWidgetContents);
    markerListView->setObjectName(QStringLiteral("markerListView"));
    markerListView->setMinimumSize(50, 0);
    markerListView->setStyleSheet(QStringLiteral("QTableView\n{\n\tselection-background-color: #55aaff;\n}"));
    markerListView->setFrameShape(QFrame::NoFrame);
    markerListView->setFrameShadow(QFrame::Plain);
    markerListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    markerListView->setDragDropOverwriteMode(false);
    markerListView->setProperty("showDropIndicator", QVariant(false));
    markerListView->setAlternatingRowColors(true);
    markerListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    markerListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    markerListView->setSortingEnabled(true);
    markerListView->horizontalHeader()->setMinimumSectionSize(35);
    markerListView->horizontalHeader()->setDefaultSectionSize(130);
    markerListView->verticalHeader()->setVisible(false);
    gridLayout_2->addWidget(markerListView, 1, 0);
    dock->setWidget(dockWidgetContents);
}
