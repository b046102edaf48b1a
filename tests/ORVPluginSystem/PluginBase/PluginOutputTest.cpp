// The records a plug-in writes to its parent, the plug-in information answer, silence while
// exiting, failed writes, the identifiers from the argument list and the resources folder.
#include "ApplicationSubPath.h"
#include "PluginTestSupport.h"
#include "QuorvexTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QMessageBox>
#include <QMenu>
#include <QElapsedTimer>
#include <QApplication>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <random>

namespace {

using PluginTestSupport::LogCapture;
using PluginTestSupport::RecordingPlugin;

TEST(PluginOutput, EachAnswerIsOneRecordInTheProtocolsLayout)
{
    RecordingPlugin plugin;
    QByteArray expected;

    plugin.slot_SendAcknowledge(QStringLiteral("sendData"));
    expected += "5;-;7;-;0;-;sendDataAck;-;";
    EXPECT_EQ(plugin.lastAnswer, QStringLiteral("sendDataAck"));

    EXPECT_FALSE(plugin.isSpecificMessageAcknowledged);
    plugin.slot_SendAcknowledge(QStringLiteral("PluginSpecificMessage"));
    expected += "5;-;7;-;0;-;PluginSpecificMessageAck;-;";
    EXPECT_TRUE(plugin.isSpecificMessageAcknowledged);

    plugin.slot_SendError(QStringLiteral("unknownError: x"));
    expected += "5;-;7;-;Error: unknownError: x;-;";
    plugin.sendBinaryResult("abc");
    expected += "5;-;7;-;0;-;BinaryResult;-;4;-;YWJj;-;EndResult";
    plugin.sendBinaryResult(QByteArray());
    expected += "5;-;7;-;0;-;BinaryResult;-;0;-;;-;EndResult";
    plugin.requestExit();
    expected += "5;-;7;-;RequestExit;-;";
    plugin.slot_sendMarker(QStringLiteral("<getResult plugin=\"VeltriICU\"><Marker/></getResult>"));
    expected += "5;-;7;-;0;-;<getResult plugin=\"VeltriICU\"><Marker/></getResult>;-;";
    plugin.slot_sendGoTo(QString());
    expected += "5;-;7;-;0;-;;-;";
    plugin.slot_sendResultInfo(QStringLiteral("Ärger"));
    expected += QStringLiteral("5;-;7;-;0;-;Ärger;-;").toUtf8();
    plugin.slot_requestPluginInfo();
    expected += "5;-;7;-;0;-;<?xml version=\"1.0\"?>\n"
                "<getResult plugin=\"VeltriICU\">\n"
                "    <PluginInfo>\n"
                "        <Version>2.1.2-61927</Version>\n"
                "    </PluginInfo>\n"
                "</getResult>\n;-;";
    EXPECT_EQ(plugin.written(), expected);
}

// Texts from outside (a database's error quoting a stored value, a label read from a recording)
// may hold the protocol's field separator. The parent splits each record at its first separator,
// so such a text must not end its field early: the record would be cut and the rest read as
// records of their own (here a forged RequestExit). Errors and XML answers keep their words; in
// XML the hyphen of a separator is written as a character reference, which reads back the same.
TEST(PluginOutput, TextsHoldingTheSeparatorStayInTheirRecord)
{
    struct Case
    {
        const char *name;
        bool error;
        QString text;
        QByteArray expected;
    };
    const Case cases[] = {
        {"error quoting a value", true,
         QStringLiteral("unknownError: DB Error: Duplicate entry 'Fp1;-;5;-;7;-;RequestExit' for key"),
         "5;-;7;-;Error: unknownError: DB Error: Duplicate entry 'Fp1; - ;5; - ;7; - ;RequestExit' for key;-;"},
        {"error with separators that overlap", true, QStringLiteral("unknownError: a;-;-;b"),
         "5;-;7;-;Error: unknownError: a; - ; - ;b;-;"},
        {"error ending where a separator would begin", true, QStringLiteral("unknownError: a;-"),
         "5;-;7;-;Error: unknownError: a; - ;-;"},
        {"marker with a label holding separators", false,
         QStringLiteral("<getResult plugin=\"VeltriICU\"><Marker label=\"A;-;-;B\">x;-;y</Marker></getResult>"),
         "5;-;7;-;0;-;<getResult plugin=\"VeltriICU\"><Marker label=\"A;&#45;;&#45;;B\">x;&#45;;y</Marker>"
         "</getResult>;-;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPlugin plugin;
        if (c.error)
            plugin.slot_SendError(c.text);
        else
            plugin.slot_sendMarker(c.text);
        const QByteArray record = plugin.written();
        EXPECT_EQ(record.toStdString(), c.expected.toStdString());
        // The record's fields as the parent finds them: the last one ends at the record's end.
        const int lastField = c.error ? 8 : 12;
        EXPECT_EQ(record.indexOf(";-;", lastField), record.size() - 3) << record.constData();
        if (!c.error) {
            QXmlStreamReader reader(record.mid(lastField, record.size() - 3 - lastField));
            while (!reader.atEnd() && !(reader.isStartElement() && reader.name() == QLatin1String("Marker"))) reader.readNext();
            EXPECT_EQ(reader.attributes().value(QStringLiteral("label")).toString(), QStringLiteral("A;-;-;B"));
            EXPECT_EQ(reader.readElementText(), QStringLiteral("x;-;y"));
            EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        }
    }
}

TEST(PluginOutput, BinaryResultsAreStandardBase64)
{
    std::mt19937 random(11);
    QByteArray result(1001, Qt::Uninitialized);
    for (char &c : result) c = static_cast<char>(random() & 0xff);
    QByteArray reference;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("openssl"), {QStringLiteral("base64"), QStringLiteral("-A")},
                                      result, &reference),
              0);
    reference = reference.trimmed();

    RecordingPlugin plugin;
    plugin.sendBinaryResult(result);
    EXPECT_EQ(plugin.written(), "5;-;7;-;0;-;BinaryResult;-;" + QByteArray::number(reference.size()) + ";-;" +
                                    reference + ";-;EndResult");
}

// The hub starts the program with the identifiers written unsigned; the records carry the same
// 32 bits back, so that the hub routes them to their client.
TEST(PluginOutput, IdentifiersAreWrittenUnsigned)
{
    const struct
    {
        const char *source, *target, *written;
    } cases[] = {
        {"-1", "x", "4294967295;-;0"},
        {"4294967291", "2147483648", "4294967291;-;2147483648"},
        {"5", "4294967296", "5;-;0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.target);
        RecordingPlugin plugin(QStringLiteral("Kalvo"), {QStringLiteral("prog"), QString::fromLatin1(c.source),
                                                         QString::fromLatin1(c.target)});
        plugin.requestExit();
        EXPECT_EQ(plugin.written(), QByteArray(c.written) + ";-;RequestExit;-;");
    }
}

TEST(PluginOutput, NothingIsWrittenWhileExitingButErrorsAreStillLogged)
{
    LogCapture log;
    RecordingPlugin plugin;
    plugin.isExiting = true;
    plugin.slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
    plugin.slot_SendError(QStringLiteral("unknownError: logged while exiting"));
    plugin.sendBinaryResult("abc");
    plugin.requestExit();
    plugin.slot_sendMarker(QStringLiteral("m"));
    plugin.slot_sendGoTo(QStringLiteral("g"));
    plugin.slot_sendResultInfo(QStringLiteral("r"));
    plugin.slot_requestPluginInfo();
    EXPECT_EQ(plugin.slot_pluginSpecificMessage(QStringLiteral("pluginWindowConfig"),
                                                QStringLiteral("VeltriICUWindowConfig")),
              -1);
    EXPECT_TRUE(plugin.written().isEmpty()) << plugin.written().toStdString();
    EXPECT_FALSE(plugin.isSpecificMessageAcknowledged);
    EXPECT_TRUE(log.contains(QStringLiteral("unknownError: logged while exiting")));
    EXPECT_TRUE(log.contains(QStringLiteral("plugin is being exited. Please do not send any more request")));
}

TEST(PluginOutput, AFailedWriteIsReportedAndNeverTakenForSuccess)
{
    LogCapture log;
    RecordingPlugin plugin;
    ASSERT_TRUE(plugin.writeIntoFullDevice());
    plugin.slot_SendAcknowledge(QStringLiteral("sendData"));
    EXPECT_TRUE(plugin.lastAnswer.isEmpty());
    EXPECT_TRUE(log.contains(
        QStringLiteral("unknownError: PluginBase::writeRecord - writing a record to standard output failed")));
}

TEST(PluginOutput, APluginNeedsExactlyTwoIdentifiers)
{
    const QStringList cases[] = {
        {QStringLiteral("prog")},
        {QStringLiteral("prog"), QStringLiteral("5")},
        {QStringLiteral("prog"), QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("9")},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        LogCapture log;
        RecordingPlugin plugin(QStringLiteral("VeltriICU"), arguments);
        EXPECT_TRUE(log.contains(
            QStringLiteral("unknownError: PluginBase: error - expected number of command line parameters is 2.")));
        // It refuses to run: no reader thread, no records.
        EXPECT_FALSE(plugin.init());
        EXPECT_TRUE(plugin.written().isEmpty());
    }
}

TEST(PluginOutput, ResourcesAreFoundBesideTheProgramOrTheCurrentFolder)
{
    const QString before = QDir::currentPath();
    const QString root = QuorvexTest::newScratchDir(QStringLiteral("subpath"));
    QDir().mkpath(root + QStringLiteral("/Resources"));
    QDir().mkpath(root + QStringLiteral("/build/bin"));

    // The program's own folder comes first.
    EXPECT_EQ(resolveApplicationSubPath(QStringLiteral("/")),
              QCoreApplication::applicationDirPath() + QStringLiteral("/"));
    ASSERT_TRUE(QDir::setCurrent(root));
    EXPECT_EQ(resolveApplicationSubPath(QStringLiteral("/Resources/")),
              QDir::currentPath() + QStringLiteral("/Resources/"));
    ASSERT_TRUE(QDir::setCurrent(root + QStringLiteral("/build/bin")));
    EXPECT_EQ(resolveApplicationSubPath(QStringLiteral("/Resources/")),
              QDir::currentPath() + QStringLiteral("/../../Resources/"));
    EXPECT_EQ(resolveApplicationSubPath(QStringLiteral("/NoSuchFolder/")), QStringLiteral("./"));
    QDir::setCurrent(before);
}

}  // namespace

// An exit while a plug-in window's question and, above it, a context menu are open: both are turned
// down, so that each exec() returns before the windows go; the window itself stays.
TEST(PluginExit, OpenQuestionsAndMenusAreTurnedDownAndTheWindowStays)
{
    QWidget window;
    window.show();
    bool menuReturned = false;
    int answer = -2;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(50, [&] {
            QMenu menu(&window);
            menu.addAction(QStringLiteral("Delete marker"));
            QTimer::singleShot(50, [&] {
                // The exit arrives with both open.
                EXPECT_NE(QApplication::activePopupWidget(), nullptr);
                RecordingPlugin::turnDownOpenBoxes(&window);
            });
            menu.exec(QPoint(10, 10));
            menuReturned = true;
        });
        QMessageBox box(QMessageBox::Question, QStringLiteral("Close"), QStringLiteral("Close the window?"),
                        QMessageBox::Yes | QMessageBox::No, &window);
        answer = box.exec();
    });
    QElapsedTimer waited;
    waited.start();
    while ((answer == -2 || !menuReturned) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(menuReturned);
    EXPECT_NE(answer, int(QMessageBox::Yes));
    EXPECT_NE(answer, -2);
    EXPECT_TRUE(window.isVisible());
}
