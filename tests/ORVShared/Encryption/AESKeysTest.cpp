// The key roles: the key-file grammar, and which keys a fresh process ends up with.
#include "AESKeys.h"
#include "CipherTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <cstdio>

using namespace CipherTestSupport;

namespace {

QByteArray roleKey(AESKeys::Role role)
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i) key[i] = static_cast<char>(AESKeys::keyByte(role, i));
    return key;
}

const QByteArray kGeneralHex = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";
const QByteArray kSettingsHex = "A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F90";
const QByteArray kPatientHex = "5e5e5e5e00000000ffffffff123412340a0b0c0d0e0f10111213141516171819";

QByteArray validKeyFile()
{
    return "# keys of the test installation\r\n"
           "\r\n"
           "settings=" + kSettingsHex + "\r\n"
           "  general = " + kGeneralHex + "  \r\n"
           "patient=" + kPatientHex + "\r\n";
}

}  // namespace

TEST(AESKeysParse, ValidFile)
{
    unsigned char general[32], settings[32], patient[32];
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(AESKeys::parseKeyFile(validKeyFile(), general, settings, patient, error))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(general), 32).toHex(), kGeneralHex.toLower());
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(settings), 32).toHex(), kSettingsHex.toLower());
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(patient), 32).toHex(), kPatientHex.toLower());

    // A byte-order mark from a Windows editor, no final line break.
    const QByteArray bom = "\xEF\xBB\xBFgeneral=" + kGeneralHex + "\nsettings=" + kSettingsHex
                           + "\npatient=" + kPatientHex;
    EXPECT_TRUE(AESKeys::parseKeyFile(bom, general, settings, patient, error)) << error.toStdString();
}

// The model key is optional: a file that names it gives that key, one that leaves it out the
// same key as an installation without a key file; a malformed model line is refused like any other.
TEST(AESKeysParse, ModelRoleIsOptional)
{
    const QByteArray modelHex = "fedcba98765432100123456789abcdef00000000111111112222222233333333";
    unsigned char general[32], settings[32], patient[32], named[32], leftOut[32], builtIn[32];
    QString error;
    ASSERT_TRUE(AESKeys::parseKeyFile(validKeyFile() + "model=" + modelHex + "\n", general, settings, patient, named,
                                      error))
        << error.toStdString();
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(named), 32).toHex(), modelHex);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(patient), 32).toHex(), kPatientHex.toLower());
    ASSERT_TRUE(AESKeys::parseKeyFile(validKeyFile(), general, settings, patient, leftOut, error));
    for (int i = 0; i < 32; ++i) builtIn[i] = AESKeys::keyByte(AESKeys::Role::Model, i);
    ASSERT_EQ(AESKeys::source(), QStringLiteral("built-in"));
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(leftOut), 32), QByteArray(reinterpret_cast<char *>(builtIn), 32));
    EXPECT_NE(QByteArray(reinterpret_cast<char *>(builtIn), 32), QByteArray(32, '\0'));

    EXPECT_FALSE(AESKeys::parseKeyFile(validKeyFile() + "model=" + modelHex.left(60) + "\n", general, settings,
                                       patient, named, error));
    EXPECT_TRUE(error.contains(QStringLiteral("role \"model\" must be 64 hex digits"))) << error.toStdString();
    EXPECT_FALSE(AESKeys::parseKeyFile(validKeyFile() + "model=" + modelHex + "\nmodel=" + modelHex + "\n", general,
                                       settings, patient, named, error));
}

// The result key of the ICU inference library is optional in the same way, and distinct from the
// model key: a file naming one of them leaves the other at its built-in value.
TEST(AESKeysParse, ResultRoleIsOptional)
{
    const QByteArray resultHex = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    unsigned char general[32], settings[32], patient[32], model[32], result[32], builtIn[32], builtInModel[32];
    QString error;
    ASSERT_TRUE(AESKeys::parseKeyFile(validKeyFile() + "result=" + resultHex + "\n", general, settings, patient, model,
                                      result, error))
        << error.toStdString();
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(result), 32).toHex(), resultHex);
    for (int i = 0; i < 32; ++i) builtInModel[i] = AESKeys::keyByte(AESKeys::Role::Model, i);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(model), 32), QByteArray(reinterpret_cast<char *>(builtInModel), 32));

    ASSERT_TRUE(AESKeys::parseKeyFile(validKeyFile(), general, settings, patient, model, result, error));
    for (int i = 0; i < 32; ++i) builtIn[i] = AESKeys::keyByte(AESKeys::Role::Result, i);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(result), 32), QByteArray(reinterpret_cast<char *>(builtIn), 32));
    EXPECT_NE(QByteArray(reinterpret_cast<char *>(builtIn), 32), QByteArray(32, '\0'));
    EXPECT_NE(QByteArray(reinterpret_cast<char *>(builtIn), 32), QByteArray(reinterpret_cast<char *>(builtInModel), 32));
}

// Every malformed file is refused with a text that names the problem, and no text ever repeats
// key material from the file.
TEST(AESKeysParse, MalformedFilesAreRefused)
{
    const QByteArray g = "general=" + kGeneralHex + "\n";
    const QByteArray s = "settings=" + kSettingsHex + "\n";
    const QByteArray p = "patient=" + kPatientHex + "\n";
    struct Case
    {
        const char *name;
        QByteArray text;
        const char *errorPart;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "no key for role general, settings, patient"},
        {"missing role", g + p, "no key for role settings"},
        {"63 digits", g + "settings=" + kSettingsHex.left(63) + "\n" + p, "line 2: the key of role \"settings\" must be 64 hex digits, not 63"},
        {"65 digits", g + s + "patient=" + kPatientHex + "0\n", "line 3: the key of role \"patient\" must be 64 hex digits, not 65"},
        {"not hex", "general=" + kGeneralHex.left(62) + "zz\n" + s + p, "line 1: the key of role \"general\" holds a character that is not a hex digit"},
        {"blank inside key", "general=" + kGeneralHex.left(30) + " " + kGeneralHex.mid(31) + "\n" + s + p, "not a hex digit"},
        {"duplicate role", g + s + g + p, "line 3: role \"general\" is given a second time"},
        {"unknown role", g + s + p + "backup=" + kPatientHex + "\n", "line 4: unknown role"},
        {"role in capitals", "GENERAL=" + kGeneralHex + "\n" + s + p, "line 1: unknown role"},
        {"no equals sign", g + kSettingsHex + "\n" + p, "line 2: expected \"role=64 hex digits\""},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char general[32] = {}, settings[32] = {}, patient[32] = {};
        QString error;
        EXPECT_FALSE(AESKeys::parseKeyFile(c.text, general, settings, patient, error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.errorPart))) << error.toStdString();
        for (const QByteArray &keyHex : {kGeneralHex, kSettingsHex, kPatientHex})
            EXPECT_FALSE(error.contains(QString::fromLatin1(keyHex.left(16)), Qt::CaseInsensitive))
                << error.toStdString();
    }
}

// The classes of each role encipher with that role's key, as openssl confirms, and the three
// roles have different keys.
TEST(AESKeysRoles, ClassesUseTheirRoleKey)
{
    ASSERT_TRUE(AESKeys::isUsable()) << AESKeys::errorText().toStdString();
    const QString text = QStringLiteral("Patient: Müller, Jürgen");
    const QByteArray padded = zeroPadded(text.toUtf8());
    const QByteArray general = roleKey(AESKeys::Role::General);
    const QByteArray settings = roleKey(AESKeys::Role::Settings);
    const QByteArray patient = roleKey(AESKeys::Role::Patient);
    EXPECT_NE(general, settings);
    EXPECT_NE(general, patient);
    EXPECT_NE(settings, patient);

    QString error;
    EXPECT_EQ(AES_Encrypt().encryptToBase64(text).toLatin1(), opensslEncrypt(general, padded, error));
    EXPECT_EQ(AES_Encrypt_Config().encryptToBase64(text).toLatin1(), opensslEncrypt(settings, padded, error));
    EXPECT_EQ(AES_Encrypt_PHI().encryptToBase64(text).toLatin1(), opensslEncrypt(patient, padded, error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    // Indices outside the key read as zero instead of reading beyond it.
    EXPECT_EQ(AESKeys::keyByte(AESKeys::Role::General, -1), 0);
    EXPECT_EQ(AESKeys::keyByte(AESKeys::Role::General, 32), 0);
}

namespace {

const char kProbeVariable[] = "QUORVEX_AESKEYS_PROBE";
const QString kProbeText = QStringLiteral("Transaction: probe ä");

// What a fresh process reports about its keys, parsed from the probe lines of its output.
struct ProbeResult
{
    int exitCode = -1;
    QMap<QString, QString> values;
    QString stdErr;
};

// Runs this test program again as a fresh process, with QUORVEX_KEY_FILE set to keyFile (unset
// when keyFile is null), where the probe test below only reports what it finds.
// launcher: a program (with its arguments) that runs the probe, which it is handed last.
ProbeResult runProbe(const QString &keyFile, const QStringList &launcher = QStringList())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kProbeVariable), QStringLiteral("1"));
    if (keyFile.isNull()) env.remove(QStringLiteral("QUORVEX_KEY_FILE"));
    else env.insert(QStringLiteral("QUORVEX_KEY_FILE"), keyFile);

    QProcess process;
    process.setProcessEnvironment(env);
    const QStringList probe = {QCoreApplication::applicationFilePath(),
                               QStringLiteral("--gtest_filter=AESKeysLoading.FreshProcessTakesConfiguredKeys")};
    if (launcher.isEmpty()) process.start(probe.first(), probe.mid(1));
    else process.start(launcher.first(), launcher.mid(1) + probe);
    ProbeResult result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.stdErr = QString::fromUtf8(process.readAllStandardError());
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("probe:")) continue;
        const int equals = line.indexOf('=');
        result.values.insert(QString::fromUtf8(line.mid(6, equals - 6)),
                             QString::fromUtf8(line.mid(equals + 1)));
    }
    return result;
}

// The probe side: several cipher calls in a row, so that a refusal reported more than once
// would show.
void reportKeys()
{
    const QString general = AES_Encrypt().encryptToBase64(kProbeText);
    const QString settings = AES_Encrypt_Config().encryptToBase64(kProbeText);
    const QString patient = AES_Encrypt_PHI().encryptToBase64(kProbeText);
    const QString back = AES_Decrypt_Config().decryptFromBase64(settings);
    // "fixed probe" enciphered under an all-zero key, the bytes a refusing key source hands out:
    // deciphering must refuse as well instead of working with them.
    const QString fixedBack = AES_Decrypt().decryptFromBase64(QStringLiteral("jEjUMoglTSUX0ddJTEKOVw=="));
    const auto line = [](const char *name, const QString &value) {
        std::printf("probe:%s=%s\n", name, value.toUtf8().constData());
    };
    line("usable", AESKeys::isUsable() ? QStringLiteral("yes") : QStringLiteral("no"));
    line("source", AESKeys::source());
    line("error", AESKeys::errorText());
    line("general", general);
    line("settings", settings);
    line("patient", patient);
    line("back", back);
    line("fixedBack", fixedBack);
    std::fflush(stdout);
}

}  // namespace

// Keys are chosen once per process, so each case runs in a fresh copy of this program.
TEST(AESKeysLoading, FreshProcessTakesConfiguredKeys)
{
    if (qEnvironmentVariableIsSet(kProbeVariable)) {
        reportKeys();
        return;
    }

    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("keys"));
    QString error;
    const QByteArray padded = zeroPadded(kProbeText.toUtf8());

    {
        SCOPED_TRACE("valid key file");
        const QString path = dir + QStringLiteral("/aes keys");
        ASSERT_TRUE(QuorvexTest::writeFile(path, validKeyFile()));
        const ProbeResult probe = runProbe(path);
        ASSERT_EQ(probe.exitCode, 0) << probe.stdErr.toStdString();
        EXPECT_EQ(probe.values.value(QStringLiteral("usable")), QStringLiteral("yes"));
        EXPECT_EQ(probe.values.value(QStringLiteral("source")), path);
        EXPECT_EQ(probe.values.value(QStringLiteral("error")), QString());
        EXPECT_EQ(probe.values.value(QStringLiteral("general")).toLatin1(),
                  opensslEncrypt(QByteArray::fromHex(kGeneralHex), padded, error));
        EXPECT_EQ(probe.values.value(QStringLiteral("settings")).toLatin1(),
                  opensslEncrypt(QByteArray::fromHex(kSettingsHex), padded, error));
        EXPECT_EQ(probe.values.value(QStringLiteral("patient")).toLatin1(),
                  opensslEncrypt(QByteArray::fromHex(kPatientHex), padded, error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(probe.values.value(QStringLiteral("back")), kProbeText);
        EXPECT_FALSE(probe.stdErr.contains(QStringLiteral("AESKeys:"))) << probe.stdErr.toStdString();
    }

    // Without a configured file: the machine's key file if there is one, else the keys built
    // into the program, which must be the same in every process.
    for (const QString &unset : {QString(), QStringLiteral("")}) {
        SCOPED_TRACE(unset.isNull() ? "variable unset" : "variable empty");
        const ProbeResult probe = runProbe(unset);
        ASSERT_EQ(probe.exitCode, 0) << probe.stdErr.toStdString();
        EXPECT_EQ(probe.values.value(QStringLiteral("usable")), QStringLiteral("yes"));
        const QString systemFile = QStringLiteral("/etc/quorvex/aes-keys");
        EXPECT_EQ(probe.values.value(QStringLiteral("source")),
                  QFileInfo::exists(systemFile) ? systemFile : QStringLiteral("built-in"));
        if (AESKeys::source() == probe.values.value(QStringLiteral("source"))) {
            EXPECT_EQ(probe.values.value(QStringLiteral("general")), AES_Encrypt().encryptToBase64(kProbeText));
            EXPECT_EQ(probe.values.value(QStringLiteral("settings")),
                      AES_Encrypt_Config().encryptToBase64(kProbeText));
            EXPECT_EQ(probe.values.value(QStringLiteral("patient")), AES_Encrypt_PHI().encryptToBase64(kProbeText));
        }
    }

    // A configured file that cannot be used stops the cipher, and says so once in the log.
    const QByteArray brokenSettings = "general=" + kGeneralHex + "\nsettings=" + kSettingsHex.left(60)
                                      + "\npatient=" + kPatientHex + "\n";
    ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/broken"), brokenSettings));
    ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/huge"), QByteArray(100 * 1024, '#')));
    QDir().mkpath(dir + QStringLiteral("/folder"));
    // A FIFO would hold a program at start-up if it were opened for reading in the usual way; a
    // key file that every account may write is no secret.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo")).constData(), 0600), 0);
    const QByteArray goodKeys = "general=" + kGeneralHex + "\nsettings=" + kSettingsHex + "\npatient=" + kPatientHex + "\n";
    ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/open-to-all"), goodKeys));
    ASSERT_TRUE(QFile::setPermissions(dir + QStringLiteral("/open-to-all"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                          | QFileDevice::WriteOther));
    struct Refusal
    {
        const char *name;
        QString path;
        QString problem;
    };
    const Refusal refusals[] = {
        {"missing file", dir + QStringLiteral("/absent"), QStringLiteral("does not exist")},
        {"malformed file", dir + QStringLiteral("/broken"),
         QStringLiteral("line 2: the key of role \"settings\" must be 64 hex digits, not 60")},
        {"folder instead of a file", dir + QStringLiteral("/folder"), QStringLiteral("cannot be read")},
        {"far too large", dir + QStringLiteral("/huge"), QStringLiteral("too large for a key file")},
        {"FIFO", dir + QStringLiteral("/fifo"), QStringLiteral("cannot be read: it is a FIFO, not a regular file")},
        {"writable by others", dir + QStringLiteral("/open-to-all"), QStringLiteral("writable by every account")},
        // The valid key file, but named from the working directory, which differs from program
        // to program of an installation (this name climbs to the root from the probe's folder).
        {"name relative to the working directory", QStringLiteral("../").repeated(64) + dir.mid(1) + QStringLiteral("/aes keys"),
         QStringLiteral("is no absolute path")},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        const ProbeResult probe = runProbe(r.path);
        ASSERT_EQ(probe.exitCode, 0) << probe.stdErr.toStdString();
        EXPECT_EQ(probe.values.value(QStringLiteral("usable")), QStringLiteral("no"));
        const QString text = probe.values.value(QStringLiteral("error"));
        EXPECT_TRUE(text.contains(r.path)) << text.toStdString();
        EXPECT_TRUE(text.contains(r.problem)) << text.toStdString();
        for (const char *role : {"general", "settings", "patient", "back"})
            EXPECT_EQ(probe.values.value(QString::fromLatin1(role)), QString()) << role;
        EXPECT_EQ(probe.values.value(QStringLiteral("fixedBack")), QString());

        EXPECT_EQ(probe.stdErr.count(QStringLiteral("AESKeys: ")), 1) << probe.stdErr.toStdString();
        EXPECT_TRUE(probe.stdErr.contains(QStringLiteral("AESKeys: ") + text)) << probe.stdErr.toStdString();
        for (const QByteArray &keyHex : {kGeneralHex, kSettingsHex, kPatientHex})
            EXPECT_FALSE(probe.stdErr.contains(QString::fromLatin1(keyHex.left(16)), Qt::CaseInsensitive));
    }
}

namespace {

// Runs the probe in a mount namespace of its own, over /etc as everybody else sees it, where
// setUp (shell commands) has made /etc/quorvex/aes-keys; account is a launcher that runs the
// probe under another account, or empty. Skipped without root or namespaces.
ProbeResult probeWithMachineKeyFile(const QString &dir, const QString &setUp, const QStringList &account = {})
{
    EXPECT_TRUE(QDir().mkpath(dir + QStringLiteral("/upper")) && QDir().mkpath(dir + QStringLiteral("/work")));
    const QString script = QStringLiteral(
        "mount --make-rprivate / && mount -t overlay overlay -o lowerdir=/etc,upperdir=%1/upper,workdir=%1/work /etc "
        "&& mkdir -p /etc/quorvex && %2 && exec \"$@\"").arg(dir, setUp);
    return runProbe(QString(), QStringList{QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"),
                                           QStringLiteral("-c"), script, QStringLiteral("probe")}
                                   + account);
}

// A machine's key file that the probe could not use: the cipher refuses with problem.
void expectMachineKeyFileRefused(const ProbeResult &probe, const QString &problem)
{
    ASSERT_EQ(probe.exitCode, 0) << probe.stdErr.toStdString();
    EXPECT_EQ(probe.values.value(QStringLiteral("usable")).toStdString(), "no");
    EXPECT_EQ(probe.values.value(QStringLiteral("source")).toStdString(), "/etc/quorvex/aes-keys");
    EXPECT_TRUE(probe.values.value(QStringLiteral("error")).contains(problem))
        << probe.values.value(QStringLiteral("error")).toStdString();
    for (const char *role : {"general", "settings", "patient", "back"})
        EXPECT_EQ(probe.values.value(QString::fromLatin1(role)).toStdString(), "") << role;
}

}  // namespace

// The machine's key file behind a link whose file is not there (a secrets volume not mounted yet,
// a file removed by mistake) is a configured key file that cannot be used: the cipher refuses,
// instead of working with the built-in keys, under which every program would then write settings,
// audit logs and patient data that the installation's own keys cannot read.
TEST(AESKeysLoading, MachineKeyFileBehindABrokenLinkStopsTheCipher)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("machinekeys"));
    const ProbeResult probe =
        probeWithMachineKeyFile(dir, QStringLiteral("ln -sfn %1/absent /etc/quorvex/aes-keys").arg(dir));
    if (probe.exitCode != 0 && probe.values.isEmpty()) GTEST_SKIP() << "no mount namespace: " << probe.stdErr.toStdString();
    expectMachineKeyFileRefused(probe, QStringLiteral("does not exist"));
}

// So is the machine's key file in a folder that the account may not search (a /etc/quorvex kept
// for root and the installation's group): the name cannot be looked at, but the file is there.
TEST(AESKeysLoading, MachineKeyFileInAFolderClosedToTheAccountStopsTheCipher)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("closedkeys"));
    const QByteArray keys = "general=" + kGeneralHex + "\nsettings=" + kSettingsHex + "\npatient=" + kPatientHex + "\n";
    const ProbeResult probe = probeWithMachineKeyFile(
        dir,
        QStringLiteral("printf '%1' > /etc/quorvex/aes-keys && chmod 0600 /etc/quorvex/aes-keys && chmod 0700 /etc/quorvex")
            .arg(QString::fromLatin1(keys)),
        {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
         QStringLiteral("--clear-groups")});
    if (probe.exitCode != 0 && probe.values.isEmpty())
        GTEST_SKIP() << "no mount namespace or other account: " << probe.stdErr.toStdString();
    expectMachineKeyFileRefused(probe, QStringLiteral("cannot be opened"));
}
