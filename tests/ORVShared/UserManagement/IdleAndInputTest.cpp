// The idle sign-out with a clock of the test's own, the input the program swallows while
// nobody is signed in (offscreen widgets), and the credential prompt that keeps receiving it.
#include "CredentialPrompt.h"
#include "InputWatch.h"
#include "UserManagementTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTouchDevice>
#include <QVBoxLayout>

using namespace UserManagementTestSupport;

namespace {

// Counts the input events that reach it and the paint events it gets.
class Probe : public QWidget
{
public:
    int mouse = 0;
    int wheel = 0;
    int touch = 0;
    int paint = 0;

    Probe()
    {
        setAttribute(Qt::WA_AcceptTouchEvents);
        setMinimumSize(120, 80);
    }

protected:
    void mousePressEvent(QMouseEvent *) override { ++mouse; }
    void wheelEvent(QWheelEvent *) override { ++wheel; }
    void paintEvent(QPaintEvent *) override { ++paint; }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate || e->type() == QEvent::TouchEnd) {
            ++touch;
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }
};

// Types text that holds characters beyond ASCII (QTest::keyClicks knows key codes for ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

class SignedIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("USERDOMAIN");
        signIn();
        LogCapture::clear();
    }
    void TearDown() override
    {
        UserManagement::setClockForTesting({});
        UserManagement::resetForTesting();
    }

    // From a fresh start to the current account signed in by the save of a list that holds it,
    // with the idle time 60 s on the test's clock.
    void signIn()
    {
        UserManagement::resetForTesting();
        UserManagement::setClockForTesting([this] { return now; });
        UserManagement::init(db.args, 0);
        if (UserManagement::getStateText() != QLatin1String("no user management"))
            ASSERT_TRUE(UserManagement::saveUserManagementData({}, -1));
        ASSERT_TRUE(UserManagement::saveUserManagementData(
            {user(UserManagement::getCurrentWindowsUser(), QString(), 1)}, 60000));
        ASSERT_EQ(UserManagement::getStateText(), QStringLiteral("user logged in"));
    }

    // A window with a line edit, a counting widget and a shortcut, shown and active.
    void makeWindow()
    {
        window.reset(new QWidget);
        auto *layout = new QVBoxLayout(window.get());
        edit = new QLineEdit;
        probe = new Probe;
        layout->addWidget(edit);
        layout->addWidget(probe);
        shortcut = new QAction(window.get());
        shortcut->setShortcut(QKeySequence(Qt::Key_F9));
        window->addAction(shortcut);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        edit->setFocus();
    }

    void at(qint64 msAfterStart) { now = start.addMSecs(msAfterStart); }

    LogCapture log;
    UserDatabase db;
    const QDateTime start = QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);
    QDateTime now = start;
    QSignalSpy loggedOut{UserManagement::getUserManagementObject(), &UserManagementObject::sig_userLoggedOut};
    std::unique_ptr<QWidget> window;
    QLineEdit *edit = nullptr;
    Probe *probe = nullptr;
    QAction *shortcut = nullptr;
};

}  // namespace

TEST_F(SignedIn, IdleTimeSignsOutAtTheFirstTickThatReachesIt)
{
    at(0);
    UserManagement::checkIdleTime();
    at(59999);
    UserManagement::checkIdleTime();
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged in"));
    EXPECT_EQ(loggedOut.count(), 0);

    at(60000);
    UserManagement::checkIdleTime();
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged out"));
    EXPECT_EQ(loggedOut.count(), 1);
    EXPECT_EQ(LogCapture::transactions(),
              QStringList{QStringLiteral("Transaction: user management: changed state: user logged out")});

    at(120000);
    UserManagement::checkIdleTime();
    EXPECT_EQ(loggedOut.count(), 1);
}

// The clock set back (a time server's correction, a clock set by hand) while nobody works: the
// user is still signed out at most one idle time after the step, not only once the clock has
// come back to where it stood.
TEST_F(SignedIn, ClockSetBackStillSignsOutWithinTheIdleTime)
{
    const qint64 steps[] = {-1000, -3600000, -86400000};
    for (const qint64 step : steps) {
        SCOPED_TRACE(step);
        signIn();
        at(0);
        UserManagement::checkIdleTime();
        at(30000 + step);  // set back 30 s after the last input
        UserManagement::checkIdleTime();
        EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged in"));

        at(30000 + step + 60000);
        UserManagement::checkIdleTime();
        EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged out"));
    }
}

TEST_F(SignedIn, InputRestartsTheIdleCount)
{
    makeWindow();
    at(0);
    UserManagement::checkIdleTime();

    at(30000);
    QTest::keyClick(edit, Qt::Key_A);
    UserManagement::checkIdleTime();
    at(89999);
    UserManagement::checkIdleTime();
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged in"));

    at(80000 + 30000);  // mouse input at 110 s, 20 s after the last check
    QTest::mouseClick(probe, Qt::LeftButton);
    UserManagement::checkIdleTime();
    at(110000 + 59999);
    UserManagement::checkIdleTime();
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged in"));
    EXPECT_EQ(loggedOut.count(), 0);

    // Events the program sends itself are no user at the keyboard.
    QKeyEvent synthetic(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QApplication::sendEvent(edit, &synthetic);
    at(110000 + 60000);
    UserManagement::checkIdleTime();
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged out"));
    EXPECT_EQ(loggedOut.count(), 1);
}

TEST_F(SignedIn, InputIsSwallowedOnlyWhileSignedOut)
{
    makeWindow();
    QTouchDevice *touchScreen = QTest::createTouchDevice();
    QSignalSpy triggered(shortcut, &QAction::triggered);

    auto act = [&] {
        QTest::keyClicks(edit, QStringLiteral("ab"));
        QTest::mouseClick(probe, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QWheelEvent wheel(QPointF(5, 5), QPointF(probe->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(probe, &wheel);
        QTest::touchEvent(window.get(), touchScreen).press(0, probe->mapTo(window.get(), QPoint(5, 5)), window.get());
        QTest::touchEvent(window.get(), touchScreen).release(0, probe->mapTo(window.get(), QPoint(5, 5)), window.get());
        QTest::keyClick(edit, Qt::Key_F9);
    };

    // Signed in: everything arrives.
    act();
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    EXPECT_EQ(probe->mouse, 1);
    EXPECT_EQ(probe->wheel, 1);
    EXPECT_GE(probe->touch, 1);
    EXPECT_EQ(triggered.count(), 1);

    // Signed out: nothing arrives, but the windows still paint.
    UserManagement::logoutCurrentUser();
    edit->clear();
    const int touches = probe->touch;
    const int paints = probe->paint;
    act();
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(probe->mouse, 1);
    EXPECT_EQ(probe->wheel, 1);
    EXPECT_EQ(probe->touch, touches);
    EXPECT_EQ(triggered.count(), 1);
    probe->repaint();
    EXPECT_GT(probe->paint, paints);
}

TEST_F(SignedIn, CredentialPromptReceivesInputWhileSignedOut)
{
    makeWindow();
    UserManagement::logoutCurrentUser();
    ASSERT_EQ(UserManagement::getStateText(), QStringLiteral("user logged out"));

    // While the prompt is open: type into it (through the locked program), then cancel.
    int typed = -1;
    QString shownAccount;
    bool sawPrompt = false;
    QTimer::singleShot(0, [&] {
        auto *prompt = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!prompt)
            return;
        sawPrompt = true;
        auto *field = prompt->findChild<PlatformSignIn::PasswordField *>();
        auto *account = prompt->findChild<QLabel *>(QStringLiteral("accountName"));
        if (account)
            shownAccount = account->text();
        if (field) {
            typeText(field, QStringLiteral("pässwörd"));
            QTest::keyClick(field, Qt::Key_Backspace);
            typed = field->characterCount();
        }
        prompt->reject();
    });
    EXPECT_FALSE(UserManagement::authenticateCurrentUser());
    EXPECT_TRUE(sawPrompt);
    EXPECT_EQ(typed, 7);
    EXPECT_EQ(shownAccount, UserManagement::getCurrentWindowsUser());
    EXPECT_EQ(UserManagement::getStateText(), QStringLiteral("user logged out"));
    EXPECT_TRUE(LogCapture::anyContains(QStringLiteral("the credential prompt was cancelled")));
    // And the rest of the program is still locked.
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(edit->text(), QString());
}

TEST(PasswordField, KeepsTypedBytesUntilWiped)
{
    PlatformSignIn::PasswordField field;
    field.show();
    typeText(&field, QStringLiteral("héllo"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);  // no paste
    EXPECT_EQ(field.characterCount(), 4);
    EXPECT_EQ(QString::fromLocal8Bit(field.password()), QStringLiteral("héll"));
    const char *buffer = field.password();
    field.wipe();
    EXPECT_EQ(field.length(), 0);
    EXPECT_EQ(field.characterCount(), 0);
    for (int i = 0; i < PlatformSignIn::PasswordField::capacity; ++i)
        ASSERT_EQ(buffer[i], '\0') << "byte " << i;

    // The buffer has a fixed size and never grows (growing would leave copies behind).
    QTest::keyClicks(&field, QString(PlatformSignIn::PasswordField::capacity + 10, QLatin1Char('x')));
    EXPECT_EQ(field.length(), PlatformSignIn::PasswordField::capacity - 1);
    EXPECT_EQ(static_cast<const void *>(field.password()), static_cast<const void *>(buffer));
}

TEST(DisplayIdle, StampMovesOnlyWhenTheDisplayWasUsed)
{
    struct Step
    {
        qint64 now;
        qint64 idle;
        qint64 expectedTick;
    };
    // Start at tick 1000 (watch start); the display was idle for a while before.
    const Step steps[] = {
        {2000, 50000, 1000},  // first query: input before the start does not count
        {3000, 51003, 1000},  // idle grows (with a few ms of jitter): no input
        {4000, 51998, 1000},
        {5000, 400, 4600},    // idle shrank: input 400 ms ago
        {6000, 1401, 4600},   // grows again: same stamp, though now - idle is 4599
        {7000, 2399, 4600},
        {8000, 0, 8000},
    };
    qint64 tick = 1000;
    qint64 previousIdle = -1;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.now);
        tick = PlatformSignIn::mergeDisplayIdle(tick, previousIdle, s.idle, s.now);
        EXPECT_EQ(tick, s.expectedTick);
    }
    // Input seen by the program itself later than the display's: the later one stays.
    previousIdle = 5000;
    EXPECT_EQ(PlatformSignIn::mergeDisplayIdle(9500, previousIdle, 1000, 10000), 9500);
    // Two inputs within one millisecond still change the stamp.
    EXPECT_EQ(PlatformSignIn::nextInputTick(9500, 9500), 9501);
    EXPECT_EQ(PlatformSignIn::nextInputTick(9500, 9400), 9501);
    EXPECT_EQ(PlatformSignIn::nextInputTick(9500, 12000), 12000);
}
