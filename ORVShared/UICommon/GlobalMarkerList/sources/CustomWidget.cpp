/*
 * Builds a row with a flat, left-aligned button and a checkbox, and reports changes of the tick. A
 * click on either ends in the checkbox's toggled signal, so sig_checkStateChanged has a single
 * source.
 */
#include "CustomWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QtDebug>

void Ui::customWidgetAction::setupUi(QWidget *widget)
{
    if (widget->objectName().isEmpty())
        widget->setObjectName(QStringLiteral("customWidgetAction"));
    widget->resize(140, 29);
    widget->setMinimumWidth(140);
    widget->setStyleSheet(QStringLiteral("QPushButton\n{\n\ttext-align: left\n}\n\nQPushButton::pressed\n{\n\ttext-align: left\n}\n"));
    horizontalLayout_2 = new QHBoxLayout(widget);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(3);
    horizontalLayout_2->setContentsMargins(3, 0, 3, 0);
    iconHolder = new QPushButton(widget);
    iconHolder->setObjectName(QStringLiteral("iconHolder"));
    iconHolder->setFlat(true);
    // Stretch 1 against the checkbox's 0 gives the button the spare width: at 140 pixels, margins
    // and spacing take 9, leaving 131 for both.
    horizontalLayout_2->addWidget(iconHolder, 1);
    typeCheckbox = new QCheckBox(widget);
    typeCheckbox->setObjectName(QStringLiteral("typeCheckbox"));
    typeCheckbox->setText(QString());
    // Ticked before the constructor connects toggled, so the initial state is not reported as a
    // change.
    typeCheckbox->setChecked(true);
    horizontalLayout_2->addWidget(typeCheckbox);
}

CustomWidget::CustomWidget(QWidget *parent) : QWidget(parent)
{
    // Has to come first: the connects below need the child widgets it creates.
    setupUi(this);
    bool ok = static_cast<bool>(connect(typeCheckbox, &QCheckBox::toggled, this, &CustomWidget::slot_checkBoxToggled));
    // A whole click on the name toggles the tick: a press that leaves the name before it is let
    // go is cancelled.
    ok &= static_cast<bool>(connect(iconHolder, &QPushButton::clicked, this, &CustomWidget::slot_iconHolderTriggered));
    if (!ok)
        qCritical().noquote() << "CustomWidget::CustomWidget - not all connects successful.";
}

void CustomWidget::slot_checkBoxToggled()
{
    emit sig_checkStateChanged();
}

void CustomWidget::slot_iconHolderTriggered()
{
    // The inverted state always differs from the current one, so setChecked emits toggled and
    // slot_checkBoxToggled does the reporting; emitting here too would report twice.
    typeCheckbox->setChecked(!typeCheckbox->isChecked());
}
