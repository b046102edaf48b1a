/*
 * Checks that a database holds the expected default rows, reading it through a DirectConnection
 * and comparing with the ExpectedLayout constants and the montage XML files. Rows are compared as
 * strings whose fields are joined by '|', so the order of columns in a query and in the expected
 * text must agree. expectDefaultContent() covers versions, marker types and settings, then calls
 * expectMontagesFromFile() once for the plain tables and once for those prefixed "marwel_". Most
 * mismatches are non-fatal, so one run can report several.
 */
#include "LayoutChecks.h"

#include "ExpectedLayout.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QSet>

using DistributorTest::DirectConnection;

namespace LayoutChecks {

// Seven tables, followed by the same seven with the "marwel_" prefix; a table added to one half
// usually concerns the other too.
QStringList tablesWithRows()
{
    return {QStringLiteral("dbVersion"),          QStringLiteral("markerTypes"),
            QStringLiteral("globalSettings"),     QStringLiteral("montages"),
            QStringLiteral("montageReferences"),  QStringLiteral("signalTypes"),
            QStringLiteral("montageChains"),      QStringLiteral("marwel_dbVersion"),
            QStringLiteral("marwel_markerTypes"), QStringLiteral("marwel_globalSettings"),
            QStringLiteral("marwel_montages"),    QStringLiteral("marwel_montageReferences"),
            QStringLiteral("marwel_signalTypes"), QStringLiteral("marwel_montageChains")};
}

void expectDefaultContent(DirectConnection &connection)
{
    // The whole result is compared with a one-element list, so a second version row fails just
    // like a wrong version.
    for (const char *table : {"dbVersion", "marwel_dbVersion"}) {
        EXPECT_EQ(connection.rows(QStringLiteral("SELECT versionid, version FROM ") +
                                  QString::fromLatin1(table)),
                  QStringList{QStringLiteral("1|2.1.2")})
            << table << ": " << qPrintable(connection.lastError());
    }

    struct MarkerTable
    {
        const char *name;
        // Points to pairs of strings, the name first and the colour second. The array's length is
        // lost in this pointer, which is why count travels with it and must not exceed the real
        // number of pairs.
        const char *const (*rows)[2];
        int count;
    };
    const MarkerTable markerTables[] = {
        {"markerTypes", ExpectedLayout::kMarkerTypes, 12},
        {"marwel_markerTypes", ExpectedLayout::kMarwelMarkerTypes, 6},
    };
    for (const MarkerTable &mt : markerTables) {
        QStringList expected;
        for (int i = 0; i < mt.count; ++i) {
            // Marker type ids are expected to run from 1 without gaps, so the first pair becomes
            // "1|name|1|colour|allChannels". The last arg() call fills name and colour in one
            // pass, so a percent sign in the name is not taken for a placeholder.
            expected << QStringLiteral("%1|%2|1|%3|allChannels")
                            .arg(i + 1)
                            .arg(QString::fromUtf8(mt.rows[i][0]), QString::fromUtf8(mt.rows[i][1]));
        }
        EXPECT_EQ(connection.rows(QStringLiteral("SELECT markertypeid, markerTypeName, "
                                                 "isDefaultUndefined, color, selectionType FROM ") +
                                  QString::fromLatin1(mt.name) +
                                  QStringLiteral(" ORDER BY markertypeid")),
                  expected)
            << mt.name;
    }

    // The settings values are enciphered with the general key; openssl reads them back.
    struct Setting
    {
        const char *table;
        int id;
        const char *key;
        const char *plain;
    };
    // The plain values expected after deciphering. A new default setting needs an entry here and a
    // higher row count further down.
    const Setting settings[] = {
        {"globalSettings", 1, "UserManagement", "default;;"},
        {"marwel_globalSettings", 1, "ViewerUserName", "MarwelViewer"},
        {"marwel_globalSettings", 2, "ServerUserName", "MarwelServer"},
    };
    for (const Setting &s : settings) {
        const QString table = QString::fromLatin1(s.table);
        EXPECT_EQ(connection.rows(QStringLiteral("SELECT settingKey FROM ") + table +
                                  QStringLiteral(" WHERE settingID = ?"),
                                  {s.id}),
                  QStringList{QString::fromLatin1(s.key)})
            << s.table;
        const QString stored = connection
                                   .scalar(QStringLiteral("SELECT settingValue FROM ") + table +
                                               QStringLiteral(" WHERE settingID = ?"),
                                           {s.id})
                                   .toString();
        // Without this check, the test would not state separately that the stored text differs
        // from the plain value; the next line then proves that it deciphers to that value.
        EXPECT_NE(stored, QString::fromLatin1(s.plain)) << "stored in clear";
        EXPECT_EQ(DistributorTest::decipherWithOpenssl(stored), QString::fromLatin1(s.plain)) << s.key;
    }
    // The lookups above go by settingID and would not notice additional rows, so the totals are
    // checked as well.
    EXPECT_EQ(connection.scalar(QStringLiteral("SELECT COUNT(*) FROM globalSettings")).toInt(), 1);
    EXPECT_EQ(connection.scalar(QStringLiteral("SELECT COUNT(*) FROM marwel_globalSettings")).toInt(), 2);

    // An empty prefix selects the plain tables.
    expectMontagesFromFile(connection, QString(),
                           QStringLiteral(QUORVEX_APP_DIR "/Resources/DefaultMontages.xml"));
    expectMontagesFromFile(connection, QStringLiteral("marwel_"),
                           QStringLiteral(QUORVEX_APP_DIR "/Resources/MarwelDefaultMontages.xml"));
}

// The fatal assertions on opening and parsing the file leave only this function, so a caller goes
// on with its next check.
void expectMontagesFromFile(DirectConnection &connection, const QString &prefix,
                            const QString &montageFile)
{
    QFile file(montageFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(montageFile);
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&file)) << qPrintable(montageFile);

    const QString montages = prefix + QStringLiteral("montages");
    const QString references = prefix + QStringLiteral("montageReferences");
    const QString signalTypes = prefix + QStringLiteral("signalTypes");
    const QString chains = prefix + QStringLiteral("montageChains");

    // The position in the file determines the expected id: each child element of the root counts
    // as one montage, starting at 1. The third one must have the id 3 and the row "2|0|name|1",
    // since montageOrder starts at 0. Reordering the file therefore changes what is expected of
    // the table.
    int montageID = 0;
    for (QDomElement montage = document.documentElement().firstChildElement(); !montage.isNull();
         montage = montage.nextSiblingElement()) {
        ++montageID;
        const QString name = montage.attribute(QStringLiteral("name"));
        EXPECT_EQ(connection.rows(QStringLiteral("SELECT montageOrder, montageDeleted, montageName, "
                                                 "montageEnabled FROM ") +
                                      montages + QStringLiteral(" WHERE montageID = ?"),
                                  {montageID}),
                  QStringList{QStringLiteral("%1|0|%2|1").arg(montageID - 1).arg(name)})
            << qPrintable(montages) << " " << montageID;

        // References: the average references, or else one single-electrode row per name used.
        const QDomElement groups = montage.firstChildElement(QStringLiteral("MontageGroups"));
        QStringList expectedReferences;
        for (QDomElement avg = groups.firstChildElement(QStringLiteral("AverageReference"));
             !avg.isNull(); avg = avg.nextSiblingElement(QStringLiteral("AverageReference")))
            expectedReferences << avg.attribute(QStringLiteral("name")) + QStringLiteral("|Average reference");
        // Has to be taken between the two loops. The group loop appends to the same list, so
        // asking the list later would mistake the first single electrode for an average reference.
        const bool hasAverage = !expectedReferences.isEmpty();
        int groupCount = 0;
        QSet<QString> used;
        for (QDomElement group = groups.firstChildElement(QStringLiteral("Group")); !group.isNull();
             group = group.nextSiblingElement(QStringLiteral("Group"))) {
            // Counted even when the group has no reference, because one chain row is expected for
            // each group.
            ++groupCount;
            const QString reference = group.attribute(QStringLiteral("Reference"));
            // Groups with the references A, B, A expect two rows, A and then B. The order of first
            // use matters because the query sorts by referenceID. With an average reference
            // present, the groups' own references add no rows.
            if (!hasAverage && !reference.isEmpty() && !used.contains(reference)) {
                used.insert(reference);
                expectedReferences << reference + QStringLiteral("|Single electrode");
            }
        }
        EXPECT_EQ(connection.rows(QStringLiteral("SELECT referenceName, referenceType FROM ") +
                                      references +
                                      QStringLiteral(" WHERE montageID = ? ORDER BY referenceID"),
                                  {montageID}),
                  expectedReferences)
            << qPrintable(name);
        EXPECT_EQ(connection
                      .scalar(QStringLiteral("SELECT COUNT(*) FROM ") + chains +
                                  QStringLiteral(" WHERE montageID = ?"),
                              {montageID})
                      .toInt(),
                  groupCount)
            << qPrintable(name);
    }
    // Finds montages in the table beyond those of the file, which the lookups by id cannot see.
    // After the loop montageID equals the number of montages read.
    EXPECT_EQ(connection.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + montages).toInt(), montageID);

    // Every chain points to a reference (or none) and a signal type of its own montage, and a
    // referential chain of a montage always has its reference.
    const QStringList links = connection.rows(
        QStringLiteral("SELECT c.montageChainID, c.montageID, c.montageChainType, "
                       "c.montageChainReference, r.montageID, c.montageChainSignalType, s.montageID "
                       "FROM %1 c LEFT JOIN %2 r ON r.referenceID = c.montageChainReference "
                       "LEFT JOIN %3 s ON s.signalTypesID = c.montageChainSignalType")
            .arg(chains, references, signalTypes));
    // The loop below would pass without checking anything if the query failed or found no chains.
    // The LEFT JOINs matter for the same reason: a chain whose reference or signal type does not
    // exist stays in the result instead of dropping out unseen.
    EXPECT_FALSE(links.isEmpty()) << qPrintable(connection.lastError());
    for (const QString &link : links) {
        // The fields are chain, montage, chain type, reference, the reference's montage, signal
        // type and the signal type's montage. "7|2|REFERENTIAL|3|2|5|2" passes, because fields 4
        // and 6 both equal field 1. With any other chain type, field 3 must be 0.
        const QStringList f = link.split(QLatin1Char('|'));
        // Fatal because the indexes up to 6 below need all seven fields. split() keeps empty
        // parts, so an empty field does not shift the others.
        ASSERT_EQ(f.size(), 7);
        EXPECT_EQ(f[6], f[1]) << "signal type of another montage: " << qPrintable(link);
        if (f[2] == QLatin1String("REFERENTIAL"))
            EXPECT_EQ(f[4], f[1]) << "reference of another montage: " << qPrintable(link);
        else
            EXPECT_EQ(f[3], QStringLiteral("0")) << qPrintable(link);
    }
}

}  // namespace LayoutChecks
