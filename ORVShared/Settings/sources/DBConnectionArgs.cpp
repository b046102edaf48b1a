#include "DBConnectionArgs.h"

#include "AES_Decrypt.h"
#include "CommonConfig.h"

#include <QFileInfo>

DBConnectionArgs::DBConnectionArgs(const QString &hostOrFolder, const QString &databaseName,
                                   const QString &port, const QString &user, const QString &password,
                                   bool trustServerCertificate)
    : hostOrFolder(hostOrFolder),
      databaseName(databaseName),
      port(port),
      user(user),
      password(password),
      trustServerCertificate(trustServerCertificate),
      isInitialized(true)
{
}

int registerDBConnectionArgsMetaType()
{
    return qRegisterMetaType<DBConnectionArgs>("DBConnectionArgs");
}

namespace {

// Registered when the library is loaded, so that no program can connect a queued signal that
// carries the record before the type is known.
[[maybe_unused]] const int dbConnectionArgsMetaTypeId = registerDBConnectionArgsMetaType();

QString decryptStoredText(const QString &stored)
{
    const QString base64 = stored.trimmed();
    if (base64.isEmpty()) return QString();
    AES_Decrypt cipher;
    return cipher.decryptFromBase64(base64);
}

}  // namespace

DBConnectionArgs getDBConnectionArgsFromConfig(const CommonConfig &config)
{
    DBConnectionArgs args;
    if (config.getStorageMode().compare(QLatin1String("singleuser"), Qt::CaseInsensitive) == 0) {
        // Joined and split again, so folder parts written into the name end up in the folder
        // and a relative location becomes absolute.
        const QFileInfo file(config.getDatabaseLocation() + QLatin1Char('/') + config.getDatabaseName());
        args.hostOrFolder = file.absolutePath();
        if (!args.hostOrFolder.endsWith(QLatin1Char('/'))) args.hostOrFolder += QLatin1Char('/');
        args.databaseName = file.fileName();
    } else {
        args.hostOrFolder = config.getDatabaseHostname();
        args.databaseName = config.getDatabaseName();
        args.port = config.getDatabasePort();
        args.user = decryptStoredText(config.getDatabaseUser());
        args.password = decryptStoredText(config.getDatabasePassword());
        args.trustServerCertificate = config.getTrustServerCertificate();
    }
    args.isInitialized = true;
    return args;
}
