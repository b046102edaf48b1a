// The montage editor's database core against real engines: embedded Firebird and the MariaDB
// server of the test services, both databases made by the real Dorirazedud. What the editor
// writes is read back with the engines' own clients (isql-fb, mariadb).
#include "MontageEditor.h"
#include "MontageEditorDelegates.h"
#include "MontageEngine.h"
#include "MontageReader.h"
#include "Plot.h"

#include "DatabaseTestSupport.h"
#include "FirebirdTemplate.h"
#include "QuorvexTest.h"
#include "RefusedCommit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLockFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>
#include <QTest>
#include <QTranslator>
#include <QSqlTableModel>
#include <QTableView>

#include <memory>
#include <tuple>

using namespace DatabaseTestSupport;

// Readable texts in the failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using QuorvexTest::emptyFirebirdTemplate;

// The editor's protected operations, as its pages and buttons reach them.
class TestMontageEditor : public MontageEditor
{
public:
    using MontageEditor::checkMontageChainValidity;
    using MontageEditor::checkNewMontageValidity;
    using MontageEditor::checkReferenceElectrodesValidity;
    using MontageEditor::checkReferencesNamesValidity;
    using MontageEditor::checkScalingValidity;
    using MontageEditor::checkSignalTypesValidity;
    using MontageEditor::currentMontageID;
    using MontageEditor::dbConn;
    using MontageEditor::insertRowMontagesTable;
    using MontageEditor::montageChainsModel;
    using MontageEditor::montageChainsView;
    using MontageEditor::montagesModel;
    using MontageEditor::montagesView;
    using MontageEditor::openChainsOfCurrentMontage;
    using MontageEditor::renumberMontageChains;
    using MontageEditor::referencesModel;
    using MontageEditor::referencesView;
    using MontageEditor::signalTypesModel;
    using MontageEditor::signalTypesView;
    using MontageEditor::montageNameOnMontageChains;
    using MontageEditor::descriptionOnMontageChains;
    using MontageEditor::montageNameOnReferences;
    using MontageEditor::lookupCache;

    // findChild searches the whole widget tree by object name and type, so the name passed must be
    // the button's object name and not its caption. A name that matches no QPushButton gives null,
    // which is why the page test checks one button before it starts clicking.
    QPushButton *button(const char *name) { return findChild<QPushButton *>(QString::fromLatin1(name)); }
    // Finds a row by the identifier in column 0 and gives -1 when the model holds no such row. The
    // result is a position in the model as it is now: with identifiers 7 and 9 loaded, 9 gives 1,
    // and after a select() or a reorder it has to be looked up again.
    int rowOfId(QSqlTableModel *model, int id)
    {
        // A SQL table model may load its rows in portions, and rowCount() then counts just those
        // loaded. Without this loop a row further down a long table would be reported as absent.
        while (model->canFetchMore())
            model->fetchMore();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->record(r).value(0).toInt() == id)
                return r;
        return -1;
    }
};

// A translation of some texts of one context, as a viewer in German loads one.
class Translation : public QTranslator
{
public:
    // Both arguments are kept as copies: the context goes into a byte array, and the map is taken
    // by value and moved in. The literals and the initialiser list at the call may therefore end
    // before the translator does.
    Translation(const char *context, std::map<QByteArray, QString> texts)
        : context(context), texts(std::move(texts))
    {
    }
    // A null string tells Qt that this translator has no text, so the next translator or the
    // source text is used. Texts that a test does not list therefore stay English. The
    // disambiguation and the plural number are ignored.
    QString translate(const char *c, const char *source, const char *, int) const override
    {
        // The comparison is between a byte array and a C string, so the characters are compared
        // and not the addresses. The context Qt passes comes from another literal than the one
        // given to the constructor.
        if (context != c)
            return QString();
        const auto it = texts.find(QByteArray(source));
        return it == texts.end() ? QString() : it->second;
    }
    // The base class judges emptiness by loaded translation data, which this class does not have.
    // installTranslator() returns false for an empty translator, and the tests assert on its
    // result, so the override has to say that there is something here.
    bool isEmpty() const override { return false; }

private:
    QByteArray context;
    // Keyed by the source text as bytes, which has to match the text in the program character for
    // character, line ends and punctuation included. A key that differs in one character finds
    // nothing, and the text stays untranslated.
    std::map<QByteArray, QString> texts;
};

// The parameter of the suite below: every TEST_P runs once for each value. The tests and helpers
// branch on it where the SQL dialect or the client program differs between the engines.
enum class Kind { Firebird, MySql };

// Holds two separate connections to one database: the fixture's, which plays the part of another
// viewer or of a prepared state, and the editor's own. Rows written through the first reach the
// editor's tables when these read again. What the editor stored is then checked through the
// engine's client or through the fixture's connection.
class MontageEditorEngines : public ::testing::TestWithParam<Kind>
{
public:
    // Leaves an open fixture connection to a database whose four montage tables are empty. A fatal
    // failure or a skip in here keeps the test body from running, but TearDown still runs, so it
    // has to cope with an editor that was not made and a connection that was not opened.
    void SetUp() override
    {
        kind = GetParam();
        // The path is a static setting of DatabaseConn, so it holds for every connection of the
        // process and has to be set before createDatabase() is called further down.
        DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
        if (kind == Kind::Firebird) {
            QString folder;
            args = firebirdArgs(QStringLiteral("montages.FDB"), &folder);
            fdbPath = folder + QStringLiteral("montages.FDB");
            // The Firebird tests start from a copy of one prepared empty database, so each test
            // has a file of its own. An empty path means that the template could not be had, and
            // the test stops here instead of failing later on a file that does not exist.
            const QString empty = emptyFirebirdTemplate();
            ASSERT_FALSE(empty.isEmpty());
            ASSERT_TRUE(QFile::copy(empty, fdbPath));
            // QFile::copy carries the permissions of its source over to the copy. They are set
            // explicitly here, so that the engine can write to the copy whatever the template's
            // own permissions are.
            QFile::setPermissions(fdbPath, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            if (!mySqlServer(server))
                GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
            // Held by a member and not by a local variable, so the object lives beyond SetUp and
            // through TearDown, in which the connections to its database are closed.
            mysql = std::make_unique<ScratchMySqlDatabase>(server);
            ASSERT_TRUE(mysql->created);
            args = mysql->args();
            // The creator is a local object, so it is gone before the fixture connection is opened
            // below. A result of 0 from createDatabase() is taken as success.
            DatabaseConn creator;
            ASSERT_EQ(creator.createDatabase(args, QString()), 0);
        }
        // The fixture's connection has a name of its own. Qt keeps connections in a process-wide
        // table by name, and a second connection under the same name would replace the first.
        ASSERT_TRUE(fixture.openDatabase(args, QStringLiteral("montage-fixture"), false));
        // The rows that depend on a montage are deleted before the montages. Starting from empty
        // tables lets the tests compare whole tables, expect the first row at 0 and expect the
        // name "New montage_0", whatever rows a fresh database was made with.
        for (const char *table : {"montageChains", "montageReferences", "signalTypes", "montages"})
            exec(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
    }

    // The editor goes first, while the fixture connection is still open, and then the fixture is
    // closed. Both steps are also reached after closeConnections(), when the editor pointer is
    // already null.
    void TearDown() override
    {
        editor.reset();
        fixture.closeDatabase();
    }

    // Runs one statement through the fixture's connection with its values bound in order to the
    // question marks. A failing ASSERT returns from this helper and not from the calling test, so
    // the test goes on with the failure recorded.
    void exec(const QString &statement, const QList<QVariant> &values = {})
    {
        QSqlQuery query(fixture.database);
        ASSERT_TRUE(query.prepare(statement)) << statement.toStdString() << query.lastError().text().toStdString();
        for (const QVariant &v : values)
            query.addBindValue(v);
        ASSERT_TRUE(query.exec()) << statement.toStdString() << query.lastError().text().toStdString();
    }
    // Returns the identifier of the new row, which the tests need to tie chains to their
    // references and signal types. It returns a value, and ASSERT may be used just in functions
    // returning void, so the checks are EXPECT; on failure the caller goes on with whatever
    // identifier was set, -1 at the start.
    int insert(const QString &table, const QString &idColumn, const QStringList &columns,
               const QList<QVariant> &values)
    {
        // Starts at a value that no stored row has, so an insert that sets no identifier is caught
        // by the check for a positive number below.
        int id = -1;
        QString error;
        EXPECT_TRUE(fixture.executeInsertQuery(table, true, idColumn, columns, values, id, error))
            << error.toStdString();
        EXPECT_GT(id, 0);
        return id;
    }
    // The order is passed by the caller and is not made unique here: several tests store equal
    // orders or leave gaps on purpose. The enabled flag is a text, "1" or "0", and not a number.
    int montage(const QString &name, int order, const QString &enabled = QStringLiteral("1"),
                const QString &description = QString())
    {
        return insert(QStringLiteral("montages"), QStringLiteral("montageID"),
                      {QStringLiteral("montageOrder"), QStringLiteral("montageDeleted"), QStringLiteral("montageName"),
                       QStringLiteral("montageDescription"), QStringLiteral("montageEnabled")},
                      {order, 0, name, description, enabled});
    }
    // The scaling is a variant so that a typed NULL, QVariant(QVariant::Double), can be stored as
    // well as a number. The scaling check has to report a NULL.
    int signalType(int montageID, const QString &type, const QVariant &scaling)
    {
        return insert(QStringLiteral("signalTypes"), QStringLiteral("signalTypesID"),
                      {QStringLiteral("montageID"), QStringLiteral("signalTypeDeleted"), QStringLiteral("signalType"),
                       QStringLiteral("scaling")},
                      {montageID, 0, type, scaling});
    }
    int reference(int montageID, const QString &name, const QString &type, const QString &electrodes)
    {
        return insert(QStringLiteral("montageReferences"), QStringLiteral("referenceID"),
                      {QStringLiteral("montageID"), QStringLiteral("referenceDeleted"),
                       QStringLiteral("referenceName"), QStringLiteral("referenceType"),
                       QStringLiteral("referenceElectrodes")},
                      {montageID, 0, name, type, electrodes});
    }
    // The reference and the signal type are variants because 0 and NULL both occur as "none" and
    // are told apart in some tests. The identifiers are not checked here, so a test can store a
    // chain that points into another montage or to no row at all.
    int chain(int montageID, int order, const QString &type, const QString &electrodes, const QVariant &ref,
              const QVariant &sig, const QString &colour = QStringLiteral("1,2,3"))
    {
        return insert(QStringLiteral("montageChains"), QStringLiteral("montageChainID"),
                      {QStringLiteral("montageID"), QStringLiteral("montageChainOrder"),
                       QStringLiteral("montageChainDeleted"), QStringLiteral("montageChainType"),
                       QStringLiteral("montageChainElectrodes"), QStringLiteral("montageChainReference"),
                       QStringLiteral("montageChainSignalType"), QStringLiteral("montageChainColor")},
                      {montageID, order, 0, type, electrodes, ref, sig, colour});
    }

    // Opens the editor on the test's database with its message boxes captured.
    void openEditor()
    {
        // Builds a fresh editor on the same database. Called again within a test, it replaces the
        // earlier editor, and the new one reads the tables as they are stored at that moment.
        editor = std::make_unique<TestMontageEditor>();
        editor->setConnectionArgs(args);
        // Both sinks are set before init(), because init() can already report an error, and a real
        // message box would stop the test waiting for a user. A message is kept as "title|text",
        // for example "Montage editor: |Please select a montage first!".
        editor->setMessageSink([this](QMessageBox::Icon, const QString &title, const QString &text) {
            messages << title + QLatin1Char('|') + text;
        });
        editor->setQuestionSink([this](QMessageBox::Icon, const QString &title, const QString &text) {
            questions << title + QLatin1Char('|') + text;
            // The answer is read from the fixture when the question is asked, not when the sink is
            // set, so a test can change it between two clicks.
            return answer;
        });
        ASSERT_TRUE(editor->init()) << messages.join(QLatin1Char('\n')).toStdString();
    }

    // The client programs read the database as it is stored; on Firebird the embedded engine
    // keeps the file to itself while a connection of this process is open.
    void closeConnections()
    {
        // After this the helpers that write through the fixture connection cannot be used until it
        // is opened again, as the deletion test does half-way through. Calling it with no editor
        // is harmless, since resetting an empty pointer does nothing.
        editor.reset();
        fixture.closeDatabase();
    }

    // Rows as "v1|v2|..." (NULL as empty) read with the engine's own client, ordered as asked.
    QStringList clientRows(const QString &table, const QStringList &columns, const QString &where,
                           const QString &orderBy)
    {
        // NULL is turned into an empty text column by column. On Firebird one NULL would make the
        // whole concatenated row NULL, and on MariaDB CONCAT_WS leaves NULL values out, which
        // would shift the later fields to the left. A chain with a NULL reference thus reads
        // "1|BIPOLAR|Fp1,F3||7|1,2,3", with the gap kept.
        QStringList parts;
        for (const QString &c : columns)
            parts << (kind == Kind::Firebird ? QStringLiteral("COALESCE(CAST(%1 AS VARCHAR(2000)), '')").arg(c)
                                             : QStringLiteral("COALESCE(%1, '')").arg(c));
        // The condition and the sort expression are pasted into the statement as they are. They
        // come from the tests themselves, and an empty condition selects the whole table.
        const QString condition = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
        QByteArray out, err;
        int code;
        if (kind == Kind::Firebird) {
            // With headings off, isql prints just the data, so its output can be cut into lines
            // below without removing column titles first.
            const QString sql = QStringLiteral("SET HEADING OFF;\nSELECT ") + parts.join(QStringLiteral(" || '|' || "))
                                + QStringLiteral(" FROM ") + table + condition + QStringLiteral(" ORDER BY ")
                                + orderBy + QStringLiteral(";\n");
            // The statement goes in on standard input, and the database is opened as a local file,
            // so no host or password is given. The character set is named so that texts beyond
            // ASCII arrive as the UTF-8 which is decoded below.
            code = QuorvexTest::runProgram(QStringLiteral("isql-fb"),
                                           {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                            QStringLiteral("-ch"), QStringLiteral("UTF8"), fdbPath},
                                           sql.toUtf8(), &out, &err);
        } else {
            // The MariaDB client takes its password from this environment variable, which keeps it
            // out of the argument list.
            qputenv("MYSQL_PWD", server.password.toUtf8());
            const QString sql = QStringLiteral("SELECT CONCAT_WS('|', ") + parts.join(QStringLiteral(", "))
                                + QStringLiteral(") FROM ") + table + condition + QStringLiteral(" ORDER BY ")
                                + orderBy;
            // The options leave just the values: -N drops the column names, -B prints plain rows
            // instead of a drawn table, and --raw keeps special characters unescaped.
            code = QuorvexTest::runProgram(QStringLiteral("mariadb"),
                                           {QStringLiteral("-h"), server.host, QStringLiteral("-P"), server.port,
                                            QStringLiteral("-u"), server.user, QStringLiteral("-N"),
                                            QStringLiteral("-B"), QStringLiteral("--raw"),
                                            QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("-e"),
                                            sql, mysql->name},
                                           QByteArray(), &out, &err);
        }
        EXPECT_EQ(code, 0) << err.constData();
        QStringList result;
        // One line of output is one row. Lines are trimmed because isql pads its columns, and
        // blank lines are dropped, so a row whose only selected column is empty or NULL does not
        // appear in the result, and a line break inside a value would count as two rows.
        for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                result << trimmed;
        }
        return result;
    }

    // A scaling as the client prints it (Firebird FLOAT as 70.000000 or 7.0000000e+01, MariaDB 70).
    static double number(const QString &text) { return text.toDouble(); }

    Kind kind = Kind::Firebird;
    DBConnectionArgs args;
    // Set on Firebird only, where the client program opens the database by its path. On MariaDB it
    // stays empty and the client is given the database name instead.
    QString fdbPath;
    MySqlServer server;
    // Stays null in the Firebird runs. clientRows() uses it just in the MariaDB branch, after
    // SetUp has filled it.
    std::unique_ptr<ScratchMySqlDatabase> mysql;
    DatabaseConn fixture;
    // Owned here rather than by the test body, so that an ASSERT that leaves a test early still
    // has the editor destroyed in TearDown, before the fixture's connection is closed.
    std::unique_ptr<TestMontageEditor> editor;
    // Collects what the editor would have shown, across several editors of one test. Tests that
    // compare the whole list clear it between steps.
    QStringList messages;
    QStringList questions;
    // No is the starting answer, so a test that does not set it confirms no deletion and declines
    // to correct a chain warning.
    QMessageBox::StandardButton answer = QMessageBox::No;
};

}  // namespace

// A new montage gets its default rows, its chain shows the EEG signal type, and its name never
// repeats one already stored.
TEST_P(MontageEditorEngines, NewMontageGetsDefaultRowsAndAFreeName)
{
    // The tables are empty at this point, so the first name and order show where the numbering
    // starts.
    openEditor();
    // On an empty table: "New montage_0", ordered 1.
    editor->slot_createNewMontageClicked();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // The editor makes the new montage its current one. The identifier is kept in a local variable
    // because the second montage, made below by another editor, moves that editor's own value.
    const int first = editor->currentMontageID;
    ASSERT_GT(first, 0);
    // Page 1 is the chain page. The pages are numbered 0 for the montages, 1 for the chains, 2 for
    // the references and 3 for the signal types, and the same numbers are passed to
    // deleteTableRow().
    EXPECT_EQ(editor->currentIndex(), 1);
    EXPECT_EQ(editor->montageChainsModel->rowCount(), 1);

    // The next name the rule would give is taken already: the following free number is used.
    editor.reset();
    // The row is stored with order 1, the same as the first montage, so the highest order stays 1
    // and the next montage is expected with order 2. Its name takes the number 1, so the new
    // montage has to become "New montage_2".
    montage(QStringLiteral("New montage_1"), 1);
    openEditor();
    // Calls the insertion itself instead of the button's slot. The slot also opens the chain page,
    // which is not needed a second time.
    ASSERT_TRUE(editor->insertRowMontagesTable());
    const int second = editor->currentMontageID;
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    closeConnections();

    // The identifiers rise with each insertion, so sorting by them gives the first montage before
    // the second, whatever their orders are.
    const QString byId = QStringLiteral("montageID");
    EXPECT_EQ(clientRows(QStringLiteral("montages"),
                         {QStringLiteral("montageID"), QStringLiteral("montageName"), QStringLiteral("montageOrder"),
                          QStringLiteral("montageDeleted"), QStringLiteral("montageEnabled")},
                         QStringLiteral("montageID IN (%1, %2)").arg(first).arg(second), byId),
              (QStringList{QStringLiteral("%1|New montage_0|1|0|1").arg(first),
                           QStringLiteral("%1|New montage_2|2|0|1").arg(second)}));

    // Both ways of making a montage, by the slot and by the insertion alone, have to leave the
    // same default rows.
    for (int id : {first, second}) {
        const QString mine = QStringLiteral("montageID = %1").arg(id);
        const QStringList types = clientRows(QStringLiteral("signalTypes"),
                                             {QStringLiteral("signalTypesID"), QStringLiteral("signalType"),
                                              QStringLiteral("scaling"), QStringLiteral("signalTypeDeleted")},
                                             mine, QStringLiteral("signalTypesID"));
        // The size is a fatal check because the next lines take elements 0 and 1 of the list.
        ASSERT_EQ(types.size(), 2);
        const QStringList eeg = types.at(0).split(QLatin1Char('|'));
        const QStringList ecg = types.at(1).split(QLatin1Char('|'));
        EXPECT_EQ(eeg.at(1), QStringLiteral("EEG"));
        // The two clients print a FLOAT differently, so the text is parsed and compared as a
        // number: 70.000000 and 70 are both 70.
        EXPECT_DOUBLE_EQ(number(eeg.at(2)), 70.0);
        EXPECT_EQ(ecg.at(1), QStringLiteral("ECG"));
        EXPECT_DOUBLE_EQ(number(ecg.at(2)), 700.0);
        EXPECT_EQ(eeg.at(3), QStringLiteral("0"));

        // The order of the identifiers is the order of insertion, so this pins the sequence of the
        // eight default references as well as their contents. The last one averages sixteen
        // electrodes, a number that the XML test at the end of the suite counts again.
        EXPECT_EQ(clientRows(QStringLiteral("montageReferences"),
                             {QStringLiteral("referenceName"), QStringLiteral("referenceType"),
                              QStringLiteral("referenceElectrodes"), QStringLiteral("referenceDeleted")},
                             mine, QStringLiteral("referenceID")),
                  (QStringList{
                      QStringLiteral("Cz|Single electrode|Cz|0"), QStringLiteral("Fz|Single electrode|Fz|0"),
                      QStringLiteral("Pz|Single electrode|Pz|0"), QStringLiteral("CPz|Single electrode|CPz|0"),
                      QStringLiteral("FCz|Single electrode|FCz|0"), QStringLiteral("A1|Single electrode|A1|0"),
                      QStringLiteral("A2|Single electrode|A2|0"),
                      QStringLiteral("AVG|Average reference|F7, F8, T7, T8, P7, P8, Fp1, Fp2, C3, C4, P3, P4, O1, "
                                     "O2, Fz, Pz|0")}));

        // The signal type of the default chain has to be the identifier of this montage's own EEG
        // row, read a few lines above, and its reference is stored as 0 and not as NULL. With an
        // EEG row of identifier 7 the line reads "0|0|BIPOLAR|Fz,Pz,Cz|0|7|150, 0, 50".
        EXPECT_EQ(clientRows(QStringLiteral("montageChains"),
                             {QStringLiteral("montageChainOrder"), QStringLiteral("montageChainDeleted"),
                              QStringLiteral("montageChainType"), QStringLiteral("montageChainElectrodes"),
                              QStringLiteral("montageChainReference"), QStringLiteral("montageChainSignalType"),
                              QStringLiteral("montageChainColor")},
                             mine, QStringLiteral("montageChainID")),
                  QStringList{QStringLiteral("0|0|BIPOLAR|Fz,Pz,Cz|0|%1|150, 0, 50").arg(eeg.at(0))});
    }
}

// A write that fails half-way through a new montage or a copy leaves nothing of it behind.
TEST_P(MontageEditorEngines, FailedCreationAndCopyLeaveNoPartialMontage)
{
    // The source montage is stored before the constraints are added. Its chain has the colour
    // "1,2,3" and a small reference identifier, so it meets both of them, and just the editor's
    // own writes are refused later.
    const int source = montage(QStringLiteral("X"), 1);
    const int eeg = signalType(source, QStringLiteral("EEG"), 70.0);
    const int avg = reference(source, QStringLiteral("AVG"), QStringLiteral("Average reference"),
                              QStringLiteral("O1, O2"));
    chain(source, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("Fp1,F3"), avg, eeg);
    // The engine refuses the default chain's colour, and any chain pointing to a reference
    // identifier from 500000 on, which only a copied reference gets.
    exec(QStringLiteral("ALTER TABLE montageChains ADD CONSTRAINT qx_no_default_colour CHECK "
                        "(montageChainColor <> '150, 0, 50')"));
    exec(QStringLiteral("ALTER TABLE montageChains ADD CONSTRAINT qx_no_high_reference CHECK "
                        "(montageChainReference IS NULL OR montageChainReference < 500000)"));
    // From here on a new reference gets an identifier of 500000 or more. A copied chain that
    // points to its copied reference then violates the second constraint, so the copy fails after
    // the reference has already been inserted.
    exec(kind == Kind::Firebird ? QStringLiteral("ALTER SEQUENCE REFERENCEID_GEN RESTART WITH 500000")
                                : QStringLiteral("ALTER TABLE montageReferences AUTO_INCREMENT = 500000"));

    openEditor();
    // The refused row is the default chain, which needs the identifiers of the montage and its
    // signal type. Rows have therefore been written by the time the insertion fails, and all of
    // them have to be taken back.
    editor->slot_createNewMontageClicked();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(
        QStringLiteral("Montage editor: error|Unable to insert a new row in the database!")))
        << messages.first().toStdString();
    EXPECT_EQ(editor->currentIndex(), 0);

    // Cleared so that the single message checked next is the one of the copy and not that of the
    // failed creation.
    messages.clear();
    editor->montagesView->selectRow(0);
    editor->slot_duplicateSelectedMontageClicked();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(
        QStringLiteral("Montage editor: error|Unable to copy data into the new row of the database!")))
        << messages.first().toStdString();
    // The list on the page has to show the stored state again too: the source alone, without a row
    // for the copy that failed.
    EXPECT_EQ(editor->montagesModel->rowCount(), 1);
    closeConnections();

    EXPECT_EQ(clientRows(QStringLiteral("montages"), {QStringLiteral("montageName")}, QString(),
                         QStringLiteral("montageID")),
              QStringList{QStringLiteral("X")});
    // Selects rows that belong to any montage but the source. Checking just the montage table
    // would overlook references or signal types left behind by a creation that was undone in part.
    const QString others = QStringLiteral("montageID <> %1").arg(source);
    EXPECT_TRUE(clientRows(QStringLiteral("signalTypes"), {QStringLiteral("signalTypesID")}, others,
                           QStringLiteral("signalTypesID")).isEmpty());
    EXPECT_TRUE(clientRows(QStringLiteral("montageReferences"), {QStringLiteral("referenceID")}, others,
                           QStringLiteral("referenceID")).isEmpty());
    EXPECT_TRUE(clientRows(QStringLiteral("montageChains"), {QStringLiteral("montageChainID")}, others,
                           QStringLiteral("montageChainID")).isEmpty());
}

// A copy carries every row of its source, points its chains at its own references and signal
// types, is enabled and ordered last, and a second copy gets a name of its own.
TEST_P(MontageEditorEngines, CopyPointsToItsOwnRowsAndNeverRepeatsAName)
{
    // The orders 1 and 4 leave a gap, and the source is disabled. The copy is expected with order
    // 5, one above the highest and not the number of rows plus one, and enabled although its
    // source is not.
    montage(QStringLiteral("Other"), 1);
    const int source = montage(QStringLiteral("X"), 4, QStringLiteral("0"), QStringLiteral("long description"));
    const int eeg = signalType(source, QStringLiteral("EEG"), 70.0);
    const int ecg = signalType(source, QStringLiteral("ECG"), 700.0);
    const int cz = reference(source, QStringLiteral("Cz"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
    const int avg = reference(source, QStringLiteral("AVG"), QStringLiteral("Average reference"),
                              QStringLiteral("O1, O2"));
    chain(source, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("Fp1"), avg, eeg, QStringLiteral("255,0,0"));
    // This chain has a NULL reference and the next one the value 0. Both mean that there is no
    // reference, but the copy has to keep each as it was, so they appear below as an empty field
    // and as "0".
    chain(source, 1, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), QVariant(QVariant::Int), eeg);
    chain(source, 2, QStringLiteral("REFERENTIAL"), QStringLiteral("ECG1"), 0, ecg);
    chain(source, 3, QStringLiteral("REFERENTIAL"), QStringLiteral("O2"), cz, eeg);

    openEditor();
    // The model's columns are the identifier, the montage order, the deleted mark, the name, the
    // description and the enabled flag, numbered 0 to 5. The loop compares column 0, since the
    // position of the source depends on how the page sorts.
    int row = -1;
    for (int r = 0; r < editor->montagesModel->rowCount(); ++r)
        if (editor->montagesModel->record(r).value(0).toInt() == source)
            row = r;
    ASSERT_GE(row, 0);
    editor->montagesView->selectRow(row);
    editor->slot_duplicateSelectedMontageClicked();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    const int copy = editor->currentMontageID;
    EXPECT_NE(copy, source);
    EXPECT_EQ(editor->currentIndex(), 1);
    EXPECT_EQ(editor->montageChainsModel->rowCount(), 4);

    // The source is selected again, not the copy. The second name is therefore built from "X" a
    // second time, which makes "X_copy_2" and not a copy of the copy.
    editor->montagesView->selectRow(row);
    editor->slot_duplicateSelectedMontageClicked();
    const int secondCopy = editor->currentMontageID;
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // The editor's own check of the names has to accept what it just made, so the two copies and
    // the source count as three different montages.
    EXPECT_TRUE(editor->checkNewMontageValidity().isEmpty());
    closeConnections();

    EXPECT_EQ(clientRows(QStringLiteral("montages"),
                         {QStringLiteral("montageID"), QStringLiteral("montageName"),
                          QStringLiteral("montageDescription"), QStringLiteral("montageOrder"),
                          QStringLiteral("montageEnabled")},
                         QStringLiteral("montageID IN (%1, %2)").arg(copy).arg(secondCopy),
                         QStringLiteral("montageID")),
              (QStringList{QStringLiteral("%1|X_copy|long description|5|1").arg(copy),
                           QStringLiteral("%1|X_copy_2|long description|6|1").arg(secondCopy)}));

    for (int target : {copy, secondCopy}) {
        const QString mine = QStringLiteral("montageID = %1").arg(target);
        // The names stand in for the identifiers in the comparison below, because the identifiers
        // of the copied rows are given by the engine and cannot be written into the expectation.
        QMap<QString, QString> referenceIds;  // id -> name
        for (const QString &r : clientRows(QStringLiteral("montageReferences"),
                                           {QStringLiteral("referenceID"), QStringLiteral("referenceName")}, mine,
                                           QStringLiteral("referenceID")))
            referenceIds.insert(r.section(QLatin1Char('|'), 0, 0), r.section(QLatin1Char('|'), 1));
        QMap<QString, QString> typeIds;
        for (const QString &r : clientRows(QStringLiteral("signalTypes"),
                                           {QStringLiteral("signalTypesID"), QStringLiteral("signalType")}, mine,
                                           QStringLiteral("signalTypesID")))
            typeIds.insert(r.section(QLatin1Char('|'), 0, 0), r.section(QLatin1Char('|'), 1));
        // The count comes before the names are used: a copy with more or fewer than the two
        // references and two signal types of its source fails here.
        EXPECT_EQ(referenceIds.values().size(), 2);
        EXPECT_EQ(typeIds.values().size(), 2);

        QStringList chains;
        for (const QString &r : clientRows(QStringLiteral("montageChains"),
                                           {QStringLiteral("montageChainOrder"), QStringLiteral("montageChainType"),
                                            QStringLiteral("montageChainElectrodes"),
                                            QStringLiteral("montageChainReference"),
                                            QStringLiteral("montageChainSignalType"),
                                            QStringLiteral("montageChainColor")},
                                           mine, QStringLiteral("montageChainOrder"))) {
            // The fields are order, type, electrodes, reference, signal type and colour. With the
            // copy's AVG at 12 and its EEG at 7, "0|REFERENTIAL|Fp1|12|7|255,0,0" becomes
            // "0|REFERENTIAL|Fp1|AVG|EEG|255,0,0". A chain still pointing to the source's
            // reference would keep its number and fail the comparison.
            QStringList f = r.split(QLatin1Char('|'));
            // Identifiers of the copy's own rows shown by name; anything else stays a number.
            if (referenceIds.contains(f.at(3)))
                f[3] = referenceIds.value(f.at(3));
            // Each chain has to point to a signal type of its own montage. There is no exception
            // for 0 here, unlike for the reference, since every chain of the source has a signal
            // type.
            ASSERT_TRUE(typeIds.contains(f.at(4))) << r.toStdString();
            f[4] = typeIds.value(f.at(4));
            chains << f.join(QLatin1Char('|'));
        }
        EXPECT_EQ(chains, (QStringList{QStringLiteral("0|REFERENTIAL|Fp1|AVG|EEG|255,0,0"),
                                       QStringLiteral("1|BIPOLAR|Fp1,F3||EEG|1,2,3"),
                                       QStringLiteral("2|REFERENTIAL|ECG1|0|ECG|1,2,3"),
                                       QStringLiteral("3|REFERENTIAL|O2|Cz|EEG|1,2,3")}));
    }
}

// Rows another installation marked deleted stay deleted in the copy, so the viewer is handed the
// same montage under the copy's name: no chain, reference or signal type comes back to life.
TEST_P(MontageEditorEngines, CopyKeepsTheRowsMarkedDeletedOutOfTheMontage)
{
    // Four chains, each left out of the montage for another reason or kept: the first is whole,
    // the second is marked deleted itself, the third uses a deleted reference, and the fourth a
    // deleted signal type. One group is therefore expected in the XML.
    const int source = montage(QStringLiteral("X"), 1);
    const int eeg = signalType(source, QStringLiteral("EEG"), 70.0);
    const int emg = signalType(source, QStringLiteral("EMG"), 300.0);
    const int cz = reference(source, QStringLiteral("Cz"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
    const int avg = reference(source, QStringLiteral("AVG"), QStringLiteral("Average reference"),
                              QStringLiteral("O1, O2"));
    chain(source, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("Fp1"), cz, eeg);
    const int deletedChain = chain(source, 1, QStringLiteral("BIPOLAR"), QStringLiteral("O1,O2"), 0, eeg);
    chain(source, 2, QStringLiteral("REFERENTIAL"), QStringLiteral("F3"), avg, eeg);
    chain(source, 3, QStringLiteral("BIPOLAR"), QStringLiteral("X1,X2"), 0, emg);
    // The marks are set after the chains are stored, as another installation would set them later.
    // The chains that point to the marked rows keep their identifiers.
    exec(QStringLiteral("UPDATE montageChains SET montageChainDeleted = 1 WHERE montageChainID = ?"), {deletedChain});
    exec(QStringLiteral("UPDATE montageReferences SET referenceDeleted = 1 WHERE referenceID = ?"), {avg});
    exec(QStringLiteral("UPDATE signalTypes SET signalTypeDeleted = 1 WHERE signalTypesID = ?"), {emg});

    openEditor();
    editor->montagesView->selectRow(editor->rowOfId(editor->montagesModel, source));
    editor->slot_duplicateSelectedMontageClicked();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    editor.reset();

    std::map<QString, s_montage> documents;
    QString error;
    // The documents are read through the fixture's connection, by the same reader that supplies
    // the viewer, so the comparison is about what the viewer receives and not about the raw rows.
    ASSERT_TRUE(MontageReader::readMontageDocuments(fixture, false, documents, error)) << error.toStdString();
    ASSERT_EQ(documents.count(QStringLiteral("X")), 1u);
    // The copy is stored as "X_copy", and the reader hands a montage out with each underscore
    // shown as a blank.
    ASSERT_EQ(documents.count(QStringLiteral("X copy")), 1u);
    const QString original = documents.at(QStringLiteral("X")).montageXml;
    EXPECT_EQ(original.count(QStringLiteral("<Group ")), 1) << original.toStdString();
    // Apart from the name the two documents have to be equal, so a deleted row that came back in
    // the copy would show at once. The original is copied first because replace() changes the
    // string it is called on.
    EXPECT_EQ(documents.at(QStringLiteral("X copy")).montageXml,
              QString(original).replace(QStringLiteral("name=\"X\""), QStringLiteral("name=\"X copy\"")));
}

// Chains another installation numbered from 1, or with a gap, or a chain another viewer added
// meanwhile: a chain added to them takes an order of its own and is handed out beside every
// chain the montage has.
TEST_P(MontageEditorEngines, AChainAddedAfterOrdersWithAGapIsSentBesideTheOthers)
{
    // "another viewer": a chain that another viewer's editor adds to the montage while this
    // editor shows its chains, which this editor's table does not hold.
    const struct
    {
        // In all three cases the editor's table shows two chains, and 2 is an order that is
        // already taken: by the second chain in the first two cases, and in the third by the chain
        // that the other viewer adds. An order taken from the number of rows shown would therefore
        // collide in each case.
        const char *what;
        int orders[2];
        bool another;
    } cases[] = {{"numbered from 1", {1, 2}, false}, {"gap", {0, 2}, false}, {"another viewer", {0, 1}, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases of the loop use one database, so the rows of the case before are removed
        // first, and the montage can have the name "M" every time.
        for (const char *table : {"montageChains", "montageReferences", "signalTypes", "montages"})
            exec(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
        const int id = montage(QStringLiteral("M"), 1);
        const int eeg = signalType(id, QStringLiteral("EEG"), 70.0);
        chain(id, c.orders[0], QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, eeg);
        chain(id, c.orders[1], QStringLiteral("BIPOLAR"), QStringLiteral("F3,C3"), 0, eeg);

        openEditor();
        // Sets the current montage directly and then opens its chains, which stands in for
        // selecting it in the list and pressing the edit button.
        editor->currentMontageID = id;
        editor->openChainsOfCurrentMontage();
        // Stored after the chain page has read its rows, so the editor can learn of the order 2
        // just from the database.
        if (c.another)
            chain(id, 2, QStringLiteral("BIPOLAR"), QStringLiteral("C3,P3"), 0, eeg);
        editor->slot_addMontageChainClicked();
        // The columns of this model are the identifier, the montage, the order, the deleted mark,
        // the type, the electrodes, the reference, the signal type and the colour, numbered 0 to
        // 8. The tests address them by these numbers.
        QSqlTableModel *chains = editor->montageChainsModel;
        // Four rows in the third case show that the table is read again when a chain is added,
        // since the other viewer's chain is then listed as well.
        ASSERT_EQ(chains->rowCount(), c.another ? 4 : 3) << messages.join(QLatin1Char('\n')).toStdString();
        // The new chain is found by its empty electrodes, because its position in the table
        // follows from the order it was given, and that is what the test leaves open.
        int added = -1;
        for (int r = 0; r < chains->rowCount(); ++r)
            if (chains->record(r).value(5).toString().isEmpty())
                added = r;
        ASSERT_GE(added, 0);
        // The electrodes are filled in so that the chain can be recognised in the XML. The editor
        // is destroyed afterwards, and the document is read through the fixture's connection.
        ASSERT_TRUE(chains->setData(chains->index(added, 5), QStringLiteral("O1,O2")));
        editor.reset();

        std::map<QString, s_montage> documents;
        QString error;
        ASSERT_TRUE(MontageReader::readMontageDocuments(fixture, false, documents, error)) << error.toStdString();
        ASSERT_EQ(documents.count(QStringLiteral("M")), 1u);
        const QString xml = documents.at(QStringLiteral("M")).montageXml;
        QStringList sent{QStringLiteral("Fp1,F3"), QStringLiteral("F3,C3"), QStringLiteral("O1,O2")};
        if (c.another)
            sent << QStringLiteral("C3,P3");
        // Each chain has to be in the document with its own electrodes. Two chains that shared an
        // order would show here if one of them were lost on the way out.
        for (const QString &electrodes : sent)
            EXPECT_TRUE(xml.contains(QStringLiteral("electrodeType=\"EEG\">") + electrodes
                                     + QStringLiteral("</Group>")))
                << electrodes.toStdString() << "\n"
                << xml.toStdString();
        messages.clear();
    }
}

// A montage whose last signal type named EEG is one another installation marked deleted: a chain
// added to it takes the EEG signal type the montage still has and is handed out with the others.
TEST_P(MontageEditorEngines, AChainAddedTakesAnEegSignalTypeNotMarkedDeleted)
{
    const int id = montage(QStringLiteral("M"), 1);
    // The two EEG rows differ in their identifiers and scalings. The marked one is stored later,
    // so a search that takes the last row named EEG without looking at the mark would pick it.
    const int eeg = signalType(id, QStringLiteral("EEG"), 70.0);
    const int marked = signalType(id, QStringLiteral("EEG"), 50.0);
    exec(QStringLiteral("UPDATE signalTypes SET signalTypeDeleted = 1 WHERE signalTypesID = ?"), {marked});
    chain(id, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, eeg);

    openEditor();
    editor->currentMontageID = id;
    editor->openChainsOfCurrentMontage();
    editor->slot_addMontageChainClicked();
    QSqlTableModel *chains = editor->montageChainsModel;
    ASSERT_EQ(chains->rowCount(), 2) << messages.join(QLatin1Char('\n')).toStdString();
    // Column 7 holds the identifier of the signal type. It has to be the first EEG row, the one
    // without the mark.
    EXPECT_EQ(chains->record(1).value(7).toInt(), eeg);
    ASSERT_TRUE(chains->setData(chains->index(1, 5), QStringLiteral("O1,O2")));
    editor.reset();

    std::map<QString, s_montage> documents;
    QString error;
    ASSERT_TRUE(MontageReader::readMontageDocuments(fixture, false, documents, error)) << error.toStdString();
    ASSERT_EQ(documents.count(QStringLiteral("M")), 1u);
    const QString xml = documents.at(QStringLiteral("M")).montageXml;
    // The chain appears in the document because its signal type is still valid. Had it been given
    // the marked one, it would be left out, as the test of copied deleted rows shows.
    EXPECT_TRUE(xml.contains(QStringLiteral("electrodeType=\"EEG\">O1,O2</Group>"))) << xml.toStdString();
}

// Dragging rows rewrites the orders 0 .. n-1 in the order shown; chains are found by their own
// identifiers, so orders with gaps reorder correctly, and a renumbering closes the gaps.
TEST_P(MontageEditorEngines, ReorderWritesTheVisualOrderAndChainOrdersStayGapFree)
{
    // The identifiers are collected in the order M1 to M5, and the montages are stored with the
    // orders 1 to 5. After the move the orders have to be 0 to 4, so every stored value may change
    // and not just that of the moved row.
    QList<int> ids;
    for (int i = 1; i <= 5; ++i)
        ids << montage(QStringLiteral("M%1").arg(i), i);
    const int sig = signalType(ids.at(0), QStringLiteral("EEG"), 70.0);
    // The orders 0, 2 and 5 leave gaps, so a chain's order differs from its row number. Writing by
    // position alone would reach the wrong chain or none.
    const int a = chain(ids.at(0), 0, QStringLiteral("BIPOLAR"), QStringLiteral("A1,A2"), 0, sig);
    const int b = chain(ids.at(0), 2, QStringLiteral("BIPOLAR"), QStringLiteral("B1,B2"), 0, sig);
    const int c = chain(ids.at(0), 5, QStringLiteral("BIPOLAR"), QStringLiteral("C1,C2"), 0, sig);
    // A chain of another montage with order 0. The reorder and the renumbering of the first
    // montage have to leave it alone, which the last comparison confirms.
    const int other = chain(ids.at(1), 0, QStringLiteral("BIPOLAR"), QStringLiteral("O1,O2"), 0, sig);

    openEditor();
    // The third of five montages to the top.
    editor->montagesView->verticalHeader()->moveSection(2, 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // The rows are read in the order on the screen: the header translates each visible position
    // into a row of the model, whether or not the model itself has been sorted again by then.
    QStringList shown;
    for (int r = 0; r < editor->montagesModel->rowCount(); ++r)
        shown << editor->montagesModel->record(editor->montagesView->verticalHeader()->logicalIndex(r))
                     .value(3)
                     .toString();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("M3"), QStringLiteral("M1"), QStringLiteral("M2"),
                                  QStringLiteral("M4"), QStringLiteral("M5")}));

    // The last chain (order 5) to the top.
    editor->currentMontageID = ids.at(0);
    editor->openChainsOfCurrentMontage();
    ASSERT_EQ(editor->montageChainsModel->rowCount(), 3);
    // The chains then have the orders 0 for the third, 1 for the first and 2 for the second. Row 0
    // of the model, read again after the move, has to be the moved chain.
    editor->montageChainsView->verticalHeader()->moveSection(2, 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(editor->montageChainsModel->record(0).value(0).toInt(), c);

    // A deleted chain leaves a gap; the renumbering closes it in the order shown.
    {
        // The deletion goes past the editor's own delete function, which would close the gap by
        // itself. The block ends the query before the renumbering runs on the same connection.
        QSqlQuery remove(editor->montageChainsModel->database());
        ASSERT_TRUE(remove.prepare(QStringLiteral("DELETE FROM montageChains WHERE montageChainID = ?")));
        remove.addBindValue(a);
        ASSERT_TRUE(remove.exec());
    }
    QString error;
    // After the deletion the orders are 0 and 2. The renumbering keeps the sequence and makes them
    // 0 and 1, which is what the client reads below.
    EXPECT_TRUE(editor->renumberMontageChains(ids.at(0), error)) << error.toStdString();
    closeConnections();

    EXPECT_EQ(clientRows(QStringLiteral("montages"), {QStringLiteral("montageName"), QStringLiteral("montageOrder")},
                         QString(), QStringLiteral("montageOrder")),
              (QStringList{QStringLiteral("M3|0"), QStringLiteral("M1|1"), QStringLiteral("M2|2"),
                           QStringLiteral("M4|3"), QStringLiteral("M5|4")}));
    EXPECT_EQ(clientRows(QStringLiteral("montageChains"),
                         {QStringLiteral("montageChainID"), QStringLiteral("montageChainOrder")}, QString(),
                         QStringLiteral("montageChainID")),
              (QStringList{QStringLiteral("%1|1").arg(b), QStringLiteral("%1|0").arg(c),
                           QStringLiteral("%1|0").arg(other)}));
}

// A reorder whose later write the engine refuses changes no order at all.
TEST_P(MontageEditorEngines, FailedReorderChangesNoOrder)
{
    // With the orders 0, 5 and 6, no stored row violates the constraint added below. Moving C to
    // the top means C 0, A 1 and B 2, and the last of these writes is refused.
    const int a = montage(QStringLiteral("A"), 0);
    const int b = montage(QStringLiteral("B"), 5);
    const int c = montage(QStringLiteral("C"), 6);
    const int sig = signalType(a, QStringLiteral("EEG"), 70.0);
    // The same plan for the chains: the orders 0, 1 and 5 are allowed, and moving the third to the
    // top needs order 2 for the second chain.
    const int first = chain(a, 0, QStringLiteral("BIPOLAR"), QStringLiteral("A1,A2"), 0, sig);
    const int second = chain(a, 1, QStringLiteral("BIPOLAR"), QStringLiteral("B1,B2"), 0, sig);
    const int third = chain(a, 5, QStringLiteral("BIPOLAR"), QStringLiteral("C1,C2"), 0, sig);
    // The third position is refused: the first two writes of each reorder succeed.
    exec(QStringLiteral("ALTER TABLE montages ADD CONSTRAINT qx_no_order_two CHECK (montageOrder <> 2)"));
    exec(QStringLiteral("ALTER TABLE montageChains ADD CONSTRAINT qx_no_chain_two CHECK (montageChainOrder <> 2)"));

    openEditor();
    editor->montagesView->verticalHeader()->moveSection(2, 0);
    editor->currentMontageID = a;
    editor->openChainsOfCurrentMontage();
    editor->montageChainsView->verticalHeader()->moveSection(2, 0);
    // One message for each reorder that failed, the first from the montage page and the second
    // from the chain page.
    EXPECT_EQ(messages.size(), 2);
    for (const QString &m : messages)
        EXPECT_TRUE(m.startsWith(QStringLiteral("Montage editor: error|Unable to save data to database!")))
            << m.toStdString();
    // The views show the stored order again.
    EXPECT_EQ(editor->montagesView->verticalHeader()->logicalIndex(0), 0);
    EXPECT_EQ(editor->montageChainsModel->record(0).value(0).toInt(), first);
    closeConnections();

    // Every order has to be as it was at the start, including those whose new value the engine had
    // already accepted before the refusal.
    EXPECT_EQ(clientRows(QStringLiteral("montages"), {QStringLiteral("montageID"), QStringLiteral("montageOrder")},
                         QString(), QStringLiteral("montageID")),
              (QStringList{QStringLiteral("%1|0").arg(a), QStringLiteral("%1|5").arg(b),
                           QStringLiteral("%1|6").arg(c)}));
    EXPECT_EQ(clientRows(QStringLiteral("montageChains"),
                         {QStringLiteral("montageChainID"), QStringLiteral("montageChainOrder")}, QString(),
                         QStringLiteral("montageChainID")),
              (QStringList{QStringLiteral("%1|0").arg(first), QStringLiteral("%1|1").arg(second),
                           QStringLiteral("%1|5").arg(third)}));
}

// A reorder whose commit the embedded engine refuses is reported and stores no order. The tables
// go on storing the user's edits after it, also a table whose write was prepared before (the
// connection is opened again after the refused commit).
TEST_P(MontageEditorEngines, EditsAfterARefusedCommitAreStored)
{
    if (kind != Kind::Firebird)
        GTEST_SKIP() << "the embedded engine is the one made to refuse a commit";
    const int a = montage(QStringLiteral("A"), 0);
    const int sig = signalType(a, QStringLiteral("EEG"), 70.0);
    // The chains start with the orders 0 and 1. Moving the second to the top gives it order 0,
    // which is exactly the condition the refusing statements below are made for.
    const int first = chain(a, 0, QStringLiteral("BIPOLAR"), QStringLiteral("A1,A2"), 0, sig);
    const int second = chain(a, 1, QStringLiteral("BIPOLAR"), QStringLiteral("B1,B2"), 0, sig);
    // The second chain moved to the top is refused.
    for (const QString &statement : refusingCommits(
             QStringLiteral("montageChains"),
             QStringLiteral("NEW.montageChainID = %1 AND NEW.montageChainOrder = 0").arg(second)))
        exec(statement);

    openEditor();
    QSqlTableModel *montages = editor->montagesModel;
    // This first edit makes the model prepare and run an update on the connection as it is before
    // the refusal. The same cell is edited again afterwards, which shows that the statement
    // prepared here does not stand in the way.
    ASSERT_TRUE(montages->setData(montages->index(editor->rowOfId(montages, a), 4), QStringLiteral("before")))
        << montages->lastError().text().toStdString();
    editor->currentMontageID = a;
    editor->openChainsOfCurrentMontage();
    editor->montageChainsView->verticalHeader()->moveSection(1, 0);
    // The message carries the engine's own reason after the editor's text, so the user learns why
    // nothing was saved.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Montage editor: error|Unable to save data to database!")) &&
                messages.first().contains(QStringLiteral("write refused")))
        << messages.first().toStdString();

    // The row is looked up again for the second edit, because the tables may have been read anew
    // after the refused commit.
    EXPECT_TRUE(montages->setData(montages->index(editor->rowOfId(montages, a), 4), QStringLiteral("after")))
        << montages->lastError().text().toStdString();
    QSqlTableModel *chains = editor->montageChainsModel;
    EXPECT_TRUE(chains->setData(chains->index(editor->rowOfId(chains, first), 5), QStringLiteral("X1,X2")))
        << chains->lastError().text().toStdString();
    closeConnections();

    EXPECT_EQ(clientRows(QStringLiteral("montages"), {QStringLiteral("montageID"), QStringLiteral("montageDescription")},
                         QString(), QStringLiteral("montageID")),
              QStringList{QStringLiteral("%1|after").arg(a)});
    // The orders are the ones from before the move, while the electrodes typed after it are
    // stored: the refused reorder left no trace and did not stop the later edit.
    EXPECT_EQ(clientRows(QStringLiteral("montageChains"),
                         {QStringLiteral("montageChainID"), QStringLiteral("montageChainOrder"),
                          QStringLiteral("montageChainElectrodes")},
                         QString(), QStringLiteral("montageChainID")),
              (QStringList{QStringLiteral("%1|0|X1,X2").arg(first), QStringLiteral("%1|1|B1,B2").arg(second)}));
}

// The six checks read the stored rows of the montage being edited and name the first problem.
TEST_P(MontageEditorEngines, ValidityChecksFindTheFirstProblemOfTheStoredRows)
{
    using Check = QString (TestMontageEditor::*)();
    // One case is a check, the rows it is to judge and the text it has to return. An empty text
    // stands for a montage without a finding.
    struct Case
    {
        const char *what;
        Check check;
        // Gets the fixture as an argument, so the functions in the list need no capture. They run
        // later, in the loop, with the identifier of the montage made for the case.
        std::function<void(MontageEditorEngines *, int)> rows;
        QString expected;
    };
    const QString txt = QStringLiteral("REFERENTIAL");
    // Each case stores its rows in a montage of its own, so the cases do not disturb each other
    // and need no clean-up. The identifiers given for references and signal types are mostly
    // invented, which shows that the checks look at the stored value and not at the row it would
    // name.
    const QList<Case> cases{
        {"no rows", &TestMontageEditor::checkMontageChainValidity, [](MontageEditorEngines *, int) {}, QString()},
        {"empty chain type", &TestMontageEditor::checkMontageChainValidity,
         [](MontageEditorEngines *t, int m) { t->chain(m, 0, QString(), QStringLiteral("Fp1"), 0, 1); },
         QStringLiteral("'Chain type' should not be empty for any defined montage chain!")},
        {"empty electrodes", &TestMontageEditor::checkMontageChainValidity,
         [](MontageEditorEngines *t, int m) { t->chain(m, 0, QStringLiteral("BIPOLAR"), QString(), 0, 1); },
         QStringLiteral("'Electrodes' should not be empty for any defined montage chain!")},
        {"referential without reference", &TestMontageEditor::checkMontageChainValidity,
         [](MontageEditorEngines *t, int m) { t->chain(m, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("ecg1"), 0, 1); },
         QStringLiteral("Warning: 'References' should not be empty for any defined referential montage chain! "
                        "Do you want to correct this?")},
        {"referential ECG without reference", &TestMontageEditor::checkMontageChainValidity,
         [](MontageEditorEngines *t, int m) {
             // A referential ECG chain with a NULL reference passes without the warning. The
             // second chain has its type in small letters and a reference of 7, for which no row
             // is stored in this montage, and passes too.
             t->chain(m, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("ECG1,ECG2"), QVariant(QVariant::Int), 1);
             t->chain(m, 1, QStringLiteral("referential"), QStringLiteral("Fp1"), 7, 1);
         },
         QString()},
        {"reference on a bipolar chain", &TestMontageEditor::checkMontageChainValidity,
         [](MontageEditorEngines *t, int m) { t->chain(m, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1"), 3, 1); },
         QStringLiteral("If you define a Reference, 'Chain type' must be 'Referential'!")},
        {"no signal type", &TestMontageEditor::checkMontageChainValidity,
         [](MontageEditorEngines *t, int m) {
             // The signal type is a typed NULL here. The test with 300 chains uses 0 for the same
             // finding, so both count as no signal type.
             t->chain(m, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1"), 0, QVariant(QVariant::Int));
         },
         QStringLiteral("'Signal type' should not be empty for any defined montage chain!")},
        {"tab in electrodes", &TestMontageEditor::checkMontageChainValidity,
         [](MontageEditorEngines *t, int m) { t->chain(m, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,\tF3"), 0, 1); },
         QStringLiteral("'Electrodes' may only contain ASCII characters.\nPlease correct this.")},
        {"umlaut in electrodes", &TestMontageEditor::checkMontageChainValidity,
         [](MontageEditorEngines *t, int m) { t->chain(m, 0, QStringLiteral("BIPOLAR"), QStringLiteral("F\u00e43"), 0, 1); },
         QStringLiteral("'Electrodes' may only contain ASCII characters.\nPlease correct this.")},
        {"single electrode list", &TestMontageEditor::checkReferenceElectrodesValidity,
         [](MontageEditorEngines *t, int m) {
             // The first row is in order, so the check has to go on to the second one. That row
             // has its type in mixed case, and the comma after "Cz" alone already makes it a list.
             t->reference(m, QStringLiteral("ok"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
             t->reference(m, QStringLiteral("list"), QStringLiteral("single ELECTRODE"), QStringLiteral("Cz,"));
         },
         QStringLiteral("If 'Type' is 'Single electrode', 'Electrodes' should not contain a list!")},
        {"empty reference electrodes", &TestMontageEditor::checkReferenceElectrodesValidity,
         [](MontageEditorEngines *t, int m) { t->reference(m, QStringLiteral("r"), QStringLiteral("Average reference"), QString()); },
         QStringLiteral("'Electrodes' should not be empty for any defined reference!")},
        {"line break in reference electrodes", &TestMontageEditor::checkReferenceElectrodesValidity,
         [](MontageEditorEngines *t, int m) {
             // A line break is refused with the ASCII message, as the tab is in the chain case
             // above, so control characters are not accepted as part of an electrode list.
             t->reference(m, QStringLiteral("r"), QStringLiteral("Average reference"), QStringLiteral("O1,\nO2"));
         },
         QStringLiteral("'Electrodes' may only contain ASCII characters.\nPlease correct it.")},
        {"repeated reference name", &TestMontageEditor::checkReferencesNamesValidity,
         [](MontageEditorEngines *t, int m) {
             // "Avg" is not a repetition of "AVG", since names that differ in case are different
             // names. The finding comes from the third row.
             t->reference(m, QStringLiteral("AVG"), QStringLiteral("Average reference"), QStringLiteral("O1"));
             t->reference(m, QStringLiteral("Avg"), QStringLiteral("Average reference"), QStringLiteral("O1"));
             t->reference(m, QStringLiteral("AVG"), QStringLiteral("Average reference"), QStringLiteral("O1"));
         },
         QStringLiteral("Reference name 'AVG' already exists in the database! Please define another name for your "
                        "montage reference!")},
        {"empty reference name", &TestMontageEditor::checkReferencesNamesValidity,
         [](MontageEditorEngines *t, int m) { t->reference(m, QString(), QStringLiteral("Average reference"), QStringLiteral("O1")); },
         QStringLiteral("No reference name should be empty!")},
        // The montage module reads a reference's name and a chain's Reference without the blanks
        // around them: AVG and "AVG " would be one average, of the electrodes of one of them,
        // and a name of blanks would be no reference at all.
        {"reference names alike but for blanks", &TestMontageEditor::checkReferencesNamesValidity,
         [](MontageEditorEngines *t, int m) {
             t->reference(m, QStringLiteral("AVG"), QStringLiteral("Average reference"), QStringLiteral("O1, O2"));
             // The message quotes the name as stored, with its blank at the end, although the
             // comparison leaves blanks at the ends out. "AVG " is therefore the row the check
             // objects to, and "AVG" the one it was compared with.
             t->reference(m, QStringLiteral("AVG "), QStringLiteral("Average reference"), QStringLiteral("F3, F4"));
         },
         QStringLiteral("Reference name 'AVG ' already exists in the database! Please define another name for your "
                        "montage reference!")},
        {"reference name of blanks", &TestMontageEditor::checkReferencesNamesValidity,
         [](MontageEditorEngines *t, int m) { t->reference(m, QStringLiteral("  "), QStringLiteral("Average reference"), QStringLiteral("O1")); },
         QStringLiteral("No reference name should be empty!")},
        {"NULL scaling", &TestMontageEditor::checkScalingValidity,
         [](MontageEditorEngines *t, int m) {
             t->signalType(m, QStringLiteral("EEG"), 70.0);
             // A NULL scaling is reported with the text for 0. The row before it has a valid
             // scaling, so it is the second row that gives the finding.
             t->signalType(m, QStringLiteral("ECG"), QVariant(QVariant::Double));
         },
         QStringLiteral("'Scaling' should not be 0 for any defined signal type!")},
        {"valid scaling", &TestMontageEditor::checkScalingValidity,
         [](MontageEditorEngines *t, int m) { t->signalType(m, QStringLiteral("EEG"), 0.5); }, QString()},
        {"repeated signal type", &TestMontageEditor::checkSignalTypesValidity,
         [](MontageEditorEngines *t, int m) {
             // Stored are "EEG", "eeg", "EEG" and an empty text. The type in small letters is no
             // repetition, the third row is, and it is reported before the check reaches the empty
             // fourth.
             t->signalType(m, QStringLiteral("EEG"), 70.0);
             t->signalType(m, QStringLiteral("eeg"), 70.0);
             t->signalType(m, QStringLiteral("EEG"), 70.0);
             t->signalType(m, QString(), 70.0);
         },
         QStringLiteral("Signal type 'EEG' already exists in the database! Please define another signal type!")},
        {"empty signal type", &TestMontageEditor::checkSignalTypesValidity,
         [](MontageEditorEngines *t, int m) { t->signalType(m, QString(), 70.0); },
         QStringLiteral("No signal type should be empty!")},
    };
    // Rows of another montage never count.
    const int unrelated = montage(QStringLiteral("Unrelated"), 1);
    chain(unrelated, 0, QString(), QString(), 9, 0);
    reference(unrelated, QString(), QString(), QString());
    signalType(unrelated, QString(), QVariant(QVariant::Double));

    openEditor();
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        // The names and orders rise with the case number, so no montage clashes with another one.
        const int m = montage(QStringLiteral("Case %1").arg(i), 10 + i);
        c.rows(this, m);
        // The checks read the database for the current montage, so setting the identifier is
        // enough. No page is opened and no table model is filled for the case.
        editor->currentMontageID = m;
        // Calls the check through the pointer stored in the case. The result is compared whole, so
        // the wording of a finding is pinned as well.
        EXPECT_EQ((editor.get()->*c.check)(), c.expected) << c.what;
    }
    // No montage opened yet: the per-montage checks find nothing.
    editor->currentMontageID = -1;
    EXPECT_EQ(editor->checkMontageChainValidity(), QString());
    EXPECT_EQ(editor->checkSignalTypesValidity(), QString());
}

TEST_P(MontageEditorEngines, MontageNameCheckRefusesEmptyRepeatedAndReservedNames)
{
    struct Case
    {
        // The names are stored in this sequence with the orders 1, 2, 3 and so on, so the last one
        // is the row whose name the check meets last.
        QStringList names;
        QString expected;
    };
    // A name of blanks passes here, unlike a reference name of blanks, and so do "AVG" and "Avg"
    // side by side. In the second case the montages hold both a repeated and an empty name, and
    // the empty one is reported although it is stored last.
    const QList<Case> cases{
        {{QStringLiteral("AVG"), QStringLiteral("Avg"), QStringLiteral("   ")}, QString()},
        // An empty name, not a missing one: the column refuses NULL.
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A"), QString(QLatin1String(""))},
         QStringLiteral("An empty montage name is not allowed! Please name each montage!")},
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("B")},
         QStringLiteral("Montage name 'B' already exists in the database! Please define another name for your "
                        "montage!")},
        // The viewer shows "_" as a blank and takes a montage by the name it shows: A_B and A B
        // would be handed out as one montage with the chains of both.
        {{QStringLiteral("A_B"), QStringLiteral("C"), QStringLiteral("A B")},
         QStringLiteral("Montage name 'A B' already exists in the database! Please define another name for your "
                        "montage!")},
        {{QStringLiteral("A"), QStringLiteral("RECORDED")},
         QStringLiteral("Montage name 'Recorded' is not allowed, because this name is used internally. Please "
                        "define another name for your montage!")},
        // The views ask the processing modules for the recorded channels by the montage name NONE:
        // a montage of that name would show the recording as recorded. None is a name like any other.
        {{QStringLiteral("A"), QStringLiteral("NONE")},
         QStringLiteral("Montage name 'NONE' is not allowed, because this name is used internally. Please define "
                        "another name for your montage!")},
        {{QStringLiteral("A"), QStringLiteral("None")}, QString()},
    };
    // One editor serves all cases. The check reads the stored names each time, so the editor need
    // not be opened again when the montages are replaced.
    openEditor();
    for (const Case &c : cases) {
        // The names of the case before would otherwise count as repetitions, since the check looks
        // at all montages and not just at the current one.
        exec(QStringLiteral("DELETE FROM montages"));
        int order = 0;
        for (const QString &name : c.names)
            montage(name, ++order);
        EXPECT_EQ(editor->checkNewMontageValidity(), c.expected) << c.names.join(QLatin1Char('/')).toStdString();
    }
}

// A new montage and a copy are named apart from every montage as the viewer shows its name ("_"
// as a blank), so each goes out as a montage of its own.
TEST_P(MontageEditorEngines, NewAndCopiedNamesDifferFromEveryShownName)
{
    // "X copy" and "New montage 2" are stored with blanks. The names the editor would build,
    // "X_copy" and "New montage_2", differ from them as texts but are shown the same, so the next
    // free numbers are expected.
    const int source = montage(QStringLiteral("X"), 1);
    const int eeg = signalType(source, QStringLiteral("EEG"), 70.0);
    chain(source, 1, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, eeg);
    // This montage has a chain of its own, O1,O2, while the source has Fp1,F3. If the copy went
    // out under the same shown name, both chains would turn up in one document, which the end of
    // the test rules out.
    const int shown = montage(QStringLiteral("X copy"), 2);
    chain(shown, 0, QStringLiteral("BIPOLAR"), QStringLiteral("O1,O2"), 0,
          signalType(shown, QStringLiteral("EEG"), 70.0));
    montage(QStringLiteral("New montage 2"), 2);

    openEditor();
    ASSERT_TRUE(editor->insertRowMontagesTable());
    const int added = editor->currentMontageID;
    // Looked up after the insertion, because the new montage has changed the rows of the table.
    // The same goes for the two rows looked up once the copy exists.
    const int row = editor->rowOfId(editor->montagesModel, source);
    ASSERT_GE(row, 0);
    editor->montagesView->selectRow(row);
    editor->slot_duplicateSelectedMontageClicked();
    const int copy = editor->currentMontageID;
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(editor->checkNewMontageValidity(), QString());

    const int rowOfAdded = editor->rowOfId(editor->montagesModel, added);
    const int rowOfCopy = editor->rowOfId(editor->montagesModel, copy);
    ASSERT_GE(rowOfAdded, 0);
    ASSERT_GE(rowOfCopy, 0);
    // Column 3 holds the name as stored, with its underscore. The blank that the viewer shows
    // appears just in the montages handed out.
    EXPECT_EQ(editor->montagesModel->record(rowOfAdded).value(3).toString(), QStringLiteral("New montage_3"));
    EXPECT_EQ(editor->montagesModel->record(rowOfCopy).value(3).toString(), QStringLiteral("X_copy_2"));

    // The montage already named "X copy" goes out with its own chain only.
    MontageReader reader;
    reader.connectionArgs = args;
    ASSERT_TRUE(reader.readMontages(false));
    ASSERT_EQ(reader.montageMap.count(QStringLiteral("X copy")), 1u);
    const QString xml = reader.montageMap.at(QStringLiteral("X copy")).montageXml;
    // A single group shows that no other montage was merged into this one under the shared name,
    // and the next line that the group is the montage's own.
    EXPECT_EQ(xml.count(QStringLiteral("<Group ")), 1) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral(">O1,O2</Group>"))) << xml.toStdString();
}

// A montage of 300 chains: every row is fetched, so a problem in the last one is found.
TEST_P(MontageEditorEngines, ChainCheckSeesEveryRowOfALargeMontage)
{
    const int m = montage(QStringLiteral("Large"), 1);
    const int sig = signalType(m, QStringLiteral("EEG"), 70.0);
    // 299 valid chains with the orders 0 to 298. The check is run once on them alone, so the
    // finding afterwards can come from nothing but the chain added last.
    for (int i = 0; i < 299; ++i)
        chain(m, i, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, sig);
    openEditor();
    editor->currentMontageID = m;
    EXPECT_EQ(editor->checkMontageChainValidity(), QString());
    // A signal type of 0 with order 299, the last row the check gets to see. Reading just a first
    // portion of the rows would miss it.
    chain(m, 299, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, 0);
    EXPECT_EQ(editor->checkMontageChainValidity(),
              QStringLiteral("'Signal type' should not be empty for any defined montage chain!"));
}

// The montages go out as the montage map the views apply: a new montage arrives with its
// default chain shown as EEG, first with "Recorded" as the current montage, after a close as an
// update.
TEST_P(MontageEditorEngines, MontagesAreSentWithTheNewMontageAsEeg)
{
    openEditor();
    editor->slot_createNewMontageClicked();
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    // Each entry keeps the montages, the name of the montage to be shown and whether this is an
    // update. The map is copied, so it stays valid after the signal has returned.
    QList<std::tuple<std::map<QString, s_montage>, QString, bool>> sent;
    ASSERT_TRUE(QObject::connect(editor.get(), &MontageEditor::sig_initMontages,
                                 [&sent](std::map<QString, s_montage> map, QString act, bool update) {
                                     sent << std::make_tuple(map, act, update);
                                 }));
    // The argument says whether this is an update. Without it "Recorded" is named as the current
    // montage; with it the name is empty, which leaves the choice of the montage to the receiver.
    editor->createMontageXMLs(false);
    editor->createMontageXMLs(true);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(std::get<1>(sent.at(0)), QStringLiteral("Recorded"));
    EXPECT_FALSE(std::get<2>(sent.at(0)));
    EXPECT_EQ(std::get<1>(sent.at(1)), QString());
    EXPECT_TRUE(std::get<2>(sent.at(1)));
    const auto &map = std::get<0>(sent.at(1));
    ASSERT_EQ(map.size(), 1u);
    // Stored as "New montage_0" and keyed here by the name as it is shown.
    ASSERT_EQ(map.count(QStringLiteral("New montage 0")), 1u);
    const QString xml = map.at(QStringLiteral("New montage 0")).montageXml;
    EXPECT_TRUE(xml.contains(QStringLiteral("<ElecType name=\"EEG\" scaling_uPerCm=\"70\"/>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("electrodeType=\"EEG\">Fz,Pz,Cz</Group>"))) << xml.toStdString();
    // The new montage does have an ECG signal type row, but none of its chains uses it, and it is
    // expected to stay out of the document.
    EXPECT_FALSE(xml.contains(QStringLiteral("ECG"))) << xml.toStdString();
}

// A chain of a new montage made referential and left without a reference, once the user has
// gone past the warning, is sent with the montage: the default chain as well as an added one.
TEST_P(MontageEditorEngines, AReferentialChainLeftWithoutAReferenceIsSent)
{
    const struct
    {
        // The label for failure messages, whether a second chain is added, and the electrodes by
        // which the changed chain is recognised. The first case changes the chain that comes with
        // every new montage.
        const char *what;
        bool added;
        const char *electrodes;
    } cases[] = {{"default chain", false, "Fz,Pz,Cz"}, {"added chain", true, "O1,O2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        openEditor();
        std::map<QString, s_montage> sent;
        ASSERT_TRUE(QObject::connect(editor.get(), &MontageEditor::sig_initMontages,
                                     [&sent](std::map<QString, s_montage> map, QString, bool) { sent = map; }));
        editor->show();
        // Waits until the window is really shown, since clicks and focus depend on that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        QTest::mouseClick(editor->button("createNewMontage"), Qt::LeftButton);
        ASSERT_EQ(editor->currentIndex(), 1) << messages.join(QLatin1Char('\n')).toStdString();
        // The name is read from the page and not assumed: the montage of the first case is still
        // stored during the second, so the number at the end differs. Underscores are turned into
        // blanks to match the key in the map that is sent.
        const QString name = editor->montageNameOnMontageChains->text().replace(QLatin1Char('_'), QLatin1Char(' '));
        QSqlTableModel *chains = editor->montageChainsModel;
        if (c.added) {
            QTest::mouseClick(editor->button("addMontageChain"), Qt::LeftButton);
            ASSERT_EQ(chains->rowCount(), 2);
            ASSERT_TRUE(chains->setData(chains->index(1, 5), QString::fromLatin1(c.electrodes)));
        }
        // Takes the last row, which is row 0 for the default chain and row 1 when a chain was
        // added. The reference stays as it is, so the chain meets the condition for the warning.
        ASSERT_TRUE(chains->setData(chains->index(chains->rowCount() - 1, 4), QStringLiteral("REFERENTIAL")));
        questions.clear();
        // The question asks whether the user wants to correct the chain, so No means that it stays
        // as it is and the window closes.
        answer = QMessageBox::No;
        QTest::mouseClick(editor->button("closeMontageChains"), Qt::LeftButton);
        EXPECT_FALSE(editor->isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
        // One question for one chain, although in the second case the montage of the first, with
        // the same kind of chain, is still stored. The check looks at the montage being edited.
        EXPECT_EQ(questions.size(), 1);
        ASSERT_EQ(sent.count(name), 1u) << name.toStdString();
        const QString xml = sent.at(name).montageXml;
        // The reference attribute is present but empty. A chain dropped for its lack of a
        // reference, or one turned bipolar, would not match this text.
        EXPECT_TRUE(xml.contains(QStringLiteral("<Group Type=\"referential\" Reference=\"\" Color=\"150, 0, 50\" "
                                                "electrodeType=\"EEG\">")
                                 + QString::fromLatin1(c.electrodes) + QStringLiteral("</Group>")))
            << xml.toStdString();
        editor.reset();
        messages.clear();
    }
}

// The editor's pages as a user goes through them: opening a montage, adding a chain, a
// reference and a signal type, storing the typed name, and every page guarded by its checks.
TEST_P(MontageEditorEngines, PagesOpenAddStoreAndAreGuardedByTheirChecks)
{
    const int mine = montage(QStringLiteral("Mine"), 1, QStringLiteral("1"), QStringLiteral("desc"));
    const int eeg = signalType(mine, QStringLiteral("EEG"), 70.0);
    signalType(mine, QStringLiteral("ECG"), 700.0);
    reference(mine, QStringLiteral("Cz"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
    chain(mine, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, eeg);
    // The second montage has just a signal type named "eeg " in small letters with a blank after
    // it, which does not count as EEG. It is used near the end, where adding a chain to it is
    // refused.
    const int bare = montage(QStringLiteral("Bare"), 2);
    signalType(bare, QStringLiteral("eeg "), 70.0);
    reference(bare, QStringLiteral("Other"), QStringLiteral("Single electrode"), QStringLiteral("O1"));

    openEditor();
    // Gathers what is sent over the whole test. Moving between the pages must send nothing, so the
    // list stays empty until the window really closes.
    QList<std::tuple<QString, bool>> sent;
    ASSERT_TRUE(QObject::connect(editor.get(), &MontageEditor::sig_initMontages,
                                 [&sent](std::map<QString, s_montage>, QString act, bool update) {
                                     sent << std::make_tuple(act, update);
                                 }));
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    ASSERT_NE(editor->button("editSelectedMontage"), nullptr);

    // No montage selected.
    editor->montagesView->selectionModel()->clearCurrentIndex();
    QTest::mouseClick(editor->button("editSelectedMontage"), Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Montage editor: |Please select a montage first!")});
    messages.clear();

    // A double click opens the chains only from the name column.
    const int mineRow = editor->rowOfId(editor->montagesModel, mine);
    // Both slot calls are about the same row. The first names the description column, 4, and has
    // to leave the page alone; the second names the name column, 3, and opens the chains.
    editor->montagesView->setCurrentIndex(editor->montagesModel->index(mineRow, 3));
    editor->slot_montagesViewDoubleClicked(editor->montagesModel->index(mineRow, 4));
    EXPECT_EQ(editor->currentIndex(), 0);
    editor->slot_montagesViewDoubleClicked(editor->montagesModel->index(mineRow, 3));
    ASSERT_EQ(editor->currentIndex(), 1);
    EXPECT_EQ(editor->currentMontageID, mine);
    EXPECT_EQ(editor->montageNameOnMontageChains->text(), QStringLiteral("Mine"));
    EXPECT_EQ(editor->descriptionOnMontageChains->text(), QStringLiteral("desc"));

    // A new chain: next order, no electrodes yet, so the page cannot be left.
    QTest::mouseClick(editor->button("addMontageChain"), Qt::LeftButton);
    ASSERT_EQ(editor->montageChainsModel->rowCount(), 2);
    // The back button runs the chain check first. The chain just added has no electrodes, so the
    // page stays and the finding is shown as a message.
    QTest::mouseClick(editor->button("backMontageChains"), Qt::LeftButton);
    EXPECT_EQ(editor->currentIndex(), 1);
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Montage editor: |'Electrodes' should not be empty for any defined montage chain!")});
    messages.clear();

    // A referential chain without reference is a warning: Yes stays to correct it, No goes on.
    ASSERT_TRUE(editor->montageChainsModel->setData(editor->montageChainsModel->index(1, 5), QStringLiteral("O1,O2")));
    // The electrodes were filled in one line above, so the missing reference is the one thing the
    // check still finds. That turns the message into a question the user may decline.
    ASSERT_TRUE(editor->montageChainsModel->setData(editor->montageChainsModel->index(1, 4),
                                                    QStringLiteral("REFERENTIAL")));
    answer = QMessageBox::Yes;
    QTest::mouseClick(editor->button("backMontageChains"), Qt::LeftButton);
    EXPECT_EQ(editor->currentIndex(), 1);
    answer = QMessageBox::No;
    QTest::mouseClick(editor->button("backMontageChains"), Qt::LeftButton);
    EXPECT_EQ(editor->currentIndex(), 0);
    // Both clicks asked: the answer to the first was not remembered for the second.
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(questions.value(0), QStringLiteral("Montage editor: |Warning: 'References' should not be empty for any "
                                                 "defined referential montage chain! Do you want to correct this?"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    // The typed name is stored when its editing ends.
    QTest::mouseClick(editor->button("editSelectedMontage"), Qt::LeftButton);
    ASSERT_EQ(editor->currentIndex(), 1);
    // Typing and Return go through the real field, so the store is triggered by the end of
    // editing. Selecting the text first makes the typed name replace the old one.
    editor->montageNameOnMontageChains->setFocus();
    editor->montageNameOnMontageChains->selectAll();
    QTest::keyClicks(editor->montageNameOnMontageChains, QStringLiteral("Renamed"));
    QTest::keyClick(editor->montageNameOnMontageChains, Qt::Key_Return);
    // The row is found by its identifier, because the table may have been read again when the name
    // was stored.
    EXPECT_EQ(editor->montagesModel->record(editor->rowOfId(editor->montagesModel, mine)).value(3).toString(),
              QStringLiteral("Renamed"));

    // The reference page shows this montage's rows only; a new reference without electrodes
    // keeps the user there, also when the window is closed.
    QTest::mouseClick(editor->button("editReferences"), Qt::LeftButton);
    ASSERT_EQ(editor->currentIndex(), 2);
    EXPECT_EQ(editor->referencesModel->rowCount(), 1);
    EXPECT_EQ(editor->montageNameOnReferences->text(), QStringLiteral("Renamed"));
    QTest::mouseClick(editor->button("addReference"), Qt::LeftButton);
    ASSERT_EQ(editor->referencesModel->rowCount(), 2);
    // close() returns with the window still visible when the close is refused. The page's check
    // stands in the way here in the same manner as for its back button.
    editor->close();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->currentIndex(), 2);
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Montage editor: |'Electrodes' should not be empty for any defined reference!")});
    messages.clear();
    // The columns of the references are the identifier, the montage, the deleted mark, the name,
    // the type and the electrodes, numbered 0 to 5. Row 1 is the reference just added.
    ASSERT_TRUE(editor->referencesModel->setData(editor->referencesModel->index(1, 3), QStringLiteral("Avg")));
    ASSERT_TRUE(editor->referencesModel->setData(editor->referencesModel->index(1, 4),
                                                 QStringLiteral("Average reference")));
    ASSERT_TRUE(editor->referencesModel->setData(editor->referencesModel->index(1, 5), QStringLiteral("O1, O2")));
    QTest::mouseClick(editor->button("backReferences"), Qt::LeftButton);
    ASSERT_EQ(editor->currentIndex(), 1);

    // A new signal type has neither a text nor a scaling: the text check comes first.
    QTest::mouseClick(editor->button("editSignalTypes"), Qt::LeftButton);
    ASSERT_EQ(editor->currentIndex(), 3);
    EXPECT_EQ(editor->signalTypesModel->rowCount(), 2);
    QTest::mouseClick(editor->button("addSignalType"), Qt::LeftButton);
    QTest::mouseClick(editor->button("backSignalTypes"), Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Montage editor: |No signal type should be empty!")});
    messages.clear();
    // The columns of the signal types are the identifier, the montage, the deleted mark, the type
    // and the scaling, numbered 0 to 4. Row 2 is the new one, after EEG and ECG. With its text
    // set, the scaling is what is left to object to.
    ASSERT_TRUE(editor->signalTypesModel->setData(editor->signalTypesModel->index(2, 3), QStringLiteral("EMG")));
    // Closing from this page runs its checks, the scaling first.
    editor->close();
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Montage editor: |'Scaling' should not be 0 for any defined signal type!")});
    messages.clear();
    ASSERT_TRUE(editor->signalTypesModel->setData(editor->signalTypesModel->index(2, 4), 300));
    // Nothing has been sent so far, although two attempts to close were made: a refused close must
    // not hand out montages that failed their checks.
    EXPECT_TRUE(sent.isEmpty());
    editor->close();
    EXPECT_FALSE(editor->isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
    // The window goes back to the montage page when it closes, so the next time it is shown it
    // starts there.
    EXPECT_EQ(editor->currentIndex(), 0);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), std::make_tuple(QString(), true));

    // Shown again: page 0 with the Enabled check box live in every row.
    editor->show();
    // The check boxes are persistent editors, which a view drops when its rows are read again.
    // They have to be open once more in each row after the window was hidden and shown.
    for (int r = 0; r < editor->montagesModel->rowCount(); ++r)
        EXPECT_TRUE(editor->montagesView->isPersistentEditorOpen(editor->montagesModel->index(r, 5))) << r;

    // A montage without a signal type named exactly EEG gets no new chain.
    editor->montagesView->setCurrentIndex(editor->montagesModel->index(editor->rowOfId(editor->montagesModel, bare), 3));
    QTest::mouseClick(editor->button("editSelectedMontage"), Qt::LeftButton);
    ASSERT_EQ(editor->currentIndex(), 1);
    QTest::mouseClick(editor->button("addMontageChain"), Qt::LeftButton);
    // The message comes from the search for the EEG signal type that a new chain would get. It
    // happens before anything is written, so the table stays empty.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Montage editor: error|Unable to retrieve data from database!")});
    EXPECT_EQ(editor->montageChainsModel->rowCount(), 0);
    // Closing from the chain page checks the names and the chains, then sends the montages.
    QTest::mouseClick(editor->button("closeMontageChains"), Qt::LeftButton);
    EXPECT_FALSE(editor->isVisible());
    // The second close sends again, although nothing was changed in this session.
    EXPECT_EQ(sent.size(), 2);
    closeConnections();

    const QString byMine = QStringLiteral("montageID = %1").arg(mine);
    EXPECT_EQ(clientRows(QStringLiteral("montages"), {QStringLiteral("montageName"), QStringLiteral("montageDescription")},
                         byMine, QStringLiteral("montageID")),
              QStringList{QStringLiteral("Renamed|desc")});
    // The second chain carries order 1, the default colour and a reference of 0, and its signal
    // type is the montage's EEG row, found by the editor and not chosen in this test.
    EXPECT_EQ(clientRows(QStringLiteral("montageChains"),
                         {QStringLiteral("montageChainOrder"), QStringLiteral("montageChainType"),
                          QStringLiteral("montageChainElectrodes"), QStringLiteral("montageChainReference"),
                          QStringLiteral("montageChainSignalType"), QStringLiteral("montageChainColor")},
                         byMine, QStringLiteral("montageChainOrder")),
              (QStringList{QStringLiteral("0|BIPOLAR|Fp1,F3|0|%1|1,2,3").arg(eeg),
                           QStringLiteral("1|REFERENTIAL|O1,O2|0|%1|150, 0, 50").arg(eeg)}));
    EXPECT_EQ(clientRows(QStringLiteral("montageReferences"),
                         {QStringLiteral("referenceName"), QStringLiteral("referenceType"),
                          QStringLiteral("referenceElectrodes")},
                         byMine, QStringLiteral("referenceID")),
              (QStringList{QStringLiteral("Cz|Single electrode|Cz"), QStringLiteral("Avg|Average reference|O1, O2")}));
    const QStringList types = clientRows(QStringLiteral("signalTypes"),
                                         {QStringLiteral("signalType"), QStringLiteral("scaling")}, byMine,
                                         QStringLiteral("signalTypesID"));
    // Two signal types from the start and the one added on the page. The new one has the highest
    // identifier, so it is the last of the three.
    ASSERT_EQ(types.size(), 3);
    EXPECT_EQ(types.at(2).section(QLatin1Char('|'), 0, 0), QStringLiteral("EMG"));
    EXPECT_DOUBLE_EQ(number(types.at(2).section(QLatin1Char('|'), 1)), 300.0);
}

// A name typed on the chain page and the window closed with its title bar's button at once:
// the name is checked like one whose editing ended, and the montages sent carry it.
TEST_P(MontageEditorEngines, ANameTypedJustBeforeTheWindowIsClosedIsCheckedAndSent)
{
    const int mine = montage(QStringLiteral("Mine"), 1, QStringLiteral("1"), QStringLiteral("desc"));
    const int eeg = signalType(mine, QStringLiteral("EEG"), 70.0);
    chain(mine, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, eeg);
    montage(QStringLiteral("Other"), 2);
    openEditor();
    QList<std::map<QString, s_montage>> sent;
    ASSERT_TRUE(QObject::connect(editor.get(), &MontageEditor::sig_initMontages,
                                 [&sent](std::map<QString, s_montage> map, QString, bool) { sent << map; }));
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    const int mineRow = editor->rowOfId(editor->montagesModel, mine);
    editor->montagesView->setCurrentIndex(editor->montagesModel->index(mineRow, 3));
    editor->slot_montagesViewDoubleClicked(editor->montagesModel->index(mineRow, 3));
    ASSERT_EQ(editor->currentIndex(), 1);
    // Types the name without Return and closes at once, so the end of editing has not been
    // reported when the close begins. The window is activated first, since a field of an inactive
    // window does not get the keyboard focus.
    const auto typeAndClose = [&](const QString &name) {
        editor->activateWindow();
        editor->montageNameOnMontageChains->setFocus();
        editor->montageNameOnMontageChains->selectAll();
        QTest::keyClicks(editor->montageNameOnMontageChains, name);
        editor->close();
    };
    // The first name is reserved and the second belongs to the other montage. Both are found just
    // if the typed text is stored before the names are checked.
    const struct
    {
        QString name;
        QString finding;
    } refused[] = {
        {QStringLiteral("Recorded"), QStringLiteral("Montage editor: |Montage name 'Recorded' is not allowed, because this "
                                                    "name is used internally. Please define another name for your "
                                                    "montage!")},
        {QStringLiteral("Other"), QStringLiteral("Montage editor: |Montage name 'Other' already exists in the database! "
                                                 "Please define another name for your montage!")},
    };
    for (const auto &c : refused) {
        typeAndClose(c.name);
        // The refused close leaves the window and the page open, so the next round can type over
        // the rejected name.
        EXPECT_TRUE(editor->isVisible()) << c.name.toStdString();
        EXPECT_EQ(messages, QStringList{c.finding});
        messages.clear();
        EXPECT_TRUE(sent.isEmpty());
    }
    typeAndClose(QStringLiteral("Mine again"));
    EXPECT_FALSE(editor->isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().count(QStringLiteral("Mine again")), 1u);
    // The old name has to be gone from the montages sent. They are therefore made after the typed
    // name was stored, not before.
    EXPECT_EQ(sent.first().count(QStringLiteral("Mine")), 0u);
    closeConnections();
    EXPECT_EQ(clientRows(QStringLiteral("montages"), {QStringLiteral("montageName")},
                         QStringLiteral("montageID = %1").arg(mine), QStringLiteral("montageID")),
              QStringList{QStringLiteral("Mine again")});
}

// Another viewer changes the name or the description of the montage open on the chain page; the
// user edits the other field and closes the window. The field left as it opened keeps the other
// viewer's change, instead of writing its opening text back over it.
TEST_P(MontageEditorEngines, AFieldLeftAsItOpenedKeepsAnotherViewersChange)
{
    // In each case the other viewer changes one field and the user the other. Both changes have to
    // survive, so the expected text combines one from each side.
    const struct
    {
        const char *theirColumn;
        QString theirText;
        bool typeName;  // the user types into the name field, else into the description
        QString typed;
        QString stored;  // name|description afterwards
    } cases[] = {
        {"montageName", QStringLiteral("Theirs"), false, QStringLiteral("my desc"), QStringLiteral("Theirs|my desc")},
        {"montageDescription", QStringLiteral("their desc"), true, QStringLiteral("My name"),
         QStringLiteral("My name|their desc")},
    };
    int n = 0;
    // The body is a function called on the spot. A failing ASSERT returns from this one case, and
    // the loop goes on with the next.
    for (const auto &c : cases) [&] {
        SCOPED_TRACE(c.theirColumn);
        const int mine = montage(QStringLiteral("Mine %1").arg(++n), n, QStringLiteral("1"), QStringLiteral("desc"));
        const int eeg = signalType(mine, QStringLiteral("EEG"), 70.0);
        chain(mine, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, eeg);
        openEditor();
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        const int mineRow = editor->rowOfId(editor->montagesModel, mine);
        editor->montagesView->setCurrentIndex(editor->montagesModel->index(mineRow, 3));
        editor->slot_montagesViewDoubleClicked(editor->montagesModel->index(mineRow, 3));
        ASSERT_EQ(editor->currentIndex(), 1);

        // The change is made after the chain page was opened, so the page still shows the old text
        // of that field. The column name is put into the statement because a name cannot be bound
        // as a value.
        exec(QStringLiteral("UPDATE montages SET %1 = ? WHERE montageID = ?").arg(QLatin1String(c.theirColumn)),
             {c.theirText, mine});
        QLineEdit *field = c.typeName ? editor->montageNameOnMontageChains : editor->descriptionOnMontageChains;
        editor->activateWindow();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        // Closing ends the editing of both fields. The untouched one has to be recognised as
        // unchanged since it was opened, not as different from the database.
        editor->close();
        EXPECT_FALSE(editor->isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
        editor.reset();

        QSqlQuery query(fixture.database);
        ASSERT_TRUE(query.prepare(QStringLiteral("SELECT montageName, montageDescription FROM montages WHERE montageID = ?")));
        query.addBindValue(mine);
        // next() is part of the condition, because a query that ran well but found no row would
        // leave nothing to read.
        ASSERT_TRUE(query.exec() && query.next()) << query.lastError().text().toStdString();
        EXPECT_EQ(query.value(0).toString() + QLatin1Char('|') + query.value(1).toString(), c.stored);
    }();
}

// A cell of any page still open with typed text when the window is closed: the text is stored,
// checked with the rest and sent with the montages, instead of being dropped with the editor.
TEST_P(MontageEditorEngines, ACellStillBeingEditedWhenTheWindowIsClosedIsStoredAndSent)
{
    const struct
    {
        // The page on which the cell is edited, the table and column it is stored in, and the text
        // typed there.
        int page;
        const char *table;
        const char *column;
        QString typed;
    } cases[] = {
        {0, "montages", "montageDescription", QStringLiteral("typed before closing")},
        {1, "montageChains", "montageChainElectrodes", QStringLiteral("Fp1,F3,C3")},
        {2, "montageReferences", "referenceElectrodes", QStringLiteral("O1, O2, Oz")},
        {3, "signalTypes", "scaling", QStringLiteral("150")},
    };
    int n = 0;
    for (const auto &c : cases) [&] {
        SCOPED_TRACE(c.column);
        ++n;
        const int mine = montage(QStringLiteral("Mine %1").arg(n), n, QStringLiteral("1"), QStringLiteral("desc"));
        const int eeg = signalType(mine, QStringLiteral("EEG"), 70.0);
        const int avg = reference(mine, QStringLiteral("AVG"), QStringLiteral("Average reference"), QStringLiteral("O1, O2"));
        chain(mine, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("Fp1,F3"), avg, eeg);
        openEditor();
        QList<std::map<QString, s_montage>> sent;
        ASSERT_TRUE(QObject::connect(editor.get(), &MontageEditor::sig_initMontages,
                                     [&sent](std::map<QString, s_montage> map, QString, bool) { sent << map; }));
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        editor->activateWindow();
        // Starts with the montage page and its description column. The branches below move on to
        // the page of the case. The references page needs no column of its own, since its
        // electrodes are in column 5 like those of the chains.
        QTableView *view = editor->montagesView;
        QSqlTableModel *model = editor->montagesModel;
        int column = 4;
        if (c.page > 0) {
            // Pages 2 and 3 are reached through the chain page, so the chains are opened for all
            // cases beyond the first.
            editor->currentMontageID = mine;
            editor->openChainsOfCurrentMontage();
            view = editor->montageChainsView;
            model = editor->montageChainsModel;
            column = 5;
        }
        if (c.page == 2) {
            editor->slot_editReferencesClicked();
            view = editor->referencesView;
            model = editor->referencesModel;
        } else if (c.page == 3) {
            editor->slot_editSignalTypesClicked();
            view = editor->signalTypesView;
            model = editor->signalTypesModel;
            column = 4;
        }
        ASSERT_EQ(editor->currentIndex(), c.page);
        // The row is found by the identifier of the case: the montage, the reference or the signal
        // type. For the chain page the identifier is taken from the only chain the montage has.
        const QModelIndex cell = model->index(editor->rowOfId(model, c.page == 0   ? mine
                                                                   : c.page == 2 ? avg
                                                                   : c.page == 3 ? eeg
                                                                                 : model->record(0).value(0).toInt()),
                                              column);
        view->setFocus();
        view->setCurrentIndex(cell);
        // F2 opens the cell's editor, which the view then returns as the widget of the cell.
        // Typing into that widget without Return leaves the text uncommitted.
        QTest::keyClick(view, Qt::Key_F2);
        auto *line = qobject_cast<QLineEdit *>(view->indexWidget(cell));
        ASSERT_NE(line, nullptr);
        line->selectAll();
        QTest::keyClicks(line, c.typed);
        editor->close();
        EXPECT_FALSE(editor->isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(sent.size(), 1);
        const auto shown = sent.first().find(QStringLiteral("Mine %1").arg(n));
        ASSERT_NE(shown, sent.first().end());
        // The changed electrodes and the scaling are part of the montage document, so they have to
        // show there. The description of page 0 is looked up just in the database.
        if (c.page > 0)
            EXPECT_TRUE(shown->second.montageXml.contains(c.typed)) << shown->second.montageXml.toStdString();
        editor.reset();

        QSqlQuery query(fixture.database);
        ASSERT_TRUE(query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE montageID = ?")
                                      .arg(QLatin1String(c.column), QLatin1String(c.table))));
        query.addBindValue(mine);
        ASSERT_TRUE(query.exec() && query.next()) << query.lastError().text().toStdString();
        const QString stored = query.value(0).toString();
        // The engine gives the scaling back as a number whose text may differ from the one typed,
        // so it is compared as a number. The other columns are compared as texts.
        if (c.page == 3)
            EXPECT_DOUBLE_EQ(stored.toDouble(), c.typed.toDouble()) << stored.toStdString();
        else
            EXPECT_EQ(stored, c.typed);
    }();
}

// An edit of a row another viewer deleted after the editor read it stores nothing and fails: a
// cell of any table refuses the value, and the chain page's name or description field shows the
// editor's error. An edit to the value another viewer already stored (MySQL counts no changed
// row for it) is stored.
TEST_P(MontageEditorEngines, AnEditOfARowAnotherViewerDeletedIsReported)
{
    const int m = montage(QStringLiteral("M"), 1, QStringLiteral("1"), QStringLiteral("desc"));
    const int eeg = signalType(m, QStringLiteral("EEG"), 70.0);
    const int ecg = signalType(m, QStringLiteral("ECG"), 700.0);
    const int ref = reference(m, QStringLiteral("AB"), QStringLiteral("Average reference"), QStringLiteral("O1, O2"));
    const int c = chain(m, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, eeg);
    const int otherChain = chain(m, 1, QStringLiteral("BIPOLAR"), QStringLiteral("C3,C4"), 0, eeg);
    const int gone = montage(QStringLiteral("Gone"), 2, QStringLiteral("1"), QStringLiteral("desc"));
    chain(gone, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, signalType(gone, QStringLiteral("EEG"), 70.0));
    const int same = montage(QStringLiteral("Same"), 3, QStringLiteral("1"), QStringLiteral("desc"));
    openEditor();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    // The models of the other pages are filled directly, with the montage as their filter, because
    // this test edits their cells without opening the pages.
    for (QSqlTableModel *model : {editor->montageChainsModel, editor->referencesModel, editor->signalTypesModel}) {
        model->setFilter(QStringLiteral("montageID = %1").arg(m));
        ASSERT_TRUE(model->select());
    }

    // One case for each table: the model, the table with its key column, the identifier of the row
    // to be removed, and the column with the value that is then written to it.
    const struct
    {
        QSqlTableModel *model;
        const char *table;
        const char *key;
        int id;
        int column;
        QVariant value;
    } cases[] = {
        {editor->montageChainsModel, "montageChains", "montageChainID", c, 5, QStringLiteral("Fp2,F4")},
        {editor->referencesModel, "montageReferences", "referenceID", ref, 3, QStringLiteral("CD")},
        {editor->signalTypesModel, "signalTypes", "signalTypesID", ecg, 4, 500.0},
        {editor->montagesModel, "montages", "montageID", m, 4, QStringLiteral("new desc")},
    };
    for (const auto &e : cases) {
        SCOPED_TRACE(e.table);
        // The row is looked up before it is deleted. The model is not read again afterwards, so it
        // still shows the row and takes the edit as the user would make it.
        const int row = editor->rowOfId(e.model, e.id);
        ASSERT_GE(row, 0);
        exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(QLatin1String(e.table), QLatin1String(e.key)), {e.id});
        // An update that matches no row is no error for the engine. The model has to notice it by
        // itself and return false, or the edit would appear to be stored.
        EXPECT_FALSE(e.model->setData(e.model->index(row, e.column), e.value));
        EXPECT_TRUE(e.model->lastError().text().contains(QStringLiteral("no longer in the database")))
            << e.model->lastError().text().toStdString();
    }
    // The refused edit is not kept pending: later edits of the same tables are stored.
    EXPECT_TRUE(editor->montageChainsModel->setData(
        editor->montageChainsModel->index(editor->rowOfId(editor->montageChainsModel, otherChain), 5),
        QStringLiteral("P3,P4")))
        << editor->montageChainsModel->lastError().text().toStdString();

    const int sameRow = editor->rowOfId(editor->montagesModel, same);
    // The stored value already equals the one written next. The update then changes nothing on
    // MySQL, which must not be mistaken for a row that is gone.
    exec(QStringLiteral("UPDATE montages SET montageDescription = ? WHERE montageID = ?"), {QStringLiteral("theirs"), same});
    EXPECT_TRUE(editor->montagesModel->setData(editor->montagesModel->index(sameRow, 4), QStringLiteral("theirs")))
        << editor->montagesModel->lastError().text().toStdString();

    // The table is read again because the montage of the cases above is no longer stored, and a
    // row number taken from the old rows could be out of date.
    editor->montagesModel->select();
    const int goneRow = editor->rowOfId(editor->montagesModel, gone);
    editor->montagesView->setCurrentIndex(editor->montagesModel->index(goneRow, 3));
    editor->slot_montagesViewDoubleClicked(editor->montagesModel->index(goneRow, 3));
    ASSERT_EQ(editor->currentIndex(), 1);
    // The montage is removed while its chain page is open. The field is edited afterwards, so the
    // failure has to come from storing the field and not from opening the page.
    exec(QStringLiteral("DELETE FROM montages WHERE montageID = ?"), {gone});
    messages.clear();
    QLineEdit *field = editor->descriptionOnMontageChains;
    editor->activateWindow();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("typed"));
    QTest::keyClick(field, Qt::Key_Return);
    // The list is checked for having a first entry and not for its exact length, since just the
    // first message is compared below.
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Montage editor: error|Unable to save data to database!\n")))
        << messages.join(QLatin1Char('\n')).toStdString();
}

// The editor destroyed while its chain page's name or description field holds typed text (the
// program ends with the window open) ends without touching the tables it has let go of.
TEST_P(MontageEditorEngines, DestroyedWithTextTypedIntoAMontageFieldEndsCleanly)
{
    for (const bool typeName : {false, true}) {
        SCOPED_TRACE(typeName ? "name" : "description");
        const int m = montage(typeName ? QStringLiteral("N") : QStringLiteral("D"), 1, QStringLiteral("1"),
                              QStringLiteral("desc"));
        chain(m, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, signalType(m, QStringLiteral("EEG"), 70.0));
        openEditor();
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        const int row = editor->rowOfId(editor->montagesModel, m);
        editor->montagesView->setCurrentIndex(editor->montagesModel->index(row, 3));
        editor->slot_montagesViewDoubleClicked(editor->montagesModel->index(row, 3));
        ASSERT_EQ(editor->currentIndex(), 1);
        QLineEdit *field = typeName ? editor->montageNameOnMontageChains : editor->descriptionOnMontageChains;
        editor->activateWindow();
        field->setFocus();
        // The text is typed and left without Return. A line edit reports the end of its editing
        // when it loses the focus, which can also happen while the window is being taken apart.
        QTest::keyClicks(field, QStringLiteral(" typed"));
        // Without the focus the situation under test would not arise, and the test would pass
        // without showing anything, so this is a condition and not an expectation.
        ASSERT_TRUE(field->hasFocus());
        // Destroys the editor with the text still in the field. Any attempt to store it at this
        // point would come out as a message or a crash.
        editor.reset();
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    }
}

// A description of any length (a montage file may hold one beyond the 32767 characters a line
// edit holds by default) shows whole on the chain page, and closing the window after the
// chains were edited stores it unchanged.
TEST_P(MontageEditorEngines, ALongDescriptionIsKeptWholeByTheChainPage)
{
    const int mine = montage(QStringLiteral("Mine"), 1, QStringLiteral("1"), QuorvexTest::longText(40000));
    const int eeg = signalType(mine, QStringLiteral("EEG"), 70.0);
    chain(mine, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, eeg);
    openEditor();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    const int mineRow = editor->rowOfId(editor->montagesModel, mine);
    editor->montagesView->setCurrentIndex(editor->montagesModel->index(mineRow, 3));
    editor->slot_montagesViewDoubleClicked(editor->montagesModel->index(mineRow, 3));
    ASSERT_EQ(editor->currentIndex(), 1);
    // The number of characters in the field shows that it was not cut at the default limit. A
    // field cut to 32767 would otherwise write the shortened text back when the window closes.
    EXPECT_EQ(editor->descriptionOnMontageChains->text().size(), 40000);
    editor->close();
    EXPECT_FALSE(editor->isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
    closeConnections();
    // The length is asked of the engine instead of the text itself, because clientRows() casts its
    // columns to 2000 characters on Firebird. The column list takes an expression as well as a
    // name.
    EXPECT_EQ(clientRows(QStringLiteral("montages"), {QStringLiteral("CHAR_LENGTH(montageDescription)")},
                         QStringLiteral("montageID = %1").arg(mine), QStringLiteral("montageID")),
              QStringList{QStringLiteral("40000")});
}

// A description cell of any length opens whole in its editor: text added at its end and stored
// with Return keeps all of it, also beyond the 32767 characters a line edit holds by default.
TEST_P(MontageEditorEngines, ALongDescriptionCellIsEditedWhole)
{
    const int mine = montage(QStringLiteral("Mine"), 1);
    openEditor();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    QSqlTableModel *montages = editor->montagesModel;
    QTableView *view = editor->montagesView;
    // A common length, the exact default limit of a line edit and one beyond it. At 32767 the
    // whole text would still fit, and it is the typed addition that would be lost.
    for (const int length : {300, 32767, 40000}) [&] {
        SCOPED_TRACE(length);
        const QString text = QuorvexTest::longText(length);
        ASSERT_TRUE(montages->setData(montages->index(editor->rowOfId(montages, mine), 4), text))
            << montages->lastError().text().toStdString();
        const QModelIndex cell = montages->index(editor->rowOfId(montages, mine), 4);
        view->setFocus();
        view->setCurrentIndex(cell);
        QTest::keyClick(view, Qt::Key_F2);
        auto *line = qobject_cast<QLineEdit *>(view->indexWidget(cell));
        ASSERT_NE(line, nullptr);
        QTest::keyClick(line, Qt::Key_End);
        QTest::keyClicks(line, QStringLiteral(", checked"));
        // The typed ", checked" has 9 characters, so 32767 grows to 32776 and 40000 to 40009.
        EXPECT_EQ(line->text().size(), length + 9);
        QTest::keyClick(line, Qt::Key_Return);
        // The view takes the editor's text over through the event loop after Return, so the events
        // need a moment before the cell is read.
        QTest::qWait(20);
        // Compared with == inside EXPECT_TRUE, so a failure does not print two texts of forty
        // thousand characters.
        EXPECT_TRUE(montages->index(editor->rowOfId(montages, mine), 4).data().toString() ==
                    text + QStringLiteral(", checked"));
    }();
    closeConnections();
    EXPECT_EQ(clientRows(QStringLiteral("montages"), {QStringLiteral("CHAR_LENGTH(montageDescription)")},
                         QStringLiteral("montageID = %1").arg(mine), QStringLiteral("montageID")),
              QStringList{QStringLiteral("40009")});
}

// What the cell editors write: names matched exactly (a LIKE wildcard in a name matches only
// itself), "no reference" as 0, nothing for an emptied scaling or a cancelled colour, and
// every value bound.
TEST_P(MontageEditorEngines, CellEditorsWriteExactMatchesAndRefuseEmptyValues)
{
    const int m = montage(QStringLiteral("M"), 1);
    const int eeg = signalType(m, QStringLiteral("EEG"), 70.0);
    const int ecg = signalType(m, QStringLiteral("ECG"), 700.0);
    const int ab = reference(m, QStringLiteral("AB"), QStringLiteral("Average reference"), QStringLiteral("O1, O2"));
    // As a LIKE pattern, "A%" would match "AB" too, which is stored before it. Choosing it in the
    // box must give this row's identifier and not that of AB.
    const int percent = reference(m, QStringLiteral("A%"), QStringLiteral("Average reference"), QStringLiteral("F3"));
    const int other = montage(QStringLiteral("Other"), 2);
    // The same name in another montage. It must neither be offered in the box nor be taken for the
    // chain's reference.
    reference(other, QStringLiteral("A%"), QStringLiteral("Average reference"), QStringLiteral("C3"));
    const int c = chain(m, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("Fp1,F3"), ab, eeg);

    openEditor();
    editor->currentMontageID = m;
    editor->openChainsOfCurrentMontage();
    QTableView *chains = editor->montageChainsView;
    QSqlTableModel *model = editor->montageChainsModel;
    const QStyleOptionViewItem option;

    // The chain type's live combo box in the painted table: a choice is stored at once.
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    QComboBox *typeChoice = nullptr;
    // The live boxes come with the painting of the table, so the box is polled for while events
    // are processed. On failure the macro returns from the test.
    QTRY_VERIFY((typeChoice = qobject_cast<QComboBox *>(chains->indexWidget(model->index(0, 4)))) != nullptr);
    EXPECT_EQ(typeChoice->currentText(), QStringLiteral("REFERENTIAL"));
    // REFERENTIAL follows BIPOLAR in the list, so one step up chooses BIPOLAR. Neither Return nor
    // a change of focus follows, yet the model holds the new type in the next line.
    QTest::keyClick(typeChoice, Qt::Key_Up);
    EXPECT_EQ(model->record(0).value(4).toString(), QStringLiteral("BIPOLAR"));

    auto *names = qobject_cast<ReferenceNameComboBoxDelegate *>(chains->itemDelegateForColumn(6));
    ASSERT_NE(names, nullptr);
    // Called directly with no parent, so the pointer owns the widget. The three steps the view
    // would take, create, fill and store, are then carried out one at a time.
    std::unique_ptr<QWidget> editorWidget(names->createEditor(nullptr, option, model->index(0, 6)));
    auto *box = qobject_cast<QComboBox *>(editorWidget.get());
    ASSERT_NE(box, nullptr);
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    // The list starts with an empty item, which stands for no reference, followed by the
    // references of this montage in the order they were stored. The other montage's row is not in
    // it.
    EXPECT_EQ(items, (QStringList{QString(), QStringLiteral("AB"), QStringLiteral("A%")}));
    names->setEditorData(box, model->index(0, 6));
    EXPECT_EQ(box->currentText(), QStringLiteral("AB"));
    box->setCurrentText(QStringLiteral("A%"));
    names->setModelData(box, model, model->index(0, 6));
    // The box shows names, while the column holds identifiers. What is stored is the identifier
    // that belongs to the chosen name in this montage.
    EXPECT_EQ(model->record(0).value(6).toInt(), percent);

    auto *types = qobject_cast<ReferenceSigTypeComboBoxDelegate *>(chains->itemDelegateForColumn(7));
    ASSERT_NE(types, nullptr);
    std::unique_ptr<QWidget> typeWidget(types->createEditor(nullptr, option, model->index(0, 7)));
    auto *typeBox = qobject_cast<QComboBox *>(typeWidget.get());
    ASSERT_NE(typeBox, nullptr);
    // The two signal types and no empty item: unlike a reference, a signal type cannot be chosen
    // away.
    EXPECT_EQ(typeBox->count(), 2);
    typeBox->setCurrentText(QStringLiteral("ECG"));
    types->setModelData(typeBox, model, model->index(0, 7));
    // A text that names no signal type of the montage changes nothing.
    QComboBox stranger;
    // As a LIKE pattern this text would find EEG. An exact match finds nothing, so the ECG stored
    // just before has to stay, as the final comparison shows.
    stranger.addItem(QStringLiteral("EE%"));
    types->setModelData(&stranger, model, model->index(0, 7));

    auto *colours = qobject_cast<ColorEditorDelegate *>(chains->itemDelegateForColumn(8));
    ASSERT_NE(colours, nullptr);
    std::unique_ptr<QWidget> dialogWidget(colours->createEditor(nullptr, option, model->index(0, 8)));
    auto *dialog = qobject_cast<ORVColorDialog *>(dialogWidget.get());
    ASSERT_NE(dialog, nullptr);
    colours->setEditorData(dialog, model->index(0, 8));
    // The stored text "1,2,3" is read as the red, green and blue parts.
    EXPECT_EQ(dialog->currentColor(), QColor(1, 2, 3));
    dialog->setCurrentColor(QColor(255, 0, 0));
    colours->setModelData(dialog, model, model->index(0, 8));  // cancelled: nothing written
    EXPECT_EQ(model->record(0).value(8).toString(), QStringLiteral("1,2,3"));
    // The dialog sends this signal when the user accepts a colour. Setting the current colour
    // alone, as before, is not a choice, so the delegate tells the two apart by the signal.
    emit dialog->colorSelected(QColor(255, 0, 0));
    colours->setModelData(dialog, model, model->index(0, 8));

    // The signal-type page's scaling: an emptied cell keeps the stored value.
    editor->slot_editSignalTypesClicked();
    auto *scaling = qobject_cast<LineEditIntegerDelegate *>(editor->signalTypesView->itemDelegateForColumn(4));
    ASSERT_NE(scaling, nullptr);
    QSqlTableModel *typesModel = editor->signalTypesModel;
    const int eegRow = editor->rowOfId(typesModel, eeg);
    std::unique_ptr<QWidget> lineWidget(scaling->createEditor(nullptr, option,
                                                              typesModel->index(eegRow, 4)));
    auto *line = qobject_cast<QLineEdit *>(lineWidget.get());
    ASSERT_NE(line, nullptr);
    scaling->setEditorData(line, typesModel->index(eegRow, 4));
    // An emptied line has no number to store, so the value 70 stays in the table. The same line is
    // then typed into again.
    line->clear();
    scaling->setModelData(line, typesModel, typesModel->index(eegRow, 4));
    QTest::keyClicks(line, QStringLiteral("1234567"));
    // The line takes five digits at most, so the last two of the seven typed are not accepted, and
    // 12345 is what gets stored.
    EXPECT_EQ(line->text(), QStringLiteral("12345"));
    scaling->setModelData(line, typesModel, typesModel->index(eegRow, 4));

    // The enabled flag is written at each click.
    auto *enabled = qobject_cast<BooleanItemDelegate *>(editor->montagesView->itemDelegateForColumn(5));
    ASSERT_NE(enabled, nullptr);
    // The index is built from the row found by identifier, since the montage page lists two
    // montages here.
    const QModelIndex flag = editor->montagesModel->index(editor->rowOfId(editor->montagesModel, m), 5);
    std::unique_ptr<QWidget> checkWidget(enabled->createEditor(nullptr, option, flag));
    auto *check = qobject_cast<QCheckBox *>(checkWidget.get());
    ASSERT_NE(check, nullptr);
    enabled->setEditorData(check, flag);
    EXPECT_TRUE(check->isChecked());
    check->setChecked(false);
    // Writes the unticked state, which the client reads back as the text "0" at the end.
    enabled->setModelData(check, editor->montagesModel, flag);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    // The empty item: no reference, stored as 0 like a new chain's.
    editor->slot_backSignalTypesClicked();
    // Item 0 is the empty one. The box was made before the other page was opened and is still
    // valid, because the test and not the view owns it.
    box->setCurrentIndex(0);
    names->setModelData(box, editor->montageChainsModel, editor->montageChainsModel->index(0, 6));
    closeConnections();

    // One row sums up the steps: the type chosen by key, no reference as 0, ECG in spite of the
    // unknown text, and the colour accepted in the end.
    EXPECT_EQ(clientRows(QStringLiteral("montageChains"),
                         {QStringLiteral("montageChainID"), QStringLiteral("montageChainType"),
                          QStringLiteral("montageChainReference"), QStringLiteral("montageChainSignalType"),
                          QStringLiteral("montageChainColor")},
                         QString(), QStringLiteral("montageChainID")),
              QStringList{QStringLiteral("%1|BIPOLAR|0|%2|255,0,0").arg(c).arg(ecg)});
    const QStringList scalings = clientRows(QStringLiteral("signalTypes"), {QStringLiteral("scaling")},
                                            QStringLiteral("signalTypesID = %1").arg(eeg), QStringLiteral("signalTypesID"));
    ASSERT_EQ(scalings.size(), 1);
    EXPECT_DOUBLE_EQ(number(scalings.first()), 12345.0);
    EXPECT_EQ(clientRows(QStringLiteral("montages"), {QStringLiteral("montageEnabled")},
                         QStringLiteral("montageID = %1").arg(m), QStringLiteral("montageID")),
              QStringList{QStringLiteral("0")});
}

// A scaling cell opened and left as shown keeps its stored value, also one that is no whole
// number of at most five digits (a montage stored from its XML may hold 7.5 or 123456).
TEST_P(MontageEditorEngines, AScalingCellLeftAsShownKeepsItsStoredValue)
{
    const int m = montage(QStringLiteral("M"), 1);
    // The first scaling has a fraction and the second has six digits, so neither could be typed
    // into the cell. The third is an ordinary one for comparison.
    const struct
    {
        const char *type;
        double scaling;
    } cases[] = {{"EEG", 7.5}, {"ECG", 123456.0}, {"EMG", 70.0}};
    QList<int> ids;
    for (const auto &c : cases)
        ids << signalType(m, QString::fromLatin1(c.type), c.scaling);
    openEditor();
    editor->currentMontageID = m;
    editor->openChainsOfCurrentMontage();
    editor->slot_editSignalTypesClicked();
    auto *scaling = qobject_cast<LineEditIntegerDelegate *>(editor->signalTypesView->itemDelegateForColumn(4));
    ASSERT_NE(scaling, nullptr);
    QSqlTableModel *typesModel = editor->signalTypesModel;
    for (int id : ids) {
        const QModelIndex cell = typesModel->index(editor->rowOfId(typesModel, id), 4);
        std::unique_ptr<QWidget> widget(scaling->createEditor(nullptr, QStyleOptionViewItem(), cell));
        auto *line = qobject_cast<QLineEdit *>(widget.get());
        ASSERT_NE(line, nullptr);
        scaling->setEditorData(line, cell);
        // The line shows the full stored text and not a shortened or rounded one. The restriction
        // to five digits applies to typing and must not cut what is loaded.
        EXPECT_EQ(line->text(), cell.data().toString());
        // Stores without any change, as happens when a user opens the cell and leaves it again.
        // Writing the shown text back through an integer would turn 7.5 into another value.
        scaling->setModelData(line, typesModel, cell);
    }
    closeConnections();

    for (int i = 0; i < ids.size(); ++i) {
        const QStringList stored = clientRows(QStringLiteral("signalTypes"), {QStringLiteral("scaling")},
                                              QStringLiteral("signalTypesID = %1").arg(ids.at(i)),
                                              QStringLiteral("signalTypesID"));
        ASSERT_EQ(stored.size(), 1);
        EXPECT_DOUBLE_EQ(number(stored.first()), cases[i].scaling) << cases[i].type;
    }
}

// The chain warning is asked as a warning in a translated viewer too, whose text names no
// "Warning": No leaves the page and closes the editor with the referential chain as it is.
TEST_P(MontageEditorEngines, TheTranslatedChainWarningIsAskedAndNoGoesOn)
{
    const QString warning = QStringLiteral("Warnung: 'Referenzen' sollte für keine referentielle Kette leer sein! "
                                           "Möchten Sie das korrigieren?");
    // The context is the class whose text is translated, and the key is the full English sentence.
    // The translated text begins with another word than "Warning", so the editor cannot recognise
    // its warning by the text it shows.
    Translation german("MontageEditor", {{"Warning: 'References' should not be empty for any defined referential "
                                          "montage chain! Do you want to correct this?",
                                          warning}});
    // Installed before the editor is made, so the texts it takes during its construction are
    // looked up with the translator in place.
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    const int mine = montage(QStringLiteral("Mine"), 1);
    const int eeg = signalType(mine, QStringLiteral("EEG"), 70.0);
    chain(mine, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("O1,O2"), 0, eeg);
    openEditor();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->montagesView->selectRow(editor->rowOfId(editor->montagesModel, mine));
    QTest::mouseClick(editor->button("editSelectedMontage"), Qt::LeftButton);
    ASSERT_EQ(editor->currentIndex(), 1);
    // Four clicks with the state expected after each: Yes keeps the chain page, No leads back to
    // the list, the edit button opens the chains again, and No on the close button hides the
    // window with the first page set.
    const struct
    {
        const char *button;
        QMessageBox::StandardButton answer;
        int page;
        bool visible;
    } steps[] = {{"backMontageChains", QMessageBox::Yes, 1, true},
                 {"backMontageChains", QMessageBox::No, 0, true},
                 {"editSelectedMontage", QMessageBox::No, 1, true},
                 {"closeMontageChains", QMessageBox::No, 0, false}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.button);
        questions.clear();
        answer = step.answer;
        QTest::mouseClick(editor->button(step.button), Qt::LeftButton);
        EXPECT_EQ(editor->currentIndex(), step.page);
        EXPECT_EQ(editor->isVisible(), step.visible);
        const QStringList asked{QStringLiteral("Montage editor: |") + warning};
        // Holds for each step but the third, which opens the chain page and asks nothing there. In
        // the other three the question has to be the translated one, asked once.
        if (step.page == 0 || step.answer == QMessageBox::Yes)
            EXPECT_EQ(questions, asked);
    }
    // Translators apply to the whole application, and the tests that follow compare English texts.
    QCoreApplication::removeTranslator(&german);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

// A viewer in German shows the reference types translated and stores them untranslated: each
// reference's live type box shows its own stored type, a box that only had the focus stores
// nothing new, and a choice is stored as the untranslated text.
TEST_P(MontageEditorEngines, TranslatedReferenceTypesShowAndKeepTheirStoredType)
{
    // The context is the delegate's class and not the editor's, since the type names are
    // translated there. The third text has a letter beyond ASCII and is decoded from UTF-8.
    Translation german("ReferenceTypeComboBoxDelegate",
                       {{"Single electrode", QStringLiteral("Einzelelektrode")},
                        {"Average reference", QStringLiteral("Mittelwertreferenz")},
                        {"Priority list", QString::fromUtf8("Prioritätenliste")}});
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    const struct
    {
        // The name of the reference, the type as it is stored, and the text the box has to show
        // for it.
        const char *name;
        const char *type;
        const char *shown;
    } cases[] = {{"Cz", "Single electrode", "Einzelelektrode"},
                 {"AVG", "Average reference", "Mittelwertreferenz"},
                 {"PL", "Priority list", "Prioritätenliste"}};
    const int m = montage(QStringLiteral("M"), 1);
    for (const auto &c : cases)
        reference(m, QString::fromLatin1(c.name), QString::fromLatin1(c.type), QStringLiteral("Cz, Pz"));
    openEditor();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->currentMontageID = m;
    editor->openChainsOfCurrentMontage();
    QTest::mouseClick(editor->button("editReferences"), Qt::LeftButton);
    ASSERT_EQ(editor->currentIndex(), 2);
    QSqlTableModel *model = editor->referencesModel;
    QTableView *view = editor->referencesView;
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(cases[row].name);
        QComboBox *box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QComboBox *>(view->indexWidget(model->index(row, 4)))) != nullptr);
        EXPECT_EQ(box->currentText(), QString::fromUtf8(cases[row].shown));
        // The box gets the focus and loses it again, without a choice.
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(box, &in);
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(box, &out);
    }
    // A choice by keyboard: the single electrode becomes an average reference.
    auto *first = qobject_cast<QComboBox *>(view->indexWidget(model->index(0, 4)));
    ASSERT_NE(first, nullptr);
    // From the first item to the second. The choice is made on the translated texts, while the
    // stored result has to be the English "Average reference".
    QTest::keyClick(first, Qt::Key_Down);
    QCoreApplication::removeTranslator(&german);
    closeConnections();
    const QStringList stored = clientRows(QStringLiteral("montageReferences"),
                                          {QStringLiteral("referenceName"), QStringLiteral("referenceType")},
                                          QStringLiteral("montageID = %1").arg(m), QStringLiteral("referenceID"));
    // The first type was changed by the choice, and the other two are as they were inserted
    // although their boxes had the focus as well.
    EXPECT_EQ(stored, (QStringList{QStringLiteral("Cz|Average reference"), QStringLiteral("AVG|Average reference"),
                                   QStringLiteral("PL|Priority list")}));
}

// The type columns are fixed in width, so the user cannot widen them: each holds the box of its
// longest choice whole, in English and in a translated viewer, although the tables are empty when
// they are laid out.
TEST_P(MontageEditorEngines, TheTypeColumnsHoldTheirLongestChoiceWhole)
{
    Translation german("ReferenceTypeComboBoxDelegate",
                       {{"Single electrode", QStringLiteral("Einzelelektrode")},
                        {"Average reference", QStringLiteral("Mittelwertreferenz")},
                        {"Priority list", QString::fromUtf8("Prioritätenliste")}});
    for (const bool translated : {false, true}) {
        SCOPED_TRACE(translated ? "German" : "English");
        if (translated)
            ASSERT_TRUE(QCoreApplication::installTranslator(&german));
        openEditor();
        // The delegates are made inside the loop, after the translator is installed, so that their
        // items are in the language of the round.
        const ChainTypeComboBoxDelegate chainTypes(nullptr);
        const ReferenceTypeComboBoxDelegate referenceTypes(nullptr);
        const struct
        {
            const char *column;
            QTableView *view;
            QStringList items;
        } cases[] = {{"chain type", editor->montageChainsView, chainTypes.items},
                     {"reference type", editor->referencesView, referenceTypes.items}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.column);
            // A box filled with the same items gives the width that the style needs for the
            // longest of them. The column may be wider but not narrower.
            QComboBox box;
            box.addItems(c.items);
            // Column 4 holds the type in both tables.
            EXPECT_GE(c.view->horizontalHeader()->sectionSize(4), box.sizeHint().width());
        }
        // The editor is destroyed while the translator is still installed, and the next round
        // makes a new one, so each layout is computed wholly in one language.
        editor.reset();
        if (translated)
            QCoreApplication::removeTranslator(&german);
    }
}

// A chain type and a reference type stored in another case (another installation wrote
// "referential" and "average reference", which the checks and the montage module take as those
// types) show as their type in the live combo boxes, and a box that gets and loses the focus
// without a choice leaves the stored type as it is.
TEST_P(MontageEditorEngines, TypesStoredInAnotherCaseShowAsTheirTypeAndStay)
{
    const int m = montage(QStringLiteral("M"), 1);
    const int eeg = signalType(m, QStringLiteral("EEG"), 70.0);
    // The type is stored in small letters, while the box offers "Average reference". The test
    // wants both: the right item shown, and the stored spelling left alone.
    const int avg = reference(m, QStringLiteral("AVG"), QStringLiteral("average reference"), QStringLiteral("Cz, Pz"));
    chain(m, 0, QStringLiteral("referential"), QStringLiteral("Fp1"), avg, eeg);
    openEditor();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->currentMontageID = m;
    editor->openChainsOfCurrentMontage();
    // Waits for the live box, compares its text and sends it a pair of focus events without a
    // choice. A failure inside returns from this function only, so the second call is still made.
    const auto shownAndLeft = [](QTableView *view, const QModelIndex &cell, const QString &shown) {
        QComboBox *box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QComboBox *>(view->indexWidget(cell))) != nullptr);
        EXPECT_EQ(box->currentText(), shown);
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(box, &in);
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(box, &out);
    };
    shownAndLeft(editor->montageChainsView, editor->montageChainsModel->index(0, 4), QStringLiteral("REFERENTIAL"));
    QTest::mouseClick(editor->button("editReferences"), Qt::LeftButton);
    ASSERT_EQ(editor->currentIndex(), 2);
    shownAndLeft(editor->referencesView, editor->referencesModel->index(0, 4), QStringLiteral("Average reference"));
    // Both checks read the stored text, in which the small letters have to be kept: a box that
    // wrote its shown item back would have changed the case.
    closeConnections();
    EXPECT_EQ(clientRows(QStringLiteral("montageChains"), {QStringLiteral("montageChainType")},
                         QStringLiteral("montageID = %1").arg(m), QStringLiteral("montageChainID")),
              QStringList{QStringLiteral("referential")});
    EXPECT_EQ(clientRows(QStringLiteral("montageReferences"), {QStringLiteral("referenceType")},
                         QStringLiteral("montageID = %1").arg(m), QStringLiteral("referenceID")),
              QStringList{QStringLiteral("average reference")});
}

// Chains whose type another installation stored in other letters, shown by the editor as their
// type and kept so, are handed out by every engine alike: with and without a reference.
TEST_P(MontageEditorEngines, ChainTypesStoredInAnotherCaseAreSentOnEveryEngine)
{
    const int m = montage(QStringLiteral("M"), 1);
    const int eeg = signalType(m, QStringLiteral("EEG"), 70.0);
    const int cz = reference(m, QStringLiteral("Cz"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
    const struct
    {
        // The type as it is stored, the electrodes, the reference, and the group element expected
        // for the chain. The document uses small letters for the type whatever the stored spelling
        // is.
        const char *type;
        const char *electrodes;
        int reference;
        const char *group;
    } chains[] = {
        {"BIPOLAR", "Fp1,F3", 0, "<Group Type=\"bipolar\" Color=\"1,2,3\" electrodeType=\"EEG\">Fp1,F3</Group>"},
        {"bipolar", "F3,C3", 0, "<Group Type=\"bipolar\" Color=\"1,2,3\" electrodeType=\"EEG\">F3,C3</Group>"},
        {"Bipolar", "C3,P3", 0, "<Group Type=\"bipolar\" Color=\"1,2,3\" electrodeType=\"EEG\">C3,P3</Group>"},
        {"referential", "ECG1,ECG2", 0,
         "<Group Type=\"referential\" Reference=\"\" Color=\"1,2,3\" electrodeType=\"EEG\">ECG1,ECG2</Group>"},
        {"Referential", "O1,O2", cz,
         "<Group Type=\"referential\" Reference=\"Cz\" Color=\"1,2,3\" electrodeType=\"EEG\">O1,O2</Group>"},
    };
    int order = 0;
    // The orders are counted up from 0, so the chains are distinct and keep the sequence of the
    // list.
    for (const auto &c : chains)
        chain(m, order++, QString::fromLatin1(c.type), QString::fromLatin1(c.electrodes), c.reference, eeg);

    std::map<QString, s_montage> documents;
    QString error;
    // The reader works on the fixture's connection, and no editor is needed. The engines compare
    // texts with or without regard to case, and the result has to be the same on both.
    ASSERT_TRUE(MontageReader::readMontageDocuments(fixture, false, documents, error)) << error.toStdString();
    ASSERT_EQ(documents.count(QStringLiteral("M")), 1u);
    const QString xml = documents.at(QStringLiteral("M")).montageXml;
    // A bipolar group has no reference attribute, while a referential one has it even when it is
    // empty. Comparing the whole element covers both.
    for (const auto &c : chains)
        EXPECT_TRUE(xml.contains(QString::fromLatin1(c.group))) << c.type << "\n" << xml.toStdString();
}

// The mouse wheel turned over the live combo boxes of a table scrolls the table: it chooses
// nothing in a box that the user has not given the focus, so scrolling through a montage's chains
// or references stores no other chain type, reference, signal type or reference type.
TEST_P(MontageEditorEngines, TheWheelOverABoxWithoutTheFocusChoosesNothing)
{
    const int m = montage(QStringLiteral("M"), 1);
    const int eeg = signalType(m, QStringLiteral("EEG"), 70.0);
    signalType(m, QStringLiteral("ECG"), 700.0);
    const int cz = reference(m, QStringLiteral("Cz"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
    reference(m, QStringLiteral("AVG"), QStringLiteral("Average reference"), QStringLiteral("Cz, Pz"));
    // Forty chains are more than the table needs for these boxes alone, so there is something for
    // the wheel to scroll.
    for (int i = 0; i < 40; ++i)
        chain(m, i, QStringLiteral("REFERENTIAL"), QStringLiteral("Fp%1").arg(i), cz, eeg);
    openEditor();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->currentMontageID = m;
    editor->openChainsOfCurrentMontage();
    const auto turnWheel = [](QTableView *view, const QModelIndex &cell) {
        QComboBox *box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QComboBox *>(view->indexWidget(cell))) != nullptr);
        const QPointF centre(box->width() / 2.0, box->height() / 2.0);
        // One notch down, one up and one down again. Both directions are turned because a box that
        // shows its first or last item could not move further in one of them.
        for (const int delta : {-120, 120, -120}) {
            // The event goes to the box itself, at its centre, as if the pointer were over it. An
            // event that is left unaccepted would be passed on to the widgets around it.
            QWheelEvent wheel(centre, box->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &wheel);
            // Left to the table, which scrolls with it.
            EXPECT_FALSE(wheel.isAccepted());
        }
        // Turning the wheel must not give the box the focus either, since the next notch would
        // then choose an item.
        EXPECT_FALSE(box->hasFocus());
    };
    // The columns with live boxes in the chain table: the type, the reference and the signal type.
    for (const int column : {4, 6, 7}) {
        SCOPED_TRACE(column);
        turnWheel(editor->montageChainsView, editor->montageChainsModel->index(0, column));
    }
    QTest::mouseClick(editor->button("editReferences"), Qt::LeftButton);
    ASSERT_EQ(editor->currentIndex(), 2);
    turnWheel(editor->referencesView, editor->referencesModel->index(0, 4));
    closeConnections();
    // The first chain is the one whose boxes were turned. All three of its values have to be those
    // it was stored with.
    EXPECT_EQ(clientRows(QStringLiteral("montageChains"),
                         {QStringLiteral("montageChainType"), QStringLiteral("montageChainReference"),
                          QStringLiteral("montageChainSignalType")},
                         QStringLiteral("montageID = %1 AND montageChainOrder = 0").arg(m),
                         QStringLiteral("montageChainID")),
              QStringList{QStringLiteral("REFERENTIAL|%1|%2").arg(cz).arg(eeg)});
    EXPECT_EQ(clientRows(QStringLiteral("montageReferences"), {QStringLiteral("referenceType")},
                         QStringLiteral("referenceID = %1").arg(cz), QStringLiteral("referenceID")),
              QStringList{QStringLiteral("Single electrode")});
}

// A chain whose reference and signal type name rows this montage does not hold (a copy of a
// montage whose chain pointed into another montage): the live combo boxes show no item, and a
// box that gets and loses the focus without a choice leaves the stored identifier as it is,
// instead of the first signal type or no reference being written over it.
TEST_P(MontageEditorEngines, AReferenceOrSignalTypeTheMontageLacksStaysWithoutAChoice)
{
    // The reference and the signal type belong to this other montage. The chain of the second
    // montage is stored with their identifiers, which its own lists do not hold.
    const int other = montage(QStringLiteral("Other"), 2);
    const int foreignType = signalType(other, QStringLiteral("EMG"), 300.0);
    const int foreignRef = reference(other, QStringLiteral("Oz"), QStringLiteral("Single electrode"), QStringLiteral("Oz"));
    const int m = montage(QStringLiteral("M"), 1);
    signalType(m, QStringLiteral("EEG"), 70.0);
    reference(m, QStringLiteral("Cz"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
    const int c = chain(m, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("Fp1"), foreignRef, foreignType);
    openEditor();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->currentMontageID = m;
    editor->openChainsOfCurrentMontage();
    for (const int column : {6, 7}) {
        SCOPED_TRACE(column);
        QComboBox *box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QComboBox *>(
                         editor->montageChainsView->indexWidget(editor->montageChainsModel->index(0, column)))) != nullptr);
        // An empty text means that no item is chosen. Showing the first item instead would look
        // like a valid signal type and would be stored on the next occasion.
        EXPECT_EQ(box->currentText(), QString());
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(box, &in);
        // Losing the focus is the moment a box hands its value over. With no item chosen there is
        // nothing to hand over, so the foreign identifiers stay.
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(box, &out);
    }
    closeConnections();
    EXPECT_EQ(clientRows(QStringLiteral("montageChains"),
                         {QStringLiteral("montageChainReference"), QStringLiteral("montageChainSignalType")},
                         QStringLiteral("montageChainID = %1").arg(c), QStringLiteral("montageChainID")),
              QStringList{QStringLiteral("%1|%2").arg(foreignRef).arg(foreignType)});
}

// The chain table of a 300-chain montage shows its reference and signal-type names from one
// read per table and montage, however often and however much of it is painted, and a chain
// added to it takes the next order.
TEST_P(MontageEditorEngines, PaintingTheChainTableRunsNoQueryPerCell)
{
    const int m = montage(QStringLiteral("Large"), 1);
    const int sig = signalType(m, QStringLiteral("EEG"), 70.0);
    const int cz = reference(m, QStringLiteral("Cz"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
    // One transaction: a commit per row costs the embedded engine a flush each.
    ASSERT_TRUE(fixture.database.transaction());
    for (int i = 0; i < 300; ++i)
        chain(m, i, QStringLiteral("REFERENTIAL"), QStringLiteral("Fp%1").arg(i), cz, sig);
    ASSERT_TRUE(fixture.database.commit());
    openEditor();
    // A tall window makes many rows visible at once, so a query for each painted cell would show
    // up clearly in the count below.
    editor->resize(850, 2000);
    editor->currentMontageID = m;
    editor->openChainsOfCurrentMontage();
    // Where the driver cannot tell the size of a result, rowCount() counts the rows fetched so
    // far. 300 shows that opening the page has read all of them.
    EXPECT_EQ(editor->montageChainsModel->rowCount(), 300);
    // The count is taken after the page was opened, so just what the painting adds is measured.
    const int before = editor->lookupCache->queriesRun();
    for (int pass = 0; pass < 3; ++pass) {
        // Scrolls to the rows 0, 120 and 240 and paints each time, so different parts of the table
        // ask for their names.
        editor->montageChainsView->scrollTo(editor->montageChainsModel->index(pass * 120, 5));
        EXPECT_FALSE(editor->montageChainsView->grab().isNull());
    }
    // Two queries at most for three paintings: one for the names of the references and one for
    // those of the signal types.
    EXPECT_LE(editor->lookupCache->queriesRun() - before, 2);
    EXPECT_EQ(editor->lookupCache->referenceName(m, cz), QStringLiteral("Cz"));

    // A new chain follows all 300, although the table model reads its rows in portions.
    editor->slot_addMontageChainClicked();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    closeConnections();
    // The new chain is found by its empty electrodes. The stored orders run from 0 to 299, so 300
    // is the next one, and an order taken from a first portion of the rows would be lower.
    EXPECT_EQ(clientRows(QStringLiteral("montageChains"), {QStringLiteral("montageChainOrder")},
                         QStringLiteral("montageChainElectrodes = '' OR montageChainElectrodes IS NULL"),
                         QStringLiteral("montageChainOrder")),
              QStringList{QStringLiteral("300")});
}

// Another viewer deletes the montage open here (with all its rows, as this editor deletes one);
// a chain, reference or signal type added afterwards is refused with the reason, instead of a
// row being stored for a montage that is gone.
TEST_P(MontageEditorEngines, ARowAddedToAMontageAnotherViewerDeletedIsRefused)
{
    // The page from which the row is added and the table that would get it. The loop opens the
    // page of each case and calls the add function belonging to it.
    const struct
    {
        int page;
        const char *table;
    } cases[] = {{1, "montageChains"}, {2, "montageReferences"}, {3, "signalTypes"}};
    for (const auto &c : cases) [&] {
        SCOPED_TRACE(c.table);
        const int gone = montage(QStringLiteral("Gone"), 1);
        const int eeg = signalType(gone, QStringLiteral("EEG"), 70.0);
        chain(gone, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, eeg);
        openEditor();
        editor->currentMontageID = gone;
        editor->openChainsOfCurrentMontage();
        // The references and signal types are reached through the chain page, which has been
        // opened above.
        if (c.page == 2)
            editor->slot_editReferencesClicked();
        else if (c.page == 3)
            editor->slot_editSignalTypesClicked();
        ASSERT_EQ(editor->currentIndex(), c.page);
        // The montage goes with its rows, through the fixture's connection, while the editor's
        // page still shows them. The editor is not told and has to find out when it writes.
        for (const char *table : {"montageChains", "montageReferences", "signalTypes", "montages"})
            exec(QStringLiteral("DELETE FROM %1 WHERE montageID = ?").arg(QLatin1String(table)), {gone});
        messages.clear();
        if (c.page == 1)
            editor->slot_addMontageChainClicked();
        else if (c.page == 2)
            editor->slot_addReferenceClicked();
        else
            editor->slot_addSignalTypeClicked();
        // One message for the refused addition. The texts are left open here, since they depend on
        // the table.
        EXPECT_EQ(messages.size(), 1);
        editor.reset();

        // Counts rows in the table of the case that still name the deleted montage. A row stored
        // in spite of the message would be left without an owner.
        QSqlQuery query(fixture.database);
        ASSERT_TRUE(query.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE montageID = ?").arg(QLatin1String(c.table))));
        query.addBindValue(gone);
        ASSERT_TRUE(query.exec() && query.next()) << query.lastError().text().toStdString();
        EXPECT_EQ(query.value(0).toInt(), 0);
    }();
}

// The montage selected for a copy was deleted by another viewer after the list was read: the
// copy is refused with the reason, instead of an empty montage being made under its name.
TEST_P(MontageEditorEngines, ACopyOfAMontageAnotherViewerDeletedIsRefused)
{
    const int gone = montage(QStringLiteral("Gone"), 1);
    const int eeg = signalType(gone, QStringLiteral("EEG"), 70.0);
    chain(gone, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, eeg);
    montage(QStringLiteral("Kept"), 2);
    openEditor();
    // The montage is made the current one while it is still stored. The list is not read again
    // after the deletion, so the copy starts from a row that exists just on the screen.
    editor->montagesView->setCurrentIndex(editor->montagesModel->index(editor->rowOfId(editor->montagesModel, gone), 3));
    for (const char *table : {"montageChains", "montageReferences", "signalTypes", "montages"})
        exec(QStringLiteral("DELETE FROM %1 WHERE montageID = ?").arg(QLatin1String(table)), {gone});
    editor->slot_duplicateSelectedMontageClicked();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(editor->currentIndex(), 0);
    editor.reset();
    // All names are read, so an empty montage made under a name such as "Gone_copy" would appear
    // beside the one that was kept.
    QSqlQuery query(fixture.database);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT montageName FROM montages ORDER BY montageName")));
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    EXPECT_EQ(names, QStringList{QStringLiteral("Kept")});
}

// The places where a reference or signal type is still used name the montage as it is stored,
// also when its name holds what looks like a place marker of the message.
TEST_P(MontageEditorEngines, ARowStillUsedIsReportedWithTheMontageNameAsStored)
{
    // Chained calls of QString::arg() replace markers also in texts inserted earlier, so a name
    // with "%2" and "%3" in it would be garbled by the values that follow. The name has to come
    // out as it is stored.
    const int m = montage(QStringLiteral("Sleep 100%2 %3_x"), 1);
    const int eeg = signalType(m, QStringLiteral("EEG"), 70.0);
    const int cz = reference(m, QStringLiteral("Cz"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
    chain(m, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("Fp1"), cz, eeg);
    openEditor();
    editor->currentMontageID = m;
    editor->openChainsOfCurrentMontage();
    editor->slot_editReferencesClicked();
    // The first argument is the number of the page whose table loses the row, 2 for the
    // references, and the second is the row in that table. The result is false when nothing was
    // deleted.
    EXPECT_FALSE(editor->deleteTableRow(2, editor->rowOfId(editor->referencesModel, cz)));
    // Chains are counted from 1 in the message, while their stored orders start at 0: the chain
    // with order 0 is named "chain 1", with its electrodes behind it.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Montage editor: |The reference 'Cz' is still used by: montage "
                                                   "'Sleep 100%2 %3_x', chain 1 (Fp1). Choose another reference for "
                                                   "these chains before deleting it.")});
}

// The delete column holds the trash-can buttons only: a key typed or F2 pressed on one of its cells
// opens no editor there, so no deleted mark is typed into a row, which would take the montage,
// chain, reference or signal type out of the montages sent while the tables still show it.
TEST_P(MontageEditorEngines, NoDeletedMarkIsTypedIntoTheDeleteColumn)
{
    const int m = montage(QStringLiteral("M"), 1);
    const int eeg = signalType(m, QStringLiteral("EEG"), 70.0);
    reference(m, QStringLiteral("Cz"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
    chain(m, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fp1,F3"), 0, eeg);
    openEditor();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->currentMontageID = m;
    editor->openChainsOfCurrentMontage();
    const struct
    {
        // The table, the column of its deleted mark, the view, the model and the number of the
        // column in it. The number is 3 for the chains, whose order comes before the mark, and 2
        // for the other tables.
        const char *table;
        const char *mark;
        QTableView *view;
        QSqlTableModel *model;
        int column;
    } cases[] = {{"montages", "montageDeleted", editor->montagesView, editor->montagesModel, 2},
                 {"montageChains", "montageChainDeleted", editor->montageChainsView, editor->montageChainsModel, 3},
                 {"montageReferences", "referenceDeleted", editor->referencesView, editor->referencesModel, 2},
                 {"signalTypes", "signalTypeDeleted", editor->signalTypesView, editor->signalTypesModel, 2}};
    // Both pages are opened one after the other so that the models of all four tables hold rows.
    // The keys are sent to the views whether or not their page is the visible one.
    editor->slot_editReferencesClicked();
    editor->slot_editSignalTypesClicked();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const QModelIndex cell = c.model->index(0, c.column);
        // A digit is how a user would start typing over a cell, and F2 is the key that opens a
        // cell's editor. Both have to be refused by the column.
        for (const Qt::Key key : {Qt::Key_1, Qt::Key_F2}) {
            c.view->setCurrentIndex(cell);
            QTest::keyClick(c.view, key);
            QWidget *open = c.view->indexWidget(cell);
            // Not a fatal check: if an editor did open, the steps below go on to type the mark,
            // and the comparison at the end shows whether it was stored as well.
            EXPECT_EQ(open, nullptr) << key;
            if (open) {  // as the user would go on: a 1 typed and Return
                QTest::keyClick(open, Qt::Key_End);
                QTest::keyClick(open, Qt::Key_Backspace);
                QTest::keyClicks(open, QStringLiteral("1"));
                QTest::keyClick(open, Qt::Key_Return);
                QCoreApplication::processEvents();  // the delegate commits queued
            }
        }
    }
    EXPECT_TRUE(questions.isEmpty());
    closeConnections();
    for (const auto &c : cases) {
        const QString mark = QString::fromLatin1(c.mark);
        // Each table holds one row, so the list has one mark, which has to be 0.
        EXPECT_EQ(clientRows(QString::fromLatin1(c.table), {mark}, QString(), mark), QStringList{QStringLiteral("0")})
            << c.table;
    }
}

// Deleting: a chain leaves orders 0 .. n-1, a reference or signal type still used by a chain
// stays with the user told where, and a montage goes with all of its rows and nothing else.
TEST_P(MontageEditorEngines, DeletionKeepsOrdersGapFreeRefusesUsedRowsAndTakesChildRows)
{
    // Montage A has one used and one unused row of each kind, and montage B has a full set of its
    // own. Deleting from A must refuse the used rows, take the unused ones and leave B alone,
    // although the names "Cz" and "EEG" are the same in both.
    const int a = montage(QStringLiteral("A"), 1);
    const int eeg = signalType(a, QStringLiteral("EEG"), 70.0);
    const int unusedType = signalType(a, QStringLiteral("EMG"), 100.0);
    const int cz = reference(a, QStringLiteral("Cz"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
    const int unusedRef = reference(a, QStringLiteral("Pz"), QStringLiteral("Single electrode"), QStringLiteral("Pz"));
    const int first = chain(a, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("Fp1"), cz, eeg);
    chain(a, 1, QStringLiteral("BIPOLAR"), QStringLiteral("F3,C3"), 0, eeg);
    const int third = chain(a, 2, QStringLiteral("BIPOLAR"), QStringLiteral("O1,O2"), 0, eeg);
    const int b = montage(QStringLiteral("B"), 2);
    const int bType = signalType(b, QStringLiteral("EEG"), 70.0);
    const int bRef = reference(b, QStringLiteral("Cz"), QStringLiteral("Single electrode"), QStringLiteral("Cz"));
    const int bChain = chain(b, 0, QStringLiteral("REFERENTIAL"), QStringLiteral("Fp2"), bRef, bType);

    openEditor();
    editor->currentMontageID = a;
    editor->openChainsOfCurrentMontage();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    QTableView *view = editor->montageChainsView;
    // Column 3 of the chain table has the delete button. The delegate is fetched from the view so
    // that its event handler can be called with exact positions.
    auto *button = qobject_cast<MontageDelButtonDelegate *>(view->itemDelegateForColumn(3));
    ASSERT_NE(button, nullptr);
    // The delete button of the middle chain: No keeps it, Yes outside the button keeps it,
    // Yes on the button deletes it.
    const QModelIndex middle = editor->montageChainsModel->index(1, 3);
    QStyleOptionViewItem option;
    // The handler gets the place of the cell through this option, so the rectangle has to be the
    // one the view uses. The button's own area is computed from it in the next line.
    option.rect = view->visualRect(middle);
    const QPoint centre = MontageDelButtonDelegate::buttonRect(option.rect).center();
    // Just the release of the button is sent, which is the event the delegate acts on.
    const auto release = [&](QPoint at) {
        QMouseEvent event(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        return button->editorEvent(&event, editor->montageChainsModel, option, middle);
    };
    answer = QMessageBox::No;
    EXPECT_FALSE(release(centre));
    answer = QMessageBox::Yes;
    // A release near the corner of the cell, outside the button, returns true but leaves all three
    // rows. The question was asked for it as well, which is why three questions are counted for
    // three releases.
    EXPECT_TRUE(release(option.rect.topLeft() + QPoint(1, 1)));
    EXPECT_EQ(editor->montageChainsModel->rowCount(), 3);
    // This release is on the button and answered with Yes, so the chain goes. The remaining chains
    // are renumbered from 0 and 2 to 0 and 1.
    EXPECT_TRUE(release(centre));
    EXPECT_EQ(questions.size(), 3);
    EXPECT_EQ(questions.value(0), QStringLiteral("Delete|Do you really want to delete this?"));
    EXPECT_EQ(editor->montageChainsModel->rowCount(), 2);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    // Used rows stay; unused ones go.
    editor->slot_editReferencesClicked();
    // The first chain still uses this reference, so the row stays and the message names the chain.
    // The reference of the same name in montage B does not appear in it.
    EXPECT_FALSE(editor->deleteTableRow(2, editor->rowOfId(editor->referencesModel, cz)));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), QStringLiteral("Montage editor: |The reference 'Cz' is still used by: montage 'A', "
                                               "chain 1 (Fp1). Choose another reference for these chains before "
                                               "deleting it."));
    EXPECT_TRUE(editor->deleteTableRow(2, editor->rowOfId(editor->referencesModel, unusedRef)));
    editor->slot_backReferencesClicked();
    editor->slot_editSignalTypesClicked();
    messages.clear();
    // Both remaining chains use EEG. They are listed as 1 and 2, since the deletion above has
    // closed the gap between them.
    EXPECT_FALSE(editor->deleteTableRow(3, editor->rowOfId(editor->signalTypesModel, eeg)));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Montage editor: |The signal type 'EEG' is still used by: "
                                                           "montage 'A', chain 1 (Fp1); montage 'A', chain 2 (O1,O2).")))
        << messages.first().toStdString();
    EXPECT_TRUE(editor->deleteTableRow(3, editor->rowOfId(editor->signalTypesModel, unusedType)));
    closeConnections();

    // The third chain has moved up to order 1, and the deleted one is gone from the table and not
    // just marked.
    EXPECT_EQ(clientRows(QStringLiteral("montageChains"),
                         {QStringLiteral("montageChainID"), QStringLiteral("montageChainOrder")},
                         QStringLiteral("montageID = %1").arg(a), QStringLiteral("montageChainOrder")),
              (QStringList{QStringLiteral("%1|0").arg(first), QStringLiteral("%1|1").arg(third)}));
    EXPECT_EQ(clientRows(QStringLiteral("montageReferences"), {QStringLiteral("referenceID")},
                         QStringLiteral("montageID = %1").arg(a), QStringLiteral("referenceID")),
              QStringList{QString::number(cz)});
    EXPECT_EQ(clientRows(QStringLiteral("signalTypes"), {QStringLiteral("signalTypesID")},
                         QStringLiteral("montageID = %1").arg(a), QStringLiteral("signalTypesID")),
              QStringList{QString::number(eeg)});

    // The whole montage A, by a click on its delete button on the montage page.
    ASSERT_TRUE(fixture.openDatabase(args, QStringLiteral("montage-fixture"), false));
    messages.clear();
    openEditor();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    const QRect cell = editor->montagesView->visualRect(
        editor->montagesModel->index(editor->rowOfId(editor->montagesModel, a), 2));
    // A full click on the view, unlike the direct call used above, so the way from the mouse to
    // the delegate is covered too. The answer is still the Yes set for the chain, so the question
    // is confirmed.
    QTest::mouseClick(editor->montagesView->viewport(), Qt::LeftButton, Qt::NoModifier,
                      MontageDelButtonDelegate::buttonRect(cell).center());
    EXPECT_EQ(editor->montagesModel->rowCount(), 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    closeConnections();
    // One client run over the four tables.
    EXPECT_TRUE(clientRows(QStringLiteral("(SELECT montageID FROM montageChains UNION ALL SELECT montageID FROM "
                                          "montageReferences UNION ALL SELECT montageID FROM signalTypes UNION ALL "
                                          "SELECT montageID FROM montages) owners"),
                           {QStringLiteral("montageID")}, QStringLiteral("montageID = %1").arg(a),
                           QStringLiteral("montageID"))
                    .isEmpty());
    // The chain of the other montage is the only one left, so the deletion did not reach beyond
    // the montage whose button was pressed.
    EXPECT_EQ(clientRows(QStringLiteral("montageChains"), {QStringLiteral("montageChainID")}, QString(),
                         QStringLiteral("montageChainID")),
              QStringList{QString::number(bChain)});
    EXPECT_EQ(clientRows(QStringLiteral("montageReferences"), {QStringLiteral("referenceID")}, QString(),
                         QStringLiteral("referenceID")),
              QStringList{QString::number(bRef)});
}

// A montage edited in the editor goes out as montage XML that the schema of the format accepts
// and that the view's montage module and scaling reader turn back into what was edited.
TEST_P(MontageEditorEngines, EditedMontageXmlIsValidAndReadByTheViewersMontageModule)
{
    openEditor();
    editor->slot_createNewMontageClicked();
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(editor->currentIndex(), 1);
    QSqlTableModel *chains = editor->montageChainsModel;
    auto *names = qobject_cast<ReferenceNameComboBoxDelegate *>(editor->montageChainsView->itemDelegateForColumn(6));
    ASSERT_NE(names, nullptr);
    // Two referential chains: one over the average reference, one over a single electrode.
    const struct
    {
        // The electrodes of the first chain are typed with blanks after the commas and its colour
        // with blanks too, those of the second without. Both spellings have to be understood by
        // the reader further down.
        const char *electrodes;
        const char *reference;
        const char *colour;
    } added[] = {{"Fp1, F3, C3", "AVG", "150, 0, 50"}, {"O1,O2", "Cz", "255,0,0"}};
    for (const auto &a : added) {
        editor->slot_addMontageChainClicked();
        // A new chain gets the highest order, so it is the last row of the table.
        const int row = chains->rowCount() - 1;
        ASSERT_TRUE(chains->setData(chains->index(row, 4), QStringLiteral("REFERENTIAL")));
        ASSERT_TRUE(chains->setData(chains->index(row, 5), QString::fromLatin1(a.electrodes)));
        ASSERT_TRUE(chains->setData(chains->index(row, 8), QString::fromLatin1(a.colour)));
        std::unique_ptr<QWidget> widget(names->createEditor(nullptr, QStyleOptionViewItem(), chains->index(row, 6)));
        auto *box = qobject_cast<QComboBox *>(widget.get());
        ASSERT_NE(box, nullptr);
        // Chooses the item with this text. If the list had none, the box would stay as it was, and
        // the reference compared at the end would be wrong.
        box->setCurrentText(QString::fromLatin1(a.reference));
        names->setModelData(box, chains, chains->index(row, 6));
    }
    // The EEG scaling through its cell editor.
    editor->slot_editSignalTypesClicked();
    auto *scaling = qobject_cast<LineEditIntegerDelegate *>(editor->signalTypesView->itemDelegateForColumn(4));
    ASSERT_NE(scaling, nullptr);
    // The delegate reads the text of whatever line edit it is given, so a plain one serves here.
    // The limits for typing belong to the editor the delegate creates and do not matter for this
    // value.
    QLineEdit line;
    line.setText(QStringLiteral("50"));
    // Row 0 is the EEG signal type, the first of the two default rows. It changes from 70 to 50.
    scaling->setModelData(&line, editor->signalTypesModel, editor->signalTypesModel->index(0, 4));
    editor->slot_backSignalTypesClicked();
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    std::map<QString, s_montage> sent;
    ASSERT_TRUE(QObject::connect(editor.get(), &MontageEditor::sig_initMontages,
                                 [&sent](std::map<QString, s_montage> map, QString, bool) { sent = map; }));
    // The slot of the close button is called directly. It runs the checks, and the montages are
    // sent when they find nothing.
    editor->slot_closeMontageChainsClicked();
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(sent.count(QStringLiteral("New montage 0")), 1u);
    const QString xml = sent.at(QStringLiteral("New montage 0")).montageXml;

    // The format's schema, checked by xmllint; a document without a scaling is refused by it.
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("montage-xml"));
    const QString schema = QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ZUROZEVuzaze/ZUROZEVuzazeGUI/Montage/MontageXml.xsd");
    // Writes the document to a file and lets xmllint judge it. The same file is written over at
    // each call, so the calls must not overlap.
    const auto valid = [&](const QString &text) {
        QuorvexTest::writeFile(dir + QStringLiteral("/montage.xml"), text.toUtf8());
        QByteArray out, err;
        return QuorvexTest::runProgram(QStringLiteral("xmllint"),
                                       {QStringLiteral("--noout"), QStringLiteral("--schema"), schema,
                                        dir + QStringLiteral("/montage.xml")},
                                       QByteArray(), &out, &err) == 0;
    };
    EXPECT_TRUE(valid(xml)) << xml.toStdString();
    // The opposite test: without the scaling attribute the document has to be refused. It shows
    // that the schema is really applied and does not accept any document.
    EXPECT_FALSE(valid(QString(xml).replace(QStringLiteral(" scaling_uPerCm=\"50\""), QString())));

    ParsedMontage parsed;
    QString error;
    ASSERT_TRUE(MontageEngine::parseMontageXml(xml, parsed, error)) << error.toStdString();
    // Just EEG is listed, with the edited value. The ECG type of the new montage is used by no
    // chain and stays out.
    EXPECT_EQ(parsed.scalingPerType, (std::map<QString, double>{{QStringLiteral("EEG"), 50.0}}));
    ASSERT_EQ(parsed.averageReferences.count(QStringLiteral("AVG")), 1u);
    // The sixteen electrodes of the default average reference, counted after the list has been
    // taken apart again.
    EXPECT_EQ(parsed.averageReferences.at(QStringLiteral("AVG")).size(), 16u);
    // The default chain and the two added ones, in the order of the table. The checks below
    // address them as 0, 1 and 2.
    ASSERT_EQ(parsed.groups.size(), 3u);
    // Joins the electrodes of a group with commas so that they can be compared as one text. The
    // blanks typed into the first added chain must have been removed by the parser.
    const auto electrodes = [](const MontageGroupSpec &g) {
        QStringList list;
        for (const QString &e : g.electrodes)
            list << e;
        return list.join(QLatin1Char(','));
    };
    EXPECT_EQ(parsed.groups.at(0).type, QStringLiteral("bipolar"));
    EXPECT_EQ(electrodes(parsed.groups.at(0)), QStringLiteral("Fz,Pz,Cz"));
    EXPECT_EQ(parsed.groups.at(1).type, QStringLiteral("referential"));
    EXPECT_EQ(parsed.groups.at(1).reference, QStringLiteral("AVG"));
    EXPECT_EQ(electrodes(parsed.groups.at(1)), QStringLiteral("Fp1,F3,C3"));
    EXPECT_EQ(parsed.groups.at(2).reference, QStringLiteral("Cz"));
    EXPECT_EQ(parsed.groups.at(2).color, QStringLiteral("255,0,0"));
    for (const MontageGroupSpec &g : parsed.groups)
        EXPECT_EQ(g.electrodeType, QStringLiteral("EEG"));

    // On a recording of the 10-20 system: 2 bipolar and 5 referential derivations.
    std::vector<QString> labels;
    // The nineteen electrodes a recording would have. All electrodes named in the three groups and
    // in the average are among them, so no derivation is left out for a channel that does not
    // exist.
    for (const char *l : {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T7", "C3", "Cz", "C4", "T8", "P7", "P3", "Pz",
                          "P4", "P8", "O1", "O2"})
        labels.push_back(QString::fromLatin1(l));
    MontagePlan plan;
    ASSERT_TRUE(MontageEngine::buildPlan(parsed, labels, plan, error)) << error.toStdString();
    // A bipolar group gives one derivation for each pair of neighbours: Fz-Pz and Pz-Cz make 2. A
    // referential group gives one for each electrode: 3 and 2. Together that is 7.
    EXPECT_EQ(plan.terms.size(), 7u);

    std::map<QString, QString> scalings;
    // The viewer reads the scaling by a second way, as text and not as a number. Both ways have to
    // agree on what the editor stored.
    ASSERT_TRUE(Plot::readScalingValuesOfMontage(xml, scalings, error)) << error.toStdString();
    EXPECT_EQ(scalings, (std::map<QString, QString>{{QStringLiteral("EEG"), QStringLiteral("50")}}));
}

// Runs the whole suite once for each engine. The function at the end turns the parameter into the
// last part of the test's name, which may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, MontageEditorEngines, ::testing::Values(Kind::Firebird, Kind::MySql),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return info.param == Kind::Firebird ? std::string("Firebird") : std::string("MariaDB");
                         });

// The editor edits an existing database and never makes one.
TEST(MontageEditorDatabase, AMissingDatabaseIsReportedAndNeverCreated)
{
    // The folder exists and the file in it does not, so the failure comes from the database and
    // not from the path around it.
    QString folder;
    const DBConnectionArgs args = firebirdArgs(QStringLiteral("missing.FDB"), &folder);
    // The creation program is set up although it must not be used: if the editor did try to make a
    // database, it could do so here, and the test would notice it.
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    QStringList messages;
    {
        // The editor lives in a block of its own, so it is destroyed before the file is looked
        // for. A file made at any time in its life would be found.
        MontageEditor editor;
        editor.setConnectionArgs(args);
        editor.setMessageSink([&messages](QMessageBox::Icon icon, const QString &title, const QString &text) {
            // The icon is checked inside the sink, since the list keeps just the title and the
            // text.
            EXPECT_EQ(icon, QMessageBox::Critical);
            messages << title + QLatin1Char('|') + text;
        });
        EXPECT_FALSE(editor.init());
    }
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("missing.FDB")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Montage editor: error|Unable to open database!")));

    MySqlServer server;
    // Returns instead of skipping: the first half of the test has already been judged, and a skip
    // would hide its result.
    if (!mySqlServer(server))
        return;
    // A random part makes the name one that no database on the server has, so the count of 0 at
    // the end depends on this test alone.
    const QString name = QStringLiteral("qx_missing_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    {
        MontageEditor editor;
        editor.setConnectionArgs(DBConnectionArgs(server.host, name, server.port, server.user, server.password, false));
        editor.setMessageSink([](QMessageBox::Icon, const QString &, const QString &) {});
        EXPECT_FALSE(editor.init());
    }
    QSqlDatabase admin = mySqlAdmin(server);
    QSqlQuery query(admin);
    ASSERT_TRUE(query.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?")));
    query.addBindValue(name);
    // The server's own catalogue is asked whether the database exists. An attempt to open it would
    // mix up a database that does not exist with one that cannot be reached.
    ASSERT_TRUE(query.exec() && query.next());
    EXPECT_EQ(query.value(0).toInt(), 0);
    const QString connection = admin.connectionName();
    // Qt complains when a connection is removed that is still in use. The query and the database
    // handle are therefore replaced by empty ones first, and the name, needed for the removal, was
    // copied before that.
    query = QSqlQuery();
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection);
}

// unixODBC reads its configuration folder once per process: one configuration serves every
// ODBC test of this program, with the SQLite engine behind the SQL Server driver entry and the
// MariaDB driver for data sources of the test server.
OdbcConfiguration &odbcOfThisProgram()
{
    // A static variable in a function is set up once, at the first call, so the configuration is
    // in place before the first test that needs it opens a connection. The object is not deleted
    // and lasts until the program ends.
    static OdbcConfiguration *odbc = [] {
        auto *configuration = new OdbcConfiguration;
        // The entry carries the name of the SQL Server driver but points to the SQLite library, so
        // the program takes its SQL Server path while SQLite does the work.
        configuration->addDriver(QStringLiteral("ODBC Driver 18 for SQL Server"), sqliteOdbcLibrary());
        configuration->addDriver(QStringLiteral("MariaDB Test"), mariadbOdbcLibrary());
        return configuration;
    }();
    return *odbc;
}

// A driver that hands back no identifier for a new row (SQLite behind unixODBC, where the
// connector can name no last-insert id): neither a new montage nor a copy is stored, since
// their rows could not be tied together.
TEST(MontageEditorOdbc, ADriverThatReturnsNoIdentifierStoresNothing)
{
    odbcOfThisProgram();   // the driver's configuration for this program, made once
    const QString file = QuorvexTest::newScratchDir(QStringLiteral("odbc-montages")) + QStringLiteral("/eeg.db");
    // The same four tables as the real database has, written for SQLite. The order of the columns
    // matters, because the tests and the editor address them by number, and the INSERT statements
    // give their values in that order.
    const QString schema = QStringLiteral(
        "CREATE TABLE montages (montageID INTEGER PRIMARY KEY AUTOINCREMENT, montageOrder INTEGER, "
        "montageDeleted INTEGER, montageName TEXT NOT NULL, montageDescription TEXT, montageEnabled CHAR(1));"
        "CREATE TABLE montageChains (montageChainID INTEGER PRIMARY KEY AUTOINCREMENT, montageID INTEGER, "
        "montageChainOrder INTEGER, montageChainDeleted INTEGER, montageChainType TEXT, montageChainElectrodes TEXT, "
        "montageChainReference INTEGER, montageChainSignalType INTEGER, montageChainColor VARCHAR(20));"
        "CREATE TABLE montageReferences (referenceID INTEGER PRIMARY KEY AUTOINCREMENT, montageID INTEGER, "
        "referenceDeleted INTEGER, referenceName TEXT, referenceType TEXT, referenceElectrodes TEXT);"
        "CREATE TABLE signalTypes (signalTypesID INTEGER PRIMARY KEY AUTOINCREMENT, montageID INTEGER, "
        "signalTypeDeleted INTEGER, signalType TEXT, scaling FLOAT);"
        "INSERT INTO montages VALUES (1, 1, 0, 'X', '', '1');"
        "INSERT INTO signalTypes VALUES (1, 1, 0, 'EEG', 70);"
        "INSERT INTO montageChains VALUES (1, 1, 0, 0, 'BIPOLAR', 'Fp1,F3', NULL, 1, '1,2,3');");
    QByteArray out, err;
    // The schema goes to the sqlite3 program on standard input, together with the first rows. The
    // file exists once the program has ended, before the editor opens it.
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("sqlite3"), {file}, schema.toUtf8(), &out, &err), 0)
        << err.constData();

    QStringList messages;
    {
        TestMontageEditor editor;
        const DBConnectionArgs args(QStringLiteral("localhost"), file, QString(), QString(), QString(), false);
        // SQLite knows no SQL Server database selection: the connection is opened without it.
        ASSERT_TRUE(editor.dbConn.openDatabase(args, QStringLiteral("MontageEditor"), true));
        editor.setConnectionArgs(args);
        editor.setMessageSink([&messages](QMessageBox::Icon, const QString &title, const QString &text) {
            messages << title + QLatin1Char('|') + text;
        });
        ASSERT_TRUE(editor.init()) << messages.join(QLatin1Char('\n')).toStdString();
        // Fails for lack of an identifier. The page stays on the list, so the row of the stored
        // montage can be selected right after it for the copy.
        editor.slot_createNewMontageClicked();
        editor.montagesView->selectRow(0);
        editor.slot_duplicateSelectedMontageClicked();
        EXPECT_EQ(editor.currentIndex(), 0);
    }
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages.at(0).startsWith(QStringLiteral("Montage editor: error|Unable to insert a new row")));
    EXPECT_TRUE(messages.at(1).startsWith(QStringLiteral("Montage editor: error|Unable to copy data")));
    // The two operations differ in the beginning of their message and share the reason at its end.
    for (const QString &message : messages)
        EXPECT_TRUE(message.endsWith(QStringLiteral("The database returned no identifier for the new row.")))
            << message.toStdString();

    // The counts of all four tables are read in one line by the sqlite3 program, apart from the
    // driver under test. They are those of the first rows: one montage, one signal type, no
    // reference and one chain.
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("sqlite3"),
                                      {file, QStringLiteral("SELECT (SELECT COUNT(*) FROM montages) || '|' || "
                                                            "(SELECT COUNT(*) FROM signalTypes) || '|' || "
                                                            "(SELECT COUNT(*) FROM montageReferences) || '|' || "
                                                            "(SELECT COUNT(*) FROM montageChains);")},
                                      QByteArray(), &out, &err),
              0)
        << err.constData();
    EXPECT_EQ(QString::fromUtf8(out).trimmed(), QStringLiteral("1|1|0|1"));
}

// The SQL Server path: the "MSSQL" driver over unixODBC with a real engine behind the driver
// entry (SQLite, which names no new identifiers). The montage reader's three queries, the six
// checks, a new chain, a reorder and the deletions run through it.
TEST(MontageEditorOdbc, ReaderChecksAndWritesRunThroughTheSqlServerDriver)
{
    odbcOfThisProgram();   // the driver's configuration for this program, made once
    const QString file = QuorvexTest::newScratchDir(QStringLiteral("odbc-montage-path")) + QStringLiteral("/eeg.db");
    // One montage with three chains, of which the second uses the average reference, and two
    // signal types, of which EMG is unused. The deletions at the end depend on which rows are in
    // use.
    const QString schema = QStringLiteral(
        "CREATE TABLE montages (montageID INTEGER PRIMARY KEY AUTOINCREMENT, montageOrder INTEGER, "
        "montageDeleted INTEGER, montageName TEXT NOT NULL, montageDescription TEXT, montageEnabled CHAR(1));"
        "CREATE TABLE montageChains (montageChainID INTEGER PRIMARY KEY AUTOINCREMENT, montageID INTEGER, "
        "montageChainOrder INTEGER, montageChainDeleted INTEGER, montageChainType TEXT, montageChainElectrodes TEXT, "
        "montageChainReference INTEGER, montageChainSignalType INTEGER, montageChainColor VARCHAR(20));"
        "CREATE TABLE montageReferences (referenceID INTEGER PRIMARY KEY AUTOINCREMENT, montageID INTEGER, "
        "referenceDeleted INTEGER, referenceName TEXT, referenceType TEXT, referenceElectrodes TEXT);"
        "CREATE TABLE signalTypes (signalTypesID INTEGER PRIMARY KEY AUTOINCREMENT, montageID INTEGER, "
        "signalTypeDeleted INTEGER, signalType TEXT, scaling FLOAT);"
        "INSERT INTO montages VALUES (1, 1, 0, 'Long_itudinal', 'd', '1');"
        "INSERT INTO signalTypes VALUES (1, 1, 0, 'EEG', 70);"
        "INSERT INTO signalTypes VALUES (2, 1, 0, 'EMG', 100);"
        "INSERT INTO montageReferences VALUES (1, 1, 0, 'AVG', 'Average reference', 'O1, O2');"
        "INSERT INTO montageChains VALUES (1, 1, 0, 0, 'BIPOLAR', 'Fp1,F3', 0, 1, '1,2,3');"
        "INSERT INTO montageChains VALUES (2, 1, 1, 0, 'REFERENTIAL', 'Fp2', 1, 1, '4,5,6');"
        "INSERT INTO montageChains VALUES (3, 1, 2, 0, 'BIPOLAR', 'C3,P3', 0, 1, '7,8,9');");
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("sqlite3"), {file}, schema.toUtf8(), &out, &err), 0)
        << err.constData();

    QStringList messages;
    std::map<QString, s_montage> sent;
    {
        TestMontageEditor editor;
        const DBConnectionArgs args(QStringLiteral("localhost"), file, QString(), QString(), QString(), false);
        // SQLite knows no SQL Server database selection: the connection is opened without it.
        ASSERT_TRUE(editor.dbConn.openDatabase(args, QStringLiteral("MontageEditor"), true));
        // Confirms that the connection counts as SQL Server. Without this the test could pass on
        // another path than the one it is about.
        ASSERT_TRUE(editor.dbConn.isMsSql);
        editor.setConnectionArgs(args);
        editor.setMessageSink([&messages](QMessageBox::Icon, const QString &title, const QString &text) {
            messages << title + QLatin1Char('|') + text;
        });
        // Any question is declined, so a warning about a chain would not hold the test up.
        editor.setQuestionSink([](QMessageBox::Icon, const QString &, const QString &) { return QMessageBox::No; });
        ASSERT_TRUE(editor.init()) << messages.join(QLatin1Char('\n')).toStdString();

        // The reader's three queries. Its connection is opened beforehand without the SQL Server
        // database selection, which the engine behind this driver entry does not know.
        {
            MontageReader reader;
            reader.connectionArgs = args;
            // The reader's connection is opened under the prefix followed by "MontageReader". The
            // two names have to fit together, so that the reader uses this open connection.
            reader.connectionNamePrefix = QStringLiteral("Odbc");
            ASSERT_TRUE(reader.dbConn.openDatabase(args, QStringLiteral("OdbcMontageReader"), true));
            ASSERT_TRUE(reader.readMontages(false));
            sent = reader.montageMap;
        }
        // Stored as "Long_itudinal" and handed out with a blank in place of the underscore.
        ASSERT_EQ(sent.count(QStringLiteral("Long itudinal")), 1u);
        ParsedMontage parsed;
        QString error;
        ASSERT_TRUE(MontageEngine::parseMontageXml(sent.at(QStringLiteral("Long itudinal")).montageXml, parsed, error));
        ASSERT_EQ(parsed.groups.size(), 3u);
        // The second chain is the referential one. Its reference arrives by name, although the
        // table stores the identifier 1, so the queries for the chains and for the references were
        // joined correctly.
        EXPECT_EQ(parsed.groups.at(1).reference, QStringLiteral("AVG"));

        editor.currentMontageID = 1;
        // All six checks take the same form, so they can be run through one list. The montage has
        // no fault, and each has to return an empty text.
        for (auto check : {&TestMontageEditor::checkNewMontageValidity, &TestMontageEditor::checkMontageChainValidity,
                           &TestMontageEditor::checkReferenceElectrodesValidity,
                           &TestMontageEditor::checkReferencesNamesValidity, &TestMontageEditor::checkScalingValidity,
                           &TestMontageEditor::checkSignalTypesValidity})
            EXPECT_EQ((editor.*check)(), QString());

        // A new chain through the table model, then the chain check finds its missing electrodes.
        editor.openChainsOfCurrentMontage();
        editor.slot_addMontageChainClicked();
        ASSERT_EQ(editor.montageChainsModel->rowCount(), 4) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(editor.checkMontageChainValidity(),
                  QStringLiteral("'Electrodes' should not be empty for any defined montage chain!"));
        ASSERT_TRUE(editor.montageChainsModel->setData(editor.montageChainsModel->index(3, 5), QStringLiteral("O1,O2")));
        // The new chain to the top, then the second chain shown deleted; the used reference and
        // signal type stay, the unused signal type goes.
        editor.montageChainsView->verticalHeader()->moveSection(3, 0);
        EXPECT_TRUE(editor.deleteTableRow(1, 1));
        editor.slot_editReferencesClicked();
        EXPECT_FALSE(editor.deleteTableRow(2, 0));
        editor.slot_backReferencesClicked();
        editor.slot_editSignalTypesClicked();
        // Row 0 is EEG, which the remaining chains use, and row 1 is EMG, which none uses. The
        // first is refused with a message and the second goes.
        EXPECT_FALSE(editor.deleteTableRow(3, 0));
        EXPECT_TRUE(editor.deleteTableRow(3, 1));
    }
    // Two refusals and nothing else: the reorder, the new chain and the permitted deletions
    // reported no problem.
    ASSERT_EQ(messages.size(), 2) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.at(0).startsWith(QStringLiteral("Montage editor: |The reference 'AVG' is still used by:")));
    EXPECT_TRUE(messages.at(1).startsWith(QStringLiteral("Montage editor: |The signal type 'EEG' is still used by:")));

    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("sqlite3"),
                                      {file, QStringLiteral("SELECT montageChainOrder || '|' || montageChainElectrodes || "
                                                            "'|' || montageChainReference FROM montageChains ORDER BY "
                                                            "montageChainOrder; SELECT COUNT(*) FROM signalTypes;")},
                                      QByteArray(), &out, &err),
              0)
        << err.constData();
    // Three lines for the chains, each with order, electrodes and reference, and a last line with
    // the number of signal types. Fp2 still has its reference 1.
    EXPECT_EQ(QString::fromUtf8(out).trimmed().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("0|O1,O2|0"), QStringLiteral("1|Fp2|1"), QStringLiteral("2|C3,P3|0"),
                           QStringLiteral("1")}));
}

// The SQL Server driver over unixODBC with the MariaDB test server behind a data source of the
// MariaDB ODBC driver, on a database made by the real Dorirazedud: the reader's queries, the
// checks, edits through the table models and a deletion reach the server through ODBC, and a
// new montage, for which this driver names no identifier, is refused without a trace.
TEST(MontageEditorOdbc, MariaDbServerBehindTheSqlServerDriver)
{
    MySqlServer server;
    if (!mySqlServer(server))
        GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    ScratchMySqlDatabase scratch(server);
    ASSERT_TRUE(scratch.created);
    {
        {
            // The object that creates the database ends with its block, before the connection that
            // fills the tables is opened.
            DatabaseConn creator;
            ASSERT_EQ(creator.createDatabase(scratch.args(), QString()), 0);
        }
        DatabaseConn rows;
        ASSERT_TRUE(rows.openDatabase(scratch.args(), QStringLiteral("odbc-maria-fixture"), false));
        QSqlQuery q(rows.database);
        // The rows get the identifier 1 explicitly, so the chains can name their reference and
        // signal type without reading them back. The tables are emptied first, so these
        // identifiers are free.
        for (const char *statement :
             {"DELETE FROM montageChains", "DELETE FROM montageReferences", "DELETE FROM signalTypes",
              "DELETE FROM montages",
              "INSERT INTO montages (montageID, montageOrder, montageDeleted, montageName, montageDescription, "
              "montageEnabled) VALUES (1, 1, 0, 'Odbc', '', '1')",
              "INSERT INTO signalTypes (signalTypesID, montageID, signalTypeDeleted, signalType, scaling) VALUES "
              "(1, 1, 0, 'EEG', 70)",
              "INSERT INTO montageReferences (referenceID, montageID, referenceDeleted, referenceName, referenceType, "
              "referenceElectrodes) VALUES (1, 1, 0, 'AVG', 'Average reference', 'O1, O2')",
              "INSERT INTO montageChains (montageChainID, montageID, montageChainOrder, montageChainDeleted, "
              "montageChainType, montageChainElectrodes, montageChainReference, montageChainSignalType, "
              "montageChainColor) VALUES (1, 1, 0, 0, 'REFERENTIAL', 'Fp1,F3', 1, 1, '1,2,3'), (2, 1, 1, 0, "
              "'BIPOLAR', 'C3,P3', 0, 1, '4,5,6')"})
            ASSERT_TRUE(q.exec(QString::fromLatin1(statement))) << statement << q.lastError().text().toStdString();
    }
    // The data source is added to the configuration made for the whole program, which is fetched
    // here and not built a second time.
    OdbcConfiguration &odbc = odbcOfThisProgram();
    odbc.addSystemDataSource(QStringLiteral("QuorvexMontages"),
                             QStringLiteral("Driver=MariaDB Test\nServer=%1\nPort=%2\nDatabase=%3")
                                 .arg(server.host, server.port, scratch.name));
    // Without the data source the name would be taken for a server of the SQL Server entry.
    ASSERT_TRUE(DatabaseConn::isOdbcDataSource(QStringLiteral("QuorvexMontages")));
    // The name of the data source stands where a server name would, and the database name is left
    // empty because the data source already holds it.
    const DBConnectionArgs args(QStringLiteral("QuorvexMontages"), QString(), QString(), server.user, server.password,
                                false);

    QStringList messages;
    {
        MontageReader reader;
        reader.connectionArgs = args;
        reader.connectionNamePrefix = QStringLiteral("OdbcMaria");
        // The SQL Server session settings are not this server's: the connection skips them.
        ASSERT_TRUE(reader.dbConn.openDatabase(args, QStringLiteral("OdbcMariaMontageReader"), true));
        // The server is MariaDB, but the connection is treated as SQL Server because of the driver
        // it was opened with. That is the combination this test is about.
        ASSERT_TRUE(reader.dbConn.isMsSql);
        ASSERT_TRUE(reader.readMontages(false));
        ASSERT_EQ(reader.montageMap.count(QStringLiteral("Odbc")), 1u);
        ParsedMontage parsed;
        QString error;
        ASSERT_TRUE(MontageEngine::parseMontageXml(reader.montageMap.at(QStringLiteral("Odbc")).montageXml, parsed,
                                                   error));
        ASSERT_EQ(parsed.groups.size(), 2u);
        EXPECT_EQ(parsed.groups.at(0).reference, QStringLiteral("AVG"));

        TestMontageEditor editor;
        // The editor's connection is opened beforehand in the same way as the reader's, under the
        // name the editor uses.
        ASSERT_TRUE(editor.dbConn.openDatabase(args, QStringLiteral("MontageEditor"), true));
        editor.setConnectionArgs(args);
        editor.setMessageSink([&messages](QMessageBox::Icon, const QString &title, const QString &text) {
            messages << title + QLatin1Char('|') + text;
        });
        ASSERT_TRUE(editor.init()) << messages.join(QLatin1Char('\n')).toStdString();
        editor.currentMontageID = 1;
        for (auto check : {&TestMontageEditor::checkNewMontageValidity, &TestMontageEditor::checkMontageChainValidity,
                           &TestMontageEditor::checkReferenceElectrodesValidity,
                           &TestMontageEditor::checkReferencesNamesValidity, &TestMontageEditor::checkScalingValidity,
                           &TestMontageEditor::checkSignalTypesValidity})
            EXPECT_EQ((editor.*check)(), QString());
        editor.openChainsOfCurrentMontage();
        ASSERT_EQ(editor.montageChainsModel->rowCount(), 2);
        editor.slot_addMontageChainClicked();
        ASSERT_EQ(editor.montageChainsModel->rowCount(), 3) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(editor.montageChainsModel->setData(editor.montageChainsModel->index(2, 5), QStringLiteral("O1,O2")));
        // The new chain comes to the top, so the rows are O1,O2, then Fp1,F3 and C3,P3. Deleting
        // row 1 removes Fp1,F3, and the others end with the orders 0 and 1.
        editor.montageChainsView->verticalHeader()->moveSection(2, 0);
        EXPECT_TRUE(editor.deleteTableRow(1, 1));
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        // This driver names no new identifier: a new montage is refused and leaves no row.
        editor.slot_createNewMontageClicked();
        // The whole text is compared: the editor's sentence, a line break and the reason. The list
        // was empty before this step, so it is the only message.
        EXPECT_EQ(messages, QStringList{QStringLiteral("Montage editor: error|Unable to insert a new row in the "
                                                       "database!\nThe database returned no identifier for the new "
                                                       "row.")});
    }
    // The result is read past ODBC, through the ordinary MySQL driver, so an error in the driver
    // under test cannot hide itself.
    QSqlDatabase admin = mySqlAdmin(server);
    {
        QSqlQuery count(admin);
        ASSERT_TRUE(count.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM %1.montages), (SELECT COUNT(*) FROM "
                                              "%1.signalTypes), (SELECT COUNT(*) FROM %1.montageReferences)")
                                   .arg(scratch.name)));
        ASSERT_TRUE(count.next());
        // Puts the three counts into one number: one montage, one signal type and one reference
        // make 111, so the refused montage left none of its default rows.
        EXPECT_EQ(count.value(0).toInt() * 100 + count.value(1).toInt() * 10 + count.value(2).toInt(), 111);
    }
    QSqlQuery q(admin);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT montageChainOrder, montageChainElectrodes FROM %1.montageChains ORDER BY "
                                      "montageChainOrder")
                           .arg(scratch.name)));
    QStringList chains;
    while (q.next())
        chains << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
    EXPECT_EQ(chains, (QStringList{QStringLiteral("0|O1,O2"), QStringLiteral("1|C3,P3")}));
    const QString connection = admin.connectionName();
    // The query and the handle are let go of before the connection is removed by its name, as Qt
    // demands.
    q = QSqlQuery();
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection);
}

// Through the SQL Server driver as on the other engines: an edit of a montage that is gone is
// refused, an edit of another montage of the table afterwards is stored.
TEST(MontageEditorOdbc, AnEditOfAMontageThatIsGoneIsRefused)
{
    odbcOfThisProgram();
    const QString file = QuorvexTest::newScratchDir(QStringLiteral("odbc-montage-gone")) + QStringLiteral("/eeg.db");
    // Two montages and no rows in the other tables: one is deleted behind the editor's back, and
    // the other shows that the table still works afterwards.
    const QString schema = QStringLiteral(
        "CREATE TABLE montages (montageID INTEGER PRIMARY KEY AUTOINCREMENT, montageOrder INTEGER, "
        "montageDeleted INTEGER, montageName TEXT NOT NULL, montageDescription TEXT, montageEnabled CHAR(1));"
        "CREATE TABLE montageChains (montageChainID INTEGER PRIMARY KEY AUTOINCREMENT, montageID INTEGER, "
        "montageChainOrder INTEGER, montageChainDeleted INTEGER, montageChainType TEXT, montageChainElectrodes TEXT, "
        "montageChainReference INTEGER, montageChainSignalType INTEGER, montageChainColor VARCHAR(20));"
        "CREATE TABLE montageReferences (referenceID INTEGER PRIMARY KEY AUTOINCREMENT, montageID INTEGER, "
        "referenceDeleted INTEGER, referenceName TEXT, referenceType TEXT, referenceElectrodes TEXT);"
        "CREATE TABLE signalTypes (signalTypesID INTEGER PRIMARY KEY AUTOINCREMENT, montageID INTEGER, "
        "signalTypeDeleted INTEGER, signalType TEXT, scaling FLOAT);"
        "INSERT INTO montages VALUES (1, 1, 0, 'Kept', 'd', '1');"
        "INSERT INTO montages VALUES (2, 2, 0, 'Gone', 'd', '1');");
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("sqlite3"), {file}, schema.toUtf8(), &out, &err), 0)
        << err.constData();

    QStringList messages;
    TestMontageEditor editor;
    const DBConnectionArgs args(QStringLiteral("localhost"), file, QString(), QString(), QString(), false);
    ASSERT_TRUE(editor.dbConn.openDatabase(args, QStringLiteral("MontageEditor"), true));
    ASSERT_TRUE(editor.dbConn.isMsSql);
    editor.setConnectionArgs(args);
    editor.setMessageSink([&messages](QMessageBox::Icon, const QString &title, const QString &text) {
        messages << title + QLatin1Char('|') + text;
    });
    editor.setQuestionSink([](QMessageBox::Icon, const QString &, const QString &) { return QMessageBox::No; });
    ASSERT_TRUE(editor.init()) << messages.join(QLatin1Char('\n')).toStdString();
    QSqlTableModel *montages = editor.montagesModel;
    // Both rows are looked up before the deletion. The table is not read again in between, so the
    // numbers hold for both edits.
    const int goneRow = editor.rowOfId(montages, 2);
    const int keptRow = editor.rowOfId(montages, 1);
    ASSERT_TRUE(goneRow >= 0 && keptRow >= 0);
    // Uses the editor's own connection to delete the row, past the table model. The model still
    // shows the montage and does not know that it is gone.
    QSqlQuery other(editor.dbConn.database);
    ASSERT_TRUE(other.exec(QStringLiteral("DELETE FROM montages WHERE montageID = 2"))) << other.lastError().text().toStdString();
    // The driver has to report that the update reached no row. The model then refuses the value
    // with the same reason as on the other engines.
    EXPECT_FALSE(montages->setData(montages->index(goneRow, 4), QStringLiteral("new")));
    EXPECT_TRUE(montages->lastError().text().contains(QStringLiteral("no longer in the database")))
        << montages->lastError().text().toStdString();
    // The refused edit must not stay pending, or it would be tried again together with this one
    // and make it fail too.
    EXPECT_TRUE(montages->setData(montages->index(keptRow, 4), QStringLiteral("new")))
        << montages->lastError().text().toStdString();
    other = QSqlQuery();
}
