#pragma once
// Message boxes in dialog tests: every box that opens while an answerer lives is recorded (title,
// ": ", text) and answered - with the button given for its title, else Ok or Yes.
#include <QAbstractButton>
#include <QApplication>
#include <QMap>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace DialogTestSupport {

class MessageBoxAnswerer
{
public:
    explicit MessageBoxAnswerer(QMap<QString, QMessageBox::StandardButton> answersByTitle = {})
        : answers(std::move(answersByTitle))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
            QMessageBox::StandardButton button = answers.value(box->windowTitle(), QMessageBox::NoButton);
            if (button == QMessageBox::NoButton)
                button = box->button(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
            if (QAbstractButton *b = box->button(button))
                b->click();
            else
                box->done(button);
        });
        timer.start();
    }
    QStringList titles() const
    {
        QStringList t;
        for (const QString &b : boxes)
            t << b.section(QStringLiteral(": "), 0, 0);
        return t;
    }

    QStringList boxes;

private:
    QMap<QString, QMessageBox::StandardButton> answers;
    QTimer timer;
};

}  // namespace DialogTestSupport
