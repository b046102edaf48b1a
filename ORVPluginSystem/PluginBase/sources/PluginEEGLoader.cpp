#include "PluginEEGLoader.h"

#include "EEGViewerProvider.h"
#include "RecordingLogPaths.h"

#include <QDebug>
#include <QFileInfo>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The loader is the provider's only client in a plug-in program; it always asks as plot 0.
constexpr quint64 loaderPlotID = 0;

EEGViewerProvider &provider()
{
    return Singleton<EEGViewerProvider>::instance();
}

}  // namespace

PluginEEGLoader::PluginEEGLoader(QObject *parent)
    : QObject(parent)
{}

PluginEEGLoader::~PluginEEGLoader()
{
    if (!dataProviderThread) return;
    // The provider outlives every loader (it ends with the process); it goes back to this
    // thread before its thread ends, so that it never lives in a thread that is gone and the
    // next loader can take it over.
    EEGViewerProvider &p = provider();
    QThread *home = thread();
    if (p.thread() == dataProviderThread && dataProviderThread->isRunning()) {
        QMetaObject::invokeMethod(
            &p, [&p, home] { p.moveToThread(home); }, Qt::BlockingQueuedConnection);
    }
    dataProviderThread->quit();
    dataProviderThread->wait();
    delete dataProviderThread;
    dataProviderThread = nullptr;
}

QString PluginEEGLoader::timeText(const boost::posix_time::ptime &time)
{
    QString text = QString::fromStdString(boost::posix_time::to_iso_extended_string(time));
    if (text.size() > 10 && text.at(10) == QLatin1Char('T')) text[10] = QLatin1Char(' ');
    return text;
}

bool PluginEEGLoader::init()
{
    dataProviderThread = new (std::nothrow) QThread();
    if (!dataProviderThread) {
        qCritical().noquote() << QStringLiteral("unknownError: PluginEEGLoader::init() - not able to allocate object.");
        return false;
    }
    registerProviderMetaTypes();
    EEGViewerProvider &p = provider();
    // Only the thread the provider lives in may hand it on; while another loader of this
    // process still holds it, it stays there and is reached the same way.
    if (p.thread() == QThread::currentThread()) p.moveToThread(dataProviderThread);

    if (!connect(&p, &QObject::destroyed, dataProviderThread, &QObject::deleteLater)) {
        qCritical().noquote() << QStringLiteral(
            "unknownError: PluginEEGLoader::init() - not able to connect slot finished of dataProvider thread.");
        return false;
    }
    dataProviderThread->setObjectName(QStringLiteral("DataProvider"));
    dataProviderThread->start(QThread::InheritPriority);

    const bool connected =
        connect(&p, &EEGViewerProvider::sig_resetFinished, this, &PluginEEGLoader::slot_resetFinished,
                Qt::QueuedConnection) &&
        connect(&p, &EEGViewerProvider::sig_sendInitialData, this, &PluginEEGLoader::slot_sendInitialData,
                Qt::QueuedConnection) &&
        connect(&p, &EEGViewerProvider::sig_sendData, this, &PluginEEGLoader::slot_sendData, Qt::QueuedConnection) &&
        connect(&p, &EEGViewerProvider::sig_sendError, this, &PluginEEGLoader::slot_sendError, Qt::QueuedConnection) &&
        connect(this, &PluginEEGLoader::sig_reset, &p, &EEGViewerProvider::slot_reset, Qt::QueuedConnection) &&
        connect(this, &PluginEEGLoader::sig_getData, &p, &EEGViewerProvider::slot_getData, Qt::QueuedConnection);
    if (!connected) {
        qCritical().noquote() << QStringLiteral(
            "unknownError: PluginEEGLoader::init() - not all signal / slot connections between EEGViewerProvider "
            "and PluginEEGLoader successful.");
        return false;
    }
    return true;
}

bool PluginEEGLoader::reset()
{
    emit sig_reset(loaderPlotID);
    fileList.clear();
    requestedBegin = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    requestedEnd = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    blockDuration = 10000000;
    endTolerance = 0;
    return true;
}

void PluginEEGLoader::slot_resetFinished(quint64)
{
    isDataSetInitialized = false;
}

bool PluginEEGLoader::initializeDataSet()
{
    params.isDataRequest = false;
    params.samplesNeeded = -1;
    params.beginTime = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    readingBegin = params.beginTime;
    samplesRequested = 0;
    params.files = fileList;

    // Recording paths usually carry the patient's name: the log names them only as far as the
    // program allows (RecordingLogPaths).
    QString listed;
    for (const QString &file : fileList) {
        if (!QFileInfo::exists(file)) {
            qCritical().noquote() << QStringLiteral("fileReadingError: PluginEEGLoader::initializeDataSet() - File ") +
                                         RecordingLogPaths::forLog(file) + QStringLiteral(" does not exist.");
            return false;
        }
        listed += RecordingLogPaths::forLog(file) + QStringLiteral("; ");
    }
    qInfo().noquote() << QStringLiteral(
                             "PluginEEGLoader::initializeDataSet - dataset is initialized with file list: ") +
                             listed;
    // What is still under way belongs to the reading this start replaces.
    if (outstanding > 0) {
        staleAnswers += requested;
        staleBlocks += std::max(0, outstanding - requested);
        qWarning().noquote() << QStringLiteral("PluginEEGLoader::initializeDataSet - the reading replaced still awaits ") +
                                    QString::number(requested) + QStringLiteral(" answer(s) and ") +
                                    QString::number(std::max(0, outstanding - requested)) +
                                    QStringLiteral(" acknowledgement(s); they are dropped when they come.");
        outstanding = 0;
        requested = 0;
    }
    ++outstanding;
    ++requested;
    emit sig_getData(params, loaderPlotID);
    return true;
}

bool PluginEEGLoader::blockAcknowledged()
{
    if (staleBlocks > 0) {
        --staleBlocks;
        return false;
    }
    if (outstanding > 0) --outstanding;
    return true;
}

void PluginEEGLoader::blockRefused()
{
    // No acknowledgement follows: a new start would otherwise count one still to come and take
    // the new reading's first for it.
    if (staleBlocks > 0) --staleBlocks;
    else if (outstanding > requested) --outstanding;
}

bool PluginEEGLoader::dropStaleAnswer(const QString &what)
{
    if (staleAnswers <= 0) return false;
    --staleAnswers;
    qWarning().noquote() << QStringLiteral("PluginEEGLoader - ") + what +
                                QStringLiteral(" of a reading replaced since came back; it is dropped.");
    return true;
}

void PluginEEGLoader::slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int> sps, s_channelSetup setup,
                                           std::vector<ElecType>, boost::posix_time::ptime startTime,
                                           boost::posix_time::ptime endTime, FileMontagesMap, quint64)
{
    if (dropStaleAnswer(QStringLiteral("the header"))) return;
    if (outstanding > 0) --outstanding;
    if (requested > 0) --requested;
    samplesPerSecond = sps;
    sampleRate = static_cast<double>(sps.numerator()) / static_cast<double>(sps.denominator());
    dataSetBeginTime = startTime;
    channelSetup = setup;
    recordingEndTime = endTime;
    dataSetEndTime = requestedEnd.is_not_a_date_time() ? endTime : requestedEnd;
    qInfo().noquote() << QStringLiteral("PluginEEGLoader::slot_sendInitialData - dataSetBeginTime = ") +
                             timeText(dataSetBeginTime) + QStringLiteral("; dataSetEndTime = ") +
                             timeText(dataSetEndTime);

    // Without a rate no block would ever advance the position and the loading would not end.
    if (sps.numerator() <= 0) {
        emit sig_sendError(QStringLiteral(
            "fileReadingError: PluginEEGLoader::slot_sendInitialData - The recording reports no sampling rate."));
        return;
    }
    // Whole seconds per block times the rate, cut, computed exactly on the fraction.
    const qint64 blockSamples = (blockDuration / 1000000) * sps.numerator() / sps.denominator();
    params.samplesNeeded = static_cast<qint32>(qMin<qint64>(blockSamples, std::numeric_limits<qint32>::max()));

    params.beginTime = requestedBegin.is_not_a_date_time() ? dataSetBeginTime : requestedBegin;
    readingBegin = params.beginTime;
    samplesRequested = 0;
    qInfo().noquote() << QStringLiteral("PluginEEGLoader::slot_sendInitialData - requestedDataBegin = ") +
                             timeText(params.beginTime);
    isDataSetInitialized = true;
    params.isDataRequest = true;

    if (isLoadPending && held) {
        stalled = true;
    } else if (isLoadPending) {
        const int result = loadNextDataChunk();
        if (result == -1) {
            emit sig_sendError(QStringLiteral(
                "fileReadingError: PluginEEGLoader::slot_sendInitialData - Loading of EEG data failed."));
        } else if (result == 1) {
            emit sig_requestPluginExit();
            qInfo().noquote() << QStringLiteral("PluginEEGLoader::slot_sendInitialData - request plugin exit.");
        }
    }
}

int PluginEEGLoader::loadNextDataChunk()
{
    if (isDataSetInitialized) {
        if (dataSetEndTime + boost::posix_time::microseconds(endTolerance) < params.beginTime) {
            qInfo().noquote() << QStringLiteral(
                                     "PluginEEGLoader::loadNextDataChunk - the analysis has been finished because we "
                                     "are at the end of available data. params.requestedDataBegin = ") +
                                     timeText(params.beginTime);
            return 1;
        }
        ++outstanding;
        ++requested;
        emit sig_getData(params, loaderPlotID);
        return 0;
    }
    if (!isLoadPending) {
        isLoadPending = true;
        return 0;
    }
    qCritical().noquote() << QStringLiteral(
        "unknownError: PluginEEGLoader::loadNextDataChunk() - Function was called on uninitialized EEG data set.");
    return -1;
}

void PluginEEGLoader::slot_sendData(ublas_matrix_fc data, s_channelSetup, std::vector<ElecType>, quint64)
{
    if (dropStaleAnswer(QStringLiteral("a block"))) return;
    if (requested > 0) --requested;
    // The position advances by the samples requested, not by the rows delivered: the reading's
    // begin plus all samples requested so far at the rate, exactly, cut to whole microseconds.
    // Cutting each block's length instead would let the begin fall behind by up to a
    // microsecond a block until it stood nearer the sample before.
    if (samplesPerSecond.numerator() > 0 && !readingBegin.is_special()) {
        samplesRequested += params.samplesNeeded;
        const __int128 scaled = static_cast<__int128>(samplesRequested) * samplesPerSecond.denominator() * 1000000;
        const qint64 microseconds = static_cast<qint64>(scaled / samplesPerSecond.numerator());
        params.beginTime = readingBegin + boost::posix_time::microseconds(microseconds);
    }

    const int rows = static_cast<int>(data.size1());
    const int columns = static_cast<int>(data.size2());
    const qint64 bytes = static_cast<qint64>(rows) * columns * static_cast<qint64>(sizeof(float));
    QByteArray block(static_cast<int>(bytes), Qt::Uninitialized);
    if (bytes > 0) std::memcpy(block.data(), &data.data()[0], static_cast<size_t>(bytes));
    emit sig_dataToPlugin(rows, columns, block);
}

void PluginEEGLoader::slot_sendError(int errorVal, quint64, QString errorMsg)
{
    // Codes from 800 on are notices for a viewer (an old file format, synthetic labels); they do
    // not stop an analysis. 820 (the recording could not be opened) and 822 (too long to open)
    // end the request as the errors below 800 do: no block follows them.
    if (errorVal >= 800 && errorVal != 820 && errorVal != 822) return;
    if (dropStaleAnswer(QStringLiteral("the failure (") + QString::number(errorVal) + QStringLiteral(") of a request")))
        return;
    // The request failed: nothing of it comes back.
    outstanding = 0;
    requested = 0;
    for (const QString &file : fileList) errorMsg = RecordingLogPaths::scrub(errorMsg, file);
    emit sig_sendError(errorMsg);
}
