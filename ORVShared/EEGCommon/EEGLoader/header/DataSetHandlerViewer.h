#pragma once
// DataSetHandlerViewer: walks a DataSet. It turns a requested start time into a sample position,
// finds the recording files that cover the requested block, opens them one after the other
// through its own DataIF, reads their raw samples in the sample type of the file's reader,
// scales them with the file's per-channel gain and offset and places them in the rows and
// columns of the caller's block (one row per sample, one column per channel). It also follows
// the end of a recording that is still growing.
//
// Raw samples are read in tiles of a few hundred rows (SampleScaling::readScaled) and scaled
// while they are still in the processor's cache, so a long block's raw matrix never goes to
// memory and back.
//
// Results: 0 or a row count on success, -1 on failure, -2 when a file of the recording has
// disappeared from disk. The walker has no lock and no thread; it runs on the loader's thread,
// and its retry sleeps (one second each) block that thread.
//
// Sample positions are 64-bit; a single data-interface read is limited to 32-bit positions
// within one file, which every reader's file size keeps to.
#include "DataIF.h"
#include "DataIFCommon.h"
#include "DataSet.h"
#include "DBConnectionArgs.h"
#include "RecordingLogPaths.h"
#include "SampleScaling.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

template <class L, class T>
class DataSetHandlerViewer
{
public:
    using DataMatrix = boost::numeric::ublas::matrix<T, L>;
    using ReliabMatrix = boost::numeric::ublas::matrix<float, boost::numeric::ublas::column_major>;
    using FloatVector = boost::numeric::ublas::vector<float>;
    // Scaling writes whole output columns of the viewer's blocks.
    static_assert(std::is_same<DataMatrix, DataIFCommon::Matrix<float>>::value,
                  "the walker fills float column-major blocks");

    explicit DataSetHandlerViewer(DataSet *set) : dataSet(set), dataIF(new DataIF()) {}

    ~DataSetHandlerViewer()
    {
        if (fileOpen) {
            QString error;
            dataIF->closeFile(error);
        }
    }

    DataSetHandlerViewer(const DataSetHandlerViewer &) = delete;
    DataSetHandlerViewer &operator=(const DataSetHandlerViewer &) = delete;

    int init(qint64 rows, bool keepOpen, int retries, bool follow, const DBConnectionArgs &args)
    {
        keepFileOpen = keepOpen;
        openRetries = retries;
        followGrowth = follow;
        dbArgs = args;
        rowsPerRequest = std::max<qint64>(rows, 0);
        fileChannelCount = static_cast<int>(dataSet->getInputChannels().channels.size());
        outputChannelCount = static_cast<int>(dataSet->getOutputChannels().channels.size());
        // The raw matrices of a read are one tile, sized in readData for the file's reader type
        // and channel count and kept between blocks.
        // A file that stays open keeps its name (needed to reopen it after the end-time refresh).
        if (!fileOpen)
            currentFileName.clear();

        const std::vector<s_File> &files = dataSet->getFiles();
        if (files.empty()) {
            critical(QStringLiteral("DataSetHandlerViewer::init() - no file to open."));
            return -1;
        }
        if (!fileOpen) {
            const QString path = dataSet->getPathPrefix() + files[0].path;
            const int r = openFile(path, gain, offset);
            if (r == -1) {
                critical(QStringLiteral("DataSetHandlerViewer::init() - calling openFile() failed to open ")
                         + RecordingLogPaths::forLog(path) + QStringLiteral("."));
                currentFileIndex = -1;
                return -1;
            }
            if (r == -2) {
                currentFileIndex = -1;
                info(QStringLiteral("Removed file ") + RecordingLogPaths::forLog(path));
                return -2;
            }
            currentFileName = path;
            fileOpen = true;
            currentFileIndex = 0;
        }
        if (!keepFileOpen && fileOpen) {
            const int r = closeFile(currentFileName);
            if (r == -1) {
                critical(QStringLiteral("DataSetHandlerViewer::getData() - calling openFile() failed to close ")
                         + RecordingLogPaths::forLog(currentFileName) + QStringLiteral("."));
                currentFileIndex = -1;
                return -1;
            }
            currentFileIndex = -1;
            if (r == -2) {
                info(QStringLiteral("Removed file ") + RecordingLogPaths::forLog(currentFileName));
                return -2;
            }
            fileOpen = false;
            currentFileName.clear();
        }
        dataSetBegin = dataSet->getInputChannels().begin;
        return 0;
    }

    int setMetaData(FileMetaData metaData)
    {
        QString error;
        if (dataIF->sendMetaData(metaData, error) != 0) {
            critical(QStringLiteral("DatasetHandlerViewer::setMetaData() function sendMetaData() from DataIF returned "
                                    "with error. Error message from DataIF: ")
                     + error);
            return -1;
        }
        return 0;
    }

    // Rows 0 .. rowsPerRequest - 1 of a block from begin on. Only the cells a reader delivers are
    // written to data (see filledRows()); every other cell of reliab is set to 0. With a
    // background (one value per output column) the cells of data no reader delivers are set to
    // it, so the caller need not clear the whole block before it is overwritten; without one they
    // are left as they are. On failure data and reliab may have been partly written.
    int getData(DataMatrix &data, ReliabMatrix &reliab, boost::posix_time::ptime begin,
                const std::vector<T> *background = nullptr)
    {
        return fetch(data, &reliab, begin, background);
    }

    // The same for a caller that has no use for the reliability: no block of reliabilities is
    // written (the readers still report theirs, tile by tile, into the walker's own scratch),
    // so a block costs the memory of its samples only.
    int getData(DataMatrix &data, boost::posix_time::ptime begin, const std::vector<T> *background = nullptr)
    {
        return fetch(data, nullptr, begin, background);
    }

    // The row ranges (first row, row count) the last getData copied from readers, in order.
    // A column the reader of a range does not carry is not delivered in that range either.
    const std::vector<std::pair<qint64, qint64>> &filledRows() const { return filled; }

    int walk(DataMatrix &data, ReliabMatrix *reliab, boost::posix_time::ptime begin)
    {
        if (static_cast<qint64>(data.size1()) < rowsPerRequest) {
            critical(QStringLiteral("Error calling DataSetHandlerViewer::getData(): invalid number of rows of matrix data."));
            return -1;
        }
        if (static_cast<qint64>(data.size2()) < outputChannelCount) {
            critical(QStringLiteral("Error calling DataSetHandlerViewer::getData(): invalid number of columns of matrix data."));
            return -1;
        }
        if (reliab && static_cast<qint64>(reliab->size1()) < rowsPerRequest) {
            critical(QStringLiteral("Error calling DataSetHandlerViewer::getData(): invalid number of rows of matrix reliab."));
            return -1;
        }
        if (reliab && static_cast<qint64>(reliab->size2()) < outputChannelCount) {
            critical(QStringLiteral("Error calling DataSetHandlerViewer::getData(): invalid number of columns of matrix reliab."));
            return -1;
        }

        qint64 startSample = 0;
        const std::vector<int> indexOfFilesToOpen = filesToOpen(begin, startSample);

        if (reliab)
            reliab->resize(static_cast<size_t>(rowsPerRequest), reliab->size2(), false);

        const s_ChannelRecord &input = dataSet->getInputChannels();
        if (indexOfFilesToOpen.empty()) {
            if (begin < input.begin || begin >= input.end) {
                const int r = closeCurrent(QStringLiteral("DataSetHandlerViewer::getData() - calling openFile() failed to close "));
                if (r < 0)
                    return r;
                fileOpen = false;
                critical(QStringLiteral("DataSetHandlerViewer::getData -> indexOfFilesToOpen is empty."));
                return -1;
            }
            return static_cast<int>(rowsPerRequest);  // the block lies in a gap between files
        }

        const std::vector<s_File> &files = dataSet->getFiles();
        const qint64 perCycle = dataSet->getSamplesPerCycle();
        qint64 accumulator = 0;
        for (int f : indexOfFilesToOpen) {
            int r = openNextFile(f);
            if (r == -1) {
                critical(QStringLiteral("DataSetHanderViewer::getData - openNextFile() failed."));
                return -1;
            }
            if (r == -2)
                return -2;

            // Copies: updateEndTime below may replace the file entries.
            const s_File entry = files[static_cast<size_t>(f)];
            const double ov = entry.overlap;
            double before = 0.0;
            for (int k = 0; k < f; ++k)
                before += files[static_cast<size_t>(k)].overlap;
            const qint64 skip = static_cast<qint64>(static_cast<double>(perCycle) * ov);
            // Rounded down, not toward zero: after overlaps of sample fractions a block that
            // begins before the file (a negative position) must place the file's first sample
            // at the same row of the recording as a block that begins inside it.
            qint64 pos =
                static_cast<qint64>(std::floor(static_cast<double>(skip - entry.firstSample + startSample) + before));
            qint64 n = rowsPerRequest;
            qint64 t = 0;
            if (pos < skip) {
                t = skip - pos;
                n -= t;
                pos = skip;
            }
            const qint64 excess = n - perCycle * entry.numberOfSamples + pos;
            if (excess > 0)
                n -= excess;
            if (accumulator != 0 && t > 0 && t < rowsPerRequest)
                accumulator = t;
            if (n < 0 || n > static_cast<qint64>(data.size1())) {
                qWarning().noquote() << QStringLiteral("A file was opened to much, return 0, as we have already all data "
                                                       "we need. StartTime: ")
                                            + QString::fromStdString(boost::posix_time::to_simple_string(begin))
                                            + QStringLiteral("Samples to Read: ") + QString::number(n)
                                            + QStringLiteral(" datasize1: ") + QString::number(data.size1());
                return 0;
            }
            // The first file of a block that starts at its first row and carries the output
            // channels one to one in their order is read straight into the caller's block;
            // every other read goes through tiles of the raw matrix, scaled column by column.
            // Both kinds are scaled before the file is closed, with the gain and offset it was
            // opened with (following the growth of the recording opens its last file, which
            // brings that file's).
            const bool direct = t == 0 && filled.empty() && reliab && mapsOneToOne(entry.channelIds, data, *reliab);
            const int rc = readData(entry.channelIds, f, pos, n, t, data, reliab, direct);
            if (rc < 0) {
                critical(QStringLiteral("DataSetHanderViewer::getData - readData() failed."));
                return -1;
            }
            accumulator += rc;
            if (direct)
                scaleInPlace(rc, data);
            else
                noteDelivered(entry.channelIds, t, rc);

            if (!keepFileOpen) {
                r = closeCurrent(QStringLiteral("DataSetHandlerViewer::getData() - calling openFile() failed to close "));
                if (r < 0)
                    return r;
                currentFileIndex = -1;
                currentFileName.clear();
            }
            r = updateEndTime();
            if (r == -1) {
                currentFileIndex = -1;
                return -1;
            }
            if (r == -2) {
                currentFileIndex = -1;
                info(QStringLiteral("Removed file ") + RecordingLogPaths::forLog(currentFileName));
                return -2;
            }
        }
        return static_cast<int>(accumulator);
    }

    int openFile(const QString &path, FloatVector &g, FloatVector &o)
    {
        if (!QFileInfo::exists(path)) {
            info(QStringLiteral("Transaction: Removed file ") + RecordingLogPaths::forLog(path));
            const QFileInfo fi(path);
            if (!fi.dir().exists())
                info(QStringLiteral("Transaction: Directory does not exist: ")
                     + RecordingLogPaths::forLog(fi.dir().absolutePath()));
            return -2;
        }
        QString error;
        QString p = path;
        if (dataIF->configureDatabase(p, dbArgs, error) != 0) {
            critical(QStringLiteral("Transaction: DataSetHandlerViewer::openFile -> unable to configure database for data "
                                    "interface."));
            return -1;
        }
        int r = dataIF->openFile(p, g, o, error);
        if (r < 0) {
            if (!QFileInfo::exists(path)) {
                info(QStringLiteral("Transaction: Removed file ") + RecordingLogPaths::forLog(path));
                return -2;
            }
            int counter = -1;
            bool opened = false;
            do {
                if (counter >= 0)
                    QThread::msleep(1000);
                error.clear();
                if (dataIF->configureDatabase(p, dbArgs, error) != 0) {
                    critical(QStringLiteral("Transaction: DataSetHandlerViewer::openFile -> unable to configure database "
                                            "for data interface."));
                    return -1;
                }
                r = dataIF->openFile(p, g, o, error);
                if (r >= 0) {
                    opened = true;
                    break;
                }
                ++counter;
            } while (counter < openRetries);
            if (!opened) {
                critical(QStringLiteral("Transaction: DataSetHandlerViewer::openFile -> unable to open file: ")
                         + RecordingLogPaths::forLog(path));
                return -1;
            }
        }
        if (keepFileOpen)
            info(QStringLiteral("Transaction: opening EEG file: ") + RecordingLogPaths::forLog(path));
        return r;
    }

    int closeFile(const QString &path)
    {
        QString error;
        if (dataIF->closeFile(error) == 0)
            return 0;
        if (!QFileInfo::exists(path)) {
            info(QStringLiteral("Removed file ") + RecordingLogPaths::forLog(path));
            return -2;
        }
        const int retries = std::max(openRetries, 1);
        for (int k = 0; k < retries; ++k) {
            QThread::msleep(1000);
            error.clear();
            if (dataIF->closeFile(error) == 0)
                return 0;
        }
        critical(QStringLiteral("DataSetHandlerViewer::openFile -> unable to close file: ") + RecordingLogPaths::forLog(path));
        return -1;
    }

    int openNextFile(int f)
    {
        if (keepFileOpen) {
            // A file that is open without being the current one (left so by a failed
            // transition) is closed as well: which file it is is no longer known.
            if (currentFileIndex != f && (currentFileIndex != -1 || fileOpen)) {
                if (fileOpen) {
                    const int r = closeCurrent(
                        QStringLiteral("DataSetHandlerViewer::getData() - calling openFile() failed to close "));
                    if (r < 0)
                        return r;
                }
                currentFileIndex = -1;
                currentFileName.clear();
            }
            if (f == currentFileIndex)
                return 0;
            if (!fileOpen) {
                const int r = openEntry(f);
                if (r < 0)
                    return r;
            }
            Rational::Rational<int> rate(0, 1);
            QString error;
            if (dataIF->getSamplesPerSecond(rate, error) != 0) {
                critical(QStringLiteral("DataSetHanderViewer::openNextFile() - failed: getSamplesPerSecond failed"));
                return -1;
            }
            return 0;
        }
        if (fileOpen) {
            const int r = closeCurrent(QStringLiteral("DataSetHandlerViewer::getData() - calling openFile() failed to close "));
            if (r < 0)
                return r;
        }
        currentFileIndex = -1;
        currentFileName.clear();
        const int r = openEntry(f);
        return r < 0 ? r : 0;
    }

    // Reads count rows from firstSample of file f into rows r0.. of the block: through tiles of
    // the raw matrix of the reader's type, scaled into the block's columns of the file's
    // channels (the block's other columns are left alone, see noteDelivered); or, direct, straight
    // into data and reliab (float column-major blocks whose columns are the file's channels in
    // order, see mapsOneToOne, with r0 0), scaled afterwards by scaleInPlace.
    int readData(const std::vector<int> &channelIds, int f, qint64 firstSample, qint64 count, qint64 r0,
                 DataMatrix &data, ReliabMatrix *reliab, bool direct)
    {
        const s_File &entry = dataSet->getFiles()[static_cast<size_t>(f)];
        QString error;
        int n = 0;
        if (dataIF->getNumberOfChannels(n, error) != 0) {
            critical(QStringLiteral("DataSetHanderViewer::readData() - Failure in function getNumberOfChannels for file ")
                     + RecordingLogPaths::forLog(entry.path) + QStringLiteral("."));
            return -1;
        }
        if (n < static_cast<int>(channelIds.size())) {
            critical(QStringLiteral("DataSetHanderViewer::readData() - The number of channels in file ")
                     + RecordingLogPaths::forLog(entry.path) + QStringLiteral(" must be >= ")
                     + QString::number(channelIds.size()) + QStringLiteral("."));
            return -1;
        }
        // One request is bounded by the rows of a block; a reader's gain and offset must cover
        // every channel it delivers.
        if (firstSample < 0 || count < 0 || count > INT_MAX || static_cast<qint64>(gain.size()) < n
            || static_cast<qint64>(offset.size()) < n) {
            critical(QStringLiteral("DataSetHanderViewer::readData() - Failed to read data from data interface."));
            return -1;
        }
        rawType = typeOf(dataIF->getInterfaceType());
        const qint64 first = firstSample;
        const int cnt = static_cast<int>(count);
        int r = -1;
        if (direct) {
            if (rawType == RawType::Float && r0 == 0 && static_cast<int>(data.size2()) == n && reliab
                && static_cast<int>(reliab->size2()) == n) {
                r = dataIF->getData(first, cnt, data, *reliab, error);
                if (r < 0) {
                    critical(QStringLiteral("DataSetHanderViewer::readData() - Failed to read data from data "
                                            "interface."));
                    return -1;
                }
                return r;
            }
            critical(QStringLiteral("DataSetHanderViewer::readData() - a direct read needs a float reader whose "
                                    "channels are the block's columns."));
            return -1;
        }
        if (r0 < 0 || r0 + count > static_cast<qint64>(data.size1())
            || (reliab && r0 + count > static_cast<qint64>(reliab->size1()))) {
            critical(QStringLiteral("DataSetHanderViewer::readData() - Failed to read data from data interface."));
            return -1;
        }
        // The block's columns of the file's channels, at row r0.
        const std::vector<int> &outputIds = dataSet->getOutputChannels().channels;
        scaledColumns.clear();
        for (int c = 0; c < outputChannelCount && static_cast<size_t>(c) < data.size2(); ++c) {
            const auto it = std::find(channelIds.begin(), channelIds.end(), outputIds[static_cast<size_t>(c)]);
            if (it == channelIds.end())
                continue;
            const int m = static_cast<int>(it - channelIds.begin());
            SampleScaling::Column column;
            column.channel = m;
            column.data = &data.data()[0] + static_cast<size_t>(c) * data.size1() + static_cast<size_t>(r0);
            column.reliability = reliab ? &reliab->data()[0] + static_cast<size_t>(c) * reliab->size1()
                                                + static_cast<size_t>(r0)
                                         : nullptr;
            column.gain = gain[static_cast<size_t>(m)];
            column.offset = offset[static_cast<size_t>(m)];
            scaledColumns.push_back(column);
        }
        const std::ptrdiff_t outputBytes =
            static_cast<std::ptrdiff_t>((data.size1() * data.size2() + (reliab ? reliab->size1() * reliab->size2() : 0))
                                        * sizeof(float));
        const auto read = [&](auto &raw) {
            return SampleScaling::readScaled(*dataIF, first, cnt, n, raw, reliability, scaledColumns, outputBytes, error);
        };
        switch (rawType) {
        case RawType::Float: r = read(rawFloat); break;
        case RawType::Short: r = read(rawShort); break;
        case RawType::ShortRow: r = read(rawShortRow); break;
        case RawType::Int: r = read(rawInt); break;
        case RawType::Double: r = read(rawDouble); break;
        case RawType::Long: r = read(rawLong); break;
        case RawType::Unknown:
            critical(QStringLiteral("DataSetHanderViewer::readData() - Failed to read data from unknown data interface."));
            return -1;
        }
        if (r < 0) {
            critical(QStringLiteral("DataSetHanderViewer::readData() - Failed to read data from data interface."));
            return -1;
        }
        return r;
    }

    int updateEndTime()
    {
        if (!followGrowth)
            return 0;
        const std::vector<s_File> &files = dataSet->getFiles();
        if (files.empty())
            return 0;
        const int last = static_cast<int>(files.size()) - 1;
        const QString lastPath = dataSet->getPathPrefix() + files[static_cast<size_t>(last)].path;
        if (last != currentFileIndex) {
            const int r = openFile(lastPath, gain, offset);
            if (r == -1) {
                critical(QStringLiteral("DataSetHanderViewer::getData() - calling dataIF.openFile() failed to open ")
                         + RecordingLogPaths::forLog(lastPath) + QStringLiteral("."));
                currentFileIndex = -1;
                return -1;
            }
            if (r == -2) {
                currentFileIndex = -1;
                info(QStringLiteral("Removed file ") + RecordingLogPaths::forLog(lastPath));
                return -2;
            }
        } else if (fileOpen) {
            // The reader of an open file keeps the sample count it found on opening: the last
            // file, kept open as the current one, is opened anew to count what was written since.
            int r = closeCurrent(QStringLiteral("DataSetHandlerViewer::getData() - calling openFile() failed to close "));
            if (r < 0)
                return r;
            r = openEntry(last);
            if (r < 0)
                return r;
        }
        QString error;
        boost::posix_time::ptime start;
        if (dataIF->getStartTime(start, error) != 0) {
            critical(QStringLiteral("DataSetHanderViewer::getData() - calling dataIF.getStartTime() failed."));
            return -1;
        }
        qint64 n = 0;
        if (dataIF->getNumberOfSamples(n, error) != 0) {
            critical(QStringLiteral("DataSetHanderViewer::getData() - calling dataIF.getNumberOfSamples() failed."));
            return -1;
        }
        s_File copy = files[static_cast<size_t>(last)];
        copy.numberOfSamples = static_cast<qint64>(n);
        dataSet->removeFile(last);
        dataSet->addFiles({copy});

        // The recording ends where its latest file ends on the time line, as the opening puts
        // it: the last file unless it lies wholly within an earlier one, which then goes on
        // after it (the end must not move back over that file's samples), and a file's last
        // sample stands where the walk reads it (see the opening's end).
        const qint64 perCycle = dataSet->getSamplesPerCycle();
        double before = 0.0;
        double samples = 0.0;
        for (const s_File &file : dataSet->getFiles()) {
            const qint64 skip = static_cast<qint64>(static_cast<double>(perCycle) * file.overlap);
            samples = std::max(samples, static_cast<double>(file.firstSample - static_cast<qint64>(std::floor(before))
                                                            - skip + file.numberOfSamples));
            before += file.overlap;
        }
        s_ChannelRecord input = dataSet->getInputChannels();
        input.end = input.begin + duration(samples, dataSet->getSecondsPerCycle());
        dataSet->setInputChannels(input);

        if (last != currentFileIndex) {
            int r = closeFile(lastPath);
            if (r == -1) {
                critical(QStringLiteral("DataSetHandlerViewer::getData() - calling openFile() failed to close ")
                         + RecordingLogPaths::forLog(lastPath) + QStringLiteral("."));
                currentFileIndex = -1;
                return -1;
            }
            if (r == -2) {
                currentFileIndex = -1;
                info(QStringLiteral("Removed file ") + RecordingLogPaths::forLog(lastPath));
                return -2;
            }
            if (keepFileOpen && fileOpen && !currentFileName.isEmpty()) {
                r = openFile(currentFileName, gain, offset);
                if (r == -1) {
                    critical(QStringLiteral("DataSetHanderViewer::getData() - calling dataIF.openFile() failed to open ")
                             + RecordingLogPaths::forLog(currentFileName) + QStringLiteral("."));
                    currentFileIndex = -1;
                    return -1;
                }
                if (r == -2) {
                    currentFileIndex = -1;
                    info(QStringLiteral("Removed file ") + RecordingLogPaths::forLog(currentFileName));
                    return -2;
                }
            } else {
                fileOpen = false;
            }
        }
        return 0;
    }

    int getCurrentFileIndex() const { return currentFileIndex; }
    bool isFileOpen() const { return fileOpen; }

private:
    // A walk and, after it, the cells no reader delivered (reliability optional).
    int fetch(DataMatrix &data, ReliabMatrix *reliab, boost::posix_time::ptime begin, const std::vector<T> *background)
    {
        filled.clear();
        skipped.clear();
        const int r = walk(data, reliab, begin);
        if (r >= 0)
            fillUndelivered(data, reliab, background);
        return r;
    }

    enum class RawType { Float, Short, ShortRow, Int, Double, Long, Unknown };

    static RawType typeOf(const QString &type)
    {
        if (type == QLatin1String("BSF") || type == QLatin1String("HULVO") || type == QLatin1String("MOBERG")
            || type == QLatin1String("NICOLET") || type == QLatin1String("NIHONKOHDEN"))
            return RawType::Float;
        if (type == QLatin1String("EMS") || type == QLatin1String("EDFE"))
            return RawType::Short;
        if (type == QLatin1String("ITMED"))
            return RawType::ShortRow;
        if (type == QLatin1String("MICROMED"))
            return RawType::Int;
        if (type == QLatin1String("ZADOZA") || type == QLatin1String("EEGO") || type == QLatin1String("DICOM"))
            return RawType::Double;
        if (type == QLatin1String("XLTEK") || type == QLatin1String("EDF"))
            return RawType::Long;
        return RawType::Unknown;
    }

    // samples x secondsPerSample as whole seconds plus truncated microseconds; a whole number of
    // samples exactly, as the opening computes the recording's end.
    static boost::posix_time::time_duration duration(double samples, const Rational::Rational<int> &secondsPerSample)
    {
        const qint64 num = secondsPerSample.numerator();
        const qint64 den = secondsPerSample.denominator();
        if (den > 0 && samples == std::trunc(samples) && std::fabs(samples) < 4.0e18) {
            const __int128 q = static_cast<__int128>(static_cast<qint64>(samples)) * num;
            const __int128 whole = q / den;
            const __int128 rest = q - whole * den;
            return boost::posix_time::seconds(static_cast<long>(whole))
                   + boost::posix_time::microseconds(static_cast<qint64>(rest * 1000000 / den));
        }
        const double seconds = den != 0 ? samples * static_cast<double>(num) / static_cast<double>(den) : 0.0;
        const double whole = std::trunc(seconds);
        return boost::posix_time::seconds(static_cast<long>(whole))
               + boost::posix_time::microseconds(static_cast<qint64>((seconds - whole) * 1000000.0));
    }

    static void critical(const QString &text) { qCritical().noquote() << text; }
    static void info(const QString &text) { qInfo().noquote() << text; }

    // Closes the current file: -1 and -2 with their log lines and currentFileIndex -1.
    int closeCurrent(const QString &failureText)
    {
        if (!fileOpen)
            return 0;
        const int r = closeFile(currentFileName);
        if (r == -1) {
            critical(failureText + RecordingLogPaths::forLog(currentFileName) + QStringLiteral("."));
            currentFileIndex = -1;
            return -1;
        }
        if (r == -2) {
            currentFileIndex = -1;
            info(QStringLiteral("Removed file ") + RecordingLogPaths::forLog(currentFileName));
            return -2;
        }
        fileOpen = false;
        return 0;
    }

    int openEntry(int f)
    {
        const s_File &entry = dataSet->getFiles()[static_cast<size_t>(f)];
        const QString path = dataSet->getPathPrefix() + entry.path;
        const int r = openFile(path, gain, offset);
        if (r == -1) {
            critical(QStringLiteral("DataSetHanderViewer::openNextFile() - calling dataIF.openFile() failed to open ")
                     + RecordingLogPaths::forLog(entry.path) + QStringLiteral("."));
            currentFileIndex = -1;
            return -1;
        }
        if (r == -2) {
            currentFileIndex = -1;
            info(QStringLiteral("Removed file ") + RecordingLogPaths::forLog(entry.path));
            return -2;
        }
        fileOpen = true;
        currentFileName = path;
        currentFileIndex = f;
        return 0;
    }

    std::vector<int> filesToOpen(const boost::posix_time::ptime &begin, qint64 &startSample) const
    {
        std::vector<int> list;
        const Rational::Rational<int> &out = dataSet->getOutSecondsPerCycle();
        if (begin.is_special() || dataSetBegin.is_special() || out.numerator() <= 0) {
            startSample = 0;
            return list;
        }
        // The nearest sample, d x den / (num x 10^6) formed exactly in 128 bits: at 1000/3 Hz
        // three seconds must be sample 1000, not 999.99999 truncated to 999, and 2.001 s sample
        // 667 (the whole seconds' share, 666.67, and the rest's, 0.33, rounded apart give 666).
        const qint64 d = (begin - dataSetBegin).total_microseconds();
        const __int128 per = static_cast<__int128>(out.numerator()) * 2000000;
        const __int128 twice = static_cast<__int128>(d) * out.denominator() * 2 + per / 2;
        __int128 nearest = twice / per;
        if (twice % per != 0 && twice < 0)
            --nearest;
        startSample = static_cast<qint64>(nearest);
        const qint64 endSample = startSample + rowsPerRequest;

        const std::vector<s_File> &files = dataSet->getFiles();
        const qint64 perCycle = dataSet->getSamplesPerCycle();
        // The overlaps of the files before entry i, as the walk adds them up to place a file.
        double before = 0.0;
        // The furthest end of the earlier files: a file may lie wholly within an earlier one,
        // which then goes on after it (and over a gap to the next file).
        qint64 previousEnd = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            // Where the walk puts the file's first sample: its skipped overlap and the earlier
            // overlaps rounded down as a whole. Cut to whole samples one by one, overlaps of
            // sample fractions (1.6 and 1.6) would lose a sample against it (2 instead of 3),
            // and a block ending with a later file's first sample would not read that file.
            const qint64 skip = static_cast<qint64>(static_cast<double>(perCycle) * files[i].overlap);
            const qint64 adjustedStart = files[i].firstSample - static_cast<qint64>(std::floor(before)) - skip;
            const qint64 adjustedEnd = adjustedStart + files[i].numberOfSamples;
            before += files[i].overlap;
            if (i > 0 && previousEnd <= startSample && endSample < adjustedStart) {
                list.clear();
                return list;
            }
            if (adjustedStart < endSample && startSample < adjustedEnd) {
                if (adjustedEnd >= endSample) {
                    list.push_back(static_cast<int>(i));
                    return list;
                }
                // The earlier file stays even when this one starts before the block: where they
                // overlap, the earlier one delivers the rows and this one skips them.
                list.push_back(static_cast<int>(i));
            }
            previousEnd = i == 0 ? adjustedEnd : std::max(previousEnd, adjustedEnd);
        }
        return list;
    }

    // Sets what no reader delivered in the last walk: reliability 0, and data to the background
    // when one is given. The delivered ranges and the columns missing from them are known from
    // filled and skipped, so delivered cells are not written twice.
    void fillUndelivered(DataMatrix &data, ReliabMatrix *reliab, const std::vector<T> *background)
    {
        const qint64 rows =
            std::min<qint64>(static_cast<qint64>(reliab ? reliab->size1() : data.size1()), rowsPerRequest);
        const size_t columns = reliab ? reliab->size2() : data.size2();
        const size_t carried = std::min(columns, static_cast<size_t>(std::max(outputChannelCount, 0)));
        const auto setRows = [&](size_t column, qint64 from, qint64 to) {
            from = std::max<qint64>(from, 0);
            to = std::min(to, rows);
            if (from >= to)
                return;
            if (reliab) {
                float *rel = &reliab->data()[0] + column * reliab->size1();
                std::fill(rel + from, rel + to, 0.0f);
            }
            if (background && column < background->size() && column < data.size2()) {
                const T value = (*background)[column];
                for (qint64 j = from; j < to && j < static_cast<qint64>(data.size1()); ++j)
                    data(static_cast<size_t>(j), column) = value;
            }
        };
        // Ranges of later files may begin before earlier ones end only where they were cut to
        // follow them; sort a copy to walk the holes between them.
        std::vector<std::pair<qint64, qint64>> ranges(filled);
        std::sort(ranges.begin(), ranges.end());
        // Columns past the output channels are never delivered.
        for (size_t c = carried; c < columns; ++c)
            setRows(c, 0, rows);
        for (size_t c = 0; c < carried; ++c) {
            qint64 next = 0;
            for (const auto &range : ranges) {
                setRows(c, next, range.first);
                next = std::max(next, range.first + range.second);
            }
            setRows(c, next, rows);
        }
        for (const auto &miss : skipped)
            if (miss.first < columns)
                setRows(miss.first, miss.second.first, miss.second.first + miss.second.second);
        skipped.clear();
    }

    // True when the open file's reader delivers float samples whose columns are exactly the
    // block's output columns in order (same channels, same count), so that it can write the
    // block itself instead of a raw matrix that is then copied.
    bool mapsOneToOne(const std::vector<int> &channelIds, const DataMatrix &data, const ReliabMatrix &reliab) const
    {
        if constexpr (!std::is_same<DataMatrix, DataIFCommon::Matrix<float>>::value) {
            Q_UNUSED(channelIds);
            Q_UNUSED(data);
            Q_UNUSED(reliab);
            return false;
        } else {
            if (typeOf(dataIF->getInterfaceType()) != RawType::Float)
                return false;
            const std::vector<int> &outputIds = dataSet->getOutputChannels().channels;
            const size_t n = channelIds.size();
            if (n == 0 || static_cast<int>(n) != outputChannelCount || outputIds.size() != n || data.size2() != n
                || reliab.size2() != n || static_cast<qint64>(data.size1()) < rowsPerRequest
                || static_cast<qint64>(reliab.size1()) < rowsPerRequest)
                return false;
            QString error;
            int fileChannels = 0;
            if (dataIF->getNumberOfChannels(fileChannels, error) != 0 || static_cast<size_t>(fileChannels) != n)
                return false;
            return std::equal(channelIds.begin(), channelIds.end(), outputIds.begin());
        }
    }

    // After a direct read: rows 0 .. k - 1 are the reader's; its gain and offset are applied
    // where they change a value (float readers mostly give gain 1 and offset 0).
    void scaleInPlace(qint64 k, DataMatrix &data)
    {
        if (k <= 0)
            return;
        filled.emplace_back(0, k);
        const size_t columns = std::min<size_t>(data.size2(), std::min(gain.size(), offset.size()));
        for (size_t c = 0; c < columns; ++c) {
            const float g = gain[c];
            const float o = offset[c];
            if (g == 1.0f && o == 0.0f)
                continue;
            T *column = &data.data()[0] + c * data.size1();
            for (qint64 j = 0; j < k; ++j)
                column[j] = static_cast<T>(static_cast<float>(column[j]) * g + o);
        }
    }

    // After a read through the tiles: rows r0 .. r0 + k - 1 of the block are the reader's, except
    // in the columns of channels the file does not carry (left for fillUndelivered).
    void noteDelivered(const std::vector<int> &channelIds, qint64 r0, qint64 k)
    {
        if (k <= 0)
            return;
        filled.emplace_back(r0, k);
        const std::vector<int> &outputIds = dataSet->getOutputChannels().channels;
        for (int c = 0; c < outputChannelCount; ++c)
            if (std::find(channelIds.begin(), channelIds.end(), outputIds[static_cast<size_t>(c)]) == channelIds.end())
                skipped.emplace_back(static_cast<size_t>(c), std::make_pair(r0, k));
    }

    DataSet *dataSet;
    int currentFileIndex = -1;
    std::unique_ptr<DataIF> dataIF;
    DBConnectionArgs dbArgs;
    boost::numeric::ublas::matrix<float, boost::numeric::ublas::column_major> rawFloat;
    boost::numeric::ublas::matrix<double, boost::numeric::ublas::column_major> rawDouble;
    boost::numeric::ublas::matrix<short, boost::numeric::ublas::column_major> rawShort;
    boost::numeric::ublas::matrix<short, boost::numeric::ublas::row_major> rawShortRow;
    boost::numeric::ublas::matrix<int, boost::numeric::ublas::column_major> rawInt;
    boost::numeric::ublas::matrix<long, boost::numeric::ublas::column_major> rawLong;
    FloatVector gain;
    FloatVector offset;
    ReliabMatrix reliability;
    std::vector<SampleScaling::Column> scaledColumns;
    std::vector<std::pair<qint64, qint64>> filled;
    std::vector<std::pair<size_t, std::pair<qint64, qint64>>> skipped;
    RawType rawType = RawType::Unknown;
    int fileChannelCount = 0;
    int outputChannelCount = 0;
    bool fileOpen = false;
    qint64 rowsPerRequest = 0;
    boost::posix_time::ptime dataSetBegin;
    bool keepFileOpen = true;
    int openRetries = 0;
    QString currentFileName;
    bool followGrowth = false;
};
