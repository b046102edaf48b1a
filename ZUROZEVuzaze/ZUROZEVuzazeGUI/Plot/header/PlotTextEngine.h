#pragma once
// The plain texts of the scales (channel names, times, values) measured with their margins kept
// per font: Qwt asks for a label's margins every time it lays out or draws a scale, and finds
// them each time by the font's description as a string (several times per label and page turn).

#include <qwt_text_engine.h>

#include <QFont>
#include <QHash>
#include <QMutex>

class KeptMarginsTextEngine : public QwtPlainTextEngine
{
public:
    void textMargins(const QFont &font, const QString &text, double &left, double &right, double &top,
                     double &bottom) const override;

private:
    struct Margins
    {
        double left = 0.0;
        double right = 0.0;
        double top = 0.0;
        double bottom = 0.0;
    };
    // The margins hang on the font alone (its ascent as drawn and its descent); the height of its
    // metrics tells fonts apart that are described alike but drawn at another resolution.
    struct Key
    {
        QFont font;
        double height = 0.0;
        bool operator==(const Key &other) const { return height == other.height && font == other.font; }
    };
    friend uint qHash(const Key &key, uint seed) { return qHash(key.font, seed) ^ qHash(key.height, seed); }

    mutable QMutex mutex;
    mutable QHash<Key, Margins> kept;
};

// Makes Qwt measure plain texts with KeptMarginsTextEngine; called at the start of the viewer's
// process before any window or text of Qwt exists (Qwt deletes the engine it replaces, which a
// text made before would still use).
void useKeptTextMargins();
