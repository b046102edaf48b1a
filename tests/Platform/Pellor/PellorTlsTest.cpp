// Who the client library talks to: only a hub whose certificate chains to the installation's
// authority and is fit for a server, over TLS 1.3, with this installation's client certificate;
// files that cannot be used are named in a clear error before any connection is tried.
#include "PellorTestSupport.h"

#include "EncryptedJsonSettings.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutex>

#include <unistd.h>

using namespace PellorTest;

namespace {

QStringList warnings;
QMutex warningsLock;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker locker(&warningsLock);
    warnings.append(text);
}

QString allWarnings()
{
    QMutexLocker locker(&warningsLock);
    return warnings.join('\n');
}

struct Case {
    const char *what;
    QStringList peerArguments;
    QString caPrefix;
    QString clientPrefix;
    std::function<void()> prepare;
    bool connects;
    QString warning;        // part of the logged reason when the connection is refused
    bool peerSeesNothing;   // refused before any connection is tried
};

// Cases print by name, not as bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.what;
}

void setSetting(const QString &key, const QString &value)
{
    EncryptedJsonSettings settings(machineSettingsFilePath("ORVDistributor"));
    settings.setValue(key, value);
    settings.sync();
}

class PellorTls : public ::testing::TestWithParam<Case>
{
};

}  // namespace

TEST_P(PellorTls, ConnectsOnlyToTheInstallationsHub)
{
    const Case &c = GetParam();
    {
        // Each case from the default settings: the certificate paths a case before set stay out.
        EncryptedJsonSettings settings(machineSettingsFilePath("ORVDistributor"));
        settings.remove("Certificates/clientPrivateKey");
        settings.remove("Certificates/authority");
        settings.sync();
    }
    if (c.peerArguments.contains("--another-account") && ::geteuid() != 0)
        GTEST_SKIP() << "a hub of another account needs the tests to run as root";
    installClientFiles(c.caPrefix, c.clientPrefix);
    if (c.prepare)
        c.prepare();
    Api api;
    QString error;
    ASSERT_TRUE(loadApi(api, error)) << error.toStdString();
    Peer peer(c.peerArguments);
    ASSERT_TRUE(peer.started());
    void *handle = api.create();
    ASSERT_NE(handle, nullptr);

    qInstallMessageHandler(captureMessages);
    char *list = reinterpret_cast<char *>(1);
    const int result = api.connect(handle, "127.0.0.1", peer.listenPort(), &list);
    qInstallMessageHandler(nullptr);

    if (c.connects) {
        EXPECT_EQ(result, 0) << allWarnings().toStdString();
        EXPECT_STREQ(list, "Kalvo;Veltri");
        api.freeMemory(handle, list);
        EXPECT_EQ(api.isConnected(handle), 0);
    } else {
        EXPECT_NE(result, 0);
        EXPECT_EQ(list, nullptr);
        EXPECT_NE(api.isConnected(handle), 0);
        EXPECT_TRUE(allWarnings().contains(c.warning, Qt::CaseInsensitive))
            << "logged: " << allWarnings().toStdString();
        if (c.peerSeesNothing) {
            EXPECT_TRUE(peer.nextEvent("accepted", 500).isEmpty());
        }
    }
    api.destroy(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Installations, PellorTls,
    ::testing::Values(
        Case{"own_files", hubArguments(), "", "", nullptr, true, QString(), false},
        Case{"hub_of_another_authority", hubArguments("Kalvo;Veltri", "other_hub"), "", "", nullptr,
             false, "unable to get local issuer certificate", false},
        Case{"hub_with_a_client_only_certificate", hubArguments("Kalvo;Veltri", "clientonly_hub"), "", "",
             nullptr, false, "unsuitable certificate purpose", false},
        Case{"client_of_another_authority", hubArguments(), "", "other_", nullptr, false,
             "refused this installation's client certificate", false},
        // The installation's certificates are the same for every account of the machine: a hub
        // of another user, on a port this user's hub once published, is known by its account.
        Case{"hub_of_another_account", hubArguments() << "--another-account", "", "", nullptr, false,
             "runs under another account", true},
        Case{"hub_offering_only_tls_1_2", hubArguments() << "--tls12", "", "", nullptr, false,
             "protocol version", false},
        Case{"client_key_missing", hubArguments(), "", "",
             [] { QFile::remove(QuorvexTest::machineDataDir() + "/ORV/Certificates/client.key"); },
             false, "/ORV/Certificates/client.key", true},
        Case{"authority_missing", hubArguments(), "", "",
             [] { QFile::remove(QuorvexTest::machineDataDir() + "/ORV/Certificates/ca.crt"); },
             false, "certificate authority file", true},
        Case{"key_of_another_certificate", hubArguments(), "", "",
             [] { setSetting("Certificates/clientPrivateKey", certificate("other_client.key")); },
             false, "does not belong to the client certificate", true},
        // The settings name the files; the default place holds another installation's authority.
        Case{"authority_from_the_settings", hubArguments(), "other_", "",
             [] { setSetting("Certificates/authority", certificate("ca.pem")); }, true, QString(), false},
        // A name relative to the working directory, which differs from program to program (and
        // could hold a planted authority): the right files, but not taken from there.
        Case{"authority_named_from_the_working_directory", hubArguments(), "other_", "",
             [] { setSetting("Certificates/authority", QDir::current().relativeFilePath(certificate("ca.pem"))); },
             false, "is no absolute path", true},
        Case{"client_key_named_from_the_working_directory", hubArguments(), "", "",
             [] { setSetting("Certificates/clientPrivateKey", QDir::current().relativeFilePath(certificate("client.key"))); },
             false, "is no absolute path", true}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.what); });
