#pragma once
// Answers the message boxes and text questions a dialog runs modally, in the order given, and
// records what each one asked. Without a scripted answer a box gets its escape button.
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

class ModalAnswerer : public QObject
{
public:
    struct Asked
    {
        QString title;
        QString text;
    };

    ModalAnswerer()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }

    // Buttons for the coming message boxes, in order.
    QList<QMessageBox::StandardButton> buttons;
    // Texts for the coming text questions; a null QString cancels.
    QList<QString> texts;
    QList<Asked> asked;

    QStringList titles() const
    {
        QStringList out;
        for (const Asked &a : asked)
            out << a.title;
        return out;
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w->property("answered").toBool())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            box->setProperty("answered", true);
            asked << Asked{box->windowTitle(), box->text()};
            QAbstractButton *button = nullptr;
            if (!buttons.isEmpty())
                button = box->button(buttons.takeFirst());
            if (!button)
                button = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
            QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
        } else if (auto *input = qobject_cast<QInputDialog *>(w)) {
            input->setProperty("answered", true);
            asked << Asked{input->windowTitle(), input->labelText()};
            const QString answer = texts.isEmpty() ? QString() : texts.takeFirst();
            if (answer.isNull()) {
                QMetaObject::invokeMethod(input, "reject", Qt::QueuedConnection);
            } else {
                input->setTextValue(answer);
                QMetaObject::invokeMethod(input, "accept", Qt::QueuedConnection);
            }
        }
    }

    QTimer timer;
};
