// The statements of the three dialects as text: SQL Server has no engine on this platform, so its
// statements are compared exactly; Firebird and MySQL are compared for the tables whose forms
// differ from the rest (the generator spellings, reserved column names, column order, prefix
// indexes). Also the order of the table steps and the choice of the montage file.
#include "ApplicationSubPath.h"
#include "ExpectedLayout.h"
#include "MarwelDBLayoutCreator.h"
#include "MontageWriter.h"
#include "QuorvexDBLayoutCreator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

const DBLayoutTable *findTable(const QString &name)
{
    for (const DBLayoutTable &t : QuorvexDBLayoutCreator::tables())
        if (t.name == name) return &t;
    for (const DBLayoutTable &t : MarwelDBLayoutCreator::tables())
        if (t.name == name) return &t;
    return nullptr;
}

// Whitespace carries no meaning in the statements.
QStringList normalised(const QStringList &statements)
{
    QStringList result;
    for (const QString &s : statements) result << s.simplified();
    return result;
}

struct StatementCase
{
    const char *table;
    SqlDialect dialect;
    QStringList expected;
};

}  // namespace

TEST(DBLayoutStatements, ExactTextPerDialect)
{
    const StatementCase cases[] = {
        {"patients",
         SqlDialect::SqlServer,
         {"CREATE TABLE patients (patientID INTEGER IDENTITY(1,1) PRIMARY KEY, patientlabel TEXT, "
          "forename TEXT, surname TEXT, birthdate TEXT)"}},
        {"fileassociations",
         SqlDialect::SqlServer,
         {"CREATE TABLE fileassociations (fileassocid INTEGER IDENTITY(1,1) PRIMARY KEY, sessionid "
          "INTEGER, filepath VARCHAR(1000) UNIQUE, startTime VARCHAR(30), modality VARCHAR(15), "
          "samplingRate VARCHAR(20), numberOfSamples INTEGER, channelLabels TEXT, channelTypes TEXT, "
          "referenceLabels TEXT, cacheState INTEGER, calculationState INTEGER)",
          "CREATE INDEX sessionid on fileassociations(sessionid)"}},
        {"KalvoMarkers",
         SqlDialect::SqlServer,
         {"CREATE TABLE KalvoMarkers (kalvoResultID INTEGER IDENTITY(1,1) PRIMARY KEY, "
          "sessionWorkUpID INTEGER, markerID INTEGER, spikeType VARCHAR(15), plusWave INTEGER, "
          "amplitude FLOAT, channelPos TEXT, channelNeg TEXT, clusterID INTEGER, localisation "
          "INTEGER, beginTime FLOAT, endTime FLOAT, spikePeakTime FLOAT, potentialField TEXT, "
          "isEnabled INTEGER, spikeEEGID INTEGER)",
          "CREATE INDEX sessionWorkUpID on KalvoMarkers(sessionWorkUpID)",
          "CREATE INDEX spikeEEGID on KalvoMarkers(spikeEEGID)",
          "CREATE INDEX markerID on KalvoMarkers(markerID)",
          "CREATE INDEX beginTime on KalvoMarkers(beginTime)",
          "CREATE INDEX endTime on KalvoMarkers(endTime)"}},
        {"acnsicubgMarkers",
         SqlDialect::SqlServer,
         {"CREATE TABLE acnsicubgMarkers (markerid INTEGER IDENTITY(1,1) PRIMARY KEY, "
          "sessionWorkUpID INTEGER, beginTime FLOAT, beginString VARCHAR(28), endTime FLOAT, "
          "endString VARCHAR(28), voltage FLOAT, voltagePerc FLOAT, continuityIndex INTEGER, "
          "suppressionFlag INT, voltageIBI FLOAT, voltageBurst FLOAT, Tibi FLOAT, Tburst FLOAT, "
          "freqDeltaPerc FLOAT, freqThetaPerc FLOAT, freqAlphaPerc FLOAT, freqBetaPerc FLOAT, "
          "ampDeltaIndex INTEGER, ampThetaIndex INTEGER, ampAlphaIndex INTEGER, ampBetaIndex "
          "INTEGER, meanAmpL FLOAT)",
          "CREATE INDEX sessionWorkUpID on acnsicubgMarkers(sessionWorkUpID)"}},
        {"timeSeriesMetaData",
         SqlDialect::SqlServer,
         {"CREATE TABLE timeSeriesMetaData (entryID INTEGER IDENTITY(1,1) PRIMARY KEY, "
          "sessionWorkUpID INTEGER, lastRecordIndex INTEGER, startTime VARCHAR(30), channelLabels "
          "TEXT, samplingRate FLOAT, scaling FLOAT, offset FLOAT, samplesPerRecord INTEGER, "
          "storageDataType VARCHAR(15), rowMajor INTEGER, timeIsHorizontal INTEGER, "
          "appSpecificInfo TEXT)"}},
        {"montages",
         SqlDialect::SqlServer,
         {"CREATE TABLE montages (montageID INTEGER IDENTITY(1,1) PRIMARY KEY, montageOrder INTEGER, "
          "montageDeleted INTEGER, montageName TEXT NOT NULL, montageDescription TEXT, "
          "montageEnabled CHAR(1))"}},
        {"marwel_ACNSMarkers",
         SqlDialect::SqlServer,
         {"CREATE TABLE marwel_ACNSMarkers (markerid INTEGER IDENTITY(1,1) PRIMARY KEY, "
          "sessionWorkUpID INTEGER, textmarkerID INTEGER, beginTime DOUBLE PRECISION, endTime "
          "DOUBLE PRECISION, ACNSMT2 CHAR)",
          "CREATE INDEX marwel_sessionWorkUpID on marwel_ACNSMarkers(sessionWorkUpID)",
          "CREATE INDEX marwel_textmarkerID on marwel_ACNSMarkers(textmarkerID)"}},
        {"marwel_EEGImages",
         SqlDialect::SqlServer,
         {"CREATE TABLE marwel_EEGImages (imageID INTEGER IDENTITY(1,1) PRIMARY KEY, eegImageInfoID "
          "INTEGER, orderIdx INTEGER, image VARBINARY(MAX))",
          "CREATE INDEX marwel_eegImageInfoID on marwel_EEGImages(eegImageInfoID)"}},
        {"marwel_markers",
         SqlDialect::SqlServer,
         {"CREATE TABLE marwel_markers (markerid INTEGER IDENTITY(1,1) PRIMARY KEY, markertypeid "
          "INTEGER, montageid INTEGER, sessionWorkUpId INTEGER, beginTime VARCHAR(28), endTime "
          "VARCHAR(28), comment TEXT, visible INTEGER, deleted INTEGER, channelInfo TEXT, "
          "creationtimeStamp VARCHAR(28), isFromFile INTEGER, rating INTEGER, selectionTimeDuration "
          "FLOAT)",
          "CREATE INDEX marwel_markertypeid on marwel_markers(markertypeid)",
          "CREATE INDEX marwel_montageid on marwel_markers(montageid)",
          "CREATE INDEX marwel_sessionWorkUpId on marwel_markers(sessionWorkUpId)",
          "CREATE INDEX marwel_visible on marwel_markers(visible)",
          "CREATE INDEX marwel_deleted on marwel_markers(deleted)",
          "CREATE INDEX marwel_rating on marwel_markers(rating)"}},
        {"patients",
         SqlDialect::Firebird,
         {"CREATE TABLE PATIENTS (patientID INTEGER PRIMARY KEY, patientlabel BLOB SUB_TYPE TEXT, "
          "forename BLOB SUB_TYPE TEXT, surname BLOB SUB_TYPE TEXT, birthdate BLOB SUB_TYPE TEXT)",
          "CREATE GENERATOR PATIENTID_GEN;", "SET GENERATOR PATIENTID_GEN TO 0;",
          "CREATE TRIGGER BI_PATIENTID FOR PATIENTS ACTIVE BEFORE INSERT POSITION 0 AS BEGIN if "
          "(NEW.patientID is NULL) then NEW.patientID = GEN_ID(PATIENTID_GEN, 1); END"}},
        {"SessionsWorkedUp",
         SqlDialect::Firebird,
         {"CREATE TABLE SESSIONSWORKEDUP (sessionWorkUpID INTEGER PRIMARY KEY, sessionID INTEGER, "
          "sessionIDString BLOB SUB_TYPE TEXT, pluginName VARCHAR(30), processedBegin VARCHAR(30), "
          "processedEnd VARCHAR(30), isCalculating INTEGER, stillAliveTimeStamp VARCHAR(30), "
          "lastResultTimeStamp VARCHAR(30), referenceElectrode VARCHAR(15), pluginInfoVersionID "
          "BLOB SUB_TYPE TEXT, parameterBlocks BLOB SUB_TYPE TEXT, hostName BLOB SUB_TYPE TEXT)",
          "CREATE INDEX idx2_sessionID on SESSIONSWORKEDUP(sessionID)",
          "CREATE GENERATOR SESSIONWORKEDUPID_GEN;", "SET GENERATOR SESSIONWORKEDUPID_GEN TO 0;",
          "CREATE TRIGGER BI_SESSIONWORKEDUPID FOR SESSIONsWORKEDUP ACTIVE BEFORE INSERT POSITION 0 "
          "AS BEGIN if (NEW.sessionWorkUpID is NULL) then NEW.sessionWorkUpID = "
          "GEN_ID(sessionworkedupid_GEN, 1); END"}},
        {"heartRateResults",
         SqlDialect::Firebird,
         {"CREATE TABLE HEARTRATERESULTS (resultID INTEGER PRIMARY KEY, sessionWorkUpID INTEGER, "
          "timeIdx INTEGER, heartRateResult BLOB)",
          "CREATE INDEX idxHR_sessionWorkUpID on HEARTRATERESULTS(sessionWorkUpID)",
          "CREATE GENERATOR resultIDHR_GEN;", "SET GENERATOR resultIDHR_GEN TO 0;",
          "CREATE TRIGGER BI_resultIDHR FOR HEARTRATERESULTS ACTIVE BEFORE INSERT POSITION 0 AS "
          "BEGIN if (NEW.resultID is NULL) then NEW.resultID = GEN_ID(resultIDHR_GEN, 1); END",
          "CREATE INDEX sessionWorkUpID on HEARTRATERESULTS(sessionWorkUpID)"}},
        {"timeSeriesMetaData",
         SqlDialect::Firebird,
         {"CREATE TABLE TIMESERIESMETADATA (entryID INTEGER PRIMARY KEY, sessionWorkUpID INTEGER, "
          "lastRecordIndex INTEGER, startTime VARCHAR(30), channelLabels BLOB SUB_TYPE TEXT, "
          "samplingRate DOUBLE PRECISION, scaling FLOAT, \"OFFSET\" FLOAT, samplesPerRecord "
          "INTEGER, storageDataType VARCHAR(15), rowMajor INTEGER, timeIsHorizontal INTEGER, "
          "appSpecificInfo BLOB SUB_TYPE TEXT)",
          "CREATE INDEX idxHR_entryID on TIMESERIESMETADATA(entryID)",
          "CREATE GENERATOR entryIDHR_GEN;", "SET GENERATOR entryIDHR_GEN TO 0;",
          "CREATE TRIGGER BI_entryIDHR FOR TIMESERIESMETADATA ACTIVE BEFORE INSERT POSITION 0 AS "
          "BEGIN if (NEW.entryID is NULL) then NEW.entryID = GEN_ID(entryIDHR_GEN, 1); END",
          "CREATE INDEX entryID on TIMESERIESMETADATA(entryID)"}},
        {"fileassociations",
         SqlDialect::MySql,
         {"CREATE TABLE fileassociations (fileassocid INTEGER PRIMARY KEY NOT NULL AUTO_INCREMENT, "
          "sessionid INTEGER, filepath TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, startTime VARCHAR(30), modality VARCHAR(15), "
          "samplingRate VARCHAR(20), numberOfSamples INTEGER, channelLabels TEXT, channelTypes TEXT, "
          "referenceLabels TEXT, cacheState INTEGER, calculationState INTEGER, INDEX(sessionid)) "
          "ENGINE=InnoDB",
          "CREATE UNIQUE INDEX filepath on fileassociations(filepath(767))"}},
        {"marwel_EEGImages",
         SqlDialect::MySql,
         {"CREATE TABLE marwel_EEGImages (imageID INTEGER PRIMARY KEY NOT NULL AUTO_INCREMENT, "
          "eegImageInfoID INTEGER, orderIdx INTEGER, image MEDIUMBLOB, INDEX(eegImageInfoID)) "
          "ENGINE=InnoDB"}},
        {"marwel_timeSeriesMetaData",
         SqlDialect::MySql,
         {"CREATE TABLE marwel_timeSeriesMetaData (entryID INTEGER PRIMARY KEY NOT NULL "
          "AUTO_INCREMENT, sessionWorkUpID INTEGER, lastRecordIndex INTEGER, startTime VARCHAR(30), "
          "channelLabels TEXT, samplingRate DOUBLE, scaling FLOAT, `offset` FLOAT, samplesPerRecord "
          "INTEGER, storageDataType VARCHAR(15), rowMajor INTEGER, timeIsHorizontal INTEGER, "
          "appSpecificInfo TEXT, INDEX(entryID)) ENGINE=InnoDB"}},
    };
    for (const StatementCase &c : cases) {
        const DBLayoutTable *table = findTable(QString::fromLatin1(c.table));
        ASSERT_NE(table, nullptr) << c.table;
        EXPECT_EQ(normalised(table->creationStatements(c.dialect)), normalised(c.expected))
            << c.table << " in dialect " << int(c.dialect);
    }
}

TEST(DBLayoutStatements, ExistenceQueriesAndOperationNames)
{
    const DBLayoutTable *patients = findTable(QStringLiteral("patients"));
    ASSERT_NE(patients, nullptr);
    EXPECT_EQ(patients->existenceQuery(SqlDialect::Firebird),
              QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'PATIENTS'"));
    EXPECT_EQ(patients->existenceQuery(SqlDialect::SqlServer),
              QStringLiteral("SELECT [name] FROM sys.tables WHERE [name] = 'patients'"));
    EXPECT_EQ(patients->existenceQuery(SqlDialect::MySql), QStringLiteral("SHOW TABLES LIKE 'patients'"));
    EXPECT_EQ(patients->creationOperation(SqlDialect::SqlServer),
              QStringLiteral("createPatientsTableSQLServer"));

    const DBLayoutTable *markers = findTable(QStringLiteral("markers"));
    ASSERT_NE(markers, nullptr);
    EXPECT_EQ(markers->creationOperation(SqlDialect::MySql), QStringLiteral("createMarkersMySQL"));
    const DBLayoutTable *log = findTable(QStringLiteral("marwel_transactionLog"));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->layoutError, QStringLiteral("MarwelDBLayoutCreator::createMarwelDatabaseLayout: "
                                               "unable to create the table 'marwel_transactionLog'."));
    EXPECT_EQ(findTable(QStringLiteral("markerTypes"))->layoutError,
              QStringLiteral("QuorvexDBLayoutCreator::createQuorvexDatabaseLayout: unable to create "
                             "database table 'markertypes'."));
}

// The steps run in the documented order; the version tables have steps of their own (layout 1:
// between ossingResults and montages; layout 2: first).
TEST(DBLayoutStatements, TableStepsRunInLayoutOrder)
{
    QStringList created;
    for (const DBLayoutTable &t : QuorvexDBLayoutCreator::tables()) {
        if (t.name == QLatin1String("montages")) created << QuorvexDBLayoutCreator::versionTable().name;
        created << t.name;
    }
    created << MarwelDBLayoutCreator::versionTable().name;
    for (const DBLayoutTable &t : MarwelDBLayoutCreator::tables()) created << t.name;
    EXPECT_EQ(created, ExpectedLayout::tableNames());
}

TEST(MontageFileChoice, NamesStayInsideTheResourcesFolder)
{
    const QString resources = resolveApplicationSubPath(QStringLiteral("/Resources/"));
    struct Case
    {
        const char *name;
        const char *expected;  // relative to the resources folder; nullptr: refused
    };
    const Case cases[] = {
        {"", "Default.xml"},
        {"Custom", "Custom.xml"},
        {"Custom.XML", "Custom.XML"},
        {"a.xml.bak", "a.xml.bak"},
        {"sub/Custom", "sub/Custom.xml"},
        {"/abs/Custom", "/abs/Custom.xml"},
        {"../Custom", nullptr},
        {"sub/../../etc/passwd", nullptr},
    };
    for (const Case &c : cases) {
        const QString path =
            MontageWriter::montageFilePath(QString::fromUtf8(c.name), QStringLiteral("Default.xml"));
        if (c.expected == nullptr)
            EXPECT_TRUE(path.isEmpty()) << c.name << " -> " << qPrintable(path);
        else
            EXPECT_EQ(path, resources + QString::fromUtf8(c.expected)) << c.name;
    }
    EXPECT_EQ(QuorvexDBLayoutCreator::montageFilePath(QString()), resources + QStringLiteral("DefaultMontages.xml"));
    EXPECT_EQ(MarwelDBLayoutCreator::montageFilePath(QString()),
              resources + QStringLiteral("MarwelDefaultMontages.xml"));
}

TEST(MontageFileChoice, ApplicationSubPathFallsBackToTheCurrentFolder)
{
    EXPECT_EQ(resolveApplicationSubPath(QStringLiteral("/")),
              QCoreApplication::applicationDirPath() + QStringLiteral("/"));
    EXPECT_EQ(resolveApplicationSubPath(QStringLiteral("/no-such-folder-anywhere/")), QStringLiteral("./"));
}
