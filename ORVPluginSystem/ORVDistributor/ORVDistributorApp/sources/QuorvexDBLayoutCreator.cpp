/*
 * Describes the tables of this layout as data and creates them in a fixed order on the connected
 * database. createQuorvexDatabaseLayout walks the list from tables() through addTable, slips the
 * version table in after the first 18 and finally has the default montages written. The version
 * row is left to a separate call of addDBVersionRow, which the caller makes once everything else
 * is in place. Between these calls the object remembers which tables this run made and whether the
 * version row is still missing, so one object has to serve the whole run.
 */
#include "QuorvexDBLayoutCreator.h"

#include "AES_Encrypt.h"
#include "DatabaseConn.h"
#include "MontageWriter.h"

#include <QDebug>
#include <QSqlQuery>

namespace {

const QString kClassName = QStringLiteral("QuorvexDBLayoutCreator");

// The text stored with a table here is what createQuorvexDatabaseLayout hands to its caller when
// the step of that table fails; the database's own message is not part of it.
QString layoutError(const QString &tableName)
{
    return QStringLiteral("QuorvexDBLayoutCreator::createQuorvexDatabaseLayout: unable to create "
                          "database table '%1'.")
        .arg(tableName);
}

// Sets the fields that all tables of buildTables share. Indexes, a differing trigger spelling and
// default rows are added afterwards by those entries that need them. Four texts stand before the
// columns and two after them, and swapped ones would still compile, so their order needs care:
// name, step, operation stem, error name, then generator and trigger.
DBLayoutTable makeTable(const QString &name, const QString &stepName, const QString &operationStem,
                        const QString &errorName, const QVector<DBLayoutColumn> &columns,
                        const QString &generator, const QString &trigger)
{
    DBLayoutTable table;
    table.name = name;
    table.stepName = stepName;
    table.operationStem = operationStem;
    table.layoutError = layoutError(errorName);
    table.columns = columns;
    table.generator = generator;
    table.trigger = trigger;
    return table;
}

// The order of this list is the order of creation, and positions count:
// createQuorvexDatabaseLayout puts the version table after the first 18 entries. A table added
// among those changes the number to be used there. The numbers in the comments skip 19, which is
// the place of the version table.
QVector<DBLayoutTable> buildTables()
{
    using namespace DBLayoutColumns;
    // Type texts used by many columns below. A column whose type differs between the databases
    // goes through perDialect instead.
    const QString integer = QStringLiteral("INTEGER");
    const QString real = QStringLiteral("FLOAT");
    const QString varchar28 = QStringLiteral("VARCHAR(28)");
    const QString varchar30 = QStringLiteral("VARCHAR(30)");
    const QString varchar15 = QStringLiteral("VARCHAR(15)");
    const QString varchar20 = QStringLiteral("VARCHAR(20)");

    QVector<DBLayoutTable> tables;

    // 1: patients
    tables << makeTable(QStringLiteral("patients"), QStringLiteral("addPatientsTable"),
                        QStringLiteral("createPatientsTable"), QStringLiteral("patients"),
                        {key(QStringLiteral("patientID")), longText(QStringLiteral("patientlabel")),
                         longText(QStringLiteral("forename")), longText(QStringLiteral("surname")),
                         longText(QStringLiteral("birthdate"))},
                        QStringLiteral("PATIENTID_GEN"), QStringLiteral("BI_PATIENTID"));

    // 2: sessions
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("sessions"), QStringLiteral("addSessionsTable"),
            QStringLiteral("createSessionsTable"), QStringLiteral("sessions"),
            {key(QStringLiteral("sessionID")), plain(QStringLiteral("patientID"), integer),
             longText(QStringLiteral("sessionlabel")), longText(QStringLiteral("sessiondate")),
             longText(QStringLiteral("referenceElectrode")),
             plain(QStringLiteral("onlineFlag"), QStringLiteral("CHAR"))},
            QStringLiteral("SESSIONID_GEN"), QStringLiteral("BI_SESSIONID"));
        // The spelling differs from the generator's name above in case alone, which Firebird
        // ignores in unquoted names. The same holds for the other tables that set this field.
        t.triggerGenerator = QStringLiteral("sessionID_GEN");
        // Firebird wants index names to be unique in the whole database, hence the table tag in
        // "idxPat_". MySQL and SQL Server keep them per table, so the bare column name can serve
        // there for many tables.
        t.firebirdIndexes << QStringLiteral("CREATE INDEX idxPat_patientID on SESSIONS(patientID)");
        t.mySqlIndexColumns << QStringLiteral("patientID");
        t.sqlServerIndexes << QStringLiteral("CREATE INDEX patientID on sessions(patientID)");
        tables << t;
    }

    // 3: fileassociations
    {
        // A file path may be stored once, and each database gets that rule in its own way:
        // Firebird through a unique index, SQL Server through UNIQUE in the column type, MySQL
        // through a unique index made after the table. A change to the rule has to be made in all
        // three places.
        DBLayoutTable t = makeTable(
            QStringLiteral("fileassociations"), QStringLiteral("addFileAssocTable"),
            QStringLiteral("createFileAssocTable"), QStringLiteral("fileassociations"),
            {key(QStringLiteral("fileassocid")), plain(QStringLiteral("sessionid"), integer),
             perDialect(QStringLiteral("filepath"), QStringLiteral("VARCHAR(1000)"),
                        QLatin1String(kCaseSensitivePathText), QStringLiteral("VARCHAR(1000) UNIQUE")),
             plain(QStringLiteral("startTime"), varchar30),
             plain(QStringLiteral("modality"), varchar15),
             plain(QStringLiteral("samplingRate"), varchar20),
             plain(QStringLiteral("numberOfSamples"), integer),
             longText(QStringLiteral("channelLabels")), longText(QStringLiteral("channelTypes")),
             longText(QStringLiteral("referenceLabels")),
             plain(QStringLiteral("cacheState"), integer),
             plain(QStringLiteral("calculationState"), integer)},
            QStringLiteral("FILEASSOCID_GEN"), QStringLiteral("BI_FILEASSOCID"));
        t.triggerGenerator = QStringLiteral("fileassocid_GEN");
        t.firebirdIndexes
            << QStringLiteral("CREATE UNIQUE INDEX idxFA_filepath on FILEASSOCIATIONS(filepath)")
            << QStringLiteral("CREATE INDEX idxFA_sessionid on FILEASSOCIATIONS(sessionid)");
        t.mySqlIndexColumns << QStringLiteral("sessionid");
        // The MySQL index covers the first 767 characters of a column, so two paths that are equal
        // up to there count as duplicates.
        t.mySqlStatementsAfterTable
            << QStringLiteral("CREATE UNIQUE INDEX filepath on fileassociations(filepath(767))");
        t.sqlServerIndexes << QStringLiteral("CREATE INDEX sessionid on fileassociations(sessionid)");
        tables << t;
    }

    // 4: markers
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("markers"), QStringLiteral("addMarkersTable"),
            QStringLiteral("createMarkers"), QStringLiteral("markers"),
            {key(QStringLiteral("markerid")), plain(QStringLiteral("markertypeid"), integer),
             plain(QStringLiteral("montageid"), integer),
             plain(QStringLiteral("sessionWorkUpId"), integer),
             plain(QStringLiteral("beginTime"), varchar28),
             plain(QStringLiteral("endTime"), varchar28), longText(QStringLiteral("comment")),
             plain(QStringLiteral("visible"), integer), plain(QStringLiteral("deleted"), integer),
             longText(QStringLiteral("channelInfo")),
             plain(QStringLiteral("creationtimeStamp"), varchar28),
             plain(QStringLiteral("isFromFile"), integer)},
            QStringLiteral("MARKERSID_GEN"), QStringLiteral("BI_MARKERSID"));
        t.triggerGenerator = QStringLiteral("markersid_GEN");
        // One list drives the indexes of all three databases, so a column added here is indexed
        // everywhere.
        const QStringList indexed{QStringLiteral("markertypeid"), QStringLiteral("montageid"),
                                  QStringLiteral("sessionWorkUpId"), QStringLiteral("visible"),
                                  QStringLiteral("deleted")};
        for (const QString &column : indexed) {
            // arg() replaces both places of %1: "visible" gives "CREATE INDEX idxMARKER_visible on
            // MARKERS(visible)".
            t.firebirdIndexes << QStringLiteral("CREATE INDEX idxMARKER_%1 on MARKERS(%1)").arg(column);
            t.mySqlIndexColumns << column;
            t.sqlServerIndexes << QStringLiteral("CREATE INDEX %1 on markers(%1)").arg(column);
        }
        tables << t;
    }

    // 5: markerTypes, with the default marker types
    {
        // The colour is kept as text of the form "red,green,blue". The longest value,
        // "255,255,255", has 11 characters and fits into the 15 of the column.
        DBLayoutTable t = makeTable(
            QStringLiteral("markerTypes"), QStringLiteral("addMarkerTypesTable"),
            QStringLiteral("createMarkerTypes"), QStringLiteral("markertypes"),
            {key(QStringLiteral("markertypeid")), longText(QStringLiteral("markerTypeName")),
             plain(QStringLiteral("isDefaultUndefined"), integer),
             plain(QStringLiteral("color"), varchar15),
             plain(QStringLiteral("selectionType"), varchar20)},
            QStringLiteral("MARKERTYPEID_GEN"), QStringLiteral("BI_MARKERTYPEID"));
        t.triggerGenerator = QStringLiteral("markertypeid_GEN");
        // Tells addTable to fill the table from kDefaultMarkerTypes when it is new, and to add
        // missing types when a creation never ended.
        t.defaultRows = DBLayoutDefaultRows::MarkerTypes;
        tables << t;
    }

    // 6: globalSettings, with the user-management row
    {
        // Settings are rows of key and value. A key has room for 20 characters; "UserManagement",
        // the one written by default, takes 14.
        DBLayoutTable t = makeTable(
            QStringLiteral("globalSettings"), QStringLiteral("addGlobalSettings"),
            QStringLiteral("createGlobalSettings"), QStringLiteral("globalSettings"),
            {key(QStringLiteral("settingID")), plain(QStringLiteral("settingKey"), varchar20),
             longText(QStringLiteral("settingValue"))},
            QStringLiteral("GLOBALSETTINGSID_GEN"), QStringLiteral("BI_GLOBALSETTINGSID"));
        // Selects insertDefaultUserManagement in addTable.
        t.defaultRows = DBLayoutDefaultRows::UserSettings;
        tables << t;
    }

    // 7: SessionsWorkedUp
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("SessionsWorkedUp"), QStringLiteral("addSessionsWorkedUpTable"),
            QStringLiteral("createSessionsWorkedUp"), QStringLiteral("SessionsWorkedUp"),
            {key(QStringLiteral("sessionWorkUpID")), plain(QStringLiteral("sessionID"), integer),
             longText(QStringLiteral("sessionIDString")),
             plain(QStringLiteral("pluginName"), varchar30),
             plain(QStringLiteral("processedBegin"), varchar30),
             plain(QStringLiteral("processedEnd"), varchar30),
             plain(QStringLiteral("isCalculating"), integer),
             plain(QStringLiteral("stillAliveTimeStamp"), varchar30),
             plain(QStringLiteral("lastResultTimeStamp"), varchar30),
             plain(QStringLiteral("referenceElectrode"), varchar15),
             longText(QStringLiteral("pluginInfoVersionID")),
             longText(QStringLiteral("parameterBlocks")), longText(QStringLiteral("hostName"))},
            QStringLiteral("SESSIONWORKEDUPID_GEN"), QStringLiteral("BI_SESSIONWORKEDUPID"));
        // The trigger spells its table differently from the name above, but again in case alone.
        t.triggerTable = QStringLiteral("SESSIONsWORKEDUP");
        t.triggerGenerator = QStringLiteral("sessionworkedupid_GEN");
        t.firebirdIndexes << QStringLiteral("CREATE INDEX idx2_sessionID on SESSIONSWORKEDUP(sessionID)");
        t.mySqlIndexColumns << QStringLiteral("sessionID");
        t.sqlServerIndexes << QStringLiteral("CREATE INDEX sessionID on SessionsWorkedUp(sessionID)");
        tables << t;
    }

    // 8: ProcessedRanges
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("ProcessedRanges"), QStringLiteral("addProcessedRangesTable"),
            QStringLiteral("createProcessedRanges"), QStringLiteral("ProcessedRanges"),
            {key(QStringLiteral("procRangeID")), plain(QStringLiteral("sessionWorkUpID"), integer),
             plain(QStringLiteral("rangeBeginStr"), varchar30),
             plain(QStringLiteral("rangeEndStr"), varchar30),
             plain(QStringLiteral("rangeBegin"), real), plain(QStringLiteral("rangeEnd"), real)},
            QStringLiteral("PROCESSEDRANGESID_GEN"), QStringLiteral("BI_procRangeID"));
        t.firebirdIndexes << QStringLiteral(
            "CREATE INDEX idxPROCR_sessionWorkUpID on PROCESSEDRANGES(sessionWorkUpID)");
        t.mySqlIndexColumns << QStringLiteral("sessionWorkUpID");
        t.sqlServerIndexes << QStringLiteral(
            "CREATE INDEX sessionWorkUpID on ProcessedRanges(sessionWorkUpID)");
        tables << t;
    }

    // 9: timeSeriesMetaData
    {
        // Built ahead of the list because the flag has to be set on the finished column. OFFSET is
        // a word of SQL itself, which is why this column is marked and its neighbours are not.
        DBLayoutColumn offset = plain(QStringLiteral("offset"), real);
        offset.reservedWord = true;
        DBLayoutTable t = makeTable(
            QStringLiteral("timeSeriesMetaData"), QStringLiteral("addTimeSeriesMetaDataTable"),
            QStringLiteral("createTimeSeriesMetaData"), QStringLiteral("TimeSeriesMetaData"),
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
            QStringLiteral("entryIDHR_GEN"), QStringLiteral("BI_entryIDHR"));
        t.firebirdIndexes << QStringLiteral("CREATE INDEX idxHR_entryID on TIMESERIESMETADATA(entryID)");
        // A second Firebird index on the key, made after the trigger. Its name carries no table
        // tag, so no other Firebird index in this database may be called "entryID".
        t.firebirdIndexesAfterTrigger
            << QStringLiteral("CREATE INDEX entryID on TIMESERIESMETADATA(entryID)");
        t.mySqlIndexColumns << QStringLiteral("entryID");
        tables << t;
    }

    // 10: KalvoMarkers
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("KalvoMarkers"), QStringLiteral("addKalvoMarkersTable"),
            QStringLiteral("createKalvoMarkersTable"), QStringLiteral("KalvoMarkers"),
            {key(QStringLiteral("kalvoResultID")), plain(QStringLiteral("sessionWorkUpID"), integer),
             plain(QStringLiteral("markerID"), integer),
             plain(QStringLiteral("spikeType"), varchar15),
             plain(QStringLiteral("plusWave"), integer), plain(QStringLiteral("amplitude"), real),
             longText(QStringLiteral("channelPos")), longText(QStringLiteral("channelNeg")),
             plain(QStringLiteral("clusterID"), integer),
             plain(QStringLiteral("localisation"), integer),
             plain(QStringLiteral("beginTime"), real), plain(QStringLiteral("endTime"), real),
             plain(QStringLiteral("spikePeakTime"), real),
             longText(QStringLiteral("potentialField")), plain(QStringLiteral("isEnabled"), integer),
             plain(QStringLiteral("spikeEEGID"), integer)},
            QStringLiteral("kalvoResultID_GEN"), QStringLiteral("BI_kalvoResultID"));
        // Serves Firebird and MySQL; SQL Server has its own list below.
        const QStringList indexed{QStringLiteral("sessionWorkUpID"), QStringLiteral("markerID"),
                                  QStringLiteral("spikeEEGID"), QStringLiteral("beginTime"),
                                  QStringLiteral("endTime")};
        for (const QString &column : indexed) {
            t.firebirdIndexes
                << QStringLiteral("CREATE INDEX idxKVMARKER_%1 on KALVOMARKERS(%1)").arg(column);
            t.mySqlIndexColumns << column;
        }
        // The same five columns as above in another sequence, so the databases differ in the order
        // of index creation and not in what is indexed. A new indexed column has to go into both
        // lists.
        const QStringList sqlServerOrder{QStringLiteral("sessionWorkUpID"), QStringLiteral("spikeEEGID"),
                                         QStringLiteral("markerID"), QStringLiteral("beginTime"),
                                         QStringLiteral("endTime")};
        for (const QString &column : sqlServerOrder)
            t.sqlServerIndexes << QStringLiteral("CREATE INDEX %1 on KalvoMarkers(%1)").arg(column);
        tables << t;
    }

    // 11: KalvoMarkerSpikeEEGBlobs
    tables << makeTable(QStringLiteral("KalvoMarkerSpikeEEGBlobs"),
                        QStringLiteral("addKalvoMarkerSpikeEEGBlobs"),
                        QStringLiteral("createKalvoMarkerSpikeEEGBlobsTable"),
                        QStringLiteral("KalvoMarkerSpikeEEGBlobs"),
                        {key(QStringLiteral("spikeEEGBlobsID")), binary(QStringLiteral("rawEEG")),
                         binary(QStringLiteral("prepareEEG"))},
                        QStringLiteral("spikeEEGBlobsID_GEN"), QStringLiteral("BI_spikeEEGBlobsID"));

    // 12: KalvoClusters
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("KalvoClusters"), QStringLiteral("addKalvoClustersTable"),
            QStringLiteral("createKalvoClustersTable"), QStringLiteral("KalvoClusters"),
            {key(QStringLiteral("clusterID")), plain(QStringLiteral("sessionWorkUpID"), integer),
             plain(QStringLiteral("clusterIdx"), integer),
             plain(QStringLiteral("clusterLabel"), varchar30),
             plain(QStringLiteral("clusterType"), varchar15),
             plain(QStringLiteral("isEnabled"), integer)},
            QStringLiteral("clusterID_GEN"), QStringLiteral("BI_clusterID"));
        t.firebirdIndexes << QStringLiteral(
            "CREATE INDEX idxKVC_sessionWorkUpID on KALVOCLUSTERS(sessionWorkUpID)");
        t.mySqlIndexColumns << QStringLiteral("sessionWorkUpID");
        t.sqlServerIndexes << QStringLiteral(
            "CREATE INDEX sessionWorkUpID on KalvoClusters(sessionWorkUpID)");
        tables << t;
    }

    // 13: acnsMarkers
    {
        // The key is called markerid as in the markers table, but it comes from a generator of its
        // own. Equal numbers in the two tables do not mean the same marker.
        DBLayoutTable t = makeTable(
            QStringLiteral("acnsMarkers"), QStringLiteral("addAcnsMarkersTable"),
            QStringLiteral("createAcnsMarkersTable"), QStringLiteral("AcnsMarkers"),
            {key(QStringLiteral("markerid")), plain(QStringLiteral("sessionWorkUpID"), integer),
             plain(QStringLiteral("beginTime"), real),
             plain(QStringLiteral("beginString"), varchar28), plain(QStringLiteral("endTime"), real),
             plain(QStringLiteral("endString"), varchar28), longText(QStringLiteral("posLabels")),
             longText(QStringLiteral("negLabels")), plain(QStringLiteral("amplitude"), real),
             plain(QStringLiteral("frequency"), real),
             plain(QStringLiteral("ACNSModFreqStr"), varchar20),
             plain(QStringLiteral("ACNSMT1"), QStringLiteral("VARCHAR(10)")),
             plain(QStringLiteral("ACNSMT2"), QStringLiteral("VARCHAR(10)")),
             plain(QStringLiteral("orientation"), QStringLiteral("VARCHAR(3)")),
             plain(QStringLiteral("nWaves"), integer)},
            QStringLiteral("acnsMarkers_GEN"), QStringLiteral("BI_acnsMarkers"));
        t.firebirdIndexes << QStringLiteral(
            "CREATE INDEX idxACNS_sessionWorkUpID on ACNSMARKERS(sessionWorkUpID)");
        t.mySqlIndexColumns << QStringLiteral("sessionWorkUpID");
        t.sqlServerIndexes << QStringLiteral(
            "CREATE INDEX sessionWorkUpID on acnsMarkers(sessionWorkUpID)");
        tables << t;
    }

    // 14: acnsicubgMarkers; meanAmpL exists on SQL Server only
    {
        // The empty type texts given for meanAmpL leave the column out on the first two databases
        // of perDialect; the third type is the one for SQL Server. Statements that name this
        // column therefore cannot be shared by all databases.
        DBLayoutTable t = makeTable(
            QStringLiteral("acnsicubgMarkers"), QStringLiteral("addAcnsicubgMarkersTable"),
            QStringLiteral("createAcnsicubgMarkersTable"), QStringLiteral("AcnsicubgMarkers"),
            {key(QStringLiteral("markerid")), plain(QStringLiteral("sessionWorkUpID"), integer),
             plain(QStringLiteral("beginTime"), real),
             plain(QStringLiteral("beginString"), varchar28), plain(QStringLiteral("endTime"), real),
             plain(QStringLiteral("endString"), varchar28), plain(QStringLiteral("voltage"), real),
             plain(QStringLiteral("voltagePerc"), real),
             plain(QStringLiteral("continuityIndex"), integer),
             plain(QStringLiteral("suppressionFlag"), QStringLiteral("INT")),
             plain(QStringLiteral("voltageIBI"), real), plain(QStringLiteral("voltageBurst"), real),
             plain(QStringLiteral("Tibi"), real), plain(QStringLiteral("Tburst"), real),
             plain(QStringLiteral("freqDeltaPerc"), real),
             plain(QStringLiteral("freqThetaPerc"), real),
             plain(QStringLiteral("freqAlphaPerc"), real),
             plain(QStringLiteral("freqBetaPerc"), real),
             plain(QStringLiteral("ampDeltaIndex"), integer),
             plain(QStringLiteral("ampThetaIndex"), integer),
             plain(QStringLiteral("ampAlphaIndex"), integer),
             plain(QStringLiteral("ampBetaIndex"), integer),
             perDialect(QStringLiteral("meanAmpL"), QString(), QString(), real)},
            QStringLiteral("acnsicubgMarkers_GEN"), QStringLiteral("BI_acnsicubgMarkers"));
        t.firebirdIndexes << QStringLiteral(
            "CREATE INDEX idxICU_sessionWorkUpID on ACNSICUBGMARKERS(sessionWorkUpID)");
        t.mySqlIndexColumns << QStringLiteral("sessionWorkUpID");
        t.sqlServerIndexes << QStringLiteral(
            "CREATE INDEX sessionWorkUpID on acnsicubgMarkers(sessionWorkUpID)");
        tables << t;
    }

    // 15-17: interval results of one shape
    struct IntervalTable
    {
        // The rows below fill these members by position, so a change of order here has to be
        // repeated in each row. resultColumn becomes the name of the binary column, and tag goes
        // into the name of the Firebird index.
        const char *name, *stepName, *stem, *resultColumn, *generator, *trigger, *tag;
        // False for heartRateResults, for which no SQL Server index statement is produced.
        bool sqlServerIndex;
    };
    const IntervalTable intervalTables[] = {
        {"aEEGResults", "addAEEGResultsTable", "createAEEGResultsTable", "result", "resultID_GEN",
         "BI_resultID", "AEEG", true},
        {"heartRateResults", "addHeartRateResultsTable", "createHeartRateResultsTable",
         "heartRateResult", "resultIDHR_GEN", "BI_resultIDHR", "HR", false},
        {"seizureICUResults", "addseizureICUResultsTable", "createseizureICUResultsTable", "result",
         "resultIDSZ_GEN", "BI_resultIDSZ", "SZICU", true},
    };
    for (const IntervalTable &it : intervalTables) {
        const QString name = QString::fromLatin1(it.name);
        // The table name doubles as the name in the error text.
        DBLayoutTable t = makeTable(
            name, QString::fromLatin1(it.stepName), QString::fromLatin1(it.stem), name,
            {key(QStringLiteral("resultID")), plain(QStringLiteral("sessionWorkUpID"), integer),
             plain(QStringLiteral("timeIdx"), integer), binary(QString::fromLatin1(it.resultColumn))},
            QString::fromLatin1(it.generator), QString::fromLatin1(it.trigger));
        // Tag "HR" with heartRateResults gives "CREATE INDEX idxHR_sessionWorkUpID on
        // HEARTRATERESULTS(sessionWorkUpID)". timeSeriesMetaData uses the same tag with another
        // column, idxHR_entryID, so the names stay distinct. A new row needs a tag that keeps them
        // so.
        t.firebirdIndexes << QStringLiteral("CREATE INDEX idx%1_sessionWorkUpID on %2(sessionWorkUpID)")
                                 .arg(QString::fromLatin1(it.tag), name.toUpper());
        t.mySqlIndexColumns << QStringLiteral("sessionWorkUpID");
        if (it.sqlServerIndex)
            t.sqlServerIndexes
                << QStringLiteral("CREATE INDEX sessionWorkUpID on %1(sessionWorkUpID)").arg(name);
        // Takes the bare name "sessionWorkUpID" for Firebird. As index names are unique per
        // database there, a second table in this list could not do the same, and its creation
        // would fail at that statement.
        if (name == QLatin1String("heartRateResults"))
            t.firebirdIndexesAfterTrigger << QStringLiteral(
                "CREATE INDEX sessionWorkUpID on HEARTRATERESULTS(sessionWorkUpID)");
        tables << t;
    }

    // 18: ossingResults
    {
        DBLayoutTable t = makeTable(
            QStringLiteral("ossingResults"), QStringLiteral("addOssingResultsTable"),
            QStringLiteral("createOssingResultsTable"), QStringLiteral("ossingResults"),
            {key(QStringLiteral("resultID")), plain(QStringLiteral("sessionWorkUpID"), integer),
             plain(QStringLiteral("interburstBegin"), real),
             plain(QStringLiteral("interburstDuration"), real),
             plain(QStringLiteral("burstDuration"), real), plain(QStringLiteral("BGClass"), integer),
             plain(QStringLiteral("location"), integer), plain(QStringLiteral("burstVoltage"), real),
             plain(QStringLiteral("interburstVoltage"), real),
             plain(QStringLiteral("burstVoltageRaw"), real)},
            QStringLiteral("resultIDOSR_GEN"), QStringLiteral("BI_resultIDOSR"));
        t.firebirdIndexes << QStringLiteral(
            "CREATE INDEX idxOSR_sessionWorkUpID on OSSINGRESULTS(sessionWorkUpID)");
        t.mySqlIndexColumns << QStringLiteral("sessionWorkUpID");
        tables << t;
    }

    // 20: montages
    tables << makeTable(QStringLiteral("montages"), QStringLiteral("addMontagesTable"),
                        QStringLiteral("createMontagesTable"), QStringLiteral("Montages"),
                        {key(QStringLiteral("montageID")), plain(QStringLiteral("montageOrder"), integer),
                         plain(QStringLiteral("montageDeleted"), integer),
                         longTextNotNull(QStringLiteral("montageName")),
                         longText(QStringLiteral("montageDescription")),
                         plain(QStringLiteral("montageEnabled"), QStringLiteral("CHAR(1)"))},
                        QStringLiteral("MONTAGEID_GEN"), QStringLiteral("BI_MONTAGEID"));

    // 21-23: the montage's chains, references and signal types, each indexed by montage
    struct MontagePart
    {
        // Held by value: the loop below completes this copy and then appends it to the list.
        DBLayoutTable table;
        const char *tag;
    };
    QVector<MontagePart> montageParts;
    // montageChainReference and montageChainSignalType hold keys of the two tables that follow, or
    // 0 for none, as MontageWriter stores them. They are plain integers here, so it is up to the
    // writing code to keep them pointing at existing rows.
    montageParts << MontagePart{
        makeTable(QStringLiteral("montageChains"), QStringLiteral("addMontageChainsTable"),
                  QStringLiteral("createMontageChainsTable"), QStringLiteral("MontageChains"),
                  {key(QStringLiteral("montageChainID")), plain(QStringLiteral("montageID"), integer),
                   plain(QStringLiteral("montageChainOrder"), integer),
                   plain(QStringLiteral("montageChainDeleted"), integer),
                   longText(QStringLiteral("montageChainType")),
                   longText(QStringLiteral("montageChainElectrodes")),
                   plain(QStringLiteral("montageChainReference"), integer),
                   plain(QStringLiteral("montageChainSignalType"), integer),
                   plain(QStringLiteral("montageChainColor"), varchar20)},
                  QStringLiteral("MONTAGECHAINID_GEN"), QStringLiteral("BI_MONTAGECHAINID")),
        "MONCH"};
    montageParts << MontagePart{
        makeTable(QStringLiteral("montageReferences"), QStringLiteral("addMontageReferencesTable"),
                  QStringLiteral("createMontageReferencesTable"),
                  QStringLiteral("MontageReferences"),
                  {key(QStringLiteral("referenceID")), plain(QStringLiteral("montageID"), integer),
                   plain(QStringLiteral("referenceDeleted"), integer),
                   longText(QStringLiteral("referenceName")),
                   longText(QStringLiteral("referenceType")),
                   longText(QStringLiteral("referenceElectrodes"))},
                  QStringLiteral("REFERENCEID_GEN"), QStringLiteral("BI_REFERENCEID")),
        "MONREF"};
    montageParts << MontagePart{
        makeTable(QStringLiteral("signalTypes"), QStringLiteral("addSignalTypesTable"),
                  QStringLiteral("createSignalTypesTable"), QStringLiteral("SignalTypes"),
                  {key(QStringLiteral("signalTypesID")), plain(QStringLiteral("montageID"), integer),
                   plain(QStringLiteral("signalTypeDeleted"), integer),
                   longText(QStringLiteral("signalType")), plain(QStringLiteral("scaling"), real)},
                  QStringLiteral("SIGNALTYPESID_GEN"), QStringLiteral("BI_SIGNALTYPESID")),
        "MONSIG"};
    // A reference is needed, since the indexes are added to the part's own table before that table
    // is copied into the list. The parts keep the order in which they were appended: chains,
    // references, signal types.
    for (MontagePart &part : montageParts) {
        DBLayoutTable &t = part.table;
        // For the signal types this gives "CREATE INDEX idxMONSIG_montageID on
        // SIGNALTYPES(montageID)".
        t.firebirdIndexes << QStringLiteral("CREATE INDEX idx%1_montageID on %2(montageID)")
                                 .arg(QString::fromLatin1(part.tag), t.name.toUpper());
        t.mySqlIndexColumns << QStringLiteral("montageID");
        t.sqlServerIndexes << QStringLiteral("CREATE INDEX montageID on %1(montageID)").arg(t.name);
        tables << t;
    }

    return tables;
}

// The rows of a new marker-type table: name and colour; every type is a default one that
// covers all channels.
const char *const kDefaultMarkerTypes[][2] = {
    {"Spike-Kalvo", "150,195,205"},        {"Seizure-rhythmic", "255,120,0"},
    {"Seizure-rhythmic +", "255,170,0"},   {"Seizure-highSens", "255,120,0"},
    {"Seizure-tachycardia", "100,100,100"}, {"Seizure-tonic", "150,0,0"},
    {"Tovrane-rhythmic", "255,120,0"},     {"Tovrane-rhythmic +", "255,170,0"},
    {"Tovrane-tachycardia", "100,100,100"}, {"Tovrane-tonic", "150,0,0"},
    {"Seizure AC", "255,232,115"},         {"Seizure ESE", "255,157,115"},
};

}  // namespace

// The connection is borrowed and has to outlive the creator.
QuorvexDBLayoutCreator::QuorvexDBLayoutCreator(DatabaseConn *databaseConn, QString montageFile)
    : databaseConn(databaseConn), montageFile(std::move(montageFile))
{
}

// Built at the first call and the same object from then on. That matters beyond speed:
// createdTables and the table check in ORVDatabaseCreator keep pointers into this list, which
// would dangle if it were returned by value or rebuilt.
const QVector<DBLayoutTable> &QuorvexDBLayoutCreator::tables()
{
    static const QVector<DBLayoutTable> all = buildTables();
    return all;
}

// Describes the version table for error texts and for its removal. It has no columns, because
// addDBVersionTable creates the table with a statement of its own, and it is not part of tables(),
// so loops over that list do not touch it.
const DBLayoutTable &QuorvexDBLayoutCreator::versionTable()
{
    static const DBLayoutTable version = [] {
        DBLayoutTable t;
        t.name = QStringLiteral("dbVersion");
        t.stepName = QStringLiteral("addDBVersionTable");
        t.layoutError = layoutError(QStringLiteral("DBVersion"));
        return t;
    }();
    return version;
}

// Runs the step of one table and sees to its default rows. A new table gets them through the
// callback handed to the step. A table that was already there is completed only when
// setCompletesDefaultRows asked for it, that is, in a database where no creation has ever ended.
int QuorvexDBLayoutCreator::addTable(const DBLayoutTable &table)
{
    bool created = false;
    const int result = runDBLayoutTableStep(
        *databaseConn, kClassName, table,
        [this, &table]() {
            // Whatever is not MarkerTypes is taken as the user-management entry. A third kind of
            // default rows would need its own branch here and in the completing part below.
            return table.defaultRows == DBLayoutDefaultRows::MarkerTypes
                       ? insertDefaultMarkerTypes()
                       : insertDefaultUserManagement();
        },
        created);
    // Noted before the result is looked at, so a table made in this run is on record even when a
    // later part of its step failed.
    if (created) createdTables << &table;
    // Going on from here means that the table existed before, that completion is wanted and that
    // the table has default rows. In the other cases the step has already done all there is to do.
    if (result != 0 || created || !completesDefaultRows || table.defaultRows == DBLayoutDefaultRows::None)
        return result;

    // The rows a cut-off run did not write; those it wrote keep their keys.
    const bool markerTypes = table.defaultRows == DBLayoutDefaultRows::MarkerTypes;
    QStringList present;
    // Collects the names already stored, so that the insert methods can leave them out. If an
    // earlier run stopped after 5 of the 12 marker types, present holds those 5 and the other 7
    // are added. A failure to read them ends the step, since inserting blindly could store a type
    // twice.
    if (!readKeptDefaultRows(*databaseConn, kClassName, table,
                             markerTypes ? QStringLiteral("SELECT markerTypeName FROM markerTypes")
                                         : QStringLiteral("SELECT settingKey FROM globalSettings"),
                             present))
        return -1;
    return markerTypes ? insertDefaultMarkerTypes(present) : insertDefaultUserManagement(present);
}

// Returns 0 when the tables and default montages are in place and -1 with error set otherwise.
// Success does not yet make the database current: the version row is still to be written through
// addDBVersionRow.
int QuorvexDBLayoutCreator::createQuorvexDatabaseLayout(QString &error)
{
    const QVector<DBLayoutTable> &all = tables();
    // Steps 1-18 are the tables before the version table, 20-23 the montage tables after it.
    const int tablesBeforeVersion = 18;
    for (int i = 0; i < all.size(); ++i) {
        // The list has 22 entries, numbered from 0. Entries 0 to 17 are steps 1 to 18; at index
        // 18, the montages, the version table is made first as step 19.
        if (i == tablesBeforeVersion && addDBVersionTable() != 0) {
            error = versionTable().layoutError;
            qCritical().noquote() << error;
            return -1;
        }
        // A failing table ends the walk at once. Tables made before it are not removed here; that
        // is left to the caller's rollback or to a later run, which finds them and goes on.
        if (addTable(all.at(i)) != 0) {
            error = all.at(i).layoutError;
            qCritical().noquote() << error;
            return -1;
        }
    }

    // Runs after the loop because the writer fills all four montage tables and reads the first of
    // them to see whether montages are stored already.
    if (!addDefaultMontageEntries(error, montageFile)) {
        error = QStringLiteral("QuorvexDBLayoutCreator::createQuorvexDatabaseLayout: unable to "
                               "create default montages.");
        qCritical().noquote() << error;
        // Unlike a failing table step, this one cleans up after itself, as half-written montages
        // would keep a later run from writing the full set.
        removeTablesCreatedInThisRun();
        return -1;
    }
    return 0;
}

// Makes sure of the table and finds out whether its row is still to be written. With a row present
// both flags stay false; a table without a row sets versionRowMissing alone; a table made here
// sets both. The row itself is not written in this method.
int QuorvexDBLayoutCreator::addDBVersionTable()
{
    versionTableCreated = false;
    versionRowMissing = false;
    // A version table without its row is what a run cut off before its end left; it gets its
    // row with the rest, or the database could never become current.
    bool tableExists = false;
    {
        // The block ends this query before the table is created.
        QSqlQuery query(databaseConn->database);
        QString error;
        // A failed select is read as a missing table. Should it have failed for another reason
        // while the table exists, the CREATE TABLE below is refused and reports the error.
        if (databaseConn->executeSelectQuery(QStringLiteral("SELECT * FROM dbVersion"), query, error)) {
            if (query.next()) return 0;
            tableExists = true;
        }
    }

    QString error;
    // The column for the version has 10 characters, which limits the length of the text that
    // currentDBVersion() may return.
    if (!tableExists && !executeLayoutStatement(
            *databaseConn,
            QStringLiteral("CREATE TABLE dbVersion (versionid INTEGER PRIMARY KEY, version VARCHAR(10))"),
            error)) {
        qCritical().noquote() << QStringLiteral("QuorvexDBLayoutCreator::addDBVersionTable() - a "
                                                "query failed when creating tables. Last Error "
                                                "Message from DB: ") +
                                     error;
        return -1;
    }
    // ORVDatabaseCreator relies on this when a creation fails: only a version table made in this
    // run is dropped.
    versionTableCreated = !tableExists;
    versionRowMissing = true;
    return 0;
}

// Ends a creation by storing the current version. Called too early, it would mark an incomplete
// database as finished. When addDBVersionTable found a row, or a first call has already written
// one, it does nothing and returns 0.
int QuorvexDBLayoutCreator::addDBVersionRow(QString &error)
{
    if (!versionRowMissing) return 0;
    int newId = -1;
    QString insertError;
    // The key is given as 1 instead of being left to the database, so the primary key refuses a
    // second row from another creation.
    if (!databaseConn->executeInsertQuery(
            QStringLiteral("dbVersion"), false, QString(),
            {QStringLiteral("versionid"), QStringLiteral("version")},
            {QVariant(1), QVariant(DatabaseConn::currentDBVersion())}, newId, insertError)) {
        qCritical().noquote() << QStringLiteral("QuorvexDBLayoutCreator::addDBVersionTable() - a "
                                                "query failed when inserting into table. Last "
                                                "Error Message from DB: Insert query failed.") +
                                     insertError;
        error = versionTable().layoutError;
        qCritical().noquote() << error;
        return -1;
    }
    // Cleared after the insert has succeeded, so a failed call can be repeated.
    versionRowMissing = false;
    return 0;
}

// Writes the marker types whose names are not in present, in the order of kDefaultMarkerTypes; an
// empty list writes all twelve. The first refused row ends the method with -1. Rows written before
// it are left for the caller's rollback or for a later completing run.
int QuorvexDBLayoutCreator::insertDefaultMarkerTypes(const QStringList &present)
{
    const QStringList columns{QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"),
                              QStringLiteral("color"), QStringLiteral("selectionType")};
    QString error;
    for (const auto &row : kDefaultMarkerTypes) {
        // The comparison is exact, case included: a stored "seizure-tonic" would not stop
        // "Seizure-tonic" from being added.
        if (present.contains(QString::fromUtf8(row[0]))) continue;
        int newId = -1;
        // The keys are left to the database and not asked for, since nothing here refers to them.
        // A completed table may thus hold its types in another key order than a new one.
        if (!databaseConn->executeInsertQuery(
                QStringLiteral("markerTypes"), false, QString(), columns,
                {QVariant(QString::fromUtf8(row[0])), QVariant(1), QVariant(QString::fromUtf8(row[1])),
                 QVariant(QStringLiteral("allChannels"))},
                newId, error)) {
            qCritical().noquote() << QStringLiteral("QuorvexDBLayoutCreator::insertDefaultMarkerTypes() "
                                                    "- a query failed when inserting the marker "
                                                    "type entries. Last Error Message from DB: ") +
                                         error;
            return -1;
        }
    }
    return 0;
}

// Writes the single user-management entry in enciphered form. The cipher text is made before the
// insert, so an unusable key file fails the step without leaving a row behind.
int QuorvexDBLayoutCreator::insertDefaultUserManagement(const QStringList &present)
{
    // The key alone is compared: an entry that is there stays as it is, whatever its value.
    if (present.contains(QStringLiteral("UserManagement"))) return 0;
    AES_Encrypt cipher;
    const QString value = cipher.encryptToBase64(QStringLiteral("default;;"));
    if (value.isEmpty()) {
        // An unusable key file gives no cipher text; a NULL entry would read as tampered for good.
        qCritical().noquote() << QStringLiteral("QuorvexDBLayoutCreator::insertDefaultUserManagement() "
                                                "- the user management entry cannot be enciphered: the "
                                                "key file is not usable.");
        return -1;
    }
    int newId = -1;
    QString error;
    if (!databaseConn->executeInsertQuery(QStringLiteral("globalSettings"), false, QString(),
                                          {QStringLiteral("settingKey"), QStringLiteral("settingValue")},
                                          {QVariant(QStringLiteral("UserManagement")), QVariant(value)},
                                          newId, error)) {
        qCritical().noquote() << QStringLiteral("QuorvexDBLayoutCreator::insertDefaultUserManagement() "
                                                "- a query failed when inserting the user "
                                                "management entry. Last Error Message from DB: ") +
                                     error;
        return -1;
    }
    return 0;
}

// Adds this layout's default file name to the path rules of MontageWriter. An empty result for a
// refused name is passed through.
QString QuorvexDBLayoutCreator::montageFilePath(const QString &montageFile)
{
    return MontageWriter::montageFilePath(montageFile, QStringLiteral("DefaultMontages.xml"));
}

// Returns true also when montages were stored before, since the writer then has nothing to do. The
// reason for a failure goes to the log; createQuorvexDatabaseLayout sets the error text itself.
bool QuorvexDBLayoutCreator::addDefaultMontageEntries(QString &error, QString montageFile)
{
    Q_UNUSED(error)
    const QString path = montageFilePath(montageFile);
    // Tested here because an empty path would reach the writer as a file that cannot be read, and
    // the log would then give the wrong reason.
    if (path.isEmpty()) {
        qCritical().noquote() << QStringLiteral("QuorvexDBLayoutCreator::addDefaultMontageEntries - "
                                                "the montage file name '") +
                                     montageFile +
                                     QStringLiteral("' leads out of the Resources folder.");
        return false;
    }
    MontageWriter montageWriter(databaseConn);
    // False selects the tables without the "marwel_" prefix, which are the ones this class
    // creates.
    if (!montageWriter.writeMontagesToDatabase(path, false)) {
        qCritical().noquote() << QStringLiteral("QuorvexDBLayoutCreator::addDefaultMontageEntries - "
                                                "Function montageWriter.writeMontagesToDatabase() "
                                                "returned with error.");
        return false;
    }
    return true;
}

// Looks through the tables made in this run, so montage tables from an earlier run are left alone.
// Tables of this run that hold no montage data stay too, as a later run can go on from them.
void QuorvexDBLayoutCreator::removeTablesCreatedInThisRun()
{
    // The montage tables of this run may hold part of the default montages; a later run writes
    // montages only into an empty montage table, so tables that cannot be rolled back go.
    QVector<const DBLayoutTable *> montageTables;
    for (const DBLayoutTable *table : createdTables) {
        // The prefix catches montages, montageChains and montageReferences; signalTypes belongs to
        // them but has to be named. The test is case-sensitive, and a new montage table under
        // another kind of name would have to be added here.
        if (table->name.startsWith(QLatin1String("montage")) ||
            table->name == QLatin1String("signalTypes"))
            montageTables << table;
    }
    removeDBLayoutTables(*databaseConn, kClassName, montageTables);
}
