#!/usr/bin/python3
"""A file manager of the tests' own on the session bus it is given: it owns
org.freedesktop.FileManager1 and writes each call it gets as one JSON line on
stdout ({"method": .., "uris": [..], "startup": ..}). It says {"ready": true}
once it owns the name, and gives the name up when its stdin ends."""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = 'org.freedesktop.FileManager1'


def say(**line):
    print(json.dumps(line, ensure_ascii=False), flush=True)


class FileManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/freedesktop/FileManager1')

    @dbus.service.method(NAME, in_signature='ass')
    def ShowFolders(self, uris, startup):
        say(method='ShowFolders', uris=[str(u) for u in uris], startup=str(startup))

    @dbus.service.method(NAME, in_signature='ass')
    def ShowItems(self, uris, startup):
        say(method='ShowItems', uris=[str(u) for u in uris], startup=str(startup))

    @dbus.service.method(NAME, in_signature='ass')
    def ShowItemProperties(self, uris, startup):
        say(method='ShowItemProperties', uris=[str(u) for u in uris], startup=str(startup))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    manager = FileManager(bus)
    loop = GLib.MainLoop()

    def on_input(fd, _condition):
        if os.read(fd, 4096):
            return True
        loop.quit()
        return False

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    say(ready=True)
    loop.run()
    del manager, name


if __name__ == '__main__':
    main()
