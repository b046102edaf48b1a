/*
 * Checks how settings are read from JSON files and where those files lie, and how network file
 * systems and the current account are recognised. The getter tests are driven by one table,
 * allGetters, which pairs each key with the getter meant to read it; they write through setValue
 * and read back through the table. Each configuration they use gets a name from freshName, so they
 * do not depend on each other's files. The path tests change environment variables and put them
 * back, since the whole process shares them. The platform tests feed made-up mount tables to the
 * parser and then compare real paths with a system tool.
 */
#include "CommonConfig.h"

#include "PlatformSystem.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <functional>

#include <unistd.h>

namespace {

// The stored form a getter expects, which decides what the tests write: any text, "true" or
// "false" for Flag, "1" or "0" for OneFlag, digits for Number.
enum Kind { Text, Flag, OneFlag, Number };

// One row of the table. read wraps the result in a QVariant, so that getters returning text, bool
// and int can be called in one loop.
struct Getter {
    const char *key;
    Kind kind;
    std::function<QVariant(const CommonConfig &)> read;
};

// Expands to one brace-enclosed Getter; name is pasted as a member call, so a getter that does not
// exist stops the build.
#define GETTER(key, kind, name) {key, kind, [](const CommonConfig &c) { return QVariant(c.name()); }}
// Builds the key by joining neighbouring string literals, so profile and member must be literals:
// "Firebird" and "storageMode" give DatabaseStoredConfigs/StoredConfigFirebird/storageMode.
#define STORED(profile, member, kind, name)                                                            \
    GETTER("DatabaseStoredConfigs/StoredConfig" profile "/" member, kind, name)

// The vector is built once and stays put, so the address of an entry identifies it; the flag test
// below compares such addresses. A new getter is covered by these tests only once it has a row
// here.
const std::vector<Getter> &allGetters()
{
    static const std::vector<Getter> getters = {
        GETTER("DatabaseConfig/connectionName", Text, getDatabaseConnectionName),
        GETTER("DatabaseConfig/storageMode", Text, getStorageMode),
        GETTER("DatabaseConfig/DatabaseDriver", Text, getDatabaseDriver),
        GETTER("DatabaseConfig/DatabaseHostname", Text, getDatabaseHostname),
        GETTER("DatabaseConfig/DatabasePort", Text, getDatabasePort),
        GETTER("DatabaseConfig/DatabaseName", Text, getDatabaseName),
        GETTER("DatabaseConfig/DatabaseUser", Text, getDatabaseUser),
        GETTER("DatabaseConfig/DatabasePassword", Text, getDatabasePassword),
        GETTER("DatabaseConfig/DatabaseLocation", Text, getDatabaseLocation),
        GETTER("DatabaseConfig/TrustServerCertificate", Flag, getTrustServerCertificate),
        GETTER("Dorirazedud/autoStartUp", Flag, getDistributorAutoStartUp),
        GETTER("Dorirazedud/isLocal", Flag, getDistributorIsLocal),
        GETTER("Dorirazedud/hostname", Text, getDistributorHostname),
        GETTER("Dorirazedud/port", Text, getDistributorPort),
        GETTER("Localisation/isEnglish", Flag, getIsEnglish),
        GETTER("Localisation/isGerman", Flag, getIsGerman),
        GETTER("MarwelServer/FileCachePath", Text, getServerFileCachePath),
        GETTER("MarwelServer/SpyHost", Text, getServerSpyHost),
        GETTER("MarwelServer/SpyPort", Text, getServerSpyPort),
        GETTER("MarwelServer/IsThisMachineServer", Flag, getIsThisMachineServer),
        GETTER("PlotConfig/DownSamplingEnabled", OneFlag, getDownSamplingEnabled),
        GETTER("PlotConfig/DefaultElectrodeType/ElectrodeType", Text, getDefaultElectrodeType),
        GETTER("PlotConfig/DefaultElectrodeType/yscaleVal", Number, getDefaultYScaleValue),
        GETTER("PlotConfig/MaximumChannelAllocation", Number, getMaximumChannelAllocation),
        GETTER("PlotConfig/MarkerAlphaValues/DefaultMarkerState", Number, getDefaultMarkerAlpha),
        GETTER("PlotConfig/MarkerAlphaValues/SpecialMarkerState", Number, getSpecialMarkerAlpha),

        STORED("Firebird", "connectionName", Text, getStoredFirebirdConnectionName),
        STORED("Firebird", "storageMode", Text, getStoredFirebirdStorageMode),
        STORED("Firebird", "DatabaseDriver", Text, getStoredFirebirdDatabaseDriver),
        STORED("Firebird", "DatabaseHostname", Text, getStoredFirebirdDatabaseHostname),
        STORED("Firebird", "DatabasePort", Text, getStoredFirebirdDatabasePort),
        STORED("Firebird", "DatabaseName", Text, getStoredFirebirdDatabaseName),
        STORED("Firebird", "DatabaseUser", Text, getStoredFirebirdDatabaseUser),
        STORED("Firebird", "DatabasePassword", Text, getStoredFirebirdDatabasePassword),
        STORED("Firebird", "DatabaseLocation", Text, getStoredFirebirdDatabaseLocation),
        STORED("Firebird", "TrustServerCertificate", Flag, getStoredFirebirdTrustServerCertificate),

        STORED("MySQL", "connectionName", Text, getStoredMySQLConnectionName),
        STORED("MySQL", "storageMode", Text, getStoredMySQLStorageMode),
        STORED("MySQL", "DatabaseDriver", Text, getStoredMySQLDatabaseDriver),
        STORED("MySQL", "DatabaseHostname", Text, getStoredMySQLDatabaseHostname),
        STORED("MySQL", "DatabasePort", Text, getStoredMySQLDatabasePort),
        STORED("MySQL", "DatabaseName", Text, getStoredMySQLDatabaseName),
        STORED("MySQL", "DatabaseUser", Text, getStoredMySQLDatabaseUser),
        STORED("MySQL", "DatabasePassword", Text, getStoredMySQLDatabasePassword),
        STORED("MySQL", "DatabaseLocation", Text, getStoredMySQLDatabaseLocation),
        STORED("MySQL", "TrustServerCertificate", Flag, getStoredMySQLTrustServerCertificate),

        STORED("MSSQL", "connectionName", Text, getStoredMSSQLConnectionName),
        STORED("MSSQL", "storageMode", Text, getStoredMSSQLStorageMode),
        STORED("MSSQL", "DatabaseDriver", Text, getStoredMSSQLDatabaseDriver),
        STORED("MSSQL", "DatabaseHostname", Text, getStoredMSSQLDatabaseHostname),
        STORED("MSSQL", "DatabasePort", Text, getStoredMSSQLDatabasePort),
        STORED("MSSQL", "DatabaseName", Text, getStoredMSSQLDatabaseName),
        STORED("MSSQL", "DatabaseUser", Text, getStoredMSSQLDatabaseUser),
        STORED("MSSQL", "DatabasePassword", Text, getStoredMSSQLDatabasePassword),
        STORED("MSSQL", "DatabaseLocation", Text, getStoredMSSQLDatabaseLocation),
        STORED("MSSQL", "TrustServerCertificate", Flag, getStoredMSSQLTrustServerCertificate),
    };
    return getters;
}

#undef STORED
#undef GETTER

const Getter &getterFor(const char *key)
{
    for (const Getter &g : allGetters())
        if (qstrcmp(g.key, key) == 0) return g;
    // Static because a reference to it is returned. An unknown key is thus reported as a failure
    // while the caller can still call read, which gives an invalid QVariant.
    static const Getter none{"", Text, [](const CommonConfig &) { return QVariant(); }};
    ADD_FAILURE() << "no getter for " << key;
    return none;
}

// A fresh configuration name per use, so no case sees another case's file.
QString freshName(const char *what)
{
    // Counts over the whole process, whatever the word: if "wiring" gets 1, a following "missing"
    // gets 2. It starts anew with the process, so names are unique within one run only.
    static int counter = 0;
    return QStringLiteral("CommonConfigTest_%1_%2").arg(QLatin1String(what)).arg(++counter);
}

}  // namespace

// --- The getters ---------------------------------------------------------------------------

TEST(CommonConfigGetters, EveryGetterReadsItsOwnKey)
{
    CommonConfig config(freshName("wiring"));

    // Texts: each key holds its own name, so a getter that reads a neighbour's key shows it.
    // Numbers: distinct values.
    int next = 100;
    // Everything is written before anything is read, so two rows that shared a key would show as
    // well: the later value would stand in both.
    for (const Getter &g : allGetters()) {
        if (g.kind == Text) {
            ASSERT_TRUE(config.setValue(g.key, QString::fromLatin1(g.key)));
        }
        if (g.kind == Number) {
            ASSERT_TRUE(config.setValue(g.key, QString::number(next++)));
        }
    }

    // Values are matched by position, so this loop must walk the table as the first did and
    // advance next for Number rows only: yscaleVal is 100, MaximumChannelAllocation 101, and the
    // two marker values 102 and 103.
    next = 100;
    for (const Getter &g : allGetters()) {
        SCOPED_TRACE(g.key);
        if (g.kind == Text) {
            EXPECT_EQ(g.read(config).toString(), QString::fromLatin1(g.key));
        }
        if (g.kind == Number) {
            EXPECT_EQ(g.read(config).toInt(), next++);
        }
    }

    // Flags: one set at a time, every other one cleared; only its own getter turns true.
    for (const Getter &on : allGetters()) {
        // The table holds ten flags, so there are ten rounds, each writing all ten and reading all
        // ten. One round with distinct values, as for texts, would not do, because a flag has only
        // two.
        if (on.kind != Flag && on.kind != OneFlag) continue;
        for (const Getter &g : allGetters()) {
            if (g.kind == Flag) {
                // The address comparison is true for exactly one row, the one whose turn it is.
                ASSERT_TRUE(config.setValue(g.key, &g == &on ? "true" : "false"));
            }
            if (g.kind == OneFlag) {
                ASSERT_TRUE(config.setValue(g.key, &g == &on ? "1" : "0"));
            }
        }
        for (const Getter &g : allGetters()) {
            if (g.kind != Flag && g.kind != OneFlag) continue;
            EXPECT_EQ(g.read(config).toBool(), &g == &on) << "set " << on.key << ", read " << g.key;
        }
    }
}

TEST(CommonConfigGetters, MissingFileGivesTheDefaults)
{
    const QString name = freshName("missing");
    // Nothing has written a file under this name, so the values below come from the getters'
    // fallbacks alone.
    const CommonConfig config(name);
    EXPECT_EQ(config.getStorageMode(), QString());
    EXPECT_EQ(config.getDistributorPort(), QString("7000"));
    EXPECT_EQ(config.getMaximumChannelAllocation(), 0);
    EXPECT_FALSE(config.getIsGerman());
    for (const Getter &g : allGetters()) {
        SCOPED_TRACE(g.key);
        // The port is left out because it is the one text with a fallback of its own, 7000,
        // checked above.
        if (g.kind == Text && qstrcmp(g.key, "Dorirazedud/port") != 0) {
            EXPECT_EQ(g.read(config), QVariant(QString()));
        }
        if (g.kind == Flag || g.kind == OneFlag) {
            EXPECT_EQ(g.read(config), QVariant(false));
        }
        if (g.kind == Number) {
            EXPECT_EQ(g.read(config), QVariant(0));
        }
    }
    // Reading, and destroying nothing yet, must not have created the file.
    EXPECT_FALSE(QFileInfo::exists(QuorvexTest::machineDataDir() + "/ORV/" + name + ".cfg"));
}

TEST(CommonConfigGetters, ConversionsOfStoredForms)
{
    // Each row stores one value under a key and names what the getter must return. The large
    // numbers catch silent truncation: 4294967296 + 260 cut to 32 bits would be 260, a believable
    // channel count, but has to give 0. The smallest int is written as -2147483647 - 1 because
    // 2147483648 does not fit an int before the minus applies.
    const struct {
        const char *key;
        QVariant stored;  // invalid: key absent
        QVariant expected;
    } cases[] = {
        // The port falls back only when nothing but white space is stored.
        {"Dorirazedud/port", QVariant(), "7000"},
        {"Dorirazedud/port", "   ", "7000"},
        {"Dorirazedud/port", "\t\n", "7000"},
        {"Dorirazedud/port", " 7001 ", " 7001 "},
        {"Dorirazedud/port", 7002, "7002"},
        // Texts from other JSON types.
        {"DatabaseConfig/DatabasePort", 3306, "3306"},
        {"DatabaseConfig/DatabasePort", 1.5, "1.5"},
        {"DatabaseConfig/DatabaseHostname", true, "true"},
        {"DatabaseConfig/DatabaseHostname", QVariantList{"a"}, ""},
        // Flags: "true" in any letter case, or a JSON true.
        {"Localisation/isGerman", "true", true},
        {"Localisation/isGerman", "TRUE", true},
        {"Localisation/isGerman", true, true},
        {"Localisation/isGerman", "1", false},
        {"Localisation/isGerman", 1, false},
        {"Localisation/isGerman", " true", false},
        {"Localisation/isGerman", "yes", false},
        {"Localisation/isGerman", false, false},
        // The down-sampling flag is "1", as text or number, and nothing else.
        {"PlotConfig/DownSamplingEnabled", "1", true},
        {"PlotConfig/DownSamplingEnabled", 1, true},
        {"PlotConfig/DownSamplingEnabled", "true", false},
        {"PlotConfig/DownSamplingEnabled", true, false},
        {"PlotConfig/DownSamplingEnabled", "01", false},
        // Numbers: digits as text or a JSON number; anything else is 0.
        {"PlotConfig/DefaultElectrodeType/yscaleVal", "70", 70},
        {"PlotConfig/DefaultElectrodeType/yscaleVal", 70, 70},
        {"PlotConfig/DefaultElectrodeType/yscaleVal", "-5", -5},
        {"PlotConfig/DefaultElectrodeType/yscaleVal", "seventy", 0},
        {"PlotConfig/DefaultElectrodeType/yscaleVal", "70px", 0},
        {"PlotConfig/DefaultElectrodeType/yscaleVal", "", 0},
        {"PlotConfig/DefaultElectrodeType/yscaleVal", true, 0},
        {"PlotConfig/DefaultElectrodeType/yscaleVal", QVariantMap{{"v", 70}}, 0},
        // A number beyond the range of int is no number of that key, whichever form it has; the
        // limits themselves still count.
        {"PlotConfig/MaximumChannelAllocation", qlonglong(2147483647), 2147483647},
        {"PlotConfig/MaximumChannelAllocation", qlonglong(-2147483647 - 1), -2147483647 - 1},
        {"PlotConfig/MaximumChannelAllocation", "2147483648", 0},
        {"PlotConfig/MaximumChannelAllocation", qlonglong(2147483648), 0},
        {"PlotConfig/MaximumChannelAllocation", qlonglong(4294967296) + 260, 0},
        {"PlotConfig/MaximumChannelAllocation", 1e10, 0},
        {"PlotConfig/MaximumChannelAllocation", -3e9, 0},
    };
    for (const auto &c : cases) {
        // Names the row in a failure message. A list or map has no text form, so for those rows
        // only the key is shown.
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        // A new configuration per row, so that the row without a stored value really finds no key
        // instead of the value of the row before.
        CommonConfig config(freshName("conversion"));
        if (c.stored.isValid()) {
            ASSERT_TRUE(config.setValue(c.key, c.stored));
        }
        // Going through the table uses the same key-to-getter pairs that the wiring test has
        // checked.
        EXPECT_EQ(getterFor(c.key).read(config), c.expected);
    }
}

TEST(CommonConfigFile, ReadsAndWritesTheMachineWideFile)
{
    // The file lives in the machine-wide data folder, whatever the per-user one holds.
    const QString machineFile = QuorvexTest::machineDataDir() + "/ORV/CommonConfig_V2_1.cfg";
    // Holds a text, a number, a "1" flag and a JSON true, so that one file made outside the class
    // exercises each kind of getter.
    ASSERT_TRUE(SettingsTestSupport::writeSettingsFile(
        machineFile, R"({"DatabaseConfig":{"storageMode":"multiuser","DatabaseDriver":"QMYSQL"},)"
                     R"("PlotConfig":{"MaximumChannelAllocation":260,"DownSamplingEnabled":"1"},)"
                     R"("Localisation":{"isGerman":true}})"));
    // A decoy with the same file name in the per-user folder: if it were read, getStorageMode
    // would return "wrong file".
    ASSERT_TRUE(SettingsTestSupport::writeSettingsFile(QuorvexTest::userDataDir() + "/ORV/CommonConfig_V2_1.cfg",
                                                       R"({"DatabaseConfig":{"storageMode":"wrong file"}})"));
    {
        // The block ends this object before the next one reads the port, so 7100 can reach the
        // second object only through the file.
        CommonConfig config("CommonConfig_V2_1");
        EXPECT_EQ(config.fileName(), machineFile);
        EXPECT_EQ(config.getStorageMode(), QString("multiuser"));
        EXPECT_EQ(config.getDatabaseDriver(), QString("QMYSQL"));
        EXPECT_EQ(config.getMaximumChannelAllocation(), 260);
        EXPECT_TRUE(config.getDownSamplingEnabled());
        EXPECT_TRUE(config.getIsGerman());
        ASSERT_TRUE(config.setValue("Dorirazedud/port", "7100"));
    }
    EXPECT_EQ(CommonConfig("CommonConfig_V2_1").getDistributorPort(), QString("7100"));
    // The name is used whole as the file name, so a longer name ending in the same words leads to
    // a different file.
    EXPECT_EQ(CommonConfig("MarwelCommonConfig_V2_1").fileName(),
              QuorvexTest::machineDataDir() + "/ORV/MarwelCommonConfig_V2_1.cfg");
}

// --- Settings locations --------------------------------------------------------------------

TEST(SettingsPaths, MachineAndUserLocations)
{
    EXPECT_EQ(machineDataLocation(), QuorvexTest::machineDataDir());
    EXPECT_EQ(userDataLocation(), QuorvexTest::userDataDir());
    EXPECT_EQ(machineSettingsFilePath("Logsettings"), QuorvexTest::machineDataDir() + "/ORV/Logsettings.cfg");
    EXPECT_EQ(userSettingsFilePath("ORVViewer_V2_1"), QuorvexTest::userDataDir() + "/ORV/ORVViewer_V2_1.cfg");

    const QString expectedFolder = QuorvexTest::machineDataDir() + "/ORV";
    // Other tests of this process may already have made the folder, so the check is that its
    // existence has not changed, not that it is missing.
    const bool existed = QFileInfo::exists(expectedFolder);
    // The name passed in does not appear in the result; the folder is the one that holds the
    // machine-wide files.
    EXPECT_EQ(settingsIniDirectory("Temp"), expectedFolder);
    EXPECT_EQ(QFileInfo::exists(expectedFolder), existed);  // only named, never made
}

// The XDG rules take a relative folder in XDG_DATA_HOME or XDG_DATA_DIRS for an invalid one, to
// be ignored; a relative folder would name the settings below whatever folder a program was
// started in, and XDG_DATA_DIRS without any valid folder is the default list of the rules.
TEST(SettingsPaths, RelativeXdgFoldersAreIgnored)
{
    // Both variables belong to the process and decide where later tests look for settings, so the
    // values are kept here and put back at the end.
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    const QString home = QDir::homePath() + "/.local/share";
    // In a list the first absolute folder wins: "/m1:/m2" gives /m1, and "relative/machine:/m1"
    // passes over the first entry and also gives /m1. If none is left, or the list is empty, the
    // result is /usr/local/share. The two variables are judged separately, so a bad one does not
    // affect the other.
    const struct {
        const char *dataHome;
        const char *dataDirs;
        QString user;
        QString machine;
    } cases[] = {
        {"relative/home", "/m1:/m2", home, "/m1"},
        {"/u", "relative/machine", "/u", "/usr/local/share"},
        {"/u", "relative/machine:/m1", "/u", "/m1"},
        {"relative/home", "relative/machine", home, "/usr/local/share"},
        {"/u", "", "/u", "/usr/local/share"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.dataHome) + " | " + c.dataDirs);
        qputenv("XDG_DATA_HOME", c.dataHome);
        qputenv("XDG_DATA_DIRS", c.dataDirs);
        // EXPECT and not ASSERT: leaving the test here would skip the lines that restore the
        // variables.
        EXPECT_EQ(userDataLocation().toStdString(), c.user.toStdString());
        EXPECT_EQ(machineDataLocation().toStdString(), c.machine.toStdString());
        EXPECT_EQ(userSettingsFilePath("ORVViewer_V2_1").toStdString(), (c.user + "/ORV/ORVViewer_V2_1.cfg").toStdString());
        EXPECT_EQ(machineSettingsFilePath("CommonConfig_V2_1").toStdString(),
                  (c.machine + "/ORV/CommonConfig_V2_1.cfg").toStdString());
    }
    qputenv("XDG_DATA_HOME", savedHome);
    qputenv("XDG_DATA_DIRS", savedDirs);
}

// --- Network shares and file-system types --------------------------------------------------

TEST(NetworkShare, LocalPathsAreNotOnAShare)
{
    const QString local = QuorvexTest::newScratchDir("local");
    // Starts as true, so that the call with "multiuser" has to clear it.
    bool isSingleUser = true;
    EXPECT_FALSE(isOnNetworkShare({local}, "multiuser", isSingleUser));
    EXPECT_FALSE(isSingleUser);
    // A folder that does not exist yet is judged by the nearest folder that does.
    EXPECT_FALSE(isOnNetworkShare({local + "/not/yet/quorvex_V2_1.FDB"}, "singleuser", isSingleUser));
    EXPECT_FALSE(isOnNetworkShare({"/", local}, "singleuser", isSingleUser));
    // No path: nothing local was found.
    EXPECT_TRUE(isOnNetworkShare({}, "singleuser", isSingleUser));
}

TEST(NetworkShare, SingleUserFlagIgnoresLetterCase)
{
    // Letter case is ignored but blanks are not removed: " singleuser" with a leading blank is not
    // single user.
    const struct {
        const char *mode;
        bool singleUser;
    } cases[] = {{"singleuser", true}, {"SINGLEUSER", true}, {"SingleUser", true},
                 {"multiuser", false}, {"", false},          {" singleuser", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Starts as the opposite of the expected value, so the call has to set it in both
        // directions. With no paths given the return value says nothing here and is dropped, but
        // the flag must be set all the same.
        bool isSingleUser = !c.singleUser;
        isOnNetworkShare({}, c.mode, isSingleUser);
        EXPECT_EQ(isSingleUser, c.singleUser);
    }
}

TEST(PlatformSystem, NetworkFileSystemTypes)
{
    // Written in several spellings: NFS4 shows that letter case is ignored, and fuse.sshfs that a
    // network type is also known behind the fuse prefix.
    for (const char *type : {"nfs", "nfs4", "NFS4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p", "afs",
                             "ceph", "glusterfs", "fuse.glusterfs", "davfs", "lustre"})
        EXPECT_TRUE(PlatformSystem::isNetworkFileSystemType(type)) << type;
    // Plain fuse and fuseblk say nothing about a network, as local disks are mounted that way too;
    // only the part after the dot can tell. An empty type, as for an unknown path, counts as
    // local.
    for (const char *type : {"ext4", "xfs", "btrfs", "tmpfs", "overlay", "vfat", "fuse", "fuseblk", "proc", ""})
        EXPECT_FALSE(PlatformSystem::isNetworkFileSystemType(type)) << type;
}

TEST(PlatformSystem, MountInfoParsing)
{
    // The number of optional fields before the dash varies, with none, one and two shown here, so
    // the type can be found only by the separator and not by counting columns. Mount points have
    // blanks and backslashes written in octal: \040 is a blank and \134 a backslash. The last two
    // lines must be passed over without losing the others.
    const QByteArray mountInfo =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 27 0:40 / /home rw,relatime shared:5 master:2 - nfs4 server:/export/home rw,vers=4.2\n"
        "31 27 0:41 / /mnt/eeg\\040share rw,relatime - cifs //srv/eeg rw\n"
        "32 27 0:42 / /data rw - xfs /dev/sdb1 rw\n"
        "33 32 0:43 / /data rw - tmpfs tmpfs rw\n"
        "34 27 0:44 / /back\\134slash rw - fuse.sshfs user@host: rw\n"
        "malformed line\n"
        "35 27 0:45 / /broken rw no separator here\n";
    // The deepest mount point that contains the path decides: /home/eeg/rec.eeg lies below both /
    // and /home and gets nfs4. /mnt/eeg is ext4, because the share's name goes on after a blank.
    // /broken/x falls back to / since its own line has no separator.
    const struct {
        const char *path;
        const char *type;
    } cases[] = {
        {"/", "ext4"},
        {"/etc/hosts", "ext4"},
        {"/home", "nfs4"},
        {"/home/eeg/rec.eeg", "nfs4"},
        {"/homework", "ext4"},  // a mount point is a whole path component
        {"/mnt/eeg share/a", "cifs"},
        {"/mnt/eeg", "ext4"},
        {"/data/x", "tmpfs"},  // the later mount on the same point is the visible one
        {"/back\\slash/x", "fuse.sshfs"},
        {"/broken/x", "ext4"},
        {"/proc/self", "proc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlatformSystem::fileSystemTypeFromMountInfo(mountInfo, c.path), QString(c.type)) << c.path;
    // An empty table gives an empty type and not a guess, even for the root folder.
    EXPECT_EQ(PlatformSystem::fileSystemTypeFromMountInfo(QByteArray(), "/"), QString());
}

// An account whose entry in the account database is longer than the buffer size the system
// suggests for it (a long comment field, as directory services hand out) is still named. The
// test lengthens the process's own entry in a copy of /etc/passwd that only a child sees, bound
// over the file in a mount namespace of its own; without the rights for that it is skipped.
TEST(PlatformSystem, AccountNameOfALongAccountEntry)
{
    // The test starts its own program again, and the variable tells that second run to print the
    // name and stop. Without this branch the child would start a child in turn.
    if (qEnvironmentVariableIsSet("QUORVEX_LONG_ACCOUNT_CHILD")) {
        std::printf("account [%s]\n", qPrintable(PlatformSystem::currentAccountName()));
        return;
    }
    // Taken with the ordinary entry, this is what the child has to report with the long one.
    const QString name = PlatformSystem::currentAccountName();
    ASSERT_FALSE(name.isEmpty());
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty()) GTEST_SKIP() << "unshare not available";

    QList<QByteArray> lines = QuorvexTest::readFile("/etc/passwd").split('\n');
    bool lengthened = false;
    for (QByteArray &line : lines) {
        QList<QByteArray> fields = line.split(':');
        // An entry has seven fields, the third being the user id. Only the first entry with the
        // effective id is changed, and lines of another shape, such as the empty one after the
        // last line break, stay as they are.
        if (lengthened || fields.size() != 7 || fields.at(2) != QByteArray::number(::geteuid())) continue;
        // The fifth field is the free comment, so the name and id stay valid:
        // root:x:0:0:root:/root:/bin/sh becomes the same line with 20000 letters in place of the
        // second root.
        fields[4] = QByteArray(20000, 'x');
        line = fields.join(':');
        lengthened = true;
    }
    if (!lengthened) GTEST_SKIP() << "the account has no entry in /etc/passwd";
    const QString passwd = QuorvexTest::newScratchDir("longaccount") + "/passwd";
    // All other lines are kept, so the child still finds the rest of the accounts.
    ASSERT_TRUE(QuorvexTest::writeFile(passwd, lines.join('\n')));

    QByteArray out, err;
    // unshare -m gives the child its own mount table, so the bind mount leaves the real file as it
    // is for everyone else. The word sh after the script fills $0, which makes passwd $1 and the
    // test program $2. exec replaces the shell, so rc is the exit code of the test run, or 77 if
    // the mount was refused. The filter keeps the child to this one test.
    const int rc = QuorvexTest::runProgram(
        unshare,
        {"-m", "sh", "-c",
         "mount --bind \"$1\" /etc/passwd || exit 77; exec env QUORVEX_LONG_ACCOUNT_CHILD=1 \"$2\" "
         "--gtest_filter=PlatformSystem.AccountNameOfALongAccountEntry",
         "sh", passwd, QCoreApplication::applicationFilePath()},
        QByteArray(), &out, &err);
    // The test framework prints lines of its own around it, so the name is searched for in the
    // output. No such line means the child did not get as far as the name, as when the system
    // refuses the namespace or the mount.
    const int at = out.indexOf("account [");
    if (at < 0) GTEST_SKIP() << "no private mount namespace (" << rc << "): " << err.toStdString();
    EXPECT_EQ(rc, 0);
    // Cuts from the marker to the end of its line. The brackets make an empty or shortened name
    // visible in the comparison.
    EXPECT_EQ(out.mid(at, out.indexOf('\n', at) - at).toStdString(), ("account [" + name + "]").toStdString());
}

TEST(PlatformSystem, FileSystemTypeOfRealPaths)
{
    const QString folder = QuorvexTest::newScratchDir("fstype");
    const QString type = PlatformSystem::fileSystemType(folder);
    EXPECT_FALSE(type.isEmpty());
    EXPECT_FALSE(PlatformSystem::fileSystemType("/").isEmpty());
    // A path that does not exist yet takes the type of its nearest existing parent, here the
    // scratch folder.
    EXPECT_EQ(PlatformSystem::fileSystemType(folder + "/missing/child"), type);

    // findmnt reads the same table independently.
    const QString findmnt = QStandardPaths::findExecutable("findmnt");
    // The skip comes after the checks that need no tool, so these run everywhere.
    if (findmnt.isEmpty()) GTEST_SKIP() << "findmnt not available";
    // The root and /proc are normally different mounts, so an answer that ignored the path would
    // not pass. --target makes findmnt look for the mount that contains the path, even if the path
    // is no mount point itself.
    for (const QString &path : {folder, QString("/"), QString("/proc")}) {
        QByteArray out;
        ASSERT_EQ(QuorvexTest::runProgram(findmnt, {"-n", "-o", "FSTYPE", "--target", path}, QByteArray(), &out), 0);
        EXPECT_EQ(PlatformSystem::fileSystemType(path), QString::fromUtf8(out).trimmed()) << path.toStdString();
    }
}
