#pragma once
// The head model of the source localisation: electrode labels and positions, the source points
// and the lead field (three numbers per electrode and source point), read from "HeadModel.xml"
// or its enciphered ".dat" form. A successful read leaves a binary cache in the machine-wide
// "ORV" folder; later reads take the cache while the head-model file keeps its path, size and
// modification time. The cache is only a shortcut: one that is missing, short or damaged counts
// as missing and the file is read again.
#include <Eigen/Dense>

#include <QDataStream>
#include <QDateTime>
#include <QString>
#include <QStringList>

class HeadModelCommon
{
public:
    // 0, or -1 after a logged failure. qsPath: folder of a relative head-model file and of the
    // schema "HeadModel.xsd"; empty means the application's Resources folder for the schema.
    int readHeadModelXmlFile(const QString &qsCallerName, const QString &qsPath, const QString &qsHeadModelFile,
                             QStringList &vChannelLabels, Eigen::MatrixXd &LFM, Eigen::MatrixXd &sourceSpace,
                             Eigen::MatrixXd &electrodePositions, bool bAddRemote);

    // The identity of the head-model file a cache belongs to.
    struct FileKey
    {
        QString path;  // absolute
        qint64 size = -1;
        QDateTime modified;
    };

    // 0 with the outputs filled when a complete cache of that file exists; else -1 and the
    // outputs untouched.
    int loadHeadModelFromCacheFile(const QString &qsCallerName, const QString &qsBaseName, const FileKey &key,
                                   QStringList &vChannelLabels, Eigen::MatrixXd &LFM, Eigen::MatrixXd &sourceSpace,
                                   Eigen::MatrixXd &electrodePositions);
    // Replaces the cache in one rename, so a reader never sees half of it.
    int saveHeadModelToCacheFile(const QString &qsCallerName, const QString &qsBaseName, const FileKey &key,
                                 const QStringList &vChannelLabels, const Eigen::MatrixXd &LFM,
                                 const Eigen::MatrixXd &sourceSpace, const Eigen::MatrixXd &electrodePositions);
    int getCacheFileName(const QString &qsCallerName, const QString &qsBaseName, QString &qsCacheFile);
};

// One matrix of the cache: rows, columns, then the doubles as one byte array. false, with the
// matrix untouched, when the stream ends early or the counts do not match the bytes.
bool readMatrixFromStream(QDataStream &in, Eigen::MatrixXd &matrix);
