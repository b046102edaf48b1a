// The type filter of the marker dock: its menu, built from the view's marker types, and the
// ticks that travel as a list of type names to the view and into the user's settings.
#include "MarkerList.h"

#include "CustomWidget.h"
#include "EncryptedJsonSettings.h"
#include "MarkerTypeIcons.h"
#include "SettingsPaths.h"
#include "ViewerRunningMode.h"

#include <QCheckBox>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QWidgetAction>
#include <QtDebug>

#include <algorithm>
#include <new>

namespace {

// This text is the label of the top entry, its key in typeFilterEntries, and the one name that
// stands for the whole filter when stored and sent. It is not passed through tr(): a translated
// text would no longer match the name kept in the settings.
const QString kAllTypes = QStringLiteral("All types");
const QString kMultiFilterIcon = QStringLiteral(":file_/Resources/Viewer/multifiltericon.png");
const QString kTypeFiltersKey = QStringLiteral("UserSettings/TypeFilters");

// A button takes "&" as the mark of its shortcut letter: a type name is shown as written.
QString buttonText(QString text)
{
    // The text is a copy, so the name that serves as key stays as it is. "A&B" becomes "A&&B",
    // which the button draws as "A&B".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Sets a tick without the checkbox telling its listeners. The two filter slots set each other's
// boxes and would otherwise start one another. The earlier block state is put back instead of
// plain false, so a block set by a caller stays in force.
void setTickQuietly(CustomWidget *widget, bool ticked)
{
    const bool blocked = widget->typeCheckbox->blockSignals(true);
    widget->typeCheckbox->setChecked(ticked);
    widget->typeCheckbox->blockSignals(blocked);
}

}  // namespace

// Gives a null pixmap for a name without a picture, and typeIcon relies on that to tell the types
// that have their own picture from the rest.
QPixmap MarkerList::markerTypePixmap(QString type)
{
    // Built once, on the first call, and holds only the resource paths. Keys must match the type
    // name exactly, case and spaces included. "FILE" is the key typeIcon uses for types that come
    // from a recording file and have no picture of their own.
    static const std::map<QString, QString> images{
        {QStringLiteral("Seizure-rhythmic"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_R_20x20.png")},
        {QStringLiteral("Seizure-rhythmic +"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_Rplus_20x20.png")},
        {QStringLiteral("Seizure-tachycardia"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_C_20x20.png")},
        {QStringLiteral("Seizure-tonic"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_T_20x20.png")},
        {QStringLiteral("Seizure-highSens"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_S_20x20.png")},
        {QStringLiteral("Seizure AC"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_S_20x20.png")},
        {QStringLiteral("Seizure ESE"), QStringLiteral(":file_/Resources/Viewer/vl_marker_icon_S_20x20.png")},
        {QStringLiteral("Pattern-Rhythmic-Delta-SW"), QStringLiteral(":file_/Resources/Viewer/pattern_deltaplus_20x20.png")},
        {QStringLiteral("Pattern-Rhythmic-Theta"), QStringLiteral(":file_/Resources/Viewer/pattern_theta_20x20.png")},
        {QStringLiteral("Pattern-Rhythmic-Alpha"), QStringLiteral(":file_/Resources/Viewer/pattern_alpha_20x20.png")},
        {QStringLiteral("Spike-Kalvo"), QStringLiteral(":file_/Resources/Viewer/kalvomarkertypeicon.png")},
        {QStringLiteral("Impedance"), QStringLiteral(":file_/Resources/Viewer/impedanceIcon_20x20.png")},
        {QStringLiteral("FILE"), QStringLiteral(":file_/Resources/Viewer/externalMarker_20x20.png")},
    };
    const auto found = images.find(type);
    return found == images.end() ? QPixmap() : QPixmap(found->second);
}

// Picks one of three looks: the type's own picture on its colour, the file picture with the type's
// letter, or a plain colour square with the letter. A name that is not in ruledMarkerTypes gets an
// empty icon.
QIcon MarkerList::typeIcon(const QString &name, bool forButton) const
{
    const auto found = ruledMarkerTypes.find(name);
    if (found == ruledMarkerTypes.end())
        return QIcon();
    const s_markerType &type = found->second;
    const QString letter = MarkerTypeIcons::symbolLetter(type.selectionType);
    QPixmap pixmap;
    // "Seizure-highSens" has its picture in the menu but not on the button, where it falls through
    // to the letter forms below. "FILE" is left out because its picture is only the background for
    // other types.
    const bool named = name != QLatin1String("FILE") && !markerTypePixmap(name).isNull() &&
                       !(forButton && name == QLatin1String("Seizure-highSens"));
    if (named) {
        pixmap = MarkerTypeIcons::squareWithPicture(type.color, markerTypePixmap(name));
    } else if (type.isRecordingFileType && name != QLatin1String("Impedance")) {
        // The letter is painted into this local pixmap, so the next type starts from a clean file
        // picture. The null test matters because a picture that failed to load cannot be painted
        // on.
        QPixmap file = markerTypePixmap(QStringLiteral("FILE"));
        if (!letter.isNull() && !file.isNull())
            MarkerTypeIcons::drawLetter(file, letter);
        pixmap = MarkerTypeIcons::squareWithPicture(type.color, file);
    } else {
        pixmap = MarkerTypeIcons::colorSquare(type.color);
        if (!letter.isNull())
            MarkerTypeIcons::drawLetter(pixmap, letter);
    }
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    return icon;
}

// Makes one menu row: the widget with icon, name and tick, and the action that carries it. Both
// out parameters are non-null only when the result is true is relied on by the caller, which
// enters them in typeFilterEntries after success alone. The row starts ticked if its own name or
// "All types" is in the filter.
bool MarkerList::createActionFilterWidgets(const QString name, QIcon icon, QStringList typeFilters, QMenu *menu,
                                           CustomWidget **widget, QWidgetAction **action)
{
    *widget = new (std::nothrow) CustomWidget(menu);
    if (!*widget) {
        qCritical().noquote() << "MarkerList::createActionFilterWidgets - allocation failed.";
        return false;
    }
    (*widget)->iconHolder->setText(buttonText(name));
    (*widget)->iconHolder->setIcon(icon);
    (*widget)->typeCheckbox->setChecked(typeFilters.contains(name) || typeFilters.contains(kAllTypes));
    // Connected after the tick has been restored. The other way round, the slot could run while
    // the menu is half built and store a filter that lacks the types still to come.
    if (!connect(*widget, &CustomWidget::sig_checkStateChanged, this, &MarkerList::slot_typeFilterCheckStateChanged)) {
        qCritical().noquote() << "MarkerList::createActionFilterWidgets - SIGNAL/SLOT connection failed.";
        return false;
    }
    *action = new (std::nothrow) QWidgetAction(menu);
    if (!*action) {
        qCritical().noquote() << "MarkerList::createActionFilterWidgets - allocation failed.";
        return false;
    }
    (*action)->setText(name);
    (*action)->setDefaultWidget(*widget);
    (*action)->setCheckable(true);
    return true;
}

// Rebuilds the menu from nothing for the given types and restores the stored ticks. If an object
// cannot be made or connected, it emits sig_terminate and returns at once, before the button gets
// the menu or a filter is sent.
void MarkerList::slot_sendRuledMarkerTypes(QStringList markerTypes)
{
    // The actions are children of the menu and go with it, so the pointers in typeFilterEntries
    // are stale from here on. The entries are cleared before anything can look one up.
    delete typeFilterMenu;
    typeFilterMenu = nullptr;
    filterTypeToolBtn = nullptr;
    typeFilterEntries.clear();

    QString stored;
    {
        // The braces end this settings object before the slot called at the end opens the same
        // file again to write.
        EncryptedJsonSettings settings(userConfigFilePath(viewerConfigName));
        stored = settings.value(kTypeFiltersKey, QString()).toString();
    }
    // An empty text splits into one empty name, not into an empty list. With nothing stored yet,
    // no named type is therefore ticked.
    QStringList storedFilter = stored.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // The names are joined by "," when stored: a ticked name that holds a comma itself comes
    // back in pieces. It is found whole between the separators (or the text's ends).
    const QString bounded = QLatin1Char(',') + stored + QLatin1Char(',');
    // For a type "A,B" and the stored text "A,B,C", the split gives A, B and C. The bounded text
    // ",A,B,C," contains ",A,B,", so "A,B" is added and its box is ticked. The added commas let a
    // name match at either end of the text, and keep "A,B" from matching inside "A,BC".
    for (const QString &name : markerTypes)
        if (name.contains(QLatin1Char(',')) && !storedFilter.contains(name) &&
            bounded.contains(QLatin1Char(',') + name + QLatin1Char(','), Qt::CaseSensitive))
            storedFilter << name;

    // The button is found by its object name and may be null. showFilterOnButton and the setMenu
    // step below both allow for that, so the entries and the filter work without it.
    filterTypeToolBtn = findChild<QToolButton *>(QStringLiteral("filterTypeToolBtn"));
    typeFilterMenu = new (std::nothrow) QMenu(this);
    if (!typeFilterMenu) {
        qCritical().noquote() << "MarkerList::slot_sendRuledMarkerTypes - allocation failed.";
        emit sig_terminate();
        return;
    }
    showFilterOnButton(kAllTypes, QIcon(kMultiFilterIcon));

    auto *allWidget = new (std::nothrow) CustomWidget(typeFilterMenu);
    if (!allWidget) {
        qCritical().noquote() << "MarkerList::slot_sendRuledMarkerTypes - allocation failed.";
        emit sig_terminate();
        return;
    }
    allWidget->iconHolder->setText(kAllTypes);
    allWidget->iconHolder->setIcon(QIcon(kMultiFilterIcon));
    allWidget->typeCheckbox->setChecked(storedFilter.contains(kAllTypes));
    if (!connect(allWidget, &CustomWidget::sig_checkStateChanged, this, &MarkerList::slot_allTypesFilterCheckStateChanged)) {
        qCritical().noquote() << "MarkerList::slot_sendRuledMarkerTypes - SIGNAL/SLOT connection failed.";
        emit sig_terminate();
        return;
    }
    auto *allAction = new (std::nothrow) QWidgetAction(typeFilterMenu);
    if (!allAction) {
        qCritical().noquote() << "MarkerList::slot_sendRuledMarkerTypes - allocation failed.";
        emit sig_terminate();
        return;
    }
    allAction->setCheckable(true);
    allAction->setDefaultWidget(allWidget);
    allAction->setText(kAllTypes);
    typeFilterEntries[kAllTypes] = TypeFilterEntry{allAction, allWidget};
    typeFilterMenu->addAction(allAction);
    typeFilterMenu->addSeparator();

    // Names the catalogue does not know (a type configured in no settings group) get no entry;
    // a type configured in several groups is one entry with the values the catalogue kept.
    auto known = [this](const QString &name) { return ruledMarkerTypes.find(name) != ruledMarkerTypes.end(); };
    // True only for types the catalogue knows, so a caller may read the type with at() after it.
    auto fromFile = [this](const QString &name) {
        const auto found = ruledMarkerTypes.find(name);
        return found != ruledMarkerTypes.end() && found->second.isRecordingFileType;
    };
    static const QStringList seizureNames{QStringLiteral("Seizure-rhythmic"), QStringLiteral("Seizure-rhythmic +"),
                                          QStringLiteral("Seizure-tachycardia"), QStringLiteral("Seizure-tonic"),
                                          QStringLiteral("Seizure-highSens")};
    static const QStringList acEseNames{QStringLiteral("Seizure AC"), QStringLiteral("Seizure ESE")};
    static const QStringList patternNames{QStringLiteral("Pattern-Rhythmic-Delta-SW"),
                                          QStringLiteral("Pattern-Rhythmic-Theta"),
                                          QStringLiteral("Pattern-Rhythmic-Alpha")};
    static const QStringList tovraneNames{QStringLiteral("Tovrane-rhythmic"), QStringLiteral("Tovrane-rhythmic +"),
                                          QStringLiteral("Tovrane-tachycardia"), QStringLiteral("Tovrane-tonic")};
    QStringList seizures, acEse, patterns, spikes, others, last;
    // Only running mode 0 offers the ordinary types. In other modes the menu holds "All types",
    // "Impedance" and the types from recording files. The first matching test decides the group,
    // and the Tovrane names are dropped here.
    if (runningMode == 0) {
        for (const QString &name : markerTypes) {
            if (!known(name))
                continue;
            if (seizureNames.contains(name))
                seizures << name;
            else if (acEseNames.contains(name))
                acEse << name;
            else if (patternNames.contains(name))
                continue;  // placed below in their fixed order
            else if (name == QLatin1String("Spike-Kalvo"))
                spikes << name;
            else if (name == QLatin1String("Impedance") || tovraneNames.contains(name))
                continue;
            else if (!fromFile(name))
                others << name;
        }
        // Loops over the fixed names and not over markerTypes, so Delta-SW, Theta and Alpha keep
        // this order whatever order the view sends.
        for (const QString &name : patternNames)
            if (markerTypes.contains(name) && known(name))
                patterns << name;
    }
    // "Impedance" is taken by name ahead of the file types and left out of the loop after it, so
    // it appears once even if the catalogue marks it as a recording file type.
    if (markerTypes.contains(QStringLiteral("Impedance")) && known(QStringLiteral("Impedance")))
        last << QStringLiteral("Impedance");
    for (const QString &name : markerTypes)
        if (fromFile(name) && name != QLatin1String("Impedance"))
            last << name;

    // Without a view the format is empty, and a recording file type then passes the test below
    // only if its group is empty too.
    const QString dataFormat = markerListView ? markerListView->getCurrentDataFormat() : QString();
    // Adds the rows of one group in list order. On failure it has already emitted sig_terminate,
    // so the callers only have to return.
    auto addGroup = [&](const QStringList &names, bool separator) {
        for (const QString &name : names) {
            // A type from a recording file is offered only when its group equals the format of the
            // current data, ignoring case: group "edf" passes for format "EDF". "Impedance" is
            // exempt.
            if (fromFile(name) && name != QLatin1String("Impedance") &&
                ruledMarkerTypes.at(name).recordingFileGroup.compare(dataFormat, Qt::CaseInsensitive) != 0)
                continue;
            CustomWidget *widget = nullptr;
            QWidgetAction *action = nullptr;
            if (!createActionFilterWidgets(name, typeIcon(name, false), storedFilter, typeFilterMenu, &widget, &action)) {
                qCritical().noquote()
                    << "MarkerList::slot_sendRuledMarkerTypes - Function createActionFilterWidgets() returned with error.";
                emit sig_terminate();
                return false;
            }
            // Entered only once both pointers are set. The other methods use widget and
            // typeCheckbox of an entry without a null test and depend on this.
            typeFilterEntries[name] = TypeFilterEntry{action, widget};
            typeFilterMenu->addAction(action);
        }
        if (separator && !names.isEmpty())
            typeFilterMenu->addSeparator();
        return true;
    };
    // The order in this list is the order of the groups in the menu.
    for (const QStringList *group : {&seizures, &acEse, &patterns, &spikes, &others})
        if (!addGroup(*group, true))
            return;
    if (!addGroup(last, false))
        return;

    if (filterTypeToolBtn)
        filterTypeToolBtn->setMenu(typeFilterMenu);
    // The filter goes out first as stored, then the slot works it out again from the ticks, stores
    // it and sends it. With "A,B" stored and no entry for B, the view first gets A and B, then
    // only A, provided another type is left unticked.
    emit sig_updateTypeFilter(storedFilter);
    slot_typeFilterCheckStateChanged();
}

// Text and icon are set before the size hint is read, because the hint depends on them. The cap is
// worked out anew each time: a hint of 110 gives 130, a hint of 170 gives 170, and a short text
// later brings it back to 130.
void MarkerList::showFilterOnButton(const QString &text, const QIcon &icon)
{
    if (!filterTypeToolBtn)
        return;
    filterTypeToolBtn->setText(buttonText(text));
    filterTypeToolBtn->setIcon(icon);
    // A button of a capped width may grow to what its icon, text and arrow need in its font: at 130
    // pixels a type's name, or "Types selected" in a larger font, was cut at both ends.
    if (filterTypeToolBtn->maximumWidth() < QWIDGETSIZE_MAX)
        filterTypeToolBtn->setMaximumWidth(std::max(130, filterTypeToolBtn->sizeHint().width()));
}

// An empty filter is stored as empty text, which the next build of the menu reads as no type
// ticked.
void MarkerList::storeTypeFilter(const QStringList &filter)
{
    EncryptedJsonSettings settings(userConfigFilePath(viewerConfigName));
    settings.setValue(kTypeFiltersKey, filter.join(QLatin1Char(',')));
}

// Runs after a type's box has changed and once at the end of each menu build. It derives the whole
// filter from the boxes, so no separate copy has to be kept in step.
void MarkerList::slot_typeFilterCheckStateChanged()
{
    const auto all = typeFilterEntries.find(kAllTypes);
    if (all == typeFilterEntries.end())
        return;
    // Stays true if there is no type entry at all, and the filter is then "All types".
    bool everyTicked = true;
    QStringList ticked;
    for (const auto &entry : typeFilterEntries) {
        if (entry.first == kAllTypes)
            continue;
        if (entry.second.widget->typeCheckbox->isChecked())
            ticked << entry.first;
        else
            everyTicked = false;
    }
    // Must be quiet: unticking one type also unticks "All types", and if that were heard,
    // slot_allTypesFilterCheckStateChanged would clear the other types as well.
    setTickQuietly(all->second.widget, everyTicked);
    QStringList filter;
    if (everyTicked) {
        filter << kAllTypes;
        showFilterOnButton(kAllTypes, QIcon(kMultiFilterIcon));
    } else {
        // With three types and one ticked, the button shows that type's name and icon. With two
        // ticked it shows the general text, and the names travel only in the filter.
        filter = ticked;
        if (ticked.size() == 1)
            showFilterOnButton(ticked.first(), typeIcon(ticked.first(), true));
        else if (ticked.isEmpty())
            showFilterOnButton(tr("No types"), QIcon(kMultiFilterIcon));
        else
            showFilterOnButton(tr("Types selected"), QIcon(kMultiFilterIcon));
    }
    storeTypeFilter(filter);
    emit sig_updateTypeFilter(filter);
}

// Copies the state of the "All types" box to every type. The type boxes are set quietly, so one
// click stores and sends the filter once and not once per type.
void MarkerList::slot_allTypesFilterCheckStateChanged()
{
    const auto all = typeFilterEntries.find(kAllTypes);
    if (all == typeFilterEntries.end())
        return;
    const bool ticked = all->second.widget->typeCheckbox->isChecked();
    for (const auto &entry : typeFilterEntries)
        if (entry.first != kAllTypes)
            setTickQuietly(entry.second.widget, ticked);
    QStringList filter;
    if (ticked) {
        showFilterOnButton(kAllTypes, QIcon(kMultiFilterIcon));
        filter << kAllTypes;
    } else {
        showFilterOnButton(tr("No types"), QIcon(kMultiFilterIcon));
    }
    emit sig_updateTypeFilter(filter);
    storeTypeFilter(filter);
}

// Only adds ticks and never removes one; an empty list changes nothing. The boxes are set with
// their signals on, so the filter slots update button, settings and view. A name without an entry
// is passed over.
void MarkerList::slot_changeTypeToDisplayFromOutside(QStringList types)
{
    if (types.isEmpty())
        return;
    // "All types" overrides other names in the list. Ticking its box lets
    // slot_allTypesFilterCheckStateChanged tick the rest.
    if (types.contains(kAllTypes)) {
        const auto all = typeFilterEntries.find(kAllTypes);
        if (all != typeFilterEntries.end() && !all->second.widget->typeCheckbox->isChecked())
            all->second.widget->typeCheckbox->setChecked(true);
        return;
    }
    for (const QString &name : types) {
        const auto entry = typeFilterEntries.find(name);
        if (entry != typeFilterEntries.end())
            entry->second.widget->typeCheckbox->setChecked(true);
    }
}

// Ticks the box of one type if it is open, with signals on so that the new filter is stored and
// sent. It does nothing without a view or for a type that has no entry.
void MarkerList::checkTypeFilter(QString markerType)
{
    if (!markerListView)
        return;
    const auto entry = typeFilterEntries.find(markerType);
    if (entry != typeFilterEntries.end() && !entry->second.widget->typeCheckbox->isChecked())
        entry->second.widget->typeCheckbox->setChecked(true);
}

// Returns the same form that is stored and sent: "All types" alone, or the ticked names. An empty
// list means that nothing is ticked or that no menu has been built.
QStringList MarkerList::getCurrentTypeFilters()
{
    const auto all = typeFilterEntries.find(kAllTypes);
    if (all != typeFilterEntries.end() && all->second.widget->typeCheckbox->isChecked())
        return QStringList{kAllTypes};
    QStringList ticked;
    for (const auto &entry : typeFilterEntries)
        if (entry.first != kAllTypes && entry.second.widget->typeCheckbox->isChecked())
            ticked << entry.first;
    return ticked;
}

// showMenu() returns only after the menu has been closed, so code after a call to this slot waits
// for the user.
void MarkerList::slot_filterTriggered()
{
    if (typeFilterMenu && filterTypeToolBtn)
        filterTypeToolBtn->showMenu();
}
