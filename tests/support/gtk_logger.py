#!/usr/bin/python3
"""A GTK window for vrx's tests: a text view in focus. It writes "ready"
once it holds the focus, and at each F12 the text typed since the last one,
as one line of JSON (a string), to standard output. Runs under the system
Python, where the GTK bindings (python3-gi, gir1.2-gtk-3.0) are."""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    window = Gtk.Window(title="gtk_logger")
    window.set_default_size(200, 100)
    view = Gtk.TextView()
    window.add(view)
    buffer = view.get_buffer()
    said_ready = []

    def on_key(_widget, event):
        if event.keyval != Gdk.KEY_F12:
            return False
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        buffer.set_text("")
        print(json.dumps(text), flush=True)
        return True

    def on_focus(_widget, _event):
        if not said_ready:
            said_ready.append(True)
            print("ready", flush=True)
        return False

    def on_map(_widget, _event):
        # No window manager gives the focus: the window takes it.
        window.get_window().focus(Gdk.CURRENT_TIME)
        view.grab_focus()
        return False

    view.connect("key-press-event", on_key)
    window.connect("focus-in-event", on_focus)
    window.connect("map-event", on_map)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
