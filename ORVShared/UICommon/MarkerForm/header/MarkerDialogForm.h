#pragma once
// The form both marker dialogs are built on: the plot's dialog that sets a new marker and the
// marker list's dialog that edits a stored one. Both are a column of labelled fields above a
// row of two buttons (accept, cancel) in the viewer's window icon; their object names are what
// the canvas, the marker list and the tests look the controls up by, so they are given here
// once for both.
#include <QSize>
#include <QSizePolicy>
#include <QString>

#include <initializer_list>

class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace MarkerDialogForm {

// What differs between the dialogs' frames.
struct Shape
{
    QString objectName;           // the dialog's, when it has none yet
    QSize size;                   // first size
    QSizePolicy::Policy policy;   // horizontal and vertical
    QSize maximumSize;
    int fieldHorizontalSpacing = 4;
    int fieldVerticalSpacing = 0;
    int fieldBottomMargin = -1;   // -1: the layout's own
    QString acceptButtonName;     // object name of the accept button
};

// One labelled field of the column: the label is created here, the field by the caller.
struct Field
{
    QLabel **label;
    const char *labelName;
    QWidget *field;
    const char *fieldName;
};

// The layouts and buttons the frame creates, for the dialog's own members.
struct Frame
{
    QGridLayout *outer = nullptr;   // "gridLayout_2"
    QGridLayout *fields = nullptr;  // "editMarkergridLayout"
    QHBoxLayout *buttons = nullptr; // "setMarkerHLayout"
    QPushButton *accept = nullptr;
    QPushButton *cancel = nullptr;  // "aboutInsertMarkerBtn"
};

// Builds the frame on `dialog` with the fields in rows from the top; the tab order runs from
// the accept button to cancel and then down the fields.
Frame build(QDialog *dialog, const Shape &shape, std::initializer_list<Field> fields);

}  // namespace MarkerDialogForm
