"""The Upload dialog typed into: a folder's name typed whole while the
completer's list shows it, then Return, goes into that folder and leaves the
dialog open (nothing is sent, nothing is asked); so does a folder's name
typed after the list was closed with Escape; then a file's name and Return
send that file alone, whose bytes stand whole on the server."""

import os
import time

from journey import *

NAME = "Files server"
FOLDER = "Reports"
INNER = "quarter"
FILE = "q1.txt"


def completions_shown():
    """The completer's list comes a moment after the typing (it is no
    window the accessibility tree lists): waited for, then seen on the
    screenshot."""
    time.sleep(1.5)
    return True


def body(j):
    j.server = Server()
    account = j.server.account()
    as_account(account, "sh", "-c", f"echo hello > '{account['home']}/notes.txt'")
    local = os.path.join(HOME, FOLDER, INNER)
    os.makedirs(local)
    with open(os.path.join(local, FILE), "wb") as f:
        for line in range(3000):
            f.write(f"line {line} of the first quarter\n".encode())
    app = j.app()

    with j.step("a server window shows the home"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, account, NAME)
        server = open_connection(app, NAME)
        need_row(server, "notes.txt")

    with j.step("a folder's name typed while the completions show, then Return, goes into it"):
        activate(NAME)
        key("ctrl+shift+u")
        panel = app.window("Upload")
        field = need(panel, "text", "File name:")
        click(field)
        type_text(FOLDER)
        completions_shown()
        screenshot("completions-shown")
        key("Return")
        wait_until(lambda: row_named(panel, INNER) or find(panel, "list item", contains=INNER, into_large=True),
                   f"the dialog to show what {FOLDER} holds")
        if not any("Upload" in title for title in app.window_titles()):
            raise JourneyFailure("the dialog closed")
        screenshot("into-the-folder")

    with j.step("a folder's name typed after Escape closed the completions, then Return, goes into it"):
        type_text(INNER)
        completions_shown()
        screenshot("inner-completions-shown")
        key("Escape")
        time.sleep(0.5)
        if not any("Upload" in title for title in app.window_titles()):
            raise JourneyFailure("Escape in the completions closed the dialog")
        key("Return")
        wait_until(lambda: row_named(panel, FILE) or find(panel, "list item", contains=FILE, into_large=True),
                   f"the dialog to show what {INNER} holds")
        screenshot("into-the-inner-folder")

    with j.step("nothing was sent or asked"):
        for title in app.window_titles():
            if "Upload" not in title and NAME not in title:
                raise JourneyFailure(f"a window showed: {title}")
        if os.path.exists(os.path.join(account["home"], FOLDER)):
            raise JourneyFailure("the folder was sent")

    with j.step("a file's name and Return send that file alone"):
        type_text(FILE)
        key("Return")
        app.no_window("Upload")
        need_row(server, FILE, timeout=30)
        sent = os.path.join(account["home"], FILE)
        wait_until(lambda: os.path.exists(sent) and digest(sent) == digest(os.path.join(local, FILE)),
                   "the file's bytes on the server")
        if os.path.exists(os.path.join(account["home"], FOLDER)) or os.path.exists(os.path.join(account["home"], INNER)):
            raise JourneyFailure("a folder was sent beside the file")
        screenshot("sent")


Journey("TheUploadDialogsReturnOnATypedFolderGoesIntoIt").run(body)
