/*
 * Drives a completion popup from key presses and tracks whether the text changed between gaining
 * and losing the focus. A key normally goes to QTextEdit first; the word at the cursor then
 * becomes the completer's prefix, and a chosen completion comes back through insertCompletion. The
 * completer may be shared or deleted elsewhere, so each use depends on the guarded pointer and on
 * which field it currently serves.
 */
#include "TextEdit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>

namespace {

// Characters that end a word: typing one closes the completion popup.
const QString &endOfWordCharacters()
{
    static const QString characters = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?,./;'[]\\-=");
    return characters;
}

bool isCompletionShortcut(const QKeyEvent *e)
{
    return (e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_E;
}

}  // namespace

TextEdit::TextEdit(QWidget *parent) : QTextEdit(parent) {}

TextEdit::~TextEdit() = default;

void TextEdit::setCompleter(QCompleter *newCompleter)
{
    // Must run before the pointer is replaced; afterwards the former completer could no longer be
    // reached and would go on inserting here.
    if (completer) QObject::disconnect(completer, nullptr, this, nullptr);

    completer = newCompleter;
    if (!completer) return;

    completer->setWidget(this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    const bool connected = connect(completer, QOverload<const QString &>::of(&QCompleter::activated), this,
                                   &TextEdit::insertCompletion);
    if (!connected) qWarning("TextEdit::setCompleter: completions cannot be inserted into the field");
}

void TextEdit::insertCompletion(QString completion)
{
    // Every field that shares the completer receives its signal; only the one it currently serves
    // may insert.
    if (!completer || completer->widget() != this) return;

    // Only the missing tail is inserted: prefix "spi" and completion "spike" give 2, so "ke" is
    // added and the typed letters keep their case.
    const int missing = completion.length() - completer->completionPrefix().length();
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::Left);
    cursor.movePosition(QTextCursor::EndOfWord);
    if (missing > 0) cursor.insertText(completion.right(missing));
    setTextCursor(cursor);
}

QString TextEdit::textUnderCursor() const
{
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::WordUnderCursor);
    return cursor.selectedText();
}

void TextEdit::keyPressEvent(QKeyEvent *e)
{
    if (completer && completer->popup()->isVisible()) {
        // The popup handles these keys itself.
        switch (e->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            e->ignore();
            return;
        default:
            break;
        }
    }

    const bool shortcut = completer && isCompletionShortcut(e);
    if (!shortcut) QTextEdit::keyPressEvent(e);

    const bool ctrlOrShift = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    // Pressing Ctrl or Shift alone produces no text and leaves the popup as it is.
    if (!completer || (ctrlOrShift && e->text().isEmpty())) return;

    const QString prefix = textUnderCursor();
    const bool otherModifier = e->modifiers() != Qt::NoModifier && !ctrlOrShift;
    // The shortcut skips these tests, so it can open the popup even without a word at the cursor.
    if (!shortcut && (otherModifier || e->text().isEmpty() || prefix.isEmpty()
                      || endOfWordCharacters().contains(e->text().right(1)))) {
        completer->popup()->hide();
        return;
    }

    // Filtering again only on a new prefix keeps the user's selection in the popup.
    if (prefix != completer->completionPrefix()) {
        completer->setCompletionPrefix(prefix);
        completer->popup()->setCurrentIndex(completer->completionModel()->index(0, 0));
    }
    QRect rect = cursorRect();
    rect.setWidth(completer->popup()->sizeHintForColumn(0)
                  + completer->popup()->verticalScrollBar()->sizeHint().width());
    completer->complete(rect);
}

void TextEdit::focusInEvent(QFocusEvent *e)
{
    // One completer may serve several fields; it follows the focus.
    if (completer) completer->setWidget(this);
    // The completion popup hands the focus back when it closes: the user is still in the field,
    // and what was typed before it opened stays a change.
    if (e->reason() != Qt::PopupFocusReason)
        textOnEntry = toPlainText();
    QTextEdit::focusInEvent(e);
}

void TextEdit::focusOutEvent(QFocusEvent *e)
{
    // Compares contents, so text that was edited and then restored counts as unchanged.
    emit sig_editingFinished(textOnEntry != toPlainText());
    QTextEdit::focusOutEvent(e);
}

void TextEdit::insertFromMimeData(const QMimeData *source)
{
    if (source) insertPlainText(source->text());
}

// The class is declared in header/, which automoc does not scan on its own.
#include "moc_TextEdit.cpp"
