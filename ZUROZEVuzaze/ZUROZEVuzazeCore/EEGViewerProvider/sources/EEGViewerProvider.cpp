/*
 * Opens recordings and reads sample blocks for the plots, answering with signals that carry the
 * plot's number. An opening request has the loader fill labels, references and channel types,
 * turns the file's annotations and impedances into markers, builds the channel set-up and answers
 * with a first block. Later data requests reuse that set-up, so they read the recording opened
 * last, whichever plot opened it. One loader serves all plots, and the slots that use it hold a
 * process-wide token while they run. A failed request is answered with a numbered error instead of
 * samples.
 */
#include "EEGViewerProvider.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSemaphore>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <new>

namespace {

// One token for the whole process: the provider's slots run one at a time even when several
// pipelines share it.
QSemaphore &providerToken()
{
    // The token is not recursive: a slot that holds it and reaches another token-taking slot on
    // the same thread, for instance through a directly connected signal, waits forever.
    static QSemaphore token(1);
    return token;
}

// Takes the token on entry and gives it back on every path out.
class TokenHolder
{
public:
    TokenHolder() { providerToken().acquire(); }
    ~TokenHolder() { providerToken().release(); }
    // A copy would release a token it never took, raising the count to two and letting two slots
    // run at once.
    TokenHolder(const TokenHolder &) = delete;
    TokenHolder &operator=(const TokenHolder &) = delete;
};

void critical(const QString &text)
{
    qCritical().noquote() << text;
}

const QString initFailed = QStringLiteral("EEGViewerProvider::slot_getData -> initSources() failed");
const QString readFailed = QStringLiteral("EEGViewerProvider::slot_getData -> getData() failed");

}  // namespace

template <>
EEGViewerProvider &Singleton<EEGViewerProvider>::instance()
{
    static EEGViewerProvider theInstance;
    return theInstance;
}

// 864000000000 microseconds are 864000 seconds, or 10 days: the limit that initialise checks and
// names in its error text.
EEGViewerProvider::EEGViewerProvider() : maxRecordingLength(boost::posix_time::microseconds(864000000000LL)) {}

EEGViewerProvider::~EEGViewerProvider() = default;

// The loader is made at first need and kept across openings. If memory runs out the pointer stays
// empty, so the next call tries again.
bool EEGViewerProvider::ensureLoader()
{
    if (loader)
        return true;
    try {
        loader.reset(new EEGLoader());
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void EEGViewerProvider::slot_getData(s_viewerparams params, quint64 plotID)
{
    // Held until the chosen branch has emitted its answer, so no other request can change the
    // block, set-up or types in between.
    TokenHolder token;
    if (!params.isDataRequest)
        initialise(params, plotID);
    else
        readBlock(params, plotID);
}

// The steps build on each other: initSources fills the lists that setUpChannels rebuilds, and the
// answer carries the rebuilt ones. Every early return leaves the plot with an error and without
// initial data.
void EEGViewerProvider::initialise(const s_viewerparams &params, quint64 plotID)
{
    // Until a data request sets this again, the end-time and pause slots do nothing.
    initialised = false;
    if (!ensureLoader()) {
        critical(initFailed);
        emit sig_sendError(100, plotID, QString());
        return;
    }
    // Starting at 0/1 keeps the division for one second of samples defined if the loader sets no
    // rate; the result is then 0.
    Rational::Rational<int> sps(0, 1);
    boost::posix_time::ptime start;
    boost::posix_time::ptime end;
    FileMontagesMap montages;
    QString errorText;
    QString messageText;
    const int r = loader->initSources(params.files, sps, labels, references, channelTypes, start, end, montages,
                                      true, 0, params.loaderFlag, errorText, messageText, params.connectionArgs,
                                      params.sessionId, params.patientId);
    const QString because = QStringLiteral("EEGViewerProvider::slot_getData -> initSources() should have failed "
                                           "because because it seems that ");
    // Results 1 and -3 inform the user and still go on to the first block; the other listed ones
    // end the request. A value without a case of its own goes on as well.
    switch (r) {
    case 1:
        emit sig_showWarning(messageText);
        break;
    case -3:
        qWarning().noquote() << "EEGViewerProvider::slot_getData -> initSources() should have failed because loaded "
                                "file was a BSF Version below 1.04, but that was handled by EEGLoader which created "
                                "syntetic Labels. The User gets informed about this.";
        emit sig_sendError(821, plotID, errorText);
        break;
    case 2:
        // Shares error number 820 with -2, but takes its text from messageText and writes no log
        // line.
        emit sig_sendError(820, plotID, messageText);
        return;
    case -1:
        critical(initFailed);
        emit sig_sendError(100, plotID, errorText);
        return;
    case -2:
        critical(QStringLiteral("EEGViewerProvider::slot_getData -> initSources() failed, user was informed about it."));
        emit sig_sendError(820, plotID, errorText);
        return;
    case -4:
        critical(because + QStringLiteral("the files which should be loaded for this patient have different sampling "
                                          "rates. Consistency Check failed."));
        emit sig_sendError(101, plotID, errorText);
        return;
    case -5:
        critical(because + QStringLiteral("the files which should be loaded for this patient have different reference "
                                          "electrodes. Consistency Check failed."));
        emit sig_sendError(102, plotID, errorText);
        return;
    case -6:
        critical(because + QStringLiteral("the files which should be loaded for this patient have too many channels. "
                                          "Consistency Check failed."));
        emit sig_sendError(103, plotID, errorText);
        return;
    case -7:
        critical(because + QStringLiteral("the only written moberg file was paused which is not supported by Quorvex."));
        emit sig_sendError(104, plotID, errorText);
        return;
    default:
        break;
    }

    // Undefined or infinite times skip the check. A recording of exactly 10 days passes; one
    // microsecond more is refused.
    if (!start.is_special() && !end.is_special() && end - start > maxRecordingLength) {
        const QString text = QStringLiteral("The recording you try to open is longer than ")
                             + QString::number(maxRecordingLength.hours() / 24)
                             + QStringLiteral(" days. This is too long to be displayed properly.");
        critical(QStringLiteral("EEGViewerProvider::slot_getData -> initSources() - ") + text);
        emit sig_sendError(822, plotID, text);
        return;
    }

    viewerMarkerVector markers;
    QList<AnnotationFromFile> annotations;
    QString dataFormat;
    loader->getAnnotations(annotations, dataFormat);
    for (const AnnotationFromFile &annotation : annotations) {
        s_marker marker;
        marker.markerId = -2;
        marker.markerType = annotation.type;
        marker.beginTime = annotation.begin;
        marker.endTime = annotation.end;
        // Without a definite begin and end the duration keeps its default of 0.
        if (!annotation.begin.is_special() && !annotation.end.is_special()) {
            // total_seconds drops the fraction, which is added back from the microsecond ticks:
            // 2.25 s give 2 + 250000 / 1000000.
            const boost::posix_time::time_duration d = annotation.end - annotation.begin;
            const float seconds = static_cast<float>(d.total_seconds())
                                  + static_cast<float>(d.fractional_seconds()) / 1000000.0f;
            marker.duration = static_cast<double>(seconds);
        }
        marker.comment = annotation.text;
        marker.isFromFile = true;
        markers.push_back(marker);
    }
    impedanceMeasurementsVector measurements;
    QList<ImpedanceFromFile> impedances;
    QString impedanceFormat;
    loader->getImpedances(impedances, impedanceFormat);
    // Each measurement yields two records with the same time: a marker of zero length and the
    // values themselves. Its marker is appended after the annotations, not sorted in by time.
    for (const ImpedanceFromFile &impedance : impedances) {
        s_marker marker;
        marker.markerId = -2;
        marker.markerType = QStringLiteral("Impedance");
        marker.comment = tr("Impedance");
        marker.beginTime = impedance.time;
        marker.endTime = impedance.time;
        marker.duration = 0.0;
        marker.isFromFile = true;
        markers.push_back(marker);
        s_impedanceMeasurement measurement;
        measurement.channelLabels = impedance.channels;
        measurement.impedanceValues = impedance.values;
        measurement.valueTexts = impedance.valueTexts;
        measurement.measurementTime = impedance.time;
        measurements.push_back(measurement);
    }
    // These signals carry no plot number, so they go out for plot 0 only; for other plots the
    // markers and measurements gathered above are dropped. Empty lists are not announced.
    if (plotID == 0) {
        if (!markers.empty())
            emit sig_patientMarkers(markers, dataFormat);
        if (!measurements.empty())
            emit sig_impedanceMeasurements(measurements);
        QVector<VideoInformation> videos;
        QString videoFormat;
        loader->getVideoInformation(videos, videoFormat);
        if (!videos.isEmpty())
            emit sig_patientVideoInformation(viewerVideoInfoVector(videos.begin(), videos.end()));
    }

    // Must follow initSources and precede the answer, because it replaces the raw labels and types
    // with those sent to the plots.
    setUpChannels();

    int n = params.samplesNeeded;
    boost::posix_time::ptime from = params.beginTime;
    // -1 reads one second from the recording's start, whatever begin time the request names. A
    // rate of 256/1 gives 256 samples; 512/3 gives 170, as the fraction is cut off.
    if (n == -1) {
        n = static_cast<int>(static_cast<double>(sps.numerator()) / static_cast<double>(sps.denominator()));
        from = start;
    }
    // A loader that holds nothing leaves the block as it is: the answer is an empty block, not
    // the previous recording's last one.
    if (!loader->isOpen())
        block.resize(0, 0, false);
    // The answers carry no reliability: none is read.
    if (loader->getData(block, from, n) < 0) {
        critical(readFailed);
        emit sig_sendError(100, plotID, QString());
        return;
    }
    emit sig_sendInitialData(block, sps, channelSetup, channelTypes, start, end, montages, plotID);
    releaseBlocks();
}

void EEGViewerProvider::releaseBlocks()
{
    // The temporary takes over the samples and frees them at the end of the statement. Called
    // after the emit, when queued receivers already hold their own copies.
    ublas_matrix_fc().swap(block);
}

void EEGViewerProvider::readBlock(const s_viewerparams &params, quint64 plotID)
{
    // Set before any check, so even a request for zero samples enables the end-time and pause
    // slots.
    initialised = true;
    // Zero samples still get an answer, an empty block with the current set-up, and need no open
    // recording.
    if (params.samplesNeeded == 0) {
        emit sig_sendData(ublas_matrix_fc(), channelSetup, channelTypes, plotID);
        return;
    }
    // The pipelines open a recording before they ask for blocks; a request that comes first
    // is answered with an error instead of reading through a loader that holds nothing.
    if (!loader || !loader->isOpen()) {
        critical(QStringLiteral("EEGViewerProvider::slot_getData -> data request without an opened recording"));
        emit sig_sendError(100, plotID, QStringLiteral("No recording is open."));
        return;
    }
    boost::posix_time::ptime from = params.beginTime;
    if (loader->getData(block, from, params.samplesNeeded) < 0) {
        critical(readFailed);
        emit sig_sendError(100, plotID, QStringLiteral("Not able to Read from File. File reading was interrupted."));
        return;
    }
    emit sig_sendData(block, channelSetup, channelTypes, plotID);
    releaseBlocks();
}

// The common reference has to be found first: the second half empties the references and composes
// labels such as C3-A1, which no longer equal an electrode name.
void EEGViewerProvider::setUpChannels()
{
    std::vector<QString> collected;
    for (size_t i = 0; i < labels.size() && i < references.size(); ++i) {
        // Only channels named like a standard electrode count. While the electrode list is empty
        // nothing is collected, and the reference becomes "Unknown".
        for (const QString &electrode : standardElectrodes) {
            if (labels[i].compare(electrode, Qt::CaseInsensitive) == 0)
                collected.push_back(references[i]);
        }
    }
    QString referenceName;
    if (collected.size() < 2) {
        referenceName = QStringLiteral("Unknown");
    } else {
        QString text;
        bool allEmpty = true;
        bool uniform = true;
        // Compares each reference with the first named one, ignoring case. A1, a1 and an empty
        // entry give A1, because an empty entry after a named one is passed over; Cz and Pz clear
        // the text and give BIPOLAR. Once uniform is false it stays false.
        for (size_t j = 1; j < collected.size(); ++j) {
            const QString &previous = collected[j - 1];
            const QString &current = collected[j];
            if (!previous.isEmpty() || !current.isEmpty()) {
                allEmpty = false;
                if (!previous.isEmpty() && text.isEmpty())
                    text = previous;
            }
            if (!current.isEmpty() && current.compare(text, Qt::CaseInsensitive) != 0) {
                text.clear();
                uniform = false;
            }
        }
        referenceName = !uniform ? QStringLiteral("BIPOLAR") : (allEmpty ? QStringLiteral("Unknown") : text);
    }

    // The calls of back() below need at least one group. This one has no text yet, so the first
    // channel names it instead of opening a second.
    channelSetup.channelGroups.clear();
    channelSetup.channelGroups.push_back(s_channelGroup());

    std::vector<QString> takenLabels;
    std::vector<QString> takenReferences;
    std::vector<ElecType> recordedTypes;
    // Swapping empties the members so that the loop can refill them. If labels and references
    // differ in number they stay empty, and the set-up ends as one EEG group without channels.
    takenLabels.swap(labels);
    takenReferences.swap(references);
    recordedTypes.swap(channelTypes);
    if (takenLabels.size() == takenReferences.size()) {
        int running = 0;
        for (size_t i = 0; i < takenLabels.size(); ++i) {
            QString composed;
            if (!takenReferences[i].isEmpty()) {
                QString label = takenLabels[i];
                // A blank label still gets a distinct name: with reference A1 the first such
                // channel becomes Unknown0-A1.
                if (label.trimmed().isEmpty())
                    label = QStringLiteral("Unknown") + QString::number(running++);
                composed = label + QLatin1Char('-') + takenReferences[i];
            } else {
                composed = takenLabels[i];
            }
            // Reached only by channels with neither label nor reference. They draw from the same
            // counter, so no number is given out twice.
            if (composed.trimmed().isEmpty())
                composed = QStringLiteral("Unkown") + QString::number(running++);
            // The canvas scales per group and signal type: consecutive channels of one type share
            // a group, so an ECG is drawn at its own sensitivity, not at the EEG's.
            const ElecType type = signalTypeOf(takenLabels[i], i < recordedTypes.size() ? recordedTypes[i] : ELEC_EEG);
            const QString typeText = signalTypeText(type);
            // Channels keep their order: EEG, EEG, ECG, EEG become three groups of 2, 1 and 1
            // channels, not two.
            if (channelSetup.channelGroups.back().groupText != typeText) {
                if (!channelSetup.channelGroups.back().channelLabels.empty())
                    channelSetup.channelGroups.push_back(s_channelGroup());
                channelSetup.channelGroups.back().groupText = typeText;
            }
            // Groups, types and labels grow together, so counting through any of them in order
            // meets the same channel.
            channelSetup.channelGroups.back().channelLabels.push_back(composed);
            channelTypes.push_back(type);
            labels.push_back(composed);
        }
    }
    if (channelSetup.channelGroups.back().groupText.isEmpty())
        channelSetup.channelGroups.back().groupText = QStringLiteral("EEG");
    channelSetup.referenceLabel = referenceName;
}

// Expects the label as recorded, not the composed one: "ekg2" matches and gives ELEC_ECG, while
// "ECG1-A1" fails the anchored pattern and counts as EEG. Recorded types other than ECG and EKG
// are decided by the label alone.
ElecType EEGViewerProvider::signalTypeOf(const QString &label, ElecType recorded)
{
    if (recorded == ELEC_ECG || recorded == ELEC_EKG)
        return recorded;
    // Micromed and several other formats say a channel is an ECG only by its label: "ECG", "EKG",
    // or one of them numbered (ECG1, EKG2).
    static const QRegularExpression ecgLabel(QStringLiteral("^(ECG|EKG)[0-9]*$"), QRegularExpression::CaseInsensitiveOption);
    return ecgLabel.match(label.trimmed()).hasMatch() ? ELEC_ECG : ELEC_EEG;
}

// The text doubles as the key by which setUpChannels decides whether a channel continues the
// current group.
QString EEGViewerProvider::signalTypeText(ElecType type)
{
    switch (type) {
    case ELEC_ECG:
        return QStringLiteral("ECG");
    case ELEC_EKG:
        return QStringLiteral("EKG");
    default:
        return QStringLiteral("EEG");
    }
}

void EEGViewerProvider::slot_reset(quint64 plotID)
{
    TokenHolder token;
    // Only plot 0 resets the shared loader; a reset from another plot is merely confirmed, so the
    // recording stays open for the rest.
    if (plotID == 0) {
        initialised = false;
        if (loader)
            loader->reset();
    }
    emit sig_resetFinished(plotID);
}

// Like the two slots below, passes its arguments on without the token, as it touches neither
// loader nor set-up.
void EEGViewerProvider::slot_resetFinished(quint64 plotID)
{
    emit sig_resetFinished(plotID);
}

void EEGViewerProvider::slot_sendData(ublas_matrix_fc data, s_channelSetup setup, std::vector<ElecType> types,
                                      quint64 plotID)
{
    emit sig_sendData(data, setup, types, plotID);
}

void EEGViewerProvider::slot_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup setup,
                                             std::vector<ElecType> types, boost::posix_time::ptime startTime,
                                             boost::posix_time::ptime endTime, FileMontagesMap patientMontages,
                                             quint64 plotID)
{
    emit sig_sendInitialData(data, sps, setup, types, startTime, endTime, patientMontages, plotID);
}

// Makes the loader if there is none, so the file list may arrive before the first opening. The
// call names no plot, hence the error goes to plot 0.
void EEGViewerProvider::slot_sendMetaData(QStringList allFiles, QStringList modalities)
{
    TokenHolder token;
    if (!ensureLoader()) {
        critical(QStringLiteral("EEGViewerProvider::slot_sendMetaData -> creation of EEGLoader object failed"));
        emit sig_sendError(100, 0, QString());
        return;
    }
    FileMetaData meta;
    meta.files = allFiles;
    meta.modalities = modalities;
    loader->setMetaData(meta);
}

// Replaces the whole list. It takes effect at the next opening, when setUpChannels reads it; a
// set-up already built stays as it is.
void EEGViewerProvider::slot_getClarvoInformation(std::vector<QString> electrodes, const void *)
{
    standardElectrodes = electrodes;
}

void EEGViewerProvider::slot_sendUpdateFileEndTime()
{
    TokenHolder token;
    if (!initialised || !loader)
        return;
    const boost::posix_time::ptime end = loader->getCurrentDataSetEndTime();
    // An undefined end time is not passed on, so receivers keep the last one they got.
    if (!end.is_not_a_date_time())
        emit sig_sendUpdateFileEndTime(end);
}

void EEGViewerProvider::slot_checkForPaused()
{
    TokenHolder token;
    if (!initialised || !loader)
        return;
    QString errorText;
    const int r = loader->checkForPaused(errorText);
    // Below zero is a loader error with its own text, above zero a detected pause, reported under
    // the same number 104 as at opening; zero stays silent.
    if (r < 0) {
        critical(QStringLiteral("EEGViewerProvider::slot_checkForPaused: Error message from EEGLoader: ") + loader->forLog(errorText));
        emit sig_sendError(100, 0, errorText);
    } else if (r > 0 && initialised && loader) {
        critical(QStringLiteral("EEGViewerProvider::slot_pauseDetected -> initSources() should have failed because "
                                "because it seems that the only written moberg file was paused which is not supported "
                                "by Quorvex."));
        emit sig_sendError(104, 0, QString());
    }
}
