#pragma once
// Another program's change of a row that commits while a writer of this one waits for the row's
// lock: the change is made in a transaction of a connection of its own on a thread of its own,
// held until a statement holding `waitingFor` is seen running on another connection to the same
// database (on the embedded engine MON$STATEMENTS, on MariaDB the process list, whose statements
// of other tests' databases on the same server do not count), and then committed. The engines
// differ in what the waiting writer sees then: MariaDB lets it go on with the committed row, the
// embedded engine refuses it as an update conflict.
#include "DatabaseConn.h"

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <memory>

namespace DatabaseTestSupport {

class CommittedMeanwhile
{
public:
    enum State { Starting, Holding, WriterSeenWaiting, Failed };

    // Starts the other program's change and returns once it holds the row (state() Holding) or
    // could not change it (Failed).
    CommittedMeanwhile(const DBConnectionArgs &args, const QString &change, const QList<QVariant> &values,
                       const QString &waitingFor)
    {
        thread.reset(QThread::create([this, args, change, values, waitingFor] { run(args, change, values, waitingFor); }));
        thread->start();
        while (current == Starting)
            QThread::msleep(5);
    }
    ~CommittedMeanwhile() { finish(); }
    CommittedMeanwhile(const CommittedMeanwhile &) = delete;
    CommittedMeanwhile &operator=(const CommittedMeanwhile &) = delete;

    State state() const { return current; }
    // Waits until the change is committed (or the watch gave up and committed it anyway).
    void finish()
    {
        if (thread)
            thread->wait();
    }

private:
    void run(const DBConnectionArgs &args, const QString &change, const QList<QVariant> &values,
             const QString &waitingFor)
    {
        DatabaseConn holder;
        DatabaseConn watcher;
        if (!holder.openDatabase(args, QStringLiteral("otherProgram")) ||
            !watcher.openDatabase(args, QStringLiteral("otherProgramWatch"))) {
            current = Failed;
            return;
        }
        // The holder's own change can still be listed as running for a moment after it returned
        // (on MariaDB while the server finishes the statement): it is never the writer waited for.
        QVariant holderId;
        {
            QSqlQuery id(holder.database);
            if (id.exec(holder.isFirebird ? QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")
                                          : QStringLiteral("SELECT CONNECTION_ID()")) &&
                id.next())
                holderId = id.value(0);
        }
        if (!holderId.isValid() || !holder.database.transaction()) {
            current = Failed;
            return;
        }
        {
            QSqlQuery query(holder.database);
            bool ok = query.prepare(change);
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (!ok || !query.exec()) {
                holder.database.rollback();
                current = Failed;
                return;
            }
        }
        current = Holding;
        const QString waiting =
            holder.isFirebird
                ? QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                                 "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$ATTACHMENT_ID <> ? AND "
                                 "MON$SQL_TEXT CONTAINING ?")
                : QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
                                 "AND ID <> ? AND DB = DATABASE() AND INSTR(INFO, ?) > 0");
        for (int i = 0; i < 1200 && current == Holding; ++i) {
            QSqlQuery poll(watcher.database);
            poll.prepare(waiting);
            poll.addBindValue(holderId);
            poll.addBindValue(waitingFor);
            if (poll.exec() && poll.next() && poll.value(0).toInt() > 0)
                current = WriterSeenWaiting;
            else
                QThread::msleep(25);
        }
        if (!holder.database.commit())
            current = Failed;
    }

    std::atomic<State> current{Starting};
    std::unique_ptr<QThread> thread;
};

}  // namespace DatabaseTestSupport
