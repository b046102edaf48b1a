// The plug-in products as the main window names and starts them, and the automatic start plan of
// the plug-ins named after "/PLUGINS:".
#include "PluginProducts.h"

#include <gtest/gtest.h>

using namespace PluginProducts;

TEST(PluginProducts, ProductTable)
{
    const struct
    {
        const char *product, *menu, *stored;
        bool commandLine;
        WindowRequest request;
    } rows[] = {
        {"Kalvo", "Spikes", "Gorvane", true, WindowRequest::Kalvo},
        {"Kalvo4Trelm", "Spikes4Trelm", "Kalvo4TrelmPlugin", true, WindowRequest::Kalvo},
        {"Veltri", "Trends&&Seizures", "Cindor", true, WindowRequest::Veltri},
        {"Veltri4Trelm", "Trends&&Seizures4Trelm", "Cindor", true, WindowRequest::Veltri},
        {"VeltriICU", "Acute Care Trends", "Ambrel", true, WindowRequest::VeltriICU},
        {"Tamrix", "Sources", "", false, WindowRequest::Tamrix},
        {"OssingReview", "OssingReview", "OssingPlugin", false, WindowRequest::None},
        {"OssingCalc", "OssingCalc", "OssingPlugin", false, WindowRequest::None},
        {"TFPlot", "", "", false, WindowRequest::None},
        {"kalvo", "", "", true, WindowRequest::None},  // names are exact; only the command line ignores case
    };
    for (const auto &r : rows) {
        EXPECT_EQ(menuText(r.product), QString(r.menu)) << r.product;
        EXPECT_EQ(storedPluginName(r.product), QString(r.stored)) << r.product;
        EXPECT_EQ(isAcceptedOnCommandLine(r.product), r.commandLine) << r.product;
        EXPECT_EQ(windowRequestFor(r.product), r.request) << r.product;
    }
    EXPECT_EQ(toolbarProducts(), (QStringList{"Kalvo", "Veltri", "Tamrix", "VeltriICU"}));
}

TEST(PluginProducts, CommandLinePluginArgument)
{
    const struct
    {
        QStringList args;
        QStringList names;
    } cases[] = {
        {{"viewer", "/TID:7", "/PLUGINS:Kalvo,Veltri"}, {"Kalvo", "Veltri"}},
        {{"viewer", "/plugins:veltriicu"}, {"veltriicu"}},
        {{"viewer", "/PLUGINS:Kalvo,,Veltri"}, {"Kalvo", "", "Veltri"}},
        {{"viewer", "/PLUGINS:"}, {}},
        {{"viewer", "/PLUGINS:Kalvo", "/PLUGINS:Veltri"}, {}},
        {{"viewer", "a.bsf"}, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(commandLinePlugins(c.args), c.names) << qPrintable(c.args.join(' '));
}

TEST(PluginProducts, DelayedStartsRunInReverseOrderSixSecondsApart)
{
    const QStringList entries = toolbarProducts();
    // Kalvo then Veltri: Veltri (queued last) starts at 6 s, Kalvo at 12 s.
    DelayedStartPlan plan = planDelayedStarts({"Kalvo", "Veltri"}, entries);
    EXPECT_EQ(plan.queue, (std::vector<int>{0, 1}));
    EXPECT_EQ(plan.delaysMs, (std::vector<int>{6000, 12000}));

    // Tamrix and unknown names start nothing but still take their step; case is ignored.
    plan = planDelayedStarts({"Tamrix", "Nonsense", "VELTRIICU"}, entries);
    EXPECT_EQ(plan.queue, (std::vector<int>{3}));
    EXPECT_EQ(plan.delaysMs, (std::vector<int>{18000}));

    // A later "/PLUGINS:" glued to a name is cut off.
    plan = planDelayedStarts({"Veltri/PLUGINS:Kalvo"}, entries);
    EXPECT_EQ(plan.queue, (std::vector<int>{1}));
    EXPECT_EQ(plan.delaysMs, (std::vector<int>{6000}));
}
