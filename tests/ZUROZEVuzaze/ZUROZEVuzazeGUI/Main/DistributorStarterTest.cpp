// The Dorirazedud is started by absolute path, detached, and holds none of the viewer's open files.
#include "DistributorStarter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {
// A stand-in program that records what it was given: its open descriptors, folder and parent.
bool writeStandIn(const QString &folder)
{
    QFile f(folder + "/" + DistributorStarter::programName());
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("#!/bin/sh\n"
            "out=\"$(pwd)/report\"\n"
            "{ for f in /proc/$$/fd/*; do printf '%s ' \"$(readlink $f)\"; done; echo;\n"
            "  pwd; echo \"$PPID\"; echo \"$#\"; readlink /proc/$$/fd/0; readlink /proc/$$/fd/2; } > \"$out.tmp\"\n"
            "mv \"$out.tmp\" \"$out\"\n");
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
}  // namespace

TEST(DistributorStarter, StartsDetachedFromTheApplicationFolderWithoutInheritedDescriptors)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(writeStandIn(app.path()));
    // A descriptor the viewer holds open without close-on-exec, as a database client or log may.
    const int leaky = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(leaky, 3);

    // The working directory of the viewer is elsewhere: the program must be found by absolute path.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
    QString error;
    const bool started = DistributorStarter::startDetached(app.path(), error);
    QDir::setCurrent(before);
    ::close(leaky);
    ASSERT_TRUE(started) << error.toStdString();

    QFile report(app.path() + "/report");
    QTRY_VERIFY_WITH_TIMEOUT(report.exists(), 10000);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(report.readAll()).split('\n');
    ASSERT_GE(lines.size(), 6);
    // The shell holds its script, the report, copies of its streams and the pipe of its own command
    // substitution; nothing of the viewer's.
    const QStringList targets = lines[0].split(' ', Qt::SkipEmptyParts);
    for (const QString &t : targets) {
        EXPECT_NE(t, QString("/dev/zero")) << "inherited the viewer's open file";
        EXPECT_FALSE(t.startsWith("socket:")) << t.toStdString();
    }
    EXPECT_EQ(QDir(lines[1]).canonicalPath(), QDir(app.path()).canonicalPath());
    EXPECT_NE(lines[2].toLongLong(), static_cast<long long>(::getpid())) << "not detached from the viewer";
    EXPECT_EQ(lines[3], QString("0"));
    EXPECT_EQ(lines[4], QString("/dev/null"));
    EXPECT_EQ(lines[5], QString("/dev/null"));
}

TEST(DistributorStarter, MissingOrNotExecutableProgramIsReportedWithItsPath)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    QString error;
    EXPECT_FALSE(DistributorStarter::startDetached(app.path(), error));
    EXPECT_TRUE(error.contains(app.path() + "/" + DistributorStarter::programName())) << error.toStdString();

    QFile plain(app.path() + "/" + DistributorStarter::programName());
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\n");
    plain.close();
    ASSERT_TRUE(plain.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    error.clear();
    EXPECT_FALSE(DistributorStarter::startDetached(app.path(), error));
    EXPECT_FALSE(error.isEmpty());
}
