#pragma once
// What the tests of adding EEG files to a stored recording share, whichever dialog adds them: a
// patient database of the parameter's engine (embedded Firebird or the MariaDB server of the
// test services) with a patient manager over it, Micromed recordings written for the test into a
// scratch folder, and a recording made one with results.
#include "MicromedFixture.h"
#include "PatientTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace PatientTestSupport {

class RecordingFilesFixture : public ::testing::TestWithParam<Kind>
{
public:
    static std::string engineName(const ::testing::TestParamInfo<Kind> &info)
    {
        return info.param == Kind::Firebird ? "Firebird" : "MariaDB";
    }

protected:
    RecordingFilesFixture(bool useUserSettings, QString userSettingsName, QString folderName)
        : useUserSettings(useUserSettings),
          userSettingsName(std::move(userSettingsName)),
          folderName(std::move(folderName))
    {
    }

    // Derived fixtures call this first and return when the test was skipped or failed.
    void SetUp() override
    {
        if (!db.setUp(GetParam()))
            GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
        manager = std::make_unique<TestPatientManager>();
        ASSERT_TRUE(manager->init(db.driver, db.args, useUserSettings, userSettingsName));
        folder = QuorvexTest::newScratchDir(folderName);
    }

    // A two-channel Micromed recording of two seconds starting at `start` (year, month, day,
    // hour, minute, second) in the scratch folder; its path.
    QString recording(const char *name, const QJsonArray &start)
    {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        QString error;
        EXPECT_TRUE(MicromedFixture::write(path, {{"channels", 2}, {"frames", 512}, {"rate", 256}, {"start", start}},
                                           error))
            << error.toStdString();
        return path;
    }

    // A run of an analysis makes the first recording of the patient one with results: its start
    // may not move any more.
    void giveResults(const QString &patientLabel)
    {
        int id = -1, patientID = -1;
        QString error;
        std::vector<int> sessions;
        ASSERT_TRUE(manager->isPatientWithSameNamePresent(patientID, patientLabel, {}, {}, {}));
        ASSERT_TRUE(manager->getSessionIDsForPatient(patientID, sessions));
        ASSERT_TRUE(manager->connection().executeInsertQuery(
            "SessionsWorkedUp", false, QString(), {"sessionID", "sessionIDString", "pluginName"},
            {sessions.front(), QString::number(sessions.front()), "spikes"}, id, error))
            << error.toStdString();
    }

    // Files the checks weigh against a recording with results that begins 2023-05-17 10:00:00:
    // one of another type, one starting an hour before it and one starting with it.
    struct CheckedFiles
    {
        QString other, earlier, equal;
    };
    CheckedFiles checkedFiles()
    {
        CheckedFiles files;
        files.other = folder + QStringLiteral("/other.EDF");
        QuorvexTest::writeFile(files.other, "x");
        files.earlier = recording("earlier.TRC", {2023, 5, 17, 9, 0, 0});
        files.equal = recording("equal.TRC", {2023, 5, 17, 10, 0, 0});
        return files;
    }

    EngineDatabase db;
    std::unique_ptr<TestPatientManager> manager;
    QString folder;

private:
    bool useUserSettings;
    QString userSettingsName;
    QString folderName;
};

}  // namespace PatientTestSupport
