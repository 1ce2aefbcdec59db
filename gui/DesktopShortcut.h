#pragma once
// The hot key where the desktop keeps global shortcuts for programs on the
// session bus, as Wayland desktops do (no program may grab keys there): the
// GlobalShortcuts portal first, else KDE's global shortcut service. The
// desktop answers later: registered() tells when the key is held,
// activated() fires on every press.
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusMessage;

class DesktopShortcut : public QObject {
    Q_OBJECT
public:
    enum class Service { None, Portal, KDE };

    explicit DesktopShortcut(QObject* parent = nullptr);
    ~DesktopShortcut() override;

    // Asks the first service there is for `key`; false when there is none.
    bool Register(const QKeySequence& key);
    void Unregister();
    bool IsRegistered() const { return m_registered; }
    Service Using() const { return m_service; }
    // Asked, and the desktop has not answered yet.
    bool Pending() const { return m_service != Service::None && !m_answered; }

    // The first service on the session bus that can hold a hot key.
    static Service Available();
    // The portal's text for a key: "CTRL+ALT+l", "LOGO+F9".
    static QString PortalTrigger(const QKeySequence& key);

signals:
    void activated();
    void registered(bool held);

private slots:
    void OnPortalResponse(uint response, const QVariantMap& results);
    void OnPortalActivated(const QDBusMessage& message);
    void OnKdePressed(const QString& component, const QString& action, qlonglong timestamp);

private:
    bool RegisterWithPortal();
    bool RegisterWithKde();
    // Calls a portal method that answers through a request object: the
    // answer is awaited on the path the request will have.
    bool PortalRequest(const QString& method, QVariantList arguments, const QString& token);
    void SetRegistered(bool held);

    Service m_service = Service::None;
    QKeySequence m_key;
    QString m_session;  // the portal session's object path
    QString m_request;  // the request whose answer is awaited
    bool m_bound = false;
    bool m_registered = false;
    bool m_answered = false;
    unsigned m_serial = 0;
};
