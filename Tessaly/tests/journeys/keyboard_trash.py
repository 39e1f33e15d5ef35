"""A server window worked with the keyboard alone. After the search field's
clear button, and after Go to Folder, the keys still go to a control on
screen. Tab goes round the window's parts, the toolbar, the sidebar, the
folder outline, its path bar and the inspector, and every stop it reaches
shows its focus (the screenshots of each stop are looked at). A file is moved to the server
trash, the sidebar's Server Trash is opened and the file restored from it,
each with keys only; the server holds the file again, its bytes
unchanged."""

import os
import time

from journey import *

NAME = "Keyboard server"
FILE = "notes.txt"
STOPS = 40


def body(j):
    j.server = Server()
    account = j.server.account()
    home = account["home"]
    as_account(account, "mkdir", f"{home}/projects")
    as_account(account, "sh", "-c", f"printf 'what was noted\\n' > '{home}/{FILE}'")
    kept = digest(os.path.join(home, FILE))
    app = j.app()

    with j.step("a server window shows the home"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, account, NAME)
        server = open_connection(app, NAME)
        need_row(server, FILE)
    focus = Focus()
    try:
        with j.step("after the search field's clear button the keys go to a control on screen"):
            activate(NAME)
            key("ctrl+f")
            type_text("notes")
            key("Return")
            need_row(server, FILE, timeout=30)
            key("Down")
            field = need(server, "text", "Search")
            box = field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            # The clear button stands at the field's end.
            xdotool("mousemove", box.x + box.width - 10, box.y + box.height // 2)
            time.sleep(0.15)
            xdotool("click", 1)
            wait_until(lambda: text_of(need(server, "text", "Search")) == "", "the search field to be emptied")
            need_focus(focus, showing, "the keys after the clear button on a control on screen")
            screenshot("search-cleared")
            moved = focus_after_key(focus, "Tab")
            if moved is None or not showing(moved):
                raise JourneyFailure(f"Tab after the clear button went to {said(moved) if moved else 'nothing'}")

        with j.step("after Go to Folder the keys go back to a control on screen"):
            activate(NAME)
            key("ctrl+shift+g")
            sheet = app.window("Go to Folder")
            type_text(f"{home}/projects")
            key("Return")
            app.no_window("Go to Folder")
            need_row(server, "projects")
            need_focus(focus, showing, "the keys after Go to Folder on a control on screen")
            screenshot("after-go-to-folder")
            key("ctrl+shift+g")
            app.window("Go to Folder")
            type_text(home)
            key("Return")
            app.no_window("Go to Folder")
            need_row(server, FILE)

        with j.step("Tab goes round the window's parts, each stop on screen"):
            activate(NAME)
            click(need_row(server, FILE))
            need_focus(focus, lambda node: is_node(node, "tree", "Folder contents")
                       or is_node(node, "table cell", contains=FILE), "a click on a row to put the keys on the outline")
            stops = []
            for number in range(STOPS):
                node = focus_after_key(focus, "Tab")
                if node is None:
                    raise JourneyFailure(f"Tab {number + 1} took the focus nowhere")
                if not showing(node):
                    raise JourneyFailure(f"Tab {number + 1} went to {said(node)}, which is not on screen")
                # A list is heard, then its current row: the stop is the list.
                stops.append(said(list_of(node)))
                screenshot(f"tab-stop-{number + 1:02d}")
                if is_node(list_of(node), "tree", "Folder contents"):
                    break
            else:
                raise JourneyFailure(f"Tab never came back to the folder outline: {stops}")
            log("stops: " + "; ".join(stops))
            for part in ("tree 'Sidebar'", "tree 'Folder contents'", "push button 'Home'", "filler 'Inspector'"):
                if part not in stops:
                    raise JourneyFailure(f"the Tab chain does not reach {part}: {stops}")
            order = [stops.index(p) for p in ("text 'Search'", "tree 'Sidebar'", "tree 'Folder contents'")]
            if order != sorted(order):
                raise JourneyFailure(f"the Tab chain goes through the window out of order: {stops}")

        with j.step("Delete moves the chosen file to the server trash, confirmed with the keys"):
            type_text("notes")
            time.sleep(0.5)
            key("Delete")
            asked = f"Move “{FILE}” to the server trash?"
            app.alert(asked)
            screenshot("trash-question")
            # Return cancels a deletion: the move is one Shift+Tab away.
            key("shift+Tab")
            key("space")
            app.no_alert(asked)
            no_row(server, FILE)
            wait_until(lambda: not os.path.exists(os.path.join(home, FILE)), "the file to leave the home")

        with j.step("the sidebar's Server Trash is opened with the keys"):
            tab_until(focus, "tree", "Sidebar", what="the sidebar")
            screenshot("sidebar-focused")
            arrow_to_trash(server, f"Deleted: {FILE}")
            screenshot("trash-opened")

        with j.step("the trashed file is chosen and restored with the keys"):
            tab_until(focus, "tree", "Server Trash", what="the trash's list")
            key("Down")
            time.sleep(0.3)
            screenshot("trash-row-chosen")
            restore = tab_until(focus, "push button", "Restore", what="the Restore button")
            screenshot("restore-focused")
            key("space")
            need(server, "label", "The Server Trash Is Empty")
            wait_until(lambda: os.path.exists(os.path.join(home, FILE)) and digest(os.path.join(home, FILE)) == kept,
                       "the file back in the home, its bytes unchanged")
            screenshot("restored")
    finally:
        focus.close()


Journey("KeyboardOnlyTheWindowsPartsAreReachedAndAFileIsRestoredFromTheTrash").run(body)
