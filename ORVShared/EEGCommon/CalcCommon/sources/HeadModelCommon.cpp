/*
 * Turns a head-model file into channel labels and three matrices, and keeps the result in a binary
 * cache with a check sum. A read first builds a key from the file's path, size and modification
 * time and tries the cache. If that gives nothing, the file is deciphered where needed, validated,
 * parsed and checked for matching counts, then saved for the next call. Saving and loading share
 * one unversioned byte layout, so a change to the order or type of a field has to be made on both
 * sides.
 */
#include "HeadModelCommon.h"

#include "AES_Decrypt.h"
#include "ApplicationSubPath.h"
#include "ORVXMLValidator.h"
#include "SettingsPaths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstdio>
#include <cstring>

namespace {

// A cache larger than this is no cache of ours (the largest head model stays far below it).
constexpr qint64 kMaxCacheBytes = qint64(1) << 30;
// The length of a SHA-256 digest, the check sum that closes the cache.
constexpr int kDigestBytes = 32;

// The head-model files' own cipher: AES-256 block by block under the installation's model key.
class HeadModelDecipher : public AES_Decrypt_Model
{
public:
    // Each 16-byte block is deciphered on its own through the inherited buffers in and out. The
    // round keys have to be expanded before the first block.
    QByteArray decipher(const QByteArray &data)
    {
        keyExpansion();
        const int n = data.size();
        QByteArray plain(n, '\0');
        int at = 0;
        // The strict comparison leaves the last block, full or short, to the step below: with 32
        // bytes the loop handles only the block at 0, with 40 bytes those at 0 and 16.
        for (; at + 16 < n; at += 16) {
            std::memcpy(in, data.constData() + at, 16);
            decryptBlock();
            std::memcpy(plain.data() + at, out, 16);
        }
        if (at < n) {
            // Clearing the buffer keeps bytes of the previous block out of a short last one.
            std::memset(in, 0, 16);
            std::memcpy(in, data.constData() + at, size_t(n - at));
            decryptBlock();
            std::memcpy(plain.data() + at, out, size_t(n - at));
        }
        // The XML ends with its last '>', so whatever the cipher's block filling left after it is
        // cut off. Without any '>' lastIndexOf() gives -1 and the result is empty.
        const int end = plain.lastIndexOf('>');
        plain.truncate(end + 1);
        return plain;
    }
};

QString resourcesFolder()
{
    // Trailing separators are removed because the caller appends "/HeadModel.xsd" with its own
    // slash.
    QString folder = resolveApplicationSubPath(QStringLiteral("/Resources/"));
    while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) folder.chop(1);
    return folder;
}

void writeMatrix(QDataStream &out, const Eigen::MatrixXd &m)
{
    // The counts go through the stream as 32-bit numbers, while the doubles are copied as they lie
    // in memory, column by column and in the machine's byte order. A 2 x 3 matrix takes 8 bytes of
    // counts, 4 of array length and 48 of data.
    out << qint32(m.rows()) << qint32(m.cols());
    out << QByteArray(reinterpret_cast<const char *>(m.data()), int(m.size() * qint64(sizeof(double))));
}

// The text of an element's first child when that is text; false otherwise.
bool firstChildText(const QDomElement &element, QString &text)
{
    // Only the very first child is looked at: an element that begins with a comment or another
    // element counts as having no text.
    const QDomNode child = element.firstChild();
    if (child.isNull() || !child.isText()) return false;
    text = child.toText().data();
    return true;
}

}  // namespace

bool readMatrixFromStream(QDataStream &in, Eigen::MatrixXd &matrix)
{
    qint32 rows = 0, cols = 0;
    QByteArray bytes;
    in >> rows >> cols >> bytes;
    if (in.status() != QDataStream::Ok || rows < 0 || cols < 0) return false;
    // The product is formed in 64 bits, since 32 bits could wrap around and match by accident. A
    // 10 x 3 matrix must bring exactly 240 bytes.
    if (qint64(rows) * qint64(cols) * qint64(sizeof(double)) != qint64(bytes.size())) return false;
    // The matrix is touched only after every check has passed, which keeps the caller's matrix
    // intact on failure.
    matrix.resize(rows, cols);
    if (bytes.size() > 0) std::memcpy(matrix.data(), bytes.constData(), size_t(bytes.size()));
    return true;
}

int HeadModelCommon::getCacheFileName(const QString &qsCallerName, const QString &qsBaseName, QString &qsCacheFile)
{
    const QString folder = settingsIniDirectory(QStringLiteral("Temp"));
    // mkdir() makes only the last folder of the path, so the parent has to exist already.
    if (!QFileInfo::exists(folder) && !QDir().mkdir(folder)) {
        qCritical().noquote().nospace() << "HeadModelCommon::getCacheFileName(): creating directory " << folder
                                        << " failed.";
        return -1;
    }
    // Caller "A" and base name "Head" give "A_Head_cache.dat". The folder of the model file is not
    // part of the name, so models with equal base names share one cache file, and the path stored
    // inside tells them apart.
    qsCacheFile = folder + QLatin1Char('/') + qsCallerName + QLatin1Char('_') + qsBaseName + QStringLiteral("_cache.dat");
    return 0;
}

int HeadModelCommon::loadHeadModelFromCacheFile(const QString &qsCallerName, const QString &qsBaseName,
                                                const FileKey &key, QStringList &vChannelLabels,
                                                Eigen::MatrixXd &LFM, Eigen::MatrixXd &sourceSpace,
                                                Eigen::MatrixXd &electrodePositions)
{
    QString path;
    if (getCacheFileName(qsCallerName, qsBaseName, path) != 0) {
        qCritical().noquote().nospace()
            << "HeadModelCommon::loadHeadModelFromCacheFile(): call getCacheFileName() returned error. (Inputs: qsCallerName="
            << qsCallerName << ", qsBaseName=" << qsBaseName << " )";
        return -1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote().nospace() << "HeadModelCommon: binary cache file was not found. Loading from dat/xml.";
        return -1;
    }
    // Shared exit for a cache that cannot be used: it only warns, because the caller goes on to
    // read the head-model file itself.
    const auto damaged = [&]() {
        qWarning().noquote().nospace() << "HeadModelCommon: binary cache file " << path
                                       << " is incomplete or damaged. Loading from dat/xml.";
        return -1;
    };
    if (file.size() > kMaxCacheBytes) return damaged();
    // The read is bounded as well, so a file that grows after the size check cannot fill the
    // memory.
    const QByteArray bytes = file.read(kMaxCacheBytes);
    file.close();

    // The check sum at the end covers every byte before it: a cache cut short or altered is
    // never taken for the model.
    const int body = bytes.size() - 4 - kDigestBytes;
    // The digest is written as a byte array, which the stream precedes with a 4-byte length; the
    // tail is therefore 36 bytes. A file of 136 bytes has a body of 100, and one of 36 bytes or
    // fewer has none.
    if (body <= 0) return damaged();
    QDataStream tail(bytes.mid(body));
    QByteArray digest;
    tail >> digest;
    if (tail.status() != QDataStream::Ok || digest.size() != kDigestBytes
        || digest != QCryptographicHash::hash(bytes.left(body), QCryptographicHash::Sha256))
        return damaged();

    // The stream sees the body without the digest, so atEnd() further down means that every stored
    // field has been used up. The fields are read in the order in which saveHeadModelToCacheFile()
    // writes them.
    QByteArray content = bytes.left(body);
    QDataStream in(&content, QIODevice::ReadOnly);
    QDateTime stored;
    in >> stored;
    if (in.status() != QDataStream::Ok) return damaged();
    // The time comes first in the cache, so an outdated one is dropped before its matrices are
    // unpacked.
    if (stored != key.modified) {
        qWarning().noquote().nospace() << "HeadModelCommon: head-model-file date changed. Loading from dat/xml. (so far="
                                       << stored.toString(Qt::TextDate) << ", new=" << key.modified.toString(Qt::TextDate)
                                       << ")";
        return -1;
    }
    // Everything is read into local variables and handed over at the very end: a failure halfway
    // must not leave the caller with a mix of old and new data.
    Eigen::MatrixXd space, positions, lfm;
    if (!readMatrixFromStream(in, space) || !readMatrixFromStream(in, positions) || !readMatrixFromStream(in, lfm))
        return damaged();
    qint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count < 0) return damaged();
    QStringList labels;
    for (qint32 i = 0; i < count; ++i) {
        QString label;
        in >> label;
        // Checked for each label, so that a wrong count stops at the first label missing from the
        // stream instead of adding empty ones up to that count.
        if (in.status() != QDataStream::Ok) return damaged();
        labels << label;
    }
    QString storedPath;
    qint64 storedSize = -1;
    in >> storedPath >> storedSize;
    if (in.status() != QDataStream::Ok || !in.atEnd()) return damaged();
    // Catches a cache written for another file of the same base name, for example one in a
    // different folder or with another extension.
    if (storedPath != key.path || storedSize != key.size) {
        qWarning().noquote().nospace() << "HeadModelCommon: binary cache file belongs to " << storedPath
                                       << " (size " << storedSize << "). Loading from dat/xml.";
        return -1;
    }
    // The shapes must fit together as a read of the file leaves them.
    if (space.cols() != 3 || positions.cols() != 3 || lfm.cols() != 3 * space.rows() || lfm.rows() != labels.size()
        || (positions.rows() != labels.size() && positions.rows() + 1 != labels.size()))
        return damaged();

    // From here on nothing can fail. The shapes accepted above allow one label more than
    // positions, for the added "Remote" channel: 32 electrodes then come with 33 labels, 33
    // lead-field rows and 32 positions.
    sourceSpace = std::move(space);
    electrodePositions = std::move(positions);
    LFM = std::move(lfm);
    vChannelLabels = labels;
    return 0;
}

int HeadModelCommon::saveHeadModelToCacheFile(const QString &qsCallerName, const QString &qsBaseName,
                                              const FileKey &key, const QStringList &vChannelLabels,
                                              const Eigen::MatrixXd &LFM, const Eigen::MatrixXd &sourceSpace,
                                              const Eigen::MatrixXd &electrodePositions)
{
    QString path;
    if (getCacheFileName(qsCallerName, qsBaseName, path) != 0) {
        qCritical().noquote().nospace()
            << "HeadModelCommon::saveHeadModelToCacheFile(): call getCacheFileName() returned error. (Inputs: qsCallerName="
            << qsCallerName << ", qsBaseName=" << qsBaseName << " )";
        return -1;
    }
    QByteArray content;
    {
        QDataStream out(&content, QIODevice::WriteOnly);
        // This order is the cache format: time, source points, positions, lead field, label count,
        // labels, path, size, digest.
        out << key.modified;
        writeMatrix(out, sourceSpace);
        writeMatrix(out, electrodePositions);
        writeMatrix(out, LFM);
        out << qint32(vChannelLabels.size());
        for (const QString &label : vChannelLabels) out << label;
        out << key.path << key.size;
        // The hash is computed before its own bytes are appended, so it covers exactly what was
        // written so far, the part that the loader cuts off as the body.
        out << QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    }
    // Written beside the cache and renamed over it: a reader in another process sees the old
    // cache or the new one, and a link planted under the cache's name is replaced, never
    // written through.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    // A short write counts as a failure, and flush() brings out errors of buffered data while the
    // old cache is still in place.
    if (!file.open() || file.write(content) != content.size() || !file.flush()) {
        qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: error opening file \"" << path
                                        << "\" for write. Error: \"" << file.errorString() << "\"";
        return -1;
    }
    // A temporary file starts out readable by its owner alone; the cache is machine-wide, so other
    // accounts need read access.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    file.close();
    // std::rename() is used because QFile::rename() refuses to replace an existing file. The
    // temporary file lies in the cache's own folder, which keeps the rename within one file
    // system.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: error opening file \"" << path
                                        << "\" for write. Error: \"rename failed\"";
        return -1;
    }
    // Until this point each early return lets the destructor delete the temporary file. After the
    // rename its old name is no longer ours to remove.
    file.setAutoRemove(false);
    return 0;
}

// On a cache miss the outputs are filled while the file is being parsed, so after -1 they may hold
// part of a model and must not be used.
int HeadModelCommon::readHeadModelXmlFile(const QString &qsCallerName, const QString &qsPath,
                                          const QString &qsHeadModelFile, QStringList &vChannelLabels,
                                          Eigen::MatrixXd &LFM, Eigen::MatrixXd &sourceSpace,
                                          Eigen::MatrixXd &electrodePositions, bool bAddRemote)
{
    const QString schema = (qsPath.isEmpty() ? resourcesFolder() : qsPath) + QStringLiteral("/HeadModel.xsd");
    // Without qsPath a relative file name is resolved against the working directory.
    const QString path = (QFileInfo(qsHeadModelFile).isRelative() && !qsPath.isEmpty())
                             ? qsPath + QLatin1Char('/') + qsHeadModelFile
                             : qsHeadModelFile;
    const QFileInfo info(path);
    FileKey key;
    // The key is taken before the file is read. If the file is replaced meanwhile, the cache
    // carries the earlier time and size, and the next call sees the difference and reads again.
    key.path = info.absoluteFilePath();
    key.size = info.exists() ? info.size() : -1;
    key.modified = info.lastModified();
    // baseName() stops at the first dot: "head.v2.xml" gives "head".
    const QString baseName = info.baseName();

    // A missing file is never stood in for by its cache.
    if (info.exists()
        && loadHeadModelFromCacheFile(qsCallerName, baseName, key, vChannelLabels, LFM, sourceSpace,
                                      electrodePositions)
               == 0)
        return 0;

    qDebug().noquote().nospace() << "HeadModelCommon: readHeadModelXmlFile(): Before file open, file=" << path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: error opening file \"" << path
                                        << "\" for read. Error: \"" << file.errorString() << "\"";
        return -1;
    }
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: file " << path << " is empty.";
        return -1;
    }
    // The ending alone decides about deciphering, and it is case-sensitive: a name in ".DAT" is
    // read as plain XML.
    if (path.size() >= 4 && path.endsWith(QLatin1String(".dat"))) bytes = HeadModelDecipher().decipher(bytes);

    // Validation works on the deciphered bytes, so it has to follow the step above.
    if (ORVXMLValidator().validateXMLfile(bytes, schema) != 0) {
        qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: Validation of \"" << path << "\" by \""
                                        << schema << "\" failed.";
        return -1;
    }
    QDomDocument doc;
    QString parseError;
    if (!doc.setContent(bytes, false, &parseError)) {
        qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: Failed to parse xml file \"" << path << " :"
                                        << parseError << ".";
        return -1;
    }
    // Elements are found at any depth, in document order. That order fixes the row of each
    // electrode in the labels, the positions and the lead field alike.
    const QDomNodeList electrodes = doc.elementsByTagName(QStringLiteral("Electrode"));
    const QDomNodeList spaces = doc.elementsByTagName(QStringLiteral("SourceSpace"));
    if (electrodes.isEmpty()) {
        qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: Erroneous xml file \"" << path
                                        << " : no \"Electrode\" tag found.";
        return -1;
    }
    if (spaces.size() != 1) {
        qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: Erroneous xml file \"" << path
                                        << " : \"SourceSpace\" tag count is not 1.";
        return -1;
    }

    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const int count = electrodes.size();
    // Positions get one row per electrode in the file, and none for "Remote".
    electrodePositions.resize(count, 3);
    vChannelLabels.clear();
    qint64 sources = 0;
    QString firstLabel;
    for (int e = 0; e < count; ++e) {
        const QDomElement electrode = electrodes.at(e).toElement();
        const QString label = electrode.attribute(QStringLiteral("label"));
        vChannelLabels << label;
        const QString position = electrode.attribute(QStringLiteral("position"));
        const QStringList parts = position.split(QLatin1Char(','));
        if (parts.size() != 3) {
            qCritical().noquote().nospace()
                << "CalcCommon / HeadModelCommon: Erroneous head-model-xml file \"" << path
                << " : \"Electrode\" tag with invalid \"position\" definition. Label=" << label << ", position=" << position;
            return -1;
        }
        for (int k = 0; k < 3; ++k) electrodePositions(e, k) = parts[k].toDouble();
        QString text;
        if (!firstChildText(electrode, text)) {
            qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: Erroneous xml file \"" << path
                                            << " : electrode without voxel data. (electrode label:\"" << label << "\").";
            return -1;
        }
        // Trimming comes first because a blank at either end would otherwise give an empty item
        // and spoil the count.
        const QStringList items = text.trimmed().split(blanks);
        // The first electrode sets the number of source points for the whole file: 6000 numbers
        // mean 2000 points and a lead field of 6000 columns. Every later electrode has to bring
        // the same count, which also keeps the writes below inside the matrix.
        if (e == 0) {
            if (items.size() % 3 != 0) {
                qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: Invalid content in xml file \"" << path
                                                << " : data count at electrode \"" << label << "\" (=" << items.size()
                                                << ") is not multiple of 3.";
                return -1;
            }
            sources = items.size() / 3;
            LFM.resize(count + (bAddRemote ? 1 : 0), 3 * sources);
            sourceSpace.resize(sources, 3);
            firstLabel = label;
        } else if (items.size() != 3 * sources) {
            qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: Invalid content in xml file \"" << path
                                            << " : voxel count are not the same for each electrodes. (\"" << label
                                            << "\"=>" << items.size() / 3 << ", \"" << firstLabel << "\"=>" << sources
                                            << ")";
            return -1;
        }
        for (int j = 0; j < items.size(); ++j) {
            bool ok = false;
            // Columns 3s to 3s+2 belong to source point s, so item 7 is the second number of point
            // 2.
            LFM(e, j) = items[j].toDouble(&ok);
            if (!ok) {
                qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: Invalid content in xml file \"" << path
                                                << " : data could not be interpreted as double: " << items[j];
                return -1;
            }
        }
    }
    if (bAddRemote) {
        // resize() leaves new elements unset, so the extra last row has to be zeroed explicitly.
        // Its label is appended last to keep labels and rows aligned.
        LFM.row(count).setZero();
        vChannelLabels << QStringLiteral("Remote");
    }
    QString text;
    if (!firstChildText(spaces.at(0).toElement(), text)) {
        qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: Erroneous xml file \"" << path
                                        << " : SourceSpace tag without data.";
        return -1;
    }
    const QStringList items = text.trimmed().split(blanks);
    // One coordinate triple is needed per source point, in the same order as the column triples of
    // the lead field.
    if (items.size() != 3 * sources) {
        qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: Invalid content in xml file \"" << path
                                        << " : data count at sourcespace (" << items.size()
                                        << ") differs from data count at electrodes (" << 3 * sources << ").";
        return -1;
    }
    for (int j = 0; j < items.size(); ++j) {
        bool ok = false;
        // Three items fill one row: item 7 goes to row 2, column 1.
        sourceSpace(j / 3, j % 3) = items[j].toDouble(&ok);
        if (!ok) {
            qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: Invalid content in xml file \"" << path
                                            << " : data could not be interpreted as double: " << items[j];
            return -1;
        }
    }

    if (saveHeadModelToCacheFile(qsCallerName, baseName, key, vChannelLabels, LFM, sourceSpace, electrodePositions)
        != 0) {
        qCritical().noquote().nospace() << "CalcCommon / HeadModelCommon: saveHeadModelToCacheFile() call returned error.";
        return -1;
    }
    qDebug().noquote().nospace() << "HeadModelCommon: readHeadModelXmlFile: end OK, vChannelLabels.size()="
                                 << vChannelLabels.size();
    return 0;
}
