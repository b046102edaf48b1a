/*
 * Checks a database connection record built directly, copied through Qt's meta-type system and
 * derived from stored settings. Each settings case writes DatabaseConfig keys into a new
 * CommonConfig, passes it to getDBConnectionArgsFromConfig and compares the whole record through
 * one helper. The stored storageMode decides which keys count: location and file name for
 * single-user, otherwise host, port, decrypted login and trust flag.
 */
#include "DBConnectionArgs.h"

#include "CommonConfig.h"
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMetaType>

#include <memory>

using SettingsTestSupport::encryptGeneral;

namespace {

// A configuration file of its own per case, in this test process's machine-wide folder.
std::unique_ptr<CommonConfig> freshConfig()
{
    // Static, so the number keeps rising across tests and loop passes; a reused name could let one
    // case see values stored by an earlier one.
    static int counter = 0;
    return std::make_unique<CommonConfig>(QStringLiteral("DBConnectionArgsTest_%1").arg(++counter));
}

// Uses EXPECT throughout, so one wrong field does not hide the others. Failures are reported at
// these lines, which is why looping callers add a SCOPED_TRACE.
void expectArgs(const DBConnectionArgs &args, const QString &hostOrFolder, const QString &databaseName,
                const QString &port, const QString &user, const QString &password, bool trust, bool initialized)
{
    EXPECT_EQ(args.hostOrFolder, hostOrFolder);
    EXPECT_EQ(args.databaseName, databaseName);
    EXPECT_EQ(args.port, port);
    EXPECT_EQ(args.user, user);
    EXPECT_EQ(args.password, password);
    EXPECT_EQ(args.trustServerCertificate, trust);
    EXPECT_EQ(args.isInitialized, initialized);
}

}  // namespace

TEST(DBConnectionArgs, RecordConstruction)
{
    expectArgs(DBConnectionArgs(), "", "", "", "", "", false, false);

    const DBConnectionArgs args("host", "db", "3306", "user", "secret", true);
    expectArgs(args, "host", "db", "3306", "user", "secret", true, true);

    // The target starts uninitialised, so the assignment has to carry the flag over along with the
    // texts.
    DBConnectionArgs copy;
    copy = args;
    expectArgs(copy, "host", "db", "3306", "user", "secret", true, true);
}

TEST(DBConnectionArgs, KnownByNameForQueuedSignals)
{
    // Registered when the library loads; queued connections look the type up by this name.
    const int id = QMetaType::type("DBConnectionArgs");
    ASSERT_NE(id, int(QMetaType::UnknownType));
    // Must follow the lookup by name: qMetaTypeId can itself register the type and would hide a
    // missing registration at load.
    EXPECT_EQ(id, qMetaTypeId<DBConnectionArgs>());
    EXPECT_EQ(registerDBConnectionArgsMetaType(), id);

    const DBConnectionArgs original("/data/", "quorvex_V2_1.FDB", "", "", "", false);
    // Copy-constructs on the heap, as a queued signal does with its arguments; the test owns the
    // result and must release it with the same id.
    void *copy = QMetaType::create(id, &original);
    ASSERT_NE(copy, nullptr);
    expectArgs(*static_cast<DBConnectionArgs *>(copy), "/data/", "quorvex_V2_1.FDB", "", "", "", false, true);
    QMetaType::destroy(id, copy);
}

TEST(DBConnectionArgs, SingleUserNamesTheDatabaseFile)
{
    const QString cwd = QDir::currentPath();
    // The expected folder is absolute and ends in a slash, and directories inside the name move
    // into it: "/data" with "eeg/quorvex_V2_1.FDB" gives "/data/eeg/" and "quorvex_V2_1.FDB". An
    // empty location gives the root, not the working directory.
    const struct {
        const char *storageMode;
        QString location;
        QString name;
        QString folder;
        QString fileName;
    } cases[] = {
        {"SINGLEUSER", "/data/eeg", "quorvex_V2_1.FDB", "/data/eeg/", "quorvex_V2_1.FDB"},
        {"singleuser", "/data/eeg/", "quorvex_V2_1.FDB", "/data/eeg/", "quorvex_V2_1.FDB"},
        {"SingleUser", "/data", "eeg/quorvex_V2_1.FDB", "/data/eeg/", "quorvex_V2_1.FDB"},
        {"singleuser", "relative/db", "x.FDB", cwd + "/relative/db/", "x.FDB"},
        {"singleuser", "", "x.FDB", "/", "x.FDB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.location + " + " + c.name).toStdString());
        auto config = freshConfig();
        ASSERT_TRUE(config->setValue("DatabaseConfig/storageMode", c.storageMode));
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabaseLocation", c.location));
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabaseName", c.name));
        // Server settings stay out of a single-user record.
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabaseHostname", "server"));
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabasePort", "3050"));
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabaseUser", encryptGeneral("sysdba")));
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabasePassword", encryptGeneral("masterkey")));
        ASSERT_TRUE(config->setValue("DatabaseConfig/TrustServerCertificate", "true"));

        expectArgs(getDBConnectionArgsFromConfig(*config), c.folder, c.fileName, "", "", "", false, true);
    }
}

TEST(DBConnectionArgs, MultiUserDecryptsTheLogin)
{
    // Only letter case is forgiven in the mode: an empty value or a leading space counts as
    // multi-user.
    for (const char *storageMode : {"multiuser", "", " singleuser"}) {
        SCOPED_TRACE(storageMode);
        auto config = freshConfig();
        ASSERT_TRUE(config->setValue("DatabaseConfig/storageMode", storageMode));
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabaseHostname", "db.example.org"));
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabaseName", "quorvex"));
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabasePort", "3306"));
        // White space and line breaks around the Base64 text are not part of it.
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabaseUser", "  \n" + encryptGeneral("eeg_reader") + "\r\n "));
        // Umlauts and the semicolon must survive encryption and decryption unchanged.
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabasePassword", encryptGeneral(QString::fromUtf8(u8"pässwört;1"))));
        ASSERT_TRUE(config->setValue("DatabaseConfig/TrustServerCertificate", true));
        ASSERT_TRUE(config->setValue("DatabaseConfig/DatabaseLocation", "/ignored"));

        expectArgs(getDBConnectionArgsFromConfig(*config), "db.example.org", "quorvex", "3306", "eeg_reader",
                   QString::fromUtf8(u8"pässwört;1"), true, true);
    }
}

TEST(DBConnectionArgs, FreshInstallationGivesAnEmptyInitialisedRecord)
{
    auto config = freshConfig();
    // The flag says that the record was loaded from a configuration, not that it holds usable
    // values.
    expectArgs(getDBConnectionArgsFromConfig(*config), "", "", "", "", "", false, true);

    // A login of nothing but white space counts as no login and yields an empty user.
    ASSERT_TRUE(config->setValue("DatabaseConfig/DatabaseUser", "   "));
    expectArgs(getDBConnectionArgsFromConfig(*config), "", "", "", "", "", false, true);
}
