#pragma once
#include <QString>

// The first existing folder of: the application folder followed by subPath, the current folder
// followed by subPath, the current folder followed by "/../.." and subPath; "./" when none
// exists. The pieces are joined as they are, so subPath normally begins with "/".
QString resolveApplicationSubPath(const QString &subPath);
