/*
 * Checks what ErrorCodesMsg tells the user for an error code: icon, parent, title, text, and
 * whether a reset signal follows. The fixture swaps the function that shows boxes for a recorder,
 * so no dialog opens and a test can run unattended. Table rows and single calls go through one
 * helper, which clears the records, emits one message and leaves the result for the caller to
 * compare. The swap reaches beyond a single ErrorCodesMsg object, so it must be undone after each
 * test. The last test runs the same path with a translator installed to separate catalogue text
 * from caller text.
 */
#include "ErrorCodesMsg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QTranslator>
#include <QWidget>

#include <vector>

namespace {

// One recorded call of the presenter. The parent pointer is only compared, never followed or
// owned.
struct Shown {
    QMessageBox::Icon icon;
    QWidget *parent;
    QString title;
    QString text;
};

// Records the boxes instead of showing them, and the order of boxes and reset signals.
class ErrorCodesMsgTest : public ::testing::Test
{
protected:
    // The setter hands back the presenter it replaces. The lambda holds this, so TearDown must put
    // the old one back before the fixture is destroyed; googletest runs TearDown even after a
    // failed ASSERT.
    void SetUp() override
    {
        previous = ErrorCodesMsg::setBoxPresenter(
            [this](QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text) {
                // The braces fill Shown by position, so its fields must keep this order.
                shown.push_back({icon, parent, title, text});
                events << "box";
            });
    }
    void TearDown() override { ErrorCodesMsg::setBoxPresenter(previous); }

    // Clearing first lets a test call this repeatedly and still expect exactly one box. The ASSERT
    // leaves only this helper, not the calling test, though the failure is still recorded.
    void show(int code, const QString &detail, QWidget *parent = nullptr)
    {
        shown.clear();
        events.clear();
        ErrorCodesMsg msg;
        // Must be connected before the message is shown. Without a context object the lambda runs
        // directly inside the emit, so "reset" lands in events at its true place relative to
        // "box". The connection ends with msg.
        ASSERT_TRUE(QObject::connect(&msg, &ErrorCodesMsg::sig_resetErrorCodes, [this] { events << "reset"; }));
        msg.showErrorMessage(code, parent, detail);
    }

    std::vector<Shown> shown;
    QStringList events;
    ErrorCodesMsg::BoxPresenter previous;
};

// Texts are compared character for character, trailing spaces included. Codes listed with and
// without a detail show that the whole suffix depends on it: 400 with "bad_alloc" gains " Error
// message: \nErrorMessage: bad_alloc", while an empty detail ends at "exception.". Codes 810, 821
// and 853 drop the detail, and 822 uses it as the entire text, so an empty one still gives a box.
// Code -1 gets the same message as 854.
TEST_F(ErrorCodesMsgTest, Catalogue)
{
    const QMessageBox::Icon C = QMessageBox::Critical, I = QMessageBox::Information, W = QMessageBox::Warning;
    const struct {
        int code;
        QString detail;
        QMessageBox::Icon icon;
        QString title;
        QString text;
        // Whether sig_resetErrorCodes must follow the box.
        bool reset;
    } cases[] = {
        {100, "read error at block 7", C, "Data Loading ",
         "An error occured.\nThe file could not be loaded successfully. \n\nError message: \nread error at block 7", true},
        {100, "", C, "Data Loading ", "An error occured.\nThe file could not be loaded successfully.", true},
        {102, "Fp1 vs. Cz", C, "Data Loading ",
         "The selected files have different reference electrodes and could therefore not be loaded.\n"
         "Please select files with the same reference electrode. \n\nError message: \nFp1 vs. Cz", true},
        {103, "412 channels", C, "Data Loading ",
         "This file could not be opened, because it has to many channels. Only files with up to 260 channels "
         "are supported.\nErrorMessage: 412 channels", true},
        {104, "", C, "Data Loading ",
         "PAUSE mode of MobergCNS has been detected for this recording.\nPAUSE and RESUME modes of Moberg are "
         "not supported by quorvex.", true},
        {234, "state 3", C, "Clarvo ", "Clarvo: logical error. \n\nError message: \nstate 3", false},
        {300, "queue stalled", C, "Pluginmanager stopped ",
         "Pluginmanager has stopped working, caused by an internal error.\nErrorMessage: queue stalled", false},
        {400, "bad_alloc", C, "Spectrogram Plot exception caught ",
         "Spectrogram analysis caught an exception. Error message: \nErrorMessage: bad_alloc", false},
        {400, "", C, "Spectrogram Plot exception caught ", "Spectrogram analysis caught an exception.", false},
        {403, "no window", C, "Spectrogram GUI ",
         "Spectrogram GUI reported an critical error. Error message: \nErrorMessage: no window", false},
        {810, "ignored detail", I, "Data loading ",
         "None of the channels in the current recording is matching the selected montage. \nPlease select "
         "another montage in the montage list.", true},
        {821, "ignored detail", I, "Data loading ",
         "The loaded recording seems to be below BSF Format Version 1.04. It contains no information about the "
         "channel labels and channel types. The file will be opened with syntetic labels.\n\nAll plugins are "
         "disabled for this file and cannot be started. ", false},
        {822, "", I, "Data loading ", "", false},
        {822, "Recording ends before it starts", I, "Data loading ", "Recording ends before it starts", false},
        {830, "Ch1, Ch2", I, "Data loading ",
         "Clarvo is inactive because all channels in the data-source are no EEG channels or have non-standard "
         "EEG electrode labels. \nClarvo requires standard EEG electrode names. \nError message: \nCh1, Ch2", false},
        {840, "250/3 Hz", W, "Data loading ",
         "Filter - samplingrate of recording not supported \nData was not loaded successfully. Please try another "
         "recording.  \n\nError message: \n250/3 Hz", false},
        {853, "timeout", W, "ORVInterface",
         "ORVInterface - Could not retrieve plugin information. Please check if you are connected to "
         "Dorirazedud. ", false},
        {850, "", W, "ORVInterface error",
         "ORVInterface - Unable to connect to Dorirazedud. Plugins cannot be started. ", false},
        {856, "pipe closed", W, "ORVInterface",
         "ORVInterface - Calling the ORVInterface failed. Plugin has stopped.  \n\nError message: \npipe closed", false},
        {862, "", W, "ORVInterface", "ORVInterface - Calling the ORVInterface failed. Plugin has stopped.", false},
        {863, "pipe closed", W, "Plugin ",
         "ORVInterface - Calling the ORVInterface failed. Plugin has stopped.  \n\nError message: \npipe closed", false},
        {854, "unexpected", C, "Critical error ",
         "Something went terribly wrong. The application will be terminated.\nErrorMessage: unexpected", false},
        {-1, "", C, "Critical error ", "Something went terribly wrong. The application will be terminated.", false},
        // A detail is text, not a format: place markers in it stay as they are.
        {100, "50% of %1 and %2", C, "Data Loading ",
         "An error occured.\nThe file could not be loaded successfully. \n\nError message: \n50% of %1 and %2", true},
    };
    // Gives a parent address that differs from the nullptr default. A QWidget needs a QApplication
    // to exist already.
    QWidget window;
    for (const auto &c : cases) {
        // The detail is traced too, because several rows share a code.
        SCOPED_TRACE(testing::Message() << c.code << " '" << c.detail.toStdString() << "'");
        show(c.code, c.detail, &window);
        // Stops here on a wrong count, since shown[0] would otherwise read past the end.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].icon, c.icon);
        EXPECT_EQ(shown[0].parent, &window);
        EXPECT_EQ(shown[0].title, c.title);
        EXPECT_EQ(shown[0].text, c.text);
        // The reset is sent once, after the box has been closed.
        EXPECT_EQ(events, c.reset ? QStringList({"box", "reset"}) : QStringList{"box"});
    }
}

TEST_F(ErrorCodesMsgTest, CodesThatShowNothing)
{
    for (int code : {831, 832, 864, 865, 866}) {
        SCOPED_TRACE(code);
        show(code, "detail");
        // Covers both outcomes at once, as boxes and resets are written to the same list.
        EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
    }
}

// Calls the object directly instead of through show(), so both boxes stay in shown. Reusing one
// object also proves that "disk full" does not carry over into the second text.
TEST_F(ErrorCodesMsgTest, ShowCriticalMessageAppendsTheDetailOnce)
{
    ErrorCodesMsg msg;
    msg.showCriticalMessage(nullptr, "disk full", "Title ", "Text.");
    msg.showCriticalMessage(nullptr, "", "Title ", "Text.");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(shown[0].title, "Title ");
    EXPECT_EQ(shown[0].text, "Text.\nErrorMessage: disk full");
    EXPECT_EQ(shown[1].text, "Text.");
}

// Titles and texts go through the translator in the context "ErrorCodesMsg"; the detail does not.
class GermanCatalogue : public QTranslator
{
public:
    // A null QString means "no translation here", after which Qt falls back to the source text.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (QLatin1String(context) != QLatin1String("ErrorCodesMsg")) return QString();
        // Keys must equal the source texts exactly. The one with %1 matches only if the lookup
        // happens before the detail is inserted. "kaputt" is a trap: a detail sent through the
        // translator would come out as "broken".
        static const QHash<QString, QString> words = {
            {"Data Loading ", "Laden der Daten "},
            {"An error occured.\nThe file could not be loaded successfully. \n\nError message: \n%1",
             "Fehler beim Laden: %1"},
            {"ErrorMessage: ", "Fehlermeldung: "},
            {"Something went terribly wrong. The application will be terminated.", "Schwerer Fehler."},
            {"Data loading ", "Daten laden "},
            {"kaputt", "broken"},
        };
        return words.value(QString::fromUtf8(sourceText));
    }
    // The base class reports empty when no file is loaded, and installTranslator then returns
    // false.
    bool isEmpty() const override { return false; }
};

TEST_F(ErrorCodesMsgTest, TextsAreTranslated)
{
    GermanCatalogue german;
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    show(100, "kaputt");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Laden der Daten ");
    EXPECT_EQ(shown[0].text, "Fehler beim Laden: kaputt");

    // 999 has no message of its own, so it gets the general text. Sentence and "ErrorMessage: "
    // label are looked up separately and then joined with the untouched detail.
    show(999, "kaputt");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Schwerer Fehler.\nFehlermeldung: kaputt");

    // Here the detail is the whole text, yet it still must not be translated, while the title is.
    show(822, "kaputt");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Daten laden ");
    EXPECT_EQ(shown[0].text, "kaputt");
    // After an early return from an ASSERT, the QTranslator destructor does this removal.
    QCoreApplication::removeTranslator(&german);
}

}  // namespace
