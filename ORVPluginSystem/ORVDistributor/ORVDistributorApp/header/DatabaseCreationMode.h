#pragma once
// The Dorirazedud's database-creation mode: "create" (asks for missing values, shows errors) or
// "createsilent" (never asks, shows nothing), the dialect "firebird", "mysql" or "sqlserver", and
// the connection values by position:
//   mysql      <host> <port> <user> <password> <databaseName> [<montageFile>]
//   sqlserver  <dataSource> <user> <password> <databaseName> <true|false> [<montageFile>]
//   firebird   <folder/> <fileName> [<montageFile>]
// When the last argument is "--credentials-on-stdin" it is removed first, and the user and the
// password are read from standard input ("<user>\n<password>\n", UTF-8) instead of their
// positions, which stay empty: a command line is visible to every user of the machine.
class ApplicationLogger;

// 0 created (also: no "create" in the mode, or the user declined), 1 the current version is
// already present, -1 failure. `logger` is not used; the mode starts its own when it logs.
int createDatabase(int argc, char *argv[], ApplicationLogger *logger);

// Removes the empty log files that a successful creation run left in the default log folder.
void deleteDBCreateSuccessLogFile();

// The process exit code of a result: exit codes are 0..255 on this platform, so the failure
// result -1 leaves the process as 255, which the database connector reads as negative.
int creationExitCode(int result);
