#pragma once
// EEGLoader: opens one recording (a list of recording files that belong together) and turns it
// into one continuous data set: one sampling rate, one channel list (the union of the files'
// channels), one start and end time, the montages, annotations, video references and impedance
// measurements stored in the files, and a DataSet that the walker reads blocks from. When the
// recording is registered in the shared database with its facts cached there, the facts come
// from the database and no recording file is opened.
//
// The loader has no lock and no thread of its own: it runs on the thread of its owner (the
// provider's worker thread), one call at a time; its database connection lives on that thread.
#include "DataIF.h"
#include "DataIFCommon.h"
#include "DataSet.h"
#include "DataSetHandlerViewer.h"
#include "DatabaseConn.h"
#include "DBConnectionArgs.h"
#include "Rational.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <map>
#include <memory>
#include <vector>

// The facts of one recording file in the loader's file table.
struct s_FileInfo
{
    QString filePath;
    qint64 numberOfSamples = 0;
    std::vector<QString> channelLabels;
    std::vector<QString> referenceLabels;
    std::vector<ElecType> channelTypes;
    boost::posix_time::ptime startTime;  // not a date time while unknown
    Rational::Rational<int> samplesPerSecond{0, 1};
    QMap<QString, QString> montages;
    QList<AnnotationFromFile> annotations;
    QVector<VideoInformation> videos;
    QList<ImpedanceFromFile> impedances;
    bool includeFile = true;
};

class EEGLoader : public QObject
{
    Q_OBJECT

public:
    using Matrix = boost::numeric::ublas::matrix<float, boost::numeric::ublas::column_major>;
    using Walker = DataSetHandlerViewer<boost::numeric::ublas::column_major, float>;

    EEGLoader();
    ~EEGLoader() override;

    EEGLoader(const EEGLoader &) = delete;
    EEGLoader &operator=(const EEGLoader &) = delete;

    // Opens the recording and fills every output. Results: 0 opened; 1 opened with a data
    // interface's warning in messageText; 2 a data interface's openFile answered with a message
    // (in messageText) and the opening stopped at that file; another positive value: what the
    // last file's openFile returned; -1 general failure; -2 a file could not be opened or
    // described; -3 opened, but a BSF file's labels were made up by its reader; -4 different
    // sampling rates; -6 a file has more than 260 channels; -7 a MOBERG recording that is still
    // written delivered samples past its reported end.
    int initSources(QStringList files, Rational::Rational<int> &samplesPerSecond,
                    std::vector<QString> &channelLabels, std::vector<QString> &referenceLabels,
                    std::vector<ElecType> &channelTypes, boost::posix_time::ptime &begin,
                    boost::posix_time::ptime &end, QMap<QString, QString> &montages, bool keepFileOpen,
                    int openRetries, bool followGrowth, QString &errorText, QString &messageText,
                    const DBConnectionArgs &dbArgs, int sessionID, int patientID);

    void setMetaData(FileMetaData metaData);
    void reset();
    // A recording is open (the last opening succeeded and no reset came since).
    bool isOpen() const { return dsHandler != nullptr; }
    // A text for the log: the recording's paths replaced while paths are kept out of the log
    // (RecordingLogPaths).
    QString forLog(const QString &text) const;
    bool connectToDatabase();

    void getAnnotations(QList<AnnotationFromFile> &annotations, QString &dataFormat) const;
    void getImpedances(QList<ImpedanceFromFile> &impedances, QString &dataFormat) const;
    void getVideoInformation(QVector<VideoInformation> &videos, QString &dataFormat) const;

    // Block reading. Returns 0 when nothing is open, the number of rows delivered, -1 on failure
    // or -2 when a file of the recording has disappeared (after sig_currentFileRemoved). The
    // outputs are replaced only on success.
    int getData(Matrix &data, Matrix &reliability, boost::posix_time::ptime &begin, int count);
    // The same without the reliability, for callers that do not use it (the viewer's pages): the
    // block of reliabilities, as large as the samples' own, is neither written nor held.
    int getData(Matrix &data, boost::posix_time::ptime &begin, int count);
    // MOBERG recordings still being written: 1 paused, 0 not paused / finished / other format,
    // -1 failure with errorText.
    int checkForPaused(QString &errorText);
    // The current end of a MOBERG recording still being written, else not a date time.
    boost::posix_time::ptime getCurrentDataSetEndTime();

    // Assembly of the file table into the recording.
    bool checkSamplingRates() const;
    void sortFilesByStartTime();
    void buildChannelList();
    void mergeMontages();
    void buildDataSet(const QString &type);

signals:
    void sig_currentFileRemoved();

private:
    friend class EEGLoaderTestAccess;

    int readBlock(Matrix &data, Matrix *reliability, boost::posix_time::ptime &begin, int count);
    int initSourcesCore(QStringList &files, Rational::Rational<int> &samplesPerSecond,
                        std::vector<QString> &channelLabels, std::vector<QString> &referenceLabels,
                        std::vector<ElecType> &channelTypes, boost::posix_time::ptime &begin,
                        boost::posix_time::ptime &end, QMap<QString, QString> &montages,
                        QString &errorText, QString &messageText);
    // 1 the cache was used, 0 not usable (every file is opened), -1 the query failed.
    int readCachedFacts(QString &errorText);
    int openFileFacts(int i, const QString &path, QString &errorText, QString &messageText, int &result);
    int mobergGrowthTest(int i, QString &errorText);
    int openNewestOn(std::unique_ptr<DataIF> &dataInterface, const QString &failureText);
    int assemble(bool fromCache, Rational::Rational<int> &samplesPerSecond,
                 std::vector<QString> &channelLabels, std::vector<QString> &referenceLabels,
                 std::vector<ElecType> &channelTypes, boost::posix_time::ptime &begin,
                 boost::posix_time::ptime &end, QMap<QString, QString> &montages, QString &errorText);
    QStringList expandXltekStudy(const QStringList &files) const;
    // buildDataSet without rebuilding the channel list: the files are mapped onto the channels
    // as they are.
    void fillDataSet(const QString &type);
    int newestFileNumber() const;

    std::unique_ptr<Walker> dsHandler;
    // Block storage reused between getData calls: a finished block is swapped out to the
    // caller, whose previous storage comes back for the next block, so no block is allocated
    // (and paged in) anew on every call.
    Matrix blockData;
    Matrix blockReliability;
    std::vector<float> blockBackground;
    std::unique_ptr<DataIF> dataIF;
    std::unique_ptr<DataIF> pauseDataIF;
    std::unique_ptr<DataIF> endTimeDataIF;
    boost::numeric::ublas::vector<float> gain;
    boost::numeric::ublas::vector<float> offset;
    int numberOfChannels = 0;
    bool syntheticLabels = false;
    std::map<int, s_FileInfo> files;
    std::vector<QString> channelLabels;
    std::vector<QString> referenceLabels;
    std::map<QString, int> channelIndex;
    std::vector<ElecType> channelTypes;
    QMap<QString, QString> montages;
    QString interfaceType;
    DataSet dataSet;
    bool patientFinished = false;
    int pollCountdown = 0;
    qint64 mobergSampleCount = 0;
    bool keepFileOpen = true;
    int openRetries = 0;
    bool followGrowth = false;
    DBConnectionArgs dbArgs;
    int sessionID = -1;
    int patientID = -1;
    DatabaseConn db;
    QStringList metaFiles;
    QStringList metaModalities;
};
