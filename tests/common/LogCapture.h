#pragma once
// Every message that reaches Qt's output while a capture is alive; the previous handler is
// restored when it ends. Shared by the test programs that check what a component logs.
#include <QList>
#include <QString>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture() { previous = qInstallMessageHandler(&LogCapture::handler); entries().clear(); }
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
    static QString all()
    {
        QString text;
        for (const Entry &e : entries())
            text += e.text + QLatin1Char('\n');
        return text;
    }
    static int count(QtMsgType type, const QString &text)
    {
        int n = 0;
        for (const Entry &e : entries())
            n += (e.type == type && e.text == text) ? 1 : 0;
        return n;
    }
    static bool contains(QtMsgType type, const QString &text) { return count(type, text) > 0; }
    static bool anyContains(const QString &part)
    {
        for (const Entry &e : entries())
            if (e.text.contains(part))
                return true;
        return false;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        entries().append({type, message});
    }
    QtMessageHandler previous = nullptr;
};
