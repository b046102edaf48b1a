#include "DisplayCalibration.h"
#include "EncryptedJsonSettings.h"
#include "SettingsFileJson.h"
#include "SettingsPaths.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QJsonObject>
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

    // All five keys, as single-precision numbers: read back from the file deciphered by openssl,
    // and through the store the way the plot and the plug-in manager read them.
    const QJsonObject file = SettingsFileJson::machineFile("ScreenCalibration");
    EncryptedJsonSettings stored(machineSettingsFilePath("ScreenCalibration"));
    const struct
    {
        const char *key;
        float value;
    } expected[] = {{"isMetricSystem", 1.0f},
                    {"dotsPerCm_X", 42.0f},
                    {"dotsPerCm_Y", 45.2f},
                    {"dotsPerInch_X", 42.0f * 2.54f},
                    {"dotsPerInch_Y", 45.2f * 2.54f}};
    EXPECT_EQ(SettingsFileJson::at(file, "UserSettings/ScreenCalibration").toObject().size(), 5);
    for (const auto &entry : expected) {
        const QString key = QStringLiteral("UserSettings/ScreenCalibration/") + QLatin1String(entry.key);
        const QJsonValue inFile = SettingsFileJson::at(file, key);
        EXPECT_TRUE(inFile.isDouble()) << entry.key;
        EXPECT_EQ(float(inFile.toDouble()), entry.value) << entry.key;
        bool ok = false;
        EXPECT_EQ(stored.value(key).toFloat(&ok), entry.value) << entry.key;
        EXPECT_TRUE(ok) << entry.key;
        EXPECT_EQ(stored.value(key).toString().trimmed().toFloat(&ok), entry.value) << entry.key;
        EXPECT_TRUE(ok) << entry.key;
    }

    // The next calibration starts from what was stored.
    DisplayCalibration again;
    ASSERT_TRUE(again.init());
    EXPECT_EQ(again.widthSpin->value(), 420);
    EXPECT_EQ(again.heightSpin->value(), 452);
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

// The bars are whole pixels, so a stored calibration finer than a tenth of a pixel per centimetre
// opens rounded to the nearest pixel of its bar. A bar left at the length it opened with keeps
// the stored calibration on OK; only a bar the user changed stores its new length.
TEST(DisplayCalibrationTest, ABarLeftAsItOpenedKeepsTheStoredCalibration)
{
    const struct
    {
        const char *name;
        int widthSteps;  // Up presses in the width box
        int heightSteps; // Up presses in the height box
        float x;         // dots per cm stored afterwards
        float y;
    } cases[] = {{"unchanged", 0, 0, 37.84f, 40.06f},
                 {"height changed", 0, 2, 37.84f, 40.3f},
                 {"width changed", 1, 0, 37.9f, 40.06f},
                 {"both changed", 1, 2, 37.9f, 40.3f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            EncryptedJsonSettings stored(machineSettingsFilePath("ScreenCalibration"));
            ASSERT_TRUE(stored.setValue("UserSettings/ScreenCalibration/dotsPerCm_X", "37.84"));
            ASSERT_TRUE(stored.setValue("UserSettings/ScreenCalibration/dotsPerCm_Y", "40.06"));
            ASSERT_TRUE(stored.sync());
        }
        DisplayCalibration dialog;
        ASSERT_TRUE(dialog.init());
        EXPECT_EQ(dialog.widthSpin->value(), 378);
        EXPECT_EQ(dialog.heightSpin->value(), 401);
        for (int i = 0; i < c.widthSteps; ++i)
            dialog.widthSpin->stepUp();
        for (int i = 0; i < c.heightSteps; ++i)
            dialog.heightSpin->stepUp();
        QSignalSpy updated(&dialog, &DisplayCalibration::sig_updateScrenCalibration);
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(updated.count(), 1);
        EncryptedJsonSettings stored(machineSettingsFilePath("ScreenCalibration"));
        const struct
        {
            const char *key;
            float value;
        } expected[] = {{"dotsPerCm_X", c.x},
                        {"dotsPerCm_Y", c.y},
                        {"dotsPerInch_X", c.x * 2.54f},
                        {"dotsPerInch_Y", c.y * 2.54f}};
        for (const auto &entry : expected) {
            bool ok = false;
            EXPECT_EQ(stored.value(QStringLiteral("UserSettings/ScreenCalibration/") + QLatin1String(entry.key))
                          .toString()
                          .trimmed()
                          .toFloat(&ok),
                      entry.value)
                << entry.key;
            EXPECT_TRUE(ok) << entry.key;
        }
    }
}

// A stored calibration whose bar does not fit the boxes' range opens at the nearest length the box
// takes; the bar then shows that length, not the stored value, and OK stores what it shows.
TEST(DisplayCalibrationTest, AStoredCalibrationOutsideTheBarsRangeIsStoredAsTheBarShowsIt)
{
    const struct
    {
        const char *name;
        const char *storedX;
        const char *storedY;
        int width;  // the bars it opens with
        int height;
        float x;    // dots per cm stored on OK
        float y;
    } cases[] = {{"too large", "500", "1000.5", 4000, 4000, 400.0f, 400.0f},
                 {"too small", "2", "0.25", 50, 50, 5.0f, 5.0f},
                 {"one of each", "37.84", "999", 378, 4000, 37.84f, 400.0f},
                 {"far beyond", "1e30", "400.04", 4000, 4000, 400.0f, 400.04f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            EncryptedJsonSettings stored(machineSettingsFilePath("ScreenCalibration"));
            ASSERT_TRUE(stored.setValue("UserSettings/ScreenCalibration/dotsPerCm_X", c.storedX));
            ASSERT_TRUE(stored.setValue("UserSettings/ScreenCalibration/dotsPerCm_Y", c.storedY));
            ASSERT_TRUE(stored.sync());
        }
        DisplayCalibration dialog;
        ASSERT_TRUE(dialog.init());
        EXPECT_EQ(dialog.widthSpin->value(), c.width);
        EXPECT_EQ(dialog.heightSpin->value(), c.height);
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EncryptedJsonSettings stored(machineSettingsFilePath("ScreenCalibration"));
        const struct
        {
            const char *key;
            float value;
        } expected[] = {{"dotsPerCm_X", c.x}, {"dotsPerCm_Y", c.y}};
        for (const auto &entry : expected) {
            bool ok = false;
            EXPECT_EQ(stored.value(QStringLiteral("UserSettings/ScreenCalibration/") + QLatin1String(entry.key))
                          .toString()
                          .trimmed()
                          .toFloat(&ok),
                      entry.value)
                << entry.key;
            EXPECT_TRUE(ok) << entry.key;
        }
    }
}
