/*
 * Provides a password entry that holds the typed characters as encoded bytes in one fixed buffer,
 * and the modal dialog around it. Key presses go through append() or removeLastCharacter(), which
 * keep the bytes, their length and the character count in step; painting uses the count alone.
 * Return, Enter and Escape are passed on, so that the dialog can accept or reject. The dialog does
 * not check the password: the bytes stay in the field until wipe() or its destruction, and must be
 * read before that.
 */
#include "CredentialPrompt.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextCodec>
#include <QVBoxLayout>

#include <cstring>
#include <strings.h>

namespace PlatformSignIn {

namespace {

// Overwrites memory in a way the compiler may not drop as a dead store.
void wipeBytes(void *data, size_t length)
{
    if (data && length > 0)
        explicit_bzero(data, length);
}

}  // namespace

PasswordField::PasswordField(QWidget *parent) : QWidget(parent)
{
    // The array has no initial value of its own; zeroing it makes password() a valid empty string
    // before the first key.
    wipeBytes(buffer, sizeof(buffer));
    setFocusPolicy(Qt::StrongFocus);
    // Input methods would hand the text over in events of their own, outside this buffer.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Each key press then comes as an event of its own instead of being merged with others.
    setAttribute(Qt::WA_KeyCompression, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    setAccessibleName(tr("Password"));
}

PasswordField::~PasswordField()
{
    wipe();
}

int PasswordField::characterCount() const
{
    return characters;
}

void PasswordField::wipe()
{
    // Clearing the whole array also puts a NUL at its start, so password() is then an empty string
    // at the same address.
    wipeBytes(buffer, sizeof(buffer));
    size = 0;
    characters = 0;
    update();
}

// Works on decoded text because a character may take several bytes: in UTF-8, removing "é" lowers
// size by 2 and characters by 1.
void PasswordField::removeLastCharacter()
{
    if (size == 0)
        return;
    // One character in the local (multi-byte) encoding: decode, drop the last code point,
    // re-encode; the temporaries are wiped before they are released.
    QTextCodec *codec = QTextCodec::codecForLocale();
    QString text = codec->toUnicode(buffer, size);
    int drop = 1;
    // A code point beyond U+FFFF is two QChars; removing just one would leave half a character
    // that cannot be encoded.
    if (text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate()
        && text.at(text.size() - 2).isHighSurrogate())
        drop = 2;
    text.chop(drop);
    QByteArray bytes = codec->fromUnicode(text);
    // The zeros left behind the shorter text also serve as its terminating NUL, which memcpy()
    // does not add.
    wipeBytes(buffer, sizeof(buffer));
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    size = bytes.size();
    characters = qMax(0, characters - 1);
    wipeBytes(bytes.data(), size_t(bytes.size()));
    wipeBytes(text.data(), size_t(text.size()) * sizeof(QChar));
}

// Takes the text as a whole or not at all; on false the buffer and both counts are unchanged.
bool PasswordField::append(const QString &text)
{
    for (const QChar c : text) {
        // Half of a surrogate pair is not printable by itself, so surrogates are let through
        // explicitly.
        if (!c.isPrint() && !c.isSurrogate())
            return false;
    }
    QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(text);
    // With 510 bytes stored, one more fits (511 < 512) and the NUL takes the last place; a
    // two-byte character is refused.
    const bool fits = size + bytes.size() < capacity;  // room for the terminating NUL
    if (fits) {
        std::memcpy(buffer + size, bytes.constData(), size_t(bytes.size()));
        size += bytes.size();
        buffer[size] = '\0';
        // A surrogate pair counts once, by its first half, so it shows as one dot.
        for (const QChar c : text)
            characters += c.isLowSurrogate() ? 0 : 1;
    }
    wipeBytes(bytes.data(), size_t(bytes.size()));
    return fits;
}

void PasswordField::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers commandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    switch (event->key()) {
    case Qt::Key_Backspace:
        removeLastCharacter();
        update();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // The dialog's default button, cancel and focus change.
        QWidget::keyPressEvent(event);
        return;
    default:
        break;
    }
    // Shortcuts and keys without text, such as the arrows, are no part of the password and go to
    // the default handling.
    if ((event->modifiers() & commandModifiers) || event->text().isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (append(event->text()))
        update();
    // Accepted even when append() refused the text, so that the key does not travel on to the
    // dialog.
    event->accept();
}

void PasswordField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
    frame.midLineWidth = 0;
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);

    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &frame, this)
                               .adjusted(2, 1, -2, -1);
    const QChar dot(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &frame, this));
    const QString shown(characters, dot);
    painter.setPen(palette().color(QPalette::Text));
    painter.setClipRect(contents);
    painter.drawText(contents, Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (hasFocus()) {
        // Text is added and removed at the end alone, so the cursor belongs right after the last
        // dot.
        const int x = contents.left() + fontMetrics().horizontalAdvance(shown);
        painter.drawLine(x, contents.top() + 2, x, contents.bottom() - 2);
    }
}

void PasswordField::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Repaints because the cursor line is drawn only while the field has the focus.
    update();
}

void PasswordField::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

QSize PasswordField::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int frameWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // Room for 24 letters: with an "x" 8 pixels wide and a frame of 2, the width is 192 + 4 + 4 =
    // 200, and the minimum below is 100.
    return QSize(metrics.horizontalAdvance(QLatin1Char('x')) * 24 + 2 * frameWidth + 4,
                 qMax(metrics.height(), 14) + 2 * frameWidth + 4);
}

QSize PasswordField::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return QSize(hint.width() / 2, hint.height());
}

CredentialPrompt::CredentialPrompt(QWidget *parent, const QString &accountName) : QDialog(parent)
{
    setWindowTitle(tr("Sign in"));
    setModal(true);

    account = new QLabel(accountName, this);
    account->setObjectName(QStringLiteral("accountName"));
    // Shows the name literally; the label would otherwise interpret a name that looks like markup.
    account->setTextFormat(Qt::PlainText);
    field = new PasswordField(this);
    field->setObjectName(QStringLiteral("password"));

    auto *form = new QFormLayout;
    form->addRow(tr("Account:"), account);
    form->addRow(tr("Password:"), field);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Sign in"));
    // Return in the password field then triggers this button.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    bool connected = bool(connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept));
    // connect() stands before the && so that it runs even when the first connection failed.
    connected = bool(connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject)) && connected;
    if (!connected)
        qCritical().noquote() << "CredentialPrompt: cannot connect the dialog buttons";

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    field->setFocus();
}

}  // namespace PlatformSignIn

#include "moc_CredentialPrompt.cpp"
