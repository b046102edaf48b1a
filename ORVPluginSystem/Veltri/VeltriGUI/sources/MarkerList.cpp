/*
 * Runs the dock with the marker table and the menu that filters it by marker type. init finds the
 * table view, wires it, passes the database settings on, and builds one menu entry per type from
 * the types the view's model has read. The check boxes of these entries hold the state of the
 * filter: a change leads to one of two slots, which bring "All types" and the single entries into
 * line, relabel the button and emit sig_updateTypeFilter, to which the table view is connected.
 * Where code sets boxes only to bring them into line, signal blockers keep these slots from
 * running again.
 */
#include "MarkerList.h"

#include "MarkerTableDelegates.h"
#include "MarkerTableModel.h"
#include "MarkerTableView.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidgetAction>
#include <QtDebug>

#include <algorithm>

namespace {

// Used as the entry's text, as its key in filterEntries, and as the single name in an emitted
// filter when everything is chosen.
const QString kAllTypes = QStringLiteral("All types");

const QString &multiFilterIcon()
{
    static const QString path = QStringLiteral(":file_/Resources/Viewer/multifiltericon.png");
    return path;
}

// The five detections of the seizure analysis and the Tovrane pairs of the first four.
bool isSeizureName(const QString &name)
{
    // Whole names are compared, so each variant with a plus sign needs its own place in the list.
    static const QStringList names{QStringLiteral("Seizure-rhythmic"),    QStringLiteral("Seizure-rhythmic +"),
                                   QStringLiteral("Seizure-tachycardia"), QStringLiteral("Seizure-tonic"),
                                   QStringLiteral("Seizure-highSens"),    QStringLiteral("Tovrane-rhythmic"),
                                   QStringLiteral("Tovrane-rhythmic +"),  QStringLiteral("Tovrane-tachycardia"),
                                   QStringLiteral("Tovrane-tonic")};
    return names.contains(name);
}

}  // namespace

// The parent argument is not used. The widget starts without a parent and goes to a QWidgetAction
// in addEntry, which owns it from then on.
CustomWidget::CustomWidget(QWidget *) : QWidget(nullptr)
{
    setupUi(this);
    connect(typeCheckbox, SIGNAL(toggled(bool)), this, SLOT(slot_checkBoxToggled(bool)));
    // A click, not the release: a press dragged off the icon before it is let go changes nothing.
    connect(iconHolder, SIGNAL(clicked()), this, SLOT(slot_iconHolderTriggered()));
}

void CustomWidget::slot_checkBoxToggled(bool)
{
    emit sig_checkStateChanged();
}

void CustomWidget::slot_iconHolderTriggered()
{
    // Changing the box raises its toggled signal, so a click on the icon reaches the filter by the
    // same path as a click on the box.
    typeCheckbox->setChecked(!typeCheckbox->isChecked());
}

MarkerList::MarkerList(QWidget *parent) : QDockWidget(parent)
{
    setAllowedAreas(Qt::RightDockWidgetArea);
}

// The menu offers no entry of its own for these pairs, so the filter adds them through this lookup
// when their seizure type is checked. A type without a pair, such as "Seizure-highSens", gives an
// empty string.
QString MarkerList::tovranePair(const QString &typeName)
{
    static const std::map<QString, QString> pairs{
        {QStringLiteral("Seizure-rhythmic"), QStringLiteral("Tovrane-rhythmic")},
        {QStringLiteral("Seizure-rhythmic +"), QStringLiteral("Tovrane-rhythmic +")},
        {QStringLiteral("Seizure-tachycardia"), QStringLiteral("Tovrane-tachycardia")},
        {QStringLiteral("Seizure-tonic"), QStringLiteral("Tovrane-tonic")}};
    const auto found = pairs.find(typeName);
    return found == pairs.end() ? QString() : found->second;
}

QString MarkerList::typeFiltersSettingText(const QStringList &typeFilters)
{
    // Only names chosen exactly bring their pair: "Seizure-rhythmic +" does not choose
    // "Seizure-rhythmic", so it must not bring "Tovrane-rhythmic" back with it.
    QStringList names = typeFilters;
    // Pairs are appended after all chosen names: "Seizure-tonic" alone becomes
    // "Seizure-tonic,Tovrane-tonic".
    for (const QString &base : {QStringLiteral("Seizure-rhythmic"), QStringLiteral("Seizure-rhythmic +"),
                                QStringLiteral("Seizure-tachycardia"), QStringLiteral("Seizure-tonic")})
        if (typeFilters.contains(base))
            names << tovranePair(base);
    return names.join(QLatin1Char(','));
}

// Decides which entries init leaves checked; the other types start unchecked.
bool MarkerList::startsChosen(const QString &typeName) const
{
    return isSeizureName(typeName);
}

int MarkerList::initConnections()
{
    // Results are gathered with &=, which does not short-circuit, so the later connections are
    // still made when an earlier one fails. One failure, or a missing filter button, makes the
    // whole method return -1.
    bool ok = connect(this, SIGNAL(sig_selectMarker(int)), markerTableView, SLOT(slot_changeMarkerSelection(int)));
    ok &= static_cast<bool>(
        connect(markerTableView, SIGNAL(sig_selectMarkerInPlot(int)), this, SIGNAL(sig_selectMarkerInPlot(int))));
    ok &= static_cast<bool>(
        connect(markerTableView, SIGNAL(sig_visibleMarkers(QVector<int>)), this, SIGNAL(sig_visibleMarkers(QVector<int>))));
    ok &= static_cast<bool>(connect(markerTableView, SIGNAL(sig_jumpToEEG(QString)), this, SIGNAL(sig_jumpToEEG(QString))));
    ok &= static_cast<bool>(
        connect(markerTableView, SIGNAL(sig_sendGUIError(QString)), this, SIGNAL(sig_sendGUIError(QString))));
    ok &= static_cast<bool>(
        connect(this, SIGNAL(sig_updateTypeFilter(QStringList)), markerTableView, SLOT(slot_typeToDisplayChanged(QStringList))));
    auto *button = findChild<QToolButton *>(QStringLiteral("filterTypeToolBtn"));
    // As the entries' icons: a press dragged off the button opens no menu.
    ok &= button && static_cast<bool>(connect(button, SIGNAL(clicked()), this, SLOT(slot_filterTriggered())));
    if (!ok) {
        qCritical().noquote() << "MarkerList::initConnections -> not all connects are sucessful. ";
        return -1;
    }
    return 0;
}

int MarkerList::init()
{
    markerTableView = findChild<MarkerTableView *>(QStringLiteral("markerListView"));
    // A form without the table view is no error: init ends with 0 and no filter menu is built. The
    // pointer then stays null, which refreshMarkerTable checks for.
    if (!markerTableView)
        return 0;
    // Wired before the view's init, so that whatever the view emits while it starts already has
    // its receivers.
    if (initConnections() != 0) {
        qCritical().noquote() << "MarkerList::initMarkerList -> function call initConnections() failed ";
        return -1;
    }
    // Handed over before the view's init, so the dock's own connection values and session numbers
    // must be set before this method is called.
    markerTableView->dbConnectionArgs = dbConnectionArgs;
    markerTableView->connectionNamePrefix = connectionNamePrefix;
    markerTableView->sessionWorkUpId = sessionWorkUpId;
    markerTableView->sessionId = sessionId;
    if (!markerTableView->init()) {
        qCritical().noquote() << "MarkerList::init -> function call init() failed ";
        return -1;
    }
    // Has to come before the menu is built, because slot_sendMarkerTypes looks up in markerTypes
    // which types are external and which icons they get.
    markerTypes = markerTableView->model->markerTypes;
    QStringList names;
    for (const auto &entry : markerTypes)
        names << entry.first;
    slot_sendMarkerTypes(names);

    QStringList seizureNames;
    // Entries start checked, so only the types that are not to start chosen are changed. Their
    // boxes are not blocked: each one cleared runs slot_typeFilterCheckStateChanged, which also
    // clears "All types" and renews the button's text.
    for (auto &entry : filterEntries) {
        if (entry.first == kAllTypes)
            continue;
        if (startsChosen(entry.first))
            seizureNames << entry.first;
        else
            entry.second.widget->typeCheckbox->setChecked(false);
    }
    emit sig_updateTypeFilter(seizureNames);
    return 0;
}

FilterEntry MarkerList::addEntry(const QString &name, const QIcon &icon, const char *slot)
{
    FilterEntry entry;
    entry.widget = new CustomWidget(this);
    entry.widget->iconHolder->setText(name);
    entry.widget->iconHolder->setIcon(icon);
    // Checked before the connection below is made, so building the menu does not send a filter for
    // each entry.
    entry.widget->typeCheckbox->setChecked(true);
    // The "All types" entry passes no slot, because its caller makes that connection and handles
    // its failure.
    if (slot)
        connect(entry.widget, SIGNAL(sig_checkStateChanged()), this, slot);
    // The action is a child of the menu and owns the entry's widget, so deleting the menu deletes
    // both.
    entry.action = new QWidgetAction(filterMenu);
    entry.action->setCheckable(true);
    entry.action->setText(name);
    entry.action->setDefaultWidget(entry.widget);
    filterEntries[name] = entry;
    filterMenu->addAction(entry.action);
    return entry;
}

void MarkerList::slot_sendMarkerTypes(QStringList types)
{
    // The entries hold plain pointers to actions and widgets that go with the menu, so the map is
    // cleared along with it before new entries are made.
    delete filterMenu;
    filterMenu = nullptr;
    filterEntries.clear();
    filterButton = findChild<QToolButton *>(QStringLiteral("filterTypeToolBtn"));
    filterMenu = new QMenu(this);
    if (filterButton) {
        filterButton->setText(kAllTypes);
        filterButton->setIcon(QIcon(multiFilterIcon()));
    }
    const FilterEntry all = addEntry(kAllTypes, QIcon(multiFilterIcon()), nullptr);
    if (!connect(all.widget, SIGNAL(sig_checkStateChanged()), this, SLOT(slot_allTypesFilterCheckStateChanged()))) {
        const QString text = QStringLiteral("MarkerList::slot_sendRuledMarkerTypes - signal / slot connection not successful.");
        qCritical().noquote() << text;
        emit sig_sendGUIError(text);
        return;
    }
    auto isExternal = [this](const QString &name) {
        const auto found = markerTypes.find(name);
        return found != markerTypes.end() && found->second.isRecordingFileType;
    };
    auto icon = [this](const QString &name) {
        const QPixmap pixmap = VeltriMarkerIcons::typePixmap(name, markerTypes);
        return pixmap.isNull() ? QIcon() : QIcon(pixmap);
    };
    // The menu is filled in two passes: first the plug-in's own types, then, after a separator,
    // the external ones and "Impedance". With "Impedance", "Seizure-tonic" and "Tovrane-tonic",
    // none of them external, it reads "All types", "Seizure-tonic", "Impedance". The separator is
    // missing there, as only an external type brings it.
    bool anyExternal = false;
    for (const QString &name : types) {
        if (isExternal(name)) {
            anyExternal = true;
            continue;
        }
        if (name == QLatin1String("Impedance") || name.contains(QLatin1String("Tovrane")))
            continue;
        addEntry(name, icon(name), SLOT(slot_typeFilterCheckStateChanged()));
    }
    if (anyExternal)
        filterMenu->addSeparator();
    for (const QString &name : types)
        if (isExternal(name) || name == QLatin1String("Impedance"))
            addEntry(name, icon(name), SLOT(slot_typeFilterCheckStateChanged()));
    if (filterButton)
        filterButton->setMenu(filterMenu);
    // Matches the boxes, which are all checked at this point; init narrows the choice afterwards.
    emit sig_updateTypeFilter(QStringList{kAllTypes});
}

void MarkerList::showFilterOnButton(const QString &text, const QIcon &icon)
{
    if (!filterButton)
        return;
    filterButton->setText(text);
    filterButton->setIcon(icon);
    // A button of a capped width may grow to what its icon, text and arrow need in its font: at 130
    // pixels a type's name or "Types selected" was cut at both ends.
    if (filterButton->maximumWidth() < QWIDGETSIZE_MAX)
        filterButton->setMaximumWidth(std::max(130, filterButton->sizeHint().width()));
}

// Works out the filter anew from all boxes rather than from the one that changed, so
// setTypeFilters can call it as well after setting several at once.
void MarkerList::slot_typeFilterCheckStateChanged()
{
    const auto allEntry = filterEntries.find(kAllTypes);
    bool everyChecked = true;
    QStringList filter;
    // Kept apart from filter because pairs must not count for the button. With only
    // "Seizure-tonic" checked, filter holds two names, "Seizure-tonic" and "Tovrane-tonic", but
    // the button still shows the one type with its icon.
    QStringList checkedNames;
    for (const auto &entry : filterEntries) {
        if (entry.first == kAllTypes)
            continue;
        if (!entry.second.widget->typeCheckbox->isChecked()) {
            everyChecked = false;
            continue;
        }
        checkedNames << entry.first;
        filter << entry.first;
        const QString pair = tovranePair(entry.first);
        if (!pair.isEmpty())
            filter << pair;
    }
    if (allEntry != filterEntries.end()) {
        // Without the blocker, clearing one type would clear "All types", whose slot would then
        // clear every other type too.
        const QSignalBlocker block(allEntry->second.widget->typeCheckbox);
        allEntry->second.widget->typeCheckbox->setChecked(everyChecked);
    }
    if (allEntry != filterEntries.end() && allEntry->second.widget->typeCheckbox->isChecked()) {
        showFilterOnButton(kAllTypes, QIcon(multiFilterIcon()));
        // The single name replaces the list of types, in the form that
        // slot_allTypesFilterCheckStateChanged sends too.
        filter = QStringList{kAllTypes};
    } else if (checkedNames.size() == 1) {
        const QPixmap pixmap = VeltriMarkerIcons::typePixmap(checkedNames.first(), markerTypes);
        showFilterOnButton(checkedNames.first(), pixmap.isNull() ? QIcon() : QIcon(pixmap));
    } else if (checkedNames.size() > 1) {
        showFilterOnButton(tr("Types selected"), QIcon(multiFilterIcon()));
    } else {
        showFilterOnButton(tr("No types"), QIcon(multiFilterIcon()));
    }
    emit sig_updateTypeFilter(filter);
}

void MarkerList::slot_allTypesFilterCheckStateChanged()
{
    const auto allEntry = filterEntries.find(kAllTypes);
    if (allEntry == filterEntries.end())
        return;
    const bool checked = allEntry->second.widget->typeCheckbox->isChecked();
    for (auto &entry : filterEntries) {
        if (entry.first == kAllTypes)
            continue;
        // Blocked so that one filter goes out at the end instead of one for every entry that
        // changes.
        const QSignalBlocker block(entry.second.widget->typeCheckbox);
        entry.second.widget->typeCheckbox->setChecked(checked);
    }
    if (checked) {
        showFilterOnButton(kAllTypes, QIcon(multiFilterIcon()));
        emit sig_updateTypeFilter(QStringList{kAllTypes});
    } else {
        showFilterOnButton(tr("No types"), QIcon(multiFilterIcon()));
        // An empty list stands for no type chosen, as opposed to the list that holds only "All
        // types".
        emit sig_updateTypeFilter(QStringList());
    }
}

// Applies a stored choice to the menu. All entries are cleared first, so a type that is not in the
// list ends up unchecked. Needs the entries built by slot_sendMarkerTypes.
void MarkerList::setTypeFilters(const QStringList &stored)
{
    for (auto &entry : filterEntries) {
        {
            const QSignalBlocker block(entry.second.action);
            entry.second.action->setChecked(false);
        }
        const QSignalBlocker block(entry.second.widget->typeCheckbox);
        entry.second.widget->typeCheckbox->setChecked(false);
    }
    for (const QString &name : stored) {
        for (auto &entry : filterEntries) {
            // Case is ignored here. A stored name without an entry, such as the "Tovrane-tonic"
            // written by typeFiltersSettingText, matches nothing and changes no box.
            if (entry.first.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            {
                const QSignalBlocker block(entry.second.action);
                entry.second.action->setChecked(true);
            }
            const QSignalBlocker block(entry.second.widget->typeCheckbox);
            entry.second.widget->typeCheckbox->setChecked(true);
        }
    }
    const auto allEntry = filterEntries.find(kAllTypes);
    // A stored "All types" has checked only its own box so far. The single boxes must follow
    // before the slot below runs, as it derives "All types" from them and would clear it again.
    if (allEntry != filterEntries.end() && allEntry->second.widget->typeCheckbox->isChecked()) {
        for (auto &entry : filterEntries) {
            const QSignalBlocker block(entry.second.widget->typeCheckbox);
            entry.second.widget->typeCheckbox->setChecked(true);
        }
    }
    // The boxes were set with signals blocked, so the button's text and the "All types" box are
    // brought up to date here. Storing every type by name therefore ends with "All types" checked.
    slot_typeFilterCheckStateChanged();
    emit sig_updateTypeFilter(stored);
}

// Gives the names as the menu shows them, without their pairs; typeFiltersSettingText is what adds
// those. An empty list means that no type is checked.
QStringList MarkerList::getTypeFilters() const
{
    const auto allEntry = filterEntries.find(kAllTypes);
    if (allEntry != filterEntries.end() && allEntry->second.widget->typeCheckbox->isChecked())
        return QStringList{kAllTypes};
    QStringList names;
    for (const auto &entry : filterEntries)
        if (entry.first != kAllTypes && entry.second.widget->typeCheckbox->isChecked())
            names << entry.first;
    return names;
}

void MarkerList::refreshMarkerTable()
{
    if (!markerTableView || !markerTableView->model)
        return;
    // A re-read resets the model, which closes an open comment editor and drops what was typed
    // in it: while a comment is typed the re-read is left to the first poll after the editor is
    // closed, which takes the run as not yet seen.
    if (markerTableView->isEditing()) {
        // A default ptime is not-a-date-time, so it equals no real time stamp.
        markerTableView->lastSeenResultTimeStamp = boost::posix_time::ptime();
        return;
    }
    markerTableView->model->refresh();
}

// Closing only hides the dock, so its table and filter stay as they are. The signal lets the
// control that shows the list drop its check mark.
void MarkerList::closeEvent(QCloseEvent *event)
{
    hide();
    emit sig_setMarkerWindowUnchecked();
    event->accept();
}

void MarkerList::slot_exit()
{
    hide();
    emit sig_setMarkerWindowUnchecked();
}

void MarkerList::slot_shownRows(int rows)
{
    setWindowTitle(QStringLiteral("Markerlist (") + QString::number(rows) + QStringLiteral(" markers selected)"));
}

void MarkerList::slot_filterTriggered()
{
    // showMenu returns only once the menu has been closed, so code placed after it would wait for
    // the user.
    if (filterButton)
        filterButton->showMenu();
}
