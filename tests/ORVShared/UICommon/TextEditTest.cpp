#include "TextEdit.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <memory>

namespace {

// A dialog-like window with the comment field, a second field to move the focus to, and the
// dialog's word list.
class TextEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        edit = new TextEdit(&window);
        other = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        completer = new QCompleter(QStringList{"alpha", "Alphabet", "electrode", "eyes closed", "Eyelid"}, &window);
        edit->setCompleter(completer);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        focus(edit);
    }

    void focus(QWidget *widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(widget->hasFocus());
    }

    bool popupVisible() const { return completer->popup()->isVisible(); }

    QStringList offered() const
    {
        QStringList words;
        for (int row = 0; row < completer->completionCount(); ++row) {
            completer->setCurrentRow(row);
            words << completer->currentCompletion();
        }
        return words;
    }

    QWidget window;
    TextEdit *edit = nullptr;
    QLineEdit *other = nullptr;
    QCompleter *completer = nullptr;
};

TEST_F(TextEditTest, FirstLetterOpensThePopup)
{
    QTest::keyClick(edit, 'e');
    ASSERT_TRUE(popupVisible());
    EXPECT_EQ(completer->completionPrefix(), "e");
    EXPECT_EQ(completer->popup()->currentIndex().row(), 0);
    // Matching ignores letter case.
    EXPECT_EQ(offered(), (QStringList{"electrode", "eyes closed", "Eyelid"}));

    QTest::keyClick(edit, 'Y', Qt::ShiftModifier);
    EXPECT_TRUE(popupVisible());
    EXPECT_EQ(completer->completionPrefix(), "eY");
    EXPECT_EQ(offered(), (QStringList{"eyes closed", "Eyelid"}));
}

TEST_F(TextEditTest, EndOfWordCharactersCloseThePopup)
{
    const QString closers = QStringLiteral(" ~!@#$%^&*()_+{}|:\"<>?,./;'[]\\-=");
    // Words that go on after each of these characters, so that only the character itself can
    // close the popup, whatever part of the text counts as the word under the cursor.
    QStringList words{"alpha"};
    for (const QChar c : closers) words << QString("a") + c + "x" << QString(c) + "x";
    auto *punctuated = new QCompleter(words, &window);
    edit->setCompleter(punctuated);
    completer = punctuated;
    for (const QChar c : closers) {
        SCOPED_TRACE(QString(c).toStdString());
        edit->clear();
        QTest::keyClick(edit, 'a');
        ASSERT_TRUE(popupVisible());
        QTest::keyClicks(edit, QString(c));
        EXPECT_FALSE(popupVisible());
        EXPECT_EQ(edit->toPlainText(), QString("a") + c);
    }
    // Other characters keep it open as long as words match.
    edit->clear();
    QTest::keyClicks(edit, "alph");
    EXPECT_TRUE(popupVisible());
}

TEST_F(TextEditTest, CtrlEOpensThePopupForTheWordUnderTheCursor)
{
    QTest::keyClicks(edit, "ey");
    completer->popup()->hide();
    QTest::keyClick(edit, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(popupVisible());
    EXPECT_EQ(completer->completionPrefix(), "ey");
    EXPECT_EQ(edit->toPlainText(), "ey");

    // Other modifiers close it.
    QTest::keyClick(edit, Qt::Key_B, Qt::AltModifier);
    EXPECT_FALSE(popupVisible());
}

TEST_F(TextEditTest, ReturnInsertsTheMissingPart)
{
    QTest::keyClicks(edit, "Comment El");
    ASSERT_TRUE(popupVisible());

    // While the popup is open the field leaves Return to it.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->toPlainText(), "Comment El");

    QTest::keyClick(completer->popup(), Qt::Key_Return);
    EXPECT_FALSE(popupVisible());
    EXPECT_EQ(edit->toPlainText(), "Comment Electrode");
    EXPECT_EQ(edit->textCursor().position(), edit->toPlainText().size());

    // With the popup closed, Return is a new line.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->toPlainText(), "Comment Electrode\n");
}

TEST_F(TextEditTest, CompletionInTheMiddleOfTheText)
{
    edit->setPlainText("left  right");
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(5);
    edit->setTextCursor(cursor);
    QTest::keyClicks(edit, "eye");
    ASSERT_TRUE(popupVisible());
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    EXPECT_EQ(edit->toPlainText(), "left eyelid right");
}

TEST_F(TextEditTest, EditingFinishedTellsWhetherTheTextChanged)
{
    QSignalSpy spy(edit, &TextEdit::sig_editingFinished);
    ASSERT_TRUE(spy.isValid());
    const struct {
        const char *name;
        std::function<void()> typing;
        bool changed;
    } visits[] = {
        {"nothing typed", [] {}, false},
        {"typed and deleted", [this] {
             QTest::keyClick(edit, 'q');
             QTest::keyClick(edit, Qt::Key_Backspace);
         }, false},
        {"typed", [this] { QTest::keyClicks(edit, "qz"); }, true},
        {"same letters in another case", [this] {
             QTest::keyClick(edit, Qt::Key_Backspace);
             QTest::keyClick(edit, Qt::Key_Backspace);
             QTest::keyClicks(edit, "QZ");
         }, true},
        // The completion popup opening and closing while the user types is no leaving of the field.
        {"typed with the popup opened and closed", [this] {
             QTest::keyClicks(edit, " e");
             ASSERT_TRUE(popupVisible());
             QTest::keyClick(completer->popup(), Qt::Key_Escape);
             ASSERT_FALSE(popupVisible());
             ASSERT_TRUE(edit->hasFocus());
         }, true},
    };
    for (const auto &v : visits) {
        SCOPED_TRACE(v.name);
        spy.clear();
        focus(edit);
        v.typing();
        focus(other);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toBool(), v.changed);
    }
}

TEST_F(TextEditTest, PasteTakesPlainTextOnly)
{
    auto formatted = [] {
        auto *mime = new QMimeData;
        mime->setHtml("<b>bold</b> and <i>italic</i><img src=\"x.png\">");
        mime->setText("bold and italic");
        return mime;
    };

    // The same content keeps its formatting in a plain text field.
    QTextEdit plain;
    QApplication::clipboard()->setMimeData(formatted());
    plain.paste();
    ASSERT_EQ(plain.toPlainText().left(15), "bold and italic");
    QTextCursor probe(plain.document());
    probe.setPosition(2);
    ASSERT_EQ(probe.charFormat().fontWeight(), QFont::Bold);

    QApplication::clipboard()->setMimeData(formatted());
    edit->paste();
    EXPECT_EQ(edit->toPlainText(), "bold and italic");
    for (int position : {2, 11}) {
        QTextCursor cursor(edit->document());
        cursor.setPosition(position);
        EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
        EXPECT_FALSE(cursor.charFormat().fontItalic());
    }

    // Content without text adds nothing.
    auto *image = new QMimeData;
    image->setImageData(QImage(4, 4, QImage::Format_RGB32));
    QApplication::clipboard()->setMimeData(image);
    edit->paste();
    EXPECT_EQ(edit->toPlainText(), "bold and italic");
}

TEST_F(TextEditTest, DetachedCompleterNoLongerCompletes)
{
    edit->setCompleter(nullptr);
    QTest::keyClick(edit, 'e');
    EXPECT_FALSE(popupVisible());
    QTest::keyClick(edit, Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(popupVisible());
    emit completer->activated(QString("electrode"));
    EXPECT_EQ(edit->toPlainText(), "e");
    // Without a completer Return is an ordinary new line.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->toPlainText(), "e\n");

    // Replacing one completer by another: only the new one inserts.
    edit->clear();
    auto *replacement = new QCompleter(QStringList{"eeg"}, &window);
    edit->setCompleter(completer);
    edit->setCompleter(replacement);
    QTest::keyClick(edit, 'e');
    emit completer->activated(QString("electrode"));
    EXPECT_EQ(edit->toPlainText(), "e");
    ASSERT_TRUE(replacement->popup()->isVisible());
    QTest::keyClick(replacement->popup(), Qt::Key_Return);
    EXPECT_EQ(edit->toPlainText(), "eeg");
}

TEST_F(TextEditTest, SharedCompleterFollowsTheFocus)
{
    auto *second = new TextEdit(&window);
    window.layout()->addWidget(second);
    second->setCompleter(completer);
    EXPECT_EQ(completer->widget(), second);

    focus(other);
    focus(edit);
    EXPECT_EQ(completer->widget(), edit);
    focus(second);
    EXPECT_EQ(completer->widget(), second);

    QTest::keyClicks(second, "al");
    ASSERT_TRUE(popupVisible());
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    EXPECT_EQ(second->toPlainText(), "alpha");
    EXPECT_EQ(edit->toPlainText(), "");
}

}  // namespace
