#pragma once
// The credential prompt's widgets. The password never passes through a QString or a QLineEdit
// (whose text, undo history and reallocations leave copies behind): PasswordField keeps the
// bytes in one fixed buffer of its own that it wipes when asked and when it is destroyed.
#include <QDialog>
#include <QWidget>

class QLabel;

namespace PlatformSignIn {

class PasswordField : public QWidget
{
    Q_OBJECT

public:
    // PAM passes no longer answer to its modules (PAM_MAX_RESP_SIZE).
    static constexpr int capacity = 512;

    explicit PasswordField(QWidget *parent = nullptr);
    ~PasswordField() override;

    // The password as NUL-terminated bytes in the local encoding; valid until wipe().
    const char *password() const { return buffer; }
    int length() const { return size; }
    // The number of characters typed (what the field shows as dots).
    int characterCount() const;
    void wipe();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void removeLastCharacter();
    bool append(const QString &text);

    char buffer[capacity];
    int size = 0;
    int characters = 0;
};

class CredentialPrompt : public QDialog
{
    Q_OBJECT

public:
    CredentialPrompt(QWidget *parent, const QString &accountName);

    PasswordField *passwordField() const { return field; }

private:
    QLabel *account = nullptr;
    PasswordField *field = nullptr;
};

}  // namespace PlatformSignIn
