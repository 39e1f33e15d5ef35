"""A folder downloaded again and merged keeps the user's work: a server
folder is downloaded into ~/Downloads, one of its files is edited there,
the folder is downloaded again and the folder's question, which says that
what it replaces here goes to the trash, is answered Merge. Then the folder
in ~/Downloads holds the server's bytes again, the edited file is in the
desktop's trash under its own name with every byte the user wrote and its
place recorded, the file the user never touched is as it was, nothing
of the run is left beside the files, and the server's folder holds every
byte it held before."""

import os
import time
import urllib.parse

from journey import *

NAME = "Site server"
SITE = "site"
SERVER_PAGE = b"<h1>the server's page</h1>\n"
SERVER_STYLE = b"body { margin: 0 }\n" * 200
EDITED = b"<h1>edited here, after the first download</h1>\n" * 50
ASKED = f"A folder named \u201c{SITE}\u201d is already in"
SAYS_TRASH = "the files it replaces here go to the trash"


def tree(folder):
    """Every file under the folder, by its path inside it, with its bytes."""
    found = {}
    for at, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(at, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def left_by_a_run(folder):
    return [os.path.join(at, name) for at, folders, files in os.walk(folder)
            for name in folders + files if name.startswith(".tsy-")]


def body(j):
    with j.step("the server's account holds the site's folder"):
        j.server = Server()
        account = j.server.account()
        served = os.path.join(account["home"], SITE)
        as_account(account, "mkdir", "-p", os.path.join(served, "css"))
        for rest, content in (("index.html", SERVER_PAGE), ("css/site.css", SERVER_STYLE)):
            path = os.path.join(served, rest)
            with open(path, "wb") as f:
                f.write(content)
            os.chown(path, account["uid"], account["uid"])
    server_files = {"index.html": SERVER_PAGE, os.path.join("css", "site.css"): SERVER_STYLE}
    local = os.path.join(HOME, "Downloads", SITE)
    trash = os.path.join(os.environ["XDG_DATA_HOME"], "Trash")
    app = j.app()

    with j.step("a connection is saved and opened"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, account, NAME)
        window = open_connection(app, NAME)

    with j.step("the folder downloads into ~/Downloads"):
        click(need_row(window, SITE))
        key("ctrl+shift+d")
        wait_until(lambda: tree(local) == server_files and not left_by_a_run(local),
                   "the folder to arrive whole in ~/Downloads", timeout=60)
        # The line ends before the next gesture asks about the same name.
        wait_until(lambda: "Transferring" not in (row_named(window, SITE).name or ""),
                   "the folder's row to stop saying it is transferring", timeout=30)
        screenshot("first-download")

    with j.step("the page is edited in ~/Downloads"):
        page = os.path.join(local, "index.html")
        with open(page, "wb") as f:
            f.write(EDITED)
        later = time.time() + 60
        os.utime(page, (later, later))

    with j.step("downloading the folder again asks, and says what it replaces goes to the trash"):
        click(need_row(window, SITE))
        key("ctrl+shift+d")
        question = app.alert(ASKED, timeout=30)
        said = find(question, "label", contains=SAYS_TRASH)
        screenshot("merge-question")
        if said is None:
            raise JourneyFailure(f"the folder's question does not say '{SAYS_TRASH}'")
        press(need(question, "push button", "Merge"))
        app.no_alert(ASKED)

    with j.step("the merge brings the server's page back and the edited one is in the desktop's trash"):
        wait_until(lambda: tree(local) == server_files and not left_by_a_run(local),
                   "the folder in ~/Downloads to hold the server's files again", timeout=60)
        kept = os.path.join(trash, "files", "index.html")
        wait_until(lambda: os.path.exists(kept), "the edited page to be in the desktop's trash")
        with open(kept, "rb") as f:
            if f.read() != EDITED:
                raise JourneyFailure("the page in the trash is not the one the user edited")
        with open(os.path.join(trash, "info", "index.html.trashinfo")) as f:
            info = f.read()
        recorded = next((line[len("Path="):] for line in info.splitlines() if line.startswith("Path=")), "")
        if urllib.parse.unquote(recorded) != page:
            raise JourneyFailure(f"the trash says the page came from '{recorded}', not {page}")
        others = sorted(os.listdir(os.path.join(trash, "files")))
        if others != ["index.html"]:
            raise JourneyFailure(f"the trash holds {others}, not the edited page alone")
        if tree(served) != server_files:
            raise JourneyFailure("the server's folder no longer holds what it held")
        screenshot("merged")
        app.must_live()

Journey("AFolderDownloadedAgainAndMergedPutsTheEditedFileInTheTrash").run(body)
