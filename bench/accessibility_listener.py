#!/usr/bin/python3
# A listener registered for every event of the accessibility bus, as a
# screen reader registers for them: the bridge of an application then sends
# each event it makes, where without a listener it sends none. It prints
# "ready" once registered, "heard" at the first event it is sent, and the
# count of events it heard when it is told to stop (SIGTERM or SIGINT).
import signal
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

heard = 0


def on_event(event):
    global heard
    heard += 1
    if heard == 1:
        print("heard", flush=True)


def stop():
    pyatspi.Registry.stop()
    return GLib.SOURCE_REMOVE


# Every class of event there is: objects (their states, names, children,
# texts, tables...), windows, focus and documents.
pyatspi.Registry.registerEventListener(on_event, "object", "window", "focus", "document")
for number in (signal.SIGTERM, signal.SIGINT):
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, number, stop)
print("ready", flush=True)
pyatspi.Registry.start()
print("events", heard, flush=True)
sys.exit(0)
