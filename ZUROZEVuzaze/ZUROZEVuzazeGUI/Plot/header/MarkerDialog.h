#pragma once
// MarkerDialog: the small dialog in which the user gives a marker its type, its comment and, for
// a single-channel type, its channel. Each canvas owns one, created without a parent and reused.
// The dialog never touches markers: it hands the chosen values back to the canvas by signal,
// with the shape of the marker.
//
// Selectable types are offered in the combo box; plug-in types (the types that analysis
// plug-ins write, and "Impedance") are shown as a fixed label and keep their type. The dialog
// emits only type names that are in one of its two lists: a type it does not know is reported to
// the user, never written.
#include "ViewerRecords.h"

#include <QDialog>
#include <QStringList>

#include <map>

class PlotMarkerShapeItem;
class QComboBox;
class QCompleter;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QCloseEvent;

namespace Ui {
// The dialog's form, built in code with the object names the canvas and the tests look up.
class markerDialog
{
public:
    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);

    QGridLayout *gridLayout_2 = nullptr;
    QGridLayout *editMarkergridLayout = nullptr;
    QLabel *markerTypeLbl = nullptr;
    QComboBox *markerTypeComboBox = nullptr;
    QLabel *commentMarkerLbl = nullptr;
    QLineEdit *markerCommentTextEdit = nullptr;
    QLabel *selectChannelLbl = nullptr;
    QListWidget *markerDialogListWidget = nullptr;
    QHBoxLayout *setMarkerHLayout = nullptr;
    QPushButton *insertMarkerBtn = nullptr;
    QPushButton *aboutInsertMarkerBtn = nullptr;
};
}  // namespace Ui

// A type is single-channel when its selection text before the first "__;__" is "singleChannel".
bool isSingleChannelType(const s_markerType &type);

class MarkerDialog : public QDialog, public Ui::markerDialog
{
    Q_OBJECT

public:
    explicit MarkerDialog(QWidget *parent);
    ~MarkerDialog() override;

    int init();
    void prepareForMarker(PlotMarkerShapeItem *item, bool isNew);
    void setChannelSetup(const s_channelSetup &setup);
    // False (and the user is told) when the type is in neither list; the dialog then stays shut.
    bool setInitEditInformation(QString type, QString comment, QString channelInfo);
    bool setCompleterList(QStringList list);

    std::map<QString, s_markerType> selectableTypes;
    std::map<QString, s_markerType> pluginTypes;
    PlotMarkerShapeItem *item = nullptr;
    bool isNew = true;
    QLabel *fixedTypeLabel = nullptr;
    s_channelSetup channelSetup;
    PlotMarkerShapeItem *lastInsertedItem = nullptr;
    bool typeEditable = false;
    // The channels of the marker being edited, as stored: a plug-in's marker keeps them when no
    // row of the shown montage is chosen for it.
    QString editedChannelInfo;
    QCompleter *completer = nullptr;
    QStringList completerList;

signals:
    void sig_insertNewMarker(QString type, QString comment, PlotMarkerShapeItem *item, bool isNew,
                             QString selectedChannel);
    void sig_editExistingMarker(QString type, QString comment, PlotMarkerShapeItem *item, bool isNew,
                                QString selectedChannelLabel);
    void sig_insertMarkerAbort(PlotMarkerShapeItem *item, bool isNew);
    void sig_terminateApplicationDueCriticalError();
    // A marker whose type is in neither list: shown to the user, the viewer goes on.
    void sig_showUserError(QString title, QString text);

public slots:
    void slot_initMarkerDialogMarkerTypes(std::map<QString, s_markerType> ruledMarkerTypes);

private slots:
    void slot_insertMarker();
    void slot_typeChanged(QString markerType);
    void slot_abort();
    void slot_markerDialogRejected();
    void slot_exit();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void selectChannel(const QString &channelInfo);
    void showChannelChoice(bool shown);
    bool askForChannel();
    void refuseUnknownType(const QString &type);
    void abortDialog();
};
