// quorvexregister as a child process on the embedded default database of the (temporary)
// machine-wide folder: the first run registers patient, recording and file, a second run of the
// same command line and a run naming a file the database holds register nothing, and unusable
// command lines register nothing; every exit code checked, the rows read back with isql-fb and
// the patient fields deciphered with openssl.
#include "PatientTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace PatientTestSupport;

namespace {

const QString kProgram = QStringLiteral(QUORVEX_APP_DIR "/quorvexregister");

class QuorvexRegister : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useTestKeys();
        // The embedded default as the installation's first run leaves it.
        const QString folder = QuorvexTest::machineDataDir() + QStringLiteral("/ORV");
        ASSERT_TRUE(QDir().mkpath(folder));
        db.kind = Kind::Firebird;
        db.fdbPath = folder + QStringLiteral("/quorvex_V2_1.FDB");
        QFile::remove(db.fdbPath);
        const QString empty = QuorvexTest::emptyFirebirdTemplate();
        ASSERT_FALSE(empty.isEmpty());
        ASSERT_TRUE(QFile::copy(empty, db.fdbPath));
        QFile::setPermissions(db.fdbPath, QFile::ReadOwner | QFile::WriteOwner);
        scratch = QuorvexTest::newScratchDir(QStringLiteral("register"));
        recording = scratch + QStringLiteral("/demo.TRC");
        QuorvexTest::writeFile(recording, "demo");
    }

    int run(const QStringList &args, QByteArray *output = nullptr)
    {
        QByteArray out, err;
        const int code = QuorvexTest::runProgram(kProgram, args, QByteArray(), &out, &err);
        if (output)
            *output = out + err;
        return code;
    }

    // "label|first name|last name|birth date" of every patient, deciphered by openssl.
    QStringList patients()
    {
        QStringList out;
        for (const QString &row : db.rows("patients", {"patientID", "patientLabel", "forename", "surname", "birthdate"})) {
            QStringList fields;
            for (int i = 1; i <= 4; ++i)
                fields << decipher(row.section('|', i, i));
            out << fields.join('|');
        }
        return out;
    }

    EngineDatabase db;
    QString scratch, recording;
};

TEST_F(QuorvexRegister, RegistersOnceAndRefusesUnusableCommandLines)
{
    const QStringList demo{"/FNAME:" + recording, "/PID:DEMO-1", "/TID:Demo recording", "/PATFNAME:Demo",
                           "/PATLNAME:Patient", "/PATBDATE:01/02/1990"};
    QByteArray output;
    EXPECT_EQ(run(demo, &output), 0) << output.toStdString();
    // The same command line again, and another recording label for the same file: the file
    // belongs to a recording already.
    EXPECT_EQ(run(demo, &output), 1) << output.toStdString();
    QStringList otherLabel = demo;
    otherLabel[2] = "/TID:Second";
    EXPECT_EQ(run(otherLabel, &output), 1) << output.toStdString();
    // A new file under the existing patient and recording label: that recording exists.
    const QString another = scratch + QStringLiteral("/another.TRC");
    QuorvexTest::writeFile(another, "x");
    QStringList sameLabel = demo;
    sameLabel[0] = "/FNAME:" + another;
    EXPECT_EQ(run(sameLabel, &output), 1) << output.toStdString();

    const QList<QStringList> unusable{
        {"/FNAME:" + scratch + "/missing.TRC", "/PID:X", "/TID:Y"},
        {"/FNAME:" + another, "/PID:X", "/TID:Y", "/PATBDATE:31/02/1990"},
        {"/PID:X", "/TID:Y"},
    };
    for (const QStringList &args : unusable)
        EXPECT_EQ(run(args, &output), 2) << args.join(' ').toStdString() << "\n" << output.toStdString();

    EXPECT_EQ(patients(), QStringList{"DEMO-1|Demo|Patient|1990-02-01"});
    const QStringList sessions = db.rows("sessions", {"sessionID", "sessionLabel"});
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.first().section('|', 1), QStringLiteral("Demo recording"));
    EXPECT_EQ(db.rows("fileassociations", {"fileassocid", "filepath"}).join(',').section('|', 1), recording);
}

}  // namespace
