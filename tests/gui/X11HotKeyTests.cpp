// The hot key as the X server sees it (run under xvfb-run): the key the
// settings name is grabbed, another client cannot have it meanwhile, a
// change in Preferences moves or drops the grab at once, and a taken key is
// reported instead of silently doing nothing.
#include "gui/FakeHosts.h"
#include "gui/CTervaxDlg.h"
#include "gui/GlobalHotKey.h"
#include "support/TestEnv.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

constexpr uint16_t kCtrl = XCB_MOD_MASK_CONTROL;
constexpr uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// Another program on the same display.
class OtherClient {
public:
    OtherClient() : m_conn(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    }
    ~OtherClient() { xcb_disconnect(m_conn); }

    xcb_keycode_t KeyOf(xcb_keysym_t symbol) const
    {
        const xcb_setup_t* setup = xcb_get_setup(m_conn);
        auto cookie = xcb_get_keyboard_mapping(m_conn, setup->min_keycode,
                                               uint8_t(setup->max_keycode - setup->min_keycode + 1));
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
            xcb_get_keyboard_mapping_reply(m_conn, cookie, nullptr), &std::free);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        const int per = reply->keysyms_per_keycode;
        for (int i = 0; i + per <= xcb_get_keyboard_mapping_keysyms_length(reply.get()); i += per)
            if (syms[i] == symbol) return xcb_keycode_t(setup->min_keycode + i / per);
        return 0;
    }

    // Whether this client can grab the key now; a grab it gets is kept.
    bool Grab(uint16_t modifiers, xcb_keycode_t key)
    {
        auto cookie = xcb_grab_key_checked(m_conn, 1, m_root, modifiers, key, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_conn, cookie);
        std::free(error);
        return error == nullptr;
    }
    void Release(uint16_t modifiers, xcb_keycode_t key)
    {
        xcb_ungrab_key(m_conn, key, m_root, modifiers);
        // Done when this returns, before anyone else asks for the key.
        std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

private:
    xcb_connection_t* m_conn;
    xcb_window_t m_root = 0;
};

xcb_key_press_event_t Press(xcb_keycode_t key, uint16_t state)
{
    xcb_key_press_event_t event{};
    event.response_type = XCB_KEY_PRESS;
    event.detail = key;
    event.state = state;
    return event;
}

TEST(X11HotKey, TheChosenKeyAndOnlyItIsHeldAndHeard)
{
    OtherClient other;
    const xcb_keycode_t l = other.KeyOf('l');
    ASSERT_NE(l, 0);
    GlobalHotKey hotKey;
    ASSERT_TRUE(hotKey.Register(QKeySequence(QStringLiteral("Ctrl+Alt+L"))));
    EXPECT_TRUE(hotKey.ReachesEveryWindow());
    EXPECT_FALSE(other.Grab(kCtrlAlt, l));
    // Ctrl+L stays with the other programs.
    EXPECT_TRUE(other.Grab(kCtrl, l));
    other.Release(kCtrl, l);

    QSignalSpy heard(&hotKey, &GlobalHotKey::activated);
    const struct {
        uint16_t state;
        bool heard;
    } presses[] = {
        {kCtrlAlt, true},
        {kCtrlAlt | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2, true},  // Caps Lock and Num Lock on
        {kCtrl, false},
        {kCtrlAlt | XCB_MOD_MASK_SHIFT, false},
    };
    for (const auto& p : presses) {
        heard.clear();
        auto event = Press(l, p.state);
        EXPECT_EQ(hotKey.nativeEventFilter("xcb_generic_event_t", &event, nullptr), p.heard) << p.state;
        EXPECT_EQ(heard.count(), p.heard ? 1 : 0) << p.state;
    }

    hotKey.Unregister();
    EXPECT_TRUE(other.Grab(kCtrlAlt, l));
    other.Release(kCtrlAlt, l);

    // Plain letters would be taken from every text field.
    EXPECT_FALSE(hotKey.Register(QKeySequence(QStringLiteral("L"))));
    EXPECT_TRUE(GlobalHotKey::CanGrab(QKeySequence(QStringLiteral("Meta+L"))));
    EXPECT_TRUE(GlobalHotKey::CanGrab(QKeySequence(QStringLiteral("F9"))));
}

TEST(X11HotKey, MainWindowFollowsTheSettingAtOnceAndSaysWhenTheKeyIsTaken)
{
    OtherClient other;
    const xcb_keycode_t l = other.KeyOf('l');
    tervax::test::TempDir dir;
    tervax::test::FakeMainHost host;
    host.storePath = (dir / "dataTVS.dat").string();
    host.hotKey = "Ctrl+Alt+L";
    CTervaxDlg main(host);
    main.SetDesktop(tervax::test::QuietDesktop(true));
    main.Initialize();
    EXPECT_TRUE(main.HotKeyRegistered());
    EXPECT_TRUE(main.HotKeyNote().isEmpty());
    EXPECT_FALSE(other.Grab(kCtrlAlt, l));

    const struct {
        std::string key;
        bool registered;
        bool ctrlAltFree;
    } changes[] = {{"Ctrl+L", true, true}, {"", false, true}, {"Ctrl+Alt+L", true, false}};
    for (const auto& c : changes) {
        host.preferencesOk = true;
        host.hotKeyAfterPreferences = c.key;
        main.Preferences();
        EXPECT_EQ(main.HotKeyRegistered(), c.registered) << c.key;
        EXPECT_TRUE(main.HotKeyNote().isEmpty()) << c.key;
        const bool free = other.Grab(kCtrlAlt, l);
        if (free) other.Release(kCtrlAlt, l);
        EXPECT_EQ(free, c.ctrlAltFree) << c.key;
    }

    // Someone else holds Ctrl+L: nothing is grabbed, and it is said.
    ASSERT_TRUE(other.Grab(kCtrl, l));
    host.hotKeyAfterPreferences = "Ctrl+L";
    main.Preferences();
    EXPECT_FALSE(main.HotKeyRegistered());
    EXPECT_FALSE(main.HotKeyNote().isEmpty());
    other.Release(kCtrl, l);
}

}  // namespace
