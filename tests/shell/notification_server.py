# A desktop's notification server, for the tests: owns org.freedesktop.Notifications on the
# session bus, reads bodies as markup (or as plain text, where told so), writes each notification it is given to a file as one line
# of JSON, and clicks it (runs its default action, or the action given, with an activation token)
# as soon as it is shown.
# Usage: notification_server.py LOG-FILE [ACTION [plain]]
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log, action, plain):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.action = action
        self.plain = plain
        self.shown = 0

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.shown += 1
        record = {"app_name": app_name, "app_icon": app_icon, "summary": summary, "body": body,
                  "actions": list(actions), "desktop-entry": hints.get("desktop-entry", "")}
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(json.dumps(record, ensure_ascii=False) + "\n")
        if self.action in actions[::2]:
            GLib.idle_add(self.Click, self.shown)
        return self.shown

    def Click(self, shown):
        self.ActivationToken(shown, "token-%d" % shown)
        self.ActionInvoked(shown, self.action)
        self.NotificationClosed(shown, 2)
        return False

    @dbus.service.method(INTERFACE, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"] + ([] if self.plain else ["body-markup"])

    @dbus.service.method(INTERFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ["test", "luminaka", "1", "1.2"]

    @dbus.service.method(INTERFACE, in_signature="u")
    def CloseNotification(self, shown):
        self.NotificationClosed(shown, 3)

    @dbus.service.signal(INTERFACE, signature="us")
    def ActionInvoked(self, shown, action):
        pass

    @dbus.service.signal(INTERFACE, signature="us")
    def ActivationToken(self, shown, token):
        pass

    @dbus.service.signal(INTERFACE, signature="uu")
    def NotificationClosed(self, shown, reason):
        pass


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
server = Server(bus, sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "default",
                sys.argv[3:4] == ["plain"])
name = dbus.service.BusName(INTERFACE, bus, do_not_queue=True)
GLib.MainLoop().run()
