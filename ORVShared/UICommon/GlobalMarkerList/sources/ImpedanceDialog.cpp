#include "ImpedanceDialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QtDebug>

#include <new>

void Ui::impadanceDialog::setupUi(QDialog *dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("impadanceDialog"));
    dialog->resize(319, 361);
    QIcon icon;
    icon.addFile(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png"), QSize(), QIcon::Normal,
                 QIcon::Off);
    dialog->setWindowIcon(icon);
    gridLayout_2 = new QGridLayout(dialog);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(9, 9, 9, 9);
    impedanceAtDescLbl = new QLabel(dialog);
    impedanceAtDescLbl->setObjectName(QStringLiteral("impedanceAtDescLbl"));
    horizontalLayout->addWidget(impedanceAtDescLbl);
    impdanceMeasurementTimeLbl = new QLabel(dialog);
    impdanceMeasurementTimeLbl->setObjectName(QStringLiteral("impdanceMeasurementTimeLbl"));
    horizontalLayout->addWidget(impdanceMeasurementTimeLbl);
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    gridLayout_2->addLayout(horizontalLayout, 0, 0, 1, 2);

    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    impedanceTableWidget = new QTableWidget(dialog);
    impedanceTableWidget->setObjectName(QStringLiteral("impedanceTableWidget"));
    impedanceTableWidget->setColumnCount(2);
    impedanceTableWidget->setHorizontalHeaderItem(0, new QTableWidgetItem());
    impedanceTableWidget->setHorizontalHeaderItem(1, new QTableWidgetItem());
    impedanceTableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    impedanceTableWidget->setProperty("showDropIndicator", QVariant(false));
    impedanceTableWidget->horizontalHeader()->setStretchLastSection(true);
    impedanceTableWidget->verticalHeader()->setVisible(false);
    impedanceTableWidget->verticalHeader()->setStretchLastSection(false);
    gridLayout->addWidget(impedanceTableWidget, 0, 0);
    gridLayout_2->addLayout(gridLayout, 1, 0, 1, 2);

    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout_2->addItem(horizontalSpacer_2, 2, 0);
    closeBtn = new QPushButton(dialog);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    gridLayout_2->addWidget(closeBtn, 2, 1);
    retranslateUi(dialog);
}

void Ui::impadanceDialog::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("impadanceDialog", "Impedance"));
    impedanceAtDescLbl->setText(QCoreApplication::translate("impadanceDialog", "Impedance values at"));
    impdanceMeasurementTimeLbl->setText(QStringLiteral("2018-12-07 11:11:11.000"));
    impedanceTableWidget->horizontalHeaderItem(0)->setText(QCoreApplication::translate("impadanceDialog", "Electrode"));
    impedanceTableWidget->horizontalHeaderItem(1)->setText(QCoreApplication::translate("impadanceDialog", "Value"));
    closeBtn->setText(QCoreApplication::translate("impadanceDialog", "Close"));
}

ImpedanceDialog::ImpedanceDialog(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
}

QString ImpedanceDialog::measurementTimeText(const boost::posix_time::ptime &time)
{
    // A measurement without a time still shows its values; the line says so instead of a date.
    if (time.is_special())
        return tr("unknown time");
    const auto day = time.date();
    const auto clock = time.time_of_day();
    QString text = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(day.year()),
                                     static_cast<int>(day.month()), static_cast<int>(day.day()),
                                     static_cast<int>(clock.hours()), static_cast<int>(clock.minutes()),
                                     static_cast<int>(clock.seconds()));
    const auto fraction = clock.fractional_seconds();
    if (fraction != 0)
        text += QString::asprintf(".%03d", static_cast<int>(fraction * 1000 / boost::posix_time::time_duration::ticks_per_second()));
    return text;
}

bool ImpedanceDialog::init(s_impedanceMeasurement measurement)
{
    bool ok = static_cast<bool>(connect(this, &QDialog::rejected, this, &ImpedanceDialog::slot_rejected));
    ok &= static_cast<bool>(connect(closeBtn, &QPushButton::pressed, this, &ImpedanceDialog::slot_rejected));
    if (!ok) {
        qCritical().noquote() << "ImpedanceDialog::init() - not all connects successful.";
        return false;
    }
    if (measurement.channelLabels.size() != measurement.valueTexts.size()) {
        qCritical().noquote() << "ImpedanceDialog::init() - impedance measurement has not an equal number of electrodes "
                                 "according to available values.";
        return false;
    }
    for (int i = 0; i < measurement.channelLabels.size(); ++i) {
        impedanceTableWidget->insertRow(i);
        auto *electrode = new (std::nothrow) QTableWidgetItem(measurement.channelLabels.at(i));
        auto *value = new (std::nothrow) QTableWidgetItem(measurement.valueTexts.at(i));
        if (!electrode || !value) {
            delete electrode;
            delete value;
            qCritical().noquote() << "ImpedanceDialog::init() - not able to allocate object.";
            return false;
        }
        electrode->setFlags(electrode->flags() & ~Qt::ItemIsEditable);
        value->setFlags(value->flags() & ~Qt::ItemIsEditable);
        impedanceTableWidget->setItem(i, 0, electrode);
        impedanceTableWidget->setItem(i, 1, value);
    }
    impdanceMeasurementTimeLbl->setText(measurementTimeText(measurement.measurementTime));
    return true;
}

void ImpedanceDialog::slot_rejected()
{
    close();
}
