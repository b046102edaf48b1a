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

// The group whose members are the users of one installation: it owns the machine-wide "ORV"
// folder of a shared installation. "quorvex", or the value of QUORVEX_INSTALLATION_GROUP where
// that is set (a second installation on the same machine, throw-away groups of tests).
QString installationGroupName();

// Name of a group id from the group database; empty when it has no entry.
QString groupName(unsigned int gid);

// Whether the process (effective ids and supplementary groups) is in the group of that id.
// Root counts as a member of every group.
bool processIsInGroup(unsigned int gid);

// How a machine-wide folder is shared. Shared: the folder's group is the installation's group,
// so only members may use it, and what they create inside must stay group read-write.
// Otherwise (no such folder yet, or a folder of one account) there is no group requirement.
// False with an error text when the folder is the installation's and the process is not a
// member of its group; the text names the folder, the group and the account.
bool checkInstallationFolderAccess(const QString &folder, bool &shared, QString &error);

// Gives files and folders that the process creates from now on no access for others and keeps
// them group read-write (umask 007), as a shared installation needs.
void useGroupSharingUmask();

// Whether a folder belongs to root or to the installation's group (owner root, or group the
// installation's group), the only folders whose say over where logs go is trusted.
bool folderBelongsToRootOrInstallation(const QString &folder);

// Whether an existing folder belongs to the account the process runs as (effective user).
bool isOwnedByProcess(const QString &folder);

// Whether everybody may create entries in an existing folder (write permission for others, with
// or without the sticky bit, as in /tmp).
bool othersMayWriteIn(const QString &folder);

// Creates a new file for writing, never following a link and never opening a file that is
// there already (O_CREAT | O_EXCL | O_NOFOLLOW). Returns the descriptor, or -1 with errno set.
int createFileExclusively(const QString &path);

// Opens an existing file without following a link in its last component. The descriptor is
// refused (-1, errno ELOOP or EINVAL) when the path is a link or no regular file.
int openRegularFileNoFollow(const QString &path, int flags);

// Opens an existing file for reading, following links, without ever waiting at open(): only a
// regular file is handed back (blocking descriptor, close-on-exec). -1 with an error text
// otherwise: the system's text for a file that cannot be opened ("No such file or directory",
// as Qt gives it), or the kind of thing under the name for a FIFO, folder, device or socket.
int openRegularFileForReading(const QString &path, QString &error);

// Reads a small configuration file whole: without blocking (a FIFO or device is refused, never
// waited on), only a regular file that others cannot write, at most maxBytes. False with an
// error text that names the reason.
bool readSmallRegularFile(const QString &path, qint64 maxBytes, QByteArray &content, QString &error);

}  // namespace PlatformSystem
