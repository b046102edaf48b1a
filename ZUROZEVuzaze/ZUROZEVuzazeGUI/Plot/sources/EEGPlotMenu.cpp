/*
 * Keeps the viewer's filter, montage and artefact controls in step with each other and turns user
 * changes into signals. initMenu must succeed first, because the other methods use the child
 * widgets, actions and menu it stores. User changes arrive through Qt's change signals at the
 * slots, which update texts and icons and emit the bar's own sig_ signals. Changes made by the
 * program mostly run with signals blocked, so they set button texts by hand and notify nobody. The
 * button and two checkable actions share one on/off state, and rememberedOcularMode holds the mode
 * to return to.
 */
#include "EEGPlotMenu.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QIcon>
#include <QMenu>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

const char *const activeOnIcon = ":file_/Resources/Viewer/clarvo/clarvoIcon.png";
const char *const activeOffIcon = ":file_/Resources/Viewer/clarvo/clarvoIconoff.png";
const char *const ocularOnIcon = ":file_/Resources/Viewer/clarvo/clarvoIconeyeon.png";
const char *const ocularOffIcon = ":file_/Resources/Viewer/clarvo/clarvoIconeyeoff.png";

// The On image is stored for the checked state and the Off image for the unchecked one, so Qt
// swaps them itself when a button or action is toggled.
QIcon iconPair(const char *on, const char *off)
{
    QIcon icon;
    icon.addFile(QString::fromLatin1(on), QSize(19, 18), QIcon::Active, QIcon::On);
    icon.addFile(QString::fromLatin1(off), QSize(19, 18), QIcon::Normal, QIcon::Off);
    return icon;
}

// The number in front of " Hz" of a low-pass text; "None" has none and gives 0.
double frequencyOf(const QString &text)
{
    return text.section(QStringLiteral(" Hz"), 0, 0).toDouble();
}

// A text the box doesn't hold gives index -1, which leaves the box with nothing selected and an
// empty current text.
void selectText(QComboBox *box, const QString &text)
{
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// The box shows "no filter" in the viewer's language, as the form does: the reset, the close
// and the thinning by the sampling rate all look for that text. The filter keys take any text
// that names no frequency for no filter.
void fillLowPass(QComboBox *box, QStringList items, const QString &none)
{
    // items is a copy, so the caller's list keeps the untranslated "None" and can be used for the
    // next fill.
    for (QString &item : items)
        if (item == QLatin1String("None"))
            item = none;
    // Clearing and refilling moves the current index and so fires the box's change signal; the
    // caller has to block the bar to keep these in-between states from being emitted.
    box->clear();
    box->addItems(items);
}

}  // namespace

EEGPlotMenu::EEGPlotMenu(QWidget *parent) : QWidget(parent)
{
    // Ascending order matters: adaptFiltersToSamplingRate takes the last entry as the highest
    // frequency. The texts must also match those in getLowPassFilterKey exactly, or a choice would
    // end up as "lowpass_None".
    lowPassItems << QStringLiteral("None") << QStringLiteral("10.0 Hz") << QStringLiteral("15.0 Hz")
                 << QStringLiteral("20.0 Hz") << QStringLiteral("30.0 Hz") << QStringLiteral("45.0 Hz")
                 << QStringLiteral("70.0 Hz");
    availableLowPassItems = lowPassItems;
}

EEGPlotMenu::~EEGPlotMenu()
{
    // Deleting these by hand is compatible with their parent being this widget, since a deleted
    // QObject removes itself from its parent's child list and isn't deleted again.
    delete offAction;
    delete activeAction;
    delete ocularAction;
    delete artefactSepMenu;
}

// Builds a settings object for each call; applyDefaultSettings therefore creates up to four of
// them, one per default it looks up.
QString EEGPlotMenu::userSetting(const QString &key) const
{
    EncryptedJsonSettings settings(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    return settings.value(key).toString();
}

// Returns 0 on success and -1 when a child widget is missing or a connection fails. The children
// are looked up by object name, so they must already exist below this widget under exactly these
// names.
int EEGPlotMenu::initMenu()
{
    rememberedOcularMode = 0;
    montageComboBox = findChild<QComboBox *>(QStringLiteral("montageComboBox"));
    if (!montageComboBox) {
        qCritical().noquote() << "EEGPlotMenu::initMenu - findChild() returned nullptr";
        return -1;
    }
    // This copy of the box's texts is what slot_changeMontageByShortCut indexes, so it has to be
    // rebuilt whenever the box is refilled, as setMontages does.
    montageNames.clear();
    for (int i = 0; i < montageComboBox->count(); ++i)
        montageNames << montageComboBox->itemText(i);
    montageComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filterLowPass = findChild<QComboBox *>(QStringLiteral("filterLowPass"));
    filterHighPass = findChild<QComboBox *>(QStringLiteral("filterHighPass"));
    notchFilterCheckBox = findChild<QToolButton *>(QStringLiteral("notchFilterCheckBox"));
    artefactSepBtn = findChild<QToolButton *>(QStringLiteral("artefactSepBtn"));
    clarvoprogress = findChild<QProgressBar *>(QStringLiteral("clarvoprogress"));
    if (!filterLowPass || !filterHighPass || !notchFilterCheckBox || !artefactSepBtn || !clarvoprogress) {
        qCritical().noquote() << "EEGPlotMenu::initMenu - findChild() returned nullptr";
        return -1;
    }
    // Actions and menu from an earlier call are removed before new ones take their place; deleting
    // a null pointer does nothing.
    delete offAction;
    delete activeAction;
    delete ocularAction;
    delete artefactSepMenu;
    artefactSepMenu = new QMenu(this);
    activeAction = new QAction(tr("Active"), this);
    activeAction->setStatusTip(tr("Enables/Disables artifact removal without removing ocular artifacts"));
    activeAction->setCheckable(true);
    activeAction->setIcon(iconPair(activeOnIcon, activeOffIcon));
    ocularAction = new QAction(tr("Ocular+"), this);
    ocularAction->setStatusTip(tr("Enables/Disables ocular artifact removal"));
    ocularAction->setCheckable(true);
    ocularAction->setIcon(iconPair(ocularOnIcon, ocularOffIcon));
    offAction = new QAction(tr("Off"), this);
    offAction->setStatusTip(tr("Enables/Disables artifact removal without removing ocular artifacts"));

    // The button has to be checkable, because the action slots store the on/off state in it and
    // emit what isChecked() gives back.
    artefactSepBtn->setCheckable(true);
    artefactSepBtn->setChecked(false);
    artefactSepBtn->setText(tr("Off"));
    artefactSepMenu->addAction(activeAction);
    artefactSepMenu->addAction(ocularAction);
    artefactSepMenu->addAction(offAction);
    artefactSepBtn->setMenu(artefactSepMenu);

    // Each connect runs even if an earlier one failed, and ok turns false for good at the first
    // invalid connection.
    bool ok = true;
    ok &= static_cast<bool>(connect(notchFilterCheckBox, &QToolButton::toggled, this, &EEGPlotMenu::slot_notchFilterStateChanged));
    // Selects the int version of the signal, as QComboBox may also offer one with a text. The
    // lambdas turn the index into the entry's text, which is empty for index -1.
    const auto indexChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    ok &= static_cast<bool>(connect(filterHighPass, indexChanged, this,
                                    [this](int i) { slot_filterHighPassIndexChanged(filterHighPass->itemText(i)); }));
    ok &= static_cast<bool>(connect(filterLowPass, indexChanged, this,
                                    [this](int i) { slot_filterLowPassIndexChanged(filterLowPass->itemText(i)); }));
    ok &= static_cast<bool>(connect(montageComboBox, indexChanged, this,
                                    [this](int i) { slot_montageIndexChanged(montageComboBox->itemText(i)); }));
    ok &= static_cast<bool>(connect(artefactSepBtn, &QToolButton::toggled, this, &EEGPlotMenu::slot_artefactSeparationToggled));
    ok &= static_cast<bool>(connect(ocularAction, &QAction::toggled, this, &EEGPlotMenu::slot_eyeartefactSeparationToggled));
    ok &= static_cast<bool>(connect(offAction, &QAction::triggered, this, &EEGPlotMenu::slot_clarvoOffPressed));
    ok &= static_cast<bool>(connect(activeAction, &QAction::toggled, this, &EEGPlotMenu::slot_clarvoActionToggled));
    if (!ok) {
        qCritical().noquote() << "EEGPlotMenu::initMenu() -> not all connects are sucessful. ";
        return -1;
    }
    return 0;
}

// Replaces the montage list without emitting sig_montageIndexChanged, so the caller has to apply
// the montage itself. If current isn't among names, nothing is selected.
void EEGPlotMenu::setMontages(QStringList names, QString current)
{
    const bool wasBlocked = blockSignals(true);
    {
        // The box's own change signal reaches this bar's slots, which emit nothing while the bar
        // is blocked; blocking the box too keeps an in-between selection from being seen at all.
        const QSignalBlocker boxBlock(montageComboBox);
        montageComboBox->clear();
        montageComboBox->addItems(names);
        selectText(montageComboBox, current);
    }
    montageNames.clear();
    for (int i = 0; i < montageComboBox->count(); ++i)
        montageNames << montageComboBox->itemText(i);
    montageComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Restoring the earlier state, not simply unblocking, keeps the bar silent for a caller that
    // had already blocked it.
    blockSignals(wasBlocked);
}

// Compares the whole text: "1.0 Hz" gives "highpass_1", while "1 Hz", an empty text or the
// translated "None" all give "highpass_None".
void EEGPlotMenu::getHighPassFilterKey(const QString &text, QString &key)
{
    if (text == QLatin1String("0.2 Hz"))
        key = QStringLiteral("highpass_02");
    else if (text == QLatin1String("0.5 Hz"))
        key = QStringLiteral("highpass_05");
    else if (text == QLatin1String("1.0 Hz"))
        key = QStringLiteral("highpass_1");
    else if (text == QLatin1String("2.0 Hz"))
        key = QStringLiteral("highpass_2");
    else if (text == QLatin1String("5.0 Hz"))
        key = QStringLiteral("highpass_5");
    else
        key = QStringLiteral("highpass_None");
}

void EEGPlotMenu::getLowPassFilterKey(const QString &text, QString &key)
{
    if (text == QLatin1String("10.0 Hz"))
        key = QStringLiteral("lowpass_10");
    else if (text == QLatin1String("15.0 Hz"))
        key = QStringLiteral("lowpass_15");
    else if (text == QLatin1String("20.0 Hz"))
        key = QStringLiteral("lowpass_20");
    else if (text == QLatin1String("30.0 Hz"))
        key = QStringLiteral("lowpass_30");
    else if (text == QLatin1String("45.0 Hz"))
        key = QStringLiteral("lowpass_45");
    else if (text == QLatin1String("70.0 Hz"))
        key = QStringLiteral("lowpass_70");
    else
        key = QStringLiteral("lowpass_None");
}

// Limits the filters to what the sampling rate allows, without emitting anything. The limit is
// half the rate less 1 Hz: 250 Hz gives 124 and the full list, 128 Hz gives 63 and drops only
// "70.0 Hz", 100 Hz gives 49, drops "70.0 Hz" and disables the notch button too.
void EEGPlotMenu::adaptFiltersToSamplingRate(double samplingRate, QString lowPassText)
{
    const double limit = samplingRate * 0.5 - 1.0;
    if (limit <= 60) {
        // With the button's signal blocked, slot_notchFilterStateChanged doesn't run, so the text
        // has to be set here along with the state.
        const QSignalBlocker block(notchFilterCheckBox);
        notchFilterCheckBox->setChecked(false);
        notchFilterCheckBox->setText(tr("Off"));
        notchFilterCheckBox->setEnabled(false);
    } else {
        // Only makes the button usable again; its checked state stays as it was.
        notchFilterCheckBox->setEnabled(true);
    }
    // Blocks the bar rather than the low-pass box: the box's signal still reaches the slot, but
    // the slot's emit has no effect.
    const bool wasBlocked = blockSignals(true);
    const double maximum = frequencyOf(lowPassItems.last());
    const QString none = tr("None");
    if (limit > maximum) {
        fillLowPass(filterLowPass, lowPassItems, none);
        // lowPassText may be the untranslated "None", which the box doesn't contain in another
        // language, so it is mapped to the translated text first.
        selectText(filterLowPass, lowPassText == QLatin1String("None") ? none : lowPassText);
    } else {
        // Starts again from the full list each time, so entries dropped for a low rate come back
        // when a higher one follows.
        availableLowPassItems = lowPassItems;
        // Each pass removes one entry and then searches from the start, because removal shifts the
        // later indexes. The loop ends at the first pass that finds nothing above the limit.
        for (int pass = 0; pass < 1000; ++pass) {
            int found = -1;
            for (int i = 0; i < availableLowPassItems.size(); ++i) {
                const QString &item = availableLowPassItems.at(i);
                // "None" is exempted by name, as its frequency of 0 would not be enough: a
                // sampling rate of 0 gives a limit of -1, and 0 is above that.
                if (item != none && item != QLatin1String("None") && frequencyOf(item) > limit) {
                    found = i;
                    break;
                }
            }
            if (found < 0)
                break;
            availableLowPassItems.removeAt(found);
        }
        fillLowPass(filterLowPass, availableLowPassItems, none);
        // In this branch the selection goes to no filter whatever lowPassText holds, even at a
        // rate of 142 Hz, where the limit is exactly 70 and no entry is dropped.
        selectText(filterLowPass, none);
    }
    blockSignals(wasBlocked);
}

// Loads the user's defaults into the controls silently, so the caller has to apply the resulting
// values. It belongs after adaptFiltersToSamplingRate, since it depends on the thinned low-pass
// list and on whether the notch button is enabled.
void EEGPlotMenu::applyDefaultSettings(QString montage)
{
    const QString none = tr("None");
    {
        const QSignalBlocker block(filterHighPass);
        const int i = filterHighPass->findText(
            userSetting(QStringLiteral("UserSettings/DefaultPlotSettings/DefaultFilters/HighPassFilter")).trimmed(),
            Qt::MatchExactly | Qt::MatchCaseSensitive);
        filterHighPass->setCurrentIndex(i >= 0 ? i : filterHighPass->findText(none, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    {
        const QSignalBlocker block(filterLowPass);
        const int i = filterLowPass->findText(
            userSetting(QStringLiteral("UserSettings/DefaultPlotSettings/DefaultFilters/LowPassFilter")).trimmed(),
            Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A saved value the box doesn't offer falls back to no filter. That covers a saved "70.0
        // Hz" after thinning, and also a saved "None" when the box shows the translated word.
        filterLowPass->setCurrentIndex(i >= 0 ? i : filterLowPass->findText(none, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    if (notchFilterCheckBox->isEnabled()) {
        const QSignalBlocker block(notchFilterCheckBox);
        const bool on = userSetting(QStringLiteral("UserSettings/DefaultPlotSettings/DefaultFilters/NotchFilter"))
                            .trimmed()
                            .compare(QLatin1String("on"), Qt::CaseInsensitive)
                        == 0;
        notchFilterCheckBox->setChecked(on);
        notchFilterCheckBox->setText(on ? tr("On") : tr("Off"));
    }
    {
        const QSignalBlocker block(montageComboBox);
        // A montage passed in takes precedence over the saved default; a name the box lacks leads
        // to "Recorded".
        const QString name =
            !montage.isEmpty() ? montage : userSetting(QStringLiteral("UserSettings/DefaultPlotSettings/DefaultMontage"));
        const int i = montageComboBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        montageComboBox->setCurrentIndex(
            i >= 0 ? i : montageComboBox->findText(QStringLiteral("Recorded"), Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
}

// Puts the controls into their starting state without emitting a signal, with the notch on and
// separation off. Boxes lacking the wanted entry keep their selection, unlike in clearMenu, where
// they end up with none.
void EEGPlotMenu::resetMenu()
{
    rememberedOcularMode = 0;
    const QString none = tr("None");
    {
        const QSignalBlocker block(montageComboBox);
        const int i = montageComboBox->findText(QStringLiteral("Recorded"), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i >= 0)
            montageComboBox->setCurrentIndex(i);
    }
    {
        const QSignalBlocker block(artefactSepBtn);
        artefactSepBtn->setChecked(false);
        artefactSepBtn->setText(tr("Off"));
    }
    for (QAction *action : {ocularAction, activeAction}) {
        const QSignalBlocker block(action);
        action->setEnabled(true);
        action->setChecked(false);
    }
    {
        const QSignalBlocker block(notchFilterCheckBox);
        notchFilterCheckBox->setChecked(true);
        notchFilterCheckBox->setText(tr("On"));
    }
    for (QComboBox *box : {filterLowPass, filterHighPass}) {
        const QSignalBlocker block(box);
        const int i = box->findText(none, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i >= 0)
            box->setCurrentIndex(i);
    }
    // A range of 0 to 1 at value 0 shows an empty bar; a range of 0 to 0 would make Qt show its
    // busy animation.
    clarvoprogress->setMinimum(0);
    clarvoprogress->setMaximum(1);
    clarvoprogress->setValue(0);
}

void EEGPlotMenu::clearMenu()
{
    // Not blocked, unlike the changes below: if separation was on, slot_artefactSeparationToggled
    // runs, unchecks the actions and emits sig_artefactSeparationOn(false).
    artefactSepBtn->setChecked(false);
    const QString none = tr("None");
    for (QComboBox *box : {filterHighPass, filterLowPass}) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(box->findText(none, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    {
        const QSignalBlocker block(notchFilterCheckBox);
        notchFilterCheckBox->setChecked(false);
        notchFilterCheckBox->setText(tr("Off"));
    }
    {
        const QSignalBlocker block(montageComboBox);
        montageComboBox->setCurrentIndex(
            montageComboBox->findText(QStringLiteral("Recorded"), Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    // Emitted on every call; any saved text other than "true", ignoring case, switches the colors
    // off.
    emit sig_curveColorsOn(userSetting(QStringLiteral("UserSettings/DefaultPlotSettings/DefaultColorsOn"))
                               .compare(QLatin1String("true"), Qt::CaseInsensitive)
                           == 0);
}

void EEGPlotMenu::setButtonIcons(bool ocular)
{
    artefactSepBtn->setIcon(ocular ? iconPair(ocularOnIcon, ocularOffIcon) : iconPair(activeOnIcon, activeOffIcon));
}

void EEGPlotMenu::slot_notchFilterStateChanged(bool val)
{
    notchFilterCheckBox->setText(val ? tr("On") : tr("Off"));
    emit sig_NotchFilterOn(val);
}

// Handles the button itself being toggled. Switching off while "Ocular+" is checked stores 1, so
// the next click brings back "Ocular+" instead of "Active".
void EEGPlotMenu::slot_artefactSeparationToggled(bool val)
{
    if (val) {
        const bool ocular = rememberedOcularMode == 1;
        QAction *action = ocular ? ocularAction : activeAction;
        {
            // Blocked, because the action's own slot would otherwise set the button again and emit
            // a second signal.
            const QSignalBlocker block(action);
            action->setChecked(true);
        }
        setButtonIcons(ocular);
        artefactSepBtn->setText(ocular ? tr("Ocular+") : tr("Active"));
        emit sig_artefactSeparationOn(true);
        return;
    }
    artefactSepBtn->setText(tr("Off"));
    // Has to be read before the loop below unchecks the action, or the mode would be stored as 0
    // each time.
    rememberedOcularMode = ocularAction->isChecked() ? 1 : 0;
    for (QAction *action : {ocularAction, activeAction}) {
        const QSignalBlocker block(action);
        action->setChecked(false);
    }
    emit sig_artefactSeparationOn(false);
}

// Makes the two modes exclusive by silently unchecking the other action, then copies the state to
// the button. Going straight from "Active" to "Ocular+" leaves the button checked and emits true
// again, so receivers hear of the change of mode.
void EEGPlotMenu::slot_eyeartefactSeparationToggled(bool val)
{
    {
        const QSignalBlocker block(activeAction);
        activeAction->setChecked(false);
    }
    setButtonIcons(true);
    {
        const QSignalBlocker block(artefactSepBtn);
        artefactSepBtn->setChecked(val);
        artefactSepBtn->setText(val ? tr("Ocular+") : tr("Off"));
    }
    emit sig_artefactSeparationOn(artefactSepBtn->isChecked());
}

void EEGPlotMenu::slot_clarvoOffPressed()
{
    // The rest happens in slot_artefactSeparationToggled, which Qt calls only if the button was
    // checked; choosing "Off" twice emits nothing the second time.
    artefactSepBtn->setChecked(false);
}

// Counterpart of slot_eyeartefactSeparationToggled with the roles of the two actions swapped.
void EEGPlotMenu::slot_clarvoActionToggled(bool val)
{
    {
        const QSignalBlocker block(ocularAction);
        ocularAction->setChecked(false);
    }
    setButtonIcons(false);
    {
        const QSignalBlocker block(artefactSepBtn);
        artefactSepBtn->setChecked(val);
        artefactSepBtn->setText(val ? tr("Active") : tr("Off"));
    }
    emit sig_artefactSeparationOn(artefactSepBtn->isChecked());
}

// Ignores its argument and reads the box, so the key always belongs to the entry selected at this
// moment.
void EEGPlotMenu::slot_filterHighPassIndexChanged(QString)
{
    QString key;
    getHighPassFilterKey(filterHighPass->currentText(), key);
    emit sig_filterHighPassIndexChanged(key);
}

void EEGPlotMenu::slot_filterLowPassIndexChanged(QString)
{
    QString key;
    getLowPassFilterKey(filterLowPass->currentText(), key);
    emit sig_filterLowPassIndexChanged(key);
}

void EEGPlotMenu::slot_montageIndexChanged(QString val)
{
    // An empty text comes from a box with no selection, for instance after it was cleared, and
    // isn't passed on as a montage.
    if (!val.isEmpty())
        emit sig_montageIndexChanged(val);
}

// val is a zero-based position in montageNames; values outside the list are ignored. The box isn't
// blocked, so a real change reaches slot_montageIndexChanged and is emitted like a user's choice.
void EEGPlotMenu::slot_changeMontageByShortCut(int val)
{
    if (val < 0 || val >= montageNames.size())
        return;
    const int i = montageComboBox->findText(montageNames.at(val), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        montageComboBox->setCurrentIndex(i);
}

// An unknown name leaves the selection alone, and choosing the current montage again emits nothing
// because the index doesn't change.
void EEGPlotMenu::slot_changeMontage(QString montageStr)
{
    const int i = montageComboBox->findText(montageStr, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        montageComboBox->setCurrentIndex(i);
}
