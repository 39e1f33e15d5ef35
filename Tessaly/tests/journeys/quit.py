"""Quitting: with a transfer running the quit question shows, Cancel keeps
the transfer going and Quit Anyway ends the program within 5 s; with
nothing running, Quit ends it within 5 s, with several server windows open."""

import os
import time

from journey import *

SLOW = "Slow server"
OTHER = "Other server"
BIG = "big.bin"


def partial_size(folder):
    """The bytes the download has written so far, wherever it writes them."""
    total = 0
    for root, _, files in os.walk(folder):
        for name in files:
            try:
                total += os.path.getsize(os.path.join(root, name))
            except OSError:
                pass  # renamed meanwhile
    return total


def body(j):
    j.server = Server(accounts=2)
    slow, other = j.server.account(0), j.server.account(1)
    as_account(slow, "sh", "-c", f"head -c 64M /dev/urandom > '{slow['home']}/{BIG}'")
    downloads = os.path.join(HOME, "Downloads")

    app = j.app()
    with j.step("a connection through a slow path is saved"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, slow, SLOW, port=j.server.proxy_port)

    with j.step("a download runs"):
        server = open_connection(app, SLOW)
        j.server.proxy("delay 40")
        click(need_row(server, BIG))
        key("ctrl+shift+d")
        wait_until(lambda: partial_size(downloads) > 0, "the download to start writing", timeout=30)

    with j.step("Quit asks while the transfer runs, and Cancel keeps it going"):
        activate(SLOW)
        # The transfers panel shows as the download starts; it takes the
        # keys until it closes.
        key("Escape")
        key("ctrl+q")
        question = app.alert("Transfers are running")
        need(question, "label", contains="1 transfer running.")
        screenshot("quit-question")
        press(need(question, "push button", "Cancel"))
        app.no_alert("Transfers are running")
        before = partial_size(downloads)
        wait_until(lambda: partial_size(downloads) > before, "the download to go on after Cancel", timeout=30)
        app.must_live()

    with j.step("Quit Anyway ends the program within 5 s"):
        activate(SLOW)
        key("ctrl+q")
        question = app.alert("Transfers are running")
        press(need(question, "push button", "Quit Anyway"))
        app.wait_exit(5)
        j.server.proxy("delay 0")

    app = j.app()
    with j.step("with nothing running and two server windows open, Quit ends the program within 5 s"):
        # The slow connection's window comes back by itself; the other is opened.
        app.window(SLOW, timeout=40)
        activate(SLOW)
        key("ctrl+k")
        app.window("Connections")
        save_connection(app, j.server, other, OTHER)
        open_connection(app, OTHER)
        app.window(SLOW)
        screenshot("two-windows")
        activate(OTHER)
        key("ctrl+q")
        app.wait_exit(5)


Journey("QuitAsksWhileATransferRunsAndEndsPromptly").run(body)
