// Loading the client library as its callers do, and what it does with handles and buffers it
// does not know: refuse them, never touch them.
#include "PellorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace PellorTest;

TEST(PellorLibraryLoading, ReportsAMissingLibraryOrFunctionByName)
{
    QString error;
    PellorLibrary missing(QStringLiteral(QUORVEX_APP_DIR "/libPellorMissing.so"));
    EXPECT_FALSE(missing.load(error));
    EXPECT_TRUE(error.contains("Cannot load " QUORVEX_APP_DIR "/libPellorMissing.so")) << error.toStdString();

    error.clear();
    PellorLibrary relative(QStringLiteral("libPellor.so"));
    EXPECT_FALSE(relative.load(error)) << "a path relative to the working directory is never used";
    EXPECT_TRUE(error.contains("not absolute")) << error.toStdString();

    // A library without the client functions: the missing function is named.
    PellorLibrary other(QStringLiteral(QUORVEX_APP_DIR "/libORVShared.so"));
    ASSERT_TRUE(other.load(error)) << error.toStdString();
    error.clear();
    EXPECT_EQ(other.resolve<orvPollResult_t>("orvPollResult", error), nullptr);
    EXPECT_TRUE(error.contains("orvPollResult")) << error.toStdString();

    PellorLibrary pellor(QStringLiteral(QUORVEX_APP_DIR "/libPellor.so"));
    ASSERT_TRUE(pellor.load(error)) << error.toStdString();
    error.clear();
    EXPECT_NE(pellor.resolve<orvPollResult_t>("orvPollResult", error), nullptr);
    EXPECT_TRUE(error.isEmpty());
}

TEST(PellorLibraryLoading, UnknownHandlesAndBuffersAreRefused)
{
    Api api;
    QString error;
    ASSERT_TRUE(loadApi(api, error)) << error.toStdString();
    int unrelated = 0;
    void *foreign = &unrelated;
    for (void *handle : {static_cast<void *>(nullptr), foreign}) {
        SCOPED_TRACE(handle ? "foreign handle" : "null handle");
        char *text = nullptr;
        int s = 0, t = 0, length = 0;
        const int dims[1] = {1};
        EXPECT_NE(api.connect(handle, "127.0.0.1", 1, &text), 0);
        EXPECT_NE(api.isConnected(handle), 0);
        EXPECT_NE(api.disconnect(handle), 0);
        EXPECT_NE(api.startUp(handle, &s, &t, "Kalvo", 2), 0);
        EXPECT_NE(api.sendData(handle, 1, 5, "float", 1, dims, 1, "x"), 0);
        EXPECT_NE(api.sendMessage(handle, 1, 5, "pluginConfig", "<a/>"), 0);
        EXPECT_NE(api.poll(handle, 1, 5, &text), 0);
        EXPECT_NE(api.readBinary(handle, 1, 5, &length, &text), 0);
        EXPECT_NE(api.destroy(handle), 0);
    }

    // A buffer the library did not hand out is refused and left alone.
    void *handle = api.create();
    ASSERT_NE(handle, nullptr);
    void *mine = std::malloc(16);
    EXPECT_NE(api.freeMemory(handle, mine), 0);
    EXPECT_NE(api.freeMemory(handle, nullptr), 0);
    std::free(mine);

    // Unconnected: requests fail, polls of unknown instances stay quiet.
    int s = 0, t = 0;
    EXPECT_NE(api.startUp(handle, &s, &t, "Kalvo", 2), 0);
    EXPECT_NE(api.isConnected(handle), 0);
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(api.poll(handle, 1, 5, &text), 0);
    EXPECT_EQ(text, nullptr);
    // Ports outside the TCP range are refused before anything is tried.
    installClientFiles();
    EXPECT_NE(api.connect(handle, "127.0.0.1", 0, &text), 0);
    EXPECT_NE(api.connect(handle, "127.0.0.1", 70000, &text), 0);
    EXPECT_EQ(api.destroy(handle), 0);
}
