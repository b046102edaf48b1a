// The viewer's external resource file as the program registers it: every picture a widget asks
// for by name is there and is drawn (not an empty icon), at the size its name promises.
#include <QImage>
#include <QPixmap>
#include <QResource>

#include <gtest/gtest.h>

TEST(GuiResources, EveryPictureOfTheResourceFileIsDrawnUnderItsName)
{
    const QString file = QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc");
    ASSERT_TRUE(QResource::registerResource(file)) << file.toStdString();
    const struct
    {
        const char *path;
        int width;  // 0: any size
    } pictures[] = {
        // The marker list's ratings, found only in this file; the list writes them without the
        // slash after the colon.
        {":file_/Resources/Common/MarkerRating/approveIcon20x20.png", 20},
        {":file_/Resources/Common/MarkerRating/createdIcon20x20.png", 20},
        {":file_/Resources/Common/MarkerRating/lockedIcon20x20.png", 20},
        {":file_/Resources/Common/MarkerRating/rejectIcon20x20.png", 20},
        {":file_/Resources/Common/MarkerRating/uncertainIcon20x20.png", 20},
        {":/file_/Resources/Common/navigation/pageforward.png", 0},
        {":/file_/Resources/Common/navigation/pagebackward.png", 0},
        {":/file_/Resources/Common/navigation/bitforward.png", 0},
        {":/file_/Resources/Common/navigation/bitbackward.png", 0},
        {":/file_/Resources/Common/navigation/playpause.png", 0},
        {":/file_/Resources/Common/slider/plus.png", 0},
        {":/file_/Resources/Common/slider/minus.png", 0},
        {":/file_/Resources/Common/Validity/valid.png", 0},
        {":/file_/Resources/Common/Validity/invalid.png", 0},
        {":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png", 0},
        {":/file_/Resources/Common/QM/MedicalDevice.png", 0},
        {":/file_/Resources/Viewer/playbutton.png", 0},
        {":/file_/Resources/Viewer/stopbutton.png", 0},
        {":/file_/Resources/Viewer/closebutton.bmp", 0},
        {":/file_/Resources/Viewer/multifiltericon.png", 0},
        {":/file_/Resources/Viewer/markerListIconActive.png", 0},
        {":/file_/Resources/Viewer/spinbox/spinboxUpArrow.png", 0},
        {":/file_/Resources/Viewer/spinbox/spinboxDownArrow.png", 0},
        {":/file_/Resources/Viewer/clarvo/clarvoIcon.png", 0},
        {":/file_/Resources/Viewer/clarvo/clarvoIconoff.png", 0},
        // The marker table's buttons and the type symbols, drawn over the type's colour square.
        {":file_/Resources/Viewer/recyclebinicon.png", 20},
        {":file_/Resources/Viewer/recyclebinrecovericon.png", 20},
        {":file_/Resources/Viewer/markerlist/markerdelete.png", 20},
        {":file_/Resources/Viewer/externalMarker_20x20.png", 20},
        {":file_/Resources/Viewer/kalvomarkertypeicon.png", 20},
        {":file_/Resources/Viewer/vl_marker_icon_R_20x20.png", 20},
        {":file_/Resources/Viewer/vl_marker_icon_Rplus_20x20.png", 20},
        {":file_/Resources/Viewer/vl_marker_icon_C_20x20.png", 20},
        {":file_/Resources/Viewer/vl_marker_icon_T_20x20.png", 20},
        {":file_/Resources/Viewer/vl_marker_icon_S_20x20.png", 20},
        {":file_/Resources/Viewer/impedanceIcon_20x20.png", 20},
        {":file_/Resources/Viewer/pattern_deltaplus_20x20.png", 20},
        {":file_/Resources/Viewer/pattern_theta_20x20.png", 20},
        {":file_/Resources/Viewer/pattern_alpha_20x20.png", 20},
    };
    for (const auto &p : pictures) {
        SCOPED_TRACE(p.path);
        const QImage image = QPixmap(QString::fromLatin1(p.path)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        if (p.width) {
            EXPECT_EQ(image.width(), p.width);
        }
        // Something is drawn: a part of the picture is opaque.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) >= 200;
        EXPECT_GT(opaque, image.width() * image.height() / 20);
    }
    QResource::unregisterResource(file);
}
