// The ICU trend plug-in started again on a recording whose results were stored from a later begin
// than the recording's: its window draws the stored curves at their times. The real plug-in object
// runs in a child of a copy of this test program laid out as an installation (Resources, Modules
// and GUI.rcc of the build's application folder beside it), whose standard input is the
// plug-in's record pipe.
#include "Ambrel.h"
#include "AmbrelFixture.h"
#include "QuorvexTest.h"
#include "VeltriICUWidget.h"
#include "VeltriICUWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

namespace pt = boost::posix_time;

// One test body runs in two processes. The parent starts a copy of the program with this variable
// set and a filter for the same test, then looks for one line in its output. The child first
// stores a run in a fresh Firebird database, then puts a pipe on its standard input, creates the
// plug-in and sends it the configuration naming that database. A timer watches the plug-in's
// window until its three buffers hold values, prints their start times and sends the exit record.
const char *const kChildVariable = "AMBREL_STORED_RUN_TEST_CHILD";
// Follows every field of a record, the last one included.
const QByteArray kSeparator = ";-;";

// The text is escaped, so a folder name holding & or < keeps the XML well formed; the name goes in
// as it is and must be a valid tag.
QString element(const QString &name, const QString &text)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + text.toHtmlEscaped() + QStringLiteral("</") + name +
           QLatin1Char('>');
}

// Session 17 must be the row the test inserts, and args must be those of the database the run was
// stored in, or the plug-in would not meet the stored results.
QByteArray initialConfig(const DBConnectionArgs &args, const QString &beginTime)
{
    QString channels;
    for (const char *name : {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz", "C4", "T4", "T5", "P3", "Pz",
                             "P4", "T6", "O1", "O2"})
        channels += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"Avg\" channelType=\"EEG\"/>").arg(QLatin1String(name));
    channels += QStringLiteral("<Channel posLabel=\"ECG\" negLabel=\"Avg\" channelType=\"ECG\"/>");
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PluginSpecificMessage messageType=\"VeltriICUInitialConfig\">") +
        QStringLiteral("<SessionInformation>") + element("SessionID", "17") +
        element("ResultStorageLocation", args.hostOrFolder) + element("DatabaseName", args.databaseName) +
        element("DatabasePort", "") + element("DatabaseUserName", "") + element("DatabasePassword", "") +
        element("TrustServerCertificate", "false") + QStringLiteral("</SessionInformation><PluginControl>") +
        element("GUIEnabled", "on") + element("ShowGUIOnStartUp", "on") + element("WindowTitle", "Review") +
        element("ResultStorageInDBEnabled", "on") + element("TransferMarkerEnabled", "off") +
        element("dotsPerCmX", "37.7953") + element("dotsPerCmY", "37.7953") +
        QStringLiteral("</PluginControl><PatientSourceDataInformation>") + element("PatientFirstName", "Erika") +
        element("PatientLastName", "Mustermann") + element("SamplesPerSecond", "256/1") +
        element("BeginTime", beginTime) + QStringLiteral("<ChannelSetup>") + channels +
        QStringLiteral("</ChannelSetup></PatientSourceDataInformation></PluginSpecificMessage>");
    // The leading 5 and 7 are the same numbers the plug-in object is constructed with.
    return "5" + kSeparator + "7" + kSeparator + "pluginConfig" + kSeparator + xml.toUtf8() + kSeparator;
}

// A copy of this program beside the installation's files, as the plug-in program finds them.
QString installedCopy()
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("ambrel-installed"));
    const QString program = dir + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The program is copied, not linked: on Linux Qt resolves a linked executable to its target,
    // so the application folder would be the build's. QFile::copy also refuses an existing target;
    // the caller sees the empty string.
    if (!QFile::copy(QCoreApplication::applicationFilePath(), program))
        return QString();
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char *name : {"Resources", "Modules", "GUI.rcc"})
        if (!QFile::link(QStringLiteral(QUORVEX_APP_DIR "/") + QLatin1String(name), dir + QLatin1Char('/') + QLatin1String(name)))
            return QString();
    return program;
}

}  // namespace

// A run stored from 09:48 of a recording that begins at 09:38 (its begin moved by an earlier begin
// time before any result): the plug-in started again for the recording opens its window on the
// stored run, whose aEEG, heart-rate and seizure values count from the run's begin.
TEST(AmbrelStoredRun, AWindowOnAStoredRunDrawsItsCurvesFromTheRunsBegin)
{
    // Must stay equal to the suite and test name, as it is the child's filter. With a mismatch the
    // child would run no test and print no times.
    const char *const name = "AmbrelStoredRun.AWindowOnAStoredRunDrawsItsCurvesFromTheRunsBegin";
    // Unset or empty means the parent; the child finds "1" here and so starts no further child.
    if (qEnvironmentVariableIsEmpty(kChildVariable)) {
        const QString program = installedCopy();
        ASSERT_FALSE(program.isEmpty());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(program, {QStringLiteral("--gtest_filter=") + QLatin1String(name)});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Well above the 30 seconds the child polls for. The output is read before the check, so a
        // child that hangs still shows what it printed.
        const bool ended = child.waitForFinished(120000);
        const QByteArray output = child.readAll();
        ASSERT_TRUE(ended) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // The exit code alone does not tell: a child that prints "no curve drawn" can still end
        // with 0.
        EXPECT_TRUE(output.contains("aEEG from 09:48:00, heart rate from 09:48:00, seizure probability from 09:48:00"))
            << output.toStdString();
        return;
    }

    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)")));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)")));
    {
        // Ten minutes of the run, stored as the calculation core hands them on; the run released.
        registerICUResultMetaTypes();
        ResultDBManager stored;
        QSignalSpy errors(&stored, &ResultDBManager::sig_sendError);
        stored.slot_initDatabaseAndSession(QStringLiteral("Ambrel"), QStringLiteral("17"), db.args(),
                                           pt::time_from_string("2024-05-06 09:48:00"), pt::ptime(), 7);
        stored.slot_storeParameterBlock(AmbrelTest::parameterBlock(2, 3));
        s_AEEGMarker aeeg;
        // Index 0 is the run's begin, 09:48, not the recording's.
        aeeg.timeIdx = 0;
        // 1200 rows over the ten minutes are two a second; the heart rate and seizure blocks have
        // 600, one a second.
        aeeg.result = ublas_matrix_dc(1200, 2, 50.0);
        stored.slot_sendAEEGMarkerToInsert({{0, aeeg}});
        s_heartRateResults heartRate;
        heartRate.timeIdx = 0;
        heartRate.heartRateResult = ublas_matrix_dc(600, 1, 120.0);
        stored.slot_sendHRMarkerToInsert({{0, heartRate}});
        s_SeizureICUResult icu;
        icu.timeIdx = 0;
        icu.result = ublas_matrix_dc(600, 3, 0.5);
        stored.slot_sendSeizuresICUDataToInsert({{0, icu}});
        stored.slot_updateActProcEnd(600);
        stored.slot_updatePluginIsCalculatingState(false, pt::second_clock::universal_time(), 0, 0);
        ASSERT_EQ(errors.count(), 0) << errors.value(0).value(0).toString().toStdString();
        stored.slot_exit();
    }

    int records[2];
    ASSERT_EQ(::pipe(records), 0);
    // The write end stays open in this process, so the reader meets no end of file before the exit
    // record.
    ASSERT_GE(::dup2(records[0], 0), 0);
    const QByteArray answers = QFile::encodeName(QuorvexTest::newScratchDir(QStringLiteral("ambrel-stored-run")) +
                                                 QStringLiteral("/answers.txt"));
    const int out = ::open(answers.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    // From here on gtest's own messages go to this file too, which is why the times are printed to
    // stderr.
    ASSERT_GE(::dup2(out, 1), 0);
    const auto send = [&records](const QByteArray &record) {
        ASSERT_EQ(::write(records[1], record.constData(), size_t(record.size())), ssize_t(record.size()));
    };

    auto *plugin = new Ambrel(QStringList{QStringLiteral("Ambrel"), QStringLiteral("5"), QStringLiteral("7")});
    ASSERT_TRUE(plugin->init());
    // Ten minutes before the stored run: curves placed from the recording's begin would be
    // reported at 09:38:00.
    send(initialConfig(db.args(), QStringLiteral("2024-05-06 09:38:00")));
    QTimer poll;
    int ticks = 0;
    // The time on the plots' axis of a buffer's first value.
    const auto firstTime = [](const PlotBase *plot, const PlotCurveBufferICU *buffer, const pt::ptime &begin) {
        // With begin at 09:38:00 a difference of 600 gives 09:48:00. Rounding to milliseconds
        // drops floating-point residue, which would otherwise print as a fraction and break the
        // parent's text match.
        const double seconds = buffer->beginX - plot->xOffset;
        return QString::fromStdString(
            pt::to_simple_string((begin + pt::milliseconds(qint64(std::llround(seconds * 1000)))).time_of_day()));
    };
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        // Looked up afresh on each tick, since the window appears only once the event loop has let
        // the plug-in handle its configuration.
        VeltriICUWindow *window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *icu = qobject_cast<VeltriICUWindow *>(w))
                window = icu;
        VeltriICUWidget *w = window ? window->plot : nullptr;
        const bool drawn = w && w->aEEGBuffer && w->hrBuffer && w->seizureBuffer && !w->aEEGPlots.empty() &&
                           w->aEEGBuffer->fillLevel > 0 && w->hrBuffer->fillLevel > 0 && w->seizureBuffer->fillLevel > 0;
        // Ticks count only while nothing is drawn; after 300 of them, 30 seconds at 100 ms, the
        // next one gives up and reports that.
        if (!drawn && ++ticks <= 300)
            return;
        poll.stop();
        if (drawn)
            std::fprintf(stderr, "aEEG from %s, heart rate from %s, seizure probability from %s\n",
                         qPrintable(firstTime(w->aEEGPlots.back(), w->aEEGBuffer, w->rangeBegin)),
                         qPrintable(firstTime(w->heartRatePlot, w->hrBuffer, w->rangeBegin)),
                         qPrintable(firstTime(w->seizureProbabilityPlot, w->seizureBuffer, w->rangeBegin)));
        else
            std::fprintf(stderr, "no curve drawn\n");
        // Sent in both outcomes, as the event loop below would otherwise keep running until the
        // parent's time limit.
        send("7" + kSeparator + "exitPlugin" + kSeparator);
    });
    poll.start(100);
    // Blocks until the plug-in quits, which keeps the locals captured by reference alive while the
    // timer fires.
    QApplication::exec();
}
