// The view's controls: filters, montages and artefact separation re-send the whole current
// request; scaling per signal type goes to the canvas and the bottom bar; paging, jumping and
// the time box move the bottom bar's scroll bar; the video line follows the video control; the
// legend and the time line follow every drawn block.
#include "Plot.h"

#include "EEGPlotBottomMenu.h"
#include "EEGPlotMenu.h"
#include "EEGPlotTimeLine.h"
#include "EncryptedJsonSettings.h"
#include "PlotLegend.h"
#include "SettingsPaths.h"
#include "VideoLineOverlay.h"
#include "VideoPlayerControl.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDebug>
#include <QDomDocument>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QToolButton>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <functional>
#include <new>

namespace pt = boost::posix_time;

namespace {

const QString recordedName = QStringLiteral("Recorded");
const QString recordedRequestName = QStringLiteral("NONE");

QString requestMontageName(const QString &menuText)
{
    return menuText == recordedName || menuText.isEmpty() ? recordedRequestName : menuText;
}

double secondsBetween(const pt::ptime &from, const pt::ptime &to)
{
    return static_cast<double>((to - from).total_microseconds()) / 1e6;
}

// Whole seconds and microseconds, each truncated toward zero.
pt::ptime addSecondsTruncated(const pt::ptime &base, double x)
{
    const double whole = std::trunc(x);
    const double micros = std::trunc((x - whole) * 1e6);
    return base + pt::seconds(static_cast<long>(whole)) + pt::microseconds(static_cast<long>(micros));
}

pt::ptime wholeSecond(const pt::ptime &t)
{
    return pt::ptime(t.date(), pt::seconds(t.time_of_day().total_seconds()));
}

// Tells the view when the scroll area's vertical bar appears or goes, so the time line keeps
// the canvas's width.
class ScrollBarVisibilityWatch : public QObject
{
public:
    ScrollBarVisibilityWatch(QWidget *bar, std::function<void()> changed) : QObject(bar), onChange(std::move(changed))
    {
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            QTimer::singleShot(0, this, onChange);
        return false;
    }

private:
    std::function<void()> onChange;
};

}  // namespace

pt::ptime Plot::parseTimeText(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}(\\.\\d{1,6})?$"));
    const QString trimmed = text.trimmed();
    if (!form.match(trimmed).hasMatch())
        return pt::ptime();
    try {
        return pt::time_from_string(trimmed.toStdString());
    } catch (...) {
        return pt::ptime();
    }
}

QString Plot::timeText(const pt::ptime &time)
{
    if (time.is_special())
        return QString();
    QString text = QString::fromStdString(pt::to_iso_extended_string(time));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    return text;
}

bool Plot::initControls()
{
    if (plotMenu->initMenu() != 0) {
        qCritical().noquote() << "Plot::init -> function plotMenu->initMenu() returned -1";
        return false;
    }
    if (plotBottomMenu->initBottomMenu() != 0) {
        qCritical().noquote() << "Plot::init -> function plotBottomMenu->initTimeLine() returned -1";
        return false;
    }
    if (plotBottomMenu->initPlayTimeLine(plotID) != 0) {
        qCritical().noquote() << "Plot::init -> function plotBottomMenu->initPlayTimeLine() returned -1";
        return false;
    }
    try {
        timeInfoLabel = new QLabel(this);
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "Plot::init - not able to allocate object.";
        return false;
    }
    timeInfoLabel->setObjectName(QStringLiteral("timeInfoLabel"));
    timeInfoLabel->hide();
    plotBottomMenu->setYScalingDefaults({{QStringLiteral("EEG"), QStringLiteral("70")}});
    plotTimeLine->collapseCanvas();
    new ScrollBarVisibilityWatch(plotScrollArea->verticalScrollBar(), [this]() { slot_updateRightExtentForScrollAreaBar(); });
    if (isSplit) {
        auto *close = new QPushButton(plotMenu);
        close->setObjectName(QStringLiteral("closeSplitPlotBtn"));
        close->setFixedSize(14, 14);
        close->setText(QStringLiteral("x"));
        close->setFlat(true);
        menuLayout->addWidget(close, 1, 7);
        if (!connect(close, &QPushButton::clicked, this, &Plot::slot_closeBtnClicked)) {
            qCritical().noquote() << "Plot::init - not all connections successful.";
            return false;
        }
    }
    return true;
}

bool Plot::makeControlConnections()
{
    bool ok = true;
    ok &= static_cast<bool>(connect(plotMenu, &EEGPlotMenu::sig_filterHighPassIndexChanged, this, &Plot::slot_filterHighPassIndexChanged));
    ok &= static_cast<bool>(connect(plotMenu, &EEGPlotMenu::sig_filterLowPassIndexChanged, this, &Plot::slot_filterLowPassIndexChanged));
    ok &= static_cast<bool>(connect(plotMenu, &EEGPlotMenu::sig_NotchFilterOn, this, &Plot::slot_filterNotchChanged));
    ok &= static_cast<bool>(connect(plotMenu, &EEGPlotMenu::sig_montageIndexChanged, this, &Plot::slot_montageIndexChanged));
    ok &= static_cast<bool>(connect(plotMenu, &EEGPlotMenu::sig_artefactSeparationOn, this, &Plot::slot_artefactSeparationChanged));
    ok &= static_cast<bool>(connect(plotMenu, &EEGPlotMenu::sig_curveColorsOn, this, &Plot::sig_curveColorsOn));
    ok &= static_cast<bool>(connect(this, &Plot::sig_changeMontageByShortCut, plotMenu, &EEGPlotMenu::slot_changeMontageByShortCut));
    ok &= static_cast<bool>(connect(this, &Plot::sig_changeMontage, plotMenu, &EEGPlotMenu::slot_changeMontage));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_changeMontage, this, &Plot::slot_changeMontage));
    ok &= static_cast<bool>(connect(this, &Plot::sig_initMontages, this, &Plot::slot_initMontages));
    ok &= static_cast<bool>(connect(this, &Plot::sig_updateIndicatorLine, this, &Plot::slot_updateIndicatorLine));

    ok &= static_cast<bool>(connect(plotBottomMenu, &EEGPlotBottomMenu::sig_scrollbarChanged, this, &Plot::slot_scrollbarChanged));
    ok &= static_cast<bool>(connect(plotBottomMenu, &EEGPlotBottomMenu::sig_updateVideoLineDueScrolling, this,
                                    &Plot::slot_updateVideoLineDueScrolling));
    ok &= static_cast<bool>(connect(plotBottomMenu, &EEGPlotBottomMenu::sig_scrollbarReleased, this, &Plot::slot_scrollbarReleased));
    ok &= static_cast<bool>(connect(plotBottomMenu, &EEGPlotBottomMenu::sig_xResolutionChanged, canvas, &EEGPlot::slot_xResolutionChanged));
    ok &= static_cast<bool>(connect(plotBottomMenu, &EEGPlotBottomMenu::sig_yResolutionChanged, canvas, &EEGPlot::slot_yResolutionChanged));
    ok &= static_cast<bool>(connect(plotBottomMenu, &EEGPlotBottomMenu::sig_showTimeInfoLabel, this, &Plot::slot_showTimeInfoLabel));
    ok &= static_cast<bool>(connect(plotBottomMenu, &EEGPlotBottomMenu::sig_timeBoxEdited, this, &Plot::slot_timeBoxEdited));
    ok &= static_cast<bool>(connect(this, &Plot::sig_scrollToCurrentEnd, plotBottomMenu, &EEGPlotBottomMenu::slot_scrollToCurrentEnd));

    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_updateTimeBox, this, &Plot::slot_updateTimeBox));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_repositionLegend, this, &Plot::slot_repositionLegend));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_updateLegend, this, &Plot::slot_updateLegend));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_synchronizeOtherPlots, this, &Plot::slot_synchronizeOtherPlots));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_updateRightExtentForScrollAreaBar, this,
                                    &Plot::slot_updateRightExtentForScrollAreaBar));
    ok &= static_cast<bool>(connect(this, &Plot::sig_updateLegend, plotLegend, &PlotLegend::slot_updateLegend));
    ok &= static_cast<bool>(connect(plotLegend, &PlotLegend::sig_isChannelEnabled, canvas, &EEGPlot::slot_isChannelEnabled));
    ok &= static_cast<bool>(connect(plotLegend, &PlotLegend::sig_isChannelClipped, canvas, &EEGPlot::slot_isChannelClipped));
    ok &= static_cast<bool>(connect(plotLegend, &PlotLegend::sig_highLightCurve, canvas, &EEGPlot::slot_highLightCurve));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_highlightChannelButton, plotLegend, &PlotLegend::slot_highlightChannelButton));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_moveVideoLineToMouseClick, this, &Plot::slot_moveVideoLineToMouseClick));
    ok &= static_cast<bool>(connect(plotLegend, &PlotLegend::sig_terminateApplicationDueCriticalError, this,
                                    &Plot::sig_terminateApplicationDueCriticalError));
    // The release of M goes wherever the keyboard is then: once it has left the view (another
    // window, a control outside the view), M no longer counts as held here.
    ok &= static_cast<bool>(connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || (now != this && !isAncestorOf(now)))
            mKeyHeld = false;
    }));
    if (!ok)
        qCritical().noquote() << "Plot::makeConnections() - not all connects successful.";
    return ok;
}

bool Plot::setVideoPlayerControl(VideoPlayerControl *control)
{
    // Only the main view follows the video.
    if (plotID != 0 || !control)
        return false;
    videoControl = control;
    bool ok = true;
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_setPageStepSize, control, &VideoPlayerControl::slot_setActPageStepSize));
    ok &= static_cast<bool>(connect(control, &VideoPlayerControl::sig_changeValScrollBarOfTimeLine, plotBottomMenu,
                                    &EEGPlotBottomMenu::slot_changeValScrollBarWithAmountVideo));
    ok &= static_cast<bool>(connect(control, &VideoPlayerControl::sig_changeVideoLinePosition, this, &Plot::slot_changeVideoLinePosition));
    ok &= static_cast<bool>(connect(control, &VideoPlayerControl::sig_changeVideoLinePositionDelayed, this,
                                    &Plot::slot_changeVideoLinePositionDelayed));
    ok &= static_cast<bool>(connect(control, &VideoPlayerControl::sig_startVideoPlay, this, &Plot::slot_startVideoPlay));
    ok &= static_cast<bool>(connect(control, &VideoPlayerControl::sig_pauseVideoPlay, this, &Plot::slot_pauseVideoPlay));
    ok &= static_cast<bool>(connect(this, &Plot::sig_stopVideoPlayByMarker, control, &VideoPlayerControl::slot_stopVideoPlayByMarker));
    ok &= static_cast<bool>(connect(this, &Plot::sig_stopVideoPlayByMouse, control, &VideoPlayerControl::slot_stopVideoPlayByMouse));
    ok &= static_cast<bool>(connect(this, &Plot::sig_stopVideoPlayByScrolling, control, &VideoPlayerControl::slot_stopVideoPlayByScrolling));
    if (!ok)
        qCritical().noquote() << "Plot::setVideoPlayerControl - not all connects successful.";
    control->slot_setActPageStepSize(scrollBar->pageStep());
    return ok;
}

// ---- Filters, montages, artefact separation, scaling ----

void Plot::submitWithBusyRule()
{
    // Before the first page there is nothing to re-read: the choice is kept in the request and
    // the first page request carries it.
    if (!currentParams.isDataRequest)
        return;
    if (currentParams.artefactSeparation.section(QLatin1Char(','), 0, 0) == QLatin1String("on")) {
        plotMenu->clarvoprogress->setRange(0, 0);
        plotMenu->clarvoprogress->setValue(-1);
    }
    currentParams.filterSettings = filterKey();
    sendOrQueue(currentParams);
}

void Plot::slot_filterHighPassIndexChanged(QString val)
{
    if (isReset)
        return;
    canvas->finishMarkerEditing();
    highPassItem = val;
    EEGPlotMenu::getLowPassFilterKey(plotMenu->filterLowPass->currentText(), lowPassItem);
    notchItem = plotMenu->notchFilterCheckBox->isChecked() ? QStringLiteral("notch_50") : QStringLiteral("notch_raw");
    submitWithBusyRule();
}

void Plot::slot_filterLowPassIndexChanged(QString val)
{
    if (isReset)
        return;
    canvas->finishMarkerEditing();
    lowPassItem = val;
    EEGPlotMenu::getHighPassFilterKey(plotMenu->filterHighPass->currentText(), highPassItem);
    notchItem = plotMenu->notchFilterCheckBox->isChecked() ? QStringLiteral("notch_50") : QStringLiteral("notch_raw");
    submitWithBusyRule();
}

void Plot::slot_filterNotchChanged(bool isNotchFilterOn)
{
    if (isReset)
        return;
    canvas->finishMarkerEditing();
    notchItem = isNotchFilterOn ? QStringLiteral("notch_50") : QStringLiteral("notch_raw");
    EEGPlotMenu::getHighPassFilterKey(plotMenu->filterHighPass->currentText(), highPassItem);
    EEGPlotMenu::getLowPassFilterKey(plotMenu->filterLowPass->currentText(), lowPassItem);
    submitWithBusyRule();
}

void Plot::tellCanvasMontage(const QString &name)
{
    if (name == recordedName) {
        canvas->setCurrentMontage(recordedName, -1);
        return;
    }
    auto db = databaseMontages.find(name);
    if (db != databaseMontages.end()) {
        canvas->setCurrentMontage(name, db->second.montageId);
        return;
    }
    auto rec = recordingMontages.find(name);
    if (rec != recordingMontages.end())
        canvas->setCurrentMontage(name, rec->second.montageId);
}

void Plot::slot_montageIndexChanged(QString)
{
    if (isReset)
        return;
    canvas->finishMarkerEditing();
    const QString text = plotMenu->montageComboBox->currentText();
    currentParams.montageName = requestMontageName(text);
    submitWithBusyRule();
    tellCanvasMontage(text);
    plotBottomMenu->resetYScalingToDefault();
}

void Plot::slot_changeMontage(QString montageStr)
{
    if (isReset)
        return;
    emit sig_changeMontage(montageStr);
}

void Plot::buildMontageList(QStringList &names, viewerMontageMap &merged) const
{
    names.clear();
    names << recordedName;
    std::map<int, QString> byOrder;
    for (const auto &entry : databaseMontages)
        byOrder[entry.second.montageOrder] = entry.first;
    for (const auto &entry : byOrder)
        names << entry.second;
    for (const auto &entry : recordingMontages)
        names << entry.first;
    merged = databaseMontages;
    for (const auto &entry : recordingMontages)
        merged.insert(entry);
}

void Plot::slot_initMontages(std::map<QString, s_montage> ruledMontages, QString actMontage, bool isUpdate)
{
    if (isReset)
        return;
    // A montage may have been edited under its old name: kept pages may show its old chains.
    forgetKeptPages();
    const bool ready = canvas->curvesInitialised;
    bool changed = false;
    if (isUpdate) {
        const QString selected = plotMenu->montageComboBox->currentText();
        if (selected == recordedName || ruledMontages.count(selected)) {
            actMontage = selected;
            if (selected != recordedName) {
                // A montage of the recording that a database montage now names has no old text:
                // it counts as changed, so the page is read again with the database's version.
                auto old = databaseMontages.find(selected);
                changed = old == databaseMontages.end() || old->second.montageXml != ruledMontages[selected].montageXml;
            }
        } else {
            actMontage = recordedName;
            QMessageBox::information(this, tr("Montage"),
                                     tr("It seems that the montage selected is not present anymore, or was renamed. "
                                        "Montage is switched to Recorded."),
                                     QMessageBox::Ok);
        }
    }
    if (actMontage.isEmpty())
        actMontage = recordedName;
    databaseMontages = ruledMontages;
    // The montage shown may now give other sensitivities: the next page reads them again.
    scaledMontage.clear();
    if (ready)
        canvas->requestMarkerUpdateForVisibleRange();
    QStringList names;
    viewerMontageMap merged;
    buildMontageList(names, merged);
    plotMenu->setMontages(names, actMontage);
    tellCanvasMontage(actMontage);
    if (ready) {
        plotBottomMenu->resetYScalingToDefault();
        emit sig_updateMontageInformation(merged, actMontage, isUpdate);
    }
    currentParams.montageName = requestMontageName(actMontage);
    if (isUpdate) {
        if (changed && ready) {
            currentParams.montageName = recordedRequestName;
            submitWithBusyRule();
        }
        currentParams.montageName = requestMontageName(actMontage);
        if (ready) {
            emit sig_changeMontage(actMontage);
            submitWithBusyRule();
        }
    }
}

QString Plot::artefactKeyOfMenu() const
{
    return QStringLiteral("on,") + (plotMenu->ocularAction->isChecked() ? QStringLiteral("yes") : QStringLiteral("no"))
           + QLatin1Char(',') + referenceElectrode;
}

void Plot::slot_artefactSeparationChanged(bool on)
{
    if (isReset || currentParams.samplesNeeded == -1)
        return;
    canvas->finishMarkerEditing();
    artefactSeparationOn = on;
    const auto sendMontageInformation = [this]() {
        if (!canvas->curvesInitialised)
            return;
        QStringList names;
        viewerMontageMap merged;
        buildMontageList(names, merged);
        emit sig_updateMontageInformation(merged, plotMenu->montageComboBox->currentText(),
                                          previousReferenceElectrode != referenceElectrode);
    };
    if (on) {
        artefactSeparationOnAnywhere = true;
        if (referenceElectrode.isEmpty()) {
            emit sig_artefactSeperationIsEnabledInAnyPlot(true, plotID);
            return;
        }
        sendMontageInformation();
        currentParams.artefactSeparation = artefactKeyOfMenu();
        plotMenu->clarvoprogress->setRange(0, 0);
        plotMenu->clarvoprogress->setValue(-1);
        emit sig_artefactSeperationIsEnabledInAnyPlot(true, plotID);
        submitWithBusyRule();
        return;
    }
    emit sig_artefactSeperationIsEnabledInAnyPlot(false, plotID);
    if (!referenceElectrode.isEmpty()) {
        sendMontageInformation();
        currentParams.artefactSeparation = QStringLiteral("off,no,") + referenceElectrode;
    } else {
        currentParams.artefactSeparation = QStringLiteral("off,no");
    }
    submitWithBusyRule();
}

void Plot::slot_artefactSeperationIsActuallyCalculating(bool calc)
{
    if (isReset)
        return;
    plotMenu->clarvoprogress->setRange(0, calc ? 0 : 1);
    plotMenu->clarvoprogress->setValue(calc ? -1 : 0);
    plotMenu->setEnabled(!calc);
    plotBottomMenu->setEnabled(!calc);
    canvas->setEnabled(!calc);
}

void Plot::slot_artefactSeperationIsEnabledInAnyPlot(bool isOnAnywhere)
{
    if (isReset)
        return;
    artefactSeparationOnAnywhere = isOnAnywhere;
}


void Plot::applyMenuSettings(QString montageName)
{
    plotMenu->applyDefaultSettings(montageName);
    EEGPlotMenu::getHighPassFilterKey(plotMenu->filterHighPass->currentText(), highPassItem);
    EEGPlotMenu::getLowPassFilterKey(plotMenu->filterLowPass->currentText(), lowPassItem);
    notchItem = plotMenu->notchFilterCheckBox->isChecked() ? QStringLiteral("notch_50") : QStringLiteral("notch_raw");
    currentParams.filterSettings = filterKey();
    const QString text = plotMenu->montageComboBox->currentText();
    tellCanvasMontage(text);
    currentParams.montageName = requestMontageName(text);
    if (canvas->curvesInitialised && currentParams.isDataRequest)
        sendOrQueue(currentParams);
}

bool Plot::readScalingValuesOfMontage(const QString &montageXml, std::map<QString, QString> &values, QString &error)
{
    values.clear();
    QDomDocument document;
    QString parseError;
    int line = 0;
    if (!document.setContent(montageXml.toUtf8(), false, &parseError, &line)) {
        error = QStringLiteral("Failed to parse montage file ") + parseError + QStringLiteral(" (line ")
                + QString::number(line) + QStringLiteral(").");
        return false;
    }
    for (QDomElement type = document.documentElement().firstChildElement(QStringLiteral("ElectrodeTypes"))
                                .firstChildElement(QStringLiteral("ElecType"));
         !type.isNull(); type = type.nextSiblingElement(QStringLiteral("ElecType")))
        values[type.attribute(QStringLiteral("name")).toUpper()] =
            QString::number(type.attribute(QStringLiteral("scaling_uPerCm")).toDouble(), 'g', 6);
    return true;
}

// ---- Navigation ----

bool Plot::pagingAllowedHere() const
{
    return plotID == 0 && !timeBox->hasFocus();
}

void Plot::setScrollValue(int value)
{
    scrollBar->setValue(value);
}

void Plot::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_M) {
        mKeyHeld = true;
        event->accept();
        return;
    }
    if (mKeyHeld && event->key() >= Qt::Key_0 && event->key() <= Qt::Key_8) {
        emit sig_changeMontageByShortCut(event->key() - Qt::Key_0);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Plot::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_M && !event->isAutoRepeat()) {
        mKeyHeld = false;
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void Plot::paintEvent(QPaintEvent *)
{
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.state |= QStyle::State_KeyboardFocusChange;
    option.backgroundColor = palette().color(QPalette::Window);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void Plot::slot_timeBoxEdited(QString text)
{
    if (isReset)
        return;
    canvas->finishMarkerEditing();
    if (firstPageBegin.is_special() || samplingRate <= 0)
        return;
    const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const pt::ptime t = parseTimeText(parsed.isValid() ? parsed.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : text);
    if (t.is_not_a_date_time())
        return;
    // The page begins at the typed time itself (the last sample at or before it), whatever the
    // fraction of a second the page shown until now began at: the time box then shows the typed
    // time and an event at that time is on the page. The small allowance keeps a time that lies on
    // a sample from falling one sample short through rounding.
    const int value = scrollValueOfTime(t);
    emit sig_requestMarkerUpdate(plotID, pt::ptime(), pt::ptime());
    const int before = scrollBar->value();
    plotBottomMenu->slot_setValueOfPlotScroobar(value);
    // A time the scroll bar cannot go to (past the last page's begin, before the first page's,
    // or outside the recording) leaves the page where it is: the box names that page again.
    if (scrollBar->value() == before)
        plotBottomMenu->setTimeBoxText(canvas->timeBoxText());
}

int Plot::scrollValueOfTime(const pt::ptime &t) const
{
    const qint64 d = (t - firstPageBegin).total_microseconds();
    const double v = static_cast<double>(d) / 1e6 * samplingRate;
    return v < 0 ? 0 : static_cast<int>(std::floor(v + 1e-6));
}

pt::ptime Plot::jumpTargetOf(const pt::ptime &t) const
{
    const pt::ptime begin = canvas->pageBegin;
    const pt::ptime end = canvas->pageEndTime();
    if (t.is_special() || begin.is_special() || end.is_special())
        return pt::ptime();
    const pt::time_duration length = end - begin;
    const pt::time_duration half = pt::microseconds(length.total_microseconds() / 2);
    pt::ptime s = wholeSecond(t - half) + pt::seconds(1);
    if (t >= s + length - pt::milliseconds(500))
        s += pt::seconds(1);
    if (!recordingEndTime.is_special() && t > recordingEndTime)
        return wholeSecond(recordingEndTime);
    if (!recordingBeginTime.is_special() && t < recordingBeginTime)
        return wholeSecond(recordingBeginTime);
    return s;
}

void Plot::slot_jumpToEEG(QString timeStrToJump)
{
    if (isReset || !canvas->curvesInitialised || !(plotID == 0 || plotsLinked) || canvas->markerWorkInProgress())
        return;
    const pt::ptime t = parseTimeText(timeStrToJump);
    if (t.is_not_a_date_time()) {
        qCritical().noquote() << "Plot::slot_jumpToEEG::Error: Time to jump is not a date time.";
        emit sig_showUserError(tr("Jump to time"), tr("The time \"%1\" is no valid date and time; the view stays where "
                                                      "it is.")
                                                       .arg(timeStrToJump));
        return;
    }
    const pt::ptime begin = canvas->pageBegin;
    const pt::ptime end = canvas->pageEndTime();
    const pt::ptime target = jumpTargetOf(t);
    if (target.is_special())
        return;
    // A time on the page shown gets the video line; the line is put on it once the page the
    // jump goes to is drawn, since its offset counts from that page's begin.
    const bool onPage = begin < t && t < end;
    if (onPage)
        indicatorTime = timeStrToJump;
    const int before = scrollBar->value();
    slot_timeBoxEdited(timeText(target));
    if (!onPage)
        return;
    if (scrollBar->value() == before)
        setVideoIndicatorToMarker();
    else
        indicatorPending = true;
}

void Plot::slot_updateTimeBox(QString time)
{
    if (isReset)
        return;
    plotBottomMenu->setTimeBoxText(time);
    if (timeInfoShown)
        slot_showTimeInfoLabel(true);
}

void Plot::slot_showTimeInfoLabel(bool isShown)
{
    if (isReset)
        return;
    timeInfoShown = isShown;
    if (!isShown) {
        timeInfoLabel->hide();
        return;
    }
    const int top = plotBottomMenu->geometry().top() - 20;
    const QWidget *parent = parentWidget ? parentWidget : this;
    const QPoint pointer = parent == this ? mapFromGlobal(QCursor::pos()) + pos() : parent->mapFromGlobal(QCursor::pos());
    const int left = x();
    const int right = x() + width();
    if (pointer.x() > left && pointer.x() <= right - 70)
        timeInfoLabel->setGeometry(pointer.x() - left - 70, top, 140, 20);
    else if (pointer.x() > left && pointer.x() <= right)
        timeInfoLabel->setGeometry(width() - 140, top, 140, 20);
    timeInfoLabel->setStyleSheet(QStringLiteral("QLabel{background: rgb(216,216,216);  border: 1px solid grey; border-radius: 3px;}"));
    timeInfoLabel->setText(timeBoxHelper->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    timeInfoLabel->setAlignment(Qt::AlignCenter);
    timeInfoLabel->raise();
    timeInfoLabel->show();
}

void Plot::slot_scrollbarChanged(int, bool)
{
    if (plotID == 0 && videoControl)
        videoControl->repeatVideoLinePosition();
}

void Plot::slot_scrollbarReleased()
{
    if (isReset)
        return;
    lastRequestWasScrolled = false;
    const bool bySynchronisation = plotBottomMenu->scrolledBySynchronisation;
    if (!bySynchronisation)
        requestCurrentPage();
    if (plotsLinked) {
        const int value = scrollBar->value();
        if (canvas->syncedScroll)
            canvas->syncedScroll = false;
        else
            emit sig_synchronizeOtherPlots(value, false, plotID);
    }
    if (bySynchronisation)
        requestCurrentPage();
}

void Plot::slot_synchronizeOtherPlots(int scrollingVal, bool wasScrolled)
{
    if (isReset)
        return;
    emit sig_synchronizeOtherPlots(scrollingVal, wasScrolled, plotID);
}


void Plot::slot_repositionLegend()
{
    if (isReset)
        return;
    plotLegend->repositionLegend(canvas->groupGapPixels);
}

void Plot::slot_updateLegend(s_channelSetup setup)
{
    emit sig_updateLegend(setup);
}

void Plot::slot_updateRightExtentForScrollAreaBar()
{
    // The time line ends where the canvas ends: left of the scroll area's vertical bar while it
    // is shown. The bar's width is the style's, so the ticks stay under the curves on any style.
    const QScrollBar *bar = plotScrollArea->verticalScrollBar();
    const int extent = bar->isVisible() ? bar->width() : 0;
    if (timeLineRightSpacer->sizeHint().width() != extent) {
        timeLineRightSpacer->changeSize(extent, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        plotTimeLineWidgetLayout->invalidate();
        plotTimeLineWidgetLayout->activate();
    }
    if (canvas->curvesInitialised || canvas->blockSamples > 0)
        plotTimeLine->updateTimeLine(canvas->sampleBuffer(), canvas->lastIndex, canvas->scrollValue, samplingRate,
                                     canvas->pointStep, canvas->pageBegin);
}


void Plot::slot_setPausedAndSaveState(bool pausePlayer)
{
    if (isReset)
        return;
    emit sig_setPausedAndSaveState(pausePlayer);
}

void Plot::setPlayerPaused(bool pause)
{
    if (isReset)
        return;
    if (pause) {
        plotBottomMenu->timerWasActive = plotBottomMenu->playTimer->isActive();
        plotBottomMenu->playTimer->stop();
        return;
    }
    plotBottomMenu->readPlayerInterval();
    if (plotBottomMenu->timerWasActive)
        plotBottomMenu->playTimer->start();
}

void Plot::slot_resetBackground()
{
    if (isReset)
        return;
    update();
}

void Plot::slot_closeBtnClicked()
{
    if (isReset)
        return;
    plotBottomMenu->resetScaling();
    plotMenu->clearMenu();
    emit sig_updateSplitPlotMenuState(false);
    hide();
}

void Plot::slot_startFrequencyAnalysis(pt::ptime selBeginTime, pt::ptime selEndTime)
{
    if (isReset || selBeginTime.is_special() || selEndTime.is_special())
        return;
    s_viewerparams params;
    params.files = currentParams.files;
    params.filterSettings = QStringLiteral("notch_raw,lowpass_None,highpass_None");
    params.montageName = requestMontageName(plotMenu->montageComboBox->currentText());
    params.downSamplingFactor = QStringLiteral("1");
    const bool on = plotMenu->artefactSepBtn->isEnabled() && plotMenu->artefactSepBtn->isChecked();
    params.artefactSeparation = QString::fromLatin1(on ? "on" : "off") + QLatin1Char(',')
                                + QString::fromLatin1(on && plotMenu->ocularAction->isChecked() ? "yes" : "no")
                                + (referenceElectrode.isEmpty() ? QString() : QLatin1Char(',') + referenceElectrode);
    params.beginTime = selBeginTime;
    const pt::time_duration length = selEndTime - selBeginTime;
    // The selection's times are whole microseconds: a stretch of whole samples at a rate whose
    // sample time is not whole microseconds (256/s: 3906.25 us) comes out up to a microsecond
    // short, 0.999936 samples for one. Within a microsecond's worth of samples of a whole number
    // of samples, it is that whole number. The length is taken to the microsecond (a float of
    // seconds is coarser than that beyond a few minutes).
    const double samples = static_cast<double>(length.total_microseconds()) / 1e6 * samplingRate;
    const double whole = std::round(samples);
    params.samplesNeeded =
        static_cast<qint32>(std::fabs(samples - whole) < samplingRate / 1e6 ? whole : std::trunc(samples));
    params.isDataRequest = false;
    emit sig_startFrequencyAnalysis(params);
}

// ---- Video line ----

void Plot::slot_patientVideoInformation(viewerVideoInfoVector infos)
{
    videoInfos = infos;
}

void Plot::slot_changeVideoLinePosition(double x)
{
    if (plotID != 0 || videoLineDelayed)
        return;
    const pt::ptime t = addSecondsTruncated(canvas->pageBegin, x);
    const bool playing = videoControl && videoControl->getIsPlaying();
    for (const VideoInformation &file : videoInfos) {
        if (!playing && !videoStartPending) {
            videoStartPending = true;
            emit sig_startVideoPlay(t, false);
        } else if (playing && !videoStartPending && !file.begin.is_special()) {
            const pt::time_duration sinceBegin = t - file.begin;
            if (sinceBegin > pt::time_duration(0, 0, 0) && sinceBegin < pt::seconds(1)) {
                videoStartPending = true;
                break;
            }
        }
    }
    canvas->moveVideoLine(x);
}

void Plot::slot_changeVideoLinePositionDelayed(double)
{
    // The line waits for the page it is to stand on only while that page is on its way (the
    // video's page turn or a jump asked for it). Where the page cannot turn (the recording's last
    // page, a video running past it) nothing comes that would end the wait, and the line would
    // no longer follow the video or a click on the page.
    videoLineDelayed = (requestInFlight && !readAheadInFlight) || !requestQueue.empty();
}

void Plot::slot_startVideoPlay(double xVal)
{
    emit sig_startVideoPlay(addSecondsTruncated(canvas->pageBegin, xVal), true);
    videoPlaying = true;
    indicatorPending = false;
}

void Plot::slot_pauseVideoPlay(double)
{
    emit sig_pauseVideoPlay();
    videoPlaying = false;
}

void Plot::slot_videoSyncPosition(pt::ptime positionToSync)
{
    if (plotID != 0)
        return;
    if (positionToSync.is_not_a_date_time()) {
        videoStartPending = false;
        return;
    }
    const double x = secondsBetween(canvas->pageBegin, positionToSync);
    if (videoControl)
        videoControl->syncVideoPosition(x < 0 ? 0 : x);
    videoStartPending = false;
}

void Plot::slot_videoEnded()
{
    videoStartPending = false;
    // Nothing plays after the end of a file: a button left pressed would make the next press
    // only release it, and the video line would no longer ask the dock for the time under it.
    if (plotID == 0 && videoControl)
        videoControl->uncheckPlayButton();
}

void Plot::slot_updateVideoLineDueScrolling(int x)
{
    if (isReset)
        return;
    emit sig_stopVideoPlayByScrolling();
    if (samplingRate > 0)
        emit sig_moveVideoByScrolling(x / samplingRate);
}

void Plot::slot_moveVideoLineToMouseClick(QString posX)
{
    emit sig_stopVideoPlayByMouse();
    const pt::ptime t = parseTimeText(posX);
    if (t.is_not_a_date_time()) {
        qCritical().noquote() << "Plot::slot_moveVideoLineToMouseClick - Received time is not a date time.";
        emit sig_showUserError(tr("Video line"), tr("The time \"%1\" is no valid date and time.").arg(posX));
        return;
    }
    if (plotID == 0 && videoControl)
        videoControl->setVideoLinePosition(secondsBetween(canvas->pageBegin, t));
}

void Plot::slot_setVideoIndicatorToMarker(QString timeStr)
{
    if (plotID != 0)
        return;
    // A pick from the marker list stops the video in every case.
    emit sig_stopVideoPlayByMarker();
    // A marker the view does not jump to leaves the page, and the line, where they are: one being
    // edited keeps the page (the jump is refused), and no page shows a time outside the recording
    // (the window asks whether to reload instead). Locked, the line would wait for good and no
    // longer follow scrolling, and the next page drawn would put it on the marker's time.
    const pt::ptime picked = parseTimeText(timeStr);
    if (canvas->markerWorkInProgress()
        || (!picked.is_special() && !recordingBeginTime.is_special() && !recordingEndTime.is_special()
            && (picked < recordingBeginTime || picked > recordingEndTime)))
        return;
    plotBottomMenu->videoLineLocked = true;
    indicatorPending = true;
    indicatorTime = timeStr;
    // When the jump to the marker leaves the page where it is (the page has the marker near its
    // middle already, or cannot go further at the recording's begin or end), no block comes to
    // put the line there: it is put now, and the line is not left locked against scrolling.
    if (!canvas->curvesInitialised || firstPageBegin.is_special() || samplingRate <= 0)
        return;
    const pt::ptime target = jumpTargetOf(picked);
    if (target.is_special())
        return;
    const int value = qBound(scrollBar->minimum(), scrollValueOfTime(target), scrollBar->maximum());
    if (value == scrollBar->value())
        setVideoIndicatorToMarker();
}

void Plot::setVideoIndicatorToMarker()
{
    const pt::ptime t = parseTimeText(indicatorTime);
    if (t.is_not_a_date_time()) {
        qCritical().noquote() << "Plot::setVideoIndicatorToMarker - Received time is not a date time.";
        emit sig_showUserError(tr("Video line"), tr("The time \"%1\" is no valid date and time.").arg(indicatorTime));
    } else if (plotID == 0 && videoControl) {
        videoControl->moveVideoLine(secondsBetween(canvas->pageBegin, t));
    }
    indicatorPending = false;
    indicatorTime.clear();
    plotBottomMenu->videoLineLocked = false;
}

void Plot::startVideoAtVideoLine()
{
    if (plotID != 0 || !videoControl)
        return;
    const pt::ptime t = addSecondsTruncated(canvas->pageBegin, videoControl->getVideoLinePosition());
    if (!t.is_special() && !videoStartPending) {
        videoStartPending = true;
        emit sig_startVideoPlay(t, false);
    }
}

void Plot::resetVideoPlayerControl()
{
    if (plotID == 0 && videoControl)
        videoControl->uncheckPlayButton();
}

void Plot::resetControls(bool afterReset)
{
    plotMenu->resetMenu();
    notchItem = QStringLiteral("notch_50");
    lowPassItem = QStringLiteral("lowpass_None");
    highPassItem = QStringLiteral("highpass_None");
    if (!afterReset)
        return;
    plotBottomMenu->resetScalingSilently();
    plotBottomMenu->stopPlayer();
}

void Plot::updateScrollAreaContent()
{
    // The content is as tall as the curve distance asks: many channels keep their spacing (and
    // their labels stay legible), and the scroll area's vertical bar scrolls through them.
    if (scrollAreaWidgetContents && canvas->channelCount > 0)
        scrollAreaWidgetContents->setMinimumHeight(static_cast<int>(canvas->setCurveDistance(canvas->curveDistancePercent)));
}

void Plot::settleCanvasForChannels(int channels)
{
    canvas->channelCount = static_cast<unsigned int>(qMax(0, channels));
    canvas->show();
    updateScrollAreaContent();
    // The content's new height reaches the scroll area's bar at once; the bar is then shown or
    // hidden through a queued call, and the canvas narrowed or widened, which is delivered here.
    QCoreApplication::sendPostedEvents(plotScrollArea->viewport(), QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(plotScrollArea, QEvent::MetaCall);
}

void Plot::controlsAfterBlock()
{
    plotTimeLine->collapseCanvas();
    updateScrollAreaContent();
    slot_updateRightExtentForScrollAreaBar();
    slot_repositionLegend();
    if (plotID != 0 || !videoControl)
        return;
    videoControl->setPageWidthSeconds(canvas->pageDurationSeconds());
    videoLineDelayed = false;
    if (!videoStartSent && !firstPageBegin.is_special()) {
        videoStartSent = true;
        videoStartPending = true;
        emit sig_startVideoPlay(firstPageBegin, false);
    }
    if (indicatorPending)
        setVideoIndicatorToMarker();
    if (videoControl->getIsPlaying() && !videoPlaying)
        slot_startVideoPlay(videoControl->getVideoLinePosition());
    // The page's x axis has changed; the line keeps its time offset from the new page begin.
    canvas->moveVideoLine(canvas->videoLinePosition);
}
