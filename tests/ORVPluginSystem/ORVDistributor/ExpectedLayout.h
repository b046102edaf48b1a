#pragma once
// What a created database must hold, written down from the layout description independently of
// the creator's own table descriptions: every table of both layouts with its columns in order,
// and the Firebird indexes, generators and triggers.
#include <QMap>
#include <QString>
#include <QStringList>

namespace ExpectedLayout {

struct Table
{
    const char *name;
    const char *columns;       // in creation order, separated by blanks
    const char *mySqlColumns;  // when MySQL orders them otherwise, else nullptr
};

inline const Table kTables[] = {
    {"patients", "patientID patientlabel forename surname birthdate", nullptr},
    {"sessions", "sessionID patientID sessionlabel sessiondate referenceElectrode onlineFlag", nullptr},
    {"fileassociations",
     "fileassocid sessionid filepath startTime modality samplingRate numberOfSamples channelLabels "
     "channelTypes referenceLabels cacheState calculationState",
     nullptr},
    {"markers",
     "markerid markertypeid montageid sessionWorkUpId beginTime endTime comment visible deleted "
     "channelInfo creationtimeStamp isFromFile",
     nullptr},
    {"markerTypes", "markertypeid markerTypeName isDefaultUndefined color selectionType", nullptr},
    {"globalSettings", "settingID settingKey settingValue", nullptr},
    {"SessionsWorkedUp",
     "sessionWorkUpID sessionID sessionIDString pluginName processedBegin processedEnd isCalculating "
     "stillAliveTimeStamp lastResultTimeStamp referenceElectrode pluginInfoVersionID parameterBlocks "
     "hostName",
     nullptr},
    {"ProcessedRanges", "procRangeID sessionWorkUpID rangeBeginStr rangeEndStr rangeBegin rangeEnd",
     nullptr},
    {"timeSeriesMetaData",
     "entryID sessionWorkUpID lastRecordIndex startTime channelLabels samplingRate scaling offset "
     "samplesPerRecord storageDataType rowMajor timeIsHorizontal appSpecificInfo",
     nullptr},
    {"KalvoMarkers",
     "kalvoResultID sessionWorkUpID markerID spikeType plusWave amplitude channelPos channelNeg "
     "clusterID localisation beginTime endTime spikePeakTime potentialField isEnabled spikeEEGID",
     nullptr},
    {"KalvoMarkerSpikeEEGBlobs", "spikeEEGBlobsID rawEEG prepareEEG", nullptr},
    {"KalvoClusters", "clusterID sessionWorkUpID clusterIdx clusterLabel clusterType isEnabled",
     nullptr},
    {"acnsMarkers",
     "markerid sessionWorkUpID beginTime beginString endTime endString posLabels negLabels amplitude "
     "frequency ACNSModFreqStr ACNSMT1 ACNSMT2 orientation nWaves",
     nullptr},
    {"acnsicubgMarkers",
     "markerid sessionWorkUpID beginTime beginString endTime endString voltage voltagePerc "
     "continuityIndex suppressionFlag voltageIBI voltageBurst Tibi Tburst freqDeltaPerc "
     "freqThetaPerc freqAlphaPerc freqBetaPerc ampDeltaIndex ampThetaIndex ampAlphaIndex "
     "ampBetaIndex",
     nullptr},
    {"aEEGResults", "resultID sessionWorkUpID timeIdx result", nullptr},
    {"heartRateResults", "resultID sessionWorkUpID timeIdx heartRateResult", nullptr},
    {"seizureICUResults", "resultID sessionWorkUpID timeIdx result", nullptr},
    {"ossingResults",
     "resultID sessionWorkUpID interburstBegin interburstDuration burstDuration BGClass location "
     "burstVoltage interburstVoltage burstVoltageRaw",
     nullptr},
    {"dbVersion", "versionid version", nullptr},
    {"montages", "montageID montageOrder montageDeleted montageName montageDescription montageEnabled",
     nullptr},
    {"montageChains",
     "montageChainID montageID montageChainOrder montageChainDeleted montageChainType "
     "montageChainElectrodes montageChainReference montageChainSignalType montageChainColor",
     nullptr},
    {"montageReferences",
     "referenceID montageID referenceDeleted referenceName referenceType referenceElectrodes", nullptr},
    {"signalTypes", "signalTypesID montageID signalTypeDeleted signalType scaling", nullptr},

    {"marwel_dbVersion", "versionid version", nullptr},
    {"marwel_globalSettings", "settingID settingKey settingValue", nullptr},
    {"marwel_treatingPhysicians", "treatingPhysicianID treatingPhysicianName", nullptr},
    {"marwel_patients",
     "patientID GUID implantID treatingPhysicianID patientLabel firstName lastName birthDate sex "
     "recordingStartDate connectionState patientErrorState comment updateTimeStamp isFinished",
     nullptr},
    {"marwel_implants",
     "implantID patientID implantIDUNEEG startTimeOfFileLastReceived usedUntilDateTime "
     "implantLocation implantOrientation",
     nullptr},
    {"marwel_fileassociations",
     "fileassocid patientID filepath startTime modality samplingRate numberOfSamples channelLabels "
     "channelTypes referenceLabels isManuallyImported importHostName cacheState calculationState "
     "numberHTTPPackages",
     "fileassocid patientID filepath startTime modality samplingRate numberOfSamples channelLabels "
     "channelTypes referenceLabels cacheState isManuallyImported importHostName calculationState "
     "numberHTTPPackages"},
    {"marwel_systemreportfiles",
     "fileassocid patientID filepath downloadTime cacheState numberHTTPPackages", nullptr},
    {"marwel_Reports",
     "reportID patientID referencePeriodBegin referencePeriodEnd currentPeriodBegin currentPeriodEnd "
     "reportedBy indicationForTesting summaryOfFinding diagnosticSignificance clinicalComments",
     nullptr},
    {"marwel_markers",
     "markerid markertypeid montageid sessionWorkUpId beginTime endTime comment visible deleted "
     "channelInfo creationtimeStamp isFromFile rating selectionTimeDuration",
     nullptr},
    {"marwel_markerTypes", "markertypeid markerTypeName isDefaultUndefined color selectionType",
     nullptr},
    {"marwel_EEGImageInfos",
     "eegImageInfoID markerID filterNotch filterHP filterLP montageName xEEGResolution yEEGResolution",
     nullptr},
    {"marwel_EEGImages", "imageID eegImageInfoID orderIdx image", nullptr},
    {"marwel_SessionsWorkedUp",
     "sessionWorkUpID patientID patientIDString pluginName processedBegin processedEnd isCalculating "
     "stillAliveTimeStamp lastResultTimeStamp referenceElectrode pluginInfoVersionID parameterBlocks",
     nullptr},
    {"marwel_ACNSMarkers", "markerid sessionWorkUpID textmarkerID beginTime endTime ACNSMT2", nullptr},
    {"marwel_timeSeriesMetaData",
     "entryID sessionWorkUpID lastRecordIndex startTime channelLabels samplingRate scaling offset "
     "samplesPerRecord storageDataType rowMajor timeIsHorizontal appSpecificInfo",
     nullptr},
    {"marwel_aEEGResults", "resultID sessionWorkUpID timeIdx result", nullptr},
    {"marwel_BGFrequency", "resultID sessionWorkUpID timeIdx result", nullptr},
    {"marwel_montages",
     "montageID montageOrder montageDeleted montageName montageDescription montageEnabled", nullptr},
    {"marwel_montageChains",
     "montageChainID montageID montageChainOrder montageChainDeleted montageChainType "
     "montageChainElectrodes montageChainReference montageChainSignalType montageChainColor",
     nullptr},
    {"marwel_montageReferences",
     "referenceID montageID referenceDeleted referenceName referenceType referenceElectrodes", nullptr},
    {"marwel_signalTypes", "signalTypesID montageID signalTypeDeleted signalType scaling", nullptr},
    {"marwel_transactionLog", "transactionLogID patientID logTimeStamp logWindowsUser logMsg", nullptr},
};

inline QStringList tableNames()
{
    QStringList names;
    for (const Table &t : kTables) names << QString::fromLatin1(t.name);
    return names;
}

inline QStringList columns(const Table &table, bool mySql)
{
    const char *text = mySql && table.mySqlColumns ? table.mySqlColumns : table.columns;
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

inline QStringList upper(QStringList names)
{
    for (QString &n : names) n = n.toUpper();
    return names;
}

// Firebird index name -> table, both layouts (primary-key indexes left out).
inline QMap<QString, QString> firebirdIndexes()
{
    const char *const pairs[][2] = {
        {"IDXPAT_PATIENTID", "SESSIONS"},
        {"IDXFA_FILEPATH", "FILEASSOCIATIONS"},
        {"IDXFA_SESSIONID", "FILEASSOCIATIONS"},
        {"IDXMARKER_MARKERTYPEID", "MARKERS"},
        {"IDXMARKER_MONTAGEID", "MARKERS"},
        {"IDXMARKER_SESSIONWORKUPID", "MARKERS"},
        {"IDXMARKER_VISIBLE", "MARKERS"},
        {"IDXMARKER_DELETED", "MARKERS"},
        {"IDX2_SESSIONID", "SESSIONSWORKEDUP"},
        {"IDXPROCR_SESSIONWORKUPID", "PROCESSEDRANGES"},
        {"IDXHR_ENTRYID", "TIMESERIESMETADATA"},
        {"ENTRYID", "TIMESERIESMETADATA"},
        {"IDXKVMARKER_SESSIONWORKUPID", "KALVOMARKERS"},
        {"IDXKVMARKER_MARKERID", "KALVOMARKERS"},
        {"IDXKVMARKER_SPIKEEEGID", "KALVOMARKERS"},
        {"IDXKVMARKER_BEGINTIME", "KALVOMARKERS"},
        {"IDXKVMARKER_ENDTIME", "KALVOMARKERS"},
        {"IDXKVC_SESSIONWORKUPID", "KALVOCLUSTERS"},
        {"IDXACNS_SESSIONWORKUPID", "ACNSMARKERS"},
        {"IDXICU_SESSIONWORKUPID", "ACNSICUBGMARKERS"},
        {"IDXAEEG_SESSIONWORKUPID", "AEEGRESULTS"},
        {"IDXHR_SESSIONWORKUPID", "HEARTRATERESULTS"},
        {"SESSIONWORKUPID", "HEARTRATERESULTS"},
        {"IDXSZICU_SESSIONWORKUPID", "SEIZUREICURESULTS"},
        {"IDXOSR_SESSIONWORKUPID", "OSSINGRESULTS"},
        {"IDXMONCH_MONTAGEID", "MONTAGECHAINS"},
        {"IDXMONREF_MONTAGEID", "MONTAGEREFERENCES"},
        {"IDXMONSIG_MONTAGEID", "SIGNALTYPES"},
        {"IDXMARWELFA_FILEPATH", "MARWEL_FILEASSOCIATIONS"},
        {"IDXMARWELFA_PATIENTID", "MARWEL_FILEASSOCIATIONS"},
        {"IDXMARWELSR_FILEPATH", "MARWEL_SYSTEMREPORTFILES"},
        {"IDXMARWELSR_PATIENTID", "MARWEL_SYSTEMREPORTFILES"},
        {"IDXMARWELREP_PATIENTID", "MARWEL_REPORTS"},
        {"IDXMARWEL_MARKER_MARKERTYPEID", "MARWEL_MARKERS"},
        {"IDXMARWEL_MARKER_MONTAGEID", "MARWEL_MARKERS"},
        {"IDXMARWEL_MARKER_SWKUPID", "MARWEL_MARKERS"},
        {"IDXMARWEL_MARKER_VISIBLE", "MARWEL_MARKERS"},
        {"IDXMARWEL_MARKER_DELETED", "MARWEL_MARKERS"},
        {"IDXMARWEL_MARKER_RATING", "MARWEL_MARKERS"},
        {"IDXMARWEL_EII_MARKERID", "MARWEL_EEGIMAGEINFOS"},
        {"IDXMARWEL_EEGIMAGEINFOID", "MARWEL_EEGIMAGES"},
        {"IDX2_MARWEL_PATIENTID", "MARWEL_SESSIONSWORKEDUP"},
        {"IDXMARWEL_ACNSEMARKERS_SWKID", "MARWEL_ACNSMARKERS"},
        {"IDXMARWEL_ACNSEMARKERS_MAID", "MARWEL_ACNSMARKERS"},
        {"IDXMARWEL_HR_ENTRYID", "MARWEL_TIMESERIESMETADATA"},
        {"MARWEL_ENTRYID", "MARWEL_TIMESERIESMETADATA"},
        {"IDXMARWEL_AEEG_SWKID", "MARWEL_AEEGRESULTS"},
        {"IDXMARWEL_ICUMARWEL_SWKID", "MARWEL_BGFREQUENCY"},
        {"IDXMARWEL_MONCH_MONTAGEID", "MARWEL_MONTAGECHAINS"},
        {"IDXMARWEL_MONREF_MONTAGEID", "MARWEL_MONTAGEREFERENCES"},
        {"IDXMARWEL_MONSIG_MONTAGEID", "MARWEL_SIGNALTYPES"},
    };
    QMap<QString, QString> map;
    for (const auto &p : pairs) map.insert(QString::fromLatin1(p[0]), QString::fromLatin1(p[1]));
    return map;
}

// Firebird trigger -> "table:generator it draws from" (generator as stored, upper case).
inline QMap<QString, QString> firebirdTriggers()
{
    const char *const rows[][3] = {
        {"BI_PATIENTID", "PATIENTS", "PATIENTID_GEN"},
        {"BI_SESSIONID", "SESSIONS", "SESSIONID_GEN"},
        {"BI_FILEASSOCID", "FILEASSOCIATIONS", "FILEASSOCID_GEN"},
        {"BI_MARKERSID", "MARKERS", "MARKERSID_GEN"},
        {"BI_MARKERTYPEID", "MARKERTYPES", "MARKERTYPEID_GEN"},
        {"BI_GLOBALSETTINGSID", "GLOBALSETTINGS", "GLOBALSETTINGSID_GEN"},
        {"BI_SESSIONWORKEDUPID", "SESSIONSWORKEDUP", "SESSIONWORKEDUPID_GEN"},
        {"BI_PROCRANGEID", "PROCESSEDRANGES", "PROCESSEDRANGESID_GEN"},
        {"BI_ENTRYIDHR", "TIMESERIESMETADATA", "ENTRYIDHR_GEN"},
        {"BI_KALVORESULTID", "KALVOMARKERS", "KALVORESULTID_GEN"},
        {"BI_SPIKEEEGBLOBSID", "KALVOMARKERSPIKEEEGBLOBS", "SPIKEEEGBLOBSID_GEN"},
        {"BI_CLUSTERID", "KALVOCLUSTERS", "CLUSTERID_GEN"},
        {"BI_ACNSMARKERS", "ACNSMARKERS", "ACNSMARKERS_GEN"},
        {"BI_ACNSICUBGMARKERS", "ACNSICUBGMARKERS", "ACNSICUBGMARKERS_GEN"},
        {"BI_RESULTID", "AEEGRESULTS", "RESULTID_GEN"},
        {"BI_RESULTIDHR", "HEARTRATERESULTS", "RESULTIDHR_GEN"},
        {"BI_RESULTIDSZ", "SEIZUREICURESULTS", "RESULTIDSZ_GEN"},
        {"BI_RESULTIDOSR", "OSSINGRESULTS", "RESULTIDOSR_GEN"},
        {"BI_MONTAGEID", "MONTAGES", "MONTAGEID_GEN"},
        {"BI_MONTAGECHAINID", "MONTAGECHAINS", "MONTAGECHAINID_GEN"},
        {"BI_REFERENCEID", "MONTAGEREFERENCES", "REFERENCEID_GEN"},
        {"BI_SIGNALTYPESID", "SIGNALTYPES", "SIGNALTYPESID_GEN"},
        {"BI_MARWEL_GLOBALSETTINGSID", "MARWEL_GLOBALSETTINGS", "MARWEL_GLOBALSETTINGSID_GEN"},
        {"BI_MARWEL_PHYSICIANSID", "MARWEL_TREATINGPHYSICIANS", "MARWEL_PHYSICIANSID_GEN"},
        {"BI_MARWEL_PATIENTID", "MARWEL_PATIENTS", "MARWEL_PATIENTID_GEN"},
        {"BI_MARWEL_IMPLANTID", "MARWEL_IMPLANTS", "MARWEL_IMPLANTID_GEN"},
        {"BI_MARWEL_FILEASSOCID", "MARWEL_FILEASSOCIATIONS", "MARWEL_FILEASSOCID_GEN"},
        {"BI_MARWEL_SRFILESID", "MARWEL_SYSTEMREPORTFILES", "MARWEL_SRFILESID_GEN"},
        {"BI_MARWEL_RPPATIENTID", "MARWEL_REPORTS", "MARWEL_RPPATIENTID_GEN"},
        {"BI_MARWEL_MARKERSID", "MARWEL_MARKERS", "MARWEL_MARKERSID_GEN"},
        {"BI_MARWEL_MARKERTYPEID", "MARWEL_MARKERTYPES", "MARWEL_MARKERTYPEID_GEN"},
        {"BI_MARWEL_EEGIMAGEINFOID", "MARWEL_EEGIMAGEINFOS", "MARWEL_EEGIMAGEINFOID_GEN"},
        {"BI_MARWEL_IMAGEID", "MARWEL_EEGIMAGES", "MARWEL_IMAGEID_GEN"},
        {"BI_MARWEL_SESSIONWORKEDUPID", "MARWEL_SESSIONSWORKEDUP", "MARWEL_SESSIONWORKEDUPID_GEN"},
        {"BI_MARWEL_ACNSMARKERS", "MARWEL_ACNSMARKERS", "MARWEL_ACNSMARKERS_GEN"},
        {"BI_MARWEL_ENTRYIDHR", "MARWEL_TIMESERIESMETADATA", "MARWEL_ENTRYIDHR_GEN"},
        {"BI_MARWEL_RESULTID", "MARWEL_AEEGRESULTS", "MARWEL_RESULTID_GEN"},
        {"BI_MARWEL_BGFREQUENCY", "MARWEL_BGFREQUENCY", "MARWEL_BGFREQUENCY_GEN"},
        {"BI_MARWEL_MONTAGEID", "MARWEL_MONTAGES", "MARWEL_MONTAGEID_GEN"},
        {"BI_MARWEL_MONTAGECHAINID", "MARWEL_MONTAGECHAINS", "MARWEL_MONTAGECHAINID_GEN"},
        {"BI_MARWEL_REFERENCEID", "MARWEL_MONTAGEREFERENCES", "MARWEL_REFERENCEID_GEN"},
        {"BI_MARWEL_SIGNALTYPESID", "MARWEL_SIGNALTYPES", "MARWEL_SIGNALTYPESID_GEN"},
        {"BI_MARWEL_TLOGID", "MARWEL_TRANSACTIONLOG", "MARWEL_TLOGID_GEN"},
    };
    QMap<QString, QString> map;
    for (const auto &r : rows)
        map.insert(QString::fromLatin1(r[0]),
                   QString::fromLatin1(r[1]) + QLatin1Char(':') + QString::fromLatin1(r[2]));
    return map;
}

// The default marker types of the two layouts, in key order: name and colour.
inline const char *const kMarkerTypes[][2] = {
    {"Spike-Kalvo", "150,195,205"},         {"Seizure-rhythmic", "255,120,0"},
    {"Seizure-rhythmic +", "255,170,0"},    {"Seizure-highSens", "255,120,0"},
    {"Seizure-tachycardia", "100,100,100"}, {"Seizure-tonic", "150,0,0"},
    {"Tovrane-rhythmic", "255,120,0"},      {"Tovrane-rhythmic +", "255,170,0"},
    {"Tovrane-tachycardia", "100,100,100"}, {"Tovrane-tonic", "150,0,0"},
    {"Seizure AC", "255,232,115"},          {"Seizure ESE", "255,157,115"},
};
inline const char *const kMarwelMarkerTypes[][2] = {
    {"Seizure-rhythmic", "210,0,0"},         {"Seizure-rhythmic +", "255,50,0"},
    {"Seizure-tonic", "150,0,27"},           {"Pattern-Rhythmic-Delta-SW", "219,81,251"},
    {"Pattern-Rhythmic-Alpha", "172,212,119"}, {"Pattern-Rhythmic-Theta", "251,171,81"},
};

}  // namespace ExpectedLayout
