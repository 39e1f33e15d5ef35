"""Closing the last server window: the Connections window comes back, and
only closing the Connections window with no server window open ends the
program, however the last server window went (the window manager, Ctrl+W,
Server > Disconnect); never an empty screen with a live process, never a process gone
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

    with j.step("Ctrl+W on the last server window brings the Connections window back"):
        open_connection(app, NAME)
        app.no_window("Connections")
        activate(NAME)
        key("ctrl+w")
        app.no_window(NAME)
        app.window("Connections")
        time.sleep(1)
        app.must_live()
        screenshot("connections-back-after-ctrl-w")

    with j.step("Server, Disconnect on the last server window brings the Connections window back"):
        server = open_connection(app, NAME)
        app.no_window("Connections")
        activate(NAME)
        choose_menu_item(server, "Server", "Disconnect")
        app.no_window(NAME)
        app.window("Connections")
        time.sleep(1)
        app.must_live()
        screenshot("connections-back-after-disconnect")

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

    app = j.app()
    with j.step("started again, no server window comes back: none was open when the program ended"):
        app.window("Connections", timeout=40)
        time.sleep(2)
        if any(NAME in title for title in app.window_titles()):
            raise JourneyFailure(f"a server window came back: {app.window_titles()}")
        screenshot("started-again")
        activate("Connections")
        key("ctrl+q")
        app.wait_exit(5)


Journey("ClosingTheLastServerWindow").run(body)
