#pragma once
// Measures of legibility in grabbed images: the contrast of a label's text against what stands
// behind it (the contrast ratio of the Web Content Accessibility Guidelines, 4.5 for normal text),
// and the rows that a column of text labels takes, to tell labels that run into each other.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace QuorvexTest {

inline double relativeLuminance(const QColor &c)
{
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A widget showing white text: the contrast of white against the colour most of its other pixels
// have (the text's white pixels: every channel at least 250); 0 when it shows nothing but white.
inline double whiteTextContrast(QWidget *w)
{
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> others;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::min({c.red(), c.green(), c.blue()}) < 250)
                ++others[c.rgb()];
        }
    if (others.isEmpty())
        return 0;
    QRgb background = others.begin().key();
    for (auto it = others.begin(); it != others.end(); ++it)
        if (it.value() > others.value(background))
            background = it.key();
    return contrastRatio(Qt::white, QColor(background));
}

// The runs of consecutive rows of the image that hold a pixel darker than `gray` in columns
// [left, right), top to bottom.
inline std::vector<std::pair<int, int>> darkRowRuns(const QImage &image, int left, int right, int gray = 140)
{
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < image.height(); ++y) {
        bool dark = false;
        for (int x = std::max(0, left); x < std::min(right, image.width()) && !dark; ++x)
            dark = qGray(image.pixel(x, y)) < gray;
        if (!dark)
            continue;
        if (!runs.empty() && runs.back().second == y - 1)
            runs.back().second = y;
        else
            runs.emplace_back(y, y);
    }
    return runs;
}

}  // namespace QuorvexTest
