/*
 * Turns a request for one spike cluster into a matrix of EEG samples by a fixed chain: settings
 * from the run's XML block, snippets from the cache or the database, montage, forward transform,
 * bin zeroing, backward transform, average. The stages hand over through `spikeData` and, between
 * the two transforms, `spectrum`. `valuesPerSpike`, `numberOfSpikes` and `channelSetup` have to
 * change together with the matrix, because later stages size their work from them. The init slot
 * has to open the connection before a request can read anything. A stage that returns false ends
 * the request through fail(), and the finished signal is then not sent.
 */
#include "PreProcSpikeEEG.h"

#include "ApplicationSubPath.h"
#include "DatabaseConn.h"
#include "MontageReader.h"
#include "SpikeCounts.h"
#include "SqlIdentifier.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

namespace {

const QString kRequest = QStringLiteral("PreProcSpikeEEG::slotDoPreProcSpikeEEG - ");

// Both mains frequencies at once.
bool notchBin(float f, float, float)
{
    // The bounds are exclusive and `f` is a bin's centre frequency. At 256 samples per second the
    // bins lie 2 Hz apart, so exactly bin 25 (50 Hz) and bin 30 (60 Hz) match.
    return (f > 49.5f && f < 50.5f) || (f > 59.5f && f < 60.5f);
}
bool highPassBin(float f, float hp, float)
{
    // Strictly below: a bin exactly at `hp` stays. Any positive `hp` also removes bin 0, the
    // constant offset of the snippet.
    return f < hp;
}
bool lowPassBin(float f, float, float lp)
{
    // Strictly above, so a bin exactly at `lp` stays.
    return f > lp;
}

}  // namespace

PreProcSpikeEEG::~PreProcSpikeEEG()
{
    // Frees the two descriptors but deliberately not the spectrum's memory, which is kept from
    // request to request and so has to be freed separately here.
    releaseTransforms();
    ORV_mkl_free(spectrumMemory);
    dbConnection.closeDatabase();
}

// Common exit of a failed request. A failure between the forward and the backward transform leaves
// descriptors behind; they have to go before the next computeForwardFFT() overwrites the handles.
void PreProcSpikeEEG::fail(int severity, const QString &description)
{
    releaseTransforms();
    emit sigErrorPreProcSpikeEEG(severity, description);
}

// --- set-up --------------------------------------------------------------------------------------

void PreProcSpikeEEG::slotInitPreProcSpikeEEG(int sessionsWorkedUpID, const DBConnectionArgs &connectionArgs,
                                              QString connectionBaseName)
{
    this->sessionsWorkedUpID = sessionsWorkedUpID;
    this->connectionArgs = connectionArgs;
    // The suffix gives this object a connection name of its own: a base of "Review" becomes
    // "ReviewPreProcSpikeEEG".
    connectionName = connectionBaseName + QStringLiteral("PreProcSpikeEEG");
    if (!dbConnection.openDatabase(this->connectionArgs, connectionName, false)) {
        const QString text = QStringLiteral("PreProcSpikeEEG::slotInitPreProcSpikeEEG: Open database failed.");
        qCritical().noquote() << text;
        emit sigErrorPreProcSpikeEEG(0, text);
        return;
    }
    emit sigInitPreProcSpikeEEGFinished();
}

// A run without a row is not a failure: the result is true with `found` false and an empty block.
// Callers that need the row have to test `found` themselves.
bool PreProcSpikeEEG::readParameterBlock(QString &parameterBlock, bool &found, QString &error)
{
    parameterBlock.clear();
    found = false;
    // What has to be escaped in a LIKE pattern differs between the engines, so the value is
    // escaped for the connected one, with the '!' that the statement declares.
    const SqlDialect dialect = dbConnection.isFirebird ? SqlDialect::Firebird
                               : dbConnection.isMsSql  ? SqlDialect::SqlServer
                                                       : SqlDialect::MySql;
    QSqlQueryModel rows;
    if (!dbConnection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT parameterBlocks FROM SessionsWorkedUp WHERE sessionWorkUpID = ? AND pluginName LIKE ? "
                           "ESCAPE '!'"),
            {sessionsWorkedUpID, escapeLikeValue(QStringLiteral("Gorvane"), dialect)}, rows, error))
        return false;
    found = rows.rowCount() > 0;
    // If several rows match, the first one returned counts.
    if (found)
        parameterBlock = rows.record(0).value(0).toString();
    return true;
}

// Finding no row, an empty block or broken XML leaves both `labels` and `error` empty, so the
// caller has to judge success by `labels`, not by `error`.
void PreProcSpikeEEG::readChannelSetupFromDB(QStringList &labels, QString &error)
{
    labels.clear();
    error.clear();
    QString parameterBlock, databaseError;
    bool found = false;
    if (!readParameterBlock(parameterBlock, found, databaseError)) {
        error = QStringLiteral("Query failed. Error: ") + databaseError;
        qCritical().noquote() << error;
        return;
    }
    parseChannelLabels(parameterBlock, labels);
}

// Labels are taken in document order, duplicates included. That order and count become the channel
// layout by which the stored snippets are read.
void PreProcSpikeEEG::parseChannelLabels(const QString &parameterBlock, QStringList &labels)
{
    labels.clear();
    if (parameterBlock.isEmpty())
        return;
    QXmlStreamReader xml(parameterBlock);
    QStringList found;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Electrode") &&
            xml.attributes().hasAttribute(QStringLiteral("Label")))
            found << xml.attributes().value(QStringLiteral("Label")).toString();
    }
    // The reader also reports its end on malformed XML, so the loop stops there. Labels found
    // before the error are dropped: a shortened list would give a wrong channel count and with it
    // a wrong snippet size.
    if (!xml.hasError())
        labels = found;
}

bool PreProcSpikeEEG::parseValue(const QString &parameterBlock, const QString &element, float &value)
{
    // The start value makes a missing element fail the final test. Text that is not a number
    // converts to 0 and fails it as well.
    value = -1.0f;
    QXmlStreamReader xml(parameterBlock);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == element && xml.attributes().hasAttribute(QStringLiteral("Value")))
            value = xml.attributes().value(QStringLiteral("Value")).toFloat();
    }
    return !xml.hasError() && value > 0.0f;
}

// A failed query, a missing row and an empty block each leave their own text in `error`. A value
// that is missing or not positive returns false with `error` empty, and the request then reports
// its general text alone.
bool PreProcSpikeEEG::readSamplesPerSecondAndEEGMultiFactorFromDB(QString &error)
{
    error.clear();
    QString parameterBlock, databaseError;
    bool found = false;
    if (!readParameterBlock(parameterBlock, found, databaseError)) {
        error = QStringLiteral("Kalvo - Query failed. Error: ") + databaseError;
        qCritical().noquote() << error;
        return false;
    }
    if (!found) {
        error = QStringLiteral(
            "PreProcSpikeEEG::readSamplesPerSecondAndEEGMultiFactorFromDB: database query resulted NULL info.");
        qCritical().noquote() << error;
        return false;
    }
    if (parameterBlock.isEmpty()) {
        error = QStringLiteral("PreProcSpikeEEG::readSamplesPerSecondAndEEGMultiFactorFromDB: 'parameterBlock' is empty.");
        qCritical().noquote() << error;
        return false;
    }
    const bool rate = parseValue(parameterBlock, QStringLiteral("samplesPerSecond"), samplesPerSecond);
    const bool factor = parseValue(parameterBlock, QStringLiteral("EEGMultiFactor"), eegMultiFactor);
    return rate && factor;
}

void PreProcSpikeEEG::initChannelSetups(const QStringList &labels)
{
    // When the labels were read but the sampling values were not, the next request comes through
    // here again. The setup of the first pass then stays, together with the channel count that
    // belongs to it.
    if (!recordedChannelSetup.channelGroups.empty())
        return;
    s_channelGroup group;
    group.groupColor = QColor(Qt::red);
    group.groupText = QStringLiteral("EEG");
    for (const QString &label : labels)
        group.channelLabels.push_back(label);
    recordedChannelSetup = s_channelSetup();
    recordedChannelSetup.channelGroups.push_back(group);
    // `recordedChannelSetup` keeps describing the stored snippets, while `channelSetup` describes
    // what is currently in `spikeData` and is replaced by a montage.
    channelSetup = recordedChannelSetup;
    numberOfRecordedChannels = labels.size();
}

// Counts the channels of the current output, not the recorded ones: after a montage from 32
// recorded to 20 derived channels this gives 20, and the transforms are sized by it.
int PreProcSpikeEEG::getNumberOfChannels() const
{
    int channels = 0;
    for (const s_channelGroup &group : channelSetup.channelGroups)
        channels += int(group.channelLabels.size());
    return channels;
}

// --- one request ---------------------------------------------------------------------------------

void PreProcSpikeEEG::slotDoPreProcSpikeEEG(float beginReviewTimeRange, float endReviewTimeRange, int spikeCluster,
                                            bool, bool notch, float hp, float lp, bool averaged, QString montage)
{
    this->beginReviewTimeRange = beginReviewTimeRange;
    this->endReviewTimeRange = endReviewTimeRange;
    this->spikeCluster = spikeCluster;
    clarvo = false;  // the snippets always come from the stored raw EEG
    this->notch = notch;
    this->hp = hp;
    this->lp = lp;
    this->averaged = averaged;
    this->montage = montage;

    // The window takes every report as the answer to the request it sent last: a failed request
    // reports once, the reader's reason inside, or a second report would end the window's next
    // request while that one is still prepared.
    const auto withReason = [](const QString &text, const QString &reason) {
        return reason.isEmpty() ? text : text + QStringLiteral(" Error message: ") + reason;
    };
    QString error;
    // The run's settings are read by the first request and kept. The flag is set only after both
    // reads succeeded, so a failed request lets the next one try again.
    if (!isInitialised) {
        QStringList labels;
        readChannelSetupFromDB(labels, error);
        if (labels.isEmpty()) {
            fail(0, withReason(kRequest + QStringLiteral("unable to read channel setup from the database."), error));
            return;
        }
        initChannelSetups(labels);
        if (!readSamplesPerSecondAndEEGMultiFactorFromDB(error)) {
            fail(0, withReason(kRequest + QStringLiteral("unable to read necessary data ('samplesPerSecond', "
                                                         "'EEGMultiFactor') from the database."),
                               error));
            return;
        }
        isInitialised = true;
    }

    if (!readRawEEGFromDBAndStoreInMemory(error)) {
        fail(0, kRequest + QStringLiteral("unable to read raw EEG data from the database. Error message: ") + error);
        return;
    }
    // The matrix is a copy, so montage, filters and average leave the cached raw snippets intact
    // for the next request. The map runs in ascending key order, as `spikesResultIDs` was filled,
    // so column k belongs to the k-th ID.
    spikeData.resize(valuesPerSpike, Eigen::Index(spikeCache.size()));
    Eigen::Index column = 0;
    for (const auto &entry : spikeCache)
        spikeData.col(column++) = Eigen::Map<const Eigen::VectorXd>(entry.second.data(), valuesPerSpike);

    // Runs even when there are no spikes: the matrix then has no columns, but `channelSetup` still
    // gets the montage's channels for the finished signal.
    if (!montage.isEmpty()) {
        if (!applyMontage(error)) {
            fail(0, kRequest + QStringLiteral("unable to apply montage ") + montage +
                        QStringLiteral(" on EEG data. Error message: ") + error);
            return;
        }
        // True with a text means that the montage was not applied for a reason that counts as a
        // warning. The request ends here with severity 1 instead of showing unmontaged data under
        // the montage's name.
        if (!error.isEmpty()) {
            fail(1, kRequest + QStringLiteral("unable to apply montage ") + montage +
                        QStringLiteral(" on EEG data. Warning: ") + error);
            return;
        }
    } else {
        // An earlier request may have left a montage's channels here.
        channelSetup = recordedChannelSetup;
    }

    // Without spikes there is nothing to transform or average; the request still finishes
    // normally, with empty data.
    if (numberOfSpikes > 0) {
        // One forward and one backward transform serve all the filters, which zero bins in the
        // same spectrum one after the other. Without a filter both are skipped and the samples
        // stay exactly as read.
        const bool transform = notch || hp != 0.0f || lp != 0.0f;
        if (transform && !computeForwardFFT(error)) {
            fail(0, kRequest + QStringLiteral("unable to compute forward FFT for spike data. Error:") + error);
            return;
        }
        if (notch && !applyNotchFilter()) {
            fail(0, kRequest + QStringLiteral("unable to apply notch filter on EEG data."));
            return;
        }
        if (hp != 0.0f && !applyHighPassFilter()) {
            fail(0, kRequest + QStringLiteral("unable to apply high-pass filter on EEG data."));
            return;
        }
        if (lp != 0.0f && !applyLowPassFilter()) {
            fail(0, kRequest + QStringLiteral("unable to apply low-pass filter on EEG data."));
            return;
        }
        if (transform && !computeBackwardFFT(error)) {
            fail(0, kRequest + QStringLiteral("unable to compute backward FFT for spike data. Error: ") + error);
            return;
        }
        // Has to follow the backward transform, whose batch size was fixed for all the spikes and
        // which writes that many columns into `spikeData`; averaging leaves only one.
        if (averaged && !makeAveraging()) {
            fail(0, kRequest + QStringLiteral("unable to make averaging on EEG data."));
            return;
        }
    }
    emit sigPreProcSpikeEEGFinished(samplesPerSpike, spikesResultIDs, samplesPerSecond,
                                    QVector<double>(spikeData.data(), spikeData.data() + spikeData.size()),
                                    channelSetup);
}

// --- the snippets --------------------------------------------------------------------------------

bool PreProcSpikeEEG::spikeKeys(bool countOnly, int &count, std::vector<int> &keys, QString &error)
{
    const QString conditions = QStringLiteral(" FROM KalvoMarkers k WHERE ") + requestConditions();
    QSqlQueryModel rows;
    QString databaseError;
    // The order of the two calls matters: the model may hold only the first part of a long result,
    // so rowCount() is valid only once fetchAllRows() has run.
    if (!dbConnection.executePreparedSelectQueryModel(
            (countOnly ? QStringLiteral("SELECT COUNT(*)") : QStringLiteral("SELECT k.kalvoResultID")) + conditions +
                (countOnly ? QString() : QStringLiteral(" ORDER BY k.kalvoResultID")),
            requestValues(), rows, databaseError) ||
        // A count or keys read that ended early would show the cluster with fewer spikes than it
        // has, or none.
        !DatabaseConn::fetchAllRows(rows, databaseError)) {
        error = QStringLiteral("Query failed. Error: ") + databaseError;
        qCritical().noquote() << error;
        return false;
    }
    if (countOnly) {
        count = rows.rowCount() > 0 ? rows.record(0).value(0).toInt() : 0;
        return true;
    }
    keys.clear();
    for (int r = 0; r < rows.rowCount(); ++r)
        keys.push_back(rows.record(r).value(0).toInt());
    return true;
}

// Fills `spikeCache` with exactly the spikes of this request and sets the counts and IDs from it.
// Only snippets that are not cached yet are read from the database.
bool PreProcSpikeEEG::readRawEEGFromDBAndStoreInMemory(QString &error)
{
    error.clear();
    spikeData.resize(0, 0);
    spikesResultIDs.clear();

    std::vector<int> keys;
    if (!spikeKeys(true, numberOfSpikes, keys, error))
        return false;
    // 500 spikes are still prepared, 501 give nothing at all, not the first 500. Both cases return
    // true, so the window gets an empty result and no error.
    if (numberOfSpikes == 0 || numberOfSpikes > kMaximumSpikes) {
        numberOfSpikes = 0;
        valuesPerSpike = 0;
        numberOfLoadedSpikes = 0;
        spikeCache.clear();
        return true;
    }
    int unused = 0;
    if (!spikeKeys(false, unused, keys, error))
        return false;

    // Snippets that are wanted again move over without copying; after the swap the rest go with
    // the old map at the end of this method. The cache therefore never grows beyond one request's
    // spikes. If a later read fails, the snippets already in place remain valid and the next
    // request fetches just what is missing.
    std::map<int, std::vector<double>> kept;
    std::vector<int> missing;
    for (int key : keys) {
        auto cached = spikeCache.find(key);
        if (cached != spikeCache.end())
            kept.emplace(key, std::move(cached->second));
        else
            missing.push_back(key);
    }
    spikeCache.swap(kept);
    // A montage in the previous request may have changed this, and fetchSnippets() checks the
    // stored size against it. With 32 recorded channels it is 32 x 128 = 4096.
    valuesPerSpike = numberOfRecordedChannels * kSamplesPerSpike;

    // Preparing a statement with a long list of keys costs the engine far more than reading the
    // snippets; with none of them cached (a cluster shown anew) one statement of the request's
    // own conditions reads them all, and only a few new ones go by their keys.
    if (!missing.empty() && missing.size() == keys.size()) {
        // `missing` is passed as the filter because a spike may begin to match the conditions
        // after the keys were read; its row is skipped.
        if (!fetchSnippets(requestConditions(), requestValues(), missing, error))
            return false;
    } else {
        // With 300 new keys this makes two statements, of 256 and 44 keys. With nothing missing
        // the loop does not run.
        for (size_t at = 0; at < missing.size(); at += kKeysPerFetch) {
            const std::vector<int> batch(missing.begin() + long(at),
                                         missing.begin() + long(std::min(missing.size(), at + kKeysPerFetch)));
            QStringList marks;
            QList<QVariant> values;
            for (int key : batch) {
                marks << QStringLiteral("?");
                values << key;
            }
            if (!fetchSnippets(QStringLiteral("k.kalvoResultID IN (") + marks.join(QStringLiteral(", ")) +
                                   QLatin1Char(')'),
                               values, batch, error))
                return false;
        }
    }

    // The request works on the snippets read: a spike deleted or disabled since the count, or one
    // whose snippet row is gone, would otherwise leave the transforms and the average counting
    // columns that are not there.
    numberOfSpikes = int(spikeCache.size());
    numberOfLoadedSpikes = numberOfSpikes;
    for (const auto &entry : spikeCache)
        spikesResultIDs << entry.first;
    return true;
}

// The placeholders are bound by position: run, cluster, then the range condition's begin and end.
// A change here has to be matched in requestValues().
QString PreProcSpikeEEG::requestConditions()
{
    // The spikes that the statistics and the cluster table count for the range.
    return QStringLiteral("k.sessionWorkUpID = ? AND k.clusterID = ? AND k.isEnabled = 1 AND ") +
           spikeInReviewRangeCondition(QStringLiteral("k"));
}

QList<QVariant> PreProcSpikeEEG::requestValues() const
{
    return {sessionsWorkedUpID, spikeCluster, double(beginReviewTimeRange), double(endReviewTimeRange)};
}

// Reads raw snippets and stores them, converted, in the cache. `valuesPerSpike` must already hold
// the recorded size. Snippets stored before a failure stay cached, since each of them is complete.
bool PreProcSpikeEEG::fetchSnippets(const QString &conditions, const QList<QVariant> &values,
                                    const std::vector<int> &wanted, QString &error)
{
    QSqlQuery query(dbConnection.database);
    // Lets the driver pass the blobs through one by one instead of holding the whole result; it
    // has to be set before the statement is executed.
    query.setForwardOnly(true);
    const bool prepared = query.prepare(
        QStringLiteral("SELECT k.kalvoResultID, b.rawEEG FROM KalvoMarkers k INNER JOIN "
                       "KalvoMarkerSpikeEEGBlobs b ON b.spikeEEGBlobsID = k.spikeEEGID WHERE ") +
        conditions);
    if (prepared)
        for (const QVariant &value : values)
            query.addBindValue(value);
    if (!prepared || !query.exec()) {
        error = QStringLiteral("Query failed. Error: ") + query.lastError().text();
        qCritical().noquote() << error;
        return false;
    }
    // Each value is stored in two bytes: 32 channels x 128 samples are 4096 values and 8192 bytes.
    const int expectedBytes = 2 * valuesPerSpike;
    // `wanted` is in ascending order (the keys' own order).
    while (query.next()) {
        const int key = query.value(0).toInt();
        if (!std::binary_search(wanted.begin(), wanted.end(), key))
            continue;
        const QByteArray blob = query.value(1).toByteArray();
        // A different size means that the blob does not fit the channel layout, and its samples
        // would land in the wrong channels. One such blob fails the whole request.
        if (blob.size() != expectedBytes) {
            spikeCache.erase(key);
            error = QStringLiteral("Number of read spike bytes from the database (") + QString::number(blob.size()) +
                    QStringLiteral(") does not agree with the expected number of bytes! ") +
                    QString::number(expectedBytes);
            return false;
        }
        std::vector<double> values(static_cast<size_t>(valuesPerSpike));
        const uchar *bytes = reinterpret_cast<const uchar *>(blob.constData());
        for (int i = 0; i < valuesPerSpike; ++i) {
            // Low byte first, put together by hand so that the host's byte order does not matter;
            // the cast restores the sign. Bytes 9C FF give 0xFF9C = -100, and a factor of 10 makes
            // that -10.0.
            const qint16 stored = qint16(quint16(bytes[2 * i]) | (quint16(bytes[2 * i + 1]) << 8));
            values[size_t(i)] = double(float(stored) / eegMultiFactor);
        }
        spikeCache[key] = std::move(values);
    }
    // The rows end early when the engine fails part-way (or the connection goes): the snippets
    // read so far are not the cluster's.
    if (query.lastError().isValid()) {
        error = QStringLiteral("Query failed. Error: ") + query.lastError().text();
        qCritical().noquote() << error;
        return false;
    }
    return true;
}

// --- montage -------------------------------------------------------------------------------------

void PreProcSpikeEEG::createMontageXMLs(std::map<QString, s_montage> &montages)
{
    QString error;
    std::map<QString, s_montage> documents;
    if (!MontageReader::readMontageDocuments(dbConnection, false, documents, error)) {
        const QString text = QStringLiteral("Kalvo - Query failed. Error: ") + error;
        qCritical().noquote() << text;
        emit sigErrorPreProcSpikeEEG(0, text);
        return;
    }
    // insert() keeps an entry that `montages` already has under the same name.
    montages.insert(documents.begin(), documents.end());
}

// Has three outcomes: true with an empty `error` means applied, true with a text means not applied
// but only a warning, false means failed. The labels are built first and the matrix product last,
// so `spikeData` changes only when every check has passed. Exceptions from the engine or the
// matrix code end as a failure here.
bool PreProcSpikeEEG::applyMontage(QString &error)
{
    error.clear();
    try {
        std::vector<QString> labels;
        for (const s_channelGroup &group : recordedChannelSetup.channelGroups)
            for (const QString &label : group.channelLabels)
                labels.push_back(label);
        // One reference for each label: all recorded channels share the recording's reference.
        std::vector<QString> references(labels.size(), recordedChannelSetup.referenceLabel);
        if (montageEngine.setRecordedMontage(labels, references) < 0) {
            error = QStringLiteral("Montage::setRecordedMontage unsuccessfull.");
            return false;
        }

        std::map<QString, s_montage> montages;
        createMontageXMLs(montages);
        // Names are compared without regard to case. If two stored names differ only in case, the
        // later one in the map's order wins.
        QString document;
        for (const auto &entry : montages)
            if (entry.first.compare(montage, Qt::CaseInsensitive) == 0)
                document = entry.second.montageXml;

        // Without a stored montage of that name the montage file can only come from the
        // installation's Resources folder.
        const QString resources = resolveApplicationSubPath(QStringLiteral("/Resources/"));
        QString engineError;
        const int built = montageEngine.setOutputMontage(true, resources, document.isEmpty() ? resources : document,
                                                         montage, engineError);
        if (built < 0) {
            error = engineError;
            // Only -3 is passed on as a warning; any other negative result fails the request.
            return built == -3;
        }

        std::vector<QString> positive, reference;
        if (montageEngine.getOutputChannels(montage, positive, reference, engineError) < 0) {
            error = engineError;
            return false;
        }
        // Both lists are indexed by the same channel number below, so they have to be equally
        // long.
        if (positive.size() != reference.size()) {
            error = QStringLiteral("Montage::getOutMontageGroupInfo returned with improper results.");
            return false;
        }
        std::vector<Montage::s_OutMontageGroupInfo> groups;
        if (!montageEngine.getOutMontageGroupInfo(montage, groups)) {
            error = QStringLiteral("Montage::getOutMontageGroupInfo unsuccessfull.");
            return false;
        }

        // All channels against one average reference: its name stands for it in every label.
        QString commonSuffix;
        const bool common =
            !reference.empty() && std::all_of(reference.begin(), reference.end(), [&reference](const QString &r) {
                return r.compare(reference.front(), Qt::CaseInsensitive) == 0;
            });
        // If every reference reads "Avg(Fp1,Fp2)", the suffix is "Avg" and a channel is labelled
        // "Cz-Avg". Without both parentheses the suffix stays empty and the full reference is
        // used.
        if (common && reference.front().contains(QLatin1Char('(')) && reference.front().contains(QLatin1Char(')')))
            commonSuffix = reference.front().left(reference.front().indexOf(QLatin1Char('(')));

        // Has to be filled before getNumberOfChannels() is called below, which counts these
        // labels.
        channelSetup = s_channelSetup();
        for (const Montage::s_OutMontageGroupInfo &info : groups) {
            s_channelGroup group;
            group.groupLabel = info.groupLetter == 'b' ? QStringLiteral("Bipolar") : QStringLiteral("Referential");
            group.groupColor = QColor(info.red, info.green, info.blue, 255);
            group.groupText = info.electrodeType;
            for (int c : info.vChannels_out) {
                const QString &pos = positive[size_t(c)];
                const QString &ref = reference[size_t(c)];
                // In order of preference: the common short name, the channel's own reference
                // ("Fp1-F7"), or the electrode alone if it has no reference.
                group.channelLabels.push_back(!commonSuffix.isEmpty() ? pos + QLatin1Char('-') + commonSuffix
                                              : !ref.isEmpty()        ? pos + QLatin1Char('-') + ref
                                                                      : pos);
            }
            channelSetup.channelGroups.push_back(group);
        }

        const Eigen::MatrixXd *recorded = nullptr, *pseudoInverse = nullptr, *output = nullptr;
        montageEngine.getRecordedMontageMatrices(recorded, pseudoInverse);
        if (montageEngine.getOutputMontageMatrix(montage, output, engineError) < 0) {
            error = engineError;
            return false;
        }
        const int channels = getNumberOfChannels();
        if (channels < 1) {
            error = QStringLiteral("applyMontage: unable to read number of channels.");
            return false;
        }
        // M x P makes output channels of recorded channels; the recorded channels must be those
        // of the snippets.
        if (output->cols() != pseudoInverse->rows() || pseudoInverse->cols() != numberOfRecordedChannels) {
            error = QStringLiteral("applyMontage: unable to multiply montage matrix with data matrix, because their "
                                   "dimensions do not allow it!");
            return false;
        }
        // Multiplied once outside the loop, so each snippet costs a single product. The result has
        // a row for each output channel and a column for each recorded one.
        const Eigen::MatrixXd combined = (*output) * (*pseudoInverse);
        // The output goes into the buffer of the previous request, so a request of the same size
        // allocates (and faults in) nothing new.
        Eigen::MatrixXd &result = montageBuffer;
        result.resize(Eigen::Index(channels) * kSamplesPerSpike, spikeData.cols());
        for (Eigen::Index k = 0; k < spikeData.cols(); ++k) {
            // A column holds channel after channel: a 128 x channels matrix in column-major order.
            const Eigen::Map<const Eigen::MatrixXd> X(spikeData.col(k).data(), kSamplesPerSpike,
                                                      numberOfRecordedChannels);
            // Samples are rows here, so the montage is applied from the right, transposed: (128 x
            // 32) times (32 x 20) gives 128 x 20, a result column of 2560 values.
            Eigen::Map<Eigen::MatrixXd>(result.col(k).data(), kSamplesPerSpike, channels) = X * combined.transpose();
        }
        // The column height and the matrix have to change together; `spikeData` now holds montage
        // channels, as `channelSetup` says.
        valuesPerSpike = channels * kSamplesPerSpike;
        spikeData.swap(result);
        return true;
    } catch (...) {
        error = QStringLiteral("Exception received while applying montage.");
        return false;
    }
}

// --- spectral filter -----------------------------------------------------------------------------

bool PreProcSpikeEEG::computeForwardFFT(QString &error)
{
    const int channels = getNumberOfChannels();
    if (channels < 1) {
        error = QStringLiteral("Unable to obtain the number of channels.");
        return false;
    }
    // Real input has a symmetric spectrum, so 65 of the 128 bins hold everything.
    numberOfBins = kSamplesPerSpike / 2 + 1;
    // Returns true on an error, so that the || chain below stops at the first failing call with
    // that call's message in `error`.
    auto failed = [&error](long status) {
        if (ORV_DftiErrorClass(status, ORV_DFTI_NO_ERROR))
            return false;
        error = QString::fromLatin1(ORV_DftiErrorMessage(status));
        return true;
    };
    try {
        const long transforms = long(channels) * long(numberOfSpikes);
        const long strides[2] = {0, 1};
        // The backward descriptor is copied once the shared settings are in place and then differs
        // only in its swapped distances and its scale. The scale of 1/128 makes forward plus
        // backward return the original amplitudes. Both are committed last, because a descriptor
        // can compute only after its settings are committed.
        if (failed(ORV_DftiCreateDescriptor(&forwardDescriptor, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, kSamplesPerSpike)) ||
            failed(ORV_DftiSetValueInt(forwardDescriptor, ORV_DFTI_PLACEMENT, ORV_DFTI_NOT_INPLACE)) ||
            failed(ORV_DftiSetValueInt(forwardDescriptor, ORV_DFTI_CONJUGATE_EVEN_STORAGE, ORV_DFTI_COMPLEX_COMPLEX)) ||
            failed(ORV_DftiSetValueInt(forwardDescriptor, ORV_DFTI_NUMBER_OF_TRANSFORMS, transforms)) ||
            failed(ORV_DftiSetValueInt(forwardDescriptor, ORV_DFTI_INPUT_DISTANCE, kSamplesPerSpike)) ||
            failed(ORV_DftiSetValueInt(forwardDescriptor, ORV_DFTI_OUTPUT_DISTANCE, numberOfBins)) ||
            failed(ORV_DftiSetValueLongList(forwardDescriptor, ORV_DFTI_INPUT_STRIDES, strides)) ||
            failed(ORV_DftiSetValueLongList(forwardDescriptor, ORV_DFTI_OUTPUT_STRIDES, strides)) ||
            failed(ORV_DftiCopyDescriptor(forwardDescriptor, &backwardDescriptor)) ||
            failed(ORV_DftiSetValueInt(backwardDescriptor, ORV_DFTI_INPUT_DISTANCE, numberOfBins)) ||
            failed(ORV_DftiSetValueInt(backwardDescriptor, ORV_DFTI_OUTPUT_DISTANCE, kSamplesPerSpike)) ||
            failed(ORV_DftiSetValueDouble(backwardDescriptor, ORV_DFTI_BACKWARD_SCALE, 1.0 / kSamplesPerSpike)) ||
            failed(ORV_DftiCommitDescriptor(forwardDescriptor)) || failed(ORV_DftiCommitDescriptor(backwardDescriptor)))
            return false;
        // The bins of the previous request's memory when it is large enough: a new block would
        // be faulted in page by page on every request.
        const size_t bytes = size_t(transforms) * size_t(numberOfBins) * 16;
        if (bytes > spectrumBytes) {
            ORV_mkl_free(spectrumMemory);
            spectrumMemory = static_cast<double *>(ORV_mkl_malloc(bytes, 64));
            // Zero after a failed allocation, so that the next request tries again instead of
            // counting on a block that is gone.
            spectrumBytes = spectrumMemory ? bytes : 0;
        }
        spectrum = spectrumMemory;
        if (!spectrum) {
            error = QStringLiteral("'MKL alloc' is unsuccessfull.");
            return false;
        }
        return !failed(ORV_DftiComputeForward(forwardDescriptor, spikeData.data(), spectrum));
    } catch (...) {
        error = QStringLiteral("Exception received from MKL while doing forward FFT transform.");
        return false;
    }
}

// Zeroes every bin whose frequency the predicate selects, in all transforms of the batch. It needs
// the spectrum of computeForwardFFT() and returns false without one. Both limits are passed to
// each predicate, which ignores those it does not use.
bool PreProcSpikeEEG::zeroBins(bool (*zeroed)(float frequency, float hp, float lp))
{
    const int channels = getNumberOfChannels();
    if (channels < 1 || !spectrum)
        return false;
    const long transforms = long(channels) * long(numberOfSpikes);
    for (int bin = 0; bin < numberOfBins; ++bin) {
        // At 256 samples per second bin 25 lies at 25 x 256 / 128 = 50 Hz, and the last bin, 64,
        // at 128 Hz, half the sampling rate.
        const float frequency = float(bin) * samplesPerSecond / float(kSamplesPerSpike);
        if (!zeroed(frequency, hp, lp))
            continue;
        for (long t = 0; t < transforms; ++t) {
            // Counted in doubles, two for each bin: bin 25 of transform 1 starts at 2 x (65 + 25)
            // = 180. Clearing the real and the imaginary part also removes the mirrored bin, which
            // is not stored.
            double *value = spectrum + 2 * (t * numberOfBins + bin);
            value[0] = 0.0;
            value[1] = 0.0;
        }
    }
    return true;
}

bool PreProcSpikeEEG::applyNotchFilter()
{
    return zeroBins(notchBin);
}

bool PreProcSpikeEEG::applyHighPassFilter()
{
    // A negative limit means no filtering and succeeds as long as there are channels; the request
    // does not call this for 0.
    return hp <= 0.0f ? getNumberOfChannels() >= 1 : zeroBins(highPassBin);
}

bool PreProcSpikeEEG::applyLowPassFilter()
{
    // The test for a negative limit is essential here: every bin lies above such a limit, so the
    // whole signal would be zeroed.
    return lp <= 0.0f ? getNumberOfChannels() >= 1 : zeroBins(lowPassBin);
}

// Writes the filtered samples over `spikeData`, which must still have the size it had at the
// forward transform. On success it releases the descriptors itself; on failure fail() does.
bool PreProcSpikeEEG::computeBackwardFFT(QString &error)
{
    try {
        const long status = ORV_DftiComputeBackward(backwardDescriptor, spectrum, spikeData.data());
        if (!ORV_DftiErrorClass(status, ORV_DFTI_NO_ERROR)) {
            error = QString::fromLatin1(ORV_DftiErrorMessage(status));
            return false;
        }
    } catch (...) {
        error = QStringLiteral("Exception received from MKL while doing backward FFT transform.");
        return false;
    }
    releaseTransforms();
    return true;
}

void PreProcSpikeEEG::releaseTransforms()
{
    ORV_DftiFreeDescriptor(&forwardDescriptor);
    ORV_DftiFreeDescriptor(&backwardDescriptor);
    // With the pointer cleared, zeroBins() refuses to work until the next forward transform.
    spectrum = nullptr;  // its memory stays for the next request
}

// Replaces all snippets by their mean, sample by sample: values of 3, 6 and 9 at one position
// become 6. `numberOfLoadedSpikes` equals the number of columns at this point and keeps telling
// how many spikes went into the mean.
bool PreProcSpikeEEG::makeAveraging()
{
    if (getNumberOfChannels() < 1 || numberOfLoadedSpikes < 1)
        return false;
    // Evaluated into a vector of its own, because `spikeData` is resized by the assignment that
    // follows and cannot be its own source.
    const Eigen::VectorXd mean = spikeData.rowwise().sum() / double(numberOfLoadedSpikes);
    spikeData = mean;
    numberOfSpikes = 1;
    // The single remaining column belongs to no one spike, so -1 takes the place of a result ID
    // and the list still matches the columns.
    spikesResultIDs = {-1};
    return true;
}
