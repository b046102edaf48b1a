/*
 * Fills a small panel with what one trend says at the cursor's time. infoType decides which trend
 * that is: 0 seizure, 1 pattern text, 2 frequency bands, 3 aEEG, 4 continuity, 5 heart rate.
 * showInfoGroups shows the matching group of labels and fits the panel's size to it, while each
 * value setter writes its labels only when infoType is its own and otherwise empties value labels.
 * infoType therefore has to be set before any of them is called.
 */
#include "CurrentCursorInfoWidget.h"

#include "ui_currentCursorInfoWidget.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Nearest whole number, halves upwards, followed by its unit. A value that is no number (a ratio
// of zeros) or is infinite has nothing to read: no text, rather than the integer its conversion
// happens to give.
QString rounded(double value, const QString &unit)
{
    if (!std::isfinite(value))
        return QString();
    // Adding a half and taking the floor treats negative halves upwards too: 2.5 gives 3 and -2.5
    // gives -2, where std::round would give -3.
    return QString::number(qint64(std::floor(value + 0.5))) + unit;
}

} // namespace

CurrentCursorInfoWidget::CurrentCursorInfoWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::currentCursorInfoWidget)
{
    ui->setupUi(this);
    // Taken before any resize, so that showInfoGroups can return to the form's width after a wider
    // group has stretched the panel.
    formWidth = width();
}

CurrentCursorInfoWidget::~CurrentCursorInfoWidget()
{
    delete ui;
}

// An index outside 0 to 4 gives an empty text, which leaves the class label blank.
QString CurrentCursorInfoWidget::amplitudeClassText(int index)
{
    switch (index) {
    case 0: return QStringLiteral("(0-20 uV)");
    case 1: return QStringLiteral("(20-50 uV)");
    case 2: return QStringLiteral("(50-100 uV)");
    case 3: return QStringLiteral("(100-200 uV)");
    case 4: return QStringLiteral("(> 200 uV)");
    default: return QString();
    }
}

void CurrentCursorInfoWidget::setPositionInTime(boost::posix_time::ptime time)
{
    if (time.is_not_a_date_time()) {
        qWarning("CurrentCursorInfoWidget::setPositionInTime:: Position in time for currentinfowidget not set "
                 "because overgiven time is not a date time.");
        return;
    }
    QString text = QString::fromStdString(boost::posix_time::to_iso_extended_string(time));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    ui->positionLbl->setText(text.section(QLatin1Char('.'), 0, 0));
    // Type 1 is left out because the empty text passed here would wipe the pattern text that is on
    // show.
    if (infoType != 1)
        showInfoGroups(QString());
}

void CurrentCursorInfoWidget::showInfoGroups(QString patternText)
{
    // Indexed by infoType, so the range check below has to come before any use of it.
    static const int heights[] = {55, 55, 125, 80, 95, 55};
    if (infoType < 0 || infoType > 5)
        return;
    QWidget *const groups[] = {ui->seizureWidget, nullptr, ui->bgFequencyWidget, ui->aEEGLRWidget, ui->continuityWidget,
                               ui->heartRateWidget};
    // Hidden for every type: the aEEG values of type 3 are shown by aEEGLRWidget.
    ui->aEEGWidget->hide();
    for (int type = 0; type < 6; ++type)
        if (groups[type])
            groups[type]->setVisible(type == infoType);
    ui->patternDescLbl->setVisible(infoType == 1);
    ui->patternLbl->setVisible(infoType == 1);
    ui->patternLbl->setText(infoType == 1 ? patternText : QString());
    int height = heights[infoType];
    // Without the burst suppression line the group needs 80 instead of 95. isHidden reads the
    // label's own flag; isVisible would also be false while the panel itself is not shown. The
    // flag comes from setContinuityValues, which does not resize, so the height follows it at the
    // next call of this method.
    if (infoType == 4 && ui->isBurstSuppLbl->isHidden())
        height = 80;
    // The form's width, or what the lines of the group shown need when that is more ("Relative
    // amplitude attenuation:" and its value do not fit beside each other in the form's width):
    // a text cut at the panel's edge is a value the user cannot read.
    resize(std::max(formWidth, sizeHint().width()), height);
}

void CurrentCursorInfoWidget::setBGFrequencyValues(float delta, float theta, float alpha, float beta, int deltaIndex,
                                                   int thetaIndex, int alphaIndex, int betaIndex)
{
    QLabel *const shares[] = {ui->deltaLbl, ui->thetaLbl, ui->alphaLbl, ui->betaLbl};
    if (infoType != 2) {
        for (QLabel *label : shares)
            label->clear();
        return;
    }
    const float values[] = {delta, theta, alpha, beta};
    const int indices[] = {deltaIndex, thetaIndex, alphaIndex, betaIndex};
    QLabel *const classes[] = {ui->deltaDescLbl, ui->thetaDescLbl, ui->alphaDescLbl, ui->betaDescLbl};
    for (int band = 0; band < 4; ++band) {
        shares[band]->setText(rounded(values[band], QStringLiteral(" %")));
        classes[band]->setText(amplitudeClassText(indices[band]));
    }
}

void CurrentCursorInfoWidget::setAEEGValues(const s_AEEGReadOut &values)
{
    if (infoType != 3) {
        ui->minLbl->clear();
        ui->maxLbl->clear();
        return;
    }
    // Values up to 10 are microvolts as they stand, larger ones are on a logarithmic scale: 15
    // becomes 10^1.5, shown as "32 uV", and 20 becomes "100 uV". Both branches meet at 10, since
    // 10^(10/10) is 10.
    auto microvolts = [](double v) { return rounded(v <= 10 ? v : std::pow(10.0, v / 10), QStringLiteral(" uV")); };
    ui->minLbl->setText(microvolts(values.minimum));
    ui->maxLbl->setText(microvolts(values.maximum));
}

void CurrentCursorInfoWidget::setContinuityValues(bool burstSuppression, float attenuation, float suppressionTime)
{
    if (infoType != 4) {
        ui->percAmpDropLbl->clear();
        ui->percSuppTimeLbl->clear();
        return;
    }
    ui->isBurstSuppLbl->setVisible(burstSuppression);
    ui->percAmpDropLbl->setText(rounded(attenuation, QStringLiteral(" %")));
    ui->percSuppTimeLbl->setText(rounded(suppressionTime, QStringLiteral(" %")));
}

void CurrentCursorInfoWidget::setHeartRateValue(const s_HeartRateReadOut &value)
{
    if (infoType != 5) {
        ui->bpmLbl->clear();
        return;
    }
    ui->bpmLbl->setText(QString::number(value.beatsPerMinute) + QStringLiteral(" bpm"));
}

void CurrentCursorInfoWidget::setSeizureType(const s_SeizureReadOut &seizure)
{
    if (infoType != 0) {
        ui->seizureTypeLbl->clear();
        return;
    }
    ui->seizureTypeLbl->setText(seizure.type);
}
