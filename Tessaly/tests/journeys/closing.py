"""Closing the last server window: the Connections window comes back, and
only closing the Connections window with no server window open ends the
program; never an empty screen with a live process, never a process gone
while a window was expected."""

import time

from journey import *

NAME = "Closing server"


def body(j):
    j.server = Server()
    account = j.server.account()
    app = j.app()

    with j.step("a connection is saved"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, account, NAME)

    with j.step("the last server window closed by the window manager brings the Connections window back"):
        open_connection(app, NAME)
        app.no_window("Connections")
        activate(NAME)
        key("alt+F4")
        app.no_window(NAME)
        app.window("Connections")
        time.sleep(1)
        app.must_live()
        screenshot("connections-back")

    with j.step("closed while the Connections window shows, the last server window leaves it shown"):
        open_connection(app, NAME)
        activate(NAME)
        key("ctrl+k")
        app.window("Connections")
        activate(NAME)
        key("ctrl+w")
        app.no_window(NAME)
        time.sleep(1)
        app.must_live()
        if not any("Connections" in title for title in app.window_titles()):
            raise JourneyFailure(f"the Connections window went: {app.window_titles()}")
        screenshot("connections-stays")

    with j.step("closing the Connections window with no server window open ends the program"):
        activate("Connections")
        key("ctrl+w")
        status = app.wait_exit(5)
        if status != 0:
            raise JourneyFailure(f"tsy ended with exit status {status}")


Journey("ClosingTheLastServerWindow").run(body)
