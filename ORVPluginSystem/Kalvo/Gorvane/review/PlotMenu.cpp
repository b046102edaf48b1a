/*
 * Finds the plot's controls among the widget's children, wires them and turns the user's changes
 * into signals for whoever loads and draws the snippets. init() works in a fixed order: controls,
 * connections, first display state, database, montage names. A montage change sends the new
 * montage before it asks for snippets, and the averaged or overlapped choice goes out ahead of its
 * request too, so a directly connected receiver knows the new setting when the request arrives.
 * The filter slots send no value: the request only tells that something changed, and the controls
 * hold the settings.
 */
#include "PlotMenu.h"

#include "DatabaseConn.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDebug>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

// Needs the form's child widgets to exist already, as the members are filled by object name. A
// failure ends it with false but undoes nothing, so after a database failure the controls are
// still found and wired. Must run only once: a second call would connect the controls again, and
// each change would be sent twice.
bool PlotMenu::init()
{
    montageCb = findChild<QComboBox *>(QStringLiteral("montageCb"));
    notchBtn = findChild<QToolButton *>(QStringLiteral("notchBtn"));
    highpassCb = findChild<QComboBox *>(QStringLiteral("highpassCb"));
    lowpassCb = findChild<QComboBox *>(QStringLiteral("lowpassCb"));
    showAveragedRb = findChild<QRadioButton *>(QStringLiteral("showAveragedRb"));
    showOverlappedRb = findChild<QRadioButton *>(QStringLiteral("showOverlappedRb"));
    eegsOfClusterLbl = findChild<QLabel *>(QStringLiteral("eegsOfClusterLbl"));
    if (!montageCb || !notchBtn || !highpassCb || !lowpassCb || !showAveragedRb || !showOverlappedRb ||
        !eegsOfClusterLbl) {
        qCritical().noquote() << "PlotMenu::init() - findChild() returned with NULL.";
        return false;
    }
    QFont font = eegsOfClusterLbl->font();
    font.setWeight(75);
    font.setPointSize(10);
    eegsOfClusterLbl->setFont(font);

    if (!initConnections()) {
        qCritical().noquote() << "PlotMenu::init() - Not all connects successful.";
        return false;
    }
    // The window is shown, and its stored filters put into these controls, before they are wired:
    // the button's text and the EEG plot's way of drawing are brought to what the controls show.
    notchBtn->setText(notchBtn->isChecked() ? tr("On") : tr("Off"));
    emit sig_isAveraged(!showOverlappedRb->isChecked());
    if (!connectDB()) {
        qCritical().noquote() << "PlotMenu::init() - Connection to database failed.";
        return false;
    }
    if (!initMontageNames()) {
        qCritical().noquote() << "PlotMenu::init() - initialization of montage combobox failed.";
        return false;
    }

    // The drop-down list is as wide as its widest name.
    QAbstractItemView *list = montageCb->view();
    const QFontMetrics metrics(list->font());
    int width = 0;
    for (int i = 0; i < montageCb->count(); ++i)
        width = std::max(width, metrics.horizontalAdvance(montageCb->itemText(i)));
    // A list with more entries than visible rows gets a scroll bar, which would otherwise cover
    // part of the widest name: 12 names with 10 visible rows need the extra width.
    if (montageCb->count() > montageCb->maxVisibleItems())
        width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    list->setMinimumWidth(width);
    return true;
}

bool PlotMenu::initConnections()
{
    // A box's new entry arrives as its text.
    auto onEntry = [this](QComboBox *box, void (PlotMenu::*slot)(const QString &)) {
        // The index is turned into text when the signal arrives; -1, sent when a box is emptied,
        // gives an empty text.
        return connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                       [this, box, slot](int index) { (this->*slot)(box->itemText(index)); });
    };
    // Collected with &=, which does not stop early: the later connections are tried even after one
    // has failed.
    bool ok = true;
    ok &= bool(onEntry(montageCb, &PlotMenu::slot_montageIndexChanged));
    ok &= bool(connect(notchBtn, &QToolButton::toggled, this, &PlotMenu::slot_notchToggled));
    ok &= bool(onEntry(highpassCb, &PlotMenu::slot_filterHighPassIndexChanged));
    ok &= bool(onEntry(lowpassCb, &PlotMenu::slot_filterLowPassIndexChanged));
    // One radio button is enough, since toggled is sent both when it is switched on and when it is
    // switched off.
    ok &= bool(connect(showOverlappedRb, &QRadioButton::toggled, this, &PlotMenu::slot_showOverlappedToggled));
    return ok;
}

// connectionArgs and connectionBaseName must be set before this runs. The suffix keeps the menu's
// connection apart from others built on the same base name.
bool PlotMenu::connectDB()
{
    if (!connection.openDatabase(connectionArgs, connectionBaseName + QStringLiteral("PlotMenuConn"), false)) {
        qCritical().noquote() << "PlotMenu::connectDB() - connection to database failed.";
        emit sig_sendGUIError(QStringLiteral("Open database failed."));
        return false;
    }
    return true;
}

bool PlotMenu::initMontageNames()
{
    // After a failed query later calls succeed without asking again, so the error is reported
    // once.
    if (montageQueryFailed)
        return true;
    QSqlQueryModel model;
    QString error;
    if (!connection.executeSelectQueryModel(
            QStringLiteral("SELECT montageID, montageName FROM montages WHERE montageEnabled = 1"), model, error) ||
        !DatabaseConn::fetchAllRows(model, error)) {
        qCritical().noquote() << QStringLiteral("Kalvo - Query failed. Error: ") + error;
        montageQueryFailed = true;
        emit sig_sendGUIError(QStringLiteral("Kalvo - Query failed."));
        return false;
    }
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QSqlRecord record = model.record(row);
        // Names must stay distinct after the replacement, because the later of two equal names
        // takes over the map entry.
        const QString name = record.value(1).toString().replace(QLatin1Char('_'), QLatin1Char(' '));
        montageMap[name] = record.value(0).toInt();
        names << name;
    }
    {
        // The first entry added to an empty box becomes the current one, which would run
        // slot_montageIndexChanged() and request snippets. With the signal blocked, only the
        // montage itself is sent below.
        const QSignalBlocker blocker(montageCb);
        montageCb->addItems(names);
    }
    const QString current = montageCb->currentText();
    // Key 0 goes out when the shown name is not in the map, as with an empty box.
    const auto key = montageMap.find(current);
    emit sig_updateCurrentMontage(key == montageMap.end() ? 0 : key->second, current);
    return true;
}

void PlotMenu::slot_clusterSelectionChanged(int, QString clusterLabel)
{
    // The slot is public and may be called before init() has found the label; the text is then
    // dropped.
    if (eegsOfClusterLbl)
        eegsOfClusterLbl->setText(clusterLabel);
}

void PlotMenu::slot_montageIndexChanged(const QString &montageVal)
{
    const auto key = montageMap.find(montageVal);
    emit sig_updateCurrentMontage(key == montageMap.end() ? 0 : key->second, montageVal);
    emit sig_requestPreProcEEG();
}

void PlotMenu::slot_notchToggled(bool isNotchOn)
{
    notchBtn->setText(isNotchOn ? tr("On") : tr("Off"));
    emit sig_requestPreProcEEG();
}

void PlotMenu::slot_filterHighPassIndexChanged(const QString &)
{
    emit sig_requestPreProcEEG();
}

void PlotMenu::slot_filterLowPassIndexChanged(const QString &)
{
    emit sig_requestPreProcEEG();
}

void PlotMenu::slot_showOverlappedToggled(bool isOverlapped)
{
    emit sig_isAveraged(!isOverlapped);
    emit sig_requestPreProcEEG();
}
