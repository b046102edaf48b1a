#pragma once
// Answers the next modal box or dialog of the marker list widgets from a timer, the way a user
// would click it, and remembers what it asked.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>

namespace MarkerTest {

struct AskedBox
{
    QString title;
    QString text;
    int count = 0;
};

// Clicks `button` on every message box that opens while the returned object lives.
inline std::shared_ptr<AskedBox> answerBoxes(QMessageBox::StandardButton button)
{
    auto asked = std::make_shared<AskedBox>();
    auto *timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [timer, asked, button]() {
        if (asked.use_count() == 1) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked->title = box->windowTitle();
        asked->text = box->text();
        ++asked->count;
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->reject();
    });
    timer->start(5);
    return asked;
}

}  // namespace MarkerTest
