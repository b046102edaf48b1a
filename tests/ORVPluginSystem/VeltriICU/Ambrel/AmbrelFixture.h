#pragma once
// The ICU trend plug-in's result database manager on each real engine (embedded Firebird, the
// MariaDB server of tests/services/mariadb.sh), started as the plug-in starts it, with rows set
// and read back through isql-fb and mariadb and value blobs decoded by Python's struct.
#include "CindorDatabase.h"
#include "ResultDBManager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <memory>
#include <vector>

namespace AmbrelTest {

using CindorTest::CindorDatabase;
using CindorTest::Engine;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

inline const QString session = QStringLiteral("17");
inline const QString plugin = QStringLiteral("VeltriICU");

class AmbrelDatabaseTest : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        registerICUResultMetaTypes();
        QString error;
        if (!db.create(GetParam(), error)) {
            if (GetParam() == Engine::MySql)
                GTEST_SKIP() << error.toStdString();
            FAIL() << error.toStdString();
        }
        db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
        db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
    }

    std::unique_ptr<ResultDBManager> start(const char *begin = "2026-03-01 12:00:00",
                                           const QString &sessionText = session, int targetID = 41)
    {
        auto manager = std::make_unique<ResultDBManager>();
        infos = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_sendResultInfo);
        errors = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_sendError);
        guiInits = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_initGUI);
        manager->slot_initDatabaseAndSession(plugin, sessionText, db.args(), time_from_string(begin), ptime(),
                                             targetID);
        return manager;
    }
    QString errorTexts() const
    {
        QString all;
        for (const QList<QVariant> &e : *errors)
            all += e.at(0).toString() + QLatin1Char('\n');
        return all;
    }
    QString lastInfo() const { return infos->isEmpty() ? QString() : infos->last().at(0).toString(); }
    // A run row as another instance left it.
    void storeRow(const QString &begin, const QString &end, const QString &calculating, const QString &stamp,
                  const QString &sessionText = session, const QString &parameterBlock = QString())
    {
        const auto value = [](const QString &v) { return v.isNull() ? QStringLiteral("NULL") : CindorDatabase::literal(v); };
        db.exec(QStringLiteral("INSERT INTO SessionsWorkedUp (sessionIDString, pluginName, processedBegin, processedEnd, "
                               "isCalculating, stillAliveTimeStamp, parameterBlocks) VALUES (%1, %2, %3, %4, %5, %6, %7)")
                    .arg(CindorDatabase::literal(sessionText), CindorDatabase::literal(plugin), value(begin), value(end),
                         calculating, value(stamp), value(parameterBlock)));
    }
    // The rows of a value table in time order: time index and the blob's 16-bit units, read
    // through the engine's client as hex and unpacked by python3 with struct "<H".
    std::vector<std::pair<int, std::vector<int>>> valueRows(const QString &table, const QString &column);

    CindorDatabase db;
    std::unique_ptr<QSignalSpy> infos, errors, guiInits;
};

// Output configurations as the pipeline writes them.
QString aEEGConfigText(const QStringList &derivations, int num = 1, int den = 1);
QString hrConfigText(bool noData = false);
QString seizureConfigText(int channels, int num = 1, int den = 1);
QString parameterBlock(int aEEGChannels = 2, int seizureChannels = 3);

}  // namespace AmbrelTest
