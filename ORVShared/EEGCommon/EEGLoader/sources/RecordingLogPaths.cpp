#include "RecordingLogPaths.h"

#include "ReaderLogPaths.h"


#include <atomic>

namespace {
std::atomic<bool> showPaths{true};
}

namespace RecordingLogPaths {

void setPathsInLog(bool on)
{
    showPaths.store(on);
    // The reader libraries quote paths in log lines of their own.
    ReaderLogPaths::setPathsInLog(on);
}

bool pathsInLog()
{
    return showPaths.load();
}

QString forLog(const QString &path)
{
    if (showPaths.load())
        return path;
    return ReaderLogPaths::digestName(path);
}

QString scrub(const QString &text, const QString &path)
{
    return ReaderLogPaths::scrub(text, path, showPaths.load());
}

}  // namespace RecordingLogPaths
