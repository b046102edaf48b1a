#include "DisplayCalibration.h"
#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Longest run of black pixels along the middle of the bar.
int blackRun(const QImage &image, Qt::Orientation orientation)
{
    int best = 0, run = 0;
    const int n = orientation == Qt::Horizontal ? image.width() : image.height();
    for (int i = 0; i < n; ++i) {
        const QRgb p = orientation == Qt::Horizontal ? image.pixel(i, 20) : image.pixel(20, i);
        run = qGray(p) < 64 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

} // namespace

TEST(DisplayCalibrationTest, BarsAreDrawnAtTheSetLengthAndTheStoredValueIsPixelsPerCentimetre)
{
    {
        EncryptedJsonSettings stored(machineSettingsFilePath("ScreenCalibration"));
        stored.setValue("UserSettings/ScreenCalibration/dotsPerCm_X", "41.30");
        stored.setValue("UserSettings/ScreenCalibration/dotsPerCm_Y", "39.90");
    }
    DisplayCalibration dialog;
    ASSERT_TRUE(dialog.init());
    EXPECT_EQ(dialog.widthSpin->value(), 413);
    EXPECT_EQ(dialog.heightSpin->value(), 399);

    // The user steps the numbers; the bars follow pixel for pixel.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.widthSpin->setFocus();
    for (int i = 0; i < 7; ++i) QTest::keyClick(dialog.widthSpin, Qt::Key_Up);
    dialog.heightSpin->setValue(452);
    EXPECT_EQ(dialog.widthSpin->value(), 420);
    QApplication::processEvents();
    EXPECT_EQ(blackRun(dialog.horizontalBar->grab().toImage(), Qt::Horizontal), 420);
    EXPECT_EQ(blackRun(dialog.verticalBar->grab().toImage(), Qt::Vertical), 452);

    QSignalSpy updated(&dialog, &DisplayCalibration::sig_updateScrenCalibration);
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(updated.count(), 1);
    EncryptedJsonSettings stored(machineSettingsFilePath("ScreenCalibration"));
    EXPECT_EQ(stored.value("UserSettings/ScreenCalibration/dotsPerCm_X").toString(), QStringLiteral("42.00"));
    EXPECT_EQ(stored.value("UserSettings/ScreenCalibration/dotsPerCm_Y").toString(), QStringLiteral("45.20"));
}

TEST(DisplayCalibrationTest, CancelKeepsTheStoredCalibration)
{
    DisplayCalibration dialog;
    ASSERT_TRUE(dialog.init());
    QSignalSpy updated(&dialog, &DisplayCalibration::sig_updateScrenCalibration);
    dialog.widthSpin->setValue(999);
    dialog.reject();
    EXPECT_EQ(updated.count(), 0);
    EncryptedJsonSettings stored(machineSettingsFilePath("ScreenCalibration"));
    EXPECT_FALSE(stored.contains("UserSettings/ScreenCalibration/dotsPerCm_X"));
}
