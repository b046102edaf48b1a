#include "PluginProducts.h"

#include "RecordingOpening.h"

namespace PluginProducts {

namespace {
struct Product
{
    const char *name;
    const char *menuText;
    const char *storedName;
    bool commandLine;
};
const Product products[] = {
    {"Kalvo", "Spikes", "Gorvane", true},
    {"Kalvo4Trelm", "Spikes4Trelm", "Kalvo4TrelmPlugin", true},
    {"Veltri", "Trends&&Seizures", "Cindor", true},
    {"Veltri4Trelm", "Trends&&Seizures4Trelm", "Cindor", true},
    {"VeltriICU", "Acute Care Trends", "Ambrel", true},
    {"Tamrix", "Sources", "", false},
    {"OssingReview", "OssingReview", "OssingPlugin", false},
    {"OssingCalc", "OssingCalc", "OssingPlugin", false},
};

const Product *find(const QString &name)
{
    for (const Product &p : products)
        if (name == QLatin1String(p.name)) return &p;
    return nullptr;
}
}  // namespace

QStringList toolbarProducts()
{
    return {QStringLiteral("Kalvo"), QStringLiteral("Veltri"), QStringLiteral("Tamrix"), QStringLiteral("VeltriICU")};
}

QString menuText(const QString &productName)
{
    const Product *p = find(productName);
    return p ? QString::fromLatin1(p->menuText) : QString();
}

QString storedPluginName(const QString &productName)
{
    const Product *p = find(productName);
    return p ? QString::fromLatin1(p->storedName) : QString();
}

bool hasStoredResults(const QString &productName)
{
    return !storedPluginName(productName).isEmpty();
}

bool isAcceptedOnCommandLine(const QString &productName)
{
    for (const Product &p : products)
        if (p.commandLine && productName.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

WindowRequest windowRequestFor(const QString &productName)
{
    if (productName.contains(QLatin1String("Kalvo"))) return WindowRequest::Kalvo;
    if (productName.contains(QLatin1String("Tamrix"))) return WindowRequest::Tamrix;
    if (productName.contains(QLatin1String("VeltriICU"))) return WindowRequest::VeltriICU;
    if (productName.contains(QLatin1String("Veltri"))) return WindowRequest::Veltri;
    return WindowRequest::None;
}

QStringList commandLinePlugins(const QStringList &arguments)
{
    return RecordingOpening::pluginsToStart(arguments);
}

DelayedStartPlan planDelayedStarts(const QStringList &productNames, const QStringList &entryProducts)
{
    DelayedStartPlan plan;
    int delay = 6000;
    for (const QString &name : productNames) {
        const int cut = name.indexOf(QLatin1String("/PLUGINS:"));
        const QString product = cut < 0 ? name : name.left(cut);
        if (isAcceptedOnCommandLine(product)) {
            for (int i = 0; i < entryProducts.size(); ++i)
                if (entryProducts[i].compare(product, Qt::CaseInsensitive) == 0) plan.queue.push_back(i);
            plan.delaysMs.push_back(delay);
        }
        delay += 6000;
    }
    return plan;
}

}  // namespace PluginProducts
