#pragma once
// Helpers shared by the logger tests: patterns for formatted log entries, reading enciphered
// audit logs, catching Qt's default output, and running one test of this program in a child
// process (for a process-wide state such as unusable cipher keys).
#include "AES_Decrypt.h"
#include "QuorvexTest.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace LogTestSupport {

// The part of an entry in front of the source: time stamp (month name of the system locale),
// level word and category.
inline QString entryHead(const QString &level, const QString &category = QString())
{
    QString head = QStringLiteral("\\d{4}-\\S+-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} ") + level;
    if (!category.isEmpty()) head += QStringLiteral("\\(") + QRegularExpression::escape(category) + QStringLiteral("\\)");
    return head + QStringLiteral(": ");
}

// Pattern of one formatted entry whose message matches a pattern; the source is any file and
// line unless given.
inline QString entryMatching(const QString &level, const QString &messagePattern,
                             const QString &category = QString(), const QString &file = QString(),
                             int line = -1)
{
    const QString source = file.isEmpty() ? QStringLiteral("[^\\n]*:\\d+")
                                          : QRegularExpression::escape(file) + QLatin1Char(':')
                                                + (line < 0 ? QStringLiteral("\\d+") : QString::number(line));
    return entryHead(level, category) + source + QStringLiteral("\\n") + messagePattern
           + QStringLiteral("\\n\\n");
}

// Pattern of one formatted entry with exactly this message.
inline QString entry(const QString &level, const QString &message, const QString &category = QString(),
                     const QString &file = QString(), int line = -1)
{
    return entryMatching(level, QRegularExpression::escape(message), category, file, line);
}

// Pattern of a repeat summary: the folded entry on one line, then the count.
inline QString repeatSummary(const QString &level, const QString &message, int count)
{
    return entryHead(level) + QStringLiteral("[^\\n]*:\\d+") + QRegularExpression::escape(message)
           + QStringLiteral("\\nLast message repeated ") + QString::number(count)
           + QStringLiteral(" times\\(s\\)\\n\\n");
}

// Whether the whole text is exactly the concatenation of the given patterns.
inline bool consistsOf(const QString &text, const QStringList &patterns)
{
    const QRegularExpression whole(QRegularExpression::anchoredPattern(patterns.join(QString())));
    return whole.match(text).hasMatch();
}

inline QString readText(const QString &path)
{
    return QString::fromUtf8(QuorvexTest::readFile(path));
}

inline QString decipherFile(const QString &path)
{
    return AES_Decrypt_Config().decryptFromBase64(QString::fromLatin1(QuorvexTest::readFile(path)));
}

// Collects what reaches Qt's output while the logger is not installed.
struct ConsoleCapture
{
    static QStringList &messages()
    {
        static QStringList collected;
        return collected;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        messages().append(message);
    }
    static void install()
    {
        messages().clear();
        qInstallMessageHandler(&ConsoleCapture::handler);
    }
};

// Runs the disabled test `name` of this program in a child process with extra environment
// values; true when it ran and passed.
inline bool runChildTest(const QString &name, const std::vector<std::pair<QByteArray, QByteArray>> &environment,
                         QByteArray *output)
{
    for (const auto &value : environment) qputenv(value.first.constData(), value.second);
    QByteArray out;
    QByteArray err;
    const int code = QuorvexTest::runProgram(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=") + name, QStringLiteral("--gtest_also_run_disabled_tests")},
        QByteArray(), &out, &err);
    for (const auto &value : environment) qunsetenv(value.first.constData());
    if (output) *output = out + err;
    return code == 0 && out.contains("[  PASSED  ] 1 test");
}

}  // namespace LogTestSupport
