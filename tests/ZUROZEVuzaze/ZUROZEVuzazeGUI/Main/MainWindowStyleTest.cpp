// The main window's compiled-in look: the scroll-bar style sheet with its pictures and the
// action icons of the form, checked as drawn.
#include "MainWindow.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QResource>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QImage iconImage(const QIcon &icon, QIcon::State state)
{
    return icon.pixmap(QSize(40, 40), QIcon::Normal, state).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(MainWindowStyle, ScrollBarStyleSheetNamesOnlyPicturesThatLoad)
{
    QTemporaryDir dir;
    MainWindow window(dir.path());
    const QString sheet = window.styleSheet();
    ASSERT_TRUE(sheet.contains(QStringLiteral("QScrollBar:horizontal")));
    ASSERT_TRUE(sheet.contains(QStringLiteral("QScrollBar:vertical")));

    // Every picture the sheet names is there, at the size the bar's geometry is built for.
    const struct
    {
        const char *name;
        QSize size;
    } pictures[] = {
        {"scrollleftarrow.png", {24, 16}},          {"scrollrightarrow.png", {24, 16}},
        {"scrollbararrowsVerticalUp.png", {16, 24}}, {"scrollbararrowsVerticalDown.png", {16, 24}},
        {"scrollhandle.png", {30, 14}},              {"scrollbarhandleVertical.png", {14, 30}},
        {"scrollbg.png", {16, 16}},                  {"scrollbarbgVertical.png", {16, 16}},
    };
    QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
    QStringList named;
    for (auto it = url.globalMatch(sheet); it.hasNext();)
        named << it.next().captured(1);
    EXPECT_EQ(named.size(), 8);
    for (const auto &p : pictures) {
        SCOPED_TRACE(p.name);
        const QString path = QStringLiteral(":file_/Resources/Common/Scrollbar/") + QLatin1String(p.name);
        EXPECT_TRUE(named.contains(path));
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), p.size);
    }
}

TEST(MainWindowStyle, ScrollBarsAreDrawnWithTheirPictures)
{
    QTemporaryDir dir;
    MainWindow window(dir.path());
    auto *bar = new QScrollBar(Qt::Horizontal, window.centralwidget);
    bar->setRange(0, 100);
    bar->setPageStep(20);
    bar->setGeometry(0, 0, 300, bar->sizeHint().height());
    window.show();
    // 16 px high, as the sheet sets it.
    EXPECT_EQ(bar->sizeHint().height(), 16);
    const QImage drawn = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The left arrow's triangle (dark slate) sits in the first 24 px, and the handle's fill
    // (#8d9bb0) lies right of the 21 px margin.
    auto hasColour = [&](const QRect &r, QRgb colour, int tolerance) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = drawn.pixel(x, y);
                if (qAbs(qRed(p) - qRed(colour)) <= tolerance && qAbs(qGreen(p) - qGreen(colour)) <= tolerance &&
                    qAbs(qBlue(p) - qBlue(colour)) <= tolerance)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(hasColour(QRect(0, 0, 24, 16), qRgb(0x4a, 0x56, 0x68), 12));
    EXPECT_TRUE(hasColour(QRect(21, 0, 100, 16), qRgb(0x8d, 0x9b, 0xb0), 10));
}

TEST(MainWindowStyle, ActionIconsShowTheirOnImageWhileChecked)
{
    // The active marker-list picture belongs to the viewer's external resource file.
    QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
    QTemporaryDir dir;
    MainWindow window(dir.path());
    for (QAction *action : {window.actionOpen_patient_recording, window.actionTFPlot, window.actionMarker_List,
                            window.actionVideo_Player}) {
        SCOPED_TRACE(action->objectName().toStdString());
        EXPECT_FALSE(iconImage(action->icon(), QIcon::Off).isNull());
    }
    for (QAction *action : {window.actionMarker_List, window.actionVideo_Player}) {
        SCOPED_TRACE(action->objectName().toStdString());
        EXPECT_NE(iconImage(action->icon(), QIcon::On), iconImage(action->icon(), QIcon::Off));
    }
}
