#include "gui/controls/CBannerDialog.h"

#include "gui/controls/CHButton.h"
#include "gui/controls/CKCSideBannerWnd.h"
#include "gui/controls/CResources.h"
#include "gui/controls/WhitePalette.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QWindow>

CBannerDialog::CBannerDialog(int widthDu, int heightDu, QWidget* parent)
    : QDialog(parent), m_units(font())
{
    setWindowIcon(CResources::Icon(Res::IDR_MAINFRAME));
    // White, as the program always looked, whatever the desktop's palette;
    // the controls inherit the dark text that goes with it.
    setPalette(WhitePalette(palette()));
    setAutoFillBackground(true);
    setFixedSize(m_units.Size(widthDu, heightDu));
}

void CBannerDialog::SetResizable(bool resizable)
{
    const QSize current = size();
    if (resizable) {
        // Smaller than the template, some commands would be out of reach.
        setMinimumSize(current);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(current);
    } else {
        setFixedSize(current);
    }
}

void CBannerDialog::Place(QWidget* child, int x, int y, int width, int height) const
{
    const int offset = m_banner ? m_banner->BannerHeight() : 0;
    child->setGeometry(m_units.Rect(x, y, width, height).translated(0, offset));
}

CKCSideBannerWnd* CBannerDialog::AttachBanner(const QString& title, const QString& subtitle)
{
    if (!m_banner) {
        m_banner = new CKCSideBannerWnd(this);  // parent-owned
        m_banner->SetTitle(title);
        m_banner->SetText(subtitle);
        m_banner->SetIcon(CResources::Icon(Res::IDR_MAINFRAME));
        m_banner->SetColors(QColor(82, 134, 159), QColor(82, 159, 89));
        m_banner->Attach(this);
    }
    return m_banner;
}

QWidget* CBannerDialog::Control(int id) const
{
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

CBannerDialog::OkCancel CBannerDialog::AddOkCancelButtons(int okX, int cancelX, int y)
{
    auto* ok = AddControl<CHButton>(1, QStringLiteral("OK"));
    ok->SetIcon(Res::IDI_OK);
    ok->setDefault(true);
    auto* cancel = AddControl<CHButton>(2, QStringLiteral("Annuler"));
    cancel->SetIcon(Res::IDI_QUIT);
    Place(ok, okX, y, 56, 20);
    Place(cancel, cancelX, y, 56, 20);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return {ok, cancel};
}

void CBannerDialog::setVisible(bool visible)
{
    // Back where it was: a dialog shown again would otherwise be centred
    // anew, and the frame would make it creep on every hide and show.
    // Wayland compositors place windows themselves and ignore positions.
    if (visible && !isVisible() && m_lastPosition && !IsWayland()) move(*m_lastPosition);
    QDialog::setVisible(visible);
}

bool CBannerDialog::IsWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void CBannerDialog::hideEvent(QHideEvent* event)
{
    // Minimising hides the window too (spontaneously); it keeps its place.
    if (!event->spontaneous() && !isMinimized() && !IsWayland()) m_lastPosition = pos();
    QDialog::hideEvent(event);
}

void CBannerDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Only a drag moves the window: a click or a tap ends here.
        m_pressed = event->globalPosition().toPoint();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CBannerDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        m_pressed.reset();
        m_dragging = false;
        QDialog::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->globalPosition().toPoint();
    if (m_pressed && (at - *m_pressed).manhattanLength() >= QApplication::startDragDistance()) {
        const QPoint pressedAt = *m_pressed;
        m_pressed.reset();
        // The window manager moves the window where it can (X11, Wayland);
        // otherwise the window follows the mouse itself.
        if (!(windowHandle() && windowHandle()->startSystemMove())) {
            m_dragging = true;
            m_dragOffset = pressedAt - frameGeometry().topLeft();
        }
    }
    if (m_dragging) move(at - m_dragOffset);
    event->accept();
}

void CBannerDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed.reset();
        m_dragging = false;
    }
    QDialog::mouseReleaseEvent(event);
}

bool CBannerDialog::IsMoving() const
{
    return m_dragging;
}
