// The impedance dialog: rows in the measurement's order, read-only, the time to the millisecond
// when it has a fraction, and a measurement it cannot show is refused rather than half shown.
#include "ImpedanceDialog.h"
#include "MarkerDatabase.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

using namespace MarkerTest;

TEST(ImpedanceDialog, ListsElectrodesInOrderReadOnlyUnderTheMeasurementTime)
{
    s_impedanceMeasurement m;
    m.channelLabels = QStringList{QStringLiteral("Fp2"), QStringLiteral("Fp1"), QStringLiteral("Cz")};
    m.impedanceValues = {5, 12, -1};
    m.valueTexts = QStringList{QStringLiteral("5 kOhm"), QStringLiteral("12 kOhm"), QStringLiteral("open")};
    m.measurementTime = at("2018-12-07 11:11:11.5");
    ImpedanceDialog dialog;
    ASSERT_TRUE(dialog.init(m));
    EXPECT_EQ(dialog.impdanceMeasurementTimeLbl->text(), QStringLiteral("2018-12-07 11:11:11.500"));
    ASSERT_EQ(dialog.impedanceTableWidget->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(dialog.impedanceTableWidget->item(r, 0)->text(), m.channelLabels.at(r));
        EXPECT_EQ(dialog.impedanceTableWidget->item(r, 1)->text(), m.valueTexts.at(r));
        EXPECT_FALSE(dialog.impedanceTableWidget->item(r, 1)->flags() & Qt::ItemIsEditable);
    }
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mousePress(dialog.closeBtn, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ImpedanceDialog, TimeTextsAndMeasurementsItCannotShow)
{
    EXPECT_EQ(ImpedanceDialog::measurementTimeText(at("2018-12-07 11:11:11")), QStringLiteral("2018-12-07 11:11:11"));
    EXPECT_EQ(ImpedanceDialog::measurementTimeText(at("2018-12-07 11:11:11.999999")),
              QStringLiteral("2018-12-07 11:11:11.999"));
    // No electrodes: an empty table and the time.
    s_impedanceMeasurement empty;
    empty.measurementTime = at("2018-12-07 11:11:11");
    ImpedanceDialog first;
    EXPECT_TRUE(first.init(empty));
    EXPECT_EQ(first.impedanceTableWidget->rowCount(), 0);
    EXPECT_EQ(first.impdanceMeasurementTimeLbl->text(), QStringLiteral("2018-12-07 11:11:11"));
    // Three electrodes with two values: refused, nothing listed.
    s_impedanceMeasurement uneven;
    uneven.channelLabels = QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    uneven.valueTexts = QStringList{QStringLiteral("1"), QStringLiteral("2")};
    ImpedanceDialog second;
    EXPECT_FALSE(second.init(uneven));
    EXPECT_EQ(second.impedanceTableWidget->rowCount(), 0);
    // A measurement without a time is shown with its values.
    s_impedanceMeasurement timeless;
    timeless.channelLabels = QStringList{QStringLiteral("A")};
    timeless.valueTexts = QStringList{QStringLiteral("1")};
    ImpedanceDialog third;
    EXPECT_TRUE(third.init(timeless));
    EXPECT_FALSE(third.impdanceMeasurementTimeLbl->text().startsWith(QStringLiteral("2018")));
}
