#pragma once
// Where a program finds the folders beside it (Resources/, Modules/): the application folder,
// else the current folder, else two levels above the current folder (a program started from a
// build tree), else "./". Callers pass the folder between slashes, e.g. "/Resources/", and append
// a file name to the result.
#include <QString>

QString resolveApplicationSubPath(const QString &subPath);
