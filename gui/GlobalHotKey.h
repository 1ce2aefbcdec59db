#pragma once
// A system-wide hot key (one key with Ctrl, Shift, Alt and Meta as chosen)
// through an X11 key grab on the root window. Where there is no X11
// connection of our own (offscreen, Wayland) or the key is taken,
// registration fails and the key does nothing.
#include <QAbstractNativeEventFilter>
#include <QKeySequence>
#include <QObject>
#include <cstdint>
#include <vector>

class GlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit GlobalHotKey(QObject* parent = nullptr);
    ~GlobalHotKey() override;

    // The first key of `key`; false when it cannot be held or is not a key
    // the grab can name.
    bool Register(const QKeySequence& key);
    void Unregister();
    bool IsRegistered() const { return !m_keycodes.empty(); }
    // Registered for every program: a grab through Xwayland only hears
    // keys typed into X11 windows.
    bool ReachesEveryWindow() const { return IsRegistered() && !UnderXwayland(); }
    // An X11 connection that is Xwayland inside a Wayland session.
    static bool UnderXwayland();
    // A real X11 session, where a grab hears every key.
    static bool X11Session();

    // Whether `key` can be held at all by a grab (a key with at least one
    // modifier, or a function key).
    static bool CanGrab(const QKeySequence& key);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void activated();

private:
    void* m_connection = nullptr;  // xcb_connection_t*
    unsigned m_root = 0;
    std::uint16_t m_modifiers = 0;
    std::vector<unsigned char> m_keycodes;
};
