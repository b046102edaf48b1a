// The montage reader on an embedded Firebird database: the montage XML it writes, checked with
// xmllint, which montages it leaves out, that it never makes a database, and that a read
// ending early is a failure.
#include "MontageReader.h"
#include "QuorvexTest.h"
#include "UnreadableRow.h"

#include <QFile>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

// A scratch Firebird database is filled with four montages and read back by MontageReader, whose
// XML is queried through xmllint instead of being compared with a fixed text. SetUp builds the
// tables and rows through the setup connection and then closes it, so each test starts from the
// same data and the reader opens the file itself. Two of the four montages may be returned. The
// first test checks their XML, and the other two check that a failed read returns false and leaves
// montageMap as it was.
class MontageReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The trailing slash is needed because file names are appended directly, as in xpath().
        folder = QuorvexTest::newScratchDir(QStringLiteral("montages")) + QLatin1Char('/');
        args = DBConnectionArgs(folder, QStringLiteral("montages.FDB"), QString(), QString(), QString(), false);
        // The test's own connection makes the file and the montage tables.
        ASSERT_TRUE(setup.openDatabase(args, QStringLiteral("montage-setup"), false));
        // No foreign keys are declared on these tables, so a chain can hold reference 0, which
        // matches no row.
        run("CREATE TABLE montages (montageID INTEGER NOT NULL PRIMARY KEY, montageName VARCHAR(200), "
            "montageOrder INTEGER, montageDeleted INTEGER, montageEnabled CHAR(1))");
        run("CREATE TABLE montageChains (montageChainID INTEGER NOT NULL PRIMARY KEY, montageID INTEGER, "
            "montageChainOrder INTEGER, montageChainDeleted INTEGER, montageChainType VARCHAR(40), "
            "montageChainElectrodes VARCHAR(2000), montageChainReference INTEGER, montageChainSignalType INTEGER, "
            "montageChainColor VARCHAR(20))");
        run("CREATE TABLE montageReferences (referenceID INTEGER NOT NULL PRIMARY KEY, montageID INTEGER, "
            "referenceDeleted INTEGER, referenceName VARCHAR(200), referenceType VARCHAR(40), "
            "referenceElectrodes VARCHAR(2000))");
        run("CREATE TABLE signalTypes (signalTypesID INTEGER NOT NULL PRIMARY KEY, montageID INTEGER, "
            "signalTypeDeleted INTEGER, signalType VARCHAR(40), scaling FLOAT)");
        // The simplest complete montage: one signal type, one reference and one chain that uses
        // both.
        montage(1, "Average", 2, 0, "1");
        signalType(1, 1, "EEG", 70);
        reference(1, 1, "AVG", "Average reference", "Fp2, F8, FT10, T8, P8");
        chain(1, 1, 1, "REFERENTIAL", "Fp2, F8", 1, 1, "255,0,0");

        // The chains cover four reference cases: chain 2 uses a single electrode, chain 3 is
        // bipolar with none, chain 4 is referential with none, and chain 5 uses a priority list.
        // Reference 3 is used by no chain.
        montage(2, "New_montage_1", 3, 0, "1");
        signalType(2, 2, "EEG", 100);
        signalType(3, 2, "ECG", 200);
        reference(2, 2, "Cz ref", "Single electrode", "Cz");
        reference(3, 2, "Unused", "Average reference", "O1, O2");
        // The mixed case of the type must not matter: this row has to come out as a
        // PriorityReference element.
        reference(4, 2, "PRIO", "priority LIST", "C3, C4");
        chain(2, 2, 1, "REFERENTIAL", "F3,F4", 2, 2, "150, 0, 50");
        chain(3, 2, 2, "BIPOLAR", "Fp1,F3", 0, 2, "0,0,255");
        chain(4, 2, 3, "REFERENTIAL", "O1", 0, 3, "1,2,3");
        chain(5, 2, 4, "REFERENTIAL", "T3", 4, 2, "4,5,6");

        // Montages 3 and 4 each have a signal type and a chain, and each fails on one flag alone:
        // 3 is not deleted but disabled, 4 is enabled but deleted. If either flag were ignored,
        // the map would hold three montages.
        montage(3, "Disabled", 1, 0, "0");
        signalType(4, 3, "EEG", 70);
        chain(6, 3, 1, "BIPOLAR", "Fp1,F3", 0, 4, "0,0,0");
        montage(4, "Deleted", 1, 1, "1");
        signalType(5, 4, "EEG", 70);
        chain(7, 4, 1, "BIPOLAR", "Fp1,F3", 0, 5, "0,0,0");
        // From here on the file is left to the reader's own connection; a test that needs setup
        // again has to reopen it.
        setup.closeDatabase();
    }

    // A failed ASSERT returns only from this helper, so SetUp carries on with its next statement,
    // but googletest then skips the test body because SetUp had a fatal failure.
    void run(const char *statement)
    {
        QSqlQuery query(setup.database);
        ASSERT_TRUE(query.exec(QString::fromLatin1(statement))) << statement;
    }
    // Values are bound by position, so their number and order must match the question marks in the
    // statement.
    void insert(const QString &statement, const QVariantList &values)
    {
        QSqlQuery query(setup.database);
        ASSERT_TRUE(query.prepare(statement));
        for (const QVariant &v : values)
            query.addBindValue(v);
        ASSERT_TRUE(query.exec()) << statement.toStdString();
    }
    void montage(int id, const char *name, int order, int deleted, const char *enabled)
    {
        insert(QStringLiteral("INSERT INTO montages VALUES (?, ?, ?, ?, ?)"),
               {id, QString::fromUtf8(name), order, deleted, QString::fromLatin1(enabled)});
    }
    // The INSERT names no columns, so the values follow the order in CREATE TABLE. The literal 0
    // fills the deleted flag, as it does for references and chains.
    void signalType(int id, int montageId, const char *type, double scaling)
    {
        insert(QStringLiteral("INSERT INTO signalTypes VALUES (?, ?, 0, ?, ?)"), {id, montageId, QString::fromLatin1(type), scaling});
    }
    void reference(int id, int montageId, const char *name, const char *type, const char *electrodes)
    {
        insert(QStringLiteral("INSERT INTO montageReferences VALUES (?, ?, 0, ?, ?, ?)"),
               {id, montageId, QString::fromLatin1(name), QString::fromLatin1(type), QString::fromLatin1(electrodes)});
    }
    // ref and sig are the ids of rows in montageReferences and signalTypes, not positions within
    // the montage.
    void chain(int id, int montageId, int order, const char *type, const char *electrodes, int ref, int sig,
               const char *colour)
    {
        insert(QStringLiteral("INSERT INTO montageChains VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?)"),
               {id, montageId, order, QString::fromLatin1(type), QString::fromLatin1(electrodes), ref, sig,
                QString::fromLatin1(colour)});
    }

    // xmllint's answer for an XPath expression over the montage XML.
    QString xpath(const QString &xml, const QString &expression)
    {
        // Every call overwrites the same file, so an answer belongs to the XML passed in that
        // call.
        const QString file = folder + QStringLiteral("montage.xml");
        EXPECT_TRUE(QuorvexTest::writeFile(file, xml.toUtf8()));
        QByteArray out;
        QByteArray err;
        const int rc = QuorvexTest::runProgram(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, file},
                                               QByteArray(), &out, &err);
        // ASSERT cannot be used in a function that returns a value. Exit code 10 is let through
        // like 0, which leaves the verdict to the caller's comparison of the answer.
        EXPECT_TRUE(rc == 0 || rc == 10) << err.constData();
        QString answer = QString::fromUtf8(out);
        // xmllint ends its answer with a line break; just one is removed, so that the text
        // compares equal to the bare value.
        if (answer.endsWith(QLatin1Char('\n')))
            answer.chop(1);
        return answer;
    }

    QString folder;
    DBConnectionArgs args;
    DatabaseConn setup;
};

}  // namespace

TEST_F(MontageReaderTest, WorkedExampleAndReferenceRulesAsXmllintReadsThem)
{
    MontageReader reader;
    reader.connectionArgs = args;
    reader.connectionNamePrefix = QStringLiteral("Test");
    ASSERT_TRUE(reader.readMontages(false));
    ASSERT_EQ(reader.montageMap.size(), 2u);
    ASSERT_EQ(reader.montageMap.count(QStringLiteral("Average")), 1u);
    // Stored as New_montage_1: underscores become spaces in the map key, and in the XML's name
    // attribute as well.
    ASSERT_EQ(reader.montageMap.count(QStringLiteral("New montage 1")), 1u);

    const s_montage &average = reader.montageMap.at(QStringLiteral("Average"));
    EXPECT_EQ(average.montageId, 1);
    EXPECT_EQ(average.montageOrder, 2);
    const QString xml = average.montageXml;
    QByteArray err;
    const QString file = folder + QStringLiteral("average.xml");
    ASSERT_TRUE(QuorvexTest::writeFile(file, xml.toUtf8()));
    EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file}, QByteArray(), nullptr, &err), 0)
        << err.constData();
    EXPECT_EQ(xpath(xml, QStringLiteral("string(/Montage/@name)")), QStringLiteral("Average"));
    // A count of one shows that the signal types of the other montages do not leak into this one.
    EXPECT_EQ(xpath(xml, QStringLiteral("count(/Montage/ElectrodeTypes/ElecType)")), QStringLiteral("1"));
    EXPECT_EQ(xpath(xml, QStringLiteral("string(/Montage/ElectrodeTypes/ElecType/@scaling_uPerCm)")), QStringLiteral("70"));
    EXPECT_EQ(xpath(xml, QStringLiteral("string(/Montage/MontageGroups/AverageReference[@name='AVG'])")),
              QStringLiteral("Fp2, F8, FT10, T8, P8"));
    // The reference element comes before the groups, which makes the only group the second child.
    EXPECT_EQ(xpath(xml, QStringLiteral("name(/Montage/MontageGroups/*[2])")), QStringLiteral("Group"));
    EXPECT_EQ(xpath(xml, QStringLiteral("string(/Montage/MontageGroups/Group/@Type)")), QStringLiteral("referential"));
    EXPECT_EQ(xpath(xml, QStringLiteral("string(/Montage/MontageGroups/Group/@Reference)")), QStringLiteral("AVG"));
    EXPECT_EQ(xpath(xml, QStringLiteral("string(/Montage/MontageGroups/Group/@Color)")), QStringLiteral("255,0,0"));
    EXPECT_EQ(xpath(xml, QStringLiteral("string(/Montage/MontageGroups/Group)")), QStringLiteral("Fp2, F8"));

    const QString second = reader.montageMap.at(QStringLiteral("New montage 1")).montageXml;
    EXPECT_EQ(xpath(second, QStringLiteral("string(/Montage/@name)")), QStringLiteral("New montage 1"));
    // Signal types in ascending order; a single electrode appears only as its chains' reference.
    EXPECT_EQ(xpath(second, QStringLiteral("string(/Montage/ElectrodeTypes/ElecType[1]/@name)")), QStringLiteral("ECG"));
    // Zero for two reasons: Cz ref is a single electrode, and Unused is an average that no chain
    // refers to.
    EXPECT_EQ(xpath(second, QStringLiteral("count(/Montage/MontageGroups/AverageReference)")), QStringLiteral("0"));
    EXPECT_EQ(xpath(second, QStringLiteral("string(/Montage/MontageGroups/PriorityReference/@name)")), QStringLiteral("PRIO"));
    EXPECT_EQ(xpath(second, QStringLiteral("string(/Montage/MontageGroups/Group[1]/@Reference)")), QStringLiteral("Cz"));
    EXPECT_EQ(xpath(second, QStringLiteral("string(/Montage/MontageGroups/Group[1]/@Color)")), QStringLiteral("150, 0, 50"));
    EXPECT_EQ(xpath(second, QStringLiteral("count(/Montage/MontageGroups/Group[2]/@Reference)")), QStringLiteral("0"));
    EXPECT_EQ(xpath(second, QStringLiteral("string(/Montage/MontageGroups/Group[2]/@Type)")), QStringLiteral("bipolar"));
    // string() gives an empty text for a missing attribute and for an empty one alike, so the
    // count is what tells them apart. Group 3, referential without a reference, has the attribute
    // but empty; the bipolar group 2 has none.
    EXPECT_EQ(xpath(second, QStringLiteral("count(/Montage/MontageGroups/Group[3]/@Reference)")), QStringLiteral("1"));
    EXPECT_EQ(xpath(second, QStringLiteral("string(/Montage/MontageGroups/Group[3]/@Reference)")), QString());
    EXPECT_EQ(xpath(second, QStringLiteral("string(/Montage/MontageGroups/Group[4]/@Reference)")), QStringLiteral("PRIO"));
}

TEST_F(MontageReaderTest, AMissingDatabaseIsAFailureAndIsNeverCreated)
{
    MontageReader reader;
    reader.connectionArgs = args;
    ASSERT_TRUE(reader.readMontages(false));
    // This is a copy, so later reads through the reader cannot change it.
    const auto before = reader.montageMap;

    MontageReader elsewhere;
    const QString missingFolder = QuorvexTest::newScratchDir(QStringLiteral("nothing")) + QLatin1Char('/');
    elsewhere.connectionArgs =
        DBConnectionArgs(missingFolder, QStringLiteral("quorvex_V2_1.FDB"), QString(), QString(), QString(), false);
    // The map is filled beforehand because an empty one could not show whether a failed read
    // clears it.
    elsewhere.montageMap = before;
    EXPECT_FALSE(elsewhere.readMontages(false));
    EXPECT_FALSE(QFile::exists(missingFolder + QStringLiteral("quorvex_V2_1.FDB")));
    EXPECT_EQ(elsewhere.montageMap.size(), before.size());

    // The second layout's tables do not exist here: the failure leaves the map as it was.
    EXPECT_FALSE(reader.readMontages(true));
    EXPECT_EQ(reader.montageMap.size(), 2u);
}

TEST_F(MontageReaderTest, AChainThatCannotBeReadFailsTheReadAndLeavesTheMapAsItWas)
{
    MontageReader reader;
    reader.connectionArgs = args;
    ASSERT_TRUE(reader.readMontages(false));
    const auto before = reader.montageMap;
    // The reader's connection is closed before the table is altered through setup, so the next
    // readMontages call has to open the database again.
    reader.dbConn.closeDatabase();

    // Chain 5 (New montage 1's fourth group) cannot be read: Firebird ends the chain statement
    // there, after the rows before it.
    ASSERT_TRUE(setup.openDatabase(args, QStringLiteral("montage-setup"), false));
    for (const QString &statement : QuorvexTest::unreadableRowStatements(
             QStringLiteral("montageChains"),
             {QStringLiteral("montageChainID INTEGER"), QStringLiteral("montageID INTEGER"),
              QStringLiteral("montageChainOrder INTEGER"), QStringLiteral("montageChainDeleted INTEGER"),
              QStringLiteral("montageChainType VARCHAR(40)"), QStringLiteral("montageChainElectrodes VARCHAR(2000)"),
              QStringLiteral("montageChainReference INTEGER"), QStringLiteral("montageChainSignalType INTEGER"),
              QStringLiteral("montageChainColor VARCHAR(20)")},
             QStringLiteral("montageChainID"), QStringLiteral("montageChainElectrodes"), QStringLiteral("5"))) {
        QSqlQuery query(setup.database);
        ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
    }
    setup.closeDatabase();

    // The result is kept so that the map can be described first and the description attached to
    // each check below. A read that took the early end for the end of the data would show New
    // montage 1 with 3 groups instead of 4.
    const bool read = reader.readMontages(false);
    std::string got;
    for (const auto &item : reader.montageMap)
        got += item.first.toStdString() + ": "
               + xpath(item.second.montageXml, QStringLiteral("count(/Montage/MontageGroups/Group)")).toStdString()
               + " groups; ";
    EXPECT_FALSE(read) << got;
    // The sizes are compared first, and fatally, because at() in the loop throws for a montage
    // that has gone.
    ASSERT_EQ(reader.montageMap.size(), before.size()) << got;
    for (const auto &item : before)
        EXPECT_EQ(reader.montageMap.at(item.first).montageXml.toStdString(), item.second.montageXml.toStdString())
            << got;
}
