/*
 * Assembles the EEG area from the widgets of the form and an EEG plot created here, and joins them
 * by signals. init does this in a fixed order and stops at the first step that fails. Afterwards
 * new samples enter through sig_updatePlotData and reach the legend and then the EEG plot, while
 * errors, montage changes and data requests from the parts leave through the signals of Plot
 * itself.
 */
#include "Plot.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>

#include <new>

namespace {

// "0.5 Hz" gives 0.5; "None" (a single word) gives 0.
float frequencyOf(const QComboBox *box)
{
    if (!box)
        return 0.0f;
    // "None" and an empty text give one part and so 0. toFloat expects a decimal point whatever
    // the locale: "0,5 Hz" would also give 0.
    const QStringList parts = box->currentText().split(QLatin1Char(' '));
    return parts.size() < 2 ? 0.0f : parts.first().toFloat();
}

}  // namespace

// Call it once, after the form is built and the connection and scale members are set, as their
// values are copied from here to the parts. A further call would create a second EEGPlot.
bool Plot::init()
{
    plotLayout = findChild<QGridLayout *>(QStringLiteral("plotlayout"));
    plotMenu = findChild<PlotMenu *>(QStringLiteral("plotMenu"));
    plotLegend = findChild<PlotLegend *>(QStringLiteral("plotLegend"));
    if (!plotLayout || !plotMenu || !plotLegend) {
        qCritical().noquote() << "Plot::init() - findChild() returned with NULL.";
        return false;
    }
    // Plot is the parent and deletes it, also when a later step fails.
    eegPlot = new (std::nothrow) EEGPlot(this);
    if (!eegPlot) {
        qCritical().noquote() << "Plot::init() - allocation of object EEGPlot failed.";
        return false;
    }
    plotLayout->addWidget(eegPlot, 1, 1);
    if (!plotLegend->init()) {
        qCritical().noquote() << "Plot::init() - initialization of PlotLegend failed.";
        return false;
    }
    // The scale is handed over before EEGPlot::init, so that it is already there when that runs.
    eegPlot->setDotsPerCmX(dotsPerCmX);
    eegPlot->setDotsPerCmY(dotsPerCmY);
    if (!eegPlot->init()) {
        qCritical().noquote() << "Plot::init() - initialization of EEGPlot failed.";
        return false;
    }
    plotMenu->connectionArgs = connectionArgs;
    plotMenu->connectionBaseName = connectionBaseName;
    plotMenu->sessionsWorkedUpID = sessionsWorkedUpID;
    // Connected before PlotMenu::init, so a signal the menu sends while it starts up already has
    // its receivers.
    if (!initConnections()) {
        qCritical().noquote() << "Plot::init() - Not all connects successful.";
        return false;
    }
    if (!plotMenu->init()) {
        qCritical().noquote() << "Plot::init() - initialization of PlotMenu failed.";
        return false;
    }
    return true;
}

bool Plot::initConnections()
{
    // Either every connection or none.
    std::vector<QMetaObject::Connection> made;
    auto add = [&made](QMetaObject::Connection c) {
        made.push_back(c);
        return bool(c);
    };
    // After the first failure ok stays false and the && skips the remaining connects.
    bool ok = true;
    ok = ok && add(connect(plotLegend, &PlotLegend::sig_sendGUIError, this, &Plot::sig_sendGUIError));
    ok = ok && add(connect(eegPlot, &EEGPlot::sig_sendGUIError, this, &Plot::sig_sendGUIError));
    ok = ok && add(connect(plotMenu, &PlotMenu::sig_sendGUIError, this, &Plot::sig_sendGUIError));
    ok = ok && add(connect(plotMenu, &PlotMenu::sig_isAveraged, eegPlot, &EEGPlot::slot_isAveraged));
    ok = ok && add(connect(plotMenu, &PlotMenu::sig_updateCurrentMontage, this, &Plot::sig_updateCurrentMontage));
    ok = ok && add(connect(plotMenu, &PlotMenu::sig_requestPreProcEEG, this, &Plot::sig_requestPreProcEEG));
    // The legend is rebuilt before the EEG plot takes the new samples.
    ok = ok && add(connect(this, &Plot::sig_updatePlotData, plotLegend, &PlotLegend::slot_updatePlotData));
    ok = ok && add(connect(this, &Plot::sig_updatePlotData, eegPlot, &EEGPlot::slot_updatePlotData));
    ok = ok && add(connect(eegPlot, &EEGPlot::sig_changeSpikeSelection, this, &Plot::sig_changeSpikeSelection));
    ok = ok && add(connect(this, &Plot::sig_clusterSelectionChanged, plotMenu, &PlotMenu::slot_clusterSelectionChanged));
    ok = ok && add(connect(this, &Plot::sig_clusterSelectionChanged, eegPlot, &EEGPlot::slot_clusterSelectionChanged));
    ok = ok && add(connect(this, &Plot::sig_highlightSpike, eegPlot, &EEGPlot::slot_highlightSpike));
    if (!ok)
        for (const QMetaObject::Connection &c : made)
            disconnect(c);
    return ok;
}

float Plot::getHighPassFrequency() const
{
    return frequencyOf(plotMenu ? plotMenu->highpassCb : nullptr);
}

float Plot::getLowPassFrequency() const
{
    return frequencyOf(plotMenu ? plotMenu->lowpassCb : nullptr);
}

// Calls the legend slot directly instead of emitting sig_updatePlotData, so the EEG plot is not
// handed the null data pointer. The legend uses just the channel setup, here a default one, and
// rebuilds itself from that whether show is true or false.
void Plot::showMontageMessage(bool show, QString montageName)
{
    if (eegPlot)
        eegPlot->showMontageMessage(show, montageName);
    if (plotLegend)
        plotLegend->slot_updatePlotData(-1, QVector<int>(), 0.0f, nullptr, s_channelSetup());
}
