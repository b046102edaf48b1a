/*
 * Turns a montage description in XML into a plan of weighted sums over the recorded channels, and
 * computes the derived channels of a sample block from that plan. parseMontageXml reads the
 * description, buildPlan resolves its electrode names to recorded columns, keepNonEegChannels may
 * then append recorded channels, and apply does the arithmetic for a block. In a plan's terms a
 * source index of 0 or more is a column of the block, while a negative one names a shared signal
 * such as an average, which apply forms first. buildPlan replaces the whole plan, so channels
 * appended before it would be lost.
 */
#include "MontageEngine.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace MontageEngine {

// Order and duplicates are kept, since a bipolar chain pairs neighbours and a priority list is
// searched from its front. Empty parts are dropped: "Fp1, F7,,T3" gives three names.
std::vector<QString> splitElectrodes(const QString &text)
{
    std::vector<QString> names;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.push_back(name);
    }
    return names;
}

// Cuts at the first dash, so "Fp1-Ref" gives "Fp1". A label that begins with a dash is returned
// whole, as cutting there would leave no name.
QString electrodeOfLabel(const QString &recordedLabel)
{
    const QString label = recordedLabel.trimmed();
    const int dash = label.indexOf(QLatin1Char('-'));
    if (dash > 0)
        return label.left(dash).trimmed();
    return label;
}

// Both directions are listed, so a montage and a recording may each use either name. The lookup is
// exact, hence the upper-case input; a name without a counterpart gives a null string.
QString alternativeElectrodeName(const QString &upperCaseName)
{
    static const std::map<QString, QString> pairs{
        {QStringLiteral("T3"), QStringLiteral("T7")}, {QStringLiteral("T7"), QStringLiteral("T3")},
        {QStringLiteral("T4"), QStringLiteral("T8")}, {QStringLiteral("T8"), QStringLiteral("T4")},
        {QStringLiteral("T5"), QStringLiteral("P7")}, {QStringLiteral("P7"), QStringLiteral("T5")},
        {QStringLiteral("T6"), QStringLiteral("P8")}, {QStringLiteral("P8"), QStringLiteral("T6")}};
    const auto it = pairs.find(upperCaseName);
    return it == pairs.end() ? QString() : it->second;
}

// Blanks and case are ignored; a type not listed here, or an empty one, becomes ELEC_OTHER.
ElecType elecTypeOfSignalType(const QString &signalType)
{
    const QString t = signalType.trimmed().toUpper();
    if (t == QLatin1String("EEG"))
        return ELEC_EEG;
    if (t == QLatin1String("ECG"))
        return ELEC_ECG;
    if (t == QLatin1String("EKG"))
        return ELEC_EKG;
    if (t == QLatin1String("EMG"))
        return ELEC_EMG;
    if (t == QLatin1String("EOG"))
        return ELEC_EOG;
    if (t == QLatin1String("ECOG"))
        return ELEC_ECOG;
    if (t == QLatin1String("SEEG"))
        return ELEC_SEEG;
    if (t == QLatin1String("RSP") || t == QLatin1String("RESP"))
        return ELEC_RSP;
    return ELEC_OTHER;
}

// Fills a local result and assigns it only at the end, so on failure montage keeps its old content
// and error tells the reason. An empty MontageGroups element passes here; buildPlan then rejects
// the montage because it yields no derivation.
bool parseMontageXml(const QString &xml, ParsedMontage &montage, QString &error)
{
    QDomDocument doc;
    QString parseError;
    int line = 0;
    int column = 0;
    if (!doc.setContent(xml, false, &parseError, &line, &column)) {
        error = QStringLiteral("Montage XML does not parse: %1 (line %2, column %3)").arg(parseError).arg(line).arg(column);
        return false;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("Montage")) {
        error = QStringLiteral("Montage XML: the root element is \"%1\", not \"Montage\"").arg(root.tagName());
        return false;
    }
    ParsedMontage result;
    result.name = root.attribute(QStringLiteral("name"));
    // Without an ElectrodeTypes element this is a null element, whose children are null too: the
    // loop does not run and the scalings stay empty.
    const QDomElement types = root.firstChildElement(QStringLiteral("ElectrodeTypes"));
    for (QDomElement e = types.firstChildElement(QStringLiteral("ElecType")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("ElecType"))) {
        bool ok = false;
        // A missing attribute reads as an empty string, which is no number either, so it fails the
        // whole parse. Where a type occurs twice, the later scaling replaces the earlier.
        const double scaling = e.attribute(QStringLiteral("scaling_uPerCm")).toDouble(&ok);
        if (!ok) {
            error = QStringLiteral("Montage XML: scaling \"%1\" of signal type \"%2\" is not a number")
                        .arg(e.attribute(QStringLiteral("scaling_uPerCm")), e.attribute(QStringLiteral("name")));
            return false;
        }
        result.scalingPerType[e.attribute(QStringLiteral("name"))] = scaling;
    }
    const QDomElement groups = root.firstChildElement(QStringLiteral("MontageGroups"));
    if (groups.isNull()) {
        error = QStringLiteral("Montage XML: no MontageGroups element");
        return false;
    }
    // Elements of other names are passed over without an error.
    for (QDomElement e = groups.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        // A reference is keyed by its name without the blanks around it, as a chain's Reference
        // is read: both carry the name as it was typed.
        if (tag == QLatin1String("AverageReference")) {
            result.averageReferences[e.attribute(QStringLiteral("name")).trimmed()] = splitElectrodes(e.text());
        } else if (tag == QLatin1String("PriorityReference")) {
            result.priorityReferences[e.attribute(QStringLiteral("name")).trimmed()] = splitElectrodes(e.text());
        } else if (tag == QLatin1String("Group")) {
            MontageGroupSpec g;
            // Lower case here is what lets buildPlan compare the type with "bipolar" and
            // "referential" directly.
            g.type = e.attribute(QStringLiteral("Type")).toLower();
            g.reference = e.attribute(QStringLiteral("Reference")).trimmed();
            g.color = e.attribute(QStringLiteral("Color"));
            g.electrodeType = e.attribute(QStringLiteral("electrodeType"));
            g.electrodes = splitElectrodes(e.text());
            result.groups.push_back(g);
        }
    }
    montage = result;
    return true;
}

namespace {

// Expects "r,g,b" with each part from 0 to 255, such as "255,128,0"; anything else gives an
// invalid QColor, which can be told apart by isValid().
QColor parseColor(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return QColor();
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        rgb[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || rgb[i] < 0 || rgb[i] > 255)
            return QColor();
    }
    return QColor(rgb[0], rgb[1], rgb[2]);
}

}  // namespace

// Electrodes the recording lacks drop only the derivations that need them; the call fails when no
// derivation is left, and plan is then unchanged. A group that is not bipolar resolves its
// reference in a fixed order: none, a named average, a named priority list, and last a single
// electrode of that name.
bool buildPlan(const ParsedMontage &montage, const std::vector<QString> &recordedLabels, MontagePlan &plan,
               QString &error)
{
    // Electrode name (upper case) -> recorded column; the first recorded channel of a name wins.
    std::map<QString, int> columnOf;
    for (size_t i = 0; i < recordedLabels.size(); ++i) {
        const QString full = recordedLabels[i].trimmed().toUpper();
        const QString electrode = electrodeOfLabel(recordedLabels[i]).toUpper();
        // A channel is reachable by its full label and by its electrode: "Fp1-Ref" answers to
        // FP1-REF and to FP1. emplace leaves an existing entry alone, which is what makes the
        // first channel win.
        columnOf.emplace(full, int(i));
        columnOf.emplace(electrode, int(i));
    }
    // The other name of an electrode serves only where the recording has no channel of that name
    // itself.
    for (size_t i = 0; i < recordedLabels.size(); ++i) {
        // This needs a loop of its own after the first one has ended. With T3 in column 2 and T7
        // in column 9, a merged loop would bind T7 to column 2 before its own channel was seen.
        const QString other = alternativeElectrodeName(electrodeOfLabel(recordedLabels[i]).toUpper());
        if (!other.isEmpty())
            columnOf.emplace(other, int(i));
    }
    // Gives -1 for an electrode the recording does not hold.
    const auto column = [&](const QString &name) {
        const auto it = columnOf.find(name.trimmed().toUpper());
        return it == columnOf.end() ? -1 : it->second;
    };

    MontagePlan result;
    QStringList references;
    bool allBipolar = true;
    for (const MontageGroupSpec &g : montage.groups) {
        s_channelGroup group;
        group.groupLabel = g.type == QLatin1String("referential") && !g.reference.isEmpty()
                               ? QStringLiteral("%1 / %2").arg(g.electrodeType, g.reference)
                               : g.electrodeType;
        group.groupColor = parseColor(g.color);
        group.groupText = g.electrodeType;
        const ElecType type = elecTypeOfSignalType(g.electrodeType);
        // Labels, terms and types grow together, so the n-th label counted through all groups
        // belongs to the n-th entry of terms and channelTypes. A derivation must be added through
        // here to keep them in step.
        const auto add = [&](const QString &label, std::vector<std::pair<int, float>> terms) {
            group.channelLabels.push_back(label);
            result.terms.push_back(std::move(terms));
            result.channelTypes.push_back(type);
        };
        if (g.type == QLatin1String("bipolar")) {
            // Each electrode is paired with the next: Fp1, F7, T7 gives Fp1-F7 and F7-T7. If F7 is
            // not recorded both are dropped; the gap is not bridged by Fp1-T7. Writing the bound
            // as i + 1 keeps an empty list from wrapping around below zero.
            for (size_t i = 0; i + 1 < g.electrodes.size(); ++i) {
                const int a = column(g.electrodes[i]);
                const int b = column(g.electrodes[i + 1]);
                if (a >= 0 && b >= 0)
                    add(g.electrodes[i] + QLatin1Char('-') + g.electrodes[i + 1], {{a, 1.0f}, {b, -1.0f}});
            }
        } else {
            allBipolar = false;
            references << g.reference;
            const auto average = montage.averageReferences.find(g.reference);
            const auto priority = montage.priorityReferences.find(g.reference);
            std::vector<int> averageColumns;
            int averageSignal = 0;  // source index of the group's average once formed (negative)
            if (average != montage.averageReferences.end()) {
                for (const QString &e : average->second) {
                    const int c = column(e);
                    // Two listed names can lead to one column, as T3 and T7 do where only one is
                    // recorded; without this check that channel would weigh double in the average.
                    if (c >= 0 && std::find(averageColumns.begin(), averageColumns.end(), c) == averageColumns.end())
                        averageColumns.push_back(c);
                }
            }
            for (const QString &e : g.electrodes) {
                const int a = column(e);
                if (a < 0)
                    continue;
                if (g.reference.isEmpty()) {
                    // Without a reference the channel is shown as recorded, under its recorded
                    // label rather than the montage's name for it.
                    add(recordedLabels[size_t(a)], {{a, 1.0f}});
                } else if (average != montage.averageReferences.end()) {
                    if (averageColumns.empty())
                        continue;
                    // The average is formed at the first electrode that needs it and shared by the
                    // rest of the group, so apply sums it once per block instead of once per
                    // derivation. A group with no recorded electrode adds no shared signal.
                    if (averageSignal == 0) {
                        std::vector<std::pair<int, float>> mean;
                        const float w = 1.0f / float(averageColumns.size());
                        for (int c : averageColumns)
                            mean.push_back({c, w});
                        result.sharedSignals.push_back(std::move(mean));
                        // The index is taken after the push, so the first shared signal is -1 and
                        // the second -2; 0 stays free to mean "not formed yet". apply turns it
                        // back with -index - 1.
                        averageSignal = -int(result.sharedSignals.size());
                    }
                    add(e + QLatin1Char('-') + g.reference, {{a, 1.0f}, {averageSignal, -1.0f}});
                } else if (priority != montage.priorityReferences.end()) {
                    // The first recorded electrode of the list that is not the electrode itself:
                    // with the list A1, A2, the electrode A1 is referred to A2. If none qualifies,
                    // the derivation is left out.
                    int r = -1;
                    for (const QString &p : priority->second) {
                        const int c = column(p);
                        if (c >= 0 && c != a) {
                            r = c;
                            break;
                        }
                    }
                    if (r >= 0)
                        add(e + QLatin1Char('-') + g.reference, {{a, 1.0f}, {r, -1.0f}});
                } else {
                    // An electrode referred to itself would be a flat line, so it gets no
                    // derivation.
                    const int r = column(g.reference);
                    if (r >= 0 && r != a)
                        add(e + QLatin1Char('-') + g.reference, {{a, 1.0f}, {r, -1.0f}});
                }
            }
        }
        // A group without labels added no terms either, so leaving it out does not shift the later
        // channels.
        if (!group.channelLabels.empty())
            result.channelSetup.channelGroups.push_back(group);
    }
    if (result.terms.empty()) {
        error = QStringLiteral("Montage \"%1\": the recording holds none of its derivations").arg(montage.name);
        return false;
    }
    references.removeDuplicates();
    // A montage's chains are drawn in the colours the montage gives them.
    result.channelSetup.setupFlags = 1;
    // A single name is given only when it holds for the whole montage: groups referred to Cz and
    // to A1, or a bipolar group beside a referential one, give "Unknown". A group without a
    // reference counts as an empty name and has the same effect.
    if (allBipolar)
        result.channelSetup.referenceLabel = QStringLiteral("BIPOLAR");
    else if (references.size() == 1 && !references.first().isEmpty() && !montage.groups.empty()
             && std::all_of(montage.groups.begin(), montage.groups.end(),
                            [](const MontageGroupSpec &g) { return g.type != QLatin1String("bipolar"); }))
        result.channelSetup.referenceLabel = references.first();
    else
        result.channelSetup.referenceLabel = QStringLiteral("Unknown");
    plan = std::move(result);
    return true;
}

// Appends recorded channels that are not EEG and that the plan does not use yet, each as a copy of
// its column with weight 1. The labels of recorded, counted through its groups, must follow the
// order of the recorded columns, as the count is the column index. Derivations already in the plan
// keep their positions.
void keepNonEegChannels(const s_channelSetup &recorded, const std::vector<ElecType> &recordedTypes, MontagePlan &plan)
{
    std::vector<bool> used;
    const auto markUsed = [&used](const std::vector<std::vector<std::pair<int, float>>> &sums) {
        for (const auto &terms : sums)
            for (const auto &term : terms)
                if (term.first >= 0) {
                    // The list reaches only to the highest column in use, which is why the test
                    // below checks its size first. Negative indices are skipped here; the columns
                    // behind them are marked through sharedSignals.
                    if (used.size() <= size_t(term.first))
                        used.resize(size_t(term.first) + 1, false);
                    used[size_t(term.first)] = true;
                }
    };
    markUsed(plan.terms);
    markUsed(plan.sharedSignals);
    size_t column = 0;
    for (const s_channelGroup &g : recorded.channelGroups) {
        s_channelGroup kept;
        kept.groupLabel = g.groupLabel;
        kept.groupText = g.groupText;
        // Without colours of its own (the recording's set-up draws by label) a kept channel is
        // drawn in the grey the labels of such channels get.
        kept.groupColor = recorded.setupFlags == 1 && g.groupColor.isValid() ? g.groupColor : QColor(Qt::darkGray);
        for (const QString &label : g.channelLabels) {
            // Counted before any channel is skipped, otherwise the columns after a skipped one
            // would be off by one.
            const size_t c = column++;
            if (c >= recordedTypes.size() || recordedTypes[c] == ELEC_EEG || (c < used.size() && used[c]))
                continue;
            kept.channelLabels.push_back(label);
            plan.terms.push_back({{int(c), 1.0f}});
            plan.channelTypes.push_back(recordedTypes[c]);
        }
        if (!kept.channelLabels.empty())
            plan.channelSetup.channelGroups.push_back(kept);
    }
}

// out must be another matrix than in, as its channels are written while in is still being read.
// The block may have fewer columns than the plan expects: terms beyond them are left out.
void apply(const MontagePlan &plan, const ublas_matrix_fc &in, ublas_matrix_fc &out)
{
    const size_t rows = in.size1();
    const size_t columns = in.size2();
    // Column-major: each channel is one contiguous run of samples.
    const float *src = in.data().begin();
    const auto accumulate = [&](float *o, const float *s, float w) {
        for (size_t r = 0; r < rows; ++r)
            o[r] += w * s[r];
    };
    const auto assign = [&](float *o, const float *s, float w) {
        for (size_t r = 0; r < rows; ++r)
            o[r] = w * s[r];
    };
    // The scratch belongs to the plan and keeps its memory from block to block, so calls with the
    // same plan must not overlap.
    std::vector<float> &shared = plan.sharedScratch;
    // Zeroed for each block because the sums below are added onto it.
    shared.assign(plan.sharedSignals.size() * rows, 0.0f);
    for (size_t k = 0; k < plan.sharedSignals.size(); ++k) {
        float *o = shared.data() + k * rows;
        for (const auto &term : plan.sharedSignals[k])
            if (size_t(term.first) < columns)
                accumulate(o, src + size_t(term.first) * rows, term.second);
        // A shared signal is an average: at a sample missing (NaN) on some of its electrodes it
        // is the average of those recorded there, so that one missing electrode leaves only its
        // own derivation missing; a sample missing on all of them stays NaN.
        for (size_t r = 0; r < rows; ++r) {
            if (!std::isnan(o[r]))
                continue;
            // Scales the sum of the recorded electrodes up to the full weight. With four
            // electrodes at 0.25 and the values 10, 20, 30 and NaN, sum is 15, weight 1 and
            // present 0.75, which gives 20, the mean of the three.
            double sum = 0.0, weight = 0.0, present = 0.0;
            for (const auto &term : plan.sharedSignals[k]) {
                if (size_t(term.first) >= columns)
                    continue;
                weight += term.second;
                const float v = src[size_t(term.first) * rows + r];
                if (!std::isnan(v)) {
                    sum += double(term.second) * double(v);
                    present += term.second;
                }
            }
            if (present != 0.0)
                o[r] = float(sum * weight / present);
        }
    }
    // Gives the samples behind a term's index, or null where the block or the plan has no such
    // signal.
    const auto source = [&](int index) -> const float * {
        if (index < 0)
            return size_t(-index - 1) < plan.sharedSignals.size() ? shared.data() + size_t(-index - 1) * rows : nullptr;
        return size_t(index) < columns ? src + size_t(index) * rows : nullptr;
    };

    // The old content is not kept or cleared, which is fine since each output channel is fully
    // written below.
    if (out.size1() != rows || out.size2() != plan.terms.size())
        out.resize(rows, plan.terms.size(), false);
    float *dst = out.data().begin();
    for (size_t ch = 0; ch < plan.terms.size(); ++ch) {
        float *o = dst + ch * rows;
        bool written = false;
        for (const auto &term : plan.terms[ch]) {
            const float *s = source(term.first);
            if (!s)
                continue;
            // The first term overwrites and the later ones add, so whatever out held before does
            // not enter the result and no clearing pass is needed.
            if (written)
                accumulate(o, s, term.second);
            else
                assign(o, s, term.second);
            written = true;
        }
        // A channel none of whose sources exist in this block becomes a flat zero line.
        if (!written)
            std::fill(o, o + rows, 0.0f);
    }
}

}  // namespace MontageEngine
