#include "PlotTextEngine.h"

#include <qwt_text.h>

#include <QFontMetricsF>
#include <QMutexLocker>

void KeptMarginsTextEngine::textMargins(const QFont &font, const QString &text, double &left, double &right,
                                        double &top, double &bottom) const
{
    const Key key{font, QFontMetricsF(font).height()};
    {
        QMutexLocker lock(&mutex);
        const auto it = kept.constFind(key);
        if (it != kept.constEnd()) {
            left = it->left;
            right = it->right;
            top = it->top;
            bottom = it->bottom;
            return;
        }
    }
    Margins m;
    QwtPlainTextEngine::textMargins(font, text, m.left, m.right, m.top, m.bottom);
    left = m.left;
    right = m.right;
    top = m.top;
    bottom = m.bottom;
    QMutexLocker lock(&mutex);
    // A few fonts in a session; should a program make many, those kept are dropped and measured
    // again when asked for.
    if (kept.size() >= 256)
        kept.clear();
    kept.insert(key, m);
}

void useKeptTextMargins()
{
    QwtText::setTextEngine(QwtText::PlainText, new KeptMarginsTextEngine());
}
