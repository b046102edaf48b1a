/*
 * Runs the controls below a plot (resolution boxes, signal type box, time box, scroll bar, paging
 * buttons) and turns their use into signals for the rest of the program. Paging buttons, the play
 * timer and outside callers move the plot by setting the value of plotScrollBar; a real change
 * then reaches slot_scrollbarChanged, which announces it. Sensitivities are kept as text per
 * signal type: defaultYScaling holds the defaults, currentYScaling the present choices, and the y
 * box shows the one for the selected type. initBottomMenu has to succeed before the boxes or the
 * scroll bar are used, and initPlayTimeLine before the paging and play slots, because the widget
 * pointers are used there without a check.
 */
#include "EEGPlotBottomMenu.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"
#include "WallClockTime.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDebug>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

}  // namespace

EEGPlotBottomMenu::EEGPlotBottomMenu(QWidget *parent) : QWidget(parent) {}

EEGPlotBottomMenu::~EEGPlotBottomMenu()
{
    // The timer is also a child of this widget. Deleting it here detaches it from its parent, so
    // the base class does not delete it a second time.
    delete playTimer;
}

// Looks the widgets up by object name, so the form must already have been built on this widget.
// Returns 0 on success and -1 on failure. Call it once: connecting again would run each slot twice
// per signal, and one press would then move two entries.
int EEGPlotBottomMenu::initBottomMenu()
{
    plotScrollBar = findChild<QScrollBar *>(QStringLiteral("plotScrollBar"));
    if (plotScrollBar) {
        // A page is five single steps here (1280 / 256) until slot_setPageStepSize sets another
        // page length.
        plotScrollBar->setSingleStep(256);
        plotScrollBar->setPageStep(1280);
    }
    xAxisResolutionSpin = findChild<QComboBox *>(QStringLiteral("xAxisResolutionSpin"));
    upxbutton = findChild<QPushButton *>(QStringLiteral("upxbutton"));
    downxbutton = findChild<QPushButton *>(QStringLiteral("downxbutton"));
    yAxisResolutionSpin = findChild<QComboBox *>(QStringLiteral("yAxisResolutionSpin"));
    timeBox = findChild<QLineEdit *>(QStringLiteral("timeBox"));
    timeBoxHelper = findChild<QDateTimeEdit *>(QStringLiteral("timeBoxHelper"));
    yresolutionTypeDropDown = findChild<QComboBox *>(QStringLiteral("yresolutionTypeDropDown"));
    upybutton = findChild<QPushButton *>(QStringLiteral("upybutton"));
    downybutton = findChild<QPushButton *>(QStringLiteral("downybutton"));
    toDefaultBtn = findChild<QPushButton *>(QStringLiteral("toDefaultBtn"));
    // One missing widget ends the setup before anything is connected.
    if (!plotScrollBar || !xAxisResolutionSpin || !upxbutton || !downxbutton || !yAxisResolutionSpin || !timeBox
        || !timeBoxHelper || !yresolutionTypeDropDown || !upybutton || !downybutton || !toDefaultBtn) {
        qCritical().noquote() << "EEGPlotBottomMenu::initTimeLine() - findChild() returned NULL";
        return -1;
    }
    // The helper is never shown. It holds the last valid time and keeps it within its limits,
    // while the user types into the plain timeBox.
    timeBoxHelper->hide();
    // Despite its name this is the overload that passes the index, so the lambdas below look the
    // text up themselves.
    const auto textChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    // The &= does not short-circuit: each connect is tried even after one has failed, and those
    // that worked stay in place when -1 is returned.
    bool ok = true;
    ok &= static_cast<bool>(connect(upxbutton, &QPushButton::pressed, this, &EEGPlotBottomMenu::slot_upxbuttonPressed));
    ok &= static_cast<bool>(connect(downxbutton, &QPushButton::pressed, this, &EEGPlotBottomMenu::slot_downxbuttonPressed));
    ok &= static_cast<bool>(connect(upybutton, &QPushButton::pressed, this, &EEGPlotBottomMenu::slot_upybuttonPressed));
    ok &= static_cast<bool>(connect(downybutton, &QPushButton::pressed, this, &EEGPlotBottomMenu::slot_downybuttonPressed));
    ok &= static_cast<bool>(connect(xAxisResolutionSpin, textChanged, this,
                                    [this](int i) { slot_xResolutionChanged(xAxisResolutionSpin->itemText(i)); }));
    // A box left without a selection (a type whose sensitivity it does not list) names no
    // sensitivity: the type keeps the one it has.
    ok &= static_cast<bool>(connect(yAxisResolutionSpin, textChanged, this, [this](int i) {
        if (i >= 0)
            slot_yResolutionChanged(yAxisResolutionSpin->itemText(i));
    }));
    ok &= static_cast<bool>(
        connect(yresolutionTypeDropDown, textChanged, this,
                [this](int i) { slot_yResolutionTypeChanged(yresolutionTypeDropDown->itemText(i)); }));
    ok &= static_cast<bool>(connect(timeBox, &QLineEdit::editingFinished, this, &EEGPlotBottomMenu::slot_timeBoxEdited));
    ok &= static_cast<bool>(connect(toDefaultBtn, &QPushButton::pressed, this, &EEGPlotBottomMenu::slot_toDefaultBtnPressed));
    ok &= static_cast<bool>(connect(plotScrollBar, &QScrollBar::valueChanged, this, &EEGPlotBottomMenu::slot_scrollbarChanged));
    ok &= static_cast<bool>(connect(plotScrollBar, &QScrollBar::sliderReleased, this, &EEGPlotBottomMenu::slot_scrollbarReleased));
    ok &= static_cast<bool>(connect(plotScrollBar, &QScrollBar::sliderPressed, this, &EEGPlotBottomMenu::slot_sliderPressed));
    ok &= static_cast<bool>(connect(plotScrollBar, &QScrollBar::sliderMoved, this, &EEGPlotBottomMenu::slot_sliderMoved));
    if (!ok) {
        qCritical().noquote() << "EEGPlotBottomMenu::initTimeLine() -> not all connects are sucessful. ";
        return -1;
    }
    return 0;
}

int EEGPlotBottomMenu::initPlayTimeLine(quint64 id)
{
    plotId = id;
    pageBackwardFastBtn = findChild<QPushButton *>(QStringLiteral("pageBackwardFastBtn"));
    playBtn = findChild<QPushButton *>(QStringLiteral("playBtn"));
    pageForwardFastBtn = findChild<QPushButton *>(QStringLiteral("pageForwardFastBtn"));
    if (!pageBackwardFastBtn || !playBtn || !pageForwardFastBtn) {
        qCritical().noquote() << "EEGPlotBottomMenu::initPlayTimeLine() - findChild() returned NULL";
        return -1;
    }
    // The checked state of playBtn is the playing state. Without setCheckable its toggled signal
    // would not fire and slot_toggledPlayBtn would not run.
    for (QPushButton *button : {pageBackwardFastBtn, playBtn, pageForwardFastBtn})
        button->setCheckable(true);
    playBtn->setAutoRepeat(false);
    playBtn->hide();
    delete playTimer;
    playTimer = new QTimer(this);
    // Must follow the creation of the timer, since readPlayerInterval returns at once without one.
    readPlayerInterval();
    bool ok = true;
    ok &= static_cast<bool>(
        connect(pageBackwardFastBtn, &QPushButton::pressed, this, &EEGPlotBottomMenu::slot_pressedpageBackwardFastBtn));
    ok &= static_cast<bool>(connect(playBtn, &QPushButton::toggled, this, &EEGPlotBottomMenu::slot_toggledPlayBtn));
    ok &= static_cast<bool>(connect(playBtn, &QPushButton::pressed, this, &EEGPlotBottomMenu::slot_pressedPlayBtn));
    ok &= static_cast<bool>(
        connect(pageForwardFastBtn, &QPushButton::pressed, this, &EEGPlotBottomMenu::slot_pressedpageForwardFastBtn));
    ok &= static_cast<bool>(
        connect(playTimer, &QTimer::timeout, this, &EEGPlotBottomMenu::slot_continousPageWisePlayIntervalTimeOut));
    if (!ok) {
        qCritical().noquote() << "EEGPlotBottomMenu::initPlayTimeLine() -> not all connects are sucessful. ";
        return -1;
    }
    return 0;
}

// Takes the paging interval from the user settings. A stored 1.5 gives 1500 ms; a missing entry,
// "abc", 0 or a negative number gives 1000 ms. The upper limit of 86400 seconds gives 86400000 ms,
// which still fits an int. Writing the test as !(seconds > 0) also catches NaN.
void EEGPlotBottomMenu::readPlayerInterval()
{
    if (!playTimer)
        return;
    EncryptedJsonSettings settings(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    bool ok = false;
    double seconds = settings.value(QStringLiteral("UserSettings/EEGPlayerSettings/EEGPlayerBtnInSeconds")).toDouble(&ok);
    // A paging step must advance; a text that is no positive number pages once a second.
    if (!ok || !(seconds > 0) || !std::isfinite(seconds) || seconds > 86400)
        seconds = 1;
    playTimer->setInterval(static_cast<int>(seconds * 1000));
}

// Fills the type box alphabetically, but with "EEG" in front, so that index 0, which
// selectScaleTexts picks, is EEG whenever it exists. For example EMG, EEG, ECG sorts to ECG, EEG,
// EMG and becomes EEG, ECG, EMG. Signals are blocked because clearing and filling change the
// current index, which would otherwise run slot_yResolutionTypeChanged.
void EEGPlotBottomMenu::setYResolutionTypes(QStringList types)
{
    const QSignalBlocker block(yresolutionTypeDropDown);
    yresolutionTypeDropDown->clear();
    std::sort(types.begin(), types.end());
    const int eeg = types.indexOf(QStringLiteral("EEG"));
    if (eeg > 0)
        types.move(eeg, 0);
    yresolutionTypeDropDown->addItems(types);
}

// Takes over a new set of defaults, which also become the current sensitivities. A default that
// the y box does not list yet is added to it, so that it can be selected by its text later.
void EEGPlotBottomMenu::setYScalingDefaults(std::map<QString, QString> defaults)
{
    defaultYScaling = defaults;
    QStringList types;
    for (const auto &entry : defaults)
        types << entry.first;
    setYResolutionTypes(types);
    const QSignalBlocker block(yAxisResolutionSpin);
    for (const auto &entry : defaults) {
        const double value = entry.second.toDouble();
        bool present = false;
        // Compares as numbers, so another spelling of the same value does not add a second entry.
        for (int i = 0; i < yAxisResolutionSpin->count(); ++i)
            if (std::fabs(yAxisResolutionSpin->itemText(i).toDouble() - value) < 1e-4)
                present = true;
        if (present)
            continue;
        // Relies on the entries being in ascending order and inserts between two neighbours. With
        // 50, 70, 100 and a default of 75, the match is at i = 1 (70 < 75 < 100) and 75 goes to
        // index 2. A value below the first or above the last entry is not added. The break matters
        // because the insertion has shifted the entries behind it.
        for (int i = 0; i + 1 < yAxisResolutionSpin->count(); ++i) {
            if (yAxisResolutionSpin->itemText(i).toDouble() < value && value < yAxisResolutionSpin->itemText(i + 1).toDouble()) {
                yAxisResolutionSpin->insertItem(i + 1, entry.second);
                break;
            }
        }
    }
    currentYScaling = defaults;
    // The canvas draws with these sensitivities from now on (the view hands it the same map):
    // the box names the one of the type shown, without telling the canvas again.
    const auto shown = defaults.find(yresolutionTypeDropDown->currentText());
    if (shown != defaults.end())
        yAxisResolutionSpin->setCurrentIndex(yAxisResolutionSpin->findText(shown->second, Qt::MatchExactly));
}

void EEGPlotBottomMenu::resetYScalingToDefault()
{
    slot_toDefaultBtnPressed();
}

// Puts the three boxes on their standard entries. With silently set, the blockers keep the change
// from reaching the slots; a QSignalBlocker on nullptr does nothing, so otherwise the boxes signal
// as usual.
void EEGPlotBottomMenu::selectScaleTexts(bool silently)
{
    // findText gives -1 if "70" is not listed, which leaves the box without a selection.
    const int y = yAxisResolutionSpin->findText(QStringLiteral("70"), Qt::MatchExactly);
    {
        const QSignalBlocker block(silently ? yAxisResolutionSpin : nullptr);
        yAxisResolutionSpin->setCurrentIndex(y);
    }
    {
        const QSignalBlocker block(silently ? xAxisResolutionSpin : nullptr);
        xAxisResolutionSpin->setCurrentIndex(3);
    }
    {
        const QSignalBlocker block(silently ? yresolutionTypeDropDown : nullptr);
        yresolutionTypeDropDown->setCurrentIndex(0);
    }
}

void EEGPlotBottomMenu::resetScaling()
{
    slot_toDefaultBtnPressed();
    selectScaleTexts(false);
}

// Silent applies to the boxes set by selectScaleTexts. The defaults are still announced through
// sig_yResolutionChanged.
void EEGPlotBottomMenu::resetScalingSilently()
{
    slot_toDefaultBtnPressed();
    selectScaleTexts(true);
}

void EEGPlotBottomMenu::stopPlayer()
{
    playTimer->stop();
    pageBackwardFastBtn->setEnabled(true);
    pageForwardFastBtn->setEnabled(true);
    // If the button was checked this runs slot_toggledPlayBtn(false); if not, nothing is emitted,
    // which is why the timer and both buttons are handled directly above.
    playBtn->setChecked(false);
}

// Shows a time set by the program. A text that does not parse leaves the helper alone, so the box
// shows the last valid time again. setText also clears the modified flag, so slot_timeBoxEdited
// does not take this for user input.
void EEGPlotBottomMenu::setTimeBoxText(QString time)
{
    const QDateTime parsed = wallClockTime(time);
    if (parsed.isValid())
        timeBoxHelper->setDateTime(parsed);
    const QSignalBlocker block(timeBox);
    timeBox->setText(timeBoxHelper->dateTime().toString(timeFormat));
}

void EEGPlotBottomMenu::setTimeBoxMaximum(QString time)
{
    const QDateTime parsed = wallClockTime(time);
    // A time held by the helper that lies beyond the new maximum is pulled back to it, and later
    // times are limited the same way.
    if (parsed.isValid())
        timeBoxHelper->setMaximumDateTime(parsed);
}

void EEGPlotBottomMenu::slot_scrollToCurrentEnd()
{
    plotScrollBar->setValue(plotScrollBar->maximum());
}

void EEGPlotBottomMenu::slot_setMinimumOfPlotScrollbar(int min)
{
    plotScrollBar->setMinimum(min);
}

// Lowering the maximum below the current value moves the value too, and so runs
// slot_scrollbarChanged.
void EEGPlotBottomMenu::slot_setMaximumOfPlotScrollbar(int max)
{
    plotScrollBar->setMaximum(max);
}

void EEGPlotBottomMenu::slot_setPageStepSize(int val)
{
    plotScrollBar->setPageStep(val);
}

void EEGPlotBottomMenu::slot_setValueOfPlotScroobar(int val)
{
    plotScrollBar->setValue(val);
    // Sent even when the value stayed the same and the scroll bar therefore emitted nothing.
    emit sig_xResolutionChanged(xAxisResolutionSpin->currentText().toDouble());
}

void EEGPlotBottomMenu::slot_scrollbarChanged(int x)
{
    // -1 means that no position has been seen yet. The first change then reports a shift of 0
    // rather than a jump from -1.
    if (lastScrollValue == -1)
        lastScrollValue = x;
    emit sig_scrollbarChanged(x, plotScrollBar->isSliderDown());
    // The shift is held back when the scrolling came from the video, as the video line would
    // otherwise be moved by its own movement.
    if (!scrollFromVideo && !videoLineLocked)
        emit sig_updateVideoLineDueScrolling(x - lastScrollValue);
    // Updated even when no shift was sent. If the video scrolls from 1000 to 1256 and the user
    // then goes to 1300, the reported shift is 44, not 300.
    lastScrollValue = x;
}

void EEGPlotBottomMenu::slot_scrollbarReleased()
{
    emit sig_scrollbarReleased();
    scrolledBySynchronisation = false;
    emit sig_showTimeInfoLabel(false);
}

void EEGPlotBottomMenu::slot_xResolutionChanged(QString val)
{
    emit sig_xResolutionChanged(val.toDouble());
}

void EEGPlotBottomMenu::slot_yResolutionChanged(QString val)
{
    const QString type = yresolutionTypeDropDown->currentText();
    // Remembered per type, so that slot_yResolutionTypeChanged can bring it back when the type is
    // selected again.
    currentYScaling[type] = val;
    emit sig_yResolutionChanged(type, val.toDouble());
}

void EEGPlotBottomMenu::slot_timeBoxEdited()
{
    // Leaving the box (or Return) without a change of its text asks for no other page: the page
    // shown begins within the second the box names, and going there would shift it.
    if (!timeBox->isModified())
        return;
    const QDateTime parsed = wallClockTime(timeBox->text());
    if (parsed.isValid())
        timeBoxHelper->setDateTime(parsed);
    {
        const QSignalBlocker block(timeBox);
        // Rewrites the input in the standard format, or restores the last valid time if it did not
        // parse. It also clears the modified flag, so leaving the box after Return does not send
        // the same request again.
        timeBox->setText(timeBoxHelper->dateTime().toString(timeFormat));
    }
    emit sig_timeBoxEdited(timeBox->text());
}

void EEGPlotBottomMenu::slot_changeValScrollBarWithAmount(int amount)
{
    plotScrollBar->setValue(plotScrollBar->value() + amount);
}

void EEGPlotBottomMenu::slot_changeValScrollBarPageStep()
{
    plotScrollBar->setValue(plotScrollBar->value() + plotScrollBar->pageStep());
}

// Scrolls on behalf of the video. setValue runs slot_scrollbarChanged before it returns, so the
// flag covers exactly this change and must be cleared straight afterwards.
void EEGPlotBottomMenu::slot_changeValScrollBarWithAmountVideo(int amount)
{
    scrollFromVideo = true;
    plotScrollBar->setValue(plotScrollBar->value() + amount);
    scrollFromVideo = false;
}

void EEGPlotBottomMenu::slot_sliderPressed()
{
    emit sig_showTimeInfoLabel(true);
}

void EEGPlotBottomMenu::slot_sliderMoved(int)
{
    emit sig_showTimeInfoLabel(true);
}

void EEGPlotBottomMenu::slot_toDefaultBtnPressed()
{
    const auto current = defaultYScaling.find(yresolutionTypeDropDown->currentText());
    if (current != defaultYScaling.end())
        yAxisResolutionSpin->setCurrentIndex(yAxisResolutionSpin->findText(current->second, Qt::MatchExactly));
    // The y box can announce just the type shown, and nothing if its index does not change, so
    // each type is sent here explicitly.
    for (const auto &entry : defaultYScaling)
        emit sig_yResolutionChanged(entry.first, entry.second.toDouble());
    currentYScaling = defaultYScaling;
}

void EEGPlotBottomMenu::slot_yResolutionTypeChanged(QString type)
{
    // If the index changes, slot_yResolutionChanged follows and sends the stored sensitivity for
    // the newly selected type.
    yAxisResolutionSpin->setCurrentIndex(yAxisResolutionSpin->findText(currentYScaling[type], Qt::MatchExactly));
}

// Up means towards the start of the list. The four step slots stop at the ends instead of wrapping
// round.
void EEGPlotBottomMenu::slot_upxbuttonPressed()
{
    if (xAxisResolutionSpin->currentIndex() > 0)
        xAxisResolutionSpin->setCurrentIndex(xAxisResolutionSpin->currentIndex() - 1);
}

void EEGPlotBottomMenu::slot_downxbuttonPressed()
{
    if (xAxisResolutionSpin->currentIndex() < xAxisResolutionSpin->count() - 1)
        xAxisResolutionSpin->setCurrentIndex(xAxisResolutionSpin->currentIndex() + 1);
}

void EEGPlotBottomMenu::slot_upybuttonPressed()
{
    if (yAxisResolutionSpin->currentIndex() > 0)
        yAxisResolutionSpin->setCurrentIndex(yAxisResolutionSpin->currentIndex() - 1);
}

void EEGPlotBottomMenu::slot_downybuttonPressed()
{
    // With no selection the index is -1, so this step picks the first entry.
    if (yAxisResolutionSpin->currentIndex() < yAxisResolutionSpin->count() - 1)
        yAxisResolutionSpin->setCurrentIndex(yAxisResolutionSpin->currentIndex() + 1);
}

// Unlinked plots may always page, and doing so sets pagingAllowed. Linked plots page only if it is
// already set.
void EEGPlotBottomMenu::slot_pressedpageBackwardFastBtn()
{
    if (!plotsLinked) {
        pagingAllowed = true;
        slot_pageWisePlayFastBackwardIntervalTimeOut();
    } else if (pagingAllowed) {
        slot_pageWisePlayFastBackwardIntervalTimeOut();
    }
    // Marks the last press as not being the play button, which slot_toggledPlayBtn checks before
    // it starts or stops the timer.
    playPressed = false;
    timerWasActive = playTimer->isActive();
}

void EEGPlotBottomMenu::slot_pressedpageForwardFastBtn()
{
    if (!plotsLinked) {
        pagingAllowed = true;
        slot_pageWisePlayFastForwardIntervalTimeOut();
    } else if (pagingAllowed) {
        slot_pageWisePlayFastForwardIntervalTimeOut();
    }
    playPressed = false;
    timerWasActive = playTimer->isActive();
}

// A click emits pressed before toggled, so playPressed is already set when slot_toggledPlayBtn
// reads it.
void EEGPlotBottomMenu::slot_pressedPlayBtn()
{
    playPressed = true;
    timerWasActive = playTimer->isActive();
}

void EEGPlotBottomMenu::slot_toggledPlayBtn(bool toggle)
{
    if (!toggle) {
        if (playPressed)
            playTimer->stop();
        pageBackwardFastBtn->setEnabled(true);
        pageForwardFastBtn->setEnabled(true);
        timerWasActive = playTimer->isActive();
        return;
    }
    if (playPressed) {
        if (!plotsLinked) {
            pagingAllowed = true;
        } else if (!pagingAllowed) {
            // Linked plots without permission to page lock the paging buttons but do not start the
            // timer.
            pageBackwardFastBtn->setEnabled(false);
            pageForwardFastBtn->setEnabled(false);
            timerWasActive = playTimer->isActive();
            return;
        }
        QTimer::singleShot(0, this, &EEGPlotBottomMenu::slot_pageWisePlayFastBackwardIntervalTimeOut);
        playTimer->start();
    }
    pageBackwardFastBtn->setEnabled(false);
    pageForwardFastBtn->setEnabled(false);
    timerWasActive = playTimer->isActive();
}

void EEGPlotBottomMenu::slot_pageWisePlayFastBackwardIntervalTimeOut()
{
    plotScrollBar->setValue(plotScrollBar->value() - plotScrollBar->pageStep());
}

void EEGPlotBottomMenu::slot_pageWisePlayFastForwardIntervalTimeOut()
{
    plotScrollBar->setValue(plotScrollBar->value() + plotScrollBar->pageStep());
}

void EEGPlotBottomMenu::slot_continousPageWisePlayIntervalTimeOut()
{
    // At the end of the range setValue is clamped and emits nothing. The timer keeps running until
    // stopPlayer or the play button stops it.
    plotScrollBar->setValue(plotScrollBar->value() + plotScrollBar->pageStep());
}
