#pragma once
// The trend plug-in's result database manager on a test database of each engine.
#include "CindorDatabase.h"
#include "ResultDBManager.h"

#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <memory>

namespace CindorTest {

// A result database manager with its work-up (session text "5", begin 2026-03-01 12:00:00) on the
// test's database, two aEEG channels and the heart rate, its errors caught.
class ManagerTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (!ready())
            return;
        startManager();
    }
    // A new manager on the test's database.
    void startManager()
    {
        errors.reset();
        manager.reset();
        manager = std::make_unique<ResultDBManager>();
        errors = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_sendError);
        manager->slot_initDatabaseAndSession(QStringLiteral("Veltri"), QStringLiteral("5"), db.args(),
                                             boost::posix_time::time_from_string("2026-03-01 12:00:00"),
                                             boost::posix_time::ptime(), 3);
        ASSERT_TRUE(manager->dbConn.isOpen);
        manager->aeegOutputConfig.channelMap = {{0, QStringLiteral("Fp1-F3")}, {1, QStringLiteral("F3-C3")}};
        manager->hrOutputConfig.channelMap = {{0, QStringLiteral("BPM")}};
    }
    QString errorTexts() const
    {
        QString all;
        for (const QList<QVariant> &e : *errors)
            all += e.at(0).toString() + QLatin1Char('\n');
        return all;
    }

    std::unique_ptr<ResultDBManager> manager;
    std::unique_ptr<QSignalSpy> errors;
};

}  // namespace CindorTest
