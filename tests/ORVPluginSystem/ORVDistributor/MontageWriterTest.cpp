// The default-montage writer on an embedded Firebird database: how references, signal types and
// chains are numbered and linked, and when the writer leaves the tables alone.
#include "DatabaseConn.h"
#include "DistributorTestSupport.h"
#include "MarwelDBLayoutCreator.h"
#include "MontageWriter.h"
#include "QuorvexDBLayoutCreator.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Two averages in the first montage, a comment between montages, single-electrode references
// that are shared within a montage only, names compared exactly after trimming, electrode types
// compared in upper case, and montages without electrode types or groups.
const char kMontageFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Root>
  <First name=" Avg " description="two averages">
    <ElectrodeTypes>
      <ElecType name="eeg" scaling_uPerCm=" 7.5 "/>
      <ElecType name="Ecg" scaling_uPerCm="100"/>
    </ElectrodeTypes>
    <MontageGroups>
      <AverageReference name="A">Fp1, Fp2</AverageReference>
      <AverageReference name="B">O1, O2</AverageReference>
      <Group Type="referential" Reference="B" electrodeType="EEG" Color="1,2,3">Fp1,F3</Group>
      <Group Type="Referential" Reference="Cz" electrodeType="ecg" Color="4,5,6">ECG1</Group>
      <Group Type="bipolar" electrodeType="EMG" Color="7,8,9">  Fz,Cz  </Group>
    </MontageGroups>
  </First>
  <!-- a comment takes no montage order -->
  <Second name="Second">
    <ElectrodeTypes><ElecType name="EEG" scaling_uPerCm="70"/></ElectrodeTypes>
    <MontageGroups>
      <AverageReference name="C">Cz</AverageReference>
      <Group Type="referential" Reference="C" electrodeType="EEG" Color="0,0,0">Pz</Group>
    </MontageGroups>
  </Second>
  <Third name="Third" description="single electrodes">
    <ElectrodeTypes><ElecType name="EEG" scaling_uPerCm="70"/></ElectrodeTypes>
    <MontageGroups>
      <Group Type="referential" Reference="Cz" electrodeType="EEG" Color="1,1,1">F3</Group>
      <Group Type="referential" Reference=" Cz " electrodeType="EEG" Color="1,1,1">F4</Group>
      <Group Type="referential" Reference="cz" electrodeType="EEG" Color="1,1,1">C3</Group>
      <Group Type="bipolar" electrodeType="EEG" Color="1,1,1">O1,O2</Group>
    </MontageGroups>
  </Third>
  <Fourth name="Empty"/>
  <Fifth name="Cz again">
    <MontageGroups>
      <Group Type="referential" Reference="Cz" electrodeType="EEG" Color="2,2,2">T7</Group>
    </MontageGroups>
  </Fifth>
</Root>
)";

// Gives each test a database with the montage tables of both layouts and no rows in them, plus the
// sample montage file on disk. The tests hand the open connection to the writer and then read the
// tables back over that same connection through rows() and count().
class MontageWriterTest : public ::testing::Test
{
protected:
    // A failing ASSERT here ends only SetUp(), but gtest then skips the test body, so the tests
    // can rely on an open connection, existing tables and a written montage file.
    void SetUp() override
    {
        // Ends in a slash because the file names are appended to it directly.
        const QString folder = QuorvexTest::newScratchDir(QStringLiteral("montages")) + QLatin1Char('/');
        databaseFile = folder + QStringLiteral("montages.FDB");
        // The connector creates the file; only the montage tables of both layouts are made.
        ASSERT_TRUE(connection.openDatabase(
            DBConnectionArgs(folder, QStringLiteral("montages.FDB"), QString(), QString(), QString(), false),
            QStringLiteral("montage-writer"), false));
        // Both layouts fit into one database because the second one's table names carry the
        // marwel_ prefix. That lets a test see whether writing one layout touches the other.
        for (const QVector<DBLayoutTable> *tables :
             {&QuorvexDBLayoutCreator::tables(), &MarwelDBLayoutCreator::tables()}) {
            for (const DBLayoutTable &table : *tables) {
                // The comparison is case-sensitive, so the first letter is left off to match
                // "montage" as well as "Montage". The signal type tables contain neither and are
                // let in by their ending, which also holds behind a prefix.
                if (!table.name.contains(QLatin1String("ontage")) &&
                    !table.name.endsWith(QLatin1String("signalTypes")))
                    continue;
                // A table can need more than one statement; they run in the order the layout lists
                // them, and the first one refused stops the setup with its error text.
                for (const QString &statement : table.creationStatements(SqlDialect::Firebird)) {
                    QString error;
                    ASSERT_TRUE(executeLayoutStatement(connection, statement, error)) << qPrintable(error);
                }
            }
        }
        montageFile = folder + QStringLiteral("montages.xml");
        ASSERT_TRUE(QuorvexTest::writeFile(montageFile, QByteArray(kMontageFile)));
    }

    // Turns each row into one string with its fields joined by '|', so a whole table compares
    // against a QStringList. NULL is spelled out to keep it apart from empty text: the montage
    // without a description reads "2|1|0|Second||1". A failing statement is recorded as a failure
    // and yields an empty list.
    QStringList rows(const QString &statement)
    {
        QStringList result;
        QSqlQuery query(connection.database);
        EXPECT_TRUE(query.exec(statement)) << qPrintable(statement);
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < query.record().count(); ++i)
                // CHAR columns come back padded to their byte length.
                fields << (query.value(i).isNull() ? QStringLiteral("NULL")
                                                   : query.value(i).toString().trimmed());
            result << fields.join(QLatin1Char('|'));
        }
        return result;
    }

    // The argument is pasted behind FROM, so it may carry a WHERE clause after the table name. A
    // failing query gives -1, which keeps a missing table from passing as an empty one.
    int count(const QString &table)
    {
        QSqlQuery query(connection.database);
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !query.next()) return -1;
        return query.value(0).toInt();
    }

    // The writers and queries are locals of the test bodies, so they are gone before this member
    // is destroyed.
    DatabaseConn connection;
    QString databaseFile;
    QString montageFile;
};

}  // namespace

TEST_F(MontageWriterTest, NumbersAndLinksReferencesSignalTypesAndChains)
{
    // The unprefixed layout has to come first: the check that the other layout is still empty only
    // makes sense before the second pass fills it. Both passes expect the same keys, since each
    // layout's tables count from 1 on their own.
    for (const bool secondLayout : {false, true}) {
        SCOPED_TRACE(secondLayout ? "layout 2" : "layout 1");
        const QString prefix = secondLayout ? QStringLiteral("marwel_") : QString();
        const QString other = secondLayout ? QString() : QStringLiteral("marwel_");
        MontageWriter writer(&connection);
        ASSERT_TRUE(writer.writeMontagesToDatabase(montageFile, secondLayout));

        // Keys count from 1 but montageOrder from 0. Second gets order 1 although a comment stands
        // before it, and the montage without any content still gets its row.
        EXPECT_EQ(rows(QStringLiteral("SELECT montageID, montageOrder, montageDeleted, montageName, "
                                      "montageDescription, montageEnabled FROM %1montages ORDER BY 1")
                           .arg(prefix)),
                  (QStringList{"1|0|0|Avg|two averages|1", "2|1|0|Second||1",
                               "3|2|0|Third|single electrodes|1", "4|3|0|Empty||1",
                               "5|4|0|Cz again||1"}));
        // Third names "Cz", " Cz " and "cz": the first two share row 4, and the differently cased
        // one gets row 5. The last montage uses Cz too but gets its own row 6. In Avg, Cz matches
        // neither average and gets no row at all.
        EXPECT_EQ(rows(QStringLiteral("SELECT referenceID, montageID, referenceDeleted, referenceName, "
                                      "referenceType, referenceElectrodes FROM %1montageReferences "
                                      "ORDER BY 1")
                           .arg(prefix)),
                  (QStringList{"1|1|0|A|Average reference|Fp1, Fp2",
                               "2|1|0|B|Average reference|O1, O2", "3|2|0|C|Average reference|Cz",
                               "4|3|0|Cz|Single electrode|Cz", "5|3|0|cz|Single electrode|cz",
                               "6|5|0|Cz|Single electrode|Cz"}));
        // The keys run on across montages, and the last two montages declare no electrode types,
        // so four rows are all there are.
        EXPECT_EQ(rows(QStringLiteral("SELECT signalTypesID, montageID, signalTypeDeleted, signalType, "
                                      "scaling FROM %1signalTypes ORDER BY 1")
                           .arg(prefix)),
                  (QStringList{"1|1|0|EEG|7.5", "2|1|0|ECG|100", "3|2|0|EEG|70", "4|3|0|EEG|70"}));
        // A link of 0 means none. Chain 1 names reference B, the second average, and so holds 2;
        // chain 2 names Cz, which has no row in that montage, and holds 0. Chain 3 is bipolar and
        // its EMG is not declared, so both links are 0. Chain 9 asks for EEG in a montage without
        // electrode types and also gets 0. montageChainOrder restarts in each montage while the
        // chain key goes on.
        EXPECT_EQ(rows(QStringLiteral("SELECT montageChainID, montageID, montageChainOrder, "
                                      "montageChainDeleted, montageChainType, montageChainElectrodes, "
                                      "montageChainReference, montageChainSignalType, "
                                      "montageChainColor FROM %1montageChains ORDER BY 1")
                           .arg(prefix)),
                  (QStringList{"1|1|0|0|REFERENTIAL|Fp1,F3|2|1|1,2,3",
                               "2|1|1|0|REFERENTIAL|ECG1|0|2|4,5,6",
                               "3|1|2|0|BIPOLAR|Fz,Cz|0|0|7,8,9", "4|2|0|0|REFERENTIAL|Pz|3|3|0,0,0",
                               "5|3|0|0|REFERENTIAL|F3|4|4|1,1,1", "6|3|1|0|REFERENTIAL|F4|4|4|1,1,1",
                               "7|3|2|0|REFERENTIAL|C3|5|4|1,1,1", "8|3|3|0|BIPOLAR|O1,O2|0|4|1,1,1",
                               "9|5|0|0|REFERENTIAL|T7|6|0|2,2,2"}));
        // An absent description is empty text, not NULL.
        EXPECT_EQ(count(prefix + QStringLiteral("montages WHERE montageDescription IS NULL")), 0);

        // The layout not asked for stays empty when it is written first.
        if (!secondLayout) {
            for (const char *table : {"montages", "montageReferences", "signalTypes", "montageChains"})
                EXPECT_EQ(count(other + QString::fromLatin1(table)), 0) << table;
        }
    }
}

// Montages written again after the user deleted every montage: the tables' counters go on from
// the deleted rows, and each chain still points at its own montage, reference and signal type.
TEST_F(MontageWriterTest, MontagesWrittenAfterDeletedOnesLinkToTheKeysTheyGot)
{
    // Each chain as the names it links to.
    const QString linked = QStringLiteral(
        "SELECT m.montageName, c.montageChainOrder, c.montageChainElectrodes, "
        "COALESCE(r.referenceName, '-'), COALESCE(CAST(r.montageID - c.montageID AS VARCHAR(10)), '-'), "
        "COALESCE(s.signalType, '-'), COALESCE(CAST(s.montageID - c.montageID AS VARCHAR(10)), '-') "
        "FROM montageChains c JOIN montages m ON m.montageID = c.montageID "
        "LEFT JOIN montageReferences r ON r.referenceID = c.montageChainReference "
        "LEFT JOIN signalTypes s ON s.signalTypesID = c.montageChainSignalType "
        "ORDER BY m.montageOrder, c.montageChainOrder");
    MontageWriter writer(&connection);
    ASSERT_TRUE(writer.writeMontagesToDatabase(montageFile, false));
    // Keys enter this list only as differences, so it can be compared across two writings. Chain 1
    // reads "Avg|0|Fp1,F3|B|0|EEG|0", where each 0 after a name says that the linked row belongs
    // to the chain's own montage. A chain without a reference shows "-" twice.
    const QStringList first = rows(linked);
    // 3 + 1 + 4 + 0 + 1 chains. The inner join drops a chain whose montage is not found, so a
    // wrong montage link would show here, and two empty lists cannot pass as equal.
    ASSERT_EQ(first.size(), 9);
    QSqlQuery query(connection.database);
    // Chains go first and montages last, so no remaining row points at a deleted one. The montage
    // table must end up empty, or the writer would leave it alone.
    for (const char *table : {"montageChains", "montageReferences", "signalTypes", "montages"})
        ASSERT_TRUE(query.exec(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table))) << table;
    ASSERT_TRUE(writer.writeMontagesToDatabase(montageFile, false));
    EXPECT_EQ(rows(linked), first);
    // The first writing used keys 1 to 5. Starting at 6 proves that the keys really moved, without
    // which the comparison above would say little about the links.
    EXPECT_EQ(rows(QStringLiteral("SELECT MIN(montageID) FROM montages")), QStringList{"6"});
}

TEST_F(MontageWriterTest, AMontageTableWithRowsIsLeftAloneAndTheFileNeverRead)
{
    QSqlQuery query(connection.database);
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO montages (montageName) VALUES ('mine')")));
    MontageWriter writer(&connection);
    // The same path makes the writer return false when the table is empty, as FailuresWriteNothing
    // shows, so true here means that it stopped before opening the file.
    EXPECT_TRUE(writer.writeMontagesToDatabase(QStringLiteral("/no/such/file.xml"), false));
    EXPECT_EQ(count(QStringLiteral("montages")), 1);
    EXPECT_EQ(count(QStringLiteral("montageReferences")), 0);
    EXPECT_EQ(count(QStringLiteral("montageChains")), 0);
}

// All cases share one database and the tables are counted once at the end. Rows left by one case
// would also upset the next ones, since the writer reports success on a montage table that holds
// rows.
TEST_F(MontageWriterTest, FailuresWriteNothing)
{
    const QString malformed = QuorvexTest::newScratchDir(QStringLiteral("bad")) + QStringLiteral("/bad.xml");
    ASSERT_TRUE(QuorvexTest::writeFile(malformed, QByteArray("<Root><Montage name=\"x\"></Root>")));
    // A chain colour of more bytes than its VARCHAR(20) holds (60 in the file's character set),
    // which the driver would store cut.
    const QString longColour = QuorvexTest::newScratchDir(QStringLiteral("colour")) + QStringLiteral("/colour.xml");
    // 61 one-byte digits are one byte more than fits. The file has a single montage, with order 0,
    // so the constraint added below lets it through and the colour is the only reason to fail.
    ASSERT_TRUE(QuorvexTest::writeFile(
        longColour, QByteArray("<Root><Montage name=\"x\"><MontageGroups><Group Type=\"bipolar\" Color=\"") +
                        QByteArray(61, '1') + QByteArray("\">Fz,Cz</Group></MontageGroups></Montage></Root>")));
    QSqlQuery query(connection.database);
    // Only the second layout loses its table; the other cases need the first layout complete.
    ASSERT_TRUE(query.exec(QStringLiteral("DROP TABLE marwel_montages")));
    // A database that takes the first montage and refuses the second one's row: the writer
    // stops between two montages, as a run cut off there does.
    ASSERT_TRUE(query.exec(QStringLiteral(
        "ALTER TABLE montages ADD CONSTRAINT onlyTheFirstMontage CHECK (montageOrder < 1)")));

    struct Case
    {
        const char *what;
        QString file;
        bool secondLayout;
    };
    // The sample file is valid, so its two cases can fail only because of the database: the
    // dropped table, or the constraint, which accepts Avg at order 0 and refuses Second at order
    // 1.
    const Case cases[] = {
        {"missing file", QStringLiteral("/no/such/file.xml"), false},
        {"malformed file", malformed, false},
        {"missing montage table", montageFile, true},
        // The montages written before the refusal would stay, and a montage table holding rows
        // is never written again: the default montages would stay incomplete.
        {"second montage refused", montageFile, false},
        {"chain colour longer than its column", longColour, false},
    };
    for (const Case &c : cases) {
        // A new writer for each case, so that nothing kept in the object carries over from the
        // failure before.
        MontageWriter writer(&connection);
        EXPECT_FALSE(writer.writeMontagesToDatabase(c.file, c.secondLayout)) << c.what;
    }
    for (const char *table : {"montages", "montageReferences", "signalTypes", "montageChains"})
        EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
}
