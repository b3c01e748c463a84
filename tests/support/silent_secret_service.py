#!/usr/bin/python3
# A Secret Service that never answers: it owns org.freedesktop.secrets on the session bus (so
# clients find it and call it) and swallows every call made to it, the way a hung keyring daemon
# would. Prints "ready" once it owns the name; ends with its standard input.
import sys
import threading

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

NAME = 'org.freedesktop.secrets'


def swallow(_connection, message, incoming, *_):
    # Calls to us vanish unanswered; everything else (the bus's replies to us) goes through.
    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
        return None
    return message


def main():
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    connection.add_filter(swallow)

    def acquired(*_):
        print('ready', flush=True)

    def lost(*_):
        print(f'could not own {NAME}', file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    # Ends when whoever started us goes away.
    threading.Thread(target=lambda: (sys.stdin.read(), GLib.idle_add(loop.quit)), daemon=True).start()
    loop.run()


if __name__ == '__main__':
    main()
