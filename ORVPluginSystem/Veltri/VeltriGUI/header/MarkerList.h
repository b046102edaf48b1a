#pragma once
// MarkerList: the trend window's marker-list dock. Its contents come from the window's form: the
// tool button "filterTypeToolBtn" above the table view "markerListView" (MarkerTableView). The
// dock builds the type-filter menu (one CustomWidget entry per marker type plus "All types";
// Tovrane types have no entry and follow their Seizure base type), sends the filter to the table
// and, through the window, to the seizure strip, and relays the table's selection, visibility,
// jump and error signals. A type filter is a list of names: ["All types"] shows everything, an
// empty list nothing.
#include "DBConnectionArgs.h"
#include "ViewerRecords.h"

#include <QDockWidget>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <map>

#include "ui_CustomWidget.h"

class QMenu;
class QToolButton;
class QWidgetAction;
class MarkerTableView;

// One entry of the type-filter menu: the type's icon and name on a flat button and a check box.
// Clicking the button inverts the check box.
class CustomWidget : public QWidget, public Ui::customWidgetAction
{
    Q_OBJECT

public:
    // The menu action that shows the entry owns it, so it is made without a parent.
    explicit CustomWidget(QWidget *parent = nullptr);

signals:
    void sig_checkStateChanged();
    void sig_allTypesCheckStateChanged();

private slots:
    void slot_checkBoxToggled(bool isChecked);
    void slot_iconHolderTriggered();
};

struct FilterEntry
{
    QWidgetAction *action = nullptr;
    CustomWidget *widget = nullptr;
};

class MarkerList : public QDockWidget
{
    Q_OBJECT

public:
    explicit MarkerList(QWidget *parent = nullptr);

    int init();
    int initConnections();
    void setTypeFilters(const QStringList &stored);
    QStringList getTypeFilters() const;
    void refreshMarkerTable();

    // The settings text of a type filter (getTypeFilters): the names joined by ",", followed by
    // the Tovrane pair of every Seizure base type the list holds exactly.
    static QString typeFiltersSettingText(const QStringList &typeFilters);
    // The Tovrane pair of a Seizure base type; empty for every other name.
    static QString tovranePair(const QString &typeName);

protected:
    void closeEvent(QCloseEvent *event) override;
    // The types ticked when the menu is first built: the trend detector's seizure types.
    virtual bool startsChosen(const QString &typeName) const;

signals:
    void sig_sendGUIError(QString error);
    void sig_scrollToThisMarker(int markerPrimID);
    void sig_jumpToEEG(QString timeStrToJump);
    void sig_setMarkerWindowUnchecked();
    void sig_closeRecording();
    void sig_selectMarkerInPlot(int primMarkerID);
    void sig_visibleMarkers(QVector<int> visibleIndices);
    void sig_selectMarker(int markerID);
    void sig_updateTypeFilter(QStringList typeFilters);

public slots:
    void slot_sendMarkerTypes(QStringList types);

private slots:
    void slot_exit();
    void slot_shownRows(int rows);
    void slot_typeFilterCheckStateChanged();
    void slot_allTypesFilterCheckStateChanged();
    void slot_filterTriggered();

public:
    MarkerTableView *markerTableView = nullptr;
    QToolButton *filterButton = nullptr;
    QMenu *filterMenu = nullptr;
    std::map<QString, FilterEntry> filterEntries;
    std::map<QString, s_markerType> markerTypes;
    DBConnectionArgs dbConnectionArgs;
    QString connectionNamePrefix;
    int sessionWorkUpId = 0;
    int sessionId = 0;

private:
    FilterEntry addEntry(const QString &name, const QIcon &icon, const char *slot);
    void showFilterOnButton(const QString &text, const QIcon &icon);
};
