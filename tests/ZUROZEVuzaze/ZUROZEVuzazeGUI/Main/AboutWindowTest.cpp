#include "AboutWindow.h"

#include <QApplication>
#include <QImage>
#include <QResource>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class AboutWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The close button's picture lives in the viewer's external resource file, as in the program.
        QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
    }
};

QList<QWidget *> hiddenElements(AboutWindow &w)
{
    return {w.mdWidget, w.medicalDeviceLbl, w.fdawidget, w.fdaLbl, w.ceWidget, w.udiSignWidget,
            w.udiDILbl, w.udiPILbl, w.chRepWidget, w.chRepLbl, w.ukRepWidget, w.ukRepLbl};
}

// Share of pixels in a rectangle of the rendered window that are clearly not white.
double inkShare(const QImage &image, const QRect &r)
{
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                ++ink;
    return double(ink) / double(r.width() * r.height());
}

} // namespace

TEST_F(AboutWindowTest, TextsAndFrameAreThoseOfTheLabellingPage)
{
    AboutWindow w;
    EXPECT_EQ(w.versionLbl->text(), QStringLiteral("Serial number:\nQuorvex 2.1.2 - Build: 61927"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(w.size(), QSize(763, 651));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w.windowType(), Qt::Popup);
    // The year is filled into both texts that carry it, and no placeholder is left behind.
    for (QLabel *label : {w.developedByLbl, w.noticeLbl}) {
        EXPECT_TRUE(label->text().contains(QStringLiteral("2024"))) << label->objectName().toStdString();
        EXPECT_FALSE(label->text().contains(QStringLiteral("%1"))) << label->objectName().toStdString();
    }
    EXPECT_TRUE(w.developedByLbl->text().contains(QStringLiteral("Date of manufacture: 2024")));
    EXPECT_TRUE(w.noticeLbl->openExternalLinks());
    EXPECT_EQ(w.label_2->text(), QStringLiteral("Use-by date:\nWindows 10: 2025-10-14"));
}

TEST_F(AboutWindowTest, CloseButtonHidesOnPressAndTheSameWindowComesBackUnchanged)
{
    QWidget main;
    main.resize(1200, 900);
    main.show();
    AboutWindow w(&main);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QString version = w.versionLbl->text();

    // Gone as soon as the mouse button goes down, before it is released.
    QTest::mousePress(w.closeAboutBtn, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    QTest::mouseRelease(w.closeAboutBtn, Qt::LeftButton);

    // A close request from the platform hides it as well; it is never destroyed.
    w.show();
    QPointer<AboutWindow> alive(&w);
    EXPECT_TRUE(w.close() == false || !w.isVisible());
    EXPECT_FALSE(w.isVisible());
    ASSERT_FALSE(alive.isNull());

    w.show();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.versionLbl->text(), version);
    for (QWidget *hidden : hiddenElements(w))
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
}

TEST_F(AboutWindowTest, DrawnWindowShowsLogoSymbolsAndCloseButtonButNotTheHiddenElements)
{
    AboutWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QImage shot = w.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(763, 651));

    auto rectOf = [&](QWidget *child) {
        return QRect(child->mapTo(&w, QPoint(0, 0)), child->size()).intersected(shot.rect());
    };
    // The product's word mark, the labelling symbols and the maker's logo are drawn, and the
    // window's ground is white.
    for (QWidget *drawn : {w.productWidget, static_cast<QWidget *>(w.widget), w.widget_2, w.widget_3,
                           w.widget_4, w.devlopedByImageWidget, static_cast<QWidget *>(w.closeAboutBtn)}) {
        const QRect r = rectOf(drawn);
        ASSERT_FALSE(r.isEmpty()) << drawn->objectName().toStdString();
        EXPECT_GT(inkShare(shot, r), 0.02) << drawn->objectName().toStdString();
    }
    EXPECT_EQ(QColor(shot.pixel(2, shot.height() - 3)), QColor(Qt::white));
    // The product logo sits above the labelling rows, the close button at the top right.
    EXPECT_LT(rectOf(w.productWidget).bottom(), rectOf(w.versionLbl).top());
    EXPECT_GT(rectOf(w.closeAboutBtn).left(), rectOf(w.productWidget).right());
    EXPECT_LT(rectOf(w.closeAboutBtn).top(), 40);
}
