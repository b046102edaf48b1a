#pragma once
// Multi-line comment field of the marker dialogs: offers completions from the dialog's word list
// while the user types (Ctrl+E asks for them explicitly), reports on leaving the field whether the
// text was changed, and takes only plain text from paste and drop.
#include <QPointer>
#include <QString>
#include <QTextEdit>

class QCompleter;
class QFocusEvent;
class QKeyEvent;
class QMimeData;

class TextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit TextEdit(QWidget *parent = nullptr);
    ~TextEdit() override;

    // Attaches the completer whose word list the caller provides (not owned; null detaches).
    // The previous completer is disconnected from this field.
    void setCompleter(QCompleter *completer);

signals:
    // Sent each time the field loses the focus: whether the text differs from the text it had
    // when it last received the focus.
    void sig_editingFinished(bool changed);

public slots:
    void insertCompletion(QString completion);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    QString textUnderCursor() const;

    // Owned by the caller, who may delete it while the field lives.
    QPointer<QCompleter> completer;
    QString textOnEntry;
};
