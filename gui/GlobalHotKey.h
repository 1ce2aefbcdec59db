#pragma once
// A system-wide hot key (Ctrl + a letter) through an X11 key grab on the
// root window. Where there is no X11 connection (offscreen, Wayland) or the
// key is taken, registration fails silently and the key does nothing.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <vector>

class GlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit GlobalHotKey(QObject* parent = nullptr);
    ~GlobalHotKey() override;

    // Ctrl + `letter` (lower-case ASCII letter). False when it cannot be held.
    bool Register(char letter);
    void Unregister();
    bool IsRegistered() const { return !m_keycodes.empty(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void activated();

private:
    void* m_connection = nullptr;  // xcb_connection_t*
    unsigned m_root = 0;
    std::vector<unsigned char> m_keycodes;
};
