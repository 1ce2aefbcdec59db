#include "gui/CPreferences.h"

#include "desktop/CSystemEntries.h"
#include "core/CTervaxSettings.h"
#include "gui/controls/CResources.h"
#include "gui/CSetPassword.h"
#include "gui/controls/CHButton.h"
#include "gui/controls/CStaticText.h"
#include "core/ProductName.h"

#include <QCheckBox>

const char* const CPreferences::kSubtitle = "You can change program settings here";

namespace {

CStaticText* Bold(CStaticText* label)
{
    label->SetBold(true);
    return label;
}

}  // namespace

CPreferences::CPreferences(QWidget* parent, CTervaxSettings& settings)
    : CBannerDialog(290, 209, parent), m_settings(settings)
{
    setWindowTitle(QString::fromUtf8(tervax::kProductName));

    // Template 186, in tab order.
    m_generalLabel = Bold(AddControl<CStaticText>(IDC_GENERAL_LABEL, QString::fromUtf8("General")));
    m_tray = AddControl<QCheckBox>(IDC_TRAY, QString::fromUtf8("Activer l'icône à la barre des taches"));
    m_startup = AddControl<QCheckBox>(IDC_STARTUP, QString::fromUtf8("Charger Tervax security au démarrage Windows"));
    m_cryptLabel = Bold(AddControl<CStaticText>(IDC_CRYPT_LABEL, QString::fromUtf8("Cryptage / Décryptage")));
    m_newFile = AddControl<QCheckBox>(IDC_NEW_FILE, QString::fromUtf8("Supprimer le fichier d'origine après le traitement"));
    m_menuLabel = Bold(AddControl<CStaticText>(IDC_MENU_LABEL, QString::fromUtf8("Menu Contextuel")));
    m_contextMenu = AddControl<QCheckBox>(IDC_CONTEXT_MENU, QString::fromUtf8("Intégrer Tervax security dans le menu sur le clique droit de la souris"));
    m_changePassword = AddControl<CHButton>(IDC_CHANGE_PASSWORD, QString::fromUtf8("Changer le mot de passe"));
    Place(m_generalLabel, 10, 8, 270, 10);
    Place(m_tray, 18, 21, 264, 12);
    Place(m_startup, 18, 36, 264, 12);
    Place(m_cryptLabel, 10, 56, 270, 10);
    Place(m_newFile, 18, 69, 264, 12);
    Place(m_menuLabel, 10, 89, 270, 10);
    Place(m_contextMenu, 18, 102, 268, 12);
    Place(m_changePassword, 10, 128, 110, 18);
    const auto buttons = AddOkCancelButtons(160, 224, 181);
    m_ok = buttons.ok;
    m_cancel = buttons.cancel;

    connect(m_tray, &QCheckBox::clicked, this, &CPreferences::OnTrayClicked);
    connect(m_changePassword, &QPushButton::clicked, this, &CPreferences::OnChangePassword);

    AttachBanner(QString::fromUtf8(tervax::kProductName), QString::fromUtf8(kSubtitle));

    m_newFile->setChecked(m_settings.newFile != 0);
    m_contextMenu->setChecked(m_settings.contextMenu != 0);
    m_tray->setChecked(m_settings.tray != 0);
    m_startup->setChecked(m_settings.startup != 0);
    // Start with the session only together with the notification-area icon.
    m_startup->setEnabled(m_tray->isChecked());
}

QCheckBox* CPreferences::CheckBox(int id) const
{
    return qobject_cast<QCheckBox*>(Control(id));
}

void CPreferences::OnTrayClicked(bool checked)
{
    m_startup->setChecked(checked);
    m_startup->setEnabled(checked);
}

void CPreferences::OnChangePassword()
{
    // Its result does not matter here: a new password is stored by the
    // password dialog itself and stands whatever this dialog ends with.
    CSetPassword dialog(true, this, m_settings.passwordDigest);
    dialog.exec();
}

void CPreferences::accept()
{
    m_settings.newFile = m_newFile->isChecked() ? 1 : 0;
    m_settings.contextMenu = m_contextMenu->isChecked() ? 1 : 0;
    m_settings.tray = m_tray->isChecked() ? 1 : 0;
    m_settings.startup = m_startup->isChecked() ? 1 : 0;

    // Applied whatever the previous state, so OK also repairs entries that
    // someone else removed.
    tervax::shell::CSystemEntries entries(m_settings.programPath);
    entries.ApplyStartAtLogon(m_startup->isChecked());
    entries.ApplyContextMenu(m_contextMenu->isChecked());

    CBannerDialog::accept();
}
