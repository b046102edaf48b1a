#pragma once
// What the system needs of the operating system beyond Qt, for this platform (Linux).
#include <QString>

namespace PlatformSystem {

// Whether the process runs with administrator rights (effective user is root). Only logged.
bool hasAdministratorRights();

// The file-system type of the mount that holds the path ("ext4", "nfs4", "cifs", ...), found in
// /proc/self/mountinfo by the longest mount point that contains the path's canonical form (the
// nearest existing parent when the path does not exist yet). Empty when it cannot be found.
QString fileSystemType(const QString &path);

// Whether a file-system type is a network file system (nfs, cifs, smb3, sshfs, ...).
bool isNetworkFileSystemType(const QString &type);

// The kernel and distribution, for the log's system description.
QString kernelDescription();
QString distributionDescription();

}  // namespace PlatformSystem
