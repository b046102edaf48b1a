#pragma once
// CustomWidget: one entry of the marker list's type filter menu: the type's icon and name on a
// flat button and a tick box. Clicking the name toggles the box as well.
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QPushButton;

namespace Ui {

class customWidgetAction
{
public:
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *iconHolder = nullptr;
    QCheckBox *typeCheckbox = nullptr;

    void setupUi(QWidget *widget);
};

}  // namespace Ui

class CustomWidget : public QWidget, public Ui::customWidgetAction
{
    Q_OBJECT

public:
    explicit CustomWidget(QWidget *parent = nullptr);

signals:
    void sig_checkStateChanged();

private slots:
    void slot_checkBoxToggled();
    void slot_iconHolderTriggered();
};
