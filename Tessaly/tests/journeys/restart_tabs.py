"""Started again, the server windows come back as the user left them: the
tabs of one window as its tabs, in their order, with the chosen one in
front, and each at the folder it showed, also where the connection itself
starts in another folder."""

import os
import time

from journey import *

SITE = "Site server"    # starts in its projects folder
NOTES = "Notes server"  # starts at the home


def outline_top(window):
    """The name of the outline's first row: the folder shown at the top."""
    cells = find_all(window, "table cell", into_large=True)
    tree_cells = [c for c in cells if c.parent is not None and c.parent.name == "Folder contents"]
    return (tree_cells[0].name or "") if tree_cells else None


def tab_names(frame):
    return [tab.name for tab in find_all(frame, "page tab")]


def body(j):
    j.server = Server()
    account = j.server.account()
    home = account["home"]
    as_account(account, "mkdir", "-p", os.path.join(home, "projects", "site"))
    as_account(account, "sh", "-c", f"echo draft > '{home}/projects/plan.txt'")
    as_account(account, "sh", "-c", f"echo hello > '{home}/notes.txt'")
    app = j.app()

    with j.step("two connections are saved, one starting in its projects folder"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, account, NOTES)
        save_connection(app, j.server, account, SITE, key_known=True, start_folder=os.path.join(home, "projects"))

    with j.step("the one that starts in projects opens at the home, with projects chosen in its tree"):
        server = open_connection(app, SITE)
        need_row(server, "projects", timeout=30)
        wait_until(lambda: (outline_top(server) or "").startswith("Home of"), "the home at the top")
        need_row(server, "notes.txt")

    with j.step("the other joins its window as a tab, and the first tab is chosen again"):
        key("ctrl+t")
        connections = app.window("Connections")
        activate("Connections")
        click(need(connections, "list item", contains=NOTES, into_large=True))
        key("Return")
        frame = app.window(NOTES, timeout=30)
        wait_until(lambda: tab_names(frame) == [SITE, NOTES], f"the tabs {SITE} and {NOTES}")
        need_row(frame, "notes.txt", timeout=30)
        click(need(frame, "page tab", SITE))
        app.window(SITE)
        screenshot("two-tabs-first-chosen")

    with j.step("Quit ends the program"):
        activate(SITE)
        key("ctrl+q")
        app.wait_exit(5)

    app = j.app()
    with j.step("started again, the tabs come back in one window, the chosen one in front"):
        frame = app.window(SITE, timeout=40)
        wait_until(lambda: find(frame, "table cell", into_large=True), "the outline's rows", timeout=30)
        time.sleep(1)
        screenshot("started-again")
        titles = app.window_titles()
        if any(NOTES in title for title in titles) or len(titles) != 1:
            raise JourneyFailure(f"the tabs came back as windows of their own: {titles}")
        wait_until(lambda: tab_names(frame) == [SITE, NOTES], f"the window's tabs to be [{SITE}, {NOTES}]")

    with j.step("the chosen tab shows the home it showed, not the folder its connection starts in"):
        wait_until(lambda: (outline_top(frame) or "").startswith("Home of"),
                   f"the home at the top (the top shows {outline_top(frame)!r})", timeout=30)
        need_row(frame, "notes.txt")
        need_row(frame, "projects")

    with j.step("the other tab shows its home"):
        click(need(frame, "page tab", NOTES))
        app.window(NOTES)
        wait_until(lambda: (outline_top(frame) or "").startswith("Home of"), "the home at the top", timeout=30)
        need_row(frame, "notes.txt")
        screenshot("other-tab")

    with j.step("Quit ends the program started again"):
        activate(NOTES)
        key("ctrl+q")
        app.wait_exit(5)


Journey("RestartedTheTabsComeBackInTheirWindowAtTheirFolders").run(body)
