#!/usr/bin/python3
"""Owns the X clipboard as an application does that offers one copy in
several forms: each argument is TARGET=FILE, served with the bytes of FILE.
Says "ready" on stdout once it owns the clipboard and serves until its stdin
ends or another owner takes the clipboard."""
import sys

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    offers = []
    for arg in sys.argv[1:]:
        target, path = arg.split('=', 1)
        with open(path, 'rb') as f:
            offers.append((target, f.read()))
    window = Gtk.Invisible()
    window.realize()

    def serve(_window, selection, info, _time):
        target, data = offers[info]
        selection.set(Gdk.Atom.intern(target, False), 8, data)

    Gtk.selection_owner_set(window, Gdk.SELECTION_CLIPBOARD, Gdk.CURRENT_TIME)
    for info, (target, _) in enumerate(offers):
        Gtk.selection_add_target(window, Gdk.SELECTION_CLIPBOARD, Gdk.Atom.intern(target, False), info)
    window.connect('selection-get', serve)
    window.connect('selection-clear-event', lambda *_: Gtk.main_quit())
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda *_: Gtk.main_quit())
    print('ready', flush=True)
    Gtk.main()


if __name__ == '__main__':
    main()
