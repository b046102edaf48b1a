#pragma once
// KalvoResultsModel: the logic of the spike results dialog, headless. From the time ranges the
// spike plug-in has processed and the recording's first and last time it works out the segment
// to suggest, keeps the user's typed segment inside the recording, checks it, and turns the
// chosen option into one outcome (calculate a segment, recalculate everything, review). The
// dialog only binds its controls to it; message boxes go through two sinks the dialog sets.
#include <QDateTime>
#include <QString>

#include <boost/date_time/posix_time/ptime.hpp>

#include <functional>
#include <map>

class KalvoResultsModel
{
public:
    enum class Option { None, CompleteRange, Review, SpecificSegment };

    struct Outcome
    {
        enum class Kind { StayOpen, Calculate, Recalculate, Review };
        Kind kind = Kind::StayOpen;
        QString begin;
        QString end;
    };

    // Fills the offsets, sets the holders to the suggested segment and the suggested texts.
    void prepare();

    // The holders' values in the field format "yyyy-MM-dd HH:mm:ss".
    QString beginText() const;
    QString endText() const;

    // A typed field text read into its holder (moved into the recording; an unreadable text
    // keeps the previous value); returns the text the field is to show.
    QString normaliseBegin(const QString &typed);
    QString normaliseEnd(const QString &typed);

    // What the start button does for the checked option and the two field texts.
    Outcome start(Option option, const QString &beginField, const QString &endField);

    // A range or field text as a time point: index 10 taken as the blank between date and time,
    // optional fraction after "."; not-a-date-time when unreadable.
    static boost::posix_time::ptime timePoint(const QString &text);
    // A range text as shown: the part before its first ".".
    static QString shownText(const QString &text);

    std::map<QString, QString> processedRanges;
    int pluginID = 0;
    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    QString suggestedBegin;
    QString suggestedEnd;
    std::map<float, QString> beginOffsets;
    std::map<float, QString> endOffsets;

    // Message boxes: a critical note and a warning question answered with yes (true) or no.
    std::function<void(const QString &title, const QString &text)> showCritical;
    std::function<bool(const QString &title, const QString &text)> askYesNo;

private:
    // A holder keeps a time inside [recordingBegin, recordingEnd] in whole seconds; a value
    // outside moves onto the nearest bound, an invalid one is ignored.
    void setHolder(QDateTime &holder, const QDateTime &value);
    void setHolderFromText(QDateTime &holder, const QString &rangeText);
    QDateTime lowerBound() const;
    QDateTime upperBound() const;
    float offset(const QString &text) const;
    void suggest();

    QDateTime beginHolder;
    QDateTime endHolder;
};
