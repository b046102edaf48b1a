// One whole run as the viewer makes it: the client library in this process, the Dorirazedud in
// a private installation, and the framework's test plug-in program started by the hub. The
// plug-in reports every block it takes with its SHA-256 and answers a show-results message with
// a binary result, so the bytes are checked at the far end.
#include "HubInstallation.h"
#include "PellorTestSupport.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QThread>

#include <vector>

using namespace PellorTest;

namespace {

// The plug-in texts of one instance as the viewer's poll sees them: results are read at once
// when announced, errors are kept.
class Conversation
{
public:
    Conversation(const Api &api, void *handle, int sourceID, int targetID)
        : api(api), handle(handle), sourceID(sourceID), targetID(targetID)
    {
    }

    // Polls until the text arrives; false on time-out or a lost connection.
    bool waitFor(const QString &expected, int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            char *text = nullptr;
            if (api.poll(handle, sourceID, targetID, &text) != 0)
                return false;
            if (!text) {
                QThread::msleep(2);
                continue;
            }
            const QString polled = QString::fromUtf8(text);
            api.freeMemory(handle, text);
            texts.append(polled);
            if (polled == "string") {
                char *result = nullptr;
                if (api.readString(handle, sourceID, targetID, &result) == 0) {
                    results.append(QString::fromUtf8(result));
                    api.freeMemory(handle, result);
                }
            } else if (polled == "binary") {
                char *data = nullptr;
                int length = 0;
                if (api.readBinary(handle, sourceID, targetID, &length, &data) == 0) {
                    binaries.append(QByteArray(data, length));
                    api.freeMemory(handle, data);
                }
            } else if (polled.startsWith("error")) {
                errors.append(polled);
            }
            if (polled == expected)
                return true;
        }
        return false;
    }

    QString resultContaining(const QString &part) const
    {
        for (const QString &r : results)
            if (r.contains(part))
                return r;
        return QString();
    }

    QStringList texts;
    QStringList results;
    QList<QByteArray> binaries;
    QStringList errors;

private:
    const Api &api;
    void *handle;
    int sourceID;
    int targetID;
};

// A 10-second block of three channels at 256 Hz, column by column as the viewer's matrix holds it.
QByteArray block(int number)
{
    std::vector<float> samples(2560 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(number * 1000) - float(i) * 0.25f;
    return QByteArray(reinterpret_cast<const char *>(samples.data()), int(samples.size() * 4));
}

}  // namespace

TEST(PellorEndToEnd, ClientHubAndPluginProgram)
{
    HubInstallation hub(QuorvexTest::newScratchDir("hub"), QuorvexTest::userDataDir(),
                        QuorvexTest::machineDataDir());
    QString error;
    // The test plug-in under the program name of the ICU trend plug-in, so the hub offers it as
    // "VeltriICU" the way it offers the real one.
    ASSERT_TRUE(hub.prepare({{QStringLiteral(PELLOR_TEST_PLUGIN), QStringLiteral("Ambrel")}}, error))
        << error.toStdString();
    ASSERT_TRUE(hub.start(error)) << error.toStdString();

    Api api;
    ASSERT_TRUE(loadApi(api, error)) << error.toStdString();
    void *handle = api.create();
    ASSERT_NE(handle, nullptr);
    char *list = nullptr;
    ASSERT_EQ(api.connect(handle, "127.0.0.1", hub.port(), &list), 0) << hub.output().toStdString();
    EXPECT_TRUE(QString::fromUtf8(list).split(';').contains("VeltriICU")) << list;
    api.freeMemory(handle, list);

    int sourceID = 0, targetID = 0;
    ASSERT_EQ(api.startUp(handle, &sourceID, &targetID, "VeltriICU", 2), 0);
    Conversation plugin(api, handle, sourceID, targetID);
    ASSERT_TRUE(plugin.waitFor("acknowledge:startupPlugin")) << plugin.texts.join(" | ").toStdString()
                                                             << hub.output().toStdString();

    // The hub acknowledges the request, the plug-in answers with its information.
    ASSERT_EQ(api.requestInfo(handle, sourceID, targetID), 0);
    ASSERT_TRUE(plugin.waitFor("acknowledge:requestPluginInfo"));
    QDeadlineTimer infoDeadline(60000);
    while (plugin.resultContaining("PluginInfo").isEmpty() && !infoDeadline.hasExpired())
        plugin.waitFor("string", 1000);
    EXPECT_FALSE(plugin.resultContaining("PluginInfo").isEmpty()) << plugin.results.join(" | ").toStdString();

    ASSERT_EQ(api.sendMessage(handle, sourceID, targetID, "pluginConfig", viewerInitialConfig().constData()), 0);
    ASSERT_TRUE(plugin.waitFor("acknowledge:pluginSpecificMessage")) << plugin.texts.join(" | ").toStdString();
    EXPECT_TRUE(plugin.resultContaining("\"InitialConfig\"").contains("channels=\"3\""))
        << plugin.results.join(" | ").toStdString();

    // Data paced by acknowledgement: each block goes out only after the previous one was taken,
    // and the plug-in reports the very bytes it received.
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const QByteArray samples = block(n);
        const int dims[2] = {2560, 3};
        ASSERT_EQ(api.sendData(handle, sourceID, targetID, "float", 2, dims, samples.size(), samples.constData()), 0);
        ASSERT_TRUE(plugin.waitFor("acknowledge:sendData")) << plugin.texts.join(" | ").toStdString();
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(samples, QCryptographicHash::Sha256).toHex());
        const QString report = plugin.resultContaining(sha);
        EXPECT_TRUE(report.contains("samples=\"2560\"") && report.contains("channels=\"3\""))
            << plugin.results.join(" | ").toStdString();
    }

    // A binary result comes back through the hub's Base64 and OSC into the client's buffer.
    const QByteArray showResults(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<PluginSpecificMessage messageType=\"VeltriICUShowResults\"><BeginTime>2021-03-04 17:10:00.250000</BeginTime>"
        "</PluginSpecificMessage>");
    ASSERT_EQ(api.sendMessage(handle, sourceID, targetID, "pluginShowResults", showResults.constData()), 0);
    ASSERT_TRUE(plugin.waitFor("binary")) << plugin.texts.join(" | ").toStdString();
    ASSERT_FALSE(plugin.binaries.isEmpty());
    EXPECT_EQ(plugin.binaries.last(), QByteArray("2021-03-04 17:10:00.250000"));

    // A plug-in program's standard error reaches its client as an error, which the viewer takes
    // as the plug-in's failure: a clean run has none.
    EXPECT_TRUE(plugin.errors.isEmpty()) << plugin.errors.join(" | ").toStdString();

    // The exit is acknowledged once the program has ended.
    ASSERT_EQ(api.exitPlugin(handle, sourceID, targetID), 0);
    EXPECT_TRUE(plugin.waitFor("acknowledge:exitPlugin")) << plugin.texts.join(" | ").toStdString()
                                                          << hub.output().toStdString();
    EXPECT_EQ(api.isConnected(handle), 0);
    EXPECT_EQ(api.destroy(handle), 0);
    hub.stop();
}
