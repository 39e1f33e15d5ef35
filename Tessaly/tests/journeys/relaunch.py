"""Relaunched on the same app folder, the server window comes back at the
folder it showed when the program quit, without asking anything."""

import os

from journey import *

NAME = "Relaunch server"


def body(j):
    j.server = Server()
    account = j.server.account()
    as_account(account, "mkdir", "-p", os.path.join(account["home"], "projects", "site"))
    as_account(account, "sh", "-c", f"echo draft > '{account['home']}/projects/plan.txt'")
    app = j.app()

    with j.step("a connection is saved and opened"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, account, NAME)
        server = open_connection(app, NAME)

    with j.step("the window goes into a folder"):
        activate(NAME)
        double_click(need_row(server, "projects"))
        need_row(server, "plan.txt")
        need_row(server, "site")
        screenshot("in-projects")
        dump(app.root(), os.path.join(OUT, "tree-server-window.txt"))

    with j.step("Quit ends the program"):
        key("ctrl+q")
        app.wait_exit(5)

    app = j.app()
    with j.step("relaunched, the window comes back at that folder and the Connections window stays closed"):
        server = app.window(NAME, timeout=40)
        need_row(server, "plan.txt", timeout=30)
        need_row(server, "site")
        if any("Connections" in title for title in app.window_titles()):
            raise JourneyFailure(f"the Connections window showed beside the restored window: {app.window_titles()}")
        if any(not title.startswith(NAME) for title in app.window_titles()):
            raise JourneyFailure(f"something was asked at the relaunch: {app.window_titles()}")
        screenshot("relaunched")

    with j.step("Quit ends the relaunched program"):
        activate(NAME)
        key("ctrl+q")
        app.wait_exit(5)


Journey("RelaunchedTheWindowComesBackAtItsFolder").run(body)
