#pragma once
// The process's local time zone (TZ) for one scope, restored when the scope ends.
#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class LocalZone
{
public:
    explicit LocalZone(const char *zone) : previous(qgetenv("TZ")), wasSet(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (wasSet)
            qputenv("TZ", previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    QByteArray previous;
    bool wasSet;
};
