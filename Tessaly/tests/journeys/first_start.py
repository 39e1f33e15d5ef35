"""First start with an empty app folder: a connection is made in the
editor (Try, the server's key trusted, Save) and opened three ways, with
Return, a double click and Connect; each time the server window shows the
home folder's rows and the Connections window has closed. Files that a drag
of an earlier run fetched and left behind (that run ended first) are gone
once the program has started."""

import os
import time

from journey import *


def make_home(account):
    for name in ("notes.txt", "photos"):
        path = os.path.join(account["home"], name)
        if name.endswith(".txt"):
            as_account(account, "sh", "-c", f"echo hello > '{path}'")
        else:
            as_account(account, "mkdir", path)


def body(j):
    j.server = Server()
    account = j.server.account()
    make_home(account)
    left = os.path.join(os.environ["XDG_CACHE_HOME"], "Tessaly", "drags", "drag-left")
    os.makedirs(left)
    with open(os.path.join(left, "fetched.txt"), "w") as fetched:
        fetched.write("fetched for a drag of an earlier run\n")
    app = j.app()

    with j.step("the Connections window opens on an empty app folder"):
        window = app.window("Connections", timeout=40)
        need(window, "label", "No Connections Yet")
        screenshot("connections-empty")

    with j.step("what an earlier run's drag fetched and left is gone"):
        wait_until(lambda: not os.path.exists(left), "the left drag folder to go")

    with j.step("Return on the welcome column makes a new connection"):
        activate("Connections")
        key("Return")
        editor = app.window("New Connection")
        screenshot("editor-by-return")
        press(need(editor, "push button", "Cancel"))
        app.no_window("New Connection")

    with j.step("Ctrl+N makes a new connection"):
        activate("Connections")
        key("ctrl+n")
        editor = app.window("New Connection")

    with j.step("the server, port, user and password are typed"):
        fill(need(editor, "text", "Name"), "Journey server")
        fill(need(editor, "text", "Server"), "127.0.0.1")
        fill(need(editor, "text", "Port"), str(j.server.port))
        fill(need(editor, "text", "User"), account["name"])
        fill(need(editor, "password text", "Password"), account["password"])
        screenshot("editor-filled")

    with j.step("Try asks to trust the server's key, and signs in once trusted"):
        press(need(editor, "push button", "Try"))
        question = app.window("Trust the server key of 127.0.0.1?")
        shown = need(question, "label", contains="Fingerprint:").name
        if not any(f in shown for f in j.server.fingerprints):
            raise JourneyFailure(f"the fingerprint shown is not the server's: {shown}")
        screenshot("host-key-question")
        press(need(question, "push button", "Connect"))
        need(editor, "label", contains="Home folder:", timeout=30)
        screenshot("try-succeeded")

    with j.step("Save keeps the connection in the list"):
        press(need(editor, "push button", "Save"))
        app.no_window("New Connection")
        window = app.window("Connections")
        need(window, "list item", contains="Journey server", into_large=True)
        screenshot("connection-saved")

    def opened_server_window(how):
        server = app.window("Journey server", timeout=30)
        app.must_live()
        # The home folder's rows, as the account holds them.
        for name in ("notes.txt", "photos"):
            need_row(server, name, timeout=30)
        app.no_window("Connections")
        screenshot(f"server-window-by-{how}")
        return server

    def close_server_window():
        activate("Journey server")
        key("ctrl+w")
        app.no_window("Journey server")
        # The last server window gone, the Connections window is back.
        app.window("Connections")
        app.must_live()

    with j.step("Return on the connection's row opens its server window"):
        activate("Connections")
        row = need(window, "list item", contains="Journey server", into_large=True)
        click(row)
        key("Return")
        opened_server_window("return")
        close_server_window()

    with j.step("a double click on the row opens its server window"):
        window = app.window("Connections")
        activate("Connections")
        double_click(need(window, "list item", contains="Journey server", into_large=True))
        opened_server_window("double-click")
        close_server_window()

    with j.step("Connect opens the selected connection's server window"):
        window = app.window("Connections")
        activate("Connections")
        click(need(window, "list item", contains="Journey server", into_large=True))
        press(need(window, "push button", "Connect"))
        opened_server_window("connect")
        close_server_window()


Journey("FirstStartMakesAConnectionAndOpensIt").run(body)
