// The view's bars, legend and time scale on their own: the menu bar's filter and montage
// controls, the bottom bar's scales, time box and paging, the legend's buttons and the labels of
// the time scale.
#include "EEGPlotBottomMenu.h"
#include "EEGPlotMenu.h"
#include "EEGPlotTimeLine.h"
#include "EncryptedJsonSettings.h"
#include "LocalZone.h"
#include "Plot.h"
#include "PlotLegend.h"
#include "SettingsPaths.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QMenu>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace pt = boost::posix_time;

namespace {

// The comma expression runs the registration while this file's statics are initialised, so it is
// done before the first test starts; the bool only gives the call a place at namespace scope.
const bool registered = (registerViewerCommonMetaTypes(), true);

// Reads the entries in index order, so a comparison with an expected list checks their order and
// number as well as their texts.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A split view whose bars are bound by its own initialisation, as in the viewer.
struct Bars
{
    // gtest's ASSERT macros return from the function and cannot stand in a constructor, so a
    // failed init is recorded as a failure and the test still goes on with this view.
    Bars()
    {
        view.reset(new Plot(std::vector<QString>(), viewerapplyableMontages(), nullptr, true, 1600, 1, nullptr, nullptr));
        EXPECT_EQ(view->init(), 0);
        menu = view->plotMenu;
        bottom = view->plotBottomMenu;
    }
    // Owns the view. The two pointers below are read from it after init() and are not deleted
    // here, so they may be used only as long as the Bars object lives.
    std::unique_ptr<Plot> view;
    EEGPlotMenu *menu = nullptr;
    EEGPlotBottomMenu *bottom = nullptr;
};

// Writes the values to the user's settings file. The tests call it before they build the Bars that
// is to see the values, and nothing in this helper takes them out again afterwards.
void writeUserSettings(const std::map<QString, QString> &values)
{
    EncryptedJsonSettings settings(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    for (const auto &entry : values)
        settings.setValue(entry.first, entry.second);
    // Without a successful sync the view could read old values. ASSERT leaves only this helper:
    // the failure is recorded, but the calling test runs on.
    ASSERT_TRUE(settings.sync());
}

}  // namespace

// Checks the texts and states a view has right after init(), with no recording open and no signal
// sent by the test. Other tests start from these values, for example the amplitude 70 and the
// checked notch filter.
TEST(PlotMenuBar, FormStartsNeutralAndTheBarTakesOverTheSeparationButton)
{
    Bars b;
    EXPECT_EQ(itemsOf(b.menu->montageComboBox), QStringList{QStringLiteral("Recorded")});
    EXPECT_TRUE(b.menu->notchFilterCheckBox->isChecked());
    EXPECT_EQ(b.menu->notchFilterCheckBox->text(), QStringLiteral("On"));
    EXPECT_EQ(b.menu->artefactSepBtn->text(), QStringLiteral("Off"));
    // Month 00 and day 00 form no valid date, so this text stands for "no time yet" and cannot be
    // taken for a time of a recording.
    EXPECT_EQ(b.bottom->timeBox->text(), QStringLiteral("1900-00-00 00:00:00"));
    EXPECT_EQ(b.bottom->xAxisResolutionSpin->currentText(), QStringLiteral("0.330"));
    EXPECT_EQ(b.bottom->yAxisResolutionSpin->currentText(), QStringLiteral("70"));
    // The view is never shown here, so isVisible() would be false for every widget. isVisibleTo()
    // asks instead whether the widget would appear if the view were shown, which finds the ones
    // hidden on purpose.
    EXPECT_FALSE(b.bottom->timeBoxHelper->isVisibleTo(b.view.get()));
    EXPECT_FALSE(b.bottom->playBtn->isVisibleTo(b.view.get()));
    // The actions are compared by position, so a new or moved menu entry fails here. The size is
    // asserted first because at() needs an existing index.
    const QList<QAction *> actions = b.menu->artefactSepMenu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("Active"));
    EXPECT_EQ(actions.at(1)->text(), QStringLiteral("Ocular+"));
    EXPECT_EQ(actions.at(2)->text(), QStringLiteral("Off"));
}

// The cases fit a limit of half the sampling rate: at 128 per second that is 64, so 70.0 Hz goes
// and 45.0 Hz stays; at 60 it is 30, and 30.0 Hz itself goes too. The notch switch has its own
// limit, which lies between 122 and 124.
TEST(PlotMenuBar, LowPassChoicesFollowTheSamplingRate)
{
    struct Case
    {
        double rate;
        // The low-pass text handed to the menu. It is taken over only if the list stays whole:
        // 30.0 Hz is selected at 200 but not at 128, although the box still lists it there.
        QString passed;
        bool notchEnabled;
        QStringList items;
        // Empty where the box ends without a selection: 33.0 Hz at 200 leaves the list whole, but
        // the list has no such entry, and "None" is not put in its place.
        QString selected;
    };
    const QStringList all{QStringLiteral("None"),    QStringLiteral("10.0 Hz"), QStringLiteral("15.0 Hz"),
                          QStringLiteral("20.0 Hz"), QStringLiteral("30.0 Hz"), QStringLiteral("45.0 Hz"),
                          QStringLiteral("70.0 Hz")};
    // mid(0, 6) takes "None" and the five filters up to 45.0 Hz; the last case takes mid(0, 4) and
    // so ends at 20.0 Hz.
    const QStringList upTo45 = all.mid(0, 6);
    const Case cases[] = {
        {122, QStringLiteral("70.0 Hz"), false, upTo45, QStringLiteral("None")},
        {124, QStringLiteral("70.0 Hz"), true, upTo45, QStringLiteral("None")},
        {128, QStringLiteral("30.0 Hz"), true, upTo45, QStringLiteral("None")},
        {92, QStringLiteral("30.0 Hz"), false, upTo45, QStringLiteral("None")},
        {200, QStringLiteral("30.0 Hz"), true, all, QStringLiteral("30.0 Hz")},
        {200, QStringLiteral("33.0 Hz"), true, all, QString()},
        {60, QStringLiteral("None"), false, all.mid(0, 4), QStringLiteral("None")},
    };
    for (const Case &c : cases) {
        // Each case gets its own view, so entries removed or a notch switched off by one rate
        // cannot carry over into the next case.
        Bars b;
        // The spies are made after the view's init(), so they count only what the adaptation
        // itself emits.
        QSignalSpy lowPass(b.menu, &EEGPlotMenu::sig_filterLowPassIndexChanged);
        QSignalSpy notch(b.menu, &EEGPlotMenu::sig_NotchFilterOn);
        b.menu->adaptFiltersToSamplingRate(c.rate, c.passed);
        EXPECT_EQ(b.menu->notchFilterCheckBox->isEnabled(), c.notchEnabled) << c.rate;
        // A disabled notch must also be off and say so, or the bar would show a filter that the
        // user cannot switch. For an enabled notch only the enabling is checked.
        if (!c.notchEnabled) {
            EXPECT_FALSE(b.menu->notchFilterCheckBox->isChecked());
            EXPECT_EQ(b.menu->notchFilterCheckBox->text(), QStringLiteral("Off"));
        }
        EXPECT_EQ(itemsOf(b.menu->filterLowPass), c.items) << c.rate;
        EXPECT_EQ(b.menu->filterLowPass->currentText(), c.selected) << c.rate;
        // The adaptation changes both controls silently. A signal here would look like a choice by
        // the user.
        EXPECT_EQ(lowPass.count(), 0);
        EXPECT_EQ(notch.count(), 0);
    }
}

// The viewer in German: the form and the menu bar name "no filter" in the translation of "None".
class GermanNone : public QTranslator
{
public:
    // Returning a null QString tells Qt that this translator has no text for the source, so the
    // other texts keep their English wording.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // The form's texts are looked up under "Plot" and the menu bar's own under "EEGPlotMenu".
        // Both must give the same word, or the bar would search the box for a text that the form
        // did not put there.
        const bool ours = qstrcmp(context, "Plot") == 0 || qstrcmp(context, "EEGPlotMenu") == 0;
        return ours && qstrcmp(source, "None") == 0 ? QStringLiteral("Keine") : QString();
    }
    // The base class reports a translator without loaded messages as empty, and
    // installTranslator() returns false for an empty one, so the ASSERT on installing it would
    // fail without this override.
    bool isEmpty() const override { return false; }
};

TEST(PlotMenuBar, TheLowPassBoxNamesNoFilterInTheViewersLanguageAfterTheSamplingRateThinnedIt)
{
    GermanNone german;
    // Installed before the first Bars is built, because the form looks up its texts while the view
    // is being set up.
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    struct Case
    {
        double rate;
        QString passed;
        QString selected;
    };
    // 128 and 60 thin the list, 256 leaves it whole. The passed texts are in English, as stored
    // settings hold them, so "None" has to be matched to the entry "Keine".
    const Case cases[] = {
        {128, QStringLiteral("70.0 Hz"), QStringLiteral("Keine")},  // thinned: no filter is chosen
        {60, QStringLiteral("None"), QStringLiteral("Keine")},
        {256, QStringLiteral("30.0 Hz"), QStringLiteral("30.0 Hz")},
        {256, QStringLiteral("None"), QStringLiteral("Keine")},  // a stored default of no filter
    };
    for (const Case &c : cases) {
        Bars b;
        b.menu->adaptFiltersToSamplingRate(c.rate, c.passed);
        const QStringList items = itemsOf(b.menu->filterLowPass);
        ASSERT_FALSE(items.isEmpty()) << c.rate;
        EXPECT_EQ(items.first(), QStringLiteral("Keine")) << c.rate;
        EXPECT_EQ(b.menu->filterLowPass->currentText(), c.selected) << c.rate;
        QString key;
        // The key must not depend on the language: the displayed "Keine" has to give lowpass_None,
        // the same key that "None" stands for.
        EEGPlotMenu::getLowPassFilterKey(b.menu->filterLowPass->currentText(), key);
        EXPECT_EQ(key, c.selected == QLatin1String("30.0 Hz") ? QStringLiteral("lowpass_30") : QStringLiteral("lowpass_None"))
            << c.rate;
        // Reset and close go back to no filter in both boxes.
        b.menu->resetMenu();
        EXPECT_EQ(b.menu->filterLowPass->currentText(), QStringLiteral("Keine")) << c.rate;
        EXPECT_EQ(b.menu->filterHighPass->currentText(), QStringLiteral("Keine")) << c.rate;
        // resetMenu() has just put the box on its first entry, so a real filter is chosen to give
        // clearMenu() something to undo. Index 1 exists in each case, since even the list for 60
        // has four entries.
        b.menu->filterLowPass->setCurrentIndex(1);
        b.menu->clearMenu();
        EXPECT_EQ(b.menu->filterLowPass->currentText(), QStringLiteral("Keine")) << c.rate;
    }
    // Later tests expect English texts. If an ASSERT leaves the test early, QTranslator's
    // destructor takes the translator out instead.
    QCoreApplication::removeTranslator(&german);
}

TEST(PlotMenuBar, DefaultsAndResetChangeTheControlsWithoutASignal)
{
    // The stored texts are awkward on purpose: the padded " 1.0 Hz " must still find its entry,
    // "12 Hz" matches no entry and ends as "None", and "ON" in capitals must count as on.
    writeUserSettings({{QStringLiteral("UserSettings/DefaultPlotSettings/DefaultFilters/HighPassFilter"), QStringLiteral(" 1.0 Hz ")},
                       {QStringLiteral("UserSettings/DefaultPlotSettings/DefaultFilters/LowPassFilter"), QStringLiteral("12 Hz")},
                       {QStringLiteral("UserSettings/DefaultPlotSettings/DefaultFilters/NotchFilter"), QStringLiteral("ON")},
                       {QStringLiteral("UserSettings/DefaultPlotSettings/DefaultMontage"), QStringLiteral("Banana")}});
    Bars b;
    // Ring is named here and Banana in the settings, so a box that later shows Banana proves that
    // applyDefaultSettings() read the stored montage.
    b.menu->setMontages({QStringLiteral("Recorded"), QStringLiteral("Banana"), QStringLiteral("Ring")}, QStringLiteral("Ring"));
    QList<std::shared_ptr<QSignalSpy>> spies;
    // Signals named as strings let one loop cover six signals with different arguments. The spies
    // are held by shared_ptr because a QSignalSpy is a QObject and cannot be copied into a list.
    for (const char *signal : {SIGNAL(sig_NotchFilterOn(bool)), SIGNAL(sig_filterHighPassIndexChanged(QString)),
                               SIGNAL(sig_filterLowPassIndexChanged(QString)), SIGNAL(sig_montageIndexChanged(QString)),
                               SIGNAL(sig_artefactSeparationOn(bool)), SIGNAL(sig_curveColorsOn(bool))})
        spies << std::make_shared<QSignalSpy>(b.menu, signal);

    // The notch starts checked, so it is switched off first to make the stored ON visible. Only
    // the notch spy, the first in the list, is then cleared of this step.
    b.menu->notchFilterCheckBox->setChecked(false);
    spies.first()->clear();
    // An empty name asks for the stored default montage. A name that the box does not list, as
    // "Unknown" below, falls back to "Recorded" and neither keeps Banana nor uses the stored
    // default.
    b.menu->applyDefaultSettings(QString());
    EXPECT_EQ(b.menu->filterHighPass->currentText(), QStringLiteral("1.0 Hz"));
    EXPECT_EQ(b.menu->filterLowPass->currentText(), QStringLiteral("None"));  // no such item
    EXPECT_TRUE(b.menu->notchFilterCheckBox->isChecked());
    EXPECT_EQ(b.menu->montageComboBox->currentText(), QStringLiteral("Banana"));
    b.menu->applyDefaultSettings(QStringLiteral("Unknown"));
    EXPECT_EQ(b.menu->montageComboBox->currentText(), QStringLiteral("Recorded"));

    // With its signals blocked the button changes only its own state: the spies see nothing and no
    // connected slot runs. The counts below can therefore be zero only if resetMenu() is silent as
    // well.
    b.menu->artefactSepBtn->blockSignals(true);
    b.menu->artefactSepBtn->setChecked(true);
    b.menu->artefactSepBtn->blockSignals(false);
    b.menu->resetMenu();
    EXPECT_FALSE(b.menu->artefactSepBtn->isChecked());
    EXPECT_EQ(b.menu->filterHighPass->currentText(), QStringLiteral("None"));
    // A QProgressBar whose minimum and maximum are both 0 shows a busy animation; a maximum of 1
    // after the reset rules that out.
    EXPECT_EQ(b.menu->clarvoprogress->maximum(), 1);
    for (const auto &spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().constData();

    // A disabled notch switch (low sampling rate) keeps its state whatever the setting says.
    b.menu->adaptFiltersToSamplingRate(100, QString());
    // The stored setting still says ON, and the same call switched the notch on above, so the
    // unchecked state here comes from the switch being disabled.
    b.menu->applyDefaultSettings(QString());
    EXPECT_FALSE(b.menu->notchFilterCheckBox->isChecked());
}

// The button and the menu's three actions control one state: the button switches separation on and
// off, Active and Ocular+ choose its kind, and the button's text shows the result. The kind last
// used must outlive a switch-off but not a reset.
TEST(PlotMenuBar, SeparationRemembersTheKindAcrossASwitchOffAndEmitsOncePerChoice)
{
    Bars b;
    QSignalSpy on(b.menu, &EEGPlotMenu::sig_artefactSeparationOn);
    b.menu->ocularAction->trigger();
    EXPECT_TRUE(b.menu->artefactSepBtn->isChecked());
    EXPECT_EQ(b.menu->artefactSepBtn->text(), QStringLiteral("Ocular+"));
    b.menu->offAction->trigger();
    EXPECT_EQ(b.menu->artefactSepBtn->text(), QStringLiteral("Off"));
    EXPECT_FALSE(b.menu->ocularAction->isChecked());
    // Without a point the click would go to the centre of the widget; here it is aimed near the
    // top left corner. The click brings back Ocular+, the kind used before the switch-off.
    QTest::mouseClick(b.menu->artefactSepBtn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(b.menu->ocularAction->isChecked());
    EXPECT_FALSE(b.menu->activeAction->isChecked());
    b.menu->activeAction->trigger();
    EXPECT_FALSE(b.menu->ocularAction->isChecked());
    EXPECT_EQ(b.menu->artefactSepBtn->text(), QStringLiteral("Active"));
    // One signal per choice: Ocular+ on, off, on again by the button, and the change to Active.
    // Changing the kind while separation is on emits true once more, without a false in between.
    ASSERT_EQ(on.count(), 4);
    EXPECT_EQ(on.at(0).at(0).toBool(), true);
    EXPECT_EQ(on.at(1).at(0).toBool(), false);
    EXPECT_EQ(on.at(2).at(0).toBool(), true);
    EXPECT_EQ(on.at(3).at(0).toBool(), true);

    // "Off" while separation is off changes nothing; after a reset the button turns "Active" on.
    b.menu->offAction->trigger();
    on.clear();
    b.menu->offAction->trigger();
    EXPECT_EQ(on.count(), 0);
    b.menu->ocularAction->trigger();
    b.menu->offAction->trigger();
    // Ocular+ was the last kind used, so the click below would bring it back if resetMenu() did
    // not forget it.
    b.menu->resetMenu();
    on.clear();
    QTest::mouseClick(b.menu->artefactSepBtn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(b.menu->activeAction->isChecked());
    EXPECT_EQ(on.count(), 1);
}

// A shortcut picks by index from 0 and a name must match exactly, including its case. A miss
// leaves the selection alone and emits nothing.
TEST(PlotMenuBar, MontageShortcutsAndNamedSelectionsOnlyPickExistingEntries)
{
    Bars b;
    b.menu->setMontages({QStringLiteral("Recorded"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                        QStringLiteral("A"));
    QSignalSpy chosen(b.menu, &EEGPlotMenu::sig_montageIndexChanged);
    // Four montages have the indexes 0 to 3, so 5 misses; "D" is not in the list, and "b" differs
    // from "B" in case.
    b.menu->slot_changeMontageByShortCut(5);
    b.menu->slot_changeMontage(QStringLiteral("D"));
    b.menu->slot_changeMontage(QStringLiteral("b"));
    EXPECT_EQ(chosen.count(), 0);
    // Index 3 is the fourth entry, "C". Recorded then differs from the current selection, so each
    // of the two calls emits once.
    b.menu->slot_changeMontageByShortCut(3);
    b.menu->slot_changeMontage(QStringLiteral("Recorded"));
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("C"));
    EXPECT_EQ(chosen.at(1).at(0).toString(), QStringLiteral("Recorded"));
    // Emptying the list also takes away the current selection, but that is no choice of the user
    // and must not be signalled.
    b.menu->setMontages({}, QString());
    EXPECT_EQ(chosen.count(), 2);
}

// "Up" enlarges the curves and so goes to a smaller number, one entry towards the start of the
// list: the amplitude goes from 70 to 50, then with two steps down to 70 and 90.
TEST(PlotBottomBar, ScaleStepsStopAtTheEndsOfTheirLists)
{
    Bars b;
    QSignalSpy x(b.bottom, &EEGPlotBottomMenu::sig_xResolutionChanged);
    QSignalSpy y(b.bottom, &EEGPlotBottomMenu::sig_yResolutionChanged);
    QTest::mouseClick(b.bottom->upybutton, Qt::LeftButton);
    QTest::mouseClick(b.bottom->downybutton, Qt::LeftButton);
    QTest::mouseClick(b.bottom->downybutton, Qt::LeftButton);
    ASSERT_EQ(y.count(), 3);
    EXPECT_EQ(y.at(0).at(0).toString(), QStringLiteral("EEG"));
    EXPECT_DOUBLE_EQ(y.at(0).at(1).toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(y.at(2).at(1).toDouble(), 90.0);
    // The bar keeps the sensitivity as text per signal type, so the entry follows each step, while
    // the signal carries it as a number.
    EXPECT_EQ(b.bottom->currentYScaling[QStringLiteral("EEG")], QStringLiteral("90"));

    b.bottom->xAxisResolutionSpin->setCurrentIndex(0);
    // Moving the selection to the end of the list may itself emit, so the spy is cleared each time
    // before the step under test.
    x.clear();
    QTest::mouseClick(b.bottom->upxbutton, Qt::LeftButton);
    EXPECT_EQ(x.count(), 0);
    b.bottom->xAxisResolutionSpin->setCurrentIndex(b.bottom->xAxisResolutionSpin->count() - 1);
    x.clear();
    QTest::mouseClick(b.bottom->downxbutton, Qt::LeftButton);
    EXPECT_EQ(x.count(), 0);
    // One entry back from the end of the time list is 5.0. The signal shows that the step down
    // before it neither moved the selection nor wrapped to the start.
    QTest::mouseClick(b.bottom->upxbutton, Qt::LeftButton);
    ASSERT_EQ(x.count(), 1);
    EXPECT_DOUBLE_EQ(x.at(0).at(0).toDouble(), 5.0);
}

// The amplitude box is shared by all signal types: it shows the sensitivity of the type selected
// beside it, and the other types keep theirs until they are shown again.
TEST(PlotBottomBar, SensitivityPerSignalTypeAndBackToTheMontageDefaults)
{
    Bars b;
    b.bottom->setYScalingDefaults({{QStringLiteral("EEG"), QStringLiteral("70")},
                                   {QStringLiteral("EKG"), QStringLiteral("100")},
                                   {QStringLiteral("EMG"), QStringLiteral("7")}});
    EXPECT_EQ(itemsOf(b.bottom->yresolutionTypeDropDown),
              (QStringList{QStringLiteral("EEG"), QStringLiteral("EKG"), QStringLiteral("EMG")}));
    const QStringList items = itemsOf(b.bottom->yAxisResolutionSpin);
    // The entries stand in numerical order. Sorted as text, "100" would come before "90".
    EXPECT_EQ(items.indexOf(QStringLiteral("100")), items.indexOf(QStringLiteral("90")) + 1);
    EXPECT_EQ(items.indexOf(QStringLiteral("120")), items.indexOf(QStringLiteral("100")) + 1);
    // A montage's 7 for EMG is not made an entry of the box; the type holds it all the same, as
    // the signals at the end show.
    EXPECT_EQ(items.indexOf(QStringLiteral("7")), -1);
    EXPECT_EQ(items.size(), 19);

    QSignalSpy y(b.bottom, &EEGPlotBottomMenu::sig_yResolutionChanged);
    // This changes only EEG, the type selected at the moment. EKG must still show its default of
    // 100, and EEG its 500 on the way back.
    b.bottom->yAxisResolutionSpin->setCurrentText(QStringLiteral("500"));
    b.bottom->yresolutionTypeDropDown->setCurrentIndex(1);
    EXPECT_EQ(b.bottom->yAxisResolutionSpin->currentText(), QStringLiteral("100"));
    b.bottom->yresolutionTypeDropDown->setCurrentIndex(0);
    EXPECT_EQ(b.bottom->yAxisResolutionSpin->currentText(), QStringLiteral("500"));
    y.clear();
    QTest::mouseClick(b.bottom->toDefaultBtn, Qt::LeftButton);
    EXPECT_EQ(b.bottom->yAxisResolutionSpin->currentText(), QStringLiteral("70"));
    // One signal comes from the box jumping from 500 to 70 for the selected EEG, then one for each
    // of the three types, which makes four. EMG's 7 is sent although the box cannot show it.
    ASSERT_EQ(y.count(), 4);
    EXPECT_EQ(y.at(0).at(0).toString(), QStringLiteral("EEG"));  // the changed selection
    EXPECT_EQ(y.at(1).at(0).toString(), QStringLiteral("EEG"));
    EXPECT_EQ(y.at(2).at(0).toString(), QStringLiteral("EKG"));
    EXPECT_DOUBLE_EQ(y.at(2).at(1).toDouble(), 100.0);
    EXPECT_EQ(y.at(3).at(0).toString(), QStringLiteral("EMG"));
    EXPECT_DOUBLE_EQ(y.at(3).at(1).toDouble(), 7.0);
}

// A montage may give a signal type a sensitivity the amplitude box does not list (7 uV/cm for
// EMG): showing that type leaves the box without a selection, and the type keeps its sensitivity.
TEST(PlotBottomBar, ShowingATypeWhoseSensitivityTheBoxDoesNotListKeepsItsSensitivity)
{
    Bars b;
    b.bottom->setYScalingDefaults({{QStringLiteral("EEG"), QStringLiteral("70")}, {QStringLiteral("EMG"), QStringLiteral("7")}});
    // EEG is selected explicitly and set to 70, so the test does not rest on which type the box
    // shows after new defaults, and the spy below starts from a known state.
    b.bottom->yresolutionTypeDropDown->setCurrentIndex(0);
    b.bottom->yAxisResolutionSpin->setCurrentText(QStringLiteral("70"));
    QSignalSpy y(b.bottom, &EEGPlotBottomMenu::sig_yResolutionChanged);
    b.bottom->yresolutionTypeDropDown->setCurrentText(QStringLiteral("EMG"));
    // Index -1 means no selection. If that were handled like a choice, EMG would lose its 7 to an
    // empty or unrelated value.
    EXPECT_EQ(b.bottom->yAxisResolutionSpin->currentIndex(), -1);
    EXPECT_EQ(y.count(), 0);
    EXPECT_EQ(b.bottom->currentYScaling[QStringLiteral("EMG")].toStdString(), "7");
    // Back and forth: EEG shows its 70 again, EMG still has its 7.
    b.bottom->yresolutionTypeDropDown->setCurrentText(QStringLiteral("EEG"));
    EXPECT_EQ(b.bottom->yAxisResolutionSpin->currentText(), QStringLiteral("70"));
    b.bottom->yresolutionTypeDropDown->setCurrentText(QStringLiteral("EMG"));
    // Switching types may signal EEG's own value again, which does no harm; a signal for EMG here
    // would mean that its sensitivity had been overwritten.
    for (int i = 0; i < y.count(); ++i)
        EXPECT_EQ(y.at(i).at(0).toString().toStdString(), "EEG") << y.at(i).at(1).toDouble();
    EXPECT_EQ(b.bottom->currentYScaling[QStringLiteral("EMG")].toStdString(), "7");
    // A step down from no selection picks the box's first sensitivity for EMG.
    y.clear();
    // The step counts from the current index: -1 + 1 = 0, the first entry, 10. Only this
    // deliberate step replaces EMG's 7.
    QTest::mouseClick(b.bottom->downybutton, Qt::LeftButton);
    ASSERT_EQ(y.count(), 1);
    EXPECT_EQ(y.at(0).at(0).toString(), QStringLiteral("EMG"));
    EXPECT_DOUBLE_EQ(y.at(0).at(1).toDouble(), 10.0);
}

// The time box takes free text. On Return, a time outside the recording is moved to the nearer
// end, and a text that is no time gives way to the time held before.
TEST(PlotBottomBar, TimeBoxKeepsEveryEntryInsideTheRecording)
{
    Bars b;
    // A hidden widget cannot take the keyboard focus, which the loop gives to the time box before
    // typing.
    b.view->show();
    QSignalSpy edited(b.bottom, &EEGPlotBottomMenu::sig_timeBoxEdited);
    b.bottom->timeBoxHelper->setMinimumDateTime(QDateTime::fromString(QStringLiteral("2024-03-01 08:00:00"), Qt::ISODate));
    b.bottom->setTimeBoxMaximum(QStringLiteral("2024-03-01 09:00:00"));
    // Text set by the program, as when the plot moves on, must not come back as an edit; otherwise
    // showing a position would trigger a jump to it.
    b.bottom->setTimeBoxText(QStringLiteral("2024-03-01 08:10:00"));
    EXPECT_EQ(b.bottom->timeBox->text(), QStringLiteral("2024-03-01 08:10:00"));
    EXPECT_EQ(edited.count(), 0);
    struct Case
    {
        QString typed;
        QString emitted;
    };
    // The order matters, since the first case falls back to the 08:10:00 set above. After it come
    // a time inside the hour from 08:00 to 09:00, one a day late that ends at 09:00:00, and one a
    // year early that ends at 08:00:00.
    const Case cases[] = {
        {QStringLiteral("2024-13-45 10:00:00"), QStringLiteral("2024-03-01 08:10:00")},
        {QStringLiteral("2024-03-01 08:30:15"), QStringLiteral("2024-03-01 08:30:15")},
        {QStringLiteral("2024-03-02 09:00:00"), QStringLiteral("2024-03-01 09:00:00")},
        {QStringLiteral("2023-03-01 08:30:00"), QStringLiteral("2024-03-01 08:00:00")},
    };
    for (const Case &c : cases) {
        b.bottom->timeBox->setFocus();
        // Selecting everything lets the typed characters replace the old text instead of being
        // inserted into it.
        b.bottom->timeBox->selectAll();
        QTest::keyClicks(b.bottom->timeBox, c.typed);
        QTest::keyClick(b.bottom->timeBox, Qt::Key_Return);
        // takeLast() needs a list that is not empty, so a Return that emitted nothing has to end
        // the test here.
        ASSERT_FALSE(edited.isEmpty()) << c.typed.toStdString();
        EXPECT_EQ(edited.takeLast().at(0).toString(), c.emitted) << c.typed.toStdString();
        EXPECT_EQ(b.bottom->timeBox->text(), c.emitted);
        edited.clear();
    }
}

// A recording's times run on from its begin without a zone, so in a local zone with summer time
// the hour the clocks skip in spring is shown, typed and held as the recording's end like any
// other, and the repeated hour in autumn as well.
TEST(PlotBottomBar, TimeBoxHoldsEveryTimeOfARecordingOverTheSummerTimeChange)
{
    // In this zone the clocks skip from 02:00 to 03:00 on 2026-03-29 and run through that hour
    // twice on 2026-10-25, the two days that the cases use.
    LocalZone zone("Europe/Vienna");
    struct Case
    {
        QString end;
        QString shown;
        QString typed;
        QString emitted;
    };
    // In the first case the end, the shown and the typed time all lie in the skipped hour. In the
    // second, 03:10:00 is past the end and is moved to 02:45:00, itself a skipped time. The third
    // uses the repeated hour, and its time must come back unshifted.
    const Case cases[] = {
        {QStringLiteral("2026-03-29 02:45:00"), QStringLiteral("2026-03-29 02:15:00"), QStringLiteral("2026-03-29 02:40:00"),
         QStringLiteral("2026-03-29 02:40:00")},
        {QStringLiteral("2026-03-29 02:45:00"), QStringLiteral("2026-03-29 01:59:59"), QStringLiteral("2026-03-29 03:10:00"),
         QStringLiteral("2026-03-29 02:45:00")},
        {QStringLiteral("2026-10-25 04:00:00"), QStringLiteral("2026-10-25 02:30:00"), QStringLiteral("2026-10-25 02:59:59"),
         QStringLiteral("2026-10-25 02:59:59")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString() + " " + c.typed.toStdString());
        Bars b;
        b.view->show();
        QSignalSpy edited(b.bottom, &EEGPlotBottomMenu::sig_timeBoxEdited);
        // The end is set before the text, so the shown time is already within the range when it
        // arrives. No minimum is set here, only the end of the recording.
        b.bottom->setTimeBoxMaximum(c.end);
        b.bottom->setTimeBoxText(c.shown);
        EXPECT_EQ(b.bottom->timeBox->text().toStdString(), c.shown.toStdString());
        b.bottom->timeBox->setFocus();
        b.bottom->timeBox->selectAll();
        QTest::keyClicks(b.bottom->timeBox, c.typed);
        QTest::keyClick(b.bottom->timeBox, Qt::Key_Return);
        ASSERT_EQ(edited.count(), 1);
        EXPECT_EQ(edited.at(0).at(0).toString().toStdString(), c.emitted.toStdString());
        EXPECT_EQ(b.bottom->timeBox->text().toStdString(), c.emitted.toStdString());
    }
}

// Each change of position reports to the plot, but the video line is told only of the user's
// steps. A step that came from the video, or one made while the line is locked, would otherwise be
// sent back to the video.
TEST(PlotBottomBar, ScrollChangesReachTheVideoOnlyWhenTheUserScrolled)
{
    Bars b;
    // A scroll bar clamps setValue() to its range, so without this maximum the positions below
    // would be cut off.
    b.bottom->slot_setMaximumOfPlotScrollbar(100000);
    QSignalSpy scrolled(b.bottom, &EEGPlotBottomMenu::sig_scrollbarChanged);
    QSignalSpy video(b.bottom, &EEGPlotBottomMenu::sig_updateVideoLineDueScrolling);
    b.bottom->plotScrollBar->setValue(500);
    b.bottom->plotScrollBar->setValue(800);
    b.bottom->slot_changeValScrollBarWithAmountVideo(1000);
    b.bottom->videoLineLocked = true;
    b.bottom->slot_changeValScrollBarWithAmount(200);
    b.bottom->videoLineLocked = false;
    b.bottom->slot_changeValScrollBarWithAmount(-500);
    EXPECT_EQ(scrolled.count(), 5);
    // The first change has no earlier position to measure from and gives 0, the second gives 800 -
    // 500 = 300. The last gives exactly its own step of -500, so the two silent changes also moved
    // the position that differences are taken from.
    ASSERT_EQ(video.count(), 3);
    EXPECT_EQ(video.at(0).at(0).toInt(), 0);
    EXPECT_EQ(video.at(1).at(0).toInt(), 300);
    EXPECT_EQ(video.at(2).at(0).toInt(), -500);
}

TEST(PlotBottomBar, PagingButtonsAndThePlayerTimer)
{
    {
        // This view lives in its own block, so it is gone before the setting is written and a new
        // view reads it.
        Bars b;
        b.bottom->slot_setMaximumOfPlotScrollbar(100000);
        // The fast paging buttons move by this step: 5000 to 6000 on one click forward, then 5000
        // and 4000 on two clicks back.
        b.bottom->slot_setPageStepSize(1000);
        b.bottom->plotScrollBar->setValue(5000);
        QTest::mouseClick(b.bottom->pageForwardFastBtn, Qt::LeftButton);
        EXPECT_EQ(b.bottom->plotScrollBar->value(), 6000);
        QTest::mouseClick(b.bottom->pageBackwardFastBtn, Qt::LeftButton);
        QTest::mouseClick(b.bottom->pageBackwardFastBtn, Qt::LeftButton);
        EXPECT_EQ(b.bottom->plotScrollBar->value(), 4000);
        // A linked view other than the main one follows the main view instead of paging.
        b.bottom->plotsLinked = true;
        b.bottom->pagingAllowed = false;
        QTest::mouseClick(b.bottom->pageForwardFastBtn, Qt::LeftButton);
        EXPECT_EQ(b.bottom->plotScrollBar->value(), 4000);
        // Without a stored value the player's timer runs every 1000 ms.
        EXPECT_EQ(b.bottom->playTimer->interval(), 1000);
    }
    // The setting is in seconds and may have a fraction: 2.5 has to give 2500 ms, where reading it
    // as a whole number would lose the half second.
    writeUserSettings({{QStringLiteral("UserSettings/EEGPlayerSettings/EEGPlayerBtnInSeconds"), QStringLiteral("2.5")}});
    Bars b;
    EXPECT_EQ(b.bottom->playTimer->interval(), 2500);
}

TEST(PlotLegend, ButtonsPerChannelGapsBetweenGroupsAndClickStates)
{
    PlotLegend legend;
    s_channelSetup setup;
    // The middle group is empty on purpose. It must still get its own, empty row of buttons, or
    // the group indexes after it would no longer match the set-up.
    for (const QStringList &labels : {QStringList{QStringLiteral("Fp1"), QStringLiteral("F3"), QStringLiteral("C3")},
                                      QStringList{}, QStringList{QStringLiteral("ECG"), QStringLiteral("EMG")}}) {
        s_channelGroup group;
        for (const QString &l : labels)
            group.channelLabels.push_back(l);
        setup.channelGroups.push_back(group);
    }
    legend.slot_updateLegend(setup);
    // channelButtons is indexed by group first and then by the channel inside the group, so EMG is
    // [2][1].
    ASSERT_EQ(legend.channelButtons.size(), 3u);
    EXPECT_EQ(legend.channelButtons[0].size(), 3u);
    EXPECT_EQ(legend.channelButtons[1].size(), 0u);
    EXPECT_EQ(legend.groupGapSpacers.size(), 2u);  // the empty group still separates
    EXPECT_EQ(legend.channelButtons[2][1]->text(), QStringLiteral("EMG"));
    EXPECT_EQ(legend.gridLayout->columnMinimumWidth(0), 16);

    legend.show();
    QSignalSpy enabled(&legend, &PlotLegend::sig_isChannelEnabled);
    // Points into the present build of the legend. After the rebuild at the end, buttons are
    // fetched from channelButtons again.
    MyPushButton *emg = legend.channelButtons[2][1];
    QTest::mouseClick(emg, Qt::LeftButton);
    QTest::mouseClick(emg, Qt::LeftButton);
    ASSERT_EQ(enabled.count(), 2);
    // The signal names the channel first and then the group, the reverse of the order in
    // channelButtons. The first click switches EMG off, the second on again.
    EXPECT_EQ(enabled.at(0), (QList<QVariant>{1, 2, false}));
    EXPECT_EQ(enabled.at(1), (QList<QVariant>{1, 2, true}));
    EXPECT_FALSE(emg->isChecked());

    // Highlighting turns the text italic and back; indexes outside the set-up change nothing.
    const QString plain = emg->styleSheet();
    // The same order applies here: channel 1 of group 2, which is EMG.
    legend.slot_highlightChannelButton(1, 2, true);
    EXPECT_TRUE(emg->styleSheet().contains(QStringLiteral("font-style: italic")));
    EXPECT_FALSE(emg->styleSheet().contains(QStringLiteral("font-style: normal")));
    legend.slot_highlightChannelButton(1, 2, false);
    EXPECT_EQ(emg->styleSheet(), plain);
    // Group 2 has only the channels 0 and 1, and there is no group 3, so each of these two calls
    // is out of range by one index.
    legend.slot_highlightChannelButton(2, 2, true);
    legend.slot_highlightChannelButton(0, 3, true);
    EXPECT_EQ(emg->styleSheet(), plain);

    // A clip button whose channel is no longer clipped stays on screen when the mouse leaves.
    QSignalSpy clipped(&legend, &PlotLegend::sig_isChannelClipped);
    MyPushButton *clip = legend.clipButtons[0][0];
    // The channel button asks for the clip button through this signal. Being visible also requires
    // the legend itself to be shown, as it was above.
    emit legend.channelButtons[0][0]->sig_showClip(0, 0);
    ASSERT_TRUE(clip->isVisible());
    QTest::mouseClick(clip, Qt::LeftButton);
    EXPECT_EQ(clipped.at(0), (QList<QVariant>{0, 0, false}));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&legend, &leave);
    EXPECT_TRUE(clip->isVisible());
    // The second click clips the channel again, and only then does leaving the legend hide the
    // button. While a channel is not clipped, its button remains as the visible sign of it.
    QTest::mouseClick(clip, Qt::LeftButton);
    QApplication::sendEvent(&legend, &leave);
    EXPECT_FALSE(clip->isVisible());

    // A rebuild starts every channel on again; a single group has no gap.
    setup.channelGroups.resize(1);
    legend.slot_updateLegend(setup);
    // Gaps stand between groups, so there is one fewer than there are groups: two for three
    // groups, none for one.
    EXPECT_TRUE(legend.groupGapSpacers.empty());
    EXPECT_TRUE(legend.channelButtons[0][0]->buttonState);
}

TEST(PlotTimeScale, LabelsShowTheWholeSecondUnderTheTick)
{
    TimeScaleDraw draw;
    // Until a base time is set there is no date to count from, and the label stays empty.
    EXPECT_TRUE(draw.label(3).text().isEmpty());
    draw.setBaseTime(pt::time_from_string("2024-03-01 10:00:00.400"));
    // 10:00:00.400 plus 3 s is 10:00:03.400, and the fraction is dropped from the label.
    EXPECT_EQ(draw.label(3).text(), QStringLiteral("2024-03-01\n10:00:03"));
    EXPECT_EQ(draw.label(0).text(), QStringLiteral("2024-03-01\n10:00:00"));
    draw.setBaseTime(pt::time_from_string("2024-03-01 23:59:59"));
    // 23:59:59 plus 2.9 s is 00:00:01.9 on the next day. The label cuts it to 00:00:01, where
    // rounding would give 00:00:02, and the date moves on too.
    EXPECT_EQ(draw.label(2.9).text(), QStringLiteral("2024-03-02\n00:00:01"));
}

// A channel's label wider than its button is shown from its first character, cut at its end,
// never centred with both its ends cut off (EKG1-EKG2 showing only its middle characters): what the button shows of
// its label's start stays the same whatever follows it. The whole label is the button's tool tip
// and its text.
TEST(PlotLegend, LabelsWiderThanTheirButtonKeepTheirStartInSight)
{
    PlotLegend legend;
    s_channelSetup setup;
    s_channelGroup group;
    for (const char *label : {"Fp1-AVG", "EKG1-EKG2", "POL DC01-REF"})
        group.channelLabels.push_back(QString::fromLatin1(label));
    setup.channelGroups.push_back(group);
    legend.slot_updateLegend(setup);
    // Narrow enough that long labels do not fit, so the way they are cut can be seen.
    legend.resize(94, 300);
    legend.show();
    // Lets the layout run, so the buttons have their final widths before they are measured and
    // drawn.
    QApplication::processEvents();
    for (MyPushButton *button : legend.channelButtons[0]) {
        const QString label = button->text();
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(button->toolTip(), label);
        // Under a small font a shorter label fits; the longest is wider than any button.
        if (QFontMetrics(button->font()).horizontalAdvance(label) <= button->width())
            continue;
        const QImage shown = button->grab().toImage();
        // A centred label would move to the left as it grows and change the picture at the
        // button's start. One held at its start draws the same pixels there, whatever follows.
        button->setText(label + QStringLiteral("-LONGER"));
        const QImage longer = button->grab().toImage();
        button->setText(label);
        // Only the left third is compared, because the cut at the right end may look different for
        // another text.
        const QRect start(0, 0, button->width() / 3, button->height());
        EXPECT_EQ(shown.copy(start), longer.copy(start));
    }
}
