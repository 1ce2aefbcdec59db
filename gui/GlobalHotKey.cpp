/*
 * Holds one global hot key by grabbing it on the X11 root window and reports its presses as
 * activated(). ToX11() turns the first key of a sequence into a key symbol and an X11 modifier
 * mask. Register() finds every keycode that produces that symbol, grabs each one under every lock
 * combination, and then installs this object as a native event filter. nativeEventFilter() matches
 * presses against the stored keycodes and modifiers with lock bits ignored. Unregister() releases
 * the same grabs and runs before each new registration and on destruction.
 */
#include "gui/GlobalHotKey.h"

#include <QGuiApplication>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace {

// The lock keys that may be on while the hot key is pressed: the grab is
// made for every combination of them, so the key works whatever they say.
constexpr uint16_t kLocks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// These are the modifiers a user can choose. Press events are compared on these bits only, so lock
// bits in the event's state do not stop a match.
constexpr uint16_t kChosen = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// xcb replies are malloc-allocated and belong to the caller, so they are released with free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

struct X11Key {
    xcb_keysym_t symbol;
    uint16_t modifiers;
};

// Gives the X11 key symbol for the keys a grab can name; any other key gives nullopt and cannot be
// registered.
std::optional<xcb_keysym_t> KeySymbol(Qt::Key key)
{
    // Function keys have consecutive symbols, so F3 is F1's symbol plus 2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return xcb_keysym_t(0xffbe + (key - Qt::Key_F1));
    if (key > Qt::Key_Space && key <= Qt::Key_AsciiTilde)  // Latin-1 keys are their own symbols
        return xcb_keysym_t(std::tolower(int(key)));
    switch (key) {
    case Qt::Key_Space: return 0x0020;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Pause: return 0xff13;
    case Qt::Key_Print: return 0xff61;
    default: return std::nullopt;
    }
}

// Only the first key of the sequence counts; Shift, Control, Alt and Meta map to the Shift,
// Control, Mod1 and Mod4 masks.
std::optional<X11Key> ToX11(const QKeySequence& sequence)
{
    if (sequence.isEmpty()) return std::nullopt;
    const QKeyCombination combo = sequence[0];
    const auto symbol = KeySymbol(combo.key());
    if (!symbol) return std::nullopt;
    uint16_t mods = 0;
    const Qt::KeyboardModifiers chosen = combo.keyboardModifiers();
    if (chosen & Qt::ShiftModifier) mods |= XCB_MOD_MASK_SHIFT;
    if (chosen & Qt::ControlModifier) mods |= XCB_MOD_MASK_CONTROL;
    if (chosen & Qt::AltModifier) mods |= XCB_MOD_MASK_1;
    if (chosen & Qt::MetaModifier) mods |= XCB_MOD_MASK_4;
    // A plain letter held system-wide would take it from every text field.
    const bool functionKey = combo.key() >= Qt::Key_F1 && combo.key() <= Qt::Key_F35;
    // Shift+A is refused because it has only Shift, while F5 alone and Ctrl+A pass.
    if ((mods & ~XCB_MOD_MASK_SHIFT) == 0 && !functionKey) return std::nullopt;
    return X11Key{*symbol, mods};
}

}  // namespace

GlobalHotKey::GlobalHotKey(QObject* parent) : QObject(parent) {}

GlobalHotKey::~GlobalHotKey()
{
    Unregister();
}

bool GlobalHotKey::UnderXwayland()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

bool GlobalHotKey::X11Session()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && !UnderXwayland();
}

bool GlobalHotKey::CanGrab(const QKeySequence& key)
{
    return ToX11(key).has_value();
}

bool GlobalHotKey::Register(const QKeySequence& sequence)
{
    Unregister();
    const auto key = ToX11(sequence);
    if (!key) return false;
    // Platforms without an X11 native interface, such as offscreen or Wayland, make registration
    // fail here.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return false;
    auto* conn = x11->connection();
    if (!conn || xcb_connection_has_error(conn)) return false;

    const xcb_setup_t* setup = xcb_get_setup(conn);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) return false;

    const xcb_keycode_t minKey = setup->min_keycode;
    const xcb_keycode_t maxKey = setup->max_keycode;
    // Fetches the whole keymap, one row of keysyms_per_keycode symbols for each keycode from min
    // to max.
    auto cookie = xcb_get_keyboard_mapping(conn, minKey, uint8_t(maxKey - minKey + 1));
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeDeleter> reply(
        xcb_get_keyboard_mapping_reply(conn, cookie, nullptr));
    if (!reply) return false;

    // A letter's key carries its lower-case symbol first and its capital
    // second; either names it.
    const xcb_keysym_t lower = key->symbol;
    // Only ASCII symbols have a capital to compare with; other symbols match as they are.
    const xcb_keysym_t upper = lower < 0x80 ? xcb_keysym_t(std::toupper(int(lower))) : lower;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perCode = reply->keysyms_per_keycode;
    const int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    std::vector<unsigned char> codes;
    // Row i / perCode is keycode minKey plus that offset: with perCode 4, the symbols at 8 to 11
    // belong to keycode minKey + 2. Only the first two columns are checked, and several keycodes
    // can yield the same symbol.
    for (int i = 0; perCode > 0 && i + perCode <= count; i += perCode) {
        for (int j = 0; j < perCode && j < 2; ++j) {
            if (syms[i + j] == lower || syms[i + j] == upper) {
                codes.push_back(static_cast<unsigned char>(minKey + i / perCode));
                break;
            }
        }
    }
    // The symbol is on no key of the current layout.
    if (codes.empty()) return false;

    bool failed = false;
    for (auto code : codes) {
        // Each keycode is grabbed once per lock combination, so two keycodes make eight grabs.
        for (auto locks : kLocks) {
            auto c = xcb_grab_key_checked(conn, 1, screen->root, uint16_t(key->modifiers | locks), code,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // The checked request waits for the server, so a grab another client holds shows up
            // here as an error.
            if (xcb_generic_error_t* err = xcb_request_check(conn, c)) {
                std::free(err);
                failed = true;
            }
        }
    }
    // Stored before the failure check so that Unregister() can release the grabs that did succeed.
    m_connection = conn;
    m_root = screen->root;
    m_modifiers = key->modifiers;
    m_keycodes = codes;
    if (failed) {  // someone else holds it: behave as if it were not there
        Unregister();
        return false;
    }
    // Installed only once every grab holds; Unregister() removes it again.
    qGuiApp->installNativeEventFilter(this);
    return true;
}

void GlobalHotKey::Unregister()
{
    // With nothing grabbed there is nothing to release, which also makes a second call harmless.
    if (m_keycodes.empty()) return;
    auto* conn = static_cast<xcb_connection_t*>(m_connection);
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    // Ungrabs with the same keycodes, modifiers and lock combinations as the grabs.
    for (auto code : m_keycodes)
        for (auto locks : kLocks) xcb_ungrab_key(conn, code, m_root, uint16_t(m_modifiers | locks));
    // A round trip: the key is free for others when this returns.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    m_keycodes.clear();
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // Other event types pass through untouched, as do all events while no key is grabbed.
    if (eventType != "xcb_generic_event_t" || m_keycodes.empty()) return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // The high bit marks events sent by another client; it is masked off so that such presses
    // match too.
    if ((ev->response_type & ~0x80) != XCB_KEY_PRESS) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    // kChosen drops the lock bits, and the rest must equal the registered modifiers exactly, so
    // Ctrl+Shift+L does not fire a Ctrl+L hot key.
    if ((key->state & kChosen) != m_modifiers) return false;
    for (auto code : m_keycodes) {
        if (key->detail == code) {
            emit activated();
            // Returning true stops Qt from delivering the press any further.
            return true;
        }
    }
    return false;
}
