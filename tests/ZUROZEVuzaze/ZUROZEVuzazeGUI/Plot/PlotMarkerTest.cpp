// Markers on the EEG canvas worked as a reviewer works them: drawn and stretched with the mouse,
// filled in through the marker dialog, edited and deleted through the context menu, and the
// analysis starts of the context menu with the marked range. The receiving side is the
// in-memory marker source, connected directly as the marker list is.
#include "EEGPlot.h"
#include "EncryptedJsonSettings.h"
#include "MarkerDialog.h"
#include "PageMarkerSource.h"
#include "PlotLegend.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"

#include <qwt_painter.h>
#include <qwt_plot_marker.h>
#include <qwt_point_data.h>
#include <qwt_scale_map.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QAbstractButton>
#include <QTimer>
#include <QtTest>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

namespace pt = boost::posix_time;

namespace {

const pt::ptime kBegin = pt::time_from_string("2023-05-17 10:20:30");

s_markerType typeOf(const QString &name, QColor colour, const QString &selection, bool isDefault = false,
                    bool hidden = false)
{
    s_markerType type;
    type.markerTypeName = name;
    type.color = colour;
    type.selectionType = selection;
    type.isDefaultUndefined = isDefault;
    type.hiddenInDialog = hidden;
    return type;
}

s_marker markerOf(const QString &type, double beginSeconds, double seconds, const QString &channel = QString())
{
    s_marker m;
    m.markerType = type;
    m.beginTime = kBegin + pt::microseconds(static_cast<qint64>(beginSeconds * 1e6));
    m.endTime = m.beginTime + pt::microseconds(static_cast<qint64>(seconds * 1e6));
    m.duration = seconds;
    m.channelInfo = channel;
    m.montageName = QStringLiteral("Recorded");
    return m;
}

// Runs `act` on the first popup menu or modal box that opens (with the object name `name` when
// one is given), then closes it.
void onNextPopup(std::function<void(QWidget *)> act, const QString &name = QString())
{
    auto *timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [timer, act, name]() {
        QWidget *w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        if (!w || qobject_cast<MarkerDialog *>(w) || (!name.isEmpty() && w->objectName() != name))
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
        w->close();
    });
    timer->start(10);
}

struct MarkedCanvas
{
    explicit MarkedCanvas(std::map<QString, s_markerType> types = defaultTypes())
    {
        EncryptedJsonSettings calibration(machineSettingsFilePath(QStringLiteral("ScreenCalibration")));
        calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_X"), QStringLiteral("40"));
        calibration.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_Y"), QStringLiteral("40"));
        EXPECT_TRUE(calibration.sync());
        EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        user.setValue(QStringLiteral("MarkerTypes/PluginMarkerTypes/Spike-Kalvo/Color"), QStringLiteral("0,0,255"));
        EXPECT_TRUE(user.sync());

        registerProviderMetaTypes();
        plot.reset(new EEGPlot(nullptr, 1600, 0));
        EXPECT_TRUE(plot->init());
        plot->maxChannelAllocation = 8;
        plot->samplingRate = 256.0;
        plot->defaultMarkerAlpha = 100;
        plot->specialMarkerAlpha = 30;
        plot->recordingBegin = kBegin;
        plot->recordingEnd = kBegin + pt::seconds(60);
        plot->resize(800, 400);
        plot->show();
        s_channelSetup setup;
        s_channelGroup group;
        group.groupText = QStringLiteral("EEG");
        group.channelLabels = {QStringLiteral("Fp1"), QStringLiteral("Fp2"), QStringLiteral("C3")};
        setup.channelGroups.push_back(group);
        plot->setChannelSetup(setup);
        emit plot->sig_initMarkerDialogMarkerTypes(types);
        plot->slot_initMarkerDialogMarkerTypes(types);

        QObject::connect(plot.get(), &EEGPlot::sig_requestMarkerUpdate,
                         [this](pt::ptime b, pt::ptime e) { plot->slot_plotMarkerUpdate(store.serve(b, e)); });
        QObject::connect(plot.get(), &EEGPlot::sig_sendMarkerContentUpdate, [this](std::map<int, s_marker> m) {
            contentUpdates.push_back(m);
            if (store.takeChanges(m))
                plot->slot_plotMarkerUpdate(store.servedAgain());
        });
        QObject::connect(plot.get(), &EEGPlot::sig_sendMarkerVisibilityUpdate, [this](std::vector<int> ids) {
            visibilityUpdates.push_back(ids);
            store.hide(ids);
        });

        // One page of 6.6 s (800 px at 40 dots per cm and 0.33 s per cm) at 256 Hz.
        ublas_matrix_fc block(1690, 3, 0.0f);
        EXPECT_TRUE(plot->setInitialData(block, kBegin));
        plot->refreshAfterData();
    }

    ~MarkedCanvas() { viewerPatientMode = 0; }

    static std::map<QString, s_markerType> defaultTypes()
    {
        return {{QStringLiteral("Spike"), typeOf(QStringLiteral("Spike"), QColor(200, 0, 0), QStringLiteral("allChannels__;__S"))},
                {QStringLiteral("Arousal"), typeOf(QStringLiteral("Arousal*"), QColor(0, 150, 0), QStringLiteral("singleChannel"))},
                {QStringLiteral("Seizure-tonic"), typeOf(QStringLiteral("Seizure-tonic"), QColor(0, 0, 200), QStringLiteral("allChannels"))},
                {QStringLiteral("Spike-Kalvo"), typeOf(QStringLiteral("Spike-Kalvo"), QColor(0, 0, 255), QStringLiteral("allChannels"))},
                {QStringLiteral("Impedance"), typeOf(QStringLiteral("Impedance"), QColor(9, 9, 9), QStringLiteral("allChannels"))},
                {QStringLiteral("Note"), typeOf(QStringLiteral("Note"), QColor(0, 128, 0), QStringLiteral("allChannels"), false, true)}};
    }

    int add(const s_marker &m)
    {
        const int id = store.insert(m);
        plot->requestMarkerUpdateForVisibleRange();
        return id;
    }

    QWidget *canvas() const { return plot->canvas(); }
    double secondsPerPixel() const { return 0.33 / 40.0; }
    QPoint pixelAt(double seconds, double yUnits) const
    {
        const double x = plot->xOfTime(kBegin + pt::microseconds(static_cast<qint64>(seconds * 1e6)));
        return QPoint(qRound(plot->canvasMap(QwtPlot::xBottom).transform(x)),
                      qRound(plot->canvasMap(QwtPlot::yLeft).transform(yUnits)));
    }
    double secondsOf(const pt::ptime &t) const { return (t - kBegin).total_microseconds() / 1e6; }

    // A right click through the window: the press sets the canvas's context point and the
    // platform's context-menu event opens the menu, in which `trigger` is chosen.
    QStringList contextMenuAt(const QPoint &pos, const QString &trigger)
    {
        QStringList texts;
        bool opened = false;
        onNextPopup(
            [&texts, &opened, trigger](QWidget *w) {
                auto *menu = qobject_cast<QMenu *>(w);
                if (!menu)
                    return;
                opened = true;
                for (QAction *action : menu->actions())
                    texts << action->text();
                for (QAction *action : menu->actions())
                    if (action->text() == trigger)
                        action->trigger();
            },
            QStringLiteral("markerContextMenu"));
        QTest::mousePress(plot->windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow(pos));
        QTest::mouseRelease(plot->windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow(pos));
        EXPECT_TRUE(opened);
        return texts;
    }

    // The mouse through the window, as the platform delivers it: moves reach the canvas under
    // the pointer and its event filters (the marker editor) see the whole gesture.
    QPoint inWindow(const QPoint &pos) const { return canvas()->mapTo(plot.get(), pos); }
    void drag(const QPoint &from, const QPoint &to)
    {
        QWindow *window = plot->windowHandle();
        QTest::mouseMove(window, inWindow(from));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, inWindow(from));
        QTest::mouseMove(window, inWindow(from + QPoint(to.x() > from.x() ? 1 : -1, 0)));
        QTest::mouseMove(window, inWindow(to));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, inWindow(to));
    }

    int shapeCount() const
    {
        int n = 0;
        for (QwtPlotItem *item : plot->itemList())
            n += dynamic_cast<PlotMarkerShapeItem *>(item) != nullptr;
        return n;
    }

    std::unique_ptr<EEGPlot> plot;
    PageMarkerSource store;
    std::vector<std::map<int, s_marker>> contentUpdates;
    std::vector<std::vector<int>> visibilityUpdates;
};

}  // namespace

TEST(PlotMarkers, DragOnAnEmptySpotCreatesTheMarkerThroughTheDialogAndCancelLeavesNothing)
{
    MarkedCanvas c;
    MarkerDialog *dialog = c.plot->markerDialog;
    const QPoint from = c.pixelAt(1.0, 100.0);
    const QPoint to = from + QPoint(80, 0);
    c.drag(from, to);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->insertMarkerBtn->text(), QStringLiteral("Add marker"));
    // Plug-in types and hidden types are never offered for a new marker.
    QStringList offered;
    for (int i = 0; i < dialog->markerTypeComboBox->count(); ++i)
        offered << dialog->markerTypeComboBox->itemText(i);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Arousal*"), QStringLiteral("Seizure-tonic"), QStringLiteral("Spike")}));

    dialog->markerTypeComboBox->setCurrentIndex(dialog->markerTypeComboBox->findText(QStringLiteral("Spike")));
    QTest::keyClicks(dialog->markerCommentTextEdit, QStringLiteral("sharp wave"));
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());

    ASSERT_EQ(c.contentUpdates.size(), 1u);
    ASSERT_EQ(c.contentUpdates[0].count(-2), 1u);
    const s_marker &sent = c.contentUpdates[0].at(-2);
    EXPECT_EQ(sent.markerId, -1);
    EXPECT_EQ(sent.markerType, QStringLiteral("Spike"));
    EXPECT_EQ(sent.comment, QStringLiteral("sharp wave"));
    EXPECT_TRUE(sent.channelInfo.isEmpty());
    EXPECT_EQ(sent.montageName, QStringLiteral("Recorded"));
    EXPECT_NEAR(c.secondsOf(sent.beginTime), 1.0, c.secondsPerPixel());
    EXPECT_NEAR(c.secondsOf(sent.endTime) - c.secondsOf(sent.beginTime), 80 * c.secondsPerPixel(), c.secondsPerPixel());
    EXPECT_NEAR(sent.duration, c.secondsOf(sent.endTime) - c.secondsOf(sent.beginTime), 1e-6);

    // The marker list answered at once: the stored marker replaces the rectangle of the new one.
    EXPECT_EQ(c.plot->plotMarkers.count(-2), 0u);
    ASSERT_EQ(c.plot->plotMarkers.count(1), 1u);
    EXPECT_EQ(c.shapeCount(), 1);
    const QRectF drawn = c.plot->plotMarkers.at(1)->shape->boundingRect();
    EXPECT_NEAR(drawn.left(), c.plot->xOfTime(sent.beginTime), 1e-6);
    EXPECT_NEAR(drawn.height(), c.plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 1e-9);

    // A second drawing that is cancelled leaves neither a rectangle nor an update behind.
    c.drag(c.pixelAt(4.0, 100.0), c.pixelAt(4.5, 100.0));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(c.shapeCount(), 2);
    QTest::mouseClick(dialog->aboutInsertMarkerBtn, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(c.shapeCount(), 1);
    EXPECT_EQ(c.contentUpdates.size(), 1u);
}

TEST(PlotMarkers, DraggingAnEdgeSendsTheNewEndOrBeginAndNeverANegativeLength)
{
    MarkedCanvas c;
    const int id = c.add(markerOf(QStringLiteral("Spike"), 2.0, 1.0));
    const double px = c.secondsPerPixel();
    const QPoint rightEdge = c.pixelAt(3.0, 100.0) - QPoint(2, 0);
    c.drag(rightEdge, rightEdge + QPoint(40, 0));
    ASSERT_EQ(c.contentUpdates.size(), 1u);
    const s_marker &longer = c.contentUpdates[0].at(id);
    EXPECT_NEAR(c.secondsOf(longer.beginTime), 2.0, 1e-6);
    EXPECT_NEAR(c.secondsOf(longer.endTime), 3.0 + 40 * px, px);
    EXPECT_NEAR(longer.duration, 1.0 + 40 * px, px);

    // The begin edge dragged far to the right stops at the end: the length never turns negative.
    const QPoint leftEdge = c.pixelAt(2.0, 100.0) + QPoint(2, 0);
    c.drag(leftEdge, leftEdge + QPoint(400, 0));
    ASSERT_EQ(c.contentUpdates.size(), 2u);
    const s_marker &moved = c.contentUpdates[1].at(id);
    EXPECT_LE(moved.beginTime, moved.endTime);
    EXPECT_GE(moved.duration, 0.0);
    EXPECT_NEAR(c.secondsOf(moved.endTime), c.secondsOf(longer.endTime), 1e-6);
}

TEST(PlotMarkers, EditAndDeleteThroughTheContextMenu)
{
    MarkedCanvas c;
    s_marker old = markerOf(QStringLiteral("Tovrane-tonic"), 1.0, 2.0);
    old.comment = QStringLiteral("first look");
    const int edited = c.add(old);
    const int second = c.add(markerOf(QStringLiteral("Spike"), 2.5, 1.0));
    const QPoint onFirstOnly = c.pixelAt(1.5, 100.0);

    const QStringList menu = c.contextMenuAt(onFirstOnly, QStringLiteral("Edit marker"));
    EXPECT_EQ(menu, (QStringList{QStringLiteral("Start spectrogram"), QStringLiteral("Edit marker"),
                                 QStringLiteral("Delete marker")}));
    MarkerDialog *dialog = c.plot->markerDialog;
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->insertMarkerBtn->text(), QStringLiteral("Save marker"));
    // The older seizure type is shown and saved as its plain form.
    EXPECT_EQ(dialog->markerTypeComboBox->currentText(), QStringLiteral("Seizure-tonic"));
    EXPECT_EQ(dialog->markerCommentTextEdit->text(), QStringLiteral("first look"));
    dialog->markerCommentTextEdit->clear();
    QTest::keyClicks(dialog->markerCommentTextEdit, QStringLiteral("tonic phase"));
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(c.contentUpdates.size(), 1u);
    const s_marker &saved = c.contentUpdates[0].at(edited);
    EXPECT_EQ(saved.markerType, QStringLiteral("Seizure-tonic"));
    EXPECT_EQ(saved.comment, QStringLiteral("tonic phase"));
    EXPECT_EQ(saved.beginTime, old.beginTime);

    // Both markers under the point leave in one visibility update, in ascending order.
    const QStringList deleting = c.contextMenuAt(c.pixelAt(2.7, 100.0), QStringLiteral("Delete marker"));
    EXPECT_TRUE(deleting.contains(QStringLiteral("Delete marker")));
    ASSERT_EQ(c.visibilityUpdates.size(), 1u);
    EXPECT_EQ(c.visibilityUpdates[0], (std::vector<int>{edited, second}));
    EXPECT_TRUE(c.plot->plotMarkers.empty());
    EXPECT_EQ(c.shapeCount(), 0);
    // The marker list set them invisible: the next page request brings neither back.
    c.plot->requestMarkerUpdateForVisibleRange();
    EXPECT_EQ(c.shapeCount(), 0);
}

// The edit dialog saved without a change stores nothing: the page's copy of the marker, read
// before another viewer changed it, does not go back over that change.
TEST(PlotMarkers, AnEditSavedUnchangedLeavesAnotherViewersChange)
{
    struct Case
    {
        const char *what;
        const char *type;
        const char *channel;
        bool band;  // drawn as its channel's band, not over the page's height
    };
    // The spike plug-in's markers are of an all-channel type and name the channels of the spike.
    for (const Case &k : {Case{"all-channel marker", "Spike", "", false}, Case{"channel marker", "Arousal", "C3", true},
                          Case{"plug-in marker naming its channels", "Spike-Kalvo", "C3,Fp1", false}}) {
        SCOPED_TRACE(k.what);
        MarkedCanvas c;
        s_marker mine = markerOf(QString::fromLatin1(k.type), 1.0, 2.0, QString::fromLatin1(k.channel));
        mine.comment = QStringLiteral("as read");
        const int id = c.add(mine);
        s_marker theirs = c.plot->shownMarkers.at(id);
        theirs.comment = QStringLiteral("another viewer's");
        theirs.endTime = theirs.endTime + pt::seconds(1);
        c.store.takeChanges({{id, theirs}});

        // On the marker's rectangle: a channel marker's band lies on its channel's curve.
        const double y = k.band ? c.plot->baselineOf(2) : 100.0;
        c.contextMenuAt(c.pixelAt(1.5, y), QStringLiteral("Edit marker"));
        MarkerDialog *dialog = c.plot->markerDialog;
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->markerCommentTextEdit->text(), QStringLiteral("as read"));
        QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(c.contentUpdates.empty());
        EXPECT_FALSE(c.plot->markerActionInProgress);
        const std::map<int, s_marker> stored = c.store.serve(kBegin, kBegin + pt::seconds(10));
        ASSERT_EQ(stored.count(id), 1u);
        EXPECT_EQ(stored.at(id).comment, QStringLiteral("another viewer's"));
        EXPECT_EQ(stored.at(id).endTime, theirs.endTime);
    }
}

// An edge grabbed and let go where it was (a double-click on it, or a drag whose every step the
// recording's end refused) stores nothing: the page's copy of the marker does not go back over
// another viewer's change.
TEST(PlotMarkers, AnEdgeLeftWhereItWasLeavesAnotherViewersChange)
{
    struct Case
    {
        const char *gesture;
        bool onEnd;
        bool drag;
    };
    for (const Case &k : {Case{"double-click on the end", true, false}, Case{"double-click on the begin", false, false},
                          Case{"end dragged past the recording's end", true, true}}) {
        SCOPED_TRACE(k.gesture);
        MarkedCanvas c;
        c.plot->recordingEnd = kBegin + pt::seconds(3);
        const int id = c.add(markerOf(QStringLiteral("Spike"), 2.0, 1.0));
        s_marker theirs = c.plot->shownMarkers.at(id);
        theirs.comment = QStringLiteral("another viewer's");
        c.store.takeChanges({{id, theirs}});

        const QPoint edge = k.onEnd ? c.pixelAt(3.0, 100.0) - QPoint(2, 0) : c.pixelAt(2.0, 100.0) + QPoint(2, 0);
        if (k.drag) {
            c.drag(edge, edge + QPoint(40, 0));
        } else {
            QTest::mouseMove(c.plot->windowHandle(), c.inWindow(edge));
            QTest::mouseDClick(c.plot->windowHandle(), Qt::LeftButton, Qt::NoModifier, c.inWindow(edge));
        }
        EXPECT_TRUE(c.contentUpdates.empty());
        const std::map<int, s_marker> stored = c.store.serve(kBegin, kBegin + pt::seconds(10));
        ASSERT_EQ(stored.count(id), 1u);
        EXPECT_EQ(stored.at(id).comment, QStringLiteral("another viewer's"));
    }
}

// "Edit marker" chosen after the page's markers were read anew while the menu was open, the
// marker gone meanwhile (another viewer deleted it): no dialog opens and no marker work is left
// pending, so the view still jumps to times and clicks on markers still reach the marker list.
TEST(PlotMarkers, EditChosenForAMarkerGoneWhileTheMenuWasOpenLeavesNoMarkerWorkPending)
{
    MarkedCanvas c;
    const int id = c.add(markerOf(QStringLiteral("Spike"), 1.0, 2.0));
    const QPoint on = c.pixelAt(1.5, 100.0);
    bool opened = false;
    onNextPopup(
        [&](QWidget *w) {
            auto *menu = qobject_cast<QMenu *>(w);
            if (!menu)
                return;
            opened = true;
            c.store.hide({id});
            c.plot->requestMarkerUpdateForVisibleRange();
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("Edit marker"))
                    action->trigger();
        },
        QStringLiteral("markerContextMenu"));
    QTest::mousePress(c.plot->windowHandle(), Qt::RightButton, Qt::NoModifier, c.inWindow(on));
    QTest::mouseRelease(c.plot->windowHandle(), Qt::RightButton, Qt::NoModifier, c.inWindow(on));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(c.plot->plotMarkers.empty());
    EXPECT_FALSE(c.plot->markerDialog->isVisible());
    EXPECT_FALSE(c.plot->markerActionInProgress);
    EXPECT_FALSE(c.plot->markerWorkInProgress());
}

// A new marker the marker list did not store (no answer came) and a second one drawn after it:
// the rectangle of the second waits for the answer, the next page's markers replace it, and no
// rectangle stays behind on every later page.
TEST(PlotMarkers, ASecondNewMarkerBeforeTheListAnsweredTheFirstLeavesNoRectangleBehind)
{
    MarkedCanvas c;
    QObject::disconnect(c.plot.get(), &EEGPlot::sig_sendMarkerContentUpdate, nullptr, nullptr);
    QSignalSpy sent(c.plot.get(), &EEGPlot::sig_sendMarkerContentUpdate);
    MarkerDialog *dialog = c.plot->markerDialog;
    for (double at : {1.0, 3.0}) {
        c.drag(c.pixelAt(at, 100.0), c.pixelAt(at + 0.5, 100.0));
        ASSERT_TRUE(dialog->isVisible());
        dialog->markerTypeComboBox->setCurrentIndex(dialog->markerTypeComboBox->findText(QStringLiteral("Spike")));
        QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    }
    ASSERT_EQ(sent.count(), 2);
    // The rectangle of the marker drawn last waits for the answer.
    EXPECT_EQ(c.shapeCount(), 1);
    ASSERT_EQ(c.plot->plotMarkers.count(-2), 1u);
    EXPECT_NEAR(c.plot->plotMarkers.at(-2)->shape->boundingRect().left(), c.plot->xOfTime(kBegin + pt::seconds(3)),
                2 * c.secondsPerPixel());
    c.plot->requestMarkerUpdateForVisibleRange();
    EXPECT_EQ(c.shapeCount(), 0);
}

// The edit dialog shows an older seizure type under its plain name; cancelling it changes
// nothing, so the marker's next change on the page (its end dragged) keeps the stored type.
TEST(PlotMarkers, ACancelledEditOfAnOlderSeizureTypeLeavesItsType)
{
    MarkedCanvas c;
    const int id = c.add(markerOf(QStringLiteral("Tovrane-tonic"), 1.0, 2.0));
    c.contextMenuAt(c.pixelAt(1.5, 100.0), QStringLiteral("Edit marker"));
    MarkerDialog *dialog = c.plot->markerDialog;
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->markerTypeComboBox->currentText(), QStringLiteral("Seizure-tonic"));
    QTest::mouseClick(dialog->aboutInsertMarkerBtn, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(c.contentUpdates.empty());

    const QPoint rightEdge = c.pixelAt(3.0, 100.0) - QPoint(2, 0);
    c.drag(rightEdge, rightEdge + QPoint(40, 0));
    ASSERT_EQ(c.contentUpdates.size(), 1u);
    EXPECT_EQ(c.contentUpdates[0].at(id).markerType, QStringLiteral("Tovrane-tonic"));
}

// A marker of the recording files under a reviewer's own marker: the context menu's edit and
// delete act on the reviewer's marker alone. The file's marker, stored again at every opening
// (and so given the higher id), is never edited or moved to the recycle bin from the canvas.
TEST(PlotMarkers, EditAndDeleteOverAFileMarkerActOnTheOwnMarkerOnly)
{
    MarkedCanvas c;
    s_marker own = markerOf(QStringLiteral("Spike"), 1.0, 3.0);
    own.comment = QStringLiteral("own");
    const int ownId = c.add(own);
    s_marker file = markerOf(QStringLiteral("Seizure-tonic"), 2.0, 0.5);
    file.comment = QStringLiteral("from the file");
    file.isFromFile = true;
    const int fileId = c.add(file);
    ASSERT_LT(ownId, fileId);
    const QPoint onBoth = c.pixelAt(2.2, 100.0);

    c.contextMenuAt(onBoth, QStringLiteral("Edit marker"));
    MarkerDialog *dialog = c.plot->markerDialog;
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->markerCommentTextEdit->text(), QStringLiteral("own"));
    dialog->markerCommentTextEdit->clear();
    QTest::keyClicks(dialog->markerCommentTextEdit, QStringLiteral("edited"));
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(c.contentUpdates.size(), 1u);
    ASSERT_EQ(c.contentUpdates[0].size(), 1u);
    EXPECT_EQ(c.contentUpdates[0].begin()->first, ownId);
    EXPECT_EQ(c.contentUpdates[0].begin()->second.comment, QStringLiteral("edited"));
    EXPECT_EQ(c.store.markers().at(fileId).comment, QStringLiteral("from the file"));

    c.contextMenuAt(onBoth, QStringLiteral("Delete marker"));
    ASSERT_EQ(c.visibilityUpdates.size(), 1u);
    EXPECT_EQ(c.visibilityUpdates[0], std::vector<int>{ownId});
    EXPECT_EQ(c.plot->plotMarkers.count(ownId), 0u);
    EXPECT_EQ(c.plot->plotMarkers.count(fileId), 1u);
    c.plot->requestMarkerUpdateForVisibleRange();
    EXPECT_EQ(c.plot->plotMarkers.count(fileId), 1u);
}

// A stored comment of any length opens whole in the dialog: text typed at its end and saved
// keeps all of it, also beyond the 32767 characters a line edit holds by default, and also when
// only the type is changed.
TEST(PlotMarkers, ALongCommentIsEditedAndSavedWhole)
{
    for (const int length : {300, 32767, 40000}) {
        SCOPED_TRACE(length);
        MarkedCanvas c;
        const QString text = QuorvexTest::longText(length);
        s_marker old = markerOf(QStringLiteral("Seizure-tonic"), 1.0, 2.0);
        old.comment = text;
        const int edited = c.add(old);
        const QPoint onMarker = c.pixelAt(1.5, 100.0);

        c.contextMenuAt(onMarker, QStringLiteral("Edit marker"));
        MarkerDialog *dialog = c.plot->markerDialog;
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->markerCommentTextEdit->text().size(), length);
        dialog->markerCommentTextEdit->end(false);
        QTest::keyClicks(dialog->markerCommentTextEdit, QStringLiteral(" seen"));
        QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
        ASSERT_EQ(c.contentUpdates.size(), 1u);
        const QString typedOn = text + QStringLiteral(" seen");
        EXPECT_EQ(c.contentUpdates[0].at(edited).comment.size(), typedOn.size());
        EXPECT_TRUE(c.contentUpdates[0].at(edited).comment == typedOn);

        c.contextMenuAt(onMarker, QStringLiteral("Edit marker"));
        ASSERT_TRUE(dialog->isVisible());
        dialog->markerTypeComboBox->setCurrentIndex(dialog->markerTypeComboBox->findText(QStringLiteral("Spike")));
        QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
        ASSERT_EQ(c.contentUpdates.size(), 2u);
        EXPECT_EQ(c.contentUpdates[1].at(edited).markerType, QStringLiteral("Spike"));
        EXPECT_EQ(c.contentUpdates[1].at(edited).comment.size(), typedOn.size());
        EXPECT_TRUE(c.contentUpdates[1].at(edited).comment == typedOn);
    }
}

// The marker list's result poll reads the page's markers anew while a reviewer's dialog or
// question is open. The edit still goes to the marker edited, whichever shape its entry has now
// (a freed shape's address can come back for another marker), and the source localisation's
// mode question puts its line on the marker as it stands after the reload.
TEST(PlotMarkers, AReloadWhileTheDialogOrTheModeQuestionIsOpenKeepsToTheMarker)
{
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        MarkedCanvas c;
        std::vector<int> ids;
        for (int k = 0; k < 3; ++k) {
            s_marker m = markerOf(QStringLiteral("Spike"), 0.5 + 2.0 * k, 1.0);
            m.comment = QString::number(k);
            ids.push_back(c.add(m));
        }
        c.contextMenuAt(c.pixelAt(1.0 + 2.0 * which, 100.0), QStringLiteral("Edit marker"));
        MarkerDialog *dialog = c.plot->markerDialog;
        ASSERT_TRUE(dialog->isVisible());
        c.plot->slot_plotMarkerUpdate(c.store.servedAgain());
        dialog->markerCommentTextEdit->clear();
        QTest::keyClicks(dialog->markerCommentTextEdit, QStringLiteral("edited"));
        QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
        ASSERT_EQ(c.contentUpdates.size(), 1u);
        ASSERT_EQ(c.contentUpdates[0].size(), 1u);
        EXPECT_EQ(c.contentUpdates[0].begin()->first, ids[size_t(which)]);
        EXPECT_EQ(c.contentUpdates[0].begin()->second.comment, QStringLiteral("edited"));
    }

    MarkedCanvas c;
    c.plot->setAvailablePluginType(QStringLiteral("Tamrix"));
    const int id = c.add(markerOf(QStringLiteral("Spike"), 1.0, 0.2));
    QSignalSpy tamrix(c.plot.get(), &EEGPlot::sig_startTamrixWithGivenMarker);
    auto *timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [timer, &c]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QStringLiteral("sourceLocalizationModeBox"))
            return;
        timer->stop();
        timer->deleteLater();
        c.plot->slot_plotMarkerUpdate(c.store.servedAgain());
        for (QAbstractButton *b : box->buttons())
            if (b->text() == QStringLiteral("Spike"))
                b->click();
    });
    timer->start(10);
    c.contextMenuAt(c.pixelAt(1.1, 100.0), QStringLiteral("Start source localization"));
    ASSERT_EQ(tamrix.count(), 1);
    EXPECT_EQ(tamrix.at(0).at(0).toInt(), id);
    EXPECT_NE(c.plot->plotMarkers.at(id)->indicatorLine, nullptr);
}

TEST(PlotMarkers, ContextMenuStartsTheAnalysesWithTheMarkedRange)
{
    MarkedCanvas c;
    c.plot->setAvailablePluginType(QStringLiteral("Tamrix"));
    c.plot->setAvailablePluginType(QStringLiteral("Tamrix"));
    c.plot->setAvailablePluginType(QStringLiteral("Other"));
    EXPECT_EQ(c.plot->pluginActions.size(), 1u);
    const s_marker spike = markerOf(QStringLiteral("spike-kalvo"), 1.0, 0.2);
    const int spikeId = c.add(spike);
    const s_marker seizure = markerOf(QStringLiteral("Seizure-tonic"), 3.0, 1.5);
    const int seizureId = c.add(seizure);

    QSignalSpy tamrix(c.plot.get(), &EEGPlot::sig_startTamrixWithGivenMarker);
    QSignalSpy spectrogram(c.plot.get(), &EEGPlot::sig_startFrequencyAnalysis);
    const QStringList onSpike = c.contextMenuAt(c.pixelAt(1.1, 100.0), QStringLiteral("Start source localization"));
    EXPECT_EQ(onSpike, (QStringList{QStringLiteral("Start spectrogram"), QStringLiteral("Edit marker"),
                                    QStringLiteral("Start source localization"), QStringLiteral("Delete marker")}));
    ASSERT_EQ(tamrix.count(), 1);
    EXPECT_EQ(tamrix.at(0).at(0).toInt(), spikeId);
    EXPECT_EQ(tamrix.at(0).at(1).toString(), QStringLiteral("Spike"));
    EXPECT_EQ(tamrix.at(0).at(2).value<pt::ptime>(), spike.beginTime);
    EXPECT_EQ(tamrix.at(0).at(3).value<pt::ptime>(), spike.endTime);
    // The analysed marker carries the indicator line at its begin and offers no delete.
    const PlotMarkerEntry *entry = c.plot->plotMarkers.at(spikeId);
    ASSERT_NE(entry->indicatorLine, nullptr);
    EXPECT_NEAR(entry->indicatorLine->xValue(), c.plot->xOfTime(spike.beginTime), 1e-6);
    const QStringList underAnalysis = c.contextMenuAt(c.pixelAt(1.1, 100.0), QString());
    EXPECT_FALSE(underAnalysis.contains(QStringLiteral("Delete marker")));
    EXPECT_FALSE(underAnalysis.contains(QStringLiteral("Start source localization")));

    c.plot->slot_removeIndicatorLine();
    EXPECT_EQ(c.plot->indicatorMarkerId, -99999);
    c.contextMenuAt(c.pixelAt(3.5, 100.0), QStringLiteral("Start spectrogram"));
    ASSERT_EQ(spectrogram.count(), 1);
    EXPECT_EQ(spectrogram.at(0).at(0).value<pt::ptime>(), seizure.beginTime);
    EXPECT_EQ(spectrogram.at(0).at(1).value<pt::ptime>(), seizure.endTime);
    EXPECT_EQ(c.plot->indicatorMarkerId, seizureId);

    // On an empty spot the spectrogram covers the page; in study-file mode nothing else is offered.
    c.plot->spectrogramRunning = false;
    viewerPatientMode = 2;
    const QStringList empty = c.contextMenuAt(c.pixelAt(5.5, 100.0), QStringLiteral("Start spectrogram"));
    EXPECT_EQ(empty, QStringList{QStringLiteral("Start spectrogram")});
    ASSERT_EQ(spectrogram.count(), 2);
    EXPECT_EQ(spectrogram.at(1).at(0).value<pt::ptime>(), kBegin);
    EXPECT_EQ(spectrogram.at(1).at(1).value<pt::ptime>(), c.plot->pageEndTime());
}

// The marker under analysis offers no delete; a marker lying on it that is deleted goes alone,
// and the analysed one keeps its rectangle and its indicator line.
TEST(PlotMarkers, DeletingAMarkerOverTheAnalysedOneLeavesTheAnalysedOne)
{
    MarkedCanvas c;
    const int analysed = c.add(markerOf(QStringLiteral("Seizure-tonic"), 1.0, 2.0));
    c.contextMenuAt(c.pixelAt(1.5, 100.0), QStringLiteral("Start spectrogram"));
    ASSERT_EQ(c.plot->indicatorMarkerId, analysed);
    const int over = c.add(markerOf(QStringLiteral("Spike"), 2.0, 0.5));

    const QStringList menu = c.contextMenuAt(c.pixelAt(2.2, 100.0), QStringLiteral("Delete marker"));
    EXPECT_TRUE(menu.contains(QStringLiteral("Delete marker")));
    ASSERT_EQ(c.visibilityUpdates.size(), 1u);
    EXPECT_EQ(c.visibilityUpdates[0], std::vector<int>{over});
    ASSERT_EQ(c.plot->plotMarkers.count(analysed), 1u);
    EXPECT_NE(c.plot->plotMarkers.at(analysed)->indicatorLine, nullptr);
    EXPECT_EQ(c.plot->plotMarkers.count(over), 0u);
}

TEST(PlotMarkers, TheDialogNeverWritesATypeOutsideItsLists)
{
    // No type is the default: a new marker needs a type chosen before it is sent.
    MarkedCanvas c;
    MarkerDialog *dialog = c.plot->markerDialog;
    QSignalSpy userError(c.plot.get(), &EEGPlot::sig_showUserError);
    QSignalSpy terminate(c.plot.get(), &EEGPlot::sig_terminateApplicationDueCriticalError);
    c.drag(c.pixelAt(1.0, 100.0), c.pixelAt(1.5, 100.0));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->markerTypeComboBox->currentIndex(), -1);
    QString refusal;
    onNextPopup([&refusal](QWidget *w) { refusal = w->objectName(); });
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    EXPECT_EQ(refusal, QStringLiteral("selectTypeBox"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(c.contentUpdates.empty());

    // A single-channel type ("Arousal*" shown, "Arousal" sent) waits for its channel.
    dialog->markerTypeComboBox->setCurrentIndex(dialog->markerTypeComboBox->findText(QStringLiteral("Arousal*")));
    EXPECT_FALSE(dialog->markerDialogListWidget->isHidden());
    onNextPopup([&refusal](QWidget *w) { refusal = w->objectName(); });
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    EXPECT_EQ(refusal, QStringLiteral("selectChannelBox"));
    EXPECT_TRUE(c.contentUpdates.empty());
    QListWidgetItem *c3 = dialog->markerDialogListWidget->item(2);
    QTest::mouseClick(dialog->markerDialogListWidget->viewport(), Qt::LeftButton, Qt::NoModifier,
                      dialog->markerDialogListWidget->visualItemRect(c3).center());
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(c.contentUpdates.size(), 1u);
    EXPECT_EQ(c.contentUpdates[0].at(-2).markerType, QStringLiteral("Arousal"));
    EXPECT_EQ(c.contentUpdates[0].at(-2).channelInfo, QStringLiteral("C3"));
    // Drawn as a band one curve spacing high around the channel's baseline.
    const QRectF band = c.plot->plotMarkers.at(1)->shape->boundingRect();
    EXPECT_NEAR(band.center().y(), c.plot->baselineOf(2), 1e-6);
    EXPECT_NEAR(band.height(), c.plot->baselineOf(1) - c.plot->baselineOf(2), 1e-6);

    // A stored marker whose type the lists lack is reported and the dialog stays shut.
    const int unknown = c.add(markerOf(QStringLiteral("Vanished"), 4.0, 1.0));
    c.contextMenuAt(c.pixelAt(4.5, 100.0), QStringLiteral("Edit marker"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(userError.count(), 1);
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_EQ(c.contentUpdates.size(), 1u);
    EXPECT_EQ(c.plot->shownMarkers.at(unknown).markerType, QStringLiteral("Vanished"));
    EXPECT_FALSE(c.plot->markerActionInProgress);

    // A plug-in type keeps its type: shown as a fixed label, sent unchanged with its new comment.
    c.add(markerOf(QStringLiteral("Spike-Kalvo"), 5.8, 0.3));
    c.contextMenuAt(c.pixelAt(5.9, 100.0), QStringLiteral("Edit marker"));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->markerTypeComboBox->isHidden());
    EXPECT_EQ(dialog->fixedTypeLabel->text(), QStringLiteral("Spike-Kalvo"));
    QTest::keyClicks(dialog->markerCommentTextEdit, QStringLiteral("checked"));
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(c.contentUpdates.size(), 2u);
    EXPECT_EQ(c.contentUpdates[1].begin()->second.markerType, QStringLiteral("Spike-Kalvo"));
}

// The dialog opened on a channel marker shows the channel the page draws it on: the page finds
// the curve without regard to case, and so does the dialog; a channel the montage lacks selects
// no row.
TEST(PlotMarkers, EditingAChannelMarkerSelectsTheChannelItIsDrawnOn)
{
    const struct
    {
        QString stored;
        int row;
    } cases[] = {{QStringLiteral("C3"), 2}, {QStringLiteral("c3"), 2}, {QStringLiteral("fp2"), 1}, {QStringLiteral("T7"), -1}};
    for (const auto &k : cases) {
        MarkedCanvas c;
        MarkerDialog *dialog = c.plot->markerDialog;
        s_marker marker = markerOf(QStringLiteral("Arousal"), 2.0, 1.0, k.stored);
        // A channel the montage lacks belongs to a marker set in another montage (drawn full height).
        if (k.row < 0)
            marker.montageName = QStringLiteral("Bipolar");
        c.add(marker);
        const QPoint onIt = k.row < 0 ? c.pixelAt(2.5, 100.0) : c.pixelAt(2.5, c.plot->baselineOf(k.row));
        c.contextMenuAt(onIt, QStringLiteral("Edit marker"));
        ASSERT_TRUE(dialog->isVisible()) << k.stored.toStdString();
        EXPECT_EQ(dialog->markerDialogListWidget->currentRow(), k.row) << k.stored.toStdString();
        dialog->hide();
    }
}

// A plug-in's single-channel marker keeps its type and, unless the reviewer picks another, its
// channel: also when the shown montage lacks the channel (the marker was set in another
// montage), so that the dialog has no row to select for it.
TEST(PlotMarkers, APlugInChannelMarkerEditedWhereTheMontageLacksItsChannelKeepsItsChannel)
{
    auto types = MarkedCanvas::defaultTypes();
    types[QStringLiteral("Spike-Kalvo")].selectionType = QStringLiteral("singleChannel");
    MarkedCanvas c(types);
    MarkerDialog *dialog = c.plot->markerDialog;
    s_marker spike = markerOf(QStringLiteral("Spike-Kalvo"), 2.0, 0.3, QStringLiteral("T7-P7"));
    spike.montageName = QStringLiteral("Bipolar");
    spike.comment = QStringLiteral("sharp");
    const int id = c.add(spike);
    c.contextMenuAt(c.pixelAt(2.1, 100.0), QStringLiteral("Edit marker"));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->fixedTypeLabel->text(), QStringLiteral("Spike-Kalvo"));
    dialog->markerCommentTextEdit->clear();
    QTest::keyClicks(dialog->markerCommentTextEdit, QStringLiteral("sharp wave"));
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(c.contentUpdates.size(), 1u);
    const s_marker &saved = c.contentUpdates[0].at(id);
    EXPECT_EQ(saved.markerType, QStringLiteral("Spike-Kalvo"));
    EXPECT_EQ(saved.comment, QStringLiteral("sharp wave"));
    EXPECT_EQ(saved.channelInfo, QStringLiteral("T7-P7"));
}

// The spike plug-in's markers are of an all-channel type and carry the channels the plug-in found
// the spike on. The reviewer can change their comment only: the channels stay with the marker.
TEST(PlotMarkers, ACommentEditOfAPlugInMarkerOfAnAllChannelTypeKeepsItsChannels)
{
    MarkedCanvas c;
    MarkerDialog *dialog = c.plot->markerDialog;
    s_marker spike = markerOf(QStringLiteral("Spike-Kalvo"), 2.0, 0.3, QStringLiteral("C3,Fp1"));
    spike.comment = QStringLiteral("sharp");
    const int id = c.add(spike);
    c.contextMenuAt(c.pixelAt(2.1, 100.0), QStringLiteral("Edit marker"));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->fixedTypeLabel->text(), QStringLiteral("Spike-Kalvo"));
    dialog->markerCommentTextEdit->clear();
    QTest::keyClicks(dialog->markerCommentTextEdit, QStringLiteral("sharp wave"));
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(c.contentUpdates.size(), 1u);
    const s_marker &saved = c.contentUpdates[0].at(id);
    EXPECT_EQ(saved.markerType, QStringLiteral("Spike-Kalvo"));
    EXPECT_EQ(saved.comment, QStringLiteral("sharp wave"));
    EXPECT_EQ(saved.channelInfo, QStringLiteral("C3,Fp1"));
}

TEST(PlotMarkers, ANoteOnThePageCarriesItsCommentAndAMarkerWithoutOneItsType)
{
    MarkedCanvas c;
    s_marker note = markerOf(QStringLiteral("Note"), 2.0, 0.0);
    note.comment = QStringLiteral("Eyes open");
    c.add(note);
    c.add(markerOf(QStringLiteral("Seizure-tonic"), 4.0, 1.0));
    c.plot->replot();
    QApplication::processEvents();
    const QImage shot = c.canvas()->grab().toImage();
    // Right of each marker's left edge, at the top of the page, a light box with the marker's
    // text in the type's colour (antialiased: pixels near that colour); the plain page has none.
    const auto inkRightOf = [&](double seconds, const QColor &ink) {
        const QPoint at = c.pixelAt(seconds, 0.0);
        int found = 0;
        for (int y = 0; y < 24 && y < shot.height(); ++y)
            for (int x = at.x() + 2; x < at.x() + 120 && x < shot.width(); ++x)
            {
                const QColor p(shot.pixel(x, y));
                found += std::abs(p.red() - ink.red()) + std::abs(p.green() - ink.green())
                             + std::abs(p.blue() - ink.blue())
                         < 90;
            }
        return found;
    };
    EXPECT_GT(inkRightOf(2.0, QColor(0, 128, 0)), 10);
    EXPECT_GT(inkRightOf(4.0, QColor(0, 0, 200)), 10);
    EXPECT_EQ(inkRightOf(5.5, QColor(0, 0, 200)), 0);
}

TEST(PlotMarkers, AFlagLiesBeneathTheTracesWhichKeepTheirOwnColourOverIt)
{
    auto types = MarkedCanvas::defaultTypes();
    types[QStringLiteral("Flag")] = typeOf(QStringLiteral("Flag"), QColor(90, 90, 90), QStringLiteral("allChannels__;__F"));
    MarkedCanvas c(types);
    // The shipped fill alpha of a marker in its own montage.
    c.plot->defaultMarkerAlpha = 160;
    c.add(markerOf(QStringLiteral("Flag"), 1.0, 3.0));
    c.plot->replot();
    QApplication::processEvents();
    const QImage shot = c.canvas()->grab().toImage();
    const int outside = c.pixelAt(5.5, 0.0).x();
    const int inside = c.pixelAt(2.5, 0.0).x();
    const QColor ground(shot.pixel(outside, shot.height() / 2 + 7));
    const QColor band(shot.pixel(inside, shot.height() / 2 + 7));
    // The band is there: grey laid over the page's ground.
    EXPECT_NE(band, ground);
    // Every trace row outside the flag (the flat curves of the three channels) shows the same
    // trace colour inside it; the top rows hold the flag's label.
    int traceRows = 0;
    for (int y = 30; y < shot.height(); ++y) {
        const QColor trace(shot.pixel(outside, y));
        if (trace == ground)
            continue;
        ++traceRows;
        EXPECT_EQ(QColor(shot.pixel(inside, y)), trace) << "row " << y;
    }
    EXPECT_GE(traceRows, 3);
}

TEST(PlotMarkers, AddMarkerAndDoubleClickOpenTheDialogForAMarkerAtThePointBeforeTheFileEnd)
{
    MarkedCanvas c;
    MarkerDialog *dialog = c.plot->markerDialog;
    c.contextMenuAt(c.pixelAt(2.0, 100.0), QStringLiteral("Add marker"));
    ASSERT_TRUE(dialog->isVisible());
    dialog->markerTypeComboBox->setCurrentIndex(dialog->markerTypeComboBox->findText(QStringLiteral("Spike")));
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(c.contentUpdates.size(), 1u);
    const s_marker &added = c.contentUpdates[0].at(-2);
    EXPECT_NEAR(c.secondsOf(added.beginTime), 2.0, c.secondsPerPixel());
    // A marker of no length, drawn 1 ms wide.
    EXPECT_EQ(added.endTime, added.beginTime);
    EXPECT_NEAR(c.plot->plotMarkers.at(1)->shape->boundingRect().width(), 0.001, 1e-9);

    const QPoint twice = c.inWindow(c.pixelAt(4.0, 100.0));
    QTest::mouseDClick(c.plot->windowHandle(), Qt::LeftButton, Qt::NoModifier, twice);
    ASSERT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(c.contentUpdates.size(), 1u);
    EXPECT_EQ(c.shapeCount(), 1);

    // At the file end nothing is created; the user is told where the file ends.
    c.plot->recordingEnd = kBegin + pt::seconds(3);
    QString told;
    onNextPopup([&told](QWidget *w) { told = w->objectName(); }, QStringLiteral("markerAfterFileEndBox"));
    c.contextMenuAt(c.pixelAt(3.5, 100.0), QStringLiteral("Add marker"));
    QTest::qWait(50);
    EXPECT_EQ(told, QStringLiteral("markerAfterFileEndBox"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(c.shapeCount(), 1);
}

TEST(PlotMarkers, ReadOnlyPatientAsksToSaveAndNoMarkerChanges)
{
    MarkedCanvas c;
    const int id = c.add(markerOf(QStringLiteral("Spike"), 2.0, 1.0));
    QSignalSpy save(c.plot.get(), &EEGPlot::sig_saveReadOnlyPatient);
    viewerPatientMode = 1;
    const QPoint rightEdge = c.pixelAt(3.0, 100.0) - QPoint(2, 0);
    c.drag(rightEdge, rightEdge + QPoint(40, 0));
    c.drag(c.pixelAt(4.0, 100.0), c.pixelAt(4.5, 100.0));
    EXPECT_EQ(save.count(), 2);
    EXPECT_FALSE(c.plot->markerDialog->isVisible());
    EXPECT_TRUE(c.contentUpdates.empty());
    EXPECT_EQ(c.shapeCount(), 1);
    EXPECT_NEAR(c.plot->plotMarkers.at(id)->shape->boundingRect().right(),
                c.plot->xOfTime(kBegin + pt::seconds(3)), 1e-6);
}

TEST(PlotMarkers, SelectedMarkerGetsTheTriangleAndAHighlightedOneBlinks)
{
    MarkedCanvas c;
    const int id = c.add(markerOf(QStringLiteral("Spike"), 2.0, 1.0));
    c.plot->slot_selectMarker(id);
    ASSERT_NE(c.plot->selectionMarker, nullptr);
    EXPECT_NEAR(c.plot->selectionMarker->xValue(), c.plot->xOfTime(kBegin + pt::seconds(2)), 1e-6);
    c.plot->slot_selectMarker(id + 100);
    EXPECT_EQ(c.plot->selectionMarker, nullptr);

    // A taller canvas: the full-height marker spans the new scale.
    c.plot->initialised = true;
    c.plot->resize(800, 600);
    QApplication::processEvents();
    EXPECT_NEAR(c.plot->plotMarkers.at(id)->shape->boundingRect().height(),
                c.plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 1e-9);
    EXPECT_GT(c.plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 400.0 / 40.0 * 70.0 + 1.0);

    c.plot->slot_highlightMarker(id, 2);
    PlotMarkerEditor *editor = c.plot->markerEditor;
    ASSERT_NE(editor, nullptr);
    // The on-phases draw the shape a second time on the overlay; the run then ends by itself.
    int onPhases = 0;
    bool shown = false;
    QElapsedTimer clock;
    clock.start();
    while (editor->hasBlinkTimers() && clock.elapsed() < 5000) {
        QTest::qWait(5);
        if (!editor->overlay.isNull() && !shown)
            ++onPhases;
        shown = !editor->overlay.isNull();
    }
    EXPECT_GE(onPhases, 1);
    EXPECT_LE(onPhases, 2);
    EXPECT_FALSE(editor->hasBlinkTimers());
    EXPECT_TRUE(editor->overlay.isNull());
    EXPECT_TRUE(c.plot->plotMarkers.at(id)->shape->isVisible());
}

TEST(PlotMarkers, ChannelMarkerOfAnotherMontageIsFaintFullHeightAndOffersThatMontage)
{
    MarkedCanvas c;
    s_marker other = markerOf(QStringLiteral("Arousal"), 2.0, 1.0, QStringLiteral("c3"));
    other.montageName = QStringLiteral("Bipolar");
    const int id = c.add(other);
    const PlotMarkerShapeItem *shape = c.plot->plotMarkers.at(id)->shape;
    EXPECT_NEAR(shape->boundingRect().height(), c.plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 1e-9);
    EXPECT_EQ(shape->brush().color().alpha(), 30);

    QSignalSpy montage(c.plot.get(), &EEGPlot::sig_changeMontage);
    const QStringList menu = c.contextMenuAt(c.pixelAt(2.5, 100.0), QStringLiteral("Switch to Montage Bipolar"));
    EXPECT_TRUE(menu.contains(QStringLiteral("Switch to Montage Bipolar")));
    ASSERT_EQ(montage.count(), 1);
    EXPECT_EQ(montage.at(0).at(0).toString(), QStringLiteral("Bipolar"));

    // In its own montage it is a band on its channel (labels compared without regard to case).
    c.plot->currentMontage = QStringLiteral("Bipolar");
    c.plot->updateMarkerShapes();
    EXPECT_NEAR(shape->boundingRect().center().y(), c.plot->baselineOf(2), 1e-6);
    EXPECT_EQ(shape->brush().color().alpha(), 100);
}

// Under a marker of the montage shown lies one set in another montage: the menu offers that
// other montage, and choosing it switches there, whichever of the two was stored first.
TEST(PlotMarkers, SwitchToMontageUnderOverlappingMarkersGoesToTheMontageItNames)
{
    struct Case
    {
        const char *order;
        bool ownFirst;
    };
    for (const Case &k : {Case{"own marker stored first", true}, Case{"other montage's marker stored first", false}}) {
        SCOPED_TRACE(k.order);
        MarkedCanvas c;
        s_marker own = markerOf(QStringLiteral("Spike"), 2.0, 1.0);
        s_marker other = markerOf(QStringLiteral("Arousal"), 2.2, 1.0, QStringLiteral("C3"));
        other.montageName = QStringLiteral("Bipolar");
        if (k.ownFirst) {
            c.add(own);
            c.add(other);
        } else {
            c.add(other);
            c.add(own);
        }
        QSignalSpy montage(c.plot.get(), &EEGPlot::sig_changeMontage);
        const QStringList menu = c.contextMenuAt(c.pixelAt(2.5, 100.0), QStringLiteral("Switch to Montage Bipolar"));
        EXPECT_TRUE(menu.contains(QStringLiteral("Switch to Montage Bipolar")));
        ASSERT_EQ(montage.count(), 1);
        EXPECT_EQ(montage.at(0).at(0).toString(), QStringLiteral("Bipolar"));
    }
}

TEST(PlotMarkers, DialogInsertsOncePerOpeningEvenWhenTheNextShapeHasTheSameAddress)
{
    MarkerDialog dialog(nullptr);
    ASSERT_EQ(dialog.init(), 0);
    dialog.slot_initMarkerDialogMarkerTypes(MarkedCanvas::defaultTypes());
    QSignalSpy inserted(&dialog, &MarkerDialog::sig_insertNewMarker);
    PlotMarkerShapeItem shape(QStringLiteral("Rectangle"));
    dialog.prepareForMarker(&shape, true);
    dialog.markerTypeComboBox->setCurrentIndex(dialog.markerTypeComboBox->findText(QStringLiteral("Spike")));
    dialog.show();
    QTest::mouseClick(dialog.insertMarkerBtn, Qt::LeftButton);
    EXPECT_EQ(inserted.count(), 1);
    // The next opening (its shape at the address the freed one had) inserts again...
    dialog.prepareForMarker(&shape, true);
    dialog.markerTypeComboBox->setCurrentIndex(dialog.markerTypeComboBox->findText(QStringLiteral("Spike")));
    dialog.show();
    QTest::mouseClick(dialog.insertMarkerBtn, Qt::LeftButton);
    EXPECT_EQ(inserted.count(), 2);
    // ...and a second press of the same opening is a duplicate.
    QTest::mouseClick(dialog.insertMarkerBtn, Qt::LeftButton);
    EXPECT_EQ(inserted.count(), 2);
}

// A recording, and so its first page, that begins at a fraction of a second: the canvas counts
// x from the page's whole second, and every marker begins where the curve holds the sample of
// its begin time.
TEST(PlotMarkers, OnAPageBeginningAtAFractionOfASecondMarkersStandOnTheirSamples)
{
    registerProviderMetaTypes();
    const pt::ptime begin = pt::time_from_string("2023-05-17 10:20:30.250");
    EEGPlot plot(nullptr, 1600, 0);
    ASSERT_TRUE(plot.init());
    plot.maxChannelAllocation = 8;
    plot.samplingRate = 256.0;
    plot.recordingBegin = begin;
    plot.recordingEnd = begin + pt::seconds(60);
    plot.resize(800, 400);
    plot.show();
    s_channelSetup setup;
    s_channelGroup group;
    group.groupText = QStringLiteral("EEG");
    group.channelLabels = {QStringLiteral("Fp1"), QStringLiteral("Fp2")};
    setup.channelGroups.push_back(group);
    plot.setChannelSetup(setup);
    plot.slot_initMarkerDialogMarkerTypes(MarkedCanvas::defaultTypes());
    ASSERT_TRUE(plot.setInitialData(ublas_matrix_fc(1690, 2, 0.0f), begin));
    plot.refreshAfterData();

    // Samples whose times are whole microseconds at 256 Hz.
    const int samples[] = {0, 64, 256, 1000, 1600};
    std::map<int, s_marker> markers;
    for (int sample : samples) {
        s_marker m;
        m.markerId = sample + 1;
        m.markerType = QStringLiteral("Spike");
        m.beginTime = begin + pt::microseconds(qint64(sample) * 1000000 / 256);
        m.endTime = m.beginTime + pt::milliseconds(500);
        m.duration = 0.5;
        m.montageName = QStringLiteral("Recorded");
        markers[m.markerId] = m;
    }
    plot.slot_plotMarkerUpdate(markers);
    for (int sample : samples) {
        ASSERT_EQ(plot.plotMarkers.count(sample + 1), 1u) << sample;
        const QRectF shape = plot.plotMarkers.at(sample + 1)->shape->boundingRect();
        EXPECT_NEAR(shape.left(), plot.sampleBuffer()->timeAt(sample), 1e-6) << "sample " << sample;
        EXPECT_NEAR(shape.width(), 0.5, 1e-6) << "sample " << sample;
    }
}

TEST(PlotMarkers, MarkerWithoutUsableTimesIsShownAsAnErrorAndTheOthersAreDrawn)
{
    MarkedCanvas c;
    QSignalSpy userError(c.plot.get(), &EEGPlot::sig_showUserError);
    QSignalSpy terminate(c.plot.get(), &EEGPlot::sig_terminateApplicationDueCriticalError);
    s_marker broken = markerOf(QStringLiteral("Spike"), 1.0, 1.0);
    broken.markerId = 4;
    broken.beginTime = pt::ptime(pt::not_a_date_time);
    s_marker fine = markerOf(QStringLiteral("Spike"), 2.0, 0.0);
    fine.markerId = 5;
    c.plot->slot_plotMarkerUpdate({{4, broken}, {5, fine}});
    EXPECT_EQ(userError.count(), 1);
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_EQ(c.plot->plotMarkers.count(4), 0u);
    ASSERT_EQ(c.plot->plotMarkers.count(5), 1u);
    // A marker of no length is drawn 1 ms wide, so it can still be hit and seen.
    EXPECT_NEAR(c.plot->plotMarkers.at(5)->shape->boundingRect().width(), 0.001, 1e-9);
    EXPECT_EQ(c.contextMenuAt(c.pixelAt(2.0, 100.0), QString()).count(QStringLiteral("Edit marker")), 1);
}

TEST(PlotMarkers, NearestCurveSearchedByXAgreesWithTheSearchOverEveryPoint)
{
    MarkedCanvas c;
    ublas_matrix_fc block(1690, 3);
    for (size_t r = 0; r < 1690; ++r)
        for (size_t k = 0; k < 3; ++k)
            block(r, k) = static_cast<float>(60.0 * std::sin(0.05 * r + k) + 25.0 * std::sin(0.7 * r * (k + 1)));
    ASSERT_TRUE(c.plot->setInitialData(block, kBegin));
    c.plot->refreshAfterData();
    QSignalSpy highlight(c.plot.get(), &EEGPlot::sig_highlightChannelButton);
    for (int i = 0; i < 200; ++i) {
        const QPoint pixel((i * 37) % c.canvas()->width(), (i * 53) % c.canvas()->height());
        int bestCurve = -1;
        double bestDistance = 65535.0;
        for (size_t k = 0; k < 3; ++k) {
            double d = 0.0;
            if (c.plot->curves[0][k]->closestPoint(pixel, &d) >= 0 && d < bestDistance) {
                bestDistance = d;
                bestCurve = static_cast<int>(k);
            }
        }
        int index = -1, group = -1;
        double distance = 0.0;
        ASSERT_TRUE(c.plot->nearestCurve(pixel, index, group, distance));
        EXPECT_EQ(index, bestCurve) << "pixel " << pixel.x() << "," << pixel.y();
        EXPECT_EQ(group, 0);
        EXPECT_NEAR(distance, bestDistance, 1e-6);
    }
    // On a curve's point its legend button alone is highlighted.
    const QPointF onCurve = c.plot->curves[0][1]->sample(800);
    c.plot->slot_pointInPlotSelected(onCurve);
    ASSERT_EQ(highlight.count(), 1);
    EXPECT_EQ(highlight.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(highlight.at(0).at(2).toBool());
}

TEST(PlotMarkers, NearestCurveBesideAGapAgreesWithTheSearchOverEveryRecordedPoint)
{
    // Missing samples (NaN) are drawn nowhere: the nearest point is the nearest recorded one,
    // also where the pointer lies beside a gap, a lone missing sample, or the missing samples
    // that end the page.
    const struct
    {
        const char *name;
        size_t from;
        size_t to;
    } gaps[] = {{"a lone missing sample", 800, 800}, {"a gap", 700, 760}, {"the page's end", 1500, 1689},
                {"the page's begin", 0, 100}};
    for (const auto &gap : gaps) {
        SCOPED_TRACE(gap.name);
        MarkedCanvas c;
        ublas_matrix_fc block(1690, 3);
        for (size_t r = 0; r < 1690; ++r)
            for (size_t k = 0; k < 3; ++k)
                block(r, k) = r >= gap.from && r <= gap.to
                                  ? std::numeric_limits<float>::quiet_NaN()
                                  : static_cast<float>(60.0 * std::sin(0.05 * r + k) + 25.0 * std::sin(0.7 * r * (k + 1)));
        ASSERT_TRUE(c.plot->setInitialData(block, kBegin));
        c.plot->refreshAfterData();
        const QwtScaleMap xMap = c.plot->canvasMap(QwtPlot::xBottom);
        const QwtScaleMap yMap = c.plot->canvasMap(QwtPlot::yLeft);
        // Pointers a fraction of a pixel around the recorded samples at each edge of the gap.
        std::vector<QPointF> pointers;
        for (const size_t edge : {gap.from == 0 ? gap.to + 1 : gap.from - 1, gap.to + 1 < 1690 ? gap.to + 1 : gap.from - 1})
            for (size_t k = 0; k < 3; ++k) {
                const QPointF at(xMap.transform(c.plot->curves[0][k]->sample(edge).x()),
                                 yMap.transform(c.plot->curves[0][k]->sample(edge).y()));
                for (const double dx : {-0.9, -0.4, -0.1, 0.1, 0.4, 0.9})
                    for (const double dy : {-0.8, 0.0, 0.8})
                        pointers.push_back(at + QPointF(dx, dy));
            }
        for (const QPointF &pixel : pointers) {
            int bestCurve = -1;
            double bestDistance = 65535.0;
            for (size_t k = 0; k < 3; ++k) {
                const auto *curve = c.plot->curves[0][k];
                for (size_t i = 0; i < curve->dataSize(); ++i) {
                    const QPointF s = curve->sample(i);
                    if (!std::isfinite(s.y()))
                        continue;
                    const double d = std::hypot(xMap.transform(s.x()) - pixel.x(), yMap.transform(s.y()) - pixel.y());
                    if (d < bestDistance) {
                        bestDistance = d;
                        bestCurve = static_cast<int>(k);
                    }
                }
            }
            int index = -1, group = -1;
            double distance = 0.0;
            ASSERT_TRUE(c.plot->nearestCurve(pixel, index, group, distance));
            EXPECT_EQ(index, bestCurve) << "pixel " << pixel.x() << "," << pixel.y();
            EXPECT_NEAR(distance, bestDistance, 1e-6) << "pixel " << pixel.x() << "," << pixel.y();
        }
    }
}


TEST(PlotMarkers, PointerJustRightOfASampleHighlightsTheCurveThroughThatSample)
{
    // The pointer lies a little right of sample j, and sample j + 1 is farther right. C3 passes
    // exactly through the pointer's row at sample j; Fp2 passes a little above it there, nearer
    // than sample j + 1 is in x. C3 is the curve under the pointer.
    MarkedCanvas c;
    const QwtScaleMap xMap = c.plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = c.plot->canvasMap(QwtPlot::yLeft);
    const auto *curve = c.plot->curves[0][2];
    int j = -1;
    int px = 0;
    double left = 0.0, right = 0.0;
    for (int k = 400; k < 1200 && j < 0; ++k) {
        const double at = xMap.transform(curve->sample(k).x());
        const double next = xMap.transform(curve->sample(k + 1).x());
        px = static_cast<int>(std::ceil(at));
        left = px - at;
        right = next - px;
        if (left > 0.02 && left < 0.3 * right)
            j = k;
    }
    ASSERT_GE(j, 0);
    // Pixels per amplitude unit from the flat page: channels lie at their baselines.
    const double base1 = yMap.transform(c.plot->curves[0][1]->sample(j).y());
    const double base2 = yMap.transform(curve->sample(j).y());
    ublas_matrix_fc probe(1690, 3, 0.0f);
    for (size_t r = 0; r < 1690; ++r)
        probe(r, 2) = 100.0f;
    ASSERT_TRUE(c.plot->setInitialData(probe, kBegin));
    c.plot->refreshAfterData();
    const double perUnit = (yMap.transform(curve->sample(j).y()) - base2) / 100.0;
    ASSERT_GT(std::fabs(perUnit), 1e-3);
    const int py = static_cast<int>(std::lround(base2));
    ublas_matrix_fc block(1690, 3, 0.0f);
    for (size_t r = 0; r < 1690; ++r) {
        block(r, 2) = static_cast<float>((py - base2) / perUnit);
        block(r, 1) = static_cast<float>((py - 0.6 * right - base1) / perUnit);
    }
    ASSERT_TRUE(c.plot->setInitialData(block, kBegin));
    c.plot->refreshAfterData();
    const QPoint pointer(px, py);
    double viaC3 = 0.0, viaFp2 = 0.0;
    ASSERT_GE(c.plot->curves[0][2]->closestPoint(pointer, &viaC3), 0);
    ASSERT_GE(c.plot->curves[0][1]->closestPoint(pointer, &viaFp2), 0);
    ASSERT_LT(viaC3, viaFp2);
    ASSERT_LT(viaFp2, 1.0);

    QSignalSpy highlight(c.plot.get(), &EEGPlot::sig_highlightChannelButton);
    QTest::mouseMove(c.plot->windowHandle(), c.inWindow(pointer - QPoint(3, 0)));
    highlight.clear();
    QTest::mouseMove(c.plot->windowHandle(), c.inWindow(pointer));
    ASSERT_GE(highlight.count(), 1);
    const QList<QVariant> last = highlight.last();
    EXPECT_EQ(last.at(0).toInt(), 2) << "distance to C3 " << viaC3 << ", to Fp2 " << viaFp2;
    EXPECT_EQ(last.at(1).toInt(), 0);
    EXPECT_TRUE(last.at(2).toBool());
}


TEST(PlotMarkers, ThePointerLeavingTheCanvasLeavesNoLegendButtonHighlighted)
{
    // The legend names the channel under the pointer in italics; once the pointer has left the
    // canvas no channel is under it, whichever way it went (to the legend, the bars, another view).
    MarkedCanvas c;
    PlotLegend legend;
    legend.slot_updateLegend(c.plot->channelSetup);
    QObject::connect(c.plot.get(), &EEGPlot::sig_highlightChannelButton, &legend,
                     &PlotLegend::slot_highlightChannelButton);
    const auto italic = [&legend]() {
        QStringList names;
        for (const auto &group : legend.channelButtons)
            for (const MyPushButton *button : group)
                if (button->styleSheet().contains(QStringLiteral("font-style: italic")))
                    names << button->text();
        return names;
    };
    c.plot->slot_pointInPlotSelected(c.plot->curves[0][1]->sample(800));
    ASSERT_EQ(italic(), QStringList{QStringLiteral("Fp2")});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(c.canvas(), &leave);
    QApplication::sendEvent(c.plot.get(), &leave);
    EXPECT_EQ(italic(), QStringList());
}

namespace {

// A curve of the view that notes the threads its lines are drawn on.
class ThreadNotingCurve : public EEGCurve
{
public:
    ThreadNotingCurve() : EEGCurve(QStringLiteral("noted")) {}
    mutable std::mutex mutex;
    mutable std::set<QThread *> threads;

protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(QThread::currentThread());
        }
        EEGCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
    }
};

}  // namespace

TEST(PlotMarkers, APageDrawnInBandsOnThreadsIsWhatOnePainterDrawsOnTheCanvasAndOnTheScreen)
{
    // A page is drawn in horizontal bands side by side on a few threads, its curves and its
    // dashed grid there (whose dashes a band's border must not move) and what cannot be drawn
    // in pieces (labelled markers, the selection's triangle, a bold curve) between two rounds on
    // the GUI thread. Curves crossing the bands' borders, a value far beyond its spacing and one
    // that is no number: the canvas and the screen must show what one painter draws over the
    // whole canvas.
    MarkedCanvas c;
    ublas_matrix_fc block(1690, 3);
    for (size_t r = 0; r < 1690; ++r)
        for (size_t k = 0; k < 3; ++k)
            block(r, k) = 400.0f * std::sin(0.011f * r * (1 + k) + k) + ((r * 7919 + k * 104729) % 97) * 2.0f;
    block(500, 1) = 50000.0f;
    block(900, 2) = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(c.plot->setInitialData(block, kBegin));
    c.plot->refreshAfterData();
    s_marker note = markerOf(QStringLiteral("Note"), 2.0, 0.0);
    note.comment = QStringLiteral("Eyes open");
    c.add(note);
    const int seizure = c.add(markerOf(QStringLiteral("Seizure-tonic"), 4.0, 1.0));
    c.plot->slot_selectMarker(seizure);
    c.plot->slot_highLightCurve(1, 0, true);
    // A curve of its own on the times of the page, drawn like the view's.
    ThreadNotingCurve noted;
    const std::vector<EEGCurve *> &viewCurves = c.plot->curves.at(0);
    const auto *raw = dynamic_cast<const QwtCPointerData *>(viewCurves.at(0)->data());
    ASSERT_NE(raw, nullptr);
    std::vector<double> ys(raw->size());
    for (size_t i = 0; i < ys.size(); ++i)
        ys[i] = 200.0 + 150.0 * std::sin(0.05 * i);
    noted.setRawSamples(raw->xData(), ys.data(), static_cast<int>(ys.size()));
    noted.setPen(QPen(QColor(120, 20, 160), 1));
    noted.setZ(2.5);
    noted.attach(c.plot.get());
    c.plot->replot();
    c.plot->resize(800, 420);
    QApplication::processEvents();
    // On a loaded machine a helper can wake only after the GUI thread has taken every band (it
    // then leaves them to it): the page is drawn again until one has drawn a band.
    for (int again = 0; again < 50 && noted.threads.size() < 2; ++again) {
        c.plot->replot();
        QApplication::processEvents();
    }

    QWidget *canvas = c.canvas();
    QPixmap one = QwtPainter::backingStore(canvas, canvas->size());
    QwtPainter::fillPixmap(canvas, one);
    {
        QPainter painter(&one);
        painter.setClipRect(canvas->contentsRect());
        c.plot->drawCanvas(&painter);
    }
    const QImage expected = one.toImage().convertToFormat(QImage::Format_RGB32);
    const QImage onScreen = QGuiApplication::primaryScreen()
                                ->grabWindow(c.plot->winId(), canvas->mapTo(c.plot.get(), QPoint(0, 0)).x(),
                                             canvas->mapTo(c.plot.get(), QPoint(0, 0)).y(), canvas->width(), canvas->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    const QImage grabbed = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    noted.detach();

    ASSERT_GE(canvas->width() * canvas->height(), 256 * 256);
    // The page was drawn in bands, on threads besides the GUI thread.
    EXPECT_GT(noted.threads.size(), 1u);
    for (const auto &[what, shot] : {std::make_pair("canvas", grabbed), std::make_pair("screen", onScreen)}) {
        SCOPED_TRACE(what);
        ASSERT_EQ(shot.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                differing += shot.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
    // Not an empty page: the ground, the grid, the markers, their labels and the traces.
    std::set<QRgb> colours;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            colours.insert(expected.pixel(x, y));
    EXPECT_GT(colours.size(), 8u);
}

// An edge drag ended by a right click (the edit is cancelled, the rectangle springs back) leaves
// the marker's times as they were, so the next drag of that edge starts from what is drawn.
TEST(PlotMarkers, AnEdgeDragCancelledByARightClickLeavesTheMarkerTimesForTheNextDrag)
{
    MarkedCanvas c;
    const int id = c.add(markerOf(QStringLiteral("Spike"), 2.0, 1.0));
    const s_marker original = c.plot->shownMarkers.at(id);
    const double px = c.secondsPerPixel();
    struct Case
    {
        const char *edge;
        QPoint grab;
        int step;
    };
    const Case cases[] = {{"end", c.pixelAt(3.0, 100.0) - QPoint(2, 0), 40}, {"begin", c.pixelAt(2.0, 100.0) + QPoint(2, 0), -40}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.edge);
        const QRectF before = c.plot->plotMarkers.at(id)->shape->boundingRect();
        QWindow *window = c.plot->windowHandle();
        QTest::mouseMove(window, c.inWindow(k.grab));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, c.inWindow(k.grab));
        QTest::mouseMove(window, c.inWindow(k.grab + QPoint(k.step > 0 ? 1 : -1, 0)));
        QTest::mouseMove(window, c.inWindow(k.grab + QPoint(k.step, 0)));
        c.contextMenuAt(k.grab + QPoint(k.step, 0), QString());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, c.inWindow(k.grab + QPoint(k.step, 0)));
        EXPECT_TRUE(c.contentUpdates.empty());
        EXPECT_EQ(c.plot->plotMarkers.at(id)->shape->boundingRect(), before);

        // The marker list selects the marker again (it blinks), then the edge is dragged for real.
        c.plot->slot_highlightMarker(id, 1);
        c.drag(k.grab, k.grab + QPoint(k.step, 0));
        ASSERT_EQ(c.contentUpdates.size(), 1u);
        const s_marker &sent = c.contentUpdates[0].at(id);
        EXPECT_NEAR(c.secondsOf(sent.beginTime), k.step < 0 ? 2.0 + k.step * px : 2.0, px);
        EXPECT_NEAR(c.secondsOf(sent.endTime), k.step > 0 ? 3.0 + k.step * px : 3.0, px);
        EXPECT_NEAR(c.plot->plotMarkers.at(id)->shape->boundingRect().left(), c.plot->xOfTime(sent.beginTime), 1e-3);
        EXPECT_NEAR(c.plot->plotMarkers.at(id)->shape->boundingRect().right(), c.plot->xOfTime(sent.endTime), 1e-3);
        c.contentUpdates.clear();
        // The marker as it was for the other edge.
        c.store.takeChanges({{id, original}});
        c.plot->requestMarkerUpdateForVisibleRange();
    }
}

// A drag the editor refuses (on the edge of a marker of the recording files, or from a point
// after the file end) starts no edit: once the button is up no marker work is under way, so a
// jump to a time or the page following a growing recording is not held back by it.
TEST(PlotMarkers, ARefusedDragLeavesNoMarkerWorkUnderWay)
{
    struct Case
    {
        const char *what;
        double at;
        bool fromFile;
    };
    const Case cases[] = {{"edge of a file marker", 3.0, true}, {"after the file end", 4.0, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        MarkedCanvas c;
        s_marker file = markerOf(QStringLiteral("Seizure-tonic"), 2.0, 1.0);
        file.isFromFile = true;
        c.add(file);
        if (!k.fromFile) {
            c.plot->recordingEnd = kBegin + pt::seconds(3) + pt::milliseconds(500);
            c.plot->createMarkerEditor();
            onNextPopup([](QWidget *) {}, QStringLiteral("markerAfterFileEndBox"));
        }
        const QPoint from = c.pixelAt(k.at, 100.0) - QPoint(2, 0);
        c.drag(from, from + QPoint(40, 0));
        QTest::qWait(50);
        EXPECT_TRUE(c.contentUpdates.empty());
        EXPECT_EQ(c.shapeCount(), 1);
        EXPECT_FALSE(c.plot->markerWorkInProgress());
    }
}

// A new marker the marker list did not answer yet, then a second one drawn and its dialog
// cancelled: the cancelled rectangle goes, and the first one keeps waiting for its answer.
TEST(PlotMarkers, ACancelledNewMarkerGoesAlsoWhileAnEarlierOneWaitsForTheList)
{
    MarkedCanvas c;
    QObject::disconnect(c.plot.get(), &EEGPlot::sig_sendMarkerContentUpdate, nullptr, nullptr);
    MarkerDialog *dialog = c.plot->markerDialog;
    c.drag(c.pixelAt(1.0, 100.0), c.pixelAt(1.5, 100.0));
    ASSERT_TRUE(dialog->isVisible());
    dialog->markerTypeComboBox->setCurrentIndex(dialog->markerTypeComboBox->findText(QStringLiteral("Spike")));
    QTest::mouseClick(dialog->insertMarkerBtn, Qt::LeftButton);
    ASSERT_EQ(c.plot->plotMarkers.count(-2), 1u);
    const PlotMarkerShapeItem *waiting = c.plot->plotMarkers.at(-2)->shape;

    c.drag(c.pixelAt(3.0, 100.0), c.pixelAt(3.5, 100.0));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(c.shapeCount(), 2);
    QTest::mouseClick(dialog->aboutInsertMarkerBtn, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(c.shapeCount(), 1);
    ASSERT_EQ(c.plot->plotMarkers.count(-2), 1u);
    EXPECT_EQ(c.plot->plotMarkers.at(-2)->shape, waiting);
    EXPECT_NEAR(waiting->boundingRect().left(), c.plot->xOfTime(kBegin + pt::seconds(1)), 2 * c.secondsPerPixel());
}

// A channel marker naming several channels ("C3,Fp1", the first one its own) stands on its
// first channel, also once the page lays its markers out anew (after a data block, a new
// height, group gaps), where a channel named later is drawn above it.
TEST(PlotMarkers, AChannelMarkerNamingSeveralChannelsStaysOnItsFirstChannel)
{
    MarkedCanvas c;
    const int id = c.add(markerOf(QStringLiteral("Arousal"), 2.0, 1.0, QStringLiteral("C3,Fp1")));
    const PlotMarkerShapeItem *shape = c.plot->plotMarkers.at(id)->shape;
    EXPECT_NEAR(shape->boundingRect().center().y(), c.plot->baselineOf(2), 1e-6);
    c.plot->updateMarkerShapes();
    EXPECT_NEAR(shape->boundingRect().center().y(), c.plot->baselineOf(2), 1e-6);
    c.plot->slot_groupGaps(true);
    EXPECT_NEAR(shape->boundingRect().center().y(), c.plot->baselineOf(2), 1e-6);
}

// The length sent with a stretched or new marker is its end minus its begin to the microsecond:
// a spike marker of 20 ms is 0.02 s long, the shortest length the spike mode of the
// source localisation takes, not a float's 0.0199999996.
TEST(PlotMarkers, AStretchedMarkerIsSentWithItsLengthToTheMicrosecond)
{
    MarkedCanvas c;
    const int id = c.add(markerOf(QStringLiteral("Spike"), 2.0, 1.0));
    PlotMarkerShapeItem *shape = c.plot->plotMarkers.at(id)->shape;
    const qint64 lengths[] = {20000, 1300000, 123456789};
    for (const qint64 micros : lengths) {
        SCOPED_TRACE(micros);
        c.contentUpdates.clear();
        shape->end = shape->begin + pt::microseconds(micros);
        c.plot->slot_updateMarkerEndTime(shape);
        ASSERT_EQ(c.contentUpdates.size(), 1u);
        EXPECT_EQ(c.contentUpdates[0].at(id).duration, static_cast<double>(micros) / 1e6);

        c.contentUpdates.clear();
        shape->begin = shape->end - pt::microseconds(micros + 1);
        c.plot->slot_updateMarkerBeginTime(shape);
        ASSERT_EQ(c.contentUpdates.size(), 1u);
        EXPECT_EQ(c.contentUpdates[0].at(id).duration, static_cast<double>(micros + 1) / 1e6);
    }

    // A new marker the same way.
    c.contentUpdates.clear();
    auto *drawn = new PlotMarkerShapeItem(QStringLiteral("Rectangle"));
    drawn->begin = kBegin + pt::seconds(4);
    drawn->end = drawn->begin + pt::microseconds(20000);
    drawn->attach(c.plot.get());
    c.plot->slot_insertNewMarker(QStringLiteral("Spike"), QString(), drawn, true, QString());
    ASSERT_EQ(c.contentUpdates.size(), 1u);
    EXPECT_EQ(c.contentUpdates[0].at(-2).duration, 0.02);
}
