#!/usr/bin/python3
"""A minimal StatusNotifierWatcher for the window tests.

A desktop's tray host owns org.kde.StatusNotifierWatcher on the session bus; tray libraries
register their StatusNotifierItem with it. This stand-in accepts the registration, reads the
item's properties and its menu layout back over D-Bus, and prints one JSON line per item on
standard output:
  {"event": "ready"}
  {"event": "item", "service": ..., "sender": ..., "path": ..., "properties": {...}, "menu_items": N}
It exits when standard input ends.
"""
import json
import sys
import threading

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = []
loop = GLib.MainLoop()


def emit(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def plain(value):
    """GLib variants -> JSON-friendly values (icon pixmaps are reduced to their sizes)."""
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (bytes, bytearray)):
        return len(value)
    return value


def describe(conn, sender, path, service):
    try:
        props = conn.call_sync(sender, path, "org.freedesktop.DBus.Properties", "GetAll",
                               GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)),
                               GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        menu_items = None
        menu = props.get("Menu")
        if menu:
            layout = conn.call_sync(sender, menu, "com.canonical.dbusmenu", "GetLayout",
                                    GLib.Variant("(iias)", (0, -1, [])),
                                    None, Gio.DBusCallFlags.NONE, 5000, None).unpack()
            menu_items = len(layout[1][2])
        emit({"event": "item", "service": service, "sender": sender, "path": path,
              "properties": plain(props), "menu_items": menu_items})
    except GLib.Error as error:
        emit({"event": "error", "service": service, "message": error.message})
    return False


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        # An item names either its object path (on the caller's connection) or a bus name.
        item_path = service if service.startswith("/") else "/StatusNotifierItem"
        bus_name = sender if service.startswith("/") else service
        items.append(bus_name + item_path)
        invocation.return_value(None)
        conn.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                         "StatusNotifierItemRegistered", GLib.Variant("(s)", (bus_name + item_path,)))
        # Read the item back once the registration call has returned to it.
        GLib.timeout_add(300, describe, conn, bus_name, item_path, service)
    else:
        invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def main():
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)
    Gio.bus_own_name_on_connection(conn, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: emit({"event": "ready"}), lambda *a: emit({"event": "lost"}))

    def wait_stdin():
        sys.stdin.read()
        GLib.idle_add(loop.quit)

    threading.Thread(target=wait_stdin, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
