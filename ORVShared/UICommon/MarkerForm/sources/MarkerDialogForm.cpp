/*
 * Lays out a marker dialog as an outer grid with the grid of fields in row 0 and the two buttons
 * in row 1. The labels are handed back through the pointers in each Field, the layouts and buttons
 * through the returned Frame. Qt's parent-child ownership deletes them with the dialog, so callers
 * must not delete them. Labels and buttons get no text here.
 */
#include "MarkerDialogForm.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace MarkerDialogForm {

// `dialog` must not have a layout yet, since the outer grid installs itself as its layout. The
// label pointer and the field of each Field are used unchecked and must not be null.
Frame build(QDialog *dialog, const Shape &shape, std::initializer_list<Field> fields)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(shape.objectName);
    dialog->resize(shape.size);
    QSizePolicy policy(shape.policy, shape.policy);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    // A fresh policy has this flag off, so it is carried over from the dialog's present policy.
    policy.setHeightForWidth(dialog->sizePolicy().hasHeightForWidth());
    dialog->setSizePolicy(policy);
    dialog->setMinimumSize(220, 200);
    dialog->setMaximumSize(shape.maximumSize);
    dialog->setFocusPolicy(Qt::TabFocus);
    QIcon icon;
    icon.addFile(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png"), QSize(), QIcon::Normal,
                 QIcon::Off);
    dialog->setWindowIcon(icon);
    dialog->setStyleSheet(QString());

    Frame frame;
    frame.outer = new QGridLayout(dialog);
    frame.outer->setObjectName(QStringLiteral("gridLayout_2"));
    frame.outer->setSpacing(0);
    frame.outer->setContentsMargins(4, 4, 4, 4);
    frame.fields = new QGridLayout();
    frame.fields->setObjectName(QStringLiteral("editMarkergridLayout"));
    frame.fields->setHorizontalSpacing(shape.fieldHorizontalSpacing);
    frame.fields->setVerticalSpacing(shape.fieldVerticalSpacing);
    // 0 is a real margin, only a negative value keeps the layout's own. The setter takes all four
    // sides, so the other three are read first and passed back unchanged.
    if (shape.fieldBottomMargin >= 0) {
        int left = 0, top = 0, right = 0, bottom = 0;
        frame.fields->getContentsMargins(&left, &top, &right, &bottom);
        frame.fields->setContentsMargins(left, top, right, shape.fieldBottomMargin);
    }

    int row = 0;
    for (const Field &field : fields) {
        *field.label = new QLabel(dialog);
        (*field.label)->setObjectName(QLatin1String(field.labelName));
        frame.fields->addWidget(*field.label, row, 0);
        field.field->setObjectName(QLatin1String(field.fieldName));
        frame.fields->addWidget(field.field, row, 1);
        ++row;
    }
    // Hands the field grid to the outer one, which also makes the dialog the parent of the fields
    // placed in it.
    frame.outer->addLayout(frame.fields, 0, 0);

    frame.buttons = new QHBoxLayout();
    frame.buttons->setObjectName(QStringLiteral("setMarkerHLayout"));
    frame.buttons->setSpacing(4);
    frame.accept = new QPushButton(dialog);
    frame.accept->setObjectName(shape.acceptButtonName);
    frame.buttons->addWidget(frame.accept);
    frame.cancel = new QPushButton(dialog);
    frame.cancel->setObjectName(QStringLiteral("aboutInsertMarkerBtn"));
    frame.buttons->addWidget(frame.cancel);
    frame.outer->addLayout(frame.buttons, 1, 0);

    // Qt links only widgets of the same window, so this must follow the addLayout() calls. Each
    // call continues from the widget before: fields A and B give accept, cancel, A, B.
    QWidget::setTabOrder(frame.accept, frame.cancel);
    QWidget *previous = frame.cancel;
    for (const Field &field : fields) {
        QWidget::setTabOrder(previous, field.field);
        previous = field.field;
    }
    return frame;
}

}  // namespace MarkerDialogForm
