#!/usr/bin/python3
# Stand-ins for a desktop's global-shortcut services on a test's own session
# bus: "portal" is the GlobalShortcuts portal, "kde" KDE's kglobalaccel. The
# test steers them and reads what they were asked through the interface
# org.tervax.test.Control on /control.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
PORTAL = "/org/freedesktop/portal/desktop"
asked = []     # what each registration asked for, as text
closed = []    # sessions closed or actions forgotten
taken = set()  # keys another program holds (kde)


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        closed.append(self.__dbus_object_path__)
        self.remove_from_connection()


def sender_part(sender):
    return sender[1:].replace(".", "_")


def answer_later(path, results):
    request = Request(bus, path)

    def send():
        request.Response(dbus.UInt32(0), dbus.Dictionary(results, signature="sv"))
        request.remove_from_connection()
        return False

    GLib.idle_add(send)


class Portal(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, PORTAL)
        self.session = None

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == "org.freedesktop.portal.GlobalShortcuts" and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method("org.freedesktop.portal.GlobalShortcuts", in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        part = sender_part(sender)
        self.session = "%s/session/%s/%s" % (PORTAL, part, options["session_handle_token"])
        Session(bus, self.session)
        request = "%s/request/%s/%s" % (PORTAL, part, options["handle_token"])
        answer_later(request, {"session_handle": dbus.ObjectPath(self.session)})
        return dbus.ObjectPath(request)

    @dbus.service.method("org.freedesktop.portal.GlobalShortcuts", in_signature="oa(sa{sv})sa{sv}",
                         out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        for shortcut_id, properties in shortcuts:
            asked.append("%s %s" % (shortcut_id, properties.get("preferred_trigger", "")))
        request = "%s/request/%s/%s" % (PORTAL, sender_part(sender), options["handle_token"])
        bound = dbus.Array([dbus.Struct((i, dbus.Dictionary({"trigger_description": p.get("preferred_trigger", "")},
                                                             signature="sv"))) for i, p in shortcuts],
                           signature="(sa{sv})")
        answer_later(request, {"shortcuts": bound})
        return dbus.ObjectPath(request)

    @dbus.service.signal("org.freedesktop.portal.GlobalShortcuts", signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass


class Component(dbus.service.Object):
    @dbus.service.signal("org.kde.kglobalaccel.Component", signature="ssx")
    def globalShortcutPressed(self, component, action, timestamp):
        pass


class KGlobalAccel(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, "/kglobalaccel")
        self.component = Component(bus, "/component/tervax")

    @dbus.service.method("org.kde.KGlobalAccel", in_signature="as", out_signature="")
    def doRegister(self, action):
        pass

    @dbus.service.method("org.kde.KGlobalAccel", in_signature="asaiu", out_signature="ai")
    def setShortcut(self, action, keys, flags):
        asked.append("%s %s %d" % (action[1], ",".join(str(int(k)) for k in keys), flags))
        return dbus.Array([k for k in keys if int(k) not in taken], signature="i")

    @dbus.service.method("org.kde.KGlobalAccel", in_signature="as", out_signature="b")
    def unRegister(self, action):
        closed.append(action[1])
        return True


class Control(dbus.service.Object):
    def __init__(self, service):
        super().__init__(bus, "/control")
        self.service = service

    @dbus.service.method("org.tervax.test.Control", in_signature="", out_signature="")
    def Press(self):
        if isinstance(self.service, Portal):
            self.service.Activated(dbus.ObjectPath(self.service.session), "hotkey", dbus.UInt64(1),
                                   dbus.Dictionary({}, signature="sv"))
        else:
            self.service.component.globalShortcutPressed("tervax", "hotkey", dbus.Int64(1))

    @dbus.service.method("org.tervax.test.Control", in_signature="i", out_signature="")
    def Take(self, key):
        taken.add(key)

    @dbus.service.method("org.tervax.test.Control", in_signature="", out_signature="as")
    def Asked(self):
        return asked

    @dbus.service.method("org.tervax.test.Control", in_signature="", out_signature="as")
    def Closed(self):
        return [str(c) for c in closed]


kind = sys.argv[1]
service = Portal() if kind == "portal" else KGlobalAccel()
control = Control(service)
# The well-known name last: once the test sees it, everything answers.
name = dbus.service.BusName("org.freedesktop.portal.Desktop" if kind == "portal" else "org.kde.kglobalaccel", bus)
GLib.MainLoop().run()
