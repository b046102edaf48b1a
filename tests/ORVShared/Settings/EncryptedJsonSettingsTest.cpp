#include "EncryptedJsonSettings.h"

#include "AESKeys.h"
#include "AES_Encrypt.h"
#include "LogCapture.h"
#include "QuorvexTest.h"
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using QuorvexTest::readFile;
using QuorvexTest::runProgram;
using QuorvexTest::writeFile;

namespace {

QString keyHex(const AES_Encrypt &cipher)
{
    QByteArray bytes;
    for (int i = 0; i < 32; ++i) bytes.append(char(cipher.keyByte(i)));
    return QString::fromLatin1(bytes.toHex());
}

QString settingsKeyHex()
{
    return keyHex(AES_Encrypt_Config());
}

QString generalKeyHex()
{
    return keyHex(AES_Encrypt());
}

// The file's Base64 text deciphered by the command-line tools, padding still attached.
QByteArray decipherWithOpenssl(const QByteArray &fileBytes, const QString &keyHex)
{
    QByteArray cipherText;
    if (runProgram("base64", {"-d"}, fileBytes, &cipherText) != 0) return "base64 failed";
    QByteArray plain;
    QByteArray errors;
    if (runProgram("openssl", {"enc", "-d", "-aes-256-ecb", "-nopad", "-K", keyHex}, cipherText, &plain,
                   &errors) != 0)
        return "openssl failed: " + errors;
    return plain;
}

// JSON text zero-padded to whole blocks, enciphered and Base64-coded by the command-line tools.
QByteArray encipherWithOpenssl(const QByteArray &json, const QString &keyHex)
{
    QByteArray padded = json;
    padded.append(QByteArray(16 - json.size() % 16, '\0'));
    QByteArray cipherText;
    if (runProgram("openssl", {"enc", "-e", "-aes-256-ecb", "-nopad", "-K", keyHex}, padded, &cipherText) != 0)
        return QByteArray();
    QByteArray base64;
    if (runProgram("base64", {"-w0"}, cipherText, &base64) != 0) return QByteArray();
    return base64;
}

int trailingZeros(const QByteArray &bytes)
{
    int n = 0;
    while (n < bytes.size() && bytes.at(bytes.size() - 1 - n) == '\0') ++n;
    return n;
}

// The whole document as the store serves it, rebuilt from its top-level members.
QJsonObject snapshot(const EncryptedJsonSettings &settings)
{
    QJsonObject object;
    for (const QString &key : settings.childKeys(QString()))
        object.insert(key, QJsonValue::fromVariant(settings.value(key)));
    return object;
}

QJsonObject parseObject(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

}  // namespace

// --- File format, checked against the command-line tools -------------------------------------

TEST(EncryptedJsonSettingsFile, WrittenFileIsIndentedJsonUnderTheSettingsKey)
{
    const QString path = QuorvexTest::newScratchDir("written") + "/written.cfg";
    {
        EncryptedJsonSettings settings(path);
        ASSERT_TRUE(settings.setValue("Localisation/isGerman", "false"));
        ASSERT_TRUE(settings.setValue("Dorirazedud/port", "7000"));
        ASSERT_TRUE(settings.setValue("a/b/c", "x"));
        ASSERT_TRUE(settings.sync());
    }
    const QByteArray fileBytes = readFile(path);
    // One line of standard Base64, no line break anywhere.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9+/]+=*$").match(QString::fromLatin1(fileBytes)).hasMatch())
        << fileBytes.constData();

    const QByteArray plain = decipherWithOpenssl(fileBytes, settingsKeyHex());
    ASSERT_EQ(plain.size() % 16, 0) << plain.constData();
    const int padding = trailingZeros(plain);
    EXPECT_GE(padding, 1);
    EXPECT_LE(padding, 16);
    const QByteArray expected =
        "{\n"
        "    \"Dorirazedud\": {\n"
        "        \"port\": \"7000\"\n"
        "    },\n"
        "    \"Localisation\": {\n"
        "        \"isGerman\": \"false\"\n"
        "    },\n"
        "    \"a\": {\n"
        "        \"b\": {\n"
        "            \"c\": \"x\"\n"
        "        }\n"
        "    }\n"
        "}\n";
    EXPECT_EQ(plain.left(plain.size() - padding), expected);
}

TEST(EncryptedJsonSettingsFile, PaddingFillsTheLastBlockOrAddsAWholeOne)
{
    // JSON texts of length 16k and 16k+15 get 16 and 1 zero bytes.
    for (const int remainder : {0, 15}) {
        SCOPED_TRACE(remainder);
        QString text;
        for (int length = 1; length <= 16 && text.isEmpty(); ++length) {
            const QString candidate(length, QLatin1Char('v'));
            const QJsonObject object{{"k", candidate}};
            if (QJsonDocument(object).toJson().size() % 16 == remainder) text = candidate;
        }
        ASSERT_FALSE(text.isEmpty());

        const QString path = QuorvexTest::newScratchDir("padding") + "/padding.cfg";
        {
            EncryptedJsonSettings settings(path);
            ASSERT_TRUE(settings.setValue("k", text));
        }
        const QByteArray plain = decipherWithOpenssl(readFile(path), settingsKeyHex());
        EXPECT_EQ(trailingZeros(plain), remainder == 0 ? 16 : 1);
        EXPECT_EQ(QJsonDocument::fromJson(plain.left(plain.size() - trailingZeros(plain))).object().value("k"),
                  QJsonValue(text));
    }
}

TEST(EncryptedJsonSettingsFile, ReadsFileMadeByOpenssl)
{
    const QString path = QuorvexTest::newScratchDir("openssl") + "/made.cfg";
    const QByteArray json = u8R"({"Plot":{"alpha":160,"on":true,"labels":["Fp1","Fp2"]},"name":"Müller"})";
    ASSERT_TRUE(writeFile(path, encipherWithOpenssl(json, settingsKeyHex())));

    EncryptedJsonSettings settings(path);
    EXPECT_EQ(settings.value("Plot/alpha").toDouble(), 160.0);
    EXPECT_EQ(settings.value("Plot/on"), QVariant(true));
    EXPECT_EQ(settings.value("Plot/labels").toStringList(), QStringList({"Fp1", "Fp2"}));
    EXPECT_EQ(settings.value("name").toString(), QString::fromUtf8(u8"Müller"));
    EXPECT_EQ(settings.childKeys("Plot"), QStringList({"alpha", "labels", "on"}));
}

TEST(EncryptedJsonSettingsFile, UnreadableContentReadsAsEmptyAndIsNotRewrittenByReading)
{
    QByteArray randomBytes(256, '\0');
    QRandomGenerator generator(42);
    for (char &c : randomBytes) c = char(generator.bounded(256));

    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"empty file", QByteArray()},
        {"random bytes", randomBytes},
        {"plain JSON", R"({"a":"b"})"},
        {"top-level array", encipherWithOpenssl(R"(["a","b"])", settingsKeyHex())},
        {"object under another key", encipherWithOpenssl(R"({"a":"b"})", generalKeyHex())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QuorvexTest::newScratchDir("damaged") + "/damaged.cfg";
        ASSERT_TRUE(writeFile(path, c.content));
        {
            EncryptedJsonSettings settings(path);
            EXPECT_TRUE(settings.childKeys(QString()).isEmpty());
            EXPECT_FALSE(settings.contains("a"));
            EXPECT_EQ(settings.value("a", "default"), QVariant("default"));
            EXPECT_TRUE(settings.sync());
        }
        EXPECT_EQ(readFile(path), c.content);
    }
}

// Settings that do not decipher with the current keys are kept, never overwritten: the first
// write moves them aside with a logged message and the new document starts from nothing.
TEST(EncryptedJsonSettingsFile, ChangeAfterUndecipherableReadMovesTheFileAsideFirst)
{
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"another installation's settings key", encipherWithOpenssl(R"({"a":"b"})", generalKeyHex())},
        {"top-level array", encipherWithOpenssl(R"(["a","b"])", settingsKeyHex())},
        {"plain JSON", R"({"a":"b"})"},
        {"cut Base64", encipherWithOpenssl(R"({"a":"b"})", settingsKeyHex()).left(10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QuorvexTest::newScratchDir("undecipherable");
        const QString path = dir + "/ORVViewer_V2_1.cfg";
        ASSERT_TRUE(writeFile(path, c.content));
        LogCapture log;
        {
            EncryptedJsonSettings settings(path);
            EXPECT_FALSE(settings.contains("a"));
            ASSERT_TRUE(settings.setValue("k", "v"));
            EXPECT_TRUE(settings.sync());
        }
        const QStringList aside = QDir(dir).entryList({"ORVViewer_V2_1.cfg.undecipherable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << QDir(dir).entryList(QDir::Files).join(' ').toStdString();
        EXPECT_TRUE(QRegularExpression("^ORVViewer_V2_1\\.cfg\\.undecipherable-\\d{8}T\\d{6}$").match(aside.first()).hasMatch())
            << aside.first().toStdString();
        EXPECT_EQ(readFile(dir + "/" + aside.first()), c.content);
        const QByteArray plain = decipherWithOpenssl(readFile(path), settingsKeyHex());
        EXPECT_EQ(plain.left(plain.size() - trailingZeros(plain)), QByteArray("{\n    \"k\": \"v\"\n}\n"));
        EXPECT_EQ(LogCapture::count(QtCriticalMsg,
                                    "EncryptedJsonSettings - the settings file " + path
                                        + " cannot be deciphered with the current keys; it was moved aside to " + dir
                                        + "/" + aside.first() + " and its settings begin anew from the defaults."),
                  1)
            << LogCapture::all().toStdString();

        // The new file deciphers: the next write replaces it in place.
        {
            EncryptedJsonSettings settings(path);
            ASSERT_TRUE(settings.setValue("k2", "v2"));
        }
        EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2);
        EXPECT_EQ(EncryptedJsonSettings(path).value("k"), QVariant("v"));
    }

    // An empty file is an empty settings file: written over, nothing moved.
    const QString dir = QuorvexTest::newScratchDir("empty");
    ASSERT_TRUE(writeFile(dir + "/empty.cfg", QByteArray()));
    EXPECT_TRUE(EncryptedJsonSettings(dir + "/empty.cfg").setValue("k", "v"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList({"empty.cfg"}));
}

TEST(EncryptedJsonSettingsFile, ReadingNeverCreatesFileOrFolders)
{
    const QString dir = QuorvexTest::newScratchDir("missing");
    const QString path = dir + "/not/yet/there.cfg";
    {
        EncryptedJsonSettings settings(path);
        EXPECT_EQ(settings.value("a/b", 3), QVariant(3));
        EXPECT_FALSE(settings.contains("a"));
        EXPECT_TRUE(settings.sync());
    }
    EXPECT_FALSE(QFileInfo::exists(dir + "/not"));
}

TEST(EncryptedJsonSettingsFile, WriteCreatesFoldersAndReplacesTheFileInOneStep)
{
    const QString dir = QuorvexTest::newScratchDir("atomic") + "/deep/er";
    const QString path = dir + "/settings.cfg";
    const auto folderEntries = [&] {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    {
        EncryptedJsonSettings settings(path);
        ASSERT_TRUE(settings.setValue("first", "1"));
    }
    EXPECT_EQ(folderEntries(), QStringList({"settings.cfg"}));

    // The file is shared by all users: replacing it must keep the permissions it was given.
    const QFile::Permissions shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                      | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(path, shared));
    {
        EncryptedJsonSettings settings(path);
        ASSERT_TRUE(settings.setValue("second", "2"));
        EXPECT_TRUE(settings.sync());
    }
    EXPECT_EQ(folderEntries(), QStringList({"settings.cfg"}));
    // The "user" bits describe the caller, not the file.
    const QFile::Permissions callerBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(int(QFileInfo(path).permissions() & ~callerBits), int(shared));

    EncryptedJsonSettings reread(path);
    EXPECT_EQ(reread.value("first"), QVariant("1"));
    EXPECT_EQ(reread.value("second"), QVariant("2"));
}

// A settings file kept elsewhere under a symbolic link (a shared folder, say) is written where
// the link points, and the link stays; a link whose file does not exist yet names a missing
// settings file, which the first write creates.
TEST(EncryptedJsonSettingsFile, WritesThroughASymbolicLink)
{
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "link to a settings file" : "link to a file not yet there");
        const QString dir = QuorvexTest::newScratchDir("linked");
        const QString target = dir + "/kept/settings.cfg";
        ASSERT_TRUE(QDir().mkpath(dir + "/kept"));
        if (targetExists) ASSERT_TRUE(SettingsTestSupport::writeSettingsFile(target, R"({"old":"1"})"));
        const QString link = dir + "/settings.cfg";
        ASSERT_TRUE(QFile::link(target, link));
        LogCapture log;
        {
            EncryptedJsonSettings settings(link);
            EXPECT_EQ(settings.value("old"), targetExists ? QVariant("1") : QVariant());
            ASSERT_TRUE(settings.setValue("new", "2"));
            EXPECT_TRUE(settings.sync()) << LogCapture::all().toStdString();
        }
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
        const EncryptedJsonSettings reread(target);
        EXPECT_EQ(reread.value("new"), QVariant("2"));
        EXPECT_EQ(reread.value("old"), targetExists ? QVariant("1") : QVariant());
    }
}

// The machine-wide settings folder is writable by every member of the installation's group: a
// link that one of them puts under a settings name must not let the program of another account
// (root among them) create or replace the file it points to, neither directly nor at the end of a
// chain that starts with a link of this account. The links and that file stay as they are and
// the write fails.
TEST(EncryptedJsonSettingsFile, NeverWritesThroughALinkOfAnotherAccount)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving the link to another account needs root";
    const uid_t otherAccount = 65534;  // nobody
    struct Case
    {
        const char *name;
        bool targetExists;
        QByteArray targetContent;
        // The name is this account's link to the other account's link.
        bool throughOwnLink;
    };
    const QByteArray otherSettings = AES_Encrypt_Config().encryptToBase64(R"({"old":"1"})").toUtf8();
    const Case cases[] = {
        {"link to a file not there", false, QByteArray(), false},
        {"link to an empty file", true, QByteArray(), false},
        {"link to another settings file", true, otherSettings, false},
        {"own link to the link to a file not there", false, QByteArray(), true},
        {"own link to the link to another settings file", true, otherSettings, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QuorvexTest::newScratchDir("foreignlink");
        ASSERT_TRUE(QDir().mkpath(dir + "/elsewhere"));
        const QString target = dir + "/elsewhere/nologin";
        if (c.targetExists) {
            ASSERT_TRUE(writeFile(target, c.targetContent));
        }
        const QString link = dir + "/CommonConfig_V2_1.cfg";
        const QString foreignLink = c.throughOwnLink ? dir + "/elsewhere/CommonConfig_V2_1.cfg" : link;
        ASSERT_TRUE(QFile::link(target, foreignLink));
        ASSERT_EQ(::lchown(QFile::encodeName(foreignLink).constData(), otherAccount, otherAccount), 0);
        if (c.throughOwnLink) {
            ASSERT_TRUE(QFile::link(foreignLink, link));
        }
        LogCapture log;
        {
            EncryptedJsonSettings settings(link);
            ASSERT_TRUE(settings.setValue("new", "2"));
            EXPECT_FALSE(settings.sync());
        }
        EXPECT_EQ(QFileInfo(foreignLink).symLinkTarget(), target);
        if (c.throughOwnLink) {
            EXPECT_EQ(QFileInfo(link).symLinkTarget(), foreignLink);
        }
        EXPECT_EQ(QFileInfo::exists(target), c.targetExists);
        if (c.targetExists) {
            EXPECT_EQ(readFile(target), c.targetContent);
        }
        EXPECT_TRUE(LogCapture::anyContains("EncryptedJsonSettings - the settings file " + link
                                            + (c.throughOwnLink ? " leads through " + foreignLink + ", a" : " is a")
                                            + " symbolic link of another account"))
            << LogCapture::all().toStdString();
    }
}

// A FIFO under a settings name (any member of the installation's group can make one in the
// machine-wide folder) must not hold every program that opens the settings: it is a file that
// cannot be read, and it stays as it is. The store runs on a thread of its own here; should it
// wait on the FIFO, a writer opened and closed at once lets it go on.
TEST(EncryptedJsonSettingsFile, FifoUnderTheNameNeverHoldsTheProgram)
{
    const QString dir = QuorvexTest::newScratchDir("fifo");
    const QString path = dir + "/Logsettings.cfg";
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(native.constData(), 0660), 0);

    LogCapture log;
    std::atomic<bool> done{false};
    bool contained = true;
    bool written = true;
    std::thread store([&]() {
        EncryptedJsonSettings settings(path);
        contained = settings.contains("LogPath");
        if (settings.setValue("LogPath", "/var/log/quorvex")) written = settings.sync();
        settings.remove("LogPath");  // nothing left for the destructor to write
        written = written && settings.sync();
        done = true;
    });
    int releases = 0;
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 20000) {
        QThread::msleep(50);
        if (done || clock.elapsed() < 1000) continue;
        const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ++releases;
            ::close(writer);
        }
    }
    ASSERT_TRUE(done) << "the store still waits after " << releases << " releases";
    store.join();
    EXPECT_EQ(releases, 0) << "the store waited on the FIFO";
    EXPECT_FALSE(contained);
    EXPECT_FALSE(written);
    struct stat st {};
    ASSERT_EQ(::lstat(native.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(LogCapture::anyContains("EncryptedJsonSettings - the settings file " + path + " cannot be read ("))
        << LogCapture::all().toStdString();
}

TEST(EncryptedJsonSettingsFile, FailedWriteIsReportedAndKeptPending)
{
    const QString dir = QuorvexTest::newScratchDir("blocked");
    const QString blocker = dir + "/blocker";
    ASSERT_TRUE(writeFile(blocker, "a file where the folder should be"));
    EncryptedJsonSettings settings(blocker + "/settings.cfg");
    ASSERT_TRUE(settings.setValue("k", "v"));
    EXPECT_FALSE(settings.sync());
    EXPECT_FALSE(settings.sync());

    // Once the way is clear the same change is written.
    ASSERT_TRUE(QFile::remove(blocker));
    EXPECT_TRUE(settings.sync());
    EXPECT_EQ(EncryptedJsonSettings(blocker + "/settings.cfg").value("k"), QVariant("v"));

    EncryptedJsonSettings onFolder(dir);
    ASSERT_TRUE(onFolder.setValue("k", "v"));
    EXPECT_FALSE(onFolder.sync());
    EXPECT_TRUE(QFileInfo(dir).isDir());
}

// A settings file that cannot be written out in full (a full disk, here a file size limit below
// its size; a small file goes out only when it is closed) is reported as not written and leaves
// the earlier file in place, still readable; the change stays pending for the next write.
TEST(EncryptedJsonSettingsFile, WriteCutShortLeavesTheEarlierFile)
{
    const QString path = QuorvexTest::newScratchDir("cut_short") + "/settings.cfg";
    {
        EncryptedJsonSettings earlier(path);
        ASSERT_TRUE(earlier.setValue("k", "earlier"));
        ASSERT_TRUE(earlier.sync());
    }
    const QByteArray earlierBytes = readFile(path);
    ASSERT_LT(earlierBytes.size(), 100);

    EncryptedJsonSettings settings(path);
    ASSERT_TRUE(settings.setValue("k", QString(200, QLatin1Char('x'))));
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = settings.sync();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(path), earlierBytes) << "the file now holds " << readFile(path).size() << " bytes";
    EXPECT_EQ(EncryptedJsonSettings(path).value("k"), QVariant("earlier"));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList({"settings.cfg"}));

    EXPECT_TRUE(settings.sync());
    EXPECT_EQ(EncryptedJsonSettings(path).value("k"), QVariant(QString(200, QLatin1Char('x'))));
}

namespace {

// Synchronising to disk fails while this is set, as it does on a network file system or under a
// quota when the written data could not be stored after all: write() took the bytes, only the
// synchronisation reports that they never reached the disk.
std::atomic<bool> syncFails{false};
// The error the failing synchronisation reports.
std::atomic<int> syncErrno{EIO};

}  // namespace

// The program's own fsync and fdatasync stand in for the C library's, for the store and for Qt.
extern "C" int fsync(int fd)
{
    if (syncFails) {
        errno = syncErrno;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    if (syncFails) {
        errno = syncErrno;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

// A settings file whose written bytes the disk reports as lost when it is synchronised is
// reported as not written and leaves the earlier file in place; the change stays pending.
TEST(EncryptedJsonSettingsFile, WriteThatCannotBeSyncedLeavesTheEarlierFile)
{
    const QString path = QuorvexTest::newScratchDir("sync_fails") + "/settings.cfg";
    {
        EncryptedJsonSettings earlier(path);
        ASSERT_TRUE(earlier.setValue("k", "earlier"));
        ASSERT_TRUE(earlier.sync());
    }
    const QByteArray earlierBytes = readFile(path);

    EncryptedJsonSettings settings(path);
    ASSERT_TRUE(settings.setValue("k", "later"));
    syncFails = true;
    const bool written = settings.sync();
    syncFails = false;

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(path), earlierBytes);
    EXPECT_EQ(EncryptedJsonSettings(path).value("k").toString(), QStringLiteral("earlier"));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList({"settings.cfg"}));

    EXPECT_TRUE(settings.sync());
    EXPECT_EQ(EncryptedJsonSettings(path).value("k").toString(), QStringLiteral("later"));
}

// A file whose descriptor cannot be synchronised at all says so with EINVAL or EROFS (and ENOSYS,
// ENOTSUP where the call is missing): nothing was lost, the settings are written as they were
// before the synchronisation was checked. Any other answer is a failed write.
TEST(EncryptedJsonSettingsFile, SyncThatIsNotSupportedStillWrites)
{
    const struct {
        int error;
        bool written;
    } cases[] = {
        {EINVAL, true}, {EROFS, true}, {ENOSYS, true}, {ENOTSUP, true},
        {EIO, false},   {ENOSPC, false}, {EDQUOT, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        const QString path = QuorvexTest::newScratchDir("sync_unsupported") + "/settings.cfg";
        {
            EncryptedJsonSettings earlier(path);
            ASSERT_TRUE(earlier.setValue("k", "earlier"));
            ASSERT_TRUE(earlier.sync());
        }
        EncryptedJsonSettings settings(path);
        ASSERT_TRUE(settings.setValue("k", "later"));
        syncErrno = c.error;
        syncFails = true;
        const bool written = settings.sync();
        syncFails = false;
        syncErrno = EIO;
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(EncryptedJsonSettings(path).value("k").toString().toStdString(), c.written ? "later" : "earlier");
    }
}

namespace {

// Reading the file of this path fails while it is set, as a failing disk or a stale network
// file answers: the file opens, its read reports an error. Plain bytes: read runs before any
// constructor of this program.
char readFailsFor[4096];
std::atomic<bool> readFails{false};

}  // namespace

// The program's own read stands in for the C library's, for the store and for Qt.
extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    if (readFails) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[sizeof readFailsFor];
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        if (length > 0 && std::strncmp(target, readFailsFor, size_t(length)) == 0 && readFailsFor[length] == '\0') {
            errno = EIO;
            return -1;
        }
    }
    return ::syscall(SYS_read, fd, buffer, count);
}

// A settings file that opens but whose read fails holds settings nobody has seen, as one that
// cannot be opened: a change never replaces it, and the write fails with a critical log line.
TEST(EncryptedJsonSettingsFile, FileWhoseReadFailsIsNeverReplaced)
{
    const QString dir = QuorvexTest::newScratchDir("read_fails");
    const QString path = dir + "/ORVViewer_V2_1.cfg";
    ASSERT_TRUE(SettingsTestSupport::writeSettingsFile(path, R"({"Plot":{"alpha":"160"}})"));
    const QByteArray previous = readFile(path);
    LogCapture log;
    {
        const QByteArray canonical = QFile::encodeName(QFileInfo(path).canonicalFilePath());
        ASSERT_LT(canonical.size(), int(sizeof readFailsFor));
        std::strcpy(readFailsFor, canonical.constData());
        readFails = true;
        EncryptedJsonSettings settings(path);
        readFails = false;
        EXPECT_FALSE(settings.contains("Plot/alpha"));
        ASSERT_TRUE(settings.setValue("Plot/on", "true"));
        EXPECT_FALSE(settings.sync());
    }
    EXPECT_EQ(readFile(path), previous);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList({"ORVViewer_V2_1.cfg"}));
    EXPECT_EQ(EncryptedJsonSettings(path).value("Plot/alpha").toString(), QStringLiteral("160"));
    EXPECT_TRUE(LogCapture::anyContains("EncryptedJsonSettings - the settings file " + path + " cannot be read ("))
        << LogCapture::all().toStdString();
}

// A settings file that exists but cannot be read holds settings nobody has seen: a change must
// not replace it with a document that starts from nothing. Root passes every file permission,
// so as root the case runs in a child process of this program without that capability.
TEST(EncryptedJsonSettingsFile, UnreadableFileIsNeverReplaced)
{
    static const char *childMarker = "QUORVEX_SETTINGS_TEST_UNREADABLE";
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet(childMarker)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(childMarker, "1");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("setpriv", {"--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-all",
                                QCoreApplication::applicationFilePath(),
                                "--gtest_filter=EncryptedJsonSettingsFile.UnreadableFileIsNeverReplaced"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
        return;
    }

    // The read at construction decides: a file that becomes readable before the write (its
    // permissions mended, a descriptor free again) still holds settings this instance never saw.
    for (const bool readableAtWrite : {false, true}) {
        SCOPED_TRACE(readableAtWrite ? "readable again when written" : "still unreadable when written");
        const QString dir = QuorvexTest::newScratchDir("unreadable");
        const QString path = dir + "/ORVViewer_V2_1.cfg";
        ASSERT_TRUE(SettingsTestSupport::writeSettingsFile(path, R"({"Plot":{"alpha":"160"}})"));
        const QByteArray previous = readFile(path);
        ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
        ASSERT_FALSE(QFile(path).open(QIODevice::ReadOnly));
        LogCapture log;
        {
            EncryptedJsonSettings settings(path);
            EXPECT_FALSE(settings.contains("Plot/alpha"));
            if (readableAtWrite) ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
            ASSERT_TRUE(settings.setValue("Plot/on", "true"));
            EXPECT_FALSE(settings.sync());
        }
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        EXPECT_EQ(readFile(path), previous);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList({"ORVViewer_V2_1.cfg"}));
        EXPECT_EQ(EncryptedJsonSettings(path).value("Plot/alpha"), QVariant("160"));
        EXPECT_TRUE(LogCapture::anyContains("EncryptedJsonSettings - the settings file " + path + " cannot be read ("))
            << LogCapture::all().toStdString();
    }
}

// Keys are read once per process, so the case without usable keys runs in a child process of
// this program with a key file that does not exist.
TEST(EncryptedJsonSettingsFile, UnusableKeysNeverReplaceTheFile)
{
    static const char *childMarker = "QUORVEX_SETTINGS_TEST_UNUSABLE_KEYS";
    if (qEnvironmentVariableIsSet(childMarker)) {
        ASSERT_FALSE(AESKeys::isUsable());
        const QString path = QuorvexTest::newScratchDir("unusable") + "/kept.cfg";
        const QByteArray previous = "previous content";
        ASSERT_TRUE(writeFile(path, previous));
        {
            EncryptedJsonSettings settings(path);
            ASSERT_TRUE(settings.setValue("k", "v"));
            EXPECT_FALSE(settings.sync());
        }
        EXPECT_EQ(readFile(path), previous);
        return;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(childMarker, "1");
    environment.insert("QUORVEX_KEY_FILE", QuorvexTest::scratchRoot() + "/no-such-key-file");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=EncryptedJsonSettingsFile.UnusableKeysNeverReplaceTheFile"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

// --- Key paths -------------------------------------------------------------------------------

TEST(EncryptedJsonSettingsKeys, WalkingKeyPaths)
{
    const QString path = QuorvexTest::newScratchDir("walk") + "/walk.cfg";
    ASSERT_TRUE(SettingsTestSupport::writeSettingsFile(
        path, R"({"a":{"b":{"c":"x"},"t":"text"},"top":"1","z":{},"":{"":{"e":"empty"}}})"));
    const EncryptedJsonSettings settings(path);

    const struct {
        const char *key;
        bool contained;
        QVariant value;  // of value() with the default "default"
        QStringList children;
    } cases[] = {
        {"a/b/c", true, "x", {}},
        {"a/b", true, QVariantMap{{"c", "x"}}, {"c"}},
        {"a", true, QVariantMap{{"b", QVariantMap{{"c", "x"}}}, {"t", "text"}}, {"b", "t"}},
        {"a/t", true, "text", {}},
        {"a/t/q", false, "default", {}},  // the intermediate member is a text
        {"a/missing/c", false, "default", {}},
        {"A/b/c", false, "default", {}},  // segment names compare exactly
        {"z", true, QVariantMap(), {}},
        {"top", true, "1", {}},
        {"//e", true, "empty", {}},  // empty segments are names like any other
        {"/", true, QVariantMap{{"e", "empty"}}, {"e"}},
        {"a//c", false, "default", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(settings.contains(c.key), c.contained);
        EXPECT_EQ(settings.value(c.key, "default"), c.value);
        EXPECT_EQ(settings.childKeys(c.key), c.children);
    }
    // The empty key lists the top level, in ascending order.
    EXPECT_EQ(settings.childKeys(QString()), QStringList({"", "a", "top", "z"}));
}

TEST(EncryptedJsonSettingsKeys, ChangingKeyPaths)
{
    enum Operation { Set, SetDefault, Remove };
    const struct {
        const char *name;
        const char *initial;
        Operation operation;
        const char *key;
        QVariant value;
        bool result;  // of setValue / setDefaultValue
        const char *expected;
        bool written;  // whether the change is pending and reaches the file
    } cases[] = {
        {"creates missing levels", "{}", Set, "a/b/c", "x", true, R"({"a":{"b":{"c":"x"}}})", true},
        {"keeps siblings", R"({"a":{"b":1}})", Set, "a/d", "y", true, R"({"a":{"b":1,"d":"y"}})", true},
        {"text in the way", R"({"a":"text"})", Set, "a/b", "x", false, R"({"a":"text"})", false},
        {"deeper text in the way", R"({"a":{"b":5}})", Set, "a/b/c", "x", false, R"({"a":{"b":5}})", false},
        {"one segment replaces an object", R"({"a":{"b":1}})", Set, "a", "x", true, R"({"a":"x"})", true},
        {"empty segment", "{}", Set, "a//b", "x", true, R"({"a":{"":{"b":"x"}}})", true},
        {"invalid value is null", "{}", Set, "a/n", QVariant(), true, R"({"a":{"n":null}})", true},
        {"default kept when present", R"({"a":{"b":null}})", SetDefault, "a/b", "new", true, R"({"a":{"b":null}})",
         false},
        {"default added when missing", R"({"a":{"b":1}})", SetDefault, "a/c", "new", true,
         R"({"a":{"b":1,"c":"new"}})", true},
        {"default behind a text", R"({"a":"t"})", SetDefault, "a/b", "x", false, R"({"a":"t"})", false},
        {"remove absent top-level member", R"({"a":1})", Remove, "x", {}, true, R"({"a":1})", true},
        {"remove below a missing object", R"({"a":1})", Remove, "x/y", {}, true, R"({"a":1})", false},
        {"remove below a text", R"({"a":{"b":"t"}})", Remove, "a/b/c", {}, true, R"({"a":{"b":"t"}})", false},
        {"remove nested member", R"({"a":{"b":1,"c":2}})", Remove, "a/b", {}, true, R"({"a":{"c":2}})", true},
        {"remove absent nested member", R"({"a":{"b":1}})", Remove, "a/zz", {}, true, R"({"a":{"b":1}})", true},
        {"remove leaves an empty object", R"({"a":{"b":{"c":1}}})", Remove, "a/b/c", {}, true, R"({"a":{"b":{}}})",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QuorvexTest::newScratchDir("change") + "/change.cfg";
        ASSERT_TRUE(SettingsTestSupport::writeSettingsFile(path, c.initial));
        {
            EncryptedJsonSettings settings(path);
            bool result = true;
            switch (c.operation) {
            case Set: result = settings.setValue(c.key, c.value); break;
            case SetDefault: result = settings.setDefaultValue(c.key, c.value); break;
            case Remove: settings.remove(c.key); break;
            }
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(snapshot(settings), parseObject(c.expected));
            // Only a pending change recreates the file when the instance goes.
            ASSERT_TRUE(QFile::remove(path));
        }
        EXPECT_EQ(QFileInfo::exists(path), c.written);
        if (c.written) {
            EXPECT_EQ(snapshot(EncryptedJsonSettings(path)), parseObject(c.expected));
        }
    }
}

TEST(EncryptedJsonSettingsKeys, NullMemberIsPresentAndHidesTheDefault)
{
    EncryptedJsonSettings settings(QuorvexTest::newScratchDir("null") + "/null.cfg");
    ASSERT_TRUE(settings.setValue("n", QVariant()));
    EXPECT_TRUE(settings.contains("n"));
    EXPECT_TRUE(settings.value("n", "default").isNull());
}
