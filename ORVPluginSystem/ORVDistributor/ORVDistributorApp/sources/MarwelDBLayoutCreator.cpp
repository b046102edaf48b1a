#include "MarwelDBLayoutCreator.h"

#include "AES_Encrypt.h"
#include "DatabaseConn.h"
#include "MontageWriter.h"

#include <QDebug>
#include <QSqlQuery>

namespace {

const QString kClassName = QStringLiteral("MarwelDBLayoutCreator");

QString layoutError(const QString &tableName)
{
    return QStringLiteral("MarwelDBLayoutCreator::createMarwelDatabaseLayout: unable to create "
                          "database table '%1'.")
        .arg(tableName);
}

DBLayoutTable makeTable(const QString &name, const QString &stepName, const QString &operationStem,
                        const QString &errorName, const QVector<DBLayoutColumn> &columns,
                        const QString &generator, const QString &trigger,
                        const QString &triggerGenerator = QString())
{
    DBLayoutTable table;
    table.name = name;
    table.stepName = stepName;
    table.operationStem = operationStem;
    table.layoutError = layoutError(errorName);
    table.columns = columns;
    table.generator = generator;
    table.trigger = trigger;
    table.triggerGenerator = triggerGenerator;
    return table;
}

// Firebird "CREATE INDEX <name> on <TABLE>(<column>)".
QString firebirdIndex(const QString &indexName, const DBLayoutTable &table, const QString &column)
{
    return QStringLiteral("CREATE INDEX %1 on %2(%3)").arg(indexName, table.name.toUpper(), column);
}

// SQL Server "CREATE INDEX <name> on <table>(<column>)".
QString sqlServerIndex(const QString &indexName, const DBLayoutTable &table, const QString &column)
{
    return QStringLiteral("CREATE INDEX %1 on %2(%3)").arg(indexName, table.name, column);
}

QVector<DBLayoutTable> buildTables()
{
    using namespace DBLayoutColumns;
    const QString integer = QStringLiteral("INTEGER");
    const QString real = QStringLiteral("FLOAT");
    const QString varchar28 = QStringLiteral("VARCHAR(28)");
    const QString varchar30 = QStringLiteral("VARCHAR(30)");
    const QString varchar20 = QStringLiteral("VARCHAR(20)");
    const QString varchar15 = QStringLiteral("VARCHAR(15)");

    QVector<DBLayoutTable> tables;

    // 2: marwel_globalSettings, with the two user-name settings
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_globalSettings"), QStringLiteral("addMarwelGlobalSettings"),
            QStringLiteral("createMarwelGlobalSettings"), QStringLiteral("marwel_globalSettings"),
            {key(QStringLiteral("settingID")), plain(QStringLiteral("settingKey"), varchar20),
             longText(QStringLiteral("settingValue"))},
            QStringLiteral("MARWEL_GLOBALSETTINGSID_GEN"), QStringLiteral("BI_MARWEL_GLOBALSETTINGSID"),
            QStringLiteral("marwel_GLOBALSETTINGSID_GEN"));
        t.defaultRows = DBLayoutDefaultRows::UserSettings;
        tables << t;
    }

    // 3: marwel_treatingPhysicians
    tables << makeTable(QStringLiteral("marwel_treatingPhysicians"),
                        QStringLiteral("addMarwelTreatingPhysicians"),
                        QStringLiteral("createMarwelTreatingPhysicians"),
                        QStringLiteral("marwel_treatingPhysicians"),
                        {key(QStringLiteral("treatingPhysicianID")),
                         longText(QStringLiteral("treatingPhysicianName"))},
                        QStringLiteral("MARWEL_PHYSICIANSID_GEN"),
                        QStringLiteral("BI_MARWEL_PHYSICIANSID"),
                        QStringLiteral("marwel_PHYSICIANSID_GEN"));

    // 4: marwel_patients
    tables << makeTable(
        QStringLiteral("marwel_patients"), QStringLiteral("addMarwelPatientsTable"),
        QStringLiteral("createMarwelPatientsTable"), QStringLiteral("marwel_patients"),
        {key(QStringLiteral("patientID")), longText(QStringLiteral("GUID")),
         plain(QStringLiteral("implantID"), integer),
         plain(QStringLiteral("treatingPhysicianID"), integer),
         longText(QStringLiteral("patientLabel")), longText(QStringLiteral("firstName")),
         longText(QStringLiteral("lastName")), plain(QStringLiteral("birthDate"), varchar20),
         plain(QStringLiteral("sex"), integer), plain(QStringLiteral("recordingStartDate"), varchar30),
         plain(QStringLiteral("connectionState"), integer),
         plain(QStringLiteral("patientErrorState"), integer), longText(QStringLiteral("comment")),
         plain(QStringLiteral("updateTimeStamp"), varchar30),
         plain(QStringLiteral("isFinished"), integer)},
        QStringLiteral("MARWEL_PATIENTID_GEN"), QStringLiteral("BI_MARWEL_PATIENTID"));

    // 5: marwel_implants
    tables << makeTable(
        QStringLiteral("marwel_implants"), QStringLiteral("addMarwelImplantsTable"),
        QStringLiteral("createMarwelImplantsTable"), QStringLiteral("marwel_implants"),
        {key(QStringLiteral("implantID")), plain(QStringLiteral("patientID"), integer),
         longText(QStringLiteral("implantIDUNEEG")),
         plain(QStringLiteral("startTimeOfFileLastReceived"), varchar30),
         plain(QStringLiteral("usedUntilDateTime"), varchar30),
         plain(QStringLiteral("implantLocation"), integer),
         plain(QStringLiteral("implantOrientation"), integer)},
        QStringLiteral("MARWEL_IMPLANTID_GEN"), QStringLiteral("BI_MARWEL_IMPLANTID"));

    const DBLayoutColumn filepath =
        perDialect(QStringLiteral("filepath"), QStringLiteral("VARCHAR(1000)"), QLatin1String(kCaseSensitivePathText),
                   QStringLiteral("VARCHAR(1000) UNIQUE"));

    // 6: marwel_fileassociations; MySQL lists four of its columns in another order
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_fileassociations"), QStringLiteral("addMarwelFileAssocTable"),
            QStringLiteral("createMarwelFileAssocTable"), QStringLiteral("marwel_fileassociations"),
            {key(QStringLiteral("fileassocid")), plain(QStringLiteral("patientID"), integer), filepath,
             plain(QStringLiteral("startTime"), varchar30),
             plain(QStringLiteral("modality"), varchar15),
             plain(QStringLiteral("samplingRate"), varchar20),
             plain(QStringLiteral("numberOfSamples"), integer),
             longText(QStringLiteral("channelLabels")), longText(QStringLiteral("channelTypes")),
             longText(QStringLiteral("referenceLabels")),
             plain(QStringLiteral("isManuallyImported"), integer),
             longText(QStringLiteral("importHostName")),
             plain(QStringLiteral("cacheState"), integer),
             plain(QStringLiteral("calculationState"), integer),
             plain(QStringLiteral("numberHTTPPackages"), integer)},
            QStringLiteral("MARWEL_FILEASSOCID_GEN"), QStringLiteral("BI_MARWEL_FILEASSOCID"),
            QStringLiteral("marwel_fileassocid_GEN"));
        t.mySqlColumnOrder = QStringList{
            QStringLiteral("fileassocid"),      QStringLiteral("patientID"),
            QStringLiteral("filepath"),         QStringLiteral("startTime"),
            QStringLiteral("modality"),         QStringLiteral("samplingRate"),
            QStringLiteral("numberOfSamples"),  QStringLiteral("channelLabels"),
            QStringLiteral("channelTypes"),     QStringLiteral("referenceLabels"),
            QStringLiteral("cacheState"),       QStringLiteral("isManuallyImported"),
            QStringLiteral("importHostName"),   QStringLiteral("calculationState"),
            QStringLiteral("numberHTTPPackages")};
        t.firebirdIndexes << QStringLiteral(
                                 "CREATE UNIQUE INDEX idxMARWELFA_filepath on MARWEL_FILEASSOCIATIONS(filepath)")
                          << firebirdIndex(QStringLiteral("idxMARWELFA_patientID"), t,
                                           QStringLiteral("patientID"));
        t.mySqlIndexColumns << QStringLiteral("patientID");
        t.mySqlStatementsAfterTable << QStringLiteral(
            "CREATE UNIQUE INDEX filepath on marwel_fileassociations(filepath(767))");
        t.sqlServerIndexes << sqlServerIndex(QStringLiteral("marwel_patientID"), t,
                                             QStringLiteral("patientID"));
        tables << t;
    }

    // 7: marwel_systemreportfiles
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_systemreportfiles"), QStringLiteral("addMarwelSystemReportFilesTable"),
            QStringLiteral("createMarwelSystemReportFilesTable"),
            QStringLiteral("marwel_systemreportfiles"),
            {key(QStringLiteral("fileassocid")), plain(QStringLiteral("patientID"), integer), filepath,
             plain(QStringLiteral("downloadTime"), varchar30),
             plain(QStringLiteral("cacheState"), integer),
             plain(QStringLiteral("numberHTTPPackages"), integer)},
            QStringLiteral("MARWEL_SRFILESID_GEN"), QStringLiteral("BI_MARWEL_SRFILESID"),
            QStringLiteral("marwel_srfilesid_GEN"));
        t.firebirdIndexes << QStringLiteral(
                                 "CREATE UNIQUE INDEX idxMARWELSR_filepath on MARWEL_SYSTEMREPORTFILES(filepath)")
                          << firebirdIndex(QStringLiteral("idxMARWELSR_patientID"), t,
                                           QStringLiteral("patientID"));
        t.mySqlIndexColumns << QStringLiteral("patientID");
        t.mySqlStatementsAfterTable << QStringLiteral(
            "CREATE UNIQUE INDEX filepath on marwel_systemreportfiles(filepath(767))");
        t.sqlServerIndexes << sqlServerIndex(QStringLiteral("marwel_patientID"), t,
                                             QStringLiteral("patientID"));
        tables << t;
    }

    // 8: marwel_Reports
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_Reports"), QStringLiteral("addMarwelReportsTable"),
            QStringLiteral("createMarwelReportsTable"), QStringLiteral("marwel_Reports"),
            {key(QStringLiteral("reportID")), plain(QStringLiteral("patientID"), integer),
             plain(QStringLiteral("referencePeriodBegin"), varchar28),
             plain(QStringLiteral("referencePeriodEnd"), varchar28),
             plain(QStringLiteral("currentPeriodBegin"), varchar28),
             plain(QStringLiteral("currentPeriodEnd"), varchar28),
             longText(QStringLiteral("reportedBy")), longText(QStringLiteral("indicationForTesting")),
             longText(QStringLiteral("summaryOfFinding")),
             longText(QStringLiteral("diagnosticSignificance")),
             longText(QStringLiteral("clinicalComments"))},
            QStringLiteral("MARWEL_RPPATIENTID_GEN"), QStringLiteral("BI_MARWEL_RPPATIENTID"),
            QStringLiteral("marwel_RPPATIENTID_GEN"));
        t.firebirdIndexes << firebirdIndex(QStringLiteral("idxMARWELRep_patientID"), t,
                                           QStringLiteral("patientID"));
        t.mySqlIndexColumns << QStringLiteral("patientID");
        t.sqlServerIndexes << sqlServerIndex(QStringLiteral("marwel_patientID"), t,
                                             QStringLiteral("patientID"));
        tables << t;
    }

    // 9: marwel_markers
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_markers"), QStringLiteral("addMarwelMarkersTable"),
            QStringLiteral("createMarwelMarkers"), QStringLiteral("marwel_markers"),
            {key(QStringLiteral("markerid")), plain(QStringLiteral("markertypeid"), integer),
             plain(QStringLiteral("montageid"), integer),
             plain(QStringLiteral("sessionWorkUpId"), integer),
             plain(QStringLiteral("beginTime"), varchar28),
             plain(QStringLiteral("endTime"), varchar28), longText(QStringLiteral("comment")),
             plain(QStringLiteral("visible"), integer), plain(QStringLiteral("deleted"), integer),
             longText(QStringLiteral("channelInfo")),
             plain(QStringLiteral("creationtimeStamp"), varchar28),
             plain(QStringLiteral("isFromFile"), integer), plain(QStringLiteral("rating"), integer),
             plain(QStringLiteral("selectionTimeDuration"), real)},
            QStringLiteral("MARWEL_MARKERSID_GEN"), QStringLiteral("BI_MARWEL_MARKERSID"),
            QStringLiteral("MARWEL_markersid_GEN"));
        const QStringList columns{QStringLiteral("markertypeid"), QStringLiteral("montageid"),
                                  QStringLiteral("sessionWorkUpId"), QStringLiteral("visible"),
                                  QStringLiteral("deleted"), QStringLiteral("rating")};
        const QStringList firebirdTags{QStringLiteral("markertypeid"), QStringLiteral("montageid"),
                                       QStringLiteral("swkUpId"), QStringLiteral("visible"),
                                       QStringLiteral("deleted"), QStringLiteral("rating")};
        for (int i = 0; i < columns.size(); ++i) {
            t.firebirdIndexes << firebirdIndex(QStringLiteral("idxMARWEL_MARKER_") + firebirdTags.at(i),
                                               t, columns.at(i));
            t.mySqlIndexColumns << columns.at(i);
            t.sqlServerIndexes << sqlServerIndex(QStringLiteral("marwel_") + columns.at(i), t,
                                                 columns.at(i));
        }
        tables << t;
    }

    // 10: marwel_markerTypes, with the six default marker types
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_markerTypes"), QStringLiteral("addMarwelMarkerTypesTable"),
            QStringLiteral("createMarwelMarkerTypes"), QStringLiteral("marwel_markertypes"),
            {key(QStringLiteral("markertypeid")), longText(QStringLiteral("markerTypeName")),
             plain(QStringLiteral("isDefaultUndefined"), integer),
             plain(QStringLiteral("color"), varchar15),
             plain(QStringLiteral("selectionType"), varchar20)},
            QStringLiteral("MARWEL_MARKERTYPEID_GEN"), QStringLiteral("BI_MARWEL_MARKERTYPEID"),
            QStringLiteral("marwel_markertypeid_GEN"));
        t.defaultRows = DBLayoutDefaultRows::MarkerTypes;
        tables << t;
    }

    // 11: marwel_EEGImageInfos
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_EEGImageInfos"), QStringLiteral("addMarwelEEGImageInfosTable"),
            QStringLiteral("createMarwelEEGImageInfos"), QStringLiteral("marwel_EEGImageInfos"),
            {key(QStringLiteral("eegImageInfoID")), plain(QStringLiteral("markerID"), integer),
             plain(QStringLiteral("filterNotch"), QStringLiteral("VARCHAR(5)")),
             plain(QStringLiteral("filterHP"), varchar20), plain(QStringLiteral("filterLP"), varchar20),
             longTextNotNull(QStringLiteral("montageName")),
             plain(QStringLiteral("xEEGResolution"), varchar20),
             plain(QStringLiteral("yEEGResolution"), varchar20)},
            QStringLiteral("MARWEL_EEGIMAGEINFOID_GEN"), QStringLiteral("BI_MARWEL_EEGIMAGEINFOID"));
        t.firebirdIndexes << firebirdIndex(QStringLiteral("idxMARWEL_EII_markerID"), t,
                                           QStringLiteral("markerID"));
        t.mySqlIndexColumns << QStringLiteral("markerID");
        t.sqlServerIndexes << sqlServerIndex(QStringLiteral("marwel_EIImarkerID"), t,
                                             QStringLiteral("markerID"));
        tables << t;
    }

    // 12: marwel_EEGImages
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_EEGImages"), QStringLiteral("addMarwelEEGImagesTable"),
            QStringLiteral("createMarwelEEGImages"), QStringLiteral("marwel_EEGImages"),
            {key(QStringLiteral("imageID")), plain(QStringLiteral("eegImageInfoID"), integer),
             plain(QStringLiteral("orderIdx"), integer),
             perDialect(QStringLiteral("image"), QStringLiteral("BLOB"), QStringLiteral("MEDIUMBLOB"),
                        QStringLiteral("VARBINARY(MAX)"))},
            QStringLiteral("MARWEL_IMAGEID_GEN"), QStringLiteral("BI_MARWEL_IMAGEID"),
            QStringLiteral("MARWEL_imageID_GEN"));
        t.firebirdIndexes << firebirdIndex(QStringLiteral("idxMARWEL_EEGIMAGEINFOID"), t,
                                           QStringLiteral("eegImageInfoID"));
        t.mySqlIndexColumns << QStringLiteral("eegImageInfoID");
        t.sqlServerIndexes << sqlServerIndex(QStringLiteral("marwel_eegImageInfoID"), t,
                                             QStringLiteral("eegImageInfoID"));
        tables << t;
    }

    // 13: marwel_SessionsWorkedUp
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_SessionsWorkedUp"), QStringLiteral("addMarwelSessionsWorkedUpTable"),
            QStringLiteral("createMarwelSessionsWorkedUp"), QStringLiteral("marwel_SessionsWorkedUp"),
            {key(QStringLiteral("sessionWorkUpID")), plain(QStringLiteral("patientID"), integer),
             longText(QStringLiteral("patientIDString")),
             plain(QStringLiteral("pluginName"), varchar30),
             plain(QStringLiteral("processedBegin"), varchar30),
             plain(QStringLiteral("processedEnd"), varchar30),
             plain(QStringLiteral("isCalculating"), integer),
             plain(QStringLiteral("stillAliveTimeStamp"), varchar30),
             plain(QStringLiteral("lastResultTimeStamp"), varchar30),
             plain(QStringLiteral("referenceElectrode"), varchar15),
             longText(QStringLiteral("pluginInfoVersionID")),
             longText(QStringLiteral("parameterBlocks"))},
            QStringLiteral("MARWEL_SESSIONWORKEDUPID_GEN"), QStringLiteral("BI_MARWEL_SESSIONWORKEDUPID"),
            QStringLiteral("marwel_sessionworkedupid_GEN"));
        t.firebirdIndexes << firebirdIndex(QStringLiteral("idx2_marwel_patientID"), t,
                                           QStringLiteral("patientID"));
        t.mySqlIndexColumns << QStringLiteral("patientID");
        t.sqlServerIndexes << sqlServerIndex(QStringLiteral("marwel_patientID"), t,
                                             QStringLiteral("patientID"));
        tables << t;
    }

    // 14: marwel_ACNSMarkers; double precision on SQL Server as well
    {
        const DBLayoutColumn beginTime =
            perDialect(QStringLiteral("beginTime"), QStringLiteral("DOUBLE PRECISION"),
                       QStringLiteral("DOUBLE"), QStringLiteral("DOUBLE PRECISION"));
        DBLayoutColumn endTime = beginTime;
        endTime.name = QStringLiteral("endTime");
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_ACNSMarkers"), QStringLiteral("addMarwelACNSMarkersTable"),
            QStringLiteral("createMarwelACNSMarkersTable"), QStringLiteral("marwel_AcnsMarkers"),
            {key(QStringLiteral("markerid")), plain(QStringLiteral("sessionWorkUpID"), integer),
             plain(QStringLiteral("textmarkerID"), integer), beginTime, endTime,
             plain(QStringLiteral("ACNSMT2"), QStringLiteral("CHAR"))},
            QStringLiteral("MARWEL_acnsMarkers_GEN"), QStringLiteral("BI_MARWEL_acnsMarkers"));
        t.firebirdIndexes << firebirdIndex(QStringLiteral("idxMARWEL_ACNSEMarkers_swkID"), t,
                                           QStringLiteral("sessionWorkUpID"))
                          << firebirdIndex(QStringLiteral("idxMARWEL_ACNSEMarkers_maID"), t,
                                           QStringLiteral("textmarkerID"));
        t.mySqlIndexColumns << QStringLiteral("sessionWorkUpID") << QStringLiteral("textmarkerID");
        t.sqlServerIndexes << sqlServerIndex(QStringLiteral("marwel_sessionWorkUpID"), t,
                                             QStringLiteral("sessionWorkUpID"))
                           << sqlServerIndex(QStringLiteral("marwel_textmarkerID"), t,
                                             QStringLiteral("textmarkerID"));
        tables << t;
    }

    // 15: marwel_timeSeriesMetaData
    {
        DBLayoutColumn offset = plain(QStringLiteral("offset"), real);
        offset.reservedWord = true;
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_timeSeriesMetaData"), QStringLiteral("addMarwelTimeSeriesMetaDataTable"),
            QStringLiteral("createMarwelTimeSeriesMetaData"), QStringLiteral("marwel_TimeSeriesMetaData"),
            {key(QStringLiteral("entryID")), plain(QStringLiteral("sessionWorkUpID"), integer),
             plain(QStringLiteral("lastRecordIndex"), integer),
             plain(QStringLiteral("startTime"), varchar30),
             longText(QStringLiteral("channelLabels")),
             doublePrecision(QStringLiteral("samplingRate")), plain(QStringLiteral("scaling"), real),
             offset, plain(QStringLiteral("samplesPerRecord"), integer),
             plain(QStringLiteral("storageDataType"), varchar15),
             plain(QStringLiteral("rowMajor"), integer),
             plain(QStringLiteral("timeIsHorizontal"), integer),
             longText(QStringLiteral("appSpecificInfo"))},
            QStringLiteral("MARWEL_entryIDHR_GEN"), QStringLiteral("BI_MARWEL_entryIDHR"));
        t.firebirdIndexes << firebirdIndex(QStringLiteral("idxMARWEL_HR_entryID"), t,
                                           QStringLiteral("entryID"));
        t.firebirdIndexesAfterTrigger << firebirdIndex(QStringLiteral("MARWEL_entryID"), t,
                                                       QStringLiteral("entryID"));
        t.mySqlIndexColumns << QStringLiteral("entryID");
        t.sqlServerIndexes << sqlServerIndex(QStringLiteral("marwel_sessionWorkUpID"), t,
                                             QStringLiteral("sessionWorkUpID"));
        tables << t;
    }

    // 16-17: binary results per time index
    struct ResultTable
    {
        const char *name, *stepName, *stem, *errorName, *generator, *trigger, *firebirdIndex;
    };
    const ResultTable resultTables[] = {
        {"marwel_aEEGResults", "addMarwelAEEGResultsTable", "createMarwelAEEGResultsTable",
         "marwel_aEEGResults", "MARWEL_resultID_GEN", "BI_MARWEL_resultID", "idxMARWEL_AEEG_swkID"},
        {"marwel_BGFrequency", "addMarwelBgFrequencyTable", "createMarwelBgFrequencyTable",
         "marwel_bgFrequency", "MARWEL_BGFREQUENCY_GEN", "BI_MARWEL_BGFREQUENCY",
         "idxMARWEL_ICUMarwel_swkID"},
    };
    for (const ResultTable &rt : resultTables) {
        DBLayoutTable t = makeTable(
            QString::fromLatin1(rt.name), QString::fromLatin1(rt.stepName),
            QString::fromLatin1(rt.stem), QString::fromLatin1(rt.errorName),
            {key(QStringLiteral("resultID")), plain(QStringLiteral("sessionWorkUpID"), integer),
             plain(QStringLiteral("timeIdx"), integer), binary(QStringLiteral("result"))},
            QString::fromLatin1(rt.generator), QString::fromLatin1(rt.trigger));
        t.firebirdIndexes << firebirdIndex(QString::fromLatin1(rt.firebirdIndex), t,
                                           QStringLiteral("sessionWorkUpID"));
        t.mySqlIndexColumns << QStringLiteral("sessionWorkUpID");
        t.sqlServerIndexes << sqlServerIndex(QStringLiteral("marwel_sessionWorkUpID"), t,
                                             QStringLiteral("sessionWorkUpID"));
        tables << t;
    }

    // 18: marwel_montages
    tables << makeTable(QStringLiteral("marwel_montages"), QStringLiteral("addMarwelMontagesTable"),
                        QStringLiteral("createMarwelMontagesTable"), QStringLiteral("marwel_Montages"),
                        {key(QStringLiteral("montageID")), plain(QStringLiteral("montageOrder"), integer),
                         plain(QStringLiteral("montageDeleted"), integer),
                         longTextNotNull(QStringLiteral("montageName")),
                         longText(QStringLiteral("montageDescription")),
                         plain(QStringLiteral("montageEnabled"), QStringLiteral("CHAR(1)"))},
                        QStringLiteral("MARWEL_MONTAGEID_GEN"), QStringLiteral("BI_MARWEL_MONTAGEID"));

    // 19-21: chains, references and signal types of a montage
    struct MontagePart
    {
        DBLayoutTable table;
        const char *firebirdIndex;
    };
    QVector<MontagePart> montageParts;
    montageParts << MontagePart{
        makeTable(QStringLiteral("marwel_montageChains"), QStringLiteral("addMarwelMontageChainsTable"),
                  QStringLiteral("createMarwelMontageChainsTable"),
                  QStringLiteral("marwel_MontageChains"),
                  {key(QStringLiteral("montageChainID")), plain(QStringLiteral("montageID"), integer),
                   plain(QStringLiteral("montageChainOrder"), integer),
                   plain(QStringLiteral("montageChainDeleted"), integer),
                   longText(QStringLiteral("montageChainType")),
                   longText(QStringLiteral("montageChainElectrodes")),
                   plain(QStringLiteral("montageChainReference"), integer),
                   plain(QStringLiteral("montageChainSignalType"), integer),
                   plain(QStringLiteral("montageChainColor"), varchar20)},
                  QStringLiteral("MARWEL_MONTAGECHAINID_GEN"), QStringLiteral("BI_MARWEL_MONTAGECHAINID")),
        "idxMARWEL_MONCH_montageID"};
    montageParts << MontagePart{
        makeTable(QStringLiteral("marwel_montageReferences"),
                  QStringLiteral("addMarwelMontageReferencesTable"),
                  QStringLiteral("createMarwelMontageReferencesTable"),
                  QStringLiteral("marwel_MontageReferences"),
                  {key(QStringLiteral("referenceID")), plain(QStringLiteral("montageID"), integer),
                   plain(QStringLiteral("referenceDeleted"), integer),
                   longText(QStringLiteral("referenceName")),
                   longText(QStringLiteral("referenceType")),
                   longText(QStringLiteral("referenceElectrodes"))},
                  QStringLiteral("MARWEL_REFERENCEID_GEN"), QStringLiteral("BI_MARWEL_REFERENCEID")),
        "idxMARWEL_MONREF_montageID"};
    montageParts << MontagePart{
        makeTable(QStringLiteral("marwel_signalTypes"), QStringLiteral("addMarwelSignalTypesTable"),
                  QStringLiteral("createMarwelSignalTypesTable"), QStringLiteral("marwel_SignalTypes"),
                  {key(QStringLiteral("signalTypesID")), plain(QStringLiteral("montageID"), integer),
                   plain(QStringLiteral("signalTypeDeleted"), integer),
                   longText(QStringLiteral("signalType")), plain(QStringLiteral("scaling"), real)},
                  QStringLiteral("MARWEL_SIGNALTYPESID_GEN"), QStringLiteral("BI_MARWEL_SIGNALTYPESID")),
        "idxMARWEL_MONSIG_montageID"};
    for (MontagePart &part : montageParts) {
        DBLayoutTable &t = part.table;
        t.firebirdIndexes << firebirdIndex(QString::fromLatin1(part.firebirdIndex), t,
                                           QStringLiteral("montageID"));
        t.mySqlIndexColumns << QStringLiteral("montageID");
        t.sqlServerIndexes << sqlServerIndex(QStringLiteral("marwel_montageID"), t,
                                             QStringLiteral("montageID"));
        tables << t;
    }

    // 22: marwel_transactionLog; its failure message has a wording of its own
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("marwel_transactionLog"), QStringLiteral("addTransactionLogTable"),
            QStringLiteral("createTransactionLogTable"), QString(),
            {key(QStringLiteral("transactionLogID")), longText(QStringLiteral("patientID")),
             plain(QStringLiteral("logTimeStamp"), varchar28),
             longText(QStringLiteral("logWindowsUser")), longText(QStringLiteral("logMsg"))},
            QStringLiteral("MARWEL_TLOGID_GEN"), QStringLiteral("BI_MARWEL_TLOGID"));
        t.layoutError = QStringLiteral("MarwelDBLayoutCreator::createMarwelDatabaseLayout: unable "
                                       "to create the table 'marwel_transactionLog'.");
        tables << t;
    }

    return tables;
}

const char *const kDefaultMarkerTypes[][2] = {
    {"Seizure-rhythmic", "210,0,0"},
    {"Seizure-rhythmic +", "255,50,0"},
    {"Seizure-tonic", "150,0,27"},
    {"Pattern-Rhythmic-Delta-SW", "219,81,251"},
    {"Pattern-Rhythmic-Alpha", "172,212,119"},
    {"Pattern-Rhythmic-Theta", "251,171,81"},
};

}  // namespace

MarwelDBLayoutCreator::MarwelDBLayoutCreator(DatabaseConn *databaseConn, QString montageFile)
    : databaseConn(databaseConn), montageFile(std::move(montageFile))
{
}

const QVector<DBLayoutTable> &MarwelDBLayoutCreator::tables()
{
    static const QVector<DBLayoutTable> all = buildTables();
    return all;
}

const DBLayoutTable &MarwelDBLayoutCreator::versionTable()
{
    static const DBLayoutTable version = [] {
        DBLayoutTable t;
        t.name = QStringLiteral("marwel_dbVersion");
        t.stepName = QStringLiteral("addMarwelDBVersionTable");
        t.layoutError = layoutError(QStringLiteral("marwel_DBVersion"));
        return t;
    }();
    return version;
}

int MarwelDBLayoutCreator::addTable(const DBLayoutTable &table)
{
    bool created = false;
    const int result = runDBLayoutTableStep(
        *databaseConn, kClassName, table,
        [this, &table]() {
            return table.defaultRows == DBLayoutDefaultRows::MarkerTypes ? insertDefaultMarkerTypes()
                                                                         : insertDefaultMarwelUsers();
        },
        created);
    if (created) createdTables << &table;
    if (result != 0 || created || !completesDefaultRows || table.defaultRows == DBLayoutDefaultRows::None)
        return result;

    // The rows a cut-off run did not write; those it wrote keep their keys.
    const bool markerTypes = table.defaultRows == DBLayoutDefaultRows::MarkerTypes;
    QStringList present;
    if (!readKeptDefaultRows(*databaseConn, kClassName, table,
                             markerTypes ? QStringLiteral("SELECT markerTypeName FROM marwel_markerTypes")
                                         : QStringLiteral("SELECT settingKey FROM marwel_globalSettings"),
                             present))
        return -1;
    return markerTypes ? insertDefaultMarkerTypes(present) : insertDefaultMarwelUsers(present);
}

int MarwelDBLayoutCreator::createMarwelDatabaseLayout(QString &error)
{
    if (addMarwelDBVersionTable() != 0) {
        error = versionTable().layoutError;
        qCritical().noquote() << error;
        return -1;
    }
    for (const DBLayoutTable &table : tables()) {
        if (addTable(table) != 0) {
            error = table.layoutError;
            qCritical().noquote() << error;
            return -1;
        }
    }
    if (!addDefaultMontageEntries(error, montageFile)) {
        error = QStringLiteral("MarwelDBLayoutCreator::createMarwelDatabaseLayout: unable to "
                               "create default montages.");
        qCritical().noquote() << error;
        removeTablesCreatedInThisRun();
        return -1;
    }
    return 0;
}

int MarwelDBLayoutCreator::addMarwelDBVersionTable()
{
    // A version table without its row is what a run cut off between the two statements left;
    // it gets its row now, or the layout's version could never be read.
    bool tableExists = false;
    {
        QSqlQuery query(databaseConn->database);
        QString error;
        if (databaseConn->executeSelectQuery(QStringLiteral("SELECT * FROM marwel_dbVersion"), query,
                                             error)) {
            if (query.next()) return 0;
            tableExists = true;
        }
    }

    QString error;
    if (!tableExists &&
        !executeLayoutStatement(*databaseConn,
                                QStringLiteral("CREATE TABLE marwel_dbVersion (versionid INTEGER "
                                               "PRIMARY KEY, version VARCHAR(10))"),
                                error))
        return -1;

    int newId = -1;
    if (!databaseConn->executeInsertQuery(
            QStringLiteral("marwel_dbVersion"), false, QString(),
            {QStringLiteral("versionid"), QStringLiteral("version")},
            {QVariant(1), QVariant(DatabaseConn::currentDBVersion())}, newId, error)) {
        qCritical().noquote() << QStringLiteral("Insert query failed.") + error;
        if (!tableExists) removeDBLayoutTables(*databaseConn, kClassName, {&versionTable()});
        return -1;
    }
    return 0;
}

int MarwelDBLayoutCreator::insertDefaultMarwelUsers(const QStringList &present)
{
    const QStringList columns{QStringLiteral("settingKey"), QStringLiteral("settingValue")};
    const QString users[][2] = {
        {QStringLiteral("ViewerUserName"), QStringLiteral("MarwelViewer")},
        {QStringLiteral("ServerUserName"), QStringLiteral("MarwelServer")},
    };
    for (const auto &user : users) {
        if (present.contains(user[0])) continue;
        AES_Encrypt cipher;
        const QString value = cipher.encryptToBase64(user[1]);
        if (value.isEmpty()) {
            qCritical().noquote() << QStringLiteral("MarwelDBLayoutCreator::insertDefaultMarwelUsers() "
                                                    "- the user name setting '") +
                                         user[0] +
                                         QStringLiteral("' cannot be enciphered: the key file is not usable.");
            return -1;
        }
        int newId = -1;
        QString error;
        if (!databaseConn->executeInsertQuery(QStringLiteral("marwel_globalSettings"), false, QString(),
                                              columns, {QVariant(user[0]), QVariant(value)},
                                              newId, error)) {
            qCritical().noquote() << QStringLiteral("MarwelDBLayoutCreator::insertDefaultMarwelUsers() "
                                                    "- inserting the user name setting '") +
                                         user[0] +
                                         QStringLiteral("' failed. Last Error Message from DB: ") +
                                         error;
            return -1;
        }
    }
    return 0;
}

int MarwelDBLayoutCreator::insertDefaultMarkerTypes(const QStringList &present)
{
    const QStringList columns{QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"),
                              QStringLiteral("color"), QStringLiteral("selectionType")};
    for (const auto &row : kDefaultMarkerTypes) {
        if (present.contains(QString::fromUtf8(row[0]))) continue;
        int newId = -1;
        QString error;
        if (!databaseConn->executeInsertQuery(
                QStringLiteral("marwel_markerTypes"), false, QString(), columns,
                {QVariant(QString::fromUtf8(row[0])), QVariant(1), QVariant(QString::fromUtf8(row[1])),
                 QVariant(QStringLiteral("allChannels"))},
                newId, error)) {
            qCritical().noquote() << QStringLiteral("MarwelDBLayoutCreator::insertDefaultMarkerTypes() "
                                                    "- inserting the marker type '") +
                                         QString::fromUtf8(row[0]) +
                                         QStringLiteral("' failed. Last Error Message from DB: ") +
                                         error;
            return -1;
        }
    }
    return 0;
}

QString MarwelDBLayoutCreator::montageFilePath(const QString &montageFile)
{
    return MontageWriter::montageFilePath(montageFile, QStringLiteral("MarwelDefaultMontages.xml"));
}

bool MarwelDBLayoutCreator::addDefaultMontageEntries(QString &error, QString montageFile)
{
    Q_UNUSED(error)
    const QString path = montageFilePath(montageFile);
    if (path.isEmpty()) {
        qCritical().noquote() << QStringLiteral("MarwelDBLayoutCreator::addDefaultMontageEntries - "
                                                "the montage file name '") +
                                     montageFile +
                                     QStringLiteral("' leads out of the Resources folder.");
        return false;
    }
    MontageWriter montageWriter(databaseConn);
    if (!montageWriter.writeMontagesToDatabase(path, true)) {
        qCritical().noquote() << QStringLiteral("MarwelDBLayoutCreator::addDefaultMontageEntries - "
                                                "Function montageWriter.writeMontagesToDatabase() "
                                                "returned with error.");
        return false;
    }
    return true;
}

void MarwelDBLayoutCreator::removeTablesCreatedInThisRun()
{
    QVector<const DBLayoutTable *> montageTables;
    for (const DBLayoutTable *table : createdTables) {
        if (table->name.startsWith(QLatin1String("marwel_montage")) ||
            table->name == QLatin1String("marwel_signalTypes"))
            montageTables << table;
    }
    removeDBLayoutTables(*databaseConn, kClassName, montageTables);
}
