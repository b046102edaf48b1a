#pragma once
// The viewer's catalogue of error codes: turns a code reported by a failing component, and the
// error text of the failing operation where there is one, into a titled, translatable message box.
// The caller makes one object per error it shows, connects sig_resetErrorCodes() to its own reset
// of the remembered error and calls showErrorMessage. The catalogue never ends the program itself,
// even where the text announces it; that is the caller's decision.
#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

class ErrorCodesMsg : public QObject
{
    Q_OBJECT

public:
    explicit ErrorCodesMsg(QObject *parent = nullptr);

    // Shows the box of the code, modal to parent, and returns when it has been closed; then sends
    // sig_resetErrorCodes() for the codes after which the error state may be reset.
    void showErrorMessage(int code, QWidget *parent, const QString &detail);
    // A critical box; a non-empty detail is appended on its own line after "ErrorMessage: ".
    void showCriticalMessage(QWidget *parent, const QString &detail, const QString &title, const QString &text);

    // Test seam, process-wide: every box of the catalogue is shown through this one function,
    // which returns when the box has been closed. The default shows a QMessageBox with an OK
    // button and no default button. Returns the function it replaces; an empty one restores the
    // default.
    using BoxPresenter = std::function<void(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                            const QString &text)>;
    static BoxPresenter setBoxPresenter(BoxPresenter presenter);

signals:
    void sig_resetErrorCodes();
};
