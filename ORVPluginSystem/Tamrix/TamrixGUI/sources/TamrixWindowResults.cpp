// The source-localisation window's presentation of a selection: its start, the result blocks
// of the calculation core kept in the result store, and the time line with its player,
// threshold, colour normalisations and jumps to the strongest source.
#include "TamrixWindow.h"

#include "OptionWindow.h"

#include <QDebug>
#include <QTimer>

#include <vtkImageData.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Whatever is not "Seizure", in upper or lower case, counts as spike mode, an empty mode included.
// This one test picks the plot, the block layout and the progress display, so the mode has to stay
// the same between the start of a selection and its last block.
bool isSeizure(const QString &mode)
{
    return mode.compare(QLatin1String("Seizure"), Qt::CaseInsensitive) == 0;
}

// Rounds to the nearest whole number with halves going away from zero: 2.5 gives 3, -2.5 gives -3
// and 2.4 gives 2. Half a unit is added in the direction of the sign before the fraction is cut
// off.
int halfAway(float value)
{
    return int(std::trunc(double(value) >= 0.0 ? double(value) + 0.5 : double(value) - 0.5));
}

// Copies the bytes instead of casting the pointer, because a value in a block can start at an
// offset that is not aligned for its type. The value is taken in the byte order of the host. There
// is no bounds check here: readBlock compares the whole size with the header before it reads past
// it.
template <typename T>
T readAt(const QByteArray &bytes, qint64 at)
{
    T value;
    std::memcpy(&value, bytes.constData() + at, sizeof value);
    return value;
}

}  // namespace

// Prepares the window for a new selection before the first block arrives: it clears an earlier
// selection, works out how many steps to expect, and builds the plot for the current mode while
// deleting the other one. slot_receiveBinaryResult relies on the expectedFrames set here. Each
// failure emits sig_sendGUIError and returns at once.
void TamrixWindow::slot_startTamrixWithGivenMarker(boost::posix_time::ptime selBegin, boost::posix_time::ptime selEnd,
                                                   QString)
{
    using namespace boost::posix_time;
    if (calculationStarted)
        resetViews();
    const bool seizure = isSeizure(calculationMode);
    if (seizure) {
        modeWidget->setMaximumSize(999999, 999999);
        modeWidget->show();
        modeCaptionLbl->setText(tr("Time Frequency Plot"));
    }
    selectionBegin = selBegin;
    selectionEnd = selEnd;
    // Only an end before the begin is refused. Equal times pass and give a length of zero, hence
    // zero expected frames, and slot_receiveBinaryResult then shows nothing.
    if (selEnd < selBegin) {
        qCritical().noquote() << QStringLiteral("TamrixWindow::slot_startTamrixWithGivenMarker - Error - received end "
                                                "time is smaller than received begin time");
        emit sig_sendGUIError();
        return;
    }
    // Set before the widgets are built, so that a start which fails further down is still cleared
    // by resetViews() on the next one.
    calculationStarted = true;
    const time_duration length = selEnd - selBegin;
    // total_seconds() drops the fraction and fractional_seconds() counts it in ticks, so the two
    // are joined here. With microsecond ticks, 2.5 s is 2 + 500000 / 1000000.
    const double d = double(length.total_seconds()) + double(length.fractional_seconds()) /
                                                           double(time_duration::ticks_per_second());
    // The small addend keeps a quotient that should be whole but comes out as 2.9999999999 from
    // being cut down to 2. A real remainder is still dropped: 2.7 cycles give 2 frames.
    if (seizure) {
        // A step per processing cycle of the core, as many whole cycles as the marker holds.
        expectedFrames = qint32(std::floor(d / TimeFrequencyPlot::slotSeconds(samplesPerSecond) + 1e-9));
        calculationProgressBar->setMaximum(expectedFrames);
        // A spike marker before this one leaves no EEG plot beside the time-frequency plot.
        delete spikePlotWidget;
        spikePlotWidget = nullptr;
        // Deleting a null pointer does nothing, so the first selection takes this path too. A
        // deleted QWidget also leaves its parent and its layout, which frees the grid cell for the
        // new plot.
        delete timeFrequencyWidget;
        timeFrequencyWidget = new (std::nothrow) TimeFrequencyPlotWidget(this);
        if (!timeFrequencyWidget) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::slot_startTamrixWithGivenMarker - dynamic allocation "
                                                    "failed.");
            emit sig_sendGUIError();
            return;
        }
        timeFrequencyWidget->samplingRate = samplesPerSecond;
        if (!connect(timeFrequencyWidget, &TimeFrequencyPlotWidget::sig_sendGUIError, this,
                     &TamrixWindow::sig_sendGUIError)) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::slot_startTamrixWithGivenMarker - not all connects "
                                                    "successful.");
            emit sig_sendGUIError();
            return;
        }
        // Zero means success for the plot widgets' init(), whereas OptionWindow::init() returns
        // true for success.
        if (timeFrequencyWidget->init() != 0) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::slot_startTamrixWithGivenMarker - "
                                                    "TimeFrequencyPlotWidget initialization failed.");
            emit sig_sendGUIError();
            return;
        }
        modePlotLayout->addWidget(timeFrequencyWidget, 0, 0);
        modeWidget->setMinimumWidth(350);
        timeFrequencyWidget->show();
        TimeFrequencyPlot *plot = timeFrequencyWidget->plot;
        plot->slotCount = expectedFrames;
        // One row per expected step. The resize does not keep the old contents, so the clear that
        // follows is needed to start from zeros.
        plot->powerBuffer.resize(size_t(std::max(expectedFrames, 0)), 65, false);
        plot->powerBuffer.clear();
        timeFrequencyWidget->setTimeRange(selBegin, selEnd, d);
    } else {
        // As many steps as the core sends: the marker's samples rounded half up. The borders come
        // in microseconds, so a marker of whole samples lies up to half a microsecond off them
        // (18 samples at 256 Hz are 17.9999); cut down, it lost its last step.
        expectedFrames = qint32(std::floor(d * samplesPerSecond + 0.5));
        // Nor does a seizure marker before this one leave its time-frequency plot.
        delete timeFrequencyWidget;
        timeFrequencyWidget = nullptr;
        delete spikePlotWidget;
        spikePlotWidget = new (std::nothrow) SpikePlotWidget(this);
        if (!spikePlotWidget) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::slot_startTamrixWithGivenMarker - dynamic allocation "
                                                    "failed.");
            emit sig_sendGUIError();
            return;
        }
        spikePlotWidget->dotsPerCmX = dotsPerCmX;
        spikePlotWidget->dotsPerCmY = dotsPerCmY;
        if (spikePlotWidget->init() != 0) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::slot_startTamrixWithGivenMarker - Spike plot "
                                                    "initialization failed.");
            emit sig_sendGUIError();
            return;
        }
        modePlotLayout->addWidget(spikePlotWidget, 0, 0);
        spikePlotWidget->show();
        spikePlotWidget->plot->expectedSamples = expectedFrames;
        modeWidget->setMaximumSize(250, 999999);
        // The mode widget is taken out of the grid before it is placed again at column 11, seven
        // columns wide. The row span of -1 stretches it to the bottom edge of the grid.
        gridLayout->removeWidget(modeWidget);
        gridLayout->addWidget(modeWidget, 0, 11, -1, 7);
        modeWidget->show();
        modeCaptionLbl->setText(tr("Recorded EEG"));
        spikePlotWidget->setTimeRange(selBegin, selEnd);
        // A range of 0 to 0 turns a QProgressBar into a busy indicator. It stays that way until
        // slot_receiveBinaryResult has counted all expected samples.
        calculationProgressBar->setRange(0, 0);
        calculationProgressBar->setValue(-1);
    }
    // The views are set up once and kept for later selections. The early returns above skip this,
    // so after a failed start the next successful one does it.
    if (!viewsInitialised) {
        initViews();
        viewsInitialised = true;
    }
}

// Unpacks one block: 16-bit counts of steps, sources and, in seizure mode, bins; then the
// densities step by step; then, in seizure mode, the powers step by step and one 32-bit word per
// step. Two steps, three sources and four bins take 6 + 24 + 32 + 8 = 70 bytes. Both matrices get
// one column per step. On failure the outputs stay untouched; on success dominant is appended to,
// so the caller passes an empty list.
bool TamrixWindow::readBlock(const QByteArray &result, ublas_matrix_fc &density, ublas_matrix_fc &power,
                             QList<int> &dominant)
{
    const bool seizure = isSeizure(calculationMode);
    const qint64 header = seizure ? 6 : 4;
    if (result.size() < header) {
        qCritical().noquote() << QStringLiteral("TamrixWindow::slot_receiveBinaryResult - the result of %1 bytes has no "
                                                "header.")
                                     .arg(result.size());
        return false;
    }
    // The counts are widened to 64 bits so that the products in the size check cannot overflow.
    const qint64 n = readAt<qint16>(result, 0);
    const qint64 s = readAt<qint16>(result, 2);
    const qint64 p = seizure ? readAt<qint16>(result, 4) : 0;
    // The bytes must hold what the header counts, no more and no less.
    const qint64 expected = header + 4 * n * s + (seizure ? 4 * n * p + 4 * n : 0);
    // The signs need a test of their own, since two negative counts multiply to a positive size:
    // -2 steps of -3 sources would ask for the same 28 bytes in spike mode as 2 steps of 3.
    if (n < 0 || s < 0 || p < 0 || expected != result.size()) {
        qCritical().noquote() << QStringLiteral("TamrixWindow::slot_receiveBinaryResult - the result of %1 bytes does "
                                                "not hold %2 steps of %3 sources and %4 bins.")
                                     .arg(result.size())
                                     .arg(n)
                                     .arg(s)
                                     .arg(p);
        return false;
    }
    // The old contents need not be kept, because the loops below write every cell.
    density.resize(size_t(s), size_t(n), false);
    // Source j of step t is value t * s + j. With three sources, source 2 of step 1 is value 5, at
    // byte 4 + 20 = 24 of a spike block.
    for (qint64 t = 0; t < n; ++t)
        for (qint64 j = 0; j < s; ++j)
            density(size_t(j), size_t(t)) = readAt<float>(result, header + 4 * (t * s + j));
    if (seizure) {
        const qint64 at = header + 4 * n * s;
        power.resize(size_t(p), size_t(n), false);
        for (qint64 t = 0; t < n; ++t)
            for (qint64 b = 0; b < p; ++b)
                power(size_t(b), size_t(t)) = readAt<float>(result, at + 4 * (t * p + b));
        // Only the low byte of each word counts, and it is read as signed: a word of 10 stays 10,
        // while 255 becomes -1.
        for (qint64 t = 0; t < n; ++t)
            dominant.append(int(qint8(readAt<qint32>(result, at + 4 * n * p + 4 * t) & 0xff)));
    }
    return true;
}

// The first block of a selection copies the window's geometry and slider positions to the
// visualizer, fills the store and opens the controls; later blocks are appended to that store.
// resultsShown tells the two cases apart. A block that cannot be read, or whose source count does
// not fit, is reported and dropped, while one without a visualizer or store is dropped silently.
void TamrixWindow::slot_receiveBinaryResult(QByteArray result, int)
{
    const bool seizure = isSeizure(calculationMode);
    ublas_matrix_fc density, power;
    QList<int> dominant;
    if (!readBlock(result, density, power, dominant)) {
        emit sig_sendGUIError();
        return;
    }
    const qint64 n = qint64(density.size2());
    const qint64 s = qint64(density.size1());
    SourceResultStore *store = densityVisualizer ? densityVisualizer->store : nullptr;
    const bool first = !resultsShown;
    if (first) {
        if (!densityVisualizer)
            return;
        densityVisualizer->mriExtent = extent;
        densityVisualizer->mriSpacing = spacing;
        densityVisualizer->mriOrigin = origin;
        densityVisualizer->mriDimensions = dimensions;
        densityVisualizer->mriCentre = centre;
        densityVisualizer->sizeFactors = relativeExtent;
        for (int v = 0; v < 3; ++v)
            for (int c = 0; c < 3; ++c)
                densityVisualizer->planeCorner[v][c] = planeCorner[v][c];
        if (mriVisualizer && mriVisualizer->loader && mriVisualizer->loader->reader)
            mriImage = mriVisualizer->volume;
        // The sliders may have been moved before any result was there, so their present positions
        // become the starting slices, time step and threshold.
        sagittalSlice = quint16(slidersagital->value());
        coronalSlice = quint16(slidercoronal->value());
        axialSlice = quint16(slideraxial->value());
        densityVisualizer->sliceIndex[ElectricDensityVisualizer::Sagittal] = sagittalSlice;
        densityVisualizer->sliceIndex[ElectricDensityVisualizer::Coronal] = coronalSlice;
        densityVisualizer->sliceIndex[ElectricDensityVisualizer::Axial] = axialSlice;
        timeIndex = slidertime->value();
        densityVisualizer->timeIndex = timeIndex;
        thresholdValue = qint16(slidertreshold->value());
        densityVisualizer->threshold = thresholdValue;
        densityVisualizer->loadElectricDensityValues();
        // The pointer is fetched again because the store may not have existed when it was first
        // read above.
        store = densityVisualizer->store;
        if (!store || expectedFrames <= 0)
            return;
        // Each row of the densities must belong to one loaded position. moveSlidersTo later uses
        // the store's point numbers as indices into these positions, so a different count would
        // point to wrong places.
        if (!densityVisualizer->loader || s != qint64(densityVisualizer->loader->positions.size())) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::slot_receiveBinaryResult - received data does not "
                                                    "correspond to loaded source space.");
            emit sig_sendGUIError();
            return;
        }
        store->expectedSteps = expectedFrames;
        store->setDensity(density);
        if (seizure && timeFrequencyWidget) {
            store->setPowerSpectra(power, dominant);
            timeFrequencyWidget->plot->resultStore = store;
            timeFrequencyWidget->addBlock(power);
        }
        // The time slider is pinned to 0 while resultsShown is still false, so a slot_timeChanged
        // call caused by this would store the index and go no further. The real range follows once
        // the steps are counted.
        slidertime->setRange(0, 0);
        resultsShown = true;
        setResultControlsEnabled(true);
        addDensityActors();
        renderViews();
        // A block is taken whole, but the time line, the player and the video stop at the
        // selection's last step, as after every later block.
        framesAvailable = qint32(std::min<qint64>(n, expectedFrames));
    } else {
        if (!store)
            return;
        // In seizure mode a block that comes after the store holds power for every expected step
        // is ignored.
        if (seizure && qint64(store->power.size2()) >= expectedFrames)
            return;
        if (s != store->sourceCount || !densityVisualizer->loader ||
            s != qint64(densityVisualizer->loader->positions.size())) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::slot_receiveBinaryResult - received data does not "
                                                    "correspond to loaded source space.");
            emit sig_sendGUIError();
            return;
        }
        // This sum may run past expectedFrames, which is why the progress display works with the
        // capped count. It is replaced at the end by the store's own number of steps, capped in
        // the same way.
        framesAvailable += qint32(n);
        store->appendDensity(density);
        if (seizure && timeFrequencyWidget) {
            store->appendPowerSpectra(power, dominant);
            timeFrequencyWidget->addBlock(power);
        }
    }
    // Progress: spike mode is busy until every sample's step is there; seizure mode counts.
    const qint32 shown = std::min(framesAvailable, expectedFrames);
    if (seizure) {
        calculationProgressBar->setValue(shown);
    } else if (framesAvailable < expectedFrames) {
        calculationProgressBar->setRange(0, 0);
        calculationProgressBar->setValue(-1);
    } else {
        calculationProgressBar->setRange(0, expectedFrames);
        calculationProgressBar->setValue(expectedFrames);
    }
    slidertime->setMinimum(0);
    // Steps count from 0. With 100 expected frames and blocks of 64, the maximum is 63 after the
    // first block and 99 after the second, where the sum of 128 is capped.
    slidertime->setMaximum(shown - 1);
    // The slider already stands at 0, and a QSlider reports only changes of value, so the first
    // step has to be drawn by a direct call.
    if (first) {
        slot_timeChanged(0);
        applyColourNormalisation();
        repaint();
    } else {
        // The new block can bring new extremes, so the colours are normalised again, while the
        // displayed step stays where it is.
        framesAvailable = qint32(std::min<qint64>(expectedFrames, store->steps()));
        applyColourNormalisation();
    }
}

void TamrixWindow::setResultControlsEnabled(bool enabled)
{
    // The element type is spelled out because the pointers are of different widget classes, from
    // which a plain braced list could not deduce a common type.
    for (QWidget *w : std::initializer_list<QWidget *>{
             slidersagital, slidercoronal, slideraxial, slidertime, slidertreshold, btnsagitalbackward,
             btnsagitalforward, btncoronalbackward, btncoronalforward, btnaxialbackward, btnaxialforward,
             normalizeColormapAllRadioBtn, normalizeColormapNowRadioBtn, showMaxElectricDensityCheckbox, btnplaytime,
             btnrecordtime, btnstoptime, btntimebackward, btntimeforward, btnShowMaxElectricDensity, brain3dOn,
             pointCloudOn})
        w->setEnabled(enabled);
}

// Blocks that arrive without a spike plot are ignored, as in seizure mode, where the start deletes
// that plot.
void TamrixWindow::slot_sendEEGDataForUI(int, int, ublas_matrix_fc mat)
{
    if (spikePlotWidget)
        spikePlotWidget->addBlock(mat);
}

void TamrixWindow::slot_sendDataOffsetEEGPlot(int offset)
{
    if (spikePlotWidget && spikePlotWidget->plot)
        spikePlotWidget->plot->dataOffset = offset;
}

void TamrixWindow::forwardMontageToSpikePlot(const QList<channelListUI> &channels, const QMap<QString, QString> &labels)
{
    if (!isSeizure(calculationMode) && spikePlotWidget)
        spikePlotWidget->updateChannels(channels, labels);
}

// Brings all views to one step. The visualizer gets the index before it updates, the slices
// follow, then the sliders move to the step's strongest source if that is ticked, and colours and
// threshold come last because they depend on the step now shown. Before the first result only the
// index is kept.
void TamrixWindow::slot_timeChanged(int timeVal)
{
    timeIndex = timeVal;
    if (!resultsShown)
        return;
    densityVisualizer->timeIndex = timeVal;
    const bool seizure = isSeizure(calculationMode);
    if (seizure && timeFrequencyWidget)
        timeFrequencyWidget->plot->setCurrentTimeIndex(timeVal);
    else if (spikePlotWidget && spikePlotWidget->plot)
        spikePlotWidget->plot->setTimeMarker(timeVal);
    densityVisualizer->updateTimePoint();
    updateDensitySlices();
    if (showMaxElectricDensityCheckbox->isChecked())
        slot_showActualMaxElectricDensity(Qt::Checked);
    applyColourNormalisation();
    densityVisualizer->updateThreshold();
    if (seizure)
        jumpInTime();
}

void TamrixWindow::slot_timeForwardPressed()
{
    // At the last step the new value may lie one past the slider's maximum; QSlider clamps it, so
    // nothing moves. The backward button relies on the same clamping at 0.
    if (slidertime->value() < framesAvailable)
        slidertime->setValue(slidertime->value() + 1);
}

void TamrixWindow::slot_timeBackwardPressed()
{
    slidertime->setValue(slidertime->value() - 1);
}

void TamrixWindow::slot_playTimeButtonPressed(bool checked)
{
    if (!checked) {
        playTimer->stop();
        return;
    }
    // Playing needs the step time held by the option window, so that window is created here,
    // without being shown, if the user has not opened it yet.
    if (!optionWindow) {
        optionWindow = new (std::nothrow) OptionWindow(this);
        if (!optionWindow) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::slot_playTimeButtonPressed - dynamic allocation "
                                                    "failed.");
            emit sig_sendGUIError();
            return;
        }
        if (!optionWindow->init()) {
            qCritical().noquote() << QStringLiteral("TamrixWindow::slot_playTimeButtonPressed - Function init() "
                                                    "returned with error.");
            emit sig_sendGUIError();
            return;
        }
    }
    const int interval = optionWindow->secondsPerStep * 1000;
    playTimer->setInterval(interval);
    // Without this call the first step would come only after a full interval. A zero delay runs it
    // as soon as control returns to the event loop.
    QTimer::singleShot(0, this, &TamrixWindow::slot_updatePlayTimer);
    playTimer->start(interval);
}

// Moves one step on per tick and ends at the last step received so far: with three frames
// available it shows steps 1 and 2 and stops when the next would be 3. This also ends the play
// when it catches up with a running calculation. timeIndex is not written here but in
// slot_timeChanged.
void TamrixWindow::slot_updatePlayTimer()
{
    const qint32 next = timeIndex + 1;
    if (next < framesAvailable) {
        if (densityVisualizer)
            densityVisualizer->timeIndex = next;
        slidertime->setValue(next);
    } else {
        playTimer->stop();
        btnplaytime->setChecked(false);
    }
}

void TamrixWindow::slot_stopTimeButtonPressed()
{
    btnplaytime->setChecked(false);
    playTimer->stop();
    timeIndex = 0;
    slidertime->setValue(0);
}

void TamrixWindow::slot_tresholdChanged(int tresholdVal)
{
    thresholdValue = qint16(tresholdVal);
    if (!resultsShown)
        return;
    densityVisualizer->threshold = tresholdVal;
    densityVisualizer->updateThreshold();
    updateDensitySlices();
}

void TamrixWindow::slot_normalizeColorAllmap(bool checked)
{
    // The radio button that loses the check reports it too: only the checked one normalises.
    if (checked)
        normalizeColours(true);
}

void TamrixWindow::slot_normalizeColorNowmap(bool checked)
{
    if (checked)
        normalizeColours(false);
}

// Stores the choice even before there is a result, so that it applies to the first block. The rest
// waits for a result and for a minimum that is not above the maximum, both compared as whole
// numbers. The threshold and the slices are refreshed after the colours, as they are drawn with
// them.
void TamrixWindow::normalizeColours(bool overWholeResult)
{
    if (densityVisualizer)
        densityVisualizer->wholeResultNormalisation = overWholeResult;
    if (!resultsShown || !densityVisualizer)
        return;
    if (qint64(densityVisualizer->currentMinimum) > qint64(densityVisualizer->currentMaximum))
        return;
    densityVisualizer->normalizeColor();
    slidertreshold->setRange(0, 100);
    densityVisualizer->updateThreshold();
    updateDensitySlices();
}

void TamrixWindow::applyColourNormalisation()
{
    normalizeColours(normalizeColormapAllRadioBtn->isChecked());
}

// Moves the three slice sliders to a source, given by its index in the loaded positions; an index
// outside them, such as -1, is ignored. The order of the coordinates matters: component 0 is
// coronal, 1 axial and 2 sagittal, so (12.5, -3.5, 40.2) asks for coronal 13, axial -4 and
// sagittal 40.
void TamrixWindow::moveSlidersTo(qint32 point)
{
    if (!densityVisualizer || !densityVisualizer->loader || point < 0 ||
        size_t(point) >= densityVisualizer->loader->positions.size())
        return;
    const auto &p = densityVisualizer->loader->positions[size_t(point)];
    slideraxial->setValue(halfAway(p[1]));
    slidercoronal->setValue(halfAway(p[0]));
    slidersagital->setValue(halfAway(p[2]));
}

void TamrixWindow::slot_showActualMaxElectricDensity(int state)
{
    if (state != Qt::Checked || !resultsShown || !densityVisualizer || !densityVisualizer->store)
        return;
    const SourceResultStore *store = densityVisualizer->store;
    // The store has one entry per step, holding the index of a source. A time index without an
    // entry leaves the sliders alone.
    if (timeIndex < 0 || timeIndex >= store->stepMaxima.size())
        return;
    moveSlidersTo(store->stepMaxima.at(timeIndex));
    applyColourNormalisation();
}

void TamrixWindow::slot_showMaxElectricDensity()
{
    if (!resultsShown || !densityVisualizer || !densityVisualizer->store)
        return;
    const SourceResultStore *store = densityVisualizer->store;
    // If the slider is already at the strongest step, setting the same value emits no signal and
    // slot_timeChanged would not run, so the jump is made directly. Otherwise it comes from the
    // time change.
    if (slidertime->value() == store->maximumStep && isSeizure(calculationMode))
        jumpInTime();
    // The time goes first, because slot_timeChanged may itself move the slice sliders to that
    // step's strongest source; the overall strongest point is then set last and stands.
    slidertime->setValue(store->maximumStep);
    moveSlidersTo(store->maximumPoint);
}

// An existing window is brought back instead of a second one being made, so the step time that
// slot_playTimeButtonPressed reads comes from the same object. The window is a child of this one,
// which deletes it in the end.
void TamrixWindow::slot_openOptionsWindow()
{
    if (optionWindow) {
        optionWindow->activateWindow();
        optionWindow->show();
        return;
    }
    optionWindow = new (std::nothrow) OptionWindow(this);
    if (!optionWindow) {
        qCritical().noquote() << QStringLiteral("TamrixWindow::slot_openOptionsWindow - dynamic allocation failed.");
        emit sig_sendGUIError();
        return;
    }
    if (!optionWindow->init()) {
        qCritical().noquote() << QStringLiteral("TamrixWindow::slot_openOptionsWindow - Function init() returned with "
                                                "error.");
        emit sig_sendGUIError();
        return;
    }
    optionWindow->activateWindow();
    optionWindow->show();
}
