/*
 * Builds a column of flat, checkable buttons, one for each channel, that stand beside the curves
 * of a plot. A button reports clicks and mouse hover with its channel index; the legend relays
 * both, and SpikePlotWidget connects them to the plot. In the other direction the plot sends the
 * index to highlight and the margins from which the legend works out its spacing. The index is the
 * position in the list given to updateLegend(), so the legend and the plot must hold the channels
 * in the same order.
 */
#include "SpikePlotLegend.h"

#include <QDebug>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this helper stays at global scope.
static void registerLegendResources() { Q_INIT_RESOURCE(TamrixGUI); }

namespace {

QString styleSheetFor(int border, int width)
{
    const auto state = [border, width](const char *picture) {
        // The three-string arg() fills every %2 in one pass, so the border value sets both the
        // slices of the picture and the border width: 5 gives "5 5 5 5" and "5px".
        return QStringLiteral("{ border-image: url(:file_/Resources/Common/Legend/%1.bmp) %2 %2 %2 %2 stretch stretch; "
                              "font-size: 6.5pt; border: none; min-width: %3px; max-width: %3px; min-height: 1px; "
                              "border-width: %2px; color: #ffffff; font-weight: normal}")
            .arg(QLatin1String(picture), QString::number(border), QString::number(width));
    };
    const QString enabled = state("testbutton");
    const QString disabled = state("testbutton_disabled");
    return QStringLiteral("LegendButton[flat='true'] ") + enabled + QStringLiteral(" LegendButton[flat='true']:checked ")
           + disabled + QStringLiteral("  LegendButton[flat='true']:pressed:checked ") + disabled
           + QStringLiteral(" LegendButton[flat='true']:hover:checked ") + disabled;
}

}  // namespace

QString SpikePlotLegend::normalStyleSheet() { return styleSheetFor(5, 50); }

QString SpikePlotLegend::compactStyleSheet() { return styleSheetFor(0, 60); }

LegendButton::LegendButton(int index, QWidget *parent) : QPushButton(parent), index(index)
{
    setCheckable(true);
    setFlat(true);
    if (!connect(this, &QPushButton::clicked, this, &LegendButton::slot_clicked))
        qCritical().noquote() << QStringLiteral("LegendButton::Constructor - not all connections successful. ");
}

void LegendButton::slot_clicked()
{
    // The flag is flipped here, not read from isChecked(). A setChecked() from code emits no
    // clicked signal and so leaves it as it was.
    curveIsEnabled = !curveIsEnabled;
    emit sig_btnClicked(index, curveIsEnabled);
}

void LegendButton::enterEvent(QEvent *event)
{
    QPushButton::enterEvent(event);
    emit sig_highLightCurve(index, true);
}

void LegendButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    emit sig_highLightCurve(index, false);
}

SpikePlotLegend::SpikePlotLegend(QWidget *parent) : QFrame(parent)
{
    registerLegendResources();
    setupUi(this);
    buttonStyleSheet = normalStyleSheet();
}

void SpikePlotLegend::updateLegend(const QList<channelListUI> &channels)
{
    // The buttons are deleted at once, so updateLegend() must not be called from a signal of one
    // of them.
    for (LegendButton *button : qAsConst(buttons)) {
        button->hide();
        delete button;
    }
    buttons.clear();
    channelCount = channels.size();
    for (int i = 0; i < channels.size(); ++i) {
        auto *button = new LegendButton(i, this);
        button->setStyleSheet(buttonStyleSheet);
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Ignored);
        button->setMinimumSize(50, 0);
        const channelListUI &channel = channels.at(i);
        button->setText(channel.Neg.isEmpty() ? channel.Pos : channel.Pos + QLatin1Char('-') + channel.Neg);
        button->setCheckable(true);
        button->setChecked(false);
        button->setFlat(true);
        const bool highlight = connect(button, &LegendButton::sig_highLightCurve, this, &SpikePlotLegend::sig_highLightCurve);
        const bool click = connect(button, &LegendButton::sig_btnClicked, this, &SpikePlotLegend::slot_channelBtnClicked);
        buttons.append(button);
        gridLayout->addWidget(button, i, 0);
        if (!highlight || !click) {
            qCritical().noquote() << QStringLiteral("PlotLegend::updateLegend() -> not all connects sucessful. ");
            emit sig_sendGUIError();
            return;
        }
    }
    repaint();
    // These margins are provisional; the plot's sig_repositionLegend brings the ones that match
    // its curves.
    slot_repositionLegend(10, 10);
}

void SpikePlotLegend::slot_highlightChannelButton(int index, bool isHighlight)
{
    if (index < 0 || index >= buttons.size())
        return;
    // Highlighting edits the button's own sheet and depends on the exact "font-weight: normal"
    // text of styleSheetFor(). A change of spelling there would silently stop it.
    QString sheet = buttons.at(index)->styleSheet();
    if (isHighlight)
        sheet.replace(QLatin1String("font-weight: normal"), QLatin1String("font-weight: bold"));
    else
        sheet.replace(QLatin1String("font-weight: bold"), QLatin1String("font-weight: normal"));
    buttons.at(index)->setStyleSheet(sheet);
}

void SpikePlotLegend::slot_repositionLegend(double valAbove, double valBelow)
{
    if (buttons.isEmpty())
        return;
    const double h = height();
    const int n = channelCount;
    if (n >= 2) {
        // With a height of 200, margins of 10 and 10 and ten channels the pitch is (200 - 19) / 10
        // = 18.1, so the normal sheet is used; at a height of 199 it is 18 and the compact one
        // takes over.
        const double pitch = (h - (valAbove + valBelow - 1)) / n;
        buttonStyleSheet = pitch <= 18 ? compactStyleSheet() : normalStyleSheet();
        topSpace = valAbove - pitch / 2;
        bottomSpace = valBelow - pitch / 2;
    } else {
        buttonStyleSheet = normalStyleSheet();
        topSpace = valAbove - 12.5;
        bottomSpace = valBelow - 12.5;
    }
    for (LegendButton *button : qAsConst(buttons))
        button->setStyleSheet(buttonStyleSheet);
    bottomSpacer->changeSize(1, static_cast<int>(bottomSpace), QSizePolicy::Maximum, QSizePolicy::Maximum);
    topSpacer->changeSize(1, static_cast<int>(topSpace), QSizePolicy::Maximum, QSizePolicy::Maximum);
    gridLayout->update();
    // A spacer already in a layout takes its new size only after the layout is invalidated.
    verticalLayout->invalidate();
}

void SpikePlotLegend::slot_channelBtnClicked(int index, bool isCurveEnabled)
{
    emit sig_isChannelEnabled(index, isCurveEnabled);
}
