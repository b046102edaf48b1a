#include "AESKeys.h"

#include "PlatformSystem.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

constexpr int kKeyBytes = 32;
constexpr int kRoleCount = 5;
const char *const kRoleNames[kRoleCount] = {"general", "settings", "patient", "model", "result"};
// The roles a key file must name; the others keep their built-in keys when it leaves them out.
constexpr int kRequiredRoles = 3;

const char kEnvironmentName[] = "QUORVEX_KEY_FILE";
const char kSystemKeyFile[] = "/etc/quorvex/aes-keys";

// A key file holds three short lines; refusing anything larger keeps a mistaken path (a log,
// a device) from being read into memory whole.
constexpr qint64 kMaxKeyFileBytes = 64 * 1024;

// The keys of installations without a key file. Every program carries the same values, so
// changing one makes all data enciphered under it unreadable.
const unsigned char kBuiltInKeys[kRoleCount][kKeyBytes] = {
    {0x61, 0x80, 0xa7, 0x74, 0x13, 0xd9, 0xbf, 0xdb, 0xdc, 0xee, 0x2c, 0x0c, 0x47, 0x62, 0x89, 0xa7,
     0x29, 0xcc, 0x28, 0xc0, 0x04, 0xef, 0x8f, 0x89, 0xaf, 0x0d, 0x25, 0x9f, 0xd8, 0x8f, 0xc8, 0xc3},
    {0xfb, 0x67, 0x84, 0xee, 0x1b, 0x2a, 0x79, 0xef, 0x18, 0xd5, 0x84, 0xc1, 0x43, 0xfd, 0xf3, 0x12,
     0xe0, 0x26, 0xda, 0xef, 0x32, 0xe6, 0x53, 0x8f, 0x91, 0x67, 0xf3, 0x7d, 0x58, 0x8a, 0xe6, 0x02},
    {0xfe, 0x19, 0x7e, 0x7c, 0x72, 0x9d, 0x90, 0xe0, 0x79, 0x29, 0x7b, 0xa7, 0x0e, 0x21, 0xd4, 0x33,
     0x9d, 0x04, 0x7e, 0xef, 0xf3, 0x2f, 0x5d, 0x9a, 0x38, 0xc1, 0x51, 0x59, 0xce, 0xeb, 0x2f, 0xf1},
    {0x90, 0xae, 0x13, 0xf4, 0x8f, 0x8e, 0x10, 0x07, 0x39, 0xf2, 0xd4, 0x43, 0xf4, 0xb5, 0x2d, 0x48,
     0x10, 0x12, 0x0c, 0xf9, 0x96, 0x9d, 0x63, 0xdc, 0x40, 0xec, 0x3b, 0x23, 0xe7, 0x9c, 0x51, 0xb5},
    {0x0a, 0x5a, 0xfb, 0x6e, 0x55, 0xbd, 0x74, 0x1d, 0x2b, 0x05, 0xed, 0x50, 0xe3, 0x60, 0x70, 0xc9,
     0xc3, 0x33, 0x6a, 0x12, 0x54, 0xbb, 0x0d, 0x1f, 0xea, 0xeb, 0x1e, 0x34, 0x52, 0x86, 0xc9, 0x24},
};

struct KeyState
{
    unsigned char keys[kRoleCount][kKeyBytes] = {};
    bool usable = false;
    QString error;
    QString source;
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

KeyState refused(const QString &path, const QString &problem)
{
    KeyState state;
    state.source = path;
    state.error = QStringLiteral("key file %1: %2").arg(path, problem);
    return state;
}

KeyState loadKeys()
{
    QString path = qEnvironmentVariable(kEnvironmentName);
    if (path.isEmpty()) {
        // A link under the name configures the machine's key file even when its file is not
        // there (a secrets volume not mounted yet): the built-in keys would then encipher data
        // that the installation's own keys cannot read. So does a name that cannot be looked at
        // (a folder the account may not search): only a name that is surely absent leaves the
        // machine without a key file.
        struct stat info;
        if (::lstat(kSystemKeyFile, &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            KeyState state;
            std::memcpy(state.keys, kBuiltInKeys, sizeof state.keys);
            state.usable = true;
            state.source = QStringLiteral("built-in");
            return state;
        }
        path = QString::fromLatin1(kSystemKeyFile);
    } else if (QDir::isRelativePath(path)) {
        // Each program of an installation starts in a folder of its own (the desktop's, the
        // service's), so a name taken from the working directory would give them different keys,
        // or keys planted in whatever folder a program was started in.
        return refused(path, QStringLiteral("is no absolute path; the key file must be named from the root"));
    }

    // Read without blocking and only from a regular file that no other account can change: a
    // FIFO planted under the name would hold every program at start-up, and a key file that
    // anybody may write is no secret of the installation.
    QByteArray text;
    QString problem;
    if (!PlatformSystem::readSmallRegularFile(path, kMaxKeyFileBytes, text, problem)) {
        if (problem.startsWith(QLatin1String("is larger"))) problem += QStringLiteral(", too large for a key file");
        return refused(path, problem);
    }

    KeyState state;
    if (!AESKeys::parseKeyFile(text, state.keys[0], state.keys[1], state.keys[2], state.keys[3], state.keys[4],
                               problem))
        return refused(path, problem);
    state.usable = true;
    state.source = path;
    return state;
}

const KeyState &keyState()
{
    static const KeyState loaded = loadKeys();
    // Reported outside the initialisation and only once: the message handler may itself need
    // the cipher, and every cipher call asks for the keys.
    static std::atomic<bool> reported{false};
    if (!loaded.usable && !reported.exchange(true))
        qCritical().noquote() << QStringLiteral("AESKeys: ") + loaded.error;
    return loaded;
}

}  // namespace

namespace AESKeys {

unsigned char keyByte(Role role, int i)
{
    const int r = static_cast<int>(role);
    if (i < 0 || i >= kKeyBytes || r < 0 || r >= kRoleCount) return 0;
    const KeyState &state = keyState();
    return state.usable ? state.keys[r][i] : 0;
}

bool isUsable() { return keyState().usable; }

QString errorText() { return keyState().error; }

QString source() { return keyState().source; }

bool parseKeyFile(const QByteArray &text, unsigned char general[32], unsigned char settings[32],
                  unsigned char patient[32], QString &errorText)
{
    unsigned char model[kKeyBytes];
    return parseKeyFile(text, general, settings, patient, model, errorText);
}

bool parseKeyFile(const QByteArray &text, unsigned char general[32], unsigned char settings[32],
                  unsigned char patient[32], unsigned char model[32], QString &errorText)
{
    unsigned char result[kKeyBytes];
    return parseKeyFile(text, general, settings, patient, model, result, errorText);
}

bool parseKeyFile(const QByteArray &text, unsigned char general[32], unsigned char settings[32],
                  unsigned char patient[32], unsigned char model[32], unsigned char result[32],
                  QString &errorText)
{
    errorText.clear();
    unsigned char keys[kRoleCount][kKeyBytes] = {};
    for (int r = kRequiredRoles; r < kRoleCount; ++r) std::memcpy(keys[r], kBuiltInKeys[r], kKeyBytes);
    bool seen[kRoleCount] = {};

    // Error texts name lines and roles but never repeat what a line holds: a malformed line may
    // well be key material.
    QByteArray body = text;
    if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
    const QList<QByteArray> lines = body.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        const QByteArray line = lines.at(n).trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QString where = QStringLiteral("line %1: ").arg(n + 1);

        const int equals = line.indexOf('=');
        if (equals < 0) {
            errorText = where + QStringLiteral("expected \"role=64 hex digits\"");
            return false;
        }
        const QByteArray role = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();

        int r = 0;
        while (r < kRoleCount && role != kRoleNames[r]) ++r;
        if (r == kRoleCount) {
            errorText = where + QStringLiteral("unknown role (expected general, settings, patient, model or result)");
            return false;
        }
        const QString roleName = QString::fromLatin1(kRoleNames[r]);
        if (seen[r]) {
            errorText = where + QStringLiteral("role \"%1\" is given a second time").arg(roleName);
            return false;
        }
        if (value.size() != 2 * kKeyBytes) {
            errorText = where + QStringLiteral("the key of role \"%1\" must be %2 hex digits, not %3")
                                    .arg(roleName)
                                    .arg(2 * kKeyBytes)
                                    .arg(value.size());
            return false;
        }
        for (int i = 0; i < kKeyBytes; ++i) {
            const int high = hexValue(value.at(2 * i));
            const int low = hexValue(value.at(2 * i + 1));
            if (high < 0 || low < 0) {
                errorText = where
                            + QStringLiteral("the key of role \"%1\" holds a character that is not a hex digit")
                                  .arg(roleName);
                return false;
            }
            keys[r][i] = static_cast<unsigned char>(high * 16 + low);
        }
        seen[r] = true;
    }

    QStringList missing;
    for (int r = 0; r < kRequiredRoles; ++r)
        if (!seen[r]) missing << QString::fromLatin1(kRoleNames[r]);
    if (!missing.isEmpty()) {
        errorText = QStringLiteral("no key for role %1").arg(missing.join(QStringLiteral(", ")));
        return false;
    }

    std::memcpy(general, keys[0], kKeyBytes);
    std::memcpy(settings, keys[1], kKeyBytes);
    std::memcpy(patient, keys[2], kKeyBytes);
    std::memcpy(model, keys[3], kKeyBytes);
    std::memcpy(result, keys[4], kKeyBytes);
    return true;
}

}  // namespace AESKeys
