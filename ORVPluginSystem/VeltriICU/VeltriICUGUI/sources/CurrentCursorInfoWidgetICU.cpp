/*
 * Adds three seizure read-outs to the cursor's info box and shows the one that belongs to the
 * current infoType. The constructor builds the groups and puts them into the base class's grid;
 * updateLayout then switches between them and the inherited groups, and setSeizureICUValue fills
 * in the number. Types 0 to 5 are handed on to showInfoGroups, while 6, 7 and 8 stand for
 * probability, 10-minute burden and 60-minute burden.
 */
#include "CurrentCursorInfoWidgetICU.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

namespace {

// A group of the box: a caption over an indented "over N min:" row, or a caption and its value
// on one row (no subtitle).
QWidget *seizureGroup(QWidget *parent, const QString &name, const QString &title, const QString &subtitle,
                      QLabel *&value)
{
    auto *group = new QWidget(parent);
    group->setObjectName(name);
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(0, 0, 0, 0);
    value = new QLabel(group);
    value->setMinimumWidth(25);
    grid->addWidget(new QLabel(title, group), 0, 0, 1, 2);
    if (subtitle.isEmpty()) {
        grid->addWidget(value, 0, 2);
    } else {
        grid->addItem(new QSpacerItem(25, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0);
        grid->addWidget(new QLabel(subtitle, group), 1, 1);
        grid->addWidget(value, 1, 2);
    }
    // The stretching column takes the spare width and keeps the value beside its caption.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    return group;
}

const char *const trendGroups[] = {"seizureWidget", "bgFequencyWidget", "aEEGLRWidget",
                                   "aEEGWidget",    "continuityWidget", "heartRateWidget"};

}  // namespace

CurrentCursorInfoWidgetICU::CurrentCursorInfoWidgetICU(QWidget *parent) : CurrentCursorInfoWidget(parent)
{
    auto *inner = findChild<QWidget *>(QStringLiteral("widget"));
    auto *grid = inner ? qobject_cast<QGridLayout *>(inner->layout()) : nullptr;
    // Without the inner widget the groups hang on this box itself, outside a grid, so updateLayout
    // still finds three valid pointers.
    QWidget *holder = inner ? inner : this;
    seizureICUProbabilityWidget = seizureGroup(holder, QStringLiteral("seizureICUProbabilityWidget"),
                                               tr("Seizure probability:"), QString(), seizureICUProbabilityLbl);
    seizureICUBurdenShortWidget = seizureGroup(holder, QStringLiteral("seizureICUBurdenShortWidget"), tr("Seizure burden:"),
                                               tr("over 10 min:"), seizureICUBurdenShortLbl);
    seizureICUBurdenLongWidget = seizureGroup(holder, QStringLiteral("seizureICUBurdenLongWidget"), tr("Seizure burden:"),
                                              tr("over 60 min:"), seizureICUBurdenLongLbl);
    if (grid) {
        grid->addWidget(seizureICUProbabilityWidget, 8, 1, 1, 2);
        grid->addWidget(seizureICUBurdenShortWidget, 9, 1, 1, 2);
        grid->addWidget(seizureICUBurdenLongWidget, 10, 1, 1, 2);
    }
    updateLayout(QString());
}

void CurrentCursorInfoWidgetICU::setPositionInTime(boost::posix_time::ptime time)
{
    if (time.is_not_a_date_time()) {
        qWarning("CurrentCursorInfoWidgetICU::setPositionInTime:: Position in time for currentinfowidget not set "
                 "because overgiven time is not a date time.");
        return;
    }
    CurrentCursorInfoWidget::setPositionInTime(time);
    // For type 1 the layout stays as it is, since this call would pass an empty pattern text.
    if (infoType != 1)
        updateLayout(QString());
}

void CurrentCursorInfoWidgetICU::updateLayout(QString patternText)
{
    if (infoType < 0 || infoType > 8)
        return;
    QWidget *const own[] = {seizureICUProbabilityWidget, seizureICUBurdenShortWidget, seizureICUBurdenLongWidget};
    // For types 0 to 5 no k matches, so the three own groups disappear before the inherited ones
    // are laid out.
    for (int k = 0; k < 3; ++k)
        own[k]->setVisible(infoType == 6 + k);
    if (infoType <= 5) {
        showInfoGroups(patternText);
        return;
    }
    for (const char *name : trendGroups)
        if (auto *group = findChild<QWidget *>(QLatin1String(name)))
            group->hide();
    for (const char *name : {"patternDescLbl", "patternLbl"})
        if (auto *label = findChild<QLabel *>(QLatin1String(name))) {
            label->hide();
            label->clear();
        }
    // The probability has one row, the burdens have two and get the taller box.
    resize(width(), infoType == 6 ? 55 : 70);
}

void CurrentCursorInfoWidgetICU::setSeizureICUValue(const s_SeizureICUReadOut &value)
{
    QLabel *const labels[] = {seizureICUProbabilityLbl, seizureICUBurdenShortLbl, seizureICUBurdenLongLbl};
    const QString text = QString::number(value.percent, 'f', 1) + QStringLiteral(" %");
    // Labels of the other types are emptied so that an old number does not stay behind in them.
    // With type 7 and 12.34 percent the short burden reads "12.3 %".
    for (int k = 0; k < 3; ++k)
        labels[k]->setText(infoType == 6 + k ? text : QString());
}
