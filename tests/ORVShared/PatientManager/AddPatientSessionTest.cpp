// The add-patient and add-recording dialog over a real patient database (embedded Firebird and
// MariaDB) with Micromed recordings written for the test: fields taken over from the file, the
// recording label following the start time, the entry rules, and the patient manager storing
// what the dialog hands over, read back with isql-fb / mariadb and openssl. Driven offscreen.
#include "AddPatientSession.h"
#include "DialogTestSupport.h"
#include "LocalZone.h"
#include "MicromedFixture.h"
#include "PatientTestSupport.h"
#include "UnreadableRow.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <ctime>

using namespace PatientTestSupport;
using DialogTestSupport::MessageBoxAnswerer;

namespace {

class AddPatientSessionEngines : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        if (!db.setUp(GetParam()))
            GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
        manager = std::make_unique<TestPatientManager>();
        ASSERT_TRUE(manager->init(db.driver, db.args, false, QString()));
        folder = QuorvexTest::newScratchDir(QStringLiteral("recordings"));
    }

    QString recording(const QString &name, const QJsonArray &start, const QString &surname = QStringLiteral("Muster"))
    {
        QJsonObject recipe{{"channels", 2}, {"frames", 512}, {"rate", 256}, {"start", start},
                           {"surname", surname}, {"firstname", "Erika"}, {"birth", QJsonArray{1975, 3, 7}}};
        const QString path = folder + QLatin1Char('/') + name;
        QString error;
        EXPECT_TRUE(MicromedFixture::write(path, recipe, error)) << error.toStdString();
        return path;
    }

    std::unique_ptr<AddPatientSession> dialog(int mode, bool handedIn, int patientID = -1)
    {
        auto d = std::make_unique<AddPatientSession>(mode, handedIn, patientID);
        d->setPatientManager(manager.get());
        d->setStandardElectrodes({QStringLiteral("Fp1"), QStringLiteral("Cz")});
        d->setStandardElectrodeList({QStringLiteral("Fp1"), QStringLiteral("Cz")});
        QObject::connect(d.get(), &AddPatientSession::sig_createNewPatient, manager.get(),
                         &TestPatientManager::slot_createNewPatient);
        QObject::connect(d.get(), &AddPatientSession::sig_createNewSession, manager.get(),
                         &TestPatientManager::slot_createNewSession);
        return d;
    }

    EngineDatabase db;
    std::unique_ptr<TestPatientManager> manager;
    QString folder;
};

// Files chosen in the dialog: fields from the first recording, the label and date from the
// earliest start, duplicates and captured files left out, and the new patient stored as entered.
TEST_P(AddPatientSessionEngines, NewPatientFromChosenFiles)
{
    const QString later = recording(QStringLiteral("b.TRC"), {2023, 5, 17, 10, 20, 30});
    const QString earlier = recording(QStringLiteral("a.TRC"), {2023, 5, 17, 8, 0, 0});
    auto d = dialog(0, false);
    MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes},
                                 {QStringLiteral("Reference electrode undefined"), QMessageBox::No}});

    d->addChosenFiles({later, earlier});
    EXPECT_EQ(d->listedFiles(), QStringList({earlier, later}));
    EXPECT_EQ(d->forenameLineEdit->text(), QStringLiteral("Erika"));
    EXPECT_EQ(d->surnameLineEdit->text(), QStringLiteral("Muster"));
    EXPECT_EQ(d->birthdateLineEdit->text(), QStringLiteral("1975-03-07"));
    EXPECT_EQ(d->sessionLabelLineEdit->text(), QStringLiteral("2023-05-17 08:00:00"));
    EXPECT_EQ(d->recordingDateTimeEdit->text(), QStringLiteral("2023-05-17 08:00:00"));
    EXPECT_EQ(d->getFileStartTimes(), QStringList({"2023-05-17 08:00:00", "2023-05-17 10:20:30"}));

    // The same file again: not listed twice. A label the user typed
    // stays when the file set changes; removing the earlier file moves the date.
    d->addChosenFiles({later});
    EXPECT_EQ(d->listedFiles().size(), 2);
    d->sessionLabelLineEdit->setText(QStringLiteral("Night EEG"));
    d->addedFilesList->item(0)->setSelected(true);
    QTest::mousePress(d->removeFilesBtn, Qt::LeftButton);
    EXPECT_EQ(d->listedFiles(), QStringList({later}));
    EXPECT_EQ(d->sessionLabelLineEdit->text(), QStringLiteral("Night EEG"));
    EXPECT_EQ(d->recordingDateTimeEdit->text(), QStringLiteral("2023-05-17 10:20:30"));

    // Files of two types are refused as a whole.
    const QString other = folder + QStringLiteral("/c.EEG");
    QuorvexTest::writeFile(other, "x");
    d->addChosenFiles({earlier, other});
    EXPECT_EQ(d->listedFiles(), QStringList({later}));
    EXPECT_TRUE(answerer.titles().contains(QStringLiteral("Files seem to have different type")));

    d->patientLabelLineEdit->setText(QStringLiteral(" PX-1 "));
    QSignalSpy created(d.get(), &AddPatientSession::sig_createNewPatient);
    QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
    ASSERT_EQ(created.count(), 1) << answerer.boxes.join('\n').toStdString();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(created.at(0).at(0).toString(), QStringLiteral(" PX-1 "));  // as entered
    EXPECT_EQ(created.at(0).at(6).toString(), QStringLiteral("Unknown"));

    // Adding the stored file to another dialog: set aside with the owner named in the box.
    auto second = dialog(0, false);
    answerer.boxes.clear();
    second->addChosenFiles({later});
    EXPECT_TRUE(second->listedFiles().isEmpty());
    ASSERT_FALSE(answerer.boxes.isEmpty());
    EXPECT_EQ(answerer.boxes.last(),
              QStringLiteral("File already present in another recording: The files:\n") + later
                  + QStringLiteral("; \nare already captured by another recording.  See recording Night EEG of "
                                   "patient \nPatientLabel:  PX-1 \nFirstname: Erika\nLastname: Muster\n\nThe files, "
                                   "which already exist in another recording, will not be inserted."));

    manager.reset();
    const QStringList patients = db.rows(QStringLiteral("patients"),
                                         {QStringLiteral("patientLabel"), QStringLiteral("forename"),
                                          QStringLiteral("surname"), QStringLiteral("birthdate")});
    ASSERT_EQ(patients.size(), 1);
    const QStringList p = patients.first().split(QLatin1Char('|'));
    EXPECT_EQ(decipher(p[0]), QStringLiteral(" PX-1 "));
    EXPECT_EQ(decipher(p[1]), QStringLiteral("Erika"));
    EXPECT_EQ(decipher(p[3]), QStringLiteral("1975-03-07"));
    EXPECT_EQ(db.rows(QStringLiteral("sessions"),
                      {QStringLiteral("sessionLabel"), QStringLiteral("sessiondate"), QStringLiteral("referenceElectrode")}),
              QStringList({"Night EEG|2023-05-17 10:20:30|Unknown"}));
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath"), QStringLiteral("startTime")}),
              QStringList({later + "|2023-05-17 10:20:30"}));
}

// Files that would make the recording longer than 10 days "cannot be added": the box says so,
// the list, its start times and the fields taken over from the files stay as they were (the
// refused file is of another patient), and what is stored is the one recording that fits, under
// the patient of its file.
TEST_P(AddPatientSessionEngines, FilesThatMakeTheRecordingTooLongAreNotAdded)
{
    const QString first = recording(QStringLiteral("a.TRC"), {2023, 5, 1, 10, 0, 0});
    const QString late = recording(QStringLiteral("b.TRC"), {2023, 5, 20, 10, 0, 0}, QStringLiteral("Berg"));
    auto d = dialog(0, false);
    MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes},
                                 {QStringLiteral("Reference electrode undefined"), QMessageBox::No}});
    d->addChosenFiles({first});
    d->addChosenFiles({late});
    EXPECT_TRUE(answerer.titles().contains(QStringLiteral("Files cannot be added")));
    EXPECT_EQ(d->listedFiles(), QStringList({first}));
    EXPECT_EQ(d->getFileStartTimes(), QStringList({"2023-05-01 10:00:00"}));
    EXPECT_EQ(d->surnameLineEdit->text(), QStringLiteral("Muster"));
    EXPECT_EQ(d->sessionLabelLineEdit->text(), QStringLiteral("2023-05-01 10:00:00"));

    d->patientLabelLineEdit->setText(QStringLiteral("PX-9"));
    QSignalSpy created(d.get(), &AddPatientSession::sig_createNewPatient);
    QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
    ASSERT_EQ(created.count(), 1) << answerer.boxes.join('\n').toStdString();
    EXPECT_EQ(created.at(0).at(8).toStringList(), QStringList({first}));
    EXPECT_EQ(created.at(0).at(2).toString(), QStringLiteral("Muster"));
    manager.reset();
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath"), QStringLiteral("startTime")}),
              QStringList({first + "|2023-05-01 10:00:00"}));
}

// Two files whose names differ only in letter case are two files on this file system: one
// added after the other is listed, timed and stored beside it, not taken for the first again.
TEST_P(AddPatientSessionEngines, FilesDifferingOnlyInLetterCaseAreBothAdded)
{
    const QString lower = recording(QStringLiteral("night.TRC"), {2023, 5, 17, 8, 0, 0});
    const QString upper = recording(QStringLiteral("NIGHT.TRC"), {2023, 5, 17, 9, 0, 0});
    auto d = dialog(0, false);
    MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes},
                                 {QStringLiteral("Reference electrode undefined"), QMessageBox::No}});
    d->addChosenFiles({lower});
    d->addChosenFiles({upper});
    EXPECT_EQ(d->listedFiles(), QStringList({lower, upper}));
    EXPECT_EQ(d->getFileStartTimes(), QStringList({"2023-05-17 08:00:00", "2023-05-17 09:00:00"}));

    d->patientLabelLineEdit->setText(QStringLiteral("PX-4"));
    QSignalSpy created(d.get(), &AddPatientSession::sig_createNewPatient);
    QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
    ASSERT_EQ(created.count(), 1) << answerer.boxes.join('\n').toStdString();
    manager.reset();
    QStringList expected{upper + "|2023-05-17 09:00:00", lower + "|2023-05-17 08:00:00"};
    expected.sort();
    QStringList stored =
        db.rows(QStringLiteral("fileassociations"), {QStringLiteral("filepath"), QStringLiteral("startTime")});
    stored.sort();
    EXPECT_EQ(stored, expected);
}

// Files of another type than those listed are refused whether they are chosen with them or
// later: a recording of one type is not made of two by choosing its files in two turns.
TEST_P(AddPatientSessionEngines, FilesOfAnotherTypeThanTheListedOnesAreRefused)
{
    const QString trc = recording(QStringLiteral("a.TRC"), {2020, 2, 1, 11, 0, 0});
    const QString ems = folder + QStringLiteral("/S0001.EMS");  // starts 2020-02-01 10:00:00
    QByteArray out;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/ems_fixture.py"), ems},
                                      QByteArray(), &out),
              0)
        << out.toStdString();
    const QList<QList<QStringList>> turns{{{trc, ems}}, {{trc}, {ems}}, {{ems}, {trc}}};
    for (const QList<QStringList> &chosen : turns) {
        auto d = dialog(0, false);
        MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes}});
        for (const QStringList &files : chosen)
            d->addChosenFiles(files);
        const QStringList first = chosen.size() == 1 ? QStringList() : chosen.first();
        EXPECT_EQ(d->listedFiles(), first);
        EXPECT_EQ(d->getFileStartTimes().size(), first.size());
        EXPECT_TRUE(answerer.titles().contains(QStringLiteral("Files seem to have different type")))
            << answerer.boxes.join('\n').toStdString();
    }
}

// The parts of a split recording end in numbers (.001, .002): chosen in two turns, the later
// part is listed and timed beside the earlier one as a file of the same type, not refused as a
// file of another type than the listed one.
TEST_P(AddPatientSessionEngines, APartOfASplitRecordingChosenLaterIsListed)
{
    // Hulvo files are known by their content, whatever their names end in; the fixture names a
    // marker file after the name without its ending, so the parts' names differ before it.
    const std::pair<const char *, const char *> parts[] = {{"night1.001", "17.05.2023 08:00:00"},
                                                           {"night2.002", "17.05.2023 09:00:00"}};
    QStringList paths;
    for (const auto &[name, begin] : parts) {
        paths << folder + QLatin1Char('/') + QLatin1String(name);
        QByteArray out;
        ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                          {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/hulvo_fixture.py"),
                                           paths.last(), QStringLiteral("--channels"), QStringLiteral("2"),
                                           QStringLiteral("--parts"), QStringLiteral("512@0"),
                                           QStringLiteral("--begin"), QLatin1String(begin)},
                                          QByteArray(), &out),
                  0)
            << out.toStdString();
    }
    const QString first = paths.at(0), second = paths.at(1);
    auto d = dialog(0, false);
    MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes}});
    d->addChosenFiles({first});
    d->addChosenFiles({second});
    EXPECT_EQ(d->listedFiles(), QStringList({first, second})) << answerer.boxes.join('\n').toStdString();
    EXPECT_EQ(d->getFileStartTimes(), QStringList({"2023-05-17 08:00:00", "2023-05-17 09:00:00"}));
    EXPECT_FALSE(answerer.titles().contains(QStringLiteral("Files seem to have different type")));
}

// The entry rules of "Add", in order; each refusal keeps the dialog open and sends nothing.
// An EMS recording writes its patient's birth date without leading zeros (1975-3-9): the field
// shows that day, not the form's starting date.
TEST_P(AddPatientSessionEngines, BirthDateOfAnEmsRecordingWithoutLeadingZeros)
{
    const QString path = folder + QStringLiteral("/S0001.EMS");
    QByteArray out;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/ems_fixture.py"), path,
                                       QStringLiteral("--birth"), QStringLiteral("9,3,1975"),
                                       QStringLiteral("--first-name"), QStringLiteral("Max")},
                                      QByteArray(), &out),
              0)
        << out.toStdString();
    auto d = dialog(0, false);
    MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes},
                                 {QStringLiteral("Reference electrode undefined"), QMessageBox::No}});
    d->addChosenFiles({path});
    ASSERT_EQ(d->listedFiles(), QStringList{path});
    EXPECT_EQ(d->forenameLineEdit->text(), QStringLiteral("Max"));
    EXPECT_EQ(d->birthdateLineEdit->text(), QStringLiteral("1975-03-09"));
}

TEST_P(AddPatientSessionEngines, EntryRulesRefuseWithTheirMessages)
{
    manager->slot_createNewPatient(QStringLiteral("TAKEN"), QStringLiteral("A"), QStringLiteral("B"),
                                   QStringLiteral("1970-01-01"), QStringLiteral("Rec"),
                                   QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("Cz"), false,
                                   {recording(QStringLiteral("stored.TRC"), {2024, 1, 1, 0, 0, 0})}, {});
    const QString file = recording(QStringLiteral("new.TRC"), {2024, 2, 1, 0, 0, 0});

    struct Case
    {
        const char *name;
        QString label, first, last, recordingLabel, reference;
        bool withFile;
        QString box;  // empty: accepted
    };
    const QList<Case> cases{
        {"no identity", "", "Anna", "  ", "Rec 1", "Cz", true, "Missing information"},
        {"no recording label", "P1", "", "", "   ", "Cz", true, "Missing information"},
        {"one letter", "P1", "", "", "R", "Cz", true, "Name of label is too short"},
        {"no file", "P1", "", "", "R1", "Cz", false, "Missing information"},
        {"label taken", "taken ", "", "", "R1", "Cz", true, "Patient already present"},
        {"16 characters", "P1", "", "", " R", "ABCDEFGHIJKLMNOP", true, "Reference electrode too long."},
        {"bad character", "P1", "", "", " R", "Cz!", true, "Reference electrode contains invalid characters."},
        {"unknown, back", "P1", "", "", " R", "uNKNOWN", true, "Reference electrode undefined"},
        {"15 characters", "P1", "", "", " R", "ABCDEFGHIJKLM_-", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto d = dialog(0, false);
        MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes},
                                     {QStringLiteral("Reference electrode undefined"), QMessageBox::Yes}});
        if (c.withFile)
            d->addChosenFiles({file});
        answerer.boxes.clear();
        d->show();
        d->patientLabelLineEdit->setText(c.label);
        d->forenameLineEdit->setText(c.first);
        d->surnameLineEdit->setText(c.last);
        d->sessionLabelLineEdit->setText(c.recordingLabel);
        d->recordingRefElecLineEdit->setText(c.reference);
        QSignalSpy created(d.get(), &AddPatientSession::sig_createNewPatient);
        QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
        EXPECT_EQ(created.count(), c.box.isEmpty() ? 1 : 0);
        EXPECT_EQ(answerer.titles(), c.box.isEmpty() ? QStringList() : QStringList{c.box});
        EXPECT_EQ(d->isVisible(), !c.box.isEmpty());
        if (QString(c.name) == QStringLiteral("bad character")) {
            // The refused text leaves the field limited to the allowed characters.
            d->recordingRefElecLineEdit->clear();
            QTest::keyClicks(d->recordingRefElecLineEdit, QStringLiteral("A!1"));
            EXPECT_EQ(d->recordingRefElecLineEdit->text(), QStringLiteral("A1"));
        }
    }
}

// Files that start in the hour skipped when summer time begins (their recorder kept standard
// time): the recording is dated by that start, as its label and its files' start times are,
// instead of keeping the moment the dialog was opened, the only date the field could hold.
TEST_P(AddPatientSessionEngines, ARecordingStartingInTheSkippedSummerTimeHourIsDatedByItsStart)
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Vienna");
    tzset();
    const QString path = recording(QStringLiteral("a.TRC"), {2023, 3, 26, 2, 30, 0});
    QString sent;
    {
        auto d = dialog(0, false);
        MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes},
                                     {QStringLiteral("Reference electrode undefined"), QMessageBox::No}});
        d->show();
        d->addChosenFiles({path});
        EXPECT_EQ(d->sessionLabelLineEdit->text().toStdString(), "2023-03-26 02:30:00");
        QTest::keyClicks(d->patientLabelLineEdit, QStringLiteral("P-DST"));
        QSignalSpy created(d.get(), &AddPatientSession::sig_createNewPatient);
        QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
        if (created.count() == 1)
            sent = created.at(0).at(5).toString();
        EXPECT_EQ(created.count(), 1) << answerer.boxes.join('\n').toStdString();
    }
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
    EXPECT_EQ(sent.toStdString(), "2023-03-26 02:30:00");
    manager.reset();
    EXPECT_EQ(db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionLabel"), QStringLiteral("sessiondate")})
                  .join(QLatin1Char(';'))
                  .toStdString(),
              "2023-03-26 02:30:00|2023-03-26 02:30:00");
}

// A label that is the start of the files chosen so far follows the start when the files change,
// also when that start lies in the hour skipped when summer time begins: an earlier file added
// gives its start as the label, as it does the recording date, instead of the label keeping the
// start 02:30:00 as if the user had typed it.
TEST_P(AddPatientSessionEngines, ALabelThatIsAStartInTheSkippedSummerTimeHourFollowsTheFiles)
{
    const LocalZone vienna("Europe/Vienna");
    const QString skipped = recording(QStringLiteral("b.TRC"), {2023, 3, 26, 2, 30, 0});
    const QString earlier = recording(QStringLiteral("a.TRC"), {2023, 3, 26, 1, 50, 0});
    auto d = dialog(0, false);
    MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes},
                                 {QStringLiteral("Reference electrode undefined"), QMessageBox::No}});
    d->addChosenFiles({skipped});
    EXPECT_EQ(d->sessionLabelLineEdit->text().toStdString(), "2023-03-26 02:30:00");
    d->addChosenFiles({earlier});
    EXPECT_EQ(std::make_pair(d->sessionLabelLineEdit->text().toStdString(), d->recordingDateTimeEdit->text().toStdString()),
              std::make_pair(std::string("2023-03-26 01:50:00"), std::string("2023-03-26 01:50:00")));
}

// A date field left half typed when "Add" is pressed (a day or month 0, a year of two digits) gets
// its last accepted date back and that date is sent, instead of the field's starting value of
// 2000-01-01 (00:00:00) being taken for it as the patient's birth date or the recording's start.
TEST_P(AddPatientSessionEngines, ADateFieldLeftHalfTypedSendsItsLastAcceptedDate)
{
    const struct
    {
        bool birth;
        QDateTimeEdit::Section section;
        const char *typed;
    } cases[] = {
        {true, QDateTimeEdit::DaySection, "0"},
        {true, QDateTimeEdit::MonthSection, "0"},
        {true, QDateTimeEdit::YearSection, "19"},
        {false, QDateTimeEdit::DaySection, "0"},
        {false, QDateTimeEdit::YearSection, "20"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.birth ? "birth date " : "recording date ") + c.typed);
        const QString path = recording(QStringLiteral("r%1.TRC").arg(++n), {2023, 5, 17, 8, 0, 0});
        auto d = dialog(0, false);
        MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes},
                                     {QStringLiteral("Reference electrode undefined"), QMessageBox::No}});
        d->show();
        QApplication::setActiveWindow(d.get());
        d->addChosenFiles({path});
        QTest::keyClicks(d->patientLabelLineEdit, QStringLiteral("P%1").arg(n));
        QDateTimeEdit *field = c.birth ? static_cast<QDateTimeEdit *>(d->birthdateLineEdit) : d->recordingDateTimeEdit;
        field->setFocus();
        field->setSelectedSection(c.section);
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        QSignalSpy created(d.get(), &AddPatientSession::sig_createNewPatient);
        QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
        ASSERT_EQ(created.count(), 1) << answerer.boxes.join('\n').toStdString();
        EXPECT_EQ(created.at(0).at(3).toString().toStdString(), "1975-03-07");
        EXPECT_EQ(created.at(0).at(5).toString().toStdString(), "2023-05-17 08:00:00");
    }
}

// A recording of a patient born on a day whose midnight summer time skips (Sao Paulo, 4 November
// 2018) fills in and sends that birth date, instead of the date field, holding it as a local
// time, moving it to the day before.
TEST_P(AddPatientSessionEngines, ABirthDateOnADayWithoutMidnightKeepsItsDay)
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    const QString path = folder + QStringLiteral("/baby.TRC");
    QString error;
    ASSERT_TRUE(MicromedFixture::write(path,
                                       QJsonObject{{"channels", 2}, {"frames", 512}, {"rate", 256},
                                                   {"start", QJsonArray{2023, 5, 17, 8, 0, 0}}, {"surname", "Muster"},
                                                   {"firstname", "Erika"}, {"birth", QJsonArray{2018, 11, 4}}},
                                       error))
        << error.toStdString();
    std::string shown, sent;
    {
        auto d = dialog(0, false);
        MessageBoxAnswerer answerer({{QStringLiteral("File access"), QMessageBox::Yes},
                                     {QStringLiteral("Reference electrode undefined"), QMessageBox::No}});
        d->show();
        d->addChosenFiles({path});
        shown = d->birthdateLineEdit->text().toStdString();
        QTest::keyClicks(d->patientLabelLineEdit, QStringLiteral("P-BR"));
        QSignalSpy created(d.get(), &AddPatientSession::sig_createNewPatient);
        QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
        if (created.count() == 1)
            sent = created.at(0).at(3).toString().toStdString();
    }
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
    EXPECT_EQ(shown, "2018-11-04");
    EXPECT_EQ(sent, "2018-11-04");
}

// The birth date field of a dialog just opened takes no day after today, west of Greenwich as
// east of it, instead of its last day, set while it held local times, becoming tomorrow west of
// Greenwich (today's last moment in Sao Paulo falls on tomorrow in UTC) when it came to hold days.
TEST_P(AddPatientSessionEngines, ANewDialogsBirthDateTakesNoDayAfterToday)
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    for (const char *place : {"America/Sao_Paulo", "Pacific/Honolulu", "Asia/Tokyo"}) {
        SCOPED_TRACE(place);
        qputenv("TZ", place);
        tzset();
        std::string last;
        {
            auto d = dialog(0, false);
            last = d->birthdateLineEdit->maximumDate().toString(Qt::ISODate).toStdString();
        }
        const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
        EXPECT_EQ(last, today);
    }
}

// Handed-in files in mode 1: the file area stays hidden, the recording is added to the stored
// patient, and an empty list of files to open closes the dialog without creating anything.
TEST_P(AddPatientSessionEngines, NewRecordingForHandedInFiles)
{
    manager->slot_createNewPatient(QStringLiteral("P"), QString(), QString(), QStringLiteral("1970-01-01"),
                                   QStringLiteral("Old"), QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("Cz"),
                                   false, {recording(QStringLiteral("old.TRC"), {2024, 1, 1, 0, 0, 0})}, {});
    int patientID = -1;
    ASSERT_TRUE(manager->isPatientWithSameNamePresent(patientID, QStringLiteral("P"), {}, {}, {}));
    const QString file = recording(QStringLiteral("handed.TRC"), {2024, 3, 1, 12, 0, 0});
    MessageBoxAnswerer answerer({{QStringLiteral("Reference electrode undefined"), QMessageBox::No}});

    {
        auto d = dialog(1, true, patientID);
        manager->setActuallyFilesToOpen({file});
        QString error;
        ASSERT_EQ(d->setFilesToOpen({file}, error), 0) << error.toStdString();
        d->show();
        EXPECT_FALSE(d->addfileRecWidget->isVisible());
        EXPECT_FALSE(d->patientInfoGroup->isVisible());
        d->sessionLabelLineEdit->setText(QStringLiteral("old "));  // the patient's label, other case
        QSignalSpy created(d.get(), &AddPatientSession::sig_createNewSession);
        QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
        EXPECT_EQ(answerer.titles(), QStringList{"Recording already present"});
        d->sessionLabelLineEdit->setText(QStringLiteral("New"));
        QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
        ASSERT_EQ(created.count(), 1);
        EXPECT_EQ(created.at(0).at(0).toInt(), patientID);
        EXPECT_TRUE(created.at(0).at(5).toStringList().isEmpty());  // the manager's own list is used
        EXPECT_EQ(created.at(0).at(6).toStringList(), QStringList{"2024-03-01 12:00:00"});
    }
    {
        auto d = dialog(1, true, patientID);
        QString error;
        ASSERT_EQ(d->setFilesToOpen({file}, error), 0);
        manager->setActuallyFilesToOpen({});
        d->show();
        d->sessionLabelLineEdit->setText(QStringLiteral("Another"));
        QSignalSpy created(d.get(), &AddPatientSession::sig_createNewSession);
        QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
        EXPECT_EQ(created.count(), 0);
        EXPECT_FALSE(d->isVisible());
    }
    // Cancel clears the patient entries and the label but keeps the reference.
    {
        auto d = dialog(0, false);
        d->show();
        d->patientLabelLineEdit->setText(QStringLiteral("X"));
        d->sessionLabelLineEdit->setText(QStringLiteral("Y"));
        d->birthdateLineEdit->setDate(QDate(2000, 2, 2));
        d->recordingRefElecLineEdit->setText(QStringLiteral("A1"));
        QTest::mousePress(d->abortBtn, Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
        EXPECT_TRUE(d->patientLabelLineEdit->text().isEmpty());
        EXPECT_TRUE(d->sessionLabelLineEdit->text().isEmpty());
        EXPECT_EQ(d->birthdateLineEdit->text(), QStringLiteral("1970-01-01"));
        EXPECT_EQ(d->recordingRefElecLineEdit->text(), QStringLiteral("A1"));
    }
    manager.reset();
    QStringList sessions;
    for (const QString &row : db.rows(QStringLiteral("sessions"), {QStringLiteral("sessionID"), QStringLiteral("sessionLabel"),
                                                                  QStringLiteral("referenceElectrode")}))
        sessions << row.section(QLatin1Char('|'), 1);
    EXPECT_EQ(sessions, QStringList({"Old|Cz", "New|Unknown"}));
    EXPECT_EQ(db.rows(QStringLiteral("fileassociations"), {QStringLiteral("fileassocid"), QStringLiteral("filepath")})
                  .last()
                  .section(QLatin1Char('|'), 1),
              file);
}

// Files handed in by the unknown-file dialog are stored with the start time each file gives, for
// a new patient and for a new recording of a stored patient, as chosen files are: the add dialog
// read them, but the manager paired them only with files named in the request, which names none
// when the files to open are handed in.
TEST_P(AddPatientSessionEngines, HandedInFilesAreStoredWithTheirStartTimes)
{
    const QString early = recording(QStringLiteral("a.TRC"), {2024, 3, 1, 12, 0, 0});
    const QString late = recording(QStringLiteral("b.TRC"), {2024, 3, 1, 13, 0, 0});
    const QString next = recording(QStringLiteral("c.TRC"), {2024, 3, 2, 8, 0, 0});
    MessageBoxAnswerer answerer({{QStringLiteral("Reference electrode undefined"), QMessageBox::No}});
    struct Step
    {
        int mode;
        QStringList files;
        const char *label;
    };
    for (const Step &step : {Step{0, {early, late}, "First"}, Step{1, {next}, "Second"}}) {
        int patientID = -1;
        if (step.mode == 1)
            ASSERT_TRUE(manager->isPatientWithSameNamePresent(patientID, QStringLiteral("P"), {}, {}, {}));
        auto d = dialog(step.mode, true, patientID);
        manager->setActuallyFilesToOpen(step.files);
        QString error;
        ASSERT_EQ(d->setFilesToOpen(step.files, error), 0) << error.toStdString();
        d->patientLabelLineEdit->setText(QStringLiteral("P"));
        d->sessionLabelLineEdit->setText(QString::fromLatin1(step.label));
        QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
        EXPECT_FALSE(d->isVisible()) << answerer.boxes.join('\n').toStdString();
    }
    manager.reset();
    QStringList stored;
    for (const QString &row : db.rows(QStringLiteral("fileassociations"),
                                      {QStringLiteral("fileassocid"), QStringLiteral("filepath"), QStringLiteral("startTime")}))
        stored << QFileInfo(row.section(QLatin1Char('|'), 1, 1)).fileName() + QLatin1Char('|')
                      + row.section(QLatin1Char('|'), 2, 2).left(19);
    EXPECT_EQ(stored, (QStringList{QStringLiteral("a.TRC|2024-03-01 12:00:00"), QStringLiteral("b.TRC|2024-03-01 13:00:00"),
                                   QStringLiteral("c.TRC|2024-03-02 08:00:00")}));
}

// Files handed in (the unknown-file dialog) are stored as soon as Add is pressed. When the look-up
// of a patient with the same label, or of a recording with the same label, fails, Add creates
// nothing: the failed read is no "not there", and the patient or the recording would be stored a
// second time.
TEST_P(AddPatientSessionEngines, AFailedLookUpCreatesNothing)
{
    struct Case
    {
        const char *name;
        int mode;
        QString table;
        QStringList typedColumns;
        QString key;
        QString column;
    };
    const QList<Case> cases{
        {"patient", 0, QStringLiteral("patients"),
         {QStringLiteral("patientID INTEGER"), QStringLiteral("patientLabel VARCHAR(1000)"),
          QStringLiteral("forename VARCHAR(1000)"), QStringLiteral("surname VARCHAR(1000)"),
          QStringLiteral("birthdate VARCHAR(1000)")},
         QStringLiteral("patientID"), QStringLiteral("patientLabel")},
        {"recording", 1, QStringLiteral("sessions"),
         {QStringLiteral("sessionID INTEGER"), QStringLiteral("patientID INTEGER"),
          QStringLiteral("sessionLabel VARCHAR(100)"), QStringLiteral("sessiondate VARCHAR(50)")},
         QStringLiteral("sessionID"), QStringLiteral("sessionLabel")},
    };
    manager->slot_createNewPatient(QStringLiteral("P"), QString(), QString(), QStringLiteral("1970-01-01"),
                                   QStringLiteral("Old"), QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("Cz"),
                                   false, {recording(QStringLiteral("old.TRC"), {2024, 1, 1, 0, 0, 0})}, {});
    int patientID = -1;
    ASSERT_TRUE(manager->isPatientWithSameNamePresent(patientID, QStringLiteral("P"), {}, {}, {}));
    const QString file = recording(QStringLiteral("handed.TRC"), {2024, 3, 1, 12, 0, 0});
    MessageBoxAnswerer answerer({{QStringLiteral("Reference electrode undefined"), QMessageBox::No}});
    std::vector<int> sessions;
    ASSERT_TRUE(manager->getSessionIDsForPatient(patientID, sessions));
    ASSERT_EQ(sessions.size(), 1u);
    QSqlQuery q(manager->connection().database);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int key = c.mode == 0 ? patientID : sessions.front();
        for (const QString &statement :
             QuorvexTest::unreadableRowStatements(c.table, c.typedColumns, c.key, c.column, QString::number(key)))
            ASSERT_TRUE(q.exec(statement)) << statement.toStdString() << ": " << q.lastError().text().toStdString();
        auto d = dialog(c.mode, true, c.mode == 0 ? -1 : patientID);
        manager->setActuallyFilesToOpen({file});
        QString error;
        ASSERT_EQ(d->setFilesToOpen({file}, error), 0) << error.toStdString();
        d->show();
        d->patientLabelLineEdit->setText(QStringLiteral("P"));
        d->sessionLabelLineEdit->setText(QStringLiteral("Old"));
        QSignalSpy patients(d.get(), &AddPatientSession::sig_createNewPatient);
        QSignalSpy recordings(d.get(), &AddPatientSession::sig_createNewSession);
        QSignalSpy terminate(manager.get(), &PatientManager::sig_terminateApplicationDueCriticalError);
        QTest::mousePress(d->insertToPatientsBtn, Qt::LeftButton);
        EXPECT_EQ(patients.count(), 0);
        EXPECT_EQ(recordings.count(), 0);
        EXPECT_EQ(terminate.count(), 1);  // the look-up's own report
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, AddPatientSessionEngines, ::testing::Values(Kind::Firebird, Kind::MySql),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return info.param == Kind::Firebird ? "Firebird" : "MariaDB";
                         });

}  // namespace
