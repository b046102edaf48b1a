#pragma once
// Helpers of the user-management tests: a real embedded Firebird database file holding the
// table globalSettings with the row 'UserManagement', whose value the tests write and read with
// openssl (AES-256-ECB under the general key), independently of the system's own cipher; and a
// capture of every logged message.
#include "AESKeys.h"
#include "DatabaseConn.h"
#include "QuorvexTest.h"
#include "UserManagement.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace UserManagementTestSupport {

struct LogEntry
{
    QtMsgType type;
    QString text;
};

// Every message logged while the capture is alive.
class LogCapture
{
public:
    LogCapture()
    {
        entries().clear();
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }

    static QList<LogEntry> &entries()
    {
        static QList<LogEntry> collected;
        return collected;
    }
    // The "Transaction:" lines in order (the audit log's share of the messages).
    static QStringList transactions()
    {
        QStringList lines;
        for (const LogEntry &e : entries()) {
            if (e.text.startsWith(QLatin1String("Transaction:")))
                lines << e.text;
        }
        return lines;
    }
    static bool contains(QtMsgType type, const QString &text)
    {
        for (const LogEntry &e : entries()) {
            if (e.type == type && e.text == text)
                return true;
        }
        return false;
    }
    static bool anyContains(const QString &part)
    {
        for (const LogEntry &e : entries()) {
            if (e.text.contains(part))
                return true;
        }
        return false;
    }
    static QString all()
    {
        QString text;
        for (const LogEntry &e : entries())
            text += e.text + QLatin1Char('\n');
        return text;
    }
    static void clear() { entries().clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        entries().append({type, message});
    }
    QtMessageHandler previous = nullptr;
};

inline QString generalKeyHex()
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(AESKeys::keyByte(AESKeys::Role::General, i)));
    return QString::fromLatin1(key.toHex());
}

// The stored form of a plain text, made by openssl: UTF-8, zero-padded by 1 to 16 bytes,
// AES-256-ECB under the general key, Base64.
inline QString opensslEncipher(const QString &plain)
{
    QByteArray bytes = plain.toUtf8();
    bytes.append(QByteArray(16 - bytes.size() % 16, '\0'));
    QByteArray out;
    const int code = QuorvexTest::runProgram(
        QStringLiteral("openssl"),
        {QStringLiteral("enc"), QStringLiteral("-aes-256-ecb"), QStringLiteral("-nopad"), QStringLiteral("-K"),
         generalKeyHex(), QStringLiteral("-base64"), QStringLiteral("-A")},
        bytes, &out);
    EXPECT_EQ(code, 0) << "openssl could not encipher";
    return QString::fromLatin1(out.trimmed());
}

// The plain text of a stored value, deciphered by openssl, without the zero padding.
inline QString opensslDecipher(const QString &stored)
{
    QByteArray out;
    const int code = QuorvexTest::runProgram(
        QStringLiteral("openssl"),
        {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-ecb"), QStringLiteral("-nopad"),
         QStringLiteral("-K"), generalKeyHex(), QStringLiteral("-base64"), QStringLiteral("-A")},
        stored.toLatin1(), &out);
    EXPECT_EQ(code, 0) << "openssl could not decipher " << qPrintable(stored);
    while (out.endsWith('\0'))
        out.chop(1);
    return QString::fromUtf8(out);
}

// A Firebird database file in a fresh folder with the table globalSettings as the database
// layout makes it, the user-management row holding "default;;" as a new database does.
class UserDatabase
{
public:
    UserDatabase()
    {
        folder = QuorvexTest::newScratchDir(QStringLiteral("users-fdb")) + QLatin1Char('/');
        args = DBConnectionArgs(folder, QStringLiteral("users.FDB"), QString(), QString(), QString(), false);
        EXPECT_TRUE(exec(QStringLiteral("CREATE TABLE globalSettings (settingID INTEGER NOT NULL PRIMARY KEY, "
                                        "settingKey VARCHAR(20), settingValue BLOB SUB_TYPE TEXT)")));
        EXPECT_TRUE(exec(QStringLiteral("INSERT INTO globalSettings (settingID, settingKey, settingValue) "
                                        "VALUES (1, 'UserManagement', ?)"),
                         {opensslEncipher(QStringLiteral("default;;"))}));
    }

    // Runs one statement on a connection of its own, closed again at once (the code under test
    // opens its own connection for every operation).
    bool exec(const QString &statement, const QList<QVariant> &values = {})
    {
        DatabaseConn connection;
        if (!connection.openDatabase(args, QStringLiteral("test-admin")))
            return false;
        QSqlQuery query(connection.database);
        query.prepare(statement);
        for (const QVariant &v : values)
            query.addBindValue(v);
        const bool ok = query.exec();
        EXPECT_TRUE(ok) << qPrintable(statement) << ": " << qPrintable(query.lastError().text());
        return ok;
    }

    QString storedValue()
    {
        DatabaseConn connection;
        if (!connection.openDatabase(args, QStringLiteral("test-admin")))
            return QString();
        QSqlQuery query(connection.database);
        if (!query.exec(QStringLiteral("SELECT settingValue FROM globalSettings WHERE settingKey = 'UserManagement'"))
            || !query.next())
            return QString();
        return query.value(0).toString();
    }

    // Stores the openssl encipherment of a plain text as the row's value.
    void storePlain(const QString &plain)
    {
        exec(QStringLiteral("UPDATE globalSettings SET settingValue = ? WHERE settingKey = 'UserManagement'"),
             {opensslEncipher(plain)});
    }
    QString storedPlain() { return opensslDecipher(storedValue()); }

    QString folder;
    DBConnectionArgs args;
};

inline User user(const QString &name, const QString &comment, int role)
{
    User u;
    u.userName = name;
    u.comment = comment;
    u.role = role;
    return u;
}

inline QString describe(const std::vector<User> &users)
{
    QStringList parts;
    for (const User &u : users)
        parts << QStringLiteral("%1|%2|%3").arg(u.userName, u.comment).arg(u.role);
    return parts.join(QLatin1Char(','));
}

}  // namespace UserManagementTestSupport
