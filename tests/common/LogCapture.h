#pragma once
// Every message that reaches Qt's output while a capture is alive; the previous handler is
// restored when it ends. Shared by the test programs that check what a component logs. Messages
// may come from several threads at once (connections made on worker threads).
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture()
    {
        previous = qInstallMessageHandler(&LogCapture::handler);
        QMutexLocker lock(&mutex());
        entries().clear();
    }
    ~LogCapture() { qInstallMessageHandler(previous); }

    struct Entry
    {
        QtMsgType type;
        QString text;
    };

    static QList<Entry> &entries()
    {
        static QList<Entry> collected;
        return collected;
    }
    // What was collected so far, taken while no thread adds to it.
    static QList<Entry> snapshot()
    {
        QMutexLocker lock(&mutex());
        return entries();
    }
    static QString all()
    {
        QString text;
        for (const Entry &e : snapshot())
            text += e.text + QLatin1Char('\n');
        return text;
    }
    static int count(QtMsgType type, const QString &text)
    {
        int n = 0;
        for (const Entry &e : snapshot())
            n += (e.type == type && e.text == text) ? 1 : 0;
        return n;
    }
    static bool contains(QtMsgType type, const QString &text) { return count(type, text) > 0; }
    static bool anyContains(const QString &part)
    {
        for (const Entry &e : snapshot())
            if (e.text.contains(part))
                return true;
        return false;
    }

private:
    static QMutex &mutex()
    {
        static QMutex guard;
        return guard;
    }
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&mutex());
        entries().append({type, message});
    }
    QtMessageHandler previous = nullptr;
};
