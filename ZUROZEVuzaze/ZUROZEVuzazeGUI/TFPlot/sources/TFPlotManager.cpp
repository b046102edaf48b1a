#include "TFPlotManager.h"

#include "TFPlotWindows.h"

#include <QDebug>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace pt = boost::posix_time;

namespace {
QString typeText(ElecType type)
{
    switch (type) {
    case ELEC_EEG: return QStringLiteral("EEG");
    case ELEC_ECG: return QStringLiteral("ECG");
    default: return QStringLiteral("OTHER");
    }
}
}

TFPlotManager::TFPlotManager(QWidget *mainWindow, quint64 plotID)
    : QObject(nullptr), mainWindow(mainWindow), plotID(plotID)
{
    qRegisterMetaType<TFResultData>("TFResultData");
}

TFPlotManager::~TFPlotManager()
{
    delete config;
    delete window;
}

bool TFPlotManager::init()
{
    // The main window sets the manager up with its main view and again whenever a view's
    // artefact separation reports its electrodes: the objects made first stay, with an analysis
    // that may be running in them.
    if (calculation && config && window)
        return true;
    try {
        calculation = std::make_unique<TFPlotCalculation>();
        config = new TFPlotConfigWindow(mainWindow);
        window = new TFPlotWindow(mainWindow);
    } catch (const std::bad_alloc &) {
        qCritical("TFPlotManager::init() - not able to allocate object.");
        return false;
    }
    bool ok = true;
    ok &= bool(connect(config, &QDialog::accepted, this, &TFPlotManager::startReading));
    ok &= bool(connect(config, &QDialog::rejected, this, &TFPlotManager::endWithoutWindow));
    ok &= bool(connect(window, &TFPlotWindow::sig_jumpToEEG, this, &TFPlotManager::sig_jumpToEEG));
    ok &= bool(connect(window, &TFPlotWindow::sig_updateIndicatorLine, this, &TFPlotManager::sig_updateIndicatorLine));
    ok &= bool(connect(window, &TFPlotWindow::sig_closed, this, [this] {
        running = false;
        emit sig_timeFrequencyAnalysisClosed();
    }));
    if (!ok) {
        qCritical("TFPlotManager::init() - not all connects successful.");
        return false;
    }
    return true;
}

void TFPlotManager::setApplyableMontages(viewerapplyableMontages applyable)
{
    montages = std::move(applyable);
}

void TFPlotManager::setClarvoInformation(std::vector<QString> labels, const void *mainInitAlgHandle)
{
    standardElectrodes = std::move(labels);
    clarvoMainHandle = mainInitAlgHandle;
}

void TFPlotManager::setInitDSHandle(const void *handle)
{
    initDSHandle = handle;
}

void TFPlotManager::slot_initialData(ublas_matrix_fc, Rational::Rational<int> sps, s_channelSetup setup,
                                     std::vector<ElecType> channelTypes, pt::ptime startTime, pt::ptime endTime,
                                     FileMontagesMap, quint64)
{
    recordingBegin = startTime;
    recordingEnd = endTime;
    samplingRate = sps.denominator() != 0 ? double(sps.numerator()) / double(sps.denominator()) : 0.0;
    labels.clear();
    for (const s_channelGroup &group : setup.channelGroups)
        for (const QString &label : group.channelLabels) labels << label;
    types = std::move(channelTypes);
}

void TFPlotManager::slot_startFrequencyAnalysis(s_viewerparams params)
{
    if (labels.isEmpty() || samplingRate <= 0.0) {
        refuse(401, tr("No recording is open."));
        return;
    }
    if (params.samplesNeeded <= 0 || params.beginTime.is_special()) {
        refuse(401, tr("The selection holds no samples."));
        return;
    }
    // An analysis that is still reading keeps its own request until this one is accepted.
    chosenRequest = params;
    config->setChannels(labels);
    config->show();
    config->raise();
}

void TFPlotManager::startReading()
{
    // The dialog offers the recording's channels in their order, so a chosen row is the channel's
    // column; its label alone would name the first of several channels that share it.
    const QList<int> rows = config->chosenRows();
    if (rows.isEmpty()) {
        refuse(402, tr("No channel was chosen."));
        return;
    }
    TFAnalysisSettings settings = config->settings();
    // Spectra follow each other by the whole number of samples nearest the step: at 333 Hz a
    // quarter of a second is 83.25 samples, which the calculation cannot step by.
    const double stepSamples = std::max(1.0, std::round(settings.stepSeconds * samplingRate));
    settings.stepSeconds = stepSamples / samplingRate;
    // The first spectrum is that of the first step that ends a whole window into the selection; a
    // selection without it would open an empty spectrogram.
    const double windowSamples = double(std::llround(settings.windowSeconds * samplingRate));
    const double firstSpectrumEnd = std::ceil(windowSamples / stepSamples) * stepSamples;
    if (double(chosenRequest.samplesNeeded) < firstSpectrumEnd) {
        refuse(402, tr("The selection of %1 s is shorter than the %2 s one spectrum of a %3 s window needs.")
                        .arg(double(chosenRequest.samplesNeeded) / samplingRate)
                        .arg(firstSpectrumEnd / samplingRate)
                        .arg(settings.windowSeconds));
        return;
    }
    std::vector<int> chosenColumns;
    QStringList chosen, chosenTypes;
    for (const int row : rows) {
        const int column = row < labels.size() ? row : -1;
        chosen << config->channelList->item(row)->text();
        chosenColumns.push_back(column);
        chosenTypes << (column < int(types.size()) ? typeText(types[size_t(column)]) : QStringLiteral("EEG"));
    }
    // The block the earlier analysis still waits for belongs to it, not to this one.
    if (awaitingReply) {
        ++staleReplies;
        awaitingReply = false;
    }
    running = false;
    request = chosenRequest;
    columns = std::move(chosenColumns);
    QString error;
    if (!calculation->start(samplingRate, chosen, chosenTypes, settings, error)) {
        fail(402, error);
        return;
    }
    samplesTotal = request.samplesNeeded;
    samplesRead = 0;
    running = true;
    window->beginAnalysis(chosen, request.beginTime, samplingRate, calculation->bins(), calculation->binWidth(),
                          samplesTotal);
    window->show();
    window->raise();
    requestNextPiece();
}

void TFPlotManager::requestNextPiece()
{
    if (!running) return;
    if (samplesRead >= samplesTotal) {
        running = false;
        calculation->stop();
        return;
    }
    s_viewerparams piece = request;
    piece.isDataRequest = true;
    const qint64 pieceSamples = qint64(piecesSeconds * samplingRate);
    piece.samplesNeeded = qint32(std::min<qint64>(pieceSamples, samplesTotal - samplesRead));
    piece.beginTime = request.beginTime + pt::microseconds(qint64(double(samplesRead) / samplingRate * 1e6));
    awaitingReply = true;
    emit sig_getData(piece, plotID);
}

bool TFPlotManager::takeReply()
{
    if (staleReplies > 0) {
        --staleReplies;
        return false;
    }
    awaitingReply = false;
    return true;
}

void TFPlotManager::slot_receiveData(ublas_matrix_fc data, s_channelSetup, std::vector<ElecType>, quint64 id)
{
    if (id != plotID || !takeReply() || !running) return;
    const int rows = int(rowsInRecording(qint64(data.size1())));
    if (rows == 0) {
        // The recording ends before the selection does: what was read is the result, and the
        // analysis is complete, which its progress must say rather than stop part-way.
        running = false;
        calculation->stop();
        window->progress->setValue(window->progress->maximum());
        return;
    }
    // Column-major in and out: the chosen columns one after the other.
    std::vector<float> block(size_t(rows) * columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c] < 0 || size_t(columns[c]) >= data.size2()) {
            fail(401, tr("The recording no longer has the chosen channels."));
            return;
        }
        const float *source = &data.data()[size_t(columns[c]) * data.size1()];
        std::copy(source, source + rows, block.begin() + c * size_t(rows));
    }
    TFResultData results;
    QString error;
    if (!calculation->process(block.data(), rows, int(columns.size()), results, error)) {
        fail(401, error);
        return;
    }
    samplesRead += rows;
    window->addResults(results, samplesRead);
    emit sig_sendResultData(results);
    requestNextPiece();
}

void TFPlotManager::slot_dataError(int errorVal, quint64 id, QString errorMsg)
{
    // An analysis whose window was closed or that was reset meanwhile has nobody to tell.
    if (id != plotID || !takeReply() || !running) return;
    fail(401, tr("The data could not be read (%1). %2").arg(errorVal).arg(errorMsg));
}

void TFPlotManager::fail(int code, const QString &text)
{
    running = false;
    if (calculation) calculation->stop();
    refuse(code, text);
}

void TFPlotManager::refuse(int code, const QString &text)
{
    qCritical().noquote() << "TFPlotManager - " + text;
    emit sig_sendError(code, QString::number(plotID), text);
    endWithoutWindow();
}

void TFPlotManager::endWithoutWindow()
{
    // The plot marked a spectrogram as running when it asked for this one; without a window
    // to close, nothing else would tell it that none is.
    if (!window || !window->isVisible()) emit sig_timeFrequencyAnalysisClosed();
}

void TFPlotManager::slot_reset()
{
    resetPending = true;
    running = false;
    processorReset = false;
    dataReset = false;
    emit sig_reset(plotID);
    if (calculation) calculation->stop();
    processorReset = true;
    if (config) config->hide();
    if (window) {
        window->clear();
        window->hide();
    }
    labels.clear();
    samplingRate = 0.0;
}

void TFPlotManager::slot_updateFileEndTime(pt::ptime endTime)
{
    if (!endTime.is_special()) recordingEnd = endTime;
}

qint64 TFPlotManager::rowsInRecording(qint64 rows) const
{
    // The data access answers with the rows asked for and fills those after the recording's last
    // sample with zeros. Row r of a piece is sample first + samplesRead + r of the recording, the
    // first being the sample nearest to the selection's begin, as the data access counts it.
    if (recordingBegin.is_special() || recordingEnd.is_special() || request.beginTime.is_special()) return rows;
    const auto samplesAt = [this](pt::ptime t) {
        return std::llround(double((t - recordingBegin).total_microseconds()) * samplingRate / 1e6);
    };
    const qint64 left = qint64(samplesAt(recordingEnd)) - qint64(samplesAt(request.beginTime)) - samplesRead;
    return std::max<qint64>(0, std::min(rows, left));
}

void TFPlotManager::slot_dataResetFinished(quint64 id)
{
    if (id != plotID || !resetPending) return;
    dataReset = true;
    if (processorReset) {
        resetPending = false;
        emit sig_resetFinished(plotID);
    }
}
