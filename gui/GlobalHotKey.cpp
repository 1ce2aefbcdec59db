#include "gui/GlobalHotKey.h"

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

// Ctrl together with every combination of Caps Lock and Num Lock, so the
// key works whatever the lock keys say.
constexpr uint16_t kModifiers[] = {
    XCB_MOD_MASK_CONTROL,
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK,
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_2,
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2,
};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

GlobalHotKey::GlobalHotKey(QObject* parent) : QObject(parent) {}

GlobalHotKey::~GlobalHotKey()
{
    Unregister();
}

bool GlobalHotKey::Register(char letter)
{
    Unregister();
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return false;
    auto* conn = x11->connection();
    if (!conn || xcb_connection_has_error(conn)) return false;

    const xcb_setup_t* setup = xcb_get_setup(conn);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) return false;

    const xcb_keycode_t minKey = setup->min_keycode;
    const xcb_keycode_t maxKey = setup->max_keycode;
    auto cookie = xcb_get_keyboard_mapping(conn, minKey, uint8_t(maxKey - minKey + 1));
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeDeleter> reply(
        xcb_get_keyboard_mapping_reply(conn, cookie, nullptr));
    if (!reply) return false;

    const xcb_keysym_t lower = xcb_keysym_t(letter);
    const xcb_keysym_t upper = xcb_keysym_t(letter - 'a' + 'A');
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perCode = reply->keysyms_per_keycode;
    const int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    std::vector<unsigned char> codes;
    for (int i = 0; i + perCode <= count; i += perCode) {
        for (int j = 0; j < perCode && j < 2; ++j) {
            if (syms[i + j] == lower || syms[i + j] == upper) {
                codes.push_back(static_cast<unsigned char>(minKey + i / perCode));
                break;
            }
        }
    }
    if (codes.empty()) return false;

    bool failed = false;
    for (auto code : codes) {
        for (auto mods : kModifiers) {
            auto c = xcb_grab_key_checked(conn, 1, screen->root, mods, code, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* err = xcb_request_check(conn, c)) {
                std::free(err);
                failed = true;
            }
        }
    }
    m_connection = conn;
    m_root = screen->root;
    m_keycodes = codes;
    if (failed) {  // someone else holds it: behave as if it were not there
        Unregister();
        return false;
    }
    qGuiApp->installNativeEventFilter(this);
    return true;
}

void GlobalHotKey::Unregister()
{
    if (m_keycodes.empty()) return;
    auto* conn = static_cast<xcb_connection_t*>(m_connection);
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    for (auto code : m_keycodes)
        for (auto mods : kModifiers) xcb_ungrab_key(conn, code, m_root, mods);
    xcb_flush(conn);
    m_keycodes.clear();
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || m_keycodes.empty()) return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    if ((ev->response_type & ~0x80) != XCB_KEY_PRESS) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    if (!(key->state & XCB_MOD_MASK_CONTROL)) return false;
    for (auto code : m_keycodes) {
        if (key->detail == code) {
            emit activated();
            return true;
        }
    }
    return false;
}
