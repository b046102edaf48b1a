/*
 * Edits the database connection settings, with the kind of database picked in a combo box. The
 * fields are a view of the model's current profile: showProfile copies that profile into them and
 * takeProfile copies them back. loadFromConfig has to succeed before the user edits or saves,
 * since save stores whatever the fields hold. A change of kind takes the fields into the model,
 * switches the model and shows the fields anew.
 */
#include "DatabaseSettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

DatabaseSettingsPage::DatabaseSettingsPage(QString commonConfigName, QWidget *parent)
    : QWidget(parent), model(std::move(commonConfigName))
{
    setObjectName(QStringLiteral("databaseSettingsPage"));
    auto *form = new QFormLayout(this);
    kindBox = new QComboBox(this);
    kindBox->setObjectName(QStringLiteral("databaseKindBox"));
    // An item's position is used as its DatabaseKind value: showProfile and slot_kindChanged cast
    // between the two, so the items must stay in the order of the enum.
    kindBox->addItem(tr("Local database (single user)"));
    kindBox->addItem(tr("MySQL server"));
    kindBox->addItem(tr("SQL Server (ODBC data source)"));
    form->addRow(tr("Database"), kindBox);

    auto *locationRow = new QWidget(this);
    auto *locationLayout = new QHBoxLayout(locationRow);
    locationLayout->setContentsMargins(0, 0, 0, 0);
    locationEdit = new QLineEdit(locationRow);
    locationEdit->setObjectName(QStringLiteral("databaseLocationEdit"));
    auto *browse = new QPushButton(tr("..."), locationRow);
    browse->setObjectName(QStringLiteral("databaseLocationBrowseBtn"));
    locationLayout->addWidget(locationEdit);
    locationLayout->addWidget(browse);
    locationLabel = new QLabel(tr("Folder"), this);
    form->addRow(locationLabel, locationRow);

    hostEdit = new QLineEdit(this);
    hostEdit->setObjectName(QStringLiteral("databaseHostEdit"));
    hostLabel = new QLabel(tr("Server address"), this);
    form->addRow(hostLabel, hostEdit);
    portEdit = new QLineEdit(this);
    portEdit->setObjectName(QStringLiteral("databasePortEdit"));
    form->addRow(tr("Port"), portEdit);
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("databaseNameEdit"));
    form->addRow(tr("Database name"), nameEdit);
    userEdit = new QLineEdit(this);
    userEdit->setObjectName(QStringLiteral("databaseUserEdit"));
    form->addRow(tr("User"), userEdit);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("databasePasswordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password"), passwordEdit);
    trustBox = new QCheckBox(tr("Trust the server certificate"), this);
    trustBox->setObjectName(QStringLiteral("trustServerCertificateBox"));
    form->addRow(QString(), trustBox);

    // Connected only after the items are added: the first addItem moves the current index from -1
    // to 0 and would otherwise run the slot before the page was complete.
    connect(kindBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DatabaseSettingsPage::slot_kindChanged);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("Folder of the local database"),
                                                                 locationEdit->text());
        // A cancelled folder dialog returns an empty string; the folder entered before then stays.
        if (!folder.isEmpty()) locationEdit->setText(folder);
    });
}

// On failure the fields keep their former content and error carries the model's text to the
// caller.
bool DatabaseSettingsPage::loadFromConfig(QString &error)
{
    if (!model.load(error)) return false;
    showProfile();
    return true;
}

void DatabaseSettingsPage::showProfile()
{
    // Keeps slot_kindChanged out while setCurrentIndex emits its signal. Without the flag the slot
    // would call takeProfile and write the fields, which still show the former profile, over the
    // one about to be shown.
    showing = true;
    kindBox->setCurrentIndex(int(model.kind()));
    const DatabaseProfile &p = model.current();
    locationEdit->setText(p.location);
    hostEdit->setText(p.hostname);
    portEdit->setText(p.port);
    nameEdit->setText(p.databaseName);
    userEdit->setText(p.user);
    passwordEdit->setText(p.password);
    trustBox->setChecked(p.trustServerCertificate);

    const bool local = model.kind() == DatabaseKind::Firebird;
    // Hiding the edit's parent widget takes the browse button along; only the label has to be
    // hidden separately. The database name is in neither list, so it stays editable for all kinds.
    for (QWidget *w : {static_cast<QWidget *>(locationLabel), locationEdit->parentWidget()})
        w->setVisible(local);
    for (QWidget *w : {static_cast<QWidget *>(hostLabel), static_cast<QWidget *>(hostEdit),
                       static_cast<QWidget *>(portEdit), static_cast<QWidget *>(userEdit),
                       static_cast<QWidget *>(passwordEdit), static_cast<QWidget *>(trustBox)})
        w->setEnabled(!local);
    hostLabel->setText(model.kind() == DatabaseKind::MSSQL ? tr("ODBC data source") : tr("Server address"));
    // Must follow the loop, which enables the port for SQL Server as well; this narrows it to
    // MySQL.
    portEdit->setEnabled(model.kind() == DatabaseKind::MySQL);
    showing = false;
}

void DatabaseSettingsPage::takeProfile()
{
    // A reference into the model, so the assignments change the current profile directly. The
    // model must therefore still be on the kind whose values the fields show.
    DatabaseProfile &p = model.current();
    p.location = locationEdit->text().trimmed();
    p.hostname = hostEdit->text().trimmed();
    p.port = portEdit->text().trimmed();
    p.databaseName = nameEdit->text().trimmed();
    // User and password are taken untrimmed, because a leading or trailing space can be part of
    // them.
    p.user = userEdit->text();
    p.password = passwordEdit->text();
    p.trustServerCertificate = trustBox->isChecked();
}

void DatabaseSettingsPage::slot_kindChanged(int index)
{
    if (showing || index < 0) return;
    takeProfile();   // the kind left keeps what was typed for it
    model.setKind(DatabaseKind(index));
    showProfile();
}

// The typed values enter the model even when a later step fails, so the user can correct them and
// save again. The model's save comes last and is not reached after a failed validation or a failed
// createIfMissing.
bool DatabaseSettingsPage::save(QString &title, QString &error)
{
    takeProfile();
    if (!model.validate(title, error)) return false;
    // validate is handed the title to fill for its own message; the two steps below report only an
    // error text, so they share this one.
    title = tr("Database settings");
    if (!model.createIfMissing(error)) return false;
    return model.save(error);
}
