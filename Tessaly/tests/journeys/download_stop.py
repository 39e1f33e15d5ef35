"""Explore: download, panel, stop, retry."""

import os
import time

from gi.repository import GLib
from journey import *

NAME = "Slow server"
BIG = "big.bin"

events = []

def on_event(event):
    try:
        events.append((event.type, event.source.getRoleName(), event.source.name, event.detail1, event.source))
    except Exception as e:
        events.append((event.type, "?", str(e), 0, None))

def pump(seconds):
    end = time.monotonic() + seconds
    ctx = GLib.MainContext.default()
    while time.monotonic() < end:
        while ctx.iteration(False):
            pass
        time.sleep(0.05)

def path_up(node):
    out = []
    while node is not None and len(out) < 30:
        try:
            out.append(f"{node.getRoleName()}:{node.name!r}:idx{node.getIndexInParent()}")
            node = node.parent
        except Exception as e:
            out.append(str(e)); break
    return out


def body(j):
    j.server = Server()
    account = j.server.account()
    as_account(account, "sh", "-c", f"head -c 200M /dev/urandom > '{account['home']}/{BIG}'")
    downloads = os.path.join(HOME, "Downloads")
    app = j.app()
    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused", "window:activate", "object:children-changed")

    with j.step("save"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, account, NAME, port=j.server.proxy_port)

    with j.step("download"):
        server = open_connection(app, NAME)
        j.server.proxy("delay 20")
        click(need_row(server, BIG))
        pump(0.5)
        events.clear()
        key("ctrl+shift+d")
        pump(2)
        for e in events:
            log(str(e[:4]))
        focused = [e for e in events if e[0].startswith("object:state-changed:focused") and e[3] == 1]
        if focused:
            src = focused[-1][4]
            log(str(path_up(src)))
        events.clear()
        key("Tab")
        pump(1)
        for e in events:
            log(str(e[:4]))
            if e[4] is not None and e[3] == 1:
                log(str(path_up(e[4])))
        top = focused[-1][4]
        while top.parent is not None and top.parent.getRoleName() != "application":
            top = top.parent
        dump(top, os.path.join(OUT, "popup.txt"))
        stop = find(top, "push button", "Stop")
        log(f"stop {stop} {center(stop) if stop else None}")
        events.clear()
        key("Tab"); pump(0.5); key("Tab"); pump(0.5)
        for e in events:
            log(str(e[:4]))
        root = app.root()
        log(f"root children {root.childCount}")
        screenshot("panel")
        t0 = time.monotonic()
        for _ in range(5):
            pump(1)
            log(str([(n, os.path.getsize(os.path.join(downloads, n))) for n in os.listdir(downloads)]))
        raise JourneyFailure("explore")


Journey("DownloadStoppedAndStartedAgainArrivesWhole").run(body)
