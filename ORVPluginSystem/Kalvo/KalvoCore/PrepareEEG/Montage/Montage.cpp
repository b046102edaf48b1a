/*
 * Turns the channel labels of a recording and an XML montage description into matrices that map
 * electrodes to channels. setRecordedMontage comes first: it reads the channel prefixes, builds
 * the electrode list and fills Mrec and its pseudo-inverse. setOutputMontage then reads or
 * generates a document, resolves its groups and references against that list, builds a matrix row
 * per output channel and drops rows the recording cannot supply. The result is stored by name in
 * mapOutputMontages, where the getters look it up. Columns of the recorded and output matrices
 * follow the order of vElectrodes_rec.
 */
#include "Montage.h"

#include "ApplicationSubPath.h"
#include "ORVXMLValidator.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <algorithm>

// Static, so one list serves the name matching of all Montage objects: a set-up on one object
// changes how names compare on the others. While it is empty, normalising a name just takes out
// its blanks.
QStringList Montage::s_channelPrefixes;

namespace {

// This name is reserved for the recorded montage in any letter case. setOutputMontage leaves it
// alone, so no entry of mapOutputMontages is stored under it.
bool isRecordingName(const QString &name)
{
    return name.compare(QLatin1String("recording"), Qt::CaseInsensitive) == 0;
}

// The run of digits that ends `name` (empty when it ends otherwise) and the text before it.
void splitLabelNumber(const QString &name, QString &prefix, QString &digits)
{
    // isDigit also accepts decimal digits of other scripts, so the run can hold characters that
    // labelNumberValue then rejects. "LA12" gives "LA" and "12"; a name of digits alone gives an
    // empty prefix.
    int at = name.size();
    while (at > 0 && name.at(at - 1).isDigit())
        --at;
    prefix = name.left(at);
    digits = name.mid(at);
}

bool endsInDigit(const QString &name)
{
    // The empty check has to come first, because size() - 1 would otherwise be index -1.
    return !name.isEmpty() && name.at(name.size() - 1).isDigit();
}

// A label number as its decimal digits without leading zeros (empty for 0), so that numbers of any
// length compare and count on without overflow. False for a digit other than 0-9; the number
// then counts as 0.
bool labelNumberValue(const QString &digits, QString &value)
{
    // Cleared up front so that a rejected number leaves the empty value that stands for 0. "007"
    // becomes "7" and "000" becomes "".
    value.clear();
    int at = 0;
    while (at < digits.size() && digits.at(at) == QLatin1Char('0'))
        ++at;
    for (int i = at; i < digits.size(); ++i)
        if (digits.at(i) < QLatin1Char('0') || digits.at(i) > QLatin1Char('9'))
            return false;
    value = digits.mid(at);
    return true;
}

// -1, 0 or 1 as the number of `a` is below, equal to or above that of `b` (both from labelNumberValue).
int compareLabelNumbers(const QString &a, const QString &b)
{
    // Without leading zeros the longer number is the larger one, so 9 is below 10 by length, where
    // a plain text comparison would put "10" first. The empty value for 0 is shorter than the
    // others and so sorts below them.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int byDigits = QString::compare(a, b, Qt::CaseSensitive);
    return byDigits < 0 ? -1 : byDigits > 0 ? 1 : 0;
}

// The number after `value` (from labelNumberValue), in the same form.
QString nextLabelNumber(QString value)
{
    // Trailing nines turn into zeros and the digit before them goes up by one: 199 becomes 200. A
    // value of nines alone, or the empty value for 0, ends with at == 0 and gets a leading 1: 99
    // becomes 100 and empty becomes "1".
    int at = value.size();
    while (at > 0 && value.at(at - 1) == QLatin1Char('9'))
        value[--at] = QLatin1Char('0');
    if (at == 0)
        return QLatin1Char('1') + value;
    value[at - 1] = QChar(value.at(at - 1).unicode() + 1);
    return value;
}

// The direct children of MontageGroups named `element`, in document order.
std::vector<QDomElement> groupChildren(QDomNode &root, const QString &element)
{
    std::vector<QDomElement> children;
    // A document without MontageGroups gives an empty list, so the fill methods see no references
    // and no groups instead of an error.
    const QDomElement groups = root.firstChildElement(QStringLiteral("MontageGroups"));
    if (groups.isNull())
        return children;
    for (QDomElement e = groups.firstChildElement(element); !e.isNull(); e = e.nextSiblingElement(element))
        children.push_back(e);
    return children;
}

// Electrode names of a document list: split at commas and white space, each normalised.
std::vector<QString> documentNames(const QString &text)
{
    // A semicolon does not separate names here, unlike in splitElectrodeNames. The split must come
    // before normalising, which removes blanks and would join "F3 C3" into one name.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    std::vector<QString> names;
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        QString normalised;
        Montage::normalizeElectrodeName(part, normalised);
        if (!normalised.isEmpty())
            names.push_back(normalised);
    }
    return names;
}

}  // namespace

// --- electrode names -----------------------------------------------------------------------------

void Montage::normalizeElectrodeName(QString name, QString &normalised)
{
    // The name is a copy, so a caller may pass the same string as input and output, as
    // matchElectrodeNames does.
    name = name.trimmed();
    name.remove(QLatin1Char(' '));
    // Prefixes are tried in list order, each on what the earlier ones left. The test looks at the
    // two ends of the name, but the removal takes out every occurrence, also one in the middle.
    // With "EEG" in the list, "eeg Fp1" becomes "Fp1".
    for (const QString &prefix : s_channelPrefixes) {
        if (name.trimmed().endsWith(prefix, Qt::CaseInsensitive) || name.startsWith(prefix, Qt::CaseInsensitive))
            name.remove(prefix, Qt::CaseInsensitive);
    }
    normalised = name;
}

// Blank text gives one empty name, while text made of separators alone gives none. A caller that
// collects names has to drop the empty one, as buildElectrodeList does.
void Montage::splitElectrodeNames(QString text, std::vector<QString> &names)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    names.clear();
    text = text.trimmed();
    if (text.isEmpty()) {
        names.emplace_back();
        return;
    }
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts))
        names.push_back(part);
}

// Normalising the whole text removes its blanks, so commas, semicolons, tabs and line breaks are
// what still separates names. Each part is normalised again because the first pass looks at the
// ends of the whole text: in "F3,EEG F4" the prefix shows up at an edge after the split. Upper
// case lets the set merge spellings that differ in case.
void Montage::addElectrodeNames(const QString &text, std::set<QString> &names)
{
    QString normalised;
    normalizeElectrodeName(text.toUpper(), normalised);
    std::vector<QString> parts;
    splitElectrodeNames(normalised, parts);
    for (const QString &part : parts) {
        QString name;
        normalizeElectrodeName(part, name);
        names.insert(name);
    }
}

std::vector<QString> Montage::buildElectrodeList(const std::vector<QString> &labels,
                                                 const std::vector<QString> &references)
{
    // The set drops duplicates and sorts, so the column order of the matrices depends on the names
    // and not on the order of the channels. An empty string sorts first, which is why a look at
    // the front is enough to remove it.
    std::set<QString> names;
    for (const QString &label : labels)
        addElectrodeNames(label, names);
    for (const QString &reference : references)
        addElectrodeNames(reference, names);
    std::vector<QString> list(names.begin(), names.end());
    if (!list.empty() && list.front().isEmpty())
        list.erase(list.begin());
    return list;
}

// Names are compared in normalised form and without regard to case, but pairs are keyed by the
// spelling B came with. The two outputs are parallel: indexA[k] and indexB[k] belong together.
void Montage::matchElectrodeNames(std::vector<QString> A, std::vector<QString> B, std::vector<int> &indexA,
                                  std::vector<int> &indexB)
{
    for (QString &a : A)
        normalizeElectrodeName(a, a);
    std::vector<QString> normalisedB(B.size());
    for (size_t b = 0; b < B.size(); ++b)
        normalizeElectrodeName(B[b], normalisedB[b]);
    // One pair per spelling of a name of B: a later match of the same spelling replaces it.
    std::map<QString, std::pair<int, int>> bySpelling;
    // Indices of A that already have a pair. They keep two spellings in B, such as "c3" and "C3",
    // from both taking the same entry of A: the first gets it and the second stays unpaired. The
    // set must change together with bySpelling, or an index released by a replaced pair would stay
    // blocked.
    std::set<int> usedA;
    for (size_t a = 0; a < A.size(); ++a) {
        for (size_t b = 0; b < B.size(); ++b) {
            if (A[a].compare(normalisedB[b], Qt::CaseInsensitive) != 0)
                continue;
            auto known = bySpelling.find(B[b]);
            if (known != bySpelling.end()) {
                usedA.erase(known->second.first);
                known->second = {int(a), int(b)};
                usedA.insert(int(a));
            } else if (!usedA.count(int(a))) {
                bySpelling.emplace(B[b], std::make_pair(int(a), int(b)));
                usedA.insert(int(a));
            }
        }
    }
    std::vector<std::pair<int, int>> pairs;
    for (const auto &item : bySpelling)
        pairs.push_back(item.second);
    // The map yields pairs in order of spelling; sorting puts them in order of A.
    // fillPriorityRefArray depends on this to find the electrode listed first.
    std::sort(pairs.begin(), pairs.end());
    indexA.clear();
    indexB.clear();
    for (const auto &p : pairs) {
        indexA.push_back(p.first);
        indexB.push_back(p.second);
    }
}

// One name means one spelling, hence at most one pair: indices ends up with one entry or none.
void Montage::findElectrodeIndices(const std::vector<QString> &electrodes, QString name, std::vector<int> &indices)
{
    std::vector<int> unused;
    matchElectrodeNames(electrodes, {name}, indices, unused);
}

// Puts LA2 before LA10, where plain text order would not. Different prefixes are compared as text
// with case. Behind equal prefixes a name without a number is neither below nor above the others,
// so L and L1 do not order.
bool Montage::lessByLabelNumber(const QString &a, const QString &b)
{
    QString prefixA, digitsA, prefixB, digitsB;
    splitLabelNumber(a, prefixA, digitsA);
    splitLabelNumber(b, prefixB, digitsB);
    const int byPrefix = QString::compare(prefixA, prefixB, Qt::CaseSensitive);
    if (byPrefix != 0)
        return byPrefix < 0;
    if (digitsA.isEmpty() || digitsB.isEmpty())
        return false;
    QString valueA, valueB;
    // The return value is not needed here: a number that is rejected sorts as 0, and
    // makeTrelmmontage does its own check through numberOf.
    labelNumberValue(digitsA, valueA);
    labelNumberValue(digitsB, valueB);
    return compareLabelNumbers(valueA, valueB) < 0;
}

// --- recorded montage ----------------------------------------------------------------------------

int Montage::setRecordedMontage(std::vector<QString> &labels, std::vector<QString> &references)
{
    vLabels_rec = labels;
    vReferences_rec = references;
    // A channel without a reference text has none.
    vReferences_rec.resize(vLabels_rec.size());

    // The prefixes must be in place before the electrode list is built, since normalising the
    // names uses them. If the file cannot be opened, the list from an earlier set-up stays in
    // force and the work goes on with a warning.
    QFile prefixFile(resolveApplicationSubPath(QStringLiteral("/Resources/")) + QStringLiteral("channelPrefix.txt"));
    if (prefixFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // The file's list replaces the one read before, so repeated set-ups never apply a
        // prefix twice.
        QStringList prefixes;
        for (const QString &line : QString::fromUtf8(prefixFile.readAll()).split(QLatin1Char('\n'))) {
            const QString prefix = line.trimmed();
            if (!prefix.isEmpty())
                prefixes << prefix;
        }
        s_channelPrefixes = prefixes;
    } else {
        qWarning().noquote()
            << "Montage::setRecordedMontag - file 'channelPrefix.txt' does not exist. It will be not evaluated.";
    }

    vElectrodes_rec = buildElectrodeList(vLabels_rec, vReferences_rec);
    const int channels = int(vLabels_rec.size());
    const int electrodes = int(vElectrodes_rec.size());
    // A row per channel and a column per electrode, with +1 for the electrode of the label and -1
    // for that of the reference, so a channel F3 against A1 reads F3 - A1. findElectrodeIndices
    // yields at most one index, so the divisions below divide by 1. A blank reference finds no
    // column and the +1 stands alone.
    Mrec = Eigen::MatrixXd::Zero(channels, electrodes);
    for (int i = 0; i < channels; ++i) {
        std::vector<int> positive, negative;
        findElectrodeIndices(vElectrodes_rec, vLabels_rec[size_t(i)], positive);
        findElectrodeIndices(vElectrodes_rec, vReferences_rec[size_t(i)], negative);
        for (int e : positive)
            Mrec(i, e) += 1.0 / double(positive.size());
        for (int e : negative)
            Mrec(i, e) -= 1.0 / double(negative.size());
    }
    // The small diagonal term keeps the matrix invertible when channels repeat or depend on each
    // other; two identical channels would make it singular otherwise. For a single channel A - B,
    // gram is 2.000001 and MrecPinv is about 0.5 and -0.5.
    const Eigen::MatrixXd gram = Mrec * Mrec.transpose() + 1e-6 * Eigen::MatrixXd::Identity(channels, channels);
    // Without channels there is nothing to invert; a matrix with zero columns still has the shape
    // that the product with Mrec needs.
    MrecPinv = channels > 0 ? Eigen::MatrixXd(Mrec.transpose() * gram.partialPivLu().inverse())
                            : Eigen::MatrixXd::Zero(electrodes, 0);
    return 0;
}

// --- the montage document ------------------------------------------------------------------------

int Montage::readMontageFile(QString xsdFolder, QString montage, QString montageName, QDomNode &root, QString &error)
{
    // An empty folder means the current directory. The schema is looked for before the montage, so
    // its absence fails the call even for a document passed as text.
    const QString schema = (xsdFolder.isEmpty() ? QStringLiteral(".") : xsdFolder) + QStringLiteral("/Montage.xsd");
    // The failures below return through here, giving -2 with the text in error. Validation
    // failures pass false for log, so their text reaches the caller through error alone.
    auto fail = [&error](const QString &text, bool log) {
        error = text;
        if (log)
            qCritical().noquote() << text;
        return -2;
    };
    if (!QFileInfo::exists(schema))
        return fail(QStringLiteral("readMontageFile(): could not find \"") + schema + QStringLiteral("\"."), true);

    // The argument holds either the document itself or the folder of its file. Trimming comes
    // first because the test below needs "<?xml" at the very start.
    montage = montage.trimmed();
    QByteArray bytes;
    QString filePath;
    const bool isText = montage.startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive);
    if (isText) {
        bytes = montage.toUtf8();
    } else {
        // Trailing separators are cut so that "dir" and "dir/" lead to the same path.
        QString folder = montage;
        while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
            folder.chop(1);
        filePath = folder + QLatin1Char('/') + montageName + QStringLiteral(".xml");
        // A montage name names a file in the folder itself, never one elsewhere.
        const bool plainName = !montageName.contains(QLatin1Char('/')) && !montageName.contains(QLatin1Char('\\')) &&
                               !montageName.contains(QLatin1String(".."));
        if (!plainName || !QFileInfo::exists(filePath))
            return fail(QStringLiteral("readMontageFile(): could not find montage file  \"") + filePath +
                            QStringLiteral("\"."),
                        true);
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("readMontageFile(): could not open montage file  \"") + filePath +
                            QStringLiteral("\"."),
                        true);
        bytes = file.readAll();
        // readAll also returns an empty array when reading fails, so this catches a read error as
        // well as an empty file.
        if (bytes.isEmpty())
            return fail(QStringLiteral("readMontageFile(): montage file  \"") + filePath + QStringLiteral("\" is empty."),
                        true);
    }

    if (ORVXMLValidator().validateXMLfile(bytes, schema) != 0) {
        // A document passed as text has no path to name, so the message quotes its first 80
        // characters.
        if (isText) {
            const QString shown = montage.size() > 80 ? montage.left(80) + QStringLiteral(" ...") : montage;
            return fail(QStringLiteral("readMontageFile(): validation of montage string \"") + shown +
                            QStringLiteral("\" by \"") + schema + QStringLiteral("\" failed."),
                        false);
        }
        return fail(QStringLiteral("readMontageFile(): validation of \"") + filePath + QStringLiteral("\" by \"") +
                        schema + QStringLiteral("\" failed."),
                    false);
    }

    QDomDocument document;
    QString message;
    // The false turns namespace processing off: elements and attributes are found by their names
    // as written, a namespace prefix included.
    if (!document.setContent(bytes, false, &message))
        return fail(QStringLiteral("readMontageFile(): failed to parse xml file \"") + filePath +
                        QStringLiteral("\". Error: ") + message,
                    true);
    root = document.documentElement();
    return 0;
}

// Keeps the order of the document, on which bipolar chains depend. If C3 was not recorded,
// "F3,C3,P3" becomes F3 and P3 and later gives the single channel F3 - P3. Names keep the
// document's spelling, and repeated names stay repeated.
std::vector<QString> Montage::recordedNamesOf(const QString &text) const
{
    std::vector<QString> kept;
    for (const QString &name : documentNames(text)) {
        const bool recorded = std::any_of(vElectrodes_rec.begin(), vElectrodes_rec.end(), [&name](const QString &e) {
            return e.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (recorded)
            kept.push_back(name);
    }
    return kept;
}

// channelCount predicts how many rows fillOutputMontage will fill. That method sizes its matrix by
// it and compares at the end, so the counting here and the loops there must change together. On
// failure the outputs are left partly filled.
int Montage::fillMontageGroupArray(QDomNode &root, std::vector<s_Group> &groups, int &channelCount, QString &error)
{
    groups.clear();
    channelCount = 0;
    for (const QDomElement &element : groupChildren(root, QStringLiteral("Group"))) {
        s_Group group;
        group.vElectrodes = recordedNamesOf(element.text());
        const QString type = element.attribute(QStringLiteral("Type"));
        if (type.compare(QLatin1String("referential"), Qt::CaseInsensitive) == 0) {
            group.groupType = 1;
            group.reference = element.attribute(QStringLiteral("Reference"));
            channelCount += int(group.vElectrodes.size());
        } else if (type.compare(QLatin1String("bipolar"), Qt::CaseInsensitive) == 0) {
            group.groupType = 0;
            // A chain of n electrodes has n - 1 neighbouring pairs, so four give three channels.
            // The guard keeps an empty group from counting as -1.
            if (group.vElectrodes.size() >= 2)
                channelCount += int(group.vElectrodes.size()) - 1;
        } else {
            error = QStringLiteral("fillMontageGroupArray(): unknown montage group type: \"") + type;
            qCritical().noquote() << error;
            return -1;
        }
        group.electrodeType = element.attribute(QStringLiteral("electrodeType"));
        const QStringList colour = element.attribute(QStringLiteral("Color")).split(QLatin1Char(','));
        // A missing Color attribute splits into one empty part and therefore fails here too.
        // Within three parts, text that is no decimal number becomes 0 without an error.
        if (colour.size() != 3) {
            error = QStringLiteral("fillMontageGroupArray(): Error - found invalid RGB Color Value in XML file.");
            qCritical().noquote() << error;
            return -1;
        }
        group.red = colour[0].trimmed().toInt(nullptr, 10);
        group.green = colour[1].trimmed().toInt(nullptr, 10);
        group.blue = colour[2].trimmed().toInt(nullptr, 10);
        groups.push_back(group);
    }
    return 0;
}

// The recorded list goes first into the match, so vElectrodeIdx comes out in ascending column
// order and the label lists the names in that same order, for example "CAVG(F3;F4)". An electrode
// listed twice still forms one pair and is not weighted twice.
int Montage::fillAverageRefArray(QDomNode &root, std::map<QString, s_AverageReferenceElement> &references,
                                 QString &error)
{
    references.clear();
    for (const QDomElement &element : groupChildren(root, QStringLiteral("AverageReference"))) {
        const std::vector<QString> names = documentNames(element.text());
        std::vector<int> electrodeIdx, nameIdx;
        matchElectrodeNames(vElectrodes_rec, names, electrodeIdx, nameIdx);
        // Skipping comes before the name check, so a reference without a recorded electrode does
        // not claim its name and a later element of that name can still be used. Among usable
        // elements of the same name the first one wins.
        if (electrodeIdx.empty())
            continue;
        const QString name = element.attribute(QStringLiteral("name"));
        if (references.count(name))
            continue;
        QStringList matched;
        for (int n : nameIdx)
            matched << names[size_t(n)];
        s_AverageReferenceElement reference;
        reference.label = name + QLatin1Char('(') + matched.join(QLatin1Char(';')) + QLatin1Char(')');
        reference.vElectrodeIdx = electrodeIdx;
        references.emplace(name, reference);
    }
    return 0;
}

// Here the document's names go first into the match, so the pairs follow the order of the list and
// the front one is the preferred electrode that was recorded. With "Cz,Pz" and a recording without
// Cz, the reference is Pz.
int Montage::fillPriorityRefArray(QDomNode &root, std::map<QString, s_PriorityReference> &references, QString &error)
{
    references.clear();
    for (const QDomElement &element : groupChildren(root, QStringLiteral("PriorityReference"))) {
        const std::vector<QString> names = documentNames(element.text());
        std::vector<int> nameIdx, electrodeIdx;
        matchElectrodeNames(names, vElectrodes_rec, nameIdx, electrodeIdx);
        if (nameIdx.empty())
            continue;
        const QString name = element.attribute(QStringLiteral("name"));
        if (references.count(name))
            continue;
        s_PriorityReference reference;
        reference.electrode = names[size_t(nameIdx.front())];
        const auto found =
            std::find_if(vElectrodes_rec.begin(), vElectrodes_rec.end(), [&reference](const QString &e) {
                return e.compare(reference.electrode, Qt::CaseInsensitive) == 0;
            });
        // The match above compared normalised names, while this search takes the recorded name as
        // it stands, so it fails if the two forms differ. This -3 is a parse failure:
        // setOutputMontage returns it without storing a montage.
        if (found == vElectrodes_rec.end()) {
            error = QStringLiteral("fillPriorityRefArray(): internal error. Priority-electrode \"") + reference.electrode +
                    QStringLiteral("\" not found in the recorded montage.");
            qCritical().noquote() << error;
            return -3;
        }
        reference.electrodeIdx = int(found - vElectrodes_rec.begin());
        references.emplace(name, reference);
    }
    return 0;
}

// --- output montages -----------------------------------------------------------------------------

int Montage::addElectrodeToOutputMontage(e_Polarity polarity, s_Group &group, int groupIndex, int electrodeIndex,
                                         int channelIndex, s_OutputMontage &outputMontage, QString &error)
{
    // The row and both label slots for channelIndex must already exist; fillOutputMontage sizes
    // them before its first call. electrodeIndex counts within the group, while the index found
    // below is a matrix column.
    const QString name = group.vElectrodes[size_t(electrodeIndex)];
    std::vector<int> indices;
    findElectrodeIndices(vElectrodes_rec, name, indices);
    if (indices.size() != 1) {
        error = indices.empty() ? name +
                                      QStringLiteral(" electrode found in the output montage definition but it does "
                                                     "not exists in the recorded montage. Group #") +
                                      QString::number(groupIndex) + QLatin1Char('.')
                                : QStringLiteral("Internal error. Illegal electrode name \"") + name +
                                      QStringLiteral("\" in group #") + QString::number(groupIndex) + QLatin1Char('.');
        qCritical().noquote() << error;
        return -1;
    }
    if (polarity == positive) {
        // Adding instead of assigning lets both polarities meet in one column: a bipolar pair that
        // names the same electrode twice gives 1 - 1 = 0.
        outputMontage.Mout(channelIndex, indices.front()) += 1.0;
        outputMontage.vLabelsPos_out[size_t(channelIndex)] = name;
    } else {
        outputMontage.Mout(channelIndex, indices.front()) -= 1.0;
        outputMontage.vLabelsRef_out[size_t(channelIndex)] = name;
    }
    return 0;
}

// channelCount goes in as the sum from fillMontageGroupArray and comes out reduced by the groups
// whose reference is unknown. The result is -1 for a failure and -3 when no channel is left.
int Montage::fillOutputMontage(std::vector<s_Group> &groups, int &channelCount,
                               const std::map<QString, s_AverageReferenceElement> &averageReferences,
                               const std::map<QString, s_PriorityReference> &priorityReferences,
                               s_OutputMontage &outputMontage, QString &error)
{
    outputMontage.Mout = Eigen::MatrixXd::Zero(channelCount, Eigen::Index(vElectrodes_rec.size()));
    outputMontage.vLabelsPos_out.assign(size_t(channelCount), QString());
    outputMontage.vLabelsRef_out.assign(size_t(channelCount), QString());
    int channel = -1;
    auto addFailed = [&error]() {
        qCritical().noquote()
            << "Call to Montage::addElectrodeToOutputMontage() from Montage::fillOutputMontage()failed. Logical error.";
        return -1;
    };
    for (size_t g = 0; g < groups.size(); ++g) {
        s_Group &group = groups[g];
        group.vChannels_out.clear();
        const int count = int(group.vElectrodes.size());
        if (group.groupType == 0) {
            // Neighbours form the channels: A, B, C gives A - B and B - C. A group with one
            // electrode or none does not enter the loop.
            for (int j = 0; j + 1 < count; ++j) {
                ++channel;
                if (addElectrodeToOutputMontage(positive, group, int(g), j, channel, outputMontage, error) != 0 ||
                    addElectrodeToOutputMontage(negative, group, int(g), j + 1, channel, outputMontage, error) != 0)
                    return addFailed();
                group.vChannels_out.push_back(channel);
            }
            continue;
        }
        // Referential: the reference's electrodes with their weights, and its label.
        std::vector<std::pair<int, double>> weights;
        QString referenceLabel;
        // A referential group without a reference leaves the weights empty, so its channels are
        // the plain electrodes with an empty reference label.
        if (!group.reference.isEmpty()) {
            std::vector<int> single;
            findElectrodeIndices(vElectrodes_rec, group.reference, single);
            const auto average = averageReferences.find(group.reference);
            const auto priority = priorityReferences.find(group.reference);
            // The order of these tests settles name clashes: a recorded electrode wins over an
            // average reference of the same name, and that one over a priority reference.
            if (single.size() == 1) {
                weights.emplace_back(single.front(), 1.0);
                referenceLabel = group.reference;
            } else if (average != averageReferences.end()) {
                // The weights add up to 1, so each channel row adds up to 0. With four electrodes
                // in the average, the channel of one of them has 1 - 0.25 = 0.75 in its own column
                // and -0.25 in the other three.
                for (int e : average->second.vElectrodeIdx)
                    weights.emplace_back(e, 1.0 / double(average->second.vElectrodeIdx.size()));
                referenceLabel = average->second.label;
            } else if (priority != priorityReferences.end()) {
                weights.emplace_back(priority->second.electrodeIdx, 1.0);
                referenceLabel = priority->second.electrode;
            } else {
                // A group with an unknown reference is left out without an error. Its channels
                // were counted beforehand and are taken off again, while channel stays put so that
                // the rows have no gap. If three of six channels drop out this way, rows 0 to 2
                // are the ones filled.
                channelCount -= count;
                continue;
            }
        }
        for (int j = 0; j < count; ++j) {
            ++channel;
            if (addElectrodeToOutputMontage(positive, group, int(g), j, channel, outputMontage, error) != 0)
                return addFailed();
            outputMontage.vLabelsRef_out[size_t(channel)] = referenceLabel;
            for (const auto &w : weights)
                outputMontage.Mout(channel, w.first) -= w.second;
            group.vChannels_out.push_back(channel);
        }
    }
    // Cuts the rows that were reserved for skipped groups. conservativeResize keeps the values
    // already filled in, which a plain resize does not promise.
    outputMontage.Mout.conservativeResize(channelCount, outputMontage.Mout.cols());
    outputMontage.vLabelsPos_out.resize(size_t(channelCount));
    outputMontage.vLabelsRef_out.resize(size_t(channelCount));
    if (channelCount != channel + 1) {
        error = QStringLiteral("fillOutputMontage(): internal error (channel count mismatch)");
        qCritical().noquote() << error;
        return -1;
    }
    if (channelCount == 0) {
        error = QStringLiteral("fillOutputMontage(): applying this montage removes all channels");
        return -3;
    }
    return 0;
}

// Drops channels that cannot be computed from the recorded ones. vGroups_out must be filled before
// the call, since its channel numbers are shifted along with the rows. When nothing remains the
// result is -3 and the montage passed in is already empty.
int Montage::removeInvalidChannels(s_OutputMontage &outputMontage, QString &error)
{
    auto internal = [&error](const QString &text) {
        error = text;
        qCritical().noquote() << error;
        return -1;
    };
    // M refers to the stored matrix itself and not to a copy, so its rows must be read before Mout
    // is assigned further down.
    const Eigen::MatrixXd &M = outputMontage.Mout;
    // Maps a row of electrode weights to the part of it that the recorded channels can reproduce,
    // up to the small term added in setRecordedMontage.
    const Eigen::MatrixXd projection = MrecPinv * Mrec;
    // Entry (c, c) is the squared length of what the projection leaves over of row c. If A - B is
    // the sole recorded channel, an output A - B leaves about 0 and stays, while A alone leaves 1
    // - 0.5 = 0.5, above the limit of 0.49, and goes. With A - R and B - R recorded, A - B is
    // their difference and stays.
    const Eigen::MatrixXd work3 = M * M.transpose() - (M * projection) * M.transpose();
    const QString head = QStringLiteral("Montage::removeInvalidChannels(): Internal error: work3.rows()=") +
                         QString::number(work3.rows()) + QStringLiteral(" differs from ");
    if (work3.rows() != work3.cols())
        return internal(head + QStringLiteral("work3.cols()=") + QString::number(work3.cols()));
    if (work3.rows() != Eigen::Index(outputMontage.vLabelsPos_out.size()))
        return internal(head + QStringLiteral("outputMontage.vLabelsPos_out.size()=") +
                        QString::number(outputMontage.vLabelsPos_out.size()));
    if (work3.rows() != Eigen::Index(outputMontage.vLabelsRef_out.size()))
        return internal(head + QStringLiteral("outputMontage.vLabelsRef_out.size()=") +
                        QString::number(outputMontage.vLabelsRef_out.size()));

    // One decision per channel serves labels, groups and matrix rows alike.
    std::vector<bool> removed(size_t(work3.rows()), false);
    // Runs backwards because erasing entry c moves just the entries behind it, which are already
    // decided. Going forwards, c would no longer match both work3 and the shortened label lists.
    for (Eigen::Index c = work3.rows() - 1; c >= 0; --c) {
        if (!(work3(c, c) > 0.49))
            continue;
        removed[size_t(c)] = true;
        outputMontage.vLabelsPos_out.erase(outputMontage.vLabelsPos_out.begin() + c);
        outputMontage.vLabelsRef_out.erase(outputMontage.vLabelsRef_out.begin() + c);
        for (s_OutMontageGroupInfo &group : outputMontage.vGroups_out) {
            std::vector<int> kept;
            for (int index : group.vChannels_out) {
                if (index == int(c))
                    continue;
                // Channels behind the removed one move down by one: taking out 2 turns {1, 2, 3}
                // into {1, 2}.
                kept.push_back(index > int(c) ? index - 1 : index);
            }
            group.vChannels_out = kept;
        }
    }
    if (std::none_of(removed.begin(), removed.end(), [](bool r) { return r; }))
        return 0;
    if (work3.rows() != M.rows())
        return internal(head + QStringLiteral("outputMontage.Mout.rows()=") + QString::number(M.rows()));
    // The matrix keeps its old row numbers until the loop is done, and removed uses the same
    // numbers, so the remaining rows can be copied in a single pass.
    Eigen::MatrixXd kept(Eigen::Index(std::count(removed.begin(), removed.end(), false)), M.cols());
    Eigen::Index row = 0;
    for (Eigen::Index c = 0; c < M.rows(); ++c)
        if (!removed[size_t(c)])
            kept.row(row++) = M.row(c);
    outputMontage.Mout = kept;
    if (kept.rows() == 0) {
        error = QStringLiteral("Montage::removeInvalidChannels(): all channels removed.");
        return -3;
    }
    return 0;
}

// Generates a montage document from the electrodes whose names start with L or R. The text then
// takes the same path through validation and parsing as a supplied document. If a label number
// cannot be converted, the result is -1 and document is left unchanged.
int Montage::makeTrelmmontage(std::vector<QString> electrodes, e_TrelmmontageType type, QString &document)
{
    // Insertion sort: the order only compares numbers behind equal prefixes, so it is no strict
    // weak ordering that std::sort could rely on.
    for (size_t i = 1; i < electrodes.size(); ++i)
        for (size_t j = i; j > 0 && lessByLabelNumber(electrodes[j], electrodes[j - 1]); --j)
            std::swap(electrodes[j], electrodes[j - 1]);
    std::vector<QString> kept;
    for (const QString &e : electrodes) {
        const QChar first = e.isEmpty() ? QChar() : e.at(0);
        if (first == QLatin1Char('L') || first == QLatin1Char('l') || first == QLatin1Char('R') ||
            first == QLatin1Char('r'))
            kept.push_back(e);
    }

    // A bad number sets this flag instead of ending the loop, so further bad names can be logged
    // too before the method gives up.
    bool converted = true;
    auto numberOf = [&converted](const QString &name) {
        QString prefix, digits, value;
        splitLabelNumber(name, prefix, digits);
        if (!labelNumberValue(digits, value)) {
            converted = false;
            qCritical().noquote() << "toFloat() failed to convert label number string.";
        }
        return value;
    };

    // Chains of consecutive numbers; a name without a number breaks the chain and is skipped.
    std::vector<QStringList> chains;
    const size_t n = kept.size();
    size_t i = 0;
    // Collects names until a number is not one above the last. LA1, LA2, LA4, LA5 gives two
    // chains: 4 differs from 2 + 1, so LA1 and LA2 are stored and the next pass begins at LA4.
    while (i < n) {
        QStringList group;
        QString last;
        for (;;) {
            bool broken = false;
            QString x;
            if (endsInDigit(kept[i])) {
                x = numberOf(kept[i]);
                // The first name of a chain has no predecessor. Without the isEmpty test it would
                // be compared with the empty last, which counts as 0, and a chain could start at 1
                // only.
                broken = !group.isEmpty() && compareLabelNumbers(x, nextLabelNumber(last)) != 0;
            } else {
                broken = true;
                // After this step i may equal n, so kept[i] must not be read before the test i + 1
                // == n has passed.
                ++i;
            }
            // The last name is handled on its own because no later name would close its chain. If
            // it does not continue the running chain, that one is stored first and the last name
            // forms a chain by itself.
            if (i + 1 == n && endsInDigit(kept[i])) {
                if (broken && !group.isEmpty()) {
                    chains.push_back(group);
                    group.clear();
                }
                group << kept[i];
                ++i;
                chains.push_back(group);
                break;
            }
            if (i + 1 == n)
                ++i;  // the last name has no number either
            // After a break in the numbers i still points at the name that did not fit, and the
            // next pass starts with it. If an unnumbered name caused the break before anything was
            // collected, the stored chain is empty.
            if (broken || i >= n) {
                chains.push_back(group);
                break;
            }
            group << kept[i];
            last = x;
            ++i;
        }
    }
    if (!converted)
        return -1;

    document.clear();
    // The declaration written first makes the text begin with "<?xml", by which readMontageFile
    // tells a document from a folder.
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Montage"));
    xml.writeAttribute(QStringLiteral("name"), type == trelmBipolar ? QStringLiteral("Trelmbipolar")
                                                                    : QStringLiteral("Trelmcavg"));
    xml.writeStartElement(QStringLiteral("ElectrodeTypes"));
    xml.writeStartElement(QStringLiteral("ElecType"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("EEG"));
    xml.writeAttribute(QStringLiteral("scaling_uPerCm"), QStringLiteral("70.0"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("MontageGroups"));
    // The average covers the numbered names, the same ones the chains hold. Its name must equal
    // the Reference attribute of the groups below, because fillOutputMontage looks it up by that
    // text and leaves out groups whose reference it cannot find.
    if (type == trelmCommonAverage) {
        QStringList numbered;
        for (const QString &e : kept)
            if (endsInDigit(e))
                numbered << e;
        xml.writeStartElement(QStringLiteral("AverageReference"));
        xml.writeAttribute(QStringLiteral("name"), QStringLiteral("CAVG"));
        xml.writeCharacters(numbered.join(QLatin1Char(',')));
        xml.writeEndElement();
    }
    for (const QStringList &chain : chains) {
        xml.writeStartElement(QStringLiteral("Group"));
        // A chain of one electrode yields no channel in the bipolar form but one in the
        // referential form.
        if (type == trelmBipolar) {
            xml.writeAttribute(QStringLiteral("Type"), QStringLiteral("bipolar"));
        } else {
            xml.writeAttribute(QStringLiteral("Type"), QStringLiteral("referential"));
            xml.writeAttribute(QStringLiteral("Reference"), QStringLiteral("CAVG"));
        }
        xml.writeAttribute(QStringLiteral("Color"), QStringLiteral("0,95,17"));
        xml.writeAttribute(QStringLiteral("electrodeType"), QStringLiteral("Trelm"));
        xml.writeCharacters(chain.join(QLatin1Char(',')));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError()) {
        qCritical().noquote() << "QXmlStreamWriter::hasError was true.";
        return -1;
    }
    return 0;
}

// Needs setRecordedMontage first, as names are resolved against the recorded electrodes. The
// result is 0 when stored or when there is nothing to do, -2 when no document could be generated
// or read, -1 when its content cannot be applied, and -3 when no channel is left or a priority
// electrode is not found.
int Montage::setOutputMontage(bool replace, const QString &xsdFolder, const QString &montage,
                              const QString &montageName, QString &error)
{
    error.clear();
    if (isRecordingName(montageName))
        return 0;
    // Without replace an existing entry counts as done and the montage argument is not looked at.
    // With replace the old entry goes before the new one is built, so a failure further down does
    // not bring it back.
    if (mapOutputMontages.count(montageName)) {
        if (!replace)
            return 0;
        mapOutputMontages.erase(montageName);
    }

    QString document = montage;
    const bool bipolar = montageName.compare(QLatin1String("TrelmBipolar"), Qt::CaseInsensitive) == 0;
    const bool average = montageName.compare(QLatin1String("Trelmcavg"), Qt::CaseInsensitive) == 0;
    // For these two names the montage argument is ignored and the document comes from the recorded
    // electrodes. The names match in any case, but the result is stored under the spelling the
    // caller used.
    if ((bipolar || average) &&
        makeTrelmmontage(vElectrodes_rec, bipolar ? trelmBipolar : trelmCommonAverage, document) != 0) {
        qCritical().noquote() << "Failed to call Montage::makeTrelmmontage() from Montage::setOutputMontage().";
        return -2;
    }

    QDomNode root;
    if (readMontageFile(xsdFolder, document, montageName, root, error) != 0) {
        qCritical().noquote() << "Failed to call Montage::readMontageFile() from Montage::setOutputMontage().";
        return -2;
    }

    std::map<QString, s_AverageReferenceElement> averageReferences;
    std::map<QString, s_PriorityReference> priorityReferences;
    std::vector<s_Group> groups;
    int channelCount = 0;
    QString detail;
    // Each step runs only if the one before succeeded, so result and detail describe the same
    // failure.
    int result = fillAverageRefArray(root, averageReferences, detail);
    if (result == 0)
        result = fillPriorityRefArray(root, priorityReferences, detail);
    if (result == 0)
        result = fillMontageGroupArray(root, groups, channelCount, detail);
    if (result != 0) {
        error = QStringLiteral("setOutputMontage(): parsing montage file  \"") + montageName +
                QStringLiteral("\" failed. Error: ") + detail;
        qCritical().noquote() << error;
        return result;
    }

    s_OutputMontage output;
    result = fillOutputMontage(groups, channelCount, averageReferences, priorityReferences, output, detail);
    if (result != 0 && result != -3) {
        error = QStringLiteral("setOutputMontage(): applying montage defined in file  \"") + montageName +
                QStringLiteral("\" failed. Error: ") + detail;
        qCritical().noquote() << error;
        return -1;
    }
    // The groups must be copied before removeInvalidChannels runs, because it renumbers the
    // channels in these copies. A group left out for an unknown reference still appears here, with
    // an empty channel list.
    for (const s_Group &group : groups) {
        s_OutMontageGroupInfo info;
        info.vChannels_out = group.vChannels_out;
        info.groupLetter = group.groupType == 1 ? 'r' : 'b';
        info.red = group.red;
        info.green = group.green;
        info.blue = group.blue;
        info.electrodeType = group.electrodeType;
        output.vGroups_out.push_back(info);
    }
    if (result == -3) {
        // Stored without a channel: its users see an empty montage instead of a missing one.
        output.vGroups_out.clear();
        error = QStringLiteral("setOutputMontage(): applying montage defined in file  \"") + montageName +
                QStringLiteral("\" failed. Error: ") + detail;
        qWarning().noquote() << error;
        mapOutputMontages[montageName] = output;
        return -3;
    }

    result = removeInvalidChannels(output, detail);
    // Unlike the case above, nothing is stored when the removal leaves no channel, so the getters
    // do not find the name afterwards.
    if (result != 0) {
        error = QStringLiteral("setOutputMontage(): removing invalid channels (applying montage: \"") + montageName +
                QStringLiteral("\") failed. Error: ") + detail;
        qCritical().noquote() << error;
        return result;
    }
    mapOutputMontages[montageName] = output;
    return 0;
}

// Both lists are copies of equal length; for the recording, setRecordedMontage sees to that by
// resizing the references. An unknown name gives -1 with both lists empty.
int Montage::getOutputChannels(const QString montageName, std::vector<QString> &posLabels,
                               std::vector<QString> &refLabels, QString &error) const
{
    if (isRecordingName(montageName)) {
        posLabels = vLabels_rec;
        refLabels = vReferences_rec;
        return 0;
    }
    posLabels.clear();
    refLabels.clear();
    const auto found = mapOutputMontages.find(montageName);
    if (found == mapOutputMontages.end()) {
        error = QStringLiteral("getOutputChannels(): internal error: output montage \"") + montageName +
                QStringLiteral("\" could not be found.");
        qCritical().noquote() << error;
        return -1;
    }
    posLabels = found->second.vLabelsPos_out;
    refLabels = found->second.vLabelsRef_out;
    return 0;
}

// The pointer leads into this object and is not the caller's to free. That of an output montage
// holds until the entry is replaced or the object is destroyed; adding other montages does not
// move it, as std::map keeps its elements in place. That of the recording shows new values after
// the next setRecordedMontage.
int Montage::getOutputMontageMatrix(QString montageName, const Eigen::MatrixXd *&matrix, QString &error) const
{
    if (isRecordingName(montageName)) {
        matrix = &Mrec;
        return 0;
    }
    matrix = nullptr;
    const auto found = mapOutputMontages.find(montageName);
    if (found == mapOutputMontages.end()) {
        error = QStringLiteral("getOutputMontageMatrix(): internal error: output montage \"") + montageName +
                QStringLiteral("\" could not be found.");
        qCritical().noquote() << error;
        return -1;
    }
    matrix = &found->second.Mout;
    return 0;
}

// Gives false both for the recording, which has no stored groups, and for an unknown name. In
// either case groups keeps its previous content and nothing is logged.
bool Montage::getOutMontageGroupInfo(QString montageName, std::vector<s_OutMontageGroupInfo> &groups)
{
    if (isRecordingName(montageName))
        return false;
    const auto found = mapOutputMontages.find(montageName);
    if (found == mapOutputMontages.end())
        return false;
    groups = found->second.vGroups_out;
    return true;
}

// Mrec has channels as rows and electrodes as columns, MrecPinv the reverse. The next
// setRecordedMontage overwrites both behind these pointers, so a caller who needs the old values
// has to copy them.
void Montage::getRecordedMontageMatrices(const Eigen::MatrixXd *&recorded, const Eigen::MatrixXd *&pseudoInverse) const
{
    recorded = &Mrec;
    pseudoInverse = &MrecPinv;
}
