// The opening rules of the main window: the recording-name filter, "/FNAME:" arguments, when a
// reset report opens the recording, and the temporary session's rows on embedded Firebird and
// the test MariaDB server, read back with isql-fb and mariadb.
#include "MarkerDatabase.h"
#include "QuorvexDBLayoutCreator.h"
#include "RecordingOpening.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

using namespace RecordingOpening;

namespace {

// Suffixes are compared without case, and a numeric suffix may have one to three digits. The
// patient-info form needs exactly one character, whichever it is, between "patient" and "info" and
// may be followed by more text, so "PATIENT_INFO.bak" passes and "patientinfo" does not.
TEST(RecordingNameFilter, AcceptsRecordingSuffixesDigitsAndPatientInfo)
{
    struct Case
    {
        const char *name;
        bool accepted;
    };
    const Case cases[] = {
        {"/data/a.edf", true},        {"/data/A.EDF", true},         {"/data/a.bsf", true},
        {"/data/a.e", true},          {"/data/a.nkt", true},         {"/data/a.dcm", true},
        {"/data/a.1", true},          {"/data/a.12", true},          {"/data/a.123", true},
        {"/data/a.1234", false},      {"/data/a.ems", true},         {"/data/A.EMS", true},
        {"/data/a.txt", false},       {"/data/a.emsx", false},
        {"/data/a.edf.txt", false},   {"/data/edf", false},          {"/data/patient.info", true},
        {"/data/patientXinfo", true}, {"/data/PATIENT_INFO.bak", true}, {"/data/patientinfo", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isAcceptedRecordingName(QString::fromLatin1(c.name)), c.accepted) << c.name;
    // The accepted names keep the order in which they were given: "b.edf" stays before "a.bdf", so
    // the filter must not sort.
    EXPECT_EQ(acceptedRecordingNames({QStringLiteral("x.txt"), QStringLiteral("b.edf"), QStringLiteral("a.bdf")}),
              (QStringList{QStringLiteral("b.edf"), QStringLiteral("a.bdf")}));
}

// Relative names on the command line are resolved against the process's working folder, so each
// test here runs with a fresh temporary folder as that folder. The working folder belongs to the
// whole process, which is why it has to be put back afterwards.
class CommandLineFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The old folder has to be read before setCurrent() replaces it. TearDown() returns to it
        // before the QTemporaryDir member is destroyed, so the temporary folder is no longer the
        // working folder when it is removed.
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override { QDir::setCurrent(previous); }
    // This builds the absolute name and creates nothing, so it also serves for expected names of
    // files that do not exist.
    QString path(const QString &name) const { return QDir(dir.path()).absoluteFilePath(name); }
    // The parent folders are made first, because QFile::open() creates a missing file but not a
    // missing folder. The file stays empty; its existence is what the tests need.
    void touch(const QString &name)
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QTemporaryDir dir;
    QString previous;
};

TEST_F(CommandLineFiles, FolderPiecesAndRelativeNamesBecomeAbsolute)
{
    // Only the folder is made, not the "EEG.edf" in it. A name that is an existing folder gets
    // "/EEG.edf" appended without a check that this file exists, and "one.edf" below, which does
    // not exist either, is simply made absolute.
    QDir().mkpath(path(QStringLiteral("rec")));
    EXPECT_EQ(parseCMDFileList({QStringLiteral("prog"), QStringLiteral("/TID:1"), QStringLiteral("/FNAME:rec")}),
              QStringList{path(QStringLiteral("rec/EEG.edf"))});
    // Case of the key ignored; "-;-" joins names, each made absolute.
    EXPECT_EQ(parseCMDFileList({QStringLiteral("prog"), QStringLiteral("/fname:a.edf-;-/abs/b.edf")}),
              (QStringList{path(QStringLiteral("a.edf")), QStringLiteral("/abs/b.edf")}));
    EXPECT_EQ(parseCMDFileList({QStringLiteral("prog"), QStringLiteral("/FNAME:one.edf")}),
              QStringList{path(QStringLiteral("one.edf"))});
}

// A second start hands its arguments to a viewer that runs in another folder: the names are made
// absolute where the start was made, before they leave it.
TEST_F(CommandLineFiles, StartArgumentsNameTheirFilesAbsolutely)
{
    // These two files must exist, because a plain argument is made absolute when it names an
    // existing file. "missing.TRC" and "ZEL" name none and pass through unchanged, so words that
    // are not files keep their meaning for the receiver.
    touch(QStringLiteral("a.TRC"));
    touch(QStringLiteral("sub/b.TRC"));
    const QString here = dir.path();
    const QStringList args{QStringLiteral("a.TRC"),         QStringLiteral("sub/../sub/b.TRC"),
                           QStringLiteral("missing.TRC"),   QStringLiteral("ZEL"),
                           QStringLiteral("/TID:7"),        QStringLiteral("/SILENT:TRUE"),
                           QStringLiteral("/fname:a.TRC-;-sub/b.TRC-;-/abs/c.TRC"),
                           path(QStringLiteral("a.TRC"))};
    // The result keeps the number and order of the arguments, and "/fname:" keeps its spelling.
    // Paths are also cleaned: "sub/../sub/b.TRC" becomes the absolute form of "sub/b.TRC". Pieces
    // that are already absolute, such as "/abs/c.TRC", stay as they are.
    EXPECT_EQ(absoluteStartArguments(args, here),
              (QStringList{path(QStringLiteral("a.TRC")), path(QStringLiteral("sub/b.TRC")),
                           QStringLiteral("missing.TRC"), QStringLiteral("ZEL"), QStringLiteral("/TID:7"),
                           QStringLiteral("/SILENT:TRUE"),
                           QStringLiteral("/fname:") + path(QStringLiteral("a.TRC")) + QStringLiteral("-;-") +
                               path(QStringLiteral("sub/b.TRC")) + QStringLiteral("-;-/abs/c.TRC"),
                           path(QStringLiteral("a.TRC"))}));
    // Read in another folder, the handed-over "/FNAME:" still names the files of the start.
    ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
    // The empty string takes the place of the program path, which a full argument list has first
    // and the start arguments do not.
    EXPECT_EQ(parseCMDFileList(QStringList{QString()} +
                               absoluteStartArguments({QStringLiteral("/FNAME:sub/b.TRC")}, here)),
              QStringList{path(QStringLiteral("sub/b.TRC"))});
}

TEST_F(CommandLineFiles, NoFileWithoutExactlyOneArgumentOrABlankValue)
{
    EXPECT_TRUE(parseCMDFileList({QStringLiteral("prog"), QStringLiteral("a.edf")}).isEmpty());
    // Two "/FNAME:" arguments cancel each other: neither the first nor the last wins, and the
    // result is empty. Several files have to be joined with "-;-" in one argument.
    EXPECT_TRUE(parseCMDFileList({QStringLiteral("prog"), QStringLiteral("/FNAME:a.edf"), QStringLiteral("/FNAME:b.edf")})
                    .isEmpty());
    EXPECT_TRUE(parseCMDFileList({QStringLiteral("prog"), QStringLiteral("/FNAME:   ")}).isEmpty());
    // A blank piece would name the working folder itself.
    EXPECT_EQ(parseCMDFileList({QStringLiteral("prog"), QStringLiteral("/FNAME:a.edf-;- -;-")}),
              QStringList{path(QStringLiteral("a.edf"))});
}

// A name ending in ".files" is read as a list and replaced by the files in it. Unlike names given
// directly in "/FNAME:", its lines are checked, and those that name no existing file are left out.
TEST_F(CommandLineFiles, ListFileLinesAreResolvedBesideTheListAndChecked)
{
    touch(QStringLiteral("lists/near.edf"));
    touch(QStringLiteral("far/abs.bdf"));
    // A folder with an accepted recording suffix shows that existence alone is not enough: the
    // entry is dropped because it is no file, and it is not expanded to an "EEG.edf" either.
    QDir().mkpath(path(QStringLiteral("lists/folder.edf")));
    QFile list(path(QStringLiteral("lists/session.files")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The content mixes the forms a line can take: surrounding blanks, a "\r\n" ending, empty and
    // blank lines, an absolute path, a missing file and a folder. Of these, "near.edf" and the
    // absolute path remain, in list order.
    list.write("  near.edf  \r\n\n" + path(QStringLiteral("far/abs.bdf")).toLatin1() +
               "\nmissing.edf\nfolder.edf\n   \n");
    // The list has to be closed before it is parsed, since QFile buffers what is written and the
    // parser opens the file by its name.
    list.close();
    // Named relative to the working folder; its lines relative to the list's own folder.
    EXPECT_EQ(parseCMDFileList({QStringLiteral("prog"), QStringLiteral("/FNAME:lists/session.files")}),
              (QStringList{path(QStringLiteral("lists/near.edf")), path(QStringLiteral("far/abs.bdf"))}));
    EXPECT_TRUE(parseCMDFileList({QStringLiteral("prog"), QStringLiteral("/FNAME:nowhere.files")}).isEmpty());
}

// A list names its files in the encoding of this system's file names (UTF-8), as the acquisition
// system writes it here; a list in Latin-1 still names the same file.
TEST_F(CommandLineFiles, ListFileNamesFilesWithLettersOutsideAscii)
{
    const QString name = QStringLiteral("M\u00fcller \u00c5se.TRC");
    touch(name);
    struct Case
    {
        const char *list;
        QByteArray line;
    };
    // The third line is spelled in raw bytes, relative to the list and with a "\r" left at its
    // end. Each hex escape must be followed by a character that is no hex digit, here "l" and "s",
    // or the compiler would read it as part of the escape.
    const Case cases[] = {
        {"utf8.files", path(name).toUtf8()},
        {"latin1.files", path(name).toLatin1()},
        {"relative-utf8.files", QByteArray("M\xc3\xbcller \xc3\x85se.TRC\r")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        QFile list(path(QLatin1String(c.list)));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(c.line + "\n");
        list.close();
        EXPECT_EQ(parseCMDFileList({QStringLiteral("prog"), QStringLiteral("/FNAME:") + QLatin1String(c.list)}),
                  QStringList{path(name)});
    }
}

// "/TID:" decides how the rest is read. With it, files come from "/FNAME:" alone; without it,
// every argument after the program path is a file unless it is a recognised switch such as
// "/SILENT:TRUE".
TEST_F(CommandLineFiles, HandOverFlagsFilesAndPlugins)
{
    // A start by another program: files only from "/FNAME:", plug-ins from the one "/PLUGINS:".
    const HandOverRequest program = readHandOver({QStringLiteral("prog"), QStringLiteral("/tid:42"),
                                                  QStringLiteral("/FNAME:x.edf"), QStringLiteral("/plugins:Kalvo,,Veltri"),
                                                  QStringLiteral("/SILENT:true")});
    EXPECT_TRUE(program.startedByProgram);
    EXPECT_TRUE(program.silent);
    // This flag needs both conditions, a silent start and no "/TID:". It is false here because
    // "/tid:42" is present, and true further down, where "/SILENT:TRUE" comes without one.
    EXPECT_FALSE(program.silentWithoutProgram);
    EXPECT_FALSE(program.studyFile);
    EXPECT_EQ(program.files, QStringList{path(QStringLiteral("x.edf"))});
    // The empty name between the two commas is kept, so a plug-in's position in the list stays the
    // position given on the command line.
    EXPECT_EQ(program.pluginsToStart, (QStringList{QStringLiteral("Kalvo"), QString(), QStringLiteral("Veltri")}));
    // Two "/PLUGINS:" arguments start none.
    EXPECT_TRUE(pluginsToStart({QStringLiteral("prog"), QStringLiteral("/PLUGINS:Kalvo"), QStringLiteral("/PLUGINS:Tamrix")})
                    .isEmpty());

    // A user's start: the arguments after the program path are the files, taken as given.
    const HandOverRequest user = readHandOver({QStringLiteral("/opt/quorvex/ORVViewer"), QStringLiteral("a.edf"),
                                               QStringLiteral("/FNAME:b.edf")});
    EXPECT_FALSE(user.startedByProgram);
    // Without "/TID:", the "/FNAME:" argument is not interpreted and stands in the list as a name
    // of its own. "a.edf" is not made absolute either, so the caller gets exactly what was typed.
    EXPECT_EQ(user.files, (QStringList{QStringLiteral("a.edf"), QStringLiteral("/FNAME:b.edf")}));

    EXPECT_TRUE(readHandOver({QStringLiteral("prog"), QStringLiteral("/SILENT:TRUE"), QStringLiteral("a.edf")})
                    .silentWithoutProgram);
    // A switch counts only as an argument that begins with it: file paths that hold the switches
    // in folder names are files, whatever else they hold.
    const QStringList paths{QStringLiteral("/data/TID:9/SILENT:TRUE/a.TRC"), QStringLiteral("/data/x/PLUGINS:Kalvo/b.TRC"),
                            QStringLiteral("/data/FNAME:c.TRC")};
    const HandOverRequest files = readHandOver(QStringList{QStringLiteral("prog")} + paths);
    EXPECT_FALSE(files.startedByProgram);
    EXPECT_FALSE(files.silent);
    EXPECT_FALSE(files.silentWithoutProgram);
    EXPECT_EQ(files.files, paths);
    // The same three paths now follow a "/TID:", so none of them counts as a file: none begins
    // with "/FNAME:", and the "/PLUGINS:" inside the second path starts nothing.
    const HandOverRequest byProgram =
        readHandOver(QStringList{QStringLiteral("prog"), QStringLiteral("/TID:1")} + paths);
    EXPECT_TRUE(byProgram.files.isEmpty());
    EXPECT_TRUE(byProgram.pluginsToStart.isEmpty());
    // The word is recognised without regard to case, but as a whole argument; the table below
    // covers arguments that merely contain it.
    EXPECT_TRUE(readHandOver({QStringLiteral("prog"), QStringLiteral("zel"), QStringLiteral("list.xml")}).studyFile);
    // A patient's name or folder that holds the letters is no study-file request: the files of a
    // program's start for patient Hazel Wetzel are opened as that program asked.
    struct StudyWordCase
    {
        QStringList arguments;
        bool studyFile;
    };
    const QList<StudyWordCase> studyWords{
        {{QStringLiteral("prog"), QStringLiteral("/TID:1"), QStringLiteral("/FNAME:x.edf"),
          QStringLiteral("/PATFNAME:Hazel"), QStringLiteral("/PATLNAME:Wetzel")},
         false},
        {{QStringLiteral("prog"), QStringLiteral("/TID:1"), QStringLiteral("/FNAME:/data/Hazel/x.edf")}, false},
        {{QStringLiteral("prog"), QStringLiteral("/data/Gazelle/a.TRC")}, false},
        {{QStringLiteral("prog"), QStringLiteral("ZEL"), QStringLiteral("a"), QStringLiteral("b"),
          QStringLiteral("/data/Hazel/list.xml")},
         true},
    };
    for (const StudyWordCase &c : studyWords) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(readHandOver(c.arguments).studyFile, c.studyFile);
    }
    // "/PATFNAME:" ends in the same letters as "/FNAME:" but must not count as a second one. If it
    // did, there would be two and the list would be empty, not "x.edf".
    EXPECT_EQ(readHandOver(studyWords.at(0).arguments).files, QStringList{path(QStringLiteral("x.edf"))});
    // The program path itself is never a request, whatever it contains.
    EXPECT_FALSE(readHandOver({QStringLiteral("/opt/ZEL/ORVViewer"), QStringLiteral("a.edf")}).studyFile);

    // "n.txt" is requested twice but reported once. The rejected names keep the order of the
    // request, and each is followed by a newline, the last one included.
    const QStringList requested{QStringLiteral("a.edf"), QStringLiteral("n.txt"), QStringLiteral("n.txt"),
                                QStringLiteral("m.doc")};
    EXPECT_EQ(rejectedNamesText(requested, acceptedRecordingNames(requested)), QStringLiteral("n.txt\nm.doc\n"));
}

TEST(FileSelection, ClassificationSuffixesAndTitle)
{
    const QMap<QString, int> held{{QStringLiteral("/r/a.edf"), 4}, {QStringLiteral("/r/b.edf"), 4},
                                  {QStringLiteral("/r/c.edf"), 9}};
    // The lookup returns whether the file is held and hands its session out through the reference,
    // -1 when there is none. classifyFiles() gets it as a callable, so no database is needed here.
    auto sessionOf = [&held](const QString &path, int &session) {
        session = held.value(path, -1);
        return held.contains(path);
    };
    struct Case
    {
        QStringList files;
        FileClass expected;
    };
    // One file that is not held makes the selection unregistered, but two different sessions weigh
    // more. In the last case the unknown file comes first, and sessions 4 and 9 still give
    // DifferentRecordings, so the check must not stop at the first unknown file.
    const Case cases[] = {
        {{QStringLiteral("/r/a.edf"), QStringLiteral("/r/b.edf")}, FileClass::Registered},
        {{QStringLiteral("/r/a.edf"), QStringLiteral("/r/new.edf"), QStringLiteral("/r/b.edf")}, FileClass::Unregistered},
        {{QStringLiteral("/r/new.edf"), QStringLiteral("/r/a.edf"), QStringLiteral("/r/c.edf")},
         FileClass::DifferentRecordings},
    };
    for (const Case &c : cases)
        EXPECT_EQ(classifyFiles(c.files, sessionOf), c.expected) << c.files.join(QLatin1Char(' ')).toStdString();

    EXPECT_FALSE(haveMixedSuffixes({QStringLiteral("b.EDF"), QStringLiteral("a.edf")}));
    EXPECT_TRUE(haveMixedSuffixes({QStringLiteral("a.edf"), QStringLiteral("b.bdf")}));
    EXPECT_FALSE(haveMixedSuffixes({QStringLiteral("only.trc")}));

    EXPECT_EQ(recordingTitle(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("P-7")),
              QStringLiteral("Ann - Lee - P-7"));
    // An empty part takes its separator with it, so the title shows no doubled or dangling " - ".
    EXPECT_EQ(recordingTitle(QStringLiteral("Ann"), QString(), QStringLiteral("P-7")), QStringLiteral("Ann - P-7"));
    EXPECT_EQ(recordingTitle(QString(), QString(), QString()), QString());
}

// Each plot reports when its reset is done, and the question is whether this report opens the
// recording. With split plots, the report that leaves nothing pending does, whichever plot sends
// it. Without them, the main plot's report does, even if the tf manager is still pending.
TEST(ResetCycle, LastReportOpensWithSplitPlotsAndMainPlotOpensWithout)
{
    struct Case
    {
        const char *what;
        // The number of the reporting plot: the cases use 0 for the main plot, 1 for a split plot
        // and 3 for the tf manager.
        qulonglong plot;
        ResetState state;
        bool opens;
    };
    // The state lists, in this order, whether a recording is to be opened, whether the main plot
    // is pending, one pending flag for each split plot, and whether the tf manager is pending. An
    // empty list means no split plots. In the last case nothing is pending, yet nothing opens
    // because the first flag is false.
    const Case cases[] = {
        {"nothing to open", 0, {false, false, {}, false}, false},
        {"main plot alone", 0, {true, false, {}, true}, true},
        {"tf manager alone never opens", 3, {true, false, {}, false}, false},
        {"split still pending", 0, {true, false, {true}, false}, false},
        {"tf still pending", 1, {true, false, {false}, true}, false},
        {"main still pending", 1, {true, true, {false}, false}, false},
        {"split reports last", 1, {true, false, {false}, false}, true},
        {"tf manager reports last", 3, {true, false, {false}, false}, true},
        {"closing with split", 3, {false, false, {false}, false}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resetCycleComplete(c.plot, c.state), c.opens) << c.what;
}

// --- the temporary session on both engines -----------------------------------------------------

class TemporarySession : public ::testing::TestWithParam<MarkerTest::Engine>
{
protected:
    void SetUp() override
    {
        QString error;
        // A MariaDB server that cannot be used skips the test, while a failure with embedded
        // Firebird, which needs no server, fails it. Both macros return from SetUp(), and the test
        // body then does not run.
        if (!db.create(GetParam(), error)) {
            if (GetParam() == MarkerTest::Engine::MySql)
                GTEST_SKIP() << error.toStdString();
            FAIL() << error.toStdString();
        }
        // The marker tables come from the fixture; the sessions table from the creator's own step.
        DatabaseConn connection;
        ASSERT_TRUE(connection.openDatabase(db.args(), QStringLiteral("sessions-setup")));
        // The table definition is taken from the creator's own list, so the test runs against the
        // same columns that the creator makes and needs no second copy of the SQL.
        for (const DBLayoutTable &table : QuorvexDBLayoutCreator::tables())
            if (table.name == QLatin1String("sessions")) {
                bool created = false;
                ASSERT_EQ(runDBLayoutTableStep(connection, QStringLiteral("OpeningTest"), table,
                                               [] { return 0; }, created),
                          0);
            }
        connection.closeDatabase();
    }

    MarkerTest::MarkerDatabase db;
};

// The first call must create one session and one run, and the second must find both again and
// delete just that run's markers. The row inserted first guards the lookup: in an SQL LIKE pattern
// "_" matches any single character, so a label search by LIKE could take a foreign session.
TEST_P(TemporarySession, MadeOnceWithItsRowsThenReusedWithItsMarkersRemoved)
{
    // A session whose label differs only where the temporary label has "_" is never taken.
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO sessions (patientID, sessionlabel) VALUES (?, ?)"),
                        {7, QStringLiteral("FybhPnyfhXgmr9wwtklxg5kxg29pciwa6c2b")}));
    int session = -1;
    int workUp = -1;
    QString error;
    // The fixture's own connection is closed while obtainTemporarySession() works through a
    // connection made from db.args(), and is opened again for the checks. Later calls in these
    // tests keep the same order.
    db.closeSetup();
    ASSERT_TRUE(obtainTemporarySession(db.args(), session, workUp, error)) << error.toStdString();
    ASSERT_TRUE(db.openSetup(error));
    // Both numbers are built into the queries below, so the test stops here if either is not a
    // real key.
    ASSERT_GT(session, 0);
    ASSERT_GT(workUp, 0);

    const QString s = QString::number(session);
    const QStringList sessionRows = db.clientRows(
        QStringLiteral("SELECT sessionlabel, sessiondate, referenceElectrode FROM sessions WHERE patientID = 0 AND "
                       "sessionID = ") + s);
    // isql-fb prints text columns on lines of their own: the row is read as one text.
    const QString sessionText = sessionRows.join(QLatin1Char('\n'));
    for (const QString &part : {temporarySessionLabel(), QStringLiteral("2018-01-01 00:00:00"), QStringLiteral("Unknown")})
        EXPECT_TRUE(sessionText.contains(part)) << part.toStdString() << "\n" << sessionText.toStdString();
    const QStringList workUpRows = db.clientRows(
        QStringLiteral("SELECT sessionID, sessionIDString, pluginName, processedBegin, processedEnd, "
                       "referenceElectrode, pluginInfoVersionID FROM SessionsWorkedUp WHERE sessionWorkUpID = ") +
        QString::number(workUp));
    const QString workUpText = workUpRows.join(QLatin1Char('\n'));
    for (const QString &part : {s, QStringLiteral("Quorvex"), QStringLiteral("2018-01-01 00:00:00"),
                                QStringLiteral("Unkown"), QStringLiteral("2.1.2")})
        EXPECT_TRUE(workUpText.contains(part)) << part.toStdString() << "\n" << workUpText.toStdString();
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp")), QStringList{QStringLiteral("1")});

    // Markers of the first use, and one of another run that must stay.
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO markers (sessionWorkUpId, comment) VALUES (?, ?)"),
                        {workUp, QStringLiteral("left behind")}));
    // The run number lies 1000 above the real one and belongs to no run. The marker has to
    // survive, which shows that the deletion goes by run number and does not empty the table.
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO markers (sessionWorkUpId, comment) VALUES (?, ?)"),
                        {workUp + 1000, QStringLiteral("other run")}));
    db.closeSetup();
    int again = -1;
    int againWorkUp = -1;
    ASSERT_TRUE(obtainTemporarySession(db.args(), again, againWorkUp, error)) << error.toStdString();
    ASSERT_TRUE(db.openSetup(error));
    EXPECT_EQ(again, session);
    EXPECT_EQ(againWorkUp, workUp);
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE patientID = 0")),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT COUNT(*) FROM markers WHERE sessionWorkUpId = ") +
                            QString::number(workUp)),
              QStringList{QStringLiteral("0")});
    // One marker is left of the two inserted; together with the zero count for the temporary run,
    // it has to be the one of the other run.
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT COUNT(*) FROM markers")), QStringList{QStringLiteral("1")});
}

// The session row and its run row are looked up separately: when the run is gone, the session is
// kept and a new run is attached to it.
TEST_P(TemporarySession, MissingRunRowIsMadeAgainAndNoMarkerOfAnotherRunGoes)
{
    QString error;
    db.closeSetup();
    int session = -1;
    int workUp = -1;
    ASSERT_TRUE(obtainTemporarySession(db.args(), session, workUp, error)) << error.toStdString();
    ASSERT_TRUE(db.openSetup(error));
    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp")));
    // Markers without a run and of a run numbered like nothing valid stay untouched.
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO markers (comment) VALUES (?)"), {QStringLiteral("no run")}));
    // -1 is also the value the output numbers carry when no run is known. A deletion carried out
    // before the new run has its number would hit this row, so it has to stay, as does the marker
    // whose run number is NULL.
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO markers (sessionWorkUpId, comment) VALUES (?, ?)"),
                        {-1, QStringLiteral("minus one")}));
    db.closeSetup();
    int again = -1;
    int newWorkUp = -1;
    ASSERT_TRUE(obtainTemporarySession(db.args(), again, newWorkUp, error)) << error.toStdString();
    ASSERT_TRUE(db.openSetup(error));
    EXPECT_EQ(again, session);
    EXPECT_GT(newWorkUp, 0);
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT COUNT(*) FROM markers")), QStringList{QStringLiteral("2")});
    // A single row with the old session number shows that the new run belongs to the session found
    // and that no second run was added.
    EXPECT_EQ(db.clientRows(QStringLiteral("SELECT sessionID FROM SessionsWorkedUp")), QStringList{QString::number(session)});
}

TEST_P(TemporarySession, UnreachableDatabaseFailsWithItsText)
{
    DBConnectionArgs args = db.args();
    // A random UUID in the name makes sure that no such database exists on the server. For
    // Firebird, the folder is replaced by a missing one as well, so the file cannot be found there
    // either.
    args.databaseName = QStringLiteral("missing_") + QUuid::createUuid().toString(QUuid::Id128) +
                        (GetParam() == MarkerTest::Engine::Firebird ? QStringLiteral(".FDB") : QString());
    if (GetParam() == MarkerTest::Engine::Firebird)
        args.hostOrFolder = QStringLiteral("/nonexistent-folder/");
    // Both numbers start at 5, a value that could pass for a real key, so the -1 checked below
    // proves that a failed call resets them and leaves no stale number with the caller.
    int session = 5;
    int workUp = 5;
    QString error;
    EXPECT_FALSE(obtainTemporarySession(args, session, workUp, error));
    EXPECT_EQ(error, QStringLiteral("MainWindow::obtainDummySession - unable to open database"));
    EXPECT_EQ(session, -1);
    EXPECT_EQ(workUp, -1);
}

INSTANTIATE_TEST_SUITE_P(Engines, TemporarySession,
                         ::testing::Values(MarkerTest::Engine::Firebird, MarkerTest::Engine::MySql),
                         [](const ::testing::TestParamInfo<MarkerTest::Engine> &info) {
                             // The returned text becomes the last part of the test name, so a run
                             // can be filtered by engine. GoogleTest accepts only letters, digits
                             // and underscores here, and the names must differ from each other.
                             return std::string(info.param == MarkerTest::Engine::Firebird ? "Firebird" : "MySql");
                         });

}  // namespace
