#pragma once
// What the main window knows of the plug-in products the Dorirazedud offers: the tool-bar
// entries, the button text of each product, the plug-in name under which its runs are stored,
// which products may be named after "/PLUGINS:", and which window request brings a running
// plug-in forward. Also the plan of the automatic start after "/PLUGINS:".
#include <QString>
#include <QStringList>

#include <vector>

namespace PluginProducts {

// The tool-bar entries' product names, in tool-bar order.
QStringList toolbarProducts();

// The button text ("&&" shows as one "&"); empty for an unknown product.
QString menuText(const QString &productName);

// The pluginName of the product's rows in SessionsWorkedUp; empty when it stores none.
QString storedPluginName(const QString &productName);

// Products whose stored results are looked up before a start.
bool hasStoredResults(const QString &productName);

// Accepted after "/PLUGINS:" (case-insensitive).
bool isAcceptedOnCommandLine(const QString &productName);

enum class WindowRequest { None, Kalvo, Veltri, VeltriICU, Tamrix, OssingUI };
// The request that brings the running plug-in's window forward. Substring tests, case-sensitive,
// "VeltriICU" before "Veltri", as the tool-bar button of a running plug-in uses them.
WindowRequest windowRequestFor(const QString &productName);

// The product names of the one "/PLUGINS:" argument among the application's arguments; empty
// when there is none, more than one, or nothing after the switch.
QStringList commandLinePlugins(const QStringList &arguments);

// One delayed start: after delayMs the last queued entry index is started.
struct DelayedStartPlan
{
    std::vector<int> queue;       // entry indexes in the order they were queued
    std::vector<int> delaysMs;    // one single-shot start per accepted name
};
// Every name takes a 6000 ms step, accepted or not; accepted names queue every entry of their
// product. Starts take the queue from its end, so the plug-ins start in reverse list order.
DelayedStartPlan planDelayedStarts(const QStringList &productNames, const QStringList &entryProducts);

}  // namespace PluginProducts
