#pragma once
// What the system needs of the operating system beyond Qt, for this platform (Linux).
#include <QByteArray>
#include <QString>

namespace PlatformSystem {

// Whether the process runs with administrator rights (effective user is root). Only logged.
bool hasAdministratorRights();

// The file-system type of the mount that holds the path ("ext4", "nfs4", "cifs", ...), found in
// /proc/self/mountinfo by the longest mount point that contains the path's canonical form (the
// nearest existing parent when the path does not exist yet). Empty when it cannot be found.
QString fileSystemType(const QString &path);

// The part of fileSystemType that reads mountinfo text (proc(5) format) for a canonical
// absolute path; of several mounts on the same point the last one listed is the visible one.
QString fileSystemTypeFromMountInfo(const QByteArray &mountInfo, const QString &canonicalPath);

// Whether a file-system type is a network file system (nfs, cifs, smb3, sshfs, ...).
bool isNetworkFileSystemType(const QString &type);

// The kernel and distribution, for the log's system description.
QString kernelDescription();
QString distributionDescription();

// The name of the account the process runs as (effective user), from the operating system's
// account database; empty when it has no entry.
QString currentAccountName();

}  // namespace PlatformSystem
