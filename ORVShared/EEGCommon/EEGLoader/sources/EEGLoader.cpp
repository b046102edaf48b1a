/*
 * Opens a recording of one or more EEG files as a single time line with a single channel list and
 * hands it to a walker for reading. initSources drops the previous recording, then collects the
 * facts of the files in the table "files", either from cached database rows or by opening each
 * file through dataIF. assemble checks and sorts that table and builds dataSet from it, and the
 * get functions at the end answer from the same table. setMetaData has to come before initSources,
 * since the stored meta data is passed on during the opening. Negative results mean failure,
 * except that initSources returns -3 for a recording it did open but whose labels are synthetic.
 */
#include "EEGLoader.h"

#include "RecordingLogPaths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <new>

namespace {

// The limit is inclusive and applies to the channels of one file as it is opened: 260 are
// accepted, 261 end the opening with -6. The united channel list of several files is not measured
// against it.
const int maximumChannels = 260;

// noquote keeps Qt from putting the text in quotes and escaping it, so the line breaks before
// "File:" come out as line breaks.
void critical(const QString &text)
{
    qCritical().noquote() << text;
}

// A cached start time: date and time of day separated by one blank; anything unreadable is
// not a date time.
boost::posix_time::ptime parseCachedTime(const QString &text)
{
    if (text.trimmed().isEmpty())
        return boost::posix_time::ptime();
    // time_from_string throws on text it cannot parse. The exception stops here and becomes a
    // special value, which readCachedFacts recognises with is_special() and treats as an
    // incomplete row.
    try {
        return boost::posix_time::time_from_string(text.toStdString());
    } catch (...) {
        return boost::posix_time::ptime();
    }
}

// "numerator/denominator", both whole numbers and the rate above 0: a row that holds no rate a
// file can have (0/1, as for a file that could not be read) is no complete row.
bool parseCachedRate(const QString &text, Rational::Rational<int> &rate)
{
    // The output is set before any check, so a caller that gets false finds 0/1 and not a rate
    // left from earlier. "256/1" is accepted; "256", "256/0" and "a/1" all give false.
    rate = Rational::Rational<int>(0, 1);
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    bool okN = false;
    bool okD = false;
    const int n = parts[0].trimmed().toInt(&okN);
    const int d = parts[1].trimmed().toInt(&okD);
    if (!okN || !okD || n <= 0 || d <= 0)
        return false;
    rate = Rational::Rational<int>(n, d);
    return true;
}

// Empty parts are kept because labels, references and types are matched by position: "Fp1,,Cz"
// gives three items with an empty second one. Dropping it would move Cz onto the second channel's
// reference. An empty text gives one empty item, not an empty list.
std::vector<QString> splitList(const QString &text)
{
    std::vector<QString> items;
    for (const QString &item : text.split(QLatin1Char(','), Qt::KeepEmptyParts))
        items.push_back(item);
    return items;
}

}  // namespace

EEGLoader::EEGLoader() = default;

EEGLoader::~EEGLoader()
{
    reset();
}

// Takes the known recording and meta data paths out of a reader's message before it is logged,
// unless the settings allow paths in the log. It can only recognise paths already entered in files
// or metaFiles.
QString EEGLoader::forLog(const QString &text) const
{
    if (RecordingLogPaths::pathsInLog())
        return text;
    QString result = text;
    QStringList paths;
    for (const auto &entry : files)
        paths << entry.second.filePath;
    paths << metaFiles;
    // Whole paths go first. Were the folder replaced first, the whole path would no longer stand
    // in the text and could not be found.
    for (const QString &path : paths)
        result = RecordingLogPaths::scrub(result, path);
    // A reader's text may name a companion file beside the recording or in a folder below it
    // (a ZAdoza recording's sample file): the recording's folder is kept out as well, where it
    // begins a path (its last name alone, such as "EEG", may be any word of the text).
    for (const QString &path : paths) {
        const QString folder = QFileInfo(path).path();
        // QFileInfo gives "." for a bare file name and "/" for a file in the root folder. Neither
        // names a particular folder, and replacing them would alter unrelated parts of the text.
        // For /data/eeg/a.edf the folder is /data/eeg, so /data/eeg/sub/b.dat loses its front part
        // too.
        if (folder != QLatin1String(".") && folder != QLatin1String("/"))
            result.replace(folder + QLatin1Char('/'), RecordingLogPaths::forLog(folder) + QLatin1Char('/'));
    }
    return result;
}

void EEGLoader::setMetaData(FileMetaData metaData)
{
    metaFiles = metaData.files;
    metaModalities = metaData.modalities;
}

// Returns the loader to the state without a recording; both initSources and the destructor rely on
// it. The meta data from setMetaData is left alone on purpose of order: it is set before
// initSources, which calls this first.
void EEGLoader::reset()
{
    QString ignored;
    // These two interfaces are held open on a growing Moberg recording, so they are closed before
    // the pointers are released further down. Errors are dropped, as nothing can be done with them
    // at this point.
    if (pauseDataIF)
        pauseDataIF->closeFile(ignored);
    if (endTimeDataIF)
        endTimeDataIF->closeFile(ignored);
    pollCountdown = 0;
    mobergSampleCount = 0;
    if (db.isOpen)
        db.closeDatabase();
    sessionID = -1;
    patientID = -1;
    interfaceType.clear();
    gain.resize(0, false);
    offset.resize(0, false);
    files.clear();
    channelLabels.clear();
    referenceLabels.clear();
    channelIndex.clear();
    channelTypes.clear();
    syntheticLabels = false;
    patientFinished = false;
    dsHandler.reset();
    dataIF.reset();
    pauseDataIF.reset();
    endTimeDataIF.reset();
}

// Reuses an open connection, otherwise creates and opens the database. False is no reason to give
// up: readCachedFacts then reports no cache and the facts are read from the files.
bool EEGLoader::connectToDatabase()
{
    if (db.isOpen)
        return true;
    if (db.createDatabase(dbArgs, QString()) != 0) {
        qWarning().noquote() << "EEGLoader::connectToDatabase: database create failed. Proceed data opening with reading "
                                "meta data from EEG files directly.";
        return false;
    }
    // The object's address makes the connection name differ between loaders that exist at the same
    // time, so that one does not take over the other's connection.
    const QString name = QStringLiteral("EEGLoader") + QString::number(reinterpret_cast<quintptr>(this), 16);
    if (!db.openDatabase(dbArgs, name, false)) {
        critical(QStringLiteral("EEGLoader::connectToDatabase: quorvex database cannot be opened. Proceed data opening "
                                "with reading meta data from EEG files directly."));
        return false;
    }
    return true;
}

// Replaces the given list by all .erd files of the study that the first file belongs to, looked up
// in that file's folder. Further entries of the given list count only if they are found there as
// well. Without any .erd file in the folder the list comes back unchanged.
QStringList EEGLoader::expandXltekStudy(const QStringList &fileList) const
{
    const QString first = fileList.first();
    const QFileInfo info(first);
    const QDir dir = info.absoluteDir();
    const QStringList names = dir.entryList(QStringList{QStringLiteral("*.erd")}, QDir::Files);
    if (names.isEmpty())
        return fileList;
    // The data files of one study share the part of their names before the first "_" (of the
    // name before its first "."). It is compared with the opened file's own part: a shorter
    // study name found within that name or anywhere in the folder's path is another study.
    const auto studyName = [](const QString &name) {
        // "study1_002.erd" becomes "study1_002" and then "study1". "study12_001.erd" gives
        // "study12" and is therefore not taken for a part of study1.
        return name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('_'), 0, 0);
    };
    const QString study = studyName(info.fileName());
    QStringList expanded;
    for (const QString &name : names) {
        const bool self = dir.absoluteFilePath(name) == info.absoluteFilePath();
        if (self || studyName(name) == study)
            expanded << dir.absolutePath() + QLatin1Char('/') + name;
    }
    return expanded;
}

// Opens a recording and fills the outputs. It returns 0 or a positive result on success, -3 for an
// opened recording with synthetic labels, and other negative values on failure. Each call starts
// from nothing, so a failed opening does not bring the earlier recording back.
int EEGLoader::initSources(QStringList fileList, Rational::Rational<int> &samplesPerSecond,
                           std::vector<QString> &labelsOut, std::vector<QString> &referencesOut,
                           std::vector<ElecType> &typesOut, boost::posix_time::ptime &begin,
                           boost::posix_time::ptime &end, QMap<QString, QString> &montagesOut, bool keepOpen,
                           int retries, bool follow, QString &errorText, QString &messageText,
                           const DBConnectionArgs &args, int session, int patient)
{
    reset();
    // Each id selects its own table in readCachedFacts, so at most one of them may be above 0.
    // With both set it would be unclear which rows describe the recording.
    if (session > 0 && patient > 0) {
        critical(QStringLiteral("EEGLoader::initSources - initSourcesCore returned with error. ret=-1, err: Function was "
                                "called with patientID and sessionID bigger 0, which is invalid."));
        return -1;
    }
    dbArgs = args;
    sessionID = session;
    patientID = patient;
    keepFileOpen = keepOpen;
    followGrowth = follow;
    openRetries = retries;
    syntheticLabels = false;
    if (fileList.isEmpty()) {
        errorText += QStringLiteral("EEGLoader::initSources - no recording file was given.");
        critical(QStringLiteral("EEGLoader::initSources - no recording file was given."));
        return -1;
    }
    try {
        dataIF.reset(new DataIF());
    } catch (const std::bad_alloc &) {
        critical(QStringLiteral("EEGLoader::initSources - unable to allocate DataIF object."));
        return -1;
    }

    // The list has to be complete before initSourcesCore runs, because that numbers the files by
    // their position in it.
    if (DataIF::isEEGFileXLTEKFormat(fileList.first()))
        fileList = expandXltekStudy(fileList);

    QString coreError;
    const int core = initSourcesCore(fileList, samplesPerSecond, labelsOut, referencesOut, typesOut, begin, end,
                                     montagesOut, coreError, messageText);
    errorText += coreError;
    if (core < 0) {
        // -3 is kept for the synthetic label case at the end of this function. A core failure of
        // -3, a fact that could not be read, is therefore reported as -2, so that the caller can
        // tell the two apart.
        const int reported = core == -3 ? -2 : core;
        critical(QStringLiteral("EEGLoader::initSources - initSourcesCore returned with error. ret=")
                 + QString::number(reported) + QStringLiteral(", err: ") + forLog(errorText));
        return reported;
    }

    try {
        // The walker gets the address of the member dataSet, which assemble fills, so it is
        // created only after the core has succeeded.
        dsHandler.reset(new Walker(&dataSet));
    } catch (const std::bad_alloc &) {
        errorText = QStringLiteral("EEGLoader::initSources - unable to allocate DataSetHandlerViewer<> object.");
        critical(errorText);
        return -1;
    }
    FileMetaData meta;
    meta.files = metaFiles;
    meta.modalities = metaModalities;
    if (dsHandler->setMetaData(meta) != 0) {
        critical(QStringLiteral("EEGLoader::initSources - Function dsHandler->setMetaData() returned with error."));
        return -1;
    }
    // The recording is fully set up here even when -3 is returned; the value only tells the caller
    // that the labels are not the file's own.
    return syntheticLabels ? -3 : core;
}

// Fills files from the database rows of the session or patient. 1 means that every row was
// complete and no file needs opening, 0 that there is no usable cache, and -1 that the query
// itself failed, which ends the opening.
int EEGLoader::readCachedFacts(QString &errorText)
{
    if (sessionID == -1 && patientID == -1)
        return 0;
    if (dbArgs.hostOrFolder.isEmpty() && dbArgs.databaseName.isEmpty())
        return 0;
    if (!connectToDatabase() || (sessionID < 1 && patientID < 1))
        return 0;

    // A session id selects fileassociations, otherwise the patient id selects
    // marwel_fileassociations. Both statements list the same seven columns first, so the loop can
    // read them by number; columns 7 and 8 exist only in the second layout.
    const bool secondLayout = sessionID < 1;
    QString statement;
    QList<QVariant> values;
    if (!secondLayout) {
        statement = QStringLiteral("SELECT filepath, startTime, numberOfSamples, samplingRate, channelLabels, "
                                   "referenceLabels, channelTypes FROM fileassociations "
                                   "WHERE sessionid = ? AND modality LIKE ?");
        values << sessionID << QStringLiteral("EEG");
    } else {
        statement = QStringLiteral("SELECT filepath, startTime, numberOfSamples, samplingRate, channelLabels, "
                                   "referenceLabels, channelTypes, cacheState, calculationState "
                                   "FROM marwel_fileassociations WHERE patientID = ? AND modality LIKE ?");
        values << patientID << QStringLiteral("EEG");
    }
    QSqlQueryModel model;
    QString dbError;
    // A read that ends early leaves rows that look like the whole recording without its later files.
    if (!db.executePreparedSelectQueryModel(statement, values, model, dbError)
        || !DatabaseConn::fetchAllRows(model, dbError)) {
        const QString text = QStringLiteral("Query failed. Error: ") + dbError;
        errorText += text;
        critical(text);
        return -1;
    }

    const int rows = model.rowCount();
    bool valid = rows > 0;
    // One incomplete row ends the loop and makes the whole cache unusable, since a recording put
    // together from the remaining rows would lack a file. The rows stored until then stay in
    // files, and initSourcesCore clears them.
    for (int r = 0; r < rows && valid; ++r) {
        const QSqlRecord row = model.record(r);
        s_FileInfo info;
        // Such a file is only marked here. It still counts for the channel list and for begin and
        // end, and assemble takes it out afterwards.
        if (secondLayout && (row.value(7).toInt() >= 3 || row.value(8).toInt() >= 3))
            info.includeFile = false;
        info.filePath = row.value(0).toString();
        info.startTime = parseCachedTime(row.value(1).toString());
        info.numberOfSamples = row.value(2).toLongLong();
        const bool rateValid = parseCachedRate(row.value(3).toString(), info.samplesPerSecond);
        info.channelLabels = splitList(row.value(4).toString());
        info.referenceLabels = splitList(row.value(5).toString());
        // The type texts are not interpreted: every listed channel counts as EEG.
        info.channelTypes.assign(splitList(row.value(6).toString()).size(), ELEC_EEG);
        // The three lists must have equal lengths because they are paired by position from here
        // on. Four labels with three references, for example, make the row incomplete.
        valid = !info.filePath.isEmpty() && !info.startTime.is_special() && info.numberOfSamples >= 1 && rateValid
                && !info.channelLabels.empty() && info.referenceLabels.size() == info.channelLabels.size()
                && info.channelTypes.size() == info.channelLabels.size();
        files[r] = info;
    }
    return valid ? 1 : 0;
}

// Tries the cache first and opens the files only when it gives nothing usable. fileList is not
// consulted when the cached rows are complete.
int EEGLoader::initSourcesCore(QStringList &fileList, Rational::Rational<int> &samplesPerSecond,
                               std::vector<QString> &labelsOut, std::vector<QString> &referencesOut,
                               std::vector<ElecType> &typesOut, boost::posix_time::ptime &begin,
                               boost::posix_time::ptime &end, QMap<QString, QString> &montagesOut,
                               QString &errorText, QString &messageText)
{
    const int cache = readCachedFacts(errorText);
    if (cache < 0)
        return -1;
    if (cache == 1)
        return assemble(true, samplesPerSecond, labelsOut, referencesOut, typesOut, begin, end, montagesOut,
                        errorText);

    // The files' own facts replace whatever the cache scan read; a stale cached row beyond the
    // given files would otherwise become a file of the recording.
    files.clear();
    int result = 0;
    for (int i = 0; i < fileList.size(); ++i) {
        // A positive return ends the opening too: 2 is passed up at once, without assembling the
        // files read so far.
        const int r = openFileFacts(i, fileList[i], errorText, messageText, result);
        if (r != 0)
            return r;
    }
    const int assembled =
        assemble(false, samplesPerSecond, labelsOut, referencesOut, typesOut, begin, end, montagesOut, errorText);
    // An assembly error outranks the result of the files. Otherwise the value left by the last
    // file is returned, as each file sets result anew.
    return assembled < 0 ? assembled : result;
}

// Facts of file i; 0 to go on (result holds the file's result), anything else ends the opening.
int EEGLoader::openFileFacts(int i, const QString &p, QString &errorText, QString &messageText, int &result)
{
    // Logs the failure with the file's name and passes the code through, so that a caller can
    // return in one statement. close is false only where the file has not been opened yet.
    const auto fail = [&](const QString &text, int code, bool close) {
        critical(text + forLog(errorText) + QStringLiteral("\nFile: ") + RecordingLogPaths::forLog(p));
        if (close) {
            QString ignored;
            dataIF->closeFile(ignored);
        }
        return code;
    };

    QString metaError;
    FileMetaData meta;
    meta.files = metaFiles;
    meta.modalities = metaModalities;
    if (dataIF->sendMetaData(meta, metaError) != 0) {
        critical(QStringLiteral("EEGLoader::initSourcesCore - function sendMetaData() from DataIF returned with error. "
                                "Error message from DataIF: ")
                 + forLog(metaError));
        return -1;
    }
    s_FileInfo &entry = files[i];
    // Entered before the first call that can fail with this file, because forLog finds the path to
    // remove through this table.
    entry.filePath = p;
    if (dataIF->configureDatabase(p, dbArgs, errorText) != 0)
        return fail(QStringLiteral("EEGLoader::initSourcesCore: Could not open file. Error message from dataIF: "), -2,
                    false);
    // gain and offset are shared by all files, so the values of the file before are wiped before
    // the reader gets them.
    std::fill(gain.begin(), gain.end(), 0.0f);
    std::fill(offset.begin(), offset.end(), 0.0f);
    const int r = dataIF->openFile(p, gain, offset, errorText, messageText);
    if (r < 0)
        return fail(QStringLiteral("EEGLoader::initSourcesCore: Could not open file. Error message from dataIF: "), -2,
                    true);
    // A positive result is not an error. With a message for the user it stops the opening with 2;
    // without one the file is read on and the value becomes its result.
    if (r > 0 && !messageText.isEmpty())
        return 2;
    interfaceType = dataIF->getInterfaceType();

    numberOfChannels = 0;
    if (dataIF->getNumberOfChannels(numberOfChannels, errorText) != 0 || numberOfChannels < 1)
        return fail(QStringLiteral("EEGLoader::initSourcesCore: Could not get Number of Channels. Error message from "
                                   "dataIF: "),
                    -3, true);
    if (numberOfChannels > maximumChannels) {
        critical(QStringLiteral("EEGLoader::initSourcesCore: The file has %1 channels, which is too many to be "
                                "displayed.\nFile: ")
                     .arg(numberOfChannels)
                 + RecordingLogPaths::forLog(p));
        QString ignored;
        dataIF->closeFile(ignored);
        return -6;
    }
    if (dataIF->getNumberOfSamples(entry.numberOfSamples, errorText) != 0)
        return fail(QStringLiteral("EEGLoader::initSourcesCore: Could not get Number of Samples in file. Error message "
                                   "from dataIF: "),
                    -3, true);
    if (dataIF->getSamplesPerSecond(entry.samplesPerSecond, errorText) != 0)
        return fail(QStringLiteral("EEGLoader::initSourcesCore: Could not get SamplesPe Second from file. Error message "
                                   "from dataIF: "),
                    -3, true);
    const int labelsResult = dataIF->getChannelLabels(entry.channelLabels, errorText);
    const bool bsf = interfaceType == QLatin1String("BSF");
    // For BSF a positive result is accepted as well, and exactly 1 marks the labels as synthetic,
    // which initSources later turns into its -3. For every other format only 0 will do.
    if (!(labelsResult == 0 || (bsf && labelsResult > 0)))
        return fail(QStringLiteral("EEGLoader::initSourcesCore: Could not get ChannelLabels from File. Error message "
                                   "from dataIF: "),
                    -3, true);
    if (bsf && labelsResult == 1)
        syntheticLabels = true;
    if (dataIF->getChannelTypes(entry.channelTypes, errorText) != 0)
        return fail(QStringLiteral("EEGLoader::initSourcesCore: Could not get ChannelTypes from File. Error message "
                                   "from dataIF: "),
                    -3, true);
    if (dataIF->getStartTime(entry.startTime, errorText) != 0)
        return fail(QStringLiteral("EEGLoader::initSourcesCore: Could not get StartType from File. Error message from "
                                   "dataIF: "),
                    -3, true);
    if (dataIF->getReferenceElectrodes(entry.referenceLabels, errorText) < 0)
        return fail(QStringLiteral("EEGLoader::initSourcesCore: Could not get ReferenceElectrode from File. Error "
                                   "message from dataIF: "),
                    -3, true);
    // Label and reference with the same position together form a channel's key when the files are
    // united, so lists of different lengths cannot be paired.
    if (entry.referenceLabels.size() != entry.channelLabels.size()) {
        critical(QStringLiteral("EEGLoader::initSourcesCore: Size of retrieved referenceElectrodes is unequal to size "
                                "of retrieved channelLabels.\nFile: ")
                 + RecordingLogPaths::forLog(p));
        QString ignored;
        dataIF->closeFile(ignored);
        return -3;
    }
    const bool moberg = interfaceType == QLatin1String("MOBERG");
    if (moberg) {
        if (dataIF->getPatientFinished(patientFinished, errorText) < 0) {
            critical(forLog(errorText) + RecordingLogPaths::forLog(p));
            QString ignored;
            dataIF->closeFile(ignored);
            return -3;
        }
        // The test needs dataIF still open on this file and its sample count and rate already in
        // the entry, which is why it stands after those reads and before closeFile.
        if (!patientFinished) {
            const int growth = mobergGrowthTest(i, errorText);
            if (growth != 0)
                return growth;
        }
    }
    const auto failOpen = [&](const QString &text) {
        critical(text + forLog(errorText) + QStringLiteral("\nFile: ") + RecordingLogPaths::forLog(p));
        return -1;
    };
    bool discontinuous = false;
    if (dataIF->getIsDiscontinous(discontinuous, errorText) != 0)
        return failOpen(QStringLiteral("EEGLoader::initSourcesCore: Could not obtain if file is discontinous. Error "
                                       "message from dataIF: "));
    if (dataIF->getMontages(entry.montages, errorText) != 0)
        return failOpen(QStringLiteral("EEGLoader::initSourcesCore: Could not obtain montages available in file. Error "
                                       "message from dataIF: "));
    if (dataIF->getAnnotations(entry.annotations, errorText) != 0)
        return failOpen(QStringLiteral("EEGLoader::initSourcesCore: Could not obtain annotations available in file. "
                                       "Error message from dataIF: "));
    // All reads up to here succeeded, so a text with "warning" in it is a remark and not a
    // failure. It goes to the caller as the message, with result 1.
    if (errorText.contains(QLatin1String("warning"), Qt::CaseInsensitive)) {
        messageText = errorText;
        result = 1;
    } else {
        result = r;
    }
    if (dataIF->getVideoInformation(entry.videos, errorText) != 0)
        return failOpen(QStringLiteral("EEGLoader::initSourcesCore: Could not obtain associated video information "
                                       "available in file. Error message from dataIF: "));
    if (dataIF->getImpedance(entry.impedances, errorText) != 0)
        return failOpen(QStringLiteral("EEGLoader::initSourcesCore: Could not obtain impedance measurements in file. "
                                       "Error message from dataIF: "));
    if (dataIF->closeFile(errorText) != 0)
        return failOpen(QStringLiteral("EEGLoader::initSourcesCore: Could not close file. Error message from dataIF: "));
    // A recording that is not finished keeps a second interface open on its newest file after
    // dataIF has been closed. It is created once and reused for later files.
    if (moberg && !patientFinished) {
        if (!endTimeDataIF) {
            try {
                endTimeDataIF.reset(new DataIF());
            } catch (const std::bad_alloc &) {
                critical(QStringLiteral("EEGLoader::initSourcesCore: Allocation of data interface moberg failed."));
                return -1;
            }
        }
        if (openNewestOn(endTimeDataIF, QStringLiteral("EEGLoader::initSourcesCore: Could not open file. Error message "
                                                       "from dataIF: "))
            != 0)
            return -1;
    }
    return 0;
}

// The map is ordered by number, so its last key is the highest one. During the opening that is the
// file just being read, since entries are added in rising order. -1 stands for an empty table.
int EEGLoader::newestFileNumber() const
{
    return files.empty() ? -1 : files.rbegin()->first;
}

// Opens the newest file on an extra interface. files must not be empty, as at() would throw for
// the number -1.
int EEGLoader::openNewestOn(std::unique_ptr<DataIF> &dataInterface, const QString &failureText)
{
    const QString path = files.at(newestFileNumber()).filePath;
    // The reader fills vectors of its own here, so that the loader's gain and offset, which belong
    // to dataIF, are not overwritten.
    boost::numeric::ublas::vector<float> ownGain;
    boost::numeric::ublas::vector<float> ownOffset;
    QString ownError;
    // Stricter than openFileFacts: a positive result counts as a failure here too.
    if (dataInterface->openFile(path, ownGain, ownOffset, ownError) != 0) {
        critical(failureText + forLog(ownError) + QStringLiteral("\nFile: ") + RecordingLogPaths::forLog(path));
        return -1;
    }
    return 0;
}

// Finds out whether an unfinished recording has already run on well past the sample count just
// read, by asking for data ten seconds behind that end. Any rows there give -7 and end the
// opening; 0 lets it go on.
int EEGLoader::mobergGrowthTest(int i, QString &errorText)
{
    if (!pauseDataIF) {
        try {
            pauseDataIF.reset(new DataIF());
        } catch (const std::bad_alloc &) {
            critical(QStringLiteral("EEGLoader::initSourcesCore: Object for Moberg data interface could not be "
                                    "allocated."));
            return -1;
        }
    }
    if (openNewestOn(pauseDataIF, QStringLiteral("EEGLoader::initSourcesCore: Could not open file. Error message from "
                                                 "dataIF: "))
        != 0)
        return -1;
    const s_FileInfo &entry = files.at(i);
    const double rate = static_cast<double>(entry.samplesPerSecond.numerator())
                        / static_cast<double>(entry.samplesPerSecond.denominator());
    // With 25600 samples at 256/1 the probe starts at 25600 + 10 * 256 = 28160. The rate is cut to
    // whole samples first, so 499.9 per second moves the start by 4990.
    const qint64 first = entry.numberOfSamples + 10 * static_cast<qint64>(rate);
    Matrix probe(10, static_cast<size_t>(numberOfChannels));
    Matrix probeReliability(10, static_cast<size_t>(numberOfChannels));
    probe.clear();
    probeReliability.clear();
    if (dataIF->getData(first, 10, probe, probeReliability, errorText) > 0)
        return -7;
    return 0;
}

// Turns the file table into the recording and fills the outputs. It needs at least one entry in
// files. The checks come first, because sorting and placing the files rely on valid start times
// and on one common rate.
int EEGLoader::assemble(bool fromCache, Rational::Rational<int> &samplesPerSecond, std::vector<QString> &labelsOut,
                        std::vector<QString> &referencesOut, std::vector<ElecType> &typesOut,
                        boost::posix_time::ptime &begin, boost::posix_time::ptime &end,
                        QMap<QString, QString> &montagesOut, QString &errorText)
{
    // Rates are compared between neighbouring files with a tolerance of 0.0001 per second: 256
    // beside 256.00001 passes, 256 beside 250 ends with -4.
    if (!checkSamplingRates()) {
        const QString text = QStringLiteral("EEGLoader::initSourcesCore(): Files which should be loaded for this patient "
                                            "have different sampling rates. Consistency Check failed. File cannot be "
                                            "opened.");
        errorText += text;
        critical(text);
        return -4;
    }
    // A file without a start time has no place on the recording's time line.
    for (const auto &entry : files) {
        if (entry.second.startTime.is_special()) {
            const QString text = QStringLiteral("EEGLoader::initSourcesCore(): File %1 has no valid start time. File "
                                                "cannot be opened.");
            // The caller's text holds the full path, while the log line below gets the form that
            // RecordingLogPaths permits.
            errorText += text.arg(entry.second.filePath);
            critical(text.arg(RecordingLogPaths::forLog(entry.second.filePath)));
            return -2;
        }
        // Sample counts are turned into times by dividing by the rate, so a rate of 0 would leave
        // the file without a length.
        if (entry.second.samplesPerSecond.numerator() <= 0) {
            const QString text = QStringLiteral("EEGLoader::initSourcesCore(): File %1 has no valid sampling rate. File "
                                                "cannot be opened.");
            errorText += text.arg(entry.second.filePath);
            critical(text.arg(RecordingLogPaths::forLog(entry.second.filePath)));
            return -2;
        }
    }
    samplesPerSecond = files.begin()->second.samplesPerSecond;
    sortFilesByStartTime();
    // Valid only after sorting, which renumbers the files from the earliest start. If file 0
    // starts at 12:00 and file 1 at 08:00, begin is 08:00.
    begin = files.begin()->second.startTime;
    buildDataSet(interfaceType);
    // Taken from the built data set because gaps and overlaps count: two files of one hour
    // starting at 08:00 and 10:00 end at 11:00, not at 10:00.
    end = dataSet.getInputChannels().end;
    labelsOut = channelLabels;
    referencesOut = referenceLabels;
    typesOut = channelTypes;
    montagesOut = montages;

    // Only the patient layout marks files as left out. They are removed after the outputs were
    // taken, so begin, end and the labels still describe the whole recording. The remaining files
    // are numbered from 0 again and the data set is filled a second time.
    if (fromCache && patientID > 0) {
        std::map<int, s_FileInfo> kept;
        int number = 0;
        for (auto &entry : files) {
            if (entry.second.includeFile)
                kept[number++] = entry.second;
        }
        files.swap(kept);
        // The channel list stays the one the outputs name, so that every block has a column
        // for each named channel in that order; a channel of left-out files only reads as empty.
        fillDataSet(interfaceType);
    }
    return 0;
}

// For XLTEK only file 0 is used, the earliest one after sorting; for other formats the lists of
// all files are joined in file order. Cached rows carry no annotations, so a recording opened from
// the cache gives an empty list.
void EEGLoader::getAnnotations(QList<AnnotationFromFile> &annotations, QString &dataFormat) const
{
    annotations.clear();
    if (interfaceType == QLatin1String("XLTEK")) {
        const auto first = files.find(0);
        if (first != files.end())
            annotations = first->second.annotations;
    } else {
        for (const auto &entry : files)
            annotations += entry.second.annotations;
    }
    dataFormat = interfaceType;
}

// Joins the measurements of all files in file order, XLTEK included. The output is cleared first,
// so nothing from an earlier call remains in it.
void EEGLoader::getImpedances(QList<ImpedanceFromFile> &impedances, QString &dataFormat) const
{
    impedances.clear();
    for (const auto &entry : files)
        impedances += entry.second.impedances;
    dataFormat = interfaceType;
}

void EEGLoader::getVideoInformation(QVector<VideoInformation> &videos, QString &dataFormat) const
{
    videos.clear();
    for (const auto &entry : files)
        videos += entry.second.videos;
    dataFormat = interfaceType;
}
