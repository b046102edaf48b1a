#pragma once
// Connections lost in the middle of a write, on the MariaDB server of tests/services/mariadb.sh;
// both look only at the connections to the test's own database. Start one before the write;
// `join` after the write says whether a connection was cut.
//
// LostStatement: the connection running a statement whose text (as the server's process list
// shows it) matches a LIKE pattern is killed; a trigger that sleeps holds the statement long
// enough. While the trigger runs, the list shows the trigger's statement (its sleep), not the
// statement that fired it: match the sleep, which is there nearly all the time.
//
// LostCommit: a COMMIT lost with its connection. A connection of its own holds the server's
// backup lock against commits (BACKUP STAGE BLOCK_COMMIT), so the writer's statements run but
// its COMMIT waits; the waiting connection is killed, and the lock released a little later, once
// the killed COMMIT has given up. The lock holds every database's commits for that while (a
// fraction of a second). Whether the server then stored the transaction is unknown to the
// writer, as after any lost commit.
#include "DatabaseTestSupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <thread>

namespace DatabaseTestSupport {

class LostStatement
{
public:
    LostStatement(const MySqlServer &server, const QString &database, const QString &pattern)
    {
        m_thread = std::thread([this, server, database, pattern]() {
            QString connection;
            {
                QSqlDatabase c = mySqlAdmin(server, database);
                connection = c.connectionName();
                for (int i = 0; c.isOpen() && i < 1500 && !m_killed; ++i) {
                    QSqlQuery running(c);
                    running.prepare(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND INFO "
                                                   "LIKE ? AND ID <> CONNECTION_ID()"));
                    running.addBindValue(database);
                    running.addBindValue(pattern);
                    if (running.exec() && running.next()) {
                        m_killed = QSqlQuery(c).exec(QStringLiteral("KILL CONNECTION ") + running.value(0).toString());
                        break;
                    }
                    QThread::msleep(10);
                }
            }
            QSqlDatabase::removeDatabase(connection);
        });
    }
    ~LostStatement()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    LostStatement(const LostStatement &) = delete;
    LostStatement &operator=(const LostStatement &) = delete;

    bool join()
    {
        m_thread.join();
        return m_killed;
    }

private:
    std::atomic<bool> m_killed{false};
    std::thread m_thread;
};

class LostCommit
{
public:
    LostCommit(const MySqlServer &server, const QString &database)
    {
        m_thread = std::thread([this, server, database]() {
            QString connection;
            {
                QSqlDatabase c = mySqlAdmin(server, database);
                connection = c.connectionName();
                QSqlQuery lock(c);
                const bool held = c.isOpen() && lock.exec(QStringLiteral("BACKUP STAGE START")) &&
                                  lock.exec(QStringLiteral("BACKUP STAGE FLUSH")) &&
                                  lock.exec(QStringLiteral("BACKUP STAGE BLOCK_DDL")) &&
                                  lock.exec(QStringLiteral("BACKUP STAGE BLOCK_COMMIT"));
                m_armed = true;
                for (int i = 0; held && i < 1000 && !m_killed; ++i) {
                    // Only the test's own database: other tests' commits wait on the lock too.
                    QSqlQuery waiting(c);
                    waiting.prepare(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND INFO = "
                                                   "'COMMIT' AND STATE LIKE 'Waiting for backup lock%' AND ID <> "
                                                   "CONNECTION_ID()"));
                    waiting.addBindValue(database);
                    if (waiting.exec() && waiting.next()) {
                        m_killed = QSqlQuery(c).exec(QStringLiteral("KILL CONNECTION ") + waiting.value(0).toString());
                        break;
                    }
                    QThread::msleep(5);
                }
                if (held) {
                    QThread::msleep(300);
                    lock.exec(QStringLiteral("BACKUP STAGE END"));
                }
            }
            QSqlDatabase::removeDatabase(connection);
        });
        while (!m_armed)
            QThread::msleep(5);
    }
    ~LostCommit()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    LostCommit(const LostCommit &) = delete;
    LostCommit &operator=(const LostCommit &) = delete;

    bool join()
    {
        m_thread.join();
        return m_killed;
    }

private:
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_killed{false};
    std::thread m_thread;
};

}  // namespace DatabaseTestSupport
