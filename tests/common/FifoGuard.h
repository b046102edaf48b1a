#pragma once
// A named pipe without a writer, made in a folder of the test, and a watchdog over it: a reader
// that opens it for reading waits for a writer, so a component that should refuse it would hang
// the test program. While a guard lives, a second thread waits the given time; when the component
// has not finished by then, the guard plays the writer once (open and close), the waiting reader
// sees an empty pipe and returns, and fired() tells the test that it had waited.
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class FifoGuard
{
public:
    static bool make(const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

    FifoGuard(const QString &path, std::chrono::seconds patience)
        : m_path(QFile::encodeName(path)), m_watchdog([this, patience] { watch(patience); })
    {
    }
    ~FifoGuard() { finish(); }
    FifoGuard(const FifoGuard &) = delete;
    FifoGuard &operator=(const FifoGuard &) = delete;

    // Ends the watch; true when the guard had to release a waiting reader.
    bool finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_watchdog.joinable())
            m_watchdog.join();
        return m_fired;
    }
    bool fired() const { return m_fired; }

private:
    void watch(std::chrono::seconds patience)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, patience, [this] { return m_done; }))
            return;
        m_fired = true;
        // A non-blocking open for writing succeeds only while a reader waits; until the reader
        // has gone (or the test ends the watch) try again.
        while (!m_done) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; });
        }
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_watchdog;
};
