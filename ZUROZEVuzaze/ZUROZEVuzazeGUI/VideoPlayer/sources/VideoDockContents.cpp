/*
 * Builds the widget tree of the video dock: a grid whose row 0 holds an empty grid for the picture
 * and whose row 1 holds the play button and time label. The object names are the link to the other
 * classes: VideoPlayerWidget::init() and VideoPlayerControl::initVideoPlayerControl() look the
 * parts up with findChild, so build() has to run before both. A renamed layout or button makes
 * those calls report failure.
 */
#include "VideoDockContents.h"

#include "VideoPlayerControl.h"
#include "VideoPlayerWidget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace VideoDockContents {

VideoPlayerControl *build(VideoPlayerWidget *dock)
{
    dock->setObjectName(QStringLiteral("videoPlayer"));
    dock->setWindowTitle(VideoPlayerWidget::tr("Video"));
    dock->setMinimumSize(212, 123);

    auto *contents = new QWidget(dock);
    contents->setObjectName(QStringLiteral("dockWidgetContentsVideo"));
    auto *dockLayout = new QGridLayout(contents);
    dockLayout->setObjectName(QStringLiteral("dockWidgetLayout"));
    auto *videoLayout = new QGridLayout();
    videoLayout->setObjectName(QStringLiteral("videoWidgetLayout"));
    // Nesting the grid gives it a parent; until then findChild on the dock could not reach it.
    dockLayout->addLayout(videoLayout, 0, 0);

    auto *control = new VideoPlayerControl(contents);
    control->setObjectName(QStringLiteral("videoPlayerControl"));
    auto *row = new QHBoxLayout(control);
    row->setContentsMargins(0, 0, 0, 0);
    auto *play = new QPushButton(VideoPlayerControl::tr("Play"), control);
    play->setObjectName(QStringLiteral("playVideoBtn"));
    auto *time = new QLabel(control);
    time->setObjectName(QStringLiteral("currentVideoTime"));
    row->addWidget(play);
    row->addWidget(time, 1);
    dockLayout->addWidget(control, 1, 0);

    dock->setWidget(contents);
    return control;
}

}  // namespace VideoDockContents
