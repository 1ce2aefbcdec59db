#pragma once
// The common look of the program's dialogs: white client area and controls,
// the program icon as window icon, the gradient banner along the top, and a
// drag with the left mouse button anywhere on the body moves the window as
// if its caption were dragged (a click alone never does). Controls are
// placed in dialog units of the dialog font (template geometry). The window
// comes back where the user left it after being hidden (where the window
// system lets a program place its windows), and a resizable one
// never gets smaller than its template.
#include "gui/controls/CDialogUnits.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <optional>

class CHButton;
class CKCSideBannerWnd;

class CBannerDialog : public QDialog {
    Q_OBJECT
public:
    // Client size of the template in dialog units. The dialog starts with a
    // fixed size (no sizing border), like the dialog templates.
    CBannerDialog(int widthDu, int heightDu, QWidget* parent = nullptr);

    // A sizing border: the user may resize the dialog, down to the
    // template's size (it keeps its size).
    void SetResizable(bool resizable);

    void setVisible(bool visible) override;

    const CDialogUnits& Units() const { return m_units; }
    // Places a child at template coordinates (dialog units).
    void Place(QWidget* child, int x, int y, int width, int height) const;
    // Adds the banner with the given title, subtitle, program icon and the
    // standard colours. Call after the controls have been placed.
    CKCSideBannerWnd* AttachBanner(const QString& title, const QString& subtitle);
    CKCSideBannerWnd* Banner() const { return m_banner; }

    // The control with the template's id; null for an unknown id.
    QWidget* Control(int id) const;

    // A child control with its text, named by its template id so that it
    // can be found by that id.
    template <class Control>
    Control* AddControl(int id, const QString& text)
    {
        auto* control = new Control(text, this);  // parent-owned
        control->setObjectName(QString::number(id));
        return control;
    }

    // The "OK" (id 1, default, icon 190) and "Annuler" (id 2, icon 153)
    // buttons that end the dialog, both 56 x 20 dialog units on one row.
    struct OkCancel {
        CHButton* ok;
        CHButton* cancel;
    };
    OkCancel AddOkCancelButtons(int okX, int cancelX, int y);

    // True while the window follows the mouse by itself (where the window
    // manager cannot move it).
    bool IsMoving() const;

    // Running natively on Wayland, where the compositor alone places windows.
    static bool IsWayland();

protected:
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CDialogUnits m_units;
    CKCSideBannerWnd* m_banner = nullptr;
    // Where the left button went down on the body, until it is released or
    // the move has begun.
    std::optional<QPoint> m_pressed;
    bool m_dragging = false;
    QPoint m_dragOffset;
    // The position the window had when it was last hidden.
    std::optional<QPoint> m_lastPosition;
};
