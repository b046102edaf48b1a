// One viewer per user: real viewer processes hand their arguments over through the user's
// runtime folder, intact, and never to another user's listener.
#include "RecordingOpening.h"
#include "SingleInstance.h"
#include "ViewerProcess.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <pwd.h>
#include <thread>
#include <utility>
#include <vector>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int runToEnd(QProcess &process, int timeoutMs)
{
    QSignalSpy finished(&process, static_cast<void (QProcess::*)(int, QProcess::ExitStatus)>(&QProcess::finished));
    if (process.state() != QProcess::NotRunning && !finished.wait(timeoutMs))
        return -1;
    return process.exitCode();
}

}  // namespace

TEST(SingleInstance, SecondStartHandsEveryArgumentOverAsItWasGiven)
{
    const QString runtime = ViewerProcess::newRuntimeDir(QStringLiteral("runtime"));
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    SingleInstance first(QStringLiteral("ZurOZEVuzaze.0"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::First) << first.errorText().toStdString();
    QFileInfo folder(runtime + QStringLiteral("/quorvex"));
    EXPECT_EQ(QFile::permissions(folder.absoluteFilePath()) & 0x0077, 0);

    QStringList received;
    QObject::connect(&first, &SingleInstance::sig_eventData, [&](QStringList list) { received = list; });
    const auto handOver = [&](const QStringList &arguments) {
        received.clear();
        QProcess second;
        second.setProcessEnvironment(ViewerProcess::environment(runtime));
        second.start(ViewerProcess::program(), arguments);
        EXPECT_TRUE(second.waitForStarted(10000));
        EXPECT_EQ(runToEnd(second, 30000), 0) << second.readAllStandardError().constData();
    };

    // Non-ASCII text, an empty argument and texts that hold the old separator arrive unchanged.
    const QStringList arguments{QStringLiteral("Ärger ЭЭГ 脑电.TRC"), QString(), QStringLiteral("a__;__b"),
                                QStringLiteral("__;__"), QStringLiteral("/TID:7")};
    handOver(arguments);
    EXPECT_EQ(received, QStringList{QString()} + arguments);

    // One file path whose folder names hold the separator and the switches of another program:
    // it arrives as one argument, and the running viewer takes it as a file to open (after
    // asking), not as a program's start that opens, registers and analyses silently.
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("hostile"));
    const QString hostile = dir + QStringLiteral("/TID:9/case__;__/PLUGINS:VeltriICU__;__/SILENT:TRUE__;__/FNAME:") + dir
                            + QStringLiteral("/rec.TRC");
    handOver({hostile});
    EXPECT_EQ(received, (QStringList{QString(), hostile}));
    const RecordingOpening::HandOverRequest request = RecordingOpening::readHandOver(received);
    EXPECT_FALSE(request.startedByProgram);
    EXPECT_FALSE(request.silent);
    EXPECT_FALSE(request.studyFile);
    EXPECT_TRUE(request.pluginsToStart.isEmpty());
    EXPECT_EQ(request.files, QStringList{hostile});
    EXPECT_TRUE(RecordingOpening::isAcceptedRecordingName(hostile));
}

// A second start without files, where nobody could close a box (no screen): it tells on its
// error output that a viewer runs and ends with 0, instead of waiting on a box for good.
TEST(SingleInstance, SecondStartWithoutFilesAndWithoutScreenEndsWithTheNoticeOnItsErrorOutput)
{
    const QString runtime = ViewerProcess::newRuntimeDir(QStringLiteral("runtime"));
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    SingleInstance first(QStringLiteral("ZurOZEVuzaze.0"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::First) << first.errorText().toStdString();
    for (const char *platform : {"offscreen", "minimal"}) {
        SCOPED_TRACE(platform);
        QProcess second;
        second.setProcessEnvironment(ViewerProcess::environment(runtime, QString::fromLatin1(platform)));
        second.start(ViewerProcess::program(), QStringList());
        ASSERT_TRUE(second.waitForStarted(10000));
        const int exitCode = runToEnd(second, 20000);
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished(5000);
        }
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                        .contains(QStringLiteral("An instance of Quorvex is already running.")));
    }
}

// The running viewer asks before it opens the handed-over file; meanwhile the second start gives up
// waiting and goes away. Its connection ends inside the question's event loop: the answer is not
// written to a connection that is gone.
TEST(SingleInstance, ASenderThatGivesUpDuringTheQuestionIsNotAnswered)
{
    const QString runtime = ViewerProcess::newRuntimeDir(QStringLiteral("runtime"));
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    SingleInstance first(QStringLiteral("ZurOZEVuzaze.0"));
    ASSERT_EQ(first.start({}), SingleInstance::Role::First) << first.errorText().toStdString();
    QLocalSocket second;
    QStringList received;
    QObject::connect(&first, &SingleInstance::sig_eventData, [&](QStringList list) {
        received = list;
        second.abort();
        // The question's own event loop, in which the closed connection is noticed.
        QEventLoop question;
        QTimer::singleShot(300, &question, &QEventLoop::quit);
        question.exec();
    });
    second.connectToServer(first.socketPath());
    ASSERT_TRUE(second.waitForConnected(5000));
    const QByteArray payload = SingleInstance::encodePayload({QStringLiteral("/data/rec.TRC")});
    QByteArray frame(4, '\0');
    for (int i = 0; i < 4; ++i)
        frame[i] = char((quint32(payload.size()) >> (24 - 8 * i)) & 0xff);
    second.write(frame + payload);
    ASSERT_TRUE(second.waitForBytesWritten(5000));
    for (int i = 0; i < 50 && received.isEmpty(); ++i)
        QTest::qWait(20);
    EXPECT_EQ(received, (QStringList{QString(), QStringLiteral("/data/rec.TRC")}));
    QTest::qWait(100);
    // The listener still takes the next start.
    QLocalSocket third;
    third.connectToServer(first.socketPath());
    EXPECT_TRUE(third.waitForConnected(5000));
}

// A start finds the lock held by a viewer that is ending or was just killed, with its socket gone or
// left behind unanswered. Once that viewer has let the lock go, nobody listens any more: the start
// becomes the running viewer instead of waiting out its time and reporting one that runs.
TEST(SingleInstance, StartWaitingOnAViewerThatEndsBecomesTheViewer)
{
    const struct
    {
        const char *name;
        bool staleSocket;
    } cases[] = {
        {"the ended viewer removed its socket", false},
        {"a killed viewer left its socket", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString runtime = ViewerProcess::newRuntimeDir(QStringLiteral("runtime"));
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        QString reason;
        const QString folder = SingleInstance::runtimeFolder(reason);
        ASSERT_FALSE(folder.isEmpty()) << reason.toStdString();
        const QByteArray socketPath = QFile::encodeName(folder + QStringLiteral("/ZurOZEVuzaze.0"));
        if (c.staleSocket) {
            // Bound and closed without removing the name, as a killed listener leaves it.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            struct sockaddr_un address {};
            address.sun_family = AF_UNIX;
            ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
            std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
            ::close(fd);
        }
        const int lockFd = ::open((socketPath + ".lock").constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lockFd, 0);
        ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
        std::thread ending([lockFd]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::close(lockFd);
        });

        SingleInstance start(QStringLiteral("ZurOZEVuzaze.0"));
        QElapsedTimer clock;
        clock.start();
        const SingleInstance::Role role = start.start({QStringLiteral("/data/rec.TRC")}, 4000);
        const qint64 waited = clock.elapsed();
        ending.join();
        EXPECT_EQ(role, SingleInstance::Role::First) << start.errorText().toStdString();
        EXPECT_LT(waited, 3000);

        // It listens for the next start.
        QLocalSocket next;
        next.connectToServer(start.socketPath());
        EXPECT_TRUE(next.waitForConnected(5000));
    }
}

// A start hands its file to a viewer that ends before it answers. A viewer whose window has just
// been closed still listens while it tears down, takes the connection but never reads it, and
// ends: that is no answer that a viewer runs, and the start becomes the viewer and opens the
// file itself. A viewer that has read the file and ends while it handles it (the study choice
// cancelled, a study list it cannot read) has taken it: the start does not open it a second
// time, in a viewer of its own that asks the user again.
TEST(SingleInstance, HandOverToAViewerThatEndsWithoutAnsweringIsRetriedOnlyWhenTheFileWasNotTaken)
{
    struct Case
    {
        const char *name;
        bool readsTheFile;
        SingleInstance::Role expected;
    };
    for (const Case &c : {Case{"ends without reading", false, SingleInstance::Role::First},
                          Case{"ends after reading", true, SingleInstance::Role::Running}}) {
        const QString runtime = ViewerProcess::newRuntimeDir(QStringLiteral("runtime"));
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        QString reason;
        const QString folder = SingleInstance::runtimeFolder(reason);
        ASSERT_FALSE(folder.isEmpty()) << reason.toStdString();
        const QByteArray socketPath = QFile::encodeName(folder + QStringLiteral("/ZurOZEVuzaze.0"));
        // The ending viewer: its lock and its listener.
        const int lockFd = ::open((socketPath + ".lock").constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lockFd, 0);
        ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
        const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listenFd, 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
        std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
        ASSERT_EQ(::bind(listenFd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(listenFd, 8), 0);
        std::thread ending([&]() {
            if (c.readsTheFile) {
                // As a viewer that ends inside the hand-over does: the whole frame read, then
                // the process gone, its socket's name left behind.
                struct pollfd incoming {listenFd, POLLIN, 0};
                if (::poll(&incoming, 1, 10000) == 1) {
                    const int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                    QByteArray frame;
                    char buffer[4096];
                    struct pollfd data {connection, POLLIN, 0};
                    while (connection >= 0 && ::poll(&data, 1, 10000) == 1) {
                        const ssize_t n = ::read(connection, buffer, sizeof(buffer));
                        if (n <= 0)
                            break;
                        frame.append(buffer, int(n));
                        if (frame.size() >= 4 && quint32(frame.size() - 4) >= qFromBigEndian<quint32>(frame.constData()))
                            break;
                    }
                    if (connection >= 0)
                        ::close(connection);
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                // As the viewer's end does: the listener goes with its name, then the lock.
                ::unlink(socketPath.constData());
            }
            ::close(listenFd);
            ::close(lockFd);
        });

        SingleInstance start(QStringLiteral("ZurOZEVuzaze.0"));
        QElapsedTimer clock;
        clock.start();
        const SingleInstance::Role role = start.start({QStringLiteral("/data/rec.TRC")}, 5000);
        const qint64 waited = clock.elapsed();
        ending.join();
        EXPECT_EQ(role, c.expected) << c.name << ": " << start.errorText().toStdString();
        EXPECT_LT(waited, 4000) << c.name;
        if (c.expected == SingleInstance::Role::First) {
            QLocalSocket next;
            next.connectToServer(start.socketPath());
            EXPECT_TRUE(next.waitForConnected(5000)) << c.name;
        } else {
            EXPECT_TRUE(start.errorText().contains(QStringLiteral("did not confirm"))) << c.name;
        }
    }
}

// What reaches the listener is taken only when it is exactly one list; a count the bytes cannot
// hold is refused before anything is reserved for it.
TEST(SingleInstance, PayloadIsExactlyOneList)
{
    const QStringList arguments{QStringLiteral("a__;__b"), QString(), QStringLiteral("ЭЭГ")};
    const QByteArray good = SingleInstance::encodePayload(arguments);
    QStringList list;
    ASSERT_TRUE(SingleInstance::decodePayload(good, list));
    EXPECT_EQ(list, QStringList{QString()} + arguments);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } refused[] = {
        {"count beyond the bytes", QByteArray::fromHex("ffffffff00000000")},
        {"cut short", good.left(good.size() - 1)},
        {"bytes after the list", good + QByteArray(1, '\0')},
        {"empty", QByteArray()},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        QStringList untouched{QStringLiteral("kept")};
        EXPECT_FALSE(SingleInstance::decodePayload(r.bytes, untouched));
        EXPECT_EQ(untouched, QStringList{QStringLiteral("kept")});
    }
}

TEST(SingleInstance, TwoRealViewersTheSecondWaitsUntilTheFirstHasTakenTheFile)
{
    const QString runtime = ViewerProcess::newRuntimeDir(QStringLiteral("runtime"));
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("files"));
    const QString recording = ViewerProcess::makeRecording(dir + QStringLiteral("/Überwachung ЭЭГ.TRC"),
                                                           {QStringLiteral("--kind"), QStringLiteral("demo"),
                                                            QStringLiteral("--seconds"), QStringLiteral("10")});
    ASSERT_TRUE(QFile::exists(recording));
    ASSERT_TRUE(ViewerProcess::configureDatabase());
    QProcess first;
    first.setProcessEnvironment(ViewerProcess::environment(runtime));
    first.start(ViewerProcess::program(), {QStringLiteral("/TID:test")});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString socket = runtime + QStringLiteral("/quorvex/ZurOZEVuzaze.0");
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
        QTest::qWait(100);
    ASSERT_TRUE(QFile::exists(socket));

    QProcess second;
    second.setProcessEnvironment(ViewerProcess::environment(runtime));
    second.start(ViewerProcess::program(), {recording});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_EQ(runToEnd(second, 30000), 0) << second.readAllStandardError().constData();

    // The first viewer opens the handed-over file: its audit log names it.
    bool opened = false;
    for (int i = 0; i < 100 && !opened; ++i) {
        QDirIterator logs(QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log"),
                          {QStringLiteral("Quorvex_*_transaction.log")}, QDir::Files);
        while (logs.hasNext() && !opened)
            opened = QString::fromUtf8(ViewerProcess::decipher(logs.next()))
                         .contains(QStringLiteral("Transaction: opening EEG file: ") + recording);
        if (!opened)
            QTest::qWait(100);
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(10000);
}

// A person starts the viewer and, while its disclaimer still waits to be accepted, opens a
// recording from the file manager: the second start hands it over and ends. Once the disclaimer is
// accepted and the window is up, the running viewer opens that recording.
TEST(SingleInstance, RecordingHandedOverWhileTheDisclaimerIsAskedIsOpenedOnceItIsAccepted)
{
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the disclaimer is answered on an X server";
    const QString runtime = ViewerProcess::newRuntimeDir(QStringLiteral("runtime"));
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("files"));
    const QString recording = ViewerProcess::makeRecording(dir + QStringLiteral("/handed.TRC"),
                                                           {QStringLiteral("--kind"), QStringLiteral("demo"),
                                                            QStringLiteral("--seconds"), QStringLiteral("10")});
    ASSERT_TRUE(QFile::exists(recording)) << recording.toStdString();
    ASSERT_TRUE(ViewerProcess::configureDatabase());

    QProcessEnvironment env = ViewerProcess::environment(runtime, QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(ViewerProcess::program(), QStringList());
    ASSERT_TRUE(first.waitForStarted(10000));
    QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
    xenv.insert(QStringLiteral("DISPLAY"), xvfb.display);
    const auto xdotool = [&](const QStringList &args) {
        QProcess tool;
        tool.setProcessEnvironment(xenv);
        tool.start(QStringLiteral("xdotool"), args);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    };
    QString disclaimer;
    for (int i = 0; i < 100 && disclaimer.isEmpty() && first.state() == QProcess::Running; ++i) {
        disclaimer = xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Disclaimer$")})
                         .section(QLatin1Char('\n'), 0, 0);
        if (disclaimer.isEmpty())
            QTest::qWait(100);
    }
    ASSERT_FALSE(disclaimer.isEmpty()) << first.readAllStandardError().constData();

    QProcess second;
    second.setProcessEnvironment(ViewerProcess::environment(runtime));
    second.start(ViewerProcess::program(), {recording});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_EQ(runToEnd(second, 30000), 0) << second.readAllStandardError().constData();

    // Accept (the focus starts on Decline, the default button).
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), disclaimer});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")});
    bool opened = false;
    for (int i = 0; i < 150 && !opened && first.state() == QProcess::Running; ++i) {
        QDirIterator logs(QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log"),
                          {QStringLiteral("Quorvex_*_transaction.log")}, QDir::Files);
        while (logs.hasNext() && !opened)
            opened = QString::fromUtf8(ViewerProcess::decipher(logs.next()))
                         .contains(QStringLiteral("Transaction: opening EEG file: ") + recording);
        if (!opened)
            QTest::qWait(100);
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().constData();
    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

TEST(SingleInstance, ListenerOfAnotherUserIsRefused)
{
    const struct passwd *nobody = ::getpwnam("nobody");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || !nobody || setpriv.isEmpty())
        GTEST_SKIP() << "needs root, the account nobody and setpriv to act as another user";

    // nobody's runtime folder, in which this (root) process listens under the viewer's name.
    QTemporaryDir base(QStringLiteral("/tmp/quorvex-foreign-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    const QByteArray root = QFile::encodeName(base.path());
    const QByteArray folder = root + "/quorvex";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    ASSERT_EQ(::chown(root.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(root.constData(), 0700), 0);
    ASSERT_EQ(::chown(folder.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    QLocalServer listener;
    ASSERT_TRUE(listener.listen(QString::fromUtf8(folder) + QStringLiteral("/ZurOZEVuzaze.0")));
    const QByteArray lock = folder + "/ZurOZEVuzaze.0.lock";
    const int lockFd = ::open(lock.constData(), O_RDONLY | O_CREAT, 0644);
    ASSERT_GE(lockFd, 0);
    ::fchmod(lockFd, 0644);
    ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);

    QProcess second;
    QProcessEnvironment env = ViewerProcess::environment(QString::fromUtf8(root));
    env.insert(QStringLiteral("HOME"), QString::fromUtf8(root));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromUtf8(root) + QStringLiteral("/share"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromUtf8(root) + QStringLiteral("/machine"));
    second.setProcessEnvironment(env);
    second.start(setpriv, {QStringLiteral("--reuid=") + QString::number(nobody->pw_uid),
                           QStringLiteral("--regid=") + QString::number(nobody->pw_gid), QStringLiteral("--clear-groups"),
                           QStringLiteral("--"), ViewerProcess::program(), QStringLiteral("secret-patient.TRC")});
    ASSERT_TRUE(second.waitForStarted(10000));
    const int code = runToEnd(second, 30000);
    const QByteArray err = second.readAllStandardError();
    EXPECT_EQ(code, 255) << err.constData();
    EXPECT_TRUE(err.contains("refused")) << err.constData();
    QTest::qWait(200);
    EXPECT_FALSE(listener.hasPendingConnections());
    ::close(lockFd);
}

namespace {

// Sets environment values for one scope and puts the earlier ones back.
struct ScopedEnvironment
{
    std::vector<std::pair<QByteArray, QByteArray>> saved;
    std::vector<QByteArray> unset;

    void set(const char *name, const QByteArray &value)
    {
        remember(name);
        qputenv(name, value);
    }
    void remove(const char *name)
    {
        remember(name);
        qunsetenv(name);
    }
    void remember(const char *name)
    {
        if (qEnvironmentVariableIsSet(name))
            saved.emplace_back(name, qgetenv(name));
        else
            unset.emplace_back(name);
    }
    ~ScopedEnvironment()
    {
        for (const auto &entry : saved)
            qputenv(entry.first.constData(), entry.second);
        for (const QByteArray &name : unset)
            qunsetenv(name.constData());
    }
};

}  // namespace

// The runtime folder that Qt names is one that others can make first ("<temp>/runtime-<account>"
// without XDG_RUNTIME_DIR) or that may be open to others. Such a folder never keeps the viewer from
// starting: it takes the folder below the account's own data folder, and a second start finds
// it there and hands its file over.
TEST(SingleInstance, RuntimeFolderOfAnotherAccountOrOpenToOthersIsNotUsed)
{
    const struct passwd *nobody = ::getpwnam("nobody");
    const struct passwd *self = ::getpwuid(::geteuid());
    ASSERT_NE(self, nullptr);
    struct Case
    {
        const char *name;
        bool otherAccount;  // made by another account, in the temporary folder; else XDG_RUNTIME_DIR
        mode_t mode;
    };
    const Case cases[] = {
        {"another account's folder, open to all", true, 0777},
        {"the account's own folder, open to its group", false, 0750},
    };
    const QString ownData = QuorvexTest::userDataDir() + QStringLiteral("/ORV/runtime-");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherAccount && (::geteuid() != 0 || !nobody)) {
            std::cout << "skipped (needs root and the account nobody): " << c.name << std::endl;
            continue;
        }
        ScopedEnvironment environment;
        const QString temp = ViewerProcess::newRuntimeDir(QStringLiteral("temp"));
        QString planted;
        if (c.otherAccount) {
            environment.remove("XDG_RUNTIME_DIR");
            environment.set("TMPDIR", temp.toUtf8());
            planted = temp + QStringLiteral("/runtime-") + QString::fromLocal8Bit(self->pw_name);
        } else {
            planted = temp + QStringLiteral("/runtime");
            environment.set("XDG_RUNTIME_DIR", planted.toUtf8());
        }
        for (const QString &folder : {planted, planted + QStringLiteral("/quorvex")}) {
            const QByteArray native = QFile::encodeName(folder);
            ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
            ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
            if (c.otherAccount) {
                ASSERT_EQ(::chown(native.constData(), nobody->pw_uid, nobody->pw_gid), 0);
            }
        }

        SingleInstance first(QStringLiteral("ZurOZEVuzaze.0"));
        ASSERT_EQ(first.start({}), SingleInstance::Role::First) << first.errorText().toStdString();
        EXPECT_TRUE(first.socketPath().startsWith(ownData)) << first.socketPath().toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(first.socketPath()).path()).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_TRUE(QDir(planted + QStringLiteral("/quorvex")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

        QStringList received;
        QObject::connect(&first, &SingleInstance::sig_eventData, [&](QStringList list) { received = list; });
        QProcessEnvironment env = ViewerProcess::environment(planted);
        if (c.otherAccount)
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(ViewerProcess::program(), {QStringLiteral("/data/rec.TRC")});
        ASSERT_TRUE(second.waitForStarted(10000));
        EXPECT_EQ(runToEnd(second, 30000), 0) << second.readAllStandardError().constData();
        EXPECT_EQ(received, (QStringList{QString(), QStringLiteral("/data/rec.TRC")}));
    }
}

// A relative folder in XDG_RUNTIME_DIR or XDG_DATA_HOME is an invalid one, to be ignored: taken as
// it stands it names a folder below whatever folder the viewer was started in, so two starts from
// different folders would not meet. The runtime folder is always an absolute path.
TEST(SingleInstance, RelativeXdgFoldersAreIgnored)
{
    const struct passwd *self = ::getpwuid(::geteuid());
    ASSERT_NE(self, nullptr);
    struct Case
    {
        const char *name;
        const char *runtimeDir;  // XDG_RUNTIME_DIR; "-" for a folder open to its group
        const char *dataHome;    // XDG_DATA_HOME; nullptr leaves the test's own
        const char *expected;    // below TMPDIR ("temp") or HOME ("home")
    };
    const Case cases[] = {
        {"relative runtime folder", "run", nullptr, "temp"},
        {"runtime folder open to its group, relative data folder", "-", "data", "home"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment;
        const QString start = ViewerProcess::newRuntimeDir(QStringLiteral("start"));
        const QString temp = ViewerProcess::newRuntimeDir(QStringLiteral("temp"));
        const QString home = ViewerProcess::newRuntimeDir(QStringLiteral("home"));
        // The relative folders exist below the start folder, private as a runtime folder must be.
        for (const char *relative : {"run", "data"})
            ASSERT_EQ(::mkdir(QFile::encodeName(start + QLatin1Char('/') + QLatin1String(relative)).constData(), 0700), 0);
        const QString groupOpen = temp + QStringLiteral("/open");
        ASSERT_EQ(::mkdir(QFile::encodeName(groupOpen).constData(), 0750), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(groupOpen).constData(), 0750), 0);
        environment.set("TMPDIR", temp.toUtf8());
        environment.set("HOME", home.toUtf8());
        environment.set("XDG_RUNTIME_DIR", std::strcmp(c.runtimeDir, "-") == 0 ? groupOpen.toUtf8() : QByteArray(c.runtimeDir));
        if (c.dataHome)
            environment.set("XDG_DATA_HOME", c.dataHome);
        const QString savedCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(start));

        QString reason;
        const QString folder = SingleInstance::runtimeFolder(reason);
        QDir::setCurrent(savedCurrent);

        const QString expected = std::strcmp(c.expected, "temp") == 0
                                     ? temp + QStringLiteral("/runtime-") + QString::fromLocal8Bit(self->pw_name)
                                           + QStringLiteral("/quorvex")
                                     : home + QStringLiteral("/.local/share/ORV/runtime-");
        EXPECT_TRUE(folder.startsWith(expected)) << folder.toStdString() << " (" << reason.toStdString() << ")";
        EXPECT_TRUE(QDir(start + QStringLiteral("/run")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_TRUE(QDir(start + QStringLiteral("/data")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
}

// When no runtime folder can be used at all, the person who started the viewer sees why in a box,
// and the log of the start says it too.
TEST(SingleInstance, FailedStartIsShownInABoxAndLogged)
{
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the box is looked at on an X server";
    // The runtime folder is open to the group, and where the data folder's "ORV" belongs is a file.
    const QString runtime = ViewerProcess::newRuntimeDir(QStringLiteral("open-runtime"));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0750), 0);
    const QString data = QuorvexTest::newScratchDir(QStringLiteral("blocked-data"));
    ASSERT_TRUE(QuorvexTest::writeFile(data + QStringLiteral("/ORV"), "not a folder"));
    const QString logFolder = QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log");
    const QStringList logsBefore = QDir(logFolder).entryList({QStringLiteral("Quorvex_*.log")}, QDir::Files);

    QProcessEnvironment env = ViewerProcess::environment(runtime, QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(ViewerProcess::program(), {QStringLiteral("/data/rec.TRC")});
    ASSERT_TRUE(viewer.waitForStarted(10000));

    // The box is a window of the X server with the title and the reason.
    QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
    xenv.insert(QStringLiteral("DISPLAY"), xvfb.display);
    const auto xdotool = [&](const QStringList &args) {
        QProcess tool;
        tool.setProcessEnvironment(xenv);
        tool.start(QStringLiteral("xdotool"), args);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    };
    QString window;
    for (int i = 0; i < 100 && window.isEmpty() && viewer.state() == QProcess::Running; ++i) {
        window = xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Application terminate$")})
                     .section(QLatin1Char('\n'), 0, 0);
        if (window.isEmpty())
            QTest::qWait(100);
    }
    ASSERT_FALSE(window.isEmpty()) << viewer.readAllStandardError().constData();

    QString logged;
    for (const QString &name : QDir(logFolder).entryList({QStringLiteral("Quorvex_*.log")}, QDir::Files))
        if (!logsBefore.contains(name))
            logged += QString::fromUtf8(QuorvexTest::readFile(logFolder + QLatin1Char('/') + name));
    EXPECT_TRUE(logged.contains(QStringLiteral("single-instance rendezvous failed"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(runtime + QStringLiteral(" has mode 750 instead of 700"))) << logged.toStdString();

    // Ok ends the start with the failure code.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_EQ(runToEnd(viewer, 10000), 255);
    if (viewer.state() != QProcess::NotRunning) {
        viewer.kill();
        viewer.waitForFinished(5000);
    }
}
