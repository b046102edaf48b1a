// The rating panel: the three rating buttons act as an exclusive group that may be empty, locked
// markers are never rated, mixed ratings ask first, and the comment, the report box and the
// auto-move setting reach their signals and the settings file.
#include "MarkerRatingWidget.h"
#include "ModalAnswer.h"

#include "EditableSQLQueryModel.h"
#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"
#include "TextEdit.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace MarkerTest;

namespace {

s_marker rated(int id, int rating, const QString &comment = QString(), bool inReport = false)
{
    s_marker m;
    m.markerId = id;
    m.rating = rating;
    m.comment = comment;
    m.extraFlag = inReport;
    return m;
}

QList<int> ratingsOf(const QList<s_marker> &markers)
{
    QList<int> r;
    for (const s_marker &m : markers)
        r << m.rating;
    return r;
}

// The panel as a Marwel form builds it: the eight children under their object names.
struct Panel
{
    Panel()
    {
        qRegisterMetaType<QList<s_marker>>("QList<s_marker>");
        qRegisterMetaType<s_marker>("s_marker");
        widget = new MarkerRatingWidget(&host);
        widget->setObjectName(QStringLiteral("ratingWidget"));
        auto *layout = new QVBoxLayout(widget);
        for (const char *name : {"ratingApproveBtn", "ratingRejectBtn", "ratingUncertainBtn", "selectPreviousMarkerBtn",
                                 "selectNextMarkerBtn"}) {
            auto *b = new QToolButton(widget);
            b->setObjectName(QString::fromLatin1(name));
            b->setCheckable(QByteArray(name).startsWith("rating"));
            layout->addWidget(b);
        }
        auto *comment = new TextEdit(widget);
        comment->setObjectName(QStringLiteral("ratingCommentTextEdit"));
        layout->addWidget(comment);
        for (const char *name : {"addToReportCheckBox", "enableAutoSelectNextMarkerCheckBox"}) {
            auto *c = new QCheckBox(widget);
            c->setObjectName(QString::fromLatin1(name));
            layout->addWidget(c);
        }
    }
    QWidget host;
    MarkerRatingWidget *widget = nullptr;
};

}  // namespace

TEST(MarkerRatingWidget, InitFailsWithoutAllEightChildren)
{
    QWidget host;
    MarkerRatingWidget bare(&host);
    EXPECT_FALSE(bare.init());
}

TEST(MarkerRatingWidget, ALockedMarkerAloneCanOnlyBeAddedToTheReport)
{
    Panel p;
    ASSERT_TRUE(p.widget->init());
    EXPECT_FALSE(p.widget->ratingApproveBtn->isEnabled());
    p.widget->slot_markersToBeRated({rated(1, Locked, QStringLiteral("kept"), true)});
    EXPECT_FALSE(p.widget->ratingCommentTextEdit->isEnabled());
    EXPECT_TRUE(p.widget->ratingCommentTextEdit->toPlainText().isEmpty());
    for (QToolButton *b : {p.widget->ratingApproveBtn, p.widget->ratingRejectBtn, p.widget->ratingUncertainBtn}) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_FALSE(b->isChecked());
    }
    EXPECT_TRUE(p.widget->addToReportCheckBox->isEnabled());
    EXPECT_TRUE(p.widget->addToReportCheckBox->isChecked());
}

TEST(MarkerRatingWidget, RatingButtonsRateTheUnlockedMarkers_MixedRatingsAskFirst)
{
    Panel p;
    ASSERT_TRUE(p.widget->init());
    QSignalSpy rated_(p.widget, &MarkerRatingWidget::sig_updateMarkerRating);
    QSignalSpy next(p.widget, &MarkerRatingWidget::sig_selectNextMarker);

    // Same ratings: the matching button is ticked, and Approve rates both without a question.
    p.widget->slot_markersToBeRated({rated(1, Rejected), rated(2, Rejected)});
    EXPECT_TRUE(p.widget->ratingRejectBtn->isChecked());
    EXPECT_EQ(rated_.count(), 0);
    {
        auto asked = answerBoxes(QMessageBox::No);
        QTest::mouseClick(p.widget->ratingApproveBtn, Qt::LeftButton);
        EXPECT_EQ(asked->count, 0);
    }
    ASSERT_EQ(rated_.count(), 1);
    EXPECT_EQ(ratingsOf(rated_.takeFirst().at(0).value<QList<s_marker>>()), (QList<int>{Approved, Approved}));
    EXPECT_TRUE(p.widget->ratingApproveBtn->isChecked());
    EXPECT_FALSE(p.widget->ratingRejectBtn->isChecked());
    EXPECT_EQ(next.count(), 0);

    // Mixed ratings: nothing ticked; No leaves everything and unticks all three.
    p.widget->slot_markersToBeRated({rated(1, Rejected), rated(2, Uncertain), rated(3, Locked)});
    for (QToolButton *b : {p.widget->ratingApproveBtn, p.widget->ratingRejectBtn, p.widget->ratingUncertainBtn})
        EXPECT_FALSE(b->isChecked());
    {
        auto asked = answerBoxes(QMessageBox::No);
        QTest::mouseClick(p.widget->ratingApproveBtn, Qt::LeftButton);
        EXPECT_EQ(asked->count, 1);
        EXPECT_EQ(asked->title, QStringLiteral("Change marker rating"));
    }
    EXPECT_EQ(rated_.count(), 0);
    EXPECT_FALSE(p.widget->ratingApproveBtn->isChecked());
    // Yes rates the unlocked two; the locked one travels along unchanged.
    {
        auto asked = answerBoxes(QMessageBox::Yes);
        QTest::mouseClick(p.widget->ratingUncertainBtn, Qt::LeftButton);
        EXPECT_EQ(asked->count, 1);
    }
    ASSERT_EQ(rated_.count(), 1);
    EXPECT_EQ(ratingsOf(rated_.takeFirst().at(0).value<QList<s_marker>>()), (QList<int>{Uncertain, Uncertain, Locked}));

    // Unticking the only ticked button returns the markers to Created.
    QTest::mouseClick(p.widget->ratingUncertainBtn, Qt::LeftButton);
    ASSERT_EQ(rated_.count(), 1);
    EXPECT_EQ(ratingsOf(rated_.takeFirst().at(0).value<QList<s_marker>>()), (QList<int>{Created, Created, Locked}));
}

// While the mixed-rating question is open the list reloads and hands over the selection anew, in
// another order or smaller: the markers asked about are rated, and the locked one stays locked.
// A comment another viewer stored meanwhile comes with the reload and is sent as it is now, not
// as it was when the question came up.
TEST(MarkerRatingWidget, AReloadDuringTheQuestionRatesTheMarkersAskedAbout)
{
    const struct
    {
        const char *name;
        QList<s_marker> reloaded;
        QStringList comments;
    } cases[] = {{"reordered",
                  {rated(3, Locked, QStringLiteral("edited elsewhere")), rated(2, Uncertain, QStringLiteral("theirs")),
                   rated(1, Rejected, QStringLiteral("mine"))},
                  {QStringLiteral("mine"), QStringLiteral("theirs"), QStringLiteral("edited elsewhere")}},
                 {"shrunk",
                  {rated(3, Locked, QStringLiteral("edited elsewhere"))},
                  {QStringLiteral("mine"), QString(), QStringLiteral("edited elsewhere")}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        ASSERT_TRUE(p.widget->init());
        QSignalSpy rated_(p.widget, &MarkerRatingWidget::sig_updateMarkerRating);
        p.widget->slot_markersToBeRated(
            {rated(1, Rejected, QStringLiteral("mine")), rated(2, Uncertain), rated(3, Locked, QStringLiteral("old"))});
        auto *timer = new QTimer;
        const QList<s_marker> reloaded = c.reloaded;
        QObject::connect(timer, &QTimer::timeout, [timer, &p, reloaded] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            timer->stop();
            timer->deleteLater();
            p.widget->slot_markersToBeRated(reloaded);
            box->button(QMessageBox::Yes)->click();
        });
        timer->start(5);
        QTest::mouseClick(p.widget->ratingApproveBtn, Qt::LeftButton);
        ASSERT_EQ(rated_.count(), 1);
        const QList<s_marker> sent = rated_.takeFirst().at(0).value<QList<s_marker>>();
        QList<int> ids;
        for (const s_marker &m : sent)
            ids << m.markerId;
        EXPECT_EQ(ids, (QList<int>{1, 2, 3}));
        EXPECT_EQ(ratingsOf(sent), (QList<int>{Approved, Approved, Locked}));
        QStringList comments;
        for (const s_marker &m : sent)
            comments << m.comment;
        EXPECT_EQ(comments, c.comments);
    }
}

TEST(MarkerRatingWidget, AutoMoveFollowsEveryAppliedRatingAndIsStored)
{
    Panel p;
    ASSERT_TRUE(p.widget->init());
    QSignalSpy next(p.widget, &MarkerRatingWidget::sig_selectNextMarker);
    p.widget->enableAutoSelectNextMarkerCheckBox->click();
    ASSERT_TRUE(p.widget->enableAutoSelectNextMarkerCheckBox->isChecked());
    EXPECT_TRUE(EncryptedJsonSettings(userConfigFilePath(QStringLiteral("Marwel_Viewer_V2_1")))
                    .value(QStringLiteral("UserSettings/RatingAutoMove"))
                    .toBool());
    p.widget->slot_markersToBeRated({rated(1, Created)});
    QTest::mouseClick(p.widget->ratingRejectBtn, Qt::LeftButton);
    EXPECT_EQ(next.count(), 1);
    // A locked selection applies nothing, so nothing moves.
    p.widget->slot_markersToBeRated({rated(2, Locked)});
    p.widget->ratingApproveBtn->setEnabled(true);
    QTest::mouseClick(p.widget->ratingApproveBtn, Qt::LeftButton);
    EXPECT_EQ(next.count(), 1);

    // A second panel starts with the stored state.
    Panel again;
    ASSERT_TRUE(again.widget->init());
    EXPECT_TRUE(again.widget->enableAutoSelectNextMarkerCheckBox->isChecked());
}

TEST(MarkerRatingWidget, CommentOfASingleMarkerIsSent_ClearingItKeepsTheCompletion)
{
    Panel p;
    ASSERT_TRUE(p.widget->init());
    QSignalSpy rated_(p.widget, &MarkerRatingWidget::sig_updateMarkerRating);
    p.widget->slot_updateCompleterList({QStringLiteral("b"), QStringLiteral("A")});
    EXPECT_EQ(p.widget->completerList, (QStringList{QStringLiteral("A"), QStringLiteral("b")}));
    p.widget->slot_markersToBeRated({rated(4, Created, QStringLiteral("old"))});
    EXPECT_EQ(p.widget->ratingCommentTextEdit->toPlainText(), QStringLiteral("old"));

    p.widget->ratingCommentTextEdit->setPlainText(QStringLiteral("artefact"));
    emit p.widget->ratingCommentTextEdit->sig_editingFinished(true);
    ASSERT_EQ(rated_.count(), 1);
    EXPECT_EQ(rated_.takeFirst().at(0).value<QList<s_marker>>().first().comment, QStringLiteral("artefact"));
    EXPECT_EQ(p.widget->completerList, (QStringList{QStringLiteral("A"), QStringLiteral("artefact"), QStringLiteral("b")}));
    emit p.widget->ratingCommentTextEdit->sig_editingFinished(false);
    EXPECT_EQ(p.widget->completerList.count(QStringLiteral("artefact")), 1);
    rated_.clear();

    p.widget->ratingCommentTextEdit->clear();
    emit p.widget->ratingCommentTextEdit->sig_editingFinished(true);
    ASSERT_EQ(rated_.count(), 1);
    EXPECT_TRUE(rated_.takeFirst().at(0).value<QList<s_marker>>().first().comment.isEmpty());
    EXPECT_EQ(p.widget->completerList.size(), 3);
}

// The navigation buttons take no focus: the comment field still has it when the next marker is
// handed in. A locked marker handed in disables the field, which then loses the focus; the text
// it showed for the marker before is no comment of the locked one.
TEST(MarkerRatingWidget, MovingOnToALockedMarkerFromTheCommentFieldLeavesItsCommentAlone)
{
    Panel p;
    ASSERT_TRUE(p.widget->init());
    p.host.show();
    QApplication::setActiveWindow(&p.host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.host));
    p.widget->slot_markersToBeRated({rated(4, Created, QStringLiteral("spikes left"))});
    p.widget->ratingCommentTextEdit->setFocus();
    ASSERT_TRUE(p.widget->ratingCommentTextEdit->hasFocus());
    QSignalSpy rated_(p.widget, &MarkerRatingWidget::sig_updateMarkerRating);

    p.widget->slot_markersToBeRated({rated(5, Locked, QStringLiteral("kept"))});
    EXPECT_FALSE(p.widget->ratingCommentTextEdit->isEnabled());
    for (const QList<QVariant> &sent : rated_) {
        for (const s_marker &m : sent.at(0).value<QList<s_marker>>()) {
            EXPECT_NE(m.markerId, 5) << "the locked marker was sent with the comment "
                                     << m.comment.toStdString();
        }
    }
}

// A comment typed for one marker and the next or previous button pressed (the field keeps the
// focus): the comment is stored for the marker it was typed for before the next one is shown.
TEST(MarkerRatingWidget, ACommentTypedBeforeMovingOnIsStoredForItsMarker)
{
    const struct
    {
        const char *name;
        s_marker next;
    } cases[] = {{"to an unlocked marker", rated(5, Approved, QStringLiteral("five"))},
                 {"to a locked marker", rated(5, Locked, QStringLiteral("kept"))}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        ASSERT_TRUE(p.widget->init());
        p.host.show();
        QApplication::setActiveWindow(&p.host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p.host));
        p.widget->slot_markersToBeRated({rated(4, Created, QStringLiteral("old"))});
        p.widget->ratingCommentTextEdit->setFocus();
        ASSERT_TRUE(p.widget->ratingCommentTextEdit->hasFocus());
        p.widget->ratingCommentTextEdit->moveCursor(QTextCursor::End);
        p.widget->ratingCommentTextEdit->insertPlainText(QStringLiteral(" \u00e9t\u00e9"));
        QSignalSpy rated_(p.widget, &MarkerRatingWidget::sig_updateMarkerRating);

        p.widget->slot_markersToBeRated({c.next});
        QStringList sent;
        for (const QList<QVariant> &signal : rated_)
            for (const s_marker &m : signal.at(0).value<QList<s_marker>>())
                sent << QString::number(m.markerId) + QLatin1Char(':') + m.comment;
        EXPECT_EQ(sent, QStringList{QStringLiteral("4:old \u00e9t\u00e9")});
        EXPECT_EQ(p.widget->ratingCommentTextEdit->toPlainText(),
                  c.next.rating == Locked ? QString() : c.next.comment);
    }
}

// The comment field left without a change stores nothing: the marker's rating and comment as
// handed in would go back over what another viewer stored meanwhile.
TEST(MarkerRatingWidget, LeavingTheCommentFieldUnchangedStoresNothing)
{
    const struct
    {
        const char *name;
        bool nextMarkerWhileEditing;  // moved on with the buttons, which take no focus
    } cases[] = {{"the marker's own comment", false}, {"the next marker's comment", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        ASSERT_TRUE(p.widget->init());
        p.host.show();
        QApplication::setActiveWindow(&p.host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p.host));
        p.widget->slot_markersToBeRated({rated(4, Approved, QStringLiteral("old"))});
        QSignalSpy rated_(p.widget, &MarkerRatingWidget::sig_updateMarkerRating);
        p.widget->ratingCommentTextEdit->setFocus();
        ASSERT_TRUE(p.widget->ratingCommentTextEdit->hasFocus());
        if (c.nextMarkerWhileEditing)
            p.widget->slot_markersToBeRated({rated(5, Rejected, QStringLiteral("five"))});
        p.widget->addToReportCheckBox->setFocus();
        ASSERT_FALSE(p.widget->ratingCommentTextEdit->hasFocus());
        EXPECT_EQ(rated_.count(), 0);
    }
}

// The list reloads while a comment is typed in the panel (a poll found a new result stamp) and
// hands in the same marker again, as stored now: the typed text stays in the field, and leaving
// the field stores it. A field not typed in shows the comment as stored now.
TEST(MarkerRatingWidget, AReloadWhileACommentIsTypedKeepsTheTypedText)
{
    const struct
    {
        const char *name;
        const char *typed;
        const char *shown;
        QStringList sent;
    } cases[] = {{"typed in", " new", "old new", {QStringLiteral("4:old new")}},
                 {"not typed in", "", "by the other viewer", {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        ASSERT_TRUE(p.widget->init());
        p.host.show();
        QApplication::setActiveWindow(&p.host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p.host));
        p.widget->slot_markersToBeRated({rated(4, Approved, QStringLiteral("old"))});
        QSignalSpy rated_(p.widget, &MarkerRatingWidget::sig_updateMarkerRating);
        p.widget->ratingCommentTextEdit->setFocus();
        ASSERT_TRUE(p.widget->ratingCommentTextEdit->hasFocus());
        QTest::keyClick(p.widget->ratingCommentTextEdit, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(p.widget->ratingCommentTextEdit, QString::fromLatin1(c.typed));

        p.widget->slot_markersToBeRated({rated(4, Approved, QStringLiteral("by the other viewer"))});
        EXPECT_EQ(p.widget->ratingCommentTextEdit->toPlainText(), QString::fromLatin1(c.shown));
        p.widget->addToReportCheckBox->setFocus();
        ASSERT_FALSE(p.widget->ratingCommentTextEdit->hasFocus());
        QStringList sent;
        for (const QList<QVariant> &signal : rated_)
            for (const s_marker &m : signal.at(0).value<QList<s_marker>>())
                sent << QString::number(m.markerId) + QLatin1Char(':') + m.comment;
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(MarkerRatingWidget, TheReportBoxAsksBeforeRemoving_NoKeepsItTicked)
{
    Panel p;
    ASSERT_TRUE(p.widget->init());
    QSignalSpy series(p.widget, &MarkerRatingWidget::sig_generateEEGImageSeries);
    QSignalSpy removed(p.widget, &MarkerRatingWidget::sig_deleteEEGImageSeriesForMarker);
    p.widget->slot_markersToBeRated({rated(8, Approved)});
    p.widget->addToReportCheckBox->click();
    ASSERT_EQ(series.count(), 1);
    EXPECT_EQ(series.at(0).at(1).toDouble(), 10.0);
    EXPECT_EQ(series.at(0).at(2).toDouble(), 50.0);
    EXPECT_EQ(series.at(0).at(3).toDouble(), 10.0);
    {
        auto asked = answerBoxes(QMessageBox::No);
        p.widget->addToReportCheckBox->click();
        EXPECT_EQ(asked->count, 1);
    }
    EXPECT_TRUE(p.widget->addToReportCheckBox->isChecked());
    EXPECT_EQ(removed.count(), 0);
    {
        auto asked = answerBoxes(QMessageBox::Yes);
        p.widget->addToReportCheckBox->click();
        EXPECT_EQ(asked->count, 1);
    }
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toInt(), 8);
    // Two markers: the box is off and disabled.
    p.widget->slot_markersToBeRated({rated(8, Approved), rated(9, Approved)});
    EXPECT_FALSE(p.widget->addToReportCheckBox->isEnabled());
}
