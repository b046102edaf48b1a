#pragma once
// The widgets of the video dock, under the object names the player and its control bind:
// "dockWidgetContentsVideo" with the grid layout "dockWidgetLayout"; row 0 the grid layout
// "videoWidgetLayout" for the picture, row 1 the control "videoPlayerControl" with the time label
// "currentVideoTime" and the checkable play button "playVideoBtn".
class VideoPlayerWidget;
class VideoPlayerControl;

namespace VideoDockContents {

// Fills dock (named "videoPlayer") and returns its control; the dock takes ownership.
VideoPlayerControl *build(VideoPlayerWidget *dock);

}  // namespace VideoDockContents
