// The marker dock: its set-up order, the relay between the viewer and the view on real engines,
// the rating filters of the Marwel layout, and the type filter menu with its stored ticks.
#include "MarkerList.h"
#include "MarkerDatabase.h"
#include "MarkerDockForm.h"
#include "MarkerRatingWidget.h"
#include "ModalAnswer.h"

#include "CustomWidget.h"
#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"
#include "TextEdit.h"
#include "ViewerRunningMode.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QKeySequence>
#include <QResource>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <functional>

using namespace MarkerTest;

namespace {

const QString kConfig = QStringLiteral("ORVViewer_V2_1");

QString storedTypeFilter()
{
    return EncryptedJsonSettings(userConfigFilePath(kConfig)).value(QStringLiteral("UserSettings/TypeFilters")).toString();
}

void storeTypeFilter(const QString &text)
{
    EncryptedJsonSettings settings(userConfigFilePath(kConfig));
    settings.setValue(QStringLiteral("UserSettings/TypeFilters"), text);
    settings.sync();
}

s_markerType type(const char *selection = "allChannels", bool fromFile = false, const char *group = "")
{
    s_markerType t;
    t.color = QColor(10, 120, 200);
    t.selectionType = QString::fromLatin1(selection);
    t.isRecordingFileType = fromFile;
    t.recordingFileGroup = QString::fromLatin1(group);
    return t;
}

// A dock built by its form, the view bound by hand: the filter menu needs no database.
struct FilterDock
{
    FilterDock()
    {
        QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
        form.setupUi(&dock);
        dock.markerListView = form.markerListView;
        dock.viewerConfigName = kConfig;
        dock.ruledMarkerTypes = {{QStringLiteral("Seizure-highSens"), type("allChannels__;__H")},
                                 {QStringLiteral("Seizure-tonic"), type()},
                                 {QStringLiteral("Pattern-Rhythmic-Alpha"), type()},
                                 {QStringLiteral("Pattern-Rhythmic-Delta-SW"), type()},
                                 {QStringLiteral("Pattern-Rhythmic-Theta"), type()},
                                 {QStringLiteral("Impedance"), type("allChannels", true, "Micromed")},
                                 {QStringLiteral("Tovrane-tonic"), type()},
                                 {QStringLiteral("Spike"), type("singleChannel__;__S")},
                                 {QStringLiteral("Undefined"), type()},
                                 {QStringLiteral("MM note"), type("allChannels", true, "Micromed")},
                                 {QStringLiteral("EDF note"), type("allChannels", true, "EDF")}};
        for (const auto &t : dock.ruledMarkerTypes)
            names << t.first;
        filters = std::make_unique<QSignalSpy>(&dock, &MarkerList::sig_updateTypeFilter);
        terminates = std::make_unique<QSignalSpy>(&dock, &MarkerList::sig_terminate);
    }
    QStringList menuOrder() const
    {
        QStringList order;
        for (QAction *a : dock.typeFilterMenu->actions())
            order << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return order;
    }
    bool ticked(const QString &name) const
    {
        return dock.typeFilterEntries.at(name).widget->typeCheckbox->isChecked();
    }
    QString buttonText() const { return form.filterTypeToolBtn->text(); }
    QStringList lastFilter() const { return filters->last().at(0).toStringList(); }

    MarkerList dock;
    Ui::markerListDock form;
    QStringList names;
    std::unique_ptr<QSignalSpy> filters;
    std::unique_ptr<QSignalSpy> terminates;
};

}  // namespace

TEST(MarkerListDock, TheFormBuildsTheDockAsTheWindowNamesIt)
{
    MarkerList dock;
    Ui::markerListDock form;
    form.setupUi(&dock);
    EXPECT_EQ(dock.objectName(), QStringLiteral("globalMarkerList"));
    EXPECT_EQ(dock.allowedAreas(), Qt::RightDockWidgetArea);
    EXPECT_EQ(dock.minimumSize(), QSize(130, 158));
    EXPECT_EQ(dock.findChild<QToolButton *>(QStringLiteral("filterTypeToolBtn"))->popupMode(),
              QToolButton::MenuButtonPopup);
    EXPECT_NE(dock.findChild<MarkerListTableView *>(QStringLiteral("markerListView")), nullptr);
    // Nothing is bound before a recording: the main window's calls do nothing and succeed.
    EXPECT_EQ(dock.initMarkerList(-1, 1, 1, false), 0);
    EXPECT_EQ(dock.markerListView, nullptr);
    EXPECT_FALSE(dock.connectionsInitialised);
    dock.clearMarkerList();
    dock.checkTypeFilter(QStringLiteral("Spike-Kalvo"));
}

TEST(MarkerListDock, TitleCountsTheShownRowsAndClosingOnlyHidesAndUnchecksOnce)
{
    MarkerList dock;
    QMetaObject::invokeMethod(&dock, "slot_shownRows", Q_ARG(int, 0));
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Markerlist (0 markers selected)"));
    QSignalSpy unchecked(&dock, &MarkerList::sig_setMarkerWindowUnchecked);
    dock.show();
    dock.close();
    EXPECT_FALSE(dock.isVisible());
    EXPECT_EQ(unchecked.count(), 1);
    dock.show();
    QMetaObject::invokeMethod(&dock, "slot_exit");
    EXPECT_EQ(unchecked.count(), 2);
}

TEST(MarkerListTypeFilter, StoredAllTypesTicksEveryEntryAndTheMenuKeepsItsGroups)
{
    storeTypeFilter(QStringLiteral("All types"));
    runningMode = 0;
    FilterDock f;
    f.form.markerListView->currentDataFormat = QStringLiteral("micromed");
    f.dock.slot_sendRuledMarkerTypes(f.names);
    ASSERT_NE(f.dock.typeFilterMenu, nullptr);
    // Patterns always Delta-SW, Theta, Alpha; Tovrane types and other vendors' types get no entry;
    // the vendor is matched without regard to case.
    EXPECT_EQ(f.menuOrder(),
              (QStringList{"All types", "|", "Seizure-highSens", "Seizure-tonic", "|", "Pattern-Rhythmic-Delta-SW",
                           "Pattern-Rhythmic-Theta", "Pattern-Rhythmic-Alpha", "|", "Spike", "Undefined", "|",
                           "Impedance", "MM note"}));
    for (const auto &entry : f.dock.typeFilterEntries)
        EXPECT_TRUE(entry.second.widget->typeCheckbox->isChecked()) << entry.first.toStdString();
    EXPECT_EQ(f.buttonText(), QStringLiteral("All types"));
    // A rebuild sends the stored list first and then the list the ticks give.
    ASSERT_EQ(f.filters->count(), 2);
    EXPECT_EQ(f.filters->at(0).at(0).toStringList(), QStringList{"All types"});
    EXPECT_EQ(f.lastFilter(), QStringList{"All types"});
    EXPECT_EQ(f.dock.getCurrentTypeFilters(), QStringList{"All types"});
    EXPECT_EQ(f.terminates->count(), 0);
}

// A press on a type's name in the filter menu that leaves the name before it is let go is
// cancelled: the type keeps its tick and the filter is not changed. A whole click toggles it.
TEST(MarkerListTypeFilter, APressDraggedOffATypeNameLeavesItsTick)
{
    QWidget host;
    auto *entry = new CustomWidget(&host);
    entry->iconHolder->setText(QStringLiteral("Spike"));
    host.resize(200, 40);
    host.show();
    QSignalSpy changed(entry, &CustomWidget::sig_checkStateChanged);
    QPushButton *name = entry->iconHolder;
    const QPoint inside = name->rect().center();
    const QPoint outside(name->width() + 40, name->height() + 40);
    QTest::mousePress(name, Qt::LeftButton, {}, inside);
    QMouseEvent move(QEvent::MouseMove, outside, name->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(name, &move);
    QTest::mouseRelease(name, Qt::LeftButton, {}, outside);
    EXPECT_TRUE(entry->typeCheckbox->isChecked());
    EXPECT_EQ(changed.count(), 0);

    QTest::mouseClick(name, Qt::LeftButton, {}, inside);
    EXPECT_FALSE(entry->typeCheckbox->isChecked());
    EXPECT_EQ(changed.count(), 1);
}

TEST(MarkerListTypeFilter, TicksFollowTheStoredTextAndEveryChangeIsStored)
{
    runningMode = 0;
    {
        storeTypeFilter(QString());
        FilterDock f;
        f.dock.slot_sendRuledMarkerTypes(f.names);
        EXPECT_FALSE(f.ticked(QStringLiteral("Spike")));
        EXPECT_EQ(f.buttonText(), QStringLiteral("No types"));
        EXPECT_EQ(f.filters->at(0).at(0).toStringList(), QStringList{QString()});
        EXPECT_TRUE(f.lastFilter().isEmpty());
    }
    storeTypeFilter(QStringLiteral("Spike,Undefined"));
    FilterDock f;
    f.dock.slot_sendRuledMarkerTypes(f.names);
    EXPECT_TRUE(f.ticked(QStringLiteral("Spike")));
    EXPECT_TRUE(f.ticked(QStringLiteral("Undefined")));
    EXPECT_FALSE(f.ticked(QStringLiteral("Seizure-tonic")));
    EXPECT_FALSE(f.ticked(QStringLiteral("All types")));
    EXPECT_EQ(f.buttonText(), QStringLiteral("Types selected"));
    EXPECT_EQ(f.lastFilter(), (QStringList{"Spike", "Undefined"}));

    // Unticking one leaves a single type on the button; its name in the settings.
    f.dock.typeFilterEntries.at(QStringLiteral("Undefined")).widget->iconHolder->click();
    EXPECT_EQ(f.buttonText(), QStringLiteral("Spike"));
    EXPECT_EQ(f.lastFilter(), QStringList{"Spike"});
    EXPECT_EQ(storedTypeFilter(), QStringLiteral("Spike"));
    EXPECT_EQ(f.dock.getCurrentTypeFilters(), QStringList{"Spike"});

    // Ticking every other entry ticks "All types" without running its own slot.
    for (auto &entry : f.dock.typeFilterEntries)
        if (entry.first != QLatin1String("All types") && !entry.second.widget->typeCheckbox->isChecked())
            entry.second.widget->typeCheckbox->setChecked(true);
    EXPECT_TRUE(f.ticked(QStringLiteral("All types")));
    EXPECT_EQ(f.lastFilter(), QStringList{"All types"});
    EXPECT_EQ(storedTypeFilter(), QStringLiteral("All types"));

    // Unticking "All types" unticks everything.
    f.dock.typeFilterEntries.at(QStringLiteral("All types")).widget->typeCheckbox->setChecked(false);
    EXPECT_FALSE(f.ticked(QStringLiteral("Spike")));
    EXPECT_EQ(f.buttonText(), QStringLiteral("No types"));
    EXPECT_TRUE(f.lastFilter().isEmpty());
    EXPECT_EQ(storedTypeFilter(), QString());

    // From outside: named entries are ticked, others keep their ticks; "All types" ticks all.
    f.dock.slot_changeTypeToDisplayFromOutside({QStringLiteral("Spike"), QStringLiteral("Nowhere")});
    EXPECT_EQ(f.dock.getCurrentTypeFilters(), QStringList{"Spike"});
    f.dock.checkTypeFilter(QStringLiteral("Undefined"));
    EXPECT_EQ(f.dock.getCurrentTypeFilters(), (QStringList{"Spike", "Undefined"}));
    f.dock.slot_changeTypeToDisplayFromOutside({QStringLiteral("All types")});
    EXPECT_EQ(f.dock.getCurrentTypeFilters(), QStringList{"All types"});
}

TEST(MarkerListTypeFilter, TemporarySessionsOfferOnlyImpedancesAndTheRecordingsOwnTypes)
{
    storeTypeFilter(QStringLiteral("All types"));
    runningMode = 1;
    FilterDock f;
    f.form.markerListView->currentDataFormat = QStringLiteral("Micromed");
    f.dock.slot_sendRuledMarkerTypes(f.names);
    EXPECT_EQ(f.menuOrder(), (QStringList{"All types", "|", "Impedance", "MM note"}));
    runningMode = 0;
}

TEST(MarkerListTypeFilter, TypesTheCatalogueDoesNotKnowOrKnowsFromSeveralGroupsNeverEndTheRecording)
{
    storeTypeFilter(QStringLiteral("Ghost,Spike"));
    runningMode = 0;
    FilterDock f;
    QSignalSpy closes(&f.dock, &MarkerList::sig_closeRecording);
    // "Ghost" is configured in no settings group, so the catalogue has no record of it.
    f.dock.slot_sendRuledMarkerTypes(f.names + QStringList{QStringLiteral("Ghost")});
    EXPECT_EQ(f.dock.typeFilterEntries.count(QStringLiteral("Ghost")), 0u);
    EXPECT_EQ(f.terminates->count(), 0);
    EXPECT_EQ(closes.count(), 0);
    EXPECT_EQ(f.lastFilter(), QStringList{"Spike"});
    // Ghost as the only ticked type (stored) shows without an icon instead of failing.
    storeTypeFilter(QStringLiteral("Ghost"));
    f.dock.slot_sendRuledMarkerTypes(f.names);
    EXPECT_EQ(f.buttonText(), QStringLiteral("No types"));
    EXPECT_EQ(f.terminates->count(), 0);
}

// The stored filter joins the ticked names with ",": a type whose name holds a comma is ticked
// again when the menu is rebuilt (the next start, a change of the running mode), and a name that
// only begins or ends like it is not.
TEST(MarkerListTypeFilter, ATypeNameWithACommaKeepsItsTickAcrossARebuild)
{
    runningMode = 0;
    const struct
    {
        const char *stored;
        bool commaTicked;
        bool spikeTicked;
    } cases[] = {
        {"Artefact, muscle", true, false},
        {"Spike,Artefact, muscle", true, true},
        {"Artefact, muscle,Spike", true, true},
        {"Artefact,Spike", false, true},
        {"Artefact, muscles,Spike", false, true},
        {"Old artefact, muscle", false, false},
    };
    for (const auto &c : cases) {
        storeTypeFilter(QString::fromLatin1(c.stored));
        FilterDock f;
        f.dock.ruledMarkerTypes[QStringLiteral("Artefact, muscle")] = type();
        f.names << QStringLiteral("Artefact, muscle");
        f.dock.slot_sendRuledMarkerTypes(f.names);
        EXPECT_EQ(f.ticked(QStringLiteral("Artefact, muscle")), c.commaTicked) << c.stored;
        EXPECT_EQ(f.ticked(QStringLiteral("Spike")), c.spikeTicked) << c.stored;
        EXPECT_EQ(f.lastFilter().contains(QStringLiteral("Artefact, muscle")), c.commaTicked) << c.stored;
    }
    // Ticked in the menu, stored, and read back by the next build.
    storeTypeFilter(QString());
    {
        FilterDock f;
        f.dock.ruledMarkerTypes[QStringLiteral("Artefact, muscle")] = type();
        f.names << QStringLiteral("Artefact, muscle");
        f.dock.slot_sendRuledMarkerTypes(f.names);
        f.dock.typeFilterEntries.at(QStringLiteral("Artefact, muscle")).widget->typeCheckbox->setChecked(true);
        EXPECT_EQ(f.lastFilter(), QStringList{"Artefact, muscle"});
    }
    FilterDock again;
    again.dock.ruledMarkerTypes[QStringLiteral("Artefact, muscle")] = type();
    again.names << QStringLiteral("Artefact, muscle");
    again.dock.slot_sendRuledMarkerTypes(again.names);
    EXPECT_TRUE(again.ticked(QStringLiteral("Artefact, muscle")));
    EXPECT_EQ(again.lastFilter(), QStringList{"Artefact, muscle"});
    EXPECT_EQ(again.buttonText(), QStringLiteral("Artefact, muscle"));
}

// Button texts take "&" as the mark of a shortcut letter: a type named with one keeps its "&" in
// the menu and on the filter button, and its letter after it becomes no Alt shortcut.
TEST(MarkerListTypeFilter, ATypeNameWithAnAmpersandIsShownAsWritten)
{
    runningMode = 0;
    const QString name = QStringLiteral("R&D");
    storeTypeFilter(name);
    FilterDock f;
    f.dock.ruledMarkerTypes[QStringLiteral("R&D")] = type();
    f.names << QStringLiteral("R&D");
    f.dock.slot_sendRuledMarkerTypes(f.names);
    ASSERT_TRUE(f.ticked(QStringLiteral("R&D")));
    EXPECT_EQ(f.lastFilter(), QStringList{"R&D"});
    auto shown = [](QString text) {
        // What a button draws of its text: "&&" is one "&", a single "&" only underlines.
        QString drawn;
        for (int i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
                ++i;
            drawn += text.at(i);
        }
        return drawn;
    };
    const QString entry = f.dock.typeFilterEntries.at(QStringLiteral("R&D")).widget->iconHolder->text();
    EXPECT_EQ(shown(entry), name) << entry.toStdString();
    EXPECT_TRUE(QKeySequence::mnemonic(entry).isEmpty()) << entry.toStdString();
    EXPECT_EQ(shown(f.buttonText()), name) << f.buttonText().toStdString();
    EXPECT_TRUE(QKeySequence::mnemonic(f.buttonText()).isEmpty()) << f.buttonText().toStdString();
}

// The filter button shows its whole text beside its icon and menu arrow, in the desktop's font as
// in a larger one: the dock's own texts and the name of a single ticked type.
TEST(MarkerListTypeFilter, TheButtonShowsItsWholeText)
{
    runningMode = 0;
    const QFont applicationFont = QApplication::font();
    for (const int pointSize : {0, 12}) {
        if (pointSize > 0) {
            QFont larger = applicationFont;
            larger.setPointSize(pointSize);
            QApplication::setFont(larger);
        }
        for (const char *stored : {"Spike,Undefined", "All types", "", "Pattern-Rhythmic-Delta-SW"}) {
            SCOPED_TRACE(testing::Message() << pointSize << " pt, stored " << stored);
            storeTypeFilter(QString::fromLatin1(stored));
            FilterDock f;
            f.dock.resize(450, 300);
            f.dock.show();
            f.dock.slot_sendRuledMarkerTypes(f.names);
            QApplication::processEvents();
            QToolButton *button = f.form.filterTypeToolBtn;
            // The button's size hint is what its style needs for icon, text and arrow.
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
    }
    QApplication::setFont(applicationFont);
}

TEST(MarkerListTypeFilter, HighSensHasItsSymbolInTheMenuButThePlainSquareOnTheButton)
{
    storeTypeFilter(QStringLiteral("Seizure-highSens"));
    runningMode = 0;
    FilterDock f;
    f.dock.slot_sendRuledMarkerTypes(f.names);
    EXPECT_EQ(f.buttonText(), QStringLiteral("Seizure-highSens"));
    const QImage onButton = f.form.filterTypeToolBtn->icon().pixmap(20, 20).toImage();
    const QImage inMenu =
        f.dock.typeFilterEntries.at(QStringLiteral("Seizure-highSens")).widget->iconHolder->icon().pixmap(20, 20).toImage();
    ASSERT_FALSE(onButton.isNull());
    ASSERT_FALSE(inMenu.isNull());
    EXPECT_NE(onButton, inMenu);
    // The button's icon is the colour square with the type's letter, no picture around it.
    EXPECT_EQ(onButton.pixelColor(0, 0), QColor(10, 120, 200));
}

// --- the dock on real engines ------------------------------------------------------------------

class MarkerDockEngineTest : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        QString error;
        if (!db.create(GetParam(), error)) {
            if (GetParam() == Engine::MySql)
                GTEST_SKIP() << error.toStdString();
            FAIL() << error.toStdString();
        }
        writeMarkerTypeSettings(kConfig, {{QStringLiteral("UserMarkerTypes"), QStringLiteral("a_b"),
                                           QStringLiteral("0,255,0"), QStringLiteral("allChannels")},
                                          {QStringLiteral("UserMarkerTypes"), QStringLiteral("axb"),
                                           QStringLiteral("0,0,255"), QStringLiteral("allChannels")},
                                          {QStringLiteral("Micromed"), QStringLiteral("MM note"),
                                           QStringLiteral("9,9,9"), QStringLiteral("allChannels")}});
        storeTypeFilter(QStringLiteral("All types"));
        run = db.addRun(false, 7, QStringLiteral("quorvex"));
        ASSERT_GT(run, 0);
        form.setupUi(&dock);
    }
    int open()
    {
        const int connected = dock.connectToSessionDB(-1, 7, run, QString(), false, db.args());
        if (connected != 0)
            return connected;
        dock.clearMarkerList();
        return dock.initMarkerList(-1, 7, run, false);
    }
    QStringList listedTypes()
    {
        QStringList types;
        auto *model = dock.markerListView->markerModel;
        for (int row = 0; row < model->rowCount(); ++row)
            types << model->data(model->index(row, 2)).toString();
        return types;
    }

    MarkerDatabase db;
    int run = -1;
    MarkerList dock;
    Ui::markerListDock form;
};

// A press on the type filter button that leaves the button before it is let go opens no menu;
// a whole click opens it.
TEST_P(MarkerDockEngineTest, APressDraggedOffTheTypeFilterButtonOpensNoMenu)
{
    ASSERT_EQ(open(), 0);
    dock.resize(400, 300);
    dock.show();
    QToolButton *button = form.filterTypeToolBtn;
    ASSERT_NE(dock.typeFilterMenu, nullptr);
    int opened = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            ++opened;
            menu->close();
        }
    });
    closer.start(5);
    // The button's own part, left of its menu arrow.
    const QPoint inside(6, button->height() / 2);
    const QPoint outside(button->width() + 40, button->height() + 40);
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    QMouseEvent move(QEvent::MouseMove, outside, button->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(button, &move);
    QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
    QTest::qWait(30);
    EXPECT_EQ(opened, 0);

    QTest::mouseClick(button, Qt::LeftButton, {}, inside);
    QTest::qWait(30);
    EXPECT_EQ(opened, 1);
    closer.stop();
}

TEST_P(MarkerDockEngineTest, FileMarkersRelayedThroughTheDockAreListedAndReachThePlots)
{
    ASSERT_EQ(open(), 0);
    EXPECT_TRUE(dock.connectionsInitialised);
    EXPECT_EQ(dock.viewerConfigName, kConfig);
    registerViewerCommonMetaTypes();
    qRegisterMetaType<std::map<int, s_marker>>("std::map<int,s_marker>");
    QSignalSpy toPlots(&dock, &MarkerList::sig_plotMarkerUpdate);
    QSignalSpy closes(&dock, &MarkerList::sig_closeRecording);

    s_marker a;
    a.markerId = NewMarkerKey;
    a.markerType = QStringLiteral("MM note");
    a.beginTime = at("2024-01-01 10:00:01.25");
    a.endTime = at("2024-01-01 10:00:02");
    a.comment = QStringLiteral("Augen zu \u00e4");
    a.isFromFile = true;
    s_marker b = a;
    b.beginTime = at("2024-01-01 10:05:00");
    b.endTime = b.beginTime;
    emit dock.sig_patientMarkers({a, b}, QStringLiteral("Micromed"));
    EXPECT_EQ(closes.count(), 0);
    EXPECT_EQ(listedTypes(), (QStringList{"MM note", "MM note"}));
    // The filter menu was rebuilt with the recording's own type.
    EXPECT_EQ(dock.typeFilterEntries.count(QStringLiteral("MM note")), 1u);

    // A plot's page request goes in through the dock and its markers come back out of it.
    emit dock.sig_requestMarkerUpdate(0, at("2024-01-01 10:00:00"), at("2024-01-01 10:01:00"));
    ASSERT_GE(toPlots.count(), 1);
    const auto page = toPlots.last().at(1).value<std::map<int, s_marker>>();
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page.begin()->second.comment, a.comment);

    // The engine's own client reads both markers as stored.
    db.beforeClient = [&] {
        dock.markerListView->setModel(nullptr);
        dock.markerListView->markerModel->setQuery(QSqlQuery());
        dock.markerListView->markerModel->dbConnection.closeDatabase();
    };
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT beginTime FROM markers WHERE isFromFile = 1 ORDER BY beginTime"))
                  .replaceInStrings(QRegExp(QStringLiteral("\\s+$")), QString()),
              (QStringList{"2024-01-01 10:00:01.250", "2024-01-01 10:05:00"}));
}

TEST_P(MarkerDockEngineTest, ATypeNamedWithAWildcardFiltersOnlyItsOwnMarkers)
{
    ASSERT_EQ(open(), 0);
    auto *model = dock.markerListView->markerModel;
    for (const char *t : {"a_b", "axb"}) {
        s_marker m;
        m.markerType = QString::fromLatin1(t);
        m.beginTime = at("2024-01-01 10:00:00");
        m.endTime = at("2024-01-01 10:00:01");
        int id = -1;
        model->insertMarker({{NewMarkerKey, m}}, id);
        ASSERT_GT(id, 0);
    }
    dock.initListOfMarkerTypes();
    ASSERT_EQ(dock.typeFilterEntries.count(QStringLiteral("a_b")), 1u);
    dock.typeFilterEntries.at(QStringLiteral("All types")).widget->typeCheckbox->setChecked(false);
    EXPECT_TRUE(listedTypes().isEmpty());
    dock.checkTypeFilter(QStringLiteral("a_b"));
    EXPECT_EQ(listedTypes(), QStringList{"a_b"});
}

TEST_P(MarkerDockEngineTest, MarwelRatingFiltersShowTheStoredStateAndStoreOnlyTheUsersToggles)
{
    // The Marwel form adds the rating panel and five rating filter buttons to the dock.
    auto *panel = new MarkerRatingWidget(form.dockWidgetContents);
    panel->setObjectName(QStringLiteral("ratingWidget"));
    for (const char *name : {"ratingApproveBtn", "ratingRejectBtn", "ratingUncertainBtn", "selectPreviousMarkerBtn",
                             "selectNextMarkerBtn"})
        (new QToolButton(panel))->setObjectName(QString::fromLatin1(name));
    (new TextEdit(panel))->setObjectName(QStringLiteral("ratingCommentTextEdit"));
    (new QCheckBox(panel))->setObjectName(QStringLiteral("addToReportCheckBox"));
    (new QCheckBox(panel))->setObjectName(QStringLiteral("enableAutoSelectNextMarkerCheckBox"));
    const char *filters[] = {"createdRatingFilterBtn", "approvedRatingFilterBtn", "rejectedRatingFilterBtn",
                             "uncertainRatingFilterBtn"};
    for (const char *name : filters) {
        auto *b = new QToolButton(form.dockWidgetContents);
        b->setObjectName(QString::fromLatin1(name));
        b->setCheckable(true);
    }
    {
        EncryptedJsonSettings settings(userConfigFilePath(kConfig));
        settings.setValue(QStringLiteral("UserSettings/RatingFilters/Approved"), true);
        settings.setValue(QStringLiteral("UserSettings/RatingFilters/Created"), false);
        settings.sync();
    }
    const int marwelRun = db.addRun(true, 7, QStringLiteral("quorvexMarwel"));
    ASSERT_EQ(dock.connectToSessionDB(7, 7, marwelRun, QString(), true, db.args()), 0);
    // One of the five buttons is missing: nothing is read or connected.
    EXPECT_EQ(dock.initMarkerList(7, 7, marwelRun, true), -1);
    EXPECT_FALSE(dock.connectionsInitialised);
    auto *locked = new QToolButton(form.dockWidgetContents);
    locked->setObjectName(QStringLiteral("lockedRatingFilterBtn"));
    locked->setCheckable(true);

    QSignalSpy changed(&dock, &MarkerList::sig_ratingFilterChanged);
    ASSERT_EQ(dock.initMarkerList(7, 7, marwelRun, true), 0);
    EXPECT_TRUE(dock.approvedRatingFilterBtn->isChecked());
    EXPECT_FALSE(dock.createdRatingFilterBtn->isChecked());
    EXPECT_EQ(changed.count(), 0);
    dock.createdRatingFilterBtn->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(EncryptedJsonSettings(userConfigFilePath(kConfig))
                    .value(QStringLiteral("UserSettings/RatingFilters/Created"))
                    .toBool());
}

INSTANTIATE_TEST_SUITE_P(Engines, MarkerDockEngineTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         [](const ::testing::TestParamInfo<Engine> &info) {
                             return std::string(info.param == Engine::Firebird ? "Firebird" : "MySql");
                         });

// The dock's relay in both directions, once bound: every signal of the view comes out of the
// dock under its own name, and the viewer's requests reach the view.
TEST(MarkerDockRelay, ViewSignalsLeaveTheDockUnderTheirNamesAndRequestsReachTheView)
{
    MarkerDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    storeTypeFilter(QStringLiteral("All types"));
    const int run = db.addRun(false, 7, QStringLiteral("quorvex"));
    MarkerList dock;
    Ui::markerListDock form;
    form.setupUi(&dock);
    ASSERT_EQ(dock.connectToSessionDB(-1, 7, run, QString(), false, db.args()), 0);
    ASSERT_EQ(dock.initMarkerList(-1, 7, run, false), 0);
    MarkerListTableView *view = dock.markerListView;

    const struct
    {
        const char *signal;
        std::function<void()> emitFromView;
    } outward[] = {
        {SIGNAL(sig_highlightMarker(int, int)), [&] { emit view->sig_highlightMarker(4, 2); }},
        {SIGNAL(sig_selectMarker(int)), [&] { emit view->sig_selectMarker(4); }},
        {SIGNAL(sig_selectPluginMarker(QString)), [&] { emit view->sig_selectPluginMarker(QStringLiteral("t")); }},
        {SIGNAL(sig_nearestMarkerAtTimePointFinished(QString)),
         [&] { emit view->sig_nearestMarkerAtTimePointFinished(QStringLiteral("t")); }},
        {SIGNAL(sig_updateCompleterListInPlot(QStringList)),
         [&] { emit view->sig_updateCompleterListInPlot(QStringList{QStringLiteral("c")}); }},
        {SIGNAL(sig_jumpToEEG(QString)), [&] { emit view->sig_jumpToEEG(QStringLiteral("t")); }},
        {SIGNAL(sig_setVideoIndicatorToMarker(QString)), [&] { emit view->sig_setVideoIndicatorToMarker(QStringLiteral("t")); }},
        {SIGNAL(sig_terminate()), [&] { emit view->sig_terminate(); }},
        {SIGNAL(sig_closeRecording()), [&] { emit view->sig_closeRecording(); }},
        {SIGNAL(sig_refreshMarkers()), [&] { emit view->sig_refreshMarkers(); }},
    };
    for (const auto &o : outward) {
        QSignalSpy spy(&dock, o.signal);
        ASSERT_TRUE(spy.isValid()) << o.signal;
        o.emitFromView();
        EXPECT_EQ(spy.count(), 1) << o.signal;
    }
    emit view->sig_shownRows(3);
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Markerlist (3 markers selected)"));

    emit dock.sig_showDeletedMarkers(true);
    EXPECT_TRUE(view->deletedMarkersShown);
    emit dock.sig_updateTypeFilter(QStringList{QStringLiteral("Spike")});
    EXPECT_EQ(view->currentTypes, QStringList{QStringLiteral("Spike")});
    s_montage montage;
    emit dock.sig_initMontages({{QStringLiteral("Bipolar"), montage}}, QString(), false);
    EXPECT_EQ(view->ruledMontages.count(QStringLiteral("Bipolar")), 1u);
    // A second set-up keeps the relay single: every signal still arrives once.
    ASSERT_EQ(dock.initMarkerList(-1, 7, run, false), 0);
    QSignalSpy jumps(&dock, &MarkerList::sig_jumpToEEG);
    emit view->sig_jumpToEEG(QStringLiteral("t"));
    EXPECT_EQ(jumps.count(), 1);
}
