#pragma once
// The viewer's records that travel with the recording data provider's signals, and the type
// names those signals spell. Plain values: copied on every hop of a queued connection, so every
// type here is a registered meta type (registerProviderMetaTypes, called by every program that
// hosts the provider before it connects to it).
#include "DBConnectionArgs.h"
#include "DataIFCommon.h"
#include "Rational.h"

#include <QColor>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <boost/circular_buffer.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <list>
#include <map>
#include <vector>

using ublas_matrix_fc = boost::numeric::ublas::matrix<float, boost::numeric::ublas::column_major>;
using ublas_matrix_dc = boost::numeric::ublas::matrix<double, boost::numeric::ublas::column_major>;

// One marker of a recording. Markers read from recording files carry the id -2 (not stored).
struct s_marker
{
    qint32 markerId = -1;
    QString markerType = QStringLiteral("Undefined");
    boost::posix_time::ptime beginTime;
    boost::posix_time::ptime endTime;
    double duration = 0.0;  // seconds
    QString comment = QStringLiteral("");
    bool visible = true;
    bool deleted = false;
    QString channelInfo;
    QString montageName;
    qint32 montageId = -1;
    bool isFromFile = false;
    qint32 rating = 0;
    bool extraFlag = false;
};

// One group of displayed channels inside a channel set-up.
struct s_channelGroup
{
    QString groupLabel;
    QColor groupColor;
    QString groupText;
    std::vector<QString> channelLabels;
};

// The channel set-up sent with every block of samples.
struct s_channelSetup
{
    quint16 setupFlags = 0;
    std::vector<s_channelGroup> channelGroups;
    QString referenceLabel;  // common reference, "BIPOLAR", "Unknown" or empty
};

// A plot's request to the provider: open and initialise a recording (isDataRequest false) or
// read a block (isDataRequest true).
struct s_viewerparams
{
    QStringList files;
    QString filterSettings;
    QString montageName;
    QString downSamplingFactor;
    QString artefactSeparation;
    boost::posix_time::ptime beginTime;
    qint32 samplesNeeded = 0;  // -1 in an opening request: one second of samples
    bool isDataRequest = false;
    DBConnectionArgs connectionArgs;
    qint32 sessionId = -1;
    qint32 patientId = -1;
    bool loaderFlag = false;  // follow a recording that is still being written
};

// One impedance measurement as the viewer shows it.
struct s_impedanceMeasurement
{
    QStringList channelLabels;
    QList<int> impedanceValues;
    QStringList valueTexts;
    boost::posix_time::ptime measurementTime;
};

// One marker type, kept in a map keyed by its name. The integers and flags are set by whoever
// creates the record.
struct s_markerType
{
    QString markerTypeName;
    qint32 markerTypeId = -1;
    bool isDefaultUndefined = false;
    QColor color;
    QString selectionType;  // "allChannels" or "singleChannel", optionally "__;__" and a letter
    bool isRecordingFileType = false;
    QString recordingFileGroup;
    // Not offered in the plots' marker dialog (the type stays valid for markers that carry it).
    bool hiddenInDialog = false;
};

// The electrode set-up of a recording; the entries are copied as they are.
struct s_ElectrodeEntry
{
    QString label;
    qint32 values[4] = {0, 0, 0, 0};
    QString text;
};

struct s_ElectrodeSetup
{
    qint32 setupId = -1;
    std::vector<s_ElectrodeEntry> electrodes;
};

// A marker in the plug-ins' list form; registered for the plug-in side, carried by no viewer
// signal.
struct ORVMarker
{
    QString text;
    qint32 first = 0;
    qint32 second = 0;
    qint32 third = 0;
    qint64 wide = 0;
    qint32 fourth = 0;
    qint32 fifth = 0;
    qint32 sixth = 0;
    QList<quint32> values;
    bool flag = false;
};

using viewerMarkerVector = std::vector<s_marker>;

using impedanceMeasurementsVector = std::vector<s_impedanceMeasurement>;
using viewerVideoInfoVector = std::vector<VideoInformation>;
using FileMontagesMap = QMap<QString, QString>;

Q_DECLARE_METATYPE(boost::posix_time::ptime)
Q_DECLARE_METATYPE(ublas_matrix_fc)
Q_DECLARE_METATYPE(s_marker)
Q_DECLARE_METATYPE(s_channelSetup)
Q_DECLARE_METATYPE(s_viewerparams)
Q_DECLARE_METATYPE(s_impedanceMeasurement)
Q_DECLARE_METATYPE(viewerVideoInfoVector)
Q_DECLARE_METATYPE(ublas_matrix_dc)
Q_DECLARE_METATYPE(s_markerType)
Q_DECLARE_METATYPE(s_ElectrodeSetup)
Q_DECLARE_METATYPE(ORVMarker)
Q_DECLARE_METATYPE(std::list<ORVMarker>)
Q_DECLARE_METATYPE(boost::circular_buffer<ublas_matrix_fc>)
Q_DECLARE_METATYPE(boost::circular_buffer<ublas_matrix_dc>)
Q_DECLARE_METATYPE(boost::numeric::ublas::vector<float>)

// Registers every payload type of the provider's signals and slots under the names the
// signatures spell. Calling it again is harmless.
void registerProviderMetaTypes();

