#pragma once
// Who is at the other end of a TCP connection within this machine.
#include <sys/types.h>

// The account of the process at the far end of the connected socket fd when that end is on this
// machine: the kernel's connection table lists the far end (its local and remote addresses
// those of fd the other way round) with the account that owns it. False when the far end is not
// on this machine or cannot be found.
bool localPeerAccount(int fd, uid_t &account);
